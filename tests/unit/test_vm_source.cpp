// The interpreter end to end: Python source parsed, compiled and run, with
// the results read back from the module's globals. The globals are given
// the few built-in names the programs use, so that the cases depend on the
// parser, compiler and interpreter only.
#include <string>

#include "py/objexcept.h"
#include "py/objlist.h"
#include "py/objrange.h"
#include "py/objtype.h"
#include "py/runtime.h"
#include "py/state.h"
#include "tests/unit/support/run_source.h"
#include "tests/unit/support/values.h"
#include "tests/unit/support/vm.h"

using oxtest::repr;

namespace {

// One row of a program table. The tables are constant arrays of string literals, so the pointers
// stay valid for the whole run and expect_results can deduce the row count from the array type. A
// row is added without touching any count.
struct Case {
    // Printed after a failed comparison. The programs in a table share one test, so this is what
    // tells which of them went wrong.
    const char *name;
    // A whole module, written as adjacent literals that the C++ compiler joins. Each Python line
    // therefore needs its own \n; without it two statements would run together on one line. The
    // program has to assign the global r before it ends.
    const char *src;
    // Compared as exact text, so spacing, quotes and element order count: a one-element tuple is
    // ('x',) and a string result keeps its quotes, as in 'ValueError'.
    const char *result;  // repr of the global r
};

// The test framework builds a new fixture object for each TEST_F and calls SetUp on it, so no test
// sees another's globals. Within one table the programs do share them: functions and variables a
// program defines stay visible to the rows after it, and only r is cleared in between.
class VmSource : public oxtest::VmTest {
   protected:
    // The namespace the programs run in and the place results are read from. It is null until
    // SetUp fills it, so no helper below may be used earlier.
    ox_obj_t globals = OX_OBJ_NULL;

    // The order matters: the VM is started first, because the dicts and interned names made
    // afterwards need it. The override dict is filled next and installed last.
    void SetUp() override {
        oxtest::vm_start(256 * 1024, 16 * 1024);
        // Starts empty. The built-in names go into a separate dict, so a program that assigns one
        // of them at module level stores it here and leaves the built-in entry as it was.
        globals = ox_obj_new_dict(8);
        // Pairs a Python name with the address of the object it stands for. The pointer is untyped
        // because the table mixes type objects with function objects.
        struct Builtin {
            const char *name;
            const void *obj;
        };
        // The entries are the addresses of the runtime's own objects, not copies. An except clause
        // can thus match an error the interpreter raises by itself: 1 // 0 is caught by a handler
        // that looks up ZeroDivisionError here.
        const Builtin builtins[] = {
            {"ValueError", &ox_type_ValueError},
            {"TypeError", &ox_type_TypeError},
            {"KeyError", &ox_type_KeyError},
            {"IndexError", &ox_type_IndexError},
            {"RuntimeError", &ox_type_RuntimeError},
            {"StopIteration", &ox_type_StopIteration},
            {"GeneratorExit", &ox_type_GeneratorExit},
            {"ZeroDivisionError", &ox_type_ZeroDivisionError},
            {"NameError", &ox_type_NameError},
            {"Exception", &ox_type_Exception},
            {"range", &ox_type_range},
            {"list", &ox_type_list},
            {"next", &ox_builtin_next_obj},
            {"object", &ox_type_object},
            {"super", &ox_type_super},
            {"__build_class__", &ox_builtin___build_class___obj},
        };
        // The names go in the builtins override dict, which global lookup
        // and the class statement consult.
        ox_obj_t override = ox_obj_new_dict(16);
        for (const Builtin &b : builtins) {
            // The key is an interned string object, the same form the lookups of r and e use
            // further down.
            ox_obj_dict_store(override, OX_OBJ_NEW_QSTR(oxtest::q(b.name)), OX_OBJ_FROM_PTR(b.obj));
        }
        // The state field holds a plain dict pointer, not an object reference, hence the
        // unwrapping and the cast. The cast is valid because override was made by ox_obj_new_dict
        // just above.
        OX_STATE_VM(ox_module_builtins_override_dict) = static_cast<ox_obj_dict_t *>(OX_OBJ_TO_PTR(override));
    }

    // Runs src as a module in the globals; the exception text if it raises.
    std::string exec(const std::string &src) { return oxtest::exec_source(globals, src); }
    std::string value(const char *name) { return oxtest::global_repr(globals, name); }
    // Runs each program and compares the repr of the global r it leaves.
    template <size_t N>
    void expect_results(const Case (&programs)[N]) {
        // Programs run in table order. The checks inside are EXPECT, not ASSERT, so one failing
        // program does not keep the later ones from running.
        for (const Case &k : programs) {
            // Removes the r of the previous program. Otherwise a program that raised before
            // assigning r would be judged on an old value, and could even pass this check if the
            // two results were equal. On the first pass there is no r yet, and the if-found mode
            // makes the call do nothing.
            ox_map_lookup(ox_obj_dict_get_map(globals), OX_OBJ_NEW_QSTR(oxtest::q("r")), OX_MAP_LOOKUP_REMOVE_IF_FOUND);
            // An empty string means that the program ended without an uncaught exception;
            // otherwise the failure message shows the exception text.
            EXPECT_EQ(exec(k.src), "") << k.name;
            EXPECT_EQ(value("r"), k.result) << k.name;
        }
    }
};


// Expected values follow CPython 3 for the same programs.
const Case cases[] = {
    {"arith", "r = (1 + 2 * 3, 7 // 2, -7 % 3, 2 ** 10)", "(7, 3, 2, 1024)"},
    {"locals_and_defaults",
     "def f(a, b=10, *args, k=1, **kw):\n"
     "    return (a, b, args, k, kw)\n"
     "r = [f(1), f(1, 2, 3), f(1, k=5, z=6)]\n",
     "[(1, 10, (), 1, {}), (1, 2, (3,), 1, {}), (1, 10, (), 5, {'z': 6})]"},
    {"closure_counter",
     "def make():\n"
     "    n = 0\n"
     "    def inc(step=1):\n"
     "        nonlocal n\n"
     "        n += step\n"
     "        return n\n"
     "    return inc\n"
     "c = make()\n"
     "c(); c(); r = c(5)\n",
     "7"},
    {"for_loop_break_else",
     "r = []\n"
     "for i in range(10):\n"
     "    if i == 3:\n"
     "        continue\n"
     "    if i == 6:\n"
     "        break\n"
     "    r.append(i)\n"
     "else:\n"
     "    r.append('else')\n",
     "[0, 1, 2, 4, 5]"},
    {"while_else",
     "i = 0\n"
     "r = []\n"
     "while i < 3:\n"
     "    i += 1\n"
     "else:\n"
     "    r.append(i)\n",
     "[3]"},
    {"try_except_else_finally",
     "r = []\n"
     "for x in [0, 1]:\n"
     "    try:\n"
     "        y = 1 // x\n"
     "    except ZeroDivisionError as e:\n"
     "        r.append('zde')\n"
     "    else:\n"
     "        r.append('else')\n"
     "    finally:\n"
     "        r.append('fin')\n",
     "['zde', 'fin', 'else', 'fin']"},
    {"return_in_finally",
     "def f():\n"
     "    try:\n"
     "        return 1\n"
     "    finally:\n"
     "        return 2\n"
     "def g(log):\n"
     "    try:\n"
     "        return 'body'\n"
     "    finally:\n"
     "        log.append('fin')\n"
     "log = []\n"
     "r = (f(), g(log), log)\n",
     "(2, 'body', ['fin'])"},
    {"break_through_finally",
     "r = []\n"
     "for i in range(5):\n"
     "    try:\n"
     "        if i == 2:\n"
     "            break\n"
     "    finally:\n"
     "        r.append(i)\n"
     "r.append('after')\n",
     "[0, 1, 2, 'after']"},
    {"continue_through_finally_in_nested_loops",
     "r = []\n"
     "for i in range(2):\n"
     "    for j in range(3):\n"
     "        try:\n"
     "            if j == 1:\n"
     "                continue\n"
     "            r.append((i, j))\n"
     "        finally:\n"
     "            r.append('f')\n",
     "[(0, 0), 'f', 'f', (0, 2), 'f', (1, 0), 'f', 'f', (1, 2), 'f']"},
    {"context_chaining",
     "try:\n"
     "    try:\n"
     "        raise ValueError('a')\n"
     "    except ValueError:\n"
     "        raise TypeError('b')\n"
     "except TypeError as e:\n"
     "    r = (e.args, e.__context__.args, e.__cause__)\n",
     "(('b',), ('a',), None)"},
    {"raise_from",
     "try:\n"
     "    raise KeyError('k') from IndexError('i')\n"
     "except KeyError as e:\n"
     "    r = (e.__cause__.args, e.__suppress_context__)\n",
     "(('i',), True)"},
    {"bare_raise_reraises",
     "def f():\n"
     "    try:\n"
     "        raise ValueError('x')\n"
     "    except ValueError:\n"
     "        raise\n"
     "try:\n"
     "    f()\n"
     "except ValueError as e:\n"
     "    r = e.args\n",
     "('x',)"},
    {"generator_send_and_return",
     "def g():\n"
     "    x = yield 1\n"
     "    y = yield x + 1\n"
     "    return y * 2\n"
     "it = g()\n"
     "a = next(it)\n"
     "b = it.send(10)\n"
     "try:\n"
     "    it.send(4)\n"
     "except StopIteration as e:\n"
     "    c = e.args\n"
     "r = (a, b, c)\n",
     "(1, 11, (8,))"},
    {"yield_from",
     "def inner():\n"
     "    yield 1\n"
     "    yield 2\n"
     "    return 'done'\n"
     "def outer():\n"
     "    v = yield from inner()\n"
     "    yield v\n"
     "    yield from [7, 8]\n"
     "r = list(outer())\n",
     "[1, 2, 'done', 7, 8]"},
    {"generator_close_runs_finally",
     "log = []\n"
     "def g():\n"
     "    try:\n"
     "        yield 1\n"
     "    finally:\n"
     "        log.append('closed')\n"
     "it = g()\n"
     "next(it)\n"
     "it.close()\n"
     "r = log\n",
     "['closed']"},
    {"comprehensions",
     "r = ([x * x for x in range(4)], {x: x + 1 for x in range(2)}, {x % 2 for x in range(5)},"
     " list(x for x in range(3)))\n",
     "([0, 1, 4, 9], {0: 1, 1: 2}, {0, 1}, [0, 1, 2])"},
    {"unpacking",
     "a, (b, c), *d = 1, (2, 3), 4, 5\n"
     "r = (a, b, c, d)\n",
     "(1, 2, 3, [4, 5])"},
    {"star_calls",
     "def f(*a, **k):\n"
     "    return (a, k['x'], k['y'], count_keys(k))\n"
     "def count_keys(d):\n"
     "    n = 0\n"
     "    for key in d:\n"
     "        n += 1\n"
     "    return n\n"
     "r = f(1, *[2, 3], x=4, **{'y': 5})\n",
     "((1, 2, 3), 4, 5, 2)"},
    {"slices",
     "l = [0, 1, 2, 3, 4]\n"
     "l[1:3] = ['a']\n"
     "r = (l, l[::-1], range(10)[2:8:3])\n",
     "([0, 'a', 3, 4], [4, 3, 'a', 0], range(2, 8, 3))"},
    {"unbound_local",
     "def f():\n"
     "    try:\n"
     "        y = x\n"
     "    except NameError as e:\n"
     "        return e.args\n"
     "    x = 1\n"
     "r = f()\n",
     "('local variable referenced before assignment',)"},
    {"boolean_operators",
     "r = (0 or 'a', 1 and 0, not 0, 1 < 2 < 3, 3 < 2 < 1, None is None, 1 in [1], 2 not in [1])\n",
     "('a', 0, True, True, False, True, True, True)"},
    {"break_and_continue_in_handlers",
     "r = []\n"
     "for i in range(3):\n"
     "    try:\n"
     "        raise ValueError(i)\n"
     "    except ValueError as e:\n"
     "        r.append(e.args[0])\n"
     "        if i == 0:\n"
     "            continue\n"
     "        break\n"
     "x = 0\n"
     "while True:\n"
     "    try:\n"
     "        x += 1\n"
     "        if x > 3:\n"
     "            break\n"
     "    finally:\n"
     "        if x == 2:\n"
     "            continue\n"
     "r.append(x)\n",
     "[0, 1, 4]"},
    {"return_from_loop_inside_finally",
     "def g():\n"
     "    try:\n"
     "        pass\n"
     "    finally:\n"
     "        for i in range(2):\n"
     "            try:\n"
     "                return i\n"
     "            finally:\n"
     "                pass\n"
     "r = g()\n",
     "0"},
    {"nested_functions_and_globals",
     "g = 1\n"
     "def setg():\n"
     "    global g\n"
     "    g = 2\n"
     "setg()\n"
     "r = g\n",
     "2"},
};

// Programs with classes (the class statement, methods, super and special
// methods reached from the interpreter).
const Case class_cases[] = {
    {"with_statement",
     "log = []\n"
     "class CM:\n"
     "    def __init__(self, swallow):\n"
     "        self.swallow = swallow\n"
     "    def __enter__(self):\n"
     "        log.append('enter')\n"
     "        return self\n"
     "    def __exit__(self, t, v, tb):\n"
     "        log.append(t)\n"
     "        return self.swallow\n"
     "with CM(True) as c:\n"
     "    raise ValueError\n"
     "def f():\n"
     "    with CM(False):\n"
     "        return 'ret'\n"
     "x = f()\n"
     "try:\n"
     "    with CM(False):\n"
     "        raise KeyError\n"
     "except KeyError:\n"
     "    log.append('outside')\n"
     "r = (x, log == ['enter', ValueError, 'enter', None, 'enter', KeyError, 'outside'])\n",
     "('ret', True)"},
    {"methods_and_super",
     "class A:\n"
     "    def __init__(self, v):\n"
     "        self.v = v\n"
     "    def get(self):\n"
     "        return self.v\n"
     "class B(A):\n"
     "    def get(self):\n"
     "        return super().get() * 10\n"
     "b = B(4)\n"
     "m = b.get\n"
     "r = (b.get(), m(), b.v)\n",
     "(40, 40, 4)"},
    {"user_iterator_stop_iteration",
     "class It:\n"
     "    def __init__(self):\n"
     "        self.n = 0\n"
     "    def __iter__(self):\n"
     "        return self\n"
     "    def __next__(self):\n"
     "        self.n += 1\n"
     "        if self.n > 3:\n"
     "            raise StopIteration\n"
     "        return self.n\n"
     "r = [x for x in It()]\n",
     "[1, 2, 3]"},
};

// The exception an error records as the one whose handling it interrupted
// (__context__): from the handlers of its own frame, including the one it
// leaves, or from where it was first raised, never replaced on the way out;
// a chain that would loop back is cut.
const Case context_cases[] = {
    {"operation_in_except",
     "try:\n"
     "    try:\n"
     "        raise ValueError\n"
     "    except ValueError:\n"
     "        1 // 0\n"
     "except ZeroDivisionError as e:\n"
     "    r = type(e.__context__).__name__\n",
     "'ValueError'"},
    {"operation_in_finally",
     "try:\n"
     "    try:\n"
     "        raise ValueError\n"
     "    finally:\n"
     "        [][1]\n"
     "except IndexError as e:\n"
     "    r = type(e.__context__).__name__\n",
     "'ValueError'"},
    {"callee_raises_in_handler",
     "def g():\n"
     "    1 // 0\n"
     "try:\n"
     "    try:\n"
     "        raise ValueError\n"
     "    except ValueError:\n"
     "        g()\n"
     "except ZeroDivisionError as e:\n"
     "    r = type(e.__context__).__name__\n",
     "'ValueError'"},
    {"context_from_callee_kept",
     "def f():\n"
     "    try:\n"
     "        raise KeyError\n"
     "    except KeyError:\n"
     "        raise TypeError\n"
     "try:\n"
     "    raise ValueError\n"
     "except ValueError:\n"
     "    try:\n"
     "        f()\n"
     "    except TypeError as e:\n"
     "        r = type(e.__context__).__name__\n",
     "'KeyError'"},
    {"loop_cut",
     "try:\n"
     "    try:\n"
     "        raise ValueError(1)\n"
     "    except ValueError as a:\n"
     "        try:\n"
     "            raise KeyError(2)\n"
     "        except KeyError:\n"
     "            raise a\n"
     "except ValueError as e:\n"
     "    r = (e.args, e.__context__.args, e.__context__.__context__)\n",
     "((1,), (2,), None)"},
    {"handled_before_is_not_context",
     "try:\n"
     "    raise ValueError\n"
     "except ValueError:\n"
     "    pass\n"
     "try:\n"
     "    1 // 0\n"
     "except ZeroDivisionError as e:\n"
     "    r = e.__context__\n",
     "None"},
    {"stop_iteration_in_generator_is_the_cause",
     "def g():\n"
     "    yield 1\n"
     "    raise StopIteration(5)\n"
     "try:\n"
     "    list(g())\n"
     "except RuntimeError as e:\n"
     "    r = (type(e.__cause__).__name__, e.__cause__.args)\n",
     "('StopIteration', (5,))"},
};

// In with_statement the comparison is done in Python, so the expected text needs no repr of a
// class. The log gets 'enter', ValueError from the block whose __exit__ returns True and swallows
// the error, then 'enter', None from the return inside f, then 'enter', KeyError, and 'outside'
// because False lets the error through.
TEST_F(VmSource, ProgramsWithClasses) { expect_results(class_cases); }
// Several rows pin down control flow through finally. In break_and_continue_in_handlers the for
// loop appends 0, continues, appends 1 and breaks; the while loop then continues from its finally
// at x == 2 and breaks at x == 4, giving [0, 1, 4]. In generator_send_and_return, next gives 1,
// send(10) gives 10 + 1 = 11, and send(4) ends the generator with 4 * 2 = 8 carried by
// StopIteration.
TEST_F(VmSource, Programs) { expect_results(cases); }
// In loop_cut, KeyError(2) is raised while ValueError(1) is handled, so its context is that
// ValueError. Raising the ValueError again makes the KeyError its context, which would close a
// circle; the link from KeyError back is dropped, hence the final None.
TEST_F(VmSource, ExceptionContexts) { expect_results(context_cases); }

// An uncaught error carries one traceback entry per frame, innermost first,
// with the source name, line and function name.
TEST_F(VmSource, TracebackEntriesPerFrame) {
    std::string src =
        "def inner():\n"
        "    return 1 // 0\n"
        "def outer():\n"
        "    return inner()\n"
        "outer()\n";
    // Uses run_source instead of exec because the exception object itself is needed, not just its
    // text. The last argument is the source name that shows up in each entry.
    ox_obj_t exc = oxtest::run_source(globals, src, "prog.py");
    // ASSERT, since everything below reads from the exception.
    ASSERT_NE(exc, OX_OBJ_NULL);
    EXPECT_EQ(oxtest::exc_text(exc), "ZeroDivisionError: division by zero");
    size_t n;
    size_t *v;
    // Fills n and v. The traceback is a flat array in which n counts words, not entries, and each
    // entry takes three of them: source name, line, function name.
    ox_obj_exception_get_traceback(exc, &n, &v);
    // Three frames times three words. This has to stop the test on failure, because the loop reads
    // v[i + 1] and v[i + 2] and relies on n being a multiple of three.
    ASSERT_EQ(n, 9u);
    std::string got;
    for (size_t i = 0; i < n; i += 3) {
        // The first and third words are interned string ids and go through qstr_str, while the
        // middle one is a plain number. The first round appends "prog.py:2:inner ".
        got += std::string(qstr_str(v[i])) + ":" + std::to_string(v[i + 1]) + ":" + qstr_str(v[i + 2]) + " ";
    }
    // The space at the end belongs to the expected text, as each entry is followed by one. Code
    // outside any function is reported as <module>.
    EXPECT_EQ(got, "prog.py:2:inner prog.py:4:outer prog.py:5:<module> ");
}

// A bare raise in a loop adds no entry for the re-raise.
TEST_F(VmSource, ReraiseAddsNoEntry) {
    // The exception is created once, before the loop, so all three passes add to the traceback of
    // the same object. The outer handler absorbs it each time, which is why the program ends
    // without an error. The handlers take no "as e", because Python unbinds such a name when the
    // handler ends and e must still exist afterwards.
    EXPECT_EQ(exec("e = ValueError()\n"
                   "for i in range(3):\n"
                   "    try:\n"
                   "        try:\n"
                   "            raise e\n"
                   "        except ValueError:\n"
                   "            raise\n"
                   "    except ValueError:\n"
                   "        pass\n"),
              "");
    // Exec hands back only text, so the exception object is fetched from the globals by name.
    ox_obj_t e = ox_obj_dict_get(globals, OX_OBJ_NEW_QSTR(oxtest::q("e")));
    size_t n;
    size_t *v;
    ox_obj_exception_get_traceback(e, &n, &v);
    // Three passes with one three-word entry each make 9. If the bare raise added an entry as
    // well, the count would be 18.
    EXPECT_EQ(n, 9u);  // one entry per raise statement run, none for the re-raises
}

}  // namespace
