# A package with a sub-package, relative imports and a from-import list.
order = ["tree"]
from .leaf import grow, LEAF_NAME
from . import leaf as leaf_again
