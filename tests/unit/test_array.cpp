// bytearray, array and memoryview from the C++ side: the integer and half
// precision routines of py/binary, the record's room accounting over long
// random runs against a model (the room it counts must always lie inside
// its block), operations whose allocation runs a finaliser that changes the
// array, views of large foreign regions at the 24-bit offset limit, and the
// spare count beyond 24 bits.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "py/binary.h"
#include "py/gc.h"
#include "py/objarray.h"
#include "py/objslice.h"
#include "py/runtime.h"
#include "tests/unit/support/finalise_during_alloc.h"
#include "tests/unit/support/values.h"
#include "tests/unit/support/vm.h"

using oxtest::bytes;
using oxtest::call;
using oxtest::call_method;
using oxtest::repr;
using oxtest::small;
using oxtest::VmTest;

namespace {

ox_obj_array_t *rec(ox_obj_t o) { return static_cast<ox_obj_array_t *>(OX_OBJ_TO_PTR(o)); }

std::vector<uint8_t> contents(ox_obj_t o) {
    ox_buffer_info_t info;
    ox_get_buffer_raise(o, &info, OX_BUFFER_READ);
    const uint8_t *p = static_cast<const uint8_t *>(info.buf);
    return std::vector<uint8_t>(p, p + info.len);
}

ox_obj_t bytes_of(const std::vector<uint8_t> &v) {
    return ox_obj_new_bytes(v.data(), v.size());
}

// The room the record counts lies inside the block it owns.
void expect_room_inside_block(ox_obj_t o) {
    ox_obj_array_t *a = rec(o);
    size_t size = ox_binary_get_size('@', static_cast<char>(a->typecode), nullptr);
    EXPECT_LE((a->len + a->free) * size, gc_nbytes(a->items));
}

ox_obj_t slice(ox_int_t start, ox_int_t stop) { return ox_obj_new_slice(small(start), small(stop), ox_const_none); }

// ---- Integers and half precision ------------------------------------------------------

TEST(BinaryInts, GetIntSignAndOrder) {
    const byte data[] = {0x01, 0x02, 0x83, 0xff};
    EXPECT_EQ(ox_binary_get_int(2, false, false, data), 0x0201);
    EXPECT_EQ(ox_binary_get_int(2, false, true, data), 0x0102);
    EXPECT_EQ(ox_binary_get_int(1, true, false, data + 2), -125);
    EXPECT_EQ(ox_binary_get_int(2, true, false, data + 2), static_cast<int16_t>(0xff83));
    EXPECT_EQ(ox_binary_get_int(2, true, true, data + 2), static_cast<int16_t>(0x83ff));
    EXPECT_EQ(ox_binary_get_int(4, false, true, data), 0x010283ffLL);
    const byte all[8] = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
    EXPECT_EQ(ox_binary_get_int(8, true, false, all), -1);
    EXPECT_EQ(static_cast<unsigned long long>(ox_binary_get_int(8, false, false, all)), ~0ULL);
    EXPECT_EQ(ox_binary_get_int(0, true, false, all), 0);
}

TEST(BinaryInts, SetIntExtendsShortValues) {
    struct Case {
        size_t dest_sz;
        size_t val_sz;
        ox_uint_t val;
        bool big_endian;
        std::vector<uint8_t> want;
    };
    const Case cases[] = {
        {4, 4, 0x01020304u, false, {4, 3, 2, 1}},
        {4, 4, 0x01020304u, true, {1, 2, 3, 4}},
        {2, 4, 0x01020304u, false, {4, 3}},
        {2, 4, 0x01020304u, true, {3, 4}},
        {8, 4, static_cast<ox_uint_t>(-2), false, {0xfe, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff}},
        {8, 4, static_cast<ox_uint_t>(-2), true, {0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xfe}},
        {8, 4, 5, true, {0, 0, 0, 0, 0, 0, 0, 5}},
        {6, 4, 0x11223344u, false, {0x44, 0x33, 0x22, 0x11, 0, 0}},
        {3, 8, static_cast<ox_uint_t>(-1), false, {0xff, 0xff, 0xff}},
        {0, 4, 7, false, {}},
    };
    for (const Case &c : cases) {
        uint8_t buf[9];
        memset(buf, 0xaa, sizeof(buf));
        ox_binary_set_int(c.dest_sz, buf, c.val_sz, c.val, c.big_endian);
        EXPECT_EQ(std::vector<uint8_t>(buf, buf + c.dest_sz), c.want) << c.dest_sz << " " << c.val;
        EXPECT_EQ(buf[c.dest_sz], 0xaa) << "wrote past the destination";
    }
}

// Every half reads as the single of the same value, and writing that single
// gives the half back (NaNs stay NaNs, zeros keep their sign).
TEST(BinaryHalf, EveryHalfSurvivesTheRoundTrip) {
    for (uint32_t h = 0; h < 0x10000; h++) {
        uint32_t bits = ox_binary_half_to_float_bits(static_cast<uint16_t>(h));
        float f = std::bit_cast<float>(bits);
        uint32_t exponent = (h >> 10) & 0x1f;
        uint32_t m = h & 0x3ff;
        float mag = exponent == 0 ? std::ldexp(static_cast<float>(m), -24)
                                  : std::ldexp(1.0f + static_cast<float>(m) / 1024.0f, static_cast<int>(exponent) - 15);
        if (exponent == 31) {
            EXPECT_EQ(std::isnan(f), m != 0) << h;
            EXPECT_EQ(std::isinf(f), m == 0) << h;
        } else {
            EXPECT_EQ(f, (h & 0x8000) ? -mag : mag) << h;
        }
        uint16_t back = ox_binary_float_bits_to_half(bits);
        if (std::isnan(f)) {
            EXPECT_EQ(back & 0x7c00, 0x7c00) << h;
            EXPECT_NE(back & 0x3ff, 0) << h;
        } else {
            EXPECT_EQ(back, h) << h;
        }
    }
}

TEST(BinaryHalf, WritingRoundsAndSaturates) {
    struct Case {
        float f;
        uint16_t half;
    };
    const Case cases[] = {
        {1.0f, 0x3c00},     {1.9999f, 0x4000},   {65504.0f, 0x7bff}, {65520.0f, 0x7c00},
        {1e6f, 0x7c00},     {-1e6f, 0xfc00},     {3.5e-5f, 0x024b},  {1e-8f, 0x0000},
        {-1e-8f, 0x8000},   {6.0e-8f, 0x0001},   {0.0f, 0x0000},     {-0.0f, 0x8000},
        {6.1035156e-05f, 0x0400}, {std::ldexp(1023.75f, -24), 0x0400},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(ox_binary_float_bits_to_half(std::bit_cast<uint32_t>(c.f)), c.half) << c.f;
    }
    // A NaN whose top fraction bits are all set does not carry into the sign.
    EXPECT_EQ(ox_binary_float_bits_to_half(0x7fffffffu), 0x7fffu);
    EXPECT_EQ(ox_binary_float_bits_to_half(0xff800000u), 0xfc00u);
}

// ---- Room accounting ---------------------------------------------------------------------

class ArrayTest : public VmTest {};

// A long run of appends, extends (from buffers, itself and iterables), slice
// stores that grow, shrink or keep the size, repetition and in-place
// repetition, against a model; views taken along the way keep reading
// memory that is still allocated.
TEST_F(ArrayTest, RandomRunAgainstAModel) {
    std::mt19937 rng(12345);
    ox_obj_t ba = call(oxtest::type_obj(&ox_type_bytearray));
    std::vector<uint8_t> model;
    std::vector<ox_obj_t> views;
    auto rand_bytes = [&](size_t n) {
        std::vector<uint8_t> v(n);
        for (auto &b : v) {
            b = static_cast<uint8_t>(rng());
        }
        return v;
    };
    for (int step = 0; step < 3000; step++) {
        switch (rng() % 8) {
            case 0: {
                uint8_t b = static_cast<uint8_t>(rng());
                call_method(ba, "append", {small(b)});
                model.push_back(b);
                break;
            }
            case 1: {
                auto v = rand_bytes(rng() % 40);
                call_method(ba, "extend", {bytes_of(v)});
                model.insert(model.end(), v.begin(), v.end());
                break;
            }
            case 2:
                if (model.size() < 2000) {
                    call_method(ba, "extend", {ox_obj_new_memoryview(BYTEARRAY_TYPECODE, rec(ba)->len, rec(ba)->items)});
                    std::vector<uint8_t> copy = model;
                    model.insert(model.end(), copy.begin(), copy.end());
                }
                break;
            case 3: {
                size_t a = model.empty() ? 0 : rng() % (model.size() + 1);
                size_t b = a + (model.size() - a == 0 ? 0 : rng() % (model.size() - a + 1));
                auto v = rand_bytes(rng() % 30);
                ox_obj_subscr(ba, slice(static_cast<ox_int_t>(a), static_cast<ox_int_t>(b)), bytes_of(v));
                model.erase(model.begin() + a, model.begin() + b);
                model.insert(model.begin() + a, v.begin(), v.end());
                break;
            }
            case 4: {
                // Self as the source of a slice store.
                size_t a = model.empty() ? 0 : rng() % (model.size() + 1);
                if (model.size() < 2000) {
                    ox_obj_subscr(ba, slice(static_cast<ox_int_t>(a), static_cast<ox_int_t>(a)), ba);
                    std::vector<uint8_t> copy = model;
                    model.insert(model.begin() + a, copy.begin(), copy.end());
                }
                break;
            }
            case 5:
                if (model.size() < 1000) {
                    size_t n = rng() % 3;
                    ba = ox_binary_op(OX_BINARY_OP_INPLACE_MULTIPLY, ba, small(static_cast<ox_int_t>(n)));
                    std::vector<uint8_t> copy = model;
                    model.clear();
                    for (size_t k = 0; k < n; k++) {
                        model.insert(model.end(), copy.begin(), copy.end());
                    }
                }
                break;
            case 6:
                views.push_back(call(oxtest::type_obj(&ox_type_memoryview), {ba}));
                if (views.size() > 16) {
                    views.erase(views.begin());
                }
                break;
            default:
                if (model.size() > 3000) {
                    ox_obj_subscr(ba, slice(0, 2500), ox_const_empty_bytes);
                    model.erase(model.begin(), model.begin() + 2500);
                }
                break;
        }
        ASSERT_EQ(contents(ba), model) << "step " << step;
        expect_room_inside_block(ba);
        if (step % 500 == 0) {
            gc_collect();
        }
        for (ox_obj_t v : views) {
            // The block a view points at is still an allocation of its own.
            ASSERT_GE(gc_nbytes(rec(v)->items), rec(v)->len);
        }
    }
}

// The same for arrays of wider elements.
TEST_F(ArrayTest, WideElementsKeepTheirRoom) {
    std::mt19937 rng(7);
    ox_obj_t arr = call(oxtest::type_obj(&ox_type_array), {oxtest::str("q")});
    std::vector<int64_t> model;
    for (int step = 0; step < 1000; step++) {
        if (rng() % 3 != 0) {
            int64_t v = static_cast<int32_t>(rng()) >> 2;
            call_method(arr, "append", {small(static_cast<ox_int_t>(v))});
            model.push_back(v);
        } else if (!model.empty()) {
            size_t a = rng() % model.size();
            ox_obj_subscr(arr, slice(static_cast<ox_int_t>(a), static_cast<ox_int_t>(model.size())),
                          call(oxtest::type_obj(&ox_type_array), {oxtest::str("q")}));
            model.resize(a);
        }
        ASSERT_EQ(rec(arr)->len, model.size());
        expect_room_inside_block(arr);
    }
    for (size_t i = 0; i < model.size(); i++) {
        ASSERT_EQ(ox_obj_get_int(ox_obj_subscr(arr, small(static_cast<ox_int_t>(i)), OX_OBJ_SENTINEL)), model[i]);
    }
}

// ---- A finaliser changes the array while it grows -----------------------------------------------

// What the finalisers use, made beforehand: a finaliser runs with the heap
// locked and can allocate nothing. (The test keeps both on its stack too,
// since the collector does not scan the data segment.)
ox_obj_t g_everything = OX_OBJ_NULL;
ox_obj_t g_grow_src = OX_OBJ_NULL;

void clear_target(ox_obj_t target) { ox_obj_subscr(target, g_everything, ox_const_empty_bytes); }
// Uses the spare room the array already has.
void grow_target(ox_obj_t target) { call_method(target, "extend", {g_grow_src}); }

struct FinaliseCase {
    const char *name;
    void (*action)(ox_obj_t);
    int op;  // 0 extend, 1 slice store, 2 *=, 3 +, 4 *, 5 append
};

TEST_F(ArrayTest, FinaliserDuringGrowthLeavesAConsistentArray) {
    const FinaliseCase cases[] = {
        {"extend/clear", clear_target, 0},  {"extend/grow", grow_target, 0},   {"store/clear", clear_target, 1},
        {"store/grow", grow_target, 1},     {"imul/clear", clear_target, 2},   {"imul/grow", grow_target, 2},
        {"add/clear", clear_target, 3},     {"add/grow", grow_target, 3},      {"mul/clear", clear_target, 4},
        {"mul/grow", grow_target, 4},       {"append/clear", clear_target, 5}, {"append/grow", grow_target, 5},
    };
    ox_obj_t everything = ox_obj_new_slice(ox_const_none, ox_const_none, ox_const_none);
    ox_obj_t grow_src = ox_obj_new_bytearray(30, nullptr);
    ox_obj_t volatile keep[2] = {everything, grow_src};
    g_everything = everything;
    g_grow_src = grow_src;
    for (const FinaliseCase &c : cases) {
        SCOPED_TRACE(c.name);
        // 64 bytes and room for 32 more: too little for the operation, enough
        // for the finaliser's extend.
        ox_obj_t ba = ox_obj_new_bytearray(96, nullptr);
        memset(rec(ba)->items, 'x', 96);
        ox_obj_subscr(ba, slice(64, 96), ox_const_empty_bytes);
        ASSERT_EQ(rec(ba)->free, 32u);
        ox_obj_t src = ox_obj_new_bytearray(200, nullptr);
        if (c.op == 5) {
            // An append allocates only once the room is used up (and the
            // finaliser's extend then finds none: it fails inside it).
            call_method(ba, "extend", {ox_obj_new_bytearray(32, nullptr)});
            ASSERT_EQ(rec(ba)->free, 0u);
        }
        ox_obj_t result = OX_OBJ_NULL;
        oxtest::finalise_in_next_alloc(ba, c.action);
        switch (c.op) {
            case 0:
                call_method(ba, "extend", {src});
                break;
            case 1:
                ox_obj_subscr(ba, slice(10, 20), src);
                break;
            case 2:
                ox_binary_op(OX_BINARY_OP_INPLACE_MULTIPLY, ba, small(5));
                break;
            case 3:
                result = ox_binary_op(OX_BINARY_OP_ADD, ba, src);
                break;
            case 4:
                result = ox_binary_op(OX_BINARY_OP_MULTIPLY, ba, small(5));
                break;
            default:
                call_method(ba, "append", {small(1)});
                break;
        }
        EXPECT_EQ(oxtest::finalise_runs, 1);
        oxtest::finalise_disarm();
        expect_room_inside_block(ba);
        if (result != OX_OBJ_NULL) {
            expect_room_inside_block(result);
        }
        gc_collect();
        (void)contents(ba);
    }
    EXPECT_EQ(keep[1], g_grow_src);
}

// ---- Large views ---------------------------------------------------------------------------

// A view of 2^25 elements of foreign memory that no test reads.
ox_obj_t huge_view() {
    static byte region[1];
    return ox_obj_new_memoryview('B' | OX_OBJ_ARRAY_TYPECODE_FLAG_RW, size_t{1} << 25, region);
}

TEST_F(ArrayTest, ViewOffsetsStayWithin24Bits) {
    const std::string too_large = "OverflowError: memoryview offset too large";
    ox_obj_t v = huge_view();
    ox_obj_t near_end = ox_obj_subscr(v, ox_obj_new_slice(small(0xffffff), ox_const_none, ox_const_none), OX_OBJ_SENTINEL);
    EXPECT_EQ(rec(near_end)->free, 0xffffffu);
    EXPECT_RAISES(ox_obj_subscr(v, ox_obj_new_slice(small(0x1000000), ox_const_none, ox_const_none), OX_OBJ_SENTINEL),
                  too_large);
    // The start within a view plus the view's own offset.
    EXPECT_RAISES(ox_obj_subscr(near_end, ox_obj_new_slice(small(1), ox_const_none, ox_const_none), OX_OBJ_SENTINEL),
                  too_large);
    ox_obj_t same = ox_obj_subscr(near_end, ox_obj_new_slice(small(0), ox_const_none, ox_const_none), OX_OBJ_SENTINEL);
    EXPECT_EQ(rec(same)->free, 0xffffffu);
    // A cast to smaller elements multiplies the offset.
    ox_obj_t words = call_method(v, "cast", {oxtest::str("i")});
    ox_obj_t mid = ox_obj_subscr(words, ox_obj_new_slice(small(0x400000), ox_const_none, ox_const_none), OX_OBJ_SENTINEL);
    EXPECT_EQ(rec(call_method(mid, "cast", {oxtest::str("h")}))->free, 0x800000u);
    EXPECT_RAISES(call_method(mid, "cast", {oxtest::str("B")}), too_large);
}

// More spare room than 24 bits count is stored as the largest count: the
// record then understates its room, never overstates it.
TEST(ArrayLarge, SpareBeyond24BitsIsUnderstated) {
    oxtest::vm_start(48 * 1024 * 1024);
    {
        size_t n = (size_t{1} << 24) + 100;
        ox_obj_t ba = ox_obj_new_bytearray(n, nullptr);
        ox_obj_subscr(ba, slice(0, static_cast<ox_int_t>(n)), ox_const_empty_bytes);
        EXPECT_EQ(rec(ba)->len, 0u);
        EXPECT_EQ(rec(ba)->free, OX_OBJ_ARRAY_FREE_MAX);
        expect_room_inside_block(ba);
        call_method(ba, "extend", {ox_obj_new_bytearray(1000, nullptr)});
        EXPECT_EQ(rec(ba)->len, 1000u);
        expect_room_inside_block(ba);
        ox_binary_op(OX_BINARY_OP_INPLACE_MULTIPLY, ba, small(0));
        EXPECT_EQ(rec(ba)->free, OX_OBJ_ARRAY_FREE_MAX);
    }
    oxtest::vm_stop();
}

}  // namespace
