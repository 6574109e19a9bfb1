# a imports b, which imports a while a is still half loaded.
A_FIRST = "a-first"
import _circ_b
A_LAST = "a-last"

def from_b():
    return _circ_b.B_VALUE
