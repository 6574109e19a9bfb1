# json output and input where this system and CPython agree: the JSON forms
# of the built-in types, separators, dump to a stream, and parsing of
# well-formed documents of every kind.
import io
import json
from collections import OrderedDict


def attempt(f):
    try:
        print(f())
    except ValueError:
        print("ValueError")
    except Exception as e:
        print(type(e).__name__)


for v in (None, True, False, 0, -7, 2**70, -2**65, 2.5, -0.25, 1e16, 1.5e-5, "", "abc", 'q"b\\s/', "\n\r\t\x01\x1f",
          [], [1, [2, [3, []]]], (1, 2), {}, {"k": [None]}, {1: 2}, {None: 1}, {True: 0}, {2.5: "x"},
          OrderedDict([("z", 1), ("a", [True, {"n": None}]), ("m", "s")])):
    print(json.dumps(v))
print(json.dumps([1, {"a": 2}], separators=(",", ":")), json.dumps([1, 2], separators=[";", "="]))
print(json.dumps(OrderedDict([("a", 1), ("b", 2)]), separators=("|", "->")))
attempt(lambda: json.dumps(b"bytes"))
attempt(lambda: json.dumps({1, 2}))
attempt(lambda: json.dumps([object()]))
attempt(lambda: json.dumps(1, separators=(",",)))
out = io.StringIO()
print(json.dump({"x": [1, "y"]}, out), out.getvalue())
json.dump([None], out, separators=(",", ":"))
print(out.getvalue())


def show(v):
    # Dicts print with their keys sorted, so the table order does not show.
    if isinstance(v, dict):
        return "{" + ", ".join(repr(k) + ": " + show(v[k]) for k in sorted(v)) + "}"
    if isinstance(v, list):
        return "[" + ", ".join(show(x) for x in v) + "]"
    return repr(v)


for text in ("0", "-12", "12345678901234567890", "2.5", "-0.5", "1e3", "1E-2", "2.5e+2", "-0", "true", "false",
             "null", '""', '"abc"', '"a\\"b\\\\c\\/d"', '"\\b\\f\\n\\r\\t"', '"\\u0041\\u00e9\\u20ac"',
             '"\\ud83d\\ude00"', '"h\\u00e9llo w\\u00f6rld"', "[]", "{}", "[1, [2, [3]]]", ' {"a" : [1, {"b": null}], "c": "d"} ',
             '[true, false, null, "x", 1.5, -3]', '\n\t[1,\r\n2]  ', '{"a": 1, "a": 2}', '{"": ""}',
             '[[[[[[[[[[1]]]]]]]]]]', '[{"k": [{}]}, [], {}]'):
    print(show(json.loads(text)), show(json.loads(text.encode())), show(json.loads(bytearray(text.encode()))))
print(show(json.load(io.StringIO('{"a": [1, 2, {"b": "c"}]}'))), show(json.load(io.BytesIO(b'[1, "two"]'))))
for bad in ("", " ", "[", "]", "{", "}", "[1", '{"a": 1', "tru", "nul", "fals", "x", "[1] 2", '"abc', '"\\u12"',
            "{[1]: 2}", '{{}: 1}', "[1, 2] x", "@", "1 2"):
    attempt(lambda: json.loads(bad))
attempt(lambda: json.loads(5))
print(json.loads("[" * 500 + "]" * 500) == json.loads("[" * 500 + "]" * 500))
deep = json.loads("[" * 500 + "7" + "]" * 500)
for i in range(500):
    deep = deep[0]
print(deep)
