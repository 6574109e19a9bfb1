// List records and the list interface: a growable item array (never fewer
// than LIST_MIN_ALLOC slots; items past len are always null), and the list
// iterator that is built in the caller's iterator buffer.
#pragma once

#include "py/map.h"
#include "py/obj.h"
#include "py/sequence.h"

#define LIST_MIN_ALLOC (4)

struct ox_obj_list_t {
    ox_obj_base_t base;
    size_t alloc;
    size_t len;
    ox_obj_t *items;
};

// The list iterator, a sequence iterator over a list; it re-reads the
// list's length and items at every step.
typedef ox_obj_seq_it_t ox_obj_list_it_t;

void ox_obj_list_init(ox_obj_list_t *o, size_t n);
// A new list of n items copied from items, or n null slots without items.
ox_obj_t ox_obj_new_list(size_t n, const ox_obj_t *items);
void ox_obj_list_get(ox_obj_t self_in, size_t *len, ox_obj_t **items);
ox_obj_t ox_obj_list_append(ox_obj_t self_in, ox_obj_t arg);
// Appends every item of an iterable (a list in one step).
ox_obj_t ox_obj_list_extend(ox_obj_t self_in, ox_obj_t arg_in);
// list.insert(index, item): index clamped into 0..len.
ox_obj_t ox_obj_list_insert(ox_obj_t self_in, ox_obj_t index, ox_obj_t item);
// list.pop(index): index resolved like a subscript.
ox_obj_t ox_obj_list_pop(ox_obj_t self_in, ox_obj_t index);
ox_obj_t ox_obj_list_remove(ox_obj_t self_in, ox_obj_t value);
ox_obj_t ox_obj_list_clear(ox_obj_t self_in);
// list.sort(*, key=None, reverse=False): args[0] is the list.
ox_obj_t ox_obj_list_sort(size_t n_args, const ox_obj_t *args, ox_map_t *kwargs);
// Stores value at a resolved position below len.
void ox_obj_list_store(ox_obj_t self_in, size_t index, ox_obj_t value);
ox_obj_t ox_obj_list_getiter(ox_obj_t o_in, ox_obj_iter_buf_t *iter_buf);
