# Character positions in long text: ASCII text, text with characters of
# two, three and four bytes, indexed in order, backwards, at random, from
# the end, sliced and searched, while other strings are indexed in between
# and collections free strings and make new ones in their place.
import gc

seed = 987654321


def rand(n):
    global seed
    seed = (seed * 1103515245 + 12345) & 0x7FFFFFFF
    return (seed >> 8) % n


def make(kind, n):
    alphabet = {"ascii": "abcdefgh", "latin": "abcdé", "mixed": "aé€😀z"}[kind]
    return "".join(alphabet[rand(len(alphabet))] for _ in range(n))


def digest(values):
    h = 0
    for v in values:
        for ch in str(v) + "|":
            h = (h * 31 + ord(ch)) % 1000003
    return h


for kind in ("ascii", "latin", "mixed"):
    for n in (0, 1, 7, 300, 2000):
        s = make(kind, n)
        other = make("mixed", 50)
        out = [len(s)]
        out += [s[i] for i in range(n)]
        out += [s[i] for i in range(n - 1, -1, -1)]
        out += [s[-i] for i in range(1, n + 1)]
        for _ in range(200):
            if n:
                out.append(s[rand(n)])
                out.append(other[rand(50)])
                out.append(s[-1 - rand(n)])
            a, b = rand(n + 3) - 1, rand(n + 3) - 1
            out.append(s[a:b])
            out.append(s[-a:])
            out.append(s[:b])
            out.append(s.find("é", a))
            out.append(s.find("z", a, b))
            out.append(s.rfind("a", 0, b))
            out.append(s.count("a", a, b))
            out.append(s.startswith("a", a))
        for i in (n, n + 1, -n - 1, 10**9, -10**9):
            try:
                out.append(s[i])
            except IndexError as e:
                out.append(str(e))
        print(kind, n, len(out), digest(out))

# The same place, another string: each round makes a new text of the same
# length after a collection freed the last one.
for r in range(6):
    t = make("mixed", 120)
    pos = t.index("é") if "é" in t else -1
    print(r, t[60], t[-1], pos, len(t), t[59:62])
    del t
    gc.collect()

# A collection frees a text whose position was just found, and a slice of
# the same length takes its place.
base = make("mixed", 3000)
for r in range(8):
    t = base[r * 7:r * 7 + 120]
    first = t[100]
    t = None
    gc.collect()
    t = base[r * 11 + 1:r * 11 + 121]
    print(r, first, t[101], t[99], t[-3], len(t))

# Searching by the needle's first byte: overlapping and repeated first
# bytes, non-ASCII text and needles, needles at the very ends, ranges, bytes.
for hay in ("", "a", "aaaa", "abababa", "xyzzy zz", "héllo héhé", "日本語日本", "aé日aé日", "ab" * 20 + "abc"):
    for needle in ("", "a", "aa", "ab", "aba", "z", "zz", "é", "hé", "日本", "本語日", "abc", "é日a", hay, hay + "x"):
        print(repr(hay), repr(needle), hay.count(needle), hay.find(needle), hay.rfind(needle), needle in hay,
              hay.split(needle) if needle else "", hay.replace(needle, "<>") if needle else "",
              (hay.count(needle, 1, -1), hay.find(needle, 2), hay.rfind(needle, 0, -1)) if needle else "")
for hay in (b"", b"\x00\x01\x00\x01\x00", b"\xff\xfe\xff", b"abcabc"):
    for needle in (b"\x00", b"\x00\x01", b"\xff", b"\xfe\xff", b"bc", b"c"):
        print(hay, needle, hay.count(needle), hay.find(needle), hay.rfind(needle), hay.split(needle),
              bytearray(hay).count(needle), hay.replace(needle, b"-"))
