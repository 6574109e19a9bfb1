"""The supervisor module, settings.toml as the board reads it, exit
handlers and warnings on the board, and what a run's end must survive:
exceptions whose text cannot be made, exit codes that look like the run
loop's flags, handlers that churn the heap."""
import re

from harness import WAIT_TEXT, Board, board_with_drive

BOARD_ONLY = {"/boot.py": "import storage\nstorage.remount('/', readonly=False)\n"}


def run_lines(c, lines):
    return {line: c.run(line) for line in lines}


def test_supervisor_module_members(ctx):
    with Board(ctx.fernlight) as b:
        c = b.console
        c.enter_repl()
        c.run("import supervisor as s")
        r = "s.runtime."
        expected = {
            "print(s.RunReason.STARTUP, s.RunReason.REPL_RELOAD)":
                b"supervisor.RunReason.STARTUP supervisor.RunReason.REPL_RELOAD\r\n",
            "print(s.runtime.run_reason)": b"supervisor.RunReason.STARTUP\r\n",
            "print(s.runtime.safe_mode_reason)": b"supervisor.SafeModeReason.NONE\r\n",
            "print(s.SafeModeReason.USER, hasattr(s.SafeModeReason, 'MANUAL'))":
                b"supervisor.SafeModeReason.USER False\r\n",
            f"print({r}usb_connected, {r}serial_connected, {r}serial_bytes_available)": b"False True 0\r\n",
            f"print({r}autoreload, {r}ble_workflow, {r}display, {r}audio)": b"True False None None\r\n",
            f"{r}autoreload = False; print({r}autoreload)": b"False\r\n",
            f"{r}autoreload = True; print({r}autoreload)": b"True\r\n",
            f"{r}rgb_status_brightness = 30; print({r}rgb_status_brightness)": b"30\r\n",
            "print(s.get_setting('NOPE', 5), s.get_previous_traceback())": b"5 None\r\n",
            "t = s.ticks_ms(); print(2**29 - 65536 <= t < 2**29 - 65536 + 120000)": b"True\r\n",
        }
        for line, want in expected.items():
            assert c.run(line) == want, (line, c.run(line))
        errors = {
            f"{r}ble_workflow = True": b"NotImplementedError",
            f"{r}rgb_status_brightness = 256": b"ValueError: brightness must be 0-255",
            "s.reset_terminal(1, 2)": b"NotImplementedError",
            "s.status_bar.display": b"NotImplementedError",
            f"{r}run_reason = 1": b"AttributeError",
        }
        for line, want in errors.items():
            out = c.run(line)
            assert want in out, (line, out)
        # Off, the title goes (an empty one first) and stays away.
        c.send("s.status_bar.console = False\r")
        out = c.expect(">>> ")
        assert b"\x1b]0;\x1b\\" in out and b"\x1b]0;\xf0" not in out, out
        assert c.run("print(s.status_bar.console)") == b"False\r\n"
        c.send("\x04")
        out = c.expect(WAIT_TEXT)
        assert b"\x1b]0;" not in out, out


SETTINGS = r'''# the board's settings
FERNDRIVE_PYSTACK_SIZE = 0x4_000
text = "caf\u00e9 \"quoted\"\t#not a comment"   # a comment
number = -42
ratio = 2.5e-1
flag = true
bare = some words   # the rest is a comment
big = 4294967296
bad = "unterminated
[table]
inside = 1
'''


DEEP = "deep = lambda n: n and deep(n - 1) + 1"


def test_settings_from_the_drive(ctx):
    b = Board(ctx.fernlight)
    try:
        b.prepare_drive({"/settings.toml": SETTINGS})
        b.start()
        c = b.console
        c.enter_repl()
        c.run("import supervisor as s, os, gc")
        c.run(DEEP)
        got = {
            "print(repr(s.get_setting('text')))": b"'caf\xc3\xa9 \"quoted\"\\t#not a comment'\r\n",
            "print(s.get_setting('number'), s.get_setting('ratio'), s.get_setting('flag'))": b"-42 0.25 True\r\n",
            "print(os.getenv('number'), os.getenv('bare'), os.getenv('inside', 'd'))": b"-42 some words d\r\n",
            # getenv gives the raw text, escapes resolved; a bad value, a
            # missing key or one after a table give the default.
            "print(repr(os.getenv('number')), repr(os.getenv('flag')), repr(os.getenv('ratio')))":
                b"'-42' 'true' '2.5e-1'\r\n",
            "print(repr(os.getenv('text')))": b"'caf\xc3\xa9 \"quoted\"\\t#not a comment'\r\n",
            "print(os.getenv('big'), os.getenv('bad', 'd'), os.getenv('missing'), os.getenv('inside'))":
                b"4294967296 d None None\r\n",
            "print(s.get_setting('inside', 'default'))": b"default\r\n",
            # The Python stack is 16 KiB, as the setting asked: deep enough.
            "print(deep(150))": b"150\r\n",
        }
        for line, want in got.items():
            assert c.run(line) == want, (line, c.run(line))
        for key in ("bare", "big", "bad"):
            assert b"ValueError: Invalid value" in c.run(f"s.get_setting('{key}')"), key
        b.control({"cmd": "quit"})
        b.finish()
        # A malformed size is reported and the default used; sizes too small
        # to work with are raised to a working minimum.
        b.prepare_drive({"/settings.toml": "FERNDRIVE_PYSTACK_SIZE = 012\n",
                         "/code.py": DEEP + "\ntry:\n    deep(150)\nexcept RuntimeError as e:\n    print('default', e)\n"})
        b.start()
        out = b.console.expect(WAIT_TEXT)
        assert b"An error occurred while retrieving 'FERNDRIVE_PYSTACK_SIZE':\r\nInvalid format\r\n" in out, out
        assert b"default pystack exhausted\r\n" in out, out
        b.control({"cmd": "quit"})
        b.finish()
        b.prepare_drive({"/settings.toml": "FERNDRIVE_HEAP_START_SIZE = 1\nFERNDRIVE_PYSTACK_SIZE = 1\n",
                         "/code.py": "def f(n):\n    return n and f(n - 1) + 1\nprint('deep', f(20))\n"})
        b.start()
        out = b.console.expect(WAIT_TEXT)
        assert b"deep 20\r\n" in out, out
        assert b.status()["boot"] == 1
        b.control({"cmd": "quit"})
        b.finish()
        # A heap the outer heap cannot give: the default size (the heap and
        # what it may still grow by come to what they are without the
        # setting), and no safe mode.
        heap = "import gc\nprint('heap', gc.mem_alloc() + gc.mem_free())\n"
        sizes = []
        for settings in ("", "FERNDRIVE_HEAP_START_SIZE = 0x7fff_ffff\n"):
            b.prepare_drive({"/settings.toml": settings, "/code.py": heap})
            b.start()
            out = b.console.expect(WAIT_TEXT)
            sizes.append(int(re.search(rb"heap (\d+)\r\n", out).group(1)))
            assert b"safe mode" not in out and b.status()["boot"] == 1, out
            b.control({"cmd": "quit"})
            b.finish()
        assert sizes[0] == sizes[1], sizes
        # The other reports: a number too long for its buffer, an escape
        # that gives no character. Without the file nothing is reported.
        b.prepare_drive({"/settings.toml": "FERNDRIVE_PYSTACK_SIZE = 00000000000000000001\n"
                                           "FERNDRIVE_HEAP_START_SIZE = \"\\ud800\"\n", "/code.py": heap})
        b.start()
        out = b.console.expect(WAIT_TEXT)
        assert (b"An error occurred while retrieving 'FERNDRIVE_PYSTACK_SIZE':\r\nInternal error\r\n"
                b"An error occurred while retrieving 'FERNDRIVE_HEAP_START_SIZE':\r\nInvalid unicode escape\r\n"
                in out), out
        b.control({"cmd": "quit"})
        b.finish()
        b.prepare_drive(remove=["/settings.toml"])
        b.start()
        out = b.console.expect(WAIT_TEXT)
        assert b"An error" not in out and b"heap " in out, out
        b.console.send("\r")
        b.console.expect(">>> ")
        assert b.console.run("import os, supervisor; print(os.getenv('k', 1), supervisor.get_setting('k'))") == \
            b"1 None\r\n"
    finally:
        b.stop()


ATEXIT_CODE = """import atexit

def show(*args, **kwargs):
    print('handler', args, sorted(kwargs.items()))

def nested():
    print('nested')
    atexit.register(show, 'registered late')

atexit.register(show, 1)
atexit.register(nested)
atexit.register(show, 2, k='v')
atexit.register(print, 'removed')
atexit.unregister(print)
atexit.register(show, 3)
print('main ends')
raise ValueError('the end')
"""


def test_exit_handlers_run_after_code_py_as_cpython_runs_them(ctx):
    import subprocess
    import sys
    cpython = subprocess.run([sys.executable, "-c", ATEXIT_CODE], capture_output=True, text=True).stdout
    with board_with_drive(ctx.fernlight, {"/code.py": ATEXIT_CODE}) as b:
        out = re.sub(r"\x1b\]0;.*?\x1b\\", "", b.console.expect(WAIT_TEXT).decode())
        lines = [l for l in out.split("\r\n") if l.startswith(("main ends", "handler", "nested", "registered"))]
        assert lines == cpython.splitlines(), (lines, cpython)
        # The traceback comes before the handlers run.
        assert out.index("ValueError: the end") < out.index("handler (3,)")
        # Handlers are forgotten at the end of the run.
        b.console.send("\r")
        b.console.expect(">>> ")
        assert b.console.run("import atexit; _ = atexit.register(print, 'at repl end')") == b""
        b.console.send("\x04")
        out = b.console.expect(WAIT_TEXT)
        assert out.count(b"at repl end\r\n") == 1 and out.count(b"handler (") == 3, out


def test_warnings_on_the_board_outlive_a_soft_reboot(ctx):
    with Board(ctx.fernlight) as b:
        c = b.console
        c.enter_repl()
        c.run("import warnings")
        assert c.run("warnings.warn('careful')") == b"Warning: careful\r\n"
        c.run("warnings.simplefilter('ignore')")
        assert c.run("warnings.warn('careful')") == b""
        c.send("\x04")
        c.enter_repl()
        c.run("import warnings")
        assert c.run("warnings.warn('still ignored')") == b""


FAULTS_CODE = """import supervisor, sys, atexit, gc
step = supervisor.runtime.run_reason

class Unprintable:
    def __str__(self):
        raise RuntimeError('no text')
    __repr__ = __str__

class Previous:
    def __str__(self):
        t = supervisor.get_previous_traceback()
        return 'previous=' + (t[:9] if t else 'none')

class Code:
    def __str__(self):
        raise RuntimeError('no text')

print('prev', repr(supervisor.get_previous_traceback()))
with open('/mode.txt') as f:
    mode = f.read().strip()
if mode == 'unprintable':
    raise ValueError(Unprintable())
if mode == 'previous':
    raise ValueError(Previous())
if mode == 'exit-unprintable':
    sys.exit(Code())
if mode.startswith('exit-'):
    sys.exit(int(mode[5:]))
if mode == 'churn':
    # The exception is held only by the run loop while the handler churns
    # the heap.
    def churn():
        for i in range(200):
            x = [str(j) * 20 for j in range(50)]
        gc.collect()
    atexit.register(churn)
    raise ValueError('payload ' + 'z' * 300)
"""


def test_a_runs_end_survives_what_its_exception_does(ctx):
    files = dict(BOARD_ONLY, **{"/code.py": FAULTS_CODE, "/mode.txt": "unprintable"})
    with board_with_drive(ctx.fernlight, files) as b:
        c = b.console

        def next_run(mode, until=WAIT_TEXT):
            c.run(f"open('/mode.txt', 'w').write({mode!r})")
            c.send("\x04")
            return c.expect(until)

        out = c.expect(WAIT_TEXT)
        # The message could not be made: a fallback, and the board goes on.
        assert b"ValueError: <exception str() failed>\r\n" in out, out
        c.send("\r")
        c.expect(">>> ")
        out = next_run("previous")
        assert b"<exception str() failed>" in out, out  # the text kept from the run before
        c.send("\r")
        c.expect(">>> ")
        # Its __str__ reads the previous traceback while the run's end keeps
        # the new one: the old text is still there to read.
        out = next_run("exit-0", b">>> ")
        assert re.search(rb"prev 'Traceback \(most recent call last\):\\n.*ValueError: previous=Traceback\\n'",
                         out), out
        # sys.exit codes keep their low byte: 2048 and 1024 are no reload
        # and no deep sleep; straight into the REPL as any sys.exit.
        for code in (2048, 1024, 3):
            out = next_run(f"exit-{code}", b">>> ")
            assert WAIT_TEXT not in out and out.count(b"soft reboot") == 1, (code, out)
        out = next_run("exit-unprintable", b">>> ")
        assert b"<exception str() failed>\r\n" in out, out
        # The run's exception is a root while exit handlers churn the heap.
        out = next_run("churn")
        c.send("\r")
        c.expect(">>> ")
        out = next_run("none")
        line = FAULTS_CODE.split("\n").index("    raise ValueError('payload ' + 'z' * 300)") + 1
        want = ("prev 'Traceback (most recent call last):\\n  File \"code.py\", line %d, in <module>\\n"
                "ValueError: payload %s\\n'" % (line, "z" * 300))
        assert want.encode() in out, out
        assert b.status()["boot"] == 1


def test_usb_identification_is_set_in_boot_py_only(ctx):
    boot = ("import supervisor\n"
            "supervisor.set_usb_identification(manufacturer=b'Maker', product='Gadget', vid=0x1234, pid=0x5678)\n"
            "for bad in (dict(vid=0x10000), dict(pid=-2), dict(product=b'x' * 127)):\n"
            "    try:\n"
            "        supervisor.set_usb_identification(**bad)\n"
            "    except ValueError as e:\n"
            "        print('refused', e)\n")
    code = ("import supervisor\n"
            "try:\n"
            "    supervisor.set_usb_identification(vid=1)\n"
            "except RuntimeError as e:\n"
            "    print('code.py:', e)\n")
    with board_with_drive(ctx.fernlight, {"/boot.py": boot, "/code.py": code}) as b:
        out = b.console.expect(WAIT_TEXT)
        assert out.count(b"refused") == 3, out
        assert b"code.py: Cannot change USB identification after USB has started\r\n" in out, out
