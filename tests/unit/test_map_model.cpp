// Maps and sets driven by long random sequences of adds, lookups and
// removals, checked at every step against a simple model, with the
// collector running in between so that tables move and garbage is reclaimed.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <string>

#include "py/gc.h"
#include "py/map.h"
#include "py/objdict.h"
#include "py/objstr.h"
#include "tests/unit/support/vm.h"

namespace {

// Runs a map or a set and a standard-library model through the same seeded random operations and
// compares them after each step. run_map_model is the shared engine of the three map tests:
// KeyMaker yields a model name with a matching handle, the operation is applied to both sides,
// then check_map_matches compares the counts and, for ordered maps, name_of turns stored keys back
// into names to compare the slot order. The set test has its own loop with plain integers as model
// keys. The fixture starts the runtime before each test and stops it after, so no handle may
// outlive its test.
class MapModelTest : public ::testing::Test {
   protected:
    void SetUp() override { oxtest::vm_start(256 * 1024); }
    void TearDown() override { oxtest::vm_stop(); }
};

// Keys of three kinds: small ints, interned names and heap strings whose
// text may equal an interned name (they must find the same entry).
struct KeyMaker {
    // run_map_model draws its operations from this same generator, so one more or one fewer draw
    // anywhere changes the rest of the sequence for a given seed.
    std::mt19937 rng;
    explicit KeyMaker(unsigned seed) : rng(seed) {}

    // Returns the model key and the handle to use for it.
    std::pair<std::string, ox_obj_t> make(int universe, bool allow_ints) {
        int n = static_cast<int>(rng() % universe);
        // With ints allowed the kind is 0, 1 or 2. Without them it is 1 + (0 or 1), so the
        // small-int branch below is not reached.
        int kind = allow_ints ? static_cast<int>(rng() % 3) : 1 + static_cast<int>(rng() % 2);
        if (kind == 0) {
            // The prefix keeps the number 5 ("i5") apart from the string "key5" ("skey5") and
            // tells the final loop of run_map_model which kind of key to rebuild.
            return {"i" + std::to_string(n), OX_OBJ_NEW_SMALL_INT(n)};
        }
        std::string text = "key" + std::to_string(n);
        if (kind == 1) {
            return {"s" + text, OX_OBJ_NEW_QSTR(qstr_from_str(text.c_str()))};
        }
        return {"s" + text, ox_obj_new_str_copy(&ox_type_str, reinterpret_cast<const byte *>(text.data()), text.size())};
    }
};

// Turns a stored key back into the name KeyMaker::make gave it. Interned and heap strings with the
// text key7 both give "skey7", so it does not matter which of the two the map kept.
std::string name_of(ox_obj_t key) {
    if (ox_obj_is_small_int(key)) {
        return "i" + std::to_string(ox_obj_small_int_value(key));
    }
    size_t len;
    const char *data = ox_obj_str_get_data(key, &len);
    return "s" + std::string(data, len);
}

// Counts the filled slots as well as reading the counter, so a counter that drifts from the table
// is noticed. A failed ASSERT here leaves only this helper; the caller's loop goes on.
void check_map_matches(ox_map_t *map, const std::map<std::string, ox_int_t> &model) {
    ASSERT_EQ(map->used, model.size());
    size_t live = 0;
    for (size_t i = 0; i < map->alloc; i++) {
        if (ox_map_slot_is_filled(map, i)) {
            live++;
        }
    }
    ASSERT_EQ(live, model.size());
}

void run_map_model(bool ordered, bool allow_ints, unsigned seed) {
    ox_obj_t dict = ox_obj_new_dict(0);
    ox_map_t *map = ox_obj_dict_get_map(dict);
    // Set while the dict is still empty, so there are no entries laid out the other way.
    map->is_ordered = ordered;
    std::map<std::string, ox_int_t> model;
    std::vector<std::string> order;  // insertion order, for ordered maps
    KeyMaker keys(seed);
    for (int step = 0; step < 4000; step++) {
        auto [name, key] = keys.make(60, allow_ints);
        int op = static_cast<int>(keys.rng() % 10);
        SCOPED_TRACE(testing::Message() << "seed " << seed << " step " << step << " key " << name);
        // Of ten equally likely draws, five add, three look up and two remove. There are at most
        // 60 names, or 120 with ints, so over 4000 steps keys repeat often and each operation
        // meets both present and absent keys.
        if (op < 5) {
            ox_map_elem_t *e = ox_map_lookup(map, key, OX_MAP_LOOKUP_ADD_IF_NOT_FOUND);
            ASSERT_NE(e, nullptr);
            // Must be worked out before model[name] below, which would create the entry.
            bool fresh = model.find(name) == model.end();
            // A null value is the sign of a newly added slot, which the caller then has to fill;
            // an existing entry still holds its old value.
            EXPECT_EQ(e->value == OX_OBJ_NULL, fresh);
            e->value = OX_OBJ_NEW_SMALL_INT(step);
            model[name] = step;
            // Storing to an existing key must not move it, so only new names are appended.
            if (fresh) {
                order.push_back(name);
            }
        } else if (op < 8) {
            ox_map_elem_t *e = ox_map_lookup(map, key, OX_MAP_LOOKUP);
            auto it = model.find(name);
            if (it == model.end()) {
                EXPECT_EQ(e, nullptr);
            } else {
                ASSERT_NE(e, nullptr);
                EXPECT_EQ(e->value, OX_OBJ_NEW_SMALL_INT(it->second));
            }
        } else {
            ox_map_elem_t *e = ox_map_lookup(map, key, OX_MAP_LOOKUP_REMOVE_IF_FOUND);
            auto it = model.find(name);
            if (it == model.end()) {
                EXPECT_EQ(e, nullptr);
            } else {
                // The returned element still carries the removed value, so it is read at once,
                // before another operation can touch the table.
                ASSERT_NE(e, nullptr);
                EXPECT_EQ(e->value, OX_OBJ_NEW_SMALL_INT(it->second));
                model.erase(it);
                // Uses name because the iterator is no longer valid after the erase above. The
                // find succeeds because order holds the same names as the model.
                order.erase(std::find(order.begin(), order.end(), name));
            }
        }
        if (step % 97 == 0) {
            gc_collect();  // the dict is held by a local: it and its table survive
        }
        check_map_matches(map, model);
        if (ordered) {
            // The live entries are the first `used` slots, in insertion order.
            ASSERT_EQ(order.size(), map->used);
            // A removal from an ordered map therefore has to close the gap: after removing the
            // second of three entries, the third must be in slot 1.
            for (size_t i = 0; i < map->used; i++) {
                ASSERT_EQ(name_of(map->table[i].key), order[i]) << "slot " << i;
            }
        }
    }
    // Every model entry is found again after the last collection.
    gc_collect();
    // String keys are looked up in interned form even where the entry was added with a heap
    // string, so the match has to go by text.
    for (auto &[name, value] : model) {
        ox_obj_t key = name[0] == 'i' ? OX_OBJ_NEW_SMALL_INT(std::stoi(name.substr(1)))
                                      : OX_OBJ_NEW_QSTR(qstr_from_str(name.substr(1).c_str()));
        ox_map_elem_t *e = ox_map_lookup(map, key, OX_MAP_LOOKUP);
        ASSERT_NE(e, nullptr) << name;
        EXPECT_EQ(e->value, OX_OBJ_NEW_SMALL_INT(value)) << name;
    }
}

}  // namespace

TEST_F(MapModelTest, HashedMapWithNameKeys) {
    for (unsigned seed = 1; seed <= 3; seed++) {
        run_map_model(false, false, seed);
    }
}

TEST_F(MapModelTest, HashedMapWithMixedKeys) {
    for (unsigned seed = 11; seed <= 13; seed++) {
        run_map_model(false, true, seed);
    }
}

TEST_F(MapModelTest, OrderedMapWithMixedKeys) {
    for (unsigned seed = 21; seed <= 22; seed++) {
        run_map_model(true, true, seed);
    }
}

TEST_F(MapModelTest, SetAgainstModel) {
    ox_set_t set;
    ox_set_init(&set, 0);
    std::set<ox_int_t> model;
    std::mt19937 rng(5);
    for (int step = 0; step < 5000; step++) {
        // The remainder 0 to 79 is made signed before the subtraction, which gives members from
        // -40 to 39.
        ox_int_t v = static_cast<ox_int_t>(rng() % 80) - 40;
        ox_obj_t member = OX_OBJ_NEW_SMALL_INT(v);
        int op = static_cast<int>(rng() % 4);
        SCOPED_TRACE(testing::Message() << "step " << step << " member " << v << " op " << op);
        bool present = model.count(v) != 0;
        if (op == 0) {
            // Adding returns the member whether or not it was there already, so the count check
            // below is what shows that a duplicate was not stored twice.
            EXPECT_EQ(ox_set_lookup(&set, member, OX_MAP_LOOKUP_ADD_IF_NOT_FOUND), member);
            model.insert(v);
        } else if (op == 1) {
            EXPECT_EQ(ox_set_lookup(&set, member, OX_MAP_LOOKUP), present ? member : OX_OBJ_NULL);
        } else if (op == 2) {
            EXPECT_EQ(ox_set_lookup(&set, member, OX_MAP_LOOKUP_REMOVE_IF_FOUND), present ? member : OX_OBJ_NULL);
            model.erase(v);
        } else {
            // Kind 3 toggles membership.
            EXPECT_EQ(ox_set_lookup(&set, member, OX_MAP_LOOKUP_ADD_IF_NOT_FOUND_OR_REMOVE_IF_FOUND), member);
            // present was read before the call, so it still tells which way the toggle went.
            if (present) {
                model.erase(v);
            } else {
                model.insert(v);
            }
        }
        ASSERT_EQ(set.used, model.size());
        if (step % 101 == 0) {
            gc_collect();  // the table is reachable only through the local record
        }
    }
    while (!model.empty()) {
        ox_obj_t m = ox_set_remove_first(&set);
        ASSERT_NE(m, OX_OBJ_NULL);
        // No removal order is assumed. An erase count of 1 shows that the member was expected and
        // had not come out before.
        ASSERT_EQ(model.erase(ox_obj_small_int_value(m)), 1u);
    }
    EXPECT_EQ(ox_set_remove_first(&set), OX_OBJ_NULL);
    EXPECT_EQ(set.used, 0u);
}
