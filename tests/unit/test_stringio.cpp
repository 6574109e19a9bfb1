// io.StringIO and io.BytesIO: construction (empty, capacity, borrowed str or
// bytes, copied buffers), reads by bytes and by characters, writes with
// copy on write, gaps of zeros and growth, seek/tell rules, close and the
// closed-file error, getvalue, printing, context management, line
// iteration, finalisers that use the file inside an allocation, the io
// module; and operation sequences against CPython's io module.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <string_view>

#include "py/gc.h"
#include "py/modio.h"
#include "py/objexcept.h"
#include "py/objint.h"
#include "py/objlist.h"
#include "py/objstr.h"
#include "py/objstringio.h"
#include "py/runtime.h"
#include "py/stream.h"
#include "tests/unit/support/finalise_during_alloc.h"
#include "tests/unit/stream_checks.h"
#include "tests/unit/support/values.h"
#include "tests/unit/support/vm.h"

using oxtest::bytes;
using oxtest::call;
using oxtest::call_method;
using oxtest::repr;
using oxtest::small;
using oxtest::str;
using oxtest::type_obj;
using oxtest::VmTest;
using streamtest::data_of;
using streamtest::os_errno;

namespace {

// Calls the type object itself, as Python code would, so each argument passes through the
// constructor's own checks. With no list given the call has no arguments at all, which differs
// from passing None.
ox_obj_t StringIO(std::initializer_list<ox_obj_t> args = {}) { return call(type_obj(&ox_type_stringio), args); }
ox_obj_t BytesIO(std::initializer_list<ox_obj_t> args = {}) { return call(type_obj(&ox_type_bytesio), args); }
// Gives the tests the record behind the object, to check pos, vstr and ref_obj directly. The cast
// checks no type, and vstr is null once the file is closed, so look at it before following it.
ox_obj_stringio_t *rec(ox_obj_t o) { return static_cast<ox_obj_stringio_t *>(OX_OBJ_TO_PTR(o)); }



// A readable and writable buffer that is not a string (bytearray's role).
struct PlainBuf {
    // The base has to stay the first member: the object pointer is cast straight to PlainBuf, and
    // the runtime finds the type through it.
    ox_obj_base_t base;
    byte *data;
    size_t len;
};
// Hands out the storage itself rather than a copy, so what readinto stores can be seen in
// plain_store. The access flags are ignored and 0 reports success, so reading and writing are both
// granted.
int plain_get_buffer(ox_obj_t self_in, ox_buffer_info_t *info, unsigned) {
    auto *self = static_cast<PlainBuf *>(OX_OBJ_TO_PTR(self_in));
    info->buf = self->data;
    info->len = self->len;
    info->typecode = 'B';
    return 0;
}
OX_DEFINE_CONST_OBJ_TYPE(plain_buf_type, OX_QSTR_object, OX_TYPE_FLAG_NONE, buffer, plain_get_buffer);
byte plain_store[64];
// A single static object, whose length is 0 until plain_buf sets it. Every handle from plain_buf
// refers to it, so a second call also changes what an earlier handle shows.
PlainBuf plain = {{&plain_buf_type}, plain_store, 0};
// Fills the whole store with '#' first, so a transfer that runs past len leaves a visible mark.
// For "xyz" len becomes 3 and 61 marks follow. The text may have at most 64 characters; its
// closing zero is not copied.
ox_obj_t plain_buf(const char *init) {
    memset(plain_store, '#', sizeof(plain_store));
    plain.len = strlen(init);
    memcpy(plain_store, init, plain.len);
    return OX_OBJ_FROM_PTR(&plain);
}

using StringIOTest = VmTest;

// One step of a sequence. run_op decides by op which other fields count: a is a size, an offset or
// a buffer length, b is the whence of a seek, and data is what a write sends.
struct StreamOp {
    const char *op;
    int a, b;
    const char *data;
    const char *expected;  // the repr of the result, or "!" and the exception type
};
// One file and the steps run on it in order. Only the first n_ops entries of ops are used, twelve
// at most. has_init separates a call without an argument from a call with an empty initial value;
// init is converted to an object in both cases.
struct StreamCase {
    bool bytes_io;
    bool has_init;
    const char *init;
    size_t n_ops;
    StreamOp ops[12];
    const char *final_value;  // getvalue() at the end
};

#include "genhdr/stream_cases.inc"

// ---- Construction ------------------------------------------------------------------

TEST_F(StringIOTest, NoArgumentGivesAnEmptySixteenByteBuffer) {
    for (ox_obj_t f : {StringIO(), BytesIO()}) {
        EXPECT_EQ(rec(f)->vstr->len, 0u);
        EXPECT_EQ(rec(f)->vstr->alloc, 16u);
        EXPECT_EQ(rec(f)->pos, 0u);
        EXPECT_EQ(rec(f)->ref_obj, OX_OBJ_NULL);
    }
    EXPECT_EQ(repr(call_method(StringIO(), "getvalue")), "''");
    EXPECT_EQ(repr(call_method(BytesIO(), "read")), "b''");
}

TEST_F(StringIOTest, AnIntIsTheCapacityOfAnEmptyBuffer) {
    ox_obj_t f = BytesIO({small(300)});
    EXPECT_EQ(rec(f)->vstr->len, 0u);
    // Only a lower bound is checked, as the allocation may be rounded up. The length stays 0: a
    // capacity reserves room and adds no content.
    EXPECT_GE(rec(f)->vstr->alloc, 300u);
    EXPECT_EQ(repr(call_method(f, "getvalue")), "b''");
    // Zero is a valid capacity and must not be taken for a negative or missing one.
    EXPECT_EQ(repr(call_method(StringIO({small(0)}), "getvalue")), "''");
    // A negative capacity is refused, not turned into a huge allocation.
    EXPECT_RAISES(BytesIO({small(-1)}), "ValueError: capacity must be >= 0");
    EXPECT_RAISES(StringIO({small(-5)}), "ValueError: capacity must be >= 0");
    // A billion bytes is more than the test heap can give. Only the exception's type is compared,
    // so the wording of the memory error stays free.
    ox_obj_t exc = oxtest::catch_raise([] { BytesIO({small(1000000000)}); });
    ASSERT_NE(exc, OX_OBJ_NULL);
    EXPECT_EQ(ox_obj_get_type(exc), &ox_type_MemoryError);
}

TEST_F(StringIOTest, AStrOrBytesIsBorrowedUntilTheFirstWrite) {
    ox_obj_t s = str("borrowed text, not interned");
    ox_obj_t f = StringIO({s});
    size_t len;
    const byte *data = ox_obj_str_get_data_no_check(s, &len);
    // Equal addresses prove that nothing was copied. ref_obj then has to hold the string, because
    // the buffer points into storage that the string owns.
    EXPECT_EQ(reinterpret_cast<const byte *>(rec(f)->vstr->buf), data);
    EXPECT_TRUE(rec(f)->vstr->fixed_buf);
    EXPECT_EQ(rec(f)->ref_obj, s);
    EXPECT_EQ(repr(call_method(f, "read", {small(8)})), "'borrowed'");
    // The read left the position at 8, so the '!' replaces the space after "borrowed". This first
    // write must move the content to a buffer of the file's own before it changes a byte.
    call_method(f, "write", {str("!")});
    EXPECT_NE(reinterpret_cast<const byte *>(rec(f)->vstr->buf), data);
    EXPECT_FALSE(rec(f)->vstr->fixed_buf);
    // After the copy the file no longer depends on the string, so the reference is dropped and
    // does not keep it alive.
    EXPECT_EQ(rec(f)->ref_obj, OX_OBJ_NULL);
    EXPECT_EQ(repr(call_method(f, "getvalue")), "'borrowed!text, not interned'");
    // Strings are immutable and may be shared, so the source must still read as before, space
    // included.
    EXPECT_EQ(data_of(s), "borrowed text, not interned");

    ox_obj_t b = bytes("abc");
    ox_obj_t g = BytesIO({b});
    EXPECT_EQ(rec(g)->ref_obj, b);
    EXPECT_EQ(repr(call_method(g, "read", {small(2)})), "b'ab'");
    // An interned string is borrowed from the pool.
    ox_obj_t q = OX_OBJ_NEW_QSTR(OX_QSTR_object);
    ox_obj_t h = StringIO({q});
    EXPECT_EQ(rec(h)->ref_obj, q);
    EXPECT_EQ(repr(call_method(h, "read")), "'object'");
    // Across the kinds: the bytes of a str in a BytesIO and back.
    EXPECT_EQ(repr(call_method(BytesIO({str("h\xc3\xa9")}), "read")), "b'h\\xc3\\xa9'");
    EXPECT_EQ(repr(call_method(StringIO({bytes("ok")}), "read")), "'ok'");
}

TEST_F(StringIOTest, TheSpecExampleWriteOverABorrowedStr) {
    ox_obj_t s = str("abc");
    ox_obj_t f = StringIO({s});
    call_method(f, "write", {str("Z")});
    EXPECT_EQ(repr(call_method(f, "getvalue")), "'Zbc'");
    EXPECT_EQ(repr(s), "'abc'");
}

TEST_F(StringIOTest, OtherBuffersAreCopied) {
    ox_obj_t src = plain_buf("xyz");
    ox_obj_t f = BytesIO({src});
    EXPECT_EQ(rec(f)->ref_obj, OX_OBJ_NULL);
    EXPECT_FALSE(rec(f)->vstr->fixed_buf);
    // Changes the source after construction. Had the file borrowed this storage, getvalue would
    // give b'Qyz'; a mutable buffer can change at any time, which is why it is copied.
    plain_store[0] = 'Q';
    EXPECT_EQ(repr(call_method(f, "getvalue")), "b'xyz'");
    EXPECT_RAISES(BytesIO({ox_const_none}), "TypeError: object with buffer protocol required");
    // True is not taken as a capacity of 1, although bool is a kind of int in Python. It goes on
    // to the buffer request and fails there.
    EXPECT_RAISES(StringIO({ox_const_true}), "TypeError: object with buffer protocol required");
    EXPECT_RAISES(StringIO({str("a"), str("b")}), "TypeError: function expected at most 1 arguments, got 2");
    // One keyword argument is passed as two neighbouring entries, the name and then the value; the
    // call counts it as 0 positional and 1 keyword.
    ox_obj_t kw[2] = {OX_OBJ_NEW_QSTR(OX_QSTR_object), str("x")};
    EXPECT_RAISES(ox_call_function_n_kw(type_obj(&ox_type_stringio), 0, 1, kw),
                  "TypeError: function doesn't take keyword arguments");
}

// ---- Reading -------------------------------------------------------------------------

TEST_F(StringIOTest, ReadsCountCharactersInStringIOAndBytesInBytesIO) {
    // Two characters are three bytes here, one for the h and two for the accented letter. A read
    // that counted bytes would cut the second character in half.
    EXPECT_EQ(repr(call_method(StringIO({str("h\xc3\xa9llo")}), "read", {small(2)})), "'h\xc3\xa9'");
    EXPECT_EQ(repr(call_method(BytesIO({bytes("abc")}), "read", {small(2)})), "b'ab'");
    ox_obj_t f = StringIO({str("h\xc3\xa9llo")});
    call_method(f, "read", {small(2)});
    EXPECT_EQ(repr(call_method(f, "tell")), "3");  // positions are in bytes
    EXPECT_EQ(repr(call_method(f, "read")), "'llo'");
    EXPECT_EQ(repr(call_method(f, "read")), "''");
    EXPECT_EQ(repr(call_method(f, "read", {small(3)})), "''");
    // Starting inside a character gives bytes that are no str.
    ox_obj_t g = StringIO({str("\xc3\xa9")});
    call_method(g, "seek", {small(1)});
    EXPECT_RAISES(call_method(g, "read"), "UnicodeError: ");
}

TEST_F(StringIOTest, ReadsAtOrPastTheEndGiveNothing) {
    ox_obj_t f = BytesIO({bytes("ab")});
    // Seeking past the end is allowed and adds nothing. The reads that follow leave the position
    // at 10 and the content at two bytes; only a write fills the gap.
    EXPECT_EQ(repr(call_method(f, "seek", {small(10)})), "10");
    EXPECT_EQ(repr(call_method(f, "read")), "b''");
    EXPECT_EQ(repr(call_method(f, "read", {small(5)})), "b''");
    EXPECT_EQ(repr(call_method(f, "readline")), "b''");
    EXPECT_EQ(repr(call_method(f, "tell")), "10");
    EXPECT_EQ(repr(call_method(f, "getvalue")), "b'ab'");
}

TEST_F(StringIOTest, ReadintoABytesIO) {
    // Six dots make the buffer six bytes long, and the seventh byte stays '#'. The comparisons
    // below take seven bytes so that a store past the end would show.
    plain_buf("......");
    ox_obj_t f = BytesIO({bytes("abcdefgh")});
    EXPECT_EQ(repr(call_method(f, "readinto", {OX_OBJ_FROM_PTR(&plain)})), "6");
    EXPECT_EQ(std::string(reinterpret_cast<char *>(plain_store), 7), "abcdef#");
    // Offset 1 leaves room for five bytes, although nine are asked for, and the file has only two
    // left. So g and h land at indexes 1 and 2, and the rest keeps what the first call stored.
    EXPECT_EQ(repr(call_method(f, "readinto", {OX_OBJ_FROM_PTR(&plain), small(1), small(9)})), "2");
    EXPECT_EQ(std::string(reinterpret_cast<char *>(plain_store), 7), "agh" "def#");
    EXPECT_EQ(repr(call_method(f, "readinto", {OX_OBJ_FROM_PTR(&plain)})), "0");
}

TEST_F(StringIOTest, ReadlineReadlinesAndIteration) {
    EXPECT_EQ(repr(call_method(BytesIO({bytes("a\nb")}), "readline")), "b'a\\n'");
    EXPECT_EQ(repr(call_method(BytesIO({bytes("a\nb")}), "readlines")), "[b'a\\n', b'b']");
    ox_obj_t lines = ox_obj_new_list(0, nullptr);
    ox_obj_t f = StringIO({str("a\nb")});
    ox_obj_iter_buf_t buf;
    ox_obj_t it = ox_getiter(f, &buf);
    // The end is reported by a sentinel object, not by an exception. The last line is delivered
    // although no newline follows it.
    for (ox_obj_t x; (x = ox_iternext(it)) != OX_OBJ_STOP_ITERATION;) {
        ox_obj_list_append(lines, x);
    }
    EXPECT_EQ(repr(lines), "['a\\n', 'b']");
    // The limit of a StringIO counts characters.
    EXPECT_EQ(repr(call_method(StringIO({str("\xc3\xa9" "a\n")}), "readline", {small(1)})), "'\xc3\xa9'");
    // The literal is split because a hex escape takes in every hex digit that follows, and the
    // letter a is one. A limit of 2 here means three bytes.
    EXPECT_EQ(repr(call_method(StringIO({str("\xc3\xa9" "a\n")}), "readline", {small(2)})), "'\xc3\xa9" "a'");
}

TEST_F(StringIOTest, ClosingDuringIterationEndsItWithTheClosedFileError) {
    ox_obj_t f = StringIO({str("a\nb\nc")});
    ox_obj_iter_buf_t buf;
    ox_obj_t it = ox_getiter(f, &buf);
    EXPECT_EQ(repr(ox_iternext(it)), "'a\\n'");
    call_method(f, "close");
    // The second line is looked up only when asked for, so the close is noticed at this step. It
    // has to raise; a plain end of iteration would look like a file that was read to its end.
    EXPECT_RAISES(ox_iternext(it), "ValueError: I/O operation on closed file");
    EXPECT_RAISES(ox_stream_unbuffered_iter(f), "ValueError: I/O operation on closed file");
}

// ---- Writing ----------------------------------------------------------------------------

TEST_F(StringIOTest, WriteBeyondTheEndFillsTheGapWithZeros) {
    ox_obj_t b = BytesIO();
    call_method(b, "seek", {small(4)});
    // The result counts only the byte given, not the four zeros put before it. The length and the
    // position both become 5.
    EXPECT_EQ(repr(call_method(b, "write", {bytes("x")})), "1");
    EXPECT_EQ(repr(call_method(b, "getvalue")), "b'\\x00\\x00\\x00\\x00x'");
    EXPECT_EQ(repr(call_method(b, "tell")), "5");
    // A write of nothing beyond the end fills the gap too, as every write
    // does (the method hands it to the stream function itself).
    call_method(b, "seek", {small(20)});
    EXPECT_EQ(repr(call_method(b, "write", {bytes("")})), "0");
    std::string gap;
    // The buffer was 5 bytes long and the position is 20, so 15 zeros are added.
    for (int i = 0; i < 15; i++) {
        gap += "\\x00";
    }
    EXPECT_EQ(repr(call_method(b, "getvalue")), "b'\\x00\\x00\\x00\\x00x" + gap + "'");
    EXPECT_EQ(rec(b)->vstr->len, 20u);
    // Far beyond the end the room is refused as for any write: MemoryError,
    // and the file stays as it was.
    call_method(b, "seek", {small(1 << 28)});
    ox_obj_t exc = oxtest::catch_raise([&] { call_method(b, "write", {bytes("")}); });
    ASSERT_NE(exc, OX_OBJ_NULL);
    EXPECT_TRUE(ox_obj_exception_match(exc, OX_OBJ_FROM_PTR(&ox_type_MemoryError)));
    EXPECT_EQ(rec(b)->vstr->len, 20u);
    // Overwriting inside keeps the length; past the end extends it.
    ox_obj_t g = BytesIO({bytes("abcdef")});
    call_method(g, "seek", {small(2)});
    call_method(g, "write", {bytes("XY")});
    EXPECT_EQ(repr(call_method(g, "getvalue")), "b'abXYef'");
    // One before the end of six bytes is index 5. The write replaces the f there and adds two more
    // bytes, for a length of 8.
    call_method(g, "seek", {small(-1), small(2)});
    call_method(g, "write", {bytes("123")});
    EXPECT_EQ(repr(call_method(g, "getvalue")), "b'abXYe123'");
    // A gap after a borrowed buffer: copy, then zeros.
    ox_obj_t h = BytesIO({bytes("ab")});
    // The content ends at 2 and the write starts at 3, so exactly one zero belongs at index 2. The
    // borrowed bytes have to be copied before that zero can be stored.
    call_method(h, "seek", {small(3)});
    call_method(h, "write", {bytes("c")});
    EXPECT_EQ(repr(call_method(h, "getvalue")), "b'ab\\x00c'");
}

TEST_F(StringIOTest, ManyWritesGrowTheBufferAndMatchAModel) {
    ox_obj_t f = BytesIO({bytes("seed")});
    // The file starts on borrowed bytes with its position at 0, so the first write goes over the
    // seed: "0," turns it into "0,ed".
    std::string model = "seed";
    size_t pos = 0;
    for (int i = 0; i < 400; i++) {
        // The longest piece is "399,", four characters and the closing zero.
        char piece[8];
        int n = snprintf(piece, sizeof(piece), "%d,", i);
        call_method(f, "write", {bytes(piece, static_cast<size_t>(n))});
        // The model treats a gap as the file must: it is filled with zeros before the write. After
        // the first piece the position moves from 2 to 9 while the length is 4, so indexes 4 to 8
        // become zeros.
        if (pos > model.size()) {
            model.resize(pos, '\0');
        }
        // replace cuts the count at the end of the string, so one call covers both overwriting
        // inside the text and extending it.
        model.replace(pos, static_cast<size_t>(n), piece, static_cast<size_t>(n));
        pos += static_cast<size_t>(n);
        if (i % 37 == 0) {
            // Now and then back over what was written, or beyond the end.
            ox_int_t delta = (i % 3 == 0) ? 7 : -5;
            ox_obj_t at = call_method(f, "seek", {small(delta), small(1)});
            pos = static_cast<size_t>(static_cast<ox_int_t>(pos) + delta);
            EXPECT_EQ(repr(at), std::to_string(pos));
        }
    }
    EXPECT_EQ(data_of(call_method(f, "getvalue")), model);
    EXPECT_EQ(repr(call_method(f, "tell")), std::to_string(pos));
    EXPECT_GE(rec(f)->vstr->alloc, rec(f)->vstr->len);
}

TEST_F(StringIOTest, AFailedGrowthLeavesTheFileAsItWas) {
    ox_obj_t f = BytesIO({bytes("abc")});
    // This write gives the file a buffer of its own, so the failure below comes from growing that
    // buffer and not from the first copy.
    call_method(f, "write", {bytes("Z")});
    call_method(f, "seek", {small(100000000)});
    ox_obj_t x = bytes("x");
    ox_obj_t exc = oxtest::catch_raise([&] { call_method(f, "write", {x}); });
    ASSERT_NE(exc, OX_OBJ_NULL);
    EXPECT_EQ(ox_obj_get_type(exc), &ox_type_MemoryError);
    // The position is moved only by a write that succeeds, so it is still where the seek put it.
    EXPECT_EQ(repr(call_method(f, "tell")), "100000000");
    EXPECT_EQ(repr(call_method(f, "getvalue")), "b'Zbc'");
    // The file has to remain usable after the failure: a write at its end works as usual.
    call_method(f, "seek", {small(3)});
    call_method(f, "write", {bytes("d")});
    EXPECT_EQ(repr(call_method(f, "getvalue")), "b'Zbcd'");
}

TEST_F(StringIOTest, APositionThatWouldWrapTheWordIsEfbig) {
    // Python cannot reach such a position (seek stops below it); C callers
    // of the stream functions can.
    ox_obj_t f = BytesIO();
    // Sets the position directly, past the checks of seek. Four bytes from here would end at
    // UINTPTR_MAX + 2, which wraps to 1 and would pass for a small size, so the sum has to be
    // checked before it is used.
    rec(f)->pos = UINTPTR_MAX - 2;
    EXPECT_RAISES(call_method(f, "write", {bytes("xyzw")}), "OSError: 27");
    EXPECT_OSERROR(call_method(f, "write", {bytes("xyzw")}), OX_EFBIG);
    EXPECT_EQ(rec(f)->vstr->len, 0u);
    int errcode = 0;
    // Called directly, the stream function raises nothing for this error: it returns
    // OX_STREAM_ERROR and leaves the code in errcode. Three bytes are the smallest count that
    // wraps, to exactly 0.
    EXPECT_EQ(ox_get_stream(f)->write(f, "abc", 3, &errcode), OX_STREAM_ERROR);
    EXPECT_EQ(errcode, OX_EFBIG);
    // One byte less ends at the top of the word: no overflow, but no heap
    // could hold it.
    ox_obj_t exc = oxtest::catch_raise([&] { ox_get_stream(f)->write(f, "ab", 2, &errcode); });
    ASSERT_NE(exc, OX_OBJ_NULL);
    EXPECT_EQ(ox_obj_get_type(exc), &ox_type_MemoryError);
    EXPECT_EQ(rec(f)->vstr->len, 0u);
}

// ---- Seek and tell ----------------------------------------------------------------------

TEST_F(StringIOTest, SeekRules) {
    ox_obj_t f = BytesIO({bytes("ab")});
    // The rows share one file, so their order matters: a row with whence 1 starts where the last
    // successful seek ended. For example, 5 is set absolutely, then -2 gives 3 and 3 gives 6.
    // Relative seeks that would fall below zero stop at 0, while a negative absolute offset is an
    // error.
    static const struct {
        ox_int_t offset;
        ox_int_t whence;
        ox_int_t result;  // -1: OSError 22
    } cases[] = {
        {-1, 2, 1}, {-10, 1, 0}, {0, 0, 0},   {5, 0, 5},  {-2, 1, 3},  {3, 1, 6},  {0, 2, 2},
        {7, 2, 9},  {-9, 2, 0},  {-1, 0, -1}, {1, 3, -1}, {1, -1, -1}, {1, 99, -1},
        {OX_SMALL_INT_MAX, 0, OX_SMALL_INT_MAX},
    };
    for (const auto &c : cases) {
        ox_obj_t r = OX_OBJ_NULL;
        ox_obj_t exc = oxtest::catch_raise([&] { r = call_method(f, "seek", {small(c.offset), small(c.whence)}); });
        if (c.result < 0) {
            EXPECT_EQ(os_errno(exc), OX_EINVAL) << c.offset << "," << c.whence;
        } else {
            // Stops the test here on an exception, because r would still be null in the lines
            // below.
            ASSERT_EQ(exc, OX_OBJ_NULL) << c.offset << "," << c.whence;
            EXPECT_EQ(repr(r), std::to_string(c.result)) << c.offset << "," << c.whence;
            EXPECT_EQ(repr(call_method(f, "tell")), std::to_string(c.result));
        }
    }
    EXPECT_RAISES(call_method(BytesIO({bytes("ab")}), "seek", {small(-1)}), "OSError: [Errno 22] Invalid argument");
}

TEST_F(StringIOTest, SeeksThatLeaveTheSignedRangeAreRefused) {
    // tell() reports the position as a non-negative int, so no seek may
    // go past the largest one; nothing moves when it is refused.
    ox_obj_t f = BytesIO();
    // The largest word does not fit a small int, so a full int object is made for it.
    ox_obj_t top = ox_obj_new_int(INTPTR_MAX);
    EXPECT_EQ(repr(call_method(f, "seek", {top})), std::to_string(INTPTR_MAX));
    // One more than the largest position would turn negative as a signed word. The sum has to be
    // refused before the position is stored, which the following tell confirms.
    EXPECT_OSERROR(call_method(f, "seek", {small(1), small(1)}), OX_EINVAL);
    EXPECT_EQ(repr(call_method(f, "tell")), std::to_string(INTPTR_MAX));
    call_method(f, "seek", {small(5)});
    EXPECT_OSERROR(call_method(f, "seek", {top, small(1)}), OX_EINVAL);
    EXPECT_EQ(repr(call_method(f, "tell")), "5");
    // The -1 stands for no error. The file is left at the top position, and the read and the write
    // below depend on that.
    EXPECT_OSERROR(call_method(f, "seek", {top, small(2)}), -1);  // length 0: the top itself
    // This offset is wider than a 32-bit word, so converting the argument fails before any seek
    // rule is applied. That is why it is an OverflowError and not an OSError.
    ox_obj_t huge = ox_obj_new_int_from_ll(1LL << 40);
    EXPECT_RAISES(call_method(f, "seek", {huge}), "OverflowError: overflow converting long int to machine word");
    // A read at the top moves nothing; a write of nothing there would fill
    // the gap up to it, which no heap holds.
    EXPECT_EQ(repr(call_method(f, "read", {small(4)})), "b''");
    ox_obj_t exc = oxtest::catch_raise([&] { call_method(f, "write", {bytes("")}); });
    ASSERT_NE(exc, OX_OBJ_NULL);
    EXPECT_TRUE(ox_obj_exception_match(exc, OX_OBJ_FROM_PTR(&ox_type_MemoryError)));
    EXPECT_EQ(repr(call_method(f, "getvalue")), "b''");
}

// ---- Close, getvalue, printing, context ------------------------------------------------------

TEST_F(StringIOTest, EverythingButCloseAndFlushRaisesOnAClosedFile) {
    const char *msg = "ValueError: I/O operation on closed file";
    // Covers a borrowed str, borrowed bytes and a buffer of the file's own, since close has
    // different storage to let go in each case.
    for (ox_obj_t f : {StringIO({str("abc")}), BytesIO({bytes("abc")}), BytesIO()}) {
        EXPECT_EQ(call_method(f, "close"), ox_const_none);
        // A null vstr is what marks a file as closed. The reference is cleared as well, so a
        // closed file does not keep its source alive.
        EXPECT_EQ(rec(f)->vstr, nullptr);
        EXPECT_EQ(rec(f)->ref_obj, OX_OBJ_NULL);
        EXPECT_RAISES(call_method(f, "read"), msg);
        EXPECT_RAISES(call_method(f, "read", {small(1)}), msg);
        EXPECT_RAISES(call_method(f, "readline"), msg);
        EXPECT_RAISES(call_method(f, "readlines"), msg);
        EXPECT_RAISES(call_method(f, "write", {str("x")}), msg);
        EXPECT_RAISES(call_method(f, "getvalue"), msg);
        EXPECT_RAISES(call_method(f, "seek", {small(0), small(2)}), msg);
        EXPECT_RAISES(call_method(f, "tell"), msg);
        // Two bytes of room make readinto ask for data; the empty buffer further down covers the
        // request for nothing.
        plain_buf("..");
        EXPECT_RAISES(call_method(f, "readinto", {OX_OBJ_FROM_PTR(&plain)}), msg);
        // Transfers of nothing fail too, though they never reach the stream.
        EXPECT_RAISES(call_method(f, "write", {bytes("")}), msg);
        EXPECT_RAISES(call_method(f, "read", {small(0)}), msg);
        EXPECT_RAISES(call_method(f, "readline", {small(0)}), msg);
        plain_buf("");
        EXPECT_RAISES(call_method(f, "readinto", {OX_OBJ_FROM_PTR(&plain)}), msg);
        EXPECT_EQ(call_method(f, "flush"), ox_const_none);
        // Closing twice is allowed and gives None again, so code that closes a file need not know
        // whether that has been done.
        EXPECT_EQ(call_method(f, "close"), ox_const_none);
    }
}

TEST_F(StringIOTest, ClosingLeavesBorrowedStorageAlone) {
    ox_obj_t s = str("a text long enough to live on the heap");
    ox_obj_t b = bytes("bytes long enough to live on the heap");
    ox_obj_t f = StringIO({s});
    ox_obj_t g = BytesIO({b});
    call_method(f, "read", {small(3)});
    call_method(f, "close");
    call_method(g, "close");
    gc_collect();
    // These strings are there to take over storage that was just released. If close had freed the
    // borrowed data, one of them would probably overwrite it and the comparisons below would fail.
    for (int i = 0; i < 50; i++) {
        bytes("fill the heap where freed storage would be reused");
    }
    EXPECT_EQ(data_of(s), "a text long enough to live on the heap");
    EXPECT_EQ(data_of(b), "bytes long enough to live on the heap");
}

TEST_F(StringIOTest, GetvalueIsANewStringOfTheWholeBuffer) {
    ox_obj_t f = StringIO();
    call_method(f, "write", {str("some text that is not interned")});
    // Moves away from the end to show that getvalue ignores the position and leaves it at 2.
    call_method(f, "seek", {small(2)});
    ox_obj_t v = call_method(f, "getvalue");
    EXPECT_TRUE(ox_obj_is_str(v));
    EXPECT_EQ(data_of(v), "some text that is not interned");
    size_t n;
    // The value must not share the file's buffer, because a later write would then change an
    // immutable string.
    EXPECT_NE(ox_obj_str_get_data_no_check(v, &n), reinterpret_cast<const byte *>(rec(f)->vstr->buf));
    EXPECT_EQ(repr(call_method(f, "tell")), "2");
    ox_obj_t g = BytesIO({bytes("\xff")});
    EXPECT_EQ(ox_obj_get_type(call_method(g, "getvalue")), &ox_type_bytes);
    // A StringIO whose bytes are not UTF-8 gives no str.
    ox_obj_t h = StringIO({bytes("\xff")});
    EXPECT_RAISES(call_method(h, "getvalue"), "UnicodeError: ");
}

TEST_F(StringIOTest, PrintsWithItsAddress) {
    ox_obj_t f = StringIO();
    ox_obj_t g = BytesIO();
    char want[64];
    // The expected text is built from the object's own handle, so the test does not depend on
    // where the heap places it. The cast to unsigned matches what %x takes.
    snprintf(want, sizeof(want), "<io.StringIO 0x%x>", static_cast<unsigned>(reinterpret_cast<uintptr_t>(f)));
    EXPECT_EQ(repr(f), want);
    EXPECT_EQ(oxtest::print_to_string(f), want);
    snprintf(want, sizeof(want), "<io.BytesIO 0x%x>", static_cast<unsigned>(reinterpret_cast<uintptr_t>(g)));
    EXPECT_EQ(repr(g), want);
}

TEST_F(StringIOTest, ContextManagerClosesOnExit) {
    ox_obj_t f = BytesIO({bytes("abc")});
    EXPECT_EQ(call_method(f, "__enter__"), f);
    // Three None arguments stand for leaving the block without an exception. The None that comes
    // back is false, so an exception raised in the block would go on to the caller.
    EXPECT_EQ(call_method(f, "__exit__", {ox_const_none, ox_const_none, ox_const_none}), ox_const_none);
    EXPECT_RAISES(call_method(f, "read"), "ValueError: I/O operation on closed file");
}

TEST_F(StringIOTest, OtherIoctlsAreEinval) {
    ox_obj_t f = BytesIO();
    const ox_stream_p_t *p = ox_get_stream(f);
    EXPECT_FALSE(p->is_text);
    EXPECT_TRUE(ox_get_stream(StringIO())->is_text);
    int errcode = 0;
    // The element type is spelled out because the requests and the plain 99 need not have one
    // common type, and a bare braced list requires that.
    for (ox_uint_t req : std::initializer_list<ox_uint_t>{OX_STREAM_POLL, OX_STREAM_TIMEOUT, OX_STREAM_GET_FILENO, 99}) {
        EXPECT_EQ(p->ioctl(f, req, 0, &errcode), OX_STREAM_ERROR) << req;
        EXPECT_EQ(errcode, OX_EINVAL);
    }
    EXPECT_EQ(p->ioctl(f, OX_STREAM_FLUSH, 0, &errcode), 0u);
    // The C seek with a negative absolute offset is refused too.
    EXPECT_EQ(ox_stream_seek(f, -1, 0, &errcode), -1);
    EXPECT_EQ(errcode, OX_EINVAL);
}

// ---- Finalisers inside an allocation ------------------------------------------------------

void close_target(ox_obj_t f) { call_method(f, "close"); }
// Finalisers run with the heap locked: this one allocates nothing (the
// file has room for what it appends).
void write_target(ox_obj_t f) {
    int errcode;
    // Goes to the end first, whatever the interrupted call was doing, and so leaves the position
    // behind the five bytes it appends. The tests below rely on this move.
    ox_stream_seek(f, 0, 2, &errcode);
    ox_get_stream(f)->write(f, "<fin>", 5, &errcode);
}

TEST_F(StringIOTest, AFinaliserThatClosesTheFileDuringCopyOnWrite) {
    ox_obj_t f = BytesIO({bytes("borrowed bytes")});
    ox_obj_t x = bytes("x");  // made before the arrangement: the write's copy is the next allocation
    oxtest::finalise_in_next_alloc(f, close_target);
    // The file is closed while the write waits for its new buffer. The write has to look at vstr
    // again after the allocation; using what it had read before would follow a buffer that is
    // gone.
    EXPECT_RAISES(call_method(f, "write", {x}), "ValueError: I/O operation on closed file");
    // Shows that the finaliser really ran inside the call; without this the test could pass
    // without reaching the case.
    EXPECT_EQ(oxtest::finalise_runs, 1);
    oxtest::finalise_disarm();
}

TEST_F(StringIOTest, AFinaliserThatWritesToTheFileDuringGrowth) {
    ox_obj_t f = BytesIO();
    call_method(f, "write", {bytes("abc")});
    char big[3000];
    memset(big, 'z', sizeof(big));
    // Made before the heap is arranged, so that this allocation does not set off the finaliser.
    // With 3 bytes written, 3000 more cannot fit in the 16-byte buffer and the write has to grow
    // it.
    ox_obj_t data = bytes(big, sizeof(big));
    oxtest::finalise_fillers_t fillers = {};
    // Whether the arrangement succeeds depends on the state of the heap, so a failure skips the
    // test instead of reporting an error in the file.
    if (!oxtest::finalise_in_alloc_of(2048, f, write_target, fillers)) {
        GTEST_SKIP() << "heap could not be arranged";
    }
    call_method(f, "write", {data});
    EXPECT_EQ(oxtest::finalise_runs, 1);
    oxtest::finalise_release(fillers);
    // The finaliser appended at the end (position 3 then) and left the
    // position at 8; the write then went on from there.
    std::string v = data_of(call_method(f, "getvalue"));
    EXPECT_EQ(v.substr(0, 8), "abc<fin>");
    // 3008 bytes means that both writes survive. A write that went on from the position it had
    // before growing, 3, would cover "<fin>" and end at 3003.
    EXPECT_EQ(v.size(), 8 + sizeof(big));
}

TEST_F(StringIOTest, AFinaliserThatWritesDuringGetvalue) {
    ox_obj_t f = BytesIO({bytes("abc")});
    call_method(f, "write", {bytes("A")});
    // The next allocation is the one getvalue makes for its result, so the file grows from 3 to 8
    // bytes in the middle of the call. The result has to show the content as it is afterwards; a
    // length taken earlier would give only b'Abc'.
    oxtest::finalise_in_next_alloc(f, write_target);
    ox_obj_t v = call_method(f, "getvalue");
    EXPECT_EQ(oxtest::finalise_runs, 1);
    oxtest::finalise_disarm();
    EXPECT_EQ(repr(v), "b'Abc<fin>'");
}

// ---- Against CPython -----------------------------------------------------------------------

ox_obj_t run_op(ox_obj_t f, const StreamOp &op, bool bytes_io) {
    // A string_view makes == compare the text; with plain char pointers it would compare
    // addresses.
    const std::string_view k = op.op;
    // The data takes the kind that fits the file, because CPython refuses str in a BytesIO and
    // bytes in a StringIO.
    if (k == "write") return call_method(f, "write", {bytes_io ? bytes(op.data) : str(op.data)});
    if (k == "read") return call_method(f, "read");
    if (k == "read_n") return call_method(f, "read", {small(op.a)});
    if (k == "readline") return call_method(f, "readline");
    if (k == "readline_n") return call_method(f, "readline", {small(op.a)});
    if (k == "readlines") return call_method(f, "readlines");
    if (k == "seek") return call_method(f, "seek", {small(op.a)});
    if (k == "seek_w") return call_method(f, "seek", {small(op.a), small(op.b)});
    if (k == "tell") return call_method(f, "tell");
    if (k == "getvalue") return call_method(f, "getvalue");
    if (k == "flush") return call_method(f, "flush");
    if (k == "readinto") {
        // Cuts a row of dots to op.a characters, which must lie between 0 and 15; 4 gives "....".
        // Bytes that readinto does not fill remain dots in the result.
        char dots[16];
        memset(dots, '.', sizeof(dots));
        dots[op.a] = 0;
        ox_obj_t buf = plain_buf(dots);
        ox_obj_t n = call_method(f, "readinto", {buf});
        // Returns the count together with the whole buffer, so one comparison covers how much was
        // read and where it went.
        return oxtest::tuple_of({n, bytes(reinterpret_cast<char *>(plain.data), plain.len)});
    }
    if (k == "close") return call_method(f, "close");
    if (k == "iter") {
        ox_obj_t lines = ox_obj_new_list(0, nullptr);
        ox_obj_t it = ox_getiter(f, nullptr);
        for (ox_obj_t x; (x = ox_iternext(it)) != OX_OBJ_STOP_ITERATION;) {
            ox_obj_list_append(lines, x);
        }
        return lines;
    }
    // A name missing from the list above fails the test instead of being passed over. None is
    // returned so that the caller still gets an object.
    ADD_FAILURE() << "unknown op " << op.op;
    return ox_const_none;
}

TEST(StringIOCpython, OperationSequencesGiveCPythonsResults) {
    // This test uses no fixture, so it starts the runtime itself and has to stop it after the last
    // case.
    oxtest::vm_start();
    for (const StreamCase &c : stream_cases) {
        ox_obj_t init = c.bytes_io ? bytes(c.init) : str(c.init);
        const ox_obj_type_t *type = c.bytes_io ? &ox_type_bytesio : &ox_type_stringio;
        ox_obj_t f = c.has_init ? call(type_obj(type), {init}) : call(type_obj(type));
        // Collects the constructor call and each step so far. A result depends on the position and
        // content left by earlier steps, so a failure message needs the whole sequence to be
        // repeatable.
        std::string where = std::string(c.bytes_io ? "BytesIO(" : "StringIO(") + (c.has_init ? repr(init) : "") + ")";
        for (size_t i = 0; i < c.n_ops; i++) {
            const StreamOp &op = c.ops[i];
            where += std::string(" ") + op.op + "(" + std::to_string(op.a) + "," + std::to_string(op.b) + "," +
                     repr(bytes(op.data)) + ")";
            // Puts a result or an exception into the form of the table, a repr or "!" with the
            // exception type, so a step that should raise is checked like the others. The sequence
            // goes on after a mismatch.
            EXPECT_EQ(oxtest::cpython_outcome([&] { return run_op(f, op, c.bytes_io); }), op.expected) << where;
        }
        // Also run when a step has closed the file; the expected value is then the exception form.
        EXPECT_EQ(oxtest::cpython_outcome([&] { return call_method(f, "getvalue"); }), c.final_value) << where;
    }
    oxtest::vm_stop();
}

// ---- The io module ------------------------------------------------------------------------

TEST_F(StringIOTest, TheIoModule) {
    ox_obj_t io = OX_OBJ_FROM_PTR(&ox_module_io);
    EXPECT_EQ(repr(ox_load_attr(io, OX_QSTR___name__)), "'io'");
    // The module must hand out the very type objects used above, not wrappers around them, so
    // identity is compared.
    EXPECT_EQ(ox_load_attr(io, oxtest::q("StringIO")), type_obj(&ox_type_stringio));
    EXPECT_EQ(ox_load_attr(io, oxtest::q("BytesIO")), type_obj(&ox_type_bytesio));
    // The first 14 characters end just after "0x", which leaves out the address, as it differs
    // between runs.
    EXPECT_EQ(repr(call(ox_load_attr(io, oxtest::q("BytesIO")))).substr(0, 14), "<io.BytesIO 0x");
}

}  // namespace
