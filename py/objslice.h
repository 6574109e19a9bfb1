// Slice objects: start, stop and step handles (None when omitted), and the
// resolution of a slice against a length.
#pragma once

#include "py/obj.h"
#include "py/sequence.h"

struct ox_obj_slice_t {
    ox_obj_base_t base;
    ox_obj_t start;
    ox_obj_t stop;
    ox_obj_t step;
};

// A slice's bounds converted to machine words; has_start and has_stop are
// false where the bound is None, and a None step is 1.
struct ox_slice_ints_t {
    ox_int_t start;
    ox_int_t stop;
    ox_int_t step;
    bool has_start;
    bool has_stop;
};

extern const ox_obj_type_t ox_type_slice;

ox_obj_t ox_obj_new_slice(ox_obj_t start, ox_obj_t stop, ox_obj_t step);
// slice cannot be subclassed: NotImplementedError "Cannot subclass slice".
[[noreturn]] void ox_obj_slice_raise_no_subclass();
// Converts the bounds (step first) and rejects a zero step. Converting a
// bound may run user code (an __index__), and runs it once per bound: a
// container whose length that code may change reads the length after this.
void ox_obj_slice_get_ints(ox_obj_t self_in, ox_slice_ints_t *ints);
// Normalises converted bounds against length (>= 0) by the rules of
// slice.indices; runs no user code.
void ox_slice_ints_indices(const ox_slice_ints_t *ints, ox_int_t length, ox_bound_slice_t *result);
// Both steps at once; a negative length raises ValueError.
void ox_obj_slice_indices(ox_obj_t self_in, ox_int_t length, ox_bound_slice_t *result);
