"""Character classes as constants, capwords, and $-substitution templates.

Left out: Formatter (it rests on the parser of format strings inside
str.format, which is not open to Python code here). Template finds its
placeholders without regular expressions: a subclass may change delimiter,
but not idpattern, braceidpattern, flags or pattern (placeholder names are
ASCII letters, digits and underscores, not starting with a digit).
Import cost: about 3400 bytes of heap.
"""

whitespace = " \t\n\r\x0b\x0c"
ascii_lowercase = "abcdefghijklmnopqrstuvwxyz"
ascii_uppercase = "ABCDEFGHIJKLMNOPQRSTUVWXYZ"
ascii_letters = ascii_lowercase + ascii_uppercase
digits = "0123456789"
hexdigits = digits + "abcdef" + "ABCDEF"
octdigits = "01234567"
punctuation = "!\"#$%&'()*+,-./:;<=>?@[\\]^_`{|}~"
printable = digits + ascii_letters + punctuation + whitespace


def capwords(s, sep=None):
    """Splits s into words, capitalises each and joins them with sep (a
    space when sep is None; runs of whitespace then count as one)."""
    return (sep or " ").join(w[:1].upper() + w[1:].lower() for w in s.split(sep))


_ID_START = ascii_letters + "_"
_ID_CHARS = _ID_START + digits


def _name_end(text, i):
    # The end of the identifier that starts at i (i itself when none does).
    n = len(text)
    if i < n and text[i] in _ID_START:
        i += 1
        while i < n and text[i] in _ID_CHARS:
            i += 1
    return i


class Template:
    """A string with $name and ${name} placeholders ($$ is a $)."""

    delimiter = "$"

    def __init__(self, template):
        self.template = template

    def _parts(self):
        # Yields (kind, start, end, text): kind is "text", "escaped",
        # "named" (text is the name) or "invalid" (start is the position
        # after the delimiter).
        text = self.template
        delim = self.delimiter
        dl = len(delim)
        pos = 0
        while True:
            i = text.find(delim, pos)
            if i < 0:
                if pos < len(text):
                    yield "text", pos, len(text), text[pos:]
                return
            if i > pos:
                yield "text", pos, i, text[pos:i]
            j = i + dl
            if text.startswith(delim, j):
                yield "escaped", i, j + dl, delim
                pos = j + dl
                continue
            end = _name_end(text, j)
            if end > j:
                yield "named", i, end, text[j:end]
                pos = end
                continue
            if text.startswith("{", j):
                end = _name_end(text, j + 1)
                if end > j + 1 and text.startswith("}", end):
                    yield "named", i, end + 1, text[j + 1:end]
                    pos = end + 1
                    continue
            yield "invalid", j, j, delim
            pos = j

    def _substitute(self, mapping, kws, safe):
        if kws:
            merged = dict(mapping)
            merged.update(kws)
            mapping = merged
        out = []
        for kind, start, end, value in self._parts():
            if kind == "named":
                if safe:
                    try:
                        out.append(str(mapping[value]))
                    except KeyError:
                        out.append(self.template[start:end])
                else:
                    out.append(str(mapping[value]))
            elif kind == "invalid" and not safe:
                before = self.template[:start]
                line = before.count("\n") + 1
                col = start - (before.rfind("\n") + 1)
                raise ValueError("Invalid placeholder in string: line %d, col %d" % (line, col))
            else:
                out.append(value)
        return "".join(out)

    def substitute(self, mapping={}, **kws):
        """The template with every placeholder replaced; KeyError for a
        missing name, ValueError for a malformed placeholder."""
        return self._substitute(mapping, kws, False)

    def safe_substitute(self, mapping={}, **kws):
        """As substitute, leaving missing and malformed placeholders as
        they are."""
        return self._substitute(mapping, kws, True)

    def is_valid(self):
        """False when the template holds a malformed placeholder."""
        for part in self._parts():
            if part[0] == "invalid":
                return False
        return True

    def get_identifiers(self):
        """The placeholder names, each once, in order of appearance."""
        ids = []
        for kind, _, _, value in self._parts():
            if kind == "named" and value not in ids:
                ids.append(value)
        return ids
