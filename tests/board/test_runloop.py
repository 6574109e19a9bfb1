"""The boot sequence and the run loop, from the console and the drive: a
blank board's first boot, boot_out.txt byte for byte and left alone when
nothing changed, which main file runs, the transitions between running,
waiting and the REPL, and what a run leaves for the next one."""
import os
import re
import subprocess
import time

from harness import WAIT_TEXT, Board, BoardError, board_with_drive, mtools

BANNER = b"Brackwell Fernlight 11.0.0-alpha.2 on 2026-10-21; MAX32690 EvKit with max32690"
LINE_CLEAR = b"\x1b[2K\x1b[0G"
REMOUNT = "import storage\nstorage.remount('/', readonly=False)\n"


def sbin(tool):
    import shutil
    return shutil.which(tool) or shutil.which(tool, path="/usr/sbin:/sbin")


def boot_header(b):
    uid = b.control({"cmd": "uid"})["uid"].upper()
    return BANNER + b"\r\nBoard ID:max32690evkit\r\nUID:" + uid.encode() + b"\r\n"


def test_a_blank_board_makes_its_drive_runs_code_py_and_waits(ctx):
    b = Board(ctx.fernlight)
    try:
        b.start()
        c = b.console
        out = c.expect(WAIT_TEXT)
        # What `make run` shows on a blank board.
        expected = (LINE_CLEAR + b"code.py output:\r\n", b"Hello World!\r\n", b"\r\nCode done running.\r\n",
                    LINE_CLEAR + b"Auto-reload is on. Simply save files over USB to run them or enter REPL to "
                    b"disable.\r\n\r\n" + WAIT_TEXT)
        at = 0
        for piece in expected:
            i = out.find(piece, at)
            assert i >= 0, (piece, out)
            at = i + len(piece)
        # A key enters the REPL (and is not typed there); Ctrl-D at the
        # prompt reboots softly and code.py runs again.
        c.send("x")
        c.expect(BANNER + b"\r\n>>> ")
        assert c.run("print(2 + 2)") == b"4\r\n"
        c.send("\x04")
        c.expect(b"soft reboot\r\n")
        c.expect(b"code.py output:\r\n")
        c.expect(b"Hello World!\r\n")
        c.expect(WAIT_TEXT)
        b.control({"cmd": "quit"})
        b.finish()
        p = subprocess.run([sbin("fsck.fat"), "-n", "-V", b.drive_path()], capture_output=True, text=True)
        assert p.returncode == 0, p.stdout + p.stderr
        listing = mtools("mdir", "-a", "-b", "-i", b.drive_path(), "::/").stdout.decode().split()
        assert sorted(listing) == ["::/.Trash-1000", "::/.Trashes", "::/.fseventsd/", "::/.metadata_never_index",
                                   "::/boot_out.txt", "::/code.py", "::/lib/", "::/settings.toml"], listing
        assert b"FERNDRIVE" in mtools("mlabel", "-s", "-i", b.drive_path(), "::").stdout
    finally:
        b.stop()


def test_boot_out_txt_is_byte_exact_and_rewritten_only_when_it_changes(ctx):
    b = Board(ctx.fernlight)
    try:
        b.prepare_drive()
        b.start()
        header = boot_header(b)
        b.console.expect(WAIT_TEXT)
        b.control({"cmd": "quit"})
        b.finish()
        assert b.read_drive_file("/boot_out.txt") == header
        # A boot.py: its output follows the header; a reset that prints the
        # same leaves the drive untouched (not even a block is written).
        b.prepare_drive({"/boot.py": "print('from boot', 6 * 7)\n"})
        for boot in range(2):
            b.start()
            b.console.expect(WAIT_TEXT)
            stats = b.control({"cmd": "flash-stats"})
            b.control({"cmd": "quit"})
            b.finish()
            want = header + b"boot.py output:\r\nfrom boot 42\r\n"
            assert b.read_drive_file("/boot_out.txt") == want
            if boot == 0:
                image = open(b.drive_path(), "rb").read()
            else:
                assert open(b.drive_path(), "rb").read() == image
                assert stats["programs"] == 0 and stats["erases"] == 0, stats
        # Long output: at most 512 bytes, ending with the note; the console
        # still shows all of it.
        b.prepare_drive({"/boot.py": "for i in range(60):\n    print('%09d' % i)\n"})
        b.start()
        out = b.console.expect(WAIT_TEXT)
        assert b"000000059\r\n" in out
        b.control({"cmd": "quit"})
        b.finish()
        text = b.read_drive_file("/boot_out.txt")
        assert len(text) <= 512 and text.endswith(b"[truncated due to length]\n"), text
        body = header + b"boot.py output:\r\n" + b"".join(b"%09d\r\n" % i for i in range(60))
        note = b"[truncated due to length]\n"
        assert text == body[:512 - len(note)] + note
    finally:
        b.stop()


# Which file runs: the first regular file of code.txt, code.py, main.py,
# main.txt; then of the names with two extensions (with a warning).
SUPPORTED = ["code.txt", "code.py", "main.py", "main.txt"]
DOUBLE = ["code.txt.py", "code.py.txt", "code.txt.txt", "code.py.py", "main.txt.py", "main.py.txt", "main.txt.txt",
          "main.py.py"]
PRECEDENCE_CASES = [
    ["code.txt", "code.py"], ["code.py", "main.py"], ["main.py"], ["main.txt", "main.py"], ["main.txt"],
    ["code.py.txt"], ["main.py.py", "code.txt.py"], [], ["main.txt", "code.py.txt"], ["dir:code.py", "main.py"],
]


def untitled(out):
    """Console output without the terminal-title sequences and line clears."""
    return re.sub(rb"\x1b\]0;.*?\x1b\\", b"", out).replace(LINE_CLEAR, b"")


def expected_main(files):
    for name in SUPPORTED + DOUBLE:
        if name in files:
            return name, name in DOUBLE
    return None, False


def test_the_main_file_precedence(ctx):
    with board_with_drive(ctx.fernlight, {"/boot.py": REMOUNT}, remove=["/code.py"]) as b:
        c = b.console
        c.enter_repl()
        for case in PRECEDENCE_CASES:
            assert c.run("import os") == b""  # (each REPL is a fresh VM)
            for name in SUPPORTED + DOUBLE:
                code = (f"try:\n os.remove({name!r})\nexcept OSError:\n try:\n  os.rmdir({name!r})\n"
                        f" except OSError:\n  pass")
                c.run(f"exec({code!r})")
            for entry in case:
                if entry.startswith("dir:"):
                    c.run(f"os.mkdir({entry[4:]!r})")
                else:
                    c.run(f"open({entry!r}, 'w').write('print(' + repr('ran ' + {entry!r}) + ')\\n')")
            c.send("\x04")
            c.expect("soft reboot\r\n")
            out = untitled(c.expect(WAIT_TEXT))
            name, warned = expected_main([e for e in case if not e.startswith("dir:")])
            ran = re.findall(rb"([\w.]+) output:\r\nran ([\w.]+)\r\n", out)
            if name is None:
                assert b" output:" not in out, (case, out)
                assert b"\r\nCode done running.\r\n" in out
            else:
                assert ran == [(name.encode(), name.encode())], (case, out)
            assert (b"WARNING: Your code filename has two extensions\r\n" in out) == warned, (case, out)
            c.send("\r")
            c.expect(">>> ")


def test_sys_exit_goes_to_the_repl_and_an_exception_blinks_red(ctx):
    b = Board(ctx.fernlight, args=["--virtual-clock"])
    try:
        b.prepare_drive({"/code.py": "import sys\nprint('leaving')\nsys.exit()\n"})
        b.start()
        c = b.console
        c.send("\r")  # at the REPL's prompt: an empty line
        out = c.expect(">>> ")
        # Straight into the REPL: no wait, no press-any-key text.
        assert WAIT_TEXT not in out
        b.control({"cmd": "quit"})
        b.finish()
        b.prepare_drive({"/code.py": "raise ValueError('no')\n"})
        b.start()
        c = b.console
        b.wait_for(lambda: len([e for e in b.led_log() if e["led"] == "LED1" and e["on"]]) >= 6,
                   what="two blink cycles")
        c.send("\r")
        c.expect(">>> ")
        # On the virtual clock the wait runs far ahead; the log keeps the
        # latest changes. Red twice per cycle of 2 x 400 ms + 5000 ms: lit
        # for 100 ms at 0 and 400 ms of each 5800 ms.
        events = sorted((e["t_ms"], e["on"]) for e in b.led_log() if e["led"] == "LED1")
        pairs = [(t, t2 - t) for (t, on), (t2, on2) in zip(events, events[1:]) if on and not on2]
        pairs = pairs[:-1]  # the last: the REPL's white flash
        while pairs and abs(pairs[0][1] - 125) < 1:
            pairs.pop(0)  # the safe-mode window's yellow, when the log still has it
        assert len(pairs) >= 6, events
        # (Wake-ups fall on whole ticks of 1/1024 s.)
        assert all(abs(lit - 100) <= 2 for _, lit in pairs), pairs
        gaps = [round(b2[0] - a[0]) for a, b2 in zip(pairs, pairs[1:])]
        assert all(min(abs(g - 400), abs(g - 5400)) <= 2 for g in gaps), gaps[:20]
        assert all(abs(g1 + g2 - 5800) <= 2 for g1, g2 in zip(gaps, gaps[1:])), gaps[:20]
    finally:
        b.stop()


def test_the_wait_keys_the_repl_and_the_raw_repl_reboot(ctx):
    code = "import supervisor\nprint('reason', supervisor.runtime.run_reason)\n"
    with board_with_drive(ctx.fernlight, {"/code.py": code}) as b:
        c = b.console
        c.expect(b"reason supervisor.RunReason.STARTUP\r\n")
        c.expect(WAIT_TEXT)
        # Ctrl-D at the wait: a soft reboot, run for the REPL's reason.
        c.send("\x04")
        c.expect(b"soft reboot\r\n")
        c.expect(b"reason supervisor.RunReason.REPL_RELOAD\r\n")
        c.expect(WAIT_TEXT)
        # Any other key enters the REPL and is not passed on.
        c.send("q")
        out = c.expect(b">>> ")
        assert out.endswith(BANNER + b"\r\n>>> "), out
        assert c.run("") == b""
        # Raw REPL: Ctrl-D on an empty line reboots straight back into it,
        # without running code.py.
        c.send("\x01")
        c.expect(b"raw REPL; CTRL-B to exit\r\n>")
        c.send("\x04")
        out = c.expect(b"raw REPL; CTRL-B to exit\r\n>")
        assert out == b"OK\r\nsoft reboot\r\nraw REPL; CTRL-B to exit\r\n>", out
        c.send("\x02")
        c.expect(b"\r\n" + BANNER + b"\r\n>>> ")
        c.send("\x04")
        c.expect(b"soft reboot\r\n")
        c.expect(b"reason supervisor.RunReason.REPL_RELOAD\r\n")


def test_supervisor_reload_restarts_at_once(ctx):
    code = ("import supervisor\n"
            "r = supervisor.runtime.run_reason\n"
            "print('reason', r)\n"
            "if r == supervisor.RunReason.STARTUP:\n"
            "    supervisor.reload()\n"
            "    while True:\n"
            "        pass\n")
    with board_with_drive(ctx.fernlight, {"/code.py": code}) as b:
        c = b.console
        out = c.expect(WAIT_TEXT)
        assert b"reason supervisor.RunReason.STARTUP\r\n" in out
        after = untitled(out[out.index(b"STARTUP"):])
        # No wait in between: the reload stops the loop and reruns the code.
        assert re.search(rb"\r\nCode done running.\r\nsoft reboot\r\n.*code.py output:\r\n"
                         rb"reason supervisor.RunReason.SUPERVISOR_RELOAD\r\n", after, re.S), after
        assert after.count(WAIT_TEXT) == 1


def test_a_run_leaves_its_traceback_and_nothing_else(ctx):
    code = ("import supervisor, os\n"
            "print('previous', repr(supervisor.get_previous_traceback()))\n"
            "print('cwd', os.getcwd())\n"
            "import storage\n"
            "if supervisor.runtime.run_reason == supervisor.RunReason.STARTUP:\n"
            "    os.chdir('/lib')\n"
            "    raise KeyError('gone')\n")
    with board_with_drive(ctx.fernlight, {"/code.py": code}) as b:
        c = b.console
        out = c.expect(WAIT_TEXT)
        assert b"previous None\r\n" in out
        assert b"KeyError: gone\r\n" in out
        # The status shows where the run ended.
        assert b"\x1b]0;\xf0\x9f\x90\x8d7@code.py KeyError | 11.0.0-alpha.2\x1b\\" in out, out
        c.send("\x04")
        out = c.expect(WAIT_TEXT)
        tb = "Traceback (most recent call last):\\n  File \"code.py\", line 7, in <module>\\nKeyError: gone\\n"
        assert ("previous '" + tb + "'\r\n").encode() in out, out
        # The next run starts in "/" again.
        assert b"cwd /\r\n" in out


MOUNTING_CODE = """import os, storage, supervisor


class RAMBlockDevice:
    def __init__(self, blocks):
        self.data = bytearray(blocks * 512)

    def readblocks(self, block, buf):
        buf[:] = self.data[block * 512:block * 512 + len(buf)]

    def writeblocks(self, block, buf):
        self.data[block * 512:block * 512 + len(buf)] = buf

    def ioctl(self, op, arg):
        if op == 4:
            return len(self.data) // 512
        if op == 5:
            return 512


def mounted():
    try:
        storage.getmount('/ram')
        return True
    except OSError:
        return False


print('start', mounted(), os.getcwd())
if supervisor.runtime.run_reason == supervisor.RunReason.STARTUP:
    dev = RAMBlockDevice(128)
    storage.VfsFat.mkfs(dev)
    os.mkdir('/ram') if 'ram' not in os.listdir('/') else None
    storage.mount(storage.VfsFat(dev), '/ram')
    os.chdir('/ram')
    open('f.txt', 'w').write('on the volume')
    print('mounted', mounted(), os.getcwd(), os.listdir('.'))
"""


def test_a_mount_made_by_the_program_goes_with_it(ctx):
    with board_with_drive(ctx.fernlight, {"/code.py": MOUNTING_CODE, "/boot.py": REMOUNT}) as b:
        c = b.console
        out = c.expect(WAIT_TEXT)
        assert b"start False /\r\n" in out and b"mounted True /ram ['f.txt']\r\n" in out, out
        c.send("\x04")
        out = c.expect(WAIT_TEXT)
        # The volume went with the run; the root is the current mount again.
        assert b"start False /\r\n" in out, out


SAFE_MODE_FILES = {
    "/boot.txt": "print('boot.txt ran')\n",
    "/safemode.py": "import supervisor\nprint('safemode.py in', supervisor.runtime.safe_mode_reason)\n",
    "/safemode.txt": "print('safemode.txt ran')\n",
    "/repl.py": "print('repl.py ran')\nfrom_repl_py = 1\n",
}
TO_SAFE_MODE = "import microcontroller as m; m.on_next_reset(m.RunMode.SAFE_MODE); m.reset()"


def test_safe_mode_runs_safemode_py_and_no_other_file(ctx):
    b = Board(ctx.fernlight)
    try:
        b.prepare_drive(SAFE_MODE_FILES)
        b.start()
        c = b.console
        # A normal start: boot.txt (there is no boot.py), code.py, and at
        # the REPL repl.py, whose names the REPL then has.
        out = untitled(c.expect(WAIT_TEXT))
        assert b"boot.txt output:\r\nboot.txt ran\r\n" in out and b"Hello World!\r\n" in out, out
        assert b"safemode" not in out, out
        c.send("\r")
        out = untitled(c.expect(">>> "))
        assert b"repl.py output:\r\nrepl.py ran\r\n" in out, out
        assert c.run("print(from_repl_py)") == b"1\r\n"
        # Safe mode: safemode.py (before safemode.txt), then only the wait
        # and a REPL without repl.py.
        c.send(TO_SAFE_MODE + "\r")
        b.wait_boot(2)
        out = untitled(c.expect(WAIT_TEXT))
        assert b"safemode.py output:\r\nsafemode.py in supervisor.SafeModeReason.PROGRAMMATIC\r\n" in out, out
        for absent in (b"safemode.txt ran", b"boot.txt ran", b"code.py output", b"Hello World!"):
            assert absent not in out, (absent, out)
        assert b"Running in safe mode! Not running saved code.\r\n" in out, out
        assert b"The program asked for safe mode at the next reset." in out, out
        c.send("\r")
        out = untitled(c.expect(">>> "))
        assert b"repl.py" not in out, out
        assert b"NameError" in c.run("from_repl_py")
        # Ctrl-D in safe mode: no code runs, the wait comes again.
        c.send("\x04")
        out = untitled(c.expect(WAIT_TEXT))
        assert b"soft reboot\r\n" in out and b" output:" not in out, out
        c.send("\r")
        c.expect(">>> ")
        # A safemode.py that raises: its own safe-mode reason, which has no
        # member in SafeModeReason.
        c.run("import storage; storage.remount('/', readonly=False)")
        c.run("f = open('/safemode.py', 'w'); f.write('print(1)\\nraise OSError(\"gone\")\\n'); f.close()")
        c.send(TO_SAFE_MODE + "\r")
        b.wait_boot(3)
        out = untitled(c.expect(WAIT_TEXT))
        assert b"safemode.py output:\r\n1\r\nTraceback" in out and b"OSError: gone\r\n" in out, out
        assert b"safemode.py raised an exception." in out, out
        c.send("\r")
        c.expect(">>> ")
        assert c.run("import supervisor; print(supervisor.runtime.safe_mode_reason)") == b"None\r\n"
        b.control({"cmd": "quit"})
        b.finish()
        # The safe-mode starts left boot_out.txt as the normal one wrote it.
        text = b.read_drive_file("/boot_out.txt")
        assert text.endswith(b"\r\nboot.txt output:\r\nboot.txt ran\r\n"), text
    finally:
        b.stop()


def wait_blinks(b, boot, count):
    """The start times of the wait's blinks (lit for 100 ms) in a boot,
    once count of them have been logged."""
    def blinks():
        events = sorted((e["t_ms"], e["on"]) for e in b.led_log() if e["led"] == "LED1" and e["boot"] == boot)
        lit = [(t, t2 - t) for (t, on), (t2, on2) in zip(events, events[1:]) if on and not on2]
        starts = [t for t, length in lit if abs(length - 100) <= 2]
        return starts if len(starts) >= count else None
    return b.wait_for(blinks, what=f"{count} blinks")


def test_the_wait_blinks_green_once_and_in_safe_mode_yellow_three_times(ctx):
    # The LED of this board is a plain one: the colours differ only in how
    # many blinks each cycle has (a cycle is the blinks' 400 ms slots and
    # 5000 ms dark).
    with Board(ctx.fernlight, args=["--virtual-clock"]) as b:
        c = b.console
        # (On the virtual clock the wait runs far ahead and the log keeps
        # only the latest changes, read while they are written: the gaps at
        # either end of it are left out.)
        starts = wait_blinks(b, 1, 8)
        gaps = [round(t2 - t) for t, t2 in zip(starts, starts[1:])][3:-3]
        assert all(abs(g - 5400) <= 2 for g in gaps), gaps
        c.enter_repl()
        c.send(TO_SAFE_MODE + "\r")
        b.wait_boot(2)
        starts = wait_blinks(b, 2, 12)
        gaps = [round(t2 - t) for t, t2 in zip(starts, starts[1:])][3:-3]
        # Three blinks 400 ms apart, then the dark rest of a 6200 ms cycle.
        dark = next(i for i, g in enumerate(gaps) if g > 1000)
        want = [5400 if (i - dark) % 3 == 0 else 400 for i in range(len(gaps))]
        assert all(abs(g - w) <= 2 for g, w in zip(gaps, want)), gaps
