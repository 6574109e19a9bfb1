# Names defined with const() are replaced by their values at compile time;
# a name starting with "_" exists only at compile time. The oxbow module's
# const() returns its argument when called at run time.
import oxbow
X = const(4)
_Y = const(10)
Z = const(X * 2 + 1)
T = const((1, "a"))
print(X, _Y, Z, T, X + _Y)
g = globals()
print("X" in g, "_Y" in g, "Z" in g)

def f():
    return X + _Y + Z
print(f())

# Later uses of the name as an atom read as the constant, so it cannot be
# assigned again in the same source.
try:
    compile("A = const(1)\nA = 2", "<s>", "exec")
except SyntaxError as e:
    print(type(e).__name__, e.args[0])
g["X"] = 100
print(X, f(), g["X"])

W = oxbow.const(5)
print(W, "W" in g)

# const() of an expression folded to a constant is accepted.
BIG = const(1 << 40)
print(BIG)

# errno attributes are folded too.
import errno
print(errno.ENOENT == 2, errno.EEXIST)
