# codeop.compile_command on text where CPython and the REPL's test agree.
import codeop

for text in ["1+1", "x = 5", "if x:", "(1,", "[1,\n2", "{'a':", "s = '''a", 's = """a\nb', "def f():",
             "class C:", "while 1:", "for i in x:", "try:", "with a:", "@dec", "x = (1 +\n 2)", "print('(')"]:
    r = codeop.compile_command(text)
    print(repr(text), None if r is None else type(r).__name__)
c = codeop.compile_command("y = 6 * 7", "<mine>", "exec")
g = {}
exec(c, g)
print(g["y"])
