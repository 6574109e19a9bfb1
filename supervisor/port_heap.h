// The outer heap: the board's general-purpose RAM allocator, from which the
// collected heap takes its areas and the supervisor its long-lived buffers.
// The allocation calls are part of the port interface (py/oxhal.h); here is
// what the supervisor adds.
#pragma once

#include "py/oxhal.h"

// Creates the pool over all RAM between the end of static data and the
// stack limit. Until it has run, port_malloc gives NULL. Every block of
// this RAM can take part in DMA on this chip, so port_malloc accepts and
// ignores dma_capable.
void port_heap_init();
