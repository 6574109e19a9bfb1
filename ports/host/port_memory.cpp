// The memory services of a port without a board: the outer heap is a pool
// over memory that the port hands over with port_memory_set_outer_heap (the
// host port does, for oxbow; without it the outer heap is empty and the
// collected heap is the one area the program gives gc_init), and there is no
// guard word at the stack limit (the core's own depth check guards the C
// stack). The host port uses them, and so does the bare VM's port on the
// emulated Cortex-M4 (ports/mps2/).
#include "lib/tlsf/tlsf.h"
#include "ports/host/host.h"
#include "py/atexit.h"
#include "py/oxhal.h"

static tlsf_t outer_heap_pool;

bool port_memory_set_outer_heap(void *mem, size_t bytes) {
    outer_heap_pool = tlsf_create_with_pool(mem, bytes);
    return outer_heap_pool != nullptr;
}

void *port_malloc(size_t size, bool dma_capable) {
    (void)dma_capable;
    return outer_heap_pool != nullptr ? tlsf_malloc(outer_heap_pool, size) : nullptr;
}

void port_free(void *ptr) {
    if (outer_heap_pool != nullptr) {
        tlsf_free(outer_heap_pool, ptr);
    }
}

size_t port_heap_get_largest_free_size() {
    return outer_heap_pool != nullptr ? tlsf_largest_free(outer_heap_pool) : 0;
}

// The exit handlers are the only roots outside the VM state.
void port_gc_collect() { atexit_gc_collect(); }

bool stack_ok() { return true; }
