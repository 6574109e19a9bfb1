// The slice type: start, stop and step handles, printing, attributes, and
// normalisation against a length by the rules of slice.indices.
#include "py/objslice.h"

#include "py/objfun.h"
#include "py/objint.h"
#include "py/objtuple.h"
#include "py/oxprint.h"
#include "py/runtime.h"

ox_obj_t ox_obj_new_slice(ox_obj_t start, ox_obj_t stop, ox_obj_t step) {
    ox_obj_slice_t *o = ox_obj_malloc(ox_obj_slice_t, &ox_type_slice);
    o->start = start;
    o->stop = stop;
    o->step = step;
    return OX_OBJ_FROM_PTR(o);
}

void ox_obj_slice_get_ints(ox_obj_t self_in, ox_slice_ints_t *ints) {
    const ox_obj_slice_t *self = static_cast<const ox_obj_slice_t *>(OX_OBJ_TO_PTR(self_in));
    ints->step = 1;
    if (self->step != ox_const_none) {
        ints->step = ox_obj_get_int(self->step);
        if (ints->step == 0) {
            ox_raise_msg_varg(&ox_type_ValueError, OX_ERROR_TEXT("%q step cannot be zero"),
                              static_cast<qstr>(OX_QSTR_slice));
        }
    }
    ints->has_start = self->start != ox_const_none;
    ints->start = ints->has_start ? ox_obj_get_int(self->start) : 0;
    ints->has_stop = self->stop != ox_const_none;
    ints->stop = ints->has_stop ? ox_obj_get_int(self->stop) : 0;
}

// One bound: absent gives dflt; a negative value has length added; the
// result is clamped into lo..hi. With length >= 0 nothing here overflows.
static ox_int_t slice_bound(bool present, ox_int_t v, ox_int_t dflt, ox_int_t length, ox_int_t lo, ox_int_t hi) {
    if (!present) {
        return dflt;
    }
    if (v < 0) {
        v += length;
    }
    return v < lo ? lo : v > hi ? hi : v;
}

void ox_slice_ints_indices(const ox_slice_ints_t *ints, ox_int_t length, ox_bound_slice_t *result) {
    ox_assert(length >= 0);
    if (ints->step > 0) {
        // Positive step: defaults 0 and length, both clamped into 0..length.
        result->start = slice_bound(ints->has_start, ints->start, 0, length, 0, length);
        result->stop = slice_bound(ints->has_stop, ints->stop, length, length, 0, length);
    } else {
        // Negative step: defaults length - 1 and -1, both into -1..length - 1.
        result->start = slice_bound(ints->has_start, ints->start, length - 1, length, -1, length - 1);
        result->stop = slice_bound(ints->has_stop, ints->stop, -1, length, -1, length - 1);
    }
    result->step = ints->step;
}

void ox_obj_slice_indices(ox_obj_t self_in, ox_int_t length, ox_bound_slice_t *result) {
    // A negative length would make the clamping limits meaningless (and
    // their arithmetic overflow at the ends of the word range).
    if (length < 0) {
        ox_raise_ValueError(OX_ERROR_TEXT("length should not be negative"));
    }
    ox_slice_ints_t ints;
    ox_obj_slice_get_ints(self_in, &ints);
    ox_slice_ints_indices(&ints, length, result);
}

static void slice_print(const ox_print_t *print, ox_obj_t o_in, ox_print_kind_t kind) {
    (void)kind;
    const ox_obj_slice_t *o = static_cast<const ox_obj_slice_t *>(OX_OBJ_TO_PTR(o_in));
    ox_print_str(print, "slice(");
    ox_obj_print_helper(print, o->start, PRINT_REPR);
    ox_print_str(print, ", ");
    ox_obj_print_helper(print, o->stop, PRINT_REPR);
    ox_print_str(print, ", ");
    ox_obj_print_helper(print, o->step, PRINT_REPR);
    ox_print_str(print, ")");
}

void ox_obj_slice_raise_no_subclass() { ox_raise_NotImplementedError(OX_ERROR_TEXT("Cannot subclass slice")); }

static ox_obj_t slice_make_new(const ox_obj_type_t *type, size_t n_args, size_t n_kw, const ox_obj_t *args) {
    if (type != &ox_type_slice) {
        ox_obj_slice_raise_no_subclass();
    }
    ox_arg_check_num_sig(n_args, n_kw, OX_OBJ_FUN_MAKE_SIG(1, 3, false));
    if (n_args == 1) {
        return ox_obj_new_slice(ox_const_none, args[0], ox_const_none);
    }
    return ox_obj_new_slice(args[0], args[1], n_args == 3 ? args[2] : ox_const_none);
}

static ox_obj_t slice_indices(ox_obj_t self_in, ox_obj_t length_obj) {
    ox_bound_slice_t b;
    ox_obj_slice_indices(self_in, ox_obj_get_int(length_obj), &b);
    ox_obj_t items[3] = {ox_obj_new_int(b.start), ox_obj_new_int(b.stop), ox_obj_new_int(b.step)};
    return ox_obj_new_tuple(3, items);
}
static OX_DEFINE_CONST_FUN_OBJ_2(slice_indices_obj, slice_indices);

static void slice_attr(ox_obj_t self_in, qstr attr, ox_obj_t *dest) {
    if (dest[0] != OX_OBJ_NULL) {
        // Store or delete: slices are read only; the runtime reports it.
        return;
    }
    const ox_obj_slice_t *self = static_cast<const ox_obj_slice_t *>(OX_OBJ_TO_PTR(self_in));
    if (attr == OX_QSTR_start) {
        dest[0] = self->start;
    } else if (attr == OX_QSTR_stop) {
        dest[0] = self->stop;
    } else if (attr == OX_QSTR_step) {
        dest[0] = self->step;
    } else if (attr == OX_QSTR_indices) {
        dest[0] = OX_OBJ_FROM_PTR(&slice_indices_obj);
        dest[1] = self_in;
    }
}

// Slices answer no unary operation, so hashing one raises instead of
// falling back to the identity hash.
static ox_obj_t slice_unary_op(ox_unary_op_t op, ox_obj_t self_in) {
    (void)op;
    (void)self_in;
    return OX_OBJ_NULL;
}

OX_DEFINE_CONST_OBJ_TYPE(ox_type_slice, OX_QSTR_slice, OX_TYPE_FLAG_NONE, make_new, slice_make_new, print,
                         slice_print, unary_op, slice_unary_op, attr, slice_attr);
