# Code beyond the limits of the bytecode encodings raises RuntimeError
# "bytecode overflow" when compiled, instead of writing wrong offsets (a
# signed jump reaches 16383 bytes either way).
def body(n, indent):
    return "".join("%sacc = acc + %d\n" % (" " * indent, 100000 + i) for i in range(n))

cases = [
    ("forward jump over about 44000 bytes", "def f(c):\n    acc = 0\n    if c:\n" + body(6000, 8) + "    return acc\n"),
    ("loop body of about 44000 bytes", "def f():\n    acc = 0\n    while acc < 1:\n" + body(6000, 8) + "    return acc\n"),
    ("forward jump just below the signed limit", "def f(c):\n    acc = 0\n    if c:\n" + body(2200, 8) + "    return acc\n"),
]
for name, src in cases:
    try:
        ns = {}
        exec(src, ns)
        print(name, "compiled", ns["f"](1) if "c" in src.split(")")[0] else ns["f"]())
    except RuntimeError as e:
        print(name, type(e).__name__, e.args[0])
