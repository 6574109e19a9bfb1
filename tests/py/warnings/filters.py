# warnings.warn prints "Category: message" on the console every time (no
# once-per-place bookkeeping); simplefilter("error") raises the category
# with the message, "ignore" prints nothing, "always" prints again.
import warnings

warnings.warn("x")
warnings.warn("x")
warnings.warn("later", FutureWarning)


class MyWarning(Warning):
    pass


warnings.warn(message="mine", category=MyWarning)
warnings.simplefilter("error")
try:
    warnings.warn("boom", MyWarning)
except MyWarning as e:
    print("raised", type(e).__name__, e.args)
warnings.simplefilter("ignore")
warnings.warn("silent")
warnings.simplefilter("always")
warnings.warn("loud")
for bad_category in (ValueError, 5, "Warning", Warning()):
    try:
        warnings.warn("x", bad_category)
    except TypeError as e:
        print("TypeError", e)
for bad_message in (5, b"x", None):
    try:
        warnings.warn(bad_message)
    except TypeError as e:
        print("TypeError message")
for action in ("default", "module", "once", "", "ERROR"):
    try:
        warnings.simplefilter(action)
    except ValueError as e:
        print("ValueError", repr(action), e.args)
try:
    warnings.simplefilter(1)
except TypeError:
    print("TypeError action")
