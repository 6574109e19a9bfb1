"""The board's state folder: a fresh folder is a fresh board, the drive
region is a file of its own that the running board locks."""
import fcntl
import os
import subprocess

from harness import Board


def test_a_fresh_folder_is_a_fresh_board_and_it_is_locked_while_running(ctx):
    with Board(ctx.fernlight) as b:
        b.console.enter_repl()
        drive = os.path.join(b.state, "drive.img")
        flash = os.path.join(b.state, "flash.img")
        assert os.path.getsize(drive) == 128 * 1024
        assert os.path.getsize(flash) == 3 * 1024 * 1024 - 128 * 1024
        with open(drive, "rb") as f:
            # The first boot has made its drive (tests/board/test_drive.py),
            # the rest of the flash is erased.
            assert f.read(512)[510:] == b"\x55\xaa"
            # The same lock the library tool takes.
            try:
                fcntl.flock(f, fcntl.LOCK_EX | fcntl.LOCK_NB)
                raise AssertionError("drive.img is not locked")
            except BlockingIOError:
                pass
        second = subprocess.run([ctx.fernlight, "--state", b.state, "--pty"], capture_output=True, timeout=10)
        assert second.returncode == 1
        assert b"in use" in second.stderr
        assert os.path.islink(b.link_path) and os.readlink(b.link_path) == b.console_path
    # The link goes with the simulator.
    assert not os.path.exists(b.link_path)


def test_the_unique_id_is_kept_in_the_folder(ctx):
    b = Board(ctx.fernlight)
    try:
        b.start()
        uid = b.control({"cmd": "uid"})["uid"]
        b.control({"cmd": "quit"})
        assert b.finish() == 0
        b.start()
        assert b.control({"cmd": "uid"})["uid"] == uid
    finally:
        b.stop()


def test_bad_requests_get_a_clear_answer(ctx):
    with Board(ctx.fernlight) as b:
        assert b.control({"cmd": "frobnicate"}) == {"ok": False, "error": "unknown command 'frobnicate'"}
        assert b.control({"cmd": "flash-fault", "op": "erase", "page": 500})["ok"] is False
        b._control_sock.sendall(b"not json\n")
        import json
        while b"\n" not in b._control_buf:
            b._control_buf += b._control_sock.recv(4096)
        line, b._control_buf = b._control_buf.split(b"\n", 1)
        answer = json.loads(line)
        assert answer["ok"] is False and answer["error"].startswith("bad request")
        assert b.status()["state"] == "running"
