// The simulated true random number generator: the host's random source,
// or, when the board was started with a seed, a generator seeded from it
// and the boot count, so that every boot of a seeded run draws the same
// numbers as the same boot of another run.
#include <sys/random.h>

#include <cerrno>

#include "platform/errors.h"
#include "platform/sim/sim_board.h"
#include "platform/sim/sim_irq.h"
#include "platform/trng.h"

static uint64_t seeded_state;
static bool seeded_started;

// splitmix64: one step of the seeded generator.
static uint64_t next_seeded() {
    seeded_state += 0x9e3779b97f4a7c15u;
    uint64_t z = seeded_state;
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9u;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebu;
    return z ^ (z >> 31);
}

int MXC_TRNG_Init() { return E_NO_ERROR; }

void MXC_TRNG_Handler() {}

int MXC_TRNG_Random(uint8_t *data, uint32_t len) {
    sim_enter();
    sim_board_t *b = sim_board();
    int result = E_NO_ERROR;
    if (b->rng_seeded) {
        if (!seeded_started) {
            seeded_state = b->rng_seed ^ (static_cast<uint64_t>(b->boot_count) << 32);
            seeded_started = true;
        }
        while (len > 0) {
            uint64_t word = next_seeded();
            for (int i = 0; i < 8 && len > 0; i++, len--) {
                *data++ = static_cast<uint8_t>(word >> (8 * i));
            }
        }
    } else {
        while (len > 0) {
            ssize_t n = getrandom(data, len, 0);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                result = E_UNKNOWN;
                break;
            }
            data += n;
            len -= static_cast<uint32_t>(n);
        }
    }
    sim_leave();
    return result;
}
