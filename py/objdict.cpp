// The dict and OrderedDict types and the dictionary views over ox_map_t:
// construction and update, lookup and removal, views and their iterators,
// operators and the printed forms (repr and JSON).
//
// Every walk over a table re-reads the map's table and size at each step,
// because comparing or hashing keys may run user code that changes the
// dict; a walk is then not exact, but it never reads freed memory.
#include "py/objdict.h"

#include <cstring>

#include "py/objfun.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/oxprint.h"
#include "py/runtime.h"

// Implements dictionary behaviour as thin layers over a hash or ordered table. Both dict types
// share one object layout, one constructor and one set of slots; the constructor derives the map's
// ordered flag from the type, and the code branches on the flag or the type where order matters.
// Reads and writes by key end in ox_map_lookup, whose mode argument chooses between finding,
// adding and removing. Operations that change an existing dict first call ox_ensure_not_fixed, so
// a read-only table raises before it is touched. Construction, update() and the two `|` operators
// all feed dict_update_from, which stores pair by pair. Views hold just the dict and a kind, so
// they follow later changes, and their iterators add a slot position.
const ox_obj_dict_t ox_const_empty_dict_obj = {{&ox_type_dict}, {0, 1, 1, 0, 0, nullptr}};

// Declared ahead of its definition because ox_obj_is_dict_or_ordereddict recognises dict types by
// comparing their make_new slot with this function.
static ox_obj_t dict_make_new(const ox_obj_type_t *type, size_t n_args, size_t n_kw, const ox_obj_t *args);

// A bare cast with no type check: the caller must already know that o points to an ox_obj_dict_t.
static inline ox_obj_dict_t *dict_ptr(ox_obj_t o) { return static_cast<ox_obj_dict_t *>(OX_OBJ_TO_PTR(o)); }

// Uses a subclass test rather than pointer equality, so types derived from OrderedDict count as
// ordered too.
static bool type_is_ordered(const ox_obj_type_t *type) {
    return ox_obj_is_subclass_fast(type, &ox_type_ordereddict);
}

// ---- Creation and the basic operations ---------------------------------------

void ox_obj_dict_init(ox_obj_dict_t *dict, size_t n_args) {
    // The type is set here as well as in ox_obj_new_dict, so that storage which did not come from
    // ox_obj_malloc also becomes a complete dict object. The result is a plain dict, whatever the
    // memory held before.
    dict->base.type = &ox_type_dict;
    ox_map_init(&dict->map, n_args);
}

ox_obj_t ox_obj_new_dict(size_t n_args) {
    ox_obj_dict_t *o = ox_obj_malloc(ox_obj_dict_t, &ox_type_dict);
    ox_obj_dict_init(o, n_args);
    return OX_OBJ_FROM_PTR(o);
}

// Tells dict types by their constructor instead of by name: both types here put dict_make_new in
// their make_new slot. A class whose slot holds another function is rejected even if it derives
// from dict, so callers may treat a yes as meaning the native layout.
bool ox_obj_is_dict_or_ordereddict(ox_const_obj_t o) {
    // Immediate values such as small integers have no object header, so the type field may be read
    // only after this test.
    if (!ox_obj_is_obj(o)) {
        return false;
    }
    const ox_obj_type_t *type = static_cast<const ox_obj_base_t *>(o)->type;
    return OX_OBJ_TYPE_HAS_SLOT(type, make_new) &&
           OX_OBJ_TYPE_GET_SLOT(type, make_new) == static_cast<ox_make_new_fun_t>(dict_make_new);
}

// Must run before any lookup that adds or removes, since such a lookup changes the table itself.
// The TypeError carries no message.
void ox_ensure_not_fixed(const ox_obj_dict_t *dict) {
    if (dict->map.is_fixed) {
        ox_raise_TypeError(nullptr);
    }
}

// Reads the live count, not alloc, which also counts empty and deleted slots.
size_t ox_obj_dict_len(ox_obj_t self_in) { return dict_ptr(self_in)->map.used; }

// A missing key raises KeyError with the key itself as the argument; dict_get is the variant that
// returns a default instead.
ox_obj_t ox_obj_dict_get(ox_obj_t self_in, ox_obj_t index) {
    ox_map_elem_t *elem = ox_map_lookup(ox_obj_dict_get_map(self_in), index, OX_MAP_LOOKUP);
    if (elem == nullptr) {
        ox_raise_type_arg(&ox_type_KeyError, index);
    }
    return elem->value;
}

ox_obj_t ox_obj_dict_store(ox_obj_t self_in, ox_obj_t key, ox_obj_t value) {
    ox_ensure_not_fixed(dict_ptr(self_in));
    // The lookup returns the entry for the key, adding one if needed, and the value is written
    // straight through that pointer. The pointer is used at once and not kept, because a later
    // change to the table could move the entries.
    ox_map_lookup(ox_obj_dict_get_map(self_in), key, OX_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value = value;
    return self_in;
}

// The lookup unlinks the entry but still returns a pointer to it, which is what allows the value
// to be cleared afterwards. A null result means that the key was absent and nothing was removed.
ox_obj_t ox_obj_dict_delete(ox_obj_t self_in, ox_obj_t key) {
    ox_ensure_not_fixed(dict_ptr(self_in));
    ox_map_elem_t *elem = ox_map_lookup(ox_obj_dict_get_map(self_in), key, OX_MAP_LOOKUP_REMOVE_IF_FOUND);
    if (elem == nullptr) {
        ox_raise_type_arg(&ox_type_KeyError, key);
    }
    // The freed entry still holds the value: let it go.
    elem->value = OX_OBJ_NULL;
    return self_in;
}

// Makes a shallow copy: the slots are copied byte for byte, including empty and deleted ones, so
// nothing is rehashed and no key comparison runs. The copy keeps the source's type and ordering,
// while its keys and values are the same objects as in the source.
ox_obj_t ox_obj_dict_copy(ox_obj_t self_in) {
    ox_obj_dict_t *self = dict_ptr(self_in);
    ox_obj_dict_t *other = ox_obj_malloc(ox_obj_dict_t, self->base.type);
    ox_map_t *src = &self->map;
    ox_map_t *dst = &other->map;
    // A copy of a read-only table (a module's or a class's dict) is an
    // ordinary heap table: it must not inherit the fixed flag.
    dst->all_keys_are_qstrs = 1;
    // The destination is made a valid empty map before the table is allocated, because the
    // allocation can trigger a collection while this object is already reachable. It is also the
    // final state when the source has no table.
    dst->is_fixed = 0;
    dst->is_ordered = src->is_ordered;
    dst->used = 0;
    dst->alloc = 0;
    dst->table = nullptr;
    // Allocating may collect, and a finaliser may change the dict: the
    // table is copied as it is once the block is there, and a block that
    // no longer fits the table is given back.
    while (src->alloc > 0) {
        size_t alloc = src->alloc;
        ox_map_elem_t *table = m_new(ox_map_elem_t, alloc);
        // Comparing sizes is enough: if alloc is unchanged the block fits, and memcpy then takes
        // whatever the table holds now. If the dict grew from 4 to 8 slots during the allocation,
        // the 4-slot block is freed and the loop tries again with 8; if it shrank to 0, the loop
        // ends with an empty copy.
        if (src->alloc != alloc) {
            m_del(ox_map_elem_t, table, alloc);
            continue;
        }
        memcpy(table, src->table, alloc * sizeof(ox_map_elem_t));
        dst->table = table;
        dst->alloc = alloc;
        // Read after the allocation, together with the table contents, so that the count and the
        // key flag describe the slots that were really copied.
        dst->used = src->used;
        dst->all_keys_are_qstrs = src->all_keys_are_qstrs;
        break;
    }
    return OX_OBJ_FROM_PTR(other);
}

// A new empty dict of the given type (ordered for OrderedDict) with room
// for n entries.
static ox_obj_dict_t *dict_new_of_type(const ox_obj_type_t *type, size_t n) {
    ox_obj_dict_t *o = ox_obj_malloc(ox_obj_dict_t, type);
    ox_map_init(&o->map, n);
    // Set after ox_map_init and before the first store, because the flag decides how entries are
    // laid out in the table.
    o->map.is_ordered = type_is_ordered(type);
    return o;
}

// ---- Update -----------------------------------------------------------------

// The key a keyword argument is stored under: its interned name.
static ox_obj_t kw_key(ox_obj_t key) {
    // An interned name needs no work, and anything that is not exactly a str is passed through
    // untouched, since only a str has text to intern here.
    if (ox_obj_is_qstr(key) || !ox_obj_is_exact_type(key, &ox_type_str)) {
        return key;
    }
    size_t len;
    const char *data = ox_obj_str_get_data(key, &len);
    return OX_OBJ_NEW_QSTR(qstr_from_strn(data, len));
}

// Stores every (key, value) pair of other (if not NULL) and then every
// keyword argument of kw (if not NULL) into self. A dict given as its own
// source leaves the positional part with nothing to do: walking a table
// while storing into it would reshape it under the walk.
static void dict_update_from(ox_obj_t self_in, ox_obj_t other, const ox_map_t *kw) {
    // Checked even when there turns out to be nothing to store, so updating a read-only dict with
    // no arguments still raises TypeError.
    ox_ensure_not_fixed(dict_ptr(self_in));
    if (other != OX_OBJ_NULL && other != self_in) {
        // A native dict is walked directly by slot, which avoids building a tuple for each entry.
        // Any other object, including a dict subclass with its own constructor, is iterated and
        // must yield pairs.
        if (ox_obj_is_dict_or_ordereddict(other)) {
            ox_map_t *map = ox_obj_dict_get_map(other);
            for (size_t i = 0; i < map->alloc; i++) {
                if (ox_map_slot_is_filled(map, i)) {
                    // Key and value are both copied out before the store, because hashing or
                    // comparing in the store may run user code that reshapes the source table.
                    ox_obj_t key = map->table[i].key;
                    ox_obj_t value = map->table[i].value;
                    ox_obj_dict_store(self_in, key, value);
                }
            }
        } else {
            ox_obj_iter_buf_t iter_buf;
            ox_obj_t iter = ox_getiter(other, &iter_buf);
            ox_obj_t item;
            while ((item = ox_iternext(iter)) != OX_OBJ_STOP_ITERATION) {
                // Each item needs a buffer of its own: iter_buf still holds the state of the outer
                // iterator while the pair is being unpacked.
                ox_obj_iter_buf_t item_buf;
                ox_obj_t item_iter = ox_getiter(item, &item_buf);
                ox_obj_t key = ox_iternext(item_iter);
                // If the first element is missing, the iterator is not asked again after it has
                // finished; the stop marker is carried over into value, so one test below covers
                // items of length 0 and 1.
                ox_obj_t value = key == OX_OBJ_STOP_ITERATION ? OX_OBJ_STOP_ITERATION : ox_iternext(item_iter);
                // The third call checks that the item ends after two elements. For (1, 2) it
                // returns the stop marker and the pair is stored; for (1, 2, 3) it returns 3 and
                // ValueError is raised. Pairs stored before the bad item stay in the dict.
                if (value == OX_OBJ_STOP_ITERATION || ox_iternext(item_iter) != OX_OBJ_STOP_ITERATION) {
                    ox_raise_ValueError(OX_ERROR_TEXT("dict update sequence has wrong length"));
                }
                ox_obj_dict_store(self_in, key, value);
            }
        }
    }
    // Keywords come last, so they win over a positional entry with the same key: dict({'a': 1},
    // a=2) gives {'a': 2}.
    if (kw != nullptr) {
        for (size_t i = 0; i < kw->alloc; i++) {
            if (ox_map_slot_is_filled(kw, i)) {
                ox_obj_dict_store(self_in, kw_key(kw->table[i].key), kw->table[i].value);
            }
        }
    }
}

// Serves as make_new for both dict types and takes at most one positional argument plus any
// keywords. It starts with an empty map and lets the stores grow it.
static ox_obj_t dict_make_new(const ox_obj_type_t *type, size_t n_args, size_t n_kw, const ox_obj_t *args) {
    ox_arg_check_num_sig(n_args, n_kw, OX_OBJ_FUN_MAKE_SIG(0, 1, true));
    ox_obj_t self = OX_OBJ_FROM_PTR(dict_new_of_type(type, 0));
    if (n_args > 0 || n_kw > 0) {
        ox_map_t kw;
        // The keyword arguments follow the positional ones in args as key and value pairs, so they
        // can be viewed as a map in place, without copying. That view borrows the caller's array
        // and must not outlive this call.
        ox_map_init_fixed_table(&kw, n_kw, args + n_args);
        dict_update_from(self, n_args > 0 ? args[0] : OX_OBJ_NULL, &kw);
    }
    return self;
}

// d.update([other], **kwargs)
static ox_obj_t dict_update(size_t n_args, const ox_obj_t *args, ox_map_t *kw_args) {
    dict_update_from(args[0], n_args > 1 ? args[1] : OX_OBJ_NULL, kw_args);
    return ox_const_none;
}
static const ox_obj_fun_builtin_var_t dict_update_obj = {
    {&ox_type_fun_builtin_var}, OX_OBJ_FUN_MAKE_SIG(1, 2, true), {.kw = dict_update}};

// ---- Methods ----------------------------------------------------------------

static ox_obj_t dict_clear(ox_obj_t self_in) {
    // ox_map_clear is called on the map directly, not through a checked helper, so the read-only
    // test has to be made here.
    ox_ensure_not_fixed(dict_ptr(self_in));
    ox_map_clear(ox_obj_dict_get_map(self_in));
    return ox_const_none;
}
static OX_DEFINE_CONST_FUN_OBJ_1(dict_clear_obj, dict_clear);

static OX_DEFINE_CONST_FUN_OBJ_1(dict_copy_obj, ox_obj_dict_copy);

// dict.fromkeys(iterable, value=None): a class method, args[0] is the class.
static ox_obj_t dict_fromkeys(size_t n_args, const ox_obj_t *args) {
    auto type = static_cast<const ox_obj_type_t *>(OX_OBJ_TO_PTR(args[0]));
    ox_obj_t iterable = args[1];
    ox_obj_t value = n_args > 2 ? args[2] : ox_const_none;
    ox_obj_t self;
    // The fast path needs an exact type object whose constructor is dict_make_new. Only then is
    // the new instance known to have the native layout, so that it can be presized and filled with
    // ox_obj_dict_store.
    if (ox_obj_is_exact_type(args[0], &ox_type_type) && OX_OBJ_TYPE_HAS_SLOT(type, make_new) &&
        OX_OBJ_TYPE_GET_SLOT(type, make_new) == static_cast<ox_make_new_fun_t>(dict_make_new)) {
        // The length is only a hint for the initial size. An iterable without a length, or with
        // one that is not a positive small int, starts from 0 and the table grows as keys arrive;
        // a wrong length does no harm to the result.
        ox_obj_t len = ox_obj_len_maybe(iterable);
        size_t n = 0;
        if (len != OX_OBJ_NULL && ox_obj_is_small_int(len) && ox_obj_small_int_value(len) > 0) {
            n = static_cast<size_t>(ox_obj_small_int_value(len));
        }
        self = OX_OBJ_FROM_PTR(dict_new_of_type(type, n));
        ox_obj_iter_buf_t iter_buf;
        ox_obj_t iter = ox_getiter(iterable, &iter_buf);
        ox_obj_t key;
        while ((key = ox_iternext(iter)) != OX_OBJ_STOP_ITERATION) {
            // Every key gets the same value object, so a mutable value such as a list is shared by
            // all the entries. Repeated keys collapse into one entry.
            ox_obj_dict_store(self, key, value);
        }
    } else {
        // A class built some other way makes its own instance.
        self = ox_call_function_0(args[0]);
        ox_obj_iter_buf_t iter_buf;
        ox_obj_t iter = ox_getiter(iterable, &iter_buf);
        ox_obj_t key;
        while ((key = ox_iternext(iter)) != OX_OBJ_STOP_ITERATION) {
            // Stores through the general subscript operation, so that a subclass's own item
            // assignment is respected.
            ox_obj_subscr(self, key, value);
        }
    }
    return self;
}
static OX_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(dict_fromkeys_fun_obj, 2, 3, dict_fromkeys);
static const ox_obj_static_class_method_t dict_fromkeys_obj = {{&ox_type_classmethod},
                                                               OX_OBJ_FROM_PTR(&dict_fromkeys_fun_obj)};

// d.get(key, default=None)
static ox_obj_t dict_get(size_t n_args, const ox_obj_t *args) {
    ox_map_elem_t *elem = ox_map_lookup(ox_obj_dict_get_map(args[0]), args[1], OX_MAP_LOOKUP);
    if (elem == nullptr) {
        // The default is returned without being stored, unlike in dict_setdefault.
        return n_args > 2 ? args[2] : ox_const_none;
    }
    return elem->value;
}
static OX_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(dict_get_obj, 2, 3, dict_get);

// d.setdefault(key, default=None)
static ox_obj_t dict_setdefault(size_t n_args, const ox_obj_t *args) {
    ox_ensure_not_fixed(dict_ptr(args[0]));
    ox_map_elem_t *elem = ox_map_lookup(ox_obj_dict_get_map(args[0]), args[1], OX_MAP_LOOKUP_ADD_IF_NOT_FOUND);
    // A null value marks an entry that the lookup has just added, since a live entry never holds
    // null. This allows one lookup to do both the search and the insertion; None is a real value,
    // so an existing None is kept and not replaced by the default.
    if (elem->value == OX_OBJ_NULL) {
        elem->value = n_args > 2 ? args[2] : ox_const_none;
    }
    return elem->value;
}
static OX_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(dict_setdefault_obj, 2, 3, dict_setdefault);

// d.pop(key[, default])
static ox_obj_t dict_pop(size_t n_args, const ox_obj_t *args) {
    // Checked before the key is looked up, so a read-only dict raises TypeError even if the key is
    // absent and a default was given.
    ox_ensure_not_fixed(dict_ptr(args[0]));
    ox_map_elem_t *elem = ox_map_lookup(ox_obj_dict_get_map(args[0]), args[1], OX_MAP_LOOKUP_REMOVE_IF_FOUND);
    if (elem == nullptr) {
        if (n_args > 2) {
            return args[2];
        }
        ox_raise_type_arg(&ox_type_KeyError, args[1]);
    }
    // The removed entry still holds its value, so it is taken out first and the slot is then
    // cleared to stop the table from keeping the object alive.
    ox_obj_t value = elem->value;
    elem->value = OX_OBJ_NULL;
    return value;
}
static OX_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(dict_pop_obj, 2, 3, dict_pop);

// d.popitem(): a plain dict gives up the entry in its first filled slot, an
// ordered one its last entry.
static ox_obj_t dict_popitem(ox_obj_t self_in) {
    ox_ensure_not_fixed(dict_ptr(self_in));
    ox_map_t *map = ox_obj_dict_get_map(self_in);
    if (map->used == 0) {
        ox_raise_msg_varg(&ox_type_KeyError, OX_ERROR_TEXT("pop from empty %q"), static_cast<qstr>(OX_QSTR_dict));
    }
    size_t pos;
    if (map->is_ordered) {
        // Ordered entries fill slots 0 to used - 1 without gaps, so the last one is found without
        // a search: with used = 3 it is slot 2.
        pos = map->used - 1;
    } else {
        pos = 0;
        // This needs no bound check because used is known to be above zero, so a filled slot must
        // exist.
        while (!ox_map_slot_is_filled(map, pos)) {
            pos++;
        }
    }
    // Both handles are saved before the slot is wiped. The tuple is built only at the end, when
    // the table is consistent again, because allocating it may start a collection.
    ox_obj_t items[2] = {map->table[pos].key, map->table[pos].value};
    // A hashed table marks the slot deleted; an ordered one keeps every
    // entry past its live ones empty. The freed value is let go.
    map->table[pos].key = map->is_ordered ? OX_OBJ_NULL : OX_OBJ_SENTINEL;
    map->table[pos].value = OX_OBJ_NULL;
    // This removal edits the table directly instead of going through ox_map_lookup, so the shared
    // removal counter and the used count have to be updated by hand.
    ox_map_removal_count++;
    map->used--;
    return ox_obj_new_tuple(2, items);
}
static OX_DEFINE_CONST_FUN_OBJ_1(dict_popitem_obj, dict_popitem);

enum { ARG_move_key, ARG_move_last };
static const ox_arg_t dict_move_to_end_args[] = {
    {OX_QSTR_key, OX_ARG_REQUIRED | OX_ARG_OBJ, {.u_obj = OX_OBJ_NULL}},
    {OX_QSTR_last, OX_ARG_BOOL, {.u_bool = true}},
};

// od.move_to_end(key, last=True): moves the entry to the end (or the
// front), shifting the entries in between by one place.
static ox_obj_t dict_move_to_end(size_t n_args, const ox_obj_t *pos_args, ox_map_t *kw_args) {
    ox_obj_t self_in = pos_args[0];
    const ox_obj_type_t *type = ox_obj_get_type(self_in);
    // The type has to be tested at run time because dict and OrderedDict share one method table,
    // which makes this method reachable on a plain dict as well. The move below relies on entries
    // without gaps, which a hashed table does not have.
    if (!type_is_ordered(type)) {
        ox_raise_msg_varg(&ox_type_TypeError, OX_ERROR_TEXT("%q must be of type %q, not %q"),
                          static_cast<qstr>(OX_QSTR_self), static_cast<qstr>(OX_QSTR_OrderedDict),
                          static_cast<qstr>(type->name));
    }
    ox_arg_val_t args[OX_ARRAY_SIZE(dict_move_to_end_args)];
    // self is skipped here, as the argument table describes only key and last.
    ox_arg_parse_all(n_args - 1, pos_args + 1, kw_args, OX_ARRAY_SIZE(dict_move_to_end_args), dict_move_to_end_args,
                     args);
    ox_ensure_not_fixed(dict_ptr(self_in));
    ox_map_t *map = ox_obj_dict_get_map(self_in);
    ox_obj_t key = args[ARG_move_key].u_obj;
    ox_map_elem_t *elem = ox_map_lookup(map, key, OX_MAP_LOOKUP);
    if (elem == nullptr) {
        ox_raise_type_arg(&ox_type_KeyError, key);
    }
    // Nothing runs between the lookup and the move, so the entry's place
    // is still valid.
    size_t i = static_cast<size_t>(elem - map->table);
    // Saved by value, since the memmove overwrites the slot that elem points to.
    ox_map_elem_t moved = *elem;
    if (args[ARG_move_last].u_bool) {
        // With 5 entries and i = 1, 5 - 1 - 1 = 3 entries move from slots 2..4 to 1..3, and the
        // saved one goes into slot 4. If the entry is already last, the count is 0 and it is
        // written back in place.
        memmove(&map->table[i], &map->table[i + 1], (map->used - 1 - i) * sizeof(ox_map_elem_t));
        map->table[map->used - 1] = moved;
    } else {
        // The mirror case: with i = 3, the entries in slots 0..2 move up to 1..3 and slot 0 takes
        // the saved one. The ranges overlap in both cases, hence memmove and not memcpy.
        memmove(&map->table[1], &map->table[0], i * sizeof(ox_map_elem_t));
        map->table[0] = moved;
    }
    return ox_const_none;
}
static const ox_obj_fun_builtin_var_t dict_move_to_end_obj = {
    {&ox_type_fun_builtin_var}, OX_OBJ_FUN_MAKE_SIG(2, 3, true), {.kw = dict_move_to_end}};

// ---- Views ------------------------------------------------------------------

static ox_obj_t dict_view_new(ox_obj_t dict, ox_dict_view_kind_t kind) {
    ox_obj_dict_view_t *o = ox_obj_malloc(ox_obj_dict_view_t, &ox_type_dict_view);
    o->dict = dict;
    o->kind = kind;
    return OX_OBJ_FROM_PTR(o);
}

static ox_obj_t dict_keys(ox_obj_t self_in) { return dict_view_new(self_in, OX_DICT_VIEW_KEYS); }
static OX_DEFINE_CONST_FUN_OBJ_1(dict_keys_obj, dict_keys);
static ox_obj_t dict_values(ox_obj_t self_in) { return dict_view_new(self_in, OX_DICT_VIEW_VALUES); }
static OX_DEFINE_CONST_FUN_OBJ_1(dict_values_obj, dict_values);
static ox_obj_t dict_items(ox_obj_t self_in) { return dict_view_new(self_in, OX_DICT_VIEW_ITEMS); }
static OX_DEFINE_CONST_FUN_OBJ_1(dict_items_obj, dict_items);

// Resumes at slot cur and returns the next filled slot in the form that kind asks for. Changing
// the dict during iteration raises no error: entries may be missed or seen twice if the table is
// rebuilt, but the index is checked against the current alloc on every call.
static ox_obj_t dict_view_it_iternext(ox_obj_t self_in) {
    auto self = static_cast<ox_obj_dict_view_it_t *>(OX_OBJ_TO_PTR(self_in));
    ox_map_t *map = ox_obj_dict_get_map(self->dict);
    for (size_t i = self->cur; i < map->alloc; i++) {
        if (!ox_map_slot_is_filled(map, i)) {
            continue;
        }
        // Advanced before the result is built, because the tuple for an items view is allocated
        // and that may run other code.
        self->cur = i + 1;
        switch (self->kind) {
            case OX_DICT_VIEW_KEYS:
                return map->table[i].key;
            case OX_DICT_VIEW_VALUES:
                return map->table[i].value;
            default: {
                ox_obj_t items[2] = {map->table[i].key, map->table[i].value};
                return ox_obj_new_tuple(2, items);
            }
        }
    }
    // Remembers that the scan reached the end, so the next call does not go over the trailing
    // empty slots again. If the table has shrunk below cur, the position is left alone and never
    // moves backwards.
    if (self->cur < map->alloc) {
        self->cur = map->alloc;
    }
    return OX_OBJ_STOP_ITERATION;
}

OX_DEFINE_CONST_OBJ_TYPE(ox_type_dict_view_it, OX_QSTR_iterator, OX_TYPE_FLAG_ITER_IS_ITERNEXT, iter,
                         dict_view_it_iternext);

// Builds the iterator in the caller's buffer if one is given and on the heap otherwise. An
// iterator in the buffer is valid only as long as that buffer, so it must not be stored anywhere
// that outlives it.
static ox_obj_t dict_iter_new(ox_obj_t dict, ox_dict_view_kind_t kind, ox_obj_iter_buf_t *iter_buf) {
    ox_obj_dict_view_it_t *o = iter_buf != nullptr ? reinterpret_cast<ox_obj_dict_view_it_t *>(iter_buf)
                                                   : ox_obj_malloc(ox_obj_dict_view_it_t, &ox_type_dict_view_it);
    // Needed for the buffer case, where no allocator has filled in the type.
    o->base.type = &ox_type_dict_view_it;
    o->kind = kind;
    o->dict = dict;
    o->cur = 0;
    return OX_OBJ_FROM_PTR(o);
}

static ox_obj_t dict_view_getiter(ox_obj_t self_in, ox_obj_iter_buf_t *iter_buf) {
    auto self = static_cast<ox_obj_dict_view_t *>(OX_OBJ_TO_PTR(self_in));
    return dict_iter_new(self->dict, self->kind, iter_buf);
}

// Indexed directly by the view's kind, so the order here must match the numeric values of
// ox_dict_view_kind_t.
static const qstr dict_view_names[] = {OX_QSTR_dict_items, OX_QSTR_dict_keys, OX_QSTR_dict_values};

// Consumes the iterator and writes its items separated by commas, without any brackets: those are
// left to the caller, as dict_view_print shows.
void ox_print_repr_items(const ox_print_t *print, ox_obj_t iter) {
    bool first = true;
    ox_obj_t item;
    while ((item = ox_iternext(iter)) != OX_OBJ_STOP_ITERATION) {
        if (!first) {
            ox_print_str(print, ", ");
        }
        first = false;
        ox_obj_print_helper(print, item, PRINT_REPR);
    }
}

static void dict_view_print(const ox_print_t *print, ox_obj_t self_in, ox_print_kind_t) {
    auto self = static_cast<ox_obj_dict_view_t *>(OX_OBJ_TO_PTR(self_in));
    ox_printf(print, "%q([", dict_view_names[self->kind]);
    ox_obj_iter_buf_t iter_buf;
    ox_print_repr_items(print, dict_iter_new(self->dict, self->kind, &iter_buf));
    ox_print_str(print, "])");
}

static ox_obj_t dict_view_unary_op(ox_unary_op_t op, ox_obj_t self_in) {
    auto self = static_cast<ox_obj_dict_view_t *>(OX_OBJ_TO_PTR(self_in));
    // Taken from the dict at the time of the call, so the length and truth of a view change along
    // with its dict.
    size_t used = ox_obj_dict_get_map(self->dict)->used;
    switch (op) {
        case OX_UNARY_OP_BOOL:
            return ox_obj_new_bool(used != 0);
        case OX_UNARY_OP_LEN:
            return OX_OBJ_NEW_SMALL_INT(used);
        case OX_UNARY_OP_HASH:
            // A values view hashes by identity; keys and items views do not hash.
            if (self->kind == OX_DICT_VIEW_VALUES) {
                return ox_generic_unary_op(op, self_in);
            }
            // A null result tells the runtime that the operation is not supported.
            return OX_OBJ_NULL;
        default:
            return OX_OBJ_NULL;
    }
}

// Only a keys view answers `in` by lookup; the others leave it to the
// runtime, which iterates and compares.
static ox_obj_t dict_view_binary_op(ox_binary_op_t op, ox_obj_t lhs_in, ox_obj_t rhs_in) {
    auto self = static_cast<ox_obj_dict_view_t *>(OX_OBJ_TO_PTR(lhs_in));
    if (op == OX_BINARY_OP_CONTAINS && self->kind == OX_DICT_VIEW_KEYS) {
        return ox_obj_new_bool(ox_map_lookup(ox_obj_dict_get_map(self->dict), rhs_in, OX_MAP_LOOKUP) != nullptr);
    }
    return OX_OBJ_NULL;
}

OX_DEFINE_CONST_OBJ_TYPE(ox_type_dict_view, OX_QSTR_dict_view, OX_TYPE_FLAG_ITER_IS_GETITER, print, dict_view_print,
                         unary_op, dict_view_unary_op, binary_op, dict_view_binary_op, iter, dict_view_getiter);

// ---- Slots of dict and OrderedDict --------------------------------------------

static void dict_print(const ox_print_t *print, ox_obj_t self_in, ox_print_kind_t kind) {
    ox_obj_dict_t *self = dict_ptr(self_in);
    const char *item_separator = ", ";
    const char *key_separator = ": ";
    bool json = kind == PRINT_JSON;
    if (json) {
        // The JSON printer carries its own separators.
        auto ext = reinterpret_cast<const ox_print_ext_t *>(print);
        if (ext->item_separator != nullptr) {
            item_separator = ext->item_separator;
        }
        if (ext->key_separator != nullptr) {
            key_separator = ext->key_separator;
        }
    } else {
        kind = PRINT_REPR;
    }
    // Any type other than dict itself is printed with its name around the braces, as in
    // OrderedDict({...}). JSON has no such notation, so the braces stand alone there.
    bool wrap = !json && self->base.type != &ox_type_dict;
    if (wrap) {
        ox_printf(print, "%q(", static_cast<qstr>(self->base.type->name));
    }
    ox_print_str(print, "{");
    bool first = true;
    ox_map_t *map = &self->map;
    for (size_t i = 0; i < map->alloc; i++) {
        if (!ox_map_slot_is_filled(map, i)) {
            continue;
        }
        if (!first) {
            ox_print_str(print, item_separator);
        }
        first = false;
        // Taken into locals because printing the key may run user code that changes the table
        // before the value is printed.
        ox_obj_t key = map->table[i].key;
        ox_obj_t value = map->table[i].value;
        // JSON keys are strings: any other key is quoted.
        bool quote = json && !ox_obj_is_str(key);
        if (quote) {
            ox_print_str(print, "\"");
        }
        // The key is printed with the same kind as the dict, so in JSON the number 1 comes out as
        // "1" with the quotes added here, while a string key brings its own.
        ox_obj_print_helper(print, key, kind);
        if (quote) {
            ox_print_str(print, "\"");
        }
        ox_print_str(print, key_separator);
        ox_obj_print_helper(print, value, kind);
    }
    ox_print_str(print, "}");
    if (wrap) {
        ox_print_str(print, ")");
    }
}

static ox_obj_t dict_unary_op(ox_unary_op_t op, ox_obj_t self_in) {
    ox_map_t *map = ox_obj_dict_get_map(self_in);
    switch (op) {
        case OX_UNARY_OP_BOOL:
            return ox_obj_new_bool(map->used != 0);
        case OX_UNARY_OP_LEN:
            return OX_OBJ_NEW_SMALL_INT(map->used);
        default:
            return OX_OBJ_NULL;  // not hashable
    }
}

// Equality of two dicts of the same type. Ordered dicts are walked in step
// and must agree entry by entry, in order; plain dicts must hold the same
// keys with equal values. Keys and values are taken into locals before any
// comparison, since a comparison may change either table.
static bool dict_equal(ox_obj_t lhs_in, ox_obj_t rhs_in) {
    ox_map_t *a = ox_obj_dict_get_map(lhs_in);
    ox_map_t *b = ox_obj_dict_get_map(rhs_in);
    // The early exit is also what makes the one-way check for plain dicts sufficient: with equal
    // counts and every key of a found in b, b can have no extra keys.
    if (a->used != b->used) {
        return false;
    }
    if (type_is_ordered(ox_obj_get_type(lhs_in))) {
        size_t i = 0;
        size_t j = 0;
        for (;;) {
            // Each side skips unfilled slots on its own, so two dicts with different table sizes
            // can still match entry by entry.
            while (i < a->alloc && !ox_map_slot_is_filled(a, i)) {
                i++;
            }
            while (j < b->alloc && !ox_map_slot_is_filled(b, j)) {
                j++;
            }
            if (i >= a->alloc || j >= b->alloc) {
                // True only if both walks ended together; a comparison may have changed one table
                // since the counts were compared, so leftover entries on one side mean unequal.
                return i >= a->alloc && j >= b->alloc;
            }
            ox_obj_t ka = a->table[i].key;
            ox_obj_t va = a->table[i].value;
            ox_obj_t kb = b->table[j].key;
            ox_obj_t vb = b->table[j].value;
            if (!ox_obj_equal(ka, kb) || !ox_obj_equal(va, vb)) {
                return false;
            }
            i++;
            j++;
        }
    }
    for (size_t i = 0; i < a->alloc; i++) {
        if (!ox_map_slot_is_filled(a, i)) {
            continue;
        }
        ox_obj_t key = a->table[i].key;
        ox_obj_t value = a->table[i].value;
        ox_map_elem_t *elem = ox_map_lookup(b, key, OX_MAP_LOOKUP);
        if (elem == nullptr) {
            return false;
        }
        // Read before the comparison, as elem may no longer point into the table once user code
        // has run.
        ox_obj_t other_value = elem->value;
        if (!ox_obj_equal(value, other_value)) {
            return false;
        }
    }
    return true;
}

static ox_obj_t dict_binary_op(ox_binary_op_t op, ox_obj_t lhs_in, ox_obj_t rhs_in) {
    switch (op) {
        case OX_BINARY_OP_CONTAINS:
            return ox_obj_new_bool(ox_map_lookup(ox_obj_dict_get_map(lhs_in), rhs_in, OX_MAP_LOOKUP) != nullptr);
        case OX_BINARY_OP_EQUAL:
            // Identity is tested first, so a dict always equals itself, even if it holds a value
            // that does not equal itself, such as a NaN.
            if (lhs_in == rhs_in) {
                return ox_const_true;
            }
            if (!ox_obj_is_dict_or_ordereddict(rhs_in)) {
                // Null hands the question back to the runtime, whereas returning false would
                // settle it here.
                return OX_OBJ_NULL;
            }
            // A dict and an OrderedDict are never equal.
            if (ox_obj_get_type(lhs_in) != ox_obj_get_type(rhs_in)) {
                return ox_const_false;
            }
            return ox_obj_new_bool(dict_equal(lhs_in, rhs_in));
        case OX_BINARY_OP_OR: {
            // Working on a copy leaves the left operand unchanged and gives the result its type.
            // It also lets a read-only dict be the left operand, since the copy is not fixed; the
            // in-place form raises in that case. On a shared key the right operand's value wins.
            ox_obj_t result = ox_obj_dict_copy(lhs_in);
            dict_update_from(result, rhs_in, nullptr);
            return result;
        }
        case OX_BINARY_OP_INPLACE_OR:
            dict_update_from(lhs_in, rhs_in, nullptr);
            return lhs_in;
        default:
            return OX_OBJ_NULL;
    }
}

// One slot serves three operations, told apart by value: the sentinel means load, null means
// delete, and anything else is stored. Real values can therefore never be null or the sentinel.
static ox_obj_t dict_subscr(ox_obj_t self_in, ox_obj_t index, ox_obj_t value) {
    if (value == OX_OBJ_SENTINEL) {
        return ox_obj_dict_get(self_in, index);
    }
    if (value == OX_OBJ_NULL) {
        ox_obj_dict_delete(self_in, index);
    } else {
        ox_obj_dict_store(self_in, index, value);
    }
    return ox_const_none;
}

static ox_obj_t dict_getiter(ox_obj_t self_in, ox_obj_iter_buf_t *iter_buf) {
    // Iterating a dict yields its keys, through the same iterator as a keys view but without
    // creating the view object.
    return dict_iter_new(self_in, OX_DICT_VIEW_KEYS, iter_buf);
}

// One method table for dict and OrderedDict.
static const ox_rom_map_elem_t dict_locals_dict_table[] = {
    {OX_ROM_QSTR(OX_QSTR_clear), OX_ROM_PTR(&dict_clear_obj)},
    {OX_ROM_QSTR(OX_QSTR_copy), OX_ROM_PTR(&dict_copy_obj)},
    {OX_ROM_QSTR(OX_QSTR_fromkeys), OX_ROM_PTR(&dict_fromkeys_obj)},
    {OX_ROM_QSTR(OX_QSTR_get), OX_ROM_PTR(&dict_get_obj)},
    {OX_ROM_QSTR(OX_QSTR_items), OX_ROM_PTR(&dict_items_obj)},
    {OX_ROM_QSTR(OX_QSTR_keys), OX_ROM_PTR(&dict_keys_obj)},
    {OX_ROM_QSTR(OX_QSTR_move_to_end), OX_ROM_PTR(&dict_move_to_end_obj)},
    {OX_ROM_QSTR(OX_QSTR_pop), OX_ROM_PTR(&dict_pop_obj)},
    {OX_ROM_QSTR(OX_QSTR_popitem), OX_ROM_PTR(&dict_popitem_obj)},
    {OX_ROM_QSTR(OX_QSTR_setdefault), OX_ROM_PTR(&dict_setdefault_obj)},
    {OX_ROM_QSTR(OX_QSTR_update), OX_ROM_PTR(&dict_update_obj)},
    {OX_ROM_QSTR(OX_QSTR_values), OX_ROM_PTR(&dict_values_obj)},
    {OX_ROM_QSTR(OX_QSTR___getitem__), OX_ROM_PTR(&ox_op_getitem_obj)},
    {OX_ROM_QSTR(OX_QSTR___setitem__), OX_ROM_PTR(&ox_op_setitem_obj)},
    {OX_ROM_QSTR(OX_QSTR___delitem__), OX_ROM_PTR(&ox_op_delitem_obj)},
};
static OX_DEFINE_CONST_DICT(dict_locals_dict, dict_locals_dict_table);

// The JSON flag lets dict_print receive the JSON kind, which it handles alongside repr.
OX_DEFINE_CONST_OBJ_TYPE(ox_type_dict, OX_QSTR_dict, OX_TYPE_FLAG_PRINT_JSON, make_new, dict_make_new, print,
                         dict_print, unary_op, dict_unary_op, binary_op, dict_binary_op, subscr, dict_subscr, iter,
                         dict_getiter, locals_dict, &dict_locals_dict);

// Uses the same functions as dict; dict_make_new sees this type and switches the map to ordered.
// The parent entry makes it a subclass of dict, but the exact type comparison in dict_binary_op
// still keeps the two from being equal.
OX_DEFINE_CONST_OBJ_TYPE(ox_type_ordereddict, OX_QSTR_OrderedDict, OX_TYPE_FLAG_PRINT_JSON, make_new, dict_make_new,
                         print, dict_print, unary_op, dict_unary_op, binary_op, dict_binary_op, subscr, dict_subscr,
                         iter, dict_getiter, parent, &ox_type_dict, locals_dict, &dict_locals_dict);
