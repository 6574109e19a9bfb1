# drive: 512
# A second volume over a block device written in Python, mounted on a
# directory of the root volume: formatting, mounting, paths that reach it
# however they are spelt, its own write access, and unmounting.
import os
import storage


class RAMBlockDevice:
    def __init__(self, blocks):
        self.data = bytearray(blocks * 512)
        self.reads = self.writes = 0

    def readblocks(self, block, buf):
        self.reads += 1
        buf[:] = self.data[block * 512:block * 512 + len(buf)]

    def writeblocks(self, block, buf):
        self.writes += 1
        self.data[block * 512:block * 512 + len(buf)] = buf

    def ioctl(self, op, arg):
        if op == 4:
            return len(self.data) // 512
        if op == 5:
            return 512


def attempt(label, f, *args):
    try:
        print(label, "->", f(*args))
    except OSError as e:
        print(label, "OSError", e.errno)
    except Exception as e:
        print(label, type(e).__name__, e)


dev = RAMBlockDevice(200)
attempt("mount blank", storage.VfsFat(dev).mount, False, False)
storage.VfsFat.mkfs(dev)
print(dev.writes > 0, dev.data[510:512])
ram = storage.VfsFat(dev)
attempt("missing point", storage.mount, ram, "/ram")
os.mkdir("ram")
storage.mount(ram, "/ram")
print(storage.getmount("/ram") is ram, ram.readonly)
attempt("twice", storage.mount, storage.VfsFat(dev), "/ram")
os.mkdir("/ram/sub")
attempt("below a mount", storage.mount, storage.VfsFat(dev), "/ram/sub")

# However the path is spelt, it reaches the mounted volume.
for path in ("/ram/a.txt", "//ram/b.txt", "/./ram/c.txt", "/ram//sub/../d.txt", "ram/e.txt", "/ram/sub/../../ram/f.txt"):
    with open(path, "w") as f:
        f.write(path)
print(sorted(os.listdir("/ram")), os.listdir("/"))
print(sorted(ram.ilistdir("/")))
print(open("/ram/b.txt").read(), os.stat("//ram/c.txt")[6])
os.chdir("/ram/sub")
print(os.getcwd(), sorted(os.listdir("..")))
with open("here.txt", "w") as f:
    f.write("in sub")
print(open("/ram/sub/here.txt").read())
os.chdir("/")

# Each volume keeps its own write access; a rename never crosses volumes.
attempt("rename across", os.rename, "/ram/a.txt", "/a.txt")
attempt("mkdir on point", os.mkdir, "/ram")
storage.remount("/ram", readonly=True)
attempt("write on ram", open, "/ram/g.txt", "w")
with open("/root.txt", "w") as f:
    f.write("root still writes")
storage.remount("/ram", readonly=False)
print(ram.statvfs("/")[0], ram.label)
ram.label = "RAMDISK"
print(ram.label)

# Unmounting by path or object; the directory beneath shows again.
storage.umount("/ram")
print(os.listdir("/ram"))
attempt("umount again", storage.umount, "/ram")
storage.mount(ram, "/ram", readonly=True)
print(ram.readonly, sorted(os.listdir("/ram")))
storage.umount(ram)
print(os.listdir("/ram"))

# The files are in the device's bytes: a fresh object over it finds them.
again = storage.VfsFat(dev)
print(sorted(name for name, kind, inode, size in again.ilistdir("/")), again.label)
print(open("/root.txt").read())

# A device whose methods fail or raise reports that, and the volume stays
# usable once the device works again.
class Flaky(RAMBlockDevice):
    fail = None

    def readblocks(self, block, buf):
        if self.fail == "raise":
            raise ValueError("device gone")
        if self.fail == "code":
            return -5
        return super().readblocks(block, buf)


flaky = Flaky(100)
storage.VfsFat.mkfs(flaky)
vol = storage.VfsFat(flaky)
os.mkdir("/flaky")
storage.mount(vol, "/flaky")
with open("/flaky/x.txt", "w") as f:
    f.write("x")
flaky.fail = "raise"
attempt("read raises", lambda: open("/flaky/x.txt").read())
flaky.fail = "code"
attempt("read fails", lambda: open("/flaky/x.txt").read())
flaky.fail = None
print(open("/flaky/x.txt").read())
storage.umount("/flaky")
