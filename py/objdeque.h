// Deques: a bounded ring buffer of handles with appends and pops at both
// ends, indexing from the left end, and iteration in the caller's buffer.
#pragma once

#include "py/obj.h"

// alloc = maxlen + 1 slots; the items run from i_get up to (not including)
// i_put, wrapping at alloc; empty when i_get == i_put. Free slots are kept
// null, so the collector keeps nothing alive through them.
struct ox_obj_deque_t {
    ox_obj_base_t base;
    size_t alloc;
    size_t i_get;
    size_t i_put;
    ox_obj_t *items;
    uint32_t flags;
};

// Flag bit 0: appending to a full deque raises IndexError "full" instead of
// dropping the item at the other end.
#define OX_DEQUE_FLAG_CHECK_OVERFLOW (1)

extern const ox_obj_type_t ox_type_deque;

// A new empty deque of at most maxlen items.
ox_obj_t ox_obj_new_deque(size_t maxlen, uint32_t flags);
// The number of items.
size_t ox_obj_deque_len(ox_obj_t self_in);
ox_obj_t ox_obj_deque_append(ox_obj_t self_in, ox_obj_t item);
