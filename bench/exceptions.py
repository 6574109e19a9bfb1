# Exceptions in loops: raise and catch, try/finally, with, lookups that fail.
class Box:
    def __enter__(self):
        return self

    def __exit__(self, *exc):
        return False


caught = 0
table = {"a": 1}
for i in range(30000):
    try:
        if i % 3 == 0:
            raise ValueError(i)
        table["b"]
    except ValueError:
        caught += 1
    except KeyError:
        caught += 2
    finally:
        caught += 1
    with Box():
        caught -= 1
print(caught)
