# A handler may unregister one that has not run yet: that one is skipped;
# one it registers again runs no more in this pass.
import atexit


def first():
    print("first")


def second():
    print("second: unregisters first")
    atexit.unregister(first)


def third():
    print("third: registers second again")
    atexit.register(second)


atexit.register(first)
atexit.register(second)
atexit.register(third)
print("main")
