from .. import order
from ..leaf import LEAF_NAME as TOP_LEAF
order.append("deep")
DEPTH = 3
