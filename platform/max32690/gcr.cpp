// Clock gates and block resets of the MAX32690's global control block.
#include "platform/max32690/gcr.h"

#include "platform/max32690/registers.h"

using max32690::reg;

// A block reset takes a few peripheral clocks; this many polls is far more.
static constexpr uint32_t kResetPolls = 100000;

void max32690_clock_enable(uintptr_t pclkdis, uint32_t bit) { reg(pclkdis) &= ~bit; }

bool max32690_block_reset(uintptr_t rst, uint32_t bit) {
    reg(rst) = bit;
    for (uint32_t i = 0; i < kResetPolls; i++) {
        if ((reg(rst) & bit) == 0) {
            return true;
        }
    }
    return false;
}
