// Test support: a native iterator that is not a native-iteration type (it
// has an iter slot and a __next__ method, like an object of a user class),
// whose __next__ gives count items and then raises StopIteration.
#pragma once

#include "py/obj.h"

namespace oxtest {

struct StopIter {
    ox_obj_base_t base;
    int count;            // items given before the StopIteration
    int step;             // item i (from 1) is i * step
    ox_obj_t stop_value;  // the StopIteration's argument, or NULL for none
    int calls;            // __next__ calls so far
    ox_obj_t raised;      // the StopIteration raised, once it has been
};

// A new iterator over step, 2 * step, ... count * step (in the heap).
StopIter *new_stop_iter(int count, int step, ox_obj_t stop_value = OX_OBJ_NULL);

}  // namespace oxtest
