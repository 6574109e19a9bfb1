"""Wrapping and filling text: wrap, fill, shorten, dedent, indent and
TextWrapper with all of CPython's options.

Words are split without regular expressions, by the same rules: runs of
whitespace, hyphenated words after a hyphen between letters, and dashes
of two or more hyphens between words. Letters are what str.isalpha()
accepts (ASCII here) and every character beyond ASCII that is not a
space. Left out: the wordsep_re and wordsep_simple_re attributes, and
the sentence_end_re attribute (the rule is built in: a lower-case ASCII
letter, then '.', '!' or '?', then an optional quote).
Import cost: about 5600 bytes of heap.
"""

__all__ = ["TextWrapper", "wrap", "fill", "dedent", "indent", "shorten"]

_whitespace = "\t\n\x0b\x0c\r "


def _letter(c):
    return c.isalpha() or c == "_" or (ord(c) > 127 and c not in _whitespace)


def _word_char(c):
    return _letter(c) or c.isdigit()


def _word_punct(c):
    return _word_char(c) or c in "!\"'&.,?"


def _expand_tabs(text, tabsize):
    out = []
    col = 0
    for c in text:
        if c == "\t":
            if tabsize > 0:
                n = tabsize - col % tabsize
                out.append(" " * n)
                col += n
        else:
            out.append(c)
            col = 0 if c in "\n\r" else col + 1
    return "".join(out)


def _dash_end(w, i):
    # The end of a run of two or more hyphens at i that a word character
    # follows, or -1.
    j = i
    while j < len(w) and w[j] == "-":
        j += 1
    if j - i >= 2 and j < len(w) and _word_char(w[j]):
        return j
    return -1


def _hyphen_breaks(w, h):
    # Whether a word may break after the hyphen at h: two letters (or a
    # letter, a hyphen and a letter, as in "e-mail-") before it, and a
    # letter, an optional hyphen and a letter after it.
    before = (h >= 2 and _letter(w[h - 1]) and _letter(w[h - 2])) or \
             (h >= 3 and _letter(w[h - 1]) and w[h - 2] == "-" and _letter(w[h - 3]))
    if not before or h + 1 >= len(w) or not _letter(w[h + 1]):
        return False
    if h + 2 < len(w) and _letter(w[h + 2]):
        return True
    return h + 3 < len(w) and w[h + 2] == "-" and _letter(w[h + 3])


def _split_word(w, out):
    # Splits a run of non-space characters into the chunks of the
    # hyphenation rules.
    p = 0
    n = len(w)
    while p < n:
        if w[p] == "-" and p > 0 and _word_punct(w[p - 1]):
            end = _dash_end(w, p)
            if end > 0:
                out.append(w[p:end])
                p = end
                continue
        e = p + 1
        while e < n:
            if w[e - 1] == "-" and e - 1 > p and _hyphen_breaks(w, e - 1):
                break
            if w[e] == "-" and _word_punct(w[e - 1]) and _dash_end(w, e) > 0:
                break
            e += 1
        out.append(w[p:e])
        p = e


class TextWrapper:
    """Wraps paragraphs to a width; the options are attributes, as in CPython."""

    def __init__(self, width=70, initial_indent="", subsequent_indent="", expand_tabs=True,
                 replace_whitespace=True, fix_sentence_endings=False, break_long_words=True,
                 drop_whitespace=True, break_on_hyphens=True, tabsize=8, *, max_lines=None,
                 placeholder=" [...]"):
        self.width = width
        self.initial_indent = initial_indent
        self.subsequent_indent = subsequent_indent
        self.expand_tabs = expand_tabs
        self.replace_whitespace = replace_whitespace
        self.fix_sentence_endings = fix_sentence_endings
        self.break_long_words = break_long_words
        self.drop_whitespace = drop_whitespace
        self.break_on_hyphens = break_on_hyphens
        self.tabsize = tabsize
        self.max_lines = max_lines
        self.placeholder = placeholder

    def _munge_whitespace(self, text):
        if self.expand_tabs:
            text = _expand_tabs(text, self.tabsize)
        if self.replace_whitespace:
            text = "".join(" " if c in _whitespace else c for c in text)
        return text

    def _split(self, text):
        chunks = []
        i = 0
        n = len(text)
        while i < n:
            j = i
            space = text[i] in _whitespace
            while j < n and (text[j] in _whitespace) == space:
                j += 1
            if space or not self.break_on_hyphens:
                chunks.append(text[i:j])
            else:
                _split_word(text[i:j], chunks)
            i = j
        return chunks

    def _fix_sentence_endings(self, chunks):
        for i in range(len(chunks) - 1):
            c = chunks[i]
            if chunks[i + 1] == " " and c:
                end = len(c) - 1 if c[-1] in "\"'" else len(c)
                if end >= 2 and c[end - 1] in ".!?" and "a" <= c[end - 2] <= "z":
                    chunks[i + 1] = "  "

    def _handle_long_word(self, chunks, line, line_len, width):
        space_left = 1 if width < 1 else width - line_len
        if self.break_long_words:
            end = space_left
            chunk = chunks[-1]
            if self.break_on_hyphens and len(chunk) > space_left:
                hyphen = chunk.rfind("-", 0, space_left)
                if hyphen > 0 and chunk[:hyphen].strip("-"):
                    end = hyphen + 1
            line.append(chunk[:end])
            chunks[-1] = chunk[end:]
        elif not line:
            line.append(chunks.pop())

    def _wrap_chunks(self, chunks):
        if self.width <= 0:
            raise ValueError("invalid width %r (must be > 0)" % self.width)
        if self.max_lines is not None:
            indent = self.subsequent_indent if self.max_lines > 1 else self.initial_indent
            if len(indent) + len(self.placeholder.lstrip()) > self.width:
                raise ValueError("placeholder too large for max width")
        lines = []
        chunks.reverse()
        while chunks:
            line = []
            line_len = 0
            indent = self.subsequent_indent if lines else self.initial_indent
            width = self.width - len(indent)
            # Whitespace at the start of a line is dropped, except at the
            # start of the text.
            if self.drop_whitespace and chunks[-1].strip() == "" and lines:
                del chunks[-1]
            while chunks:
                n = len(chunks[-1])
                if line_len + n > width:
                    break
                line.append(chunks.pop())
                line_len += n
            if chunks and len(chunks[-1]) > width:
                self._handle_long_word(chunks, line, line_len, width)
                line_len = sum(len(c) for c in line)
            if self.drop_whitespace and line and line[-1].strip() == "":
                line_len -= len(line[-1])
                del line[-1]
            if not line:
                continue
            if (self.max_lines is None or len(lines) + 1 < self.max_lines
                    or ((not chunks or self.drop_whitespace and len(chunks) == 1 and not chunks[0].strip())
                        and line_len <= width)):
                lines.append(indent + "".join(line))
                continue
            # The last line allowed: end it with the placeholder.
            while line:
                if line[-1].strip() and line_len + len(self.placeholder) <= width:
                    line.append(self.placeholder)
                    lines.append(indent + "".join(line))
                    break
                line_len -= len(line[-1])
                del line[-1]
            else:
                if lines:
                    prev = lines[-1].rstrip()
                    if len(prev) + len(self.placeholder) <= self.width:
                        lines[-1] = prev + self.placeholder
                        break
                lines.append(indent + self.placeholder.lstrip())
            break
        return lines

    def wrap(self, text):
        """The lines of text wrapped to the width, without line ends."""
        chunks = self._split(self._munge_whitespace(text))
        if self.fix_sentence_endings:
            self._fix_sentence_endings(chunks)
        return self._wrap_chunks(chunks)

    def fill(self, text):
        """wrap(text) joined into one string with newlines."""
        return "\n".join(self.wrap(text))


def wrap(text, width=70, **kwargs):
    """The lines of text wrapped to width (TextWrapper's options as keywords)."""
    return TextWrapper(width=width, **kwargs).wrap(text)


def fill(text, width=70, **kwargs):
    """text wrapped to width, as one string with newlines."""
    return TextWrapper(width=width, **kwargs).fill(text)


def shorten(text, width, **kwargs):
    """text with its whitespace collapsed, cut to fit width on one line
    (ending in the placeholder when cut)."""
    w = TextWrapper(width=width, max_lines=1, **kwargs)
    return w.fill(" ".join(text.strip().split()))


def _margin(line):
    # The leading spaces and tabs of a line.
    i = 0
    while i < len(line) and line[i] in " \t":
        i += 1
    return line[:i]


def dedent(text):
    """Removes the whitespace that every non-blank line begins with; lines
    of spaces and tabs only become empty."""
    lines = text.split("\n")
    margin = None
    for i in range(len(lines)):
        line = lines[i]
        lead = _margin(line)
        if len(lead) == len(line):
            lines[i] = ""
            continue
        if margin is None or lead.startswith(margin):
            if margin is None:
                margin = lead
        elif margin.startswith(lead):
            margin = lead
        else:
            k = 0
            while k < len(margin) and k < len(lead) and margin[k] == lead[k]:
                k += 1
            margin = margin[:k]
    if margin:
        n = len(margin)
        lines = [line[n:] if line.startswith(margin) else line for line in lines]
    return "\n".join(lines)


def indent(text, prefix, predicate=None):
    """Puts prefix before the lines for which predicate is true (by
    default, the lines that hold more than whitespace)."""
    out = []
    for line in text.splitlines(True):
        if (line.strip() if predicate is None else predicate(line)):
            out.append(prefix + line)
        else:
            out.append(line)
    return "".join(out)
