# Imports the modules of this folder. The oxb runner compiles each of them
# to .oxb with oxb-cross and runs this script beside the compiled files
# only; CPython runs it beside the sources, and both must print the same.
import oxbm_consts
import oxbm_code
import oxbm_pkg
from oxbm_pkg.sub import where

for item in oxbm_consts.describe():
    print(item)

c = oxbm_code
print(c.args(1), c.args(1, 2, 3, k=4, z=5))
inc = c.counter()
inc()
print(inc(5))
print(list(c.squares(5)))
g = c.delegate()
print(next(g), list(g))
sq = c.Square("square")
print(sq.describe(), sq.kind, isinstance(sq, c.Shape), c.Shape("blob").describe())
print(c.guarded(2), c.guarded(0))
print(c.branches(1), c.branches(-1))
print(c.comprehensions(5))
try:
    c.fails(3)
except KeyError as e:
    print("KeyError", e.args)
print(oxbm_pkg.hello(), where(), oxbm_pkg.NAME)
