// Checks of the processor context on the real instruction set, run on the
// emulated Cortex-M4 (the target build's CTest arm_context): what the
// Python suite cannot aim at.
// - A non-local return restores all of the callee-saved floating-point
//   registers s16-s31 (d8-d15): the frames it skips may have changed them.
// - A collection keeps the objects that only the callee-saved core
//   registers r4-r10 refer to, and frees one that nothing refers to.
// Prints one line per check and exits 0 when all pass.
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "py/gc.h"
#include "py/nlr.h"
#include "py/runtime.h"

namespace {

// The values put into s16-s31 before the jump: distinct, exact in binary.
constexpr float kFpBase = 1.5f;

// Changes every callee-saved floating-point register, then raises: the
// prologue saved the caller's values, and the jump skips the epilogue that
// would restore them.
__attribute__((noinline)) void clobber_fp_and_raise() {
    __asm volatile(
        "vmov.f32 s16, #-2.0\n\tvmov.f32 s17, #-2.0\n\tvmov.f32 s18, #-2.0\n\tvmov.f32 s19, #-2.0\n\t"
        "vmov.f32 s20, #-2.0\n\tvmov.f32 s21, #-2.0\n\tvmov.f32 s22, #-2.0\n\tvmov.f32 s23, #-2.0\n\t"
        "vmov.f32 s24, #-2.0\n\tvmov.f32 s25, #-2.0\n\tvmov.f32 s26, #-2.0\n\tvmov.f32 s27, #-2.0\n\t"
        "vmov.f32 s28, #-2.0\n\tvmov.f32 s29, #-2.0\n\tvmov.f32 s30, #-2.0\n\tvmov.f32 s31, #-2.0\n\t" ::
            : "s16", "s17", "s18", "s19", "s20", "s21", "s22", "s23", "s24", "s25", "s26", "s27", "s28", "s29",
              "s30", "s31");
    nlr_jump(nullptr);
}

#define OX_FP_SAVED_REGS \
    "s16", "s17", "s18", "s19", "s20", "s21", "s22", "s23", "s24", "s25", "s26", "s27", "s28", "s29", "s30", "s31"

__attribute__((noinline)) bool fp_registers_survive_a_jump() {
    float in[16];
    float out[16];
    for (int i = 0; i < 16; i++) {
        in[i] = kFpBase + static_cast<float>(i);
    }
    const float *in_p = in;
    __asm volatile("vldmia %0, {s16-s31}" ::"r"(in_p) : OX_FP_SAVED_REGS, "memory");
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        clobber_fp_and_raise();
    }
    float *out_p = out;
    __asm volatile("vstmia %0, {s16-s31}" ::"r"(out_p) : "memory");
    return memcmp(in, out, sizeof(in)) == 0;
}

// Object pointers are kept masked wherever the compiler may store them, so
// that only the registers loaded below hold them as they are.
constexpr uintptr_t kMask = 0x5A5A5A50;
constexpr int kHeld = 7;  // r4-r10

struct scan_context_t {
    uintptr_t masked[kHeld];
    uintptr_t back[kHeld];
};

__attribute__((noinline)) void allocate_masked(uintptr_t *out, int n) {
    for (int i = 0; i < n; i++) {
        out[i] = reinterpret_cast<uintptr_t>(gc_alloc(32, 0)) ^ kMask;
    }
}

__attribute__((noinline)) void collect_with_objects_in_registers(scan_context_t *ctx_in) {
    register scan_context_t *ctx __asm("r11") = ctx_in;
    __asm volatile(
        "ldr r0, =%c1\n\t"
        "ldr r4, [r11, #0]\n\teor r4, r4, r0\n\t"
        "ldr r5, [r11, #4]\n\teor r5, r5, r0\n\t"
        "ldr r6, [r11, #8]\n\teor r6, r6, r0\n\t"
        "ldr r7, [r11, #12]\n\teor r7, r7, r0\n\t"
        "ldr r8, [r11, #16]\n\teor r8, r8, r0\n\t"
        "ldr r9, [r11, #20]\n\teor r9, r9, r0\n\t"
        "ldr r10, [r11, #24]\n\teor r10, r10, r0\n\t"
        "mov r0, #0\n\t"
        "bl %c2\n\t"
        "str r4, [r11, #28]\n\tstr r5, [r11, #32]\n\tstr r6, [r11, #36]\n\tstr r7, [r11, #40]\n\t"
        "str r8, [r11, #44]\n\tstr r9, [r11, #48]\n\tstr r10, [r11, #52]\n\t"
        :
        : "r"(ctx), "i"(kMask), "i"(gc_collect)
        : "r0", "r1", "r2", "r3", "r4", "r5", "r6", "r7", "r8", "r9", "r10", "r12", "lr", "cc", "memory", "s0",
          "s1", "s2", "s3", "s4", "s5", "s6", "s7", "s8", "s9", "s10", "s11", "s12", "s13", "s14", "s15");
}
static_assert(offsetof(scan_context_t, back) == 28);

bool registers_are_collector_roots() {
    scan_context_t ctx = {};
    allocate_masked(ctx.masked, kHeld);
    uintptr_t unreferenced;
    allocate_masked(&unreferenced, 1);
    collect_with_objects_in_registers(&ctx);
    bool ok = gc_nbytes(reinterpret_cast<void *>(unreferenced ^ kMask)) == 0;
    if (!ok) {
        printf("  the unreferenced object survived: the check proves nothing\n");
    }
    for (int i = 0; i < kHeld; i++) {
        if (ctx.back[i] != (ctx.masked[i] ^ kMask) || gc_nbytes(reinterpret_cast<void *>(ctx.back[i])) == 0) {
            printf("  the object held in r%d was freed\n", 4 + i);
            ok = false;
        }
    }
    return ok;
}

alignas(16) uint8_t heap[64 * 1024];

}  // namespace

int main() {
    int stack_marker;
    ox_stack_ctrl_init();
    ox_stack_set_top(&stack_marker);
    ox_stack_set_limit(64 * 1024);
    gc_init(heap, heap + sizeof(heap));
    struct check_t {
        const char *name;
        bool (*run)();
    };
    const check_t checks[] = {
        {"non-local return restores s16-s31", fp_registers_survive_a_jump},
        {"objects held in r4-r10 survive a collection", registers_are_collector_roots},
    };
    int failed = 0;
    for (const check_t &c : checks) {
        bool ok = c.run();
        printf("%s %s\n", ok ? "PASS" : "FAIL", c.name);
        failed += ok ? 0 : 1;
    }
    printf("%d passed, %d failed\n", static_cast<int>(sizeof(checks) / sizeof(checks[0])) - failed, failed);
    gc_deinit();
    return failed == 0 ? 0 : 1;
}
