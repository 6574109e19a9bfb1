// The memory services of a port without a board: no outer heap, so the
// collected heap is the one area the program gives gc_init and does not
// grow, and no guard word at the stack limit (the core's own depth check
// guards the C stack). The host port uses them, and so does the bare VM's
// port on the emulated Cortex-M4 (ports/mps2/).
#include "py/oxhal.h"

void *port_malloc(size_t size, bool dma_capable) {
    (void)size;
    (void)dma_capable;
    return nullptr;
}

void port_free(void *ptr) { (void)ptr; }

size_t port_heap_get_largest_free_size() { return 0; }

void port_gc_collect() {}

bool stack_ok() { return true; }
