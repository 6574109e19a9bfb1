# A JSON-style parser written in Python that indexes a long text character
# by character, over an ASCII text and over one with a few non-ASCII
# characters. The argument is the number of records in each text.
# sizes (the two runs of make bench): 500 1000
import sys

n = int(sys.argv[1]) if len(sys.argv) > 1 else 1000


def make_text(count, name):
    parts = []
    for i in range(count):
        parts.append('{"id": %d, "name": "%s%d", "tags": ["a", "b%d"], "ok": true}' % (i, name, i, i % 7))
    return "[" + ", ".join(parts) + "]"


def parse(s):
    i = 0
    end = len(s)
    values = 0
    depth = 0
    while i < end:
        c = s[i]
        if c == '"':
            j = i + 1
            while s[j] != '"':
                j += 1
            values += 1
            i = j + 1
        elif c in "0123456789":
            j = i
            while j < len(s) and s[j] in "0123456789":
                j += 1
            values += int(s[i:j]) & 1
            i = j
        elif c == "t":
            values += 1
            i += 4
        elif c in "[{":
            depth += 1
            i += 1
        elif c in "]}":
            depth -= 1
            i += 1
        else:
            i += 1
    return values, depth


print(parse(make_text(n, "item")))
print(parse(make_text(n, "Zoë")))
