#!/usr/bin/env python3
"""The bare VM over a FAT image (oxbow -X drive=IMG), checked from outside.

- Model test: random batches of file operations (open modes, writes at
  random positions, truncation by reopening, renames, mkdir, remove, rmdir)
  run as one script under oxbow on the image and under CPython in a host
  folder; after each batch both must have printed the same and left the
  same tree, fsck.fat must find the image clean, and mtools must read back
  from the image exactly the host folder's files.
- A full volume: writes stop with ENOSPC, the file keeps what was reported
  written, nothing else is damaged, and removing it gives the space back.
- The image is locked while oxbow uses it; bad images are refused.
- storage.erase_filesystem() makes FERNDRIVE afresh and ends the program.

Standard library plus the Debian tools mkfs.fat, fsck.fat and mtools."""
import argparse
import fcntl
import os
import random
import shutil
import subprocess
import sys
import tempfile
import textwrap

failures = []
TIMEOUT = 120


def sbin(tool):
    return shutil.which(tool) or shutil.which(tool, path="/usr/sbin:/sbin")


def check(name, got, want):
    if got != want:
        failures.append(f"{name}: got {got!r}, want {want!r}")


def make_image(path, kib, fat=None):
    cmd = [sbin("mkfs.fat"), "-C", path, str(kib)]
    if fat is not None:
        cmd[1:1] = ["-F", str(fat)] + (["-s", "1"] if fat == 32 else [])
    subprocess.run(cmd, check=True, capture_output=True)


def fsck(image):
    p = subprocess.run([sbin("fsck.fat"), "-n", "-V", image], capture_output=True, text=True)
    return p.returncode, p.stdout + p.stderr


def run_oxbow(oxbow, image, script, cwd):
    path = os.path.join(cwd, "batch.py")
    with open(path, "w") as f:
        f.write(script)
    p = subprocess.run([oxbow, "-X", "drive=" + image, path], capture_output=True, timeout=TIMEOUT, cwd=cwd)
    return p.returncode, p.stdout.decode(errors="replace"), p.stderr.decode(errors="replace")


def run_cpython(script, cwd, scratch):
    path = os.path.join(scratch, "batch.py")
    with open(path, "w") as f:
        f.write(script)
    p = subprocess.run([sys.executable, "-B", path], capture_output=True, timeout=TIMEOUT, cwd=cwd)
    return p.returncode, p.stdout.decode(errors="replace"), p.stderr.decode(errors="replace")


# ---- The model test ---------------------------------------------------------------------

# Helpers the batch scripts share. Both sides print an operation's result
# or its errno; where the two systems give different numbers on purpose
# (rmdir of a full directory: EACCES here, ENOTEMPTY in Linux) or refuse a
# case differently (renames onto directories), the script reports the
# case itself. The tree dump at the end of each batch walks everything.
PRELUDE = textwrap.dedent('''\
    import os

    def isdir(p):
        try:
            return os.stat(p)[0] & 0x4000 != 0
        except OSError:
            return None

    def res(label, f):
        try:
            r = f()
            print(label, "ok" if r is None else r)
        except OSError as e:
            print(label, "errno", e.errno)

    def write(p, mode, pieces):
        def go():
            with open(p, mode) as f:
                for pos, data in pieces:
                    if pos is not None:
                        f.seek(pos)
                    f.write(data)
                return f.tell()
        res("write %s %s" % (p, mode), go)

    def read(p):
        def go():
            with open(p, "rb") as f:
                data = f.read()
            return len(data), sum((i + 1) * b for i, b in enumerate(data)) % 1000003
        res("read " + p, go)

    def rmdir(p):
        try:
            os.rmdir(p)
            print("rmdir", p, "ok")
        except OSError as e:
            print("rmdir", p, "notempty" if e.errno in (13, 39) and isdir(p) and os.listdir(p) else e.errno)

    def rename(a, b):
        if isdir(b) is not None and (isdir(a) or isdir(b)):
            print("rename", a, b, "onto a directory or with one: left out")
            return
        res("rename %s %s" % (a, b), lambda: os.rename(a, b))

    def dump(p=".", depth=0):
        for name in sorted(os.listdir(p)):
            q = name if p == "." else p + "/" + name
            if isdir(q):
                print("  " * depth + name + "/")
                dump(q, depth + 1)
            else:
                with open(q, "rb") as f:
                    data = f.read()
                print("  " * depth + name, os.stat(q)[6], len(data), sum((i + 1) * b for i, b in enumerate(data)) % 1000003)
    ''')

FILES = ["f0", "f1", "a file with a long name.txt", "d0/f2", "d0/d1/f3", "d1/f4", "X"]
DIRS = ["d0", "d1", "d0/d1", "d2", "another long directory"]
MODES = ["w", "a", "r+", "x", "w+", "a+", "wb", "ab", "r+b"]


def random_data(rng):
    n = rng.choice([0, 1, 7, 100, 511, 512, 513, 1500, 4000])
    return bytes(rng.randrange(256) for _ in range(n))


def random_op(rng):
    kind = rng.choices(["write", "read", "mkdir", "remove", "rmdir", "rename", "stat", "list"],
                       [8, 3, 3, 2, 2, 3, 1, 1])[0]
    path = rng.choice(FILES)
    dpath = rng.choice(DIRS)
    if kind == "write":
        mode = rng.choice(MODES)
        pieces = []
        for _ in range(rng.randint(1, 3)):
            pos = rng.choice([None, None, 0, 3, 600, 2000]) if "a" not in mode else None
            data = random_data(rng)
            pieces.append((pos, data if "b" in mode else data.decode("latin-1").encode("ascii", "replace").decode()))
        return "write(%r, %r, %r)" % (path, mode, pieces)
    if kind == "read":
        return "read(%r)" % path
    if kind == "mkdir":
        return "res('mkdir %s', lambda: os.mkdir(%r))" % (dpath, dpath)
    if kind == "remove":
        return "res('remove %s', lambda: os.remove(%r))" % (path, path)
    if kind == "rmdir":
        return "rmdir(%r)" % dpath
    if kind == "rename":
        a = rng.choice(FILES + DIRS)
        b = rng.choice(FILES + DIRS + ["new name", "d2/moved"])
        return "rename(%r, %r)" % (a, b)
    if kind == "stat":
        return "res('stat %s', lambda: os.stat(%r)[6] if not isdir(%r) else 'dir')" % (path, path, path)
    return "res('list %s', lambda: sorted(os.listdir(%r)))" % (dpath, dpath)


def host_tree(root):
    tree = {}
    for dirpath, dirnames, filenames in os.walk(root):
        rel = os.path.relpath(dirpath, root)
        for d in dirnames:
            tree[os.path.normpath(os.path.join(rel, d))] = None
        for name in filenames:
            with open(os.path.join(dirpath, name), "rb") as f:
                tree[os.path.normpath(os.path.join(rel, name))] = f.read()
    return tree


def image_tree(image, scratch):
    """The files of the image as mtools reads them."""
    out = os.path.join(scratch, "mcopy")
    shutil.rmtree(out, ignore_errors=True)
    os.mkdir(out)
    env = dict(os.environ, MTOOLS_SKIP_CHECK="1", LC_ALL="C.UTF-8")
    listing = subprocess.run(["mdir", "-b", "-i", image, "::/"], capture_output=True, env=env)
    if listing.stdout.strip():
        subprocess.run(["mcopy", "-s", "-n", "-i", image, "::/*", out], check=True, capture_output=True, env=env)
    return host_tree(out)


def model_test(oxbow, fat, kib, seed, batches=5, ops=25):
    rng = random.Random(seed)
    with tempfile.TemporaryDirectory() as tmp:
        image = os.path.join(tmp, "drive.img")
        host = os.path.join(tmp, "host")
        scratch = os.path.join(tmp, "scratch")
        os.mkdir(host)
        os.mkdir(scratch)
        make_image(image, kib, fat)
        name = f"model FAT{fat} seed {seed}"
        for batch in range(batches):
            body = "\n".join(random_op(rng) for _ in range(ops))
            script = PRELUDE + body + "\nprint('tree')\ndump()\n"
            want = run_cpython(script, host, scratch)
            got = run_oxbow(oxbow, image, script, scratch)
            if got != want:
                diff = [f"{a!r} / {b!r}" for a, b in zip(want[1].splitlines(), got[1].splitlines()) if a != b][:3]
                failures.append(f"{name} batch {batch}: status {got[0]} (CPython {want[0]}); first differences "
                                f"(CPython / oxbow): {diff}; stderr {got[2][-300:]!r}")
                return
            status, report = fsck(image)
            if status != 0:
                failures.append(f"{name} batch {batch}: fsck.fat: {report[-500:]}")
                return
            if image_tree(image, scratch) != host_tree(host):
                failures.append(f"{name} batch {batch}: mtools reads other files from the image than the host holds")
                return


# ---- A full volume --------------------------------------------------------------------------

FULL_SCRIPT = textwrap.dedent('''\
    import os
    with open("keep.txt", "w") as f:
        f.write("nothing may happen to this file")
    free = os.statvfs("/")[3]
    written = 0
    chunk = bytes(range(256)) * 4
    with open("big.bin", "wb") as f:
        try:
            while True:
                f.write(chunk)
                written += len(chunk)
        except OSError as e:
            print("errno", e.errno)
    size = os.stat("big.bin")[6]
    with open("big.bin", "rb") as f:
        data = f.read()
    print("size matches", size == len(data) and size >= written, size - written < len(chunk))
    print("content", data == (chunk * (size // len(chunk) + 1))[:size])
    print("free", os.statvfs("/")[3])
    try:
        open("more.txt", "w").write("x" * 3000)
    except OSError as e:
        print("more errno", e.errno)
    os.remove("big.bin")
    try:
        os.remove("more.txt")
    except OSError:
        pass
    print("free again", os.statvfs("/")[3] == free)
    print(open("keep.txt").read())
    ''')


def full_volume_test(oxbow):
    with tempfile.TemporaryDirectory() as tmp:
        image = os.path.join(tmp, "drive.img")
        make_image(image, 128, 12)  # the size of the board's drive
        status, out, err = run_oxbow(oxbow, image, FULL_SCRIPT, tmp)
        check("full volume", (status, out), (0, "errno 28\nsize matches True True\ncontent True\nfree 0\n"
                                              "more errno 28\nfree again True\nnothing may happen to this file\n"))
        check("full volume fsck", fsck(image)[0], 0)


# ---- The image itself -----------------------------------------------------------------------

def image_test(oxbow):
    with tempfile.TemporaryDirectory() as tmp:
        image = os.path.join(tmp, "drive.img")
        make_image(image, 256)
        # While oxbow runs, the image is locked against other writers.
        p = subprocess.Popen([oxbow, "-X", "drive=" + image, "-c", "print('ready'); input(); print('done')"],
                             stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        try:
            check("first user ready", p.stdout.readline(), b"ready\n")
            second = subprocess.run([oxbow, "-X", "drive=" + image, "-c", "print(1)"], capture_output=True,
                                    timeout=TIMEOUT)
            check("second user refused", second.returncode, 2)
            check("second user told", b"in use" in second.stderr, True)
            with open(image, "rb") as f:
                try:
                    fcntl.flock(f, fcntl.LOCK_EX | fcntl.LOCK_NB)
                    locked = False
                except OSError:
                    locked = True
            check("flock held", locked, True)
        finally:
            out, _ = p.communicate(b"\n", timeout=TIMEOUT)
        check("first user", (p.returncode, out), (0, b"done\n"))

        # Images that cannot be used.
        p = subprocess.run([oxbow, "-X", "drive=" + os.path.join(tmp, "missing.img"), "-c", "1"], capture_output=True)
        check("missing image", (p.returncode, b"can't open drive image" in p.stderr), (2, True))
        blank = os.path.join(tmp, "blank.img")
        with open(blank, "wb") as f:
            f.write(bytes(64 * 1024))
        p = subprocess.run([oxbow, "-X", "drive=" + blank, "-c", "1"], capture_output=True)
        check("blank image", (p.returncode, b"no file system" in p.stderr), (2, True))
        p = subprocess.run([oxbow, "-X", "drive=" + tmp, "-c", "1"], capture_output=True)
        check("folder as image", p.returncode, 2)

        # Files left open at the end are closed onto the drive; modules are
        # imported from it, with sys.path as on the board.
        script = ("import os, sys\nos.mkdir('lib')\nopen('lib/m.py', 'w').write('V = 7\\n')\n"
                  "f = open('left.txt', 'w')\nf.write('left open')\nprint(sys.path)\n")
        p = subprocess.run([oxbow, "-X", "drive=" + image, "-c", script], capture_output=True, timeout=TIMEOUT)
        check("left open run", (p.returncode, p.stdout), (0, b"['', '/', '/lib']\n"))
        p = subprocess.run([oxbow, "-X", "drive=" + image, "-c", "import m; print(m.V, open('left.txt').read())"],
                           capture_output=True, timeout=TIMEOUT)
        check("import from the drive", (p.returncode, p.stdout), (0, b"7 left open\n"))
        check("left open fsck", fsck(image)[0], 0)


# ---- storage.erase_filesystem ---------------------------------------------------------------

def erase_test(oxbow):
    """Erasing makes FERNDRIVE afresh with its default entries and ends the
    program (a reset, on the board) with status 0."""
    with tempfile.TemporaryDirectory() as tmp:
        image = os.path.join(tmp, "drive.img")
        make_image(image, 2048, 12)
        script = ("import os, storage\nos.mkdir('old')\nopen('old/x.txt', 'w').write('x')\n"
                  "f = open('open.txt', 'w')\nprint('erasing')\nstorage.erase_filesystem()\nprint('not reached')\n")
        status, out, err = run_oxbow(oxbow, image, script, tmp)
        check("erase run", (status, out), (0, "erasing\n"))
        check("erase fsck", fsck(image)[0], 0)
        env = dict(os.environ, MTOOLS_SKIP_CHECK="1")
        label = subprocess.run(["mlabel", "-s", "-i", image, "::"], capture_output=True, text=True, env=env)
        check("erase label", "FERNDRIVE" in label.stdout, True)
        script = "import os\nprint(sorted(os.listdir('/')), os.listdir('/lib'), open('/code.py').read(), end='')\n"
        status, out, err = run_oxbow(oxbow, image, script, tmp)
        check("erase entries", (status, out),
              (0, "['.Trash-1000', '.Trashes', '.fseventsd', '.metadata_never_index', 'code.py', 'lib', "
                  "'settings.toml'] [] print(\"Hello World!\")\n"))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--oxbow", required=True)
    ap.add_argument("--seeds", type=int, default=3)
    args = ap.parse_args()
    oxbow = os.path.abspath(args.oxbow)
    for fat, kib in ((12, 2048), (16, 16384), (32, 40960)):
        for seed in range(args.seeds):
            model_test(oxbow, fat, kib, seed * 100 + fat)
    full_volume_test(oxbow)
    image_test(oxbow)
    erase_test(oxbow)
    if failures:
        print("\n".join(failures))
        return 1
    print("drive: model, full volume, image and erase checks passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
