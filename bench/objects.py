# Classes: instance creation, attribute access, method calls, generators.
class Point:
    def __init__(self, x, y):
        self.x = x
        self.y = y

    def add(self, other):
        return Point(self.x + other.x, self.y + other.y)


def walk(n):
    for i in range(n):
        yield Point(i, -i)


acc = Point(0, 0)
for p in walk(100000):
    acc = acc.add(p)
print(acc.x, acc.y)
