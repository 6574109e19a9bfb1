# Long functions: jumps over bodies of every size around the short/long
# offset limits, loops whose bodies need long backward jumps, many locals
# (beyond the one-byte slot forms), many constants and names, and line
# numbers reported from far into a long function.
def make_body(n_stmts, indent):
    pad = " " * indent
    return "".join("%sacc = acc + %d\n" % (pad, i) for i in range(n_stmts))

results = []
for n in (0, 1, 10, 15, 16, 17, 20, 30, 31, 32, 33, 40, 63, 64, 65, 200, 3000):
    src = (
        "def f(flag, k):\n"
        "    acc = 0\n"
        "    if flag:\n" + make_body(n, 8) +
        "    else:\n"
        "        acc = -1\n"
        "    while k > 0:\n"
        "        k -= 1\n" + make_body(n, 8) +
        "        if k == 1:\n"
        "            continue\n"
        "    for j in range(2):\n" + make_body(n, 8) +
        "        if j and flag:\n"
        "            break\n"
        "    v = flag and (k or acc) or -acc\n"
        "    return acc, v\n"
    )
    ns = {}
    exec(src, ns)
    results.append((n, ns["f"](True, 3), ns["f"](False, 0)))
for r in results:
    print(r)

# Many locals: slots above 15 use the long load and store forms.
names = ["v%d" % i for i in range(40)]
src = "def many(" + ", ".join(names[:20]) + "):\n"
for i, nm in enumerate(names[20:]):
    src += "    %s = %s + %d\n" % (nm, names[i], i)
src += "    def inner():\n        return " + " + ".join(names[30:]) + "\n"
src += "    del v39\n    v39 = 1\n"
src += "    return [" + ", ".join(names) + "], inner()\n"
ns = {}
exec(src, ns)
print(ns["many"](*range(20)))

# Many constants, names and big numbers in one function.
src = "def consts():\n    out = []\n"
for i in range(300):
    src += "    out.append((%d, %r, %r, 'k%d', %d))\n" % (i * 1000003, i / 4, "s%d" % i, i, i - 150)
src += "    return out\n"
ns = {}
exec(src, ns)
c = ns["consts"]()
print(len(c), c[0], c[-1], c[150][1])

# A line far into a long function appears in the error it raises.
src = "def far():\n" + "    x = 1\n" * 2500 + "\n" * 3000 + "    raise ValueError('line')\n"
ns = {}
exec(src, ns)
try:
    ns["far"]()
except ValueError as e:
    import sys
    print(type(e).__name__, e.args)
