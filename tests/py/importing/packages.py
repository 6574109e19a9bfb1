# Packages: __init__ runs first, sub-packages, relative imports at one and
# two levels, from-import lists with aliases, attributes of the parent,
# namespace folders, module-level __getattr__, import *.
import sys
import _tree
print(_tree.order, _tree.grow(), _tree.LEAF_NAME, _tree.leaf_again is _tree.leaf)
import _tree.inner
print(_tree.order, _tree.inner.DEPTH, _tree.inner.parent_grow is _tree.grow)
print(_tree.inner.deep.TOP_LEAF, _tree.inner.deep.__name__, _tree.inner.__name__)
import _tree.inner.deep as deep_alias
print(deep_alias is _tree.inner.deep, deep_alias.DEPTH)
from _tree.inner import deep, DEPTH as D
print(deep is deep_alias, D)
from _tree import leaf, grow as g2, LEAF_NAME
print(leaf.grow is g2, LEAF_NAME)
print(sorted(k for k in sys.modules if k.startswith("_tree")))
# The order list shows each body ran once.
import _tree.leaf
import _tree.inner.deep
print(_tree.order)

# A folder without __init__ is a package all the same.
import _tree.bare.only
print(_tree.bare.only.WHERE, hasattr(_tree.bare, "only"))
from _tree.bare import only
print(only.WHERE)

import _tree.getattr_mod as gm
print(gm.present, gm.dyn_hello, getattr(gm, "dyn_x"))
try:
    gm.other
except AttributeError:
    print("AttributeError from __getattr__")
from _tree.getattr_mod import dyn_value
print(dyn_value)

from _tree.starred import *
print(public, helper(), "_private" in globals())

try:
    import _tree.beyond
except ImportError:
    print("ImportError beyond the top")
print("_tree.beyond" in sys.modules)
try:
    import _tree.missing_child
except ImportError:
    print("ImportError missing child")
try:
    import _tree.leaf.not_a_package
except ImportError:
    print("ImportError under a module")
try:
    from _tree import no_such_name
except ImportError:
    print("ImportError from-import")

# __import__ gives the top package without a fromlist, the leaf with one.
print(__import__("_tree.inner.deep") is _tree)
print(__import__("_tree.inner.deep", None, None, ["DEPTH"]) is _tree.inner.deep)
print(__import__("_tree.inner", globals(), locals(), ("x",), 0) is _tree.inner)
print(__import__("sys") is sys)
for bad in ["", "a..b", 5]:
    try:
        __import__(bad)
    except ImportError:
        print(repr(bad), "ImportError")
    except Exception as e:
        print(repr(bad), type(e).__name__)
