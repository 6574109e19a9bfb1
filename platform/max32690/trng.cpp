// The MAX32690's true random number generator: one fresh 32-bit word each
// time its ready flag is set.
#include "platform/trng.h"

#include <cstring>

#include "platform/max32690/gcr.h"
#include "platform/max32690/registers.h"

using max32690::reg;

namespace {

// A word takes far fewer polls than this; a generator that never becomes
// ready (its clock gated off) is reported instead of hanging the caller.
constexpr uint32_t kReadyPolls = 1000000;

bool trng_word(uint32_t *word) {
    for (uint32_t i = 0; i < kReadyPolls; i++) {
        if ((reg(max32690::TRNG_STATUS) & max32690::TRNG_STATUS_RDY) != 0) {
            *word = reg(max32690::TRNG_DATA);
            return true;
        }
    }
    return false;
}

}  // namespace

int MXC_TRNG_Init() {
    max32690_clock_enable(max32690::GCR_PCLKDIS1, max32690::PCLKDIS1_TRNG);
    if (!max32690_block_reset(max32690::GCR_RST0, max32690::RST0_TRNG)) {
        return 1;
    }
    // No interrupt: the driver polls.
    reg(max32690::TRNG_CTRL) = 0;
    return 0;
}

int MXC_TRNG_Random(uint8_t *data, uint32_t len) {
    while (len > 0) {
        uint32_t word;
        if (!trng_word(&word)) {
            return 1;
        }
        uint32_t n = len < sizeof(word) ? len : static_cast<uint32_t>(sizeof(word));
        memcpy(data, &word, n);
        data += n;
        len -= n;
    }
    return 0;
}
