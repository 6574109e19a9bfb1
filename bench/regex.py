# Regular expressions over text: searches with groups line by line, a
# search that scans a long text, substitution with a string and with a
# function, and splitting.
import re

WORDS = ["sensor", "reading", "pin", "42", "flash", "writing", "drive", "7-13", "heap", "running", "board"]
lines = []
for i in range(10000):
    w = [WORDS[(i * 7 + k * 3) % len(WORDS)] for k in range(8)]
    lines.append("%d: %s at %d-%d" % (i, " ".join(w), i % 60, i % 24))
text = "\n".join(lines)

stamp = re.compile("(\\d+)-(\\d+)")
ing = re.compile("[a-z]+ing\\b")
total = 0
hits = 0
for line in lines:
    m = stamp.search(line)
    if m:
        total += int(m.group(1)) + int(m.group(2))
    if ing.search(line):
        hits += 1
    if re.match("\\d+: s", line):
        hits += 1

# One scan over the whole text that finds nothing until the end.
tail = re.compile("zz+top").search(text + " zztop")

numbers = re.sub("\\d+", "#", text)
doubled = re.compile("(\\w+)ing").sub(lambda m: m.group(1).upper(), text)
fields = 0
for line in lines[:5000]:
    fields += len(re.compile(" +").split(line))
print(total, hits, tail.span(), len(numbers), len(doubled), fields)
