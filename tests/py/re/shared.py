# re on the ground it shares with CPython: str patterns and subjects,
# matches that are not empty where split and sub go on.
import re


def show(m):
    if m is None:
        return "None"
    return "%r %r %r" % (m.group(0), m.groups(), [m.span(i) for i in range(len(m.groups()) + 1)])


# Match and search: groups, spans, anchors, classes, quantifiers.
cases = [
    ("a(b)?", "ac"),
    ("(a)(b)(c)", "xabcx"),
    ("(\\d+)-(\\d+)", "tel 555-1234 now"),
    ("^\\w+", "hello world"),
    ("\\w+$", "hello world"),
    ("[^aeiou ]+", "queue strength"),
    ("(a|ab)(c|bcd)(d*)", "abcd"),
    ("a.*b", "axxbyyb"),
    ("a.*?b", "axxbyyb"),
    ("(ab)+?c", "ababc"),
    ("x{2,3}", "xxxxx"),
    ("x{2,3}?", "xxxxx"),
    ("(?:ab){2}", "abababab"),
    ("\\bcat\\b", "concat cat category"),
    ("\\Bcat", "concat cat"),
    ("(\\w)\\1", "abccd"),
    ("[a-c]+[0-9]{2}", "zzab12x"),
    ("\\s+", "a \t\nb"),
    ("[.]\\.", "a..b"),
    ("colou?r", "the color red"),
    ("(a*)*b", "aab"),
    ("(a|b)*c", "abbac"),
    ("é+", "caféé!"),
    ("[ä-ö]", "Bär"),
    (".€.", "a€b"),
    ("$", "end\n"),
    ("\\d{3}\\Z", "abc123"),
    ("(\\d)(?:x(\\d))?", "1y"),
]
for pattern, subject in cases:
    print(pattern, "|", show(re.search(pattern, subject)), "|", show(re.match(pattern, subject)))

# Compiled patterns with positions (characters of a str).
p = re.compile("b")
print(show(p.search("abc", 1, 2)), show(p.search("abc", 2)), show(p.match("abc", 1)))
print(show(re.compile("é.").search("ééééx", 3)), show(re.compile("x$").search("axb", 0, 2)))
print(show(re.compile("^b").search("ab", 1)))
print(show(p.search("abc", -5)), show(p.search("abc", 1, 99)), show(p.search("abc", 2, 1)))

# Split on matches that take something.
print(re.compile(",").split("a,b,,c"))
print(re.compile("[,;] *").split("a, b;c ;d"))
print(re.compile(",").split("a,b,c,d", 2))
print(re.compile("x").split("abc"))
print(re.compile(",").split(",a,"))

# Substitution.
print(re.sub("a", "x", "banana"), re.sub("a", "x", "banana", 2))
print(re.sub("(a)(n)", r"\2\1", "banana"))
print(re.sub("(a)", r"\1\1", "ba"))
print(re.sub("(b)", r"[\g<1>]", "abc"))
print(re.sub("a", r"\\", "banana"))
print(re.sub("(x)?a", r"<\1>", "ba"))
print(re.sub("\\d+", lambda m: str(int(m.group(0)) * 2), "a1b22c333"))
print(re.compile("o").sub("0", "foo boo"))
print(re.compile("é").sub("e", "café é"))
s = "unchanged"
print(re.sub("z", "y", s) is s)
ms = []
re.sub("(\\w)(\\d)", lambda m: ms.append(m) or "", "a1 b2")
print([m.group(1) + m.group(2) for m in ms])
