// The deque type: a ring buffer of maxlen + 1 slots with append, appendleft,
// pop, popleft and extend, length and truth, d[i] load and store, and an
// iterator built in the caller's buffer.
#include "py/objdeque.h"

#include "py/argcheck.h"
#include "py/objdict.h"
#include "py/objfun.h"
#include "py/objint.h"
#include "py/objiter.h"
#include "py/objtuple.h"
#include "py/runtime.h"

static ox_obj_deque_t *get_deque(ox_obj_t self_in) { return static_cast<ox_obj_deque_t *>(OX_OBJ_TO_PTR(self_in)); }

// Ring positions one step on and one step back. Written without a
// subtraction that wraps the unsigned word, since alloc need not divide 2^32.
static size_t ring_next(const ox_obj_deque_t *self, size_t i) { return i + 1 == self->alloc ? 0 : i + 1; }
static size_t ring_prev(const ox_obj_deque_t *self, size_t i) { return i == 0 ? self->alloc - 1 : i - 1; }

ox_obj_t ox_obj_new_deque(size_t maxlen, uint32_t flags) {
    ox_obj_deque_t *o = ox_obj_malloc(ox_obj_deque_t, &ox_type_deque);
    o->alloc = ox_checked_size_add(maxlen, 1);
    o->i_get = 0;
    o->i_put = 0;
    o->items = m_new0(ox_obj_t, o->alloc);
    o->flags = flags;
    return OX_OBJ_FROM_PTR(o);
}

size_t ox_obj_deque_len(ox_obj_t self_in) {
    const ox_obj_deque_t *self = get_deque(self_in);
    return self->i_put >= self->i_get ? self->i_put - self->i_get : self->i_put + (self->alloc - self->i_get);
}

OX_NORETURN static void raise_full() { ox_raise_IndexError(OX_ERROR_TEXT("full")); }

ox_obj_t ox_obj_deque_append(ox_obj_t self_in, ox_obj_t item) {
    ox_obj_deque_t *self = get_deque(self_in);
    size_t new_put = ring_next(self, self->i_put);
    if (new_put == self->i_get) {
        if (self->flags & OX_DEQUE_FLAG_CHECK_OVERFLOW) {
            raise_full();
        }
        if (self->alloc == 1) {
            // maxlen 0: the new item is at once the oldest one, and dropped.
            return ox_const_none;
        }
        // Drop the oldest item.
        self->items[self->i_get] = OX_OBJ_NULL;
        self->i_get = ring_next(self, self->i_get);
    }
    self->items[self->i_put] = item;
    self->i_put = new_put;
    return ox_const_none;
}
static OX_DEFINE_CONST_FUN_OBJ_2(deque_append_obj, ox_obj_deque_append);

static ox_obj_t deque_appendleft(ox_obj_t self_in, ox_obj_t item) {
    ox_obj_deque_t *self = get_deque(self_in);
    size_t new_get = ring_prev(self, self->i_get);
    if (new_get == self->i_put) {
        if (self->flags & OX_DEQUE_FLAG_CHECK_OVERFLOW) {
            raise_full();
        }
        if (self->alloc == 1) {
            return ox_const_none;
        }
        // Drop the newest item.
        self->i_put = ring_prev(self, self->i_put);
        self->items[self->i_put] = OX_OBJ_NULL;
    }
    self->items[new_get] = item;
    self->i_get = new_get;
    return ox_const_none;
}
static OX_DEFINE_CONST_FUN_OBJ_2(deque_appendleft_obj, deque_appendleft);

OX_NORETURN static void raise_empty() { ox_raise_IndexError(OX_ERROR_TEXT("empty")); }

static ox_obj_t deque_pop(ox_obj_t self_in) {
    ox_obj_deque_t *self = get_deque(self_in);
    if (self->i_get == self->i_put) {
        raise_empty();
    }
    self->i_put = ring_prev(self, self->i_put);
    ox_obj_t item = self->items[self->i_put];
    self->items[self->i_put] = OX_OBJ_NULL;
    return item;
}
static OX_DEFINE_CONST_FUN_OBJ_1(deque_pop_obj, deque_pop);

static ox_obj_t deque_popleft(ox_obj_t self_in) {
    ox_obj_deque_t *self = get_deque(self_in);
    if (self->i_get == self->i_put) {
        raise_empty();
    }
    ox_obj_t item = self->items[self->i_get];
    self->items[self->i_get] = OX_OBJ_NULL;
    self->i_get = ring_next(self, self->i_get);
    return item;
}
static OX_DEFINE_CONST_FUN_OBJ_1(deque_popleft_obj, deque_popleft);

// The items in order, as a new tuple. Allocating may collect, and a
// finaliser may change the deque meanwhile: the items are copied once the
// tuple is there, and a tuple that no longer fits the length is made again.
static ox_obj_t deque_snapshot(ox_obj_t self_in) {
    const ox_obj_deque_t *self = get_deque(self_in);
    for (;;) {
        size_t len = ox_obj_deque_len(self_in);
        ox_obj_t tuple = ox_obj_new_tuple(len, nullptr);
        if (ox_obj_deque_len(self_in) != len) {
            continue;
        }
        if (len > 0) {
            ox_obj_t *items = static_cast<ox_obj_tuple_t *>(OX_OBJ_TO_PTR(tuple))->items;
            for (size_t i = 0, pos = self->i_get; i < len; i++, pos = ring_next(self, pos)) {
                items[i] = self->items[pos];
            }
        }
        return tuple;
    }
}

static void deque_extend_from(ox_obj_t self_in, ox_obj_t iterable) {
    if (iterable == self_in) {
        // The deque itself: iterating it while appending to it would chase
        // its own end, so it extends from a copy of its items.
        iterable = deque_snapshot(self_in);
    }
    ox_obj_iter_buf_t iter_buf;
    ox_obj_t iter = ox_getiter(iterable, &iter_buf);
    ox_obj_t item;
    while ((item = ox_iternext(iter)) != OX_OBJ_STOP_ITERATION) {
        ox_obj_deque_append(self_in, item);
    }
}

static ox_obj_t deque_extend(ox_obj_t self_in, ox_obj_t iterable) {
    deque_extend_from(self_in, iterable);
    return ox_const_none;
}
static OX_DEFINE_CONST_FUN_OBJ_2(deque_extend_obj, deque_extend);

// deque(iterable, maxlen[, flags])
static ox_obj_t deque_make_new(const ox_obj_type_t *type, size_t n_args, size_t n_kw, const ox_obj_t *args) {
    (void)type;
    ox_arg_check_num_sig(n_args, n_kw, OX_OBJ_FUN_MAKE_SIG(2, 3, false));
    ox_int_t maxlen = ox_obj_get_int(args[1]);
    if (maxlen < 0) {
        ox_raise_ValueError(nullptr);
    }
    uint32_t flags = n_args > 2 ? static_cast<uint32_t>(ox_obj_get_int(args[2])) : 0;
    ox_obj_t self = ox_obj_new_deque(static_cast<size_t>(maxlen), flags);
    deque_extend_from(self, args[0]);
    return self;
}

static ox_obj_t deque_unary_op(ox_unary_op_t op, ox_obj_t self_in) {
    switch (op) {
        case OX_UNARY_OP_BOOL:
            return ox_obj_new_bool(ox_obj_deque_len(self_in) != 0);
        case OX_UNARY_OP_LEN:
            return OX_OBJ_NEW_SMALL_INT(ox_obj_deque_len(self_in));
        default:
            return OX_OBJ_NULL;
    }
}

// d[i] and d[i] = v, counted from the left end; no deletion.
static ox_obj_t deque_subscr(ox_obj_t self_in, ox_obj_t index, ox_obj_t value) {
    if (value == OX_OBJ_NULL) {
        return OX_OBJ_NULL;
    }
    ox_obj_deque_t *self = get_deque(self_in);
    // Converting an index of another type can run code that changes the
    // deque, so it is converted before the length is taken.
    ox_int_t value_of_index;
    if (!ox_obj_is_small_int(index) && ox_obj_get_int_maybe(index, &value_of_index)) {
        index = ox_obj_new_int(value_of_index);
    }
    size_t i = ox_get_index(&ox_type_deque, ox_obj_deque_len(self_in), index, false);
    // i_get < alloc and i < len < alloc, and alloc slots fit in memory, so
    // the sum does not wrap.
    size_t pos = self->i_get + i;
    if (pos >= self->alloc) {
        pos -= self->alloc;
    }
    if (value == OX_OBJ_SENTINEL) {
        return self->items[pos];
    }
    self->items[pos] = value;
    return ox_const_none;
}

// ---- The iterator ---------------------------------------------------------------
// It keeps its offset from the left end and stops at the current length,
// so even a deque changed under it yields only live items and comes to an
// end (a deque never holds more than maxlen items).

struct ox_obj_deque_it_t {
    ox_obj_base_t base;
    ox_fun_1_t iternext;
    ox_obj_deque_t *deque;
    size_t cur;
};
static_assert(sizeof(ox_obj_deque_it_t) <= sizeof(ox_obj_iter_buf_t));

static ox_obj_t deque_it_iternext(ox_obj_t self_in) {
    ox_obj_deque_it_t *self = static_cast<ox_obj_deque_it_t *>(OX_OBJ_TO_PTR(self_in));
    const ox_obj_deque_t *deque = self->deque;
    if (self->cur >= ox_obj_deque_len(OX_OBJ_FROM_PTR(deque))) {
        return OX_OBJ_STOP_ITERATION;
    }
    size_t pos = deque->i_get + self->cur;
    if (pos >= deque->alloc) {
        pos -= deque->alloc;
    }
    self->cur++;
    return deque->items[pos];
}

static ox_obj_t deque_getiter(ox_obj_t self_in, ox_obj_iter_buf_t *iter_buf) {
    ox_obj_deque_it_t *it = iter_buf != nullptr ? reinterpret_cast<ox_obj_deque_it_t *>(iter_buf)
                                                : ox_obj_malloc(ox_obj_deque_it_t, &ox_type_polymorph_iter);
    it->base.type = &ox_type_polymorph_iter;
    it->iternext = deque_it_iternext;
    it->deque = get_deque(self_in);
    it->cur = 0;
    return OX_OBJ_FROM_PTR(it);
}

static const ox_rom_map_elem_t deque_locals_dict_table[] = {
    {OX_ROM_QSTR(OX_QSTR_append), OX_ROM_PTR(&deque_append_obj)},
    {OX_ROM_QSTR(OX_QSTR_appendleft), OX_ROM_PTR(&deque_appendleft_obj)},
    {OX_ROM_QSTR(OX_QSTR_extend), OX_ROM_PTR(&deque_extend_obj)},
    {OX_ROM_QSTR(OX_QSTR_pop), OX_ROM_PTR(&deque_pop_obj)},
    {OX_ROM_QSTR(OX_QSTR_popleft), OX_ROM_PTR(&deque_popleft_obj)},
};
static OX_DEFINE_CONST_DICT(deque_locals_dict, deque_locals_dict_table);

OX_DEFINE_CONST_OBJ_TYPE(ox_type_deque, OX_QSTR_deque, OX_TYPE_FLAG_NONE, make_new, deque_make_new, unary_op,
                         deque_unary_op, subscr, deque_subscr, iter, deque_getiter, locals_dict, &deque_locals_dict);
