# Helpers of the buffer tests: a call's result or its exception's type name,
# and stores and deletes as functions for use in lambdas.
def attempt(f, show_message=False):
    try:
        print(f())
    except Exception as e:
        if show_message:
            print(type(e).__name__, e)
        else:
            print(type(e).__name__)


def store(o, index, value):
    o[index] = value


def delete(o, index):
    del o[index]
