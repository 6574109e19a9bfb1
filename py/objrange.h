// Range objects and their iterator: bounds are machine words; lengths and
// positions are computed in 64 bits, so no range overflows the word.
#pragma once

#include "py/obj.h"

struct ox_obj_range_t {
    ox_obj_base_t base;
    ox_int_t start;
    ox_int_t stop;
    ox_int_t step;  // never 0
};
extern const ox_obj_type_t ox_type_range;

// The range iterator (named iterator), built in the caller's iteration
// buffer. It counts the values still to come rather than comparing with the
// stop, so a step that would carry the value past the machine word ends the
// iteration instead of wrapping around.
struct ox_obj_range_it_t {
    ox_obj_base_t base;
    ox_int_t cur;
    ox_uint_t remaining;
    ox_int_t step;
};
static_assert(sizeof(ox_obj_range_it_t) <= sizeof(ox_obj_iter_buf_t));
extern const ox_obj_type_t ox_type_range_it;

// A new range; step must not be 0.
ox_obj_t ox_obj_new_range(ox_int_t start, ox_int_t stop, ox_int_t step);
// The number of values of a range: 0 up to 2^32 - 1 on a 32-bit machine,
// so it always fits an unsigned machine word.
ox_uint_t ox_range_len(ox_int_t start, ox_int_t stop, ox_int_t step);
