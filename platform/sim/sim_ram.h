// The simulated board RAM: the region that the outer heap is made from.
#pragma once

#include <cstddef>

#include "py/oxconfig.h"

// The board's RAM holds, besides the outer heap, the firmware's static data
// and the main stack (the 25600 bytes below the top of RAM). The simulated
// region is what remains of the board's RAM for the outer heap.
#define SIM_RAM_STATIC_DATA_BYTES (32 * 1024)
#define SIM_RAM_STACK_BYTES (25600)
#define SIM_RAM_DEFAULT_BYTES (FERNDRIVE_BOARD_RAM_SIZE - SIM_RAM_STATIC_DATA_BYTES - SIM_RAM_STACK_BYTES)

// Chooses the size of the region for the next port_heap_init: 0 selects the
// board's default region, any other size a region of that many bytes taken
// from the host (for tools and tests that need more or less memory).
void sim_ram_set_size(size_t bytes);

// The current region, 16-byte aligned.
void sim_ram_region(void **start, void **end);
