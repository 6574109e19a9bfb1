// PLACEHOLDER maps: every table is searched linearly; replaced by the
// hashed implementation.
#include "py/map.h"

#include "py/runtime.h"

size_t get_hash_alloc_greater_or_equal_to(size_t x) { return x; }

void ox_map_init(ox_map_t *map, size_t n) {
    map->alloc = n;
    map->table = n ? m_new0(ox_map_elem_t, n) : nullptr;
    map->used = 0;
    map->all_keys_are_qstrs = 1;
    map->is_fixed = 0;
    map->is_ordered = 0;
}

void ox_map_init_fixed_table(ox_map_t *map, size_t n, const ox_obj_t *table) {
    map->alloc = n;
    map->used = n;
    map->all_keys_are_qstrs = 1;
    map->is_fixed = 1;
    map->is_ordered = 1;
    map->table = reinterpret_cast<ox_map_elem_t *>(const_cast<ox_obj_t *>(table));
}

void ox_map_deinit(ox_map_t *map) {
    if (!map->is_fixed) {
        m_free(map->table);
    }
    map->used = map->alloc = 0;
}

void ox_map_clear(ox_map_t *map) {
    ox_map_deinit(map);
    map->table = nullptr;
    map->all_keys_are_qstrs = 1;
    map->is_fixed = 0;
}

void ox_map_rehash(ox_map_t *) {}

ox_map_elem_t *ox_map_lookup(ox_map_t *map, ox_obj_t index, ox_map_lookup_kind_t kind) {
    for (size_t i = 0; i < map->alloc; i++) {
        ox_obj_t k = map->table[i].key;
        if (k != OX_OBJ_NULL && k != OX_OBJ_SENTINEL && (k == index || ox_obj_equal(k, index))) {
            if (kind & OX_MAP_LOOKUP_REMOVE_IF_FOUND) {
                map->table[i].key = OX_OBJ_SENTINEL;
                map->used--;
            }
            return &map->table[i];
        }
    }
    if (!(kind & OX_MAP_LOOKUP_ADD_IF_NOT_FOUND)) {
        return nullptr;
    }
    for (size_t i = 0; i < map->alloc; i++) {
        if (map->table[i].key == OX_OBJ_NULL || map->table[i].key == OX_OBJ_SENTINEL) {
            map->table[i].key = index;
            map->table[i].value = OX_OBJ_NULL;
            map->used++;
            return &map->table[i];
        }
    }
    size_t n = map->alloc + 4;
    map->table = m_renew(ox_map_elem_t, map->table, map->alloc, n);
    for (size_t i = map->alloc; i < n; i++) {
        map->table[i].key = map->table[i].value = OX_OBJ_NULL;
    }
    ox_map_elem_t *e = &map->table[map->alloc];
    map->alloc = n;
    e->key = index;
    e->value = OX_OBJ_NULL;
    map->used++;
    return e;
}
