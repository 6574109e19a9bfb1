"""The friendly REPL as a person at a terminal sees it: key scripts typed at
the prompt, the board's output rendered by a terminal emulator (Debian's
python3-pyte) and compared on the visible line and the cursor. Editing keys
and escape sequences, whole UTF-8 characters, history, auto-indent, tab
completion, Ctrl-L, paste mode; then the continuation rule against CPython's
codeop on a corpus."""
import codeop
import time
import warnings

import pyte

from harness import Board, BoardError, fernlight_run

LEFT, RIGHT, UP, DOWN = "\x1b[D", "\x1b[C", "\x1b[A", "\x1b[B"
HOME_KEYS = ["\x1b[H", "\x1b[1~", "\x1b[7~", "\x1bOH", "\x01"]
END_KEYS = ["\x1b[F", "\x1b[4~", "\x1b[8~", "\x1bOF", "\x05"]
DELETE = "\x1b[3~"
BACKSPACE = "\x7f"


class Terminal:
    """A terminal emulator on the board's console."""

    def __init__(self, console, columns=120, rows=40):
        self.console = console
        self.screen = pyte.Screen(columns, rows)
        self.stream = pyte.ByteStream(self.screen)
        self.fed = len(console.buf)

    def feed(self, timeout):
        self.console.pump(timeout)
        new = self.console.buf[self.fed:]
        self.fed = len(self.console.buf)
        self.console.pos = self.fed
        if new:
            self.stream.feed(new)
        return bool(new)

    def line(self, dy=0):
        return self.screen.display[self.screen.cursor.y + dy].rstrip()

    def state(self):
        return self.line(), self.screen.cursor.x

    def expect(self, line, col, timeout=10.0, above=None):
        """Waits until the cursor's line reads line with the cursor at col
        (and, when given, the line above reads above), and stays so.
        Trailing blanks of a line are not compared (the cursor shows them)."""
        line = line.rstrip()
        above = above.rstrip() if above is not None else None
        end = time.monotonic() + timeout
        while True:
            self.feed(0.05)
            if self.state() == (line, col) and (above is None or self.line(-1) == above):
                # Settled: nothing more arrives that could change it.
                if not self.feed(0.1) and self.state() == (line, col):
                    return
                continue
            if time.monotonic() > end:
                raise BoardError(f"the screen shows {self.state()!r} (above: {self.line(-1)!r}), "
                                 f"not {(line, col)!r} (above: {above!r})")

    def type(self, keys):
        self.console.send(keys)


def start(b):
    """The REPL, with a terminal on it from a fresh prompt on."""
    b.console.enter_repl()
    term = Terminal(b.console)
    term.type("\r")
    term.expect(">>> ", 4)
    return term


def fresh_line(term):
    """Drops the line being typed (Ctrl-C) and waits for an empty prompt."""
    term.type("\x03")
    term.expect(">>> ", 4)


def test_editing_keys_move_and_delete_whole_characters(ctx):
    with Board(ctx.fernlight) as b:
        term = start(b)
        term.type("abc" + LEFT + LEFT + "X")
        term.expect(">>> aXbc", 6)
        # Right, and no further than the end; left no further than the prompt.
        term.type(RIGHT * 5 + "!")
        term.expect(">>> aXbc!", 9)
        term.type(LEFT * 20 + "<")
        term.expect(">>> <aXbc!", 5)
        fresh_line(term)
        for home in HOME_KEYS:
            term.type("hello" + home + "[")
            term.expect(">>> [hello", 5)
            fresh_line(term)
        for end in END_KEYS:
            term.type("hello" + LEFT * 3 + end + "]")
            term.expect(">>> hello]", 10)
            fresh_line(term)
        # Backspace and Delete in the middle of the line, the tail redrawn.
        term.type("abcdef" + LEFT * 2 + BACKSPACE)
        term.expect(">>> abcef", 7)
        term.type(DELETE)
        term.expect(">>> abcf", 7)
        term.type(DELETE * 3 + BACKSPACE * 10)
        term.expect(">>> ", 4)
        # Ctrl-B and Ctrl-D do nothing on a non-empty line; Ctrl-C drops it.
        term.type("keep\x02\x04")
        term.expect(">>> keep", 8)
        fresh_line(term)
        # UTF-8: the cursor passes a character at once, Backspace and
        # Delete take it whole, so the line stays valid text.
        term.type('print("wö€x")')
        term.expect('>>> print("wö€x")', 17)
        term.type(LEFT * 3 + BACKSPACE)
        term.expect('>>> print("wöx")', 13)
        term.type(LEFT + DELETE)
        term.expect('>>> print("wx")', 12)
        term.type("\r")
        term.expect(">>> ", 4, above="wx")
        term.type('print("é" + "ñ")' + LEFT * 8 + BACKSPACE + "ü")
        term.expect('>>> print("ü" + "ñ")', 12)
        term.type("\r")
        term.expect(">>> ", 4, above="üñ")
        # Bytes that make no character (a stray continuation byte, a lead
        # byte 0xF8 to 0xFF, a code point past U+10FFFF, a character cut
        # short by another key) never reach the line.
        term.type(b'print(len("a\x80\xf8\xffb\xf4\x90\x80\x80c\xe2\x82d"))')
        term.expect('>>> print(len("abcd"))', 22)
        term.type("\r")
        term.expect(">>> ", 4, above="4")
        # Ctrl-L: the screen cleared, the line at its top.
        term.type("xyz" + LEFT + "\x0c")
        term.expect(">>> xyz", 6)
        assert term.screen.cursor.y == 0
        fresh_line(term)


def test_history_and_line_ends(ctx):
    with Board(ctx.fernlight) as b:
        term = start(b)
        # CR LF from a terminal is one Enter (one prompt follows).
        term.type("longer_name = 1\r\n")
        term.expect(">>> ", 4, above=">>> longer_name = 1")
        term.type("z = 2\r")
        term.expect(">>> ", 4, above=">>> z = 2")
        term.type("z = 2\r")  # the same line again: not a new entry
        term.expect(">>> ", 4, above=">>> z = 2")
        term.type(UP)
        term.expect(">>> z = 2", 9)
        term.type(UP)
        term.expect(">>> longer_name = 1", 19)
        # Down to the shorter entry: the rest of the longer one is erased.
        term.type(DOWN)
        term.expect(">>> z = 2", 9)
        term.type(DOWN)
        term.expect(">>> ", 4)
        term.type(UP + UP + UP)  # nothing older
        term.expect(">>> longer_name = 1", 19)
        term.type("\r")
        term.expect(">>> ", 4)
        # Eight entries kept: the ninth oldest is gone.
        for i in range(10):
            term.type(f"v{i} = {i}\r")
            term.expect(">>> ", 4, above=f">>> v{i} = {i}")
        term.type(UP * 20)
        term.expect(">>> v2 = 2", 10)
        fresh_line(term)


def test_auto_indent_and_continuation(ctx):
    with Board(ctx.fernlight) as b:
        term = start(b)
        term.type("if True:\r")
        term.expect("...     ", 8)
        # A nested block indents one unit more; Backspace takes a unit.
        term.type("for i in range(2):\r")
        term.expect("...         ", 12)
        term.type("print('i', i)\r")
        term.expect("...         ", 12)
        # A Tab right after the indent changes nothing.
        term.type("\t")
        term.expect("...         ", 12)
        term.type(BACKSPACE)
        term.expect("...     ", 8)
        term.type("print('done')\r")
        term.expect("...     ", 8, above="...     print('done')")
        # A pasted line that brings its own indentation right after the
        # indent keeps it: the first space takes most of the indent back.
        term.type("    x = 1\r")
        term.expect("...     ", 8, above="...     x = 1")
        # Blank lines: indented as before until two have passed, then the
        # block runs.
        term.type("\r")
        term.expect("...     ", 8)
        term.type("\r")
        term.expect("... ", 4)
        term.type("\r")
        term.expect(">>> ", 4, above="done")
        assert term.screen.display[term.screen.cursor.y - 2].rstrip() == "i 1"
        # An open bracket continues without indenting.
        term.type("(1 +\r")
        term.expect("... ", 4)
        term.type("2)\r")
        term.expect(">>> ", 4, above="3")
        # Ctrl-C in a continuation line abandons the statement.
        term.type("while True:\r")
        term.expect("...     ", 8)
        term.type("\x03")
        term.expect(">>> ", 4)
        # Ctrl-A, Ctrl-B and Ctrl-E act on an empty first line only: on an
        # empty continuation line they do nothing (no raw REPL, no banner,
        # no paste mode, the statement not ended).
        term.type("if True:\r" + BACKSPACE + "\x01\x02\x05")
        term.expect("... ", 4, above=">>> if True:")
        term.type("  print('kept')\r")
        term.expect("... ", 4)
        term.type("\r")
        term.expect(">>> ", 4, above="kept")
        # Paste mode: no editing, no indent; Ctrl-D runs the paste as a file.
        term.type("\x05")
        term.expect("=== ", 4, above="paste mode; Ctrl-C to cancel, Ctrl-D to finish")
        term.type("def f():\r    return 7\r\rprint(f() * 6)\r")
        term.expect("=== ", 4, above="=== print(f() * 6)")
        term.type("\x04")
        term.expect(">>> ", 4, above="42")
        # Ctrl-C in paste mode drops the paste.
        term.type("\x05print('never')\x03")
        term.expect(">>> ", 4, above="=== print('never')")


def test_tab_completion(ctx):
    with Board(ctx.fernlight) as b:
        term = start(b)
        # "import " from its first letters, then module names.
        term.type("impo\t")
        term.expect(">>> import ", 11)
        term.type("mat\t")
        term.expect(">>> import math", 15)
        term.type("\r")
        term.expect(">>> ", 4)
        # Attributes of what a dotted name names.
        term.type("math.sq\t")
        term.expect(">>> math.sqrt", 13)
        fresh_line(term)
        # Several candidates: the common part, then a list in 16-column slots
        # below the line, and the line again.
        term.type("import ra\t")
        term.expect(">>> import ra", 13, above="rainbowio       random")
        fresh_line(term)
        term.type("my_long_variable = 5\rmy_lo\t")
        term.expect(">>> my_long_variable", 20)
        fresh_line(term)
        # Names of the built-ins complete too; after white space a Tab indents.
        term.type("pri\t")
        term.expect(">>> print", 9)
        term.type(" \t")
        term.expect(">>> print     ", 14)
        fresh_line(term)
        # Nothing to complete: nothing happens.
        term.type("zzq\t")
        term.expect(">>> zzq", 7)
        fresh_line(term)
        # Attribute code that reads a line itself (input()) while a Tab looks
        # a name up: that read is its own, and the line being typed goes on.
        term.type("\x05class Q:\r    def __getattr__(self, n):\r        if n != 'upper':\r"
                  "            raise AttributeError(n)\r        return input('in? ')\r\x04")
        term.expect(">>> ", 4)
        term.type("q = Q()\r")
        term.expect(">>> ", 4)
        term.type("q.upp\t")
        term.expect(">>> q.uppin? ", 13)
        term.type("yes\r")
        term.expect("er", 2)
        term.type(" == 'x'\r")
        term.expect("in? ", 4)
        term.type("x\r")
        term.expect(">>> ", 4, above="True")


# The continuation rule against CPython's codeop: text on which the REPL's
# test and codeop.compile_command agree by design (the test asserts that
# CPython judges each). Left out on purpose: brackets inside comments (the
# REPL counts them), a trailing backslash after a complete line, and text
# that does not compile at all.
CONTINUATION_CORPUS = [
    "x = 1", "print(1)", "1 + 2", "'a' + \"b\"", "(1,", "(1, 2)", "[1,\n2", "[1,\n2]", "{'a':", "{'a': 1}",
    "f(", "f(a,\nb", "f(a,\nb)", "x = [(", "x = [()]", "'''doc", "'''doc'''", '"""a\nb', '"""a\nb"""',
    "s = '''x\ny\nz'''", "x = 1 + \\", "if x:", "if x:\n    y = 1", "while True:", "for i in x:",
    "try:", "with a as b:", "def f():", "class C:", "async def g():", "@decorator", "@dec\ndef f():",
    "if (a and\nb):", "d = {1: [2,\n3]}", "print('(')", "print(')')", "s = '\\''", "s = \"\\\"\"",
    "s = 'it\\'s'", "x = r'\\\\'", "t = ((1, 2),\n(3, 4))", "lambda x: x", "x = {\n}", "a = '''(\n'''",
    "if x:\n    pass\n", "for i in range(3):\n    print(i)\n", "def f():\n    return 1\n",
]


def codeop_says_incomplete(text):
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        try:
            return codeop.compile_command(text) is None
        except SyntaxError:
            return None


def test_the_continuation_rule_agrees_with_codeop(ctx):
    expected = []
    for text in CONTINUATION_CORPUS:
        want = codeop_says_incomplete(text)
        assert want is not None, f"not a case both can judge: {text!r}"
        expected.append(want)
    fr = fernlight_run()
    with Board(ctx.fernlight) as b:
        b.console.enter_repl()
        b.close_console()
        port = fr.Port(b.console_path)
        try:
            repl = fr.RawRepl(port)
            repl.enter()
            out = []
            program = ("import codeop\nfor t in %r:\n    print(int(codeop.compile_command(t) is None), end='')\n"
                       % (CONTINUATION_CORPUS,))
            error = repl.run(program.encode(), out.append, out.append)
            assert not error, error
        finally:
            port.close()
    got = [c == "1" for c in b"".join(out).decode()]
    mismatches = [(t, w) for t, w, g in zip(CONTINUATION_CORPUS, expected, got) if w != g]
    assert len(got) == len(CONTINUATION_CORPUS) and not mismatches, mismatches
