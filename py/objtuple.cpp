// The tuple type: creation, tuple(), printing, hashing, operators with any
// tuple-compatible right operand, subscription, count/index and the tuple
// iterator; and the attribute-tuple type that shares these slots.
#include "py/objtuple.h"

#include "py/objfun.h"
#include "py/objslice.h"
#include "py/oxprint.h"
#include "py/runtime.h"
#include "py/sequence.h"

// Immutable sequences kept as a length followed by the items in the same allocation, with one
// static object standing for the empty plain tuple. Construction gathers items from an iterator
// and ends in ox_obj_new_tuple, which also supplies the results of concatenation, repetition and
// slicing. Operators read the left operand directly, but check that the right one has the same
// layout before casting it. Attribute tuples reuse the same slot functions because their record
// starts out identically; their field names sit just past len, where the shared code does not
// look.
const ox_obj_tuple_t ox_const_empty_tuple_obj = {{&ox_type_tuple}, 0, {}};

static ox_obj_tuple_t *tuple_ptr(ox_obj_t o) { return static_cast<ox_obj_tuple_t *>(OX_OBJ_TO_PTR(o)); }

// With items null the slots are left for the caller to fill, as the add and multiply operators do.
// A zero n gives the shared static object, so a caller must not write to the result or free it
// without ruling that case out.
ox_obj_t ox_obj_new_tuple(size_t n, const ox_obj_t *items) {
    if (n == 0) {
        return ox_const_empty_tuple;
    }
    ox_obj_tuple_t *o = ox_obj_malloc_var(ox_obj_tuple_t, items, ox_obj_t, n, &ox_type_tuple);
    o->len = n;
    if (items != nullptr) {
        memcpy(o->items, items, n * sizeof(ox_obj_t));
    }
    return OX_OBJ_FROM_PTR(o);
}

// Hands out a pointer into the object itself, not a copy, so it must not be freed. The layout is
// not checked here; the caller has to know that self_in is a tuple or shares its layout.
void ox_obj_tuple_get(ox_obj_t self_in, size_t *len, ox_obj_t **items) {
    ox_obj_tuple_t *self = tuple_ptr(self_in);
    *len = self->len;
    *items = &self->items[0];
}

bool ox_obj_is_tuple_compatible(ox_const_obj_t o) {
    // The type field is read straight from memory below, so a value that is not a pointer to an
    // object has to be turned away first.
    if (!ox_obj_is_obj(o)) {
        return false;
    }
    const ox_obj_type_t *type = static_cast<const ox_obj_base_t *>(o)->type;
    return OX_OBJ_TYPE_HAS_SLOT(type, iter) &&
           !(type->flags & (OX_TYPE_FLAG_ITER_IS_ITERNEXT | OX_TYPE_FLAG_ITER_IS_CUSTOM)) &&
           OX_OBJ_TYPE_GET_SLOT_RAW(type, iter) == reinterpret_cast<const void *>(ox_obj_tuple_getiter);
}

// ---- Construction ---------------------------------------------------------------

ox_obj_t ox_obj_tuple_make_new(const ox_obj_type_t *type, size_t n_args, size_t n_kw, const ox_obj_t *args) {
    (void)type;
    ox_arg_check_num_sig(n_args, n_kw, OX_OBJ_FUN_MAKE_SIG(0, 1, false));
    if (n_args == 0) {
        return ox_const_empty_tuple;
    }
    // Sharing the argument is harmless because tuples are immutable. An attribute tuple is not of
    // this exact type, so it goes through the iterator and comes out as a plain tuple without
    // field names.
    if (ox_obj_is_exact_type(args[0], &ox_type_tuple)) {
        return args[0];
    }
    // Collect into a temporary array (4 slots, doubling), then copy into a
    // tuple of exactly the right size.
    size_t alloc = 4, len = 0;
    ox_obj_t *items = m_new(ox_obj_t, alloc);
    ox_obj_iter_buf_t iter_buf;
    ox_obj_t iter = ox_getiter(args[0], &iter_buf);
    ox_obj_t item;
    while ((item = ox_iternext(iter)) != OX_OBJ_STOP_ITERATION) {
        // Room is made before the store: with seven items, the fifth finds len 4 equal to alloc 4
        // and grows the array to 8, and the final tuple then gets exactly 7 slots.
        if (len >= alloc) {
            size_t new_alloc = ox_checked_size_mul(alloc, 2);
            items = m_renew(ox_obj_t, items, alloc, new_alloc);
            alloc = new_alloc;
        }
        items[len++] = item;
    }
    ox_obj_t tuple = ox_obj_new_tuple(len, items);
    m_del(ox_obj_t, items, alloc);
    return tuple;
}

// ---- Printing -------------------------------------------------------------------

void ox_obj_tuple_print(const ox_print_t *print, ox_obj_t o_in, ox_print_kind_t kind) {
    ox_obj_tuple_t *o = tuple_ptr(o_in);
    const char *sep = ", ";
    // A printer passed with PRINT_JSON must be an ox_print_ext_t, since the separator is read
    // through that cast. In the other modes kind becomes PRINT_REPR, so strings inside a tuple
    // show their quotes even under str().
    if (kind == PRINT_JSON) {
        sep = reinterpret_cast<const ox_print_ext_t *>(print)->item_separator;
        ox_print_str(print, "[");
    } else {
        ox_print_str(print, "(");
        kind = PRINT_REPR;
    }
    for (size_t i = 0; i < o->len; i++) {
        if (i > 0) {
            ox_print_str(print, sep);
        }
        ox_obj_print_helper(print, o->items[i], kind);
    }
    if (kind == PRINT_JSON) {
        ox_print_str(print, "]");
    } else {
        // A single item needs the trailing comma, as in (1,), to differ from a parenthesised
        // value.
        if (o->len == 1) {
            ox_print_str(print, ",");
        }
        ox_print_str(print, ")");
    }
}

// ---- Operators ------------------------------------------------------------------

// Every tuple hashes from this seed plus the sum of its items' hashes.
#define TUPLE_HASH_SEED (0x345678u)

ox_obj_t ox_obj_tuple_unary_op(ox_unary_op_t op, ox_obj_t self_in) {
    ox_obj_tuple_t *self = tuple_ptr(self_in);
    switch (op) {
        case OX_UNARY_OP_BOOL:
            return ox_obj_new_bool(self->len != 0);
        case OX_UNARY_OP_LEN:
            return OX_OBJ_NEW_SMALL_INT(self->len);
        case OX_UNARY_OP_HASH: {
            // Hashing recurses into nested tuples.
            ox_cstack_check();
            // Addition ignores order, so (1, 2) and (2, 1) hash alike and only comparison tells
            // them apart. The empty tuple hashes to the seed alone.
            ox_uint_t hash = TUPLE_HASH_SEED;
            for (size_t i = 0; i < self->len; i++) {
                ox_obj_t h = ox_unary_op(OX_UNARY_OP_HASH, self->items[i]);
                hash += static_cast<ox_uint_t>(ox_obj_get_int_truncated(h));
            }
            // The handle constructor keeps the low 31 bits: the sum wraps
            // into the small-int range.
            return OX_OBJ_NEW_SMALL_INT(hash);
        }
        default:
            return OX_OBJ_NULL;
    }
}

ox_obj_t ox_obj_tuple_binary_op(ox_binary_op_t op, ox_obj_t lhs, ox_obj_t rhs) {
    ox_obj_tuple_t *o = tuple_ptr(lhs);
    switch (op) {
        case OX_BINARY_OP_ADD:
        case OX_BINARY_OP_INPLACE_ADD: {
            if (!ox_obj_is_tuple_compatible(rhs)) {
                return OX_OBJ_NULL;
            }
            ox_obj_tuple_t *p = tuple_ptr(rhs);
            ox_obj_t res = ox_obj_new_tuple(ox_checked_size_add(o->len, p->len), nullptr);
            // Two empty operands yield the shared object, which has no slots to fill.
            if (res == ox_const_empty_tuple) {
                return res;
            }
            ox_seq_cat(tuple_ptr(res)->items, o->items, o->len, p->items, p->len);
            return res;
        }
        case OX_BINARY_OP_MULTIPLY:
        case OX_BINARY_OP_INPLACE_MULTIPLY:
        case OX_BINARY_OP_REVERSE_MULTIPLY: {
            ox_int_t times;
            if (!ox_obj_get_int_maybe(rhs, &times)) {
                return OX_OBJ_NULL;
            }
            // Tested while times is still signed: cast to size_t, -1 would become an enormous
            // count.
            if (times <= 0 || o->len == 0) {
                return ox_const_empty_tuple;
            }
            size_t new_len = ox_seq_multiply_len(o->len, static_cast<size_t>(times));
            ox_obj_t res = ox_obj_new_tuple(new_len, nullptr);
            ox_seq_multiply(o->items, sizeof(ox_obj_t), o->len, static_cast<size_t>(times), tuple_ptr(res)->items);
            return res;
        }
        case OX_BINARY_OP_EQUAL:
        case OX_BINARY_OP_LESS:
        case OX_BINARY_OP_LESS_EQUAL:
        case OX_BINARY_OP_MORE:
        case OX_BINARY_OP_MORE_EQUAL: {
            if (!ox_obj_is_tuple_compatible(rhs)) {
                return OX_OBJ_NULL;
            }
            // Only the len items take part, so field names have no influence on how an attribute
            // tuple compares.
            ox_obj_tuple_t *p = tuple_ptr(rhs);
            return ox_obj_new_bool(ox_seq_cmp_objs(op, o->items, o->len, p->items, p->len));
        }
        default:
            return OX_OBJ_NULL;
    }
}

ox_obj_t ox_obj_tuple_subscr(ox_obj_t self_in, ox_obj_t index, ox_obj_t value) {
    if (value != OX_OBJ_SENTINEL) {
        // Tuples are immutable: the caller reports the store or delete.
        return OX_OBJ_NULL;
    }
    ox_obj_tuple_t *self = tuple_ptr(self_in);
    if (ox_obj_is_exact_type(index, &ox_type_slice)) {
        ox_bound_slice_t b;
        if (!ox_seq_get_fast_slice_indexes(self->len, index, &b)) {
            ox_raise_NotImplementedError(OX_ERROR_TEXT("only slices with step=1 (aka None) are supported"));
        }
        // The selected items are copied into a plain tuple: start 1 and stop 3 copy two items from
        // items + 1. Slicing an attribute tuple therefore drops its names.
        return ox_obj_new_tuple(static_cast<size_t>(b.stop - b.start), self->items + b.start);
    }
    size_t i = ox_get_index(self->base.type, self->len, index, false);
    return self->items[i];
}

// ---- Methods --------------------------------------------------------------------

static ox_obj_t tuple_count(ox_obj_t self_in, ox_obj_t value) {
    ox_obj_tuple_t *self = tuple_ptr(self_in);
    return ox_seq_count_obj(self->items, self->len, value);
}
static OX_DEFINE_CONST_FUN_OBJ_2(tuple_count_obj, tuple_count);

// Takes the tuple, the value to find and optional start and stop bounds, hence two to four
// arguments.
static ox_obj_t tuple_index(size_t n_args, const ox_obj_t *args) {
    ox_obj_tuple_t *self = tuple_ptr(args[0]);
    return ox_seq_index_obj(self->items, self->len, n_args, args);
}
static OX_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(tuple_index_obj, 2, 4, tuple_index);

static const ox_rom_map_elem_t tuple_locals_dict_table[] = {
    {OX_ROM_QSTR(OX_QSTR_count), OX_ROM_PTR(&tuple_count_obj)},
    {OX_ROM_QSTR(OX_QSTR_index), OX_ROM_PTR(&tuple_index_obj)},
};
static OX_DEFINE_CONST_DICT(tuple_locals_dict, tuple_locals_dict_table);

// ---- Iteration ------------------------------------------------------------------

static ox_obj_t tuple_it_iternext(ox_obj_t self_in) {
    ox_obj_tuple_it_t *self = static_cast<ox_obj_tuple_it_t *>(OX_OBJ_TO_PTR(self_in));
    ox_obj_tuple_t *tuple = tuple_ptr(self->seq);
    // cur moves only when an item is returned, so an exhausted iterator stays at len and keeps
    // reporting the end.
    if (self->cur < tuple->len) {
        return tuple->items[self->cur++];
    }
    return OX_OBJ_STOP_ITERATION;
}

// The address of this function is also the mark ox_obj_is_tuple_compatible looks for. A type that
// puts it in its iter slot must have the tuple layout, because operators will cast its instances.
ox_obj_t ox_obj_tuple_getiter(ox_obj_t o_in, ox_obj_iter_buf_t *iter_buf) {
    return ox_seq_new_iter(tuple_it_iternext, o_in, iter_buf);
}

OX_DEFINE_CONST_OBJ_TYPE(ox_type_tuple, OX_QSTR_tuple, OX_TYPE_FLAG_PRINT_JSON, make_new, ox_obj_tuple_make_new,
                         print, ox_obj_tuple_print, unary_op, ox_obj_tuple_unary_op, binary_op, ox_obj_tuple_binary_op,
                         subscr, ox_obj_tuple_subscr, iter, ox_obj_tuple_getiter, locals_dict, &tuple_locals_dict);

// ---- Attribute tuples -------------------------------------------------------------
// The record is a tuple of len items plus one hidden slot after them that
// points to the static array of field names.

static const qstr *attrtuple_fields(ox_obj_tuple_t *o) {
    // Valid only for records with the hidden slot; on a plain tuple this would read past the last
    // item.
    return static_cast<const qstr *>(OX_OBJ_TO_PTR(o->items[o->len]));
}

ox_obj_t ox_obj_new_attrtuple(const qstr *fields, size_t n, const ox_obj_t *items) {
    ox_obj_tuple_t *o =
        ox_obj_malloc_var(ox_obj_tuple_t, items, ox_obj_t, ox_checked_size_add(n, 1), &ox_type_attrtuple);
    // len leaves out the extra slot: a record of three fields has four slots but len 3, so
    // hashing, iteration and indexing stop before the names pointer.
    o->len = n;
    // Unlike ox_obj_new_tuple, a non-zero n requires real items here; null is acceptable only when
    // n is zero.
    if (n > 0) {
        memcpy(o->items, items, n * sizeof(ox_obj_t));
    }
    // Only the pointer is stored, so the array must outlive the record and hold at least n names
    // in item order.
    o->items[n] = OX_OBJ_FROM_PTR(fields);
    return OX_OBJ_FROM_PTR(o);
}

// The names come as a separate argument, so the hidden slot is not needed here. Two fields print
// as (a=1, b=2), and a single one gets no trailing comma.
void ox_obj_attrtuple_print_helper(const ox_print_t *print, const qstr *fields, ox_obj_tuple_t *o) {
    ox_print_str(print, "(");
    for (size_t i = 0; i < o->len; i++) {
        if (i > 0) {
            ox_print_str(print, ", ");
        }
        ox_printf(print, "%q=", fields[i]);
        ox_obj_print_helper(print, o->items[i], PRINT_REPR);
    }
    ox_print_str(print, ")");
}

static void attrtuple_print(const ox_print_t *print, ox_obj_t o_in, ox_print_kind_t kind) {
    // JSON output goes through the plain tuple printer and becomes an array without names.
    if (kind == PRINT_JSON) {
        ox_obj_tuple_print(print, o_in, kind);
        return;
    }
    ox_obj_tuple_t *o = tuple_ptr(o_in);
    ox_obj_attrtuple_print_helper(print, attrtuple_fields(o), o);
}

static void attrtuple_attr(ox_obj_t self_in, qstr attr, ox_obj_t *dest) {
    if (dest[0] != OX_OBJ_NULL) {
        // Read only: leaving dest[0] set makes the store or delete fail.
        return;
    }
    ox_obj_tuple_t *self = tuple_ptr(self_in);
    const qstr *fields = attrtuple_fields(self);
    // Fields are searched before methods, so a field called count hides the method of that name.
    for (size_t i = 0; i < self->len; i++) {
        if (fields[i] == attr) {
            dest[0] = self->items[i];
            return;
        }
    }
    // Not a field: the tuple methods (count, index) answer.
    dest[1] = OX_OBJ_SENTINEL;
}

// With tuple as parent but a type object of its own, a record fails exact-type tests for tuple.
// There is no make_new slot; records are built by ox_obj_new_attrtuple.
OX_DEFINE_CONST_OBJ_TYPE(ox_type_attrtuple, OX_QSTR_tuple, OX_TYPE_FLAG_PRINT_JSON | OX_TYPE_FLAG_EQ_CHECKS_OTHER_TYPE,
                         print, attrtuple_print, unary_op, ox_obj_tuple_unary_op, binary_op, ox_obj_tuple_binary_op,
                         attr, attrtuple_attr, subscr, ox_obj_tuple_subscr, iter, ox_obj_tuple_getiter, parent,
                         &ox_type_tuple, locals_dict, &tuple_locals_dict);
