// The processor's fault handlers on the chip: a memory-management, bus,
// usage or hard fault restarts the board into safe mode. The chip's
// start-up (platform/max32690/) gives these names weak defaults that halt;
// the host build never calls them.
#include "py/oxhal.h"

extern "C" {
void HardFault_Handler() { reset_into_safe_mode(SAFE_MODE_HARD_FAULT); }
void MemManage_Handler() { reset_into_safe_mode(SAFE_MODE_HARD_FAULT); }
void BusFault_Handler() { reset_into_safe_mode(SAFE_MODE_HARD_FAULT); }
void UsageFault_Handler() { reset_into_safe_mode(SAFE_MODE_HARD_FAULT); }
}
