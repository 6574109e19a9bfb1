"""The raw REPL as host tools drive it, against golden byte transcripts:
framing, Ctrl-A/B/C/D, raw paste with its flow-control windows, the
refusal, an early end, Ctrl-C during a paste, input too large for the heap,
and the exits that reboot back into the raw REPL; then tools/fernlight-run
itself."""
import os
import re
import select
import subprocess
import sys
import threading
import time

from harness import REPO, WAIT_TEXT, Board

RAW_BANNER = b"raw REPL; CTRL-B to exit\r\n>"
BANNER = b"Brackwell Fernlight 11.0.0-alpha.2 on 2026-10-21; MAX32690 EvKit with max32690"
TITLE = re.compile(rb"\x1b\]0;.*?\x1b\\")


def enter_raw(c):
    c.enter_repl()
    c.send("\x01")
    c.expect(RAW_BANNER)


def exchange(c, send, until):
    """Sends bytes; returns everything up to and including until."""
    c.send(send)
    return c.expect(until)


def test_raw_repl_framing_and_control_keys(ctx):
    with Board(ctx.fernlight) as b:
        c = b.console
        enter_raw(c)
        # Output, 0x04, error output, 0x04, the next prompt.
        assert exchange(c, b"print(1)\x04", b">") == b"OK1\r\n\x04\x04>"
        assert exchange(c, b"1/0\x04", b"\x04>") == (
            b"OK\x04Traceback (most recent call last):\r\n  File \"<stdin>\", line 1, in <module>\r\n"
            b"ZeroDivisionError: division by zero\r\n\x04>")
        # No echo; Ctrl-C drops what was typed, without a word.
        assert exchange(c, b"prnt(\x03print(2)\x04", b">") == b"OK2\r\n\x04\x04>"
        # Several lines are one program (file input).
        assert exchange(c, b"for i in range(2):\n    print(i)\nx = 5\x04", b">") == b"OK0\r\n1\r\n\x04\x04>"
        assert exchange(c, b"print(x)\x04", b">") == b"OK5\r\n\x04\x04>"
        # Ctrl-A again: the banner again.
        assert exchange(c, b"\x01", RAW_BANNER) == RAW_BANNER
        # A raw-paste request other than 'A' is refused.
        assert exchange(c, b"\x05B\x01", b">") == b"R\x00>"
        # Ctrl-B: back to the friendly REPL.
        out = exchange(c, b"\x02", b">>> ")
        assert TITLE.sub(b"", out) == b"\r\n\r\n" + BANNER + b"\r\n>>> ", out
        # Ctrl-D on an empty line reboots into the raw REPL, code.py not run;
        # sys.exit() does too.
        c.send("\x01")
        c.expect(RAW_BANNER)
        assert exchange(c, b"\x04", RAW_BANNER) == b"OK\r\nsoft reboot\r\n" + RAW_BANNER
        assert exchange(c, b"print('fresh', 'x' in globals())\x04", b">") == b"OKfresh False\r\n\x04\x04>"
        assert exchange(c, b"import sys\nsys.exit(3)\x04", RAW_BANNER) == (
            b"OK\x04\x04soft reboot\r\n" + RAW_BANNER)
        # A SystemExit value that is no integer is printed as error output.
        assert exchange(c, b"raise SystemExit('bye')\x04", RAW_BANNER) == (
            b"OK\x04bye\r\n\x04soft reboot\r\n" + RAW_BANNER)


PASTE_HEAD = b"s = '"
PASTE_TAIL = b"'\nprint(len(s))\n"


def paste_program(n):
    """A program of exactly n bytes that prints the length of its string."""
    return PASTE_HEAD + b"a" * (n - len(PASTE_HEAD) - len(PASTE_TAIL)) + PASTE_TAIL


def printed_length(n):
    return str(n - len(PASTE_HEAD) - len(PASTE_TAIL)).encode()


def test_raw_paste_windows_and_its_ends(ctx):
    with Board(ctx.fernlight) as b:
        c = b.console
        enter_raw(c)
        # The answer: supported, a window of 128 bytes, send one window.
        assert exchange(c, b"\x05A\x01", b"R\x01\x80\x00\x01") == b"R\x01\x80\x00\x01"
        program = paste_program(300)
        # A grant (0x01) after each 128 bytes received.
        assert exchange(c, program[:128], b"\x01") == b"\x01"
        assert exchange(c, program[128:256], b"\x01") == b"\x01"
        # The end (Ctrl-D) is acknowledged with 0x04, then the framing as in
        # the raw REPL, without "OK".
        out = exchange(c, program[256:] + b"\x04", b">")
        assert out == b"\x04" + printed_length(300) + b"\r\n\x04\x04>", out
        # Exactly one window's worth: one grant, then the end.
        c.send(b"\x05A\x01")
        c.expect(b"R\x01\x80\x00\x01")
        program = paste_program(128)
        assert exchange(c, program, b"\x01") == b"\x01"
        assert exchange(c, b"\x04", b">") == b"\x04" + printed_length(128) + b"\r\n\x04\x04>"
        # Ctrl-C while the host sends: acknowledged, then KeyboardInterrupt
        # reported in the framing.
        c.send(b"\x05A\x01")
        c.expect(b"R\x01\x80\x00\x01")
        out = exchange(c, b"print('never')\n\x03", b"\x04>")
        assert out == b"\x04\x04KeyboardInterrupt: \r\n\x04>", out
        # A syntax error before the host is done: the board ends the paste
        # early (0x04 in place of a grant), discards the rest up to the
        # host's Ctrl-D, then reports.
        c.send(b"\x05A\x01")
        c.expect(b"R\x01\x80\x00\x01")
        assert exchange(c, b"x = = 1\n" + b"#" * 120, b"\x04") == b"\x04"
        out = exchange(c, b"#" * 50 + b"\x04", b"\x04>")
        assert out == (b"\x04Traceback (most recent call last):\r\n  File \"<stdin>\", line 1\r\n"
                       b"SyntaxError: invalid syntax\r\n\x04>"), out
        # A reload asked for by a pasted program reboots (back into the raw
        # REPL) rather than being swallowed.
        c.send(b"\x05A\x01")
        c.expect(b"R\x01\x80\x00\x01")
        out = exchange(c, b"import supervisor\nsupervisor.reload()\n\x04", RAW_BANNER)
        assert out == b"\x04\x04\x04soft reboot\r\n" + RAW_BANNER, out
        # (A run that follows the REPL runs for the REPL's reason.)
        out = exchange(c, b"import supervisor\nprint(supervisor.runtime.run_reason)\x04", b"\x04>")
        assert out == b"OKsupervisor.RunReason.REPL_RELOAD\r\n\x04\x04>", out


def test_input_larger_than_the_heap_is_dropped_and_reported(ctx):
    # A small board: the heap cannot grow past its RAM.
    with Board(ctx.fernlight, args=["--ram", "65536"]) as b:
        c = b.console
        enter_raw(c)
        c.send(b"x = 1\n" + b"#" * 96 * 1024 + b"\n\x04")
        out = c.expect(b"\x04>", timeout=60)
        assert re.fullmatch(rb"OK\x04MemoryError: memory allocation failed, allocating \d+ bytes\r\n\x04>", out), out
        # The board goes on, in the same boot.
        assert exchange(c, b"print('alive')\x04", b">") == b"OKalive\r\n\x04\x04>"
        assert b.status()["boot"] == 1
        # Paste mode of the friendly REPL drops and reports the same way.
        c.send(b"\x02")
        c.expect(b">>> ")
        c.send(b"\x05")
        c.expect(b"=== ")
        c.send(b"#" * 96 * 1024 + b"\x04")
        out = c.expect(b">>> ", timeout=60)
        assert re.search(rb"\r\nMemoryError: memory allocation failed, allocating \d+ bytes\r\n>>> $", out), out[-200:]
        assert b.status()["boot"] == 1
        # A line typed at the prompt that the heap cannot hold: dropped up to
        # its Enter (its rest is no new statement), reported once.
        line = b"print('" + b"a" * 64 * 1024 + b"')"
        for i in range(0, len(line), 512):
            c.send(line[i:i + 512])  # read the echo meanwhile
            while c.pump(0.0):
                pass
        c.send(b"\r")
        out = c.expect(b">>> ", timeout=60)
        assert re.fullmatch(rb"print\('a+\r\nMemoryError: memory allocation failed, allocating \d+ bytes\r\n>>> ",
                            out), out[-200:]
        assert c.run("print('alive')") == b"alive\r\n"
        assert b.status()["boot"] == 1


def test_fernlight_run_streams_a_script(ctx):
    with Board(ctx.fernlight) as b:
        b.console.expect(WAIT_TEXT)
        b.close_console()
        script = os.path.join(b.tmp, "job.py")
        with open(script, "w") as f:
            f.write("import sys\n")
            f.write("total = 0\n")
            for i in range(200):
                f.write(f"total += {i}  # a long script, sent in many windows\n")
            f.write("print('total', total)\nprint('line\\ntwo')\n")
        tool = os.path.join(REPO, "tools", "fernlight-run")
        run = lambda *args: subprocess.run([sys.executable, tool, "--port", b.console_path, *args],
                                           capture_output=True, timeout=60)
        p = run(script)
        assert p.returncode == 0, p.stderr
        assert p.stdout == b"total 19900\nline\ntwo\n", p.stdout
        # A traceback goes to standard error and sets the status.
        p = run("-c", "print('before')\nraise ValueError('bad')")
        assert p.returncode == 1 and p.stdout == b"before\n"
        assert p.stderr == (b'Traceback (most recent call last):\n  File "<stdin>", line 2, in <module>\n'
                            b"ValueError: bad\n"), p.stderr
        # The scripts of one call share a VM, unless each gets a fresh one.
        first = os.path.join(b.tmp, "first.py")
        second = os.path.join(b.tmp, "second.py")
        with open(first, "w") as f:
            f.write("x = 41\n")
        with open(second, "w") as f:
            f.write("print('x' in globals())\n")
        p = run(first, second)
        assert p.stdout == b"True\n", p.stdout
        p = run("--soft-reset", first, second)
        assert p.stdout == b"False\n", p.stdout
        # Plain raw REPL when asked; the board is back at the friendly REPL after.
        p = run("--no-paste", "-c", "print('plain')")
        assert p.stdout == b"plain\n"
        c = b.open_console()
        c.send("\r")
        c.expect(">>> ")
        # A line left half typed at the prompt is dropped, never run.
        c.send("half_typed = 1")
        c.expect("half_typed = 1")
        b.close_console()
        p = run("-c", "print('half_typed' in globals())")
        assert p.returncode == 0 and p.stdout == b"False\n", (p.stdout, p.stderr)


class BoardWithoutRawPaste(threading.Thread):
    """A board of another kind on a pseudo-terminal: a raw REPL that refuses
    raw paste ("R\\x00", or, knowing nothing of it, its banner again) and
    answers every program with a fixed output."""

    def __init__(self, answer, hang_up=False):
        super().__init__(daemon=True)
        self.master, slave = os.openpty()
        self.path = os.ttyname(slave)
        self.slave = slave
        self.answer = answer
        self.hang_up = hang_up  # the port goes away when a program comes
        self.programs = []
        self.done = False

    def run(self):
        buf = b""
        raw = False
        while not self.done:
            r, _, _ = select.select([self.master], [], [], 0.05)
            if not r:
                continue
            buf += os.read(self.master, 4096)
            while True:
                if not raw:
                    i = buf.find(b"\x01")
                    if i < 0:
                        break
                    buf, raw = buf[i + 1:], True
                    os.write(self.master, RAW_BANNER)
                elif buf.startswith(b"\x05A\x01"):
                    buf = buf[3:]
                    os.write(self.master, self.answer)
                elif b"\x04" in buf:
                    program, buf = buf.split(b"\x04", 1)
                    self.programs.append(program)
                    if self.hang_up:
                        os.write(self.master, b"OKhalf")
                        time.sleep(0.5)
                        os.close(self.master)
                        os.close(self.slave)
                        return
                    os.write(self.master, b"OKout " + program + b"\r\n\x04\x04>")
                elif buf.startswith(b"\r\x02"):
                    buf, raw = buf[2:], False
                    os.write(self.master, b"\r\n>>> ")
                else:
                    break

    def stop(self):
        self.done = True
        self.join()
        if not self.hang_up:
            os.close(self.master)
            os.close(self.slave)


def test_fernlight_run_falls_back_to_the_plain_raw_repl(ctx):
    # Refused, or not known at all: the program goes through the plain raw REPL.
    for answer in (b"R\x00>", RAW_BANNER):
        board = BoardWithoutRawPaste(answer)
        board.start()
        try:
            p = subprocess.run([sys.executable, os.path.join(REPO, "tools", "fernlight-run"), "--port", board.path,
                                "-c", "1 + 1"], capture_output=True, timeout=30)
        finally:
            board.stop()
        assert p.returncode == 0 and p.stdout == b"out 1 + 1\n", (answer, p.stdout, p.stderr)
        assert board.programs == [b"1 + 1"], board.programs
    # A port that goes away while the program runs: a message and status 2.
    board = BoardWithoutRawPaste(b"R\x00>", hang_up=True)
    board.start()
    try:
        p = subprocess.run([sys.executable, os.path.join(REPO, "tools", "fernlight-run"), "--port", board.path,
                            "-c", "1 + 1"], capture_output=True, timeout=30)
    finally:
        board.stop()
    assert p.returncode == 2 and p.stdout == b"half", (p.stdout, p.stderr)
    assert p.stderr.startswith(b"fernlight-run: "), p.stderr
