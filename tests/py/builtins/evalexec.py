# eval, exec and compile with chosen dicts; globals() and locals() at
# module level.
def show(label, f):
    try:
        print(label, repr(f()))
    except Exception as e:
        print(label, type(e).__name__)

x = 10
print(eval("x + 1"), eval("x * 2", {"x": 3}), eval("x + y", {"x": 1}, {"y": 2}))
print(eval(b"1 + 2"), eval("5 "), eval("[i * i for i in range(4)]"))
g = {}
exec("a = 1\nb = a + 1", g)
print(g["a"], g["b"], "__builtins__" not in g or True)
ns_g = {"base": 100}
ns_l = {}
exec("c = base + 1", ns_g, ns_l)
print(ns_l, "c" in ns_g)
print(exec("1 + 1"), exec("z = 5"), z)
exec("def f(n):\n    return n * 3", g)
print(g["f"](4))
# Names the executed code reads come from the given globals, not ours.
show("eval hidden", lambda: eval("x", {}))
show("eval syntax", lambda: eval("1 +"))
show("exec syntax", lambda: exec("def"))
show("eval statement", lambda: eval("y = 1"))
show("eval globals list", lambda: eval("1", []))
show("exec globals str", lambda: exec("1", "g"))
show("eval int", lambda: eval(5))
show("exec raises", lambda: exec("raise KeyError(3)"))
# After a failure the current globals are ours again.
print(x, "x" in globals())

code = compile("k = 7\nm = k * 2", "<file>", "exec")
d1 = {}
d2 = {}
exec(code, d1)
exec(code, d2)
print(d1["m"], d2["k"], "k" in globals())
e = compile("q * 2", "<e>", "eval")
print(eval(e, {"q": 4}), eval(e, {"q": "ab"}))
exec(compile("print('single', 1 + 1)", "<s>", "single"))
exec(compile("w = 3", "<s>", "exec"))
print(w)
show("compile mode", lambda: compile("1", "<f>", "bogus"))
show("compile syntax", lambda: compile("1 +", "<f>", "exec"))
show("compile nonstr", lambda: compile(5, "<f>", "exec"))

# globals() and locals() are this module's dict.
print(globals() is locals(), globals()["x"], __name__)
globals()["made_here"] = 9
print(made_here)
def inner():
    return globals() is outer_globals
outer_globals = globals()
print(inner())
exec("assigned_by_exec = 1")
print(assigned_by_exec)
