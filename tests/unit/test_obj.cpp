// Handle encoding, type dispatch and the generic object operations.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>

#include "py/objdict.h"
#include "py/objfun.h"
#include "py/objint.h"
#include "py/objlist.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/runtime.h"
#include "tests/unit/support/vm.h"

using oxtest::VmTest;

namespace {

// Checks how values are packed into one-word handles, how constant type records number their
// slots, and how the generic operations (printing, truth, equality, indexing, conversion, identity
// and calls) pick a type's handler. The encoding and type-record checks are plain tests, while
// those that may allocate or raise run on the VmTest fixture. Several small types are defined here
// with stub slots that count calls, log operands or return canned answers through static
// variables. A test that uses such a stub sets those variables before the calls it checks, and
// this has to stay so because the statics are shared between tests.
uint32_t word_of(ox_obj_t o) { return static_cast<uint32_t>(ox_obj_word(o)); }

// Float values and the handle words they must be stored as; decoded bits
// show what survives the two dropped mantissa bits.
struct FloatCase {
    const char *what;
    uint32_t bits;
    // The low two bits are binary 10 in each row; that tag takes the place of the two dropped
    // mantissa bits.
    uint32_t word;
    uint32_t decoded;
};

// For the rows that are not NaN, the word is the bits with the low two replaced by binary 10, plus
// 0x80800000 modulo 2^32. For 1.0, 0x3f800002 + 0x80800000 = 0xc0000002; for +inf the sum wraps to
// 0x00000002. NaNs all become the one word 0x00400002: without that, 0x7f800001 would lose its low
// bit and turn into infinity.
const FloatCase kFloatCases[] = {
    {"+0.0", 0x00000000, 0x80800002, 0x00000000},
    {"-0.0", 0x80000000, 0x00800002, 0x80000000},
    {"1.0", 0x3f800000, 0xc0000002, 0x3f800000},
    {"-1.0", 0xbf800000, 0x40000002, 0xbf800000},
    {"+inf", 0x7f800000, 0x00000002, 0x7f800000},
    {"-inf", 0xff800000, 0x80000002, 0xff800000},
    {"quiet NaN", 0x7fc00000, 0x00400002, 0x7fc00000},
    {"NaN with payload", 0x7f800001, 0x00400002, 0x7fc00000},
    {"negative NaN", 0xffc00123, 0x00400002, 0x7fc00000},
    {"pi", 0x40490fdb, 0xc0c90fda, 0x40490fda},
    {"e", 0x402df854, 0xc0adf856, 0x402df855},
    // Dropped bits are refilled with a copy of the two bits above them.
    {"1.0 + 3 ulp", 0x3f800003, 0xc0000002, 0x3f800000},
    {"bits 3..2 set", 0x3f80000d, 0xc000000e, 0x3f80000f},
    {"largest finite", 0x7f7fffff, 0xfffffffe, 0x7f7fffff},
    {"smallest subnormal", 0x00000001, 0x80800002, 0x00000000},
    {"subnormal 7", 0x00000007, 0x80800006, 0x00000005},
    {"largest subnormal", 0x007fffff, 0x80fffffe, 0x007fffff},
};

}  // namespace

TEST(Handle, FloatPackingTable) {
    for (const FloatCase &c : kFloatCases) {
        SCOPED_TRACE(c.what);
        // The value comes from its bit pattern so that signed zeros, subnormals and NaN payloads
        // can be given exactly.
        ox_obj_t o = ox_obj_new_float(std::bit_cast<float>(c.bits));
        EXPECT_EQ(word_of(o), c.word);
        EXPECT_TRUE(ox_obj_is_float(o));
        // The kinds must exclude one another: a word that also passed a second test would be
        // dispatched according to whichever check came first.
        EXPECT_FALSE(ox_obj_is_qstr(o) || ox_obj_is_immediate_obj(o) || ox_obj_is_small_int(o) || ox_obj_is_obj(o));
        EXPECT_EQ(ox_obj_get_type(o), &ox_type_float);
        // Compared as bits, because a float comparison would take -0.0 for +0.0 and would fail for
        // a NaN that was decoded correctly.
        EXPECT_EQ(std::bit_cast<uint32_t>(ox_obj_float_get(o)), c.decoded);
    }
}

TEST(Handle, ConstFloatsMatchRunTimeEncoding) {
    // The constant form takes a bit pattern, not a float, and must give the same word as the
    // run-time function, including the dropped bits of pi and the single NaN word.
    EXPECT_EQ(OX_OBJ_NEW_CONST_FLOAT(0x40490fdb), ox_obj_new_float(std::bit_cast<float>(0x40490fdbu)));
    EXPECT_EQ(OX_OBJ_NEW_CONST_FLOAT(0x7fc00000), ox_obj_new_float(NAN));
}

// No finite or infinite float can land in the qstr or immediate ranges:
// walk the exponent and low-bit patterns exhaustively.
TEST(Handle, FloatRangeDisjointFromQstrsAndImmediates) {
    // The 0x200 values of hi cover the sign bit with each of the 256 exponents, and lo covers the
    // two dropped bits and the two above them.
    for (uint32_t hi = 0; hi < 0x200; hi++) {
        for (uint32_t lo = 0; lo < 16; lo++) {
            // Bit 22 copies the lowest bit of lo, so an all-ones exponent gives infinity and both
            // sorts of NaN: hi 0xff gives 0x7f800000 for lo 0, 0x7fc00001 for lo 1 and 0x7f800002
            // for lo 2.
            uint32_t bits = (hi << 23) | lo | ((lo & 1) << 22);
            ox_obj_t o = ox_obj_new_float(std::bit_cast<float>(bits));
            ASSERT_TRUE(ox_obj_is_float(o)) << std::hex << bits;
        }
    }
}

TEST(Handle, SmallIntBounds) {
    // One bit of the 32-bit word is the tag, which leaves 31 bits for the value: -2^30 to 2^30 -
    // 1.
    EXPECT_EQ(OX_SMALL_INT_MAX, 1073741823);
    EXPECT_EQ(OX_SMALL_INT_MIN, -1073741824);
    struct {
        ox_int_t v;
        bool fits;
    } cases[] = {{0, true}, {1, true}, {-1, true}, {1073741823, true}, {-1073741824, true},
                 {1073741824, false}, {-1073741825, false}, {INT32_MAX, false}, {INT32_MIN, false}};
    for (auto &c : cases) {
        EXPECT_EQ(OX_SMALL_INT_FITS(c.v), c.fits) << c.v;
        // Values that do not fit are only tested against the range check and are not encoded,
        // since the shift would lose their top bit.
        if (c.fits) {
            ox_obj_t o = OX_OBJ_NEW_SMALL_INT(c.v);
            EXPECT_TRUE(ox_obj_is_small_int(o));
            EXPECT_EQ(ox_obj_small_int_value(o), c.v);
            EXPECT_EQ(ox_obj_get_type(o), &ox_type_int);
        }
    }
    EXPECT_EQ(word_of(OX_OBJ_NEW_SMALL_INT(-1)), 0xffffffffu);
    // The value is shifted left by one and the tag bit set: 3 * 2 + 1 = 7. In the same way -1
    // becomes a word of all ones.
    EXPECT_EQ(word_of(OX_OBJ_NEW_SMALL_INT(3)), 7u);
}

TEST(Handle, ImmediatesQstrsAndTheirTypes) {
    // The three words share the low bits 1110, and False and True differ only in bit 5.
    EXPECT_EQ(word_of(ox_const_none), 0x0eu);
    EXPECT_EQ(word_of(ox_const_false), 0x1eu);
    EXPECT_EQ(word_of(ox_const_true), 0x3eu);
    EXPECT_EQ(ox_obj_get_type(ox_const_none), &ox_type_NoneType);
    EXPECT_EQ(ox_obj_get_type(ox_const_false), &ox_type_bool);
    EXPECT_EQ(ox_obj_get_type(ox_const_true), &ox_type_bool);
    // Both parities of qstr number select str (bit 4 is the qstr's low bit).
    for (qstr q : {qstr{OX_QSTR_EMPTY}, qstr{OX_QSTR___dir__}, qstr{OX_QSTR_zip}, qstr{OX_QSTR_number_of - 1}}) {
        ox_obj_t o = OX_OBJ_NEW_QSTR(q);
        EXPECT_TRUE(ox_obj_is_qstr(o));
        EXPECT_EQ(ox_obj_qstr_value(o), q);
        EXPECT_EQ(ox_obj_get_type(o), &ox_type_str);
    }
    // The forms meant for constant tables must equal the run-time handles word for word, because
    // code compares such handles directly.
    EXPECT_EQ(OX_ROM_QSTR(OX_QSTR_zip), OX_OBJ_NEW_QSTR(OX_QSTR_zip));
    EXPECT_EQ(OX_ROM_INT(-5), OX_OBJ_NEW_SMALL_INT(-5));
    EXPECT_EQ(OX_ROM_NONE, ox_const_none);
    EXPECT_EQ(OX_ROM_TRUE, ox_const_true);
    EXPECT_EQ(OX_ROM_FALSE, ox_const_false);
    EXPECT_EQ(word_of(OX_OBJ_SENTINEL), 4u);
    EXPECT_STREQ(ox_obj_get_type_str(ox_const_none), "NoneType");
}

// The slot indices of a constant type follow the order of its slot/value
// pairs, and absent slots cost nothing.
static void dummy_print(const ox_print_t *, ox_obj_t, ox_print_kind_t) {}
// Neither dummy function is called; only their addresses are compared with what the slots hold.
static ox_obj_t dummy_unary(ox_unary_op_t, ox_obj_t) { return OX_OBJ_NULL; }
// The pairs are deliberately not in the order of the record's index fields, so the indices 1, 2
// and 3 checked below can only come from the listed order.
OX_DEFINE_CONST_OBJ_TYPE(test_type_three_slots, OX_QSTR_object, OX_TYPE_FLAG_NONE, unary_op, dummy_unary, print,
                         dummy_print, locals_dict, &ox_const_empty_dict_obj);
// Has no handlers at all, so the printing and truth tests use it to reach the generic fallbacks.
OX_DEFINE_CONST_OBJ_TYPE(test_type_no_slots, OX_QSTR_object, OX_TYPE_FLAG_NONE);

TEST(TypeRecord, PackedSlotsInListedOrder) {
    const ox_obj_type_t *t = &test_type_three_slots;
    EXPECT_EQ(t->slot_index_unary_op, 1);
    EXPECT_EQ(t->slot_index_print, 2);
    EXPECT_EQ(t->slot_index_locals_dict, 3);
    // Indices count from 1 so that 0 can mean an absent slot; the value for index n is in slots[n
    // - 1].
    EXPECT_EQ(t->slot_index_make_new, 0);
    EXPECT_EQ(t->slot_index_call, 0);
    EXPECT_EQ(OX_OBJ_TYPE_GET_SLOT(t, unary_op), dummy_unary);
    EXPECT_EQ(OX_OBJ_TYPE_GET_SLOT(t, print), dummy_print);
    EXPECT_EQ(OX_OBJ_TYPE_GET_SLOT_RAW(t, locals_dict), &ox_const_empty_dict_obj);
    // The slot values follow the record in a flexible array that sizeof leaves out, so copying a
    // type by value would lose its slots.
    EXPECT_EQ(sizeof(test_type_three_slots), sizeof(ox_obj_type_t));  // flexible array
    EXPECT_FALSE(OX_OBJ_TYPE_HAS_SLOT(&test_type_no_slots, print));
    // bool lists make_new, print, unary_op, binary_op in that order.
    EXPECT_EQ(ox_type_bool.slot_index_make_new, 1);
    EXPECT_EQ(ox_type_bool.slot_index_print, 2);
    EXPECT_EQ(ox_type_bool.slot_index_unary_op, 3);
    EXPECT_EQ(ox_type_bool.slot_index_binary_op, 4);
    EXPECT_EQ(ox_type_bool.flags, OX_TYPE_FLAG_EQ_CHECKS_OTHER_TYPE | OX_TYPE_FLAG_PRINT_JSON);
    EXPECT_EQ(ox_type_NoneType.slot_index_print, 1);
}

TEST_F(VmTest, PrintHelper) {
    EXPECT_EQ(oxtest::print_to_string(ox_const_none), "None");
    EXPECT_EQ(oxtest::print_to_string(ox_const_none, PRINT_JSON), "null");
    EXPECT_EQ(oxtest::print_to_string(ox_const_true), "True");
    EXPECT_EQ(oxtest::print_to_string(ox_const_false, PRINT_JSON), "false");
    // A null handle has no type to ask, so printing has to catch it before dispatch.
    EXPECT_EQ(oxtest::print_to_string(OX_OBJ_NULL), "(nil)");
    EXPECT_EQ(oxtest::print_to_string(ox_const_ellipsis), "Ellipsis");
    EXPECT_EQ(oxtest::print_to_string(ox_const_notimplemented), "NotImplemented");
    // A type without a print slot prints its name in angle brackets.
    ox_obj_base_t obj = {&test_type_no_slots};
    EXPECT_EQ(oxtest::print_to_string(OX_OBJ_FROM_PTR(&obj)), "<object>");
    // JSON output is refused for types without the JSON flag.
    EXPECT_RAISES(oxtest::print_to_string(OX_OBJ_FROM_PTR(&obj), PRINT_JSON), "TypeError: can't convert object to json");
}

TEST_F(VmTest, PrintingStopsWhenAnExceptionIsPending) {
    // Stands in for an interrupt that arrives before printing starts: the printer is expected to
    // give no output at all, not a partial text.
    OX_STATE_THREAD(ox_pending_exception) = OX_OBJ_FROM_PTR(&OX_STATE_VM(ox_kbd_exception));
    EXPECT_EQ(oxtest::print_to_string(ox_const_none), "");
    // Cleared again so that nothing run after this sees the exception as pending. The check above
    // is an EXPECT, so a failure does not skip this line.
    OX_STATE_THREAD(ox_pending_exception) = OX_OBJ_NULL;
}

TEST_F(VmTest, Truth) {
    ox_obj_t empty_list = ox_obj_new_list(0, nullptr);
    ox_obj_t one = OX_OBJ_NEW_SMALL_INT(1);
    ox_obj_t full_list = ox_obj_new_list(1, &one);
    // Only a header on the C stack, which is enough because no slot exists that could read further
    // fields.
    ox_obj_base_t no_slots = {&test_type_no_slots};
    struct {
        const char *what;
        ox_obj_t o;
        bool truth;
    } cases[] = {
        {"None", ox_const_none, false},
        {"False", ox_const_false, false},
        {"True", ox_const_true, true},
        {"0", OX_OBJ_NEW_SMALL_INT(0), false},
        {"-1", OX_OBJ_NEW_SMALL_INT(-1), true},
        {"''", OX_OBJ_NEW_QSTR(OX_QSTR_EMPTY), false},
        {"'zip'", OX_OBJ_NEW_QSTR(OX_QSTR_zip), true},
        {"[]", empty_list, false},
        {"[1]", full_list, true},
        {"()", ox_const_empty_tuple, false},
        {"object without unary_op or len", OX_OBJ_FROM_PTR(&no_slots), true},
    };
    for (auto &c : cases) {
        EXPECT_EQ(ox_obj_is_true(c.o), c.truth) << c.what;
    }
}

TEST_F(VmTest, Equality) {
    // The same handle is used on both sides of the NaN case, so an identity shortcut that also
    // covered floats would wrongly report equality.
    ox_obj_t nan = ox_obj_new_float(NAN);
    // Has the text of an interned name but is a separate heap object, so equality must compare
    // contents when the handles differ.
    ox_obj_t heap_zip = ox_obj_new_str_copy(&ox_type_str, reinterpret_cast<const byte *>("zip"), 3);
    ox_obj_t heap_zap = ox_obj_new_str_copy(&ox_type_str, reinterpret_cast<const byte *>("zap"), 3);
    struct {
        const char *what;
        ox_obj_t a, b;
        bool equal;
    } cases[] = {
        {"same small int", OX_OBJ_NEW_SMALL_INT(5), OX_OBJ_NEW_SMALL_INT(5), true},
        {"different small ints", OX_OBJ_NEW_SMALL_INT(5), OX_OBJ_NEW_SMALL_INT(6), false},
        {"qstr and heap str with the same text", OX_OBJ_NEW_QSTR(OX_QSTR_zip), heap_zip, true},
        {"heap strs with different text", heap_zip, heap_zap, false},
        {"str and int: identity decides", OX_OBJ_NEW_QSTR(OX_QSTR_zip), OX_OBJ_NEW_SMALL_INT(1), false},
        {"NaN is unequal to itself", nan, nan, false},
        {"None is None", ox_const_none, ox_const_none, true},
        {"None and False", ox_const_none, ox_const_false, false},
    };
    for (auto &c : cases) {
        EXPECT_EQ(ox_obj_equal(c.a, c.b), c.equal) << c.what;
        // The result is a bool object, not a C bool, and must be the opposite of the == result for
        // every pair, NaN included.
        EXPECT_EQ(ox_obj_equal_not_equal(OX_BINARY_OP_NOT_EQUAL, c.a, c.b), ox_obj_new_bool(!c.equal)) << c.what;
    }
}

// A type whose equality slot is only asked when the flags allow it.
static int asked_count;
// Says yes to == for any operand. A false result in the test below therefore shows that the slot
// was not asked, and the counter confirms it.
static ox_obj_t counting_binary(ox_binary_op_t op, ox_obj_t, ox_obj_t) {
    asked_count++;
    return op == OX_BINARY_OP_EQUAL ? ox_const_true : OX_OBJ_NULL;
}
OX_DEFINE_CONST_OBJ_TYPE(test_type_eq_same_type_only, OX_QSTR_object, OX_TYPE_FLAG_NONE, binary_op, counting_binary);
// Differs from the type above only in the flag, so any difference in behaviour comes from the
// flag.
OX_DEFINE_CONST_OBJ_TYPE(test_type_eq_any_type, OX_QSTR_object, OX_TYPE_FLAG_EQ_CHECKS_OTHER_TYPE, binary_op,
                         counting_binary);

TEST_F(VmTest, EqualityAsksOnlyTypesThatAcceptTheOtherOperand) {
    ox_obj_base_t same_only = {&test_type_eq_same_type_only};
    ox_obj_base_t any = {&test_type_eq_any_type};
    asked_count = 0;
    // A small int on the left is swapped so that only the object's type is asked.
    EXPECT_FALSE(ox_obj_equal(OX_OBJ_NEW_SMALL_INT(1), OX_OBJ_FROM_PTR(&same_only)));
    // Without the flag the slot is not offered an operand of another type, so the comparison falls
    // back to identity, which is false here.
    EXPECT_EQ(asked_count, 0);
    EXPECT_TRUE(ox_obj_equal(OX_OBJ_NEW_SMALL_INT(1), OX_OBJ_FROM_PTR(&any)));
    EXPECT_EQ(asked_count, 1);
    EXPECT_TRUE(ox_obj_equal(OX_OBJ_NEW_QSTR(OX_QSTR_zip), OX_OBJ_FROM_PTR(&any)));
    EXPECT_EQ(asked_count, 2);
}

TEST_F(VmTest, GetIndex) {
    struct {
        ox_int_t index;
        size_t len;
        bool is_slice;
        // A plain index counts from the end when negative (-1 + 3 = 2) and must then lie in range.
        // A slice bound is clamped to 0 through len instead: 1000 gives 3, -1000 gives 0, and 3 is
        // valid although it is past the last item.
        size_t expected;
    } ok[] = {{0, 3, false, 0}, {2, 3, false, 2}, {-1, 3, false, 2}, {-3, 3, false, 0},
              {1000, 3, true, 3}, {-1000, 3, true, 0}, {-1, 3, true, 2}, {3, 3, true, 3}};
    for (auto &c : ok) {
        EXPECT_EQ(ox_get_index(&ox_type_list, c.len, OX_OBJ_NEW_SMALL_INT(c.index), c.is_slice), c.expected)
            << c.index;
    }
    // Bools count as integers here, so True is index 1.
    EXPECT_EQ(ox_get_index(&ox_type_list, 3, ox_const_true, false), 1u);
    EXPECT_RAISES(ox_get_index(&ox_type_list, 3, OX_OBJ_NEW_SMALL_INT(-4), false), "IndexError: index out of range");
    EXPECT_RAISES(ox_get_index(&ox_type_list, 3, OX_OBJ_NEW_SMALL_INT(3), false), "IndexError: index out of range");
    // An empty sequence has no valid index, not even 0.
    EXPECT_RAISES(ox_get_index(&ox_type_list, 0, OX_OBJ_NEW_SMALL_INT(0), false), "IndexError: index out of range");
    // The type argument supplies the name in the message, so callers must pass the type of the
    // container and not that of the index.
    EXPECT_RAISES(ox_get_index(&ox_type_tuple, 3, OX_OBJ_NEW_QSTR(OX_QSTR_zip), false),
                  "TypeError: tuple indices must be integers, not str");
}

TEST_F(VmTest, ArrayAccess) {
    ox_obj_t items[3] = {OX_OBJ_NEW_SMALL_INT(1), OX_OBJ_NEW_SMALL_INT(2), OX_OBJ_NEW_SMALL_INT(3)};
    size_t len;
    ox_obj_t *got;
    ox_obj_t tuple = ox_obj_new_tuple(3, items);
    ox_obj_get_array(tuple, &len, &got);
    EXPECT_EQ(len, 3u);
    EXPECT_EQ(got[2], items[2]);
    ox_obj_t list = ox_obj_new_list(2, items);
    ox_obj_get_array(list, &len, &got);
    EXPECT_EQ(len, 2u);
    EXPECT_EQ(got[1], items[1]);
    ox_obj_get_array_fixed_n(tuple, 3, &got);
    // The fixed-length form raises unless the length matches exactly, so its callers can unpack
    // got without checking a length themselves.
    EXPECT_RAISES(ox_obj_get_array_fixed_n(list, 3, &got), "ValueError: requested length 3 but object has length 2");
    EXPECT_RAISES(ox_obj_get_array(OX_OBJ_NEW_SMALL_INT(1), &len, &got), "TypeError: object 'int' isn't a tuple or list");
    // A record whose type is not exactly list is refused even with a list layout.
    ox_obj_list_t fake = *static_cast<ox_obj_list_t *>(OX_OBJ_TO_PTR(list));
    // The copy shares the list's item storage and differs only in its type, so the refusal below
    // can rest on nothing but the type.
    fake.base.type = &ox_type_dict;
    EXPECT_RAISES(ox_obj_get_array(OX_OBJ_FROM_PTR(&fake), &len, &got), "TypeError: object 'dict' isn't a tuple or list");
}

TEST_F(VmTest, LengthSubscriptionAndBuffers) {
    ox_obj_t bytes = ox_obj_new_bytes(reinterpret_cast<const byte *>("abcd"), 4);
    EXPECT_EQ(ox_obj_len(bytes), OX_OBJ_NEW_SMALL_INT(4));
    EXPECT_EQ(ox_obj_len(ox_obj_new_list(0, nullptr)), OX_OBJ_NEW_SMALL_INT(0));
    // The maybe form reports a missing length by returning null where ox_obj_len raises.
    EXPECT_EQ(ox_obj_len_maybe(OX_OBJ_NEW_SMALL_INT(3)), OX_OBJ_NULL);
    EXPECT_RAISES(ox_obj_len(ox_const_none), "TypeError: object of type 'NoneType' has no len()");
    // The last argument selects the operation: the sentinel loads, null deletes, and any other
    // handle is a value to store. Each has its own message, so mixing them up shows in the text.
    EXPECT_RAISES(ox_obj_subscr(ox_const_none, OX_OBJ_NEW_SMALL_INT(0), OX_OBJ_SENTINEL),
                  "TypeError: 'NoneType' object isn't subscriptable");
    EXPECT_RAISES(ox_obj_subscr(ox_const_none, OX_OBJ_NEW_SMALL_INT(0), OX_OBJ_NULL),
                  "TypeError: 'NoneType' object doesn't support item deletion");
    EXPECT_RAISES(ox_obj_subscr(ox_const_none, OX_OBJ_NEW_SMALL_INT(0), ox_const_none),
                  "TypeError: 'NoneType' object doesn't support item assignment");
    ox_buffer_info_t info;
    ASSERT_TRUE(ox_get_buffer(bytes, &info, OX_BUFFER_READ));
    EXPECT_EQ(info.len, 4u);
    EXPECT_EQ(info.typecode, 'B');
    EXPECT_EQ(memcmp(info.buf, "abcd", 4), 0);
    // Bytes are read-only, so a write request is turned down. It returns false and does not raise
    // because the raise flag is not given.
    EXPECT_FALSE(ox_get_buffer(bytes, &info, OX_BUFFER_WRITE));
    EXPECT_FALSE(ox_get_buffer(ox_const_none, &info, OX_BUFFER_READ));
    // With the raise flag, the same refusal becomes a TypeError and the caller need not look at
    // the result.
    EXPECT_RAISES(ox_get_buffer(ox_const_none, &info, OX_BUFFER_READ | OX_BUFFER_RAISE_IF_UNSUPPORTED),
                  "TypeError: object with buffer protocol required");
}

TEST_F(VmTest, IntAndFloatConversions) {
    ox_int_t v;
    EXPECT_TRUE(ox_obj_get_int_maybe(ox_const_true, &v));
    EXPECT_EQ(v, 1);
    EXPECT_TRUE(ox_obj_get_int_maybe(OX_OBJ_NEW_SMALL_INT(-7), &v));
    EXPECT_EQ(v, -7);
    // The maybe forms return false where the plain forms raise, which lets a caller try another
    // conversion.
    EXPECT_FALSE(ox_obj_get_int_maybe(ox_const_none, &v));
    EXPECT_RAISES(ox_obj_get_int(ox_const_none), "TypeError: can't convert NoneType to int");
    EXPECT_EQ(ox_obj_get_float(OX_OBJ_NEW_SMALL_INT(3)), 3.0f);
    EXPECT_EQ(ox_obj_get_float(ox_const_false), 0.0f);
    EXPECT_EQ(ox_obj_get_float(ox_obj_new_float(2.5f)), 2.5f);
    EXPECT_RAISES(ox_obj_get_float(ox_const_none), "TypeError: can't convert NoneType to float");
    ox_float_t re, im;
    ox_obj_get_complex(OX_OBJ_NEW_SMALL_INT(2), &re, &im);
    EXPECT_EQ(re, 2.0f);
    // A real number becomes a complex with a zero imaginary part.
    EXPECT_EQ(im, 0.0f);
    EXPECT_RAISES(ox_obj_get_complex(ox_const_none, &re, &im), "TypeError: can't convert NoneType to complex");
}

TEST_F(VmTest, Identity) {
    // Non-pointers: the handle word itself.
    EXPECT_EQ(ox_obj_id(OX_OBJ_NEW_SMALL_INT(5)), OX_OBJ_NEW_SMALL_INT(11));
    // Here the word 0x0e is itself returned as a small int, 14; in the line before, 5 is stored as
    // 5 * 2 + 1 = 11.
    EXPECT_EQ(ox_obj_id(ox_const_none), OX_OBJ_NEW_SMALL_INT(0x0e));
    // Pointers below 2^30: the address as a small int.
    ox_obj_t list = ox_obj_new_list(0, nullptr);
    // The heap's address depends on where the test runs, so the check is made only when it fits a
    // small int. IdentityOfHighAddresses covers the larger addresses with fixed words.
    if (ox_obj_word(list) <= static_cast<ox_uint_t>(OX_SMALL_INT_MAX)) {
        EXPECT_EQ(ox_obj_small_int_value(ox_obj_id(list)), static_cast<ox_int_t>(ox_obj_word(list)));
    }
    EXPECT_EQ(ox_identity(list), list);
}

TEST_F(VmTest, ObjectsWithCountedArraysRefuseWrappingSizes) {
    // With 32-bit sizes and four-byte handles, the count is 0x40000001 and the item bytes would
    // wrap from 0x100000004 to 4. A tiny block would then pass for a huge tuple, so the size has
    // to be refused; the message reports the largest size_t value.
    EXPECT_RAISES((void)ox_obj_malloc_var(ox_obj_tuple_t, items, ox_obj_t, SIZE_MAX / 4 + 2, &ox_type_tuple),
                  "MemoryError: memory allocation failed, allocating 4294967295 bytes");
}

// ---- Numbers fixed by compiled code and by other parts of the system ------------

TEST(Numbering, OperatorsAndPrintKinds) {
    struct {
        int value, want;
    } cases[] = {
        {PRINT_STR, 0}, {PRINT_REPR, 1}, {PRINT_EXC, 2}, {PRINT_JSON, 3}, {PRINT_RAW, 4}, {PRINT_EXC_SUBCLASS, 0x80},
        {OX_UNARY_OP_POSITIVE, 0}, {OX_UNARY_OP_NOT, 3}, {OX_UNARY_OP_BOOL, 4}, {OX_UNARY_OP_LEN, 5},
        {OX_UNARY_OP_HASH, 6}, {OX_UNARY_OP_ABS, 7}, {OX_UNARY_OP_INT_MAYBE, 8}, {OX_UNARY_OP_FLOAT_MAYBE, 9},
        {OX_UNARY_OP_COMPLEX_MAYBE, 10}, {OX_UNARY_OP_SIZEOF, 11},
        {OX_BINARY_OP_LESS, 0}, {OX_BINARY_OP_NOT_EQUAL, 5}, {OX_BINARY_OP_EXCEPTION_MATCH, 8},
        {OX_BINARY_OP_INPLACE_OR, 9}, {OX_BINARY_OP_INPLACE_POWER, 21}, {OX_BINARY_OP_OR, 22},
        {OX_BINARY_OP_MAT_MULTIPLY, 30}, {OX_BINARY_OP_POWER, 34}, {OX_BINARY_OP_DIVMOD, 35},
        {OX_BINARY_OP_CONTAINS, 36}, {OX_BINARY_OP_REVERSE_OR, 37}, {OX_BINARY_OP_REVERSE_POWER, 49},
        {OX_BINARY_OP_NOT_IN, 50}, {OX_BINARY_OP_IS_NOT, 51},
        {OX_TYPE_FLAG_ITER_IS_STREAM, 0x0180}, {OX_TYPE_FLAG_INSTANCE_TYPE, 0x0200}, {OX_TYPE_FLAG_PRINT_JSON, 0x0800},
        {OX_BUFFER_RW, 3}, {OX_BUFFER_RAISE_IF_UNSUPPORTED, 4},
    };
    for (auto &c : cases) {
        EXPECT_EQ(c.value, c.want);
    }
    // Each plain operator has its in-place form 13 below and its reflected
    // form 15 above.
    for (int op = OX_BINARY_OP_OR; op <= OX_BINARY_OP_POWER; op++) {
        // OR is 22, with 9 in place and 37 reflected; POWER is 34, with 21 and 49. An operator
        // inserted in only one of the three groups would break this fixed spacing.
        EXPECT_GE(op - 13, OX_BINARY_OP_INPLACE_OR);
        EXPECT_LE(op + 15, OX_BINARY_OP_REVERSE_POWER);
    }
}

TEST(Handle, FloatConstantsForTables) {
    // The constants lose the same two bits as run-time floats: pi goes in as 0x40490fdb and reads
    // back as 0x40490fda.
    EXPECT_EQ(std::bit_cast<uint32_t>(ox_obj_float_get(ox_const_float_pi)), 0x40490fdau);
    EXPECT_EQ(std::bit_cast<uint32_t>(ox_obj_float_get(ox_const_float_e)), 0x402df855u);
    EXPECT_EQ(ox_const_float_nan, reinterpret_cast<ox_rom_obj_t>(uintptr_t{0x00400002}));
    EXPECT_TRUE(std::isnan(ox_obj_float_get(ox_const_float_nan)));
    EXPECT_EQ(ox_obj_get_type(ox_const_float_pi), &ox_type_float);
}

TEST(TypeRecord, CoreTypesListTheirSlotsInOrder) {
    // type: make_new, print, call, attr.
    EXPECT_EQ(ox_type_type.slot_index_make_new, 1);
    EXPECT_EQ(ox_type_type.slot_index_print, 2);
    EXPECT_EQ(ox_type_type.slot_index_call, 3);
    EXPECT_EQ(ox_type_type.slot_index_attr, 4);
    // The type record of type names itself as its type, which ends the chain of types of types.
    EXPECT_EQ(ox_type_type.base.type, &ox_type_type);
    // object: make_new, locals_dict.
    EXPECT_EQ(ox_type_object.slot_index_make_new, 1);
    EXPECT_EQ(ox_type_object.slot_index_locals_dict, 2);
    EXPECT_FALSE(OX_OBJ_TYPE_HAS_SLOT(&ox_type_object, print));
    // NoneType: print only, JSON-capable.
    EXPECT_EQ(ox_type_NoneType.flags, OX_TYPE_FLAG_PRINT_JSON);
    // With no unary_op slot to ask, None must get its false truth value from the generic code, not
    // from its type.
    EXPECT_FALSE(OX_OBJ_TYPE_HAS_SLOT(&ox_type_NoneType, unary_op));
    EXPECT_FALSE(OX_OBJ_TYPE_HAS_SLOT(&ox_type_NoneType, make_new));
    // The singletons' type has print as its only slot.
    EXPECT_EQ(ox_type_singleton.slot_index_print, 1);
    EXPECT_FALSE(OX_OBJ_TYPE_HAS_SLOT(&ox_type_singleton, make_new));
    EXPECT_FALSE(OX_OBJ_TYPE_HAS_SLOT(&ox_type_singleton, unary_op));
}

// All twelve slots, listed in reverse order: the n-th pair gets index n.
static const int twelve_marks[12] = {};
// Each slot holds the address of a different array element, so the pointer alone identifies the
// pair it came from. The elements' contents are not used.
OX_DEFINE_CONST_OBJ_TYPE(test_type_twelve_slots, OX_QSTR_object, OX_TYPE_FLAG_NONE, locals_dict, &twelve_marks[0],
                         parent, &twelve_marks[1], protocol, &twelve_marks[2], buffer, &twelve_marks[3], iter,
                         &twelve_marks[4], subscr, &twelve_marks[5], attr, &twelve_marks[6], binary_op,
                         &twelve_marks[7], unary_op, &twelve_marks[8], call, &twelve_marks[9], print,
                         &twelve_marks[10], make_new, &twelve_marks[11]);

TEST(TypeRecord, TwelveSlotsInAnyOrder) {
    const ox_obj_type_t *t = &test_type_twelve_slots;
    // Read in the order in which the pairs were listed, so position i must have index i + 1 and
    // its value in slots[i].
    const uint8_t got[12] = {t->slot_index_locals_dict, t->slot_index_parent, t->slot_index_protocol,
                             t->slot_index_buffer, t->slot_index_iter, t->slot_index_subscr, t->slot_index_attr,
                             t->slot_index_binary_op, t->slot_index_unary_op, t->slot_index_call,
                             t->slot_index_print, t->slot_index_make_new};
    for (int i = 0; i < 12; i++) {
        EXPECT_EQ(got[i], i + 1);
        EXPECT_EQ(t->slots[i], &twelve_marks[i]);
    }
}

TEST_F(VmTest, TypeCall) {
    ox_obj_t type = OX_OBJ_FROM_PTR(&ox_type_type);
    ox_obj_t one = OX_OBJ_NEW_SMALL_INT(1);
    EXPECT_EQ(ox_call_function_1(type, one), OX_OBJ_FROM_PTR(&ox_type_int));
    EXPECT_EQ(ox_call_function_1(type, ox_const_none), OX_OBJ_FROM_PTR(&ox_type_NoneType));
    // type is an instance of itself, so asking for its type gives back the same handle.
    EXPECT_EQ(ox_call_function_1(type, type), type);
    ox_obj_t two[2] = {one, one};
    EXPECT_RAISES(ox_call_function_n_kw(type, 2, 0, two), "TypeError: type takes 1 or 3 arguments");
    // With no argument the general minimum-count check answers, while two arguments pass that
    // check and are refused by type itself; hence the two different messages.
    EXPECT_RAISES(ox_call_function_0(type), "TypeError: function missing 1 required positional arguments");
    EXPECT_EQ(oxtest::print_to_string(type, PRINT_REPR), "<class 'type'>");
}

// Records which operand each equality call received.
struct EqLog {
    // Counts every call, including those past the four that the arrays can hold.
    int calls;
    ox_binary_op_t ops[4];
    ox_obj_t lhs[4];
};
static EqLog eq_log;
static ox_obj_t eq_answer;      // what == answers (NULL: not supported)
static ox_obj_t neq_answer;     // what != answers when asked
// Logs only the left operand, which is enough to show whether the operands were swapped.
static ox_obj_t logging_binary(ox_binary_op_t op, ox_obj_t lhs, ox_obj_t) {
    // Guards the fixed arrays while the counter below keeps going, so extra calls still show up as
    // a wrong count.
    if (eq_log.calls < 4) {
        eq_log.ops[eq_log.calls] = op;
        eq_log.lhs[eq_log.calls] = lhs;
    }
    eq_log.calls++;
    return op == OX_BINARY_OP_EQUAL ? eq_answer : op == OX_BINARY_OP_NOT_EQUAL ? neq_answer : OX_OBJ_NULL;
}
OX_DEFINE_CONST_OBJ_TYPE(test_type_eq_log, OX_QSTR_object, OX_TYPE_FLAG_EQ_CHECKS_OTHER_TYPE, binary_op,
                         logging_binary);
// The same stub as the type above, but this one also declares a != test of its own, so the two can
// be compared with the same canned answers.
OX_DEFINE_CONST_OBJ_TYPE(test_type_eq_log_neq, OX_QSTR_object,
                         OX_TYPE_FLAG_EQ_CHECKS_OTHER_TYPE | OX_TYPE_FLAG_EQ_HAS_NEQ_TEST, binary_op, logging_binary);

TEST_F(VmTest, EqualityPassesAndResults) {
    // Two separate objects of one type, so comparing them cannot be settled by the same-word
    // shortcut.
    ox_obj_base_t a = {&test_type_eq_log}, b = {&test_type_eq_log};
    ox_obj_t pa = OX_OBJ_FROM_PTR(&a), pb = OX_OBJ_FROM_PTR(&b);

    // Whatever == returns is passed on for EQUAL; NOT_EQUAL takes its truth.
    eq_log = {};
    eq_answer = OX_OBJ_NEW_SMALL_INT(5);
    EXPECT_EQ(ox_obj_equal_not_equal(OX_BINARY_OP_EQUAL, pa, pb), OX_OBJ_NEW_SMALL_INT(5));
    // 5 counts as true, so != gives False: the answer to == is reduced to its truth and negated,
    // not passed on.
    EXPECT_EQ(ox_obj_equal_not_equal(OX_BINARY_OP_NOT_EQUAL, pa, pb), ox_const_false);
    EXPECT_EQ(eq_log.calls, 2);
    EXPECT_EQ(eq_log.ops[1], OX_BINARY_OP_EQUAL);  // != is asked as == without the NEQ flag
    EXPECT_EQ(eq_log.lhs[0], pa);

    // The left operand's type is asked first; when it has no answer, the
    // right operand's type is asked with the operands swapped; when neither
    // answers, identity decides.
    eq_log = {};
    eq_answer = OX_OBJ_NULL;
    EXPECT_EQ(ox_obj_equal_not_equal(OX_BINARY_OP_EQUAL, pa, pb), ox_const_false);
    // An ASSERT, because the entries read next mean something only if both calls were made.
    ASSERT_EQ(eq_log.calls, 2);
    EXPECT_EQ(eq_log.lhs[0], pa);
    EXPECT_EQ(eq_log.lhs[1], pb);
    EXPECT_EQ(ox_obj_equal_not_equal(OX_BINARY_OP_NOT_EQUAL, pa, pb), ox_const_true);
    // The same word is equal without asking (the type is reflexive).
    eq_log = {};
    EXPECT_EQ(ox_obj_equal_not_equal(OX_BINARY_OP_EQUAL, pa, pa), ox_const_true);
    // The shortcut comes before any slot is asked, so a type must be marked as not reflexive if
    // its objects can differ from themselves.
    EXPECT_EQ(eq_log.calls, 0);

    // A type with its own != test is asked != first; its answer stands.
    ox_obj_base_t n = {&test_type_eq_log_neq};
    ox_obj_t pn = OX_OBJ_FROM_PTR(&n);
    eq_log = {};
    eq_answer = ox_const_true;
    neq_answer = OX_OBJ_NEW_SMALL_INT(9);
    // The answer 9 comes back unchanged. Had the result been derived from ==, it would have been a
    // bool.
    EXPECT_EQ(ox_obj_equal_not_equal(OX_BINARY_OP_NOT_EQUAL, pn, pa), OX_OBJ_NEW_SMALL_INT(9));
    ASSERT_EQ(eq_log.calls, 1);
    EXPECT_EQ(eq_log.ops[0], OX_BINARY_OP_NOT_EQUAL);
    // Without an answer to != it falls back to ==.
    eq_log = {};
    neq_answer = OX_OBJ_NULL;
    // The fallback asks ==, gets True and negates it.
    EXPECT_EQ(ox_obj_equal_not_equal(OX_BINARY_OP_NOT_EQUAL, pn, pa), ox_const_false);
    ASSERT_EQ(eq_log.calls, 2);
    EXPECT_EQ(eq_log.ops[1], OX_BINARY_OP_EQUAL);

    // A string on the left: only the other operand's type is asked, as lhs.
    eq_log = {};
    eq_answer = ox_const_true;
    EXPECT_TRUE(ox_obj_equal(OX_OBJ_NEW_QSTR(OX_QSTR_zip), pa));
    ASSERT_EQ(eq_log.calls, 1);
    // The object has been moved to the left, so a slot handler can rely on lhs being of its own
    // type.
    EXPECT_EQ(eq_log.lhs[0], pa);
}

TEST_F(VmTest, IntAndFloatCompareThroughTheFloatType) {
    EXPECT_TRUE(ox_obj_equal(OX_OBJ_NEW_SMALL_INT(1), ox_obj_new_float(1.0f)));
    // Both operand orders must agree, although the small int is on the other side.
    EXPECT_TRUE(ox_obj_equal(ox_obj_new_float(1.0f), OX_OBJ_NEW_SMALL_INT(1)));
    EXPECT_FALSE(ox_obj_equal(OX_OBJ_NEW_SMALL_INT(1), ox_obj_new_float(1.5f)));
    ox_obj_t nan = ox_obj_new_float(NAN);
    // Both operands are the same word, so != must not be answered by identity for floats.
    EXPECT_EQ(ox_obj_equal_not_equal(OX_BINARY_OP_NOT_EQUAL, nan, nan), ox_const_true);
}

// Truth asks unary_op for BOOL first; a type that has no answer falls back
// to its length.
static ox_obj_t bool_answer;
static ox_obj_t len_answer;
// A null answer means the operation is not supported, which sends the truth test on to its next
// step.
static ox_obj_t truth_unary(ox_unary_op_t op, ox_obj_t) {
    return op == OX_UNARY_OP_BOOL ? bool_answer : op == OX_UNARY_OP_LEN ? len_answer : OX_OBJ_NULL;
}
OX_DEFINE_CONST_OBJ_TYPE(test_type_truth, OX_QSTR_object, OX_TYPE_FLAG_NONE, unary_op, truth_unary);

TEST_F(VmTest, TruthOrder) {
    ox_obj_base_t o = {&test_type_truth};
    ox_obj_t p = OX_OBJ_FROM_PTR(&o);
    struct {
        ox_obj_t bool_result, len_result;
        bool truth;
    } cases[] = {
        {ox_const_true, OX_OBJ_NEW_SMALL_INT(0), true},    // BOOL decides before length
        {ox_const_false, OX_OBJ_NEW_SMALL_INT(3), false},
        {OX_OBJ_NEW_SMALL_INT(1), OX_OBJ_NULL, false},     // only True itself is true
        {OX_OBJ_NULL, OX_OBJ_NEW_SMALL_INT(0), false},     // no BOOL answer: length 0
        {OX_OBJ_NULL, OX_OBJ_NEW_SMALL_INT(2), true},
        {OX_OBJ_NULL, OX_OBJ_NULL, true},                  // no length either
    };
    for (auto &c : cases) {
        // The stub reads these statics when it is called, so both must be set before each check;
        // otherwise an answer from the previous row would be used.
        bool_answer = c.bool_result;
        len_answer = c.len_result;
        EXPECT_EQ(ox_obj_is_true(p), c.truth);
    }
}

TEST_F(VmTest, IdentityOfHighAddresses) {
    // Addresses of 2^30 and above do not fit a small int: they come back as
    // non-negative long integers (id() never dereferences the handle).
    struct {
        // The rows lie on both sides of 2^30 = 1073741824, the first value too large for a small
        // int, and at the top bit, where a signed reading would turn the address negative.
        uint32_t addr;
        const char *text;
    } cases[] = {
        {0x3ffffff0u, "1073741808"},
        {0x40000000u, "1073741824"},
        {0x80000000u, "2147483648"},
        {0xfffffff0u, "4294967280"},
    };
    for (auto &c : cases) {
        ox_obj_t id = ox_obj_id(ox_obj_from_word(c.addr));
        EXPECT_EQ(oxtest::print_to_string(id), c.text);
        // Checks the sign separately from the text, so an id above 2^31 cannot pass as a negative
        // number.
        EXPECT_EQ(ox_obj_int_sign(id), 1);
    }
}

TEST_F(VmTest, ConversionsOfLongIntegers) {
    ox_obj_t big = ox_obj_new_int_from_ll(0x100000005LL);  // 2^32 + 5
    // Truncation keeps the low machine word; exact conversion refuses.
    EXPECT_EQ(ox_obj_get_int_truncated(big), 5);
    EXPECT_RAISES(ox_obj_get_int(big), "OverflowError: overflow converting long int to machine word");
    EXPECT_EQ(ox_obj_get_int_truncated(OX_OBJ_NEW_SMALL_INT(-3)), -3);
    // 2^30 is one past the small-int range but still fits a machine word, so unlike 2^32 + 5 it
    // converts exactly.
    ox_obj_t just_big = ox_obj_new_int(OX_SMALL_INT_MAX + 1);
    ox_int_t v = 0;
    EXPECT_TRUE(ox_obj_get_int_maybe(just_big, &v));
    EXPECT_EQ(v, OX_SMALL_INT_MAX + 1);
    // A power of two is exact in single precision, so equality is a fair test here.
    EXPECT_EQ(ox_obj_get_float(just_big), 1073741824.0f);
    ox_float_t re, im;
    EXPECT_TRUE(ox_obj_get_complex_maybe(ox_const_true, &re, &im));
    EXPECT_EQ(re, 1.0f);
    EXPECT_EQ(im, 0.0f);
}

TEST_F(VmTest, GetIndexRefusesNonIntegers) {
    // A float is refused even when its value is whole; nothing is rounded to an index.
    EXPECT_RAISES(ox_get_index(&ox_type_list, 3, ox_obj_new_float(1.0f), false),
                  "TypeError: list indices must be integers, not float");
    // None is refused as a slice bound too, so a caller must deal with an omitted bound before
    // calling.
    EXPECT_RAISES(ox_get_index(&ox_type_list, 3, ox_const_none, true),
                  "TypeError: list indices must be integers, not NoneType");
    EXPECT_EQ(ox_get_index(&ox_type_list, 3, ox_const_false, false), 0u);
}

// A tuple-compatible type (as named tuples are): tuple layout and the tuple
// iterator, so array access takes its items.
OX_DEFINE_CONST_OBJ_TYPE(test_type_tuple_like, OX_QSTR_object, OX_TYPE_FLAG_NONE, iter, ox_obj_tuple_getiter);

TEST_F(VmTest, ArrayAccessOfTupleCompatibleTypes) {
    ox_obj_t items[2] = {OX_OBJ_NEW_SMALL_INT(4), OX_OBJ_NEW_SMALL_INT(5)};
    ox_obj_t t = ox_obj_new_tuple(2, items);
    // Only the type pointer changes and the tuple's layout stays. The new type has nothing but the
    // tuple's iterator in its iter slot, so that is the mark by which array access can accept it.
    static_cast<ox_obj_base_t *>(OX_OBJ_TO_PTR(t))->type = &test_type_tuple_like;
    size_t len;
    ox_obj_t *got;
    ox_obj_get_array(t, &len, &got);
    EXPECT_EQ(len, 2u);
    EXPECT_EQ(got[1], items[1]);
}

// ---- Built-in function objects ----------------------------------------------------

static ox_obj_t fn0() { return OX_OBJ_NEW_SMALL_INT(0); }
// Packs the arguments as decimal digits, so the result shows their order as well as their values:
// (1, 2) gives 12, while swapped arguments would give 21.
static ox_obj_t fn2(ox_obj_t a, ox_obj_t b) {
    return OX_OBJ_NEW_SMALL_INT(ox_obj_small_int_value(a) * 10 + ox_obj_small_int_value(b));
}
static ox_obj_t fn3(ox_obj_t a, ox_obj_t b, ox_obj_t c) {
    return OX_OBJ_NEW_SMALL_INT(ox_obj_small_int_value(a) * 100 + ox_obj_small_int_value(b) * 10 +
                                ox_obj_small_int_value(c));
}
// Returns just the argument count, to show what a function with a variable number of arguments is
// told.
static ox_obj_t fn_var(size_t n, const ox_obj_t *) { return OX_OBJ_NEW_SMALL_INT(static_cast<ox_int_t>(n)); }
static ox_obj_t fn_kw(size_t n, const ox_obj_t *, ox_map_t *kw) {
    // The keywords arrive as a constant view over the caller's pairs.
    EXPECT_TRUE(kw->is_fixed && kw->is_ordered);
    // A missing key gives null, which adds 0 to the result. The hundreds hold the positional
    // count, the tens the number of pairs and the units the value of the key.
    ox_map_elem_t *e = ox_map_lookup(kw, OX_OBJ_NEW_QSTR(OX_QSTR_key), OX_MAP_LOOKUP);
    return OX_OBJ_NEW_SMALL_INT(static_cast<ox_int_t>(n * 100 + kw->used * 10) +
                                (e ? ox_obj_small_int_value(e->value) : 0));
}
static OX_DEFINE_CONST_FUN_OBJ_0(fn0_obj, fn0);
static OX_DEFINE_CONST_FUN_OBJ_2(fn2_obj, fn2);
static OX_DEFINE_CONST_FUN_OBJ_3(fn3_obj, fn3);
// Accepts one or two arguments; the calls below with none and with three test just outside both
// limits.
static OX_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(fn_var_obj, 1, 2, fn_var);
static OX_DEFINE_CONST_FUN_OBJ_KW(fn_kw_obj, 0, fn_kw);

TEST_F(VmTest, BuiltinFunctionsCheckTheirArguments) {
    // Holds more handles than any call uses. The callee learns its arguments from the counts
    // passed, not from the array.
    ox_obj_t a[4] = {OX_OBJ_NEW_SMALL_INT(1), OX_OBJ_NEW_SMALL_INT(2), OX_OBJ_NEW_SMALL_INT(3), OX_OBJ_NEW_SMALL_INT(4)};
    ox_obj_t f0 = OX_OBJ_FROM_PTR(&fn0_obj), f1 = OX_OBJ_FROM_PTR(&ox_identity_obj), f2 = OX_OBJ_FROM_PTR(&fn2_obj),
             f3 = OX_OBJ_FROM_PTR(&fn3_obj), fv = OX_OBJ_FROM_PTR(&fn_var_obj), fk = OX_OBJ_FROM_PTR(&fn_kw_obj);
    EXPECT_EQ(ox_call_function_n_kw(f0, 0, 0, a), OX_OBJ_NEW_SMALL_INT(0));
    EXPECT_EQ(ox_call_function_n_kw(f1, 1, 0, a), a[0]);
    EXPECT_EQ(ox_call_function_n_kw(f2, 2, 0, a), OX_OBJ_NEW_SMALL_INT(12));
    EXPECT_EQ(ox_call_function_n_kw(f3, 3, 0, a), OX_OBJ_NEW_SMALL_INT(123));
    EXPECT_EQ(ox_call_function_n_kw(fv, 2, 0, a), OX_OBJ_NEW_SMALL_INT(2));
    EXPECT_RAISES(ox_call_function_n_kw(f0, 1, 0, a), "TypeError: function takes 0 positional arguments but 1 were given");
    EXPECT_RAISES(ox_call_function_n_kw(f2, 3, 0, a), "TypeError: function takes 2 positional arguments but 3 were given");
    EXPECT_RAISES(ox_call_function_n_kw(f1, 0, 0, a), "TypeError: function takes 1 positional arguments but 0 were given");
    // Functions with a range of counts report too few and too many with separate messages, while
    // fixed-count functions use one message for both.
    EXPECT_RAISES(ox_call_function_n_kw(fv, 0, 0, a), "TypeError: function missing 1 required positional arguments");
    EXPECT_RAISES(ox_call_function_n_kw(fv, 3, 0, a), "TypeError: function expected at most 2 arguments, got 3");
    // Positional arguments come first, followed by key and value side by side. The keyword count
    // is in pairs, so these three handles are passed as 1 and 1, and starting at kw_args + 1
    // leaves only the pair.
    ox_obj_t kw_args[3] = {a[0], OX_OBJ_NEW_QSTR(OX_QSTR_key), OX_OBJ_NEW_SMALL_INT(7)};
    EXPECT_RAISES(ox_call_function_n_kw(f1, 0, 1, kw_args + 1), "TypeError: function doesn't take keyword arguments");
    EXPECT_RAISES(ox_call_function_n_kw(fv, 1, 1, kw_args), "TypeError: function doesn't take keyword arguments");
    // f(1, key=7): one positional, one keyword pair.
    EXPECT_EQ(ox_call_function_n_kw(fk, 1, 1, kw_args), OX_OBJ_NEW_SMALL_INT(117));
    // Comparing the masked value with the flag itself requires all of its bits to be set, which
    // still holds if the flag has more than one bit.
    EXPECT_EQ(ox_obj_get_type(f1)->flags & OX_TYPE_FLAG_BUILTIN_FUN, OX_TYPE_FLAG_BUILTIN_FUN);
    EXPECT_TRUE(ox_obj_is_callable(f3));
    EXPECT_FALSE(ox_obj_is_callable(OX_OBJ_NEW_SMALL_INT(1)));
}
