// Fuzz-target support: a fresh VM for every input over fixed host memory,
// a console that swallows output, and a watchdog that interrupts code that
// runs too long, so that a target sees each input from the same start.
#pragma once

#include <cstddef>

#include "py/nlr.h"
#include "py/obj.h"
#include "tests/unit/support/host.h"

namespace oxfuzz {

// Starts a VM with a heap of heap_bytes (at most 4 MiB) and a pystack of
// pystack_bytes (at most 64 KiB); output written by Python code is dropped.
void vm_start(size_t heap_bytes = 256 * 1024, size_t pystack_bytes = 8 * 1024);
void vm_stop();

// Arms a watchdog: after ms milliseconds of CPU time, and every ms
// milliseconds after that, running code gets a KeyboardInterrupt. disarm stops it.
void watchdog_arm(unsigned ms);
void watchdog_disarm();

using oxtest::catch_raise;

}  // namespace oxfuzz
