// Restart into safe mode: the reason is kept in the saved word for the next
// boot and the processor resets through the port.
#include "supervisor/shared/safe_mode.h"

#include "supervisor/port.h"

void safe_mode_on_next_reset(safe_mode_t reason) {
    port_set_saved_word(SAFE_MODE_DATA_GUARD | (static_cast<uint32_t>(reason) << 8));
}

void reset_into_safe_mode(safe_mode_t reason) {
    safe_mode_on_next_reset(reason);
    reset_cpu();
}
