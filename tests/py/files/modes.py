# drive: 256
# Which mode strings open() takes: exactly one of r, w, x, a, at most one
# "+" and at most one of b and t, in any order; anything else is refused.
open("f", "w").close()
modes = ["r", "w", "x", "a", "r+", "w+", "a+", "x+", "rb", "rt", "wb", "ab", "xb", "r+b", "rb+", "br", "+r",
         "tr", "b+r", "", "b", "t", "+", "rw", "ra", "wx", "rr", "r++", "rbt", "rbb", "rtt", "rU", "q",
         "r ", "R", "W", "rb+t"]
for mode in modes:
    try:
        f = open("x" if "x" in mode else "f", mode)
    except ValueError:
        print(repr(mode), "refused")
        continue
    except OSError as e:
        print(repr(mode), "error", e.errno)
        continue
    f.close()
    print(repr(mode), "accepted")
    if "x" in mode:
        import os
        os.remove("x")
