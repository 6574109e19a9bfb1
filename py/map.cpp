// Hash maps and sets: open addressing with linear probing, insertion-ordered
// arrays, constant tables, the qstr-key fast path and the lookup cache.
//
// Two rules keep a table sound while user code runs inside it. A lookup that
// calls a user __hash__ or __eq__ checks afterwards whether the table it was
// walking is still the map's (same table, size and count) and starts over
// if not, so it never reads a table that the user code freed or reshaped.
// A rehash fills its new table completely before the map sees it, so a
// raise in the middle leaves the map with its old table and every entry.
#include "py/map.h"

#include "py/runtime.h"

// The sizes a hashed table grows through: each about one half larger than
// the one before, mostly primes so that hashes spread well.
static const uint16_t hash_allocation_sizes[] = {
    0, 2, 4, 6, 8, 10, 12, 17, 23, 29, 37, 47, 59, 73, 97, 127, 167, 223, 293, 389, 521, 691, 919,
    1223, 1627, 2161, 3229, 4831, 7243, 10861, 16273, 24407, 36607, 54907,
};
static_assert(OX_ARRAY_SIZE(hash_allocation_sizes) == 34);

// Entries an ordered heap map grows by.
#define ORDERED_MAP_GROW_BY (4)

size_t get_hash_alloc_greater_or_equal_to(size_t x) {
    for (uint16_t size : hash_allocation_sizes) {
        if (size >= x) {
            return size;
        }
    }
    // Beyond the table: half as much again, made odd. A size that does not
    // fit saturates; allocating it then fails with MemoryError.
    size_t r;
    if (__builtin_add_overflow(x, x / 2, &r)) {
        return SIZE_MAX;
    }
    return r | 1;
}

// The hash a map uses: the stored hash of a qstr, otherwise the value of
// the object's hash (which may run user code or raise TypeError).
static size_t obj_hash(ox_obj_t key) {
    if (ox_obj_is_small_int(key)) {
        // A small int is its own hash; no call needed.
        return static_cast<size_t>(ox_obj_small_int_value(key));
    }
    ox_obj_t h = ox_unary_op(OX_UNARY_OP_HASH, key);
    if (ox_obj_is_small_int(h)) {
        return static_cast<size_t>(ox_obj_small_int_value(h));
    }
    return static_cast<size_t>(ox_obj_get_int_truncated(h));
}

static size_t map_key_hash(ox_obj_t key) {
    if (ox_obj_is_qstr(key)) {
        return qstr_hash(ox_obj_qstr_value(key));
    }
    return obj_hash(key);
}

static inline size_t next_pos(size_t pos, size_t alloc) { return pos + 1 == alloc ? 0 : pos + 1; }

// True when two different words are certainly unequal without asking their
// types: two small ints, or two qstrs (each value has one word). A probe
// along a long chain of int or interned-string keys then costs one compare
// per slot instead of a full equality test.
static inline bool words_surely_unequal(ox_obj_t a, ox_obj_t b) {
    return (ox_obj_is_small_int(a) && ox_obj_is_small_int(b)) || (ox_obj_is_qstr(a) && ox_obj_is_qstr(b));
}

// ---- Maps -------------------------------------------------------------------

void ox_map_init(ox_map_t *map, size_t n) {
    map->table = n == 0 ? nullptr : m_new0(ox_map_elem_t, n);
    map->alloc = n;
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

ox_map_t *ox_map_new(size_t n) {
    ox_map_t *map = m_new_obj(ox_map_t);
    ox_map_init(map, n);
    return map;
}

void ox_map_deinit(ox_map_t *map) {
    if (!map->is_fixed) {
        m_del(ox_map_elem_t, map->table, map->alloc);
        map->table = nullptr;
    }
    map->used = 0;
    map->alloc = 0;
}

void ox_map_free(ox_map_t *map) {
    ox_map_deinit(map);
    m_del_obj(ox_map_t, map);
}

void ox_map_clear(ox_map_t *map) {
    if (!map->is_fixed) {
        m_del(ox_map_elem_t, map->table, map->alloc);
    }
    map->alloc = 0;
    map->used = 0;
    map->table = nullptr;
    map->all_keys_are_qstrs = 1;
    map->is_fixed = 0;
}

// Grows an ordered map by ORDERED_MAP_GROW_BY zeroed entries. The new size
// is stored only once the reallocation has succeeded.
static void map_grow_ordered(ox_map_t *map) {
    size_t new_alloc = ox_checked_size_add(map->alloc, ORDERED_MAP_GROW_BY);
    ox_map_elem_t *table = m_renew(ox_map_elem_t, map->table, map->alloc, new_alloc);
    memset(table + map->alloc, 0, ORDERED_MAP_GROW_BY * sizeof(ox_map_elem_t));
    map->table = table;
    map->alloc = new_alloc;
}

// True when the map no longer is the table that a walk started on.
static inline bool map_changed(const ox_map_t *map, const ox_map_elem_t *table, size_t alloc, size_t used) {
    return map->table != table || map->alloc != alloc || map->used != used;
}

void ox_map_rehash(ox_map_t *map) {
    ox_assert(!map->is_fixed);
    if (map->is_ordered) {
        map_grow_ordered(map);
        return;
    }
    for (;;) {
        ox_map_elem_t *old_table = map->table;
        size_t old_alloc = map->alloc;
        size_t old_used = map->used;
        size_t new_alloc = get_hash_alloc_greater_or_equal_to(ox_checked_size_add(old_alloc, 1));
        // Raises MemoryError before anything changes.
        ox_map_elem_t *new_table = m_new0(ox_map_elem_t, new_alloc);
        bool all_qstrs = true;
        size_t n = 0;
        bool restart = false;
        for (size_t i = 0; i < old_alloc; i++) {
            ox_obj_t key = old_table[i].key;
            if (key == OX_OBJ_NULL || key == OX_OBJ_SENTINEL) {
                continue;
            }
            size_t hash;
            if (ox_obj_is_qstr(key)) {
                hash = qstr_hash(ox_obj_qstr_value(key));
            } else {
                all_qstrs = false;
                hash = obj_hash(key);
                if (map_changed(map, old_table, old_alloc, old_used)) {
                    // The hash function changed the map: build from its new state.
                    restart = true;
                    break;
                }
            }
            // The keys are distinct, so each goes to the first empty slot.
            size_t pos = hash % new_alloc;
            while (new_table[pos].key != OX_OBJ_NULL) {
                pos = next_pos(pos, new_alloc);
            }
            new_table[pos] = old_table[i];
            n++;
        }
        if (restart) {
            m_del(ox_map_elem_t, new_table, new_alloc);
            continue;
        }
        map->table = new_table;
        map->alloc = new_alloc;
        map->used = n;
        map->all_keys_are_qstrs = all_qstrs;
        m_del(ox_map_elem_t, old_table, old_alloc);
        return;
    }
}

// Takes a free entry for a new key: the value is NULL for the caller to set.
static ox_map_elem_t *map_store_new(ox_map_t *map, ox_map_elem_t *elem, ox_obj_t key) {
    elem->key = key;
    elem->value = OX_OBJ_NULL;
    if (!ox_obj_is_qstr(key)) {
        map->all_keys_are_qstrs = 0;
    }
    return elem;
}

// The lookup cache entry for a key: the position at which a key with these
// address bits was last found.
static inline uint8_t *map_cache_entry(ox_obj_t index) {
    return &OX_STATE_VM(map_lookup_cache)[(ox_obj_word(index) >> 2) & (OX_MAP_LOOKUP_CACHE_SIZE - 1)];
}

// The slot at the cached position when it holds the very key, else NULL.
static inline ox_map_elem_t *map_cache_probe(ox_map_t *map, ox_obj_t index, const uint8_t *cache) {
    if (map->alloc > 0) {
        size_t pos = *cache % map->alloc;
        if ((!map->is_ordered || pos < map->used) && map->table[pos].key == index) {
            return &map->table[pos];
        }
    }
    return nullptr;
}

// The lookup after a cache miss (or for a remove, which skips the cache).
static ox_map_elem_t *map_lookup_uncached(ox_map_t *map, ox_obj_t index, ox_map_lookup_kind_t lookup_kind) {
    const bool add = (lookup_kind & OX_MAP_LOOKUP_ADD_IF_NOT_FOUND) != 0;
    const bool remove = (lookup_kind & OX_MAP_LOOKUP_REMOVE_IF_FOUND) != 0;
    uint8_t *cache = map_cache_entry(index);
    bool have_hash = false;
    size_t hash = 0;
    goto search;

restart:
    // User code or a rehash changed the map: the cache may answer now.
    if (!remove) {
        if (ox_map_elem_t *elem = map_cache_probe(map, index, cache)) {
            return elem;
        }
    }

search:
    // Word comparison suffices when every key is a qstr and the key is one;
    // an exact str (not interned) is compared by text; any other key cannot
    // be in such a map.
    bool compare_full = !map->all_keys_are_qstrs;
    if (map->all_keys_are_qstrs && !ox_obj_is_qstr(index)) {
        if (ox_obj_is_exact_type(index, &ox_type_str)) {
            compare_full = true;
        } else if (!add) {
            return nullptr;
        }
    }

    if (map->is_ordered) {
        ox_map_elem_t *table = map->table;
        size_t alloc = map->alloc;
        size_t used = map->used;
        for (size_t i = 0; i < used; i++) {
            ox_obj_t key = table[i].key;
            bool match = key == index;
            if (!match && compare_full) {
                match = ox_obj_equal(key, index);
                if (map_changed(map, table, alloc, used)) {
                    goto restart;
                }
            }
            if (!match) {
                continue;
            }
            if (remove) {
                // Close the gap, keeping insertion order, and park the removed
                // value just past the live entries.
                ox_obj_t value = table[i].value;
                map->used = used - 1;
                memmove(&table[i], &table[i + 1], (used - 1 - i) * sizeof(ox_map_elem_t));
                table[used - 1].key = OX_OBJ_NULL;
                table[used - 1].value = value;
                return &table[used - 1];
            }
            *cache = static_cast<uint8_t>(i);
            return &table[i];
        }
        if (!add) {
            return nullptr;
        }
        if (map->used == map->alloc) {
            map_grow_ordered(map);
        }
        ox_map_elem_t *elem = &map->table[map->used];
        map->used++;
        return map_store_new(map, elem, index);
    }

    if (map->alloc == 0 && !add) {
        return nullptr;
    }
    if (!have_hash) {
        // Hash before touching the map; the hash function may change the map.
        ox_map_elem_t *table = map->table;
        size_t alloc = map->alloc;
        size_t used = map->used;
        hash = map_key_hash(index);
        have_hash = true;
        if (map_changed(map, table, alloc, used)) {
            goto restart;
        }
    }
    if (map->alloc == 0) {
        ox_map_rehash(map);
        goto restart;
    }

    {
        ox_map_elem_t *table = map->table;
        size_t alloc = map->alloc;
        size_t used = map->used;
        size_t start = hash % alloc;
        size_t pos = start;
        ox_map_elem_t *avail = nullptr;
        for (;;) {
            ox_map_elem_t *slot = &table[pos];
            if (slot->key == OX_OBJ_NULL) {
                // The end of the probe chain: the key is absent.
                if (!add) {
                    return nullptr;
                }
                map->used++;
                return map_store_new(map, avail != nullptr ? avail : slot, index);
            }
            if (slot->key == OX_OBJ_SENTINEL) {
                if (avail == nullptr) {
                    avail = slot;
                }
            } else {
                bool match = slot->key == index;
                if (!match && compare_full && !words_surely_unequal(slot->key, index)) {
                    match = ox_obj_equal(slot->key, index);
                    if (map_changed(map, table, alloc, used)) {
                        goto restart;
                    }
                }
                if (match) {
                    if (remove) {
                        // A deleted slot must not end the chain of a key that
                        // probed past it: only when the next slot is empty can
                        // this one become empty too.
                        map->used--;
                        slot->key = table[next_pos(pos, alloc)].key == OX_OBJ_NULL ? OX_OBJ_NULL : OX_OBJ_SENTINEL;
                    }
                    *cache = static_cast<uint8_t>(pos);
                    return slot;
                }
            }
            pos = next_pos(pos, alloc);
            if (pos == start) {
                // A whole turn without an empty slot.
                if (!add) {
                    return nullptr;
                }
                if (avail != nullptr) {
                    map->used++;
                    return map_store_new(map, avail, index);
                }
                ox_map_rehash(map);
                goto restart;
            }
        }
    }
}

ox_map_elem_t *ox_map_lookup(ox_map_t *map, ox_obj_t index, ox_map_lookup_kind_t lookup_kind) {
    // A constant table can only be looked up.
    ox_assert(!map->is_fixed || lookup_kind == OX_MAP_LOOKUP);
    // The common case, a repeated lookup of the same name, is answered here
    // without entering the full search.
    if ((lookup_kind & OX_MAP_LOOKUP_REMOVE_IF_FOUND) == 0) {
        if (ox_map_elem_t *elem = map_cache_probe(map, index, map_cache_entry(index))) {
            return elem;
        }
    }
    return map_lookup_uncached(map, index, lookup_kind);
}

// ---- Sets -------------------------------------------------------------------

void ox_set_init(ox_set_t *set, size_t n) {
    set->alloc = n;
    set->used = 0;
    set->table = m_new0(ox_obj_t, n);
}

static inline bool set_changed(const ox_set_t *set, const ox_obj_t *table, size_t alloc, size_t used) {
    return set->table != table || set->alloc != alloc || set->used != used;
}

void ox_set_rehash(ox_set_t *set) {
    for (;;) {
        ox_obj_t *old_table = set->table;
        size_t old_alloc = set->alloc;
        size_t old_used = set->used;
        size_t new_alloc = get_hash_alloc_greater_or_equal_to(ox_checked_size_add(old_alloc, 1));
        ox_obj_t *new_table = m_new0(ox_obj_t, new_alloc);
        size_t n = 0;
        bool restart = false;
        for (size_t i = 0; i < old_alloc; i++) {
            ox_obj_t member = old_table[i];
            if (member == OX_OBJ_NULL || member == OX_OBJ_SENTINEL) {
                continue;
            }
            size_t hash = obj_hash(member);
            if (set_changed(set, old_table, old_alloc, old_used)) {
                restart = true;
                break;
            }
            size_t pos = hash % new_alloc;
            while (new_table[pos] != OX_OBJ_NULL) {
                pos = next_pos(pos, new_alloc);
            }
            new_table[pos] = member;
            n++;
        }
        if (restart) {
            m_del(ox_obj_t, new_table, new_alloc);
            continue;
        }
        set->table = new_table;
        set->alloc = new_alloc;
        set->used = n;
        m_del(ox_obj_t, old_table, old_alloc);
        return;
    }
}

// Frees slot pos of a set by the same rule as a map slot.
static void set_remove_at(ox_set_t *set, size_t pos) {
    set->used--;
    set->table[pos] = set->table[next_pos(pos, set->alloc)] == OX_OBJ_NULL ? OX_OBJ_NULL : OX_OBJ_SENTINEL;
}

ox_obj_t ox_set_lookup(ox_set_t *set, ox_obj_t index, ox_map_lookup_kind_t lookup_kind) {
    const bool add = (lookup_kind & OX_MAP_LOOKUP_ADD_IF_NOT_FOUND) != 0;
    const bool remove = (lookup_kind & OX_MAP_LOOKUP_REMOVE_IF_FOUND) != 0;
    if (set->alloc == 0 && !add) {
        return OX_OBJ_NULL;
    }
    size_t hash = obj_hash(index);
restart:
    // The hash function may have emptied the set; an add grows it.
    if (set->alloc == 0) {
        if (!add) {
            return OX_OBJ_NULL;
        }
        ox_set_rehash(set);
    }
    {
        ox_obj_t *table = set->table;
        size_t alloc = set->alloc;
        size_t used = set->used;
        size_t start = hash % alloc;
        size_t pos = start;
        ox_obj_t *avail = nullptr;
        for (;;) {
            ox_obj_t elem = table[pos];
            if (elem == OX_OBJ_NULL) {
                if (!add) {
                    return OX_OBJ_NULL;
                }
                set->used++;
                *(avail != nullptr ? avail : &table[pos]) = index;
                return index;
            }
            if (elem == OX_OBJ_SENTINEL) {
                if (avail == nullptr) {
                    avail = &table[pos];
                }
            } else {
                // Identity first, as for map keys: a member is always in the
                // set that holds it, even when its type's equality is not
                // reflexive (NaN).
                bool match = elem == index;
                if (!match && !words_surely_unequal(elem, index)) {
                    match = ox_obj_equal(elem, index);
                    if (set_changed(set, table, alloc, used)) {
                        goto restart;
                    }
                }
                if (match) {
                    if (remove) {
                        set_remove_at(set, pos);
                    }
                    return elem;
                }
            }
            pos = next_pos(pos, alloc);
            if (pos == start) {
                if (!add) {
                    return OX_OBJ_NULL;
                }
                if (avail != nullptr) {
                    set->used++;
                    *avail = index;
                    return index;
                }
                ox_set_rehash(set);
                goto restart;
            }
        }
    }
}

ox_obj_t ox_set_remove_first(ox_set_t *set) {
    for (size_t pos = 0; pos < set->alloc; pos++) {
        if (ox_set_slot_is_filled(set, pos)) {
            ox_obj_t elem = set->table[pos];
            set_remove_at(set, pos);
            return elem;
        }
    }
    return OX_OBJ_NULL;
}

void ox_set_clear(ox_set_t *set) {
    m_del(ox_obj_t, set->table, set->alloc);
    set->alloc = 0;
    set->used = 0;
    set->table = nullptr;
}
