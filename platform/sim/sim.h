// The simulated MAX32690 as its outside world sees it: how a reset, a halt
// and the retained word show, the clock, the console and the RAM and stack
// of the firmware. The board runner (platform/sim/runner/) uses these; so
// do the unit tests, which run the simulated chip standalone (no runner).
#pragma once

#include <cstddef>
#include <cstdint>

// A system reset of a standalone chip ends the process. Its exit status is
// SIM_SAFE_MODE_EXIT_BASE + the safe-mode reason held in the retained word
// (0 when it holds none), and a line on standard error names the reason.
// A halt ends it with SIM_EXIT_STATUS_HALT and "[sim] halted".
#define SIM_SAFE_MODE_EXIT_BASE (64)
#define SIM_EXIT_STATUS_HALT (99)
// Under a runner, the firmware process of a reset ends with this status.
#define SIM_EXIT_STATUS_RESET (98)

// The core clock of the simulated chip.
#define SIM_CORE_CLOCK_HZ (120000000u)

// How the firmware's safe-mode logic keeps a reason in the retained word:
// a guard in the top and bottom bytes, the reason in bits 8 to 15. The
// simulator reads it only to tell its outside world why the board reset.
#define SIM_SAVED_WORD_GUARD (0xAD0000AFu)
#define SIM_SAVED_WORD_GUARD_MASK (0xFF0000FFu)
// The reason a retained word holds (0: none).
int sim_saved_word_reason(uint32_t word);

// The main stack of the firmware (platform_stack_region): set by the runner
// before the firmware starts; null (no stack guard) until then.
void sim_stack_set_region(void *limit, void *top);

// Controls of single parts: the interrupt mask in platform/sim/sim_irq.h,
// the RAM region in platform/sim/sim_ram.h, the board record in
// platform/sim/sim_board.h, the clock in platform/sim/sim_clock.h, the
// flash in platform/sim/sim_flash.h.
