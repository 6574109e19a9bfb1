// The os module's chip layer: random bytes from the true random number
// generator.
#include "platform/trng.h"
#include "py/oxhal.h"

bool common_hal_os_urandom(uint8_t *buffer, uint32_t length) { return MXC_TRNG_Random(buffer, length) == 0; }
