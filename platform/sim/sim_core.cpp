// The simulated processor core: the system reset, the halt, the retained
// word, the reset cause, the vector table, the main stack and the tick
// timer.
//
// A reset of a standalone chip (no runner: the unit tests) ends the process
// (see sim.h). Under a runner the firmware process ends with
// SIM_EXIT_STATUS_RESET and the runner starts the firmware again, the
// shared record (retained word, clock, flash) kept.
#include <signal.h>
#include <unistd.h>

#include <cstdio>

#include "platform/core.h"
#include "platform/sim/sim.h"
#include "platform/sim/sim_board.h"
#include "platform/sim/sim_clock.h"
#include "platform/sim/sim_irq.h"
#include "platform/sim/sim_models.h"

uint32_t platform_retained_word_get() { return sim_board()->retained_word; }

void platform_retained_word_set(uint32_t value) { sim_board()->retained_word = value; }

platform_reset_cause_t platform_reset_cause() {
    return static_cast<platform_reset_cause_t>(sim_board()->reset_cause);
}

void platform_system_reset() {
    fflush(stdout);
    sim_board_t *b = sim_board();
    if (b->attached) {
        b->exit_kind = SIM_EXIT_RESET;
        _exit(SIM_EXIT_STATUS_RESET);
    }
    int reason = sim_saved_word_reason(b->retained_word);
    if (reason != 0) {
        fprintf(stderr, "[sim] reset into safe mode, reason %d\n", reason);
    } else {
        fprintf(stderr, "[sim] reset\n");
    }
    _exit(SIM_SAFE_MODE_EXIT_BASE + reason);
}

void platform_halt() {
    platform_irq_disable();
    fflush(stdout);
    sim_board_t *b = sim_board();
    if (!b->attached) {
        fprintf(stderr, "[sim] halted\n");
        _exit(SIM_EXIT_STATUS_HALT);
    }
    b->exit_kind = SIM_EXIT_HALT;
    sim_board_notify(b);
    // Nothing runs any more; the runner ends this process at the next reset.
    sigset_t none;
    sigemptyset(&none);
    for (;;) {
        sigsuspend(&none);
    }
}

int sim_saved_word_reason(uint32_t word) {
    if ((word & SIM_SAVED_WORD_GUARD_MASK) == SIM_SAVED_WORD_GUARD) {
        return static_cast<int>((word >> 8) & 0xff);
    }
    return 0;
}

void platform_vector_table_to_ram() {}

// ---- The main stack --------------------------------------------------------

static void *stack_limit;
static void *stack_top;

void sim_stack_set_region(void *limit, void *top) {
    stack_limit = limit;
    stack_top = top;
}

void platform_stack_region(void **limit, void **top) {
    *limit = stack_limit;
    *top = stack_top;
}

// ---- The tick timer ----------------------------------------------------------

static uint64_t systick_period_ns;
static uint64_t systick_next_ns;

int SysTick_Config(uint32_t reload) {
    sim_enter();
    // reload + 1 cycles of the 120 MHz core clock.
    systick_period_ns = (static_cast<uint64_t>(reload) + 1) * 1000000000u / SIM_CORE_CLOCK_HZ;
    if (systick_period_ns == 0) {
        systick_period_ns = 1;
    }
    systick_next_ns = sim_clock_now_ns() + systick_period_ns;
    sim_leave();
    return 0;
}

// The timer's exception is pending once its period has passed; like the
// chip's single pending bit, periods that pass while it waits are one.
void sim_systick_update(uint64_t now_ns) {
    if (systick_period_ns == 0 || now_ns < systick_next_ns) {
        return;
    }
    uint64_t periods = (now_ns - systick_next_ns) / systick_period_ns + 1;
    systick_next_ns += periods * systick_period_ns;
    sim_systick_set_pending();
}
