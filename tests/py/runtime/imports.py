# import *, from-import of names and of submodules, and import errors.
# (CPython refuses keys that are not strings in import *; here they are skipped.)
from _mods.starmod import *
print(public, fun())
try:
    _private
except NameError:
    print('NameError _private')
import _mods
from _mods import subpkg
print(subpkg.value)
try:
    from _mods.starmod import missing
except ImportError:
    print('ImportError missing')
try:
    from _mods import no_such_module
except ImportError:
    print('ImportError no_such_module')
try:
    import no_such_top_module
except ImportError:
    print('ImportError no_such_top_module')
