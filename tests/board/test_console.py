"""The console as a terminal program sees it: boot to the REPL, typed lines,
Ctrl-C, line ends, the terminal title, DTR and the 1200-baud touch, a
terminal that goes away mid-output, and the starting terminal itself."""
import os
import pty
import re
import select
import signal
import subprocess
import tempfile
import termios
import time

from harness import WAIT_TEXT, Board, BoardError

TITLE_REPL = "\x1b]0;\U0001F40DREPL | 11.0.0-alpha.2\x1b\\".encode()


def test_boots_to_a_working_repl(ctx):
    with Board(ctx.fernlight) as b:
        c = b.console
        c.enter_repl()
        assert c.run("print(1 + 2)") == b"3\r\n"
        assert c.run("x = [i * i for i in range(4)]") == b""
        assert c.run("x") == b"[0, 1, 4, 9]\r\n"
        # A compound statement runs once an empty line follows it. The editor
        # indents each line as the one before until two blank lines have
        # passed, so after the body three Enters run it.
        c.send("for i in range(2):\r    print('i', i)\r\r\r\r")
        c.expect("i 0\r\ni 1\r\n>>> ")
        # A traceback, then the prompt again.
        out = c.run("1 / 0")
        assert b"ZeroDivisionError" in out, out


def test_ctrl_c_stops_a_busy_loop(ctx):
    with Board(ctx.fernlight) as b:
        c = b.console
        c.enter_repl()
        c.send("while True: pass\r\r")
        c.expect("while True: pass\r\n... \r\n")
        time.sleep(0.3)
        assert b"KeyboardInterrupt" not in c.read_for(0.1)
        sent = time.monotonic()
        c.send("\x03")
        c.expect("KeyboardInterrupt")
        assert time.monotonic() - sent < 2.0
        c.expect(">>> ")
        assert c.run("print('still here')") == b"still here\r\n"
        # At the prompt Ctrl-C is only a key: it drops the line being typed.
        c.send("print('dropped')\x03")
        c.expect(">>> ")
        assert c.run("print('next')") == b"next\r\n"


def test_output_line_ends_are_crlf(ctx):
    with Board(ctx.fernlight) as b:
        c = b.console
        c.enter_repl()
        assert c.run("print('a\\nb')") == b"a\r\nb\r\n"
        # A CR already in front of a newline is not doubled.
        assert c.run("print('x\\r\\ny')") == b"x\r\ny\r\n"
        assert c.run("import sys; n = sys.stdout.write('p\\nq\\n')") == b"p\r\nq\r\n"


def title(status):
    return ("\x1b]0;\U0001F40D" + status + " | 11.0.0-alpha.2\x1b\\").encode()


def test_status_title_shows_what_runs(ctx):
    with Board(ctx.fernlight) as b:
        c = b.console
        c.expect(title("code.py"))
        c.expect(b"Hello World!")
        c.expect(title("Done"))
        c.send("\r")
        c.expect(TITLE_REPL)
        c.expect(">>> ")


def test_dtr_follows_the_terminal_and_output_waits_for_none(ctx):
    with Board(ctx.fernlight) as b:
        b.console.enter_repl()
        assert b.status()["dtr"] is True
        b.close_console()
        b.wait_for(lambda: b.status()["dtr"] is False, what="DTR to drop")
        time.sleep(0.2)
        # The board goes on without a terminal; a new one gets the REPL back
        # (and the title, since raising DTR asks for it).
        c = b.open_console()
        b.wait_for(lambda: b.status()["dtr"], what="DTR to rise")
        c.expect(TITLE_REPL)
        assert c.run("print('back')") == b"back\r\n"


def test_a_terminal_that_closes_mid_output_does_not_stop_the_board(ctx):
    with Board(ctx.fernlight) as b:
        c = b.console
        c.enter_repl()
        # Far more output than the buffers hold, and nobody reads it.
        c.send("for i in range(2000): print('x' * 100)\r\r")
        time.sleep(0.5)
        b.close_console()
        b.wait_for(lambda: b.status()["dtr"] is False, what="DTR to drop")
        c = b.open_console()
        c.send("\r")
        out = c.expect(">>> ", timeout=20)
        assert c.run("print('done')") == b"done\r\n", out[-200:]


def test_the_1200_baud_touch_resets_the_board(ctx):
    with Board(ctx.fernlight) as b:
        b.console.enter_repl()
        boot = b.status()["boot"]
        # A host tool opens the port at 1200 bit/s and closes it again.
        b.console.set_speed(termios.B1200)
        b.wait_for(lambda: b.status()["bit_rate"] == 1200, what="the line coding")
        b.close_console()
        st = b.wait_boot(boot + 1)
        assert st["reset_cause"] == "software"
        # Another rate and a close do nothing.
        c = b.open_console(termios.B9600)
        c.send("\r")
        c.expect(">>> ")
        b.close_console()
        time.sleep(0.5)
        assert b.status()["boot"] == boot + 1


def _run_on_terminal(ctx, tmp, keys, after=None):
    """Starts fernlight on a fresh pseudo-terminal as its own terminal."""
    master, slave = pty.openpty()
    before = termios.tcgetattr(slave)
    proc = subprocess.Popen([ctx.fernlight, "--state", os.path.join(tmp, "state")], stdin=slave,
                            stdout=slave, stderr=subprocess.PIPE, start_new_session=True)
    out = b""
    end = time.monotonic() + 10
    while b">>> " not in out and time.monotonic() < end:
        r, _, _ = select.select([master], [], [], 0.1)
        if r:
            out += os.read(master, 4096)
            if out.endswith(WAIT_TEXT):
                os.write(master, b"\r")  # into the REPL
    assert b">>> " in out, out
    raw = termios.tcgetattr(slave)
    assert raw[3] & termios.ECHO == 0 and raw[3] & termios.ICANON == 0, "the terminal is not raw"
    if keys:
        os.write(master, keys)
    if after:
        after(proc)
    status = proc.wait(10)
    restored = termios.tcgetattr(slave)
    os.close(master)
    os.close(slave)
    proc.stderr.close()
    return status, before, restored, out


def test_the_starting_terminal_is_raw_and_restored_on_every_exit(ctx):
    with tempfile.TemporaryDirectory() as tmp:
        # Ctrl-] leaves the simulator.
        status, before, restored, out = _run_on_terminal(ctx, tmp, b"print(6*7)\r\x1d")
        assert status == 0
        assert restored == before
        # A signal ends it too, terminal restored.
        status, before, restored, _ = _run_on_terminal(ctx, tmp, b"", lambda p: p.send_signal(signal.SIGTERM))
        assert restored == before
        status, before, restored, _ = _run_on_terminal(ctx, tmp, b"", lambda p: p.send_signal(signal.SIGHUP))
        assert restored == before
