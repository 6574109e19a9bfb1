# bisect: positions among equal items, lo/hi bounds, key functions, insort.
import bisect

a = [1, 2, 2, 2, 3, 5, 8]
for x in (0, 1, 2, 2.5, 3, 8, 9):
    print(x, bisect.bisect_left(a, x), bisect.bisect_right(a, x), bisect.bisect(a, x))
print(bisect.bisect_left(a, 2, 2), bisect.bisect_right(a, 2, 0, 3), bisect.bisect_left(a, 9, 1, 4))
print(bisect.bisect_left([], 1), bisect.bisect_right([], 1))
try:
    bisect.bisect_left(a, 1, -1)
except ValueError as e:
    print("ValueError", e)

# key= applies to the list's items, not to x (x is a key already).
recs = [("a", 1), ("b", 3), ("c", 3), ("d", 7)]
print(bisect.bisect_left(recs, 3, key=lambda r: r[1]), bisect.bisect_right(recs, 3, key=lambda r: r[1]))
# insort with key takes the key of the new item.
bisect.insort(recs, ("e", 3), key=lambda r: r[1])
bisect.insort_left(recs, ("f", 3), key=lambda r: r[1])
print(recs)

b = []
for v in [5, 1, 4, 1, 5, 9, 2, 6]:
    bisect.insort_right(b, v)
print(b)
c = [1.0, 2.0]
bisect.insort_left(c, 1)
bisect.insort_right(c, 2)
print(c, [type(v).__name__ for v in c])
