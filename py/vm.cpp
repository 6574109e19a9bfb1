// The bytecode interpreter: one activation of a function or generator runs
// here until it returns, yields or lets an exception escape. Dispatch goes
// through a 256-entry table of label addresses; exceptions arrive by
// non-local return and are handed to the innermost open block or returned.
#include "py/vm.h"

#include "py/bc.h"
#include "py/emitglue.h"
#include "py/objcell.h"
#include "py/objdict.h"
#include "py/objfun.h"
#include "py/objgenerator.h"
#include "py/objlist.h"
#include "py/objset.h"
#include "py/objslice.h"
#include "py/objtuple.h"
#include "py/objtype.h"
#include "py/oxhal.h"
#include "py/state.h"

size_t ox_code_state_size(size_t n_state, size_t n_exc_stack) {
    // The counts live in 16-bit fields of the record (and in the saved
    // exception-stack depth), so larger ones cannot be run at all.
    if (n_state == 0 || n_state > UINT16_MAX || n_exc_stack > UINT16_MAX) {
        m_malloc_fail(SIZE_MAX);
    }
    return ox_checked_size_add(
        ox_checked_size_add(sizeof(ox_code_state_t), ox_checked_size_mul(n_state, sizeof(ox_obj_t))),
        ox_checked_size_mul(n_exc_stack, sizeof(ox_exc_stack_t)));
}

OX_NORETURN static void exc_overflow() {
    ox_raise_RuntimeError(OX_ERROR_TEXT("exception stack overflow"));
}

OX_NORETURN static void local_name_error() {
    ox_raise_msg(&ox_type_NameError, OX_ERROR_TEXT("local variable referenced before assignment"));
}

// Adds the traceback entry of the instruction at ip of the running code.
static void add_traceback(ox_obj_t exc, const ox_code_state_t *code_state, const byte *ip) {
    if (ox_obj_is_shared_generator_exit(exc)) {
        return;
    }
    const ox_obj_fun_bc_t *fun = code_state->fun_bc;
    ox_bc_prelude_t prelude;
    ox_bc_prelude_decode(fun->bytecode, &prelude);
    const uint16_t *qstr_table = fun->context->constants.qstr_table;
    size_t offset = static_cast<size_t>(ip - prelude.opcodes);
    size_t line = ox_bc_get_source_line(prelude.line_info, prelude.line_info_top, offset);
    ox_obj_exception_add_traceback(exc, qstr_table[0], line, qstr_table[prelude.name_index]);
}

// The innermost non-null exception being handled among the open blocks
// from e down to the outermost, or null.
static ox_obj_t innermost_prev_exc(ox_exc_stack_t *e, ox_exc_stack_t *exc_stack) {
    for (; e >= exc_stack; --e) {
        if (e->prev_exc != OX_OBJ_NULL) {
            return e->prev_exc;
        }
    }
    return OX_OBJ_NULL;
}

// Records context as the exception exc interrupted. A chain of contexts
// that already leads back to exc (an exception raised again while handling
// one raised in its own handler) is cut where it does so, so that contexts
// never form a loop; a loop made by hand is walked only once round.
static void set_context(ox_obj_t exc, ox_obj_t context) {
    if (ox_obj_is_shared_generator_exit(exc)) {
        return;
    }
    ox_obj_exception_t *node = ox_obj_exception_get_native(context);
    ox_obj_exception_t *slow = node;
    for (bool advance_slow = false; node->context != nullptr; advance_slow = !advance_slow) {
        ox_obj_t next = OX_OBJ_FROM_PTR(node->context);
        if (next == exc) {
            node->context = nullptr;
            break;
        }
        node = ox_obj_exception_get_native(next);
        if (advance_slow) {
            slow = ox_obj_exception_get_native(OX_OBJ_FROM_PTR(slow->context));
        }
        if (node == slow) {
            break;
        }
    }
    ox_obj_exception_get_native(exc)->context = static_cast<ox_obj_exception_t *>(OX_OBJ_TO_PTR(context));
}

// Chains exc, raised by the running code, to the exception whose handling
// it interrupted: the innermost one being handled among the open blocks
// of this frame (including handlers the exception is about to leave) that
// is not exc itself. An exception that already has a context got it where
// it was raised, in a callee or by a raise statement, and keeps it.
static void chain_raised(ox_obj_t exc, ox_exc_stack_t *exc_sp, ox_exc_stack_t *exc_stack) {
    if (ox_obj_is_shared_generator_exit(exc) || ox_obj_exception_get_native(exc)->context != nullptr) {
        return;
    }
    for (ox_exc_stack_t *e = exc_sp; e >= exc_stack; --e) {
        if (e->prev_exc != OX_OBJ_NULL && e->prev_exc != exc) {
            set_context(exc, e->prev_exc);
            return;
        }
    }
}

// The context of a raise statement: the innermost exception being handled,
// when it is another one.
static void chain_raise_statement(ox_obj_t exc, ox_exc_stack_t *exc_sp, ox_exc_stack_t *exc_stack) {
    ox_obj_t context = innermost_prev_exc(exc_sp, exc_stack);
    if (context != OX_OBJ_NULL && context != exc) {
        set_context(exc, context);
    }
}

// The board's background work, then the pending exception (a keyboard
// interrupt, a reload): the only point where asynchronous events reach
// running code. Every loop passes a jump that comes here.
static inline void background_and_pending() {
    background_callback_run_all();
    if (OX_STATE_THREAD(ox_pending_exception) != OX_OBJ_NULL) {
        ox_handle_pending(OX_HANDLE_PENDING_CALLBACKS_AND_EXCEPTIONS);
    }
}

// Whether o is a bytecode function (not a generator's or a bound method).
static inline bool is_fun_bc(ox_obj_t o) {
    return ox_obj_is_obj(o) && static_cast<const ox_obj_base_t *>(o)->type == &ox_type_fun_bc;
}

// The truth of a condition: the two booleans without a call.
static inline bool is_true(ox_obj_t o) {
    if (o == ox_const_true) {
        return true;
    }
    if (o == ox_const_false) {
        return false;
    }
    return ox_obj_is_true(o);
}

static inline ox_obj_t *local_slot(ox_obj_t *fastn, ox_uint_t n) {
    return fastn - static_cast<ox_int_t>(n);
}

// A return or jump leaving finally code that is already running cancels
// what that code had pending (a marker with its payload, or a single None
// or exception) and whatever the finally code itself has on the stack (a
// loop's iterator): the value the transfer carries (on top) moves down to
// just above the block's own stack. The new top is returned.
static inline ox_obj_t *cancel_pending(ox_obj_t *sp, const ox_exc_stack_t *block) {
    ox_obj_t *val_sp = ox_exc_stack_val_sp(block);
    val_sp[1] = sp[0];
    return val_sp + 1;
}

// Calls the __exit__ method pair at exit_pair with (type(exc), exc, None),
// or with three Nones when exc is null.
static ox_obj_t call_exit(const ox_obj_t *exit_pair, ox_obj_t exc) {
    ox_obj_t args[5] = {exit_pair[0], exit_pair[1], ox_const_none, ox_const_none, ox_const_none};
    if (exc != OX_OBJ_NULL) {
        args[2] = OX_OBJ_FROM_PTR(ox_obj_get_type(exc));
        args[3] = exc;
    }
    return ox_call_method_n_kw(3, 0, args);
}

// Keeps where a generator stopped, so that the next resumption continues
// at ip with the value stack and the open blocks as they are.
static inline void save_suspension(ox_code_state_t *code_state, const byte *ip, ox_obj_t *sp,
                                   const ox_exc_stack_t *exc_sp) {
    code_state->ip = ip;
    code_state->sp = sp;
    code_state->exc_sp_idx = static_cast<uint16_t>(exc_sp - ox_code_state_exc_stack(code_state) + 1);
}

// The number of exception blocks the prelude gives room for, so that code
// opening more (only a malformed compiled file can) is refused instead of
// writing past its code state.
__attribute__((noinline)) static size_t exc_stack_room(const ox_obj_fun_bc_t *fun) {
    const byte *p = fun->bytecode;
    ox_bc_prelude_sig_t sig;
    ox_bc_prelude_sig_decode(&p, &sig);
    return sig.n_exc_stack;
}

ox_vm_return_kind_t ox_execute_bytecode(ox_code_state_t *code_state, ox_obj_t inject_exc_in) {
    static const void *const entry_table[256] = {
        /* 0x00 */ &&L_unassigned, &&L_unassigned, &&L_unassigned, &&L_unassigned,
        /* 0x04 */ &&L_unassigned, &&L_unassigned, &&L_unassigned, &&L_unassigned,
        /* 0x08 */ &&L_unassigned, &&L_unassigned, &&L_unassigned, &&L_unassigned,
        /* 0x0c */ &&L_unassigned, &&L_unassigned, &&L_unassigned, &&L_unassigned,
        /* 0x10 */ &&L_LOAD_CONST_STRING, &&L_LOAD_NAME, &&L_LOAD_GLOBAL, &&L_LOAD_ATTR,
        /* 0x14 */ &&L_LOAD_METHOD, &&L_LOAD_SUPER_METHOD, &&L_STORE_NAME, &&L_STORE_GLOBAL,
        /* 0x18 */ &&L_STORE_ATTR, &&L_DELETE_NAME, &&L_DELETE_GLOBAL, &&L_IMPORT_NAME,
        /* 0x1c */ &&L_IMPORT_FROM, &&L_unassigned, &&L_unassigned, &&L_unassigned,
        /* 0x20 */ &&L_MAKE_CLOSURE, &&L_MAKE_CLOSURE_DEFARGS, &&L_LOAD_CONST_SMALL_INT, &&L_LOAD_CONST_OBJ,
        /* 0x24 */ &&L_LOAD_FAST_N, &&L_LOAD_DEREF, &&L_STORE_FAST_N, &&L_STORE_DEREF,
        /* 0x28 */ &&L_DELETE_FAST, &&L_DELETE_DEREF, &&L_BUILD_TUPLE, &&L_BUILD_LIST,
        /* 0x2c */ &&L_BUILD_MAP, &&L_BUILD_SET, &&L_BUILD_SLICE, &&L_STORE_COMP,
        /* 0x30 */ &&L_UNPACK_SEQUENCE, &&L_UNPACK_EX, &&L_MAKE_FUNCTION, &&L_MAKE_FUNCTION_DEFARGS,
        /* 0x34 */ &&L_CALL_FUNCTION, &&L_CALL_FUNCTION_VAR_KW, &&L_CALL_METHOD, &&L_CALL_METHOD_VAR_KW,
        /* 0x38 */ &&L_unassigned, &&L_unassigned, &&L_unassigned, &&L_unassigned,
        /* 0x3c */ &&L_unassigned, &&L_unassigned, &&L_unassigned, &&L_unassigned,
        /* 0x40 */ &&L_UNWIND_JUMP, &&L_unassigned, &&L_JUMP, &&L_POP_JUMP_IF_TRUE,
        /* 0x44 */ &&L_POP_JUMP_IF_FALSE, &&L_JUMP_IF_TRUE_OR_POP, &&L_JUMP_IF_FALSE_OR_POP, &&L_SETUP_WITH,
        /* 0x48 */ &&L_SETUP_EXCEPT, &&L_SETUP_FINALLY, &&L_POP_EXCEPT_JUMP, &&L_FOR_ITER,
        /* 0x4c */ &&L_unassigned, &&L_unassigned, &&L_unassigned, &&L_unassigned,
        /* 0x50 */ &&L_LOAD_CONST_FALSE, &&L_LOAD_CONST_NONE, &&L_LOAD_CONST_TRUE, &&L_LOAD_NULL,
        /* 0x54 */ &&L_LOAD_BUILD_CLASS, &&L_LOAD_SUBSCR, &&L_STORE_SUBSCR, &&L_DUP_TOP,
        /* 0x58 */ &&L_DUP_TOP_TWO, &&L_POP_TOP, &&L_ROT_TWO, &&L_ROT_THREE,
        /* 0x5c */ &&L_WITH_CLEANUP, &&L_END_FINALLY, &&L_GET_ITER, &&L_GET_ITER_STACK,
        /* 0x60 */ &&L_unassigned, &&L_unassigned, &&L_STORE_MAP, &&L_RETURN_VALUE,
        /* 0x64 */ &&L_RAISE_LAST, &&L_RAISE_OBJ, &&L_RAISE_FROM, &&L_YIELD_VALUE,
        /* 0x68 */ &&L_YIELD_FROM, &&L_IMPORT_STAR, &&L_unassigned, &&L_unassigned,
        /* 0x6c */ &&L_unassigned, &&L_unassigned, &&L_unassigned, &&L_unassigned,
        /* 0x70 */ &&L_LOAD_CONST_SMALL_INT_MULTI, &&L_LOAD_CONST_SMALL_INT_MULTI, &&L_LOAD_CONST_SMALL_INT_MULTI, &&L_LOAD_CONST_SMALL_INT_MULTI,
        /* 0x74 */ &&L_LOAD_CONST_SMALL_INT_MULTI, &&L_LOAD_CONST_SMALL_INT_MULTI, &&L_LOAD_CONST_SMALL_INT_MULTI, &&L_LOAD_CONST_SMALL_INT_MULTI,
        /* 0x78 */ &&L_LOAD_CONST_SMALL_INT_MULTI, &&L_LOAD_CONST_SMALL_INT_MULTI, &&L_LOAD_CONST_SMALL_INT_MULTI, &&L_LOAD_CONST_SMALL_INT_MULTI,
        /* 0x7c */ &&L_LOAD_CONST_SMALL_INT_MULTI, &&L_LOAD_CONST_SMALL_INT_MULTI, &&L_LOAD_CONST_SMALL_INT_MULTI, &&L_LOAD_CONST_SMALL_INT_MULTI,
        /* 0x80 */ &&L_LOAD_CONST_SMALL_INT_MULTI, &&L_LOAD_CONST_SMALL_INT_MULTI, &&L_LOAD_CONST_SMALL_INT_MULTI, &&L_LOAD_CONST_SMALL_INT_MULTI,
        /* 0x84 */ &&L_LOAD_CONST_SMALL_INT_MULTI, &&L_LOAD_CONST_SMALL_INT_MULTI, &&L_LOAD_CONST_SMALL_INT_MULTI, &&L_LOAD_CONST_SMALL_INT_MULTI,
        /* 0x88 */ &&L_LOAD_CONST_SMALL_INT_MULTI, &&L_LOAD_CONST_SMALL_INT_MULTI, &&L_LOAD_CONST_SMALL_INT_MULTI, &&L_LOAD_CONST_SMALL_INT_MULTI,
        /* 0x8c */ &&L_LOAD_CONST_SMALL_INT_MULTI, &&L_LOAD_CONST_SMALL_INT_MULTI, &&L_LOAD_CONST_SMALL_INT_MULTI, &&L_LOAD_CONST_SMALL_INT_MULTI,
        /* 0x90 */ &&L_LOAD_CONST_SMALL_INT_MULTI, &&L_LOAD_CONST_SMALL_INT_MULTI, &&L_LOAD_CONST_SMALL_INT_MULTI, &&L_LOAD_CONST_SMALL_INT_MULTI,
        /* 0x94 */ &&L_LOAD_CONST_SMALL_INT_MULTI, &&L_LOAD_CONST_SMALL_INT_MULTI, &&L_LOAD_CONST_SMALL_INT_MULTI, &&L_LOAD_CONST_SMALL_INT_MULTI,
        /* 0x98 */ &&L_LOAD_CONST_SMALL_INT_MULTI, &&L_LOAD_CONST_SMALL_INT_MULTI, &&L_LOAD_CONST_SMALL_INT_MULTI, &&L_LOAD_CONST_SMALL_INT_MULTI,
        /* 0x9c */ &&L_LOAD_CONST_SMALL_INT_MULTI, &&L_LOAD_CONST_SMALL_INT_MULTI, &&L_LOAD_CONST_SMALL_INT_MULTI, &&L_LOAD_CONST_SMALL_INT_MULTI,
        /* 0xa0 */ &&L_LOAD_CONST_SMALL_INT_MULTI, &&L_LOAD_CONST_SMALL_INT_MULTI, &&L_LOAD_CONST_SMALL_INT_MULTI, &&L_LOAD_CONST_SMALL_INT_MULTI,
        /* 0xa4 */ &&L_LOAD_CONST_SMALL_INT_MULTI, &&L_LOAD_CONST_SMALL_INT_MULTI, &&L_LOAD_CONST_SMALL_INT_MULTI, &&L_LOAD_CONST_SMALL_INT_MULTI,
        /* 0xa8 */ &&L_LOAD_CONST_SMALL_INT_MULTI, &&L_LOAD_CONST_SMALL_INT_MULTI, &&L_LOAD_CONST_SMALL_INT_MULTI, &&L_LOAD_CONST_SMALL_INT_MULTI,
        /* 0xac */ &&L_LOAD_CONST_SMALL_INT_MULTI, &&L_LOAD_CONST_SMALL_INT_MULTI, &&L_LOAD_CONST_SMALL_INT_MULTI, &&L_LOAD_CONST_SMALL_INT_MULTI,
        /* 0xb0 */ &&L_LOAD_FAST_MULTI, &&L_LOAD_FAST_MULTI, &&L_LOAD_FAST_MULTI, &&L_LOAD_FAST_MULTI,
        /* 0xb4 */ &&L_LOAD_FAST_MULTI, &&L_LOAD_FAST_MULTI, &&L_LOAD_FAST_MULTI, &&L_LOAD_FAST_MULTI,
        /* 0xb8 */ &&L_LOAD_FAST_MULTI, &&L_LOAD_FAST_MULTI, &&L_LOAD_FAST_MULTI, &&L_LOAD_FAST_MULTI,
        /* 0xbc */ &&L_LOAD_FAST_MULTI, &&L_LOAD_FAST_MULTI, &&L_LOAD_FAST_MULTI, &&L_LOAD_FAST_MULTI,
        /* 0xc0 */ &&L_STORE_FAST_MULTI, &&L_STORE_FAST_MULTI, &&L_STORE_FAST_MULTI, &&L_STORE_FAST_MULTI,
        /* 0xc4 */ &&L_STORE_FAST_MULTI, &&L_STORE_FAST_MULTI, &&L_STORE_FAST_MULTI, &&L_STORE_FAST_MULTI,
        /* 0xc8 */ &&L_STORE_FAST_MULTI, &&L_STORE_FAST_MULTI, &&L_STORE_FAST_MULTI, &&L_STORE_FAST_MULTI,
        /* 0xcc */ &&L_STORE_FAST_MULTI, &&L_STORE_FAST_MULTI, &&L_STORE_FAST_MULTI, &&L_STORE_FAST_MULTI,
        /* 0xd0 */ &&L_UNARY_OP_MULTI, &&L_UNARY_OP_MULTI, &&L_UNARY_OP_MULTI, &&L_UNARY_OP_MULTI,
        /* 0xd4 */ &&L_unassigned, &&L_unassigned, &&L_unassigned, &&L_BINARY_OP_LESS,
        /* 0xd8 */ &&L_BINARY_OP_MORE, &&L_BINARY_OP_EQUAL, &&L_BINARY_OP_LESS_EQUAL, &&L_BINARY_OP_MORE_EQUAL,
        /* 0xdc */ &&L_BINARY_OP_NOT_EQUAL, &&L_BINARY_OP_MULTI, &&L_BINARY_OP_MULTI, &&L_BINARY_OP_MULTI,
        /* 0xe0 */ &&L_BINARY_OP_MULTI, &&L_BINARY_OP_MULTI, &&L_BINARY_OP_MULTI, &&L_BINARY_OP_MULTI,
        /* 0xe4 */ &&L_BINARY_OP_MULTI, &&L_BINARY_OP_ADD, &&L_BINARY_OP_SUBTRACT, &&L_BINARY_OP_MULTI,
        /* 0xe8 */ &&L_BINARY_OP_MULTI, &&L_BINARY_OP_MULTI, &&L_BINARY_OP_MULTI, &&L_BINARY_OP_MULTI,
        /* 0xec */ &&L_BINARY_OP_MULTI, &&L_BINARY_OP_MULTI, &&L_BINARY_OP_MULTI, &&L_BINARY_OP_MULTI,
        /* 0xf0 */ &&L_BINARY_OP_MULTI, &&L_BINARY_OP_MULTI, &&L_BINARY_OP_ADD, &&L_BINARY_OP_SUBTRACT,
        /* 0xf4 */ &&L_BINARY_OP_MULTI, &&L_BINARY_OP_MULTI, &&L_BINARY_OP_MULTI, &&L_BINARY_OP_MULTI,
        /* 0xf8 */ &&L_BINARY_OP_MULTI, &&L_BINARY_OP_MULTI, &&L_unassigned, &&L_unassigned,
        /* 0xfc */ &&L_unassigned, &&L_unassigned, &&L_unassigned, &&L_unassigned,
    };

// Stack and operand helpers of the dispatch loop.
#define PUSH(val) (*++sp = (val))
#define POP() (*sp--)
#define TOP() (*sp)
#define SET_TOP(val) (*sp = (val))
#define DECODE_UINT ox_uint_t unum = ox_decode_uint(&ip)
#define DECODE_ULABEL size_t ulab = ox_bc_decode_ulabel(&ip)
#define DECODE_SLABEL ox_int_t slab = ox_bc_decode_slabel(&ip)
#define DECODE_QSTR qstr qst = qstr_table[ox_decode_uint(&ip)]
#define DECODE_OBJ ox_obj_t obj = obj_table[ox_decode_uint(&ip)]
#define DISPATCH() \
    do { \
        code_state->ip = ip; \
        goto *entry_table[*ip++]; \
    } while (0)
#define DISPATCH_WITH_PENDING_CHECK() \
    do { \
        background_and_pending(); \
        DISPATCH(); \
    } while (0)
// Raises obj from inside the loop without a non-local jump.
#define RAISE(o) \
    do { \
        nlr_pop(); \
        nlr.ret_val = OX_OBJ_TO_PTR(o); \
        goto exception_handler; \
    } while (0)
// The same for an exception that is raised again (by a finally block
// passing it on or a bare raise): it gets no second traceback entry.
#define RERAISE(o) \
    do { \
        reraise = true; \
        RAISE(o); \
    } while (0)
#define PUSH_EXC_BLOCK(is_finally) \
    do { \
        DECODE_ULABEL; \
        if (exc_sp + 1 >= exc_stack + exc_stack_room(fun)) { \
            exc_overflow(); \
        } \
        exc_sp = exc_sp + 1; \
        exc_sp->handler = ip + ulab; \
        exc_sp->val_sp = ox_exc_stack_make_val_sp(sp, (is_finally)); \
        exc_sp->prev_exc = OX_OBJ_NULL; \
    } while (0)

    // Changed in the loop and read again after a non-local return.
    ox_exc_stack_t *volatile exc_sp = ox_code_state_exc_stack(code_state) + code_state->exc_sp_idx - 1;
    volatile ox_obj_t inject_exc = inject_exc_in;
    volatile bool reraise = false;

    nlr_buf_t nlr;
    for (;;) {
        if (nlr_push(&nlr) != 0) {
            goto exception_handler;
        }
        {
            ox_obj_t *const fastn = &code_state->state[code_state->n_state - 1];
            ox_exc_stack_t *const exc_stack = ox_code_state_exc_stack(code_state);
            const ox_obj_fun_bc_t *const fun = code_state->fun_bc;
            const uint16_t *const qstr_table = fun->context->constants.qstr_table;
            ox_obj_t *const obj_table = fun->context->constants.obj_table;
            const byte *ip = code_state->ip;
            ox_obj_t *sp = code_state->sp;
            ox_obj_t obj;
            ox_uint_t unwind_n;

            if (inject_exc != OX_OBJ_NULL && *ip != OX_BC_YIELD_FROM) {
                obj = inject_exc;
                inject_exc = OX_OBJ_NULL;
                obj = ox_make_raise_obj(obj);
                RAISE(obj);
            }

            DISPATCH();

        L_LOAD_CONST_FALSE:
            PUSH(ox_const_false);
            DISPATCH();
        L_LOAD_CONST_NONE:
            PUSH(ox_const_none);
            DISPATCH();
        L_LOAD_CONST_TRUE:
            PUSH(ox_const_true);
            DISPATCH();
        L_LOAD_CONST_SMALL_INT: {
            PUSH(OX_OBJ_NEW_SMALL_INT(ox_bc_decode_sint(&ip)));
            DISPATCH();
        }
        L_LOAD_CONST_SMALL_INT_MULTI:
            PUSH(OX_OBJ_NEW_SMALL_INT(static_cast<ox_int_t>(ip[-1]) - OX_BC_LOAD_CONST_SMALL_INT_MULTI -
                                      OX_BC_LOAD_CONST_SMALL_INT_MULTI_EXCESS));
            DISPATCH();
        L_LOAD_CONST_STRING: {
            DECODE_QSTR;
            PUSH(OX_OBJ_NEW_QSTR(qst));
            DISPATCH();
        }
        L_LOAD_CONST_OBJ: {
            DECODE_OBJ;
            PUSH(obj);
            DISPATCH();
        }
        L_LOAD_NULL:
            PUSH(OX_OBJ_NULL);
            DISPATCH();

        L_LOAD_FAST_N: {
            DECODE_UINT;
            obj = *local_slot(fastn, unum);
            goto load_check;
        }
        L_LOAD_FAST_MULTI:
            obj = *local_slot(fastn, static_cast<ox_uint_t>(ip[-1] - OX_BC_LOAD_FAST_MULTI));
            goto load_check;
        L_LOAD_DEREF: {
            DECODE_UINT;
            obj = ox_obj_cell_get(*local_slot(fastn, unum));
            goto load_check;
        }
        load_check:
            if (obj == OX_OBJ_NULL) {
                local_name_error();
            }
            PUSH(obj);
            DISPATCH();

        L_STORE_FAST_N: {
            DECODE_UINT;
            *local_slot(fastn, unum) = POP();
            DISPATCH();
        }
        L_STORE_FAST_MULTI:
            *local_slot(fastn, static_cast<ox_uint_t>(ip[-1] - OX_BC_STORE_FAST_MULTI)) = POP();
            DISPATCH();
        L_STORE_DEREF: {
            DECODE_UINT;
            ox_obj_cell_set(*local_slot(fastn, unum), POP());
            DISPATCH();
        }
        L_DELETE_FAST: {
            DECODE_UINT;
            ox_obj_t *slot = local_slot(fastn, unum);
            if (*slot == OX_OBJ_NULL) {
                local_name_error();
            }
            *slot = OX_OBJ_NULL;
            DISPATCH();
        }
        L_DELETE_DEREF: {
            DECODE_UINT;
            ox_obj_t cell = *local_slot(fastn, unum);
            if (ox_obj_cell_get(cell) == OX_OBJ_NULL) {
                local_name_error();
            }
            ox_obj_cell_set(cell, OX_OBJ_NULL);
            DISPATCH();
        }

        L_LOAD_NAME: {
            DECODE_QSTR;
            PUSH(ox_load_name(qst));
            DISPATCH();
        }
        L_LOAD_GLOBAL: {
            DECODE_QSTR;
            PUSH(ox_load_global(qst));
            DISPATCH();
        }
        L_STORE_NAME: {
            DECODE_QSTR;
            ox_store_name(qst, POP());
            DISPATCH();
        }
        L_STORE_GLOBAL: {
            DECODE_QSTR;
            ox_store_global(qst, POP());
            DISPATCH();
        }
        L_DELETE_NAME: {
            DECODE_QSTR;
            ox_delete_name(qst);
            DISPATCH();
        }
        L_DELETE_GLOBAL: {
            DECODE_QSTR;
            ox_delete_global(qst);
            DISPATCH();
        }

        L_LOAD_ATTR: {
            DECODE_QSTR;
            ox_obj_t top = TOP();
            if (ox_obj_is_instance(top)) {
                // Instance members first, without going through the class.
                auto self = static_cast<ox_obj_instance_t *>(OX_OBJ_TO_PTR(top));
                ox_map_elem_t *elem = ox_map_lookup_cached(&self->members, OX_OBJ_NEW_QSTR(qst));
                if (elem != nullptr) {
                    SET_TOP(elem->value);
                    DISPATCH();
                }
            }
            SET_TOP(ox_load_attr(top, qst));
            DISPATCH();
        }
        L_LOAD_METHOD: {
            DECODE_QSTR;
            ox_load_method(*sp, qst, sp);
            sp += 1;
            DISPATCH();
        }
        L_LOAD_SUPER_METHOD: {
            DECODE_QSTR;
            sp -= 1;
            ox_load_super_method(qst, sp - 1);
            DISPATCH();
        }
        L_STORE_ATTR: {
            DECODE_QSTR;
            ox_store_attr(sp[0], qst, sp[-1]);
            sp -= 2;
            DISPATCH();
        }
        L_LOAD_SUBSCR: {
            ox_obj_t index = POP();
            SET_TOP(ox_obj_subscr(TOP(), index, OX_OBJ_SENTINEL));
            DISPATCH();
        }
        L_STORE_SUBSCR:
            ox_obj_subscr(sp[-1], sp[0], sp[-2]);
            sp -= 3;
            DISPATCH();

        L_DUP_TOP:
            obj = TOP();
            PUSH(obj);
            DISPATCH();
        L_DUP_TOP_TWO:
            sp += 2;
            sp[0] = sp[-2];
            sp[-1] = sp[-3];
            DISPATCH();
        L_POP_TOP:
            sp -= 1;
            DISPATCH();
        L_ROT_TWO:
            obj = sp[0];
            sp[0] = sp[-1];
            sp[-1] = obj;
            DISPATCH();
        L_ROT_THREE:
            obj = sp[0];
            sp[0] = sp[-1];
            sp[-1] = sp[-2];
            sp[-2] = obj;
            DISPATCH();

        L_BUILD_TUPLE: {
            DECODE_UINT;
            sp -= static_cast<ox_int_t>(unum) - 1;
            SET_TOP(ox_obj_new_tuple(unum, sp));
            DISPATCH();
        }
        L_BUILD_LIST: {
            DECODE_UINT;
            sp -= static_cast<ox_int_t>(unum) - 1;
            SET_TOP(ox_obj_new_list(unum, sp));
            DISPATCH();
        }
        L_BUILD_SET: {
            DECODE_UINT;
            sp -= static_cast<ox_int_t>(unum) - 1;
            SET_TOP(ox_obj_new_set(unum, sp));
            DISPATCH();
        }
        L_BUILD_MAP: {
            DECODE_UINT;
            PUSH(ox_obj_new_dict(unum));
            DISPATCH();
        }
        L_STORE_MAP:
            ox_obj_dict_store(sp[-2], sp[0], sp[-1]);
            sp -= 2;
            DISPATCH();
        L_BUILD_SLICE: {
            DECODE_UINT;
            ox_obj_t step = ox_const_none;
            if (unum == 3) {
                step = POP();
            }
            if ((*ip == OX_BC_LOAD_SUBSCR || *ip == OX_BC_STORE_SUBSCR) &&
                (ox_obj_get_type(sp[-2])->flags & OX_TYPE_FLAG_SUBSCR_ALLOWS_STACK_SLICE) != 0) {
                // The type promises not to keep the slice: build it here.
                ox_obj_slice_t slice = {{&ox_type_slice}, sp[-1], sp[0], step};
                ox_obj_t base = sp[-2];
                if (*ip == OX_BC_LOAD_SUBSCR) {
                    sp -= 2;
                    SET_TOP(ox_obj_subscr(base, OX_OBJ_FROM_PTR(&slice), OX_OBJ_SENTINEL));
                } else {
                    ox_obj_subscr(base, OX_OBJ_FROM_PTR(&slice), sp[-3]);
                    sp -= 4;
                }
                ip += 1;
                DISPATCH();
            }
            ox_obj_t stop = POP();
            SET_TOP(ox_obj_new_slice(TOP(), stop, step));
            DISPATCH();
        }
        L_STORE_COMP: {
            DECODE_UINT;
            ox_obj_t coll = sp[-static_cast<ox_int_t>(unum >> 2)];
            switch (unum & 3) {
                case OX_BC_STORE_COMP_LIST:
                    ox_obj_list_append(coll, sp[0]);
                    sp -= 1;
                    break;
                case OX_BC_STORE_COMP_DICT:
                    ox_obj_dict_store(coll, sp[0], sp[-1]);
                    sp -= 2;
                    break;
                default:
                    ox_obj_set_store(coll, sp[0]);
                    sp -= 1;
                    break;
            }
            DISPATCH();
        }
        L_UNPACK_SEQUENCE: {
            DECODE_UINT;
            ox_unpack_sequence(sp[0], unum, sp);
            sp += static_cast<ox_int_t>(unum) - 1;
            DISPATCH();
        }
        L_UNPACK_EX: {
            DECODE_UINT;
            size_t n = (unum & 0xff) + ((unum >> 8) & 0xff) + 1;
            ox_unpack_ex(sp[0], unum, sp);
            sp += static_cast<ox_int_t>(n) - 1;
            DISPATCH();
        }

        L_MAKE_FUNCTION: {
            DECODE_UINT;
            PUSH(ox_make_function_from_proto_fun(fun->child_table[unum], fun->context, nullptr));
            DISPATCH();
        }
        L_MAKE_FUNCTION_DEFARGS: {
            DECODE_UINT;
            // The defaults pair (positional tuple or null, keyword dict or null).
            sp -= 1;
            SET_TOP(ox_make_function_from_proto_fun(fun->child_table[unum], fun->context, sp));
            DISPATCH();
        }
        L_MAKE_CLOSURE: {
            DECODE_UINT;
            ox_uint_t n_closed = *ip++;
            sp -= static_cast<ox_int_t>(n_closed) - 1;
            SET_TOP(ox_make_closure_from_proto_fun(fun->child_table[unum], fun->context, n_closed, sp));
            DISPATCH();
        }
        L_MAKE_CLOSURE_DEFARGS: {
            DECODE_UINT;
            ox_uint_t n_closed = *ip++;
            sp -= static_cast<ox_int_t>(n_closed) + 1;
            SET_TOP(ox_make_closure_from_proto_fun(fun->child_table[unum], fun->context, 0x100 | n_closed, sp));
            DISPATCH();
        }

        L_CALL_FUNCTION: {
            DECODE_UINT;
            size_t n_pos = unum & 0xff;
            size_t n_kw = (unum >> 8) & 0xff;
            sp -= n_pos + 2 * n_kw;
            // A bytecode function, the common callee: its call at once.
            if (is_fun_bc(*sp)) {
                SET_TOP(ox_obj_fun_bc_call(*sp, n_pos, n_kw, sp + 1));
                DISPATCH();
            }
            SET_TOP(ox_call_function_n_kw(*sp, n_pos, n_kw, sp + 1));
            DISPATCH();
        }
        L_CALL_FUNCTION_VAR_KW: {
            DECODE_UINT;
            // Callable, arguments, pairs and the star bitmap.
            sp -= (unum & 0xff) + 2 * ((unum >> 8) & 0xff) + 1;
            SET_TOP(ox_call_method_n_kw_var(false, unum, sp));
            DISPATCH();
        }
        L_CALL_METHOD: {
            DECODE_UINT;
            size_t n_pos = unum & 0xff;
            size_t n_kw = (unum >> 8) & 0xff;
            sp -= n_pos + 2 * n_kw + 1;
            // A built-in method of one or two fixed arguments (self and at
            // most one more) given positionally, the common case of
            // l.append(x): its function at once, as its type's call would.
            if (unum <= 1 && sp[1] != OX_OBJ_NULL && ox_obj_is_obj(sp[0])) {
                const ox_obj_type_t *type = static_cast<const ox_obj_base_t *>(sp[0])->type;
                auto builtin = static_cast<const ox_obj_fun_builtin_fixed_t *>(OX_OBJ_TO_PTR(sp[0]));
                if (unum == 1 && type == &ox_type_fun_builtin_2) {
                    SET_TOP(builtin->fun._2(sp[1], sp[2]));
                    DISPATCH_WITH_PENDING_CHECK();
                }
                if (unum == 0 && type == &ox_type_fun_builtin_1) {
                    SET_TOP(builtin->fun._1(sp[1]));
                    DISPATCH_WITH_PENDING_CHECK();
                }
            }
            if (is_fun_bc(sp[0])) {
                const size_t with_self = sp[1] == OX_OBJ_NULL ? 0 : 1;
                SET_TOP(ox_obj_fun_bc_call(sp[0], n_pos + with_self, n_kw, sp + 2 - with_self));
                DISPATCH_WITH_PENDING_CHECK();
            }
            SET_TOP(ox_call_method_n_kw(n_pos, n_kw, sp));
            DISPATCH_WITH_PENDING_CHECK();
        }
        L_CALL_METHOD_VAR_KW: {
            DECODE_UINT;
            sp -= (unum & 0xff) + 2 * ((unum >> 8) & 0xff) + 2;
            SET_TOP(ox_call_method_n_kw_var(true, unum, sp));
            DISPATCH();
        }

        L_IMPORT_NAME: {
            DECODE_QSTR;
            obj = POP();  // the from-list; the level lies below it
            SET_TOP(ox_import_name(qst, obj, TOP()));
            DISPATCH();
        }
        L_IMPORT_FROM: {
            DECODE_QSTR;
            obj = ox_import_from(TOP(), qst);
            PUSH(obj);
            DISPATCH();
        }
        L_IMPORT_STAR:
            ox_import_all(POP());
            DISPATCH();
        L_LOAD_BUILD_CLASS:
            PUSH(ox_load_build_class());
            DISPATCH();

        L_UNARY_OP_MULTI:
            SET_TOP(ox_unary_op(static_cast<ox_unary_op_t>(ip[-1] - OX_BC_UNARY_OP_MULTI), TOP()));
            DISPATCH();
        // Comparisons, additions and subtractions of two small ints are
        // answered here (as the runtime would answer them); anything else,
        // and a sum that leaves the small-int range, goes to the runtime.
#define SMALL_INT_COMPARE(cmp) \
    do { \
        ox_obj_t lhs_ = sp[-1]; \
        ox_obj_t rhs_ = sp[0]; \
        if ((ox_obj_word(lhs_) & ox_obj_word(rhs_) & 1) != 0) { \
            sp -= 1; \
            SET_TOP(ox_obj_new_bool(ox_obj_small_int_value(lhs_) cmp ox_obj_small_int_value(rhs_))); \
            DISPATCH(); \
        } \
        goto binary_op_runtime; \
    } while (0)
#define SMALL_INT_ARITH(op) \
    do { \
        ox_obj_t lhs_ = sp[-1]; \
        ox_obj_t rhs_ = sp[0]; \
        if ((ox_obj_word(lhs_) & ox_obj_word(rhs_) & 1) != 0) { \
            ox_int_t r_ = ox_obj_small_int_value(lhs_) op ox_obj_small_int_value(rhs_); \
            if (OX_SMALL_INT_FITS(r_)) { \
                sp -= 1; \
                SET_TOP(OX_OBJ_NEW_SMALL_INT(r_)); \
                DISPATCH(); \
            } \
        } \
        goto binary_op_runtime; \
    } while (0)
        L_BINARY_OP_LESS:
            SMALL_INT_COMPARE(<);
        L_BINARY_OP_MORE:
            SMALL_INT_COMPARE(>);
        L_BINARY_OP_EQUAL:
            SMALL_INT_COMPARE(==);
        L_BINARY_OP_LESS_EQUAL:
            SMALL_INT_COMPARE(<=);
        L_BINARY_OP_MORE_EQUAL:
            SMALL_INT_COMPARE(>=);
        L_BINARY_OP_NOT_EQUAL:
            SMALL_INT_COMPARE(!=);
        L_BINARY_OP_ADD:
            SMALL_INT_ARITH(+);
        L_BINARY_OP_SUBTRACT:
            SMALL_INT_ARITH(-);
#undef SMALL_INT_COMPARE
#undef SMALL_INT_ARITH
        L_BINARY_OP_MULTI:
        binary_op_runtime: {
            ox_obj_t rhs = POP();
            SET_TOP(ox_binary_op(static_cast<ox_binary_op_t>(ip[-1] - OX_BC_BINARY_OP_MULTI), TOP(), rhs));
            DISPATCH();
        }

        L_GET_ITER:
            SET_TOP(ox_getiter(TOP(), nullptr));
            DISPATCH();
        L_GET_ITER_STACK: {
            // Four slots: an iterator built in place, or null and a heap one.
            obj = TOP();
            auto iter_buf = reinterpret_cast<ox_obj_iter_buf_t *>(sp);
            sp += OX_OBJ_ITER_BUF_NSLOTS - 1;
            obj = ox_getiter(obj, iter_buf);
            if (obj != OX_OBJ_FROM_PTR(iter_buf)) {
                sp[-3] = OX_OBJ_NULL;
                sp[-2] = obj;
            }
            DISPATCH();
        }
        L_FOR_ITER: {
            DECODE_ULABEL;
            code_state->sp = sp;  // for a StopIteration raised by __next__
            ox_obj_t iter = sp[-3] == OX_OBJ_NULL ? sp[-2] : OX_OBJ_FROM_PTR(&sp[-3]);
            ox_obj_t value = ox_iternext_allow_raise(iter);
            if (value == OX_OBJ_STOP_ITERATION) {
                sp -= OX_OBJ_ITER_BUF_NSLOTS;
                ip += ulab;
            } else {
                PUSH(value);
            }
            DISPATCH();
        }

        L_JUMP: {
            DECODE_SLABEL;
            ip += slab;
            DISPATCH_WITH_PENDING_CHECK();
        }
        L_POP_JUMP_IF_TRUE: {
            DECODE_SLABEL;
            if (is_true(POP())) {
                ip += slab;
            }
            DISPATCH_WITH_PENDING_CHECK();
        }
        L_POP_JUMP_IF_FALSE: {
            DECODE_SLABEL;
            if (!is_true(POP())) {
                ip += slab;
            }
            DISPATCH_WITH_PENDING_CHECK();
        }
        L_JUMP_IF_TRUE_OR_POP: {
            DECODE_ULABEL;
            if (ox_obj_is_true(TOP())) {
                ip += ulab;
            } else {
                sp -= 1;
            }
            DISPATCH_WITH_PENDING_CHECK();
        }
        L_JUMP_IF_FALSE_OR_POP: {
            DECODE_ULABEL;
            if (!ox_obj_is_true(TOP())) {
                ip += ulab;
            } else {
                sp -= 1;
            }
            DISPATCH_WITH_PENDING_CHECK();
        }

        L_SETUP_EXCEPT:
            PUSH_EXC_BLOCK(false);
            DISPATCH();
        L_SETUP_FINALLY:
            PUSH_EXC_BLOCK(true);
            DISPATCH();
        L_SETUP_WITH: {
            // __exit__ as a method pair where the manager was, __enter__
            // above it; the block protects from the manager slot up.
            obj = TOP();
            ox_load_method(obj, OX_QSTR___exit__, sp);
            ox_load_method(obj, OX_QSTR___enter__, sp + 2);
            ox_obj_t ret = ox_call_method_n_kw(0, 0, sp + 2);
            sp += 1;
            PUSH_EXC_BLOCK(true);
            PUSH(ret);
            DISPATCH();
        }
        L_POP_EXCEPT_JUMP: {
            DECODE_ULABEL;
            ox_assert(exc_sp >= exc_stack);
            exc_sp = exc_sp - 1;
            ip += ulab;
            DISPATCH_WITH_PENDING_CHECK();
        }

        L_WITH_CLEANUP: {
            // Stack: __exit__, manager, X.
            ox_obj_t x = TOP();
            if (x == ox_const_none) {
                sp -= 2;
                call_exit(sp, OX_OBJ_NULL);
                SET_TOP(ox_const_none);
            } else if (ox_obj_is_small_int(x)) {
                // A return or jump passing through: its payload lies below X.
                ox_obj_t payload = sp[-1];
                call_exit(sp - 3, OX_OBJ_NULL);
                sp[-3] = payload;
                sp[-2] = x;
                sp -= 2;
            } else {
                ox_obj_t ret = call_exit(sp - 2, x);
                sp -= 2;
                // A true result swallows the exception.
                SET_TOP(ox_obj_is_true(ret) ? ox_const_none : x);
            }
            DISPATCH();
        }

        L_END_FINALLY: {
            ox_assert(exc_sp >= exc_stack);
            exc_sp = exc_sp - 1;
            obj = TOP();
            if (obj == ox_const_none) {
                sp -= 1;
                DISPATCH();
            }
            if (ox_obj_is_small_int(obj)) {
                sp -= 1;
                ox_int_t marker = ox_obj_small_int_value(obj);
                if (marker < 0) {
                    goto unwind_return;
                }
                unwind_n = static_cast<ox_uint_t>(marker);
                goto unwind_jump;
            }
            RERAISE(obj);
        }

        L_UNWIND_JUMP: {
            DECODE_SLABEL;
            // The offset counts from the raw byte that follows it.
            PUSH(OX_OBJ_FROM_PTR(ip + slab));
            unwind_n = *ip;
            goto unwind_jump;
        }
        unwind_jump:
            // The destination is on top; unwind_n counts the blocks still to
            // leave, its bit 7 asks for the for-loop slots to be dropped.
            while ((unwind_n & 0x7f) != 0) {
                unwind_n -= 1;
                ox_assert(exc_sp >= exc_stack);
                if (ox_exc_stack_is_finally(exc_sp)) {
                    if (exc_sp->handler > code_state->ip) {
                        // Run the finally code with the jump pending.
                        ox_assert(ox_exc_stack_val_sp(exc_sp) == sp - 1);
                        PUSH(OX_OBJ_NEW_SMALL_INT(static_cast<ox_int_t>(unwind_n)));
                        ip = exc_sp->handler;
                        DISPATCH();
                    }
                    // A jump out of finally code itself cancels what was pending.
                    sp = cancel_pending(sp, exc_sp);
                }
                exc_sp = exc_sp - 1;
            }
            ip = static_cast<const byte *>(OX_OBJ_TO_PTR(POP()));
            if (unwind_n != 0) {
                sp -= OX_OBJ_ITER_BUF_NSLOTS;
            }
            DISPATCH_WITH_PENDING_CHECK();

        L_RETURN_VALUE:
        unwind_return:
            // The return value is on top. Finally code the return leaves runs
            // first, with the value kept just above the block's stack.
            while (exc_sp >= exc_stack) {
                if (ox_exc_stack_is_finally(exc_sp)) {
                    if (exc_sp->handler > code_state->ip) {
                        ox_obj_t *val_sp = ox_exc_stack_val_sp(exc_sp);
                        val_sp[1] = sp[0];
                        sp = val_sp + 2;
                        sp[0] = OX_OBJ_NEW_SMALL_INT(-1);
                        ip = exc_sp->handler;
                        DISPATCH();
                    }
                    // A return from inside finally code: drop what was pending.
                    sp = cancel_pending(sp, exc_sp);
                }
                exc_sp = exc_sp - 1;
            }
            nlr_pop();
            background_callback_run_all();
            code_state->sp = sp;
            return OX_VM_RETURN_NORMAL;

        L_RAISE_LAST: {
            obj = innermost_prev_exc(exc_sp, exc_stack);
            if (obj == OX_OBJ_NULL) {
                // A new exception, with this frame's entry like any other.
                RAISE(ox_obj_new_exception_msg(&ox_type_RuntimeError, OX_ERROR_TEXT("no active exception to reraise")));
            }
            RERAISE(obj);
        }
        L_RAISE_OBJ: {
            obj = ox_make_raise_obj(TOP());
            chain_raise_statement(obj, exc_sp, exc_stack);
            RAISE(obj);
        }
        L_RAISE_FROM: {
            ox_obj_t cause = POP();
            obj = ox_make_raise_obj(TOP());
            chain_raise_statement(obj, exc_sp, exc_stack);
            if (ox_obj_is_exception_type(cause)) {
                cause = ox_make_raise_obj(cause);  // a class is instantiated
            }
            // Through the exception's own store: None or an exception
            // instance, which also sets __suppress_context__.
            if (!ox_obj_is_shared_generator_exit(obj)) {
                ox_obj_t dest[2] = {OX_OBJ_SENTINEL, cause};
                ox_obj_exception_attr(obj, OX_QSTR___cause__, dest);
            }
            RAISE(obj);
        }

        L_YIELD_VALUE:
            nlr_pop();
            save_suspension(code_state, ip, sp, exc_sp);
            return OX_VM_RETURN_YIELD;

        L_YIELD_FROM: {
            // Stack: delegate, value to send.
            ox_obj_t t_exc = inject_exc;
            inject_exc = OX_OBJ_NULL;
            ox_obj_t send_value = POP();
            ox_obj_t ret_value;
            code_state->sp = sp;  // for a StopIteration raised by the delegate
            ox_vm_return_kind_t ret_kind = t_exc != OX_OBJ_NULL
                                               ? ox_resume(TOP(), OX_OBJ_NULL, t_exc, &ret_value)
                                               : ox_resume(TOP(), send_value, OX_OBJ_NULL, &ret_value);
            if (ret_kind == OX_VM_RETURN_YIELD) {
                // Resume here again, with the next value sent.
                nlr_pop();
                PUSH(ret_value);
                save_suspension(code_state, ip - 1, sp, exc_sp);
                return OX_VM_RETURN_YIELD;
            }
            if (ret_kind == OX_VM_RETURN_NORMAL) {
                SET_TOP(ret_value);
                if (t_exc != OX_OBJ_NULL && ox_obj_exception_match(t_exc, &ox_type_GeneratorExit)) {
                    // The generator is closing, whatever the delegate did.
                    obj = ox_make_raise_obj(t_exc);
                    RAISE(obj);
                }
                DISPATCH();
            }
            ox_assert(!ox_obj_exception_match(ret_value, &ox_type_StopIteration));
            sp -= 1;
            RAISE(ret_value);
        }

        L_unassigned:
            nlr_pop();
            code_state->state[0] = ox_obj_new_exception_msg(&ox_type_NotImplementedError, OX_ERROR_TEXT("opcode"));
            return OX_VM_RETURN_EXCEPTION;
        }

    exception_handler: {
        ox_exc_stack_t *const exc_stack = ox_code_state_exc_stack(code_state);
        ox_obj_t exc = static_cast<ox_obj_t>(nlr.ret_val);
        const byte *cur = code_state->ip;
        // Told by how it was raised rather than by the instruction, so that
        // an interrupt at the pending check of a jump that END_FINALLY
        // resumed still records this frame.
        const bool is_reraise = reraise;
        reraise = false;
        if (ox_obj_exception_match(exc, &ox_type_StopIteration)) {
            if (*cur == OX_BC_FOR_ITER) {
                // The iterator's __next__ ended the loop: leave it quietly.
                const byte *ip = cur + 1;
                size_t ulab = ox_bc_decode_ulabel(&ip);
                code_state->ip = ip + ulab;
                code_state->sp -= OX_OBJ_ITER_BUF_NSLOTS;
                continue;
            }
            if (*cur == OX_BC_YIELD_FROM) {
                // The delegate finished: its value is the expression's.
                *code_state->sp = ox_obj_exception_get_value(exc);
                code_state->ip = cur + 1;
                continue;
            }
        }
        if (!is_reraise) {
            add_traceback(exc, code_state, cur);
        }
        // Before the handlers it interrupts are left, so that an error in
        // except or finally code names the exception being handled.
        chain_raised(exc, exc_sp, exc_stack);
        // Blocks whose handler is already running are left.
        while (exc_sp >= exc_stack && exc_sp->handler <= cur) {
            exc_sp = exc_sp - 1;
        }
        if (exc_sp >= exc_stack) {
            ox_exc_stack_t *block = exc_sp;
            block->prev_exc = exc;
            ox_obj_t *sp = ox_exc_stack_val_sp(block);
            *++sp = exc;
            code_state->ip = block->handler;
            code_state->sp = sp;
            continue;
        }
        code_state->state[0] = exc;
        return OX_VM_RETURN_EXCEPTION;
    }
    }
}
