// Non-local return: the processor-independent parts (linking handlers,
// jump callbacks, the jump itself) over the processor-specific context
// save and restore (setjmp on the host, nlrthumb.cpp on the Arm build).
#include "py/nlr.h"

#include "py/oxhal.h"
#include "py/state.h"

void nlr_push_tail(nlr_buf_t *buf) {
    buf->prev = OX_STATE_THREAD(nlr_top);
    buf->pystack = OX_STATE_THREAD(pystack_cur);
    buf->jump_callback_top = OX_STATE_THREAD(nlr_jump_callback_top);
    OX_STATE_THREAD(nlr_top) = buf;
}

void nlr_pop() { OX_STATE_THREAD(nlr_top) = OX_STATE_THREAD(nlr_top)->prev; }

void nlr_push_jump_callback(nlr_jump_callback_node_t *node, nlr_jump_callback_fun_t fun) {
    node->prev = OX_STATE_THREAD(nlr_jump_callback_top);
    node->fun = fun;
    OX_STATE_THREAD(nlr_jump_callback_top) = node;
}

void nlr_pop_jump_callback(bool run_callback) {
    nlr_jump_callback_node_t *top = OX_STATE_THREAD(nlr_jump_callback_top);
    // Unlinked before it runs, so a callback that raises is not run again.
    OX_STATE_THREAD(nlr_jump_callback_top) = top->prev;
    if (run_callback) {
        top->fun(top);
    }
}

// Runs, newest first, the callbacks registered after the handler was
// pushed: they belong to the frames that the jump unwinds. The callback top
// recorded at push time decides, not stack addresses, so nodes and buffers
// may live anywhere.
void nlr_call_jump_callbacks(nlr_buf_t *nlr) {
    while (OX_STATE_THREAD(nlr_jump_callback_top) != nullptr &&
           OX_STATE_THREAD(nlr_jump_callback_top) != nlr->jump_callback_top) {
        nlr_pop_jump_callback(true);
    }
}

void nlr_jump_fail(void *val) {
    (void)val;
    reset_into_safe_mode(SAFE_MODE_NLR_JUMP_FAIL);
}

nlr_buf_t *nlr_jump_unwind(void *val) {
    nlr_buf_t *top = OX_STATE_THREAD(nlr_top);
    if (top == nullptr) {
        nlr_jump_fail(val);
    }
    top->ret_val = val;
    nlr_call_jump_callbacks(top);
    // A callback that raises jumps to this same handler (still linked), so
    // the newer exception takes the place of val.
    OX_STATE_THREAD(pystack_cur) = static_cast<uint8_t *>(top->pystack);
    OX_STATE_THREAD(nlr_top) = top->prev;
    return top;
}

#if OXBOW_NLR_SETJMP
void nlr_jump(void *val) {
    nlr_buf_t *top = nlr_jump_unwind(val);
    longjmp(top->jmpbuf, 1);
}
#endif
