// The type type: class creation by type(name, bases, dict), calling a
// class, class attributes, the lookup of a name through a class and its
// bases, the native-base count, the subclass tests with isinstance and
// issubclass, and __build_class__ of the class statement.
#include "py/objtype.h"

#include <cstring>

#include "py/argcheck.h"
#include "py/objboundmeth.h"
#include "py/objcell.h"
#include "py/objdict.h"
#include "py/objlist.h"
#include "py/objproperty.h"
#include "py/objslice.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/oxprint.h"
#include "py/runtime.h"

static const ox_obj_type_t *as_type(ox_const_obj_t o) { return static_cast<const ox_obj_type_t *>(o); }

// The bases of a type: none, its single parent, or its tuple of parents.
static void type_get_parents(const ox_obj_type_t *type, size_t *n, const ox_obj_t **items, ox_obj_t *single) {
    if (!OX_OBJ_TYPE_HAS_SLOT(type, parent)) {
        *n = 0;
        *items = nullptr;
        return;
    }
    ox_obj_t parent = OX_OBJ_FROM_ROM(OX_OBJ_TYPE_GET_SLOT_RAW(type, parent));
    if (ox_obj_is_exact_type(parent, &ox_type_tuple)) {
        auto t = static_cast<const ox_obj_tuple_t *>(OX_OBJ_TO_PTR(parent));
        *n = t->len;
        *items = t->items;
        return;
    }
    *single = parent;
    *n = 1;
    *items = single;
}

static void type_print(const ox_print_t *print, ox_obj_t self_in, ox_print_kind_t) {
    ox_printf(print, "<class '%q'>", static_cast<qstr>(as_type(self_in)->name));
}

// ---- The class lookup ------------------------------------------------------

static bool type_has_slot_at(const ox_obj_type_t *type, size_t slot_offset) {
    uint8_t index = reinterpret_cast<const uint8_t *>(type)[slot_offset];
    if (slot_offset == OX_CLASS_LOOKUP_SLOT(iter) && (type->flags & OX_TYPE_FLAG_ITER_IS_STREAM) != 0) {
        return true;  // iterates by itself, with or without a slot
    }
    return index != 0;
}

// The classes that a walk through a hierarchy with several bases has
// reached. A class reached a second time was searched completely the first
// time (a hierarchy has no cycles, so it cannot be one the walk is still
// inside), and searching it again finds nothing new: it is skipped, which
// keeps a walk over stacked diamonds linear instead of 2^depth. The set is
// only kept once the walk meets a tuple of bases (a single chain cannot
// meet a class twice). It starts in the record and moves to the heap when
// it fills; without memory for that it stops recording and the walk
// searches again, which is only slower.
struct visited_types_t {
    bool active;
    size_t n;
    size_t alloc;
    const ox_obj_type_t **types;
    const ox_obj_type_t *inline_types[16];
};

static void visited_init(visited_types_t *visited, bool active) {
    visited->active = active;
    visited->n = 0;
    visited->alloc = OX_ARRAY_SIZE(visited->inline_types);
    visited->types = visited->inline_types;
}

// False when type was reached before in this walk.
static bool first_visit(visited_types_t *visited, const ox_obj_type_t *type) {
    if (!visited->active) {
        return true;
    }
    for (size_t i = 0; i < visited->n; i++) {
        if (visited->types[i] == type) {
            return false;
        }
    }
    if (visited->n == visited->alloc && visited->alloc <= SIZE_MAX / 2 / sizeof(void *)) {
        // The old array is left to the collector (or is the inline one).
        auto grown = static_cast<const ox_obj_type_t **>(m_malloc_maybe(visited->alloc * 2 * sizeof(void *)));
        if (grown != nullptr) {
            memcpy(grown, visited->types, visited->n * sizeof(void *));
            visited->types = grown;
            visited->alloc *= 2;
        }
    }
    if (visited->n < visited->alloc) {
        visited->types[visited->n++] = type;
    }
    return true;
}

// What the lookup answers for member, found in the locals dict of type (a
// native class when native): the converted member, or a property as it is.
static void lookup_found(class_lookup_data *lookup, const ox_obj_type_t *type, bool native, ox_obj_t member) {
    ox_obj_t *dest = lookup->dest;
    if (lookup->is_type) {
        // A native method of a native base, taken from a user class, is
        // checked for its own type when called: given the instance
        // unchecked it would read it as its record.
        const ox_obj_type_t *for_type = as_type(lookup->obj);
        if (native && type != &ox_type_object && ox_obj_type_is_instance_type(for_type) &&
            (ox_obj_get_type(member)->flags & OX_TYPE_FLAG_BUILTIN_FUN)) {
            for_type = type;
        }
        ox_convert_member_lookup(OX_OBJ_NULL, for_type, member, dest);
        return;
    }
    // Native methods and properties of a native base work on the native
    // record: they get the sub-object, never the instance (whose layout
    // they do not know).
    bool to_native =
        lookup->obj != OX_OBJ_NULL && native && type != &ox_type_object && ox_obj_is_instance(lookup->obj);
    if (ox_obj_is_exact_type(member, &ox_type_property)) {
        dest[0] = member;
        dest[1] = to_native ? ox_obj_instance_native_subobj(lookup->obj) : lookup->obj;
        return;
    }
    ox_obj_t self = lookup->obj;
    if (to_native && (ox_obj_get_type(member)->flags & OX_TYPE_FLAG_BINDS_SELF)) {
        self = ox_obj_instance_native_subobj(lookup->obj);
    }
    ox_convert_member_lookup(self, type, member, dest);
}

static void class_lookup_walk(class_lookup_data *lookup, const ox_obj_type_t *type, visited_types_t *visited) {
    ox_obj_t *dest = lookup->dest;
    for (;;) {
        if (!first_visit(visited, type)) {
            return;
        }
        bool native = !ox_obj_type_is_instance_type(type);
        // A native class that implements the special method's slot answers
        // for it (the instance dispatches to its native sub-object).
        if (lookup->slot_offset != 0 && native && type_has_slot_at(type, lookup->slot_offset)) {
            dest[0] = OX_OBJ_SENTINEL;
            return;
        }
        if (OX_OBJ_TYPE_HAS_SLOT(type, locals_dict)) {
            ox_obj_t locals = OX_OBJ_FROM_ROM(OX_OBJ_TYPE_GET_SLOT_RAW(type, locals_dict));
            ox_assert(ox_obj_is_dict_or_ordereddict(locals));
            ox_map_elem_t *elem = ox_map_lookup(ox_obj_dict_get_map(locals), OX_OBJ_NEW_QSTR(lookup->attr),
                                                OX_MAP_LOOKUP);
            if (elem != nullptr) {
                lookup_found(lookup, type, native, elem->value);
                return;
            }
        }
        // Attributes that a native base serves through its attr slot.
        if (lookup->obj != OX_OBJ_NULL && !lookup->is_type && native && type != &ox_type_object &&
            ox_obj_is_instance(lookup->obj)) {
            ox_obj_t sub = static_cast<ox_obj_instance_t *>(OX_OBJ_TO_PTR(lookup->obj))->subobj[0];
            if (sub != OX_OBJ_FROM_PTR(&ox_native_base_init_wrapper_obj)) {
                ox_load_method_maybe(sub, lookup->attr, dest);
                if (dest[0] != OX_OBJ_NULL) {
                    return;
                }
            }
        }
        ox_obj_t single;
        size_t n;
        const ox_obj_t *parents;
        type_get_parents(type, &n, &parents, &single);
        if (n == 0) {
            return;
        }
        // Every parent but the last is searched recursively (a deep
        // hierarchy is bounded by the stack check), the last in place.
        visited->active |= n > 1;
        for (size_t i = 0; i + 1 < n; i++) {
            if (parents[i] == OX_OBJ_FROM_PTR(&ox_type_object)) {
                continue;
            }
            ox_cstack_check();
            class_lookup_walk(lookup, as_type(parents[i]), visited);
            if (dest[0] != OX_OBJ_NULL) {
                return;
            }
        }
        if (parents[n - 1] == OX_OBJ_FROM_PTR(&ox_type_object)) {
            return;
        }
        type = as_type(parents[n - 1]);
    }
}

// ---- The class lookup cache ------------------------------------------------
//
// A lookup that starts at a user class whose bases form a chain of user
// classes (each with at most one base, the last with none or object) only
// searches their dicts in order, by word when every key of them is a qstr
// (no user code runs). Such a search is remembered: the classes whose dicts
// it searched, each dict's count of entries, and where it found the name
// (or that it did not). It still holds while
// - no collection has run (the records could have been freed and others
//   made at the same addresses), no key was removed from any map (see
//   ox_map_removal_count), and
// - each dict searched without success has the same count: with no removal
//   anywhere, that means it has gained no key, so it still lacks the name;
// - the slot where the name was found still holds it (the value is read
//   afresh, so a store of a new value is seen).
// A dict given to type() stays the caller's and may be changed at any time
// through it; these checks look at the dicts themselves, so they see such
// changes as well as stores through the class.

#define CLASS_CACHE_SIZE (64)  // records, in sets of two; a power of two
#define CLASS_CACHE_CHAIN (4)  // classes of a chain that a record keeps

struct class_cache_entry_t {
    const ox_obj_type_t *types[CLASS_CACHE_CHAIN];  // the dicts searched, in order
    size_t used[CLASS_CACHE_CHAIN];                 // their counts (those searched in vain)
    size_t collections;                             // gc_collection_count() when made
    size_t removals;                                // ox_map_removal_count when made
    uint16_t attr;
    uint8_t n_types;  // 0: an empty record
    uint8_t found;    // the name is in the last dict, at slot pos
    uint16_t pos;
};

static class_cache_entry_t class_cache[CLASS_CACHE_SIZE];

static inline ox_map_t *type_locals_map(const ox_obj_type_t *type) {
    return ox_obj_dict_get_map(OX_OBJ_FROM_ROM(OX_OBJ_TYPE_GET_SLOT_RAW(type, locals_dict)));
}

// The set of two records that may hold the lookup of attr from type.
static inline class_cache_entry_t *class_cache_set(const ox_obj_type_t *type, qstr attr) {
    uint32_t h = static_cast<uint32_t>((reinterpret_cast<uintptr_t>(type) >> 4) ^ (attr << 8)) * 0x9e3779b1u;
    return &class_cache[(h >> 24) & (CLASS_CACHE_SIZE - 2)];
}

// The slot of the name in the record's last dict, when the record holds for
// a lookup of attr from type; else null (and *miss false).
static inline ox_map_elem_t *class_cache_probe(const class_cache_entry_t *e, const ox_obj_type_t *type, qstr attr,
                                               bool *miss) {
    *miss = false;
    if (e->n_types == 0 || e->types[0] != type || e->attr != attr || e->removals != ox_map_removal_count ||
        e->collections != gc_collection_count()) {
        return nullptr;
    }
    size_t n_vain = e->n_types - e->found;
    for (size_t i = 0; i < n_vain; i++) {
        if (type_locals_map(e->types[i])->used != e->used[i]) {
            return nullptr;
        }
    }
    if (!e->found) {
        *miss = true;
        return nullptr;
    }
    ox_map_t *map = type_locals_map(e->types[e->n_types - 1]);
    size_t live = map->is_ordered ? map->used : map->alloc;
    if (e->pos < live && map->table[e->pos].key == OX_OBJ_NEW_QSTR(attr)) {
        return &map->table[e->pos];
    }
    return nullptr;
}

// Searches the chain from type as the walk would and remembers the answer:
// the slot found (null when the name is in none of the dicts). False, with
// nothing remembered or searched, when the classes are not such a chain.
static bool class_cache_fill(class_cache_entry_t *e, const ox_obj_type_t *type, qstr attr, ox_map_elem_t **slot) {
    const ox_obj_type_t *chain[CLASS_CACHE_CHAIN];
    size_t n = 0;
    for (const ox_obj_type_t *t = type;;) {
        if (n == CLASS_CACHE_CHAIN || !ox_obj_type_is_instance_type(t) || !OX_OBJ_TYPE_HAS_SLOT(t, locals_dict) ||
            !type_locals_map(t)->all_keys_are_qstrs) {
            return false;
        }
        chain[n++] = t;
        if (!OX_OBJ_TYPE_HAS_SLOT(t, parent)) {
            break;
        }
        ox_obj_t parent = OX_OBJ_FROM_ROM(OX_OBJ_TYPE_GET_SLOT_RAW(t, parent));
        if (parent == OX_OBJ_FROM_PTR(&ox_type_object)) {
            break;
        }
        if (!ox_obj_is_exact_type(parent, &ox_type_type)) {
            return false;  // a tuple of bases
        }
        t = as_type(parent);
    }
    // Every dict's keys are qstrs: these lookups compare words and run no
    // code, so the chain and the counts hold while they are taken.
    *slot = nullptr;
    e->n_types = 0;
    for (size_t i = 0; i < n; i++) {
        ox_map_t *map = type_locals_map(chain[i]);
        e->types[i] = chain[i];
        e->used[i] = map->used;
        ox_map_elem_t *elem = ox_map_lookup(map, OX_OBJ_NEW_QSTR(attr), OX_MAP_LOOKUP);
        if (elem != nullptr) {
            size_t pos = static_cast<size_t>(elem - map->table);
            if (pos > UINT16_MAX) {
                return false;  // not kept (the record is left empty)
            }
            *slot = elem;
            e->found = 1;
            e->pos = static_cast<uint16_t>(pos);
            e->n_types = static_cast<uint8_t>(i + 1);
            break;
        }
        if (i + 1 == n) {
            e->found = 0;
            e->n_types = static_cast<uint8_t>(n);
        }
    }
    e->attr = static_cast<uint16_t>(attr);
    e->removals = ox_map_removal_count;
    e->collections = gc_collection_count();
    return true;
}

void ox_obj_class_lookup(class_lookup_data *lookup, const ox_obj_type_t *type) {
    ox_assert(lookup->dest[0] == OX_OBJ_NULL);
    if (ox_obj_type_is_instance_type(type) && lookup->attr <= UINT16_MAX) {
        class_cache_entry_t *set = class_cache_set(type, lookup->attr);
        class_cache_entry_t *e = set;
        bool miss;
        ox_map_elem_t *slot = class_cache_probe(e, type, lookup->attr, &miss);
        if (slot == nullptr && !miss) {
            e = set + 1;
            slot = class_cache_probe(e, type, lookup->attr, &miss);
        }
        if (slot == nullptr && !miss) {
            // Neither record holds: the newer one moves to the first place
            // and the lookup is remembered in the second.
            set[1] = set[0];
            e = set;
            if (!class_cache_fill(e, type, lookup->attr, &slot)) {
                goto walk;
            }
        }
        if (slot != nullptr) {
            lookup_found(lookup, e->types[e->n_types - 1], false, slot->value);
        }
        return;
    }
walk:
    visited_types_t visited;
    visited_init(&visited, false);
    class_lookup_walk(lookup, type, &visited);
}

static size_t count_native_bases(const ox_obj_type_t *type, const ox_obj_type_t **last_native_base,
                                 visited_types_t *visited) {
    size_t count = 0;
    for (;;) {
        if (!first_visit(visited, type)) {
            return count;
        }
        if (type == &ox_type_object) {
            return count;
        }
        if (!ox_obj_type_is_instance_type(type)) {
            // A native class ends the search; reaching the same one again
            // (a diamond over one native base) is not a second base.
            if (*last_native_base == type) {
                return count;
            }
            *last_native_base = type;
            return count + 1;
        }
        ox_obj_t single;
        size_t n;
        const ox_obj_t *parents;
        type_get_parents(type, &n, &parents, &single);
        if (n == 0) {
            return count;
        }
        visited->active |= n > 1;
        for (size_t i = 0; i + 1 < n; i++) {
            ox_cstack_check();
            count += count_native_bases(as_type(parents[i]), last_native_base, visited);
        }
        type = as_type(parents[n - 1]);
    }
}

size_t ox_obj_instance_count_native_bases(const ox_obj_type_t *type, const ox_obj_type_t **last_native_base) {
    *last_native_base = nullptr;
    // A user class without bases, or with object alone: none.
    if (ox_obj_type_is_instance_type(type) &&
        (!OX_OBJ_TYPE_HAS_SLOT(type, parent) ||
         OX_OBJ_TYPE_GET_SLOT_RAW(type, parent) == static_cast<const void *>(&ox_type_object))) {
        return 0;
    }
    visited_types_t visited;
    visited_init(&visited, false);
    return count_native_bases(type, last_native_base, &visited);
}

// ---- Class creation --------------------------------------------------------

// The slot-index bytes follow each other in the order of the slot ids.
static_assert(offsetof(ox_obj_type_t, slot_index_locals_dict) - offsetof(ox_obj_type_t, slot_index_make_new) ==
              OX_SLOT_locals_dict);

void ox_obj_type_init_slots(ox_obj_type_t *type, const ox_type_slot_init_t *slots, size_t n) {
    auto index = reinterpret_cast<uint8_t *>(type) + offsetof(ox_obj_type_t, slot_index_make_new);
    for (size_t i = 0; i < n; i++) {
        index[slots[i].id] = static_cast<uint8_t>(i + 1);
        type->slots[i] = slots[i].value;
    }
}

// Whether an entry of a class dictionary makes instance attribute access
// run the property and descriptor logic.
static bool needs_special_accessors(ox_obj_t key, ox_obj_t value) {
    if (ox_obj_is_str(key) && (ox_obj_equal(key, OX_OBJ_NEW_QSTR(OX_QSTR___setattr__)) ||
                               ox_obj_equal(key, OX_OBJ_NEW_QSTR(OX_QSTR___delattr__)))) {
        return true;
    }
    if (ox_obj_is_exact_type(value, &ox_type_property)) {
        return true;
    }
    // The descriptor methods belong to the value's class: a class stored as
    // a member is not a descriptor because it has such methods itself.
    if (ox_obj_is_exact_type(value, &ox_type_type)) {
        return false;
    }
    static const uint16_t descriptor_methods[] = {OX_QSTR___get__, OX_QSTR___set__, OX_QSTR___delete__};
    for (uint16_t m : descriptor_methods) {
        ox_obj_t dest[2];
        ox_load_method_protected(value, m, dest, true);
        if (dest[0] != OX_OBJ_NULL) {
            return true;
        }
    }
    return false;
}

static ox_obj_t type_new(ox_obj_t name_in, ox_obj_t bases_in, ox_obj_t locals_in) {
    qstr name = ox_obj_str_get_qstr(name_in);
    if (!ox_obj_is_exact_type(bases_in, &ox_type_tuple) || !ox_obj_is_dict_or_ordereddict(locals_in)) {
        ox_raise_TypeError(nullptr);
    }
    // A fixed dictionary (such as the __dict__ of another class) is not
    // changed in place: the class gets a writable copy.
    if (ox_obj_dict_get_map(locals_in)->is_fixed) {
        locals_in = ox_obj_dict_copy(locals_in);
    }
    size_t n_bases;
    ox_obj_t *bases;
    ox_obj_tuple_get(bases_in, &n_bases, &bases);
    uint16_t flags = OX_TYPE_FLAG_INSTANCE_TYPE | OX_TYPE_FLAG_EQ_NOT_REFLEXIVE | OX_TYPE_FLAG_EQ_CHECKS_OTHER_TYPE |
                     OX_TYPE_FLAG_EQ_HAS_NEQ_TEST;
    for (size_t i = 0; i < n_bases; i++) {
        if (!ox_obj_is_exact_type(bases[i], &ox_type_type)) {
            ox_raise_TypeError(nullptr);
        }
        const ox_obj_type_t *t = as_type(bases[i]);
        if (!OX_OBJ_TYPE_HAS_SLOT(t, make_new)) {
            ox_raise_msg_varg(&ox_type_TypeError, OX_ERROR_TEXT("type '%q' isn't an acceptable base type"),
                              static_cast<qstr>(t->name));
        }
        // An instance of a subclass gets its native part from the base's
        // own constructor called with the base's type, so slice's refusal
        // of subclasses has to happen here.
        if (t == &ox_type_slice) {
            ox_obj_slice_raise_no_subclass();
        }
        flags |= t->flags & OX_TYPE_FLAG_HAS_SPECIAL_ACCESSORS;
    }

    // The slots: 10 fixed ones and the parent with bases. The first base's
    // protocol record is not taken over: its functions would get the
    // instance and read it as their own record, while the native data is in
    // the sub-object. The base's methods (read, write, ...) still work, as
    // the lookup binds them to the sub-object.
    const ox_type_slot_init_t slots[] = {
        {OX_SLOT_make_new, reinterpret_cast<const void *>(ox_obj_instance_make_new)},
        {OX_SLOT_print, reinterpret_cast<const void *>(ox_obj_instance_print)},
        {OX_SLOT_call, reinterpret_cast<const void *>(ox_obj_instance_call)},
        {OX_SLOT_unary_op, reinterpret_cast<const void *>(ox_obj_instance_unary_op)},
        {OX_SLOT_binary_op, reinterpret_cast<const void *>(ox_obj_instance_binary_op)},
        {OX_SLOT_attr, reinterpret_cast<const void *>(ox_obj_instance_attr)},
        {OX_SLOT_subscr, reinterpret_cast<const void *>(ox_obj_instance_subscr)},
        {OX_SLOT_iter, reinterpret_cast<const void *>(ox_obj_instance_getiter)},
        {OX_SLOT_buffer, reinterpret_cast<const void *>(ox_obj_instance_get_buffer)},
        {OX_SLOT_locals_dict, OX_OBJ_TO_PTR(locals_in)},
        // Only with bases: the single base, or the tuple of them.
        {OX_SLOT_parent, OX_OBJ_TO_PTR(n_bases == 1 ? bases[0] : bases_in)},
    };
    size_t n_slots = OX_ARRAY_SIZE(slots) - (n_bases > 0 ? 0 : 1);
    auto o = static_cast<ox_obj_type_t *>(
        ox_obj_malloc_helper(offsetof(ox_obj_type_t, slots) + n_slots * sizeof(void *), &ox_type_type));
    o->name = static_cast<uint16_t>(name);
    ox_obj_type_init_slots(o, slots, n_slots);

    // The dictionary's entries: special accessors, and the __set_name__
    // methods to call once the class exists, remembered in dictionary order
    // as (method, key) pairs. The table is read afresh at every step, since
    // the lookups may run user code.
    ox_obj_t set_names = OX_OBJ_NULL;
    ox_map_t *locals_map = ox_obj_dict_get_map(locals_in);
    for (size_t i = 0; i < locals_map->alloc; i++) {
        if (!ox_map_slot_is_filled(locals_map, i)) {
            continue;
        }
        ox_obj_t key = locals_map->table[i].key;
        ox_obj_t value = locals_map->table[i].value;
        if (needs_special_accessors(key, value)) {
            flags |= OX_TYPE_FLAG_HAS_SPECIAL_ACCESSORS;
        }
        // As with the descriptor methods, __set_name__ belongs to the
        // value's class: a class member's own __set_name__ is not called.
        if (ox_obj_is_exact_type(value, &ox_type_type)) {
            continue;
        }
        ox_obj_t dest[2];
        ox_load_method_maybe(value, OX_QSTR___set_name__, dest);
        if (dest[0] != OX_OBJ_NULL) {
            if (set_names == OX_OBJ_NULL) {
                set_names = ox_obj_new_list(0, nullptr);
            }
            ox_obj_list_append(set_names, dest[1] == OX_OBJ_NULL ? dest[0] : ox_obj_new_bound_meth(dest[0], dest[1]));
            ox_obj_list_append(set_names, key);
        }
    }
    o->flags = flags;
    // Instances are callable only with a __call__: ox_obj_is_callable
    // recognises their call slot by this.
    ox_obj_instance_call_slot = ox_obj_instance_call;

    const ox_obj_type_t *native_base = nullptr;
    size_t num_native_bases = 0;
    visited_types_t visited;
    visited_init(&visited, n_bases > 1);
    for (size_t i = 0; i < n_bases; i++) {
        num_native_bases += count_native_bases(as_type(bases[i]), &native_base, &visited);
    }
    if (num_native_bases > 1) {
        ox_raise_TypeError(OX_ERROR_TEXT("multiple bases have instance lay-out conflict"));
    }

    // A plain function as __new__ is a static method; so is a closure (a
    // __new__ that uses super() closes over __class__).
    ox_map_elem_t *elem = ox_map_lookup(locals_map, OX_OBJ_NEW_QSTR(OX_QSTR___new__), OX_MAP_LOOKUP);
    if (elem != nullptr && (ox_obj_get_type(elem->value)->name == OX_QSTR_function ||
                            ox_obj_get_type(elem->value)->name == OX_QSTR_closure)) {
        ox_obj_t fun = elem->value;
        ox_obj_t wrapped = ox_call_function_1(OX_OBJ_FROM_PTR(&ox_type_staticmethod), fun);
        elem = ox_map_lookup(locals_map, OX_OBJ_NEW_QSTR(OX_QSTR___new__), OX_MAP_LOOKUP);
        if (elem != nullptr) {
            elem->value = wrapped;
        }
    }

    // The class is made: user-class bases are now subclassed.
    for (size_t i = 0; i < n_bases; i++) {
        auto t = const_cast<ox_obj_type_t *>(as_type(bases[i]));
        if (ox_obj_type_is_instance_type(t)) {
            t->flags |= OX_TYPE_FLAG_IS_SUBCLASSED;
        }
    }

    if (set_names != OX_OBJ_NULL) {
        size_t n;
        ox_obj_t *items;
        ox_obj_get_array(set_names, &n, &items);
        for (size_t i = 0; i + 1 < n; i += 2) {
            ox_call_function_2(items[i], OX_OBJ_FROM_PTR(o), items[i + 1]);
            ox_obj_get_array(set_names, &n, &items);  // the list is ours, but re-read after user code
        }
    }
    return OX_OBJ_FROM_PTR(o);
}

// type(x) gives the class of x; type(name, bases, dict) makes a class.
static ox_obj_t type_make_new(const ox_obj_type_t *, size_t n_args, size_t n_kw, const ox_obj_t *args) {
    ox_arg_check_num_sig(n_args, n_kw, OX_OBJ_FUN_MAKE_SIG(1, 3, false));
    switch (n_args) {
        case 1:
            return OX_OBJ_FROM_PTR(ox_obj_get_type(args[0]));
        case 3:
            return type_new(args[0], args[1], args[2]);
        default:
            ox_raise_TypeError(OX_ERROR_TEXT("type takes 1 or 3 arguments"));
    }
}

// Calling a class: its make_new slot makes the instance.
static ox_obj_t type_call(ox_obj_t self_in, size_t n_args, size_t n_kw, const ox_obj_t *args) {
    const ox_obj_type_t *self = as_type(self_in);
    if (!OX_OBJ_TYPE_HAS_SLOT(self, make_new)) {
        ox_raise_msg_varg(&ox_type_TypeError, OX_ERROR_TEXT("can't create '%q' instances"),
                          static_cast<qstr>(self->name));
    }
    return OX_OBJ_TYPE_GET_SLOT(self, make_new)(self, n_args, n_kw, args);
}

// ---- Class attributes ------------------------------------------------------

static void type_attr(ox_obj_t self_in, qstr attr, ox_obj_t *dest) {
    auto self = const_cast<ox_obj_type_t *>(as_type(self_in));
    if (dest[0] == OX_OBJ_NULL) {
        if (attr == OX_QSTR___name__) {
            dest[0] = OX_OBJ_NEW_QSTR(self->name);
            return;
        }
        if (attr == OX_QSTR___dict__) {
            if (!OX_OBJ_TYPE_HAS_SLOT(self, locals_dict)) {
                dest[0] = OX_OBJ_FROM_PTR(&ox_const_empty_dict_obj);
                return;
            }
            ox_obj_t locals = OX_OBJ_FROM_ROM(OX_OBJ_TYPE_GET_SLOT_RAW(self, locals_dict));
            if (ox_obj_dict_get_map(locals)->is_fixed) {
                dest[0] = locals;
                return;
            }
            ox_obj_t copy = ox_obj_dict_copy(locals);
            ox_obj_dict_get_map(copy)->is_fixed = 1;
            dest[0] = copy;
            return;
        }
        if (attr == OX_QSTR___bases__) {
            if (self == &ox_type_object) {
                dest[0] = ox_const_empty_tuple;
                return;
            }
            if (!OX_OBJ_TYPE_HAS_SLOT(self, parent)) {
                ox_obj_t object = OX_OBJ_FROM_PTR(&ox_type_object);
                dest[0] = ox_obj_new_tuple(1, &object);
                return;
            }
            ox_obj_t parent = OX_OBJ_FROM_ROM(OX_OBJ_TYPE_GET_SLOT_RAW(self, parent));
            dest[0] = ox_obj_is_exact_type(parent, &ox_type_tuple) ? parent : ox_obj_new_tuple(1, &parent);
            return;
        }
        class_lookup_data lookup = {self_in, attr, 0, dest, true};
        ox_obj_class_lookup(&lookup, self);
        return;
    }

    // Store and delete: only user classes, whose dictionary is writable.
    if (!OX_OBJ_TYPE_HAS_SLOT(self, locals_dict) || !ox_obj_type_is_instance_type(self)) {
        return;
    }
    ox_obj_t locals = OX_OBJ_FROM_ROM(OX_OBJ_TYPE_GET_SLOT_RAW(self, locals_dict));
    ox_map_t *map = ox_obj_dict_get_map(locals);
    if (map->is_fixed) {
        return;
    }
    if (dest[1] == OX_OBJ_NULL) {
        ox_map_elem_t *elem = ox_map_lookup(map, OX_OBJ_NEW_QSTR(attr), OX_MAP_LOOKUP_REMOVE_IF_FOUND);
        if (elem != nullptr) {
            dest[0] = OX_OBJ_NULL;
        }
        return;
    }
    if (!(self->flags & OX_TYPE_FLAG_HAS_SPECIAL_ACCESSORS) &&
        needs_special_accessors(OX_OBJ_NEW_QSTR(attr), dest[1])) {
        if (self->flags & OX_TYPE_FLAG_IS_SUBCLASSED) {
            ox_raise_AttributeError(OX_ERROR_TEXT("can't add special method to already-subclassed class"));
        }
        self->flags |= OX_TYPE_FLAG_HAS_SPECIAL_ACCESSORS;
    }
    ox_map_lookup(map, OX_OBJ_NEW_QSTR(attr), OX_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value = dest[1];
    dest[0] = OX_OBJ_NULL;
}

OX_DEFINE_CONST_OBJ_TYPE(ox_type_type, OX_QSTR_type, OX_TYPE_FLAG_NONE, make_new, type_make_new, print, type_print,
                         call, type_call, attr, type_attr);

// ---- Subclass tests --------------------------------------------------------

static bool is_subclass_walk(ox_const_obj_t object, ox_const_obj_t classinfo, visited_types_t *visited) {
    for (;;) {
        if (object == classinfo) {
            return true;
        }
        if (!ox_obj_is_exact_type(object, &ox_type_type) || !first_visit(visited, as_type(object))) {
            return false;
        }
        ox_obj_t single;
        size_t n;
        const ox_obj_t *parents;
        type_get_parents(as_type(object), &n, &parents, &single);
        if (n == 0) {
            return false;
        }
        visited->active |= n > 1;
        for (size_t i = 0; i + 1 < n; i++) {
            ox_cstack_check();
            if (is_subclass_walk(parents[i], classinfo, visited)) {
                return true;
            }
        }
        object = parents[n - 1];
    }
}

bool ox_obj_is_subclass_fast(ox_const_obj_t object, ox_const_obj_t classinfo) {
    visited_types_t visited;
    visited_init(&visited, false);
    return is_subclass_walk(object, classinfo, &visited);
}

ox_obj_t ox_obj_is_subclass(ox_obj_t object, ox_obj_t classinfo) {
    size_t len;
    ox_obj_t *items;
    if (ox_obj_is_exact_type(classinfo, &ox_type_type)) {
        len = 1;
        items = &classinfo;
    } else if (ox_obj_is_exact_type(classinfo, &ox_type_tuple)) {
        ox_obj_tuple_get(classinfo, &len, &items);
    } else {
        ox_raise_TypeError(OX_ERROR_TEXT("issubclass() arg 2 must be a class or a tuple of classes"));
    }
    for (size_t i = 0; i < len; i++) {
        // Every class derives from object, though few name it as a base.
        if (items[i] == OX_OBJ_FROM_PTR(&ox_type_object) || ox_obj_is_subclass_fast(object, items[i])) {
            return ox_const_true;
        }
    }
    return ox_const_false;
}

static ox_obj_t builtin_isinstance(ox_obj_t object, ox_obj_t classinfo) {
    return ox_obj_is_subclass(OX_OBJ_FROM_PTR(ox_obj_get_type(object)), classinfo);
}
OX_DEFINE_CONST_FUN_OBJ_2(ox_builtin_isinstance_obj, builtin_isinstance);

static ox_obj_t builtin_issubclass(ox_obj_t cls, ox_obj_t classinfo) {
    if (!ox_obj_is_exact_type(cls, &ox_type_type)) {
        ox_raise_TypeError(OX_ERROR_TEXT("issubclass() arg 1 must be a class"));
    }
    return ox_obj_is_subclass(cls, classinfo);
}
OX_DEFINE_CONST_FUN_OBJ_2(ox_builtin_issubclass_obj, builtin_issubclass);

// ---- The class statement ---------------------------------------------------

static ox_obj_t builtin___build_class__(size_t n_args, const ox_obj_t *args) {
    ox_obj_t body = args[0];
    ox_obj_t name = args[1];
    ox_obj_t bases = ox_obj_new_tuple(n_args - 2, args + 2);
    // The class namespace keeps definition order (an insertion-ordered
    // table), so that the class dict, and the fields and members that
    // libraries read from it, come out in the order the body wrote them.
    ox_obj_t class_locals = ox_obj_new_dict(0);
    ox_obj_dict_get_map(class_locals)->is_ordered = 1;

    // The body runs with the new dict as its locals; the old ones come back
    // also when the body raises, so that the code around the class
    // statement does not go on storing names into the dead class dict.
    nlr_jump_callback_node_globals_locals_t node;
    ox_globals_locals_push(&node, OX_STATE_THREAD(dict_globals),
                           static_cast<ox_obj_dict_t *>(OX_OBJ_TO_PTR(class_locals)));
    ox_obj_t cell = ox_call_function_0(body);
    ox_globals_locals_pop();

    // The metaclass: type without bases, else the class of the first base.
    ox_obj_t meta = n_args == 2 ? OX_OBJ_FROM_PTR(&ox_type_type) : OX_OBJ_FROM_PTR(ox_obj_get_type(args[2]));
    ox_obj_t meta_args[3] = {name, bases, class_locals};
    ox_obj_t new_class = ox_call_function_n_kw(meta, 3, 0, meta_args);

    // A body that referred to __class__ returns its cell, for super().
    if (ox_obj_is_exact_type(cell, &ox_type_cell)) {
        ox_obj_cell_set(cell, new_class);
    }
    return new_class;
}
OX_DEFINE_CONST_FUN_OBJ_VAR(ox_builtin___build_class___obj, 2, builtin___build_class__);
