// Lists: a growable array of handles; unused slots are kept null.
#include "py/objlist.h"

#include "py/oxprint.h"
#include "py/runtime.h"

#define LIST_MIN_ALLOC (4)

void ox_obj_list_init(ox_obj_list_t *o, size_t n) {
    o->base.type = &ox_type_list;
    o->alloc = n < LIST_MIN_ALLOC ? LIST_MIN_ALLOC : n;
    o->len = n;
    o->items = m_new0(ox_obj_t, o->alloc);
}

ox_obj_t ox_obj_new_list(size_t n, const ox_obj_t *items) {
    ox_obj_list_t *o = ox_obj_malloc(ox_obj_list_t, &ox_type_list);
    ox_obj_list_init(o, n);
    if (items != nullptr) {
        for (size_t i = 0; i < n; i++) {
            o->items[i] = items[i];
        }
    }
    return OX_OBJ_FROM_PTR(o);
}

void ox_obj_list_get(ox_obj_t self_in, size_t *len, ox_obj_t **items) {
    ox_obj_list_t *self = static_cast<ox_obj_list_t *>(OX_OBJ_TO_PTR(self_in));
    *len = self->len;
    *items = self->items;
}

ox_obj_t ox_obj_list_append(ox_obj_t self_in, ox_obj_t arg) {
    ox_obj_list_t *self = static_cast<ox_obj_list_t *>(OX_OBJ_TO_PTR(self_in));
    if (self->len >= self->alloc) {
        size_t new_alloc = ox_checked_size_mul(self->alloc, 2);
        self->items = m_renew(ox_obj_t, self->items, self->alloc, new_alloc);
        for (size_t i = self->alloc; i < new_alloc; i++) {
            self->items[i] = OX_OBJ_NULL;
        }
        self->alloc = new_alloc;
    }
    self->items[self->len++] = arg;
    return ox_const_none;
}

static void list_print(const ox_print_t *print, ox_obj_t o_in, ox_print_kind_t kind) {
    ox_obj_list_t *o = static_cast<ox_obj_list_t *>(OX_OBJ_TO_PTR(o_in));
    if (kind != PRINT_JSON) {
        kind = PRINT_REPR;
    }
    ox_print_str(print, "[");
    for (size_t i = 0; i < o->len; i++) {
        if (i > 0) {
            ox_print_str(print, ", ");
        }
        ox_obj_print_helper(print, o->items[i], kind);
    }
    ox_print_str(print, "]");
}

static ox_obj_t list_unary_op(ox_unary_op_t op, ox_obj_t self_in) {
    ox_obj_list_t *self = static_cast<ox_obj_list_t *>(OX_OBJ_TO_PTR(self_in));
    switch (op) {
        case OX_UNARY_OP_BOOL:
            return ox_obj_new_bool(self->len != 0);
        case OX_UNARY_OP_LEN:
            return OX_OBJ_NEW_SMALL_INT(self->len);
        default:
            return OX_OBJ_NULL;
    }
}

OX_DEFINE_CONST_OBJ_TYPE(ox_type_list, OX_QSTR_list, OX_TYPE_FLAG_PRINT_JSON, print, list_print, unary_op,
                         list_unary_op);
