# Compile errors are raised by compile()/exec() as SyntaxError (or its
# IndentationError subclass); only the exception type is compared.
cases = [
    # parser
    "x = (",
    "def f(:\n  pass",
    "if x\n  pass",
    "  x = 1",
    "if 1:\n    x = 1\n  y = 2",
    "'abc",
    "x = 1 +",
    # parameters
    "def f(a=1, b): pass",
    "def f(a, a): pass",
    "def f(**k, a): pass",
    "def f(*, *a): pass",
    "lambda a, a: 0",
    # statements outside their context
    "return 1",
    "yield 1",
    "break",
    "continue",
    "def f():\n    break",
    "class C:\n    return 1",
    "class C:\n    yield 1",
    "await x",
    "def f():\n    from m import *",
    "async def f():\n    yield from x",
    # try
    "try:\n    pass\nexcept:\n    pass\nexcept ValueError:\n    pass",
    # names
    "def f():\n    x = 1\n    global x",
    "def f():\n    x = 1\n    nonlocal x",
    "nonlocal x",
    "def f():\n    nonlocal y",
    "def g():\n    def f():\n        nonlocal z\n    return f",
    # assignment targets
    "f() = 1",
    "a + 1 = 2",
    "*a, *b = x",
    "(a, b) += 1",
    "[a] += 1",
    "(x + 1) := 2",
    "del f()",
    "del (x for x in y)",
    "1 = x",
    "None = 1",
    # starred and calls
    "f(**k, a)",
    "f(**k, *a)",
    "f(a=1, b)",
    "f(1=2)",
    # displays
    "{1: 2, 3}",
    "{1, 2: 3}",
]
for src in cases:
    try:
        exec(src)
    except SyntaxError as e:
        print(type(e).__name__)
    except Exception as e:
        print("other", type(e).__name__, repr(src))
    else:
        print("no error", repr(src))
