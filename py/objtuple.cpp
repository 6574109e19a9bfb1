// Tuples: immutable records with their items inline.
#include "py/objtuple.h"

#include "py/oxprint.h"
#include "py/runtime.h"

const ox_obj_tuple_t ox_const_empty_tuple_obj = {{&ox_type_tuple}, 0, {}};

ox_obj_t ox_obj_new_tuple(size_t n, const ox_obj_t *items) {
    if (n == 0) {
        return ox_const_empty_tuple;
    }
    ox_obj_tuple_t *o = ox_obj_malloc_var(ox_obj_tuple_t, items, ox_obj_t, n, &ox_type_tuple);
    o->len = n;
    if (items != nullptr) {
        for (size_t i = 0; i < n; i++) {
            o->items[i] = items[i];
        }
    }
    return OX_OBJ_FROM_PTR(o);
}

void ox_obj_tuple_get(ox_obj_t self_in, size_t *len, ox_obj_t **items) {
    ox_obj_tuple_t *self = static_cast<ox_obj_tuple_t *>(OX_OBJ_TO_PTR(self_in));
    *len = self->len;
    *items = &self->items[0];
}

static void tuple_print(const ox_print_t *print, ox_obj_t o_in, ox_print_kind_t kind) {
    ox_obj_tuple_t *o = static_cast<ox_obj_tuple_t *>(OX_OBJ_TO_PTR(o_in));
    if (kind == PRINT_JSON) {
        ox_print_str(print, "[");
    } else {
        ox_print_str(print, "(");
        kind = PRINT_REPR;
    }
    for (size_t i = 0; i < o->len; i++) {
        if (i > 0) {
            ox_print_str(print, ", ");
        }
        ox_obj_print_helper(print, o->items[i], kind);
    }
    if (kind == PRINT_JSON) {
        ox_print_str(print, "]");
    } else {
        if (o->len == 1) {
            ox_print_str(print, ",");
        }
        ox_print_str(print, ")");
    }
}

static ox_obj_t tuple_unary_op(ox_unary_op_t op, ox_obj_t self_in) {
    ox_obj_tuple_t *self = static_cast<ox_obj_tuple_t *>(OX_OBJ_TO_PTR(self_in));
    switch (op) {
        case OX_UNARY_OP_BOOL:
            return ox_obj_new_bool(self->len != 0);
        case OX_UNARY_OP_LEN:
            return OX_OBJ_NEW_SMALL_INT(self->len);
        default:
            return OX_OBJ_NULL;
    }
}

// Tuple iteration builds its iterator in the caller's buffer when given.
struct ox_obj_tuple_it_t {
    ox_obj_base_t base;
    ox_fun_1_t iternext;
    ox_obj_tuple_t *tuple;
    size_t cur;
};

static ox_obj_t tuple_it_iternext(ox_obj_t self_in) {
    ox_obj_tuple_it_t *self = static_cast<ox_obj_tuple_it_t *>(OX_OBJ_TO_PTR(self_in));
    if (self->cur < self->tuple->len) {
        return self->tuple->items[self->cur++];
    }
    return OX_OBJ_STOP_ITERATION;
}

extern const ox_obj_type_t ox_type_polymorph_iter;

ox_obj_t ox_obj_tuple_getiter(ox_obj_t o_in, ox_obj_iter_buf_t *iter_buf) {
    static_assert(sizeof(ox_obj_tuple_it_t) <= sizeof(ox_obj_iter_buf_t));
    ox_obj_tuple_it_t *o = iter_buf != nullptr ? reinterpret_cast<ox_obj_tuple_it_t *>(iter_buf)
                                              : ox_obj_malloc(ox_obj_tuple_it_t, &ox_type_polymorph_iter);
    o->base.type = &ox_type_polymorph_iter;
    o->iternext = tuple_it_iternext;
    o->tuple = static_cast<ox_obj_tuple_t *>(OX_OBJ_TO_PTR(o_in));
    o->cur = 0;
    return OX_OBJ_FROM_PTR(o);
}

OX_DEFINE_CONST_OBJ_TYPE(ox_type_tuple, OX_QSTR_tuple, OX_TYPE_FLAG_PRINT_JSON, print, tuple_print, unary_op,
                         tuple_unary_op, iter, ox_obj_tuple_getiter);
