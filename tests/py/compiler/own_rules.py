# Where this system's compiler rules differ from CPython on purpose.
# A for loop over the name range called with plain arguments is compiled as
# a counter loop, whatever the name is bound to.
def shadow():
    range = lambda *a: ["shadowed"]
    out = []
    for v in range(3):
        out.append(v)
    return out, range(3)
print(shadow())

# Only names, subscripts, attributes and parenthesised tuples of them can
# be deleted; a list display is not a deletion target.
for src in ("del [a]", "del a, (b, c[0]), d.e"):
    try:
        compile(src, "<s>", "exec")
        print("compiled")
    except SyntaxError as e:
        print(type(e).__name__, e.args[0])

# Decorators are dotted names with an optional call, not any expression.
try:
    compile("@a[0]\ndef f(): pass", "<s>", "exec")
except SyntaxError as e:
    print(type(e).__name__, e.args[0])

# __aexit__ receives no traceback object.
class A:
    async def __aenter__(self):
        pass
    async def __aexit__(self, t, v, tb):
        print("aexit", t.__name__, v.args, tb)
        return True
async def co():
    async with A():
        raise ValueError(1)
try:
    co().send(None)
except StopIteration:
    print("done")
