# String building and methods: join, split, replace, format.
words = []
for i in range(20000):
    words.append("w%d" % (i % 97))
text = " ".join(words)
parts = text.split(" ")
counts = {}
for w in parts:
    counts[w] = counts.get(w, 0) + 1
text = text.replace("w1", "W1")
print(len(parts), len(counts), text.count("W1"), "{:>8}|{:<8}".format("a", "b"))
