// Restart into safe mode: the reason is kept for the next boot and the
// board resets through the port.
#include "supervisor/shared/safe_mode.h"

#include "platform/sim/sim.h"

void reset_into_safe_mode(safe_mode_t reason) { sim_reset_into_safe_mode(static_cast<int>(reason)); }
