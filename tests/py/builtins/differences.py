# Where the built-ins deliberately differ from CPython: sum takes strings,
# bin formats through str.format, chr and compile reject with ValueError,
# print needs a stream, eval and exec need real dicts, sys.exit(None)
# keeps its argument, sys.path can't be deleted.
import sys

def show(label, f):
    try:
        print(label, repr(f()))
    except Exception as e:
        print(label, type(e).__name__, e)

show("sum str", lambda: sum(["a", "b", "c"], ""))
show("sum str start", lambda: sum(["x"], "pre-"))
show("bin float", lambda: bin(1.5))
show("chr big", lambda: chr(2 ** 40))
show("print file", lambda: print("x", file=5))
show("eval locals list", lambda: eval("1", {}, []))
show("exec globals tuple", lambda: exec("1", ()))
try:
    sys.exit(None)
except SystemExit as e:
    print("exit None", e.args)
try:
    del sys.path
except AttributeError:
    print("del sys.path AttributeError")
print(type(sys.path).__name__)
show("sorted positional key", lambda: sorted([2, 1], None))
show("max empty", lambda: max([]))
show("ord long", lambda: ord("abc"))
show("ord bytes", lambda: ord(b"ab"))
show("chr range", lambda: chr(-1))
show("compile mode", lambda: compile("1", "f", "run"))
show("import empty", lambda: __import__(""))
show("import level", lambda: __import__("x", None, None, None, -1))
show("relative top", lambda: __import__("x", globals(), None, None, 1))
show("no module", lambda: __import__("no_such.sub"))
