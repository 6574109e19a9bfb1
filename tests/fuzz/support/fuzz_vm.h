// Fuzz-target support: a fresh VM for every input over fixed host memory,
// a console that swallows output, and a watchdog that interrupts code that
// runs too long, so that a target sees each input from the same start.
#pragma once

#include <cstddef>

#include "py/nlr.h"
#include "py/obj.h"

namespace oxfuzz {

// Starts a VM with a heap of heap_bytes (at most 4 MiB) and a pystack of
// pystack_bytes (at most 64 KiB); output written by Python code is dropped.
void vm_start(size_t heap_bytes = 256 * 1024, size_t pystack_bytes = 8 * 1024);
void vm_stop();

// Arms a watchdog: after ms milliseconds of CPU time, and every ms
// milliseconds after that, running code gets a KeyboardInterrupt. disarm stops it.
void watchdog_arm(unsigned ms);
void watchdog_disarm();

// Runs f under a handler; returns the raised exception or null.
template <typename F>
ox_obj_t catch_raise(F &&f) {
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        f();
        nlr_pop();
        return OX_OBJ_NULL;
    }
    return static_cast<ox_obj_t>(nlr.ret_val);
}

}  // namespace oxfuzz
