// The simulated processor core: the interrupt mask, the system reset and
// the retained word. The host delivers no interrupts of its own yet, so
// the mask is a flag that the simulated peripherals will consult.
#include <unistd.h>

#include <cstdio>

#include "platform/core.h"
#include "platform/sim/sim.h"
#include "platform/sim/sim_irq.h"

// Static memory, like the chip's PRIMASK and its no-init RAM: a reset of
// the simulated chip ends the process (see sim.h), so nothing clears them.
static volatile bool irq_masked;
static uint32_t retained_word;

void platform_irq_disable() {
    __atomic_signal_fence(__ATOMIC_SEQ_CST);
    irq_masked = true;
}

void platform_irq_enable() {
    __atomic_signal_fence(__ATOMIC_SEQ_CST);
    irq_masked = false;
}

bool sim_irq_masked() { return irq_masked; }

uint32_t platform_retained_word_get() { return retained_word; }

void platform_retained_word_set(uint32_t value) { retained_word = value; }

// How the firmware's safe-mode logic keeps a reason in the retained word:
// a guard in the top and bottom bytes, the reason in bits 8 to 15. The
// simulator reads it only to tell its outside world why the board reset.
#define SIM_SAVED_WORD_GUARD (0xAD0000AFu)
#define SIM_SAVED_WORD_GUARD_MASK (0xFF0000FFu)

void platform_system_reset() {
    fflush(stdout);
    int reason = 0;
    if ((retained_word & SIM_SAVED_WORD_GUARD_MASK) == SIM_SAVED_WORD_GUARD) {
        reason = static_cast<int>((retained_word >> 8) & 0xff);
    }
    if (reason != 0) {
        fprintf(stderr, "[sim] reset into safe mode, reason %d\n", reason);
    } else {
        fprintf(stderr, "[sim] reset\n");
    }
    _exit(SIM_SAFE_MODE_EXIT_BASE + reason);
}
