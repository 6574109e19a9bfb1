# str and bytes: methods, slicing, formatting with % and str.format and
# f-strings, encoding, comparison.
s = "Hello, World"
print(s.lower(), s.upper(), s.islower(), "abc".islower())
print(s.find("o"), s.rfind("o"), s.index("W"), s.count("l"), s.startswith("He"), s.endswith("d"))
print(s.split(", "), "a,b,,c".split(","), "  x  y ".split(), "a-b-c".rsplit("-", 1))
print("-".join(["x", "y", "z"]), s.replace("l", "L", 2), "  pad ".strip(), "xxhixx".strip("x"))
print(s[0], s[-1], s[2:5], s[-3:], s[:-8], len(s), "lo" in s)
print("%d %5.2f %-5s| %x %o %r %%" % (42, 0.5, "ab", 255, 8, "q"))
print("{} {:>6} {:<4}| {:^7} {:08.3f} {:x} {!r}".format(1, "r", "l", "c", 0.75, 255, "s"))
print("{0}{1}{0}".format("a", "b"), "{name}-{n:03d}".format(name="x", n=7))
name, n = "world", 3
print(f"hello {name}! {n * 2} {n:>4} {name!r} {{braces}}")
print("é".encode(), b"\xc3\xa9".decode(), len("é"), len("é".encode()), "ünï"[1])
print(b"abc" + b"def", b"abc"[1], b"abc"[1:], bytes([65, 66]), b"x" * 3, b"a b".split())
print("abc" < "abd", "Z" < "a", "abc" == "abc", "a" * 3, str(12), repr("it's"))
print("1,2,3".partition(","), "1,2,3".rpartition(","), "abc".rindex("c"))
print("x".isalpha(), "1".isdigit(), " ".isspace(), "ab".isupper(), "AB".isupper())
print("%s and %s" % ("a", "b"), "%(k)s" % {"k": "v"}, "%c%c" % (72, "i"))
print(ord("A"), chr(97), chr(0x263a) == "\u263a", "\t".join("ab"), "a\nb".splitlines())
print(str(b"x", "utf-8"), "abc".center(7), "a\r\nb\n".splitlines(True))
class B(bytes):
    pass
b = B.fromhex("41 42")
print(b, type(b).__name__, isinstance(b, bytes), bytes.fromhex("4a"), len(b))
