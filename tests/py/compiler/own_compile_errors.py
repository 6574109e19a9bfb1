# Compile errors with this system's messages. The first group are forms
# CPython accepts but these rules refuse: starred items in displays, a
# starred argument after a keyword argument or at position 30 or later,
# const() of a non-constant, misused oxbow decorators, super() in a function
# without parameters; the later ones are errors in both, and the last group
# checks the counts that must fit one-byte operands. Each line shows the
# exception type and its message.
cases = [
    "[*a]",
    "(*a, 1)",
    "f(b=1, *a)",
    "f(%s*a)" % "".join("x%d, " % i for i in range(30)),
    "f(%s*a)" % "".join("x%d, " % i for i in range(29)),
    "X = const(y)",
    "X = const([1])",
    "@oxbow.foo\ndef f(): pass",
    "@oxbow.native\ndef f(): pass",
    "@oxbow.native(optional=False)\ndef f(): pass",
    "@oxbow.native(optional=True, x=1)\ndef f(): pass",
    "@oxbow\ndef f(): pass",
    "@oxbow.bytecode.x\ndef f(): pass",
    "def f():\n    super()",
    "def f(a=1, b): pass",
    "f(**k, a)",
    "f(**k, *a)",
    "f(a=1, b)",
    "f(1=2)",
    "{1: 2, 3}",
    "{1, 2: 3}",
    "try:\n    pass\nexcept:\n    pass\nexcept ValueError:\n    pass",
    "nonlocal x",
    "def f():\n    nonlocal y",
    "def f():\n    x = 1\n    global x",
    "def f():\n    from m import *",
    "async def f():\n    yield from x",
    "*a, *b = x",
    "f() = 1",
    "del f()",
    # operand limits: one byte each for the counts
    "f(%s)" % ", ".join(["1"] * 256),
    "f(%s)" % ", ".join(["1"] * 255),
    "f(%s)" % ", ".join("k%d=1" % i for i in range(256)),
    "%s, *b = x" % ", ".join("a%d" % i for i in range(256)),
    "%s, *b = x" % ", ".join("a%d" % i for i in range(255)),
]
for src in cases:
    try:
        compile(src, "<case>", "exec")
    except SyntaxError as e:
        print(type(e).__name__, e.args[0])
    else:
        print("compiled")
