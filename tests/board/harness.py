"""The simulated board driven from outside, as a person or a host tool
drives the real one: start `fernlight` in a temporary state folder, open its
console (a pseudo-terminal, as `screen` or `picocom` would), press keys, read
what it prints with timestamps, and talk to its control interface.

    with Board(fernlight) as b:
        c = b.console
        c.enter_repl()          # boot, code.py, the wait, a key
        c.send("print(1 + 2)\\r")
        c.expect("3\\r\\n>>> ")
        b.control({"cmd": "reset"})
"""
import contextlib
import json
import os
import re
import select
import shutil
import socket
import subprocess
import tempfile
import termios
import time
import tty

DEFAULT_TIMEOUT = 10.0
# The last line of what the board prints while it waits after a run.
WAIT_TEXT = b"Press any key to enter the REPL. Use CTRL-D to reload.\r\n"


class BoardError(AssertionError):
    pass


REPO = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
MTOOLS_ENV = dict(os.environ, MTOOLS_SKIP_CHECK="1", LC_ALL="C.UTF-8")


def mtools(*args, check=True):
    """Runs an mtools command (mcopy, mdir, mtype, ...) on a drive image."""
    p = subprocess.run(list(args), capture_output=True, env=MTOOLS_ENV)
    if check and p.returncode != 0:
        raise BoardError(f"{args}: {p.stderr.decode(errors='replace')}")
    return p


def fernlight_run():
    """tools/fernlight-run as a module (its Port and RawRepl classes)."""
    import importlib.machinery
    import importlib.util
    path = os.path.join(REPO, "tools", "fernlight-run")
    loader = importlib.machinery.SourceFileLoader("fernlight_run", path)
    spec = importlib.util.spec_from_loader("fernlight_run", loader)
    module = importlib.util.module_from_spec(spec)
    loader.exec_module(module)
    return module


class Console:
    """The board's console port, opened like a terminal program opens it."""

    def __init__(self, path, speed=termios.B115200):
        self.fd = os.open(path, os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
        tty.setraw(self.fd)
        attrs = termios.tcgetattr(self.fd)
        attrs[4] = attrs[5] = speed
        termios.tcsetattr(self.fd, termios.TCSANOW, attrs)
        # Everything read, with the host time of its arrival.
        self.log = []  # [(time, bytes)]
        self.buf = b""
        self.pos = 0  # how far expect() has consumed buf

    def set_speed(self, speed):
        attrs = termios.tcgetattr(self.fd)
        attrs[4] = attrs[5] = speed
        termios.tcsetattr(self.fd, termios.TCSANOW, attrs)

    def close(self):
        if self.fd is not None:
            os.close(self.fd)
            self.fd = None

    def pump(self, timeout):
        r, _, _ = select.select([self.fd], [], [], max(0.0, timeout))
        if not r:
            return False
        try:
            data = os.read(self.fd, 65536)
        except (BlockingIOError, OSError):
            return False
        if data:
            self.log.append((time.monotonic(), data))
            self.buf += data
        return bool(data)

    def send(self, data):
        if isinstance(data, str):
            data = data.encode()
        while data:
            try:
                n = os.write(self.fd, data)
                data = data[n:]
            except BlockingIOError:
                time.sleep(0.01)

    def expect(self, pattern, timeout=DEFAULT_TIMEOUT):
        """Waits until pattern (bytes/str, or a compiled bytes regex) appears
        after what earlier calls consumed; returns the text up to its end."""
        if isinstance(pattern, str):
            pattern = pattern.encode()
        end = time.monotonic() + timeout
        while True:
            if isinstance(pattern, bytes):
                i = self.buf.find(pattern, self.pos)
                if i >= 0:
                    got = self.buf[self.pos:i + len(pattern)]
                    self.pos = i + len(pattern)
                    return got
            else:
                m = pattern.search(self.buf, self.pos)
                if m:
                    got = self.buf[self.pos:m.end()]
                    self.pos = m.end()
                    return got
            left = end - time.monotonic()
            if left <= 0:
                raise BoardError(f"waited {timeout} s for {pattern!r}; the console showed "
                                 f"{self.buf[self.pos:][-2000:]!r}")
            self.pump(min(left, 0.1))

    def read_for(self, seconds):
        """Everything that arrives within seconds (and is not consumed yet)."""
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            self.pump(end - time.monotonic())
        got = self.buf[self.pos:]
        self.pos = len(self.buf)
        return got

    def enter_repl(self, timeout=DEFAULT_TIMEOUT):
        """At the wait after a run ("Press any key to enter the REPL"),
        presses a key and waits for the REPL's prompt."""
        self.expect(WAIT_TEXT, timeout)
        self.send("\r")
        self.expect(">>> ", timeout)

    def prompt(self, timeout=DEFAULT_TIMEOUT):
        """Gets a fresh prompt by pressing Enter (what a board printed before
        the port was opened is gone, as on a real board)."""
        self.send("\r")
        self.expect(">>> ", timeout)

    def run(self, line, timeout=DEFAULT_TIMEOUT):
        """Types one line at the REPL prompt; returns what it printed."""
        self.send(line + "\r")
        self.expect(line.encode() + b"\r\n", timeout)
        out = self.expect(b">>> ", timeout)
        return out[:-4]


class Board:
    def __init__(self, fernlight, state=None, args=(), pty=True, control=True):
        self.fernlight = fernlight
        self.tmp = tempfile.mkdtemp(prefix="fernlight-board-")
        self.state = state or os.path.join(self.tmp, "state")
        self.args = list(args)
        self.pty = pty
        self.control_path = os.path.join(self.tmp, "control.sock") if control else None
        self.proc = None
        self.console = None
        self.console_path = None
        self._control_sock = None
        self._control_buf = b""

    # ---- process ----
    def start(self, open_console=True):
        cmd = [self.fernlight, "--state", self.state] + self.args
        if self.pty:
            cmd.append("--pty")
        if self.control_path:
            cmd += ["--control", self.control_path]
        self.proc = subprocess.Popen(cmd, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE)
        if self.pty:
            line = self._read_stdout_line()
            m = re.match(r"fernlight: console on (\S+) \(link: (\S+)\)", line)
            if not m:
                raise BoardError(f"fernlight printed {line!r}; stderr: {self.stderr_text()}")
            self.console_path = m.group(1)
            self.link_path = m.group(2)
        if self.control_path:
            self._wait_for_socket()
        if self.pty and open_console:
            self.open_console()
        return self

    def _read_stdout_line(self, timeout=DEFAULT_TIMEOUT):
        end = time.monotonic() + timeout
        data = b""
        fd = self.proc.stdout.fileno()
        while not data.endswith(b"\n"):
            left = end - time.monotonic()
            if left <= 0 or self.proc.poll() is not None:
                break
            r, _, _ = select.select([fd], [], [], left)
            if r:
                chunk = os.read(fd, 1)
                if not chunk:
                    break
                data += chunk
        return data.decode(errors="replace")

    def _wait_for_socket(self, timeout=DEFAULT_TIMEOUT):
        end = time.monotonic() + timeout
        while not os.path.exists(self.control_path):
            if time.monotonic() > end or self.proc.poll() is not None:
                raise BoardError(f"no control socket; stderr: {self.stderr_text()}")
            time.sleep(0.01)

    def open_console(self, speed=termios.B115200):
        self.console = Console(self.console_path, speed)
        return self.console

    def close_console(self):
        if self.console:
            self.console.close()
            self.console = None

    def wait(self, timeout=DEFAULT_TIMEOUT):
        try:
            return self.proc.wait(timeout)
        except subprocess.TimeoutExpired:
            raise BoardError(f"fernlight still runs after {timeout} s")

    def finish(self, timeout=DEFAULT_TIMEOUT):
        """Waits for fernlight to end by itself; keeps the state folder for
        a next start. Returns the exit status."""
        status = self.wait(timeout)
        if self._control_sock:
            self._control_sock.close()
            self._control_sock = None
        self._control_buf = b""
        self.close_console()
        err = self.proc.stderr.read().decode(errors="replace")
        self.proc.stderr.close()
        self.proc.stdout.close()
        self.proc = None
        if "Sanitizer" in err or "runtime error" in err:
            raise BoardError("the firmware reported:\n" + err)
        return status

    def stderr_text(self):
        if self.proc and self.proc.poll() is not None and self.proc.stderr:
            return self.proc.stderr.read().decode(errors="replace")
        return ""

    def stop(self):
        if self._control_sock:
            self._control_sock.close()
            self._control_sock = None
        self.close_console()
        if self.proc and self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(DEFAULT_TIMEOUT)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        err = ""
        if self.proc and self.proc.stderr:
            err = self.proc.stderr.read().decode(errors="replace")
            self.proc.stderr.close()
            self.proc.stdout.close()
        shutil.rmtree(self.tmp, ignore_errors=True)
        # A sanitizer's report in the firmware fails the test that saw it.
        if "Sanitizer" in err or "runtime error" in err:
            raise BoardError("the firmware reported:\n" + err)
        return err

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc):
        self.stop()

    # ---- the drive, while the board is off ----
    def drive_path(self):
        return os.path.join(self.state, "drive.img")

    def prepare_drive(self, files=None, remove=()):
        """Makes the drive by a first boot when there is none yet, then
        writes files ({drive path: text or bytes}, a path ending in "/" a
        folder) and removes the paths in remove, with mtools while the
        board is off."""
        if not os.path.exists(self.drive_path()):
            # On the virtual clock the first boot is over (window, code.py,
            # boot_out.txt with its pause) once the board's time has run
            # well past those seconds: it spins in the wait then.
            args = self.args
            self.args = args + ["--virtual-clock"]
            self.start(open_console=False)
            self.wait_for(lambda: self.status()["time_ms"] > 10000, what="the first boot")
            self.control({"cmd": "quit"})
            self.finish()
            self.args = args
        image = self.drive_path()
        for path in remove:
            mtools("mdel", "-i", image, "::" + path, check=False)
            mtools("mdeltree", "-i", image, "::" + path, check=False)
        for path, content in (files or {}).items():
            if path.endswith("/"):
                mtools("mmd", "-i", image, "::" + path.rstrip("/"))
                continue
            data = content.encode() if isinstance(content, str) else content
            src = os.path.join(self.tmp, "upload")
            with open(src, "wb") as f:
                f.write(data)
            mtools("mcopy", "-o", "-i", image, src, "::" + path)

    def read_drive_file(self, path):
        """A file of the drive (while the board is off), or None."""
        p = mtools("mtype", "-i", self.drive_path(), "::" + path, check=False)
        return p.stdout if p.returncode == 0 else None

    # ---- control interface ----
    def control(self, request, timeout=DEFAULT_TIMEOUT):
        if self._control_sock is None:
            s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
            s.settimeout(timeout)
            s.connect(self.control_path)
            self._control_sock = s
        self._control_sock.sendall((json.dumps(request) + "\n").encode())
        while b"\n" not in self._control_buf:
            chunk = self._control_sock.recv(65536)
            if not chunk:
                raise BoardError("the control socket closed")
            self._control_buf += chunk
        line, self._control_buf = self._control_buf.split(b"\n", 1)
        return json.loads(line)

    def status(self):
        return self.control({"cmd": "status"})

    def wait_for(self, predicate, timeout=DEFAULT_TIMEOUT, what="a condition"):
        end = time.monotonic() + timeout
        while True:
            got = predicate()
            if got:
                return got
            if time.monotonic() > end:
                raise BoardError(f"waited {timeout} s for {what}")
            time.sleep(0.02)

    def wait_boot(self, boot, timeout=DEFAULT_TIMEOUT):
        return self.wait_for(lambda: self.status()["boot"] >= boot and self.status(), timeout, f"boot {boot}")

    def led_log(self, clear=False):
        return self.control({"cmd": "led-log", "clear": clear})["events"]


@contextlib.contextmanager
def board_with_drive(fernlight, files, remove=(), args=()):
    """A board started on a drive that holds files (see prepare_drive),
    stopped at the end."""
    b = Board(fernlight, args=list(args))
    try:
        b.prepare_drive(files, remove)
        b.start()
        yield b
    finally:
        b.stop()
