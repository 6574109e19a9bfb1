# pend_throw: an exception stored in a suspended generator and thrown in
# at its next resumption, whatever that resumption sends. This method is
# this system's own, so the expected output is written out beside it.


def catcher():
    while True:
        try:
            v = yield "ready"
            print("resumed with", v)
        except Exception as e:
            print("thrown in:", type(e).__name__, e.args)


g = catcher()
print(next(g))
print(g.pend_throw(ValueError("a")))      # nothing was pending
print(g.send("ignored"))                  # the pending exception wins
print(g.send("seen"))

# Replacing and cancelling: pend_throw gives back what was pending.
p = ValueError("first")
print(g.pend_throw(p) is None)
print(g.pend_throw(KeyError("second")) is p)
print(type(g.pend_throw(None)).__name__)  # cancelled
print(g.send("after cancel"))

# A pending exception takes precedence over one given to throw().
g.pend_throw(IndexError("pending"))
print(g.throw(TypeError("thrown")))

# An exception class is instantiated when it is thrown in.
g.pend_throw(ZeroDivisionError)
print(next(g))

# Pending on a generator that has not started: thrown in at the start.
g2 = catcher()
g2.pend_throw(KeyError("early"))
try:
    next(g2)
except KeyError as e:
    print("raised out of the unstarted generator:", e.args)
try:
    next(g2)
except StopIteration:
    print("finished")


# Pending while it runs: refused.
def pends_itself():
    yield me.pend_throw(ValueError())


me = pends_itself()
try:
    next(me)
except ValueError as e:
    print("ValueError:", e)

# Uncaught pending exception finishes the generator.
def plain():
    yield 1
    yield 2


g3 = plain()
next(g3)
g3.pend_throw(OSError("boom"))
try:
    next(g3)
except OSError as e:
    print("raised out:", e.args)
print(list(g3))
