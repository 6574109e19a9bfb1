// The Python frame stack: a bump allocator for VM frames and temporary
// argument arrays, released in stack order and reset by non-local return.
#pragma once

#include <cstddef>

void ox_pystack_init(void *start, void *end);
void *ox_pystack_alloc(size_t n_bytes);
void ox_pystack_free(void *ptr);
size_t ox_pystack_usage();
size_t ox_pystack_limit();
