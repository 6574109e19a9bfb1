// Generators and coroutines over hand-assembled code: creation and
// argument errors, next/send/throw/close/pend_throw with their edge cases,
// yield from over generators and other iterators, re-entry, and the shared
// GeneratorExit.
#include <string>

#include "py/objexcept.h"
#include "py/objfun.h"
#include "py/objgenerator.h"
#include "py/objlist.h"
#include "py/runtime.h"
#include "tests/unit/support/bcasm.h"
#include "tests/unit/support/stop_iter.h"
#include "tests/unit/support/values.h"
#include "tests/unit/support/vm.h"

using bcasm::Code;
using bcasm::Module;
using oxtest::call_method;
using oxtest::repr;
using oxtest::small;

namespace {

ox_obj_t type_obj(const ox_obj_type_t *t) { return oxtest::type_obj(t); }

class Gen : public oxtest::VmTest {
   protected:
    // A generator function from code (marked as a generator).
    ox_obj_t gen_fun(Code &c) {
        c.is_generator = true;
        return bcasm::make_function(c);
    }
    // The outcome of next(g): the value, "stop" (with the stop value), or
    // the exception text.
    std::string next(ox_obj_t g) {
        std::string out;
        ox_obj_t exc = oxtest::catch_raise([&] {
            OX_STATE_THREAD(stop_iteration_arg) = OX_OBJ_NULL;
            ox_obj_t v = ox_iternext_allow_raise(g);
            if (v == OX_OBJ_STOP_ITERATION) {
                ox_obj_t arg = OX_STATE_THREAD(stop_iteration_arg);
                out = arg == OX_OBJ_NULL ? "stop" : "stop " + repr(arg);
            } else {
                out = repr(v);
            }
        });
        return exc == OX_OBJ_NULL ? out : oxtest::exc_text(exc);
    }
    // def g(): while True: try: yield 'v' except ValueError: yield 'caught'
    // A new generator of it, not started.
    ox_obj_t catcher() {
        Module m;
        Code c(&m, "g");
        c.n_exc_stack = 1;
        c.label(0).jump(OX_BC_SETUP_EXCEPT, 1).load_str("v").op(OX_BC_YIELD_VALUE).op(OX_BC_POP_TOP);
        c.jump(OX_BC_POP_EXCEPT_JUMP, 3);
        c.label(1).op(OX_BC_DUP_TOP).load_const(type_obj(&ox_type_ValueError)).binop(OX_BINARY_OP_EXCEPTION_MATCH);
        c.jump(OX_BC_POP_JUMP_IF_FALSE, 2).op(OX_BC_POP_TOP);
        c.load_str("caught").op(OX_BC_YIELD_VALUE).op(OX_BC_POP_TOP);
        c.jump(OX_BC_POP_EXCEPT_JUMP, 3);
        c.label(2).op(OX_BC_END_FINALLY);
        c.label(3).jump(OX_BC_JUMP, 0);
        return oxtest::call(gen_fun(c), {});
    }
    std::string meth(ox_obj_t g, const char *name, std::initializer_list<ox_obj_t> args = {}) {
        std::string out;
        ox_obj_t exc = oxtest::catch_raise([&] { out = repr(call_method(g, name, args)); });
        if (exc == OX_OBJ_NULL) {
            return out;
        }
        if (ox_obj_exception_match(exc, &ox_type_StopIteration)) {
            return "StopIteration " + repr(ox_load_attr(exc, OX_QSTR_args));
        }
        return oxtest::exc_text(exc);
    }
};

// def g(): x = yield 1; yield x; return 5
void code_send_echo(Code &c) {
    c.small_int(1).op(OX_BC_YIELD_VALUE).store_fast(0).load_fast(0).op(OX_BC_YIELD_VALUE).op(OX_BC_POP_TOP);
    c.small_int(5).ret();
}

TEST_F(Gen, NextSendAndReturnValue) {
    Module m;
    Code c(&m, "g");
    code_send_echo(c);
    ox_obj_t g = oxtest::call(gen_fun(c), {});
    EXPECT_TRUE(ox_obj_is_exact_type(g, &ox_type_gen_instance));
    EXPECT_EQ(oxtest::print_to_string(g).rfind("<generator object 'g' at 0x", 0), 0u);
    EXPECT_EQ(ox_obj_get_type(g)->name, OX_QSTR_generator);
    // The instance is its own iterator.
    EXPECT_EQ(ox_getiter(g, nullptr), g);
    EXPECT_EQ(next(g), "1");
    EXPECT_EQ(meth(g, "send", {small(7)}), "7");
    // return 5: iteration ends with 5 as the stop value.
    EXPECT_EQ(next(g), "stop 5");
    // Finished for good: further resumptions give None at once.
    EXPECT_EQ(next(g), "stop");
    EXPECT_EQ(meth(g, "send", {ox_const_none}), "StopIteration ()");
    ox_obj_t ret;
    EXPECT_EQ(ox_obj_gen_resume(g, ox_const_none, OX_OBJ_NULL, &ret), OX_VM_RETURN_NORMAL);
    EXPECT_EQ(ret, ox_const_none);
}

TEST_F(Gen, SendOnFreshGenerator) {
    Module m;
    Code c(&m, "g");
    code_send_echo(c);
    ox_obj_t f = gen_fun(c);
    ox_obj_t g = oxtest::call(f, {});
    EXPECT_EQ(meth(g, "send", {small(1)}), "TypeError: can't send non-None value to a just-started generator");
    // Nothing ran: send(None) starts it.
    EXPECT_EQ(meth(g, "send", {ox_const_none}), "1");
    EXPECT_EQ(meth(g, "send", {small(3)}), "3");
    // send's StopIteration carries the return value.
    EXPECT_EQ(meth(g, "send", {ox_const_none}), "StopIteration (5,)");
}

// def g(a): yield a   — argument errors at the call, before any code runs.
TEST_F(Gen, ArgumentsAreBoundAtCreation) {
    Module m;
    Code c(&m, "g");
    c.n_pos = 1;
    c.params = {bcasm::q("a")};
    c.load_fast(0).op(OX_BC_YIELD_VALUE).op(OX_BC_POP_TOP).op(OX_BC_LOAD_CONST_NONE).ret();
    ox_obj_t f = gen_fun(c);
    EXPECT_RAISES(oxtest::call(f, {}), "TypeError: function takes 1 positional arguments but 0 were given");
    ox_obj_t g = oxtest::call(f, {}, {{"a", small(4)}});
    EXPECT_EQ(next(g), "4");
    EXPECT_EQ(next(g), "stop");
}

// def g(): raise StopIteration; yield
TEST_F(Gen, StopIterationInsideBodyBecomesRuntimeError) {
    Module m;
    Code c(&m, "g");
    c.load_const(type_obj(&ox_type_StopIteration)).op(OX_BC_RAISE_OBJ);
    ox_obj_t g = oxtest::call(gen_fun(c), {});
    EXPECT_EQ(next(g), "RuntimeError: generator raised StopIteration");
    EXPECT_EQ(next(g), "stop");
}

// def g(): try: yield 1 finally: yield 2
TEST_F(Gen, CloseIgnoredGeneratorExit) {
    Module m;
    Code c(&m, "g");
    c.n_exc_stack = 1;
    c.jump(OX_BC_SETUP_FINALLY, 1).small_int(1).op(OX_BC_YIELD_VALUE).op(OX_BC_POP_TOP).op(OX_BC_LOAD_CONST_NONE);
    c.label(1).small_int(2).op(OX_BC_YIELD_VALUE).op(OX_BC_POP_TOP).op(OX_BC_END_FINALLY);
    c.op(OX_BC_LOAD_CONST_NONE).ret();
    ox_obj_t g = oxtest::call(gen_fun(c), {});
    EXPECT_EQ(next(g), "1");
    EXPECT_EQ(meth(g, "close"), "RuntimeError: generator ignored GeneratorExit");
}

// def g(): try: yield 1 finally: log = 'fin'
TEST_F(Gen, CloseRunsFinallyAndFinishes) {
    Module m;
    Code c(&m, "g");
    c.n_exc_stack = 1;
    c.jump(OX_BC_SETUP_FINALLY, 1).small_int(1).op(OX_BC_YIELD_VALUE).op(OX_BC_POP_TOP).op(OX_BC_LOAD_CONST_NONE);
    c.label(1).load_str("fin").op_qstr(OX_BC_STORE_GLOBAL, "log").op(OX_BC_END_FINALLY);
    c.op(OX_BC_LOAD_CONST_NONE).ret();
    ox_obj_t f = gen_fun(c);
    ox_obj_t g = oxtest::call(f, {});
    // Closing a generator that has not started runs none of its code.
    EXPECT_EQ(meth(oxtest::call(f, {}), "close"), "None");
    EXPECT_EQ(ox_obj_dict_get_map(bcasm::globals_of(f))->used, 0u);
    EXPECT_EQ(next(g), "1");
    EXPECT_EQ(meth(g, "close"), "None");
    EXPECT_EQ(repr(ox_obj_dict_get(bcasm::globals_of(f), OX_OBJ_NEW_QSTR(oxtest::q("log")))), "'fin'");
    EXPECT_EQ(next(g), "stop");
    EXPECT_EQ(meth(g, "close"), "None");  // closing a finished generator
}

// def g(): try: yield 1 except GeneratorExit: raise ValueError
TEST_F(Gen, CloseReraisesOtherExceptions) {
    Module m;
    Code c(&m, "g");
    c.n_exc_stack = 1;
    c.jump(OX_BC_SETUP_EXCEPT, 1).small_int(1).op(OX_BC_YIELD_VALUE).op(OX_BC_POP_TOP);
    c.jump(OX_BC_POP_EXCEPT_JUMP, 2);
    c.label(1).op(OX_BC_POP_TOP).load_const(type_obj(&ox_type_ValueError)).op(OX_BC_RAISE_OBJ);
    c.label(2).op(OX_BC_LOAD_CONST_NONE).ret();
    ox_obj_t g = oxtest::call(gen_fun(c), {});
    EXPECT_EQ(next(g), "1");
    ox_obj_t exc = oxtest::catch_raise([&] { call_method(g, "close"); });
    ASSERT_TRUE(ox_obj_is_exact_type(exc, &ox_type_ValueError));
    // Its context is the shared GeneratorExit, which itself took no
    // traceback entry (it lives outside the heap).
    ox_obj_t ge = ox_load_attr(exc, OX_QSTR___context__);
    EXPECT_TRUE(ox_obj_is_shared_generator_exit(ge));
    size_t n;
    size_t *values;
    ox_obj_exception_get_traceback(ge, &n, &values);
    EXPECT_EQ(n, 0u);
}

TEST_F(Gen, ThrowForms) {
    ox_obj_t g = catcher();
    EXPECT_EQ(next(g), "'v'");
    EXPECT_EQ(meth(g, "throw", {type_obj(&ox_type_ValueError)}), "'caught'");
    EXPECT_EQ(next(g), "'v'");
    // throw(type, value): the value is thrown; a traceback argument is ignored.
    ox_obj_t ve = ox_obj_new_exception_msg(&ox_type_ValueError, OX_ERROR_TEXT("x"));
    EXPECT_EQ(meth(g, "throw", {type_obj(&ox_type_TypeError), ve, ox_const_none}), "'caught'");
    // throw(type, None) throws the type.
    EXPECT_EQ(next(g), "'v'");
    EXPECT_EQ(meth(g, "throw", {type_obj(&ox_type_ValueError), ox_const_none}), "'caught'");
    // Uncaught: raised out, the generator finished.
    EXPECT_EQ(meth(g, "throw", {type_obj(&ox_type_KeyError)}), "KeyError: ");
    EXPECT_EQ(next(g), "stop");
}

TEST_F(Gen, PendThrow) {
    ox_obj_t g = catcher();
    EXPECT_EQ(next(g), "'v'");
    ox_obj_t ve = ox_obj_new_exception(&ox_type_ValueError);
    EXPECT_EQ(meth(g, "pend_throw", {ve}), "None");
    // Thrown in at the next resumption, whatever is sent.
    EXPECT_EQ(meth(g, "send", {small(1)}), "'caught'");
    EXPECT_EQ(next(g), "'v'");
    // pend_throw(None) cancels and returns what was pending.
    EXPECT_EQ(meth(g, "pend_throw", {ve}), "None");
    EXPECT_EQ(call_method(g, "pend_throw", {ox_const_none}), ve);
    EXPECT_EQ(next(g), "'v'");
    // A pending exception wins over one thrown at the same resumption.
    call_method(g, "pend_throw", {ve});
    EXPECT_EQ(meth(g, "throw", {type_obj(&ox_type_KeyError)}), "'caught'");
}

// def g(): yield next(g)  — a generator that resumes itself.
TEST_F(Gen, ReentryIsValueError) {
    Module m;
    Code c(&m, "g");
    c.load_const(OX_OBJ_FROM_PTR(&ox_builtin_next_obj)).op_qstr(OX_BC_LOAD_GLOBAL, "gen").call(1);
    c.op(OX_BC_YIELD_VALUE).op(OX_BC_POP_TOP).op(OX_BC_LOAD_CONST_NONE).ret();
    ox_obj_t f = gen_fun(c);
    ox_obj_t g = oxtest::call(f, {});
    ox_obj_dict_store(bcasm::globals_of(f), OX_OBJ_NEW_QSTR(oxtest::q("gen")), g);
    EXPECT_EQ(next(g), "ValueError: generator already executing");
    EXPECT_EQ(next(g), "stop");
}

// def g(): yield pend_throw-on-self
TEST_F(Gen, PendThrowWhileRunningIsValueError) {
    Module m;
    Code c(&m, "g");
    c.op_qstr(OX_BC_LOAD_GLOBAL, "gen").op_qstr(OX_BC_LOAD_METHOD, "pend_throw").op(OX_BC_LOAD_CONST_NONE);
    c.call_method(1).op(OX_BC_YIELD_VALUE).ret();
    ox_obj_t f = gen_fun(c);
    ox_obj_t g = oxtest::call(f, {});
    ox_obj_dict_store(bcasm::globals_of(f), OX_OBJ_NEW_QSTR(oxtest::q("gen")), g);
    EXPECT_EQ(next(g), "ValueError: generator already executing");
}

// def inner(): x = yield 1; yield x; return 3
// def outer(): r = yield from inner(); yield r
TEST_F(Gen, YieldFromGenerator) {
    Module m;
    Code inner(&m, "inner");
    inner.is_generator = true;
    inner.small_int(1).op(OX_BC_YIELD_VALUE).store_fast(0).load_fast(0).op(OX_BC_YIELD_VALUE).op(OX_BC_POP_TOP);
    inner.small_int(3).ret();
    Code outer(&m, "outer");
    outer.children = {&inner};
    outer.op(OX_BC_MAKE_FUNCTION, 0).call(0).op(OX_BC_GET_ITER).op(OX_BC_LOAD_CONST_NONE).op(OX_BC_YIELD_FROM);
    outer.op(OX_BC_YIELD_VALUE).op(OX_BC_POP_TOP).op(OX_BC_LOAD_CONST_NONE).ret();
    ox_obj_t g = oxtest::call(gen_fun(outer), {});
    EXPECT_EQ(next(g), "1");
    EXPECT_EQ(meth(g, "send", {small(8)}), "8");  // passed through to inner
    EXPECT_EQ(next(g), "3");                      // inner's return value
    EXPECT_EQ(next(g), "stop");
}

// def outer(): try: yield from inner() finally: log = 'outer'
// close() while inside inner closes inner too, even if inner swallows it.
TEST_F(Gen, CloseDuringYieldFromClosesDelegate) {
    for (bool inner_swallows : {false, true}) {
        Module m;
        Code inner(&m, "inner");
        inner.is_generator = true;
        inner.n_exc_stack = 1;
        inner.jump(OX_BC_SETUP_FINALLY, 1).small_int(1).op(OX_BC_YIELD_VALUE).op(OX_BC_POP_TOP);
        inner.op(OX_BC_LOAD_CONST_NONE).label(1).load_str("inner").op_qstr(OX_BC_STORE_GLOBAL, "ilog");
        if (inner_swallows) {
            inner.small_int(9).ret();  // return from finally: GeneratorExit swallowed
        }
        inner.op(OX_BC_END_FINALLY).op(OX_BC_LOAD_CONST_NONE).ret();
        Code outer(&m, "outer");
        outer.n_exc_stack = 1;
        outer.children = {&inner};
        outer.jump(OX_BC_SETUP_FINALLY, 1).op(OX_BC_MAKE_FUNCTION, 0).call(0).op(OX_BC_GET_ITER);
        outer.op(OX_BC_LOAD_CONST_NONE).op(OX_BC_YIELD_FROM).op(OX_BC_POP_TOP).op(OX_BC_LOAD_CONST_NONE);
        outer.label(1).load_str("outer").op_qstr(OX_BC_STORE_GLOBAL, "olog").op(OX_BC_END_FINALLY);
        outer.op(OX_BC_LOAD_CONST_NONE).ret();
        ox_obj_t f = gen_fun(outer);
        ox_obj_t g = oxtest::call(f, {});
        EXPECT_EQ(next(g), "1");
        EXPECT_EQ(meth(g, "close"), "None");
        ox_obj_t globals = bcasm::globals_of(f);
        EXPECT_EQ(repr(ox_obj_dict_get(globals, OX_OBJ_NEW_QSTR(oxtest::q("ilog")))), "'inner'");
        EXPECT_EQ(repr(ox_obj_dict_get(globals, OX_OBJ_NEW_QSTR(oxtest::q("olog")))), "'outer'");
        EXPECT_EQ(next(g), "stop");
    }
}

// def g(): r = yield from X; yield r   over a list and over a native iterator
TEST_F(Gen, YieldFromOtherIterators) {
    struct Case {
        ox_obj_t source;
        const char *seq;
    };
    const Case cases[] = {
        {oxtest::list_of({small(5), small(6)}), "5 6 None stop"},
        // __next__ raises StopIteration(42) after two items.
        {OX_OBJ_FROM_PTR(oxtest::new_stop_iter(2, 1, small(42))), "1 2 42 stop"},
    };
    for (const Case &k : cases) {
        Module m;
        Code c(&m, "g");
        c.load_const(k.source).op(OX_BC_GET_ITER).op(OX_BC_LOAD_CONST_NONE).op(OX_BC_YIELD_FROM);
        c.op(OX_BC_YIELD_VALUE).op(OX_BC_POP_TOP).op(OX_BC_LOAD_CONST_NONE).ret();
        ox_obj_t g = oxtest::call(gen_fun(c), {});
        std::string seq;
        for (int i = 0; i < 4; i++) {
            seq += (i ? " " : "") + next(g);
        }
        EXPECT_EQ(seq, k.seq);
    }
}

// The runtime's resume service hands generators to the generator machinery.
TEST_F(Gen, RuntimeResumeOfGenerator) {
    ox_obj_t g = catcher();
    ox_obj_t ret;
    EXPECT_EQ(ox_resume(g, ox_const_none, OX_OBJ_NULL, &ret), OX_VM_RETURN_YIELD);
    EXPECT_EQ(repr(ret), "'v'");
    EXPECT_EQ(ox_resume(g, OX_OBJ_NULL, type_obj(&ox_type_ValueError), &ret), OX_VM_RETURN_YIELD);
    EXPECT_EQ(repr(ret), "'caught'");
    EXPECT_EQ(ox_resume(g, OX_OBJ_NULL, type_obj(&ox_type_KeyError), &ret), OX_VM_RETURN_EXCEPTION);
    EXPECT_TRUE(ox_obj_is_exact_type(ret, &ox_type_KeyError));
}

TEST_F(Gen, CoroutinesAwaitThemselves) {
    Module m;
    Code c(&m, "co");
    c.is_async = true;
    c.small_int(1).op(OX_BC_YIELD_VALUE).op(OX_BC_POP_TOP).small_int(2).ret();
    ox_obj_t f = bcasm::make_function(c);
    EXPECT_EQ(ox_obj_get_type(f), &ox_type_coro_wrap);
    ox_obj_t co = oxtest::call(f, {});
    EXPECT_TRUE(ox_obj_is_exact_type(co, &ox_type_coro_instance));
    EXPECT_EQ(oxtest::print_to_string(co).rfind("<coroutine object 'co' at 0x", 0), 0u);
    EXPECT_EQ(call_method(co, "__await__"), co);
    EXPECT_EQ(next(co), "1");
    EXPECT_EQ(meth(co, "send", {ox_const_none}), "StopIteration (2,)");
    // Generators have no __await__.
    Module m2;
    Code d(&m2, "g");
    code_send_echo(d);
    ox_obj_t g = oxtest::call(gen_fun(d), {});
    EXPECT_EQ(meth(g, "__await__"), "AttributeError: 'generator' object has no attribute '__await__'");
}

// A suspended generator keeps its state in the heap across collections.
TEST_F(Gen, StateSurvivesCollection) {
    Module m;
    Code c(&m, "g");
    c.n_state = 6;
    c.load_str("a").load_str("b").binop(OX_BINARY_OP_ADD).store_fast(0);
    c.small_int(0).op(OX_BC_YIELD_VALUE).op(OX_BC_POP_TOP).load_fast(0).op(OX_BC_YIELD_VALUE).ret();
    ox_obj_t g = oxtest::call(gen_fun(c), {});
    EXPECT_EQ(next(g), "0");
    gc_collect();
    for (int i = 0; i < 200; i++) {
        oxtest::list_of({small(i), small(i)});
    }
    EXPECT_EQ(next(g), "'ab'");
}

}  // namespace
