// The set and frozenset types over ox_set_t: construction, the methods,
// the operators, hashing of frozensets, printing and iteration.
//
// Methods that take another iterable and change a set never walk the set
// they are changing: an argument that is the set itself is handled as the
// result it must give (empty, or unchanged). Walks re-read the table at
// every step, because hashing and comparing may run user code.
#include "py/objset.h"

#include <cstring>

#include "py/objdict.h"
#include "py/objfun.h"
#include "py/oxprint.h"
#include "py/runtime.h"

// Added to the sum of the item hashes of a frozenset.
#define FROZENSET_HASH_SEED (0x2f6b5c13u)

// Wraps the hash table of ox_set_t as set objects. Adding, finding, removing and toggling an item
// are all ox_set_lookup calls that differ in the kind argument. Union and the two differences that
// return a result copy self and run on the copy the same helper that the updating form runs on
// self; intersection collects into a fresh set and, when updating, moves that table into self.
// Methods and operators share these helpers. Both types use one record layout and the same slot
// functions, so the object's type pointer decides whether it can be hashed or changed in place.
static inline ox_obj_set_t *set_ptr(ox_obj_t o) { return static_cast<ox_obj_set_t *>(OX_OBJ_TO_PTR(o)); }

// Empty is the state alloc 0, used 0 and a null table, set together. Callers may return the object
// like this, fill it through ox_obj_set_store, or give it a table of its own as set_copy_impl
// does.
static ox_obj_set_t *set_new_empty(const ox_obj_type_t *type) {
    ox_obj_set_t *o = ox_obj_malloc(ox_obj_set_t, type);
    o->set.alloc = 0;
    o->set.used = 0;
    o->set.table = nullptr;
    return o;
}

ox_obj_t ox_obj_new_set(size_t n, const ox_obj_t *items) {
    ox_obj_set_t *o = set_new_empty(&ox_type_set);
    // With n of 0 the table stays null and ox_set_init is not called. Otherwise the table is
    // initialised for n items before the first is added, and repeats leave used below n: the items
    // 3, 3, 5 give used 2.
    if (n > 0) {
        ox_set_init(&o->set, n);
        for (size_t i = 0; i < n; i++) {
            ox_set_lookup(&o->set, items[i], OX_MAP_LOOKUP_ADD_IF_NOT_FOUND);
        }
    }
    return OX_OBJ_FROM_PTR(o);
}

void ox_obj_set_store(ox_obj_t self_in, ox_obj_t item) {
    ox_set_lookup(&set_ptr(self_in)->set, item, OX_MAP_LOOKUP_ADD_IF_NOT_FOUND);
}

// Adds every item of iterable to self.
static void set_add_all(ox_obj_t self_in, ox_obj_t iterable) {
    ox_obj_iter_buf_t iter_buf;
    ox_obj_t iter = ox_getiter(iterable, &iter_buf);
    ox_obj_t item;
    // The end is marked by the sentinel OX_OBJ_STOP_ITERATION, so None and false are ordinary
    // items here. The iterator lives in iter_buf on this stack frame and must not outlive the
    // call.
    while ((item = ox_iternext(iter)) != OX_OBJ_STOP_ITERATION) {
        ox_obj_set_store(self_in, item);
    }
}

// A set of type set holding the items of iterable.
static ox_obj_t set_from_iterable(ox_obj_t iterable) {
    // The result has type set whatever the source is. The helpers that need a temporary set rely
    // on this, and on it being a new object that they may clear.
    ox_obj_t o = OX_OBJ_FROM_PTR(set_new_empty(&ox_type_set));
    set_add_all(o, iterable);
    return o;
}

static ox_obj_t set_make_new(const ox_obj_type_t *type, size_t n_args, size_t n_kw, const ox_obj_t *args) {
    ox_arg_check_num_sig(n_args, n_kw, OX_OBJ_FUN_MAKE_SIG(0, 1, false));
    // The object is built as a plain set and gets its final type only once it is full, so one path
    // serves both set and frozenset. No caller sees the half-filled object, which is why a
    // frozenset can be filled by the ordinary adding code.
    ox_obj_t o = n_args == 0 ? OX_OBJ_FROM_PTR(set_new_empty(&ox_type_set)) : set_from_iterable(args[0]);
    set_ptr(o)->base.type = type;
    return o;
}

// A new set of the same type with an identical table, copied in one block.
// Allocating may collect, and a finaliser may change the set: the table is
// copied as it is once the block is there, and a block that no longer fits
// the table is given back.
static ox_obj_t set_copy_impl(ox_obj_t self_in) {
    ox_obj_set_t *self = set_ptr(self_in);
    ox_obj_set_t *other = set_new_empty(self->base.type);
    // A set with alloc 0 skips the loop, leaving the copy with the null table it was created with.
    while (self->set.alloc > 0) {
        size_t alloc = self->set.alloc;
        ox_obj_t *table = m_new(ox_obj_t, alloc);
        // The size is read again because m_new may have changed it. If alloc was 8 before the call
        // and 16 after, copying 16 slots would overrun the block of 8, so that block is freed with
        // its own size and the loop starts over.
        if (self->set.alloc != alloc) {
            m_del(ox_obj_t, table, alloc);
            continue;
        }
        // Slots keep their positions and alloc is the same, so the copy needs no rehashing and
        // runs no user code. The used count is taken after the allocation too, so it matches the
        // table just copied.
        memcpy(table, self->set.table, alloc * sizeof(ox_obj_t));
        other->set.table = table;
        other->set.alloc = alloc;
        other->set.used = self->set.used;
        break;
    }
    return OX_OBJ_FROM_PTR(other);
}

static bool set_contains(ox_obj_t self_in, ox_obj_t item) {
    return ox_set_lookup(&set_ptr(self_in)->set, item, OX_MAP_LOOKUP) != OX_OBJ_NULL;
}

// ---- Iteration ----------------------------------------------------------------

struct ox_obj_set_it_t {
    ox_obj_base_t base;
    ox_fun_1_t iternext;
    // Points to the set object and not to its table, so a table replaced during the walk is picked
    // up at the next step.
    ox_obj_set_t *set;
    // The next slot to look at, not a count of items returned. It never moves backwards.
    size_t cur;
};
// set_getiter lays this record over the caller's buffer; a larger record would write past its end.
static_assert(sizeof(ox_obj_set_it_t) <= sizeof(ox_obj_iter_buf_t));

// Scans forward from cur to the next filled slot. With slots 1 and 4 filled out of 8, the calls
// return slot 1 (cur becomes 2), then slot 4 (cur becomes 5), then set cur to 8 and stop.
static ox_obj_t set_it_iternext(ox_obj_t self_in) {
    auto self = static_cast<ox_obj_set_it_t *>(OX_OBJ_TO_PTR(self_in));
    ox_set_t *set = &self->set->set;
    for (size_t i = self->cur; i < set->alloc; i++) {
        if (ox_set_slot_is_filled(set, i)) {
            self->cur = i + 1;
            return set->table[i];
        }
    }
    // Parks the position at the end so that later calls do not scan the empty tail again. The test
    // keeps cur from being moved back when the table has become smaller than the position already
    // reached.
    if (self->cur < set->alloc) {
        self->cur = set->alloc;
    }
    return OX_OBJ_STOP_ITERATION;
}

static ox_obj_t set_getiter(ox_obj_t self_in, ox_obj_iter_buf_t *iter_buf) {
    // A caller that supplies a buffer gets the iterator built inside it without a heap allocation,
    // and must keep the buffer alive for the whole walk. With a null buffer the iterator is
    // allocated.
    ox_obj_set_it_t *o = iter_buf != nullptr ? reinterpret_cast<ox_obj_set_it_t *>(iter_buf)
                                             : ox_obj_malloc(ox_obj_set_it_t, &ox_type_polymorph_iter);
    // Needed for the buffer case, where nothing has set the type yet.
    o->base.type = &ox_type_polymorph_iter;
    o->iternext = set_it_iternext;
    o->set = set_ptr(self_in);
    o->cur = 0;
    return OX_OBJ_FROM_PTR(o);
}

// ---- Methods ------------------------------------------------------------------

static ox_obj_t set_add(ox_obj_t self_in, ox_obj_t item) {
    ox_obj_set_store(self_in, item);
    return ox_const_none;
}
static OX_DEFINE_CONST_FUN_OBJ_2(set_add_obj, set_add);

static ox_obj_t set_clear(ox_obj_t self_in) {
    ox_set_clear(&set_ptr(self_in)->set);
    return ox_const_none;
}
static OX_DEFINE_CONST_FUN_OBJ_1(set_clear_obj, set_clear);

static OX_DEFINE_CONST_FUN_OBJ_1(set_copy_obj, set_copy_impl);

static ox_obj_t set_discard(ox_obj_t self_in, ox_obj_t item) {
    // The lookup result is ignored, so a missing item is no error; set_remove is the form that
    // reports it.
    ox_set_lookup(&set_ptr(self_in)->set, item, OX_MAP_LOOKUP_REMOVE_IF_FOUND);
    return ox_const_none;
}
static OX_DEFINE_CONST_FUN_OBJ_2(set_discard_obj, set_discard);

static ox_obj_t set_remove(ox_obj_t self_in, ox_obj_t item) {
    // The same lookup removes the item and tells whether it was there: OX_OBJ_NULL means nothing
    // was found, and the item itself becomes the KeyError argument.
    if (ox_set_lookup(&set_ptr(self_in)->set, item, OX_MAP_LOOKUP_REMOVE_IF_FOUND) == OX_OBJ_NULL) {
        ox_raise_type_arg(&ox_type_KeyError, item);
    }
    return ox_const_none;
}
static OX_DEFINE_CONST_FUN_OBJ_2(set_remove_obj, set_remove);

static ox_obj_t set_pop(ox_obj_t self_in) {
    ox_obj_t item = ox_set_remove_first(&set_ptr(self_in)->set);
    // OX_OBJ_NULL is how ox_set_remove_first says that there was nothing to take.
    if (item == OX_OBJ_NULL) {
        ox_raise_msg_varg(&ox_type_KeyError, OX_ERROR_TEXT("pop from empty %q"), static_cast<qstr>(OX_QSTR_set));
    }
    return item;
}
static OX_DEFINE_CONST_FUN_OBJ_1(set_pop_obj, set_pop);

// Removes (kind OX_MAP_LOOKUP_REMOVE_IF_FOUND) or toggles (kind
// OX_MAP_LOOKUP_ADD_IF_NOT_FOUND_OR_REMOVE_IF_FOUND) every item of other in
// self; either way other being self empties self. Toggling the items of an
// iterable with repeats would cancel them out, so for a toggle anything that
// is not a set is first made into a temporary set.
static void set_remove_or_toggle(ox_obj_t self_in, ox_obj_t other_in, ox_map_lookup_kind_t kind) {
    ox_set_t *set = &set_ptr(self_in)->set;
    // Must come before the walk, which would otherwise remove slots from the table it is reading.
    // Clearing is also the right answer: x minus x and x toggled with x are both empty.
    if (other_in == self_in) {
        ox_set_clear(set);
        return;
    }
    // Removal needs no temporary, since removing an item twice is the same as removing it once.
    // For a toggle, self {1} with the list [2, 2] would add 2 and then remove it again; going
    // through the set {2} gives {1, 2}.
    bool temporary = kind != OX_MAP_LOOKUP_REMOVE_IF_FOUND && !ox_obj_is_set_or_frozenset(other_in);
    if (temporary) {
        other_in = set_from_iterable(other_in);
    }
    ox_obj_iter_buf_t iter_buf;
    ox_obj_t iter = ox_getiter(other_in, &iter_buf);
    ox_obj_t item;
    while ((item = ox_iternext(iter)) != OX_OBJ_STOP_ITERATION) {
        ox_set_lookup(set, item, kind);
    }
    // Only the set built here is cleared, never the caller's argument.
    if (temporary) {
        ox_set_clear(&set_ptr(other_in)->set);
    }
}

// difference(*others) on a copy of self, difference_update(*others) on self.
static ox_obj_t set_diff_int(size_t n_args, const ox_obj_t *args, bool update) {
    ox_obj_t self_in = args[0];
    // args[0] is self and the others start at index 1. With no others, the updating form changes
    // nothing and the other form returns a plain copy.
    ox_obj_t out = update ? self_in : set_copy_impl(self_in);
    for (size_t i = 1; i < n_args; i++) {
        // An argument that is self removes everything from the result.
        set_remove_or_toggle(out, args[i] == self_in ? out : args[i], OX_MAP_LOOKUP_REMOVE_IF_FOUND);
    }
    return update ? ox_const_none : out;
}

static ox_obj_t set_difference(size_t n_args, const ox_obj_t *args) { return set_diff_int(n_args, args, false); }
static OX_DEFINE_CONST_FUN_OBJ_VAR(set_difference_obj, 1, set_difference);

static ox_obj_t set_difference_update(size_t n_args, const ox_obj_t *args) {
    return set_diff_int(n_args, args, true);
}
static OX_DEFINE_CONST_FUN_OBJ_VAR(set_difference_update_obj, 1, set_difference_update);

// The items of other that are in self, as a new set (self as other: a copy
// of self); with update the new table replaces self's.
static ox_obj_t set_intersect_int(ox_obj_t self_in, ox_obj_t other, bool update) {
    // A set intersected with itself is unchanged, so the update has nothing to do.
    if (other == self_in) {
        return update ? ox_const_none : set_copy_impl(self_in);
    }
    ox_obj_t out = OX_OBJ_FROM_PTR(set_new_empty(&ox_type_set));
    ox_obj_iter_buf_t iter_buf;
    ox_obj_t iter = ox_getiter(other, &iter_buf);
    ox_obj_t item;
    while ((item = ox_iternext(iter)) != OX_OBJ_STOP_ITERATION) {
        // The result is collected apart from self, which therefore stays complete for these
        // membership tests. If the iteration or a comparison raises, an update has not touched
        // self yet. With self {1, 2, 3} and other [2, 2, 4], out becomes {2}.
        if (set_contains(self_in, item)) {
            ox_obj_set_store(out, item);
        }
    }
    if (!update) {
        return out;
    }
    ox_obj_set_t *self = set_ptr(self_in);
    ox_obj_set_t *result = set_ptr(out);
    // The old table pointer is saved first because the struct assignment on the next line
    // overwrites it.
    ox_obj_t *old_table = self->set.table;
    self->set = result->set;
    // After the assignment both records point at the same table. Resetting the temporary to the
    // empty state leaves self as the only owner.
    result->set.alloc = 0;
    result->set.used = 0;
    result->set.table = nullptr;
    m_del(ox_obj_t, old_table, 0);
    return ox_const_none;
}

static ox_obj_t set_intersection(ox_obj_t self_in, ox_obj_t other) { return set_intersect_int(self_in, other, false); }
static OX_DEFINE_CONST_FUN_OBJ_2(set_intersection_obj, set_intersection);

static ox_obj_t set_intersection_update(ox_obj_t self_in, ox_obj_t other) {
    return set_intersect_int(self_in, other, true);
}
static OX_DEFINE_CONST_FUN_OBJ_2(set_intersection_update_obj, set_intersection_update);

static ox_obj_t set_isdisjoint(ox_obj_t self_in, ox_obj_t other) {
    ox_obj_iter_buf_t iter_buf;
    ox_obj_t iter = ox_getiter(other, &iter_buf);
    ox_obj_t item;
    // Stops at the first common item, so a long iterable may be read only in part. An empty other
    // gives true, and a set is disjoint from itself only when it is empty.
    while ((item = ox_iternext(iter)) != OX_OBJ_STOP_ITERATION) {
        if (set_contains(self_in, item)) {
            return ox_const_false;
        }
    }
    return ox_const_true;
}
static OX_DEFINE_CONST_FUN_OBJ_2(set_isdisjoint_obj, set_isdisjoint);

// Whether every item of self is in other (and, when proper, the sizes
// differ). An operand that is not a set is first made into a temporary set,
// which is cleared again afterwards.
static bool set_issubset_internal(ox_obj_t self_in, ox_obj_t other_in, bool proper) {
    bool cleanup_self = false;
    bool cleanup_other = false;
    if (!ox_obj_is_set_or_frozenset(self_in)) {
        // self_in is replaced, so the code below sees sets on both sides. It also makes the size
        // test valid for iterables with repeats: [1, 1, 2] counts as 2 items, not 3.
        self_in = set_from_iterable(self_in);
        cleanup_self = true;
    }
    if (!ox_obj_is_set_or_frozenset(other_in)) {
        other_in = set_from_iterable(other_in);
        cleanup_other = true;
    }
    ox_obj_set_t *self = set_ptr(self_in);
    ox_obj_set_t *other = set_ptr(other_in);
    bool out = true;
    // Sizes settle some cases without a walk: a larger set cannot be a subset, and a proper subset
    // must be smaller. {1, 2} < {1, 2} ends here as false, while {1} < {1, 2} goes on to look up
    // 1.
    if (self->set.used > other->set.used || (proper && self->set.used == other->set.used)) {
        out = false;
    } else if (self_in != other_in) {
        ox_obj_iter_buf_t iter_buf;
        ox_obj_t iter = set_getiter(self_in, &iter_buf);
        ox_obj_t item;
        while ((item = set_it_iternext(iter)) != OX_OBJ_STOP_ITERATION) {
            if (!set_contains(other_in, item)) {
                out = false;
                break;
            }
        }
    }
    // The loop leaves by break rather than return so that these clean-ups run for either result.
    // The flags keep the caller's own sets from being cleared.
    if (cleanup_self) {
        ox_set_clear(&self->set);
    }
    if (cleanup_other) {
        ox_set_clear(&other->set);
    }
    return out;
}

static ox_obj_t set_issubset(ox_obj_t self_in, ox_obj_t other) {
    return ox_obj_new_bool(set_issubset_internal(self_in, other, false));
}
static OX_DEFINE_CONST_FUN_OBJ_2(set_issubset_obj, set_issubset);

static ox_obj_t set_issuperset(ox_obj_t self_in, ox_obj_t other) {
    // The operands are swapped: self is a superset of other exactly when other is a subset of
    // self.
    return ox_obj_new_bool(set_issubset_internal(other, self_in, false));
}
static OX_DEFINE_CONST_FUN_OBJ_2(set_issuperset_obj, set_issuperset);

static ox_obj_t set_symmetric_difference_update(ox_obj_t self_in, ox_obj_t other) {
    set_remove_or_toggle(self_in, other, OX_MAP_LOOKUP_ADD_IF_NOT_FOUND_OR_REMOVE_IF_FOUND);
    return ox_const_none;
}
static OX_DEFINE_CONST_FUN_OBJ_2(set_symmetric_difference_update_obj, set_symmetric_difference_update);

static ox_obj_t set_symmetric_difference(ox_obj_t self_in, ox_obj_t other) {
    ox_obj_t out = set_copy_impl(self_in);
    // As in set_diff_int, self as the argument is mapped to the copy, so the helper empties it: x
    // ^ x gives an empty set.
    set_remove_or_toggle(out, other == self_in ? out : other, OX_MAP_LOOKUP_ADD_IF_NOT_FOUND_OR_REMOVE_IF_FOUND);
    return out;
}
static OX_DEFINE_CONST_FUN_OBJ_2(set_symmetric_difference_obj, set_symmetric_difference);

// Adds the items of other; self as other changes nothing.
static void set_update_one(ox_obj_t self_in, ox_obj_t other) {
    if (other != self_in) {
        set_add_all(self_in, other);
    }
}

static ox_obj_t set_update(size_t n_args, const ox_obj_t *args) {
    for (size_t i = 1; i < n_args; i++) {
        set_update_one(args[0], args[i]);
    }
    return ox_const_none;
}
static OX_DEFINE_CONST_FUN_OBJ_VAR(set_update_obj, 1, set_update);

static ox_obj_t set_union(ox_obj_t self_in, ox_obj_t other) {
    ox_obj_t out = set_copy_impl(self_in);
    // Passing out for self makes set_update_one skip the walk, since the copy already holds every
    // item of self.
    set_update_one(out, other == self_in ? out : other);
    return out;
}
static OX_DEFINE_CONST_FUN_OBJ_2(set_union_obj, set_union);

// ---- Slots ----------------------------------------------------------------------

static void set_print(const ox_print_t *print, ox_obj_t self_in, ox_print_kind_t) {
    ox_obj_set_t *self = set_ptr(self_in);
    bool frozen = self->base.type == &ox_type_frozenset;
    // An empty set is written by name because {} would read as an empty dict. Otherwise the output
    // is {1, 2} for a set and frozenset({1, 2}) for a frozenset.
    if (self->set.used == 0) {
        ox_print_str(print, frozen ? "frozenset()" : "set()");
        return;
    }
    if (frozen) {
        ox_print_str(print, "frozenset(");
    }
    ox_print_str(print, "{");
    ox_obj_iter_buf_t iter_buf;
    ox_print_repr_items(print, set_getiter(self_in, &iter_buf));
    ox_print_str(print, "}");
    if (frozen) {
        ox_print_str(print, ")");
    }
}

static ox_obj_t set_unary_op(ox_unary_op_t op, ox_obj_t self_in) {
    ox_obj_set_t *self = set_ptr(self_in);
    switch (op) {
        case OX_UNARY_OP_BOOL:
            return ox_obj_new_bool(self->set.used != 0);
        case OX_UNARY_OP_LEN:
            return OX_OBJ_NEW_SMALL_INT(self->set.used);
        case OX_UNARY_OP_HASH: {
            if (self->base.type != &ox_type_frozenset) {
                return OX_OBJ_NULL;  // a set is not hashable
            }
            // Order-free: the seed plus the sum of the item hashes, wrapped
            // to the small-int range.
            ox_uint_t hash = FROZENSET_HASH_SEED;
            ox_obj_iter_buf_t iter_buf;
            ox_obj_t iter = set_getiter(self_in, &iter_buf);
            ox_obj_t item;
            // Addition gives the same total in whatever order the slots are walked, so equal
            // frozensets with differently laid out tables hash alike. The sum is unsigned, so it
            // wraps without undefined behaviour. An empty frozenset yields the seed alone.
            while ((item = set_it_iternext(iter)) != OX_OBJ_STOP_ITERATION) {
                ox_obj_t h = ox_unary_op(OX_UNARY_OP_HASH, item);
                hash += ox_obj_is_small_int(h) ? static_cast<ox_uint_t>(ox_obj_small_int_value(h))
                                               : static_cast<ox_uint_t>(ox_obj_get_int_truncated(h));
            }
            return OX_OBJ_NEW_SMALL_INT(hash);
        }
        default:
            return OX_OBJ_NULL;
    }
}

// Operators other than `in` need a set or frozenset on the right. The
// in-place forms change the left operand only when it is an exact set.
static ox_obj_t set_binary_op(ox_binary_op_t op, ox_obj_t lhs, ox_obj_t rhs) {
    // Handled before the check on the right operand, because here lhs is the container and rhs is
    // the item looked for, which may be of any type.
    if (op == OX_BINARY_OP_CONTAINS) {
        return ox_obj_new_bool(set_contains(lhs, rhs));
    }
    if (!ox_obj_is_set_or_frozenset(rhs)) {
        return OX_OBJ_NULL;
    }
    // For a frozenset on the left, the in-place operators below build and return a new object, so
    // other references to the old one see no change.
    bool update = ox_obj_is_exact_type(lhs, &ox_type_set);
    switch (op) {
        case OX_BINARY_OP_OR:
            return set_union(lhs, rhs);
        case OX_BINARY_OP_XOR:
            return set_symmetric_difference(lhs, rhs);
        case OX_BINARY_OP_AND:
            return set_intersect_int(lhs, rhs, false);
        case OX_BINARY_OP_SUBTRACT: {
            ox_obj_t args[2] = {lhs, rhs};
            return set_diff_int(2, args, false);
        }
        case OX_BINARY_OP_INPLACE_OR:
            if (!update) {
                return set_union(lhs, rhs);
            }
            // The in-place cases return lhs itself, as the result of the operator, and ignore the
            // None that the updating helpers return.
            set_update_one(lhs, rhs);
            return lhs;
        case OX_BINARY_OP_INPLACE_XOR:
            if (!update) {
                return set_symmetric_difference(lhs, rhs);
            }
            set_remove_or_toggle(lhs, rhs, OX_MAP_LOOKUP_ADD_IF_NOT_FOUND_OR_REMOVE_IF_FOUND);
            return lhs;
        case OX_BINARY_OP_INPLACE_AND:
            if (!update) {
                return set_intersect_int(lhs, rhs, false);
            }
            set_intersect_int(lhs, rhs, true);
            return lhs;
        case OX_BINARY_OP_INPLACE_SUBTRACT: {
            ox_obj_t args[2] = {lhs, rhs};
            if (!update) {
                return set_diff_int(2, args, false);
            }
            set_diff_int(2, args, true);
            return lhs;
        }
        case OX_BINARY_OP_LESS:
            return ox_obj_new_bool(set_issubset_internal(lhs, rhs, true));
        case OX_BINARY_OP_MORE:
            // Greater-than is less-than with the operands swapped; the same is done for
            // greater-or-equal below.
            return ox_obj_new_bool(set_issubset_internal(rhs, lhs, true));
        case OX_BINARY_OP_EQUAL:
            // With equal sizes, one being a subset of the other is enough for equality. {1, 2} and
            // {1, 3} pass the size test and fail when 2 is not found.
            return ox_obj_new_bool(set_ptr(lhs)->set.used == set_ptr(rhs)->set.used &&
                                   set_issubset_internal(lhs, rhs, false));
        case OX_BINARY_OP_LESS_EQUAL:
            return ox_obj_new_bool(set_issubset_internal(lhs, rhs, false));
        case OX_BINARY_OP_MORE_EQUAL:
            return ox_obj_new_bool(set_issubset_internal(rhs, lhs, false));
        default:
            return OX_OBJ_NULL;
    }
}

static const ox_rom_map_elem_t set_locals_dict_table[] = {
    {OX_ROM_QSTR(OX_QSTR_add), OX_ROM_PTR(&set_add_obj)},
    {OX_ROM_QSTR(OX_QSTR_clear), OX_ROM_PTR(&set_clear_obj)},
    {OX_ROM_QSTR(OX_QSTR_copy), OX_ROM_PTR(&set_copy_obj)},
    {OX_ROM_QSTR(OX_QSTR_discard), OX_ROM_PTR(&set_discard_obj)},
    {OX_ROM_QSTR(OX_QSTR_difference), OX_ROM_PTR(&set_difference_obj)},
    {OX_ROM_QSTR(OX_QSTR_difference_update), OX_ROM_PTR(&set_difference_update_obj)},
    {OX_ROM_QSTR(OX_QSTR_intersection), OX_ROM_PTR(&set_intersection_obj)},
    {OX_ROM_QSTR(OX_QSTR_intersection_update), OX_ROM_PTR(&set_intersection_update_obj)},
    {OX_ROM_QSTR(OX_QSTR_isdisjoint), OX_ROM_PTR(&set_isdisjoint_obj)},
    {OX_ROM_QSTR(OX_QSTR_issubset), OX_ROM_PTR(&set_issubset_obj)},
    {OX_ROM_QSTR(OX_QSTR_issuperset), OX_ROM_PTR(&set_issuperset_obj)},
    {OX_ROM_QSTR(OX_QSTR_pop), OX_ROM_PTR(&set_pop_obj)},
    {OX_ROM_QSTR(OX_QSTR_remove), OX_ROM_PTR(&set_remove_obj)},
    {OX_ROM_QSTR(OX_QSTR_symmetric_difference), OX_ROM_PTR(&set_symmetric_difference_obj)},
    {OX_ROM_QSTR(OX_QSTR_symmetric_difference_update), OX_ROM_PTR(&set_symmetric_difference_update_obj)},
    {OX_ROM_QSTR(OX_QSTR_union), OX_ROM_PTR(&set_union_obj)},
    {OX_ROM_QSTR(OX_QSTR_update), OX_ROM_PTR(&set_update_obj)},
    {OX_ROM_QSTR(OX_QSTR___contains__), OX_ROM_PTR(&ox_op_contains_obj)},
};
static OX_DEFINE_CONST_DICT(set_locals_dict, set_locals_dict_table);

// Leaves out the methods that change self. A frozenset's hash is computed from its items, so a
// changing method added here would alter the hash of an object already used as a key.
static const ox_rom_map_elem_t frozenset_locals_dict_table[] = {
    {OX_ROM_QSTR(OX_QSTR_copy), OX_ROM_PTR(&set_copy_obj)},
    {OX_ROM_QSTR(OX_QSTR_difference), OX_ROM_PTR(&set_difference_obj)},
    {OX_ROM_QSTR(OX_QSTR_intersection), OX_ROM_PTR(&set_intersection_obj)},
    {OX_ROM_QSTR(OX_QSTR_isdisjoint), OX_ROM_PTR(&set_isdisjoint_obj)},
    {OX_ROM_QSTR(OX_QSTR_issubset), OX_ROM_PTR(&set_issubset_obj)},
    {OX_ROM_QSTR(OX_QSTR_issuperset), OX_ROM_PTR(&set_issuperset_obj)},
    {OX_ROM_QSTR(OX_QSTR_symmetric_difference), OX_ROM_PTR(&set_symmetric_difference_obj)},
    {OX_ROM_QSTR(OX_QSTR_union), OX_ROM_PTR(&set_union_obj)},
    {OX_ROM_QSTR(OX_QSTR___contains__), OX_ROM_PTR(&ox_op_contains_obj)},
};
static OX_DEFINE_CONST_DICT(frozenset_locals_dict, frozenset_locals_dict_table);

OX_DEFINE_CONST_OBJ_TYPE(ox_type_set, OX_QSTR_set, OX_TYPE_FLAG_ITER_IS_GETITER, make_new, set_make_new, print,
                         set_print, unary_op, set_unary_op, binary_op, set_binary_op, iter, set_getiter, locals_dict,
                         &set_locals_dict);

OX_DEFINE_CONST_OBJ_TYPE(ox_type_frozenset, OX_QSTR_frozenset, OX_TYPE_FLAG_EQ_CHECKS_OTHER_TYPE, make_new,
                         set_make_new, print, set_print, unary_op, set_unary_op, binary_op, set_binary_op, iter,
                         set_getiter, locals_dict, &frozenset_locals_dict);
