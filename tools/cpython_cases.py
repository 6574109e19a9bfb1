"""Shared pieces of the generators of CPython-computed test cases.

c_string writes any text or bytes as a C string literal; outcome runs a
case under CPython and gives what the C++ tests expect: the result's text,
or "!" and the type name of the exception it raises.
"""


def c_string(data):
    """A C string literal of the bytes of data (str text is written as UTF-8)."""
    if isinstance(data, str):
        data = data.encode("utf-8")
    out = ['"']
    for c in data:
        ch = chr(c)
        if ch in '"\\':
            out.append("\\" + ch)
        elif 32 <= c < 127 and ch != "?":  # no '?', so no trigraphs
            out.append(ch)
        else:
            out.append('\\x%02x""' % c)
    out.append('"')
    return "".join(out)


def outcome(fn, show=repr):
    """show(fn()), or "!" and the exception type when CPython raises."""
    try:
        return show(fn())
    except Exception as e:  # the oracle's exception type is the expectation
        return "!" + type(e).__name__
