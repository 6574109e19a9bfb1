# Exit handlers run after the program, the last registered first, with the
# arguments stored at registration; unregister disables every registration
# of a function; register returns the function, so it works as a decorator.
import atexit


def show(*args, **kwargs):
    print("show", args, sorted(kwargs.items()))


def twice():
    print("twice")


def removed():
    print("never")


atexit.register(show, "a")
atexit.register(twice)
atexit.register(show, 1, 2, key="v", other=3)
atexit.register(removed)
atexit.register(twice)
atexit.register(removed, 5)
atexit.unregister(removed)
atexit.unregister(len)  # never registered: nothing happens


@atexit.register
def decorated():
    print("decorated")
    # A handler may register another: it is not run in this pass.
    atexit.register(show, "late")


print(decorated.__name__)
for bad in (5, None, "x"):
    try:
        atexit.register(bad)
    except TypeError as e:
        print("TypeError", type(bad).__name__)
print("main done")
