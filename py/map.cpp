// Hash maps and sets: open addressing with linear probing, insertion-ordered
// arrays, constant tables, the qstr-key fast path and the lookup cache. One
// probe and one rehash serve both; they differ only in their slots (a map
// slot is a key and a value, a set slot the member itself).
//
// Two rules keep a table sound while user code runs inside it. A lookup that
// calls a user __hash__ or __eq__ checks afterwards whether the table it was
// walking is still the container's (same table, size and count) and starts
// over if not, so it never reads a table that the user code freed or
// reshaped. A rehash fills its new table completely before the container
// sees it, so a raise in the middle leaves the old table and every entry.
//
// Restarts are bounded, so that user code which changes the table every
// time it runs cannot keep a lookup or a rehash going for ever: after
// TABLE_RESTARTS_MAX restarts a lookup finishes on the table as it stands,
// comparing keys by identity only (no more user code runs), and a rehash
// gives up with RuntimeError, leaving the container as it is.
#include "py/map.h"

#include <type_traits>

#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/runtime.h"

// The sizes a hashed table grows through: each about one half larger than
// the one before, mostly primes so that hashes spread well.
static const uint16_t hash_allocation_sizes[] = {
    0, 2, 4, 6, 8, 10, 12, 17, 23, 29, 37, 47, 59, 73, 97, 127, 167, 223, 293, 389, 521, 691, 919,
    1223, 1627, 2161, 3229, 4831, 7243, 10861, 16273, 24407, 36607, 54907,
};
static_assert(OX_ARRAY_SIZE(hash_allocation_sizes) == 34);

size_t ox_map_removal_count;

// Entries an ordered heap map grows by.
#define ORDERED_MAP_GROW_BY (4)

size_t ox_map_table_size_at_least(size_t x) {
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

// The hash of an object that is not a qstr: a small int is its own hash,
// anything else asks its type (which may run user code or raise TypeError).
static size_t obj_hash(ox_obj_t key) {
    if (ox_obj_is_small_int(key)) {
        return static_cast<size_t>(ox_obj_small_int_value(key));
    }
    ox_obj_t h = ox_unary_op(OX_UNARY_OP_HASH, key);
    if (ox_obj_is_small_int(h)) {
        return static_cast<size_t>(ox_obj_small_int_value(h));
    }
    return static_cast<size_t>(ox_obj_get_int_truncated(h));
}

// The hash of a key: a qstr's stored hash without a call, else obj_hash.
static inline size_t key_hash(ox_obj_t key) {
    if (ox_obj_is_qstr(key)) {
        return qstr_hash_inline(ox_obj_qstr_value(key));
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

// What an equality test of two keys would answer, where it can be told
// without running any type's code: equal, unequal, or not known here.
enum cheap_equal_t {
    CHEAP_UNEQUAL,
    CHEAP_EQUAL,
    CHEAP_UNKNOWN,
};

// The hash of text (a qstr or an exact str record) as stored with it.
static inline size_t text_hash(ox_obj_t o) {
    if (ox_obj_is_qstr(o)) {
        return qstr_hash_inline(ox_obj_qstr_value(o));
    }
    size_t h = ox_str_stored_hash(static_cast<const ox_obj_str_t *>(OX_OBJ_TO_PTR(o)));
    return h != 0 ? h : ox_obj_str_get_hash(o);
}

// Two values compared as keys compare them: small ints and qstrs by their
// word, two texts by their stored hashes first and then their bytes (never
// a call through the types). Anything else is not known here.
static inline cheap_equal_t cheap_equal_value(ox_obj_t a, ox_obj_t b) {
    if (a == b) {
        // One word: equal for the values that equal themselves; a float
        // NaN, say, does not, so other types decide.
        return ox_obj_is_small_int(a) || ox_obj_is_str(a) ? CHEAP_EQUAL : CHEAP_UNKNOWN;
    }
    if (words_surely_unequal(a, b)) {
        return CHEAP_UNEQUAL;
    }
    if (ox_obj_is_str(a) && ox_obj_is_str(b)) {
        return text_hash(a) == text_hash(b) && ox_obj_str_equal(a, b) ? CHEAP_EQUAL : CHEAP_UNEQUAL;
    }
    return CHEAP_UNKNOWN;
}

// The same for a key in the table and the key looked up, also for two
// tuples whose items are such values (a word pair as a key). Items compare in
// order as tuple equality compares them; the first item that cannot be told
// here hands the whole comparison to the types, which then run exactly the
// code they would have run.
static cheap_equal_t cheap_equal(ox_obj_t key, ox_obj_t index) {
    cheap_equal_t c = cheap_equal_value(key, index);
    if (c != CHEAP_UNKNOWN || !ox_obj_is_exact_type(key, &ox_type_tuple) ||
        !ox_obj_is_exact_type(index, &ox_type_tuple)) {
        return c;
    }
    const ox_obj_tuple_t *a = static_cast<const ox_obj_tuple_t *>(OX_OBJ_TO_PTR(key));
    const ox_obj_tuple_t *b = static_cast<const ox_obj_tuple_t *>(OX_OBJ_TO_PTR(index));
    if (a->len != b->len) {
        return CHEAP_UNEQUAL;
    }
    for (size_t i = 0; i < a->len; i++) {
        c = cheap_equal_value(a->items[i], b->items[i]);
        if (c != CHEAP_EQUAL) {
            return c;
        }
    }
    return CHEAP_EQUAL;
}

// The key a lookup looks for, with what each probe compares first: its text
// hash when it is text, the hashes of its items when it is a short tuple of
// texts. Worked out once per lookup, so that a probe along a long chain
// (string hashes have 8 bits, and a tuple hashes to the sum of its items')
// rejects most keys with a load and a compare.
#define PROBE_TUPLE_ITEMS_MAX (4)

enum : uint8_t {
    PROBE_KEY_OTHER,
    PROBE_KEY_TEXT,
    PROBE_KEY_TEXT_TUPLE,
};

struct probe_key_t {
    ox_obj_t obj;
    uint8_t kind;
    uint8_t n_items;
    uint8_t hashes[PROBE_TUPLE_ITEMS_MAX];  // the text's, or each item's
};

static void probe_key_init(probe_key_t *k, ox_obj_t obj) {
    k->obj = obj;
    k->kind = PROBE_KEY_OTHER;
    k->n_items = 0;
    if (ox_obj_is_str(obj)) {
        k->kind = PROBE_KEY_TEXT;
        k->hashes[0] = static_cast<uint8_t>(text_hash(obj));
    } else if (ox_obj_is_exact_type(obj, &ox_type_tuple)) {
        const ox_obj_tuple_t *t = static_cast<const ox_obj_tuple_t *>(OX_OBJ_TO_PTR(obj));
        if (t->len == 0 || t->len > PROBE_TUPLE_ITEMS_MAX) {
            return;
        }
        for (size_t i = 0; i < t->len; i++) {
            if (!ox_obj_is_str(t->items[i])) {
                return;
            }
            k->hashes[i] = static_cast<uint8_t>(text_hash(t->items[i]));
        }
        k->kind = PROBE_KEY_TEXT_TUPLE;
        k->n_items = static_cast<uint8_t>(t->len);
    }
}

// A text key against a text looked up whose hash is known.
static inline bool text_matches(ox_obj_t key, ox_obj_t text, size_t hash) {
    if (ox_obj_is_qstr(key) && ox_obj_is_qstr(text)) {
        return false;  // two different words
    }
    return text_hash(key) == hash && ox_obj_str_equal(key, text);
}

static_assert(OX_STR_HASH_MASK <= 0xff, "a text hash fits the byte of a probe key");

// True when a text value is certainly not the text whose hash and word are
// given: two different qstrs, a qstr or a heap str whose stored hash
// differs. The probe loop asks this inline; everything else goes to
// keys_match.
static inline bool text_surely_other(ox_obj_t key, ox_obj_t text, uint8_t hash) {
    if (ox_obj_is_qstr(key)) {
        return ox_obj_is_qstr(text) || qstr_hash_inline(ox_obj_qstr_value(key)) != hash;
    }
    if (!ox_obj_is_exact_type(key, &ox_type_str)) {
        return false;
    }
    size_t h = ox_str_stored_hash(static_cast<const ox_obj_str_t *>(OX_OBJ_TO_PTR(key)));
    return h != 0 && h != hash;
}

// Most keys along a chain differ from the key looked up in their first text:
// they are passed over here without a call.
static inline bool key_surely_other(ox_obj_t key, const probe_key_t &k) {
    if (k.kind == PROBE_KEY_TEXT) {
        return text_surely_other(key, k.obj, k.hashes[0]);
    }
    if (k.kind == PROBE_KEY_TEXT_TUPLE && ox_obj_is_exact_type(key, &ox_type_tuple)) {
        const ox_obj_tuple_t *a = static_cast<const ox_obj_tuple_t *>(OX_OBJ_TO_PTR(key));
        const ox_obj_tuple_t *b = static_cast<const ox_obj_tuple_t *>(OX_OBJ_TO_PTR(k.obj));
        return a->len != b->len ||
               (a->items[0] != b->items[0] && text_surely_other(a->items[0], b->items[0], k.hashes[0]));
    }
    return false;
}

// Whether a key in the table that is not the very key looked up equals it:
// what can be told without a call, then the types' equality, which may run
// user code (*called says so). Callers test identity first (a key is always
// found in the table that holds it, even when its type's equality is not
// reflexive, NaN) and pass over keys that key_surely_other rejects.
static bool keys_match(ox_obj_t key, const probe_key_t &k, bool *called) {
    if (k.kind == PROBE_KEY_TEXT) {
        if (ox_obj_is_str(key)) {
            return text_matches(key, k.obj, k.hashes[0]);
        }
    } else if (k.kind == PROBE_KEY_TEXT_TUPLE && ox_obj_is_exact_type(key, &ox_type_tuple)) {
        const ox_obj_tuple_t *a = static_cast<const ox_obj_tuple_t *>(OX_OBJ_TO_PTR(key));
        const ox_obj_tuple_t *b = static_cast<const ox_obj_tuple_t *>(OX_OBJ_TO_PTR(k.obj));
        if (a->len != b->len) {
            return false;
        }
        // The stored hashes of the leading text items first: one that
        // differs settles it before any bytes are compared (texts compare
        // without running any code, so the order of the items does not
        // matter among them).
        for (size_t j = 0; j < a->len; j++) {
            ox_obj_t item = a->items[j];
            if (item == b->items[j]) {
                continue;
            }
            if (!ox_obj_is_str(item)) {
                break;
            }
            if ((ox_obj_is_qstr(item) && ox_obj_is_qstr(b->items[j])) || text_hash(item) != k.hashes[j]) {
                return false;
            }
        }
        size_t i = 0;
        for (; i < a->len; i++) {
            ox_obj_t item = a->items[i];
            if (item == b->items[i]) {
                continue;
            }
            if (!ox_obj_is_str(item)) {
                break;  // the types decide from here
            }
            if (!text_matches(item, b->items[i], k.hashes[i])) {
                return false;
            }
        }
        if (i == a->len) {
            return true;
        }
    }
    cheap_equal_t c = cheap_equal(key, k.obj);
    if (c != CHEAP_UNKNOWN) {
        return c == CHEAP_EQUAL;
    }
    *called = true;
    return ox_obj_equal(key, k.obj);
}

// True when a key in the table that is not the very key looked up needs the
// closer look of keys_match: full comparison is in force and the quick tests
// do not already reject it.
static inline bool needs_closer_look(ox_obj_t key, const probe_key_t &k, bool compare_full) {
    return compare_full && !words_surely_unequal(key, k.obj) && !key_surely_other(key, k);
}

// ---- The table walk shared by maps and sets ---------------------------------

// How often a lookup or a rehash starts over because user code changed the
// table, before it stops waiting for the table to hold still.
#define TABLE_RESTARTS_MAX (16)

static inline ox_obj_t slot_key(const ox_map_elem_t &slot) { return slot.key; }
static inline ox_obj_t slot_key(ox_obj_t slot) { return slot; }
static inline void slot_set_key(ox_map_elem_t &slot, ox_obj_t key) { slot.key = key; }
static inline void slot_set_key(ox_obj_t &slot, ox_obj_t key) { slot = key; }

// The probe's quick rejection along a chain of keys, for a key looked up
// that is text or a short tuple of texts: passes over the keys that are
// certainly others, by the same rules as needs_closer_look, and also over
// keys of the built-in immediate kinds (small ints, floats, None and the
// booleans), which never equal a text or a tuple. It stops at NULL,
// SENTINEL, the very key and any key that needs a closer look, and returns
// false when it came round to start instead.
template <typename Slot>
static inline bool skip_surely_other(const Slot *table, size_t alloc, size_t start, size_t *pos_io,
                                     const probe_key_t &k) {
    const ox_uint_t sentinel = ox_obj_word(OX_OBJ_SENTINEL);
    const uint8_t hash = k.hashes[0];
    size_t pos = *pos_io;
    if (k.kind == PROBE_KEY_TEXT) {
        const ox_obj_t text = k.obj;
        for (;;) {
            ox_obj_t key = slot_key(table[pos]);
            ox_uint_t w = ox_obj_word(key);
            bool other;
            if ((w & 3) == 0) {
                // (The very key, a str, stops at its own stored hash.)
                if (w <= sentinel || static_cast<const ox_obj_base_t *>(key)->type != &ox_type_str) {
                    break;
                }
                size_t h = ox_str_stored_hash(static_cast<const ox_obj_str_t *>(OX_OBJ_TO_PTR(key)));
                other = h != 0 && h != hash;
            } else {
                other = !ox_obj_is_qstr(key) || (key != text && text_surely_other(key, text, hash));
            }
            if (!other) {
                break;
            }
            pos = next_pos(pos, alloc);
            if (pos == start) {
                return false;
            }
        }
    } else {
        const ox_obj_tuple_t *b = static_cast<const ox_obj_tuple_t *>(OX_OBJ_TO_PTR(k.obj));
        const size_t len = b->len;
        const ox_obj_t b0 = b->items[0];
        const bool b0_is_qstr = ox_obj_is_qstr(b0);
        for (;;) {
            ox_obj_t key = slot_key(table[pos]);
            ox_uint_t w = ox_obj_word(key);
            if ((w & 3) == 0) {
                // (The very key stops at its first item.)
                if (w <= sentinel || static_cast<const ox_obj_base_t *>(key)->type != &ox_type_tuple) {
                    break;
                }
                const ox_obj_tuple_t *a = static_cast<const ox_obj_tuple_t *>(OX_OBJ_TO_PTR(key));
                if (a->len == len) {
                    ox_obj_t a0 = a->items[0];
                    if (a0 == b0) {
                        break;
                    }
                    // text_surely_other(a0, b0, hash) with b0's kind known.
                    if (ox_obj_is_qstr(a0)) {
                        if (!b0_is_qstr && qstr_hash_inline(ox_obj_qstr_value(a0)) == hash) {
                            break;
                        }
                    } else {
                        if (!ox_obj_is_exact_type(a0, &ox_type_str)) {
                            break;
                        }
                        size_t h = ox_str_stored_hash(static_cast<const ox_obj_str_t *>(OX_OBJ_TO_PTR(a0)));
                        if (h == 0 || h == hash) {
                            break;
                        }
                    }
                }
            }
            pos = next_pos(pos, alloc);
            if (pos == start) {
                return false;
            }
        }
    }
    *pos_io = pos;
    return true;
}

// A container's table as a walk found it.
template <typename Slot>
struct table_state_t {
    Slot *table;
    size_t alloc;
    size_t used;
};

static inline table_state_t<ox_map_elem_t> table_of(const ox_map_t *map) { return {map->table, map->alloc, map->used}; }
static inline table_state_t<ox_obj_t> table_of(const ox_set_t *set) { return {set->table, set->alloc, set->used}; }

// True when the container no longer has the table that a walk started on.
template <typename Container, typename Slot>
static inline bool table_changed(const Container *c, const table_state_t<Slot> &walk) {
    return c->table != walk.table || c->alloc != walk.alloc || c->used != walk.used;
}

static inline void table_install(ox_map_t *map, ox_map_elem_t *table, size_t alloc, size_t used, bool all_qstrs) {
    map->table = table;
    map->alloc = alloc;
    map->used = used;
    map->all_keys_are_qstrs = all_qstrs;
}

static inline void table_install(ox_set_t *set, ox_obj_t *table, size_t alloc, size_t used, bool all_qstrs) {
    (void)all_qstrs;
    set->table = table;
    set->alloc = alloc;
    set->used = used;
}

// Grows a hashed table to the next size. The hashes of keys that are not
// qstrs may run user code: when it changed the container, the new table is
// dropped and built again from the container's new state.
template <typename Container>
static void table_rehash(Container *c, ox_rom_error_text_t changed_text) {
    using Slot = std::remove_reference_t<decltype(c->table[0])>;
    for (unsigned restarts = 0;; restarts++) {
        if (restarts > TABLE_RESTARTS_MAX) {
            ox_raise_msg(&ox_type_RuntimeError, changed_text);
        }
        table_state_t<Slot> old = table_of(c);
        size_t new_alloc = ox_map_table_size_at_least(ox_checked_size_add(old.alloc, 1));
        // Raises MemoryError before anything changes. A finaliser run by the
        // allocation may change the container too.
        Slot *new_table = m_new0(Slot, new_alloc);
        bool changed = table_changed(c, old);
        if (old.alloc == 0 && !changed) {
            // The first table (an instance's first member): nothing to move.
            table_install(c, new_table, new_alloc, 0, true);
            return;
        }
        bool all_qstrs = true;
        size_t n = 0;
        for (size_t i = 0; i < old.alloc && !changed; i++) {
            ox_obj_t key = slot_key(old.table[i]);
            if (key == OX_OBJ_NULL || key == OX_OBJ_SENTINEL) {
                continue;
            }
            size_t hash = key_hash(key);
            if (!ox_obj_is_qstr(key)) {
                all_qstrs = false;
                changed = table_changed(c, old);
                if (changed) {
                    break;
                }
            }
            // The keys are distinct, so each goes to the first empty slot.
            size_t pos = hash % new_alloc;
            while (slot_key(new_table[pos]) != OX_OBJ_NULL) {
                pos = next_pos(pos, new_alloc);
            }
            new_table[pos] = old.table[i];
            n++;
        }
        if (changed) {
            m_del(Slot, new_table, new_alloc);
            continue;
        }
        table_install(c, new_table, new_alloc, n, all_qstrs);
        m_del(Slot, old.table, old.alloc);
        return;
    }
}

enum table_probe_t {
    PROBE_FOUND,    // the slot holds the key
    PROBE_FREE,     // the key is absent; the slot is where it goes
    PROBE_FULL,     // the key is absent and no slot is free
    PROBE_CHANGED,  // user code changed the table: start over
};

// Walks the probe chain of hash for index in the container's table (which
// has slots). Keys are compared by identity and, when compare_full, by
// equality, which may run user code. A free slot is the first deleted slot
// of the chain, else the empty slot that ends it.
template <typename Container, typename Slot>
static table_probe_t table_probe(Container *c, const probe_key_t &index, size_t hash, bool compare_full,
                                 Slot **slot_out) {
    const table_state_t<Slot> walk = table_of(c);
    size_t start = hash % walk.alloc;
    size_t pos = start;
    Slot *avail = nullptr;
    // A small int differs from every other small int: a run of them (dense
    // ints) is passed over a word at a time.
    const bool small_int_key = ox_obj_is_small_int(index.obj);
    const bool skip_texts = compare_full && (index.kind == PROBE_KEY_TEXT || index.kind == PROBE_KEY_TEXT_TUPLE);
    for (;;) {
        if (small_int_key) {
            // Up to the end of the table, then from slot 0 up to the start.
            bool turned = false;
            bool wrapped = pos < start;
            for (;;) {
                size_t limit = wrapped ? start : walk.alloc;
                // Four slots a step while all four are other small ints.
                if (limit - pos >= 4) {
                    const ox_uint_t want = ox_obj_word(index.obj);
                    const Slot *q = &walk.table[pos];
                    const Slot *const q_last = &walk.table[limit - 4];
                    do {
                        ox_uint_t k0 = ox_obj_word(slot_key(q[0])), k1 = ox_obj_word(slot_key(q[1]));
                        ox_uint_t k2 = ox_obj_word(slot_key(q[2])), k3 = ox_obj_word(slot_key(q[3]));
                        if ((k0 & k1 & k2 & k3 & 1) == 0 || k0 == want || k1 == want || k2 == want ||
                            k3 == want) {
                            break;
                        }
                        q += 4;
                    } while (q <= q_last);
                    pos = static_cast<size_t>(q - walk.table);
                }
                while (pos < limit) {
                    ox_obj_t k = slot_key(walk.table[pos]);
                    if (k == index.obj || !ox_obj_is_small_int(k)) {
                        break;
                    }
                    pos++;
                }
                if (pos < limit) {
                    break;
                }
                if (wrapped) {
                    turned = true;
                    break;
                }
                wrapped = true;
                pos = 0;
                if (start == 0) {
                    turned = true;
                    break;
                }
            }
            if (turned) {
                // A whole turn without an empty slot.
                if (avail != nullptr) {
                    *slot_out = avail;
                    return PROBE_FREE;
                }
                return PROBE_FULL;
            }
        }
        if (skip_texts && !skip_surely_other(walk.table, walk.alloc, start, &pos, index)) {
            // A whole turn without an empty slot.
            if (avail != nullptr) {
                *slot_out = avail;
                return PROBE_FREE;
            }
            return PROBE_FULL;
        }
        Slot *slot = &walk.table[pos];
        ox_obj_t key = slot_key(*slot);
        if (key == OX_OBJ_NULL) {
            // The end of the probe chain: the key is absent.
            *slot_out = avail != nullptr ? avail : slot;
            return PROBE_FREE;
        }
        if (key == OX_OBJ_SENTINEL) {
            if (avail == nullptr) {
                avail = slot;
            }
        } else if (key == index.obj) {
            *slot_out = slot;
            return PROBE_FOUND;
        } else if (needs_closer_look(key, index, compare_full)) {
            bool called = false;
            bool match = keys_match(key, index, &called);
            if (called && table_changed(c, walk)) {
                return PROBE_CHANGED;
            }
            if (match) {
                *slot_out = slot;
                return PROBE_FOUND;
            }
        }
        pos = next_pos(pos, walk.alloc);
        if (pos == start) {
            // A whole turn without an empty slot.
            if (avail != nullptr) {
                *slot_out = avail;
                return PROBE_FREE;
            }
            return PROBE_FULL;
        }
    }
}

// Frees slot pos. A deleted slot must not end the chain of a key that probed
// past it: only when the next slot is empty can this one become empty too.
template <typename Container>
static void table_remove_at(Container *c, size_t pos) {
    ox_map_removal_count++;
    c->used = c->used - 1;
    ox_obj_t next = slot_key(c->table[next_pos(pos, c->alloc)]);
    slot_set_key(c->table[pos], next == OX_OBJ_NULL ? OX_OBJ_NULL : OX_OBJ_SENTINEL);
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
    ox_map_removal_count++;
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
    ox_map_removal_count++;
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

// Grows the table to the next size (an ordered map by 4 entries). On
// failure (MemoryError, or a raising hash) the map keeps its old table.
static void map_rehash(ox_map_t *map) {
    ox_assert(!map->is_fixed);
    if (map->is_ordered) {
        map_grow_ordered(map);
        return;
    }
    table_rehash(map, OX_ERROR_TEXT("dict changed during resize"));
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

// The lookup after a cache miss (or for a remove, which skips the cache),
// out of line so that the cache probe of ox_map_lookup stays a short entry.
__attribute__((noinline)) static ox_map_elem_t *map_lookup_uncached(ox_map_t *map, ox_obj_t index, ox_map_lookup_kind_t lookup_kind) {
    const bool add = (lookup_kind & OX_MAP_LOOKUP_ADD_IF_NOT_FOUND) != 0;
    const bool remove = (lookup_kind & OX_MAP_LOOKUP_REMOVE_IF_FOUND) != 0;
    uint8_t *cache = ox_map_cache_entry(index);
    bool have_hash = false;
    size_t hash = 0;
    unsigned restarts = 0;
    // Cleared once the restarts reach their bound: the lookup then finishes
    // by identity, running no more user code.
    bool may_compare = true;
    // The key with what its probes compare first, worked out when a probe
    // first needs more than the word.
    probe_key_t key = {index, PROBE_KEY_OTHER, 0, {}};
    bool key_ready = false;
    goto search;

changed:
    restarts++;
    may_compare = restarts < TABLE_RESTARTS_MAX;
restart:
    // User code or a rehash changed the map: the cache may answer now.
    if (!remove) {
        if (ox_map_elem_t *elem = ox_map_cache_probe(map, index)) {
            return elem;
        }
    }

search:
    // Word comparison suffices when every key is a qstr and the key is one;
    // an exact str (not interned) is compared by text; any other key cannot
    // be in such a map.
    bool compare_full = may_compare && !map->all_keys_are_qstrs;
    if (map->all_keys_are_qstrs && !ox_obj_is_qstr(index)) {
        if (ox_obj_is_exact_type(index, &ox_type_str)) {
            compare_full = may_compare;
        } else if (!add) {
            return nullptr;
        }
    }
    if (compare_full && !key_ready) {
        probe_key_init(&key, index);
        key_ready = true;
    }

    if (map->is_ordered) {
        const table_state_t<ox_map_elem_t> walk = table_of(map);
        for (size_t i = 0; i < walk.used; i++) {
            ox_obj_t entry_key = walk.table[i].key;
            bool match = entry_key == index;
            if (!match && needs_closer_look(entry_key, key, compare_full)) {
                bool called = false;
                match = keys_match(entry_key, key, &called);
                if (called && table_changed(map, walk)) {
                    goto changed;
                }
            }
            if (!match) {
                continue;
            }
            if (remove) {
                // Close the gap, keeping insertion order, and park the removed
                // value just past the live entries.
                ox_map_elem_t *table = walk.table;
                size_t used = walk.used;
                ox_obj_t value = table[i].value;
                ox_map_removal_count++;
                map->used = used - 1;
                memmove(&table[i], &table[i + 1], (used - 1 - i) * sizeof(ox_map_elem_t));
                table[used - 1].key = OX_OBJ_NULL;
                table[used - 1].value = value;
                return &table[used - 1];
            }
            *cache = static_cast<uint8_t>(i);
            return &walk.table[i];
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
        // Hash before touching the map; the hash function of a key that is
        // not a qstr may change the map.
        have_hash = true;
        if (ox_obj_is_qstr(index)) {
            hash = qstr_hash_inline(ox_obj_qstr_value(index));
        } else {
            const table_state_t<ox_map_elem_t> before = table_of(map);
            hash = obj_hash(index);
            if (table_changed(map, before)) {
                goto changed;
            }
        }
    }
    if (map->alloc == 0) {
        map_rehash(map);
        goto restart;
    }

    {
        ox_map_elem_t *slot;
        switch (table_probe(map, key, hash, compare_full, &slot)) {
            case PROBE_FOUND: {
                size_t pos = static_cast<size_t>(slot - map->table);
                if (remove) {
                    table_remove_at(map, pos);
                }
                *cache = static_cast<uint8_t>(pos);
                return slot;
            }
            case PROBE_FREE:
                if (!add) {
                    return nullptr;
                }
                map->used++;
                return map_store_new(map, slot, index);
            case PROBE_FULL:
                if (!add) {
                    return nullptr;
                }
                map_rehash(map);
                goto restart;
            case PROBE_CHANGED:
                goto changed;
        }
    }
    return nullptr;
}

// The chain of a qstr in a hashed map (with slots) whose keys are all qstrs,
// compared as words: FOUND with its slot; FREE with the slot an add takes
// (the first deleted one of the chain, else the empty one that ends it);
// FULL after a whole turn, with the first deleted slot or null. Only an add
// (ForAdd) needs the free slots.
template <bool ForAdd>
__attribute__((always_inline)) static inline table_probe_t qstr_probe(const ox_map_t *map, ox_obj_t index,
                                                                      size_t hash, ox_map_elem_t **slot_out) {
    ox_map_elem_t *table = map->table;
    const size_t alloc = map->alloc;
    ox_map_elem_t *avail = nullptr;
    const size_t start = hash % alloc;
    size_t pos = start;
    do {
        ox_obj_t key = table[pos].key;
        if (key == index) {
            *slot_out = &table[pos];
            return PROBE_FOUND;
        }
        if (key == OX_OBJ_NULL) {
            *slot_out = avail != nullptr ? avail : &table[pos];
            return PROBE_FREE;
        }
        if (ForAdd && key == OX_OBJ_SENTINEL && avail == nullptr) {
            avail = &table[pos];
        }
        pos = next_pos(pos, alloc);
    } while (pos != start);
    *slot_out = avail;
    return PROBE_FULL;
}

// A plain lookup of a qstr in a map whose keys are all qstrs: keys compare
// as words, so the walk runs no code of any type and needs none of the
// restart rules. It finds and caches what the full search would.
__attribute__((noinline)) static ox_map_elem_t *map_find_qstr(ox_map_t *map, ox_obj_t index, uint8_t *cache) {
    ox_map_elem_t *table = map->table;
    if (map->is_ordered) {
        const size_t used = map->used;
        for (size_t i = 0; i < used; i++) {
            if (table[i].key == index) {
                *cache = static_cast<uint8_t>(i);
                return &table[i];
            }
        }
        return nullptr;
    }
    if (map->alloc == 0) {
        return nullptr;
    }
    ox_map_elem_t *slot;
    if (qstr_probe<false>(map, index, qstr_hash_inline(ox_obj_qstr_value(index)), &slot) != PROBE_FOUND) {
        return nullptr;
    }
    *cache = static_cast<uint8_t>(slot - table);
    return slot;
}

// An add of a qstr to a hashed map whose keys are all qstrs (an instance's
// members, a module's globals): as map_lookup_uncached would do it, with
// word comparisons only. A rehash (the only thing here that can run user
// code, through a finaliser) leaves a table to probe afresh.
__attribute__((noinline)) static ox_map_elem_t *map_add_qstr(ox_map_t *map, ox_obj_t index, uint8_t *cache) {
    const size_t hash = qstr_hash_inline(ox_obj_qstr_value(index));
    for (;;) {
        if (map->alloc == 0) {
            map_rehash(map);
            continue;
        }
        ox_map_elem_t *slot;
        switch (qstr_probe<true>(map, index, hash, &slot)) {
            case PROBE_FOUND:
                *cache = static_cast<uint8_t>(slot - map->table);
                return slot;
            case PROBE_FULL:
                if (slot == nullptr) {
                    map_rehash(map);
                    continue;
                }
                [[fallthrough]];
            default:
                map->used++;
                return map_store_new(map, slot, index);
        }
    }
}

ox_map_elem_t *ox_map_lookup(ox_map_t *map, ox_obj_t index, ox_map_lookup_kind_t lookup_kind) {
    // A constant table can only be looked up.
    ox_assert(!map->is_fixed || lookup_kind == OX_MAP_LOOKUP);
    // The common case, a repeated lookup of the same name, is answered here
    // without entering the full search.
    if ((lookup_kind & OX_MAP_LOOKUP_REMOVE_IF_FOUND) == 0) {
        if (ox_map_elem_t *elem = ox_map_cache_probe(map, index)) {
            return elem;
        }
        uint8_t *cache = ox_map_cache_entry(index);
        if (map->all_keys_are_qstrs && ox_obj_is_qstr(index)) {
            if (lookup_kind == OX_MAP_LOOKUP) {
                return map_find_qstr(map, index, cache);
            }
            if (!map->is_ordered) {
                return map_add_qstr(map, index, cache);
            }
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

static void set_rehash(ox_set_t *set) { table_rehash(set, OX_ERROR_TEXT("set changed during resize")); }

ox_obj_t ox_set_lookup(ox_set_t *set, ox_obj_t index, ox_map_lookup_kind_t lookup_kind) {
    const bool add = (lookup_kind & OX_MAP_LOOKUP_ADD_IF_NOT_FOUND) != 0;
    const bool remove = (lookup_kind & OX_MAP_LOOKUP_REMOVE_IF_FOUND) != 0;
    if (set->alloc == 0 && !add) {
        return OX_OBJ_NULL;
    }
    size_t hash = key_hash(index);
    probe_key_t key;
    probe_key_init(&key, index);
    for (unsigned restarts = 0;;) {
        // The hash function may have emptied the set; an add grows it.
        if (set->alloc == 0) {
            if (!add) {
                return OX_OBJ_NULL;
            }
            set_rehash(set);
        }
        ox_obj_t *slot;
        switch (table_probe(set, key, hash, restarts < TABLE_RESTARTS_MAX, &slot)) {
            case PROBE_FOUND: {
                ox_obj_t member = *slot;
                if (remove) {
                    table_remove_at(set, static_cast<size_t>(slot - set->table));
                }
                return member;
            }
            case PROBE_FREE:
                if (!add) {
                    return OX_OBJ_NULL;
                }
                set->used++;
                *slot = index;
                return index;
            case PROBE_FULL:
                if (!add) {
                    return OX_OBJ_NULL;
                }
                set_rehash(set);
                break;
            case PROBE_CHANGED:
                restarts++;
                break;
        }
    }
}

ox_obj_t ox_set_remove_first(ox_set_t *set) {
    for (size_t pos = 0; pos < set->alloc; pos++) {
        if (ox_set_slot_is_filled(set, pos)) {
            ox_obj_t member = set->table[pos];
            table_remove_at(set, pos);
            return member;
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
