// The simulated board RAM: the region that the outer heap is made from.
#pragma once

#include <cstddef>

// The MAX32690 has 1 MiB of RAM. The firmware's static data and the main
// stack (the 25600 bytes below the top of RAM) take their share; the
// simulated region is what the board's memory layout leaves between them.
#define SIM_RAM_CHIP_BYTES (1024 * 1024)
#define SIM_RAM_STATIC_DATA_BYTES (32 * 1024)
#define SIM_RAM_STACK_BYTES (25600)
#define SIM_RAM_DEFAULT_BYTES (SIM_RAM_CHIP_BYTES - SIM_RAM_STATIC_DATA_BYTES - SIM_RAM_STACK_BYTES)

// Chooses the size of the region for the next port_heap_init: 0 selects the
// board's default region, any other size a region of that many bytes taken
// from the host (for tools and tests that need more or less memory).
void sim_ram_set_size(size_t bytes);
