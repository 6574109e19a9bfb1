// The range type: construction, length, truth, indexing, slicing to a new
// range, printing, the read-only start/stop/step attributes, and its
// iterator, which lives in the caller's iteration buffer.
//
// Bounds are machine words, but a range can hold up to 2^32 - 1 values and
// the values past the last one can lie beyond the word, so lengths,
// positions and slice bounds are all computed in 64 bits.
#include "py/objrange.h"

#include <bit>

#include "py/argcheck.h"
#include "py/objint.h"
#include "py/objslice.h"
#include "py/oxprint.h"
#include "py/runtime.h"

static_assert(sizeof(ox_int_t) == 4, "range arithmetic widens machine words to 64 bits");

// The number of values from start towards stop by step, 0 when the range
// runs the other way; with start and stop within 2^33 of each other and a
// machine-word step nothing here overflows 64 bits.
static int64_t span_len(int64_t start, int64_t stop, int64_t step) {
    int64_t n = step > 0 ? (stop - start + step - 1) / step : (stop - start + step + 1) / step;
    return n < 0 ? 0 : n;
}

ox_uint_t ox_range_len(ox_int_t start, ox_int_t stop, ox_int_t step) {
    return static_cast<ox_uint_t>(span_len(start, stop, step));
}

static bool fits_word(int64_t v) { return v >= INTPTR_MIN && v <= INTPTR_MAX; }

ox_obj_t ox_obj_new_range(ox_int_t start, ox_int_t stop, ox_int_t step) {
    ox_obj_range_t *o = ox_obj_malloc(ox_obj_range_t, &ox_type_range);
    o->start = start;
    o->stop = stop;
    o->step = step;
    return OX_OBJ_FROM_PTR(o);
}

static ox_obj_range_t *get_range(ox_obj_t self_in) { return static_cast<ox_obj_range_t *>(OX_OBJ_TO_PTR(self_in)); }

static ox_obj_t range_make_new(const ox_obj_type_t *type, size_t n_args, size_t n_kw, const ox_obj_t *args) {
    (void)type;
    ox_arg_check_num_sig(n_args, n_kw, OX_OBJ_FUN_MAKE_SIG(1, 3, false));
    ox_int_t start = 0, stop, step = 1;
    if (n_args == 1) {
        stop = ox_obj_get_int(args[0]);
    } else {
        start = ox_obj_get_int(args[0]);
        stop = ox_obj_get_int(args[1]);
        if (n_args == 3) {
            step = ox_obj_get_int(args[2]);
            if (step == 0) {
                ox_raise_msg_varg(&ox_type_ValueError, OX_ERROR_TEXT("%q step cannot be zero"),
                                  static_cast<qstr>(OX_QSTR_range));
            }
        }
    }
    return ox_obj_new_range(start, stop, step);
}

static void range_print(const ox_print_t *print, ox_obj_t self_in, ox_print_kind_t kind) {
    (void)kind;
    const ox_obj_range_t *self = get_range(self_in);
    ox_printf(print, "range(%d, %d", static_cast<int>(self->start), static_cast<int>(self->stop));
    if (self->step != 1) {
        ox_printf(print, ", %d", static_cast<int>(self->step));
    }
    ox_print_str(print, ")");
}

static ox_obj_t range_unary_op(ox_unary_op_t op, ox_obj_t self_in) {
    const ox_obj_range_t *self = get_range(self_in);
    ox_uint_t len = ox_range_len(self->start, self->stop, self->step);
    switch (op) {
        case OX_UNARY_OP_BOOL:
            return ox_obj_new_bool(len > 0);
        case OX_UNARY_OP_LEN:
            // Longer than the small-int range: a long int.
            return ox_obj_new_int_from_uint(len);
        default:
            // Hashing (by identity) as for an object without operations.
            return ox_generic_unary_op(op, self_in);
    }
}

// `in`: an int is a member when it lies between the bounds on the step's
// grid, which arithmetic answers at once. Anything else returns NULL, so
// the runtime searches by iteration and equality as for any iterable (a
// float or an object with its own __eq__ may equal a member).
static ox_obj_t range_binary_op(ox_binary_op_t op, ox_obj_t self_in, ox_obj_t item) {
    if (op != OX_BINARY_OP_CONTAINS) {
        return OX_OBJ_NULL;
    }
    ox_int_t value;
    if (ox_obj_is_small_int(item)) {
        value = ox_obj_small_int_value(item);
    } else if (ox_obj_is_exact_type(item, &ox_type_int)) {
        // A long int beyond the machine word lies outside every range.
        if (!mpz_as_int_checked(&static_cast<const ox_obj_int_t *>(OX_OBJ_TO_PTR(item))->mpz, &value)) {
            return ox_const_false;
        }
    } else {
        return OX_OBJ_NULL;
    }
    const ox_obj_range_t *self = get_range(self_in);
    int64_t v = value, start = self->start, stop = self->stop, step = self->step;
    bool member = step > 0 ? (v >= start && v < stop && (v - start) % step == 0)
                           : (v <= start && v > stop && (start - v) % -step == 0);
    return ox_obj_new_bool(member);
}

// The slice resolved against the range's length by the rules of
// slice.indices, in 64 bits: the length can exceed the machine word.
static void slice_indices(ox_obj_t slice_in, int64_t len, int64_t *start, int64_t *stop, int64_t *step) {
    const ox_obj_slice_t *slice = static_cast<const ox_obj_slice_t *>(OX_OBJ_TO_PTR(slice_in));
    *step = 1;
    if (slice->step != ox_const_none) {
        *step = ox_obj_get_int(slice->step);
        if (*step == 0) {
            ox_raise_msg_varg(&ox_type_ValueError, OX_ERROR_TEXT("%q step cannot be zero"),
                              static_cast<qstr>(OX_QSTR_slice));
        }
    }
    // Positive step: bounds in 0..len; negative step: in -1..len-1.
    int64_t lo = *step > 0 ? 0 : -1;
    int64_t hi = *step > 0 ? len : len - 1;
    ox_obj_t bounds[2] = {slice->start, slice->stop};
    int64_t defaults[2] = {*step > 0 ? 0 : len - 1, *step > 0 ? len : -1};
    int64_t *out[2] = {start, stop};
    for (int i = 0; i < 2; i++) {
        int64_t v = defaults[i];
        if (bounds[i] != ox_const_none) {
            v = ox_obj_get_int(bounds[i]);
            if (v < 0) {
                v += len;
                if (v < lo) {
                    v = lo;
                }
            } else if (v > hi) {
                v = hi;
            }
        }
        *out[i] = v;
    }
}

OX_NORETURN static void raise_word_overflow() {
    ox_raise_msg(&ox_type_OverflowError, OX_ERROR_TEXT("overflow converting long int to machine word"));
}

// r[slice]: start + step * s.start, start + step * s.stop, step * s.step for
// the slice s resolved against the length. When one of these lies beyond
// the machine word, the result is an equivalent range (the same values)
// whose bounds fit; only a range whose values end at the very edge of the
// word has none, and that raises OverflowError as a too-large bound does.
static ox_obj_t range_subscr_slice(const ox_obj_range_t *self, ox_uint_t len, ox_obj_t slice) {
    int64_t s_start, s_stop, s_step;
    slice_indices(slice, static_cast<int64_t>(len), &s_start, &s_stop, &s_step);
    // |step| * len stays within the span plus one step (below 2^34), and
    // the resolved bounds lie in -1..len, so these products fit 64 bits.
    int64_t step = self->step;
    int64_t first = self->start + step * s_start;
    int64_t stop = self->start + step * s_stop;
    int64_t new_step = step * s_step;
    if (fits_word(first) && fits_word(stop) && fits_word(new_step)) {
        return ox_obj_new_range(static_cast<ox_int_t>(first), static_cast<ox_int_t>(stop),
                                static_cast<ox_int_t>(new_step));
    }
    int64_t n = span_len(s_start, s_stop, s_step);
    int64_t sign = new_step > 0 ? 1 : -1;
    if (n == 0) {
        // Empty: any start equal to its stop will do.
        int64_t v = first < INTPTR_MIN ? INTPTR_MIN : first > INTPTR_MAX ? INTPTR_MAX : first;
        return ox_obj_new_range(static_cast<ox_int_t>(v), static_cast<ox_int_t>(v),
                                static_cast<ox_int_t>(fits_word(new_step) ? new_step : sign));
    }
    if (!fits_word(new_step)) {
        // Only a single value can be that far from the next one.
        if (n > 1) {
            raise_word_overflow();
        }
        new_step = sign;
    }
    // first and the last value are values of this range, so they fit.
    int64_t last = first + (n - 1) * new_step;
    stop = last + sign;
    if (!fits_word(stop)) {
        raise_word_overflow();
    }
    return ox_obj_new_range(static_cast<ox_int_t>(first), static_cast<ox_int_t>(stop),
                            static_cast<ox_int_t>(new_step));
}

// The position of r[index] for a range of len values. A range can be
// longer than the signed word counts, so an index held as a long int is
// resolved in 64 bits; any other index goes by the common rule.
static size_t range_index(ox_uint_t len, ox_obj_t index) {
    if (ox_obj_is_small_int(index) || !ox_obj_is_exact_type(index, &ox_type_int)) {
        return ox_get_index(&ox_type_range, len, index, false);
    }
    // Beyond 64 bits it is out of range of any length.
    byte bytes[sizeof(int64_t)];
    int64_t pos = -1;
    if (mpz_as_bytes(&static_cast<const ox_obj_int_t *>(OX_OBJ_TO_PTR(index))->mpz, false, true, sizeof(bytes),
                     bytes)) {
        uint64_t bits = 0;
        for (size_t k = sizeof(bytes); k-- > 0;) {
            bits = bits << 8 | bytes[k];
        }
        pos = std::bit_cast<int64_t>(bits);
        if (pos < 0) {
            pos += static_cast<int64_t>(len);
        }
    }
    if (pos < 0 || pos >= static_cast<int64_t>(len)) {
        ox_raise_msg_varg(&ox_type_IndexError, OX_ERROR_TEXT("%q out of range"), static_cast<qstr>(OX_QSTR_index));
    }
    return static_cast<size_t>(pos);
}

static ox_obj_t range_subscr(ox_obj_t self_in, ox_obj_t index, ox_obj_t value) {
    if (value != OX_OBJ_SENTINEL) {
        // Ranges are immutable.
        return OX_OBJ_NULL;
    }
    const ox_obj_range_t *self = get_range(self_in);
    ox_uint_t len = ox_range_len(self->start, self->stop, self->step);
    if (ox_obj_is_exact_type(index, &ox_type_slice)) {
        return range_subscr_slice(self, len, index);
    }
    size_t i = range_index(len, index);
    // A value of the range, so it fits the word.
    return ox_obj_new_int(static_cast<ox_int_t>(self->start + static_cast<int64_t>(i) * self->step));
}

static void range_attr(ox_obj_t self_in, qstr attr, ox_obj_t *dest) {
    if (dest[0] != OX_OBJ_NULL) {
        // Store or delete: the attributes are read only; the runtime reports it.
        return;
    }
    const ox_obj_range_t *self = get_range(self_in);
    if (attr == OX_QSTR_start) {
        dest[0] = ox_obj_new_int(self->start);
    } else if (attr == OX_QSTR_stop) {
        dest[0] = ox_obj_new_int(self->stop);
    } else if (attr == OX_QSTR_step) {
        dest[0] = ox_obj_new_int(self->step);
    }
}

// ---- The iterator ---------------------------------------------------------------

static ox_obj_t range_it_iternext(ox_obj_t self_in) {
    ox_obj_range_it_t *self = static_cast<ox_obj_range_it_t *>(OX_OBJ_TO_PTR(self_in));
    if (self->remaining == 0) {
        return OX_OBJ_STOP_ITERATION;
    }
    ox_int_t value = self->cur;
    self->remaining--;
    // Past the last value the sum may leave the word; it is never used then,
    // and unsigned arithmetic keeps it defined.
    self->cur = static_cast<ox_int_t>(static_cast<ox_uint_t>(value) + static_cast<ox_uint_t>(self->step));
    return ox_obj_new_int(value);
}

OX_DEFINE_CONST_OBJ_TYPE(ox_type_range_it, OX_QSTR_iterator, OX_TYPE_FLAG_ITER_IS_ITERNEXT, iter,
                         range_it_iternext);

static ox_obj_t range_getiter(ox_obj_t self_in, ox_obj_iter_buf_t *iter_buf) {
    const ox_obj_range_t *self = get_range(self_in);
    ox_obj_range_it_t *it = iter_buf != nullptr ? reinterpret_cast<ox_obj_range_it_t *>(iter_buf)
                                                : ox_obj_malloc(ox_obj_range_it_t, &ox_type_range_it);
    it->base.type = &ox_type_range_it;
    it->cur = self->start;
    it->remaining = ox_range_len(self->start, self->stop, self->step);
    it->step = self->step;
    return OX_OBJ_FROM_PTR(it);
}

// Slicing only reads the slice, so a slice on the caller's stack will do.
OX_DEFINE_CONST_OBJ_TYPE(ox_type_range, OX_QSTR_range, OX_TYPE_FLAG_SUBSCR_ALLOWS_STACK_SLICE, make_new,
                         range_make_new, print, range_print, unary_op, range_unary_op, binary_op, range_binary_op, attr, range_attr, subscr,
                         range_subscr, iter, range_getiter);
