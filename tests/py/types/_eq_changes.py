# Shared by lookup_eq_changes.py and ordered_eq_changes.py: a key whose
# __eq__ empties and refills the container being searched, at every
# comparison, and the dict operations that meet it.


class Key:
    def __init__(self, refill):
        self.refill = refill

    def __hash__(self):
        return 1  # the same chain as the int 1 that each refill stores

    def __eq__(self, other):
        self.refill()
        return False


def dict_refill(d):
    def refill():
        d.clear()
        d[0] = 0
        d[1] = 1

    return refill


def set_refill(s):
    def refill():
        s.clear()
        s.add(0)
        s.add(1)

    return refill



def dict_cases(kind):
    name = kind.__name__
    d = kind()
    d[Key(dict_refill(d))] = "a"
    d[Key(dict_refill(d))] = "b"
    print(name, "store", len(d), sorted(v for v in d.values() if isinstance(v, str)))

    d = kind()
    d[Key(dict_refill(d))] = "a"
    print(name, "get", d.get(Key(dict_refill(d)), "none"), len(d))

    d = kind()
    d[Key(dict_refill(d))] = "a"
    print(name, "in", Key(dict_refill(d)) in d, len(d))

    d = kind()
    d[Key(dict_refill(d))] = "a"
    print(name, "pop", d.pop(Key(dict_refill(d)), "none"), len(d))

    d = kind()
    d[Key(dict_refill(d))] = "a"
    try:
        del d[Key(dict_refill(d))]
    except KeyError:
        print(name, "del KeyError", len(d))
