# Names assigned into builtins, a replaced __import__ and __build_class__,
# and exec/eval with their own globals and locals.
import builtins
builtins.assigned_name = 5
print(assigned_name)
def shadow():
    assigned_name = 'local'
    return assigned_name
print(shadow(), assigned_name)
del builtins.assigned_name
try:
    assigned_name
except NameError:
    print('NameError after del')

orig_import = builtins.__import__
def my_import(name, globals=None, locals=None, fromlist=(), level=0):
    print('importing', name, fromlist, level)
    return orig_import(name, globals, locals, fromlist, level)
builtins.__import__ = my_import
import sys
from sys import path
builtins.__import__ = orig_import
import sys

orig_build = builtins.__build_class__
def my_build(func, name, *bases, **kw):
    print('building', name, len(bases))
    return orig_build(func, name, *bases, **kw)
builtins.__build_class__ = my_build
class A:
    pass
class B(A):
    pass
builtins.__build_class__ = orig_build
class C:
    pass
print(B.__name__, issubclass(B, A), C.__name__)

g = {}
exec('x = 1\ndef f():\n    return x + 1\ny = f()', g)
print(g['y'], g['x'], 'y' in globals())
l = {}
exec('a = x + 1', g, l)
print(l, 'a' in g)
print(eval('x + 40', g), eval('q * 2', {}, {'q': 3}), eval('len([1, 2])'))
try:
    exec('1 // 0', {})
except ZeroDivisionError:
    print('ZeroDivisionError')
try:
    eval('(')
except SyntaxError:
    print('SyntaxError')
code = compile('z = 7', 'src', 'exec')
exec(code, g)
print(g['z'], __name__, 'code' in globals())
