// Dicts, OrderedDicts and the dictionary views: their records and the
// interface through which the rest of the VM builds, reads and changes them.
#pragma once

#include "py/map.h"

struct ox_obj_dict_t {
    ox_obj_base_t base;
    ox_map_t map;
};

// keys(), values() and items() views: a small record that refers to the dict.
enum ox_dict_view_kind_t {
    OX_DICT_VIEW_ITEMS = 0,
    OX_DICT_VIEW_KEYS = 1,
    OX_DICT_VIEW_VALUES = 2,
};

struct ox_obj_dict_view_t {
    ox_obj_base_t base;
    ox_obj_t dict;
    ox_dict_view_kind_t kind;
};

// The iterator of a dict or view, built in the caller's iterator buffer:
// cur is the next table slot to look at.
struct ox_obj_dict_view_it_t {
    ox_obj_base_t base;
    ox_dict_view_kind_t kind;
    ox_obj_t dict;
    size_t cur;
};
static_assert(sizeof(ox_obj_dict_view_it_t) <= sizeof(ox_obj_iter_buf_t));

extern const ox_obj_type_t ox_type_ordereddict;
extern const ox_obj_type_t ox_type_dict_view;
extern const ox_obj_type_t ox_type_dict_view_it;

// A constant dict over a constant table (module and class dictionaries).
#define OX_DEFINE_CONST_DICT(dict_name, table_name) \
    const ox_obj_dict_t dict_name = {{&ox_type_dict}, {1, 1, 1, OX_ARRAY_SIZE(table_name), \
        OX_ARRAY_SIZE(table_name), \
        const_cast<ox_map_elem_t *>(reinterpret_cast<const ox_map_elem_t *>(table_name))}}

extern const ox_obj_dict_t ox_const_empty_dict_obj;

// An empty dict with room for n entries (the record given, or a new one).
void ox_obj_dict_init(ox_obj_dict_t *dict, size_t n_args);
ox_obj_t ox_obj_new_dict(size_t n_args);
size_t ox_obj_dict_len(ox_obj_t self_in);
// The value of key; KeyError with the key when absent.
ox_obj_t ox_obj_dict_get(ox_obj_t self_in, ox_obj_t index);
// Stores (or replaces) key's value; TypeError on a fixed dict. Returns self.
ox_obj_t ox_obj_dict_store(ox_obj_t self_in, ox_obj_t key, ox_obj_t value);
// Removes key; KeyError when absent, TypeError on a fixed dict. Returns self.
ox_obj_t ox_obj_dict_delete(ox_obj_t self_in, ox_obj_t key);
// A new dict of the same type with the same table, copied in one block.
// The copy is always writable; it keeps the ordered and all-qstr flags.
ox_obj_t ox_obj_dict_copy(ox_obj_t self_in);
// True for instances of any type constructed by the dict constructor
// (dict, OrderedDict and their native subclasses).
bool ox_obj_is_dict_or_ordereddict(ox_const_obj_t o);
// Raises TypeError (without text) when the dict's table is read-only.
void ox_ensure_not_fixed(const ox_obj_dict_t *dict);

// Prints the items an iterator yields in repr form, separated by ", ":
// the body of the printed form of a view and of a set.
void ox_print_repr_items(const ox_print_t *print, ox_obj_t iter);

static inline ox_map_t *ox_obj_dict_get_map(ox_obj_t dict) {
    return &static_cast<ox_obj_dict_t *>(OX_OBJ_TO_PTR(dict))->map;
}
