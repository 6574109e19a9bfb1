# This system's own import rules: extensible built-ins give way to files,
# the others never do; usys is sys; an empty sys.path forces built-ins and
# ignores loaded modules; relative imports need a package; module repr;
# assignments into builtins reach every module.
import sys
sys.path.insert(0, "_shadow")
import errno
import gc
import sys as sys2
print(getattr(errno, "SHADOW", "built-in errno"), getattr(gc, "SHADOW", "built-in gc"))
print(sys2 is sys, hasattr(sys, "SHADOW"))
import usys
print(usys is sys)
import _plain
print(_plain.NAME, _plain.__file__, repr(_plain))
print(repr(sys), repr(gc))
sys.path.remove("_shadow")

saved = sys.path
sys.path = []
try:
    import _plain
except ImportError as e:
    print("ImportError", e)
import gc as gc2
print(gc2 is gc)
sys.path = saved
import _plain as again
print(again is _plain)

try:
    from . import anything
except ImportError as e:
    print("ImportError", e)

import builtins
builtins.abs = lambda x: 0
print(abs(-5), _plain.__name__)
exec("print('exec sees', abs(-3))")
del builtins.abs
print(abs(-5))
try:
    del builtins.nothing_assigned
except AttributeError:
    print("AttributeError")
try:
    sys.frozen_attr = 1
except AttributeError:
    print("AttributeError for sys")
try:
    gc.new_attr = 1
except AttributeError:
    print("AttributeError for gc")
print(type(sys.path).__name__, sys.path is saved)
