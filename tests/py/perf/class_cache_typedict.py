# The class lookup cache and a dict given to type(): the class keeps that
# very dict as its namespace, so changes made through the caller's
# reference show in the class at once (CPython copies it instead).


def probe(obj, name):
    try:
        return getattr(obj, name)
    except AttributeError:
        return "missing"


# A dict given to type() stays the caller's: changes through it count.
ns = {"a": 1}
T = type("T", (), ns)
t = T()
print(t.a, probe(t, "b"))
ns["b"] = 2
print(t.b)
ns["a"] = 10
print(t.a)
del ns["a"]
print(probe(t, "a"), t.b)
ns.update({"c": 3, "a": 4})
print(t.a, t.c)
print(ns.pop("c"), probe(t, "c"))
del ns["b"]
key, val = ns.popitem()
print(key, val, probe(t, key))
ns["b"] = 6
print(t.b)
ns.clear()
print(probe(t, "a"), probe(t, "b"))
ns.setdefault("a", 5)
print(t.a)
