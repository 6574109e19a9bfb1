"""FERNDRIVE on the board, from outside: a fresh board makes the drive with
its default entries (checked with fsck.fat and mtools on drive.img); Python
reads it and writes it once storage.remount gives it the write access; a
failing flash write resets into safe mode FLASH_WRITE_FAIL, and a board that
starts after that never makes the drive afresh; storage.erase_filesystem()
makes it afresh and resets."""
import os
import shutil
import subprocess

from harness import Board

ENV = dict(os.environ, MTOOLS_SKIP_CHECK="1", LC_ALL="C.UTF-8")
SAFE_MODE_LINE = "You are in safe mode because:"


def sbin(tool):
    return shutil.which(tool) or shutil.which(tool, path="/usr/sbin:/sbin")


def fsck(image):
    p = subprocess.run([sbin("fsck.fat"), "-n", "-V", image], capture_output=True, text=True)
    return p.returncode, p.stdout + p.stderr


def mtool(*args):
    return subprocess.run(list(args), capture_output=True, text=True, env=ENV)


def drive_of(b):
    return os.path.join(b.state, "drive.img")


def test_a_fresh_board_makes_ferndrive_with_its_default_entries(ctx):
    b = Board(ctx.fernlight)
    try:
        b.start()
        b.console.prompt()
        listing = b.console.run("import os; print(sorted(os.listdir('/')))")
        assert listing == (b"['.Trash-1000', '.Trashes', '.fseventsd', '.metadata_never_index', 'boot_out.txt', "
                           b"'code.py', 'lib', 'settings.toml']\r\n"), listing
        assert b.console.run("print(open('/code.py').read(), end='')") == b'print("Hello World!")\r\n'
        b.control({"cmd": "quit"})
        b.finish()
        image = drive_of(b)
        status, report = fsck(image)
        assert status == 0, report
        names = mtool("mdir", "-a", "-b", "-i", image, "::/").stdout.split()
        assert sorted(names) == ["::/.Trash-1000", "::/.Trashes", "::/.fseventsd/", "::/.metadata_never_index",
                                 "::/boot_out.txt", "::/code.py", "::/lib/", "::/settings.toml"], names
        assert mtool("mdir", "-a", "-b", "-i", image, "::/.fseventsd").stdout.split() == ["::/.fseventsd/no_log"]
        assert "FERNDRIVE" in mtool("mlabel", "-s", "-i", image, "::").stdout
        assert mtool("mtype", "-i", image, "::/code.py").stdout == 'print("Hello World!")\n'
        # The next start finds the drive and leaves it as it is.
        before = open(image, "rb").read()
        b.start()
        b.console.prompt()
        b.control({"cmd": "quit"})
        b.finish()
        assert open(image, "rb").read() == before
    finally:
        b.stop()


def test_python_writes_once_the_drive_is_remounted(ctx):
    b = Board(ctx.fernlight)
    try:
        b.start()
        c = b.console
        c.prompt()
        # By default the USB host owns the drive: Python only reads.
        out = c.run("exec(\"try:\\n open('/new.txt', 'w')\\nexcept OSError as e:\\n print(e.errno)\")")
        assert out == b"30\r\n", out
        out = c.run("import storage; storage.remount('/', readonly=False)")
        assert out == b"", out
        c.run("f = open('/new.txt', 'w'); f.write('written on the board\\n'); f.close()")
        c.run("import os; os.mkdir('/lib/pkg'); open('/lib/pkg/m.py', 'w').write('V = 7\\n')")
        c.run("import gc; gc.collect()")
        assert c.run("import pkg.m; print(pkg.m.V)") == b"7\r\n"
        b.control({"cmd": "quit"})
        b.finish()
        image = drive_of(b)
        status, report = fsck(image)
        assert status == 0, report
        assert mtool("mtype", "-i", image, "::/new.txt").stdout == "written on the board\n"
    finally:
        b.stop()


def test_a_failed_flash_write_keeps_the_drive(ctx):
    b = Board(ctx.fernlight)
    try:
        b.start()
        c = b.console
        c.prompt()
        c.run("import storage; storage.remount('/', readonly=False)")
        c.run("f = open('/kept.txt', 'w'); f.write('synced before'); f.close()")
        # The next program of the flash fails: the board resets into safe
        # mode, and the file synced before is there after it.
        b.control({"cmd": "flash-fault", "op": "program", "count": 1})
        c.send("open('/lost.txt', 'w').write('x' * 3000)\r")
        b.wait_boot(2)
        c.expect(SAFE_MODE_LINE)
        c.expect("Writing to the internal flash failed.")
        c.enter_repl()
        assert c.run("print(open('/kept.txt').read())") == b"synced before\r\n"
        b.control({"cmd": "quit"})
        b.finish()
        status, report = fsck(drive_of(b))
        assert status in (0, 1), report
        assert mtool("mtype", "-i", drive_of(b), "::/kept.txt").stdout == "synced before"
    finally:
        b.stop()


def test_after_a_failed_flash_write_a_blank_drive_is_not_made(ctx):
    # A flash write fails and the board resets into FLASH_WRITE_FAIL; before
    # it starts again the drive is blank (as a failing flash may leave it).
    # That start must leave the flash as it is rather than format it.
    b = Board(ctx.fernlight, args=["--exit-on-reset"])
    try:
        b.start()
        c = b.console
        c.prompt()
        c.run("import storage; storage.remount('/', readonly=False)")
        b.control({"cmd": "flash-fault", "op": "erase", "count": 1})
        c.send("open('/x.txt', 'w').write('x')\r")
        assert b.finish() == 64 + 2
        with open(drive_of(b), "r+b") as f:
            f.write(b"\xff" * (128 * 1024))
        b.args = []
        b.start()
        b.console.prompt()
        out = b.console.run("import os; print(os.listdir('/'))")
        assert out == b"[]\r\n", out  # no volume: the virtual root is empty
        b.control({"cmd": "quit"})
        b.finish()
        assert open(drive_of(b), "rb").read() == b"\xff" * (128 * 1024)
    finally:
        b.stop()


def test_erase_filesystem_makes_the_drive_afresh_and_resets(ctx):
    b = Board(ctx.fernlight)
    try:
        b.start()
        c = b.console
        c.prompt()
        c.run("import storage, os; storage.remount('/', readonly=False)")
        c.run("os.mkdir('/old'); open('/old/x.txt', 'w').write('gone after the erase')")
        c.send("storage.erase_filesystem()\r")
        b.wait_boot(2)
        c.prompt()
        listing = c.run("import os; print(sorted(os.listdir('/')))")
        # (boot_out.txt is written again by the boot after the reset.)
        assert listing == (b"['.Trash-1000', '.Trashes', '.fseventsd', '.metadata_never_index', 'boot_out.txt', "
                           b"'code.py', 'lib', 'settings.toml']\r\n"), listing
        b.control({"cmd": "quit"})
        b.finish()
        status, report = fsck(drive_of(b))
        assert status == 0, report
        assert "FERNDRIVE" in mtool("mlabel", "-s", "-i", drive_of(b), "::").stdout
    finally:
        b.stop()
