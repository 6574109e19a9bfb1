import _circ_a
B_VALUE = "b:" + _circ_a.A_FIRST
SEEN_A_LAST = hasattr(_circ_a, "A_LAST")

def late():
    return _circ_a.A_LAST
