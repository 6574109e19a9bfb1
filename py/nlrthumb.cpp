// Non-local return on the Arm Cortex-M4F (Thumb-2): saving and restoring
// the callee-saved context. The host build uses setjmp and compiles this
// file to nothing.
//
// regs layout (words): [0] return address, [1..8] r4-r11, [9] sp,
// [10..25] d8-d15. All eight callee-saved double registers are kept: the
// procedure call standard makes every one of them the callee's to preserve,
// so code under a handler may hold live values in any of them.
#include "py/nlr.h"

#if OXBOW_NLR_THUMB

#include <cstddef>

static_assert(NLR_REGS_WORDS == 1 + 8 + 1 + 16);
// The offsets written into the assembly below.
static_assert(offsetof(nlr_buf_t, regs) == 8);
static_assert(sizeof(void *) == 4);

// Links the buffer in and gives 0 as the result of nlr_push: nlr_push
// branches here with the caller's return address still in lr.
extern "C" unsigned int nlr_push_tail_thumb(nlr_buf_t *buf) {
    nlr_push_tail(buf);
    return 0;
}

__attribute__((naked)) unsigned int nlr_push(nlr_buf_t *) {
    __asm volatile(
        "str    lr, [r0, #8]        \n"  // return address
        "str    r4, [r0, #12]       \n"
        "str    r5, [r0, #16]       \n"
        "str    r6, [r0, #20]       \n"
        "str    r7, [r0, #24]       \n"
        "str    r8, [r0, #28]       \n"
        "str    r9, [r0, #32]       \n"
        "str    r10, [r0, #36]      \n"
        "str    r11, [r0, #40]      \n"
        "mov    r1, sp              \n"
        "str    r1, [r0, #44]       \n"
#if defined(__ARM_FP)
        "add    r1, r0, #48         \n"
        "vstmia r1, {d8-d15}        \n"
#endif
        "b      nlr_push_tail_thumb \n");
}

void nlr_jump(void *val) {
    nlr_buf_t *top = nlr_jump_unwind(val);
    __asm volatile(
        "mov    r0, %0              \n"
        "ldr    r4, [r0, #12]       \n"
        "ldr    r5, [r0, #16]       \n"
        "ldr    r6, [r0, #20]       \n"
        "ldr    r7, [r0, #24]       \n"
        "ldr    r8, [r0, #28]       \n"
        "ldr    r9, [r0, #32]       \n"
        "ldr    r10, [r0, #36]      \n"
        "ldr    r11, [r0, #40]      \n"
        "ldr    r1, [r0, #44]       \n"
        "mov    sp, r1              \n"
#if defined(__ARM_FP)
        "add    r1, r0, #48         \n"
        "vldmia r1, {d8-d15}        \n"
#endif
        "ldr    lr, [r0, #8]        \n"
        "movs   r0, #1              \n"  // nlr_push returns 1
        "bx     lr                  \n"
        :
        : "r"(top)
        : "memory");
    __builtin_unreachable();
}

#endif
