# import forms: modules beside the script, packages, relative imports,
# aliases, from-imports, caching in sys.modules, and import errors.
import sys
import _helper
import _helper as again
from _helper import twice, VALUE as V
import _pkg.sub
from _pkg import sub as s2
from _pkg.sub import describe

print(_helper.VALUE, again is _helper, twice(V), _helper.loaded)
print(_pkg.NAME, _pkg.sub.describe(), s2 is _pkg.sub, describe())
print("_helper" in sys.modules, "_pkg.sub" in sys.modules)
import _helper
print(_helper.loaded)
try:
    import no_such_module_here
except ImportError as e:
    print("ImportError", isinstance(e, Exception))
try:
    from _helper import missing_name
except ImportError:
    print("ImportError for a missing name")
import collections
print(collections.OrderedDict is not None)
