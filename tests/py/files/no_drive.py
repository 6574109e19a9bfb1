# The file operations of a VM that has no volume at all (the bare VM
# without a drive): every path names nothing, and each call says so.
import os
import storage


def attempt(label, f, *args):
    try:
        print(label, "->", f(*args))
    except OSError as e:
        print(label, "OSError", e.errno)
    except Exception as e:
        print(label, type(e).__name__, e)


attempt("open", open, "x.txt")
attempt("open w", open, "/x.txt", "w")
attempt("listdir /", os.listdir, "/")
attempt("listdir", os.listdir)
attempt("listdir x", os.listdir, "x")
attempt("mkdir", os.mkdir, "x")
attempt("mkdir /", os.mkdir, "/")
attempt("remove", os.remove, "x")
attempt("rmdir", os.rmdir, "x")
attempt("rename", os.rename, "x", "y")
attempt("stat /", os.stat, "/")
attempt("stat x", os.stat, "x")
attempt("statvfs", os.statvfs, "/")
attempt("utime", os.utime, "x", (0, 0))
attempt("chdir", os.chdir, "x")
attempt("getcwd", os.getcwd)
attempt("getmount", storage.getmount, "/")
attempt("umount", storage.umount, "/")
attempt("remount", storage.remount, "/")
attempt("erase", storage.erase_filesystem)
attempt("import", __import__, "nothing_here")
