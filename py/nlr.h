// Non-local return: handlers pushed on the C stack, jumps that unwind to
// the newest handler with a thrown value, and jump callbacks that run for
// the frames being unwound.
#pragma once

#include <cstddef>
#include <csetjmp>

#include "py/misc.h"

// Processor context. The host build keeps a setjmp buffer; the Arm build
// saves the return address, r4-r11, sp and all callee-saved floating-point
// registers d8-d15 (nlrthumb.cpp): 1 + 8 + 1 + 16 words.
#if defined(__arm__) && !defined(OXBOW_NLR_SETJMP)
#define OXBOW_NLR_THUMB (1)
#define OXBOW_NLR_SETJMP (0)
#define NLR_REGS_WORDS (26)
#else
#undef OXBOW_NLR_SETJMP
#define OXBOW_NLR_SETJMP (1)
#define OXBOW_NLR_THUMB (0)
#endif

struct nlr_jump_callback_node_t;

struct nlr_buf_t {
    nlr_buf_t *prev;
    void *ret_val;
#if OXBOW_NLR_SETJMP
    jmp_buf jmpbuf;
#else
    void *regs[NLR_REGS_WORDS];
#endif
    void *pystack;
    // The newest jump callback when this handler was pushed: callbacks newer
    // than it belong to frames that a jump to this handler unwinds.
    nlr_jump_callback_node_t *jump_callback_top;
};

typedef void (*nlr_jump_callback_fun_t)(void *ctx);

struct nlr_jump_callback_node_t {
    nlr_jump_callback_node_t *prev;
    nlr_jump_callback_fun_t fun;
};

// Restores the current globals and locals dicts.
struct nlr_jump_callback_node_globals_locals_t {
    nlr_jump_callback_node_t callback;
    struct ox_obj_dict_t *globals;
    struct ox_obj_dict_t *locals;
};

// Calls func(arg).
struct nlr_jump_callback_node_call_function_1_t {
    nlr_jump_callback_node_t callback;
    void (*func)(void *);
    void *arg;
};

// Removes a half-imported module.
struct nlr_jump_callback_node_unregister_module_t {
    nlr_jump_callback_node_t callback;
    size_t name;  // qstr
};

// The processor-independent half of push: link the buffer in and record
// the pystack position and the callback top.
void nlr_push_tail(nlr_buf_t *buf);
// Removes the newest handler (the caller's own) on the normal path.
void nlr_pop();
// Hands val to the newest handler, which returns 1 from its nlr_push.
OX_NORETURN void nlr_jump(void *val);
// No handler: the board restarts into safe mode.
OX_NORETURN void nlr_jump_fail(void *val);
// The processor-independent half of a jump: picks the target (or fails),
// stores val, runs the callbacks of the frames being unwound, restores the
// pystack position and unlinks the target, which is returned for the
// context restore.
nlr_buf_t *nlr_jump_unwind(void *val);

#if OXBOW_NLR_SETJMP
// setjmp must run in the caller's frame, so push is a macro. It yields 0
// when pushed and 1 when a jump arrives; linking happens while setjmp's
// argument is evaluated, so `if (nlr_push(&buf) == 0)` is a plain setjmp
// test as the language requires.
#define nlr_push(buf) setjmp((nlr_push_tail(buf), (buf))->jmpbuf)
#else
// Returns twice, as setjmp does: the compiler must not keep values in
// registers across it that the jump would not restore.
__attribute__((returns_twice)) unsigned int nlr_push(nlr_buf_t *buf);
#endif

void nlr_push_jump_callback(nlr_jump_callback_node_t *node, nlr_jump_callback_fun_t fun);
void nlr_pop_jump_callback(bool run_callback);
void nlr_call_jump_callbacks(nlr_buf_t *nlr);
