// Hash maps and sets: growth through the size table, deletion markers,
// ordered maps, the lookup cache, the qstr fast path, constant tables, sets,
// and tables kept sound while user hash and equality code runs or raises.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <set>
#include <vector>

#include "platform/sim/sim.h"
#include "py/map.h"
#include "py/objstr.h"
#include "py/runtime.h"
#include "supervisor/shared/safe_mode.h"
#include "tests/unit/support/vm.h"

namespace {

// ---- A native key type whose hash and equality are under test control ----

struct TestKey {
    // The header comes first, so a pointer to the key is also a pointer to its object base, from
    // which the runtime reads the type.
    ox_obj_base_t base;
    // key_unary_op hands this back as it is, so a test picks a key's home slot: hash 3 in a 4-slot
    // table starts at slot 3, and keys with the same hash collide.
    ox_int_t hash;
    int id;  // keys with the same id are equal
};

// raise_now singles out keyboard_interrupt; the other values, none included, end in a ValueError.
// A test that sets just a raise position therefore gets "refused".
enum class Raise { none, value_error, keyboard_interrupt };

// Call counters and triggers shared by the key callbacks. The counters also run while a test fills
// its map, so a test resets them to 0 before the operation it wants to count or interrupt.
struct KeyHooks {
    int hash_calls;
    int eq_calls;
    int hash_raise_at;  // raise on this hash call (counted from 1); 0: never
    int eq_raise_at;    // raise on this equality call; 0: never
    Raise raise_kind;
    void (*on_eq)();    // runs once, inside the next equality call
};
// Global because the type's callbacks receive nothing but the operands. MapTest::SetUp resets it;
// tests that loop over several cases reset it again where an armed trigger would spoil the next
// setup.
KeyHooks hooks;

// Does not return to its caller. Which exception comes out depends on raise_kind, and the tests
// check its type or its text.
void raise_now() {
    if (hooks.raise_kind == Raise::keyboard_interrupt) {
        // As if Python code inside __hash__/__eq__ reached a safe point after Ctrl-C.
        ox_sched_keyboard_interrupt();
        // The scheduled interrupt is raised from here. If this call came back instead, the
        // ValueError below would be raised and the type check in InterruptedRehashKeepsEveryEntry
        // would fail.
        ox_handle_pending(OX_HANDLE_PENDING_CALLBACKS_AND_EXCEPTIONS);
    }
    ox_raise_ValueError(OX_ERROR_TEXT("refused"));
}

ox_obj_t key_unary_op(ox_unary_op_t op, ox_obj_t self_in) {
    // A null result tells the runtime that the type does not support the operation.
    if (op != OX_UNARY_OP_HASH) {
        return OX_OBJ_NULL;
    }
    // The count goes up before the comparison, so the first call is number 1 and a trigger of 0
    // matches nothing.
    if (++hooks.hash_calls == hooks.hash_raise_at) {
        raise_now();
    }
    return OX_OBJ_NEW_SMALL_INT(static_cast<TestKey *>(OX_OBJ_TO_PTR(self_in))->hash);
}

ox_obj_t key_binary_op(ox_binary_op_t op, ox_obj_t lhs, ox_obj_t rhs) {
    if (op != OX_BINARY_OP_EQUAL) {
        return OX_OBJ_NULL;
    }
    // Raising comes before the on_eq hook and before the ids are compared, so an interrupted
    // equality call gives no answer and changes no map.
    if (++hooks.eq_calls == hooks.eq_raise_at) {
        raise_now();
    }
    if (hooks.on_eq != nullptr) {
        void (*f)() = hooks.on_eq;
        // Disarmed before the call: the hook does map lookups of its own, and an equality call
        // inside them must not start it again. Tests also read the null pointer as proof that the
        // hook ran.
        hooks.on_eq = nullptr;
        f();
    }
    // The answer comes after the hook has run, so a lookup can receive "equal" for a key that is
    // no longer in its table. The EqualityThat... tests depend on this order.
    return ox_obj_new_bool(static_cast<TestKey *>(OX_OBJ_TO_PTR(lhs))->id ==
                           static_cast<TestKey *>(OX_OBJ_TO_PTR(rhs))->id);
}

}  // namespace

OX_DEFINE_CONST_OBJ_TYPE(test_type_key, OX_QSTR_object, OX_TYPE_FLAG_NONE, unary_op, key_unary_op, binary_op,
                         key_binary_op);

namespace {

// Makes a new object on each call, so two calls with the same id give keys that are equal but not
// identical, and a match between them has to go through key_binary_op. Equal ids need equal hashes
// too, or a hashed lookup would start at another slot and miss.
ox_obj_t tkey(ox_int_t hash, int id) {
    TestKey *k = ox_obj_malloc(TestKey, &test_type_key);
    k->hash = hash;
    k->id = id;
    return OX_OBJ_FROM_PTR(k);
}
// Interning gives equal texts the same object word, so tests can compare qstr keys with plain ==.
ox_obj_t qkey(const char *s) { return OX_OBJ_NEW_QSTR(qstr_from_str(s)); }
ox_obj_t ikey(ox_int_t v) { return OX_OBJ_NEW_SMALL_INT(v); }
ox_obj_t str_obj(const char *s) {
    // A str object that is not interned even when its text is a qstr's.
    return ox_obj_new_str_copy(&ox_type_str, reinterpret_cast<const byte *>(s), strlen(s));
}

// Adds the key or overwrites the value of an equal one. A failed ASSERT leaves this helper but not
// the test that called it.
void put(ox_map_t *map, ox_obj_t key, ox_obj_t value) {
    ox_map_elem_t *e = ox_map_lookup(map, key, OX_MAP_LOOKUP_ADD_IF_NOT_FOUND);
    ASSERT_NE(e, nullptr);
    e->value = value;
}
// Returns OX_OBJ_NULL for an absent key, which looks the same as an entry whose value was never
// set. Tests that need the difference look at the element itself.
ox_obj_t get(ox_map_t *map, ox_obj_t key) {
    ox_map_elem_t *e = ox_map_lookup(map, key, OX_MAP_LOOKUP);
    return e == nullptr ? OX_OBJ_NULL : e->value;
}
// Counts by walking the slots and not by reading used, so a test can hold the two numbers against
// each other.
size_t count_filled(const ox_map_t *map) {
    size_t n = 0;
    for (size_t i = 0; i < map->alloc; i++) {
        n += ox_map_slot_is_filled(map, i);
    }
    return n;
}
// Tells whether an element lies in the current table. A pointer into a table that has since been
// replaced fails this test.
bool in_table(const ox_map_t *map, const ox_map_elem_t *e) { return e >= map->table && e < map->table + map->alloc; }

// The flag is set while the map is still empty, so no entry has yet been placed by its hash.
ox_map_t ordered_map() {
    ox_map_t m;
    ox_map_init(&m, 0);
    m.is_ordered = 1;
    return m;
}

// Gives each test a running VM, disarmed hooks and a zeroed lookup cache.
class MapTest : public oxtest::VmTest {
   protected:
    void SetUp() override {
        // The base class goes first because the cache cleared below is part of the VM state.
        VmTest::SetUp();
        hooks = KeyHooks{};
        // With zeroes in the cache, what a lookup finds there does not depend on earlier activity.
        // CacheHitSkipsHashingAndAddDoesNotRecord needs this known start.
        memset(OX_STATE_VM(map_lookup_cache), 0, sizeof(OX_STATE_VM(map_lookup_cache)));
    }
};

// ---- Sizes -------------------------------------------------------------------

TEST(MapSizes, HashAllocGreaterOrEqual) {
    // Within the table the result is the first listed size that is large enough: 13 gives 17.
    // Beyond it, 54908 + 27454 = 82362 becomes 82363, and 100000 + 50000 = 150000 becomes 150001.
    struct {
        size_t x, want;
    } cases[] = {
        {0, 0}, {1, 2}, {2, 2}, {3, 4}, {12, 12}, {13, 17}, {2162, 3229}, {54907, 54907},
        {54908, 82363},  // beyond the table: x + x/2, made odd
        {100000, 150001},
    };
    for (auto &c : cases) {
        EXPECT_EQ(ox_map_table_size_at_least(c.x), c.want) << "x = " << c.x;
    }
}

// The table grows only when completely full, through the size table, the
// same way whatever the kind of key; every entry survives each rehash.
TEST_F(MapTest, GrowthSequence) {
    // Entry i is the slot count after i + 1 keys. The third key finds both slots taken and brings
    // 4, the 13th takes 12 to 17 and the 18th takes 17 to 23.
    const size_t want[] = {2, 2, 4, 4, 6, 6, 8, 8, 10, 10, 12, 12, 17, 17, 17, 17, 17, 23, 23};
    for (int kind = 0; kind < 3; kind++) {
        SCOPED_TRACE(kind == 0 ? "qstr keys" : kind == 1 ? "small int keys" : "object keys");
        std::vector<ox_obj_t> keys;
        ox_map_t m;
        ox_map_init(&m, 0);
        for (size_t i = 0; i < OX_ARRAY_SIZE(want); i++) {
            char name[8];
            snprintf(name, sizeof(name), "k%zu", i);
            // The object keys hash to 0, 3, 6 and so on, so they collide at some sizes: with 6
            // slots, hashes 0 and 6 both start at slot 0.
            keys.push_back(kind == 0 ? qkey(name) : kind == 1 ? ikey(static_cast<ox_int_t>(i * 7)) : tkey(i * 3, i));
            put(&m, keys.back(), ikey(static_cast<ox_int_t>(i)));
            EXPECT_EQ(m.alloc, want[i]) << "after key " << i + 1;
            EXPECT_EQ(m.used, i + 1);
        }
        // Adding one key that is not a qstr is enough to drop the flag.
        EXPECT_EQ(m.all_keys_are_qstrs, kind == 0 ? 1u : 0u);
        for (size_t i = 0; i < keys.size(); i++) {
            EXPECT_EQ(get(&m, keys[i]), ikey(static_cast<ox_int_t>(i)));
        }
        // Finding each key does not rule out an extra copy left by a rehash; the slot count does.
        EXPECT_EQ(count_filled(&m), keys.size());
    }
}

// ---- Deletion markers ------------------------------------------------------------

TEST_F(MapTest, RemoveLeavesEmptyOrSentinelByNextSlot) {
    ox_map_t m;
    ox_map_init(&m, 4);
    // In 4 slots a takes slot 0, b starts at 0 and moves on to 1, and c takes its own slot 2. Slot
    // 3 stays empty, which the second removal below relies on.
    ox_obj_t a = tkey(0, 1), b = tkey(0, 2), c = tkey(2, 3);  // a, b collide
    put(&m, a, ikey(10));
    put(&m, b, ikey(20));
    put(&m, c, ikey(30));
    ASSERT_EQ(m.table[0].key, a);
    ASSERT_EQ(m.table[1].key, b);
    ASSERT_EQ(m.table[2].key, c);

    // Slot 1 is taken, so slot 0 must not end b's probe chain.
    ox_map_elem_t *e = ox_map_lookup(&m, a, OX_MAP_LOOKUP_REMOVE_IF_FOUND);
    ASSERT_EQ(e, &m.table[0]);
    EXPECT_EQ(e->value, ikey(10));  // the removed value is handed back
    EXPECT_EQ(m.table[0].key, OX_OBJ_SENTINEL);
    EXPECT_EQ(get(&m, b), ikey(20));
    EXPECT_EQ(get(&m, a), OX_OBJ_NULL);

    // Slot 3 is empty, so slot 2 becomes empty too.
    e = ox_map_lookup(&m, c, OX_MAP_LOOKUP_REMOVE_IF_FOUND);
    ASSERT_EQ(e, &m.table[2]);
    EXPECT_EQ(m.table[2].key, OX_OBJ_NULL);
    EXPECT_EQ(m.used, 1u);

    // A different key reuses the deleted slot.
    ox_obj_t d = tkey(0, 4);
    // The search for d passes the deleted slot 0 and b in slot 1, and ends at the empty slot 2.
    // Having found no equal key, it goes back to the first free place it saw, slot 0.
    e = ox_map_lookup(&m, d, OX_MAP_LOOKUP_ADD_IF_NOT_FOUND);
    EXPECT_EQ(e, &m.table[0]);
    // The removal left the value 10 in this slot, so an add that reuses it has to wipe the old
    // value.
    EXPECT_EQ(e->value, OX_OBJ_NULL);
    EXPECT_EQ(m.used, 2u);
    EXPECT_EQ(m.alloc, 4u);

    // The next slot of the last one is slot 0, which is occupied.
    ox_obj_t z = tkey(3, 5);
    put(&m, z, ikey(50));
    ASSERT_EQ(m.table[3].key, z);
    // The neighbour is (3 + 1) % 4 = 0, where d now lives. Without the wrap the slot would be
    // marked empty, and a chain running from 3 round to 0 would be cut.
    ox_map_lookup(&m, z, OX_MAP_LOOKUP_REMOVE_IF_FOUND);
    EXPECT_EQ(m.table[3].key, OX_OBJ_SENTINEL);
    // A deletion marker matches no key, so removing the same key again finds nothing.
    EXPECT_EQ(ox_map_lookup(&m, z, OX_MAP_LOOKUP_REMOVE_IF_FOUND), nullptr);
}

// A full table with a deleted slot answers an absent key after one turn and
// reuses the deleted slot instead of growing.
TEST_F(MapTest, FullTableReusesSentinelBeforeGrowing) {
    ox_map_t m;
    ox_map_init(&m, 4);
    ox_obj_t k[4];
    for (int i = 0; i < 4; i++) {
        k[i] = tkey(i, i);
        put(&m, k[i], ikey(i));
    }
    ASSERT_EQ(m.alloc, 4u);
    // Slot 2 is occupied, so slot 1 gets a marker and the table still has no empty slot.
    ox_map_lookup(&m, k[1], OX_MAP_LOOKUP_REMOVE_IF_FOUND);
    ASSERT_EQ(m.table[1].key, OX_OBJ_SENTINEL);
    // With no empty slot to stop at, the search has to end when it comes back to its starting slot
    // 1.
    EXPECT_EQ(get(&m, tkey(1, 99)), OX_OBJ_NULL);
    // Starting at slot 2, the search passes 2, 3 and 0 before it meets the marker in slot 1, which
    // the new key takes.
    ox_map_elem_t *e = ox_map_lookup(&m, tkey(2, 100), OX_MAP_LOOKUP_ADD_IF_NOT_FOUND);
    EXPECT_EQ(e, &m.table[1]);
    EXPECT_EQ(m.alloc, 4u);
    EXPECT_EQ(m.used, 4u);
    // Now completely full: the next add grows.
    put(&m, tkey(0, 101), ikey(7));
    EXPECT_EQ(m.alloc, 6u);
    EXPECT_EQ(get(&m, k[3]), ikey(3));
}

// ---- Ordered maps ------------------------------------------------------------------

TEST_F(MapTest, OrderedMapGrowsByFourAndKeepsOrderOnRemoval) {
    ox_map_t m = ordered_map();
    hooks.hash_raise_at = 1;  // an ordered map never hashes
    const char *names[] = {"a", "b", "c", "d", "e", "f"};
    ox_obj_t keys[6];
    // The fifth key finds 4 slots in use and brings 8, not the 6 that a hashed map would get from
    // the size table.
    const size_t want_alloc[] = {4, 4, 4, 4, 8, 8};
    for (int i = 0; i < 6; i++) {
        // The last key is an object, the one key here that would reach the hash trap. It also ends
        // the qstr-only state, so the removals below run with full comparison.
        keys[i] = i == 5 ? tkey(0, 5) : qkey(names[i]);
        put(&m, keys[i], ikey(i));
        EXPECT_EQ(m.alloc, want_alloc[i]);
    }
    EXPECT_EQ(hooks.hash_calls, 0);

    // Each step works on what the one before left behind: a removal from the middle, from the
    // front, from the end, and from the middle again.
    struct {
        int remove;
        std::vector<int> left;
    } steps[] = {{1, {0, 2, 3, 4, 5}}, {0, {2, 3, 4, 5}}, {5, {2, 3, 4}}, {3, {2, 4}}};
    for (auto &s : steps) {
        ox_map_elem_t *e = ox_map_lookup(&m, keys[s.remove], OX_MAP_LOOKUP_REMOVE_IF_FOUND);
        ASSERT_NE(e, nullptr);
        // used has already gone down when the lookup returns, so the removed entry sits at index
        // used with its key cleared and its value still readable.
        EXPECT_EQ(e, &m.table[m.used]);  // parked just past the live entries
        EXPECT_EQ(e->key, OX_OBJ_NULL);
        EXPECT_EQ(e->value, ikey(s.remove));
        ASSERT_EQ(m.used, s.left.size());
        for (size_t i = 0; i < s.left.size(); i++) {
            EXPECT_EQ(m.table[i].key, keys[s.left[i]]);
            EXPECT_EQ(m.table[i].value, ikey(s.left[i]));
        }
        EXPECT_EQ(ox_map_lookup(&m, keys[s.remove], OX_MAP_LOOKUP), nullptr);
    }
    // Five live entries went down to two, yet the table keeps its size: removal does not shrink
    // it.
    EXPECT_EQ(m.alloc, 8u);
}

// ---- Lookup cache --------------------------------------------------------------------

TEST_F(MapTest, CacheHitSkipsHashingAndAddDoesNotRecord) {
    ox_map_t m;
    ox_map_init(&m, 0);
    // In slot 0 the key would be found through the zeroed cache on the first get, and the test
    // could not tell whether the add had recorded a position.
    ox_obj_t k = tkey(1, 1);  // slot 1 of 2; the cleared cache points at slot 0
    put(&m, k, ikey(5));
    // Drops the hash calls made by the add, so that the counts below belong to the lookups.
    hooks.hash_calls = 0;
    EXPECT_EQ(get(&m, k), ikey(5));
    EXPECT_EQ(hooks.hash_calls, 1);  // the add left no position behind
    EXPECT_EQ(get(&m, k), ikey(5));
    EXPECT_EQ(hooks.hash_calls, 1);  // found through the cache
}

// Keys whose words share a cache entry (small ints v and v + 256), removal
// and shifting never make the cache answer with another key's entry.
TEST_F(MapTest, StaleCacheNeverReturnsAnotherKey) {
    for (int ordered = 0; ordered < 2; ordered++) {
        SCOPED_TRACE(ordered ? "ordered" : "hashed");
        ox_map_t m;
        ox_map_init(&m, 0);
        m.is_ordered = ordered;
        for (int v = 0; v < 8; v++) {
            put(&m, ikey(v), ikey(100 + v));
        }
        put(&m, ikey(2 + 256), ikey(999));
        // Alternating 2 and 258 makes each lookup start from the position the other one has just
        // recorded.
        EXPECT_EQ(get(&m, ikey(2)), ikey(102));
        EXPECT_EQ(get(&m, ikey(2 + 256)), ikey(999));
        EXPECT_EQ(get(&m, ikey(2)), ikey(102));
        // Records the position of 6 before the removals make it stale.
        EXPECT_EQ(get(&m, ikey(6)), ikey(106));
        // Remove entries before 6: an ordered map shifts it down.
        ox_map_lookup(&m, ikey(0), OX_MAP_LOOKUP_REMOVE_IF_FOUND);
        ox_map_lookup(&m, ikey(2), OX_MAP_LOOKUP_REMOVE_IF_FOUND);
        EXPECT_EQ(get(&m, ikey(2)), OX_OBJ_NULL);
        EXPECT_EQ(get(&m, ikey(2 + 256)), ikey(999));
        // In the ordered map, 6 has moved from index 6 to 4, and 258 from index 8 to 6. The
        // position remembered for 6 now holds 258, so the cache must compare the key before it
        // answers.
        EXPECT_EQ(get(&m, ikey(6)), ikey(106));
        EXPECT_EQ(get(&m, ikey(7)), ikey(107));
        // 262 shares the cache entry of 6 but was never added, so a cached position must not pass
        // for a match.
        EXPECT_EQ(get(&m, ikey(6 + 256)), OX_OBJ_NULL);
    }
}

// Positions past 255 are cached truncated; lookups stay right.
TEST_F(MapTest, LargeMapPositionsBeyondCacheWidth) {
    ox_map_t m;
    ox_map_init(&m, 0);
    for (int v = 0; v < 600; v++) {
        put(&m, ikey(v * 5), ikey(v));
    }
    // The second pass runs with a cache filled by the first. A position such as 300 is kept as 300
    // - 256 = 44, where the key check fails and the full search takes over.
    for (int pass = 0; pass < 2; pass++) {
        for (int v = 0; v < 600; v++) {
            ASSERT_EQ(get(&m, ikey(v * 5)), ikey(v));
        }
    }
    EXPECT_EQ(get(&m, ikey(3)), OX_OBJ_NULL);
}

// ---- qstr keys ------------------------------------------------------------------------

// In a map of qstr keys any key that is not a string is absent at once:
// neither hashed nor compared.
TEST_F(MapTest, NonStrKeyInQstrMapIsAbsentWithoutHashing) {
    for (int ordered = 0; ordered < 2; ordered++) {
        SCOPED_TRACE(ordered ? "ordered" : "hashed");
        ox_map_t m;
        ox_map_init(&m, 0);
        m.is_ordered = ordered;
        put(&m, qkey("alpha"), ikey(1));
        put(&m, qkey("beta"), ikey(2));
        // The shortcut under test depends on this flag; without it the lookups below would hash or
        // compare.
        ASSERT_TRUE(m.all_keys_are_qstrs);
        hooks = KeyHooks{};
        // Both triggers work as tripwires: one hash or equality call on the object key would raise
        // and end the test.
        hooks.hash_raise_at = 1;
        hooks.eq_raise_at = 1;
        ox_obj_t k = tkey(0, 0);
        EXPECT_EQ(ox_map_lookup(&m, k, OX_MAP_LOOKUP), nullptr);
        EXPECT_EQ(ox_map_lookup(&m, k, OX_MAP_LOOKUP_REMOVE_IF_FOUND), nullptr);
        EXPECT_EQ(ox_map_lookup(&m, ikey(1), OX_MAP_LOOKUP), nullptr);
        // Counted as well as trapped. The small int lookup does not go through these hooks, so for
        // it the null result is the check.
        EXPECT_EQ(hooks.hash_calls + hooks.eq_calls, 0);
        EXPECT_EQ(m.used, 2u);
        // An add does go on, and the map then compares fully.
        hooks.hash_raise_at = hooks.eq_raise_at = 0;
        put(&m, ikey(1), ikey(3));
        EXPECT_FALSE(m.all_keys_are_qstrs);
        EXPECT_EQ(get(&m, ikey(1)), ikey(3));
        EXPECT_EQ(get(&m, qkey("beta")), ikey(2));
        // With the flag gone, a string object that is not interned still has to match the stored
        // qstr by its text.
        EXPECT_EQ(get(&m, str_obj("alpha")), ikey(1));
    }
}

// Looks up qstr keys through string objects whose words differ from the stored keys, so a match
// has to rest on the text.
TEST_F(MapTest, NonInternedStrFindsQstrKey) {
    for (int ordered = 0; ordered < 2; ordered++) {
        SCOPED_TRACE(ordered ? "ordered" : "hashed");
        ox_map_t m;
        ox_map_init(&m, 0);
        m.is_ordered = ordered;
        const char *names[] = {"alpha", "beta", "gamma", "delta", "epsilon"};
        for (int i = 0; i < 5; i++) {
            put(&m, qkey(names[i]), ikey(i));
        }
        ox_obj_t s = str_obj("gamma");
        // If the helper returned an interned string, the lookups would match by word and the test
        // would prove nothing.
        ASSERT_FALSE(ox_obj_is_qstr(s));
        ox_map_elem_t *e = ox_map_lookup(&m, s, OX_MAP_LOOKUP);
        ASSERT_NE(e, nullptr);
        // The entry keeps the key it was added with; the string used for the search does not
        // replace it.
        EXPECT_EQ(e->key, qkey("gamma"));
        EXPECT_EQ(e->value, ikey(2));
        EXPECT_EQ(ox_map_lookup(&m, str_obj("zeta"), OX_MAP_LOOKUP), nullptr);
        e = ox_map_lookup(&m, str_obj("beta"), OX_MAP_LOOKUP_REMOVE_IF_FOUND);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->value, ikey(1));
        EXPECT_EQ(get(&m, qkey("beta")), OX_OBJ_NULL);
        // Searching and removing with a string that is not interned adds no such key, so the map
        // stays on its fast path.
        EXPECT_TRUE(m.all_keys_are_qstrs);
    }
}

// ---- Constant tables --------------------------------------------------------------------

const ox_rom_map_elem_t rom_table[] = {
    {OX_ROM_QSTR(OX_QSTR_len), OX_ROM_INT(1)},
    {OX_ROM_QSTR(OX_QSTR_abs), OX_ROM_INT(2)},
    {OX_ROM_QSTR(OX_QSTR_iter), OX_ROM_INT(3)},
};
// The rows become a map that is fixed, ordered and marked as holding just qstr keys; MapLayout
// below checks the resulting first word.
OX_DEFINE_CONST_MAP(rom_map, rom_table);

TEST_F(MapTest, ConstantTableLookup) {
    // The lookup takes a non-const map because other lookup kinds modify it. Here the cast is used
    // for plain lookups, which leave the constant map as it is.
    ox_map_t *m = const_cast<ox_map_t *>(&rom_map);
    for (int pass = 0; pass < 2; pass++) {  // the second pass goes through the cache
        EXPECT_EQ(get(m, OX_OBJ_NEW_QSTR(OX_QSTR_abs)), ikey(2));
        EXPECT_EQ(get(m, OX_OBJ_NEW_QSTR(OX_QSTR_iter)), ikey(3));
        EXPECT_EQ(get(m, OX_OBJ_NEW_QSTR(OX_QSTR_len)), ikey(1));
    }
    EXPECT_EQ(get(m, OX_OBJ_NEW_QSTR(OX_QSTR_map)), OX_OBJ_NULL);
    EXPECT_EQ(get(m, str_obj("iter")), ikey(3));

    // Keys and values alternate in one flat array, and the size passed below counts pairs: 2 for
    // these 4 words.
    ox_obj_t kw[4] = {OX_OBJ_NEW_QSTR(OX_QSTR_sep), ikey(1), OX_OBJ_NEW_QSTR(OX_QSTR_end), ikey(2)};
    ox_map_t fixed;
    ox_map_init_fixed_table(&fixed, 2, kw);
    EXPECT_EQ(get(&fixed, OX_OBJ_NEW_QSTR(OX_QSTR_end)), ikey(2));
    EXPECT_EQ(get(&fixed, OX_OBJ_NEW_QSTR(OX_QSTR_start)), OX_OBJ_NULL);
}

using MapDeathTest = MapTest;
// googletest runs suites whose names end in DeathTest before the others, which is what the alias
// of MapTest provides.
TEST_F(MapDeathTest, FixedMapRefusesChanges) {
    // In this style the child process starts the test binary anew and runs this test up to the
    // death statement, fixture setup included.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const ox_map_lookup_kind_t kinds[] = {OX_MAP_LOOKUP_ADD_IF_NOT_FOUND, OX_MAP_LOOKUP_REMOVE_IF_FOUND,
                                          OX_MAP_LOOKUP_ADD_IF_NOT_FOUND_OR_REMOVE_IF_FOUND};
    // The key used below is already in the map, so an add would have nothing to insert. The
    // refusal therefore depends on the kind of lookup and not on whether a change would result.
    ox_obj_t kw[2] = {OX_OBJ_NEW_QSTR(OX_QSTR_sep), ikey(1)};
    for (ox_map_lookup_kind_t kind : kinds) {
        SCOPED_TRACE(kind);
        ox_map_t fixed;
        ox_map_init_fixed_table(&fixed, 1, kw);
        // The simulator reports a safe mode stop through its exit code, base plus reason. Matching
        // the exact code tells a hard fault from other ways of dying; the text is matched against
        // stderr.
        EXPECT_EXIT(ox_map_lookup(&fixed, OX_OBJ_NEW_QSTR(OX_QSTR_sep), kind),
                    ::testing::ExitedWithCode(SIM_SAFE_MODE_EXIT_BASE + SAFE_MODE_HARD_FAULT), "safe mode");
    }
}

// ---- Lifecycle ---------------------------------------------------------------------------

// The first word packs the three flags into bits 0..2 and the count above
// them; a constant table has all three flags and used = alloc = its rows.
TEST(MapLayout, FlagBitsAndCount) {
    // Copies the bytes out instead of casting the pointer, which would break the aliasing rules.
    auto first_word = [](const ox_map_t *m) {
        uint32_t w;
        memcpy(&w, m, sizeof(w));
        return w;
    };
    ox_obj_t kw[4] = {OX_OBJ_NEW_QSTR(OX_QSTR_sep), ikey(1), OX_OBJ_NEW_QSTR(OX_QSTR_end), ikey(2)};
    ox_map_t fixed;
    ox_map_init_fixed_table(&fixed, 2, kw);
    // Two pairs give 2 << 3 = 16, and the three flags add 7, so the word is 23. The three-row
    // table gives 24 + 7 = 31.
    EXPECT_EQ(first_word(&fixed), (2u << 3) | 7u);
    EXPECT_EQ(first_word(&rom_map), (3u << 3) | 7u);
    EXPECT_EQ(rom_map.alloc, 3u);
    ox_map_t m = {};
    m.is_ordered = 1;
    // is_ordered alone reads as 4, so it is bit 2. The next case shows is_fixed in bit 1, which
    // leaves bit 0 for all_keys_are_qstrs.
    EXPECT_EQ(first_word(&m), 4u);
    m = {};
    m.is_fixed = 1;
    // The largest count that fits in 29 bits. Shifted by 3 it fills the word down to 0xfffffff8,
    // and is_fixed adds 2; a count that spilled into the flags would show here.
    m.used = (1u << 29) - 1;
    EXPECT_EQ(first_word(&m), 0xfffffffau);
    // The count word takes up a whole pointer's width, so alloc starts at the next pointer
    // boundary whatever the pointer size.
    EXPECT_EQ(offsetof(ox_map_t, alloc), sizeof(void *));
    EXPECT_EQ(offsetof(ox_map_t, table), 2 * sizeof(void *));
    EXPECT_EQ(offsetof(ox_set_t, used), sizeof(void *));
}


TEST_F(MapTest, InitClearDeinit) {
    ox_map_t m;
    ox_map_init(&m, 5);
    // An explicit size is used as given. Growth through the size table would have turned 5 into 6.
    EXPECT_EQ(m.alloc, 5u);
    EXPECT_EQ(count_filled(&m), 0u);
    put(&m, ikey(1), ikey(1));
    m.is_ordered = 0;
    ox_map_clear(&m);
    EXPECT_EQ(m.alloc, 0u);
    EXPECT_EQ(m.used, 0u);
    EXPECT_EQ(m.table, nullptr);
    // The small int key had dropped this flag; clearing the map sets it again, since no key is
    // left to contradict it.
    EXPECT_TRUE(m.all_keys_are_qstrs);
    EXPECT_EQ(get(&m, ikey(1)), OX_OBJ_NULL);
    put(&m, ikey(2), ikey(3));  // usable again
    EXPECT_EQ(get(&m, ikey(2)), ikey(3));

    ox_map_t *h = ox_map_new(0);
    put(h, qkey("x"), ikey(1));
    EXPECT_EQ(get(h, qkey("x")), ikey(1));
    ox_map_free(h);

    ox_map_t o = ordered_map();
    put(&o, ikey(1), ikey(1));
    // Unlike ox_map_clear above, this frees the table without resetting the qstr flag.
    ox_map_deinit(&o);
    EXPECT_EQ(o.alloc, 0u);
    EXPECT_EQ(o.used, 0u);
    EXPECT_TRUE(o.is_ordered);
    EXPECT_FALSE(o.all_keys_are_qstrs);  // flags stay as they were
}

// ---- Sets ------------------------------------------------------------------------------------

TEST_F(MapTest, SetToggleTwiceLeavesSetUnchanged) {
    ox_set_t s;
    ox_set_init(&s, 0);
    for (int v = 1; v <= 5; v++) {
        EXPECT_EQ(ox_set_lookup(&s, ikey(v), OX_MAP_LOOKUP_ADD_IF_NOT_FOUND), ikey(v));
    }
    // A toggle returns the key whether it added or removed it, so the result alone does not say
    // which happened. The test asks for membership after each toggle.
    const ox_map_lookup_kind_t toggle = OX_MAP_LOOKUP_ADD_IF_NOT_FOUND_OR_REMOVE_IF_FOUND;
    for (int v : {3, 9}) {  // a member and a non-member
        SCOPED_TRACE(v);
        bool was_in = ox_set_lookup(&s, ikey(v), OX_MAP_LOOKUP) != OX_OBJ_NULL;
        size_t used = s.used;
        EXPECT_EQ(ox_set_lookup(&s, ikey(v), toggle), ikey(v));
        EXPECT_EQ(ox_set_lookup(&s, ikey(v), OX_MAP_LOOKUP) != OX_OBJ_NULL, !was_in);
        EXPECT_EQ(ox_set_lookup(&s, ikey(v), toggle), ikey(v));
        EXPECT_EQ(ox_set_lookup(&s, ikey(v), OX_MAP_LOOKUP) != OX_OBJ_NULL, was_in);
        EXPECT_EQ(s.used, used);
    }
    // Checks the other members too: the removal and the re-add of 3 must not cut a probe chain
    // that leads to them.
    for (int v = 1; v <= 5; v++) {
        EXPECT_EQ(ox_set_lookup(&s, ikey(v), OX_MAP_LOOKUP), ikey(v));
    }
}

TEST_F(MapTest, SetFindsEqualMemberAndRemovesIt) {
    ox_set_t s;
    ox_set_init(&s, 0);
    ox_obj_t a = tkey(4, 1);
    ox_set_lookup(&s, a, OX_MAP_LOOKUP_ADD_IF_NOT_FOUND);
    // Same hash, different id: the equality call says no and the search has to go on to the next
    // slot.
    ox_set_lookup(&s, tkey(4, 2), OX_MAP_LOOKUP_ADD_IF_NOT_FOUND);
    EXPECT_EQ(s.used, 2u);
    ox_obj_t twin = tkey(4, 1);  // equal to a, another object
    // The set answers with the member it already holds, not with the equal key passed in, so
    // callers can tell the two objects apart.
    EXPECT_EQ(ox_set_lookup(&s, twin, OX_MAP_LOOKUP_ADD_IF_NOT_FOUND), a);
    EXPECT_EQ(s.used, 2u);
    EXPECT_EQ(ox_set_lookup(&s, twin, OX_MAP_LOOKUP_REMOVE_IF_FOUND), a);
    EXPECT_EQ(s.used, 1u);
    EXPECT_EQ(ox_set_lookup(&s, a, OX_MAP_LOOKUP), OX_OBJ_NULL);
    // NaN is not equal to itself, but a member is always in its own set.
    ox_obj_t nan = ox_obj_new_float(NAN);
    ox_set_lookup(&s, nan, OX_MAP_LOOKUP_ADD_IF_NOT_FOUND);
    // The second add finds the same object by identity. If equality alone decided, NaN would be
    // added again and used would be 3, not 2.
    ox_set_lookup(&s, nan, OX_MAP_LOOKUP_ADD_IF_NOT_FOUND);
    EXPECT_EQ(s.used, 2u);
    EXPECT_EQ(ox_set_lookup(&s, nan, OX_MAP_LOOKUP), nan);
}

TEST_F(MapTest, SetRemoveFirstDrainsAndClear) {
    ox_set_t s;
    ox_set_init(&s, 3);
    // The set has 3 slots but no members; the null result means there is nothing to remove.
    EXPECT_EQ(ox_set_remove_first(&s), OX_OBJ_NULL);
    std::set<ox_obj_t> want;
    for (int v = 0; v < 20; v++) {
        ox_set_lookup(&s, ikey(v * 3), OX_MAP_LOOKUP_ADD_IF_NOT_FOUND);
        want.insert(ikey(v * 3));
    }
    // Collected in a sorted set because members come out in table order, which need not be the
    // order in which they were added.
    std::set<ox_obj_t> got;
    while (s.used > 0) {
        size_t used = s.used;
        ox_obj_t o = ox_set_remove_first(&s);
        ASSERT_NE(o, OX_OBJ_NULL);
        EXPECT_EQ(s.used, used - 1);
        // A removed member must be out of reach at once, while the rest of the set is still being
        // drained.
        EXPECT_EQ(ox_set_lookup(&s, o, OX_MAP_LOOKUP), OX_OBJ_NULL);
        got.insert(o);
    }
    EXPECT_EQ(got, want);
    EXPECT_EQ(ox_set_remove_first(&s), OX_OBJ_NULL);
    for (size_t i = 0; i < s.alloc; i++) {
        EXPECT_FALSE(ox_set_slot_is_filled(&s, i));
    }
    ox_set_lookup(&s, ikey(1), OX_MAP_LOOKUP_ADD_IF_NOT_FOUND);
    ox_set_clear(&s);
    EXPECT_EQ(s.alloc, 0u);
    EXPECT_EQ(s.used, 0u);
    EXPECT_EQ(s.table, nullptr);
    EXPECT_EQ(ox_set_lookup(&s, ikey(1), OX_MAP_LOOKUP), OX_OBJ_NULL);
    EXPECT_EQ(ox_set_lookup(&s, ikey(1), OX_MAP_LOOKUP_ADD_IF_NOT_FOUND), ikey(1));
    // The cleared set starts again from no table, so its first add allocates the smallest listed
    // size, 2.
    EXPECT_EQ(s.alloc, 2u);
}

// ---- User code inside a lookup or a rehash ------------------------------------------------

// A hash that raises while the table is being rebuilt (a user __hash__, or
// Ctrl-C reaching Python code inside one) leaves the map as it was.
TEST_F(MapTest, InterruptedRehashKeepsEveryEntry) {
    for (Raise kind : {Raise::value_error, Raise::keyboard_interrupt}) {
        // One hash call for the new key and four for the old entries make five places to raise.
        // The last one comes when three entries have already been rehashed.
        for (int raise_at = 1; raise_at <= 5; raise_at++) {
            SCOPED_TRACE(testing::Message() << "raise at hash call " << raise_at << ", kind "
                                            << static_cast<int>(kind));
            hooks = KeyHooks{};
            ox_map_t m;
            ox_map_init(&m, 4);
            ox_obj_t k[4];
            for (int i = 0; i < 4; i++) {
                k[i] = tkey(i, i);
                put(&m, k[i], ikey(i));
            }
            ox_map_elem_t *table = m.table;
            // Filling the map cost four hash calls; starting again from 0 makes raise_at count
            // from the failing add.
            hooks.hash_calls = 0;
            hooks.raise_kind = kind;
            hooks.hash_raise_at = raise_at;  // 1: the new key itself; 2..5: while rehashing
            ox_obj_t exc = oxtest::catch_raise([&] { put(&m, tkey(9, 9), ikey(9)); });
            ASSERT_NE(exc, OX_OBJ_NULL);
            EXPECT_EQ(ox_obj_get_type(exc), kind == Raise::value_error ? &ox_type_ValueError : &ox_type_KeyboardInterrupt);
            hooks.hash_raise_at = 0;
            // The same table pointer shows that the old table stays in place until the new one is
            // complete, and a half-built one does not take over.
            EXPECT_EQ(m.table, table);
            EXPECT_EQ(m.alloc, 4u);
            EXPECT_EQ(m.used, 4u);
            for (int i = 0; i < 4; i++) {
                EXPECT_EQ(get(&m, k[i]), ikey(i));
            }
            // The new key was hashed before the rebuild began, yet no part of it may have reached
            // the map.
            EXPECT_EQ(get(&m, tkey(9, 9)), OX_OBJ_NULL);
            // The map still works.
            put(&m, tkey(9, 9), ikey(9));
            // Retrying the same add now completes the growth from 4 to 6 slots.
            EXPECT_EQ(m.alloc, 6u);
            EXPECT_EQ(get(&m, tkey(9, 9)), ikey(9));
        }
    }
}

TEST_F(MapTest, InterruptedSetRehashKeepsEveryMember) {
    ox_set_t s;
    ox_set_init(&s, 0);
    ox_obj_t a = tkey(0, 1), b = tkey(1, 2);
    ox_set_lookup(&s, a, OX_MAP_LOOKUP_ADD_IF_NOT_FOUND);
    ox_set_lookup(&s, b, OX_MAP_LOOKUP_ADD_IF_NOT_FOUND);
    // Both slots must be taken, or the third member would go in without a rehash and the trigger
    // would not fire where intended.
    ASSERT_EQ(s.alloc, 2u);
    ox_obj_t *table = s.table;
    hooks.hash_calls = 0;
    hooks.hash_raise_at = 3;  // the new member, a, then b while rehashing
    EXPECT_RAISES(ox_set_lookup(&s, tkey(2, 3), OX_MAP_LOOKUP_ADD_IF_NOT_FOUND), "ValueError: refused");
    hooks.hash_raise_at = 0;
    // By the time b raises, a has already been hashed for the new table, so the old table must not
    // have been emptied on the way.
    EXPECT_EQ(s.table, table);
    EXPECT_EQ(s.alloc, 2u);
    EXPECT_EQ(s.used, 2u);
    EXPECT_EQ(ox_set_lookup(&s, a, OX_MAP_LOOKUP), a);
    EXPECT_EQ(ox_set_lookup(&s, b, OX_MAP_LOOKUP), b);
}

// An equality test that raises leaves the table untouched.
TEST_F(MapTest, RaisingEqualityLeavesMapUnchanged) {
    for (int ordered = 0; ordered < 2; ordered++) {
        for (ox_map_lookup_kind_t kind : {OX_MAP_LOOKUP, OX_MAP_LOOKUP_ADD_IF_NOT_FOUND, OX_MAP_LOOKUP_REMOVE_IF_FOUND}) {
            SCOPED_TRACE(testing::Message() << (ordered ? "ordered" : "hashed") << ", kind " << kind);
            // Disarms the trigger of the previous round; the puts below compare colliding keys and
            // would set it off.
            hooks = KeyHooks{};
            ox_map_t m;
            ox_map_init(&m, 0);
            m.is_ordered = ordered;
            for (int i = 0; i < 3; i++) {
                put(&m, tkey(0, i), ikey(i));
            }
            std::vector<ox_map_elem_t> before(m.table, m.table + m.alloc);
            size_t used = m.used;
            hooks.eq_calls = 0;
            // The keys sit one after another with ids 0, 1 and 2. The search for id 2 compares
            // with 0, then raises at 1, just before it would have found its match.
            hooks.eq_raise_at = 2;
            EXPECT_RAISES(ox_map_lookup(&m, tkey(0, 2), kind), "ValueError: refused");
            EXPECT_EQ(m.used, used);
            ASSERT_EQ(m.alloc, before.size());
            // Compares the raw bytes of the whole table, unused slots included, so even a marker
            // written early would be noticed.
            EXPECT_EQ(memcmp(m.table, before.data(), before.size() * sizeof(ox_map_elem_t)), 0);
        }
    }
}

// An equality test that empties or grows the map: the lookup notices the
// new table and starts over, so it neither reads nor writes the old one.
ox_map_t *mutated_map;
// The hook takes no arguments, so the test leaves its map in mutated_map before arming it.
void clear_mutated_map() { ox_map_clear(mutated_map); }
// Thirty new keys outgrow the small table of the test, so the lookup that called the equality code
// is left with a table the map no longer uses.
void grow_mutated_map() {
    for (int v = 0; v < 30; v++) {
        // The element is written at once, because the next add may move the table and leave the
        // pointer stale.
        ox_map_lookup(mutated_map, ikey(1000 + v), OX_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value = ikey(v);
    }
}

TEST_F(MapTest, EqualityThatClearsTheMap) {
    for (int ordered = 0; ordered < 2; ordered++) {
        for (ox_map_lookup_kind_t kind : {OX_MAP_LOOKUP, OX_MAP_LOOKUP_ADD_IF_NOT_FOUND, OX_MAP_LOOKUP_REMOVE_IF_FOUND}) {
            SCOPED_TRACE(testing::Message() << (ordered ? "ordered" : "hashed") << ", kind " << kind);
            ox_map_t m;
            ox_map_init(&m, 0);
            m.is_ordered = ordered;
            put(&m, tkey(0, 1), ikey(1));
            put(&m, tkey(0, 2), ikey(2));
            mutated_map = &m;
            // Armed after both puts, since adding the second key already compares it with the
            // first.
            hooks.on_eq = clear_mutated_map;
            ox_obj_t twin = tkey(0, 2);  // equal to the second key
            // The first comparison, with the key of id 1, runs the hook. Starting over on an empty
            // map, a plain lookup or a removal finds nothing, although an equal key was present
            // when the call began.
            ox_map_elem_t *e = ox_map_lookup(&m, twin, kind);
            if (kind == OX_MAP_LOOKUP_ADD_IF_NOT_FOUND) {
                ASSERT_NE(e, nullptr);
                EXPECT_TRUE(in_table(&m, e));
                // The entry holds twin itself: the equal key that was there before went away with
                // the cleared table.
                EXPECT_EQ(e->key, twin);
                EXPECT_EQ(m.used, 1u);
            } else {
                EXPECT_EQ(e, nullptr);
                EXPECT_EQ(m.used, 0u);
            }
            EXPECT_EQ(hooks.on_eq, nullptr);  // the hook did run
        }
    }
}

TEST_F(MapTest, EqualityThatGrowsTheMap) {
    for (int ordered = 0; ordered < 2; ordered++) {
        SCOPED_TRACE(ordered ? "ordered" : "hashed");
        ox_map_t m;
        ox_map_init(&m, 0);
        m.is_ordered = ordered;
        ox_obj_t a = tkey(5, 1), b = tkey(5, 2);
        put(&m, a, ikey(1));
        put(&m, b, ikey(2));
        mutated_map = &m;
        hooks.on_eq = grow_mutated_map;
        ox_obj_t x = tkey(5, 3);
        // Comparing x with the first colliding key runs the hook, which takes the map from 2 to 32
        // entries. The lookup then starts over and adds x as the 33rd.
        ox_map_elem_t *e = ox_map_lookup(&m, x, OX_MAP_LOOKUP_ADD_IF_NOT_FOUND);
        ASSERT_NE(e, nullptr);
        // An element in the replaced table would look right but lose the value written below.
        EXPECT_TRUE(in_table(&m, e));
        e->value = ikey(3);
        EXPECT_EQ(m.used, 33u);
        // Agreement with used shows that restarting added x once and lost nothing.
        EXPECT_EQ(count_filled(&m), 33u);
        EXPECT_EQ(get(&m, a), ikey(1));
        EXPECT_EQ(get(&m, b), ikey(2));
        EXPECT_EQ(get(&m, x), ikey(3));
        for (int v = 0; v < 30; v++) {
            EXPECT_EQ(get(&m, ikey(1000 + v)), ikey(v));
        }
    }
}

ox_set_t *mutated_set;
void grow_mutated_set() {
    for (int v = 0; v < 30; v++) {
        ox_set_lookup(mutated_set, ikey(1000 + v), OX_MAP_LOOKUP_ADD_IF_NOT_FOUND);
    }
}

void clear_mutated_set() { ox_set_clear(mutated_set); }

TEST_F(MapTest, EqualityThatClearsTheSet) {
    ox_set_t s;
    ox_set_init(&s, 4);
    ox_set_lookup(&s, tkey(5, 1), OX_MAP_LOOKUP_ADD_IF_NOT_FOUND);
    mutated_set = &s;
    hooks.on_eq = clear_mutated_set;
    ox_obj_t x = tkey(5, 2);
    // The comparison with the colliding member empties the set; the add then starts over and has
    // to allocate a new table for x.
    EXPECT_EQ(ox_set_lookup(&s, x, OX_MAP_LOOKUP_ADD_IF_NOT_FOUND), x);
    EXPECT_EQ(s.used, 1u);
    ASSERT_GT(s.alloc, 0u);
    EXPECT_EQ(ox_set_lookup(&s, x, OX_MAP_LOOKUP), x);
    hooks.on_eq = clear_mutated_set;
    // A new object equal to x forces an equality call. That call says "equal", but the hook has
    // emptied the set by then, so the removal must report nothing found and must not count used
    // down below 0.
    EXPECT_EQ(ox_set_lookup(&s, tkey(5, 2), OX_MAP_LOOKUP_REMOVE_IF_FOUND), OX_OBJ_NULL);
    EXPECT_EQ(s.used, 0u);
}

TEST_F(MapTest, EqualityThatGrowsTheSet) {
    ox_set_t s;
    ox_set_init(&s, 0);
    ox_set_lookup(&s, tkey(5, 1), OX_MAP_LOOKUP_ADD_IF_NOT_FOUND);
    mutated_set = &s;
    hooks.on_eq = grow_mutated_set;
    ox_obj_t x = tkey(5, 2);
    EXPECT_EQ(ox_set_lookup(&s, x, OX_MAP_LOOKUP_ADD_IF_NOT_FOUND), x);
    // One first member, thirty from the hook and x make 32.
    EXPECT_EQ(s.used, 32u);
    size_t filled = 0;
    for (size_t i = 0; i < s.alloc; i++) {
        filled += ox_set_slot_is_filled(&s, i);
    }
    EXPECT_EQ(filled, 32u);
    EXPECT_EQ(ox_set_lookup(&s, x, OX_MAP_LOOKUP), x);
}

// ---- Out of memory --------------------------------------------------------------------------

class SmallHeapMapTest : public ::testing::Test {
   protected:
    // Starts the VM with a small heap so that growth fails after a modest number of keys. The
    // hooks and the cache are not reset here; the test uses small int keys, which do not reach the
    // hooks.
    void SetUp() override { oxtest::vm_start(16 * 1024); }
    void TearDown() override { oxtest::vm_stop(); }
};

// When the table cannot grow, the map keeps its table, size and entries.
TEST_F(SmallHeapMapTest, FailedGrowthKeepsTheMap) {
    for (int ordered = 0; ordered < 2; ordered++) {
        SCOPED_TRACE(ordered ? "ordered" : "hashed");
        ox_map_t m;
        ox_map_init(&m, 0);
        m.is_ordered = ordered;
        ox_obj_t exc = OX_OBJ_NULL;
        int n = 0;
        ox_map_elem_t *table = nullptr;
        size_t alloc = 0;
        // The bound just ends the loop if memory never runs out; the check after it would then
        // fail on the null exception.
        for (; n < 100000; n++) {
            // Noted before each add, so after the failing one these still describe the map as it
            // was just before it.
            table = m.table;
            alloc = m.alloc;
            exc = oxtest::catch_raise([&] { put(&m, ikey(n), ikey(n + 1)); });
            if (exc != OX_OBJ_NULL) {
                // Leaves before n is incremented, so n is both the key that failed and the number
                // of keys stored.
                break;
            }
        }
        ASSERT_NE(exc, OX_OBJ_NULL);
        EXPECT_EQ(ox_obj_get_type(exc), &ox_type_MemoryError);
        EXPECT_EQ(m.table, table);
        EXPECT_EQ(m.alloc, alloc);
        EXPECT_EQ(m.used, static_cast<size_t>(n));
        for (int i = 0; i < n; i++) {
            ASSERT_EQ(get(&m, ikey(i)), ikey(i + 1));
        }
        // The key whose add failed must not show up, not even without its value.
        EXPECT_EQ(get(&m, ikey(n)), OX_OBJ_NULL);
        // Restart with a fresh heap for the other kind.
        oxtest::vm_stop();
        // This runs after the last round as well, which leaves a running VM for TearDown to stop.
        oxtest::vm_start(16 * 1024);
    }
}

}  // namespace
