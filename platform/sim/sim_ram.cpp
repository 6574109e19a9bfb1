// The simulated board RAM: a static region of the board's size by default,
// or a region of any size taken from the host on request.
#include "platform/sim/sim_ram.h"

#include <cstdint>
#include <cstdlib>

#include "platform/core.h"

alignas(16) static uint8_t sim_ram_default[SIM_RAM_DEFAULT_BYTES];
static uint8_t *sim_ram_host;
static size_t sim_ram_host_bytes;

void sim_ram_set_size(size_t bytes) {
    free(sim_ram_host);
    sim_ram_host = nullptr;
    sim_ram_host_bytes = 0;
    if (bytes == 0) {
        return;
    }
    size_t rounded = (bytes + 15) & ~size_t{15};
    if (rounded < bytes) {
        return;  // no such region: keep the default
    }
    sim_ram_host = static_cast<uint8_t *>(aligned_alloc(16, rounded));
    if (sim_ram_host != nullptr) {
        sim_ram_host_bytes = bytes;
    }
}

void platform_heap_region(void **start, void **end) {
    if (sim_ram_host != nullptr) {
        *start = sim_ram_host;
        *end = sim_ram_host + sim_ram_host_bytes;
    } else {
        *start = sim_ram_default;
        *end = sim_ram_default + sizeof(sim_ram_default);
    }
}
