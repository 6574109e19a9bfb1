// The list type: storage (growth by doubling, shrinking by halving, never
// below LIST_MIN_ALLOC slots), the list methods, operators, subscription
// with slices, printing, list() and the list iterator.
//
// Item comparisons and key functions run user code that may change the
// very list being worked on. Every loop here that calls such code re-reads
// the list's length and item array after each call instead of keeping
// pointers across it; sort works on a detached array.
//
// An allocation may collect, and the collector runs finalisers: user code
// too. While they run the heap is locked, so they cannot move any list's
// array, but they can shorten or lengthen a list within its slots. Anything
// that allocates and then copies from a list therefore allocates first,
// then checks that the source still has the length it planned for (and
// plans again if not) before it copies.
#include "py/objlist.h"

#include "py/nlr.h"
#include "py/objfun.h"
#include "py/objslice.h"
#include "py/objtuple.h"
#include "py/oxprint.h"
#include "py/runtime.h"
#include "py/sequence.h"

static ox_obj_list_t *list_ptr(ox_obj_t o) { return static_cast<ox_obj_list_t *>(OX_OBJ_TO_PTR(o)); }

// Converting an index may run user code (an __index__ that changes the
// list), so the position is checked again against the length after it.
static size_t list_get_index(ox_obj_list_t *self, ox_obj_t index) {
    size_t i = ox_get_index(self->base.type, self->len, index, false);
    if (i >= self->len) {
        ox_raise_msg_varg(&ox_type_IndexError, OX_ERROR_TEXT("%q out of range"), static_cast<qstr>(OX_QSTR_index));
    }
    return i;
}

// A new list of the items that converted slice bounds select, resolved
// against the list as it is once the new list is allocated (see above); a
// step of 1 is copied in one block.
static ox_obj_t list_take(ox_obj_list_t *self, const ox_slice_ints_t *ints) {
    for (;;) {
        size_t len = self->len;
        ox_bound_slice_t b;
        bool step_one = ox_seq_get_fast_slice_indexes_of_ints(len, ints, &b);
        size_t n = ox_seq_slice_len(&b);
        ox_obj_t res = ox_obj_new_list(n, nullptr);
        if (self->len != len) {
            continue;
        }
        if (!step_one) {
            ox_seq_copy_slice(list_ptr(res)->items, self->items, &b);
        } else if (n > 0) {
            memcpy(list_ptr(res)->items, self->items + b.start, n * sizeof(ox_obj_t));
        }
        return res;
    }
}

// A tuple of self's items (the source of l[a:b] = l), allocated before
// the items are read.
static ox_obj_t list_snapshot(ox_obj_list_t *self) {
    for (;;) {
        size_t len = self->len;
        ox_obj_t t = ox_obj_new_tuple(len, nullptr);
        if (self->len == len) {
            if (len > 0) {
                memcpy(static_cast<ox_obj_tuple_t *>(OX_OBJ_TO_PTR(t))->items, self->items, len * sizeof(ox_obj_t));
            }
            return t;
        }
    }
}

// ---- Storage ------------------------------------------------------------------

void ox_obj_list_init(ox_obj_list_t *o, size_t n) {
    o->base.type = &ox_type_list;
    o->alloc = n < LIST_MIN_ALLOC ? LIST_MIN_ALLOC : n;
    o->len = n;
    o->items = m_new0(ox_obj_t, o->alloc);
}

ox_obj_t ox_obj_new_list(size_t n, const ox_obj_t *items) {
    ox_obj_list_t *o = ox_obj_malloc(ox_obj_list_t, &ox_type_list);
    ox_obj_list_init(o, n);
    if (items != nullptr && n > 0) {
        memcpy(o->items, items, n * sizeof(ox_obj_t));
    }
    return OX_OBJ_FROM_PTR(o);
}

void ox_obj_list_get(ox_obj_t self_in, size_t *len, ox_obj_t **items) {
    ox_obj_list_t *self = list_ptr(self_in);
    *len = self->len;
    *items = self->items;
}

// Reallocates the item array to new_alloc slots (at least len) and zeroes
// the slots past len. On failure MemoryError is raised before anything in
// the list has changed.
static void list_realloc(ox_obj_list_t *self, size_t new_alloc) {
    ox_obj_t *items = m_renew(ox_obj_t, self->items, self->alloc, new_alloc);
    self->items = items;
    self->alloc = new_alloc;
    for (size_t i = self->len; i < new_alloc; i++) {
        items[i] = OX_OBJ_NULL;
    }
}

// Shrinks the allocation in place where the heap allows; a shrink that
// cannot be had leaves the larger array, so shrinking never raises.
static void list_shrink(ox_obj_list_t *self, size_t new_alloc) {
    if (new_alloc < LIST_MIN_ALLOC) {
        new_alloc = LIST_MIN_ALLOC;
    }
    if (new_alloc >= self->alloc || new_alloc < self->len) {
        return;
    }
    ox_obj_t *items = m_renew_maybe(ox_obj_t, self->items, self->alloc, new_alloc, false);
    if (items != nullptr) {
        self->items = items;
        self->alloc = new_alloc;
    }
}

ox_obj_t ox_obj_list_append(ox_obj_t self_in, ox_obj_t arg) {
    ox_obj_list_t *self = list_ptr(self_in);
    while (self->len >= self->alloc) {
        list_realloc(self, ox_checked_size_mul(self->alloc, 2));
    }
    self->items[self->len++] = arg;
    return ox_const_none;
}

ox_obj_t ox_obj_list_extend(ox_obj_t self_in, ox_obj_t arg_in) {
    ox_obj_list_t *self = list_ptr(self_in);
    if (ox_obj_is_exact_type(arg_in, &ox_type_list)) {
        ox_obj_list_t *arg = list_ptr(arg_in);
        // Both lengths are read again after a reallocation, which may have
        // run finalisers that changed either list; arg may be self.
        size_t arg_len, new_len;
        for (;;) {
            arg_len = arg->len;
            new_len = ox_checked_size_add(self->len, arg_len);
            if (new_len <= self->alloc) {
                break;
            }
            list_realloc(self, ox_checked_size_add(new_len, LIST_MIN_ALLOC));
        }
        if (arg_len > 0) {
            memcpy(self->items + self->len, arg->items, arg_len * sizeof(ox_obj_t));
        }
        self->len = new_len;
    } else {
        ox_obj_iter_buf_t iter_buf;
        ox_obj_t iter = ox_getiter(arg_in, &iter_buf);
        ox_obj_t item;
        while ((item = ox_iternext(iter)) != OX_OBJ_STOP_ITERATION) {
            ox_obj_list_append(self_in, item);
        }
    }
    return ox_const_none;
}

void ox_obj_list_store(ox_obj_t self_in, size_t index, ox_obj_t value) {
    ox_obj_list_t *self = list_ptr(self_in);
    ox_assert(index < self->len);
    self->items[index] = value;
}

// Removes the item at a resolved position, shifting the rest down.
static ox_obj_t list_pop_at(ox_obj_list_t *self, size_t index) {
    ox_obj_t ret = self->items[index];
    self->len -= 1;
    memmove(self->items + index, self->items + index + 1, (self->len - index) * sizeof(ox_obj_t));
    self->items[self->len] = OX_OBJ_NULL;
    if (self->alloc > LIST_MIN_ALLOC && 2 * self->len < self->alloc) {
        list_shrink(self, self->alloc / 2);
    }
    return ret;
}

ox_obj_t ox_obj_list_pop(ox_obj_t self_in, ox_obj_t index) {
    ox_obj_list_t *self = list_ptr(self_in);
    if (self->len == 0) {
        ox_raise_msg_varg(&ox_type_IndexError, OX_ERROR_TEXT("pop from empty %q"), static_cast<qstr>(OX_QSTR_list));
    }
    return list_pop_at(self, list_get_index(self, index));
}

ox_obj_t ox_obj_list_insert(ox_obj_t self_in, ox_obj_t index_in, ox_obj_t item) {
    ox_obj_list_t *self = list_ptr(self_in);
    ox_int_t index = ox_obj_get_int(index_in);
    // len never exceeds the largest ox_int_t (items are 4 bytes each), so
    // these sums cannot overflow.
    ox_int_t len = static_cast<ox_int_t>(self->len);
    if (index < 0) {
        index += len;
        if (index < 0) {
            index = 0;
        }
    }
    if (index > len) {
        index = len;
    }
    ox_obj_list_append(self_in, ox_const_none);
    // Growing may have run finalisers that shortened the list: the
    // position is clamped again to the placeholder's end.
    size_t pos = static_cast<size_t>(index);
    if (pos > self->len - 1) {
        pos = self->len - 1;
    }
    memmove(self->items + pos + 1, self->items + pos, (self->len - 1 - pos) * sizeof(ox_obj_t));
    self->items[pos] = item;
    return ox_const_none;
}

ox_obj_t ox_obj_list_clear(ox_obj_t self_in) {
    ox_obj_list_t *self = list_ptr(self_in);
    // Null every slot first, so that nothing stays reachable even when the
    // heap keeps the larger block.
    for (size_t i = 0; i < self->len; i++) {
        self->items[i] = OX_OBJ_NULL;
    }
    self->len = 0;
    list_shrink(self, LIST_MIN_ALLOC);
    return ox_const_none;
}

// ---- Search by equality -------------------------------------------------------
// ox_obj_equal may run a user __eq__ that changes the list: the length and
// the item array are read afresh for every item.

static size_t list_find(ox_obj_list_t *self, ox_obj_t value, size_t start, size_t stop) {
    for (size_t i = start; i < stop && i < self->len; i++) {
        if (ox_obj_equal(self->items[i], value)) {
            return i;
        }
    }
    ox_raise_ValueError(OX_ERROR_TEXT("object not in sequence"));
}

static ox_obj_t list_index(size_t n_args, const ox_obj_t *args) {
    ox_obj_list_t *self = list_ptr(args[0]);
    size_t start = 0, stop = self->len;
    if (n_args >= 3) {
        start = ox_get_index(self->base.type, self->len, args[2], true);
        if (n_args >= 4) {
            stop = ox_get_index(self->base.type, self->len, args[3], true);
        }
    }
    return OX_OBJ_NEW_SMALL_INT(list_find(self, args[1], start, stop));
}

static ox_obj_t list_count(ox_obj_t self_in, ox_obj_t value) {
    ox_obj_list_t *self = list_ptr(self_in);
    size_t count = 0;
    for (size_t i = 0; i < self->len; i++) {
        if (ox_obj_equal(self->items[i], value)) {
            count++;
        }
    }
    return OX_OBJ_NEW_SMALL_INT(count);
}

ox_obj_t ox_obj_list_remove(ox_obj_t self_in, ox_obj_t value) {
    ox_obj_list_t *self = list_ptr(self_in);
    size_t i = list_find(self, value, 0, self->len);
    // The __eq__ that matched may itself have shortened the list; then
    // there is nothing left at that position to remove.
    if (i < self->len) {
        list_pop_at(self, i);
    }
    return ox_const_none;
}

// ---- Sorting ------------------------------------------------------------------

// a < b by the runtime's `<`; two small ints are compared directly, which is
// what that operation would answer, without the call.
static inline bool sort_less(ox_obj_t a, ox_obj_t b) {
    if (ox_obj_is_small_int(a) && ox_obj_is_small_int(b)) {
        return ox_obj_small_int_value(a) < ox_obj_small_int_value(b);
    }
    return ox_obj_is_true(ox_binary_op(OX_BINARY_OP_LESS, a, b));
}

// Quicksort of items[head..tail] (closed range). less_result is the
// result of "<" that keeps the scan going: True ascending, False descending.
// The key function runs at every comparison. The smaller part is sorted by
// recursion and the larger one by the loop, so the depth stays logarithmic.
static void list_sort_range(ox_obj_t *items, ox_int_t head, ox_int_t tail, ox_obj_t key_fn, bool less_result) {
    ox_cstack_check();
    while (head < tail) {
        ox_obj_t v = key_fn == ox_const_none ? items[tail] : ox_call_function_1(key_fn, items[tail]);
        ox_int_t h = head - 1;
        ox_int_t t = tail;
        for (;;) {
            for (;;) {
                ++h;
                if (h >= t) {
                    break;
                }
                ox_obj_t k = key_fn == ox_const_none ? items[h] : ox_call_function_1(key_fn, items[h]);
                if (sort_less(k, v) != less_result) {
                    break;
                }
            }
            for (;;) {
                --t;
                if (h >= t) {
                    break;
                }
                ox_obj_t k = key_fn == ox_const_none ? items[t] : ox_call_function_1(key_fn, items[t]);
                if (sort_less(v, k) != less_result) {
                    break;
                }
            }
            if (h >= t) {
                break;
            }
            ox_obj_t x = items[h];
            items[h] = items[t];
            items[t] = x;
        }
        ox_obj_t x = items[h];
        items[h] = items[tail];
        items[tail] = x;
        if (h - head < tail - h) {
            list_sort_range(items, head, h - 1, key_fn, less_result);
            head = h + 1;
        } else {
            list_sort_range(items, h + 1, tail, key_fn, less_result);
            tail = h - 1;
        }
    }
}

ox_obj_t ox_obj_list_sort(size_t n_args, const ox_obj_t *args, ox_map_t *kwargs) {
    enum { ARG_key, ARG_reverse };
    static const ox_arg_t allowed_args[] = {
        {OX_QSTR_key, OX_ARG_KW_ONLY | OX_ARG_OBJ, {.u_rom_obj = OX_ROM_NONE}},
        {OX_QSTR_reverse, OX_ARG_KW_ONLY | OX_ARG_BOOL, {.u_bool = false}},
    };
    ox_arg_val_t vals[OX_ARRAY_SIZE(allowed_args)];
    ox_arg_parse_all(n_args - 1, args + 1, kwargs, OX_ARRAY_SIZE(allowed_args), allowed_args, vals);

    ox_obj_list_t *self = list_ptr(args[0]);
    if (self->len < 2) {
        return ox_const_none;
    }
    // Detach the items: while the key function and the comparisons run,
    // the list is empty with a fresh array of its own, so user code that
    // changes the list cannot move or free the array being sorted.
    ox_obj_t *fresh = m_new0(ox_obj_t, LIST_MIN_ALLOC);
    ox_obj_t *items = self->items;
    size_t len = self->len, alloc = self->alloc;
    self->items = fresh;
    self->len = 0;
    self->alloc = LIST_MIN_ALLOC;

    nlr_buf_t nlr;
    ox_obj_t volatile exc = OX_OBJ_NULL;
    if (nlr_push(&nlr) == 0) {
        list_sort_range(items, 0, static_cast<ox_int_t>(len) - 1, vals[ARG_key].u_obj, !vals[ARG_reverse].u_bool);
        nlr_pop();
    } else {
        exc = static_cast<ox_obj_t>(nlr.ret_val);
    }
    // Put the (possibly partly) sorted items back; anything that user code
    // stored into the list meanwhile is discarded.
    bool modified = self->len != 0 || self->items != fresh;
    self->items = items;
    self->len = len;
    self->alloc = alloc;
    if (exc != OX_OBJ_NULL) {
        nlr_raise(exc);
    }
    if (modified) {
        ox_raise_ValueError(OX_ERROR_TEXT("list modified during sort"));
    }
    return ox_const_none;
}

// ---- Other methods ------------------------------------------------------------

static ox_obj_t list_copy(ox_obj_t self_in) {
    static const ox_slice_ints_t all = {0, 0, 1, false, false};
    return list_take(list_ptr(self_in), &all);
}

static ox_obj_t list_reverse(ox_obj_t self_in) {
    ox_obj_list_t *self = list_ptr(self_in);
    if (self->len < 2) {
        return ox_const_none;
    }
    for (size_t a = 0, b = self->len - 1; a < b; a++, b--) {
        ox_obj_t t = self->items[a];
        self->items[a] = self->items[b];
        self->items[b] = t;
    }
    return ox_const_none;
}

static ox_obj_t list_pop_method(size_t n_args, const ox_obj_t *args) {
    return ox_obj_list_pop(args[0], n_args > 1 ? args[1] : OX_OBJ_NEW_SMALL_INT(-1));
}

// ---- Comparison -----------------------------------------------------------------

// ox_seq_cmp_objs over two lists, re-reading both after every item
// comparison, since a user __eq__ may change either list. Item comparisons
// recurse into nested lists (a list may even hold itself), so each level
// checks the stack.
static bool list_cmp(ox_binary_op_t op, ox_obj_list_t *a, ox_obj_list_t *b) {
    ox_cstack_check();
    if (op == OX_BINARY_OP_EQUAL && a->len != b->len) {
        return false;
    }
    if (op == OX_BINARY_OP_LESS || op == OX_BINARY_OP_LESS_EQUAL) {
        ox_obj_list_t *t = a;
        a = b;
        b = t;
        op = op == OX_BINARY_OP_LESS ? OX_BINARY_OP_MORE : OX_BINARY_OP_MORE_EQUAL;
    }
    size_t i = 0;
    for (; i < a->len && i < b->len; i++) {
        ox_obj_t x = a->items[i], y = b->items[i];
        if (!ox_obj_equal(x, y)) {
            if (op == OX_BINARY_OP_EQUAL) {
                return false;
            }
            return ox_obj_is_true(ox_binary_op(op, x, y));
        }
    }
    if (a->len != b->len) {
        if (op == OX_BINARY_OP_EQUAL) {
            return false;
        }
        return a->len > b->len;
    }
    return op != OX_BINARY_OP_MORE;
}

// ---- Slots --------------------------------------------------------------------

static void list_print(const ox_print_t *print, ox_obj_t o_in, ox_print_kind_t kind) {
    ox_obj_list_t *o = list_ptr(o_in);
    const char *sep = ", ";
    if (kind == PRINT_JSON) {
        sep = reinterpret_cast<const ox_print_ext_t *>(print)->item_separator;
    } else {
        kind = PRINT_REPR;
    }
    ox_print_str(print, "[");
    // An item's __repr__ may change the list: len and items are re-read.
    for (size_t i = 0; i < o->len; i++) {
        if (i > 0) {
            ox_print_str(print, sep);
        }
        ox_obj_print_helper(print, o->items[i], kind);
    }
    ox_print_str(print, "]");
}

static ox_obj_t list_unary_op(ox_unary_op_t op, ox_obj_t self_in) {
    ox_obj_list_t *self = list_ptr(self_in);
    switch (op) {
        case OX_UNARY_OP_BOOL:
            return ox_obj_new_bool(self->len != 0);
        case OX_UNARY_OP_LEN:
            return OX_OBJ_NEW_SMALL_INT(self->len);
        default:
            return OX_OBJ_NULL;
    }
}

static ox_obj_t list_repeat(ox_obj_list_t *self, ox_obj_t times_in) {
    ox_int_t times;
    if (!ox_obj_get_int_maybe(times_in, &times)) {
        return OX_OBJ_NULL;
    }
    if (times < 0) {
        times = 0;
    }
    for (;;) {
        size_t len = self->len;
        size_t new_len = ox_seq_multiply_len(len, static_cast<size_t>(times));
        ox_obj_t res = ox_obj_new_list(new_len, nullptr);
        if (self->len == len) {
            if (new_len > 0) {
                ox_seq_multiply(self->items, sizeof(ox_obj_t), len, static_cast<size_t>(times), list_ptr(res)->items);
            }
            return res;
        }
    }
}

static ox_obj_t list_binary_op(ox_binary_op_t op, ox_obj_t lhs, ox_obj_t rhs) {
    ox_obj_list_t *o = list_ptr(lhs);
    switch (op) {
        case OX_BINARY_OP_ADD: {
            if (!ox_obj_is_exact_type(rhs, &ox_type_list)) {
                return OX_OBJ_NULL;
            }
            ox_obj_list_t *p = list_ptr(rhs);
            for (;;) {
                size_t len1 = o->len, len2 = p->len;
                ox_obj_t res = ox_obj_new_list(ox_checked_size_add(len1, len2), nullptr);
                if (o->len == len1 && p->len == len2) {
                    ox_seq_cat(list_ptr(res)->items, o->items, len1, p->items, len2);
                    return res;
                }
            }
        }
        case OX_BINARY_OP_INPLACE_ADD:
            ox_obj_list_extend(lhs, rhs);
            return lhs;
        case OX_BINARY_OP_MULTIPLY:
        case OX_BINARY_OP_REVERSE_MULTIPLY:
            return list_repeat(o, rhs);
        case OX_BINARY_OP_EQUAL:
        case OX_BINARY_OP_LESS:
        case OX_BINARY_OP_LESS_EQUAL:
        case OX_BINARY_OP_MORE:
        case OX_BINARY_OP_MORE_EQUAL:
            if (!ox_obj_is_exact_type(rhs, &ox_type_list)) {
                return op == OX_BINARY_OP_EQUAL ? ox_const_false : OX_OBJ_NULL;
            }
            return ox_obj_new_bool(list_cmp(op, o, list_ptr(rhs)));
        default:
            return OX_OBJ_NULL;
    }
}

// list[a:b] = value with a step of 1 (value NULL deletes).
static void list_assign_slice(ox_obj_list_t *self, ox_obj_t slice, ox_obj_t value) {
    // The bounds are converted once (user code may run); they are resolved
    // against the length as it is each time the work is planned.
    ox_slice_ints_t ints;
    ox_obj_slice_get_ints(slice, &ints);
    if (ints.step != 1) {
        nlr_raise(ox_obj_new_exception(&ox_type_NotImplementedError));
    }
    if (value == OX_OBJ_NULL) {
        value = ox_const_empty_tuple;
    }
    size_t value_len;
    ox_obj_t *value_items;
    ox_obj_get_array(value, &value_len, &value_items);
    if (value == OX_OBJ_FROM_PTR(self)) {
        // l[a:b] = l: moving the tail would overwrite the source (and a
        // reallocation would free it), so take a copy first.
        value = list_snapshot(self);
    }
    for (;;) {
        ox_obj_get_array(value, &value_len, &value_items);
        size_t old_len = self->len;
        ox_bound_slice_t b;
        ox_seq_get_fast_slice_indexes_of_ints(old_len, &ints, &b);
        size_t start = static_cast<size_t>(b.start), stop = static_cast<size_t>(b.stop);
        size_t removed = stop - start;
        if (value_len > removed) {
            size_t grow = value_len - removed;
            size_t new_len = ox_checked_size_add(old_len, grow);
            if (new_len > self->alloc) {
                // The reallocation may run finalisers that change this list
                // or the value: plan again with what they leave.
                list_realloc(self, new_len);
                continue;
            }
            memmove(self->items + stop + grow, self->items + stop, (old_len - stop) * sizeof(ox_obj_t));
            memcpy(self->items + start, value_items, value_len * sizeof(ox_obj_t));
            self->len = new_len;
        } else {
            size_t shrink = removed - value_len;
            if (value_len > 0) {
                memcpy(self->items + start, value_items, value_len * sizeof(ox_obj_t));
            }
            memmove(self->items + start + value_len, self->items + stop, (old_len - stop) * sizeof(ox_obj_t));
            for (size_t i = old_len - shrink; i < old_len; i++) {
                self->items[i] = OX_OBJ_NULL;
            }
            self->len = old_len - shrink;
        }
        return;
    }
}

static ox_obj_t list_subscr(ox_obj_t self_in, ox_obj_t index, ox_obj_t value) {
    ox_obj_list_t *self = list_ptr(self_in);
    if (ox_obj_is_exact_type(index, &ox_type_slice)) {
        if (value == OX_OBJ_SENTINEL) {
            // The bounds are converted once (user code may run), then
            // resolved against the length that the conversion leaves.
            ox_slice_ints_t ints;
            ox_obj_slice_get_ints(index, &ints);
            return list_take(self, &ints);
        }
        list_assign_slice(self, index, value);
        return ox_const_none;
    }
    size_t i = list_get_index(self, index);
    if (value == OX_OBJ_NULL) {
        list_pop_at(self, i);
        return ox_const_none;
    }
    if (value == OX_OBJ_SENTINEL) {
        return self->items[i];
    }
    self->items[i] = value;
    return ox_const_none;
}

// ---- Iteration ----------------------------------------------------------------

static ox_obj_t list_it_iternext(ox_obj_t self_in) {
    ox_obj_list_it_t *self = static_cast<ox_obj_list_it_t *>(OX_OBJ_TO_PTR(self_in));
    ox_obj_list_t *list = list_ptr(self->seq);
    if (self->cur < list->len) {
        return list->items[self->cur++];
    }
    return OX_OBJ_STOP_ITERATION;
}

ox_obj_t ox_obj_list_getiter(ox_obj_t o_in, ox_obj_iter_buf_t *iter_buf) {
    return ox_seq_new_iter(list_it_iternext, o_in, iter_buf);
}

static ox_obj_t list_make_new(const ox_obj_type_t *type, size_t n_args, size_t n_kw, const ox_obj_t *args) {
    (void)type;
    ox_arg_check_num_sig(n_args, n_kw, OX_OBJ_FUN_MAKE_SIG(0, 1, false));
    ox_obj_t list = ox_obj_new_list(0, nullptr);
    if (n_args == 1) {
        ox_obj_iter_buf_t iter_buf;
        ox_obj_t iter = ox_getiter(args[0], &iter_buf);
        ox_obj_t item;
        while ((item = ox_iternext(iter)) != OX_OBJ_STOP_ITERATION) {
            ox_obj_list_append(list, item);
        }
    }
    return list;
}

// ---- Type -----------------------------------------------------------------------

static OX_DEFINE_CONST_FUN_OBJ_2(list_append_obj, ox_obj_list_append);
static OX_DEFINE_CONST_FUN_OBJ_1(list_clear_obj, ox_obj_list_clear);
static OX_DEFINE_CONST_FUN_OBJ_1(list_copy_obj, list_copy);
static OX_DEFINE_CONST_FUN_OBJ_2(list_count_obj, list_count);
static OX_DEFINE_CONST_FUN_OBJ_2(list_extend_obj, ox_obj_list_extend);
static OX_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(list_index_obj, 2, 4, list_index);
static OX_DEFINE_CONST_FUN_OBJ_3(list_insert_obj, ox_obj_list_insert);
static OX_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(list_pop_obj, 1, 2, list_pop_method);
static OX_DEFINE_CONST_FUN_OBJ_2(list_remove_obj, ox_obj_list_remove);
static OX_DEFINE_CONST_FUN_OBJ_1(list_reverse_obj, list_reverse);
static OX_DEFINE_CONST_FUN_OBJ_KW(list_sort_obj, 1, ox_obj_list_sort);

static const ox_rom_map_elem_t list_locals_dict_table[] = {
    {OX_ROM_QSTR(OX_QSTR_append), OX_ROM_PTR(&list_append_obj)},
    {OX_ROM_QSTR(OX_QSTR_clear), OX_ROM_PTR(&list_clear_obj)},
    {OX_ROM_QSTR(OX_QSTR_copy), OX_ROM_PTR(&list_copy_obj)},
    {OX_ROM_QSTR(OX_QSTR_count), OX_ROM_PTR(&list_count_obj)},
    {OX_ROM_QSTR(OX_QSTR_extend), OX_ROM_PTR(&list_extend_obj)},
    {OX_ROM_QSTR(OX_QSTR_index), OX_ROM_PTR(&list_index_obj)},
    {OX_ROM_QSTR(OX_QSTR_insert), OX_ROM_PTR(&list_insert_obj)},
    {OX_ROM_QSTR(OX_QSTR_pop), OX_ROM_PTR(&list_pop_obj)},
    {OX_ROM_QSTR(OX_QSTR_remove), OX_ROM_PTR(&list_remove_obj)},
    {OX_ROM_QSTR(OX_QSTR_reverse), OX_ROM_PTR(&list_reverse_obj)},
    {OX_ROM_QSTR(OX_QSTR_sort), OX_ROM_PTR(&list_sort_obj)},
};
static OX_DEFINE_CONST_DICT(list_locals_dict, list_locals_dict_table);

OX_DEFINE_CONST_OBJ_TYPE(ox_type_list, OX_QSTR_list, OX_TYPE_FLAG_PRINT_JSON, make_new, list_make_new, print,
                         list_print, unary_op, list_unary_op, binary_op, list_binary_op, subscr, list_subscr, iter,
                         ox_obj_list_getiter, locals_dict, &list_locals_dict);
