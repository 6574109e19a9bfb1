"""Shared pieces of the generators of CPython-computed test cases.

c_string writes any text or bytes as a C string literal; outcome runs a
case under CPython and gives what the C++ tests expect: the result's text,
or "!" and the type name of the exception it raises; write_generated puts a
generated file in place.
"""

import os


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


def write_generated(out, text):
    """Writes text to out atomically, making its directory first (the
    generators run in parallel with each other and with the qstr step, so
    none may count on another having made the directory). An unchanged file
    is left alone so that its dependants are not rebuilt."""
    if os.path.exists(out):
        with open(out, encoding="utf-8") as f:
            if f.read() == text:
                return
    os.makedirs(os.path.dirname(os.path.abspath(out)), exist_ok=True)
    tmp = out + ".tmp"
    with open(tmp, "w", encoding="utf-8") as f:
        f.write(text)
    os.replace(tmp, out)
