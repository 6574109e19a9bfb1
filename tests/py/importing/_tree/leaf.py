from . import order
order.append("leaf")
LEAF_NAME = __name__

def grow():
    return "grown"
