# drive: 512
# The file system's own rules, where CPython has nothing to compare: the
# virtual root, the current directory as an absolute path, write access
# and its switch, the built-in volume, time stamps and refused arguments.
import os
import storage

def attempt(label, f, *args):
    try:
        r = f(*args)
        print(label, "->", r)
    except OSError as e:
        print(label, "OSError", e.errno)
    except Exception as e:
        print(label, type(e).__name__, e)

vfs = storage.getmount("/")
print(type(vfs).__name__, vfs.readonly, repr(vfs.label))
print(os.getcwd(), os.stat("/"), vfs.stat("/"), vfs.stat(""))
os.mkdir("lib")
os.chdir("lib")
print(os.getcwd())
os.chdir("..")
print(os.getcwd())
os.chdir("/lib/../lib/.")
print(os.getcwd())
print(sorted(os.listdir("..")), os.listdir())
os.chdir("/")
attempt("mkdir /", os.mkdir, "/")
attempt("remount /lib", storage.remount, "/lib")
attempt("getmount /lib", storage.getmount, "/lib")
attempt("umount /", storage.umount, "/")
attempt("umount vfs", storage.umount, vfs)
attempt("umount /lib", storage.umount, "/lib")
attempt("mount on /", storage.mount, vfs, "/")
attempt("mount not a VfsFat", storage.mount, 1, "/lib")
attempt("open bad mode", open, "x", "rw")
attempt("open int path", open, 3)
attempt("open null", open, "a\0b", "w")
attempt("encoding", open, "x", "w", -1, "latin-1")
attempt("newline", lambda: open("x", "w", newline="\r\n"))
print(os.listdir("/"))
attempt("map_file", storage.map_file)
attempt("erase extended", storage.erase_filesystem, True)

# Write access: after remount(readonly=True) Python may only read.
with open("f.txt", "w") as f:
    f.write("kept")
storage.remount("/", readonly=True)
print(vfs.readonly)
attempt("open w", open, "f.txt", "w")
attempt("open a", open, "g.txt", "a")
attempt("open r", lambda: open("f.txt").read())
attempt("mkdir", os.mkdir, "d")
attempt("remove", os.remove, "f.txt")
attempt("rename", os.rename, "f.txt", "h.txt")
attempt("utime", os.utime, "f.txt", (0, 0))
try:
    vfs.label = "NEW"
except OSError as e:
    print("label", e)
storage.remount("/", readonly=False)
print(vfs.readonly)
vfs.label = "fern 1"
print(repr(vfs.label))
attempt("bad label", setattr, vfs, "label", "a*b")

# A file open for writing holds the volume: write access cannot change.
f = open("f.txt", "a")
attempt("remount while writing", storage.remount, "/", True)
f.close()
storage.remount("/", False)

# Time stamps: utime sets the modification time from its second value;
# FAT keeps even seconds from 1980 to 2107.
os.utime("f.txt", (1, 1700000000))
print(os.stat("f.txt")[7:])
os.utime("f.txt", (1700000000, 1234567891))
print(os.stat("f.txt")[8])
os.utime("f.txt", (0, -5))
print(os.stat("f.txt")[8])
attempt("utime list", os.utime, "f.txt", [0, 0])
attempt("utime 3", os.utime, "f.txt", (0, 0, 0))
attempt("utime float", os.utime, "f.txt", (0, 1.5))

# Renaming never replaces a directory.
os.mkdir("d1")
attempt("file onto dir", os.rename, "f.txt", "d1")
attempt("dir onto file", os.rename, "d1", "f.txt")
print(sorted(os.listdir()))
st = os.statvfs("/")
print(st[0] == st[1], st[2] > st[3] > 0, st[9])
print(os.stat("f.txt")[6], open("f.txt").read())

# The USB drive switched off and on again: while it is off Python may
# write; on again, the host's write access of before comes back, also when
# it was switched off twice.
storage.remount("/", readonly=True)
print(vfs.readonly)
storage.disable_usb_drive()
print(vfs.readonly)
storage.disable_usb_drive()
storage.enable_usb_drive()
print(vfs.readonly)
storage.remount("/", readonly=False)
storage.unsafe_disable_usb_drive()
storage.enable_usb_drive()
print(vfs.readonly)
