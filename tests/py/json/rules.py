# json where this system has rules of its own: separators are not checked,
# closing brackets need not match, keys may be any scalar, text is written
# as UTF-8, load stops right after the value, and some malformed inputs
# that a looser reading would accept.
import io
import json


def attempt(f):
    try:
        print(f())
    except Exception as e:
        print(type(e).__name__, e)


print(json.dumps("h\xe9 \u20ac"), json.dumps({"\xe9": ["\U0001F600"]}))
for text in ("[1 2]", "[1,,2]", "[,1]", "[1,]", "[1}", "{1: 2}", '{"a" "b"}', '{"a", "b"}', "{null: true}",
             "[1, {2: 3}]", '{"a": [1}'):
    attempt(lambda: json.loads(text))
# A key without its value is malformed; it never becomes the key of a later
# dict.
for text in ('{"a"}', '[{"a"}, {"b": 1}]', '{"a": }', '{"a": 1, "b"}', '[{"k"}]', '{"a"]'):
    attempt(lambda: json.loads(text))
# Escapes: a surrogate pair is one character; a lone surrogate, bad hex
# digits and text that is not UTF-8 are malformed.
print(len(json.loads('"\\ud83d\\ude00"')), json.loads('"\\ud83d\\ude00"') == "\U0001F600")
for text in ('"\\ud800"', '"\\udc00"', '"\\ud800\\u0041"', '"\\ud800x"', '"\\u00zz"', '"\\u12', b'"\xff"',
             b'"\xc3"', b'"\xe9t\xe9"'):
    attempt(lambda: json.loads(text))
print(json.loads(b'"\xc3\xa9"'), json.loads('"\\q\\/"'), json.loads("[1.5e3, -0.0, 7]"))
# Deep nesting costs heap, not stack.
deep = json.loads("[" * 20000 + "]" * 20000)
n = 0
while deep:
    deep = deep[0]
    n += 1
print(n)
# load returns the first value and reads nothing after it (after a number,
# the byte that ends it).
s = io.StringIO('[1, 2] {"x": 3}')
print(json.load(s), repr(s.read()))
s = io.StringIO('{"a": "b"}tail')
print(json.load(s), repr(s.read()))
s = io.StringIO('"str" more')
print(json.load(s), repr(s.read()))
s = io.StringIO("null[]")
print(json.load(s), repr(s.read()))
s = io.StringIO("  42 next")
print(json.load(s), repr(s.read()))
s = io.BytesIO(b"[1][2][3]")
print(json.load(s), json.load(s), json.load(s))
attempt(lambda: json.load(s))


class Chunks:
    """An object with only readinto, handing out its bytes one call at a time."""

    def __init__(self, data):
        self.data = data
        self.calls = 0

    def readinto(self, buf):
        self.calls += 1
        n = min(len(buf), len(self.data))
        buf[0:n] = self.data[:n]
        self.data = self.data[n:]
        return n


c = Chunks(b'{"k": [1, 2]} rest')
print(json.load(c), c.data)


class Lying:
    def readinto(self, buf):
        return 10


class Blocked:
    def readinto(self, buf):
        return None


attempt(lambda: json.load(Lying()))
attempt(lambda: json.load(Blocked()))
attempt(lambda: json.load(42))
