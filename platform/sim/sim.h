// The simulated MAX32690: processor-level services of the host build.
#pragma once

#include <cstddef>

#include "py/misc.h"

// Exit status of the host process when the simulated board resets into
// safe mode: SIM_SAFE_MODE_EXIT_BASE + reason.
#define SIM_SAFE_MODE_EXIT_BASE (64)

// Resets the simulated board into safe mode. The bare VM and the tests have
// no board to restart, so the process ends with a status naming the reason.
OX_NORETURN void sim_reset_into_safe_mode(int reason);

// Writes raw bytes to the console (the host's standard output).
void sim_console_write(const char *str, size_t len);

// The simulated RAM region is in platform/sim/sim_ram.h.
