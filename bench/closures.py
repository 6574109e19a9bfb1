# Closures, generators and comprehensions over them.
def counter(step):
    n = 0

    def bump():
        nonlocal n
        n += step
        return n
    return bump


def evens(limit):
    i = 0
    while i < limit:
        yield i
        i += 2


c = counter(3)
total = 0
for _ in range(50000):
    total += c()
squares = sum(x * x for x in evens(60000))
pairs = [(a, b) for a in range(60) for b in range(a) if (a + b) % 7 == 0]
print(total, squares, len(pairs))
