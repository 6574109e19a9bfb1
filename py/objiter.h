// Iterator records and types: enumerate, zip, map, filter, reversed, the
// __getitem__ iterator, the polymorphic iterators that built-in containers
// build in the caller's iteration buffer, and the collections module.
#pragma once

#include "py/obj.h"
#include "py/objmodule.h"

// The shared iterator type (named iterator): its second word is the
// next-function, called with the iterator itself. Container iterators
// extend this record with their own fields and fit an iteration buffer.
struct ox_obj_polymorph_iter_t {
    ox_obj_base_t base;
    ox_fun_1_t iternext;
};

// The same with a finaliser: the record is allocated with a finaliser
// (ox_obj_malloc_with_finaliser) and its __del__ method calls finaliser with
// the iterator itself.
struct ox_obj_polymorph_iter_with_finaliser_t {
    ox_obj_base_t base;
    ox_fun_1_t iternext;
    ox_fun_1_t finaliser;
};
extern const ox_obj_type_t ox_type_polymorph_iter_with_finaliser;

// enumerate(iterable, start=0). The count is kept in 64 bits so that it
// runs on past the machine word instead of wrapping.
struct ox_obj_enumerate_t {
    ox_obj_base_t base;
    ox_obj_t iter;
    int64_t cur;
};
extern const ox_obj_type_t ox_type_enumerate;

// zip(*iterables): the iterators inline.
struct ox_obj_zip_t {
    ox_obj_base_t base;
    size_t n_iters;
    ox_obj_t iters[];
};
extern const ox_obj_type_t ox_type_zip;

// map(function, iterable, ...): the function and the iterators inline.
struct ox_obj_map_t {
    ox_obj_base_t base;
    size_t n_iters;
    ox_obj_t fun;
    ox_obj_t iters[];
};
extern const ox_obj_type_t ox_type_map;

// filter(function, iterable); a None function tests the items themselves.
struct ox_obj_filter_t {
    ox_obj_base_t base;
    ox_obj_t fun;
    ox_obj_t iter;
};
extern const ox_obj_type_t ox_type_filter;

// reversed(seq) without __reversed__: the length taken once, then the
// items fetched by subscription from the end; cur_index is the number of
// items still to come.
struct ox_obj_reversed_t {
    ox_obj_base_t base;
    ox_obj_t seq;
    ox_uint_t cur_index;
};
extern const ox_obj_type_t ox_type_reversed;

// The __getitem__ iterator: args holds the bound __getitem__ (method, self)
// and the next index as a small int, so that args is the argument array of
// each call.
struct ox_obj_getitem_iter_t {
    ox_obj_base_t base;
    ox_obj_t args[3];
};
static_assert(sizeof(ox_obj_getitem_iter_t) <= sizeof(ox_obj_iter_buf_t));
extern const ox_obj_type_t ox_type_getitem_iter;

// A __getitem__ iterator over the method pair args[0..1] (as left by
// ox_load_method_maybe), built in iter_buf, or on the heap when iter_buf is
// null. Calls __getitem__ with 0, 1, 2, ...; IndexError or StopIteration
// raised by it ends the iteration.
ox_obj_t ox_obj_new_getitem_iter(ox_obj_t *args, ox_obj_iter_buf_t *iter_buf);

// The collections module: deque, namedtuple and OrderedDict.
extern const ox_obj_module_t ox_module_collections;
