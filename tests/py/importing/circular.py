# Circular imports: the second module sees the first one half loaded,
# with the names bound before its import statement.
import sys
sys.path.insert(0, "_circ")
import _circ_a
import _circ_b
print(_circ_b.B_VALUE, _circ_b.SEEN_A_LAST, _circ_b.late(), _circ_a.from_b())
print(_circ_a._circ_b is _circ_b, _circ_b._circ_a is _circ_a)
print(sys.modules["_circ_a"] is _circ_a)
