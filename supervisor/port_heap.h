// The outer heap: the board's general-purpose RAM allocator, from which the
// collected heap takes its areas and the supervisor its long-lived buffers.
#pragma once

#include <cstddef>

// Creates the pool over all RAM between the end of static data and the
// stack limit. Until it has run, port_malloc gives NULL.
void port_heap_init();
// size bytes (8-byte aligned) or NULL. Every block of this RAM can take
// part in DMA on this chip, so dma_capable is accepted and ignored.
void *port_malloc(size_t size, bool dma_capable);
void port_free(void *ptr);
// The largest size that port_malloc can grant right now.
size_t port_heap_get_largest_free_size();
// Adds the port's own roots to a running collection (none on this board).
void port_gc_collect();
