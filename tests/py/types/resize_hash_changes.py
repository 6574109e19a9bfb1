# A key whose __hash__ changes its dict or set while a resize hashes the keys
# again (this system keeps no hashes, so a resize calls __hash__ once more for
# every key that is not an interned string). The resize starts over from the
# table as the change left it: no key is lost, none is doubled, and the
# container stays usable.


class Key:
    def __init__(self, n, change=None):
        self.n = n
        self.change = change  # called at the key's second hash: in the resize
        self.calls = 0

    def __hash__(self):
        self.calls += 1
        if self.calls == 2 and self.change is not None:
            self.change()
        return self.n

    def __eq__(self, other):
        return isinstance(other, Key) and other.n == self.n

    def __repr__(self):
        return "K%d" % self.n


def show(name, c):
    print(name, len(c), sorted(repr(x) for x in (c.items() if isinstance(c, dict) else c)))


# A dict of two slots holds K0 and 1; storing 2 resizes it, and K0's hash
# inserts or deletes a key in the middle of that resize.
for what in ("insert", "delete"):
    d = {}

    def change():
        if what == "insert":
            d["x"] = "y"  # d is full: this resizes it first, inside the resize
        else:
            del d[1]

    d[Key(0, change)] = "k"
    d[1] = 1
    d[2] = 2
    show("dict " + what, d)
    print(Key(0) in d, d[Key(0)], d.get(1), d.get("x"))

# The same for a set.
for what in ("insert", "delete"):
    s = set()

    def change():
        if what == "insert":
            s.add("x")
        else:
            s.discard(1)

    s.add(Key(0, change))
    s.add(1)
    s.add(2)
    show("set " + what, s)
    print(Key(0) in s, 1 in s, "x" in s)

# A change at every hash: K0's hash adds the int 5 when it is absent and
# removes it when present, so each new start of the resize meets a changed
# table again. The resize gives up with RuntimeError after its bounded
# number of starts; the container keeps its table and every key, and works
# once the key stops changing it.
busy = False


def toggle(c):
    global busy
    if busy:
        return  # storing 5 may resize c itself: no toggle inside that
    busy = True
    if 5 not in c:
        if isinstance(c, set):
            c.add(5)
        else:
            c[5] = 5
    elif isinstance(c, set):
        c.remove(5)
    else:
        del c[5]
    busy = False


class Toggling(Key):
    def __init__(self, n):
        super().__init__(n)
        self.target = None  # the container to change at every hash

    def __hash__(self):
        if self.target is not None:
            toggle(self.target)
        return self.n


def store(c, k, v):
    if isinstance(c, set):
        c.add(k)
    else:
        c[k] = v


for c in ({}, set()):
    k = Toggling(0)
    store(c, k, "k")
    store(c, 1, 1)
    k.target = c
    try:
        store(c, 2, 2)
    except RuntimeError as e:
        print(type(c).__name__, "RuntimeError:", e)
    k.target = None
    print(sorted(repr(x) for x in c if x != 5), Key(0) in c, 2 in c)
    store(c, 2, 2)
    print(sorted(repr(x) for x in c if x != 5), 2 in c)
