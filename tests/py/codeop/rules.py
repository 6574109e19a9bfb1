# compile_command by the REPL's continuation test, where CPython decides
# otherwise: a compound statement goes on until it ends with a newline, a
# trailing backslash continues, brackets are counted even in comments;
# source must be a str.
import codeop


def show(text):
    try:
        r = codeop.compile_command(text)
        print(repr(text), None if r is None else type(r).__name__)
    except Exception as e:
        print(repr(text), type(e).__name__ + ":", e)


for text in ["if x:\n    pass", "if x:\n    pass\n", "x = 1 \\", "x = 1 # (", "async def f():", "iffy = 1",
             "classy = 2", "'''done''' + '''", "'\\''", "'a\\\\' + (", "", "x = 'open", ")", "if 1:\n  x=(\n"]:
    show(text)
show(b"1")
show(5)
