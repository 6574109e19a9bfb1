// The MAX32690's true random number generator: one fresh 32-bit word each
// time its ready flag is set. The driver polls; the interrupt is not used.
#include "platform/trng.h"

#include <cstring>

#include "platform/errors.h"
#include "platform/max32690/gcr.h"
#include "platform/max32690/registers.h"

using max32690::reg;

int MXC_TRNG_Init() {
    max32690_clock_enable(max32690::GCR_PCLKDIS1, max32690::PCLKDIS1_TRNG);
    if (!max32690_block_reset(max32690::GCR_RST0, max32690::RST0_TRNG)) {
        return E_TIME_OUT;
    }
    reg(max32690::TRNG_CTRL) = 0;
    return E_NO_ERROR;
}

// A generator that never becomes ready (its clock gated off) is reported
// instead of hanging the caller.
int MXC_TRNG_Random(uint8_t *data, uint32_t len) {
    while (len > 0) {
        if (!max32690_wait_bits(max32690::TRNG_STATUS, max32690::TRNG_STATUS_RDY, max32690::TRNG_STATUS_RDY)) {
            return E_TIME_OUT;
        }
        uint32_t word = reg(max32690::TRNG_DATA);
        uint32_t n = len < sizeof(word) ? len : static_cast<uint32_t>(sizeof(word));
        memcpy(data, &word, n);
        data += n;
        len -= n;
    }
    return E_NO_ERROR;
}

void MXC_TRNG_Handler() {}
