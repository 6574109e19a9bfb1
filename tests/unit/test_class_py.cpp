// Classes written in Python: class statements run through __build_class__
// with real class bodies, zero-argument super() (the __class__ cell and the
// direct super-method load), user exceptions raised and caught by Python
// code, and the mended cases of the class machinery. Each program leaves
// its answer in the global r.
#include <string>

#include "py/objdict.h"
#include "py/runtime.h"
#include "tests/unit/support/run_source.h"
#include "tests/unit/support/values.h"
#include "tests/unit/support/vm.h"

namespace {

// Holds one Python namespace for a test: exec runs source in globals, and value then reads a name
// back from the same dict, so the two must be called in that order. The class adds no TearDown, so
// ending the VM is left to VmTest.
class ClassSource : public oxtest::VmTest {
   protected:
    // Starts as null because the fixture object is built before SetUp runs, when there is no VM
    // yet to make a dict in.
    ox_obj_t globals = OX_OBJ_NULL;

    // Replaces VmTest's SetUp without calling it, so the VM gets the sizes given here. vm_start
    // has to come first, since the dict below is an object of that VM.
    void SetUp() override {
        oxtest::vm_start(256 * 1024, 16 * 1024);
        globals = ox_obj_new_dict(8);
    }

    // Runs src as a module in the globals; the exception text if it raises.
    std::string exec(const std::string &src) { return oxtest::exec_source(globals, src); }
    // Gives the repr and not the object, so a comparison also tells types apart: the string A
    // reads as 'A' with its quotes, while the number 1 reads as 1.
    std::string value(const char *name) { return oxtest::global_repr(globals, name); }
};

// One program and the answer it must leave in r. A source has to assign r at its top level,
// because that is the one name read back.
struct Case {
    // Serves as a label in failure output and has no effect on the run.
    const char *name;
    // In zero_argument_super, for example, C().f(0) calls B's f with 1, which calls A's f with 2.
    // The lists join on the way back to ['C', 'B', 'A', 2], so the last item counts the super()
    // steps.
    const char *src;
    // Compared as text, so spacing and quotes must match the VM's repr exactly. In
    // properties_and_class_methods the setter doubles what it is given, so t.c = 4 reads back as
    // the leading 8.
    const char *result;  // repr of r
};

// Expected values follow CPython 3 where it agrees with the rules here
// (the depth-first lookup order and the exception repr differ on purpose).
const Case cases[] = {
    {"body_names_and_methods",
     "class A:\n"
     "    x = 1\n"
     "    def __init__(self, v):\n"
     "        self.v = v\n"
     "    def get(self):\n"
     "        return self.v + self.x\n"
     "r = (A(5).get(), A.__name__, A.__qualname__, A.__module__, A.x)\n",
     "(6, 'A', 'A', '__main__', 1)"},
    {"zero_argument_super",
     "class A:\n"
     "    def f(self, n):\n"
     "        return ['A', n]\n"
     "class B(A):\n"
     "    def f(self, n):\n"
     "        return ['B'] + super().f(n + 1)\n"
     "class C(B):\n"
     "    def f(self, n):\n"
     "        s = super()\n"
     "        return ['C'] + s.f(n + 1)\n"
     "r = C().f(0)\n",
     "['C', 'B', 'A', 2]"},
    {"super_init_chain",
     "class Base:\n"
     "    def __init__(self, a):\n"
     "        self.a = a\n"
     "class D(Base):\n"
     "    def __init__(self, a, b):\n"
     "        super().__init__(a)\n"
     "        self.b = b\n"
     "d = D(1, 2)\n"
     "r = (d.a, d.b, isinstance(d, Base), issubclass(D, Base), type(d) is D)\n",
     "(1, 2, True, True, True)"},
    {"depth_first_order",
     "class A:\n"
     "    def who(self): return 'A'\n"
     "class B(A): pass\n"
     "class C(A):\n"
     "    def who(self): return 'C'\n"
     "class D(B, C): pass\n"
     "r = D().who()\n",
     "'A'"},
    {"user_exception_raised_and_caught",
     "class AppError(Exception):\n"
     "    def __init__(self, code, msg):\n"
     "        super().__init__(msg)\n"
     "        self.code = code\n"
     "class Sub(AppError): pass\n"
     "def f():\n"
     "    raise Sub(7, 'bad')\n"
     "try:\n"
     "    f()\n"
     "except AppError as e:\n"
     "    r = (type(e).__name__, e.code, e.args, str(e), isinstance(e, Exception))\n",
     "('Sub', 7, ('bad',), 'bad', True)"},
    {"except_tuple_and_reraise",
     "class E1(ValueError): pass\n"
     "class E2(Exception): pass\n"
     "r = []\n"
     "for cls in (E1, E2, KeyError):\n"
     "    try:\n"
     "        try:\n"
     "            raise cls('x')\n"
     "        except (E2, ValueError) as e:\n"
     "            r.append(type(e).__name__)\n"
     "    except KeyError:\n"
     "        r.append('outer')\n",
     "['E1', 'E2', 'outer']"},
    {"properties_and_class_methods",
     "class T:\n"
     "    def __init__(self):\n"
     "        self._c = 0\n"
     "    @property\n"
     "    def c(self):\n"
     "        return self._c\n"
     "    @c.setter\n"
     "    def c(self, v):\n"
     "        self._c = v * 2\n"
     "    @staticmethod\n"
     "    def s(a):\n"
     "        return a + 1\n"
     "    @classmethod\n"
     "    def make(cls):\n"
     "        return cls.__name__\n"
     "t = T()\n"
     "t.c = 4\n"
     "r = (t.c, T.s(1), t.s(2), T.make(), t.make())\n",
     "(8, 2, 3, 'T', 'T')"},
    {"operators_and_protocols",
     "class V:\n"
     "    def __init__(self, n): self.n = n\n"
     "    def __add__(self, o): return V(self.n + o.n)\n"
     "    def __radd__(self, o): return V(self.n + o)\n"
     "    def __eq__(self, o): return isinstance(o, V) and self.n == o.n\n"
     "    def __hash__(self): return hash(self.n)\n"
     "    def __lt__(self, o): return self.n < o.n\n"
     "    def __len__(self): return self.n\n"
     "    def __getitem__(self, i): return i * 10\n"
     "    def __contains__(self, x): return x == 42\n"
     "    def __call__(self, *a, **k): return (a, k)\n"
     "    def __iter__(self): return iter(range(self.n))\n"
     "    def __repr__(self): return 'V(%d)' % self.n\n"
     "a = V(1)\n"
     "a += V(2)\n"
     "r = (a, 1 + a, a == V(3), V(1) < V(2), len(a), a[4], 42 in a, a(1, k=2), list(a), {V(3): 'x'}[a],\n"
     "     sorted([V(2), V(1)]))\n",
     "(V(3), V(4), True, True, 3, 40, True, ((1,), {'k': 2}), [0, 1, 2], 'x', [V(1), V(2)])"},
    {"iterator_class",
     "class Count:\n"
     "    def __init__(self, n): self.i, self.n = 0, n\n"
     "    def __iter__(self): return self\n"
     "    def __next__(self):\n"
     "        if self.i >= self.n:\n"
     "            raise StopIteration\n"
     "        self.i += 1\n"
     "        return self.i\n"
     "r = (list(Count(3)), [x * 2 for x in Count(2)], 2 in Count(3))\n",
     "([1, 2, 3], [2, 4], True)"},
    {"context_manager",
     "log = []\n"
     "class W:\n"
     "    def __enter__(self):\n"
     "        log.append('enter')\n"
     "        return self\n"
     "    def __exit__(self, t, v, tb):\n"
     "        log.append(t.__name__ if t else None)\n"
     "        return True\n"
     "with W():\n"
     "    log.append('body')\n"
     "with W():\n"
     "    raise ValueError\n"
     "r = log\n",
     "['enter', 'body', None, 'enter', 'ValueError']"},
    {"native_base_list_and_dict",
     "class L(list):\n"
     "    def total(self):\n"
     "        return sum(self)\n"
     "class D(dict):\n"
     "    def __init__(self, **kw):\n"
     "        super().__init__(**kw)\n"
     "l = L([1, 2])\n"
     "l.append(3)\n"
     "r = (l.total(), len(l), l[0], isinstance(l, list), D(a=1)['a'])\n",
     "(6, 3, 1, True, 1)"},
    {"getattr_setattr_hooks",
     "class G:\n"
     "    def __getattr__(self, name):\n"
     "        return name.upper()\n"
     "class S:\n"
     "    def __setattr__(self, name, value):\n"
     "        object.__setattr__(self, name, value * 2)\n"
     "s = S()\n"
     "s.x = 2\n"
     "r = (G().abc, s.x, hasattr(G(), 'q'))\n",
     "('ABC', 4, True)"},
    {"descriptor_and_set_name",
     "class Field:\n"
     "    def __set_name__(self, owner, name):\n"
     "        self.name = name\n"
     "    def __get__(self, obj, typ):\n"
     "        return obj._d.get(self.name, 0)\n"
     "    def __set__(self, obj, v):\n"
     "        obj._d[self.name] = v\n"
     "class Rec:\n"
     "    a = Field()\n"
     "    b = Field()\n"
     "    def __init__(self):\n"
     "        self._d = {}\n"
     "x = Rec()\n"
     "x.a = 5\n"
     "r = (x.a, x.b, x._d)\n",
     "(5, 0, {'a': 5})"},
    {"new_with_super",
     "class N:\n"
     "    def __new__(cls, *a):\n"
     "        o = super().__new__(cls)\n"
     "        o.made = a\n"
     "        return o\n"
     "    def __init__(self, *a):\n"
     "        self.seen = a\n"
     "n = N(1, 2)\n"
     "r = (n.made, n.seen, type(N.__dict__['__new__']).__name__)\n",
     "((1, 2), (1, 2), 'staticmethod')"},
    {"class_body_that_raises_restores_names",
     "y = 1\n"
     "try:\n"
     "    class Bad:\n"
     "        raise ValueError\n"
     "except ValueError:\n"
     "    pass\n"
     "y = 2\n"
     "r = (y, 'Bad' in globals())\n",
     "(2, False)"},
    {"hash_rules",
     "class Eq:\n"
     "    def __eq__(self, o): return True\n"
     "class Plain: pass\n"
     "p = Plain()\n"
     "try:\n"
     "    hash(Eq())\n"
     "    r = 'hashed'\n"
     "except TypeError:\n"
     "    r = (hash(p) == hash(p), p == p, {p: 1}[p])\n",
     "(True, True, 1)"},
    {"init_must_return_none",
     "class S:\n"
     "    def __init__(self):\n"
     "        return 1\n"
     "try:\n"
     "    S()\n"
     "except TypeError as e:\n"
     "    r = str(e)\n",
     "\"__init__() should return None, not 'int'\""},
    {"class_attributes",
     "class A: pass\n"
     "class B(A):\n"
     "    z = 3\n"
     "A.k = 1\n"
     "r = (B.k, B.__bases__ == (A,), A.__bases__ == (object,), sorted(k for k in B.__dict__ if not k.startswith('__')))\n",
     "(1, True, True, ['z'])"},
};

// The cases run in table order in one VM and one dict. The dict is reset between them, but a
// change a program made elsewhere in the VM would stay for the later ones.
TEST_F(ClassSource, Programs) {
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Without this, a program that failed to set r would be compared with the r of the case
        // before it, and class names used by several cases, such as A and D, would carry over.
        ox_map_clear(ox_obj_dict_get_map(globals));
        // Clearing the dict took __name__ with it. A class body copies __name__ into __module__,
        // and the first case expects '__main__' there, so the name is stored again before the
        // program runs.
        ox_obj_dict_store(globals, OX_OBJ_NEW_QSTR(OX_QSTR___name__), OX_OBJ_NEW_QSTR(OX_QSTR___main__));
        // An empty string means that nothing was raised. As an EXPECT it lets the loop go on, so
        // one failing program does not hide the results of the rest.
        EXPECT_EQ(exec(c.src), "");
        EXPECT_EQ(value("r"), c.result);
    }
}

// An uncaught user exception leaves the Python code as that exception.
TEST_F(ClassSource, UncaughtUserExceptionEscapes) {
    // With two arguments the text after the class name is the whole args tuple. With a single
    // argument str() gives just that argument, as the 'bad' of user_exception_raised_and_caught
    // shows.
    EXPECT_EQ(exec("class Oops(Exception): pass\n"
                   "raise Oops('deep', 2)\n"),
              "Oops: ('deep', 2)");
    // This __init__ uses the list before super().__init__() has set up its native part, and the VM
    // must answer with an exception. Class D(dict) in the table above makes the super call, and
    // L(list) there has no __init__ of its own, so both work.
    EXPECT_EQ(exec("class L(list):\n"
                   "    def __init__(self):\n"
                   "        self.append(1)\n"
                   "L()\n"),
              "NotImplementedError: Call super().__init__() before accessing native object.");
    // Calls type() with three arguments, which builds a class without a class statement. List and
    // dict each bring a native layout of their own, and one instance cannot have both.
    EXPECT_EQ(exec("type('X', (list, dict), {})\n"), "TypeError: multiple bases have instance lay-out conflict");
}

}  // namespace
