// The MAX32690 outer heap: one TLSF pool over the board RAM that is left
// between the static data and the main stack.
#include "supervisor/port_heap.h"

#include <cstdint>

#include "lib/tlsf/tlsf.h"
#include "platform/core.h"
#include "supervisor/shared/execution_status.h"

static tlsf_t port_heap_pool;

void port_heap_init() {
    void *start;
    void *end;
    platform_heap_region(&start, &end);
    port_heap_pool = tlsf_create_with_pool(
        start, static_cast<size_t>(reinterpret_cast<uintptr_t>(end) - reinterpret_cast<uintptr_t>(start)));
}

void *port_malloc(size_t size, bool dma_capable) {
    (void)dma_capable;
    return tlsf_malloc(port_heap_pool, size);
}

void port_free(void *ptr) { tlsf_free(port_heap_pool, ptr); }

size_t port_heap_get_largest_free_size() { return tlsf_largest_free(port_heap_pool); }

// The supervisor's roots (the board's own port keeps none).
void port_gc_collect() { supervisor_gc_collect(); }
