// Routines shared by the sequence types: slices resolved against a length,
// lexicographic comparison of item arrays and byte strings, repetition, and
// search by equality.
#include "py/sequence.h"

#include "py/objlist.h"
#include "py/objslice.h"
#include "py/runtime.h"

ox_obj_t ox_seq_new_iter(ox_fun_1_t iternext, ox_obj_t seq, ox_obj_iter_buf_t *iter_buf) {
    static_assert(sizeof(ox_obj_seq_it_t) <= sizeof(ox_obj_iter_buf_t));
    ox_obj_seq_it_t *o = iter_buf != nullptr ? reinterpret_cast<ox_obj_seq_it_t *>(iter_buf)
                                             : ox_obj_malloc(ox_obj_seq_it_t, &ox_type_polymorph_iter);
    o->base.type = &ox_type_polymorph_iter;
    o->iternext = iternext;
    o->seq = seq;
    o->cur = 0;
    return OX_OBJ_FROM_PTR(o);
}

// Empties a range that runs backwards for its step: an empty selection has
// start == stop whatever the step.
static bool fast_slice_adjust(ox_bound_slice_t *indexes) {
    if (indexes->step > 0 && indexes->start > indexes->stop) {
        indexes->stop = indexes->start;
    } else if (indexes->step < 0 && indexes->start < indexes->stop) {
        indexes->stop = indexes->start;
    }
    return indexes->step == 1;
}

bool ox_seq_get_fast_slice_indexes(ox_uint_t len, ox_obj_t slice, ox_bound_slice_t *indexes) {
    ox_obj_slice_indices(slice, static_cast<ox_int_t>(len), indexes);
    return fast_slice_adjust(indexes);
}

bool ox_seq_get_fast_slice_indexes_of_ints(ox_uint_t len, const ox_slice_ints_t *ints, ox_bound_slice_t *indexes) {
    ox_slice_ints_indices(ints, static_cast<ox_int_t>(len), indexes);
    return fast_slice_adjust(indexes);
}

size_t ox_seq_slice_len(const ox_bound_slice_t *indexes) {
    ox_int_t start = indexes->start, stop = indexes->stop, step = indexes->step;
    // Bounds lie in -1..len, so their difference fits; the step's magnitude
    // is taken unsigned, which also holds the most negative step.
    if (step > 0) {
        if (start >= stop) {
            return 0;
        }
        return static_cast<ox_uint_t>(stop - start - 1) / static_cast<ox_uint_t>(step) + 1;
    }
    if (start <= stop) {
        return 0;
    }
    ox_uint_t mag = 0u - static_cast<ox_uint_t>(step);
    return static_cast<ox_uint_t>(start - stop - 1) / mag + 1;
}

void ox_seq_copy_slice(ox_obj_t *dest, const ox_obj_t *seq, const ox_bound_slice_t *indexes) {
    size_t n = ox_seq_slice_len(indexes);
    // The position advances n - 1 times only, so it never steps past the
    // selection (a large step would overflow there).
    ox_int_t pos = indexes->start;
    for (size_t i = 0; i < n; i++) {
        if (i > 0) {
            pos += indexes->step;
        }
        dest[i] = seq[pos];
    }
}

void ox_seq_cat(ox_obj_t *dest, const ox_obj_t *items1, size_t len1, const ox_obj_t *items2, size_t len2) {
    if (len1 > 0) {
        memcpy(dest, items1, len1 * sizeof(ox_obj_t));
    }
    if (len2 > 0) {
        memcpy(dest + len1, items2, len2 * sizeof(ox_obj_t));
    }
}

// The result of op for operands ordered as cmp (negative, zero, positive).
static bool cmp_result(ox_uint_t op, int cmp) {
    switch (op) {
        case OX_BINARY_OP_LESS:
            return cmp < 0;
        case OX_BINARY_OP_LESS_EQUAL:
            return cmp <= 0;
        case OX_BINARY_OP_EQUAL:
            return cmp == 0;
        case OX_BINARY_OP_MORE_EQUAL:
            return cmp >= 0;
        case OX_BINARY_OP_MORE:
            return cmp > 0;
        default:
            return false;
    }
}

bool ox_seq_cmp_bytes(ox_uint_t op, const byte *data1, size_t len1, const byte *data2, size_t len2) {
    if (op == OX_BINARY_OP_EQUAL && len1 != len2) {
        return false;
    }
    size_t n = len1 < len2 ? len1 : len2;
    int cmp = n == 0 ? 0 : memcmp(data1, data2, n);
    if (cmp == 0) {
        cmp = len1 < len2 ? -1 : (len1 > len2 ? 1 : 0);
    }
    return cmp_result(op, cmp);
}

bool ox_seq_cmp_objs(ox_uint_t op, const ox_obj_t *items1, size_t len1, const ox_obj_t *items2, size_t len2) {
    // Item comparisons recurse into nested sequences.
    ox_cstack_check();
    if (op == OX_BINARY_OP_EQUAL && len1 != len2) {
        return false;
    }
    // < and <= become > and >= with the operands swapped.
    if (op == OX_BINARY_OP_LESS || op == OX_BINARY_OP_LESS_EQUAL) {
        const ox_obj_t *t = items1;
        items1 = items2;
        items2 = t;
        size_t tl = len1;
        len1 = len2;
        len2 = tl;
        op = op == OX_BINARY_OP_LESS ? OX_BINARY_OP_MORE : OX_BINARY_OP_MORE_EQUAL;
    }
    // Item comparisons may run user code: callers pass arrays that it
    // cannot change (tuples); lists compare with a routine of their own
    // that re-reads them after every item.
    size_t n = len1 < len2 ? len1 : len2;
    for (size_t i = 0; i < n; i++) {
        ox_obj_t a = items1[i], b = items2[i];
        if (!ox_obj_equal(a, b)) {
            if (op == OX_BINARY_OP_EQUAL) {
                return false;
            }
            return ox_obj_is_true(ox_binary_op(static_cast<ox_binary_op_t>(op), a, b));
        }
    }
    if (len1 != len2) {
        // The longer sequence is the greater; == was answered above.
        return len1 > len2;
    }
    return op != OX_BINARY_OP_MORE;
}

size_t ox_seq_multiply_len(size_t item_sz, size_t len) {
    size_t r;
    if (__builtin_mul_overflow(item_sz, len, &r) || r > static_cast<size_t>(INTPTR_MAX)) {
        ox_raise_msg(&ox_type_OverflowError, OX_ERROR_TEXT("small int overflow"));
    }
    return r;
}

void ox_seq_multiply(const void *items, size_t item_sz, size_t len, size_t times, void *dest) {
    size_t block = item_sz * len;
    byte *d = static_cast<byte *>(dest);
    for (size_t i = 0; i < times; i++) {
        memcpy(d, items, block);
        d += block;
    }
}

ox_obj_t ox_seq_extract_slice(const ox_obj_t *seq, const ox_bound_slice_t *indexes) {
    // One allocation of the exact size, then a copy that allocates nothing.
    ox_obj_t res = ox_obj_new_list(ox_seq_slice_len(indexes), nullptr);
    ox_seq_copy_slice(static_cast<ox_obj_list_t *>(OX_OBJ_TO_PTR(res))->items, seq, indexes);
    return res;
}

ox_obj_t ox_seq_index_obj(const ox_obj_t *items, size_t len, size_t n_args, const ox_obj_t *args) {
    const ox_obj_type_t *type = ox_obj_get_type(args[0]);
    ox_obj_t value = args[1];
    size_t start = 0, stop = len;
    if (n_args >= 3) {
        start = ox_get_index(type, len, args[2], true);
        if (n_args >= 4) {
            stop = ox_get_index(type, len, args[3], true);
        }
    }
    for (size_t i = start; i < stop; i++) {
        if (ox_obj_equal(items[i], value)) {
            return OX_OBJ_NEW_SMALL_INT(i);
        }
    }
    ox_raise_ValueError(OX_ERROR_TEXT("object not in sequence"));
}

ox_obj_t ox_seq_count_obj(const ox_obj_t *items, size_t len, ox_obj_t value) {
    size_t count = 0;
    for (size_t i = 0; i < len; i++) {
        if (ox_obj_equal(items[i], value)) {
            count++;
        }
    }
    return OX_OBJ_NEW_SMALL_INT(count);
}
