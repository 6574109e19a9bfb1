// Interned strings: the fixed numbering, hashes, lookup and interning into
// run-time pools and shared text chunks.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "py/gc.h"
#include "py/qstr.h"
#include "py/state.h"
#include "tests/unit/support/vm.h"

using oxtest::VmTest;

namespace {
size_t hash_of(const std::string &s) {
    return qstr_compute_hash(reinterpret_cast<const uint8_t *>(s.data()), s.size());
}
}  // namespace

TEST(Qstr, HashFunction) {
    EXPECT_EQ(hash_of(""), 5u);
    EXPECT_EQ(hash_of("\n"), 175u);
    EXPECT_EQ(hash_of(" "), 133u);
    // h = (h * 33) ^ c over 32 bits, low byte, 0 replaced by 1.
    uint32_t h = 5381;
    for (char c : std::string("__init__")) {
        h = (h * 33) ^ static_cast<uint8_t>(c);
    }
    EXPECT_EQ(hash_of("__init__"), (h & 0xff) ? (h & 0xff) : 1u);
    for (int c = 0; c < 256; c++) {
        std::string s(1, static_cast<char>(c));
        EXPECT_NE(hash_of(s), 0u);
        EXPECT_NE(hash_of(s + "x" + s), 0u);
    }
}

// Compiled files depend on these numbers.
TEST(Qstr, FixedStaticNumbering) {
    struct {
        qstr q;
        size_t number;
        const char *text;
    } cases[] = {
        {OX_QSTR_NULL, 0, ""},
        {OX_QSTR_EMPTY, 1, ""},
        {OX_QSTR___dir__, 2, "__dir__"},
        {OX_QSTR_TEXT_NEWLINE, 3, "\n"},
        {OX_QSTR_TEXT_SPACE, 4, " "},
        {OX_QSTR_TEXT_STAR, 5, "*"},
        {OX_QSTR_TEXT_SLASH, 6, "/"},
        {OX_QSTR_TEXT_MODULE, 7, "<module>"},
        {OX_QSTR__, 8, "_"},
        {OX_QSTR___call__, 9, "__call__"},
        {OX_QSTR_ArithmeticError, 30, "ArithmeticError"},
        {OX_QSTR_ZeroDivisionError, 56, "ZeroDivisionError"},
        {OX_QSTR_abs, 57, "abs"},
        {OX_QSTR_oxbow, 115, "oxbow"},
        {OX_QSTR_TEXT_UTF_8, 161, "utf-8"},
        {OX_QSTR_zip, 165, "zip"},
        {OX_QSTR_TEXT_DICTCOMP, 166, "<dictcomp>"},
        {OX_QSTR_TEXT_SETCOMP, 170, "<setcomp>"},
        {OX_QSTR___abs__, 171, "__abs__"},
        {OX_QSTR___xor__, 216, "__xor__"},
    };
    for (auto &c : cases) {
        EXPECT_EQ(c.q, c.number) << c.text;
        EXPECT_STREQ(qstr_str(c.q), c.text);
        EXPECT_EQ(qstr_len(c.q), strlen(c.text));
    }
    EXPECT_EQ(OX_QSTR_LAST_STATIC, 165u);
    EXPECT_EQ(OX_QSTR_number_of_static, 217u);
}

TEST(Qstr, BuiltInPoolsAreConsistent) {
    EXPECT_EQ(ox_qstr_const_pool.prev, &ox_qstr_const_pool_static);
    EXPECT_EQ(ox_qstr_const_pool.total_prev_len, 217u);
    EXPECT_EQ(ox_qstr_const_pool.is_sorted, 1u);
    EXPECT_EQ(ox_qstr_const_pool_static.is_sorted, 0u);
    EXPECT_EQ(ox_qstr_const_pool.alloc, 10u);
    EXPECT_STREQ(qstr_str(217), "%#o");
    EXPECT_STREQ(qstr_str(OX_QSTR_number_of - 1), "{:#b}");
    for (qstr q = 1; q < OX_QSTR_number_of; q++) {
        size_t len;
        const uint8_t *data = qstr_data(q, &len);
        SCOPED_TRACE(std::string(reinterpret_cast<const char *>(data), len));
        // The generator's hashes agree with ours, the main pool is in byte
        // order, and every entry is found again by its text.
        EXPECT_EQ(qstr_hash(q), qstr_compute_hash(data, len));
        if (q > 217) {
            EXPECT_LT(strcmp(qstr_str(q - 1), qstr_str(q)), 0);
        }
        EXPECT_EQ(qstr_find_strn(reinterpret_cast<const char *>(data), len), q);
    }
    EXPECT_EQ(qstr_find_strn("no such name here", 17), OX_QSTR_NULL);
    EXPECT_EQ(qstr_find_strn("__ini", 5), OX_QSTR_NULL);  // a prefix is not a match
    // Macros spelt OX_QSTR_<x> (limits, aliases) are not names of the pool.
    EXPECT_EQ(qstr_find_strn("MAX_LEN", 7), OX_QSTR_NULL);
}

TEST_F(VmTest, InterningKnownTextAllocatesNothing) {
    const qstr_pool_t *pool = OX_STATE_VM(last_pool);
    EXPECT_EQ(qstr_from_str(""), OX_QSTR_EMPTY);
    EXPECT_EQ(qstr_from_str("__init__"), OX_QSTR___init__);
    EXPECT_EQ(qstr_from_str("{:#b}"), OX_QSTR_TEXT_FMT_HASH_B);
    EXPECT_EQ(OX_STATE_VM(last_pool), pool);
    EXPECT_EQ(OX_STATE_VM(qstr_last_chunk), nullptr);
}

TEST_F(VmTest, RunTimePoolsGrowByDoubling) {
    std::string names[61];
    qstr first = qstr_from_str("fresh_name_0");
    EXPECT_EQ(first, OX_QSTR_number_of);
    ASSERT_NE(OX_STATE_VM(last_pool), &ox_qstr_const_pool);
    EXPECT_EQ(OX_STATE_VM(last_pool)->alloc, 20u);
    EXPECT_EQ(OX_STATE_VM(last_pool)->prev, &ox_qstr_const_pool);
    for (int i = 1; i < 61; i++) {
        names[i] = "fresh_name_" + std::to_string(i);
        EXPECT_EQ(qstr_from_str(names[i].c_str()), OX_QSTR_number_of + i);
        if (i == 19) {
            EXPECT_EQ(OX_STATE_VM(last_pool)->alloc, 20u);
        }
        if (i == 20) {
            EXPECT_EQ(OX_STATE_VM(last_pool)->alloc, 40u);  // the 21st interning chains a new pool
            EXPECT_EQ(OX_STATE_VM(last_pool)->total_prev_len, OX_QSTR_number_of + 20);
        }
    }
    EXPECT_EQ(OX_STATE_VM(last_pool)->alloc, 80u);
    for (int i = 1; i < 61; i++) {
        EXPECT_EQ(qstr_find_strn(names[i].data(), names[i].size()), OX_QSTR_number_of + i);
        EXPECT_EQ(qstr_str(OX_QSTR_number_of + i), names[i]);
        EXPECT_EQ(qstr_hash(OX_QSTR_number_of + i), hash_of(names[i]));
    }
}

// Texts interned at run time are found whatever their hash, and a new VM
// starts with none of them (its filter of run-time texts is clear again).
TEST_F(VmTest, RunTimeTextsFoundUntilTheVmEnds) {
    std::string names[600];
    for (size_t i = 0; i < 600; i++) {
        names[i] = (i % 2 ? "n" : "text_") + std::to_string(i * 7919);
        ASSERT_EQ(qstr_from_str(names[i].c_str()), OX_QSTR_number_of + i);
    }
    for (size_t i = 0; i < 600; i++) {
        EXPECT_EQ(qstr_find_strn(names[i].data(), names[i].size()), OX_QSTR_number_of + i) << names[i];
    }
    EXPECT_EQ(qstr_find_strn("never_interned", 14), OX_QSTR_NULL);
    oxtest::vm_stop();
    oxtest::vm_start();
    for (size_t i = 0; i < 600; i += 37) {
        EXPECT_EQ(qstr_find_strn(names[i].data(), names[i].size()), OX_QSTR_NULL) << names[i];
    }
    EXPECT_EQ(qstr_from_str(names[5].c_str()), OX_QSTR_number_of);
    EXPECT_EQ(qstr_find_strn(names[5].data(), names[5].size()), OX_QSTR_number_of);
    EXPECT_EQ(qstr_find_strn(names[6].data(), names[6].size()), OX_QSTR_NULL);
}

TEST_F(VmTest, InternedTextSharesChunks) {
    qstr a = qstr_from_str("chunk_a");
    qstr b = qstr_from_str("chunk_b");
    // Both texts sit in one chunk, one after the other with their terminators.
    EXPECT_EQ(qstr_str(b), qstr_str(a) + 8);
    EXPECT_EQ(OX_STATE_VM(qstr_last_used), 16u);
    EXPECT_EQ(OX_STATE_VM(qstr_last_alloc), 128u);
}

TEST_F(VmTest, NameLengthLimit) {
    std::string longest(255, 'n');
    qstr q = qstr_from_strn(longest.data(), longest.size());
    EXPECT_EQ(qstr_len(q), 255u);
    EXPECT_EQ(qstr_str(q), longest);
    std::string too_long(256, 'n');
    EXPECT_RAISES(qstr_from_strn(too_long.data(), too_long.size()), "RuntimeError: name too long");
}

// The pool record as compiled code and the collector see it: is_sorted is
// the top bit of the word that holds total_prev_len.
TEST(Qstr, PoolRecordLayout) {
    auto second_word = [](const qstr_pool_t *pool) {
        uint32_t w;
        memcpy(&w, reinterpret_cast<const char *>(pool) + sizeof(void *), sizeof(w));
        return w;
    };
    EXPECT_EQ(second_word(&ox_qstr_const_pool), 0x80000000u | 217u);
    EXPECT_EQ(second_word(&ox_qstr_const_pool_static), 0u);
    EXPECT_EQ(offsetof(qstr_pool_t, alloc), 2 * sizeof(void *));
    EXPECT_EQ(offsetof(qstr_pool_t, qstrs), 8 * sizeof(void *));
    // Both built-in pools: alloc 10, text in a blob, no length table.
    for (const qstr_pool_t *pool : {&ox_qstr_const_pool_static, &ox_qstr_const_pool}) {
        EXPECT_EQ(pool->alloc, 10u);
        EXPECT_EQ(pool->lengths, nullptr);
        ASSERT_NE(pool->blob, nullptr);
        // Entry i starts at offsets[i]; its 0 terminator ends just before
        // offsets[i + 1].
        for (size_t i = 0; i < pool->len; i++) {
            size_t len = pool->offsets[i + 1] - pool->offsets[i] - 1;
            EXPECT_EQ(pool->blob[pool->offsets[i + 1] - 1], '\0');
            EXPECT_EQ(qstr_len(pool->total_prev_len + i), len);
            EXPECT_EQ(qstr_str(pool->total_prev_len + i), pool->blob + pool->offsets[i]);
        }
    }
    EXPECT_EQ(ox_qstr_const_pool_static.prev, nullptr);
    EXPECT_EQ(ox_qstr_const_pool_static.len, 217u);
    EXPECT_EQ(ox_qstr_const_pool.len, OX_QSTR_number_of - 217u);
}

TEST_F(VmTest, RunTimePoolIsOneBlockOfRecordHashesAndLengths) {
    qstr q = qstr_from_str("pool_layout_name");
    const qstr_pool_t *pool = OX_STATE_VM(last_pool);
    ASSERT_EQ(pool->alloc, 20u);
    EXPECT_EQ(pool->is_sorted, 0u);
    EXPECT_EQ(pool->total_prev_len, OX_QSTR_number_of);
    EXPECT_EQ(pool->blob, nullptr);
    EXPECT_EQ(pool->offsets, nullptr);
    EXPECT_EQ(reinterpret_cast<const void *>(pool->hashes), reinterpret_cast<const void *>(pool->qstrs + 20));
    EXPECT_EQ(pool->lengths, pool->hashes + 20);
    EXPECT_EQ(pool->len, 1u);
    EXPECT_EQ(pool->lengths[0], 16u);
    EXPECT_EQ(pool->hashes[0], hash_of("pool_layout_name"));
    EXPECT_EQ(qstr_str(q), pool->qstrs[0]);
    // Reset forgets the run-time pools and the chunk.
    qstr_reset();
    EXPECT_EQ(OX_STATE_VM(last_pool), &ox_qstr_const_pool);
    EXPECT_EQ(OX_STATE_VM(qstr_last_chunk), nullptr);
    EXPECT_EQ(qstr_find_strn("pool_layout_name", 16), OX_QSTR_NULL);
}

// A chunk without room for the next text grows in place when the blocks
// after it are free; otherwise it is cut to its used part and a new chunk
// of at least 128 bytes (or the text's size) takes over.
TEST_F(VmTest, FullChunkGrowsInPlaceOrIsReplaced) {
    qstr a = qstr_from_str("first_text");
    char *first_chunk = OX_STATE_VM(qstr_last_chunk);
    ASSERT_EQ(OX_STATE_VM(qstr_last_alloc), 128u);
    // The first run-time pool was allocated right after the first chunk,
    // so that chunk cannot grow: a 201-byte chunk replaces it.
    std::string long_name(200, 'g');
    qstr b = qstr_from_strn(long_name.data(), long_name.size());
    char *second_chunk = OX_STATE_VM(qstr_last_chunk);
    EXPECT_NE(second_chunk, first_chunk);
    EXPECT_EQ(OX_STATE_VM(qstr_last_alloc), 201u);
    EXPECT_EQ(OX_STATE_VM(qstr_last_used), 201u);
    EXPECT_EQ(qstr_str(b), second_chunk);
    EXPECT_STREQ(qstr_str(a), "first_text");  // the cut chunk keeps its text
    // Nothing follows the new chunk: it grows by exactly what each text needs.
    qstr c = qstr_from_str("x2");
    EXPECT_EQ(OX_STATE_VM(qstr_last_chunk), second_chunk);
    EXPECT_EQ(OX_STATE_VM(qstr_last_alloc), 204u);
    EXPECT_EQ(qstr_str(c), second_chunk + 201);
    std::string mid_name(20, 'm');
    qstr d = qstr_from_strn(mid_name.data(), mid_name.size());
    EXPECT_EQ(OX_STATE_VM(qstr_last_chunk), second_chunk);
    EXPECT_EQ(OX_STATE_VM(qstr_last_alloc), 225u);
    EXPECT_EQ(OX_STATE_VM(qstr_last_used), 225u);
    EXPECT_EQ(qstr_str(d), second_chunk + 204);
    EXPECT_EQ(qstr_str(b), long_name);
    EXPECT_EQ(qstr_str(d), mid_name);
}

TEST(QstrDeathTest, NumberBeyondThePoolsIsAProgrammingError) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            oxtest::vm_start();
            (void)qstr_str(OX_QSTR_number_of + 5);
        },
        ::testing::ExitedWithCode(64 + 4), "");
}

// When the next run-time pool cannot be had, the text already stored goes
// with its chunk and the interned set stays as it was.
TEST_F(VmTest, FailedPoolAllocationAbandonsTheChunk) {
    char name[8];
    // Twenty 5-letter names fill the first run-time pool and leave 8 of the
    // chunk's 128 bytes free.
    for (int i = 0; i < 20; i++) {
        snprintf(name, sizeof(name), "nm%03d", i);
        qstr_from_str(name);
    }
    ASSERT_EQ(OX_STATE_VM(last_pool)->len, 20u);
    ASSERT_EQ(OX_STATE_VM(qstr_last_used), 120u);
    const qstr_pool_t *pool = OX_STATE_VM(last_pool);
    char *chunk = OX_STATE_VM(qstr_last_chunk);
    // The text fits the chunk, but the pool of 40 entries cannot be made
    // while the heap is locked.
    gc_lock();
    ox_obj_t exc = oxtest::catch_raise([] { qstr_from_str("nm020"); });
    gc_unlock();
    ASSERT_NE(exc, OX_OBJ_NULL);
    EXPECT_EQ(ox_obj_get_type(exc), &ox_type_MemoryError);
    EXPECT_EQ(OX_STATE_VM(qstr_last_chunk), nullptr);
    EXPECT_EQ(OX_STATE_VM(last_pool), pool);
    EXPECT_EQ(pool->len, 20u);
    EXPECT_EQ(qstr_find_strn("nm020", 5), OX_QSTR_NULL);
    EXPECT_EQ(qstr_find_strn("nm019", 5), OX_QSTR_number_of + 19);
    // Interning it again works and does not reuse the abandoned chunk.
    qstr q = qstr_from_str("nm020");
    EXPECT_EQ(q, OX_QSTR_number_of + 20);
    EXPECT_NE(OX_STATE_VM(qstr_last_chunk), chunk);
    EXPECT_EQ(OX_STATE_VM(qstr_last_used), 6u);
}
