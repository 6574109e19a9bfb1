// Routines shared by the sequence types: slice bounds resolved against a
// length, comparison, repetition and search.
#pragma once

#include "py/obj.h"

// The iterator of a built-in sequence: the polymorphic iterator type, its
// next-function, the container and the position.
struct ox_obj_seq_it_t {
    ox_obj_base_t base;
    ox_fun_1_t iternext;
    ox_obj_t seq;
    size_t cur;
};

// A sequence iterator at position 0, built in iter_buf when one is given
// (so that a for loop allocates nothing), else on the heap.
ox_obj_t ox_seq_new_iter(ox_fun_1_t iternext, ox_obj_t seq, ox_obj_iter_buf_t *iter_buf);

// A slice resolved against a length.
struct ox_bound_slice_t {
    ox_int_t start;
    ox_int_t stop;
    ox_int_t step;
};

struct ox_slice_ints_t;

// Resolves slice against len like slice.indices, then empties a range that
// runs backwards for its step; returns whether the step is 1.
bool ox_seq_get_fast_slice_indexes(ox_uint_t len, ox_obj_t slice, ox_bound_slice_t *indexes);
// The same for bounds already converted (ox_obj_slice_get_ints): runs no
// user code, so a mutable container resolves against its length as it is
// after the conversion.
bool ox_seq_get_fast_slice_indexes_of_ints(ox_uint_t len, const ox_slice_ints_t *ints, ox_bound_slice_t *indexes);
// The number of items that a resolved slice selects.
size_t ox_seq_slice_len(const ox_bound_slice_t *indexes);
// Copies the items that a resolved slice selects from seq into dest, which
// has room for ox_seq_slice_len of them. Allocates nothing.
void ox_seq_copy_slice(ox_obj_t *dest, const ox_obj_t *seq, const ox_bound_slice_t *indexes);
// Copies items1 and then items2 into dest (the body of concatenation).
void ox_seq_cat(ox_obj_t *dest, const ox_obj_t *items1, size_t len1, const ox_obj_t *items2, size_t len2);
// Byte-wise lexicographic comparison for op in <, <=, ==, >=, >.
bool ox_seq_cmp_bytes(ox_uint_t op, const byte *data1, size_t len1, const byte *data2, size_t len2);
// The product item_sz * len, or OverflowError "small int overflow".
size_t ox_seq_multiply_len(size_t item_sz, size_t len);
// times consecutive copies of len items of item_sz bytes into dest.
void ox_seq_multiply(const void *items, size_t item_sz, size_t len, size_t times, void *dest);
// Lexicographic comparison of two item arrays for op in <, <=, ==, >=, >.
// The arrays must stay valid while item comparisons run user code.
bool ox_seq_cmp_objs(ox_uint_t op, const ox_obj_t *items1, size_t len1, const ox_obj_t *items2, size_t len2);
// A new list of the items that a resolved slice selects, for any step. The
// list is allocated before seq is read; seq must stay as it is meanwhile (an
// allocation may run finalisers), so a mutable source allocates and copies
// by itself (ox_seq_slice_len, ox_seq_copy_slice).
ox_obj_t ox_seq_extract_slice(const ox_obj_t *seq, const ox_bound_slice_t *indexes);
// index(value[, start[, end]]) over an array: args are self, value, start,
// end; start and end are clamped like slice bounds.
ox_obj_t ox_seq_index_obj(const ox_obj_t *items, size_t len, size_t n_args, const ox_obj_t *args);
// The number of items equal to value.
ox_obj_t ox_seq_count_obj(const ox_obj_t *items, size_t len, ox_obj_t value);
