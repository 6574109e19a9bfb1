// The .oxb writer of oxb-cross: programs compiled by the firmware's compiler,
// written, loaded back by the firmware's loader and compared with the
// compiler's own tree (code blocks, qstrs, constants) and by running both;
// the file's header and qstr forms; float texts; the code length rule; and
// the modules the writer must refuse.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "py/bc.h"
#include "py/compile.h"
#include "py/emitglue.h"
#include "py/gc.h"
#include "py/lexer.h"
#include "py/objcomplex.h"
#include "py/objdict.h"
#include "py/objexcept.h"
#include "py/objfun.h"
#include "py/objlist.h"
#include "py/objtuple.h"
#include "py/parse.h"
#include "py/parsenum.h"
#include "py/persistentcode.h"
#include "py/qstr.h"
#include "py/runtime.h"
#include "py/state.h"
#include "tests/unit/support/values.h"
#include "tests/unit/support/vm.h"
#include "tools/oxbcross/oxb_writer.h"

using Bytes = std::vector<uint8_t>;
using oxtest::repr;

namespace {

// ---- Reading a written file back ----------------------------------------------

size_t read_uint(const Bytes &d, size_t *at) {
    size_t v = 0;
    uint8_t b;
    do {
        b = d.at((*at)++);
        v = (v << 7) | (b & 0x7f);
    } while (b & 0x80);
    return v;
}

// The table sizes of a file and its qstr entries as written (the raw uint,
// and the text for text entries).
struct FileTables {
    size_t n_qstr = 0;
    size_t n_obj = 0;
    std::vector<size_t> qstr_entries;
    std::vector<std::string> qstr_texts;
};

FileTables read_tables(const Bytes &d) {
    FileTables t;
    size_t at = 4;
    t.n_qstr = read_uint(d, &at);
    t.n_obj = read_uint(d, &at);
    for (size_t i = 0; i < t.n_qstr; ++i) {
        size_t v = read_uint(d, &at);
        t.qstr_entries.push_back(v);
        std::string text;
        if ((v & 1) == 0) {
            text.assign(reinterpret_cast<const char *>(d.data() + at), v >> 1);
            at += (v >> 1) + 1;
        }
        t.qstr_texts.push_back(text);
    }
    return t;
}

// Whether two constants are the same: type, value, and the sign of every
// float (0.0 and -0.0 differ), tuples item by item.
bool same_const(ox_obj_t a, ox_obj_t b) {
    if (ox_obj_get_type(a) != ox_obj_get_type(b)) {
        return false;
    }
    if (ox_obj_is_exact_type(a, &ox_type_tuple)) {
        size_t na, nb;
        ox_obj_t *ia, *ib;
        ox_obj_tuple_get(a, &na, &ia);
        ox_obj_tuple_get(b, &nb, &ib);
        if (na != nb) {
            return false;
        }
        for (size_t i = 0; i < na; ++i) {
            if (!same_const(ia[i], ib[i])) {
                return false;
            }
        }
        return true;
    }
    if (ox_obj_is_float(a)) {
        return ox_obj_word(a) == ox_obj_word(b);
    }
    if (ox_obj_is_exact_type(a, &ox_type_complex)) {
        float ar, ai, br, bi;
        ox_obj_complex_get(a, &ar, &ai);
        ox_obj_complex_get(b, &br, &bi);
        return std::bit_cast<uint32_t>(ar) == std::bit_cast<uint32_t>(br) &&
               std::bit_cast<uint32_t>(ai) == std::bit_cast<uint32_t>(bi);
    }
    return ox_obj_equal(a, b);
}

size_t block_len(const ox_raw_code_t *rc) { return oxbcross::code_block_length(rc->fun_data, gc_nbytes(rc->fun_data)); }

// The child count a code block refers to (the highest MAKE_* index + 1).
size_t used_children(const ox_raw_code_t *rc) {
    ox_bc_prelude_t p;
    ox_bc_prelude_decode(rc->fun_data, &p);
    const byte *end = rc->fun_data + block_len(rc);
    size_t n = 0;
    for (const byte *ip = p.opcodes; ip < end; ip += ox_bc_opcode_len(ip)) {
        byte op = *ip;
        if (op == OX_BC_MAKE_FUNCTION || op == OX_BC_MAKE_FUNCTION_DEFARGS || op == OX_BC_MAKE_CLOSURE ||
            op == OX_BC_MAKE_CLOSURE_DEFARGS) {
            const byte *arg = ip + 1;
            n = std::max(n, static_cast<size_t>(ox_decode_uint(&arg)) + 1);
        }
    }
    return n;
}

// The loaded tree is the compiler's: each block byte for byte over its
// length, the flags, the children in order.
void expect_same_tree(const ox_raw_code_t *want, const ox_raw_code_t *got, const std::string &path) {
    ASSERT_EQ(got->kind, OX_CODE_BYTECODE) << path;
    EXPECT_EQ(got->is_generator, want->is_generator) << path;
    EXPECT_EQ(got->is_async, want->is_async) << path;
    size_t len = block_len(want);
    ASSERT_GT(len, 0u) << path;
    ASSERT_EQ(block_len(got), len) << path;
    EXPECT_EQ(Bytes(got->fun_data, got->fun_data + len), Bytes(want->fun_data, want->fun_data + len)) << path;
    size_t n = used_children(want);
    ASSERT_EQ(used_children(got), n) << path;
    for (size_t i = 0; i < n; ++i) {
        expect_same_tree(want->children[i], got->children[i], path + "/" + std::to_string(i));
    }
}

// The traceback of an exception as "file:line:block" entries.
std::string traceback_text(ox_obj_t exc) {
    size_t n;
    size_t *values;
    ox_obj_exception_get_traceback(exc, &n, &values);
    std::string out;
    for (size_t i = 0; i + 2 < n; i += 3) {
        out += std::string(qstr_str(values[i])) + ":" + std::to_string(values[i + 1]) + ":" +
               qstr_str(values[i + 2]) + " ";
    }
    return out;
}

class OxbCross : public ::testing::Test {
   protected:
    void SetUp() override { oxtest::vm_start(2 * 1024 * 1024, 32 * 1024); }
    void TearDown() override { oxtest::vm_stop(); }

    // Compiles src as a module named name; false (with a failure) if it raises.
    bool compile(const std::string &src, ox_compiled_module_t *cm, const char *name = "prog.py") {
        ox_obj_t exc = oxtest::catch_raise([&] {
            ox_lexer_t *lex = ox_lexer_new_from_str_len(qstr_from_str(name), src.data(), src.size(), 0);
            ox_parse_tree_t tree = ox_parse(lex, OX_PARSE_FILE_INPUT);
            ox_compile_to_raw_code(&tree, qstr_from_str(name), false, cm);
        });
        if (exc != OX_OBJ_NULL) {
            ADD_FAILURE() << "compiling raised " << oxtest::exc_text(exc) << "\n" << src;
            return false;
        }
        return true;
    }

    Bytes write(const ox_compiled_module_t &cm) {
        Bytes out;
        std::string error;
        EXPECT_TRUE(oxbcross::write_module(cm, &out, &error)) << error;
        return out;
    }

    // Loads data into a fresh module context; the exception text if it raises.
    std::string load(const Bytes &data, ox_compiled_module_t *cm) {
        auto context = static_cast<ox_module_context_t *>(m_malloc0(sizeof(ox_module_context_t)));
        context->module.base.type = &ox_type_module;
        context->module.globals = static_cast<ox_obj_dict_t *>(OX_OBJ_TO_PTR(ox_obj_new_dict(0)));
        cm->context = context;
        cm->rc = nullptr;
        ox_obj_t exc = oxtest::catch_raise([&] {
            ox_reader_t reader;
            ox_reader_new_mem(&reader, data.data(), data.size(), 0);
            ox_raw_code_load(&reader, cm);
        });
        return exc == OX_OBJ_NULL ? "" : oxtest::exc_text(exc);
    }

    // Runs the module in fresh globals; r's repr, or the exception text and
    // its traceback when it raises.
    std::string run(const ox_compiled_module_t &cm) {
        ox_obj_t globals = ox_obj_new_dict(0);
        cm.context->module.globals = static_cast<ox_obj_dict_t *>(OX_OBJ_TO_PTR(globals));
        ox_obj_t exc = oxtest::catch_raise([&] {
            ox_obj_t fun = ox_make_function_from_proto_fun(cm.rc, cm.context, nullptr);
            nlr_jump_callback_node_globals_locals_t node;
            auto g = static_cast<ox_obj_dict_t *>(OX_OBJ_TO_PTR(globals));
            ox_globals_locals_push(&node, g, g);
            ox_call_function_0(fun);
            ox_globals_locals_pop();
        });
        if (exc != OX_OBJ_NULL) {
            return oxtest::exc_text(exc) + " at " + traceback_text(exc);
        }
        ox_map_elem_t *e = ox_map_lookup(ox_obj_dict_get_map(globals), OX_OBJ_NEW_QSTR(oxtest::q("r")), OX_MAP_LOOKUP);
        return e == nullptr ? "<r unset>" : repr(e->value);
    }

    // The whole trip for one program: compile, write, load, compare the
    // trees and tables, run both; returns what the loaded module gives.
    std::string round_trip(const std::string &src, Bytes *file_out = nullptr) {
        ox_compiled_module_t cm;
        if (!compile(src, &cm)) {
            return "<compile failed>";
        }
        Bytes data = write(cm);
        if (file_out != nullptr) {
            *file_out = data;
        }
        ox_compiled_module_t loaded;
        std::string err = load(data, &loaded);
        EXPECT_EQ(err, "") << src;
        if (!err.empty()) {
            return "<load failed: " + err + ">";
        }
        expect_same_tree(cm.rc, loaded.rc, "module");
        FileTables t = read_tables(data);
        for (size_t i = 0; i < t.n_qstr; ++i) {
            EXPECT_EQ(loaded.context->constants.qstr_table[i], cm.context->constants.qstr_table[i])
                << "qstr " << i << " " << qstr_str(cm.context->constants.qstr_table[i]);
        }
        for (size_t i = 0; i < t.n_obj; ++i) {
            EXPECT_TRUE(same_const(loaded.context->constants.obj_table[i], cm.context->constants.obj_table[i]))
                << "constant " << i << ": " << repr(cm.context->constants.obj_table[i]) << " loaded as "
                << repr(loaded.context->constants.obj_table[i]);
        }
        // A loaded tree writes the same file again.
        EXPECT_EQ(write(loaded), data) << src;
        std::string from_source = run(cm);
        std::string from_file = run(loaded);
        EXPECT_EQ(from_file, from_source) << src;
        return from_file;
    }
};

struct Program {
    const char *name;
    const char *src;
    const char *result;  // repr of r (CPython's, unless the case says otherwise)
};

const Program kPrograms[] = {
    {"ints", "r = (12345678901234567890 * 3, -98765432109876543210, 2 ** 100, 1073741823, -1073741824, 47, 48, -17)",
     "(37037036703703703670, -98765432109876543210, 1267650600228229401496703205376, 1073741823, -1073741824, 47, "
     "48, -17)"},
    {"strs_and_bytes",
     "a = 'a long string constant that is not an identifier at all'\n"
     "r = (a, 'h\\u00e9llo w\\u00f6rld', 'nul\\x00inside', '', b'', b'\\x00\\xff', b'bytes', 'x' * 3)\n",
     "('a long string constant that is not an identifier at all', 'héllo wörld', 'nul\\x00inside', '', b'', "
     "b'\\x00\\xff', b'bytes', 'xxx')"},
    {"const_tuples",
     "def f(x):\n"
     "    return x in ('a', 'b', 3)\n"
     "t = ((1, 'x'), (b'y', (None, True, False, ...)), (2j, 0.5))\n"
     "r = (t, f('b'), f(4), ...)\n",
     "(((1, 'x'), (b'y', (None, True, False, Ellipsis)), (2j, 0.5)), True, False, Ellipsis)"},
    {"floats_exact", "r = (1.5, -0.0, 0.25, 1024.0, -2.5e-3 * 0 == 0, 3j, 0.5j, '%.3g' % 3.14159, '%.4g' % 1e-30)",
     "(1.5, -0.0, 0.25, 1024.0, True, 3j, 0.5j, '3.14', '1e-30')"},
    // Single precision (not CPython's double): 1e39 is beyond the range, so
    // it is inf, and the folded inf - inf is a nan constant.
    {"floats_beyond_range", "a = 1e39\nr = (a, -1e39, 1e39 - 1e39, a == 1e40)", "(inf, -inf, nan, True)"},
    {"functions_and_arguments",
     "def f(a, b=10, *args, k=1, **kw):\n"
     "    return (a, b, args, k, sorted(kw.items()))\n"
     "def g(*, only):\n"
     "    return only * 2\n"
     "r = [f(1), f(1, 2, 3), f(1, k=5, z=6), g(only=4), (lambda x, y=3: x * y)(5)]\n",
     "[(1, 10, (), 1, []), (1, 2, (3,), 1, []), (1, 10, (), 5, [('z', 6)]), 8, 15]"},
    {"closures_and_nesting",
     "def make():\n"
     "    n = 0\n"
     "    def inc(step=1):\n"
     "        nonlocal n\n"
     "        n += step\n"
     "        def peek():\n"
     "            return n * 10\n"
     "        return peek\n"
     "    return inc\n"
     "c = make()\n"
     "c(); c()\n"
     "r = c(5)()\n",
     "70"},
    {"generators_and_comprehensions",
     "def gen(n):\n"
     "    for i in range(n):\n"
     "        x = yield i * i\n"
     "def deleg():\n"
     "    yield from gen(3)\n"
     "    yield 'end'\n"
     "r = (list(gen(4)), list(deleg()), [i for i in range(5) if i % 2], {k: k * 2 for k in 'ab'} == {'a': 'aa', "
     "'b': 'bb'}, sorted({i % 3 for i in range(9)}), sum(i for i in range(4)))\n",
     "([0, 1, 4, 9], [0, 1, 4, 'end'], [1, 3], True, [0, 1, 2], 6)"},
    {"classes",
     "class Base:\n"
     "    tag = 'base'\n"
     "    def __init__(self, v):\n"
     "        self.v = v\n"
     "    def get(self):\n"
     "        return self.v\n"
     "class Sub(Base):\n"
     "    def get(self):\n"
     "        return super().get() + 1\n"
     "    @staticmethod\n"
     "    def s():\n"
     "        return 's'\n"
     "r = (Sub(4).get(), Sub.tag, Sub.s(), isinstance(Sub(1), Base))\n",
     "(5, 'base', 's', True)"},
    {"exceptions_and_with",
     "log = []\n"
     "class Ctx:\n"
     "    def __enter__(self):\n"
     "        log.append('enter')\n"
     "        return self\n"
     "    def __exit__(self, *a):\n"
     "        log.append('exit')\n"
     "        return True\n"
     "def f(x):\n"
     "    try:\n"
     "        try:\n"
     "            return 10 // x\n"
     "        finally:\n"
     "            log.append('finally')\n"
     "    except ZeroDivisionError as e:\n"
     "        return type(e).__name__\n"
     "with Ctx():\n"
     "    raise ValueError\n"
     "for i in range(3):\n"
     "    try:\n"
     "        if i == 1:\n"
     "            continue\n"
     "        log.append(i)\n"
     "    finally:\n"
     "        log.append('f')\n"
     "r = (f(2), f(0), log)\n",
     "(5, 'ZeroDivisionError', ['enter', 'exit', 0, 'f', 'f', 2, 'f', 'finally', 'finally'])"},
    // Code the emitter writes after every path has left: both branches
    // return, and a loop that only returns.
    {"dead_tails",
     "def f(x):\n"
     "    if x:\n"
     "        return 1\n"
     "    else:\n"
     "        return 2\n"
     "def g(n):\n"
     "    while True:\n"
     "        n += 1\n"
     "        if n > 5:\n"
     "            return n\n"
     "def h():\n"
     "    return 3\n"
     "    def never():\n"
     "        pass\n"
     "r = (f(0), f(1), g(0), h())\n",
     "(2, 1, 6, 3)"},
    // Long jumps, more than 16 locals, and a body long enough that the
    // emitter settles its jump forms over several passes.
    {"long_code",
     "def f(x):\n"
     "    a0 = a1 = a2 = a3 = a4 = a5 = a6 = a7 = a8 = a9 = a10 = a11 = a12 = a13 = a14 = a15 = a16 = a17 = x\n"
     "    t = 0\n"
     "    if x > 0:\n"
     "        t += a0 + a1 + a2 + a3 + a4 + a5 + a6 + a7 + a8 + a9 + a10 + a11 + a12 + a13 + a14 + a15 + a16 + a17\n"
     "        t += a0 * a1 * a2 + a3 * a4 * a5 + a6 * a7 * a8 + a9 * a10 * a11 + a12 * a13 * a14 + a15 * a16 * a17\n"
     "        t += a0 - a1 - a2 - a3 - a4 - a5 - a6 - a7 - a8 - a9 - a10 - a11 - a12 - a13 - a14 - a15 - a16\n"
     "        t += a0 | a1 | a2 | a3 | a4 | a5 | a6 | a7 | a8 | a9 | a10 | a11 | a12 | a13 | a14 | a15 | a16\n"
     "    elif x < -100:\n"
     "        t = 'small'\n"
     "    while t and x > 0:\n"
     "        x -= 1\n"
     "        if x == 2:\n"
     "            break\n"
     "        t += a17 * a16 * a15 * a14 * a13 * a12 * a11 * a10 * a9 * a8 * a7 * a6 * a5 * a4 * a3 * a2\n"
     "        t -= a17 * a16 * a15 * a14 * a13 * a12 * a11 * a10 * a9 * a8 * a7 * a6 * a5 * a4 * a3 * a2\n"
     "    return t, x, a17\n"
     "r = (f(3), f(-200), f(0))\n",
     "((174, 2, 3), ('small', -200, -200), (0, 0, 0))"},
    // The outer jump is long when the code size is first measured and
    // short once the inner jumps are known, so the emit pass runs twice.
    {"repeated_emit_pass",
     "def h(x):\n"
     "    if x:\n"
     "        if x == 0:\n"
     "            x = x + 0\n"
     "        if x == 1:\n"
     "            x = x + 1\n"
     "        if x == 2:\n"
     "            x = x + 2\n"
     "        if x == 3:\n"
     "            x = x + 3\n"
     "        x; x; x; x\n"
     "        x; x; x; x\n"
     "        x; x; x; x\n"
     "    return x\n"
     "r = (h(0), h(1), h(2), h(3))\n",
     "(0, 4, 4, 6)"},
    {"names_and_globals",
     "caf\u00e9 = 3\n"
     "counter = 0\n"
     "def bump():\n"
     "    global counter\n"
     "    counter += 1\n"
     "bump(); bump()\n"
     "del bump\n"
     "r = (caf\u00e9, counter, 'bump' in globals(), len('abc'), __name__ if False else 'ok')\n",
     "(3, 2, False, 3, 'ok')"},
};

TEST_F(OxbCross, ProgramsSurviveTheTripAndRunAlike) {
    for (const Program &p : kPrograms) {
        SCOPED_TRACE(p.name);
        EXPECT_EQ(round_trip(p.src), p.result);
    }
}

TEST_F(OxbCross, TracebacksNameTheSameFileLinesAndFunctions) {
    const char *src =
        "def inner(x):\n"
        "    y = x + 1\n"
        "    raise ValueError(y)\n"
        "def outer():\n"
        "    return inner(\n"
        "        41)\n"
        "outer()\n";
    EXPECT_EQ(round_trip(src),
              "ValueError: 42 at prog.py:3:inner prog.py:5:outer prog.py:7:<module> ");
}

TEST_F(OxbCross, HeaderAndQstrForms) {
    Bytes data;
    round_trip("def f(a):\n    return len(a) + 1\nr = f('xyz')\nlongname_not_static = r\n", &data);
    ASSERT_GE(data.size(), 4u);
    EXPECT_EQ(Bytes(data.begin(), data.begin() + 4), (Bytes{'F', 6, 0x03, 31}));
    FileTables t = read_tables(data);
    ASSERT_GE(t.n_qstr, 1u);
    // Entry 0 is the source name, as text.
    EXPECT_EQ(t.qstr_entries[0], std::string("prog.py").size() << 1);
    EXPECT_EQ(t.qstr_texts[0], "prog.py");
    // Static qstrs go by number, all others as text.
    bool saw_static = false;
    bool saw_text = false;
    for (size_t i = 0; i < t.n_qstr; ++i) {
        size_t v = t.qstr_entries[i];
        if (v & 1) {
            saw_static = true;
            EXPECT_LE(v >> 1, static_cast<size_t>(OX_QSTR_LAST_STATIC));
        } else {
            saw_text = true;
            EXPECT_GT(qstr_from_str(t.qstr_texts[i].c_str()), static_cast<size_t>(OX_QSTR_LAST_STATIC))
                << t.qstr_texts[i];
        }
    }
    EXPECT_TRUE(saw_static);
    EXPECT_TRUE(saw_text);
    ASSERT_LE(qstr_from_str("len"), static_cast<size_t>(OX_QSTR_LAST_STATIC));
    bool len_by_number = false;
    for (size_t v : t.qstr_entries) {
        len_by_number |= v == ((qstr_from_str("len") << 1) | 1);
    }
    EXPECT_TRUE(len_by_number);
}

TEST_F(OxbCross, WithoutLineNumbers) {
    // Level 3 drops the line table; the trip keeps the code as it is.
    OX_STATE_VM(ox_optimise_value) = 3;
    const char *src = "def f(x):\n    return x * 2\nr = [f(i) for i in range(3)]\n";
    EXPECT_EQ(round_trip(src), "[0, 2, 4]");
    OX_STATE_VM(ox_optimise_value) = 0;
}

// ---- Float texts ------------------------------------------------------------------

TEST_F(OxbCross, FloatTextsReadBackToTheSameFloat) {
    const struct {
        float value;
        const char *text;  // null: only the read-back is checked
    } cases[] = {
        {1.5f, "1.5"},
        {0.1f, "0.1"},
        {-0.0f, "-0"},
        {0.0f, "0"},
        {1e10f, nullptr},
        {3.4028235e38f, nullptr},   // the largest float
        {1.17549435e-38f, nullptr}, // the smallest normal one
        {1.4e-45f, nullptr},        // the smallest subnormal one
        {1.0f / 3.0f, nullptr},
        {-123456.789f, nullptr},
        {INFINITY, "inf"},
        {-INFINITY, "-inf"},
        {NAN, nullptr},
    };
    for (const auto &c : cases) {
        std::string text = oxbcross::float_text(c.value);
        ASSERT_FALSE(text.empty()) << c.value;
        if (c.text != nullptr) {
            EXPECT_EQ(text, c.text);
        }
        ox_obj_t parsed = ox_parse_num_decimal(text.data(), text.size(), false, false, nullptr);
        ASSERT_TRUE(ox_obj_is_float(parsed)) << text;
        EXPECT_EQ(ox_obj_word(parsed), ox_obj_word(ox_obj_new_float(c.value))) << text;
    }
}

// ---- The code length rule ------------------------------------------------------------

// A code block: the smallest prelude (n_state 1, no arguments, name qstr 0,
// no lines, no cells) followed by the given instructions.
Bytes block(const Bytes &code) {
    Bytes out;
    out.push_back(0x00);  // signature: n_state 1, nothing else
    out.push_back(0x02);  // sizes: n_info 1 (the name), n_cell 0
    out.push_back(0x00);  // the name: qstr 0
    for (byte b : code) {
        out.push_back(b);
    }
    return out;
}

TEST_F(OxbCross, CodeLengthIsTheShortestClosedPrefix) {
    const byte RET = OX_BC_RETURN_VALUE;
    const byte NONE = OX_BC_LOAD_CONST_NONE;
    const byte TRUE_ = OX_BC_LOAD_CONST_TRUE;
    const struct {
        const char *name;
        Bytes code;
        size_t len;  // of the instructions; 0: no closed prefix
    } cases[] = {
        {"return, then padding", {NONE, RET, 0x00, 0x00}, 2},
        {"a forward jump past the first return",
         {TRUE_, OX_BC_POP_JUMP_IF_FALSE, 0x42, NONE, RET, TRUE_, RET, 0x00}, 7},
        {"a long-form jump", {TRUE_, OX_BC_POP_JUMP_IF_FALSE, 0x82, 0x80, NONE, RET, TRUE_, RET}, 8},
        {"dead code after the end", {NONE, RET, NONE, RET}, 2},
        {"an unwind jump carries a raw byte", {NONE, OX_BC_POP_TOP, OX_BC_UNWIND_JUMP, 0x3c, 0x01}, 5},
        {"a loop back to the start", {NONE, OX_BC_POP_TOP, OX_BC_JUMP, 0x3c}, 4},
        {"no end within the block", {NONE, OX_BC_POP_TOP}, 0},
        {"an unassigned opcode", {0x00, RET}, 0},
        {"a jump beyond the block", {TRUE_, OX_BC_POP_JUMP_IF_FALSE, 0x7f, NONE, RET}, 0},
        {"an instruction cut by the block's end", {NONE, OX_BC_POP_TOP, OX_BC_LOAD_CONST_SMALL_INT, 0x80}, 0},
    };
    for (const auto &c : cases) {
        Bytes b = block(c.code);
        size_t got = oxbcross::code_block_length(b.data(), b.size());
        EXPECT_EQ(got, c.len == 0 ? 0 : c.len + 3) << c.name;
    }
    // The limit is honoured: a return just past it is not seen.
    Bytes b = block({NONE, RET});
    EXPECT_EQ(oxbcross::code_block_length(b.data(), b.size() - 1), 0u);
}

// ---- What the writer refuses -----------------------------------------------------------

TEST_F(OxbCross, RefusesConstantsTheFormatCannotHold) {
    const struct {
        const char *name;
        ox_obj_t (*make)();
        const char *error_part;
    } cases[] = {
        {"complex with a real part", [] { return ox_obj_new_complex(1.0f, 2.0f); }, "complex"},
        {"complex with a negative zero real part", [] { return ox_obj_new_complex(-0.0f, 2.0f); }, "complex"},
        {"a list", [] { return ox_obj_new_list(0, nullptr); }, "'list'"},
        {"a tuple holding a dict", [] {
             ox_obj_t items[] = {OX_OBJ_NEW_SMALL_INT(1), ox_obj_new_dict(0)};
             return ox_obj_new_tuple(2, items);
         }, "'dict'"},
    };
    for (const auto &c : cases) {
        ox_compiled_module_t cm;
        ASSERT_TRUE(compile("r = 123456789012345678901234567890\n", &cm));
        cm.context->constants.obj_table[0] = c.make();
        Bytes out;
        std::string error;
        EXPECT_FALSE(oxbcross::write_module(cm, &out, &error)) << c.name;
        EXPECT_NE(error.find(c.error_part), std::string::npos) << c.name << ": " << error;
    }
}

TEST_F(OxbCross, RefusesNamesThatAreNotUtf8) {
    // The loader would refuse the file, so the writer refuses to make it.
    ox_compiled_module_t cm;
    ASSERT_TRUE(compile("x = 1\n", &cm));
    cm.context->constants.qstr_table[0] = static_cast<uint16_t>(qstr_from_strn("bad\xff.py", 7));
    Bytes out;
    std::string error;
    EXPECT_FALSE(oxbcross::write_module(cm, &out, &error));
    EXPECT_NE(error.find("UTF-8"), std::string::npos) << error;
}

TEST_F(OxbCross, RefusesRawCodesWithoutBytecode) {
    ox_compiled_module_t cm;
    ASSERT_TRUE(compile("def f():\n    pass\n", &cm));
    ox_raw_code_t *child = const_cast<ox_raw_code_t *>(cm.rc->children[0]);
    child->kind = OX_CODE_RESERVED;
    Bytes out;
    std::string error;
    EXPECT_FALSE(oxbcross::write_module(cm, &out, &error));
    EXPECT_NE(error.find("bytecode"), std::string::npos) << error;
}

}  // namespace
