// The bytecode interpreter run over hand-assembled code blocks: each
// instruction group, exception blocks, finally/return/break interplay, with
// blocks, the pending check, tracebacks and the interpreter's own errors.
#include <memory>
#include <string>
#include <vector>

#include "py/bc.h"
#include "py/objexcept.h"
#include "py/objfun.h"
#include "py/objlist.h"
#include "py/objmodule.h"
#include "py/objrange.h"
#include "py/objstr.h"
#include "py/pystack.h"
#include "py/runtime.h"
#include "py/state.h"
#include "py/vm.h"
#include "tests/unit/support/bcasm.h"
#include "tests/unit/support/stop_iter.h"
#include "tests/unit/support/values.h"
#include "tests/unit/support/vm.h"

using bcasm::Code;
using bcasm::Module;
using oxtest::repr;
using oxtest::small;

namespace {

class VmBc : public oxtest::VmTest {
   protected:
    ox_obj_t globals = OX_OBJ_NULL;
    // Builders of the code blocks of one test, each in a module of its own.
    std::vector<std::unique_ptr<Module>> modules;
    std::vector<std::unique_ptr<Code>> codes;
    Code &code(const char *name, size_t n_state = bcasm::Signature().n_state) {
        modules.push_back(std::make_unique<Module>());
        codes.push_back(std::make_unique<Code>(modules.back().get(), name));
        codes.back()->n_state = n_state;
        return *codes.back();
    }
    // Makes the function of code and calls it with args.
    ox_obj_t run(Code &code, std::initializer_list<ox_obj_t> args = {}) {
        ox_obj_t fun = bcasm::make_function(code);
        globals = bcasm::globals_of(fun);
        return oxtest::call(fun, args);
    }
    ox_obj_t run_exc(Code &code) {
        return oxtest::catch_raise([&] { run(code); });
    }
    ox_obj_t global(const char *name) {
        ox_map_elem_t *e =
            ox_map_lookup(ox_obj_dict_get_map(globals), OX_OBJ_NEW_QSTR(oxtest::q(name)), OX_MAP_LOOKUP);
        return e == nullptr ? OX_OBJ_NULL : e->value;
    }
};

ox_obj_t type_obj(const ox_obj_type_t *t) { return oxtest::type_obj(t); }

// ---- A context manager that records its calls --------------------------------------

std::vector<std::string> cm_log;
bool cm_swallow;

ox_obj_t cm_enter(ox_obj_t) {
    cm_log.push_back("enter");
    return small(7);
}
OX_DEFINE_CONST_FUN_OBJ_1(cm_enter_obj, cm_enter);
ox_obj_t cm_exit(size_t n, const ox_obj_t *args) {
    std::string s = "exit";
    for (size_t i = 1; i < n; i++) {
        s += " " + (ox_obj_is_exact_type(args[i], &ox_type_type) ? std::string(qstr_str(static_cast<const ox_obj_type_t *>(
                                                                                      OX_OBJ_TO_PTR(args[i]))->name))
                                                             : repr(args[i]));
    }
    cm_log.push_back(s);
    return ox_obj_new_bool(cm_swallow);
}
OX_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(cm_exit_obj, 4, 4, cm_exit);
void cm_attr(ox_obj_t self, qstr attr, ox_obj_t *dest) {
    if (dest[0] != OX_OBJ_NULL) {
        return;
    }
    if (attr == OX_QSTR___enter__) {
        dest[0] = OX_OBJ_FROM_PTR(&cm_enter_obj);
        dest[1] = self;
    } else if (attr == OX_QSTR___exit__) {
        dest[0] = OX_OBJ_FROM_PTR(&cm_exit_obj);
        dest[1] = self;
    }
}
OX_DEFINE_CONST_OBJ_TYPE(cm_type, OX_QSTR_object, OX_TYPE_FLAG_NONE, attr, cm_attr);
const ox_obj_base_t cm_obj = {&cm_type};

int tick_calls;
ox_obj_t tick() {
    if (++tick_calls == 5) {
        ox_sched_keyboard_interrupt();
    }
    return ox_const_none;
}
OX_DEFINE_CONST_FUN_OBJ_0(tick_obj, tick);

ox_obj_t rom(const void *p) { return OX_OBJ_FROM_PTR(p); }

// ---- Constants, locals, names ---------------------------------------------------

TEST_F(VmBc, ConstantLoads) {
    Code &c = code("f", 12);
    ox_obj_t s = oxtest::str("obj");
    c.op(OX_BC_LOAD_CONST_FALSE).op(OX_BC_LOAD_CONST_NONE).op(OX_BC_LOAD_CONST_TRUE);
    c.small_int(-16).small_int(47).small_int(48).small_int(-17).small_int(OX_SMALL_INT_MAX).small_int(OX_SMALL_INT_MIN);
    c.load_str("abc").load_const(s);
    c.op(OX_BC_BUILD_TUPLE, 11).ret();
    EXPECT_EQ(repr(run(c)), "(False, None, True, -16, 47, 48, -17, 1073741823, -1073741824, 'abc', 'obj')");
}

TEST_F(VmBc, FastLocalsBothFormsAndUnboundErrors) {
    Code &c = code("f", 24);  // 21 locals and 3 stack slots
    c.small_int(1).store_fast(3).small_int(2).store_fast(16).small_int(3).store_fast(20);
    c.load_fast(3).load_fast(16).load_fast(20).op(OX_BC_BUILD_LIST, 3).ret();
    EXPECT_EQ(repr(run(c)), "[1, 2, 3]");

    Code &d = code("g");
    d.small_int(1).store_fast(0).op(OX_BC_DELETE_FAST, 0).load_fast(0).ret();
    EXPECT_RAISES(run(d), "NameError: local variable referenced before assignment");

    Code &e = code("h");
    e.op(OX_BC_DELETE_FAST, 17).op(OX_BC_LOAD_CONST_NONE).ret();
    e.n_state = 20;
    EXPECT_RAISES(run(e), "NameError: local variable referenced before assignment");
}

TEST_F(VmBc, CellsAtEntryAndDerefOps) {
    // Parameter 0 is closed over: it starts as a cell holding the argument.
    Code &c = code("f");
    c.n_pos = 1;
    c.n_state = 6;
    c.params = {bcasm::q("a")};
    c.cells = {0, 1};
    c.op(OX_BC_LOAD_DEREF, 0).small_int(5).binop(OX_BINARY_OP_ADD).op(OX_BC_STORE_DEREF, 1);
    c.op(OX_BC_LOAD_DEREF, 1).op(OX_BC_LOAD_DEREF, 0).op(OX_BC_BUILD_TUPLE, 2);
    c.op(OX_BC_DELETE_DEREF, 0).ret();
    EXPECT_EQ(repr(run(c, {small(2)})), "(7, 2)");

    Code &d = code("g");
    d.cells = {0};
    d.op(OX_BC_LOAD_DEREF, 0).ret();
    EXPECT_RAISES(run(d), "NameError: local variable referenced before assignment");
    Code &e = code("h");
    e.cells = {0};
    e.op(OX_BC_DELETE_DEREF, 0).op(OX_BC_LOAD_CONST_NONE).ret();
    EXPECT_RAISES(run(e), "NameError: local variable referenced before assignment");
}

TEST_F(VmBc, GlobalAndNameOps) {
    Code &c = code("f");
    c.small_int(4).op_qstr(OX_BC_STORE_GLOBAL, "x").op_qstr(OX_BC_LOAD_GLOBAL, "x");
    c.small_int(5).op_qstr(OX_BC_STORE_GLOBAL, "y").op_qstr(OX_BC_DELETE_GLOBAL, "y").ret();
    EXPECT_EQ(run(c), small(4));
    EXPECT_EQ(global("x"), small(4));
    EXPECT_EQ(global("y"), OX_OBJ_NULL);

    Code &d = code("g");
    d.op_qstr(OX_BC_LOAD_GLOBAL, "nowhere").ret();
    EXPECT_RAISES(run(d), "NameError: name 'nowhere' isn't defined");

    // Name operations use the current locals dict.
    ox_obj_t locals = ox_obj_new_dict(0);
    OX_STATE_THREAD(dict_locals) = static_cast<ox_obj_dict_t *>(OX_OBJ_TO_PTR(locals));
    Code &e = code("h");
    e.small_int(9).op_qstr(OX_BC_STORE_NAME, "n").op_qstr(OX_BC_LOAD_NAME, "n");
    e.small_int(1).op_qstr(OX_BC_STORE_NAME, "gone").op_qstr(OX_BC_DELETE_NAME, "gone").ret();
    EXPECT_EQ(run(e), small(9));
    EXPECT_EQ(repr(locals), "{'n': 9}");
}

// ---- Attributes, subscripts, stack shuffles, building ---------------------------

TEST_F(VmBc, AttributesAndMethods) {
    Code &c = code("f");
    ox_obj_t exc = ox_obj_new_exception_msg(&ox_type_ValueError, OX_ERROR_TEXT("m"));
    // exc.__suppress_context__ = True; ("abc".upper(), exc.args, exc.__suppress_context__)
    c.op(OX_BC_LOAD_CONST_TRUE).load_const(exc).op_qstr(OX_BC_STORE_ATTR, "__suppress_context__");
    c.load_str("abc").op_qstr(OX_BC_LOAD_METHOD, "upper").call_method(0);
    c.load_const(exc).op_qstr(OX_BC_LOAD_ATTR, "args");
    c.load_const(exc).op_qstr(OX_BC_LOAD_ATTR, "__suppress_context__");
    c.op(OX_BC_BUILD_TUPLE, 3).ret();
    EXPECT_EQ(repr(run(c)), "('ABC', ('m',), True)");
}

TEST_F(VmBc, SubscriptsLoadStoreDelete) {
    Code &c = code("f");
    ox_obj_t l = oxtest::list_of({small(1), small(2), small(3)});
    // l[0] = 9; del l[1]; (l[0], l)
    c.small_int(9).load_const(l).small_int(0).op(OX_BC_STORE_SUBSCR);
    c.op(OX_BC_LOAD_NULL).load_const(l).small_int(1).op(OX_BC_STORE_SUBSCR);
    c.load_const(l).small_int(0).op(OX_BC_LOAD_SUBSCR).load_const(l).op(OX_BC_BUILD_TUPLE, 2).ret();
    EXPECT_EQ(repr(run(c)), "(9, [9, 3])");
}

TEST_F(VmBc, StackShuffles) {
    Code &c = code("f", 10);
    // 1 2 3 ROT_THREE -> 3 1 2; ROT_TWO -> 3 2 1; DUP_TOP_TWO -> 3 2 1 2 1;
    // DUP_TOP -> ... 1 1; POP_TOP -> 3 2 1 2 1
    c.small_int(1).small_int(2).small_int(3).op(OX_BC_ROT_THREE).op(OX_BC_ROT_TWO);
    c.op(OX_BC_DUP_TOP_TWO).op(OX_BC_DUP_TOP).op(OX_BC_POP_TOP).op(OX_BC_BUILD_TUPLE, 5).ret();
    EXPECT_EQ(repr(run(c)), "(3, 2, 1, 2, 1)");
}

TEST_F(VmBc, BuildCollectionsAndComprehensionStores) {
    Code &c = code("f", 10);
    c.op(OX_BC_BUILD_TUPLE, 0);
    c.small_int(1).small_int(1).op(OX_BC_BUILD_SET, 2);
    c.op(OX_BC_BUILD_MAP, 1).small_int(2).load_str("k").op(OX_BC_STORE_MAP);
    // STORE_COMP into a list 1 below the item, a dict 2 below its pair, a set.
    c.op(OX_BC_BUILD_LIST, 0).small_int(5).op(OX_BC_STORE_COMP, (1 << 2) | OX_BC_STORE_COMP_LIST);
    c.op(OX_BC_BUILD_MAP, 0).small_int(6).load_str("v").op(OX_BC_STORE_COMP, (2 << 2) | OX_BC_STORE_COMP_DICT);
    c.op(OX_BC_BUILD_SET, 0).small_int(8).op(OX_BC_STORE_COMP, (1 << 2) | OX_BC_STORE_COMP_SET);
    c.op(OX_BC_BUILD_TUPLE, 6).ret();
    EXPECT_EQ(repr(run(c)), "((), {1}, {'k': 2}, [5], {'v': 6}, {8})");
}

TEST_F(VmBc, SlicesOnTheStackAndAsObjects) {
    Code &c = code("f", 8);
    ox_obj_t r = ox_obj_new_range(0, 10, 1);
    // range(10)[2:8:2] takes the in-frame slice (range allows it) ...
    c.load_const(r).small_int(2).small_int(8).small_int(2).op(OX_BC_BUILD_SLICE, 3).op(OX_BC_LOAD_SUBSCR);
    // ... a slice not used for indexing is a real object.
    c.small_int(1).op(OX_BC_LOAD_CONST_NONE).op(OX_BC_BUILD_SLICE, 2);
    // list[0:2] through the ordinary path.
    c.load_const(oxtest::list_of({small(4), small(5), small(6)})).small_int(0).small_int(2);
    c.op(OX_BC_BUILD_SLICE, 2).op(OX_BC_LOAD_SUBSCR);
    c.op(OX_BC_BUILD_TUPLE, 3).ret();
    EXPECT_EQ(repr(run(c)), "(range(2, 8, 2), slice(1, None, None), [4, 5])");
}

TEST_F(VmBc, UnpackSequenceAndEx) {
    Code &c = code("f", 10);
    // a, b = (1, 2); x, *y, z = [1, 2, 3, 4]
    c.load_const(oxtest::tuple_of({small(1), small(2)})).op(OX_BC_UNPACK_SEQUENCE, 2).store_fast(0).store_fast(1);
    c.load_const(oxtest::list_of({small(1), small(2), small(3), small(4)})).op(OX_BC_UNPACK_EX, 1 | (1 << 8));
    c.store_fast(2).store_fast(3).store_fast(4);
    c.load_fast(0).load_fast(1).load_fast(2).load_fast(3).load_fast(4).op(OX_BC_BUILD_TUPLE, 5).ret();
    EXPECT_EQ(repr(run(c)), "(1, 2, 1, [2, 3], 4)");
}

TEST_F(VmBc, Operators) {
    Code &c = code("f");
    c.small_int(7).unop(OX_UNARY_OP_NEGATIVE).small_int(3).binop(OX_BINARY_OP_MULTIPLY);
    c.small_int(0).unop(OX_UNARY_OP_NOT).small_int(2).small_int(3).binop(OX_BINARY_OP_LESS);
    c.op(OX_BC_BUILD_TUPLE, 3).ret();
    EXPECT_EQ(repr(run(c)), "(-21, True, True)");
}

// ---- Functions and calls -----------------------------------------------------------

TEST_F(VmBc, MakeFunctionsClosuresAndCalls) {
    Module m;
    Code add(&m, "add");
    add.n_pos = 2;
    add.n_def = 1;
    add.params = {bcasm::q("a"), bcasm::q("b")};
    add.load_fast(0).load_fast(1).binop(OX_BINARY_OP_SUBTRACT).ret();
    // A closure over one cell: the cell comes in as slot 0.
    Code inner(&m, "inner");
    inner.n_pos = 2;
    inner.params = {bcasm::q("*"), bcasm::q("x")};
    inner.op(OX_BC_LOAD_DEREF, 0).load_fast(1).binop(OX_BINARY_OP_ADD).ret();
    Code c(&m, "f");
    c.n_state = 14;
    c.cells = {0};
    c.children = {&add, &inner};
    // add = lambda a, b=10: a - b (defaults (10,), no kw defaults)
    c.small_int(10).op(OX_BC_BUILD_TUPLE, 1).op(OX_BC_LOAD_NULL).op(OX_BC_MAKE_FUNCTION_DEFARGS, 0).store_fast(1);
    c.small_int(100).op(OX_BC_STORE_DEREF, 0);
    c.op(OX_BC_LOAD_FAST_N, 0).op(OX_BC_MAKE_CLOSURE, 1).raw(1).store_fast(2);  // the cell itself
    // (add(30), add(b=1, a=5), inner(5), add(*[9, 4]))
    c.load_fast(1).small_int(30).call(1);
    c.load_fast(1).load_str("b").small_int(1).load_str("a").small_int(5).call(0, 2);
    c.load_fast(2).small_int(5).call(1);
    c.load_fast(1).load_const(oxtest::list_of({small(9), small(4)})).small_int(1).op(OX_BC_CALL_FUNCTION_VAR_KW, 1);
    c.op(OX_BC_BUILD_TUPLE, 4).ret();
    EXPECT_EQ(repr(run(c)), "(20, 4, 105, 5)");
}

TEST_F(VmBc, CallMethodWithAndWithoutSelf) {
    Code &c = code("f", 8);
    // "a-b".split("-") (bound) and list.append via the method var form.
    c.load_str("a-b").op_qstr(OX_BC_LOAD_METHOD, "split").load_str("-").call_method(1);
    ox_obj_t l = oxtest::list_of({});
    c.load_const(l).op_qstr(OX_BC_LOAD_METHOD, "extend");
    c.load_const(oxtest::tuple_of({oxtest::tuple_of({small(1), small(2)})})).small_int(1);
    c.op(OX_BC_CALL_METHOD_VAR_KW, 1).op(OX_BC_POP_TOP).load_const(l).op(OX_BC_BUILD_TUPLE, 2).ret();
    EXPECT_EQ(repr(run(c)), "(['a', 'b'], [1, 2])");
}

TEST_F(VmBc, FunctionAttributesAndPrint) {
    Code &c = code("myfun");
    c.op(OX_BC_LOAD_CONST_NONE).ret();
    ox_obj_t fun = bcasm::make_function(c);
    EXPECT_EQ(ox_load_attr(fun, OX_QSTR___name__), OX_OBJ_NEW_QSTR(oxtest::q("myfun")));
    EXPECT_EQ(ox_load_attr(fun, OX_QSTR___globals__), bcasm::globals_of(fun));
    EXPECT_EQ(oxtest::print_to_string(fun).rfind("<function myfun at 0x", 0), 0u);
    EXPECT_RAISES(ox_store_attr(fun, OX_QSTR___name__, small(1)), "AttributeError: can't set attribute '__name__'");
}

TEST_F(VmBc, ImportFromAndStar) {
    ox_obj_t mod = ox_obj_new_module(oxtest::q("mymod"));
    ox_obj_t mod_globals = OX_OBJ_FROM_PTR(ox_obj_module_get_globals(mod));
    ox_obj_dict_store(mod_globals, OX_OBJ_NEW_QSTR(oxtest::q("pub")), small(1));
    ox_obj_dict_store(mod_globals, OX_OBJ_NEW_QSTR(oxtest::q("_priv")), small(2));
    ox_obj_t locals = ox_obj_new_dict(0);
    OX_STATE_THREAD(dict_locals) = static_cast<ox_obj_dict_t *>(OX_OBJ_TO_PTR(locals));
    Code &c = code("f");
    c.load_const(mod).op_qstr(OX_BC_IMPORT_FROM, "pub").store_fast(0).op(OX_BC_IMPORT_STAR).load_fast(0).ret();
    EXPECT_EQ(run(c), small(1));
    EXPECT_EQ(ox_obj_dict_get(locals, OX_OBJ_NEW_QSTR(oxtest::q("pub"))), small(1));
    EXPECT_EQ(ox_map_lookup(ox_obj_dict_get_map(locals), OX_OBJ_NEW_QSTR(oxtest::q("_priv")), OX_MAP_LOOKUP), nullptr);

    Code &d = code("g");
    d.small_int(0).op(OX_BC_LOAD_CONST_NONE).op_qstr(OX_BC_IMPORT_NAME, "nomod").ret();
    EXPECT_RAISES(run(d), "ImportError: no module named 'nomod'");
}

// ---- Iteration and jumps -------------------------------------------------------------

TEST_F(VmBc, ForLoopsOverStackAndHeapIterators) {
    Code &c = code("f", 10);
    // total = 0; for x in [1, 2, 3]: total += x   (iterator in 4 slots)
    c.small_int(0).store_fast(0);
    c.load_const(oxtest::list_of({small(1), small(2), small(3)})).op(OX_BC_GET_ITER_STACK);
    c.label(1).jump(OX_BC_FOR_ITER, 2).load_fast(0).binop(OX_BINARY_OP_INPLACE_ADD).store_fast(0);
    c.jump(OX_BC_JUMP, 1).label(2);
    // for y in iterator whose __next__ raises StopIteration: total += y
    oxtest::StopIter *stopping = oxtest::new_stop_iter(3, 10);
    c.load_const(OX_OBJ_FROM_PTR(stopping)).op(OX_BC_GET_ITER_STACK);
    c.label(3).jump(OX_BC_FOR_ITER, 4).load_fast(0).binop(OX_BINARY_OP_INPLACE_ADD).store_fast(0);
    c.jump(OX_BC_JUMP, 3).label(4);
    // A heap iterator from GET_ITER, driven by hand.
    c.load_const(ox_obj_new_range(5, 7, 1)).op(OX_BC_GET_ITER).store_fast(1);
    c.load_fast(0).op(OX_BC_BUILD_TUPLE, 1).ret();
    EXPECT_EQ(repr(run(c)), "(66,)");
    // The loop ended quietly: no traceback entry on the StopIteration.
    ASSERT_NE(stopping->raised, OX_OBJ_NULL);
    size_t n;
    size_t *values;
    ox_obj_exception_get_traceback(stopping->raised, &n, &values);
    EXPECT_EQ(n, 0u);
}

TEST_F(VmBc, ConditionalJumps) {
    struct Case {
        byte op;
        ox_obj_t value;
        const char *expect;
    };
    // push 1, push value, jump to L or fall through; both paths return a
    // pair of the top of stack and the path taken.
    const Case cases[] = {
        {OX_BC_POP_JUMP_IF_TRUE, ox_const_true, "(1, 'jump')"},
        {OX_BC_POP_JUMP_IF_TRUE, small(0), "(1, 'fall')"},
        {OX_BC_POP_JUMP_IF_FALSE, small(0), "(1, 'jump')"},
        {OX_BC_POP_JUMP_IF_FALSE, small(3), "(1, 'fall')"},
        {OX_BC_JUMP_IF_TRUE_OR_POP, small(3), "(3, 'jump')"},
        {OX_BC_JUMP_IF_TRUE_OR_POP, ox_const_none, "(1, 'fall')"},
        {OX_BC_JUMP_IF_FALSE_OR_POP, ox_const_none, "(None, 'jump')"},
        {OX_BC_JUMP_IF_FALSE_OR_POP, small(3), "(1, 'fall')"},
    };
    for (const Case &k : cases) {
        Code &c = code("f");
        c.small_int(1).load_const(k.value).jump(k.op, 1).load_str("fall").op(OX_BC_BUILD_TUPLE, 2).ret();
        c.label(1).load_str("jump").op(OX_BC_BUILD_TUPLE, 2).ret();
        EXPECT_EQ(repr(run(c)), k.expect) << "op " << int(k.op);
    }
}

TEST_F(VmBc, TightLoopIsInterruptedByPendingException) {
    Code &c = code("spin");
    c.line(1).label(1).load_const(rom(&tick_obj)).call(0).op(OX_BC_POP_TOP).line(2).jump(OX_BC_JUMP, 1);
    tick_calls = 0;
    ox_obj_t exc = run_exc(c);
    ASSERT_NE(exc, OX_OBJ_NULL);
    EXPECT_EQ(oxtest::exc_text(exc), "KeyboardInterrupt: ");
    EXPECT_EQ(exc, OX_OBJ_FROM_PTR(&OX_STATE_VM(ox_kbd_exception)));
    // Raised at the jump that followed the fifth call, no earlier.
    EXPECT_EQ(tick_calls, 5);
    size_t n;
    size_t *values;
    ox_obj_exception_get_traceback(exc, &n, &values);
    ASSERT_EQ(n, 3u);
    EXPECT_EQ(values[1], 2u);
    EXPECT_EQ(OX_STATE_THREAD(ox_pending_exception), OX_OBJ_NULL);
}

// ---- Exceptions -------------------------------------------------------------------------

// try: raise ValueError('x') / except ValueError: result = 'caught'
TEST_F(VmBc, ExceptBlockCatchesAndRestoresStack) {
    Code &c = code("f");
    c.n_exc_stack = 1;
    c.n_state = 8;
    c.small_int(11);  // stays below the block
    c.jump(OX_BC_SETUP_EXCEPT, 1);
    c.small_int(99).load_const(type_obj(&ox_type_ValueError)).load_str("x").call(1).op(OX_BC_RAISE_OBJ);
    c.jump(OX_BC_POP_EXCEPT_JUMP, 3);
    c.label(1).op(OX_BC_DUP_TOP).load_const(type_obj(&ox_type_ValueError)).binop(OX_BINARY_OP_EXCEPTION_MATCH);
    c.jump(OX_BC_POP_JUMP_IF_FALSE, 2).op_qstr(OX_BC_LOAD_ATTR, "args").store_fast(0);
    c.jump(OX_BC_POP_EXCEPT_JUMP, 3);
    c.label(2).op(OX_BC_END_FINALLY);
    c.label(3).load_fast(0).op(OX_BC_BUILD_TUPLE, 2).ret();
    EXPECT_EQ(repr(run(c)), "(11, ('x',))");

    // An exception the handler does not match goes on, with one entry.
    Code &d = code("g");
    d.n_exc_stack = 1;
    d.line(1).jump(OX_BC_SETUP_EXCEPT, 1);
    d.line(3).load_const(type_obj(&ox_type_TypeError)).op(OX_BC_RAISE_OBJ);
    d.line(5).label(1).op(OX_BC_DUP_TOP).load_const(type_obj(&ox_type_ValueError)).binop(OX_BINARY_OP_EXCEPTION_MATCH);
    d.jump(OX_BC_POP_JUMP_IF_FALSE, 2).op(OX_BC_POP_TOP).jump(OX_BC_POP_EXCEPT_JUMP, 3);
    d.label(2).op(OX_BC_END_FINALLY).label(3).op(OX_BC_LOAD_CONST_NONE).ret();
    ox_obj_t exc = run_exc(d);
    ASSERT_TRUE(ox_obj_is_exact_type(exc, &ox_type_TypeError));
    size_t n;
    size_t *values;
    ox_obj_exception_get_traceback(exc, &n, &values);
    ASSERT_EQ(n, 3u);
    EXPECT_EQ(qstr_str(values[0]), std::string("test.py"));
    EXPECT_EQ(values[1], 3u);
    EXPECT_EQ(qstr_str(values[2]), std::string("g"));
}

TEST_F(VmBc, BareRaiseReraisesWithoutSecondEntry) {
    // try: raise ValueError / except: raise
    Code &c = code("f");
    c.n_exc_stack = 1;
    c.line(2).jump(OX_BC_SETUP_EXCEPT, 1).load_const(type_obj(&ox_type_ValueError)).op(OX_BC_RAISE_OBJ);
    c.line(4).label(1).op(OX_BC_POP_TOP).op(OX_BC_RAISE_LAST);
    ox_obj_t exc = run_exc(c);
    ASSERT_TRUE(ox_obj_is_exact_type(exc, &ox_type_ValueError));
    size_t n;
    size_t *values;
    ox_obj_exception_get_traceback(exc, &n, &values);
    ASSERT_EQ(n, 3u);
    EXPECT_EQ(values[1], 2u);
}

TEST_F(VmBc, RaiseLastWithoutActiveException) {
    Code &c = code("f");
    c.line(3).op(OX_BC_RAISE_LAST);
    ox_obj_t exc = run_exc(c);
    EXPECT_EQ(oxtest::exc_text(exc), "RuntimeError: no active exception to reraise");
    // A new exception: it records where it was raised.
    size_t n;
    size_t *values;
    ox_obj_exception_get_traceback(exc, &n, &values);
    ASSERT_EQ(n, 3u);
    EXPECT_EQ(values[1], 3u);
}

TEST_F(VmBc, ContextAndCauseChaining) {
    // try: raise ValueError / except: raise TypeError       -> context
    // try: raise ValueError / except: raise KeyError from IndexError('i')
    for (bool with_from : {false, true}) {
        Code &c = code("f");
        c.n_exc_stack = 1;
        c.jump(OX_BC_SETUP_EXCEPT, 1).load_const(type_obj(&ox_type_ValueError)).op(OX_BC_RAISE_OBJ);
        c.label(1).op(OX_BC_POP_TOP);
        if (with_from) {
            c.load_const(type_obj(&ox_type_KeyError)).load_const(type_obj(&ox_type_IndexError)).op(OX_BC_RAISE_FROM);
        } else {
            c.load_const(type_obj(&ox_type_TypeError)).op(OX_BC_RAISE_OBJ);
        }
        ox_obj_t exc = run_exc(c);
        ASSERT_NE(exc, OX_OBJ_NULL);
        ox_obj_t ctx = ox_load_attr(exc, OX_QSTR___context__);
        EXPECT_TRUE(ox_obj_is_exact_type(ctx, &ox_type_ValueError));
        ox_obj_t cause = ox_load_attr(exc, OX_QSTR___cause__);
        if (with_from) {
            EXPECT_TRUE(ox_obj_is_exact_type(exc, &ox_type_KeyError));
            EXPECT_TRUE(ox_obj_is_exact_type(cause, &ox_type_IndexError));
            EXPECT_EQ(ox_load_attr(exc, OX_QSTR___suppress_context__), ox_const_true);
        } else {
            EXPECT_EQ(cause, ox_const_none);
        }
    }
}

TEST_F(VmBc, RaisingANonExceptionIsTypeError) {
    Code &c = code("f");
    c.small_int(5).op(OX_BC_RAISE_OBJ);
    EXPECT_RAISES(run(c), "TypeError: exceptions must derive from BaseException");
}

// try: return 1 / finally: g = 2  -> 1, finally ran
// try: return 1 / finally: return 2  -> 2
TEST_F(VmBc, ReturnThroughFinally) {
    for (bool override_return : {false, true}) {
        Code &c = code("f");
        c.n_exc_stack = 1;
        c.n_state = 6;
        c.jump(OX_BC_SETUP_FINALLY, 1).small_int(1).ret().op(OX_BC_LOAD_CONST_NONE);
        c.label(1).small_int(2).op_qstr(OX_BC_STORE_GLOBAL, "g");
        if (override_return) {
            c.small_int(2).ret();
        }
        c.op(OX_BC_END_FINALLY).op(OX_BC_LOAD_CONST_NONE).ret();
        EXPECT_EQ(run(c), small(override_return ? 2 : 1));
        EXPECT_EQ(global("g"), small(2));
    }
}

// An exception leaving a finally body that was entered by an exception:
// the new one has the old as context, and a return inside finally swallows.
TEST_F(VmBc, FinallyEnteredByExceptionReraisesAtEndFinally) {
    Code &c = code("f");
    c.n_exc_stack = 1;
    c.line(2).jump(OX_BC_SETUP_FINALLY, 1).load_const(type_obj(&ox_type_ValueError)).op(OX_BC_RAISE_OBJ);
    c.op(OX_BC_LOAD_CONST_NONE).line(4).label(1).small_int(3).op_qstr(OX_BC_STORE_GLOBAL, "g").op(OX_BC_END_FINALLY);
    c.op(OX_BC_LOAD_CONST_NONE).ret();
    ox_obj_t exc = run_exc(c);
    ASSERT_TRUE(ox_obj_is_exact_type(exc, &ox_type_ValueError));
    EXPECT_EQ(global("g"), small(3));
    size_t n;
    size_t *values;
    ox_obj_exception_get_traceback(exc, &n, &values);
    EXPECT_EQ(n, 3u);  // END_FINALLY re-raises without an entry
}

// for x in [1, 2, 3]: try: if x == 2: break / finally: count += 1
// while True: try: break / finally: tick()   with the interrupt scheduled
// in the finally body: it arrives at the pending check of the jump that
// END_FINALLY resumes, and still gets this frame's traceback entry.
TEST_F(VmBc, InterruptAfterEndFinallyResumesJumpHasEntry) {
    Code &c = code("f");
    c.n_exc_stack = 1;
    c.line(1).label(1).jump(OX_BC_SETUP_FINALLY, 5);
    c.line(2).unwind_jump(9, 1);
    c.line(3).label(5).load_const(rom(&tick_obj)).call(0).op(OX_BC_POP_TOP).op(OX_BC_END_FINALLY);
    c.jump(OX_BC_JUMP, 1);
    c.line(4).label(9).op(OX_BC_LOAD_CONST_NONE).ret();
    tick_calls = 4;
    ox_obj_t exc = run_exc(c);
    ASSERT_NE(exc, OX_OBJ_NULL);
    EXPECT_EQ(oxtest::exc_text(exc), "KeyboardInterrupt: ");
    size_t n;
    size_t *values;
    ox_obj_exception_get_traceback(exc, &n, &values);
    ASSERT_EQ(n, 3u);
    EXPECT_EQ(values[1], 3u);
}

TEST_F(VmBc, BreakThroughFinallyDropsIterator) {
    Code &c = code("f");
    c.n_exc_stack = 1;
    c.n_state = 12;
    c.small_int(0).store_fast(0).small_int(77);  // 77 must survive the loop
    c.load_const(oxtest::list_of({small(1), small(2), small(3)})).op(OX_BC_GET_ITER_STACK);
    c.label(1).jump(OX_BC_FOR_ITER, 9).store_fast(1);
    c.jump(OX_BC_SETUP_FINALLY, 5);
    c.load_fast(1).small_int(2).binop(OX_BINARY_OP_EQUAL).jump(OX_BC_POP_JUMP_IF_FALSE, 4);
    c.unwind_jump(9, 1 | OX_BC_UNWIND_JUMP_DROP_FOR);
    c.label(4).op(OX_BC_LOAD_CONST_NONE);
    c.label(5).load_fast(0).small_int(1).binop(OX_BINARY_OP_ADD).store_fast(0).op(OX_BC_END_FINALLY);
    c.jump(OX_BC_JUMP, 1);
    c.label(9).load_fast(0).load_fast(1).op(OX_BC_BUILD_TUPLE, 3).ret();
    EXPECT_EQ(repr(run(c)), "(77, 2, 2)");
}

// for x in [1, 2]: try: pass / finally: break   (break inside the finally body)
TEST_F(VmBc, BreakInsideFinallyBodyCancelsPending) {
    Code &c = code("f");
    c.n_exc_stack = 1;
    c.n_state = 10;
    c.small_int(55).load_const(oxtest::list_of({small(1), small(2)})).op(OX_BC_GET_ITER_STACK);
    c.label(1).jump(OX_BC_FOR_ITER, 9).store_fast(1);
    c.jump(OX_BC_SETUP_FINALLY, 5).op(OX_BC_LOAD_CONST_NONE);
    c.label(5).unwind_jump(9, 1 | OX_BC_UNWIND_JUMP_DROP_FOR).op(OX_BC_END_FINALLY).jump(OX_BC_JUMP, 1);
    c.label(9).load_fast(1).op(OX_BC_BUILD_TUPLE, 2).ret();
    EXPECT_EQ(repr(run(c)), "(55, 1)");

    // The same with an exception pending: the break swallows it.
    Code &d = code("g");
    d.n_exc_stack = 1;
    d.n_state = 10;
    d.small_int(55).load_const(oxtest::list_of({small(1), small(2)})).op(OX_BC_GET_ITER_STACK);
    d.label(1).jump(OX_BC_FOR_ITER, 9).store_fast(1);
    d.jump(OX_BC_SETUP_FINALLY, 5).load_const(type_obj(&ox_type_ValueError)).op(OX_BC_RAISE_OBJ);
    d.op(OX_BC_LOAD_CONST_NONE);
    d.label(5).unwind_jump(9, 1 | OX_BC_UNWIND_JUMP_DROP_FOR).op(OX_BC_END_FINALLY).jump(OX_BC_JUMP, 1);
    d.label(9).load_fast(1).op(OX_BC_BUILD_TUPLE, 2).ret();
    EXPECT_EQ(repr(run(d)), "(55, 1)");
}

// A return passing two finally blocks runs both, inner first.
TEST_F(VmBc, ReturnThroughNestedFinally) {
    Code &c = code("f");
    c.n_exc_stack = 2;
    c.n_state = 8;
    c.jump(OX_BC_SETUP_FINALLY, 2).jump(OX_BC_SETUP_FINALLY, 1).small_int(5).ret();
    c.op(OX_BC_LOAD_CONST_NONE).label(1).load_str("in").op_qstr(OX_BC_STORE_GLOBAL, "a").op(OX_BC_END_FINALLY);
    c.op(OX_BC_LOAD_CONST_NONE).label(2);
    c.op_qstr(OX_BC_LOAD_GLOBAL, "a").load_str("+out").binop(OX_BINARY_OP_ADD).op_qstr(OX_BC_STORE_GLOBAL, "a");
    c.op(OX_BC_END_FINALLY).op(OX_BC_LOAD_CONST_NONE).ret();
    EXPECT_EQ(run(c), small(5));
    EXPECT_EQ(repr(global("a")), "'in+out'");
}

// with cm as v: body   — normal exit, exception swallowed or not, return inside.
TEST_F(VmBc, WithBlocks) {
    enum Body { kNormal, kRaise, kReturn };
    struct Case {
        Body body;
        bool swallow;
        const char *result;
        const char *exit_line;
    };
    const Case cases[] = {
        {kNormal, false, "7", "exit None None None"},
        {kRaise, true, "None", "exit ValueError ValueError() None"},
        {kRaise, false, "!ValueError", "exit ValueError ValueError() None"},
        {kReturn, false, "3", "exit None None None"},
    };
    for (const Case &k : cases) {
        Code &c = code("f");
        c.n_exc_stack = 1;
        c.n_state = 10;
        c.load_const(rom(&cm_obj)).jump(OX_BC_SETUP_WITH, 1).store_fast(0);
        if (k.body == kRaise) {
            c.load_const(type_obj(&ox_type_ValueError)).op(OX_BC_RAISE_OBJ);
        } else if (k.body == kReturn) {
            c.small_int(3).ret();
        }
        c.op(OX_BC_LOAD_CONST_NONE).label(1).op(OX_BC_WITH_CLEANUP).op(OX_BC_END_FINALLY);
        if (k.body == kNormal) {
            c.load_fast(0).ret();
        } else {
            c.op(OX_BC_LOAD_CONST_NONE).ret();
        }
        cm_log.clear();
        cm_swallow = k.swallow;
        std::string got;
        ox_obj_t exc = oxtest::catch_raise([&] { got = repr(run(c)); });
        if (exc != OX_OBJ_NULL) {
            got = std::string("!") + qstr_str(ox_obj_get_type(exc)->name);
        }
        EXPECT_EQ(got, k.result);
        ASSERT_EQ(cm_log.size(), 2u);
        EXPECT_EQ(cm_log[0], "enter");
        EXPECT_EQ(cm_log[1], k.exit_line);
    }
}

// The traceback entry of an exception raised by a runtime operation: the
// module's file, the function's name and the line of the instruction.
TEST_F(VmBc, TracebackEntryFromLineTable) {
    Module m("mod.py");
    Code c(&m, "divide");
    c.line(10).small_int(1).small_int(2).line(12).small_int(0);
    for (int i = 0; i < 40; i++) {
        c.op(OX_BC_DUP_TOP).op(OX_BC_POP_TOP);  // more than 31 bytes of code
    }
    c.line(20).binop(OX_BINARY_OP_FLOOR_DIVIDE).ret();
    c.n_state = 6;
    ox_obj_t exc = run_exc(c);
    EXPECT_EQ(oxtest::exc_text(exc), "ZeroDivisionError: division by zero");
    size_t n;
    size_t *values;
    ox_obj_exception_get_traceback(exc, &n, &values);
    ASSERT_EQ(n, 3u);
    EXPECT_EQ(qstr_str(values[0]), std::string("mod.py"));
    EXPECT_EQ(values[1], 20u);
    EXPECT_EQ(qstr_str(values[2]), std::string("divide"));
}

// ---- The interpreter's own errors -------------------------------------------------

TEST_F(VmBc, UnassignedOpcodesAreNotImplemented) {
    int n_unassigned = 0;
    for (int op = 0; op < 256; op++) {
        if (ox_bc_opcode_is_assigned(static_cast<byte>(op))) {
            continue;
        }
        n_unassigned++;
        Code &c = code("f");
        c.n_exc_stack = 1;
        // Even inside a try block the error goes straight out.
        c.jump(OX_BC_SETUP_EXCEPT, 1).raw(static_cast<byte>(op)).label(1).op(OX_BC_LOAD_CONST_NONE).ret();
        ox_obj_t exc = run_exc(c);
        ASSERT_NE(exc, OX_OBJ_NULL) << "opcode " << op;
        EXPECT_EQ(oxtest::exc_text(exc), "NotImplementedError: opcode") << "opcode " << op;
        size_t n;
        size_t *values;
        ox_obj_exception_get_traceback(exc, &n, &values);
        EXPECT_EQ(n, 0u);
    }
    EXPECT_EQ(n_unassigned, 49);
}

// Code that opens more blocks than its prelude made room for is refused
// instead of writing past its code state.
TEST_F(VmBc, ExceptionStackOverflowIsRefused) {
    Code &c = code("f");
    c.n_exc_stack = 1;
    c.jump(OX_BC_SETUP_FINALLY, 1).jump(OX_BC_SETUP_FINALLY, 1).op(OX_BC_LOAD_CONST_NONE);
    c.label(1).op(OX_BC_END_FINALLY).op(OX_BC_LOAD_CONST_NONE).ret();
    EXPECT_RAISES(run(c), "RuntimeError: exception stack overflow");
}

// Counts that the 16-bit fields of the code state cannot hold are refused
// (MemoryError) instead of being cut short; a state larger than the pystack
// raises the pystack's error; parameter slots beyond the state are refused.
TEST_F(VmBc, OversizedOrMalformedCodeStates) {
    Code &c = code("huge", 70000);
    c.op(OX_BC_LOAD_CONST_NONE).ret();
    ox_obj_t exc = run_exc(c);
    ASSERT_NE(exc, OX_OBJ_NULL);
    EXPECT_TRUE(ox_obj_is_exact_type(exc, &ox_type_MemoryError)) << oxtest::exc_text(exc);

    Code &d = code("big", 2000);  // 8000 bytes, twice the test's pystack
    d.op(OX_BC_LOAD_CONST_NONE).ret();
    EXPECT_RAISES(run(d), "RuntimeError: pystack exhausted");

    Code &e = code("bad", 1);
    e.n_pos = 3;
    e.op(OX_BC_LOAD_CONST_NONE).ret();
    EXPECT_RAISES(run(e, {small(1), small(2), small(3)}), "RuntimeError: malformed bytecode");
    Code &f = code("badcell", 2);
    f.cells = {5};
    f.op(OX_BC_LOAD_CONST_NONE).ret();
    EXPECT_RAISES(run(f), "RuntimeError: malformed bytecode");
}

// A code state is always released, also when the code raises.
TEST_F(VmBc, PystackIsReleasedAfterCalls) {
    Code &c = code("f");
    c.load_const(type_obj(&ox_type_ValueError)).op(OX_BC_RAISE_OBJ);
    size_t before = ox_pystack_usage();
    run_exc(c);
    EXPECT_EQ(ox_pystack_usage(), before);
    Code &d = code("g");
    d.small_int(1).ret();
    run(d);
    EXPECT_EQ(ox_pystack_usage(), before);
}

}  // namespace
