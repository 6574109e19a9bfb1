// The stream protocol and the generic stream methods, over scripted fake
// streams whose read and write functions hand out a chosen number of bytes
// per call or fail with a chosen error: looping to the requested size,
// partial transfers and EAGAIN, error numbers, text reads by characters,
// readinto/write windows (guarded against writes past the buffer),
// readline limits, readlines and line iteration, seek/tell/flush/close
// through the ioctl, the serial-port switches; and the console streams
// sys.stdin/stdout/stderr over installed console hooks.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <unistd.h>

#include "py/objconsole.h"
#include "py/objdict.h"
#include "py/objexcept.h"
#include "py/objfun.h"
#include "py/objlist.h"
#include "py/objstr.h"
#include "py/runtime.h"
#include "py/stream.h"
#include "tests/unit/stream_checks.h"
#include "tests/unit/support/values.h"
#include "tests/unit/support/vm.h"

using oxtest::bytes;
using oxtest::call_method;
using oxtest::repr;
using oxtest::small;
using oxtest::str;
using oxtest::VmTest;
using streamtest::data_of;

namespace {

// ---- The fake stream ----------------------------------------------------------------

constexpr size_t kFakeCap = 8192;
// The longest script a test may load; load_script copies entries without comparing their number
// with this size.
constexpr size_t kScript = 32;

// Script entries: a positive number caps the bytes of that call, a negative
// one makes the call fail with that error number. After the script the
// call is capped by read_cap / write_cap (0: no cap).
struct FakeState {
    // What fake_read serves is data[pos, len). pos must stay at or below len, because the bytes
    // left are computed as an unsigned difference.
    byte data[kFakeCap];
    size_t len, pos;
    int rscript[kScript];
    size_t n_rscript, rscript_at;
    size_t read_cap;
    // first_ask is the size requested by the first read call and largest_ask the biggest so far.
    // They show how a method splits its work, which the returned data can't show.
    size_t read_calls, first_ask, largest_ask;
    byte out[kFakeCap];
    size_t out_len;
    int wscript[kScript];
    size_t n_wscript, wscript_at;
    size_t write_cap;
    size_t write_calls;
    // Recorded before the error check in fake_ioctl, so a failed request is visible here too.
    ox_uint_t last_request;
    // A copy of the seek request as the caller sent it, taken before fake_ioctl overwrites the
    // offset with the answer.
    ox_stream_seek_t last_seek;
    size_t ioctl_calls;
    int ioctl_err;  // non-zero: every ioctl fails with it
    // The answer to every successful seek, whatever offset and whence were asked for.
    ox_int_t position;
};
FakeState fake;

// All zero bytes is a usable start: no data, both scripts empty, no caps, and ioctls that succeed.
void fake_reset() { memset(&fake, 0, sizeof(fake)); }
void fake_load(const char *s, size_t n) {
    // n may be at most kFakeCap. Loading rewinds the data but leaves scripts, caps and call
    // counters alone, so a script loaded earlier goes on from its next entry.
    memcpy(fake.data, s, n);
    fake.len = n;
    fake.pos = 0;
}
void fake_load(const char *s) { fake_load(s, strlen(s)); }
// A script of per-call caps (see FakeState) with its next entry.
struct CallScript {
    // Pointers into fake, so that load_script and next_cap serve both directions and their changes
    // to the count and the next index last after the call.
    int *entries;
    size_t *n, *at;
};
CallScript read_script() { return {fake.rscript, &fake.n_rscript, &fake.rscript_at}; }
CallScript write_script() { return {fake.wscript, &fake.n_wscript, &fake.wscript_at}; }

void load_script(CallScript s, std::initializer_list<int> entries) {
    *s.n = 0;
    *s.at = 0;
    // The count and the index were both set back to zero, so a new script replaces the old one and
    // starts at its first entry, even if the old one was only partly used.
    for (int v : entries) {
        s.entries[(*s.n)++] = v;
    }
}
void fake_read_script(std::initializer_list<int> s) { load_script(read_script(), s); }
void fake_write_script(std::initializer_list<int> s) { load_script(write_script(), s); }

// How many of size bytes this call moves: the next script entry's cap, or
// after the script the steady cap (0: none). False, with *errcode set, when
// the entry makes the call fail.
bool next_cap(CallScript s, size_t steady_cap, size_t size, size_t *cap, int *errcode) {
    *cap = size;
    // An entry is used up by the call it governs, also when it makes that call fail, so a retry
    // meets the following entry.
    if (*s.at < *s.n) {
        int v = s.entries[(*s.at)++];
        // Zero isn't a failure but a cap of no bytes: a read then looks like the end of the
        // stream, a write like a stream that takes nothing. With size 10, entry 3 gives a cap of
        // 3, entry 50 gives 10, and entry -5 fails with error number 5.
        if (v < 0) {
            *errcode = -v;
            return false;
        }
        *cap = static_cast<size_t>(v) < size ? static_cast<size_t>(v) : size;
    } else if (steady_cap != 0 && steady_cap < size) {
        *cap = steady_cap;
    }
    return true;
}

ox_uint_t fake_read(ox_obj_t, void *buf, ox_uint_t size, int *errcode) {
    // The request is recorded before the script is consulted, so calls that fail count as well.
    if (fake.read_calls++ == 0) {
        fake.first_ask = size;
    }
    if (size > fake.largest_ask) {
        fake.largest_ask = size;
    }
    size_t cap;
    // A failing call returns before pos moves, so the bytes stay in place for the next read.
    if (!next_cap(read_script(), fake.read_cap, size, &cap, errcode)) {
        return OX_STREAM_ERROR;
    }
    // The smaller of what is left and the cap. Once pos has reached len this is 0, which callers
    // take as the end of the stream.
    size_t n = fake.len - fake.pos < cap ? fake.len - fake.pos : cap;
    memcpy(buf, fake.data + fake.pos, n);
    fake.pos += n;
    return n;
}

ox_uint_t fake_write(ox_obj_t, const void *buf, ox_uint_t size, int *errcode) {
    fake.write_calls++;
    size_t cap;
    if (!next_cap(write_script(), fake.write_cap, size, &cap, errcode)) {
        return OX_STREAM_ERROR;
    }
    // Only the room left in out is accepted, so a full sink answers 0 instead of writing past the
    // array. With 8190 bytes held, a write of 5 takes 2.
    if (cap > kFakeCap - fake.out_len) {
        cap = kFakeCap - fake.out_len;
    }
    memcpy(fake.out + fake.out_len, buf, cap);
    fake.out_len += cap;
    return cap;
}

ox_uint_t fake_ioctl(ox_obj_t, ox_uint_t request, uintptr_t arg, int *errcode) {
    // Counted even when the call fails, so a count of zero proves that a method gave up before it
    // reached the stream.
    fake.ioctl_calls++;
    fake.last_request = request;
    if (fake.ioctl_err != 0) {
        *errcode = fake.ioctl_err;
        return OX_STREAM_ERROR;
    }
    // For a seek, arg is the address of a struct used both ways: the caller's offset and whence
    // come in, and the new position goes back in offset.
    if (request == OX_STREAM_SEEK) {
        auto *s = reinterpret_cast<ox_stream_seek_t *>(arg);
        fake.last_seek = *s;
        s->offset = fake.position;
    }
    // Requests other than seek, such as flush and close, succeed without doing anything.
    return 0;
}

// One method table serves all the fake types. The read-only stream therefore has write, seek and
// flush as methods, and calling them fails at the protocol check instead of at the attribute
// lookup.
const ox_rom_map_elem_t fake_locals_table[] = {
    {OX_ROM_QSTR(OX_QSTR_read), OX_ROM_PTR(&ox_stream_read_obj)},
    {OX_ROM_QSTR(OX_QSTR_readinto), OX_ROM_PTR(&ox_stream_readinto_obj)},
    {OX_ROM_QSTR(OX_QSTR_readline), OX_ROM_PTR(&ox_stream_readline_obj)},
    {OX_ROM_QSTR(OX_QSTR_readlines), OX_ROM_PTR(&ox_stream_unbuffered_readlines_obj)},
    {OX_ROM_QSTR(OX_QSTR_write), OX_ROM_PTR(&ox_stream_write_obj)},
    {OX_ROM_QSTR(OX_QSTR_seek), OX_ROM_PTR(&ox_stream_seek_obj)},
    {OX_ROM_QSTR(OX_QSTR_tell), OX_ROM_PTR(&ox_stream_tell_obj)},
    {OX_ROM_QSTR(OX_QSTR_flush), OX_ROM_PTR(&ox_stream_flush_obj)},
    {OX_ROM_QSTR(OX_QSTR_close), OX_ROM_PTR(&ox_stream_close_obj)},
    {OX_ROM_QSTR(OX_QSTR___exit__), OX_ROM_PTR(&ox_stream__exit___obj)},
};
OX_DEFINE_CONST_DICT(fake_locals_dict, fake_locals_table);

// The binary and text protocols share their functions and differ only in the fifth value, which
// makes the generic methods return str and count characters.
const ox_stream_p_t fake_bin_p = {0, fake_read, fake_write, fake_ioctl, 0, 0, 0, 0};
const ox_stream_p_t fake_text_p = {0, fake_read, fake_write, fake_ioctl, 1, 0, 0, 0};
// A binary stream with the last three switches turned on together; SerialSwitches shows their
// effects.
const ox_stream_p_t fake_serial_p = {0, fake_read, fake_write, fake_ioctl, 0, 1, 1, 1};
// The null write and ioctl functions are what makes those operations unsupported for this stream.
const ox_stream_p_t fake_readonly_p = {0, fake_read, nullptr, nullptr, 0, 0, 0, 0};
OX_DEFINE_CONST_OBJ_TYPE(fake_bin_type, OX_QSTR_object, OX_TYPE_FLAG_ITER_IS_STREAM, protocol, &fake_bin_p,
                         locals_dict, &fake_locals_dict);
OX_DEFINE_CONST_OBJ_TYPE(fake_text_type, OX_QSTR_object, OX_TYPE_FLAG_ITER_IS_STREAM, protocol, &fake_text_p,
                         locals_dict, &fake_locals_dict);
OX_DEFINE_CONST_OBJ_TYPE(fake_serial_type, OX_QSTR_object, OX_TYPE_FLAG_ITER_IS_STREAM, protocol,
                         &fake_serial_p, locals_dict, &fake_locals_dict);
OX_DEFINE_CONST_OBJ_TYPE(fake_readonly_type, OX_QSTR_object, OX_TYPE_FLAG_NONE, protocol, &fake_readonly_p,
                         locals_dict, &fake_locals_dict);

// The objects hold nothing but their type. All of them work on the one global fake, so a test can
// read part of the data through bin() and go on through text().
const ox_obj_base_t fake_bin_obj = {&fake_bin_type};
const ox_obj_base_t fake_text_obj = {&fake_text_type};
const ox_obj_base_t fake_serial_obj = {&fake_serial_type};
const ox_obj_base_t fake_readonly_obj = {&fake_readonly_type};
ox_obj_t bin() { return OX_OBJ_FROM_PTR(&fake_bin_obj); }
ox_obj_t text() { return OX_OBJ_FROM_PTR(&fake_text_obj); }
ox_obj_t serial() { return OX_OBJ_FROM_PTR(&fake_serial_obj); }
ox_obj_t readonly() { return OX_OBJ_FROM_PTR(&fake_readonly_obj); }

// ---- A writable buffer with guard bytes around its window -----------------------------

struct GuardedBuf {
    // Must stay the first member, because the VM finds an object's type at the start of the
    // object.
    ox_obj_base_t base;
    byte *window;
    size_t len;
};
// Hands out the current window whatever access is asked for, with 0 meaning success. Only the
// window is described, so code that keeps to the buffer protocol can't reach the guards.
int guarded_get_buffer(ox_obj_t self_in, ox_buffer_info_t *info, unsigned flags) {
    (void)flags;
    auto *self = static_cast<GuardedBuf *>(OX_OBJ_TO_PTR(self_in));
    info->buf = self->window;
    info->len = self->len;
    info->typecode = 'B';
    return 0;
}
OX_DEFINE_CONST_OBJ_TYPE(guarded_type, OX_QSTR_object, OX_TYPE_FLAG_NONE, buffer, guarded_get_buffer);

// Also the distance checked on either side by guards_intact; a stray write further away than this
// goes unnoticed.
constexpr size_t kGuard = 16;
// The 64 bytes in the middle are the largest window there is room for; at that length the rear
// guard is exactly the last kGuard bytes.
byte guarded_store[kGuard + 64 + kGuard];
// There is one guarded object, so each call of guarded_buf resets the contents and the length that
// an earlier caller still refers to.
GuardedBuf guarded = {{&guarded_type}, nullptr, 0};

// A writable buffer of len bytes filled with '.', with '#' guards around it.
ox_obj_t guarded_buf(size_t len) {
    // The whole store is filled with guards first and the window is cut into it afterwards. For a
    // length of 5, bytes 16 to 20 become '.', and the rear guard starts right behind them at 21.
    memset(guarded_store, '#', sizeof(guarded_store));
    memset(guarded_store + kGuard, '.', len);
    guarded.window = guarded_store + kGuard;
    guarded.len = len;
    return OX_OBJ_FROM_PTR(&guarded);
}
std::string guarded_contents() { return std::string(reinterpret_cast<char *>(guarded.window), guarded.len); }
bool guards_intact() {
    for (size_t i = 0; i < kGuard; i++) {
        // The rear guard is found from the window's current length, not from the end of the store,
        // so a write even one byte too long is caught for short windows too.
        if (guarded_store[i] != '#' || guarded.window[guarded.len + i] != '#') {
            return false;
        }
    }
    return true;
}

// ---- Fixtures ---------------------------------------------------------------------------

class StreamTest : public VmTest {
   protected:
    // The fake is global, so without the reset a script, cap or ioctl error left by one test would
    // change the next one.
    void SetUp() override {
        VmTest::SetUp();
        fake_reset();
    }
};

// ---- ox_get_stream_raise ----------------------------------------------------------------

TEST_F(StreamTest, MissingOperationsRaiseStreamOperationNotSupported) {
    const char *msg = "OSError: stream operation not supported";
    // An int and a str have no stream protocol at all, yet they raise the same error as a stream
    // that lacks only the operation asked for.
    EXPECT_RAISES(ox_get_stream_raise(small(3), OX_STREAM_OP_READ), msg);
    EXPECT_RAISES(ox_get_stream_raise(str("abc"), OX_STREAM_OP_WRITE), msg);
    EXPECT_RAISES(ox_get_stream_raise(readonly(), OX_STREAM_OP_WRITE), msg);
    // Every requested operation must be present: reading works here, but the missing ioctl alone
    // makes the request fail.
    EXPECT_RAISES(ox_get_stream_raise(readonly(), OX_STREAM_OP_READ | OX_STREAM_OP_IOCTL), msg);
    EXPECT_RAISES(call_method(readonly(), "write", {bytes("x")}), msg);
    EXPECT_RAISES(call_method(readonly(), "seek", {small(0)}), msg);
    EXPECT_RAISES(call_method(readonly(), "flush"), msg);
    EXPECT_RAISES(ox_stream_write(readonly(), "x", 1, OX_STREAM_RW_WRITE), msg);
    // When nothing is missing, the result is the type's own protocol struct, which callers then
    // use directly.
    EXPECT_EQ(ox_get_stream_raise(readonly(), OX_STREAM_OP_READ), &fake_readonly_p);
    EXPECT_EQ(ox_get_stream_raise(bin(), OX_STREAM_OP_READ | OX_STREAM_OP_WRITE | OX_STREAM_OP_IOCTL), &fake_bin_p);
    EXPECT_EQ(ox_get_stream(text()), &fake_text_p);
}

// ---- ox_stream_rw -------------------------------------------------------------------------

TEST_F(StreamTest, RwLoopsUntilDoneEndOrError) {
    static const struct {
        const char *what;
        // Entries for fake_read. For {3, 2, 4} and a request of 10, three calls bring 9 bytes, and
        // a fourth, past the script, brings the last one.
        std::initializer_list<int> script;
        size_t ask;
        unsigned flags;
        // The return value is a byte count even when errcode is set, so a caller can tell a
        // partial transfer from one that failed at once.
        ox_uint_t moved;
        // EAGAIN is reported only if nothing had come; after data it becomes 0 and the short count
        // tells the story. Other errors are kept in both cases. For "nothing asked" the value 0
        // shows that the failing entry was never reached.
        int errcode;
    } cases[] = {
        {"whole in pieces", {3, 2, 4}, 10, OX_STREAM_RW_READ, 10, 0},
        {"end of stream first", {}, 40, OX_STREAM_RW_READ, 26, 0},
        {"once: first transfer only", {3}, 10, OX_STREAM_RW_READ | OX_STREAM_RW_ONCE, 3, 0},
        {"EAGAIN before data", {-OX_EAGAIN}, 10, OX_STREAM_RW_READ, 0, OX_EAGAIN},
        {"EAGAIN after data is cleared", {4, -OX_EAGAIN}, 10, OX_STREAM_RW_READ, 4, 0},
        {"other error after data stays", {4, -OX_EIO}, 10, OX_STREAM_RW_READ, 4, OX_EIO},
        {"error before data", {-OX_EIO}, 10, OX_STREAM_RW_READ, 0, OX_EIO},
        {"nothing asked", {-OX_EIO}, 0, OX_STREAM_RW_READ, 0, 0},
    };
    for (const auto &c : cases) {
        fake_reset();
        fake_load("abcdefghijklmnopqrstuvwxyz");
        fake_read_script(c.script);
        byte buf[64];
        // A start value that no case expects, so a result of 0 proves that ox_stream_rw stored it.
        int errcode = -1;
        EXPECT_EQ(ox_stream_rw(bin(), buf, c.ask, &errcode, c.flags), c.moved) << c.what;
        EXPECT_EQ(errcode, c.errcode) << c.what;
        EXPECT_EQ(std::string(reinterpret_cast<char *>(buf), c.moved), std::string("abcdefghijklmnopqrstuvwxyz", c.moved))
            << c.what;
    }
}

TEST_F(StreamTest, RwWritesInPiecesAndStopsWhenTheStreamTakesNothing) {
    // The stream takes 2 and then 3 bytes, and the remaining 6 in one call after the script. Each
    // call must go on from where the last one stopped for the text to come out whole.
    fake_write_script({2, 3});
    int errcode;
    EXPECT_EQ(ox_stream_write_exactly(bin(), "hello world", 11, &errcode), 11u);
    EXPECT_EQ(errcode, 0);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(fake.out), fake.out_len), "hello world");
    fake_reset();
    // A write that moves no bytes ends the loop without an error. Otherwise a stream that takes
    // nothing would keep the caller looping for ever; the short count of 4 is the only sign.
    fake_write_script({4, 0});
    EXPECT_EQ(ox_stream_write_exactly(bin(), "hello world", 11, &errcode), 4u);
    EXPECT_EQ(errcode, 0);
}

// ---- read ---------------------------------------------------------------------------------

TEST_F(StreamTest, ReadAllGrowsIn256ByteStepsUntilTheStreamGivesZero) {
    char big[1000];
    for (size_t i = 0; i < sizeof(big); i++) {
        big[i] = static_cast<char>('a' + i % 26);
    }
    fake_load(big, sizeof(big));
    // Each call gives fewer bytes than the 256 asked for, so the test passes only if a short
    // transfer isn't taken for the end of the stream.
    fake.read_cap = 100;
    ox_obj_t r = call_method(bin(), "read");
    EXPECT_EQ(data_of(r), std::string(big, sizeof(big)));
    EXPECT_EQ(ox_obj_get_type(r), &ox_type_bytes);
    EXPECT_EQ(fake.first_ask, 256u);
    // However much has been collected, no single request is larger than one growth step.
    EXPECT_LE(fake.largest_ask, 256u);
    // Any negative size reads everything too (not a huge allocation).
    for (ox_int_t n : {-1, -2, -1000000}) {
        fake_load("xyz");
        EXPECT_EQ(repr(call_method(bin(), "read", {small(n)})), "b'xyz'") << n;
    }
    fake_load("");
    EXPECT_EQ(repr(call_method(bin(), "read")), "b''");
    // The é takes two bytes. The text stream returns a decoded str, whose repr shows the character
    // itself and not byte escapes.
    fake_load("h\xc3\xa9");
    EXPECT_EQ(repr(call_method(text(), "read")), "'h\xc3\xa9'");
}

TEST_F(StreamTest, NonBlockingReadsGiveNoneOrWhatCameBeforeEagain) {
    fake_load("abcdef");
    fake_read_script({-OX_EAGAIN});
    // None means "nothing yet", as opposed to the empty bytes that mean the end of the stream.
    EXPECT_EQ(call_method(bin(), "read"), ox_const_none);
    fake_read_script({2, -OX_EAGAIN});
    fake.rscript_at = 0;
    // The failed read before took no data, so this one starts at the beginning. The two bytes that
    // came before EAGAIN are returned and not dropped.
    EXPECT_EQ(repr(call_method(bin(), "read")), "b'ab'");

    fake_load("abcdef");
    fake.rscript_at = 0;
    fake_read_script({-OX_EAGAIN});
    EXPECT_EQ(call_method(bin(), "read", {small(4)}), ox_const_none);
    fake.rscript_at = 0;
    fake_read_script({3, -OX_EAGAIN});
    // A sized read follows the same rule: 3 of the 5 bytes came, so those 3 are the result.
    EXPECT_EQ(repr(call_method(bin(), "read", {small(5)})), "b'abc'");
    fake.rscript_at = 0;
    fake_read_script({-OX_EAGAIN});
    EXPECT_EQ(call_method(text(), "read", {small(2)}), ox_const_none);
    fake.rscript_at = 0;
    fake_read_script({-OX_EAGAIN});
    EXPECT_EQ(call_method(bin(), "readline"), ox_const_none);
}

TEST_F(StreamTest, ReadErrorsRaiseOSErrorWithTheStreamsNumber) {
    // Loading once is enough for the loop below, because a read that fails on its first call
    // consumes nothing.
    fake_load("abcdef");
    for (const char *m : {"read", "readline", "readlines"}) {
        fake.rscript_at = 0;
        fake_read_script({-OX_EIO});
        EXPECT_OSERROR(call_method(bin(), m), OX_EIO) << m;
    }
    fake.rscript_at = 0;
    fake_read_script({2, -OX_ETIMEDOUT});
    // Unlike EAGAIN, a real error is raised even after data has come, so the two bytes already
    // taken from the stream don't reach the caller.
    EXPECT_OSERROR(call_method(bin(), "read", {small(4)}), OX_ETIMEDOUT);
    fake.rscript_at = 0;
    fake_read_script({-OX_EIO});
    EXPECT_OSERROR(call_method(bin(), "readinto", {guarded_buf(4)}), OX_EIO);
    EXPECT_RAISES(call_method(bin(), "read", {str("x")}), "TypeError: can't convert str to int");
}

TEST_F(StreamTest, SizedBinaryReadLoopsToTheSizeOrTheEnd) {
    fake_load("abcdefghij");
    // The first read of 7 takes calls of 3, 3 and 1. The second gets the 3 bytes left and then a
    // zero, which ends it short of its size.
    fake.read_cap = 3;
    EXPECT_EQ(repr(call_method(bin(), "read", {small(7)})), "b'abcdefg'");
    EXPECT_EQ(repr(call_method(bin(), "read", {small(7)})), "b'hij'");
    EXPECT_EQ(repr(call_method(bin(), "read", {small(7)})), "b''");
    EXPECT_EQ(repr(call_method(bin(), "read", {small(0)})), "b''");
}

TEST_F(StreamTest, ALargeSizeOnAShortStreamNeedsNoLargeBuffer) {
    // 10**9 bytes could never be allocated in this heap: the read takes the
    // bytes in chunks, so a short stream gives what it has.
    fake_load("abc");
    EXPECT_EQ(repr(call_method(bin(), "read", {small(1000000000)})), "b'abc'");
    fake_load("abc");
    EXPECT_EQ(repr(call_method(text(), "read", {small(1000000000)})), "'abc'");
    fake_load("abc");
    EXPECT_EQ(repr(call_method(bin(), "readline", {small(1000000000)})), "b'abc'");
    // A long stream still fills the whole size across the chunks.
    static char big[6000];
    for (size_t i = 0; i < sizeof(big); i++) {
        big[i] = static_cast<char>('a' + i % 26);
    }
    fake_load(big, sizeof(big));
    // Five thousand bytes is more than any single chunk test above needs, so the pieces must join
    // up in order without gaps or repeats.
    EXPECT_EQ(data_of(call_method(bin(), "read", {small(5000)})), std::string(big, 5000));
    // The text stream goes on at byte 5000, where the binary read stopped, since both objects
    // share the fake's position.
    EXPECT_EQ(data_of(call_method(text(), "read", {small(900)})), std::string(big + 5000, 900));
}

TEST_F(StreamTest, TextReadCountsCharactersFromLeadBytes) {
    // h, e-acute (2 bytes), the euro sign (3), G clef (4), z.
    const char *t = "h\xc3\xa9\xe2\x82\xac\xf0\x9d\x84\x9ez";
    static const struct {
        // The most bytes per call, 0 for no cap. With 1 or 2 a character of several bytes arrives
        // split over calls, so the reader has to remember how much of it is still missing.
        size_t cap;
        // The number of characters. Asking for 2 gives h and é, which are 3 bytes: the lead byte
        // of é tells that one more byte must follow.
        ox_int_t n;
        const char *expect;
    } cases[] = {
        {0, 2, "h\xc3\xa9"},
        {1, 2, "h\xc3\xa9"},
        {2, 3, "h\xc3\xa9\xe2\x82\xac"},
        {1, 4, "h\xc3\xa9\xe2\x82\xac\xf0\x9d\x84\x9e"},
        {3, 5, "h\xc3\xa9\xe2\x82\xac\xf0\x9d\x84\x9ez"},
        {0, 9, "h\xc3\xa9\xe2\x82\xac\xf0\x9d\x84\x9ez"},
        {0, 0, ""},
    };
    for (const auto &c : cases) {
        fake_reset();
        fake_load(t);
        fake.read_cap = c.cap;
        ox_obj_t r = call_method(text(), "read", {small(c.n)});
        EXPECT_TRUE(ox_obj_is_str(r));
        EXPECT_EQ(data_of(r), c.expect) << "cap " << c.cap << " n " << c.n;
        // Bytes can't be put back into the stream, so anything read beyond the last character
        // would be lost to the next read.
        EXPECT_EQ(fake.pos, strlen(c.expect)) << "read past the characters asked for";
    }
}

TEST_F(StreamTest, TextReadsRefuseTextThatIsNotUtf8) {
    // A str must hold valid UTF-8: a stream ending inside a character, or
    // giving bytes that are not UTF-8, raises instead.
    for (const char *m : {"read", "readline"}) {
        fake_load("a\xe2\x82");
        EXPECT_RAISES(call_method(text(), m), "UnicodeError: ");
        // The byte ff can't occur anywhere in UTF-8, so this fails at once, whereas the text above
        // fails because the stream ends before the euro sign's third byte.
        fake_load("\xff");
        EXPECT_RAISES(call_method(text(), m), "UnicodeError: ");
    }
    // The lead byte of the cut character already counts as the second one, but its last byte never
    // comes. The read must not pass off the two bytes it has as a character.
    fake_load("a\xe2\x82");
    EXPECT_RAISES(call_method(text(), "read", {small(2)}), "UnicodeError: ");
    // The same byte is no problem for the binary stream, which doesn't decode.
    fake_load("\xff");
    EXPECT_EQ(repr(call_method(bin(), "read")), "b'\\xff'");
}

// ---- readinto and write -----------------------------------------------------------------

TEST_F(StreamTest, ReadintoFillsAClampedWindowAndNeverPastTheBuffer) {
    static const struct {
        size_t buf_len;
        int n_extra;  // 0: readinto(buf); 1: (buf, n); 2: (buf, off, n)
        // With one extra argument a is the count; with two, a is the offset and b the count. A
        // negative count means up to the end of the buffer.
        ox_int_t a, b;
        // The count is cut to what fits behind the offset: offset 2 and count 50 in a buffer of 5
        // leave 3 bytes. An offset beyond the end leaves an empty window and the result 0.
        ox_int_t count;
        const char *after;
    } cases[] = {
        {5, 0, 0, 0, 5, "abcde"},
        {5, 1, 3, 0, 3, "abc.."},
        {5, 1, 50, 0, 5, "abcde"},
        {5, 1, -1, 0, 5, "abcde"},
        {5, 1, 0, 0, 0, "....."},
        {5, 2, 2, 2, 2, "..ab."},
        {5, 2, 2, 50, 3, "..abc"},
        {5, 2, 4, -1, 1, "....a"},
        {5, 2, 5, 3, 0, "....."},
        {5, 2, 99, 3, 0, "....."},
        {40, 0, 0, 0, 26, "abcdefghijklmnopqrstuvwxyz.............."},
    };
    for (const auto &c : cases) {
        fake_reset();
        fake_load("abcdefghijklmnopqrstuvwxyz");
        // Two bytes per call make readinto loop, so the guards also check that its write position
        // and remaining size are updated together.
        fake.read_cap = 2;
        ox_obj_t buf = guarded_buf(c.buf_len);
        ox_obj_t r;
        if (c.n_extra == 0) {
            r = call_method(bin(), "readinto", {buf});
        } else if (c.n_extra == 1) {
            r = call_method(bin(), "readinto", {buf, small(c.a)});
        } else {
            r = call_method(bin(), "readinto", {buf, small(c.a), small(c.b)});
        }
        EXPECT_EQ(repr(r), std::to_string(c.count)) << c.after;
        EXPECT_EQ(guarded_contents(), c.after);
        EXPECT_TRUE(guards_intact()) << c.after;
    }
    // A negative offset is an error, although an offset past the end is merely cut to an empty
    // window.
    EXPECT_RAISES(call_method(bin(), "readinto", {guarded_buf(4), small(-1), small(2)}),
                  "ValueError: offset must be >= 0");
    // bytes can be read as a buffer but not written, so it's refused with the same message as an
    // object without any buffer.
    EXPECT_RAISES(call_method(bin(), "readinto", {bytes("abc")}), "TypeError: object with buffer protocol required");
}

TEST_F(StreamTest, ReadintoAndWriteOnANonBlockingStream) {
    fake_load("abcdef");
    fake_read_script({-OX_EAGAIN});
    EXPECT_EQ(call_method(bin(), "readinto", {guarded_buf(4)}), ox_const_none);
    fake.rscript_at = 0;
    fake_read_script({3, -OX_EAGAIN});
    EXPECT_EQ(repr(call_method(bin(), "readinto", {guarded_buf(5)})), "3");
    // The part of the window that no data came for keeps its old contents; the returned count
    // tells the caller how much is valid.
    EXPECT_EQ(guarded_contents(), "abc..");

    fake_write_script({-OX_EAGAIN});
    // As with reads, EAGAIN before any progress gives None, while EAGAIN after 2 accepted bytes
    // gives the count 2.
    EXPECT_EQ(call_method(bin(), "write", {bytes("xyz")}), ox_const_none);
    fake_write_script({2, -OX_EAGAIN});
    fake.wscript_at = 0;
    EXPECT_EQ(repr(call_method(bin(), "write", {bytes("xyz")})), "2");
    fake_write_script({-OX_ENOSPC});
    fake.wscript_at = 0;
    EXPECT_OSERROR(call_method(bin(), "write", {bytes("xyz")}), OX_ENOSPC);
    EXPECT_OSERROR(ox_stream_write(bin(), "x", 1, OX_STREAM_RW_WRITE), -1);  // script done: succeeds
    fake_write_script({-OX_EIO});
    fake.wscript_at = 0;
    // ox_stream_write raises by itself, in contrast to ox_stream_write_exactly, which hands the
    // error number back to its caller.
    EXPECT_OSERROR(ox_stream_write(bin(), "x", 1, OX_STREAM_RW_WRITE), OX_EIO);
}

TEST_F(StreamTest, WriteTakesAWindowOfAReadableBuffer) {
    static const struct {
        int n_extra;
        // The arguments have the same meaning as for readinto: a count alone, or an offset and a
        // count. Offset 3 with count 99 in "hello" writes "lo".
        ox_int_t a, b;
        const char *written;
    } cases[] = {
        {0, 0, 0, "hello"}, {1, 3, 0, "hel"},  {1, 99, 0, "hello"}, {1, -1, 0, "hello"}, {1, 0, 0, ""},
        {2, 1, 3, "ell"},   {2, 3, 99, "lo"}, {2, 5, 2, ""},        {2, 77, 2, ""},      {2, 2, -1, "llo"},
    };
    for (const auto &c : cases) {
        fake_reset();
        // A small cap checks that the loop stays inside the chosen window and doesn't run on to
        // the end of the whole buffer.
        fake.write_cap = 2;
        ox_obj_t data = bytes("hello");
        ox_obj_t r;
        if (c.n_extra == 0) {
            r = call_method(bin(), "write", {data});
        } else if (c.n_extra == 1) {
            r = call_method(bin(), "write", {data, small(c.a)});
        } else {
            r = call_method(bin(), "write", {data, small(c.a), small(c.b)});
        }
        EXPECT_EQ(std::string(reinterpret_cast<char *>(fake.out), fake.out_len), c.written);
        EXPECT_EQ(repr(r), std::to_string(strlen(c.written)));
    }
    // A str has a readable buffer too.
    fake_reset();
    // The count is in bytes even on a text stream: h is one and é is two.
    EXPECT_EQ(repr(call_method(text(), "write", {str("h\xc3\xa9")})), "3");
    EXPECT_RAISES(call_method(bin(), "write", {small(3)}), "TypeError: object with buffer protocol required");
    EXPECT_RAISES(call_method(bin(), "write", {bytes("ab"), small(-2), small(1)}), "ValueError: offset must be >= 0");
}

TEST_F(StreamTest, WriteAdaptorIsAPrinterOverTheStream) {
    ox_print_t print = ox_stream_printer(bin());
    // The formatted pieces may reach the stream in several writes; only the joined output matters
    // here.
    ox_printf(&print, "%d-%s\n", 42, "x");
    EXPECT_EQ(std::string(reinterpret_cast<char *>(fake.out), fake.out_len), "42-x\n");
    fake_write_script({-OX_EIO});
    // The print function has no error result to look at here, so a failing write has to surface as
    // an exception.
    EXPECT_OSERROR(ox_printf(&print, "y"), OX_EIO);
}

// ---- readline, readlines, iteration -------------------------------------------------------

TEST_F(StreamTest, ReadlineReadsOneByteAtATimeUpToTheLimit) {
    static const struct {
        const char *data;
        // False calls readline without an argument, which must behave like a negative limit.
        bool has_limit;
        // A limit of 2 on "ab\ncd" stops before the line feed and leaves it for the next call; a
        // limit of 3 takes it along.
        ox_int_t limit;
        const char *line;
    } cases[] = {
        {"ab\ncd", false, 0, "ab\n"}, {"ab\ncd", true, -1, "ab\n"}, {"ab\ncd", true, -7, "ab\n"},
        {"ab\ncd", true, 2, "ab"},    {"ab\ncd", true, 3, "ab\n"},  {"ab\ncd", true, 9, "ab\n"},
        {"ab\ncd", true, 0, ""},      {"abcd", false, 0, "abcd"},   {"\n\n", false, 0, "\n"},
        {"", false, 0, ""},
    };
    for (const auto &c : cases) {
        fake_reset();
        fake_load(c.data);
        ox_obj_t r = c.has_limit ? call_method(bin(), "readline", {small(c.limit)}) : call_method(bin(), "readline");
        EXPECT_EQ(data_of(r), c.line) << c.data << " limit " << c.limit;
        // With a limit of 0 the stream isn't called at all, which leaves largest_ask at 0.
        EXPECT_EQ(fake.largest_ask, fake.read_calls ? 1u : 0u);
        // The stream keeps no read-ahead, so a byte taken beyond the line feed would be missing
        // from the next line.
        EXPECT_EQ(fake.pos, strlen(c.line)) << "read past the line";
    }
}

TEST_F(StreamTest, TextReadlineLimitCountsCharactersAndNeverCutsOne) {
    static const struct {
        ox_int_t limit;
        const char *line;
    } cases[] = {
        {1, "\xc3\xa9"},
        {2, "\xc3\xa9" "a"},
        {3, "\xc3\xa9" "a\xe2\x82\xac"},
        {4, "\xc3\xa9" "a\xe2\x82\xac\n"},
        {-1, "\xc3\xa9" "a\xe2\x82\xac\n"},
    };
    for (const auto &c : cases) {
        fake_reset();
        // The literal is split because a hex escape takes in every hex digit that follows, and the
        // letter a would become part of it. The line holds 4 characters in 7 bytes: 2, 1, 3 and 1.
        fake_load("\xc3\xa9" "a\xe2\x82\xac\nz");
        ox_obj_t r = call_method(text(), "readline", {small(c.limit)});
        EXPECT_EQ(data_of(r), c.line) << c.limit;
        EXPECT_EQ(fake.pos, strlen(c.line));
    }
}

TEST_F(StreamTest, ReadlinesAndIterationStopAtTheEmptyLine) {
    fake_load("a\nbb\n\nc");
    // A blank line still holds its line feed and so isn't empty; only a line of no bytes ends the
    // list. The last line is kept although it has no line feed.
    EXPECT_EQ(repr(call_method(bin(), "readlines")), "[b'a\\n', b'bb\\n', b'\\n', b'c']");
    fake_load("a\nb");
    EXPECT_EQ(repr(call_method(text(), "readlines")), "['a\\n', 'b']");
    fake_load("");
    EXPECT_EQ(repr(call_method(text(), "readlines")), "[]");

    fake_load("x\ny\n");
    ox_obj_iter_buf_t buf;
    ox_obj_t it = ox_getiter(text(), &buf);
    // A stream is its own iterator, so iterating and calling its read methods move the same
    // position.
    EXPECT_EQ(it, text());
    EXPECT_EQ(repr(ox_iternext(it)), "'x\\n'");
    EXPECT_EQ(repr(ox_iternext(it)), "'y\\n'");
    // The end is signalled by a marker value and not by a raised exception, so loops in C++ must
    // compare with it.
    EXPECT_EQ(ox_iternext(it), OX_OBJ_STOP_ITERATION);

    fake_load("p\nq");
    EXPECT_EQ(repr(ox_stream_unbuffered_iter(bin())), "b'p\\n'");
    EXPECT_EQ(repr(ox_stream_unbuffered_iter(bin())), "b'q'");
    EXPECT_EQ(ox_stream_unbuffered_iter(bin()), OX_OBJ_STOP_ITERATION);
    // A non-blocking stream with nothing now ends the lines too.
    fake_load("p\nq");
    // The two entries of 1 carry p and its line feed, and the third call fails before the second
    // line gets a byte. The list ends there, and q stays in the stream.
    fake_read_script({1, 1, -OX_EAGAIN});
    EXPECT_EQ(repr(call_method(bin(), "readlines")), "[b'p\\n']");
    // A line cut short by EAGAIN is what came (readline reads a byte per call).
    fake_load("pq\n");
    // One call brings p and the next one fails. The script is then used up, so the second readline
    // finds the rest of the same line with nothing lost.
    fake_read_script({1, -OX_EAGAIN});
    EXPECT_EQ(repr(call_method(bin(), "readline")), "b'p'");
    EXPECT_EQ(repr(call_method(bin(), "readline")), "b'q\\n'");
    fake_load("p");
    fake.rscript_at = 0;
    fake_read_script({-OX_EAGAIN});
    // During iteration, having no data yet can't be told from the end: both give the stop marker.
    EXPECT_EQ(ox_stream_unbuffered_iter(bin()), OX_OBJ_STOP_ITERATION);
}

// ---- seek, tell, flush, close --------------------------------------------------------------

TEST_F(StreamTest, SeekPassesOffsetAndWhenceAndReturnsTheNewPosition) {
    // Differs from every offset sought below, so the results prove that the position comes from
    // the stream's answer and isn't the argument handed back.
    fake.position = 17;
    EXPECT_EQ(repr(call_method(bin(), "seek", {small(5)})), "17");
    EXPECT_EQ(fake.last_seek.offset, 5);
    EXPECT_EQ(fake.last_seek.whence, 0);
    // A negative offset is allowed when whence isn't 0, because it's then relative to another
    // place than the start.
    EXPECT_EQ(repr(call_method(bin(), "seek", {small(-3), small(2)})), "17");
    EXPECT_EQ(fake.last_seek.offset, -3);
    EXPECT_EQ(fake.last_seek.whence, 2);
    // tell has no request of its own: it's a seek by 0 from the current position.
    EXPECT_EQ(repr(call_method(bin(), "tell")), "17");
    EXPECT_EQ(fake.last_seek.offset, 0);
    EXPECT_EQ(fake.last_seek.whence, 1);
    // whence values that mean nothing reach the stream as -1, even those
    // that would wrap into 0..2 as an int.
    call_method(bin(), "seek", {small(1), small(7)});
    EXPECT_EQ(fake.last_seek.whence, -1);
    int errcode = 0;
    // The function for C++ callers returns the position as a plain number and would report an
    // error through errcode.
    EXPECT_EQ(ox_stream_seek(bin(), 4, 1, &errcode), 17);
    EXPECT_EQ(fake.last_seek.offset, 4);
}

TEST_F(StreamTest, SeekErrors) {
    // A negative absolute position never reaches the stream.
    EXPECT_RAISES(call_method(bin(), "seek", {small(-1)}), "OSError: [Errno 22] Invalid argument");
    // The zero count shows that the method itself raised the error, not the stream.
    EXPECT_EQ(fake.ioctl_calls, 0u);
    EXPECT_OSERROR(call_method(bin(), "seek", {small(-1), small(0)}), OX_EINVAL);
    // Too large for the machine word that holds an offset. It must raise, since cutting off the
    // high bits would turn 2**40 into a seek to 0.
    ox_obj_t huge = ox_obj_new_int_from_ll(1LL << 40);
    EXPECT_RAISES(call_method(bin(), "seek", {huge}), "OverflowError: overflow converting long int to machine word");
    fake.ioctl_err = OX_EIO;
    EXPECT_OSERROR(call_method(bin(), "seek", {small(1)}), OX_EIO);
    EXPECT_OSERROR(call_method(bin(), "tell"), OX_EIO);
    int errcode = 0;
    // Here a failure is -1 plus the error number, with no exception, so callers have to check the
    // result.
    EXPECT_EQ(ox_stream_seek(bin(), 4, 0, &errcode), -1);
    EXPECT_EQ(errcode, OX_EIO);
}

TEST_F(StreamTest, FlushCloseAndExitGoThroughTheIoctl) {
    EXPECT_EQ(call_method(bin(), "flush"), ox_const_none);
    EXPECT_EQ(fake.last_request, OX_STREAM_FLUSH);
    EXPECT_EQ(call_method(bin(), "close"), ox_const_none);
    EXPECT_EQ(fake.last_request, OX_STREAM_CLOSE);
    // The close before left the same request number here. Without clearing it, the check below
    // would pass even if __exit__ did nothing.
    fake.last_request = 0;
    EXPECT_EQ(call_method(bin(), "__exit__", {ox_const_none, ox_const_none, ox_const_none}), ox_const_none);
    EXPECT_EQ(fake.last_request, OX_STREAM_CLOSE);
    fake.ioctl_err = OX_EIO;
    EXPECT_OSERROR(call_method(bin(), "flush"), OX_EIO);
    EXPECT_OSERROR(call_method(bin(), "close"), OX_EIO);
    EXPECT_OSERROR(ox_stream_flush(bin()), OX_EIO);
    EXPECT_OSERROR(ox_stream_close(bin()), OX_EIO);
}

// ---- Serial-port switches ---------------------------------------------------------------

TEST_F(StreamTest, SerialSwitches) {
    // readinto returns after the first transfer.
    fake_load("abcdef");
    // Only 2 of the 5 bytes come in the first call. The ordinary binary stream would ask again,
    // but this one returns straight away.
    fake_read_script({2});
    EXPECT_EQ(repr(call_method(serial(), "readinto", {guarded_buf(5)})), "2");
    // read() without a size reads one byte.
    fake_load("abcdef");
    EXPECT_EQ(repr(call_method(serial(), "read")), "b'a'");
    // An explicit -1 still reads to the end; the one-byte rule holds only when the argument is
    // left out.
    EXPECT_EQ(repr(call_method(serial(), "read", {small(-1)})), "b'bcdef'");
    // No data now gives 0 or an empty result, not None.
    fake_load("abc");
    // One entry for each of the three calls below, so every call meets EAGAIN first and none of
    // them reaches the loaded data.
    fake_read_script({-OX_EAGAIN, -OX_EAGAIN, -OX_EAGAIN});
    fake.rscript_at = 0;
    EXPECT_EQ(repr(call_method(serial(), "readinto", {guarded_buf(2)})), "0");
    EXPECT_EQ(repr(call_method(serial(), "read", {small(2)})), "b''");
    EXPECT_EQ(repr(call_method(serial(), "readline")), "b''");
}

// ---- Console streams --------------------------------------------------------------------

struct ConsoleScript {
    // The keys are stored without a terminating zero, and in_len alone marks the end, so up to 64
    // bytes fit.
    char input[64];
    size_t in_len, in_pos;
    // The poll flags that script_poll reports as ready, cut to those asked for.
    ox_uint_t ready;
};
ConsoleScript console;
std::string console_out;

// Chooses what script_rx does once the keys are used up: raise an interrupt, or report the end of
// the input.
bool interrupt_when_empty = false;
int script_rx() {
    if (console.in_pos < console.in_len) {
        // The cast keeps bytes from 80 hex upwards positive. As a signed char, c3 would come back
        // as -61, and ff as -1, the value that means no input.
        return static_cast<byte>(console.input[console.in_pos++]);
    }
    if (interrupt_when_empty) {
        // What the console does with a pending Ctrl-C while it waits.
        ox_raise_msg(&ox_type_KeyboardInterrupt, nullptr);
    }
    return -1;
}
void script_tx(const char *s, size_t n) { console_out.append(s, n); }
// Reports no flag that the caller didn't ask for, even if the console is ready for more.
ox_uint_t script_poll(ox_uint_t flags) { return console.ready & flags; }
const ox_console_hooks_t script_hooks = {script_rx, script_tx, script_poll};

class ConsoleTest : public VmTest {
   protected:
    void SetUp() override {
        VmTest::SetUp();
        memset(&console, 0, sizeof(console));
        console_out.clear();
        interrupt_when_empty = false;
        // The hooks are global, so everything the console streams do in these tests goes through
        // the script instead of the real terminal.
        ox_console_set_hooks(&script_hooks);
    }
    void TearDown() override {
        // Both settings outlive the VM and would leak into later tests; ConsoleDefault depends on
        // no hooks being installed.
        ox_console_set_hooks(nullptr);
        ox_console_set_stderr_tx(nullptr);
        VmTest::TearDown();
    }
    static void type_keys(const char *s) {
        size_t n = strlen(s);
        // New keys replace the old ones, including any that weren't read yet. s must fit into the
        // input array.
        memcpy(console.input, s, n);
        console.in_len = n;
        console.in_pos = 0;
    }
};

TEST_F(ConsoleTest, StdinReadsExactlyTheSizeAndTurnsReturnIntoLineFeed) {
    type_keys("x\ry\rz");
    // A carriage return is one character of the three asked for and arrives as a line feed, which
    // also makes it the end of a line for readline.
    EXPECT_EQ(repr(call_method(ox_sys_stdin, "read", {small(3)})), "'x\\ny'");
    EXPECT_EQ(repr(call_method(ox_sys_stdin, "readline")), "'\\n'");
    // Input that has ended gives what came, then the end of the stream.
    EXPECT_EQ(repr(call_method(ox_sys_stdin, "read", {small(5)})), "'z'");
    EXPECT_EQ(repr(call_method(ox_sys_stdin, "read", {small(5)})), "''");
    type_keys("ab\rcd\r");
    EXPECT_EQ(repr(call_method(ox_sys_stdin, "readlines")), "['ab\\n', 'cd\\n']");
    type_keys("\xc3\xa9t\xc3\xa9");
    EXPECT_EQ(repr(call_method(ox_sys_stdin, "read", {small(2)})), "'\xc3\xa9t'");
    // Two characters took 3 bytes, and the second é is still waiting: standard input doesn't read
    // ahead either.
    EXPECT_EQ(console.in_pos, 3u);
    type_keys("q\rr");
    ox_obj_t buf = guarded_buf(3);
    // The carriage return is replaced on this path too, although readinto stores raw bytes and
    // doesn't build a str.
    EXPECT_EQ(repr(call_method(ox_sys_stdin, "readinto", {buf})), "3");
    EXPECT_EQ(guarded_contents(), "q\nr");
}

TEST_F(ConsoleTest, StdoutAndStderrWriteTheFullSize) {
    EXPECT_EQ(repr(call_method(ox_sys_stdout, "write", {str("a\nb")})), "3");
    // Counted in bytes, so a single é gives 2.
    EXPECT_EQ(repr(call_method(ox_sys_stderr, "write", {str("\xc3\xa9")})), "2");
    // Installed hooks receive the text as written, with a bare line feed. Both streams end up in
    // the same sink while no separate one is set for standard error.
    EXPECT_EQ(console_out, "a\nb\xc3\xa9");
    ox_print_t print = ox_stream_printer(ox_sys_stdout);
    ox_printf(&print, "%d", 7);
    // The 7 stands in a literal of its own because it would otherwise be read as another digit of
    // the hex escape.
    EXPECT_EQ(console_out, "a\nb\xc3\xa9" "7");
}

// What the VM itself prints to standard output (ox_obj_print, the stdout
// printer) takes the way of sys.stdout: the installed console.
TEST_F(ConsoleTest, TheStdoutPrinterWritesThroughSysStdout) {
    // The printer writes to the very object that scripts see as sys.stdout, so output from the VM
    // and from scripts stays in order.
    EXPECT_EQ(ox_sys_stdout_print.data, OX_OBJ_TO_PTR(ox_sys_stdout));
    ox_printf(&ox_sys_stdout_print, "n=%d\n", 42);
    ox_obj_print(str("s\xc3\xa9"), PRINT_REPR);
    ox_obj_print(small(7), PRINT_STR);
    EXPECT_EQ(console_out, "n=42\n's\xc3\xa9'7");
}

// A host may keep standard error apart; stdout stays on the console.
std::string stderr_out;
void stderr_tx(const char *s, size_t n) { stderr_out.append(s, n); }

TEST_F(ConsoleTest, StderrGoesToItsOwnSinkWhenOneIsSet) {
    // Not cleared by the fixture, so the test does it itself.
    stderr_out.clear();
    ox_console_set_stderr_tx(stderr_tx);
    EXPECT_EQ(repr(call_method(ox_sys_stderr, "write", {str("e\n")})), "2");
    EXPECT_EQ(repr(call_method(ox_sys_stdout, "write", {str("o")})), "1");
    EXPECT_EQ(stderr_out, "e\n");
    EXPECT_EQ(console_out, "o");
    // Null takes the separate sink away, and standard error goes to the console again. The sink's
    // text stays as it was.
    ox_console_set_stderr_tx(nullptr);
    call_method(ox_sys_stderr, "write", {str("back")});
    EXPECT_EQ(console_out, "oback");
    EXPECT_EQ(stderr_out, "e\n");
}

TEST_F(ConsoleTest, WrongDirectionsRaiseEperm) {
    // Keys are waiting on purpose, so that the last check can show that the refused reads took
    // none of them.
    type_keys("abc");
    EXPECT_RAISES(call_method(ox_sys_stdin, "write", {str("x")}), "OSError: [Errno 1] Operation not permitted");
    EXPECT_OSERROR(call_method(ox_sys_stdout, "read", {small(1)}), OX_EPERM);
    EXPECT_OSERROR(call_method(ox_sys_stderr, "readline"), OX_EPERM);
    EXPECT_OSERROR(call_method(ox_sys_stdout, "readinto", {guarded_buf(2)}), OX_EPERM);
    EXPECT_EQ(console.in_pos, 0u);
}

TEST_F(ConsoleTest, PrintCloseContextAndIoctls) {
    // The number is the usual descriptor: 0 for input, 1 for output and 2 for errors.
    EXPECT_EQ(oxtest::print_to_string(ox_sys_stdout), "<io.TextIOWrapper 1>");
    EXPECT_EQ(repr(ox_sys_stdin), "<io.TextIOWrapper 0>");
    EXPECT_EQ(repr(ox_sys_stderr), "<io.TextIOWrapper 2>");
    // close hands back the stream and changes nothing, so the write further down still works after
    // both close and __exit__.
    EXPECT_EQ(call_method(ox_sys_stdout, "close"), ox_sys_stdout);
    EXPECT_EQ(call_method(ox_sys_stdout, "__enter__"), ox_sys_stdout);
    EXPECT_EQ(call_method(ox_sys_stdout, "__exit__", {ox_const_none, ox_const_none, ox_const_none}), ox_const_none);
    EXPECT_EQ(repr(call_method(ox_sys_stdout, "write", {str("still")})), "5");
    // print(flush=True) flushes the console: there is nothing to flush, and
    // it must not fail.
    ox_stream_flush(ox_sys_stdout);
    ox_stream_close(ox_sys_stdin);
    // Polling has no method on the stream, so the test calls the protocol's ioctl directly.
    const ox_stream_p_t *p = ox_get_stream(ox_sys_stdin);
    int errcode = 0;
    console.ready = OX_STREAM_POLL_RD;
    // The result holds the flags that are both ready and asked for: here reading is ready but
    // writing isn't.
    EXPECT_EQ(p->ioctl(ox_sys_stdin, OX_STREAM_POLL, OX_STREAM_POLL_RD | OX_STREAM_POLL_WR, &errcode),
              OX_STREAM_POLL_RD);
    console.ready = OX_STREAM_POLL_RD | OX_STREAM_POLL_WR | OX_STREAM_POLL_HUP;
    EXPECT_EQ(p->ioctl(ox_sys_stdin, OX_STREAM_POLL, OX_STREAM_POLL_WR, &errcode), OX_STREAM_POLL_WR);
    // A request the console doesn't know returns the error value and sets errcode; raising is left
    // to the caller.
    EXPECT_EQ(p->ioctl(ox_sys_stdin, OX_STREAM_TIMEOUT, 0, &errcode), OX_STREAM_ERROR);
    EXPECT_EQ(errcode, OX_EINVAL);
    // The console type has no seek method at all, hence an AttributeError and not the OSError of a
    // stream that lacks the operation.
    EXPECT_RAISES(call_method(ox_sys_stdout, "seek", {small(0)}), "AttributeError: 'TextIOWrapper' object has no attribute 'seek'");
}

TEST_F(ConsoleTest, AnInterruptWhileWaitingPropagates) {
    type_keys("ab");
    interrupt_when_empty = true;
    // The keys hold no line end, so readline asks for a third byte, and the exception is thrown
    // from inside the receive hook through the running read.
    ox_obj_t exc = oxtest::catch_raise([] { call_method(ox_sys_stdin, "readline"); });
    ASSERT_NE(exc, OX_OBJ_NULL);
    EXPECT_EQ(ox_obj_get_type(exc), &ox_type_KeyboardInterrupt);
    type_keys("cd\r");
    // The interrupted "ab" doesn't turn up again. The interrupt switch is still on, but this line
    // is complete before the keys run out.
    EXPECT_EQ(repr(call_method(ox_sys_stdin, "readline")), "'cd\\n'");
}

TEST_F(ConsoleTest, LinesOfStdin) {
    type_keys("one\rtwo");
    ox_obj_t lines = ox_obj_new_list(0, nullptr);
    ox_obj_iter_buf_t buf;
    ox_obj_t it = ox_getiter(ox_sys_stdin, &buf);
    // The last line has no line end and must still be delivered before the stop marker appears.
    for (ox_obj_t x; (x = ox_iternext(it)) != OX_OBJ_STOP_ITERATION;) {
        ox_obj_list_append(lines, x);
    }
    EXPECT_EQ(repr(lines), "['one\\n', 'two']");
}

TEST(ConsoleDefault, WritesThroughThePlatformConsoleAndReadsNothing) {
    // Without the fixture no hooks are installed, which is the point here; the VM therefore has to
    // be started and stopped by hand.
    oxtest::vm_start();
    EXPECT_EQ(repr(call_method(ox_sys_stdin, "read", {small(4)})), "''");
    EXPECT_EQ(repr(call_method(ox_sys_stdin, "readline")), "''");
    // Empties the C library's buffer first; text still pending there could otherwise end up in the
    // temporary file.
    fflush(stdout);
    FILE *tmp = tmpfile();
    // Keeps a second descriptor for the real output, the only way back once descriptor 1 has been
    // pointed at the file.
    int saved = dup(STDOUT_FILENO);
    dup2(fileno(tmp), STDOUT_FILENO);
    // The result is checked only after the real output is back, because a failure message printed
    // now would go into the file.
    ox_obj_t n = call_method(ox_sys_stdout, "write", {str("a\nb\r\n")});
    dup2(saved, STDOUT_FILENO);
    close(saved);
    char got[64] = {};
    // The duplicated descriptor shares the file's offset, which the write has moved to the end, so
    // reading has to start over.
    rewind(tmp);
    size_t len = fread(got, 1, sizeof(got) - 1, tmp);
    fclose(tmp);
    // The count covers the 5 bytes handed in, not the 6 that came out after a carriage return was
    // added.
    EXPECT_EQ(repr(n), "5");
    // The bare line feed gets a carriage return, while the one that already has it is left as it
    // is and not doubled.
    EXPECT_EQ(std::string(got, len), "a\r\nb\r\n");
    EXPECT_EQ(ox_console_hooks()->poll(OX_STREAM_POLL_RD | OX_STREAM_POLL_WR), 0u);
    oxtest::vm_stop();
}

}  // namespace
