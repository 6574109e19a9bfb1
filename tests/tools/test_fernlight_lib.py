#!/usr/bin/env python3
"""Tests of tools/fernlight-lib against FAT images made by mkfs.fat and
read back with mtools (mdir, mtype) and fsck.fat, the independent oracles:
installing chosen modules (with what they import) or all, overwriting,
removing, refusing a locked (running) board's drive, a missing drive, a
full drive and unknown names, the default state folder, and that the
installed files import under oxbow.

Prints one line per failure and closes with "N passed, N failed"."""
import argparse
import fcntl
import os
import shutil
import subprocess
import sys
import tempfile

TIMEOUT = 60


class Runner:
    def __init__(self, tool, bundle, oxbow):
        self.tool = tool
        self.bundle = bundle
        self.oxbow = oxbow
        self.passed = 0
        self.failed = 0

    def check(self, name, ok, detail=""):
        if ok:
            self.passed += 1
        else:
            self.failed += 1
            print("FAIL %s%s" % (name, ": " + detail if detail else ""))

    def lib(self, *args, env=None):
        p = subprocess.run([sys.executable, self.tool, "--bundle", self.bundle, *args], capture_output=True,
                           text=True, timeout=TIMEOUT, env=env)
        return p.returncode, p.stdout, p.stderr


def sbin(name):
    """A dosfstools program: on the PATH, or in /usr/sbin or /sbin (which a
    user's PATH may lack)."""
    for path in (shutil.which(name), "/usr/sbin/" + name, "/sbin/" + name):
        if path and os.access(path, os.X_OK):
            return path
    return name


def make_image(folder, size_kib=128):
    os.makedirs(folder, exist_ok=True)
    img = os.path.join(folder, "drive.img")
    subprocess.run([sbin("mkfs.fat"), "-n", "FERNDRIVE", "-C", img, str(size_kib)], check=True, capture_output=True)
    return img


def drive_names(img):
    """The file names of the image's /lib, from mdir's bare listing."""
    p = subprocess.run(["mdir", "-b", "-i", img, "::/lib"], capture_output=True, text=True)
    if p.returncode != 0:
        return None
    return sorted(os.path.basename(line.strip()) for line in p.stdout.splitlines() if line.strip())


def drive_bytes(img, name):
    return subprocess.run(["mtype", "-i", img, "::/lib/" + name], capture_output=True).stdout


def fsck_clean(img):
    p = subprocess.run([sbin("fsck.fat"), "-n", img], capture_output=True, text=True)
    return p.returncode == 0, p.stdout + p.stderr


def bundle_bytes(bundle, name):
    with open(os.path.join(bundle, name), "rb") as f:
        return f.read()


def test_install(r, tmp):
    state = os.path.join(tmp, "board1")
    img = make_image(state)
    rc, out, err = r.lib("--state", state, "install", "heapq", "bisect")
    r.check("install two modules", rc == 0 and drive_names(img) == ["bisect.oxb", "heapq.oxb"], err + out)
    # functools imports the library's private _classes: both go.
    rc, out, err = r.lib("--state", state, "install", "functools")
    r.check("a private helper comes along", rc == 0 and "_classes.oxb" in drive_names(img), err + out)
    r.check("installed bytes are the bundle's",
            drive_bytes(img, "functools.oxb") == bundle_bytes(r.bundle, "functools.oxb"))
    # dataclasses imports copy from the library: both go.
    rc, out, err = r.lib("--state", state, "install", "dataclasses")
    names = drive_names(img)
    r.check("a module's library imports come along", rc == 0 and "copy.oxb" in names and "dataclasses.oxb" in names,
            repr(names) + err)
    r.check("install says what came along", "copy" in out, out)
    rc, out, err = r.lib("--state", state, "list")
    lines = dict(line.split(None, 1) for line in out.splitlines() if line.strip())
    r.check("list marks installed modules", rc == 0 and lines.get("copy", "").strip() == "installed"
            and lines.get("string", "").strip() == "-", out + err)
    rc, out, err = r.lib("--state", state, "install", "--all")
    every = sorted(f for f in os.listdir(r.bundle) if f.endswith(".oxb"))
    r.check("install --all", rc == 0 and drive_names(img) == every, repr(drive_names(img)) + err)
    ok, report = fsck_clean(img)
    r.check("image is clean after installing", ok, report)

    # Installing again replaces the files: a changed bundle shows through.
    changed = os.path.join(tmp, "bundle2")
    shutil.copytree(r.bundle, changed)
    with open(os.path.join(changed, "bisect.oxb"), "ab") as f:
        f.write(b"\0" * 3000)
    p = subprocess.run([sys.executable, r.tool, "--bundle", changed, "--state", state, "install", "bisect"],
                       capture_output=True, text=True)
    r.check("reinstall overwrites", p.returncode == 0 and
            drive_bytes(img, "bisect.oxb") == bundle_bytes(changed, "bisect.oxb"), p.stderr)
    rc, out, err = r.lib("--state", state, "install", "bisect")
    r.check("reinstall restores", rc == 0 and drive_bytes(img, "bisect.oxb") == bundle_bytes(r.bundle, "bisect.oxb"))

    rc, out, err = r.lib("--state", state, "remove", "bisect", "heapq")
    names = drive_names(img)
    r.check("remove", rc == 0 and "bisect.oxb" not in names and "heapq.oxb" not in names and "copy.oxb" in names,
            repr(names) + err)
    before = drive_names(img)
    rc, out, err = r.lib("--state", state, "remove", "copy", "bisect")
    r.check("remove of a missing module changes nothing", rc == 1 and "bisect" in err and drive_names(img) == before,
            err)
    ok, report = fsck_clean(img)
    r.check("image is clean after removing", ok, report)
    return img


def test_imports_from_drive(r, tmp, img):
    """The installed files, copied off the drive, import under oxbow with
    nothing else on sys.path."""
    out_dir = os.path.join(tmp, "from_drive")
    os.makedirs(out_dir)
    subprocess.run(["mcopy", "-s", "-i", img, "::/lib", out_dir], check=True, capture_output=True)
    lib_dir = os.path.join(out_dir, "lib")
    code = ("import sys; sys.path[:] = [%r]\n"
            "import dataclasses, functools\n"
            "@dataclasses.dataclass\n"
            "class P:\n"
            "    x: int = 1\n"
            "print(dataclasses.asdict(P(5)), functools.reduce(lambda a, b: a * b, [1, 2, 3]))\n"
            "print(dataclasses.__file__.endswith('.oxb'))\n" % lib_dir)
    p = subprocess.run([r.oxbow, "-c", code], capture_output=True, text=True, timeout=TIMEOUT, cwd=tmp)
    r.check("installed modules import", p.returncode == 0 and p.stdout == "{'x': 5} 6\nTrue\n", p.stdout + p.stderr)


def test_refusals(r, tmp):
    state = os.path.join(tmp, "board2")
    os.makedirs(state)
    rc, out, err = r.lib("--state", state, "install", "bisect")
    r.check("missing drive", rc == 1 and "start the board once to create its drive" in err, err)
    img = make_image(state)
    for kind in ("flock", "lockf"):
        holder = subprocess.Popen([sys.executable, "-c",
                                   "import fcntl, os, sys, time\n"
                                   "fd = os.open(sys.argv[1], os.O_RDWR)\n"
                                   "getattr(fcntl, sys.argv[2])(fd, fcntl.LOCK_EX)\n"
                                   "print('locked', flush=True)\n"
                                   "time.sleep(60)\n", img, kind], stdout=subprocess.PIPE, text=True)
        try:
            holder.stdout.readline()
            rc, out, err = r.lib("--state", state, "install", "bisect")
            r.check("refused while the board holds a %s lock" % kind,
                    rc == 1 and "board is running" in err and drive_names(img) is None, err)
        finally:
            holder.kill()
            holder.wait()
    rc, out, err = r.lib("--state", state, "install", "bisect")
    r.check("installs once the lock is gone", rc == 0 and drive_names(img) == ["bisect.oxb"], err)

    rc, out, err = r.lib("--state", state, "install", "bisect", "no_such_module")
    r.check("unknown module", rc == 1 and "no_such_module" in err and drive_names(img) == ["bisect.oxb"], err)
    rc, out, err = r.lib("--state", state, "install")
    r.check("nothing named", rc == 1 and "--all" in err, err)
    rc, out, err = r.lib("--state", state, "--live", "install", "bisect")
    r.check("live route is not yet", rc == 1 and "not yet" in err, err)
    rc, out, err = r.lib("--state", state, "remove", "../x")
    r.check("remove refuses a path", rc == 1 and "not a module name" in err, err)
    p = subprocess.run([sys.executable, r.tool, "--bundle", os.path.join(tmp, "nothing"), "--state", state, "list"],
                       capture_output=True, text=True)
    r.check("missing bundle", p.returncode == 1 and "make" in p.stderr, p.stderr)

    # A full drive: nothing is written, the files there stay.
    filler = os.path.join(tmp, "filler.bin")
    with open(filler, "wb") as f:
        f.write(os.urandom(100 * 1024))
    subprocess.run(["mcopy", "-i", img, filler, "::/filler.bin"], check=True, capture_output=True)
    rc, out, err = r.lib("--state", state, "install", "--all")
    r.check("full drive refused", rc == 1 and "not enough room" in err and drive_names(img) == ["bisect.oxb"], err)
    r.check("full drive keeps the old files", drive_bytes(img, "bisect.oxb") == bundle_bytes(r.bundle, "bisect.oxb"))
    ok, report = fsck_clean(img)
    r.check("image is clean after a refusal", ok, report)


def test_default_state(r, tmp):
    xdg = os.path.join(tmp, "xdg")
    img = make_image(os.path.join(xdg, "fernlight", "board"))
    env = dict(os.environ, XDG_STATE_HOME=xdg)
    rc, out, err = r.lib("install", "heapq", env=env)
    r.check("default state folder under XDG_STATE_HOME", rc == 0 and drive_names(img) == ["heapq.oxb"], err)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--tool", required=True)
    ap.add_argument("--bundle", required=True)
    ap.add_argument("--oxbow", required=True)
    args = ap.parse_args()
    r = Runner(os.path.abspath(args.tool), os.path.abspath(args.bundle), os.path.abspath(args.oxbow))
    with tempfile.TemporaryDirectory() as tmp:
        img = test_install(r, tmp)
        test_imports_from_drive(r, tmp, img)
        test_refusals(r, tmp)
        test_default_state(r, tmp)
    print("%d passed, %d failed" % (r.passed, r.failed))
    return 1 if r.failed else 0


if __name__ == "__main__":
    sys.exit(main())
