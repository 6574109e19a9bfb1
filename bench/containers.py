# Lists, dicts and sets: comprehension, sort, membership, dict updates.
data = [(i * 7919) % 10007 for i in range(50000)]
data.sort()
s = set(data)
d = {}
for v in data:
    d[v % 1000] = d.get(v % 1000, 0) + v
hits = sum(1 for v in range(0, 20000, 3) if v in s)
print(len(s), len(d), hits, data[100])
