// Operations that must not allocate: arithmetic on small ints and floats,
// comparisons, hashing, truth, name lookups, qstr lookup and printing of
// immediate values. Each is run many times and the heap's own figures must
// not move.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "py/gc.h"
#include "py/map.h"
#include "py/objdict.h"
#include "py/oxprint.h"
#include "py/runtime.h"
#include "tests/unit/support/vm.h"

using oxtest::VmTest;

namespace {

// Checks that common runtime operations leave the heap's used figure exactly where it was. Each
// case is a labelled closure over operands built beforehand; the test reads heap_used, runs the
// closure 200 times and reads it again. Printing goes to a target that drops its text, so only the
// formatting itself is measured.
size_t heap_used() {
    gc_info_t info;
    gc_info(&info);
    return info.used;
}

// Ignores all its arguments, so discard_print can do with a null first field.
void discard_strn(void *, const char *, size_t) {}
const ox_print_t discard_print = {nullptr, discard_strn};

}  // namespace

TEST_F(VmTest, CommonOperationsDoNotAllocate) {
    // The dict and the operands are made before the first reading. Creating them inside a closure
    // would count their own allocation against the case.
    ox_obj_t dict = ox_obj_new_dict(4);
    ox_obj_dict_store(dict, OX_OBJ_NEW_QSTR(OX_QSTR_key), OX_OBJ_NEW_SMALL_INT(1));
    ox_map_t *map = ox_obj_dict_get_map(dict);
    ox_obj_t a = OX_OBJ_NEW_SMALL_INT(12345), b = OX_OBJ_NEW_SMALL_INT(-678);
    ox_obj_t x = ox_obj_new_float(1.5f), y = ox_obj_new_float(-0.25f);
    struct {
        const char *what;
        std::function<void()> run;
    } cases[] = {
        {"small-int arithmetic", [&] {
             // The operands are chosen so that results stay in small-int range: 12345 * -678 is
             // -8369910, and 12345 << 3 is 98760. Shifts take 3 because b is negative and cannot
             // serve as a shift count.
             for (auto op : {OX_BINARY_OP_ADD, OX_BINARY_OP_SUBTRACT, OX_BINARY_OP_MULTIPLY, OX_BINARY_OP_FLOOR_DIVIDE,
                             OX_BINARY_OP_MODULO, OX_BINARY_OP_AND, OX_BINARY_OP_OR, OX_BINARY_OP_XOR,
                             OX_BINARY_OP_LSHIFT, OX_BINARY_OP_RSHIFT, OX_BINARY_OP_LESS, OX_BINARY_OP_EQUAL}) {
                 (void)ox_binary_op(op, a, op == OX_BINARY_OP_LSHIFT || op == OX_BINARY_OP_RSHIFT
                                               ? OX_OBJ_NEW_SMALL_INT(3) : b);
             }
             (void)ox_unary_op(OX_UNARY_OP_NEGATIVE, a);
             (void)ox_unary_op(OX_UNARY_OP_INVERT, b);
         }},
        {"float arithmetic and mixed operands", [&] {
             // Floats are stored in the handle word itself, so a float result needs no heap block.
             // The second call mixes a small int with a float to cover the conversion too.
             for (auto op : {OX_BINARY_OP_ADD, OX_BINARY_OP_SUBTRACT, OX_BINARY_OP_MULTIPLY, OX_BINARY_OP_TRUE_DIVIDE,
                             OX_BINARY_OP_LESS, OX_BINARY_OP_EQUAL}) {
                 (void)ox_binary_op(op, x, y);
                 (void)ox_binary_op(op, a, x);
             }
             (void)ox_binary_op(OX_BINARY_OP_TRUE_DIVIDE, a, b);
         }},
        {"truth, equality and hashing", [&] {
             (void)ox_obj_is_true(a);
             (void)ox_obj_is_true(x);
             (void)ox_obj_equal(OX_OBJ_NEW_QSTR(OX_QSTR_zip), OX_OBJ_NEW_QSTR(OX_QSTR_zip));
             (void)ox_obj_equal(a, b);
             (void)ox_unary_op(OX_UNARY_OP_HASH, OX_OBJ_NEW_QSTR(OX_QSTR_zip));
             (void)ox_unary_op(OX_UNARY_OP_HASH, a);
         }},
        {"name lookups", [&] {
             (void)ox_map_lookup(map, OX_OBJ_NEW_QSTR(OX_QSTR_key), OX_MAP_LOOKUP);
             (void)ox_map_lookup(map, OX_OBJ_NEW_QSTR(OX_QSTR_zip), OX_MAP_LOOKUP);
             (void)ox_map_lookup(map, OX_OBJ_NEW_SMALL_INT(3), OX_MAP_LOOKUP);
             (void)qstr_find_strn("__init__", 8);
             (void)qstr_find_strn("not interned at all", 19);
         }},
        {"printing immediate values", [&] {
             ox_obj_print_helper(&discard_print, a, PRINT_REPR);
             ox_obj_print_helper(&discard_print, x, PRINT_REPR);
             ox_obj_print_helper(&discard_print, ox_const_none, PRINT_STR);
             ox_obj_print_helper(&discard_print, OX_OBJ_NEW_QSTR(OX_QSTR_zip), PRINT_REPR);
             ox_printf(&discard_print, "%d %u %x %s %q %08.3f|%-6d|%+5d", -42, 42u, 0xbeefu, "text",
                       static_cast<qstr>(OX_QSTR_zip), 3.25, 7, 9);
         }},
    };
    // The closures capture by reference, so they may run only while this test's locals are alive.
    for (auto &c : cases) {
        // Read anew for each case, so growth in one is not reported against the next. No
        // collection is forced between the two readings, since that could free blocks and hide an
        // allocation.
        size_t before = heap_used();
        for (int i = 0; i < 200; i++) {
            c.run();
        }
        EXPECT_EQ(heap_used(), before) << c.what;
    }
}
