// Set and frozenset records and the interface for building sets.
#pragma once

#include "py/map.h"

struct ox_obj_set_t {
    ox_obj_base_t base;
    ox_set_t set;
};

extern const ox_obj_type_t ox_type_set;
extern const ox_obj_type_t ox_type_frozenset;

// A new set holding the n items (duplicates collapse).
ox_obj_t ox_obj_new_set(size_t n, const ox_obj_t *items);
// Adds item to a set (the item is hashed; unhashable items raise).
void ox_obj_set_store(ox_obj_t self_in, ox_obj_t item);

static inline bool ox_obj_is_set_or_frozenset(ox_const_obj_t o) {
    return ox_obj_is_exact_type(o, &ox_type_set) || ox_obj_is_exact_type(o, &ox_type_frozenset);
}
