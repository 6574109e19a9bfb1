# Counting word pairs: dicts keyed by tuples of strings and by strings, and a
# set of pairs. The words come from a fixed vocabulary, so the tables stop
# growing early; the argument is the number of words in the text.
# sizes (the two runs of make bench): 20000 40000
import sys

n = int(sys.argv[1]) if len(sys.argv) > 1 else 20000

vocab = ["w%s" % "".join(chr(97 + (k * 7 + j) % 26) for j in range(1 + k % 5)) for k in range(40)]
seed = 12345
words = []
for i in range(n):
    seed = (seed * 1103515245 + 12345) & 0x7FFFFFFF
    words.append(vocab[(seed >> 16) % len(vocab)])
text = " ".join(words)

counts = {}
singles = {}
seen = set()
prev = None
for w in text.split():
    singles[w] = singles.get(w, 0) + 1
    if prev is not None:
        pair = (prev, w)
        counts[pair] = counts.get(pair, 0) + 1
        seen.add(pair)
    prev = w
top = sorted(counts.items(), key=lambda kv: (-kv[1], kv[0]))[:3]
print(len(counts), len(singles), len(seen), top)
