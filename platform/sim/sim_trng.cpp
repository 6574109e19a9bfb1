// The simulated true random number generator: the host's random source.
#include <sys/random.h>

#include <cerrno>

#include "platform/trng.h"

int MXC_TRNG_Init() { return 0; }

int MXC_TRNG_Random(uint8_t *data, uint32_t len) {
    while (len > 0) {
        ssize_t n = getrandom(data, len, 0);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return -1;
        }
        data += n;
        len -= static_cast<uint32_t>(n);
    }
    return 0;
}
