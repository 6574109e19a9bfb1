// Slice objects: start, stop and step handles (None when omitted).
#pragma once

#include "py/obj.h"
#include "py/sequence.h"

struct ox_obj_slice_t {
    ox_obj_base_t base;
    ox_obj_t start;
    ox_obj_t stop;
    ox_obj_t step;
};

extern const ox_obj_type_t ox_type_slice;

ox_obj_t ox_obj_new_slice(ox_obj_t start, ox_obj_t stop, ox_obj_t step);
// Normalises the slice against length by the rules of slice.indices.
void ox_obj_slice_indices(ox_obj_t self_in, ox_int_t length, ox_bound_slice_t *result);
