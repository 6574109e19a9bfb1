// The compressed message store: every message of the firmware's catalogue
// decodes to the text written in its source, the format's edge cases (empty
// and 255-byte texts, UTF-8, qstr escapes, dictionary words) decode from a
// catalogue with tables of its own, and decoding needs no heap.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "py/compressed_message.h"
#include "py/gc.h"
#include "py/oxprint.h"
#include "py/qstr.h"
#include "supervisor/shared/serial.h"
#include "tests/unit/support/vm.h"

#include "genhdr/message_cases.generated.h"

using oxtest::VmTest;

namespace {

// A record names its text's length at compile time.
static_assert(OX_ERROR_TEXT("name too long")[0].value == 13);

constexpr char kGuard = '\x5a';

// Decodes into a buffer of exactly L + 1 bytes followed by guard bytes, and
// checks that the decoder wrote nothing past them.
std::string decode(const ox_message_tables_t *tables, ox_rom_error_text_t msg) {
    size_t n = decompress_length(msg);
    std::string buf(n + 16, kGuard);
    const char *text = ox_decompress_with(tables, msg, buf.data());
    EXPECT_EQ(text, buf.data());
    EXPECT_EQ(buf[n - 1], '\0');
    EXPECT_EQ(buf.substr(n), std::string(16, kGuard)) << "written past L + 1 bytes";
    return std::string(text);
}

template <size_t N>
void expect_store_round_trips(const ox_message_index_entry_t (&index)[N], size_t count,
                              const ox_rom_error_text_s *store) {
    for (size_t i = 0; i < count; i++) {
        const char *text = index[i].text;
        SCOPED_TRACE(text);
        ox_rom_error_text_t msg = &store[index[i].offset];
        EXPECT_EQ(decompress_length(msg), strlen(text) + 1);
        EXPECT_EQ(decode(&ox_message_tables, msg), text);
    }
}

}  // namespace

TEST(CompressedMessage, EveryFirmwareMessageDecodesToItsText) {
    ASSERT_GT(ox_message_count, 0u);
    expect_store_round_trips(ox_message_index, ox_message_count, ox_message_store);
}

// Messages only tests write are encoded with the firmware's tables too.
TEST(CompressedMessage, TestsOwnMessagesDecodeWithTheFirmwareTables) {
    expect_store_round_trips(ox_message_test_index, ox_message_test_count, ox_message_test_store);
}

TEST(CompressedMessage, ErrorTextNamesTheRecordOfItsText) {
    ox_rom_error_text_t firmware = OX_ERROR_TEXT("name too long");
    EXPECT_GE(firmware, &ox_message_store[0]);
    EXPECT_LT(firmware, &ox_message_store[OX_ARRAY_SIZE(ox_message_store)]);
    char buf[OX_MESSAGE_MAX_LEN + 1];
    EXPECT_STREQ(decompress(firmware, buf), "name too long");
    // A text no firmware source writes lives in the tests' store.
    ox_rom_error_text_t own = OX_ERROR_TEXT("print failed");
    EXPECT_GE(own, &ox_message_test_store[0]);
    EXPECT_LT(own, &ox_message_test_store[OX_ARRAY_SIZE(ox_message_test_store)]);
    EXPECT_STREQ(decompress(own, buf), "print failed");
}

// The edge cases need qstrs that the built-in pools lack (runs of characters
// that no symbol carries); a fresh VM interns them under the numbers the
// generator gave them.
TEST_F(VmTest, CompressedMessageEdgeCasesDecode) {
    for (size_t i = 0; i < message_cases_runtime_qstr_count; i++) {
        ASSERT_EQ(qstr_from_str(message_cases_runtime_qstrs[i]), message_cases_first_runtime_qstr + i);
    }
    bool saw_word = false, saw_qstr = false, saw_empty = false, saw_longest = false;
    for (const message_cases_case_t &c : message_cases_cases) {
        std::string expected(c.text, c.len);
        SCOPED_TRACE(expected);
        EXPECT_EQ(c.record[0].value, c.len);
        EXPECT_EQ(decode(&message_cases_tables, c.record), expected);
        saw_word |= c.has_word;
        saw_qstr |= c.has_qstr;
        saw_empty |= c.len == 0;
        saw_longest |= c.len == OX_MESSAGE_MAX_LEN;
    }
    // The catalogue does reach every path of the decoder.
    EXPECT_TRUE(saw_word);
    EXPECT_TRUE(saw_qstr);
    EXPECT_TRUE(saw_empty);
    EXPECT_TRUE(saw_longest);
}

// Messages are printed where no allocation may happen (a locked heap, out
// of memory): expanding one takes nothing from the heap.
TEST_F(VmTest, DecodingAllocatesNothing) {
    size_t before = oxtest::heap_used();
    gc_lock();
    char buf[OX_MESSAGE_MAX_LEN + 1];
    for (size_t i = 0; i < ox_message_count; i++) {
        decompress(&ox_message_store[ox_message_index[i].offset], buf);
    }
    std::string printed;
    ox_print_t print = {&printed, [](void *data, const char *str, size_t len) {
                            static_cast<std::string *>(data)->append(str, len);
                        }};
    ox_cprintf(&print, OX_ERROR_TEXT("%S and %q"), OX_ERROR_TEXT("name too long"), static_cast<qstr>(OX_QSTR_zip));
    gc_unlock();
    EXPECT_EQ(printed, "name too long and zip");
    EXPECT_EQ(oxtest::heap_used(), before);
}

// The console's way: sys.stdout, whose output has "\r\n" line ends.
TEST_F(VmTest, SerialWriteCompressedPrintsThroughStandardOutput) {
    fflush(stdout);
    int saved = dup(STDOUT_FILENO);
    FILE *capture = tmpfile();
    ASSERT_NE(capture, nullptr);
    dup2(fileno(capture), STDOUT_FILENO);
    serial_write_compressed(OX_ERROR_TEXT("Traceback (most recent call last):\n"));
    dup2(saved, STDOUT_FILENO);
    close(saved);
    std::string out(64, '\0');
    rewind(capture);
    out.resize(fread(out.data(), 1, out.size(), capture));
    fclose(capture);
    EXPECT_EQ(out, "Traceback (most recent call last):\r\n");
}
