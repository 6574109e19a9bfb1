// Clock gates, block resets and flag waits of the MAX32690's chip drivers.
#include "platform/max32690/gcr.h"

#include "platform/max32690/registers.h"

using max32690::reg;

// Polls by count, not by time; value must have no bits outside mask, or the wait always runs out
// and returns false.
bool max32690_wait_bits(uintptr_t address, uint32_t mask, uint32_t value) {
    for (uint32_t i = 0; i < MAX32690_FLAG_POLLS; i++) {
        if ((reg(address) & mask) == value) {
            return true;
        }
    }
    return false;
}

// A set bit stops the clock; the read-modify-write keeps the other blocks' gates.
void max32690_clock_enable(uintptr_t pclkdis, uint32_t bit) { reg(pclkdis) &= ~bit; }

void max32690_clock_disable(uintptr_t pclkdis, uint32_t bit) { reg(pclkdis) |= bit; }

bool max32690_block_reset(uintptr_t rst, uint32_t bit) {
    // Plain write, no OR: every other bit is written as 0.
    reg(rst) = bit;
    return max32690_wait_bits(rst, bit, 0);
}
