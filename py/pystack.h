// The Python frame stack: a bump allocator for VM frames and temporary
// argument arrays, released in stack order and reset by non-local return.
#pragma once

#include <cstddef>

#include "py/state.h"

void ox_pystack_init(void *start, void *end);
void *ox_pystack_alloc(size_t n_bytes);
void ox_pystack_free(void *ptr);

// The same for the frames of calls: the bump in line, the exhaustion error
// (and anything unusual) in ox_pystack_alloc.
static inline void *ox_pystack_alloc_inline(size_t n_bytes) {
    uint8_t *cur = OX_STATE_THREAD(pystack_cur);
    size_t room = static_cast<size_t>(OX_STATE_THREAD(pystack_end) - cur);
    size_t rounded = (n_bytes + (OXBOW_PYSTACK_ALIGN - 1)) & ~size_t{OXBOW_PYSTACK_ALIGN - 1};
    if (n_bytes < room && rounded <= room) {
        OX_STATE_THREAD(pystack_cur) = cur + rounded;
        return cur;
    }
    return ox_pystack_alloc(n_bytes);
}
static inline void ox_pystack_free_inline(void *ptr) {
    ox_assert(static_cast<uint8_t *>(ptr) >= OX_STATE_THREAD(pystack_start) &&
              static_cast<uint8_t *>(ptr) <= OX_STATE_THREAD(pystack_cur));
    OX_STATE_THREAD(pystack_cur) = static_cast<uint8_t *>(ptr);
}
size_t ox_pystack_usage();
size_t ox_pystack_limit();
