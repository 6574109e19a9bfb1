# Two levels up from a module of a top-level package is beyond the top.
from .. import anything
