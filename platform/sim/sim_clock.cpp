// The simulated board's clock (see sim_clock.h).
#include "platform/sim/sim_clock.h"

#include <ctime>

#include "platform/sim/sim_board.h"

// Gives board time either as host time less a base or as a stored counter that advancing moves
// only forward, both kept in the board record.
uint64_t sim_host_ns() {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000000000u + static_cast<uint64_t>(ts.tv_nsec);
}

uint64_t sim_clock_now_ns() {
    sim_board_t *b = sim_board();
    if (b->virtual_clock) {
        return b->virtual_ns;
    }
    uint64_t host = sim_host_ns();
    if (b->clock_base_ns == 0) {
        b->clock_base_ns = static_cast<int64_t>(host);  // a standalone chip powers on at its first reading
    }
    // Unsigned wrap-around keeps this right for a negative base, which a continued board can have.
    return host - static_cast<uint64_t>(b->clock_base_ns);
}

void sim_clock_advance_to(uint64_t t_ns) {
    sim_board_t *b = sim_board();
    if (b->virtual_clock && t_ns > b->virtual_ns) {
        b->virtual_ns = t_ns;
    }
}
