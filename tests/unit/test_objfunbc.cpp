// Bytecode functions: argument binding into parameter slots (every error
// with its exact text), defaults, star parameters, cells made at entry,
// closures (small argument arrays on the machine stack, larger in the
// heap) and bound methods.
#include <string>
#include <vector>

#include "py/gc.h"
#include "py/objboundmeth.h"
#include "py/objcell.h"
#include "py/objclosure.h"
#include "py/objdict.h"
#include "py/objfun.h"
#include "py/objstr.h"
#include "py/pystack.h"
#include "py/runtime.h"
#include "py/scope.h"
#include "tests/unit/support/bcasm.h"
#include "tests/unit/support/values.h"
#include "tests/unit/support/vm.h"

using bcasm::Code;
using bcasm::Module;
using oxtest::repr;
using oxtest::small;

namespace {

// A signature: positional names, keyword-only names, how many positional
// parameters have defaults, and the star parameters.
struct Sig {
    std::vector<const char *> pos;
    std::vector<const char *> kwonly;
    size_t n_def = 0;
    bool varargs = false;
    bool varkw = false;
    bool kwdefs = false;
};

class FunBc : public oxtest::VmTest {
   protected:
    // A function with the signature whose body returns the tuple of all its
    // parameter slots (the star slots last).
    ox_obj_t make(const Sig &sig, ox_obj_t pos_defaults = OX_OBJ_NULL, ox_obj_t kw_defaults = OX_OBJ_NULL) {
        Module m;
        Code c(&m, "f");
        for (const char *p : sig.pos) {
            c.params.push_back(bcasm::q(p));
        }
        for (const char *p : sig.kwonly) {
            c.params.push_back(bcasm::q(p));
        }
        c.n_pos = sig.pos.size();
        c.n_kwonly = sig.kwonly.size();
        c.n_def = sig.n_def;
        c.scope_flags = (sig.varargs ? OX_SCOPE_FLAG_VARARGS : 0) | (sig.varkw ? OX_SCOPE_FLAG_VARKEYWORDS : 0) |
                        (sig.kwdefs ? OX_SCOPE_FLAG_DEFKWARGS : 0);
        size_t n_slots = c.n_pos + c.n_kwonly + sig.varargs + sig.varkw;
        c.n_state = 2 * n_slots + 1;
        for (size_t i = 0; i < n_slots; i++) {
            c.load_fast(i);
        }
        c.op(OX_BC_BUILD_TUPLE, n_slots).ret();
        ox_obj_t def_args[2] = {pos_defaults, kw_defaults};
        bool have_defaults = pos_defaults != OX_OBJ_NULL || kw_defaults != OX_OBJ_NULL;
        return bcasm::make_function(c, nullptr, have_defaults ? def_args : nullptr);
    }
};

ox_obj_t kwdict(std::initializer_list<std::pair<const char *, ox_obj_t>> items) {
    ox_obj_t d = ox_obj_new_dict(items.size());
    for (const auto &[k, v] : items) {
        ox_obj_dict_store(d, OX_OBJ_NEW_QSTR(oxtest::q(k)), v);
    }
    return d;
}

// The outcome of a call: the repr of the result or the exception text.
std::string outcome(ox_obj_t fun, std::initializer_list<ox_obj_t> args,
                    std::initializer_list<std::pair<const char *, ox_obj_t>> kw = {}) {
    std::string out;
    ox_obj_t exc = oxtest::catch_raise([&] { out = repr(oxtest::call(fun, args, kw)); });
    return exc == OX_OBJ_NULL ? out : oxtest::exc_text(exc);
}

// def f(a, b=2)
TEST_F(FunBc, PositionalParametersAndDefaults) {
    ox_obj_t f = make({{"a", "b"}, {}, 1}, oxtest::tuple_of({small(2)}));
    EXPECT_EQ(outcome(f, {small(1)}), "(1, 2)");
    EXPECT_EQ(outcome(f, {small(1), small(5)}), "(1, 5)");
    EXPECT_EQ(outcome(f, {}), "TypeError: function takes 1 positional arguments but 0 were given");
    EXPECT_EQ(outcome(f, {small(1), small(2), small(3)}),
              "TypeError: function takes 2 positional arguments but 3 were given");
    EXPECT_EQ(outcome(f, {small(1)}, {{"a", small(1)}}), "TypeError: function got multiple values for argument 'a'");
    EXPECT_EQ(outcome(f, {small(1)}, {{"c", small(3)}}), "TypeError: unexpected keyword argument 'c'");
    EXPECT_EQ(outcome(f, {}, {{"b", small(5)}, {"a", small(4)}}), "(4, 5)");
    EXPECT_EQ(outcome(f, {}, {{"a", small(4)}}), "(4, 2)");
    EXPECT_EQ(outcome(f, {}, {{"b", small(4)}}), "TypeError: function missing required positional argument #0");
}

// def f(a, b): and def f(a, b, c=3):
TEST_F(FunBc, MissingRequiredPositionalNamesTheHighest) {
    ox_obj_t f = make({{"a", "b"}});
    EXPECT_EQ(outcome(f, {}, {{"b", small(1)}}), "TypeError: function missing required positional argument #0");
    EXPECT_EQ(outcome(f, {small(1)}), "TypeError: function takes 2 positional arguments but 1 were given");
    ox_obj_t g = make({{"a", "b", "c"}, {}, 1}, oxtest::tuple_of({small(3)}));
    EXPECT_EQ(outcome(g, {}, {{"c", small(1)}}), "TypeError: function missing required positional argument #1");
    // An unexpected keyword is reported before anything missing.
    EXPECT_EQ(outcome(g, {}, {{"zz", small(1)}}), "TypeError: unexpected keyword argument 'zz'");
}

// def g(a, *, k): and def h(a, *, k=5, m):
TEST_F(FunBc, KeywordOnlyParameters) {
    ox_obj_t g = make({{"a"}, {"k"}});
    EXPECT_EQ(outcome(g, {small(1)}), "TypeError: function missing keyword-only argument");
    EXPECT_EQ(outcome(g, {small(1)}, {{"x", small(2)}}), "TypeError: unexpected keyword argument 'x'");
    EXPECT_EQ(outcome(g, {}, {{"a", small(1)}}), "TypeError: function missing required keyword argument 'k'");
    EXPECT_EQ(outcome(g, {small(1)}, {{"k", small(3)}}), "(1, 3)");

    Sig s{{"a"}, {"k", "m"}};
    s.kwdefs = true;
    ox_obj_t h = make(s, OX_OBJ_NULL, kwdict({{"k", small(5)}}));
    EXPECT_EQ(outcome(h, {small(1)}, {{"m", small(2)}}), "(1, 5, 2)");
    EXPECT_EQ(outcome(h, {small(1)}, {{"m", small(1)}, {"k", small(0)}}), "(1, 0, 1)");
    // With keyword defaults the binding takes the keyword path even without
    // keywords given.
    EXPECT_EQ(outcome(h, {small(1)}), "TypeError: function missing required keyword argument 'm'");
    EXPECT_EQ(outcome(h, {}), "TypeError: function missing required positional argument #0");
}

// def v(*args, **kw): def w(a, *args): def x(a, b=2, **kw):
TEST_F(FunBc, StarParameters) {
    Sig sv{};
    sv.varargs = sv.varkw = true;
    ox_obj_t v = make(sv);
    EXPECT_EQ(outcome(v, {}), "((), {})");
    EXPECT_EQ(outcome(v, {small(1), small(2)}, {{"x", small(3)}}), "((1, 2), {'x': 3})");
    EXPECT_EQ(outcome(v, {}, {{"x", small(3)}, {"x", small(4)}}),
              "TypeError: function got multiple values for argument 'x'");

    Sig sw{{"a"}};
    sw.varargs = true;
    ox_obj_t w = make(sw);
    EXPECT_EQ(outcome(w, {small(1), small(2), small(3)}), "(1, (2, 3))");
    EXPECT_EQ(outcome(w, {small(1)}), "(1, ())");

    Sig sx{{"a", "b"}, {}, 1};
    sx.varkw = true;
    ox_obj_t x = make(sx, oxtest::tuple_of({small(2)}));
    EXPECT_EQ(outcome(x, {small(1)}, {{"c", small(3)}}), "(1, 2, {'c': 3})");
    EXPECT_EQ(outcome(x, {small(1)}, {{"a", small(2)}}), "TypeError: function got multiple values for argument 'a'");
    EXPECT_EQ(outcome(x, {small(1)}), "(1, 2, {})");
}

// A keyword name given as a str object (native callers) binds like a qstr.
TEST_F(FunBc, KeywordNameAsStrObject) {
    ox_obj_t f = make({{"alpha"}});
    ox_obj_t args[2] = {ox_obj_new_str("alpha", 5), small(8)};
    EXPECT_EQ(repr(ox_call_function_n_kw(f, 0, 1, args)), "(8,)");
}

// A parameter that an inner function closes over starts as a cell that
// holds the argument.
TEST_F(FunBc, ClosedOverParameterBecomesCell) {
    Module m;
    Code c(&m, "f");
    c.n_pos = 2;
    c.params = {bcasm::q("a"), bcasm::q("b")};
    c.cells = {1};
    c.n_state = 6;
    c.load_fast(1).op(OX_BC_LOAD_DEREF, 1).load_fast(0).op(OX_BC_BUILD_TUPLE, 3).ret();
    ox_obj_t f = bcasm::make_function(c);
    ox_obj_t res = oxtest::call(f, {small(1), small(2)});
    auto t = static_cast<ox_obj_tuple_t *>(OX_OBJ_TO_PTR(res));
    EXPECT_TRUE(ox_obj_is_exact_type(t->items[0], &ox_type_cell));
    EXPECT_EQ(t->items[1], small(2));
    EXPECT_EQ(t->items[2], small(1));
}

// Closures: cells come first, as parameters named "*"; both sizes of
// argument array (at most 5 words on the stack, more in the heap) bind the
// same way, keyword pairs included.
TEST_F(FunBc, ClosureCallsPrependCells) {
    struct Case {
        size_t n_cells;
        size_t n_args;
        bool kw_last;
    };
    const Case cases[] = {{1, 1, false}, {2, 3, false}, {3, 3, false}, {2, 1, true}, {4, 2, true}};
    for (const Case &k : cases) {
        Module m;
        Code c(&m, "inner");
        size_t n = k.n_cells + k.n_args;
        for (size_t i = 0; i < k.n_cells; i++) {
            c.params.push_back(bcasm::q("*"));
        }
        for (size_t i = 0; i < k.n_args; i++) {
            c.params.push_back(bcasm::q(("p" + std::to_string(i)).c_str()));
        }
        c.n_pos = n;
        c.n_state = 2 * n + 1;
        for (size_t i = 0; i < k.n_cells; i++) {
            c.op(OX_BC_LOAD_DEREF, i);
        }
        for (size_t i = k.n_cells; i < n; i++) {
            c.load_fast(i);
        }
        c.op(OX_BC_BUILD_TUPLE, n).ret();
        ox_obj_t fun = bcasm::make_function(c);
        ox_obj_t cells[4];
        std::string expect = "(";
        for (size_t i = 0; i < k.n_cells; i++) {
            cells[i] = ox_obj_new_cell(small(100 + static_cast<ox_int_t>(i)));
            expect += std::to_string(100 + i) + ", ";
        }
        ox_obj_t closure = ox_obj_new_closure(fun, k.n_cells, cells);
        ox_obj_t args[8];
        for (size_t i = 0; i < k.n_args; i++) {
            args[i] = small(static_cast<ox_int_t>(i));
            expect += std::to_string(i) + (i + 1 < k.n_args ? ", " : "");
        }
        expect += n == 1 ? ",)" : ")";
        size_t n_pos = k.kw_last ? k.n_args - 1 : k.n_args;
        if (k.kw_last) {
            args[n_pos] = OX_OBJ_NEW_QSTR(oxtest::q(("p" + std::to_string(k.n_args - 1)).c_str()));
            args[n_pos + 1] = small(static_cast<ox_int_t>(k.n_args - 1));
        }
        EXPECT_EQ(repr(ox_call_function_n_kw(closure, n_pos, k.kw_last ? 1 : 0, args)), expect)
            << k.n_cells << " cells, " << k.n_args << " args";
        // Loads go to the function.
        EXPECT_EQ(ox_load_attr(closure, OX_QSTR___name__), OX_OBJ_NEW_QSTR(oxtest::q("inner")));
    }
}

// Where the combined array lives shows with the heap locked: up to 5 words
// the call needs no heap at all, 3 cells and 3 arguments need a heap block.
TEST_F(FunBc, ClosureArrayOnStackOrHeap) {
    for (size_t n_cells : {2, 3}) {
        Module m;
        Code c(&m, "inner");
        c.n_pos = n_cells + 3;
        c.n_state = c.n_pos + 1;
        c.load_fast(n_cells + 2).ret();  // the last argument; no allocation
        ox_obj_t fun = bcasm::make_function(c);
        ox_obj_t cells[3] = {ox_obj_new_cell(small(0)), ox_obj_new_cell(small(0)), ox_obj_new_cell(small(0))};
        ox_obj_t closure = ox_obj_new_closure(fun, n_cells, cells);
        ox_obj_t args[3] = {small(1), small(2), small(3)};
        ox_obj_t result = OX_OBJ_NULL;
        gc_lock();
        ox_obj_t exc = oxtest::catch_raise([&] { result = ox_call_function_n_kw(closure, 3, 0, args); });
        gc_unlock();
        if (n_cells == 2) {
            EXPECT_EQ(exc, OX_OBJ_NULL);
            EXPECT_EQ(result, small(3));
        } else {
            ASSERT_NE(exc, OX_OBJ_NULL);
            EXPECT_TRUE(ox_obj_is_exact_type(exc, &ox_type_MemoryError));
        }
    }
}

// The count of a closure's cells is part of the binding: a missing argument
// after one cell is parameter #1.
TEST_F(FunBc, ClosureCellsCountAsParameters) {
    Module m;
    Code c(&m, "inner");
    c.params = {bcasm::q("*"), bcasm::q("a"), bcasm::q("b")};
    c.n_pos = 3;
    c.n_state = 5;
    c.load_fast(1).ret();
    ox_obj_t fun = bcasm::make_function(c);
    ox_obj_t cell = ox_obj_new_cell(small(0));
    ox_obj_t closure = ox_obj_new_closure(fun, 1, &cell);
    EXPECT_EQ(outcome(closure, {}, {{"b", small(1)}}), "TypeError: function missing required positional argument #1");
    EXPECT_EQ(outcome(closure, {small(1)}), "TypeError: function takes 3 positional arguments but 2 were given");
}

TEST_F(FunBc, MakeClosureFromProtoFunWithDefaults) {
    Module m;
    Code c(&m, "inner");
    c.params = {bcasm::q("*"), bcasm::q("a")};
    c.n_pos = 2;
    c.n_def = 1;
    c.n_state = 5;
    c.op(OX_BC_LOAD_DEREF, 0).load_fast(1).op(OX_BC_BUILD_TUPLE, 2).ret();
    const ox_raw_code_t *rc = c.raw_code();
    ox_module_context_t *ctx = bcasm::make_context(m);
    ox_obj_t args[3] = {oxtest::tuple_of({small(9)}), OX_OBJ_NULL, ox_obj_new_cell(small(4))};
    ox_obj_t closure = ox_make_closure_from_proto_fun(rc, ctx, 0x100 | 1, args);
    EXPECT_TRUE(ox_obj_is_exact_type(closure, &ox_type_closure));
    EXPECT_EQ(repr(oxtest::call(closure, {})), "(4, 9)");
    EXPECT_EQ(repr(oxtest::call(closure, {small(1)})), "(4, 1)");
}

TEST_F(FunBc, BoundMethods) {
    ox_obj_t f = make({{"self", "x"}});
    ox_obj_t self = oxtest::str("me");
    ox_obj_t bm = ox_obj_new_bound_meth(f, self);
    EXPECT_EQ(repr(oxtest::call(bm, {small(1)})), "('me', 1)");
    EXPECT_EQ(repr(oxtest::call(bm, {}, {{"x", small(2)}})), "('me', 2)");
    EXPECT_EQ(ox_load_attr(bm, OX_QSTR___name__), OX_OBJ_NEW_QSTR(oxtest::q("f")));
    ox_obj_t bm2 = ox_obj_new_bound_meth(f, self);
    EXPECT_EQ(ox_binary_op(OX_BINARY_OP_EQUAL, bm, bm2), ox_const_true);
    EXPECT_EQ(ox_binary_op(OX_BINARY_OP_EQUAL, bm, ox_obj_new_bound_meth(f, oxtest::str("me"))), ox_const_false);
    EXPECT_EQ(ox_unary_op(OX_UNARY_OP_HASH, bm), ox_unary_op(OX_UNARY_OP_HASH, bm2));
    EXPECT_EQ(ox_unary_op(OX_UNARY_OP_HASH, bm),
              OX_OBJ_NEW_SMALL_INT(static_cast<ox_int_t>(ox_obj_word(f) ^ ox_obj_word(self))));
    // The pystack array of the call is released again.
    size_t before = ox_pystack_usage();
    ox_obj_t kw[2] = {OX_OBJ_NEW_QSTR(oxtest::q("x")), small(3)};
    EXPECT_EQ(repr(ox_call_method_self_n_kw(f, self, 0, 1, kw)), "('me', 3)");
    EXPECT_EQ(ox_pystack_usage(), before);
}

// A generator or coroutine raw code makes a wrap, whose call makes an
// instance without running any code.
TEST_F(FunBc, FunctionKindFromRawCode) {
    for (int kind = 0; kind < 3; kind++) {
        Module m;
        Code c(&m, "g");
        c.is_generator = kind == 1;
        c.is_async = kind == 2;
        c.op(OX_BC_LOAD_CONST_NONE).ret();
        ox_obj_t f = bcasm::make_function(c);
        const ox_obj_type_t *expect[] = {&ox_type_fun_bc, &ox_type_gen_wrap, &ox_type_coro_wrap};
        EXPECT_EQ(ox_obj_get_type(f), expect[kind]);
        EXPECT_TRUE(ox_obj_is_fun_bc(f));
        EXPECT_EQ(ox_obj_fun_bc_get_name(static_cast<ox_obj_fun_bc_t *>(OX_OBJ_TO_PTR(f))), oxtest::q("g"));
    }
}

// Deep recursion is caught by the stack check before the state is made.
TEST_F(FunBc, RunawayRecursionIsRuntimeError) {
    Module m;
    Code c(&m, "r");
    c.op_qstr(OX_BC_LOAD_GLOBAL, "r").call(0).ret();
    ox_obj_t f = bcasm::make_function(c);
    ox_obj_dict_store(bcasm::globals_of(f), OX_OBJ_NEW_QSTR(oxtest::q("r")), f);
    size_t before = ox_pystack_usage();
    ox_obj_t exc = oxtest::catch_raise([&] { oxtest::call(f, {}); });
    ASSERT_NE(exc, OX_OBJ_NULL);
    std::string text = oxtest::exc_text(exc);
    EXPECT_TRUE(text == "RuntimeError: maximum recursion depth exceeded" || text == "RuntimeError: pystack exhausted")
        << text;
    EXPECT_EQ(ox_pystack_usage(), before);
}

}  // namespace
