# Traceback entries: one per frame the exception passes, none for a bare
# raise, a finally or a with block passing it on, and none for the
# StopIteration that ends a for loop. Printed through traceback, whose
# format is this system's own (no source lines), so the expected output is
# written out beside this file.
import sys
import traceback


def fails():
    raise ValueError("x")


def reraises():
    try:
        fails()
    except ValueError:
        raise


def through_finally():
    try:
        reraises()
    finally:
        pass


class CM:
    def __enter__(self):
        return self

    def __exit__(self, *a):
        return False


def through_with():
    with CM():
        through_finally()


def not_matching():
    try:
        through_with()
    except KeyError:
        pass


try:
    not_matching()
except ValueError as e:
    traceback.print_exception(e, file=sys.stdout)


def nothing_to_reraise():
    raise


try:
    nothing_to_reraise()
except RuntimeError as e:
    traceback.print_exception(e, file=sys.stdout)


def in_handler():
    try:
        raise KeyError(1)
    except KeyError:
        1 // 0


try:
    in_handler()
except ZeroDivisionError as e:
    traceback.print_exception(e, file=sys.stdout)


class Stops:
    def __iter__(self):
        return self

    def __next__(self):
        raise StopIteration


def loop_then_fail():
    for x in Stops():
        pass
    raise IndexError


try:
    loop_then_fail()
except IndexError as e:
    traceback.print_exception(e, file=sys.stdout)


def gen():
    yield 1
    raise TypeError("in gen")


try:
    for v in gen():
        pass
except TypeError as e:
    traceback.print_exception(e, file=sys.stdout)


def cause():
    try:
        {}["k"]
    except KeyError as k:
        raise ValueError("wrapped") from k


try:
    cause()
except ValueError as e:
    traceback.print_exception(e, file=sys.stdout)
