# sys.path: entries added at run time are searched, removed ones no longer
# (for modules not loaded yet); sys.modules caches what was loaded; a
# module deleted from sys.modules loads afresh.
import sys
try:
    import _from_extra
except ImportError:
    print("not yet on the path")
sys.path.append("_extra")
import _from_extra
print(_from_extra.ORIGIN, sys.modules["_from_extra"] is _from_extra)
first = _from_extra
del sys.modules["_from_extra"]
import _from_extra
print(_from_extra is first, _from_extra.ORIGIN)
sys.path.remove("_extra")
# Still cached, so this works without the path entry.
import _from_extra
print(_from_extra.ORIGIN)
del sys.modules["_from_extra"]
try:
    import _from_extra
except ImportError:
    print("gone from the path")
# Something put into sys.modules by hand is what import gives.
sys.modules["_made_up"] = 12345
import _made_up
print(_made_up)
del sys.modules["_made_up"]
saved = sys.path
sys.path = ["_extra"]
import _from_extra
print(_from_extra.ORIGIN)
sys.path = saved
del sys.modules["_from_extra"]
