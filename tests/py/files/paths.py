# drive: 512
# The os path operations against CPython, with relative paths only.
import os

def attempt(name, *args):
    try:
        r = getattr(os, name)(*args)
        print(name, args, "->", r if r is not None else "ok")
    except OSError as e:
        print(name, args, "errno", e.errno)

print(os.listdir())
os.mkdir("lib")
os.mkdir("lib/sub")
os.mkdir("a directory with a long name")
with open("lib/one.txt", "w") as f:
    f.write("1")
with open("a directory with a long name/Äpfel und Birnen.txt", "w") as f:
    f.write("äpfel")
print(sorted(os.listdir()), sorted(os.listdir(".")), sorted(os.listdir("lib")))
print(sorted(os.listdir("a directory with a long name")))
print(sorted(os.listdir(b"lib")))
attempt("mkdir", "lib")
attempt("mkdir", "nowhere/new")
attempt("listdir", "nowhere")
attempt("remove", "lib")
attempt("remove", "lib/missing")
attempt("rmdir", "lib/one.txt")
attempt("rmdir", "lib/missing")
attempt("rename", "lib/missing", "x")
st = os.stat("lib")
print(st[0] & 0o170000 == 0o040000, os.stat("lib/one.txt")[0] & 0o170000 == 0o100000, os.stat("lib/one.txt")[6])
attempt("stat", "missing")
attempt("stat", "lib/missing/deeper")

# Renames: a file onto a new name, into another directory, onto an
# existing file (which it replaces); a directory onto a new name.
os.rename("lib/one.txt", "lib/two.txt")
os.rename("lib/two.txt", "lib/sub/two.txt")
with open("other.txt", "w") as f:
    f.write("other file")
os.rename("other.txt", "lib/sub/two.txt")
print(open("lib/sub/two.txt").read(), sorted(os.listdir()))
os.rename("lib/sub", "lib/moved")
print(sorted(os.listdir("lib")), os.listdir("lib/moved"))

# Paths with "." and "..", and a changed current directory.
print(sorted(os.listdir("lib/moved/..")), sorted(os.listdir("./lib/./moved")))
os.chdir("lib")
print(sorted(os.listdir()), sorted(os.listdir("..")))
with open("moved/../here.txt", "w") as f:
    f.write("here")
os.chdir("..")
print(open("lib/here.txt").read())
print(sorted(os.listdir("lib")))

# Opening a directory, and removing what is in the way.
for mode in ("r", "w", "a"):
    try:
        open("lib", mode)
    except OSError as e:
        print("open dir", mode, e.errno)
os.remove("lib/moved/two.txt")
os.rmdir("lib/moved")
os.remove("lib/here.txt")
print(sorted(os.listdir("lib")))
