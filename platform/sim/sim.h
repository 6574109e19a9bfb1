// The simulated MAX32690 as its outside world sees it: how a reset shows
// when no board runner restarts the firmware (the bare processes of the
// unit tests).
#pragma once

// A system reset ends the process. Its exit status is
// SIM_SAFE_MODE_EXIT_BASE + the safe-mode reason held in the retained word
// (0 when it holds none), and a line on standard error names the reason.
#define SIM_SAFE_MODE_EXIT_BASE (64)

// Controls of single parts: the interrupt mask in platform/sim/sim_irq.h,
// the RAM region in platform/sim/sim_ram.h.
