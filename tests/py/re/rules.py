# re behaviour of this system where CPython's differs: printed forms, empty
# matches ending split and sub, bytes subjects under str patterns, the
# replacement escapes, the errors and their messages, and the stack bound.
import re


def attempt(f):
    try:
        print(repr(f()))
    except Exception as e:
        print(type(e).__name__ + ":", e)


m = re.match("(a)", "a")
print(repr(m), str(re.compile("a"))[:4], type(re.compile("a")).__name__, type(m).__name__)
print(m.group(), m.start(), m.end(1))

# An empty match ends split and sub (nothing is substituted for it).
print(re.compile("x*").split("axb"))
s = "abc"
print(re.sub("x*", "-", s) is s, re.sub("b|x*", "-", s))
print(re.sub("b", "-", "abcb"), re.compile("a|b*").split("aab"))

# split: maxsplit below 1 means no limit; groups are refused once a split is found.
print(re.compile(",").split("a,b,c", -1), re.compile(",").split("a,b,c", 0))
attempt(lambda: re.compile("(,)").split("a,b"))
print(re.compile("(,)").split("ab"))

# Bytes subjects, matched byte by byte under a str pattern.
m = re.search("b+", b"abbc")
print(m.group(0), m.span(), m.groups())
print(re.sub("b", b"x", b"abc"), re.compile(",").split(b"a,b"))
print(re.search(".", b"\xc3\xa9").group(0), re.search(".", "\xe9").group(0))
attempt(lambda: re.compile(b"a"))

# Replacement escapes: \N and \g<N> insert a group (nothing when unmatched),
# \\ a backslash, a lone trailing backslash stays, any other escaped
# character stands for itself; a callable's result is read the same way.
attempt(lambda: re.sub("a", "x\\", "bab"))
attempt(lambda: re.sub("a", "\\q\\g", "bab"))
attempt(lambda: re.sub("(a)|b", "[\\1]", "ab"))
attempt(lambda: re.sub("a", "\\g<0>\\g<0>", "bab"))
attempt(lambda: re.sub("a", lambda m: "\\\\", "a"))
attempt(lambda: re.sub("a", "\\g<1", "bab"))
attempt(lambda: re.sub("a", "\\g<1>", "bab"))
attempt(lambda: re.sub("a", "\\g<x>", "bab"))
attempt(lambda: re.sub("a", "\\g<>", "bab"))
attempt(lambda: re.sub("a", "\\12", "bab"))
attempt(lambda: re.sub("a", "x", "aaa", -1))

# Errors.
attempt(lambda: re.compile("("))
attempt(lambda: re.compile("a**"))
attempt(lambda: re.compile("(?P<n>x)"))
attempt(lambda: re.compile("(?:ab){20000}"))
attempt(lambda: re.compile(5))
attempt(lambda: re.match("(a)", "a").group(2))
attempt(lambda: re.match("(a)", "a").span(-1))
attempt(lambda: re.search("a", 5))

# Flags are accepted and ignored; a pattern given as text ignores positions.
print(re.compile("a", 2).match("a").span(), re.search("b", "abc", 2).span())

# Backtracking that would outrun the C stack raises instead; a repeat of one
# character needs no depth at all.
attempt(lambda: re.match("(a|b)*c", "ab" * 50000))
print(re.match("[ab]*c", "ab" * 50000 + "c").end())
print(re.match("(a|b)*c", "ab" * 50 + "c").end())
