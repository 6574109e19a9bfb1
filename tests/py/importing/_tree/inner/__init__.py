from .. import order
order.append("inner")
from ..leaf import grow as parent_grow
from .deep import DEPTH
