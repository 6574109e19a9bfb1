// ox_map_t and ox_set_t: open-addressing hash tables with linear probing,
// insertion-ordered arrays, constant tables and the qstr-key fast path.
#pragma once

#include "py/obj.h"

struct ox_map_elem_t {
    ox_obj_t key;
    ox_obj_t value;
};

struct ox_rom_map_elem_t {
    ox_rom_obj_t key;
    ox_rom_obj_t value;
};

struct ox_map_t {
    size_t all_keys_are_qstrs : 1;
    size_t is_fixed : 1;
    size_t is_ordered : 1;
    size_t used : (8 * sizeof(size_t) - 3);
    size_t alloc;
    ox_map_elem_t *table;
};
static_assert(sizeof(ox_map_t) == 3 * sizeof(void *));

struct ox_set_t {
    size_t alloc;
    size_t used;
    ox_obj_t *table;
};

enum ox_map_lookup_kind_t {
    OX_MAP_LOOKUP = 0,
    OX_MAP_LOOKUP_ADD_IF_NOT_FOUND = 1,
    OX_MAP_LOOKUP_REMOVE_IF_FOUND = 2,
    OX_MAP_LOOKUP_ADD_IF_NOT_FOUND_OR_REMOVE_IF_FOUND = 3,
};

// A constant table: all three flags set, used = alloc = the row count.
#define OX_DEFINE_CONST_MAP(map_name, table_name) \
    const ox_map_t map_name = {1, 1, 1, OX_ARRAY_SIZE(table_name), OX_ARRAY_SIZE(table_name), \
                               const_cast<ox_map_elem_t *>(reinterpret_cast<const ox_map_elem_t *>(table_name))}

static inline bool ox_map_slot_is_filled(const ox_map_t *map, size_t pos) {
    return map->table[pos].key != OX_OBJ_NULL && map->table[pos].key != OX_OBJ_SENTINEL;
}
static inline bool ox_set_slot_is_filled(const ox_set_t *set, size_t pos) {
    return set->table[pos] != OX_OBJ_NULL && set->table[pos] != OX_OBJ_SENTINEL;
}

// Counts the removals of keys from any map or set (a remove, a clear, a
// deinit, a dict's popitem). A map whose `used` is unchanged has gained no
// key while this count stands still, so a lookup that missed still misses
// (the class lookup cache relies on this).
extern size_t ox_map_removal_count;

// The first size of the hashed-table size table that is >= x; beyond the
// table x + x/2, made odd.
size_t ox_map_table_size_at_least(size_t x);

// An empty hashed map with n zeroed slots (qstr flag set).
void ox_map_init(ox_map_t *map, size_t n);
// Wraps a caller's array of n key/value pairs as a constant ordered map.
void ox_map_init_fixed_table(ox_map_t *map, size_t n, const ox_obj_t *table);
ox_map_t *ox_map_new(size_t n);
// Frees the table (unless fixed); the flags stay as they were.
void ox_map_deinit(ox_map_t *map);
void ox_map_free(ox_map_t *map);
// The entry of key index, or NULL. An add returns the new entry with value
// NULL for the caller to store; a remove returns an entry that still holds
// the removed value (its key must not be read). Constant maps accept only
// OX_MAP_LOOKUP. Hashing or comparing keys may run user code and raise;
// the map is then unchanged.
ox_map_elem_t *ox_map_lookup(ox_map_t *map, ox_obj_t index, ox_map_lookup_kind_t lookup_kind);
// Frees the table and leaves an empty map that is not fixed.
void ox_map_clear(ox_map_t *map);

void ox_set_init(ox_set_t *set, size_t n);
// Kind bit 0 adds, bit 1 removes (kind 3 toggles). Returns the member found,
// added or removed, or NULL.
ox_obj_t ox_set_lookup(ox_set_t *set, ox_obj_t index, ox_map_lookup_kind_t lookup_kind);
// Removes and returns the member in the lowest slot, or NULL when empty.
ox_obj_t ox_set_remove_first(ox_set_t *set);
void ox_set_clear(ox_set_t *set);
