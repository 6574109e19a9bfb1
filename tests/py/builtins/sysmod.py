# sys: argv, path, modules, maxsize, byteorder, version_info, exit, the
# console streams; the gc module's switches.
import sys
import gc

print(type(sys.argv).__name__, len(sys.argv) >= 1, sys.argv[0].endswith("sysmod.py"))
print(type(sys.path).__name__, all(isinstance(p, str) for p in sys.path))
print(type(sys.modules).__name__, sys.modules.get("no_such_mod") is None)
print(sys.maxsize >= 2 ** 31 - 1, sys.maxsize + 1 > sys.maxsize, type(sys.maxsize).__name__)
print(sys.byteorder, sys.version_info[0], len(sys.version_info) >= 3, type(sys.version).__name__)
print(sys.version_info >= (3, 0), isinstance(sys.implementation.name, str))
print(sys.stdout is not None, hasattr(sys.stdout, "write"), hasattr(sys.stdin, "read"))
sys.stdout.write("written\n")

for args in [(), (0,), (3,), ("message",)]:
    try:
        sys.exit(*args)
    except SystemExit as e:
        print("SystemExit", e.args, type(e).__name__)
try:
    sys.exit(1, 2)
except TypeError:
    print("TypeError")

# sys.path can be changed in place and replaced.
saved = sys.path
sys.path.append("/nowhere")
print(sys.path[-1], sys.path is saved)
sys.path = ["a", "b"]
print(sys.path)
sys.path = saved
sys.path.pop()
print(sys.path is saved)
print(type(sys.path).__name__)
try:
    sys.no_attr
except AttributeError:
    print("AttributeError")

gc.collect()
print(gc.isenabled())
gc.disable()
print(gc.isenabled())
gc.enable()
print(gc.isenabled())
print(gc.collect() is None or True)
