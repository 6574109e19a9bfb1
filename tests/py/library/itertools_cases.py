# itertools: every iterator, with how much of its input each one takes.
import itertools as it

print(list(it.islice(it.count(), 5)), list(it.islice(it.count(10, -3), 4)), list(it.islice(it.count(1, 2), 3)))
print(list(it.islice(it.cycle("ab"), 5)), list(it.cycle([])))
print(list(it.repeat(7, 3)), list(it.islice(it.repeat("x"), 2)), list(it.repeat(1, 0)))
print(list(it.accumulate([1, 2, 3, 4])), list(it.accumulate([1, 2, 3], lambda a, b: a * b)))
print(list(it.accumulate([1, 2], initial=100)), list(it.accumulate([])), list(it.accumulate([], initial=5)))
print(list(it.accumulate([3, 1, 4, 1, 5], max)))
print(list(it.chain("ab", [1, 2], ())), list(it.chain.from_iterable(["xy", "z"])), list(it.chain()))
print(list(it.compress("abcdef", [1, 0, 1, 0, 1, 1])), list(it.compress("abc", [1])))
print(list(it.dropwhile(lambda v: v < 3, [1, 2, 3, 1, 4])), list(it.takewhile(lambda v: v < 3, [1, 2, 3, 1])))
print(list(it.filterfalse(lambda v: v % 2, range(7))), list(it.filterfalse(None, [0, 1, "", "a"])))
print(list(it.starmap(pow, [(2, 3), (3, 2)])), list(it.pairwise("abcd")), list(it.pairwise("a")))

# islice takes no more from its input than it yields, and validates.
src = iter(range(10))
print(list(it.islice(src, 2, 7, 2)), next(src))
src = iter(range(10))
print(list(it.islice(src, 3)), next(src))
print(list(it.islice(range(10), 4, None)), list(it.islice(range(10), None)), list(it.islice("abc", 1, 1)))
print(list(it.islice(range(10), 1, None, 3)), list(it.islice(range(3), 5, 8)))
for args in [(-1,), (1, -2), (0, 5, 0), ("a",)]:
    try:
        it.islice(range(3), *args)
    except ValueError as e:
        print("ValueError", e)

# groupby: runs of equal keys; an old group is empty once the next is taken.
print([(k, list(g)) for k, g in it.groupby("aaabccdaa")])
print([(k, len(list(g))) for k, g in it.groupby([1, 3, 2, 4, 5, 7], key=lambda v: v % 2)])
groups = list(it.groupby("aabbc"))
print([(k, list(g)) for k, g in groups])
g = it.groupby("xxyz")
k1, g1 = next(g)
print(k1, next(g1))
k2, g2 = next(g)
print(k2, list(g1), list(g2), [(k, list(v)) for k, v in g])
print(list(it.groupby([])))

a, b = it.tee([1, 2, 3])
print(next(a), next(a), list(b), list(a))
src = iter("pqr")
t = it.tee(src, 3)
print([list(x) for x in t], it.tee("a", 0))

print(list(it.zip_longest("ab", [1, 2, 3])), list(it.zip_longest("a", "bc", fillvalue="-")), list(it.zip_longest()))
print(list(it.product("ab", [0, 1])), list(it.product([1, 2], repeat=2)), list(it.product()), list(it.product("a", [])))
print(list(it.permutations("abc")), list(it.permutations(range(4), 2)))
print(list(it.permutations("ab", 3)), list(it.permutations([])), len(list(it.permutations(range(5), 3))))
print(list(it.combinations("abcd", 2)), list(it.combinations(range(4), 3)), list(it.combinations("ab", 0)))
print(list(it.combinations("ab", 3)), list(it.combinations_with_replacement("abc", 2)))
print(list(it.combinations_with_replacement([], 0)), list(it.combinations_with_replacement([], 1)))
for f in (it.combinations, it.combinations_with_replacement, it.permutations):
    try:
        f("ab", -1)
    except ValueError as e:
        print("ValueError", e)
