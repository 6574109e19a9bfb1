// The bytecode format and the emitter: var-uint and signed operands, the
// prelude signature and sizes, instruction lengths, the line table, and the
// emitter driven directly over hand-made scopes (operand forms, jump forms
// and their shrinking, dead code, stack accounting, compositions, constant
// sharing, children and flags).
#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "platform/sim/sim.h"
#include "py/bc.h"
#include "py/compile.h"
#include "py/emit.h"
#include "py/emitglue.h"
#include "py/objcomplex.h"
#include "py/objdict.h"
#include "py/objmodule.h"
#include "py/objint.h"
#include "py/objlist.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/lexer.h"
#include "py/parse.h"
#include "py/parsenum.h"
#include "py/runtime.h"
#include "py/state.h"
#include "supervisor/shared/safe_mode.h"
#include "tests/unit/support/disasm.h"
#include "tests/unit/support/emit_driver.h"
#include "tests/unit/support/values.h"
#include "tests/unit/support/vm.h"

using oxtest::EmitUnit;
using oxtest::FakeScope;
using Bytes = std::vector<uint8_t>;

namespace {

// ---- Var-uint ---------------------------------------------------------------

struct UintCase {
    // A value with its one accepted encoding; the tests below use the bytes in both directions.
    ox_uint_t value;
    Bytes bytes;
};

// Seven value bits go in each byte and 0x80 marks that more follow. 300 is 2 * 128 + 44, hence
// 0x82, 0x2c. The entries sit on both sides of the length changes at 128 and 16384, and the last
// one fills all 32 bits: 4 bits in the first byte and 28 in the other four.
const UintCase kUintCases[] = {
    {0, {0x00}},
    {1, {0x01}},
    {127, {0x7f}},
    {128, {0x81, 0x00}},
    {300, {0x82, 0x2c}},
    {16383, {0xff, 0x7f}},
    {16384, {0x81, 0x80, 0x00}},
    {0xffffffffu, {0x8f, 0xff, 0xff, 0xff, 0x7f}},
};

// Allocator callback for ox_encode_uint: lengthens the vector by n and returns the start of the
// new bytes. The pointer holds until the vector grows again, so the encoder must fill the bytes
// before asking for more.
byte *grow(void *env, size_t n) {
    auto *v = static_cast<Bytes *>(env);
    size_t at = v->size();
    v->resize(at + n);
    return v->data() + at;
}

TEST(VarUint, EncodesAndDecodesTheGroupsMostSignificantFirst) {
    for (const UintCase &c : kUintCases) {
        byte buf[8] = {};
        size_t n = ox_encode_uint_into(buf, c.value);
        EXPECT_EQ(Bytes(buf, buf + n), c.bytes) << c.value;
        // The length function works from the value alone, so it has to agree with what the encoder
        // really writes.
        EXPECT_EQ(ox_encode_uint_len(c.value), c.bytes.size());
        // The allocator is asked for exactly the bytes needed.
        Bytes out;
        ox_encode_uint(&out, grow, c.value);
        EXPECT_EQ(out, c.bytes);
        const byte *p = c.bytes.data();
        EXPECT_EQ(ox_decode_uint(&p), c.value);
        // Decoders move the caller's pointer just past the operand; the reader of the next
        // instruction byte depends on that.
        EXPECT_EQ(p, c.bytes.data() + c.bytes.size());
        p = c.bytes.data();
        ox_uint_t v = 0;
        ASSERT_TRUE(ox_decode_uint_checked(&p, c.bytes.data() + c.bytes.size(), &v));
        EXPECT_EQ(v, c.value);
    }
}

TEST(VarUint, RoundTripsRandomValuesOfEveryWidth) {
    std::mt19937 rng(1234);
    for (int i = 0; i < 20000; ++i) {
        // Drawing the width first makes short encodings as common as long ones. Uniform 32-bit
        // values would take five bytes in 15 of 16 cases. Width 0 is split off because shifting a
        // 32-bit value by 32 is undefined.
        unsigned bits = rng() % 33;
        ox_uint_t v = bits == 0 ? 0 : static_cast<ox_uint_t>(rng() >> (32 - bits));
        byte buf[8];
        size_t n = ox_encode_uint_into(buf, v);
        const byte *p = buf;
        ASSERT_EQ(ox_decode_uint(&p), v);
        ASSERT_EQ(static_cast<size_t>(p - buf), n);
        // Only the last byte lacks the continuation bit.
        for (size_t j = 0; j + 1 < n; ++j) {
            ASSERT_NE(buf[j] & 0x80, 0);
        }
        ASSERT_EQ(buf[n - 1] & 0x80, 0);
    }
}

TEST(VarUint, CheckedDecodeRefusesTruncationAndOverflow) {
    // The set top bit promises another byte, but the end is reached first. The checked decoder has
    // to notice that from the end pointer instead of reading on.
    const Bytes truncated = {0x82};
    const Bytes too_wide = {0x90, 0x80, 0x80, 0x80, 0x80, 0x00};  // 33 bits
    const Bytes widest = {0x8f, 0xff, 0xff, 0xff, 0x7f};
    ox_uint_t v;
    const byte *p = truncated.data();
    EXPECT_FALSE(ox_decode_uint_checked(&p, truncated.data() + truncated.size(), &v));
    p = too_wide.data();
    EXPECT_FALSE(ox_decode_uint_checked(&p, too_wide.data() + too_wide.size(), &v));
    p = widest.data();
    // The largest value that fits: 0x0f shifted by 28 plus four full groups of seven bits.
    EXPECT_TRUE(ox_decode_uint_checked(&p, widest.data() + widest.size(), &v));
    EXPECT_EQ(v, 0xffffffffu);
    p = widest.data();
    EXPECT_FALSE(ox_decode_uint_checked(&p, widest.data(), &v));  // empty
}

// ---- Signed small-integer operand ---------------------------------------------

struct SintCase {
    ox_int_t value;
    Bytes bytes;
};

// Groups are laid out as in a var-uint, but bit six of the first byte is the sign. So 63 fits one
// byte, while 64 (0x40) would read as -64 and needs a leading zero group: 0x80, 0x40. In the same
// way -65 is -1 * 128 + 63, written 0xff, 0x3f.
const SintCase kSintCases[] = {
    {0, {0x00}},
    {1, {0x01}},
    {-1, {0x7f}},
    {48, {0x30}},
    {63, {0x3f}},
    {64, {0x80, 0x40}},
    {-17, {0x6f}},
    {-64, {0x40}},
    {-65, {0xff, 0x3f}},
    {8191, {0xbf, 0x7f}},
    {8192, {0x80, 0xc0, 0x00}},
    {OX_SMALL_INT_MAX, {0x83, 0xff, 0xff, 0xff, 0x7f}},
    {OX_SMALL_INT_MIN, {0xfc, 0x80, 0x80, 0x80, 0x00}},
};

TEST(SignedOperand, EncodesTheMinimalGroupsWithTheSignInBitSix) {
    for (const SintCase &c : kSintCases) {
        // The buffer has exactly the declared maximum length, so the two extreme small integers
        // must fit it.
        byte buf[OX_BC_SINT_MAX_LEN];
        size_t n = ox_bc_encode_sint(buf, c.value);
        EXPECT_EQ(Bytes(buf, buf + n), c.bytes) << c.value;
        const byte *p = c.bytes.data();
        EXPECT_EQ(ox_bc_decode_sint(&p), c.value);
        EXPECT_EQ(p, c.bytes.data() + c.bytes.size());
        // The length follows from the format alone, as for a var-uint.
        EXPECT_EQ(ox_decode_uint_skip(c.bytes.data()), c.bytes.data() + c.bytes.size());
    }
}

TEST(SignedOperand, RoundTripsRandomSmallIntegersInMinimalLength) {
    std::mt19937 rng(99);
    for (int i = 0; i < 20000; ++i) {
        // Widths from 1 to 31 bits, sign included, cover the small-integer range. The cast to
        // int32_t comes before the shift so that the sign is carried down and negative values
        // appear at every width.
        unsigned bits = 1 + rng() % 31;
        ox_int_t v = static_cast<ox_int_t>(static_cast<int32_t>(rng()) >> (32 - bits));
        byte buf[OX_BC_SINT_MAX_LEN];
        size_t n = ox_bc_encode_sint(buf, v);
        const byte *p = buf;
        ASSERT_EQ(ox_bc_decode_sint(&p), v);
        ASSERT_EQ(static_cast<size_t>(p - buf), n);
        // Minimal: k groups hold -2^(7k-1) .. 2^(7k-1)-1.
        size_t k = 1;
        // Computed in 64 bits because five groups shift by 34. For v = 64, k = 1 covers only -64
        // to 63, so the loop goes on to k = 2.
        while (!(v >= -(int64_t{1} << (7 * k - 1)) && v < (int64_t{1} << (7 * k - 1)))) {
            ++k;
        }
        ASSERT_EQ(n, k) << v;
    }
}

// ---- Prelude -------------------------------------------------------------------

void put(Bytes *v, byte b) { v->push_back(b); }

// Collects the output of the encoding macro, which hands over one byte at a time through put. The
// arguments keep the macro's order, and n_state is passed as the real count of at least 1.
Bytes sig_bytes(size_t n_state, size_t e, size_t f, size_t a, size_t k, size_t d) {
    Bytes out;
    OX_BC_PRELUDE_SIG_ENCODE(n_state, e, f, a, k, d, put, &out);
    return out;
}

Bytes size_bytes(size_t n_info, size_t n_cell) {
    Bytes out;
    OX_BC_PRELUDE_SIZE_ENCODE(n_info, n_cell, put, &out);
    return out;
}

// The first byte holds four bits of n_state - 1, one bit of e and two bits of a. Further bytes
// carry one flag bit, two more state bits and one more bit for each of the other counts, so small
// functions need a single byte.
TEST(Prelude, SignatureBytesFollowTheBitLayout) {
    // n_state is stored less one.
    EXPECT_EQ(sig_bytes(1, 0, 0, 0, 0, 0), Bytes({0x00}));
    // 0x0d is n_state - 1 = 1 (0x08), e = 1 (0x04) and a = 1 (0x01).
    EXPECT_EQ(sig_bytes(2, 1, 0, 1, 0, 0), Bytes({0x0d}));
    // n_state - 1 is 16, whose four low bits are zero; its fifth bit lands at 0x10 in the second
    // byte, and the first byte keeps just its continuation bit.
    EXPECT_EQ(sig_bytes(17, 0, 0, 0, 0, 0), Bytes({0x80, 0x10}));
    EXPECT_EQ(sig_bytes(1, 0, OX_SCOPE_FLAG_GENERATOR, 0, 0, 0), Bytes({0x80, 0x40}));
    EXPECT_EQ(sig_bytes(1, 0, 0, 4, 0, 0), Bytes({0x80, 0x04}));
    // k and d have no room in the first byte, so even a count of 1 for either forces a second one.
    EXPECT_EQ(sig_bytes(1, 0, 0, 0, 1, 1), Bytes({0x80, 0x09}));
    EXPECT_EQ(sig_bytes(1, 2, 0, 0, 0, 0), Bytes({0x80, 0x02}));
    // Only the five signature flags are stored.
    EXPECT_EQ(sig_bytes(1, 0, 0x20, 0, 0, 0), Bytes({0x00}));
}

// The cell bit is the lowest one and the info bits stand above it: 5 and 1 give 5 * 2 + 1 = 0x0b.
// The low bits come first here, unlike in a var-uint, so 64 and 1 give 0x81 for the cell bit and
// then 0x02 for the seventh info bit.
TEST(Prelude, SizeBytesCarrySixInfoBitsAndOneCellBitEach) {
    EXPECT_EQ(size_bytes(0, 0), Bytes({0x00}));
    EXPECT_EQ(size_bytes(5, 0), Bytes({0x0a}));
    EXPECT_EQ(size_bytes(5, 1), Bytes({0x0b}));
    EXPECT_EQ(size_bytes(64, 1), Bytes({0x81, 0x02}));
    EXPECT_EQ(size_bytes(0, 2), Bytes({0x80, 0x01}));
}

TEST(Prelude, SignatureAndSizesRoundTripRandomCounts) {
    std::mt19937 rng(7);
    // Counts from 0 to 0xffff with the width drawn first, so that one-byte signatures turn up as
    // well as the longest ones.
    auto count = [&rng]() -> size_t {
        unsigned bits = rng() % 17;
        return bits == 0 ? 0 : (rng() & 0xffff) >> (16 - bits);
    };
    for (int i = 0; i < 20000; ++i) {
        // The remainder keeps n_state between 1 and 0xffff. Zero cannot be stored, because the
        // signature holds the count less one.
        size_t n_state = 1 + count() % 0xffff;
        // The flags are limited to the five low bits that the signature stores; a higher bit would
        // be lost and the comparison below would fail.
        size_t e = count(), f = rng() & 0x1f, a = count(), k = count(), d = count();
        Bytes b = sig_bytes(n_state, e, f, a, k, d);
        ASSERT_LE(b.size(), size_t{OX_BC_PRELUDE_SIG_MAX_LEN});
        const byte *p = b.data();
        size_t s1, e1, f1, a1, k1, d1;
        // The macro moves p itself, so p must end up exactly at the end of the bytes.
        OX_BC_PRELUDE_SIG_DECODE_INTO(p, s1, e1, f1, a1, k1, d1);
        ASSERT_EQ(p, b.data() + b.size());
        ASSERT_EQ(s1, n_state);
        ASSERT_EQ(e1, e);
        ASSERT_EQ(f1, f);
        ASSERT_EQ(a1, a);
        ASSERT_EQ(k1, k);
        ASSERT_EQ(d1, d);
        ox_bc_prelude_sig_t sig;
        p = b.data();
        ASSERT_TRUE(ox_bc_prelude_sig_decode_checked(&p, b.data() + b.size(), &sig));
        ASSERT_EQ(sig.n_state, n_state);
        ASSERT_EQ(sig.n_kwonly_args, k);
        // Cut one byte short, the checked form refuses it.
        p = b.data();
        ASSERT_FALSE(ox_bc_prelude_sig_decode_checked(&p, b.data() + b.size() - 1, &sig));

        size_t n_info = count(), n_cell = count();
        Bytes z = size_bytes(n_info, n_cell);
        ASSERT_LE(z.size(), size_t{OX_BC_PRELUDE_SIZE_MAX_LEN});
        p = z.data();
        size_t i1, c1;
        // The unchecked macro and the checked function have to agree on the same bytes; the first
        // trusts the block and the second also knows where it ends.
        OX_BC_PRELUDE_SIZE_DECODE(p, i1, c1);
        ASSERT_EQ(p, z.data() + z.size());
        ASSERT_EQ(i1, n_info);
        ASSERT_EQ(c1, n_cell);
        p = z.data();
        ASSERT_TRUE(ox_bc_prelude_size_decode_checked(&p, z.data() + z.size(), &i1, &c1));
        ASSERT_EQ(i1, n_info);
        ASSERT_EQ(c1, n_cell);
        p = z.data();
        ASSERT_FALSE(ox_bc_prelude_size_decode_checked(&p, z.data() + z.size() - 1, &i1, &c1));
    }
}

TEST(Prelude, CheckedDecodeRefusesCountsBeyondSixteenBits) {
    // n_state of 2^16 + 1 (S = 0x10000) cannot be a real count.
    Bytes b = sig_bytes(0x10001, 0, 0, 0, 0, 0);
    ox_bc_prelude_sig_t sig;
    const byte *p = b.data();
    EXPECT_FALSE(ox_bc_prelude_sig_decode_checked(&p, b.data() + b.size(), &sig));
    // An info size of 2^16 needs 17 bits, one more than the checked form accepts.
    Bytes z = size_bytes(0x10000, 0);
    size_t i, c;
    p = z.data();
    EXPECT_FALSE(ox_bc_prelude_size_decode_checked(&p, z.data() + z.size(), &i, &c));
    // A run of continuation bytes never ends in the block.
    Bytes endless(40, 0xff);
    p = endless.data();
    EXPECT_FALSE(ox_bc_prelude_sig_decode_checked(&p, endless.data() + endless.size(), &sig));
    p = endless.data();
    EXPECT_FALSE(ox_bc_prelude_size_decode_checked(&p, endless.data() + endless.size(), &i, &c));
}

TEST(Prelude, WholePreludeDecodesEveryPart) {
    // n_state 3, 1 positional and 1 keyword-only parameter; info: name 1,
    // args 2 and 3, one line entry; one cell (slot 2); then RETURN_VALUE.
    Bytes code = sig_bytes(3, 0, 0, 1, 1, 0);
    // The four info bytes are the name, two argument names and one line entry. The cell slot is
    // counted apart, so it comes after them and before the first instruction.
    Bytes sizes = size_bytes(4, 1);
    code.insert(code.end(), sizes.begin(), sizes.end());
    code.insert(code.end(), {0x01, 0x02, 0x03, 0x25, 0x02, OX_BC_LOAD_CONST_NONE, OX_BC_RETURN_VALUE});
    ox_bc_prelude_t p;
    ox_bc_prelude_decode(code.data(), &p);
    EXPECT_EQ(p.n_state, 3u);
    EXPECT_EQ(p.n_pos_args, 1u);
    EXPECT_EQ(p.n_kwonly_args, 1u);
    EXPECT_EQ(p.name_index, 1u);
    EXPECT_EQ(p.arg_names[0], 0x02);
    EXPECT_EQ(p.arg_names[1], 0x03);
    // The line table has no length of its own: it is what remains of the info bytes after the name
    // and the argument names, here 4 - 1 - 2 = 1.
    EXPECT_EQ(p.line_info_top - p.line_info, 1);
    EXPECT_EQ(*p.line_info, 0x25);
    EXPECT_EQ(p.n_cell, 1u);
    EXPECT_EQ(p.cells[0], 2);
    EXPECT_EQ(*p.opcodes, OX_BC_LOAD_CONST_NONE);
    ox_bc_prelude_t q;
    ASSERT_TRUE(ox_bc_prelude_decode_checked(code.data(), code.size(), &q));
    // Both decoders return pointers into the same block, so equal pointers mean they split it at
    // the same places.
    EXPECT_EQ(q.opcodes, p.opcodes);
    EXPECT_EQ(q.line_info, p.line_info);
    // Every shorter block is refused up to the end of the cells.
    for (size_t len = 0; len < static_cast<size_t>(p.opcodes - code.data()); ++len) {
        EXPECT_FALSE(ox_bc_prelude_decode_checked(code.data(), len, &q)) << len;
    }
}

// ---- Instruction lengths and opcode assignment ------------------------------------

TEST(Opcodes, AssignedSetMatchesTheInstructionTable) {
    // The gaps in the opcode numbering, written out by hand. Assigning a new opcode means taking
    // it out of this list, or the loop below fails.
    auto unassigned = [](unsigned op) {
        return op <= 0x0f || (op >= 0x1d && op <= 0x1f) || (op >= 0x38 && op <= 0x3f) || op == 0x41 ||
               (op >= 0x4c && op <= 0x4f) || op == 0x60 || op == 0x61 || (op >= 0x6a && op <= 0x6f) ||
               (op >= 0xd4 && op <= 0xd6) || op >= 0xfa;
    };
    for (unsigned op = 0; op < 256; ++op) {
        EXPECT_EQ(ox_bc_opcode_is_assigned(static_cast<byte>(op)), !unassigned(op)) << std::hex << op;
    }
    // The extra-byte rule picks exactly the three opcodes that carry one.
    for (unsigned op = 0; op < 256; ++op) {
        bool extra = (op & OX_BC_MASK_EXTRA_BYTE) == 0;
        bool named = op == OX_BC_MAKE_CLOSURE || op == OX_BC_MAKE_CLOSURE_DEFARGS || op == OX_BC_UNWIND_JUMP;
        // Unassigned numbers are left out because the mask test alone also matches some of them, 0
        // for one.
        if (ox_bc_opcode_is_assigned(static_cast<byte>(op))) {
            EXPECT_EQ(extra, named) << std::hex << op;
        }
    }
}

TEST(Opcodes, FormatComesFromTheHighNibble) {
    // Indexed by the high nibble: 1 takes a qstr index, 2 and 3 a var-uint, 4 a jump offset, and
    // the others have no operand.
    const int expected[16] = {0, 1, 2, 2, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    for (unsigned hi = 0; hi < 16; ++hi) {
        EXPECT_EQ(OX_BC_FORMAT(hi << 4), expected[hi]) << hi;
    }
}

TEST(Opcodes, LengthFollowsFromTheFormatRules) {
    // The length is the opcode byte, its operand and possibly one extra byte. MAKE_CLOSURE_DEFARGS
    // with the operand 0x81, 0x00 and its cell count makes 1 + 2 + 1 = 4. For a jump, the top bit
    // of the first offset byte chooses between a one-byte and a two-byte offset.
    const struct {
        Bytes code;
        size_t len;
    } cases[] = {
        {{OX_BC_LOAD_CONST_NONE}, 1},
        {{0x70}, 1},
        {{0xd7 + OX_BINARY_OP_ADD}, 1},
        {{OX_BC_LOAD_NAME, 0x05}, 2},
        {{OX_BC_LOAD_NAME, 0x82, 0x01}, 3},
        {{OX_BC_LOAD_CONST_SMALL_INT, 0xff, 0x3f}, 3},
        {{OX_BC_CALL_FUNCTION, 0x82, 0x02}, 3},
        {{OX_BC_MAKE_CLOSURE, 0x05, 0x02}, 3},
        {{OX_BC_MAKE_CLOSURE_DEFARGS, 0x81, 0x00, 0x02}, 4},
        {{OX_BC_UNWIND_JUMP, 0x10, 0x81}, 3},
        {{OX_BC_UNWIND_JUMP, 0x80, 0x40, 0x81}, 4},
        {{OX_BC_JUMP, 0x10}, 2},
        {{OX_BC_JUMP, 0x85, 0x01}, 3},
        {{OX_BC_FOR_ITER, 0x7f}, 2},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(ox_bc_opcode_len(c.code.data()), c.len) << std::hex << int(c.code[0]);
        size_t n = 0;
        EXPECT_TRUE(ox_bc_opcode_len_checked(c.code.data(), c.code.data() + c.code.size(), &n));
        EXPECT_EQ(n, c.len);
        // One byte less must be refused in each form; for the one-byte opcodes that leaves an
        // empty range.
        EXPECT_FALSE(ox_bc_opcode_len_checked(c.code.data(), c.code.data() + c.code.size() - 1, &n));
    }
}

TEST(Opcodes, JumpLabelsDecodeBothForms) {
    // A short label is one byte below 0x80. A long one has its low seven bits first and then eight
    // higher bits, so 0x80, 0x01 is 128. Signed labels are stored with a bias of 0x40 or 0x4000:
    // 0x40 and 0x80, 0x80 both mean 0.
    const struct {
        Bytes b;
        bool is_signed;
        ox_int_t value;
    } cases[] = {
        {{0x00}, false, 0},        {{0x7f}, false, 127},      {{0x80, 0x01}, false, 128},
        {{0xff, 0xff}, false, 0x7fff}, {{0x40}, true, 0},     {{0x00}, true, -64},
        {{0x7f}, true, 63},        {{0x80, 0x80}, true, 0},   {{0x80, 0x00}, true, -0x4000},
        {{0xff, 0xff}, true, 0x3fff},
    };
    for (const auto &c : cases) {
        const byte *p = c.b.data();
        ox_int_t v = c.is_signed ? ox_bc_decode_slabel(&p) : static_cast<ox_int_t>(ox_bc_decode_ulabel(&p));
        EXPECT_EQ(v, c.value);
        EXPECT_EQ(p, c.b.data() + c.b.size());
    }
    // The kind is fixed by the opcode. Jumps that may go backward use signed labels, while the
    // unsigned ones reach twice as far forward.
    EXPECT_TRUE(ox_bc_jump_is_signed(OX_BC_UNWIND_JUMP));
    EXPECT_TRUE(ox_bc_jump_is_signed(OX_BC_POP_JUMP_IF_FALSE));
    EXPECT_FALSE(ox_bc_jump_is_signed(OX_BC_JUMP_IF_TRUE_OR_POP));
    EXPECT_FALSE(ox_bc_jump_is_signed(OX_BC_FOR_ITER));
}

// ---- Line table ------------------------------------------------------------------

TEST(LineTable, LookupWalksEntriesWhileTheOffsetCoversThem) {
    // (b 2, l 1), (b 5, l 10: two bytes), (b 1, l 0), (b 0, l 3)
    const Bytes table = {0x22, 0x85, 0x0a, 0x01, 0x60};
    const struct {
        size_t offset;
        size_t line;
    } cases[] = {{0, 1}, {1, 1}, {2, 2}, {6, 2}, {7, 12}, {8, 15}, {100, 15}};
    for (const auto &c : cases) {
        EXPECT_EQ(ox_bc_get_source_line(table.data(), table.data() + table.size(), c.offset), c.line) << c.offset;
    }
    // The largest two-byte entry: b 0, l 2047.
    const Bytes big = {0xf0, 0xff};
    EXPECT_EQ(ox_bc_get_source_line(big.data(), big.data() + big.size(), 0), 2048u);
    // A two-byte entry cut off by the end of the table is not read.
    EXPECT_EQ(ox_bc_get_source_line(big.data(), big.data() + 1, 0), 1u);
    EXPECT_EQ(ox_bc_get_source_line(big.data(), big.data(), 0), 1u);
}

// ---- The emitter -------------------------------------------------------------------

class EmitTest : public ::testing::Test {
   protected:
    void SetUp() override { oxtest::vm_start(1024 * 1024); }
    // The optimisation level is set back while the VM still runs, because one test raises it to 3
    // and would otherwise leave later tests without line tables.
    void TearDown() override {
        OX_STATE_VM(ox_optimise_value) = 0;
        oxtest::vm_stop();
    }
};

// The instructions without the prelude, so offset 0 in the expected bytes is the first opcode.
Bytes code_of(const scope_t &s) { return oxtest::instruction_bytes(s.raw_code); }

// The decoded pointers refer to the block held by the raw code and are valid as long as that block
// is.
ox_bc_prelude_t prelude_of(const scope_t &s) {
    ox_bc_prelude_t p;
    ox_bc_prelude_decode(s.raw_code->fun_data, &p);
    return p;
}

Bytes cat(Bytes a, const Bytes &b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Pads code to an exact length. The padded programs are only inspected and not run, so it does not
// matter that the stack may hold fewer than two values.
void filler(emit_t *e, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        ox_emit_bc_rot_two(e);  // one byte, no stack effect
    }
}

// Two bytes, 0x51 and 0x63, which end many of the expected listings below. It leaves the stack as
// deep as it found it.
void return_none(emit_t *e) {
    ox_emit_bc_load_const_tok(e, OX_TOKEN_KW_NONE);
    ox_emit_bc_return_value(e);
}

TEST_F(EmitTest, SmallIntegersUseTheOneByteFormFromMinus16To47) {
    // The one-byte opcodes run from 0x70 for -16 up to 0xaf for 47, so the byte is 0x80 + v.
    // Values outside that range take opcode 0x22 and a signed operand.
    const struct {
        ox_int_t v;
        Bytes code;
    } cases[] = {
        {47, {0xaf}},
        {48, {0x22, 0x30}},
        {-16, {0x70}},
        {-17, {0x22, 0x6f}},
        {0, {0x80}},
        {64, {0x22, 0x80, 0x40}},
        {-65, {0x22, 0xff, 0x3f}},
        {OX_SMALL_INT_MAX, {0x22, 0x83, 0xff, 0xff, 0xff, 0x7f}},
    };
    for (const auto &c : cases) {
        EmitUnit u;
        FakeScope f;
        oxtest::emit_fresh(&u, &f, SCOPE_MODULE, "<module>", 0, [&](emit_t *e) {
            ox_emit_bc_load_const_small_int(e, c.v);
            ox_emit_bc_return_value(e);
        });
        EXPECT_EQ(code_of(f.s), cat(c.code, {OX_BC_RETURN_VALUE})) << c.v;
    }
}

TEST_F(EmitTest, LocalsBeyondSlot15UseTheOperandForms) {
    EmitUnit u;
    FakeScope f;
    oxtest::emit_fresh(&u, &f, SCOPE_FUNCTION, "f", 17, [&](emit_t *e) {
        // Slots 0 to 15 are part of the opcode itself: 0xb0 + slot to load and 0xc0 + slot to
        // store. Slot 15 gives 0xbf and 0xcf, and slot 16 is the first that needs 0x24 or 0x26
        // with an operand.
        ox_emit_bc_method_table_load_id_ops.local(e, qstr_from_str("a"), 15, OX_EMIT_IDOP_LOCAL_FAST);
        ox_emit_bc_method_table_load_id_ops.local(e, qstr_from_str("b"), 16, OX_EMIT_IDOP_LOCAL_FAST);
        ox_emit_bc_method_table_store_id_ops.local(e, qstr_from_str("a"), 15, OX_EMIT_IDOP_LOCAL_FAST);
        ox_emit_bc_method_table_store_id_ops.local(e, qstr_from_str("b"), 16, OX_EMIT_IDOP_LOCAL_FAST);
        // Access through a cell has no one-byte form, so even slot 3 takes an operand.
        ox_emit_bc_load_local(e, qstr_from_str("c"), 3, OX_EMIT_IDOP_LOCAL_DEREF);
        ox_emit_bc_store_local(e, qstr_from_str("c"), 3, OX_EMIT_IDOP_LOCAL_DEREF);
        ox_emit_bc_method_table_delete_id_ops.local(e, qstr_from_str("a"), 2, OX_EMIT_IDOP_LOCAL_FAST);
        // Slot 200 is there to get a two-byte operand, 1 * 128 + 72. It lies beyond the 17 locals,
        // which is fine for code that is only looked at.
        ox_emit_bc_delete_local(e, qstr_from_str("c"), 200, OX_EMIT_IDOP_LOCAL_DEREF);
        ox_emit_bc_load_local(e, qstr_from_str("z"), 0, OX_EMIT_IDOP_LOCAL_FAST);
        ox_emit_bc_return_value(e);
    });
    EXPECT_EQ(code_of(f.s), Bytes({0xbf, 0x24, 0x10, 0xcf, 0x26, 0x10, 0x25, 0x03, 0x27, 0x03, 0x28, 0x02, 0x29, 0x81,
                                   0x48, 0xb0, 0x63}));
    // 17 locals plus a stack of 2.
    EXPECT_EQ(prelude_of(f.s).n_state, 19u);
}

TEST_F(EmitTest, NameOperationsIndexTheModuleQstrTable) {
    EmitUnit u;
    FakeScope f;
    oxtest::emit_fresh(&u, &f, SCOPE_MODULE, "<module>", 0, [&](emit_t *e) {
        qstr x = qstr_from_str("x");
        // Some calls go through the method tables and some straight to the functions. Both ways
        // have to produce the same kind of instruction.
        ox_emit_bc_method_table_load_id_ops.global(e, x, OX_EMIT_IDOP_GLOBAL_NAME);
        ox_emit_bc_load_global(e, x, OX_EMIT_IDOP_GLOBAL_GLOBAL);
        ox_emit_bc_store_global(e, qstr_from_str("y"), OX_EMIT_IDOP_GLOBAL_NAME);
        ox_emit_bc_method_table_store_id_ops.global(e, x, OX_EMIT_IDOP_GLOBAL_GLOBAL);
        ox_emit_bc_delete_global(e, x, OX_EMIT_IDOP_GLOBAL_NAME);
        ox_emit_bc_method_table_delete_id_ops.global(e, x, OX_EMIT_IDOP_GLOBAL_GLOBAL);
        ox_emit_bc_load_const_str(e, qstr_from_str("hi there"));
        ox_emit_bc_return_value(e);
    });
    // 0: the source file, 1: the scope's name, then in order of first use.
    EXPECT_EQ(code_of(f.s), Bytes({0x11, 0x02, 0x12, 0x02, 0x16, 0x03, 0x17, 0x02, 0x19, 0x02, 0x1a, 0x02, 0x10,
                                   0x04, 0x63}));
    ox_module_constants_t consts = oxtest::emit_unit_constants(&u);
    // Reading the names back through the constants table shows that the indices in the code and
    // the table order belong together.
    EXPECT_EQ(oxtest::instructions(f.s.raw_code, consts),
              std::vector<std::string>({"LOAD_NAME x", "LOAD_GLOBAL x", "STORE_NAME y", "STORE_GLOBAL x",
                                        "DELETE_NAME x", "DELETE_GLOBAL x", "LOAD_CONST_STRING 'hi there'",
                                        "RETURN_VALUE"}));
    EXPECT_STREQ(qstr_str(consts.qstr_table[0]), "test.py");
    EXPECT_STREQ(qstr_str(consts.qstr_table[1]), "<module>");
}

TEST_F(EmitTest, EmptyStateStillHasOneSlot) {
    EmitUnit u;
    FakeScope f;
    // A bare raise uses no stack and there are no locals, which would make the state size 0. The
    // prelude stores the size less one, so it has to be raised to 1.
    oxtest::emit_fresh(&u, &f, SCOPE_FUNCTION, "f", 0, [&](emit_t *e) { ox_emit_bc_raise_varargs(e, 0); });
    EXPECT_EQ(f.s.stack_size, 0u);
    EXPECT_EQ(prelude_of(f.s).n_state, 1u);
    EXPECT_EQ(code_of(f.s), Bytes({OX_BC_RAISE_LAST}));

    FakeScope g;
    oxtest::fake_scope_init(&g, SCOPE_FUNCTION, "g", 3);
    oxtest::emit_scope(&u, &g.s, [&](emit_t *e) {
        ox_emit_bc_load_null(e);
        ox_emit_bc_load_null(e);
        ox_emit_bc_pop_top(e);
        ox_emit_bc_return_value(e);
    });
    // The usual sum: 3 locals and a greatest depth of 2. The pop afterwards does not lower the
    // recorded maximum.
    EXPECT_EQ(prelude_of(g.s).n_state, 5u);
}

TEST_F(EmitTest, CodeAfterAnUnconditionalTransferIsNotWritten) {
    EmitUnit u;
    FakeScope f;
    oxtest::emit_fresh(&u, &f, SCOPE_FUNCTION, "f", 0, [&](emit_t *e) {
        ox_emit_bc_load_const_tok(e, OX_TOKEN_KW_TRUE);
        // Label 1 is used here, ahead of its assignment, and again by the dead jump below. The
        // written offset of 4 shows that dead code takes no room between them.
        ox_emit_bc_pop_jump_if(e, true, 1);
        return_none(e);
        // Dead: counted for the stack depth but not written.
        ox_emit_bc_load_const_small_int(e, 1);
        ox_emit_bc_load_const_small_int(e, 2);
        ox_emit_bc_load_const_small_int(e, 3);
        ox_emit_bc_pop_top(e);
        ox_emit_bc_pop_top(e);
        // Takes the last of the three dead values, so the depth is back at 0 when label 0 starts
        // live code again.
        ox_emit_bc_raise_varargs(e, 1);
        ox_emit_bc_jump(e, 1);
        ox_emit_bc_label_assign(e, 0);  // a label ends the dead stretch
        ox_emit_bc_load_const_tok(e, OX_TOKEN_KW_TRUE);
        ox_emit_bc_return_value(e);
        ox_emit_bc_label_assign(e, 1);
        return_none(e);
    });
    // POP_JUMP_IF_TRUE has the offset 0x44 - 0x40 = 4 and skips the return of None and the return
    // of True, two bytes each.
    EXPECT_EQ(code_of(f.s), Bytes({0x52, 0x43, 0x44, 0x51, 0x63, 0x52, 0x63, 0x51, 0x63}));
    // The live code needs a depth of 1. The 3 comes from the three dead loads, since the depth is
    // tracked whether or not bytes are written.
    EXPECT_EQ(f.s.stack_size, 3u);
}

struct JumpCase {
    const char *name;
    // Filler bytes between the label and the jump. The jump's own length is not included.
    size_t skipped;
    Bytes jump;
};

struct CondJumpCase {
    const char *name;
    bool or_pop;  // JUMP_IF_FALSE_OR_POP (unsigned offset), else POP_JUMP_IF_FALSE (signed)
    size_t skipped;
    Bytes jump;
};

TEST_F(EmitTest, ConditionalJumpFormsSwitchAtTheirThresholds) {
    // A forward jump is sized from its label's offset in the previous pass
    // less its own size then, so one that started long becomes short when
    // the short form fits: a signed jump skipping up to 63 bytes, an
    // unsigned one up to 127.
    const CondJumpCase cases[] = {
        {"signed, skip 0", false, 0, {0x44, 0x40}},
        {"signed, skip 62", false, 62, {0x44, 0x7e}},
        {"signed, skip 63", false, 63, {0x44, 0x7f}},
        {"signed, skip 64", false, 64, {0x44, 0xc0, 0x80}},  // 64 + 0x4000 in the long form
        {"unsigned, skip 0", true, 0, {0x46, 0x00}},
        {"unsigned, skip 127", true, 127, {0x46, 0x7f}},
        {"unsigned, skip 128", true, 128, {0x46, 0x80, 0x01}},
    };
    for (const CondJumpCase &c : cases) {
        EmitUnit u;
        FakeScope f;
        oxtest::emit_fresh(&u, &f, SCOPE_FUNCTION, "f", 0, [&](emit_t *e) {
            ox_emit_bc_load_const_tok(e, OX_TOKEN_KW_TRUE);
            if (c.or_pop) {
                ox_emit_bc_jump_if_or_pop(e, false, 0);
            } else {
                ox_emit_bc_pop_jump_if(e, false, 0);
            }
            // The bytes to jump over, which are the whole offset because a forward offset is
            // counted from the end of the jump.
            filler(e, c.skipped);
            ox_emit_bc_label_assign(e, 0);
            return_none(e);
        });
        Bytes code = code_of(f.s);
        // The load of True is one byte, so the jump starts at index 1.
        EXPECT_EQ(Bytes(code.begin() + 1, code.begin() + 1 + c.jump.size()), c.jump) << c.name;
    }
}

TEST_F(EmitTest, BackwardJumpOverMoreThan62BytesIsLong) {
    // An offset is counted from the end of the jump, so going back also covers the jump itself.
    // Over 62 bytes that is 62 + 2 = 64, the furthest the short form reaches. Over 63 it takes the
    // long form, whose extra byte makes it 63 + 3 = 66.
    const JumpCase cases[] = {
        {"over 62", 62, {0x42, 0x00}},        // -64
        {"over 63", 63, {0x42, 0xbe, 0x7f}},  // -66 + 0x4000
        {"over 0", 0, {0x42, 0x3e}},          // -2
    };
    for (const JumpCase &c : cases) {
        EmitUnit u;
        FakeScope f;
        oxtest::emit_fresh(&u, &f, SCOPE_FUNCTION, "f", 0, [&](emit_t *e) {
            ox_emit_bc_label_assign(e, 0);
            filler(e, c.skipped);
            ox_emit_bc_jump(e, 0);
            return_none(e);  // dead
        });
        Bytes code = code_of(f.s);
        // The exact size also shows that the return after the unconditional jump wrote nothing.
        ASSERT_EQ(code.size(), c.skipped + c.jump.size()) << c.name;
        EXPECT_EQ(Bytes(code.begin() + c.skipped, code.end()), c.jump) << c.name;
    }
}

// Offsets of "->N" targets and of the instructions, from the disassembly
// with offsets.
struct Listing {
    // Runs parallel to texts: entry i of both describes the same instruction.
    std::vector<long> offsets;
    std::vector<std::string> texts;
};

// Splits the text of the disassembler into offset and instruction. Instruction lines have the form
// "offset: text"; the prelude line and lines without that separator are passed over.
Listing listing(const scope_t &s, const ox_module_constants_t &consts) {
    Listing l;
    std::string all = oxtest::disassemble(s.raw_code, consts, true);
    size_t pos = 0;
    while (pos < all.size()) {
        size_t nl = all.find('\n', pos);
        std::string line = all.substr(pos, nl - pos);
        // Moves to just after the newline that was found, which relies on the disassembly ending
        // its last line with one.
        pos = nl + 1;
        size_t colon = line.find(": ");
        if (line.rfind("prelude", 0) == 0 || colon == std::string::npos) {
            continue;
        }
        l.offsets.push_back(std::stol(line.substr(0, colon)));
        l.texts.push_back(line.substr(colon + 2));
    }
    return l;
}

TEST_F(EmitTest, JumpsShrinkAcrossRepeatedEmitPassesAndLandOnTheirLabels) {
    // An outer jump over 30 filler bytes, 10 loads and 10 inner jumps: with
    // long inner jumps (pass 2 layout) it skips 70 bytes, with short ones 60,
    // so it becomes short only once the inner ones have shrunk.
    EmitUnit u;
    FakeScope f;
    oxtest::emit_fresh(&u, &f, SCOPE_FUNCTION, "f", 0, [&](emit_t *e) {
        ox_emit_bc_load_const_tok(e, OX_TOKEN_KW_TRUE);
        ox_emit_bc_pop_jump_if(e, false, 0);
        for (size_t i = 0; i < 10; ++i) {
            filler(e, 3);
            ox_emit_bc_load_const_tok(e, OX_TOKEN_KW_TRUE);
            ox_emit_bc_pop_jump_if(e, true, 1 + i);
            ox_emit_bc_label_assign(e, 1 + i);
        }
        ox_emit_bc_label_assign(e, 0);
        return_none(e);
    });
    // One pass with short inner jumps is needed before the outer jump can be sized as short, so a
    // single pass could not give this layout.
    EXPECT_GE(u.emit_passes, 2);
    ox_module_constants_t consts = oxtest::emit_unit_constants(&u);
    Listing l = listing(f.s, consts);
    // Every jump is short, and lands where its label was assigned: right
    // after itself for the inner ones, on the final LOAD_CONST_NONE for the
    // outer one.
    Bytes code = code_of(f.s);
    size_t n_jumps = 0;
    for (size_t i = 0; i < l.texts.size(); ++i) {
        if (l.texts[i].rfind("POP_JUMP_IF", 0) != 0) {
            continue;
        }
        ++n_jumps;
        // A clear top bit in the first offset byte means the short form.
        EXPECT_LT(code[l.offsets[i] + 1], 0x80) << l.texts[i];
        long target = std::stol(l.texts[i].substr(l.texts[i].find("->") + 2));
        // The outer jump is the single POP_JUMP_IF_FALSE. Its target is the last instruction but
        // one, the load of None in front of the return.
        long expected = l.texts[i].rfind("POP_JUMP_IF_FALSE", 0) == 0 ? l.offsets[l.offsets.size() - 2]
                                                                       : l.offsets[i + 1];
        EXPECT_EQ(target, expected) << l.texts[i];
    }
    EXPECT_EQ(n_jumps, 11u);
    // The first load, the short outer jump, ten groups of 3 filler bytes, a load and a short jump,
    // and the two bytes returning None: 65 bytes.
    EXPECT_EQ(code.size(), 1u + 2u + 10u * 6u + 2u);
}

class EmitBigTest : public EmitTest {};

// After this many emit passes the emitter gives up on short forms.
constexpr int kEmitPassesBeforeForcedLongJumps = 8;

TEST_F(EmitTest, RandomJumpLayoutsLandOnTheirLabelsInTheShortestForm) {
    // Random programs of filler runs, labels and jumps of both offset kinds
    // (unsigned ones forward only), backward and forward over distances
    // around the short-form limits. Each label is marked by a distinct
    // small-integer load. After the emit passes settle, every jump must land
    // on its label and use the short form exactly when its offset fits it.
    std::mt19937 rng(2024);
    for (int round = 0; round < 1500; ++round) {
        struct Item {
            int kind;  // 0 filler, 1 label, 2 signed jump, 3 unsigned jump
            // The number of filler bytes for kind 0, otherwise the number of the label.
            size_t arg;
        };
        std::vector<Item> items;
        const size_t n_labels = 1 + rng() % 6;
        std::vector<size_t> order(n_labels);
        for (size_t i = 0; i < n_labels; ++i) {
            order[i] = i;
        }
        // Labels are placed in random order, so that label numbers say nothing about positions in
        // the code.
        std::shuffle(order.begin(), order.end(), rng);
        size_t next_label = 0;
        std::vector<bool> assigned(n_labels, false);
        // Runs for at least 12 items and then until every label has been placed, because a jump to
        // a label without a position would have no target.
        for (int k = 0; k < 12 || next_label < n_labels; ++k) {
            unsigned r = rng() % 4;
            if (r == 0) {
                items.push_back({0, rng() % 70});
            } else if (r == 1 && next_label < n_labels) {
                assigned[order[next_label]] = true;
                items.push_back({1, order[next_label++]});
            } else {
                size_t l = rng() % n_labels;
                // A label that is already placed lies behind the jump, which an unsigned offset
                // cannot express, so such a jump becomes a signed one.
                bool is_unsigned = (rng() & 1) && !assigned[l];
                items.push_back({is_unsigned ? 3 : 2, l});
            }
        }
        EmitUnit u;
        FakeScope f;
        oxtest::emit_fresh(&u, &f, SCOPE_FUNCTION, "f", 0, [&](emit_t *e) {
            for (const Item &it : items) {
                if (it.kind == 0) {
                    filler(e, it.arg);
                } else if (it.kind == 1) {
                    ox_emit_bc_label_assign(e, it.arg);
                    // The marker is the first instruction after the label, so its offset in the
                    // listing is the label's position. With at most 6 labels the markers are 1000
                    // to 1005.
                    ox_emit_bc_load_const_small_int(e, 1000 + static_cast<ox_int_t>(it.arg));
                    ox_emit_bc_pop_top(e);
                } else {
                    ox_emit_bc_load_const_tok(e, OX_TOKEN_KW_TRUE);
                    if (it.kind == 2) {
                        ox_emit_bc_pop_jump_if(e, true, it.arg);
                    } else {
                        ox_emit_bc_jump_if_or_pop(e, true, it.arg);
                    }
                }
            }
            return_none(e);
        });
        ox_module_constants_t consts = oxtest::emit_unit_constants(&u);
        Listing l = listing(f.s, consts);
        Bytes code = code_of(f.s);
        std::map<size_t, long> label_at;
        std::vector<std::pair<size_t, size_t>> jumps;  // (listing index, label)
        size_t jump_no = 0;

        // The label of each jump in program order. The listing shows offsets but not label
        // numbers, so jumps are matched to labels by counting. This works because nothing here is
        // dead: the jumps are all conditional and the single return comes last.
        std::vector<size_t> jump_labels;
        for (const Item &it : items) {
            if (it.kind >= 2) {
                jump_labels.push_back(it.arg);
            }
        }
        for (size_t i = 0; i < l.texts.size(); ++i) {
            const std::string &t = l.texts[i];
            // All markers begin with "10", and the test emits no other loads through this opcode.
            if (t.rfind("LOAD_CONST_SMALL_INT 10", 0) == 0) {
                label_at[std::stoul(t.substr(t.rfind(' ') + 1)) - 1000] = l.offsets[i];
            } else if (t.rfind("POP_JUMP_IF_TRUE", 0) == 0 || t.rfind("JUMP_IF_TRUE_OR_POP", 0) == 0) {
                jumps.push_back({i, jump_labels[jump_no++]});
            }
        }
        ASSERT_EQ(jump_no, jump_labels.size()) << round;
        for (const auto &[i, label] : jumps) {
            const std::string &t = l.texts[i];
            long target = std::stol(t.substr(t.find("->") + 2));
            ASSERT_EQ(target, label_at[label]) << "round " << round << ": " << t;
            long at = l.offsets[i];
            // The byte after the opcode is the first offset byte, and its top bit marks the long
            // form.
            bool is_short = code[static_cast<size_t>(at) + 1] < 0x80;
            // The offset the short form would have: a forward target moves
            // with the jump's own size, a backward one does not.
            long short_offset = target > at ? target - (at + (is_short ? 2 : 3)) : target - (at + 2);
            bool fits = t.rfind("POP_JUMP", 0) == 0 ? (short_offset >= -64 && short_offset <= 63)
                                                     : (short_offset >= 0 && short_offset <= 127);
            // Past that number of passes a jump may be long although a short one would fit, so
            // then just the landing place is checked.
            if (u.emit_passes <= kEmitPassesBeforeForcedLongJumps) {
                EXPECT_EQ(is_short, fits) << "round " << round << ": " << t << " at " << at;
            }
        }
    }
}

TEST_F(EmitBigTest, LongJumpsBeyondFifteenBitsRaiseBytecodeOverflow) {
    // Signed long form: offset + 0x4000 must fit 15 bits.
    auto forward_jump = [](size_t skipped) {
        // The count is captured by value because the inner lambda is used after the outer call has
        // returned.
        return [skipped](emit_t *e) {
            ox_emit_bc_load_const_tok(e, OX_TOKEN_KW_TRUE);
            ox_emit_bc_pop_jump_if(e, false, 0);
            filler(e, skipped);
            ox_emit_bc_label_assign(e, 0);
            return_none(e);
        };
    };
    {
        EmitUnit u;
        FakeScope f;
        // 0x3fff + 0x4000 is 0x7fff, the largest 15-bit value, and both offset bytes come out as
        // 0xff.
        oxtest::emit_fresh(&u, &f, SCOPE_FUNCTION, "f", 0, forward_jump(0x3fff));
        EXPECT_EQ(f.s.raw_code->kind, OX_CODE_BYTECODE);
        Bytes code = code_of(f.s);
        EXPECT_EQ(Bytes(code.begin() + 1, code.begin() + 4), Bytes({0x44, 0xff, 0xff}));
    }
    {
        EmitUnit u;
        oxtest::emit_unit_init(&u);
        FakeScope f;
        oxtest::fake_scope_init(&f, SCOPE_FUNCTION, "f");
        // One byte more gives 0x8000. The unit and the scope are set up beforehand, so that the
        // raise can only come from emitting.
        EXPECT_RAISES(oxtest::emit_scope(&u, &f.s, forward_jump(0x4000)), "RuntimeError: bytecode overflow");
        // The code is attached when emitting succeeds, so after the raise the raw code must still
        // be in its reserved state.
        EXPECT_EQ(f.s.raw_code->kind, OX_CODE_RESERVED);
    }
    // Unsigned long form: up to 0x7fff.
    auto setup_finally = [](size_t skipped) {
        return [skipped](emit_t *e) {
            // SETUP_FINALLY has an unsigned offset without a bias, which doubles the forward
            // reach. It needs nothing on the stack, so it is the very first instruction.
            ox_emit_bc_setup_block(e, 0, OX_EMIT_SETUP_BLOCK_FINALLY);
            filler(e, skipped);
            ox_emit_bc_label_assign(e, 0);
            return_none(e);
        };
    };
    {
        EmitUnit u;
        FakeScope f;
        oxtest::emit_fresh(&u, &f, SCOPE_FUNCTION, "f", 0, setup_finally(0x7fff));
        Bytes code = code_of(f.s);
        EXPECT_EQ(Bytes(code.begin(), code.begin() + 3), Bytes({0x49, 0xff, 0xff}));
    }
    {
        EmitUnit u;
        oxtest::emit_unit_init(&u);
        FakeScope f;
        oxtest::fake_scope_init(&f, SCOPE_FUNCTION, "f");
        EXPECT_RAISES(oxtest::emit_scope(&u, &f.s, setup_finally(0x8000)), "RuntimeError: bytecode overflow");
    }
}

// ---- Source lines --------------------------------------------------------------

Bytes line_table(const scope_t &s) {
    // The entries lie between the argument names and the cells; the decoder has already worked out
    // both ends.
    ox_bc_prelude_t p = prelude_of(s);
    return Bytes(p.line_info, p.line_info_top);
}

TEST_F(EmitTest, LineGapsBecomeEntriesOfEitherForm) {
    // A one-byte entry holds up to 31 bytes and 3 lines, as bytes + 32 * lines. A two-byte entry
    // holds up to 15 bytes and 2047 lines and pays off above 6 lines. The last case splits 3000
    // lines into 2047 and 953: 953 is 3 * 256 + 185, written 0xb0, 0xb9.
    const struct {
        size_t bytes;
        size_t lines;
        Bytes table;
    } cases[] = {
        {5, 1, {0x25}},
        {3, 10, {0x83, 0x0a}},
        {3, 6, {0x63, 0x60}},          // up to 6 lines: one-byte entries
        {20, 7, {0x74, 0x60, 0x20}},   // more than 15 bytes: one-byte entries
        {40, 2, {0x1f, 0x49}},         // no line before all bytes are skipped
        {0, 3000, {0xf0, 0xff, 0xb0, 0xb9}},
    };
    for (const auto &c : cases) {
        EmitUnit u;
        FakeScope f;
        oxtest::emit_fresh(&u, &f, SCOPE_FUNCTION, "f", 0, [&](emit_t *e) {
            filler(e, c.bytes);
            ox_emit_bc_set_source_line(e, 1 + c.lines);
            return_none(e);
        });
        EXPECT_EQ(line_table(f.s), c.table) << c.bytes << "/" << c.lines;
        ox_bc_prelude_t p = prelude_of(f.s);
        EXPECT_EQ(ox_bc_get_source_line(p.line_info, p.line_info_top, c.bytes), 1 + c.lines);
        if (c.bytes > 0) {
            EXPECT_EQ(ox_bc_get_source_line(p.line_info, p.line_info_top, c.bytes - 1), 1u);
        }
    }
}

TEST_F(EmitTest, LineTableGivesEachInstructionItsLineAndIgnoresBackwardLines) {
    std::mt19937 rng(2024);
    for (int round = 0; round < 20; ++round) {
        struct Step {
            size_t line;
            size_t bytes;
        };
        std::vector<Step> steps;
        size_t line = 1;
        for (int i = 0; i < 60; ++i) {
            size_t r = rng() % 10;
            // Going back by 1 to 5 lines needs a current line above 5, so that the result stays at
            // 1 or more. About one step in ten leaps by 100 or more lines and so needs two-byte
            // entries.
            size_t next = r == 0 ? (line > 5 ? line - 1 - rng() % 5 : line)  // backwards: ignored
                          : r == 1 ? line + 100 + rng() % 3000
                                   : line + rng() % 8;
            // Up to 44 bytes, enough to cross both the 15-byte limit of the two-byte entries and
            // the 31-byte limit of the one-byte ones.
            steps.push_back({next, rng() % 45});
            line = std::max(line, next);
        }
        EmitUnit u;
        FakeScope f;
        oxtest::emit_fresh(&u, &f, SCOPE_FUNCTION, "f", 0, [&](emit_t *e) {
            for (const Step &s : steps) {
                ox_emit_bc_set_source_line(e, s.line);
                filler(e, s.bytes);
            }
            return_none(e);
        });
        ox_bc_prelude_t p = prelude_of(f.s);
        size_t offset = 0;
        size_t current = 1;
        for (const Step &s : steps) {
            // The expected line is the greatest one seen so far. A step without bytes still raises
            // it for the instructions that follow.
            current = std::max(current, s.line);
            for (size_t b = 0; b < s.bytes; ++b) {
                ASSERT_EQ(ox_bc_get_source_line(p.line_info, p.line_info_top, offset + b), current)
                    << "round " << round << " offset " << offset + b;
            }
            offset += s.bytes;
        }
    }
}

TEST_F(EmitTest, OptimisationLevelThreeRecordsNoLines) {
    // Must be set before emitting, since the emitter looks at it when a source line is reported.
    // TearDown sets it back.
    OX_STATE_VM(ox_optimise_value) = 3;
    EmitUnit u;
    FakeScope f;
    oxtest::emit_fresh(&u, &f, SCOPE_FUNCTION, "f", 0, [&](emit_t *e) {
        ox_emit_bc_set_source_line(e, 5);
        filler(e, 3);
        ox_emit_bc_set_source_line(e, 9);
        return_none(e);
    });
    EXPECT_TRUE(line_table(f.s).empty());
}

// ---- Operations and their stack accounting -------------------------------------------

TEST_F(EmitTest, OperationsEncodeTheirOperandsAndStackEffects) {
    EmitUnit u;
    oxtest::emit_unit_init(&u);
    FakeScope f;
    oxtest::fake_scope_init(&f, SCOPE_FUNCTION, "f", 2);
    FakeScope child;
    oxtest::fake_scope_init(&child, SCOPE_FUNCTION, "g");
    FakeScope child2;
    oxtest::fake_scope_init(&child2, SCOPE_FUNCTION, "h");
    // The children are complete before f refers to them, and f's child table is then filled in the
    // order in which f first uses them.
    oxtest::emit_scope(&u, &child.s, [&](emit_t *e) { return_none(e); });
    oxtest::emit_scope(&u, &child2.s, [&](emit_t *e) { return_none(e); });
    qstr a = qstr_from_str("a");
    oxtest::emit_scope(&u, &f.s, [&](emit_t *e) {
        ox_emit_bc_load_const_tok(e, OX_TOKEN_KW_FALSE);
        ox_emit_bc_load_const_tok(e, OX_TOKEN_ELLIPSIS);
        // There are no opcodes for "not in" and "is not". They are written as the plain test
        // followed by NOT, which leaves the depth as after a single operator.
        ox_emit_bc_binary_op(e, OX_BINARY_OP_NOT_IN);
        ox_emit_bc_binary_op(e, OX_BINARY_OP_IS_NOT);  // the stack is not checked for sense
        ox_emit_bc_load_null(e);
        ox_emit_bc_binary_op(e, OX_BINARY_OP_POWER);
        ox_emit_bc_unary_op(e, OX_UNARY_OP_NEGATIVE);
        ox_emit_bc_attr(e, a, OX_EMIT_ATTR_LOAD);
        ox_emit_bc_load_null(e);
        // A deletion is a store of null. The null is pushed last but belongs below the object,
        // hence the ROT_TWO; for a subscript it goes below two values, hence ROT_THREE.
        ox_emit_bc_attr(e, a, OX_EMIT_ATTR_DELETE);
        ox_emit_bc_load_null(e);
        ox_emit_bc_load_null(e);
        ox_emit_bc_subscr(e, OX_EMIT_SUBSCR_DELETE);
        ox_emit_bc_load_null(e);
        ox_emit_bc_load_null(e);
        ox_emit_bc_subscr(e, OX_EMIT_SUBSCR_LOAD);
        ox_emit_bc_build(e, 0, OX_EMIT_BUILD_TUPLE);
        ox_emit_bc_build(e, 5, OX_EMIT_BUILD_MAP);
        ox_emit_bc_build(e, 2, OX_EMIT_BUILD_SLICE);
        // The depth is 2 after BUILD_SLICE and 4 after this. UNPACK_EX then replaces one value by
        // 1 left, 2 right and the list for the star, which gives 7.
        ox_emit_bc_unpack_sequence(e, 3);
        ox_emit_bc_unpack_ex(e, 1, 2);
        ox_emit_bc_build(e, 6, OX_EMIT_BUILD_LIST);
        // In this accounting a method load replaces the object by two values, the method and the
        // object for self, and the call turns them into one result.
        ox_emit_bc_load_method(e, a, false);
        ox_emit_bc_call_method(e, 0, 0, 0);
        ox_emit_bc_make_function(e, &child.s, 0, 0);
        ox_emit_bc_load_null(e);
        ox_emit_bc_load_null(e);
        // Takes the two cells pushed above it and leaves the closure.
        ox_emit_bc_make_closure(e, &child2.s, 2, 0, 0);
        ox_emit_bc_build(e, 3, OX_EMIT_BUILD_SET);
        // Takes two values and leaves the module. IMPORT_FROM keeps the module and adds a value,
        // and IMPORT_STAR consumes the module.
        ox_emit_bc_import(e, a, OX_EMIT_IMPORT_NAME);
        ox_emit_bc_import(e, a, OX_EMIT_IMPORT_FROM);
        ox_emit_bc_import(e, a, OX_EMIT_IMPORT_STAR);
        ox_emit_bc_dup_top(e);
        ox_emit_bc_dup_top_two(e);
        ox_emit_bc_rot_three(e);
        ox_emit_bc_pop_top(e);
        ox_emit_bc_pop_top(e);
        ox_emit_bc_pop_top(e);
        // The test does not set a generator flag on f. The flag checked at the end has to come
        // from these yields.
        ox_emit_bc_yield(e, OX_EMIT_YIELD_VALUE);
        ox_emit_bc_load_null(e);
        ox_emit_bc_yield(e, OX_EMIT_YIELD_FROM);
        ox_emit_bc_load_build_class(e);
        ox_emit_bc_load_null(e);
        // Takes the key and the value and leaves the map, so exactly one value remains for the
        // return. The emitter stops the system if the depth is not 0 at the end.
        ox_emit_bc_store_map(e);
        ox_emit_bc_return_value(e);
    });
    ox_module_constants_t consts = oxtest::emit_unit_constants(&u);
    EXPECT_EQ(oxtest::instructions(f.s.raw_code, consts),
              std::vector<std::string>({
                  "LOAD_CONST_FALSE",
                  "LOAD_CONST_OBJ Ellipsis",
                  "BINARY_OP_MULTI IN",
                  "UNARY_OP_MULTI NOT",
                  "BINARY_OP_MULTI IS",
                  "UNARY_OP_MULTI NOT",
                  "LOAD_NULL",
                  "BINARY_OP_MULTI POWER",
                  "UNARY_OP_MULTI NEGATIVE",
                  "LOAD_ATTR a",
                  "LOAD_NULL",
                  "LOAD_NULL",
                  "ROT_TWO",
                  "STORE_ATTR a",
                  "LOAD_NULL",
                  "LOAD_NULL",
                  "LOAD_NULL",
                  "ROT_THREE",
                  "STORE_SUBSCR",
                  "LOAD_NULL",
                  "LOAD_NULL",
                  "LOAD_SUBSCR",
                  "BUILD_TUPLE 0",
                  "BUILD_MAP 5",
                  "BUILD_SLICE 2",
                  "UNPACK_SEQUENCE 3",
                  "UNPACK_EX left=1 right=2",
                  "BUILD_LIST 6",
                  "LOAD_METHOD a",
                  "CALL_METHOD n=0 kw=0",
                  "MAKE_FUNCTION child=0",
                  "LOAD_NULL",
                  "LOAD_NULL",
                  "MAKE_CLOSURE child=1 n=2",
                  "BUILD_SET 3",
                  "IMPORT_NAME a",
                  "IMPORT_FROM a",
                  "IMPORT_STAR",
                  "DUP_TOP",
                  "DUP_TOP_TWO",
                  "ROT_THREE",
                  "POP_TOP",
                  "POP_TOP",
                  "POP_TOP",
                  "YIELD_VALUE",
                  "LOAD_NULL",
                  "YIELD_FROM",
                  "LOAD_BUILD_CLASS",
                  "LOAD_NULL",
                  "STORE_MAP",
                  "RETURN_VALUE",
              }));
    // The stack effects of the table, replayed: the depth peaks at 7 (after
    // UNPACK_EX with 1 + 2 + the slice's 3 items below).
    EXPECT_EQ(f.s.stack_size, 7u);
    // The 2 locals and the greatest depth of 7.
    EXPECT_EQ(prelude_of(f.s).n_state, 9u);
    // The children array, the flags and the code go to the raw code.
    ASSERT_NE(f.s.raw_code->children, nullptr);
    EXPECT_EQ(f.s.raw_code->children[0], child.s.raw_code);
    EXPECT_EQ(f.s.raw_code->children[1], child2.s.raw_code);
    EXPECT_EQ(f.s.raw_code->kind, OX_CODE_BYTECODE);
    EXPECT_TRUE(f.s.raw_code->is_generator);
    EXPECT_FALSE(f.s.raw_code->is_async);
    EXPECT_EQ(prelude_of(f.s).scope_flags, size_t{OX_SCOPE_FLAG_GENERATOR});
    EXPECT_EQ(child.s.raw_code->children, nullptr);
    EXPECT_FALSE(child.s.raw_code->is_generator);
}

TEST_F(EmitTest, CallsCountArgumentsKeywordPairsAndTheStarBitmap) {
    // The operand is n_pos + 256 * n_kw as a var-uint. 2 and 1 give 258, written 0x82, 0x02, while
    // 0 and 1 give 256, written 0x82, 0x00. Flags in star do not enter the operand; they select
    // the opcode, which is one higher.
    const struct {
        bool method;
        size_t n_pos, n_kw;
        unsigned star;
        const char *text;
        Bytes code;
        // A function call takes the callable, the positional values and two for each keyword: 1 +
        // 2 + 2 = 5. A method call has self as well, and the star forms take one more for the
        // bitmap, as in 1 + 1 + 1 = 3.
        int pushed;  // values pushed before the call (callable included)
    } cases[] = {
        {false, 2, 1, 0, "CALL_FUNCTION n=2 kw=1", {0x34, 0x82, 0x02}, 5},
        {false, 1, 0, OX_EMIT_STAR_FLAG_SINGLE, "CALL_FUNCTION_VAR_KW n=1 kw=0", {0x35, 0x01}, 3},
        {true, 1, 1, 0, "CALL_METHOD n=1 kw=1", {0x36, 0x82, 0x01}, 5},
        {true, 0, 1, OX_EMIT_STAR_FLAG_DOUBLE, "CALL_METHOD_VAR_KW n=0 kw=1", {0x37, 0x82, 0x00}, 5},
    };
    for (const auto &c : cases) {
        EmitUnit u;
        FakeScope f;
        oxtest::emit_fresh(&u, &f, SCOPE_FUNCTION, "f", 0, [&](emit_t *e) {
            for (int i = 0; i < c.pushed; ++i) {
                ox_emit_bc_load_null(e);
            }
            if (c.method) {
                ox_emit_bc_call_method(e, c.n_pos, c.n_kw, c.star);
            } else {
                ox_emit_bc_call_function(e, c.n_pos, c.n_kw, c.star);
            }
            // The call leaves exactly one value.
            ox_emit_bc_return_value(e);
        });
        Bytes code = code_of(f.s);
        // Cuts off the pushes in front, one byte each, and the return at the end, so that just the
        // call remains.
        EXPECT_EQ(Bytes(code.begin() + c.pushed, code.end() - 1), c.code) << c.text;
        ox_module_constants_t consts = oxtest::emit_unit_constants(&u);
        EXPECT_EQ(oxtest::instructions(f.s.raw_code, consts)[c.pushed], c.text);
        // The call itself needs no room beyond what was pushed for it.
        EXPECT_EQ(f.s.stack_size, static_cast<uint16_t>(c.pushed));
    }
}

TEST_F(EmitTest, StoreCompEncodesKindAndDistance) {
    // The operand is 4 * distance plus the kind: 0 for a list, 1 for a dict and 2 for a set. Index
    // 3 in a set gives 4 * 3 + 2 = 0x0e. For a dict the distance is one more, so index 1 gives 4 *
    // 2 + 1 = 0x09.
    const struct {
        scope_kind_t kind;
        size_t index;
        Bytes code;
        int pops;
    } cases[] = {
        {SCOPE_LIST_COMP, 2, {0x2f, 0x08}, 1},
        {SCOPE_DICT_COMP, 1, {0x2f, 0x09}, 2},  // (index + 1) for the key and value
        {SCOPE_SET_COMP, 3, {0x2f, 0x0e}, 1},
        {SCOPE_LIST_COMP, 40, {0x2f, 0x81, 0x20}, 1},
    };
    for (const auto &c : cases) {
        EmitUnit u;
        FakeScope f;
        oxtest::emit_fresh(&u, &f, SCOPE_FUNCTION, "f", 0, [&](emit_t *e) {
            // Pushes the collection and the values to be stored. The encoded distance is just an
            // operand here and need not match this depth.
            for (int i = 0; i < c.pops + 1; ++i) {
                ox_emit_bc_load_null(e);
            }
            ox_emit_bc_store_comp(e, c.kind, c.index);
            ox_emit_bc_return_value(e);  // only the collection is left
        });
        Bytes code = code_of(f.s);
        EXPECT_EQ(Bytes(code.begin() + c.pops + 1, code.end() - 1), c.code) << c.index;
    }
}

TEST_F(EmitTest, UnwindJumpForms) {
    // Without blocks to unwind, a plain JUMP is enough. Leaving a for loop must also drop the four
    // iterator slots, so four POP_TOP come first and the way back grows from 2 to 6 bytes (0x3a).
    // With blocks, UNWIND_JUMP carries the count in an extra byte, and 0x80 in that byte says that
    // a for loop is left.
    const struct {
        const char *name;
        size_t label;
        size_t depth;
        Bytes code;
    } cases[] = {
        {"no blocks", 0, 0, {0x42, 0x3e}},
        {"no blocks, from for", 0 | OX_EMIT_BREAK_FROM_FOR, 0, {0x59, 0x59, 0x59, 0x59, 0x42, 0x3a}},
        {"one block", 0, 1, {0x40, 0x3e, 0x01}},
        {"two blocks, from for", 0 | OX_EMIT_BREAK_FROM_FOR, 2, {0x40, 0x3e, 0x82}},
    };
    for (const auto &c : cases) {
        EmitUnit u;
        FakeScope f;
        oxtest::emit_fresh(&u, &f, SCOPE_FUNCTION, "f", 0, [&](emit_t *e) {
            ox_emit_bc_label_assign(e, 0);
            // The label is at offset 0. For UNWIND_JUMP the offset is counted from the end of the
            // label operand and not from after the count byte, so it is -2 (0x3e) although the
            // instruction has three bytes.
            ox_emit_bc_unwind_jump(e, c.label, c.depth);
            return_none(e);  // dead after the jump
        });
        EXPECT_EQ(code_of(f.s), c.code) << c.name;
    }
    EmitUnit u;
    FakeScope f;
    oxtest::emit_fresh(&u, &f, SCOPE_FUNCTION, "f", 0, [&](emit_t *e) {
        ox_emit_bc_label_assign(e, 0);
        ox_emit_bc_unwind_jump(e, 0 | OX_EMIT_BREAK_FROM_FOR, 3);
    });
    ox_module_constants_t consts = oxtest::emit_unit_constants(&u);
    EXPECT_EQ(oxtest::instructions(f.s.raw_code, consts), std::vector<std::string>({"UNWIND_JUMP ->0 n=3 for"}));
}

TEST_F(EmitTest, WithCleanupLoadsNoneAndBalancesTheStack) {
    EmitUnit u;
    FakeScope f;
    oxtest::emit_fresh(&u, &f, SCOPE_FUNCTION, "f", 0, [&](emit_t *e) {
        ox_emit_bc_load_null(e);  // the context manager
        ox_emit_bc_setup_block(e, 0, OX_EMIT_SETUP_BLOCK_WITH);
        ox_emit_bc_pop_top(e);  // the __enter__ result
        // Loads None for the path without an exception and assigns label 0 after that load.
        // SETUP_WITH therefore jumps by 2, past the pop and the None, straight to WITH_CLEANUP.
        ox_emit_bc_with_cleanup(e, 0);
        ox_emit_bc_end_finally(e);
        return_none(e);
    });
    EXPECT_EQ(code_of(f.s), Bytes({0x53, 0x47, 0x02, 0x59, 0x51, 0x5c, 0x5d, 0x51, 0x63}));
    // 1 + 2 (SETUP_WITH) - 1 + 1 (None) + 2 reserved for the call.
    EXPECT_EQ(f.s.stack_size, 5u);
}

TEST_F(EmitTest, AsyncWithSetupFinallyComposition) {
    EmitUnit u;
    FakeScope f;
    oxtest::emit_fresh(&u, &f, SCOPE_FUNCTION, "f", 0, [&](emit_t *e) {
        ox_emit_bc_load_null(e);  // the context manager
        // Writes the test for how the block was left: None jumps to label 1, and a value that is
        // no BaseException goes to label 3. Those two labels are left for the caller to place, as
        // happens next.
        ox_emit_bc_async_with_setup_finally(e, 1, 2, 3);
        ox_emit_bc_label_assign(e, 3);
        ox_emit_bc_pop_top(e);
        ox_emit_bc_pop_top(e);
        // Both earlier paths meet here, at offset 13, behind the two pops at 11 and 12.
        ox_emit_bc_label_assign(e, 1);
        return_none(e);
    });
    ox_module_constants_t consts = oxtest::emit_unit_constants(&u);
    EXPECT_EQ(oxtest::instructions(f.s.raw_code, consts),
              std::vector<std::string>({"LOAD_NULL", "LOAD_CONST_NONE", "ROT_TWO", "JUMP ->13", "DUP_TOP",
                                        "LOAD_GLOBAL BaseException", "BINARY_OP_MULTI EXCEPTION_MATCH",
                                        "POP_JUMP_IF_FALSE ->11", "POP_TOP", "POP_TOP", "LOAD_CONST_NONE",
                                        "RETURN_VALUE"}));
}

TEST_F(EmitTest, ForLoopAndExceptHandlerAccounting) {
    EmitUnit u;
    FakeScope f;
    oxtest::emit_fresh(&u, &f, SCOPE_FUNCTION, "f", 0, [&](emit_t *e) {
        ox_emit_bc_load_null(e);  // the iterable
        // With true the iterator is kept on the stack itself and takes four slots, so the depth
        // goes from 1 to 4.
        ox_emit_bc_get_iter(e, true);
        ox_emit_bc_label_assign(e, 0);
        ox_emit_bc_for_iter(e, 1);
        ox_emit_bc_pop_top(e);
        ox_emit_bc_jump(e, 0);
        ox_emit_bc_label_assign(e, 1);
        // Writes no instruction. It takes the four iterator slots out of the depth, matching what
        // FOR_ITER drops when the loop is exhausted.
        ox_emit_bc_for_iter_end(e);
        return_none(e);
    });
    // FOR_ITER ends at offset 4 and skips 3 bytes to the load of None at 7. The jump ends at 7 and
    // goes back by 5 (0x3b) to FOR_ITER at 2.
    EXPECT_EQ(code_of(f.s), Bytes({0x53, 0x5f, 0x4b, 0x03, 0x59, 0x42, 0x3b, 0x51, 0x63}));
    EXPECT_EQ(f.s.stack_size, 5u);  // 4 iterator slots and the item

    EmitUnit u2;
    oxtest::emit_unit_init(&u2);
    FakeScope g;
    oxtest::fake_scope_init(&g, SCOPE_FUNCTION, "g");
    oxtest::emit_scope(&u2, &g.s, [&](emit_t *e) {
        ox_emit_bc_setup_block(e, 0, OX_EMIT_SETUP_BLOCK_EXCEPT);
        ox_emit_bc_pop_except_jump(e, 1);
        ox_emit_bc_label_assign(e, 0);
        // The handler calls write no bytes, as the listing below shows. They only account for the
        // values present on entry, and the pop between them takes the fourth, so +4, -1 and -3
        // come to 0.
        ox_emit_bc_start_except_handler(e);  // +4
        ox_emit_bc_pop_top(e);
        ox_emit_bc_end_except_handler(e);  // -3
        ox_emit_bc_label_assign(e, 1);
        return_none(e);
    });
    ox_module_constants_t consts = oxtest::emit_unit_constants(&u2);
    EXPECT_EQ(oxtest::instructions(g.s.raw_code, consts),
              std::vector<std::string>({"SETUP_EXCEPT ->4", "POP_EXCEPT_JUMP ->5", "POP_TOP", "LOAD_CONST_NONE",
                                        "RETURN_VALUE"}));
    EXPECT_EQ(g.s.stack_size, 4u);
}

TEST_F(EmitTest, PreludeNamesParameterSlotsAndListsCells) {
    // Slot 0 holds a free variable, 1 and 2 are parameters (2 keyword-only,
    // and a cell), 3 is a plain cell.
    EmitUnit u;
    oxtest::emit_unit_init(&u);
    FakeScope f;
    oxtest::fake_scope_init(&f, SCOPE_FUNCTION, "f", 4);
    f.s.num_pos_args = 2;
    f.s.num_kwonly_args = 1;
    f.s.num_def_pos_args = 1;
    // 0x20 is not one of the five flags that a signature stores, so it has to be missing from the
    // printed 0x19.
    f.s.scope_flags = OX_SCOPE_FLAG_DEFKWARGS | OX_SCOPE_FLAG_ASYNC | OX_SCOPE_FLAG_GENERATOR | 0x20;
    // The identifiers are added out of slot order on purpose of the check: the names in the
    // prelude must follow the slots, which gives "a" at 1 and "k" at 2.
    oxtest::fake_scope_add_id(&f, "a", ID_INFO_KIND_LOCAL, ID_FLAG_IS_PARAM, 1);
    // A free variable is not marked as a parameter, so its slot in the argument names gets "*". It
    // also stays out of the cell list, because its cell is passed in and not created here.
    oxtest::fake_scope_add_id(&f, "x", ID_INFO_KIND_FREE, 0, 0);
    oxtest::fake_scope_add_id(&f, "k", ID_INFO_KIND_CELL, ID_FLAG_IS_PARAM, 2);
    oxtest::fake_scope_add_id(&f, "c", ID_INFO_KIND_CELL, 0, 3);
    oxtest::fake_scope_add_id(&f, "g", ID_INFO_KIND_GLOBAL_EXPLICIT, 0, 0);
    f.s.exc_stack_size = 2;
    // The one value on the stack and the four locals make n_state 5. No source line is reported,
    // so the line list stays empty.
    oxtest::emit_scope(&u, &f.s, [&](emit_t *e) { return_none(e); });
    ox_module_constants_t consts = oxtest::emit_unit_constants(&u);
    std::string text = oxtest::disassemble(f.s.raw_code, consts);
    EXPECT_EQ(text.substr(0, text.find('\n')),
              "prelude name=f n_state=5 n_exc_stack=2 flags=0x19 pos=2 kwonly=1 defpos=1 args=(*,a,k) cells=(2,3) "
              "lines=()");
    EXPECT_TRUE(f.s.raw_code->is_async);
    EXPECT_TRUE(f.s.raw_code->is_generator);
}

TEST_F(EmitTest, FunctionsWithDefaultsPopTheDefaultsPair) {
    EmitUnit u;
    oxtest::emit_unit_init(&u);
    FakeScope child;
    oxtest::fake_scope_init(&child, SCOPE_FUNCTION, "g");
    oxtest::emit_scope(&u, &child.s, [&](emit_t *e) { return_none(e); });
    FakeScope f;
    oxtest::fake_scope_init(&f, SCOPE_FUNCTION, "f");
    oxtest::emit_scope(&u, &f.s, [&](emit_t *e) {
        ox_emit_bc_load_null(e);
        ox_emit_bc_load_null(e);
        // One positional default is enough for the form with defaults. That form takes a pair, the
        // tuple of positional defaults and the keyword defaults, with null standing for a missing
        // part.
        ox_emit_bc_make_function(e, &child.s, 1, 0);  // -1
        ox_emit_bc_load_null(e);
        ox_emit_bc_load_null(e);
        ox_emit_bc_load_null(e);
        // Takes the pair and one cell and leaves the closure, so the depth drops from 4 to 2.
        ox_emit_bc_make_closure(e, &child.s, 1, 0, 1);  // -2
        ox_emit_bc_pop_top(e);
        ox_emit_bc_return_value(e);
    });
    EXPECT_EQ(code_of(f.s), Bytes({0x53, 0x53, 0x33, 0x00, 0x53, 0x53, 0x53, 0x21, 0x01, 0x01, 0x59, 0x63}));
    EXPECT_EQ(f.s.raw_code->children[0], child.s.raw_code);
    // Each use of a child adds an entry, even for the same scope, so the two instructions refer to
    // the children 0 and 1.
    EXPECT_EQ(f.s.raw_code->children[1], child.s.raw_code);
    EXPECT_EQ(f.s.stack_size, 4u);
}

// ---- Constant table -----------------------------------------------------------------

TEST_F(EmitTest, ConstantsAreSharedOnlyWhenStrictlyEqual) {
    EmitUnit u;
    oxtest::emit_unit_init(&u);
    // Enters the object in the constant table, or finds an equal one there, and returns its index.
    auto idx = [&](ox_obj_t o) { return ox_emit_common_use_const_obj(&u.ec, o); };
    auto tup = [](std::initializer_list<ox_obj_t> items) {
        return ox_obj_new_tuple(items.size(), std::data(items));
    };
    // Parsed twice to get two separate objects, so sharing them needs a comparison by value.
    ox_obj_t big1 = ox_parse_num_integer("123456789012345678901234567890", 30, 10, nullptr);
    ox_obj_t big2 = ox_parse_num_integer("123456789012345678901234567890", 30, 10, nullptr);
    // Two constants may share an entry when a program could not tell them apart. Python's == is
    // too loose for that: it calls True and 1, 1 and 1.0, and 0.0 and -0.0 equal, and the same
    // goes for such values inside tuples.
    const struct {
        const char *name;
        ox_obj_t a;
        ox_obj_t b;
        bool shared;
    } cases[] = {
        {"equal floats", ox_obj_new_float(1.5f), ox_obj_new_float(1.5f), true},
        {"0.0 and -0.0", ox_obj_new_float(0.0f), ox_obj_new_float(-0.0f), false},
        {"equal big ints", big1, big2, true},
        {"bool and int", ox_const_true, oxtest::small(1), false},
        {"1 and 1.0", oxtest::small(1), ox_obj_new_float(1.0f), false},
        {"equal bytes", oxtest::bytes("ab"), oxtest::bytes("ab"), true},
        {"equal tuples", tup({oxtest::small(1), ox_obj_new_float(2.0f)}),
         tup({oxtest::small(1), ox_obj_new_float(2.0f)}), true},
        {"tuples with signed zeros", tup({oxtest::small(1), ox_obj_new_float(0.0f)}),
         tup({oxtest::small(1), ox_obj_new_float(-0.0f)}), false},
        {"nested tuples", tup({tup({ox_obj_new_float(0.0f)})}), tup({tup({ox_obj_new_float(-0.0f)})}), false},
        {"tuple of bool and of int", tup({ox_const_true}), tup({oxtest::small(1)}), false},
        {"complex signed zeros", ox_obj_new_complex(1.0f, 0.0f), ox_obj_new_complex(1.0f, -0.0f), false},
        {"equal complex", ox_obj_new_complex(1.0f, 2.0f), ox_obj_new_complex(1.0f, 2.0f), true},
    };
    // The cases use one table, so a value may already have been entered by an earlier case. That
    // is why the indices are compared with each other and not with fixed numbers.
    for (const auto &c : cases) {
        size_t ia = idx(c.a);
        size_t ib = idx(c.b);
        EXPECT_EQ(ia == ib, c.shared) << c.name;
        EXPECT_EQ(idx(c.a), ia) << c.name;  // an entry is found again
    }
}

TEST_F(EmitTest, EachPassReusesTheSameConstantAndQstrEntries) {
    EmitUnit u;
    oxtest::emit_unit_init(&u);
    FakeScope f;
    oxtest::fake_scope_init(&f, SCOPE_MODULE, "<module>");
    ox_obj_t big = ox_parse_num_integer("99999999999999999999", 20, 10, nullptr);
    // The body runs again in each pass and creates its floats anew. Entries have to be found by
    // value, or the table would grow with the number of passes.
    oxtest::emit_scope(&u, &f.s, [&](emit_t *e) {
        ox_emit_bc_load_const_obj(e, big);
        ox_emit_bc_load_const_obj(e, ox_obj_new_float(-0.0f));
        ox_emit_bc_load_const_obj(e, ox_obj_new_float(0.0f));
        ox_emit_bc_load_const_tok(e, OX_TOKEN_ELLIPSIS);
        ox_emit_bc_load_const_tok(e, OX_TOKEN_ELLIPSIS);
        ox_emit_bc_build(e, 5, OX_EMIT_BUILD_TUPLE);
        ox_emit_bc_return_value(e);
    });
    size_t len;
    ox_obj_t *items;
    ox_obj_list_get(u.ec.const_obj_list, &len, &items);
    // The big integer, -0.0, 0.0 and one Ellipsis for both of its uses.
    EXPECT_EQ(len, 4u);
    EXPECT_EQ(items[3], ox_const_ellipsis);
    EXPECT_EQ(code_of(f.s), Bytes({0x23, 0x00, 0x23, 0x01, 0x23, 0x02, 0x23, 0x03, 0x23, 0x03, 0x2a, 0x05, 0x63}));
    EXPECT_EQ(u.ec.qstr_map.used, 2u);  // the file and the scope name
    // Qstr indices are given in order of first use and found again.
    EXPECT_EQ(ox_emit_common_use_qstr(&u.ec, qstr_from_str("new")), 2u);
    EXPECT_EQ(ox_emit_common_use_qstr(&u.ec, qstr_from_str("test.py")), 0u);
    EXPECT_EQ(ox_emit_common_use_qstr(&u.ec, qstr_from_str("new")), 2u);
}

// ---- Emitted code run by the interpreter ---------------------------------------------

// def f(n): acc = 0; while n: <filler>; acc += n; n -= 1; return acc
// with `filler` bytes of no-op pairs inside the loop, so that both jumps
// take the short or the long form.
TEST_F(EmitTest, EmittedLoopsRunWithShortAndLongJumps) {
    // The sizes lie around the point where the forms change. With 25 pairs both jumps are short.
    // With 26 the backward one is long, while the forward one skips 52 + 8 + 3 = 63 bytes and just
    // stays short. With 40 both are long.
    for (size_t filler_pairs : {size_t{0}, size_t{25}, size_t{26}, size_t{40}, size_t{300}}) {
        EmitUnit u;
        oxtest::emit_unit_init(&u);
        FakeScope f;
        oxtest::fake_scope_init(&f, SCOPE_FUNCTION, "f", 2);
        // The parameter n is in slot 0, where the call puts its argument; acc takes slot 1 as a
        // plain local.
        f.s.num_pos_args = 1;
        oxtest::fake_scope_add_id(&f, "n", ID_INFO_KIND_LOCAL, ID_FLAG_IS_PARAM, 0);
        oxtest::fake_scope_add_id(&f, "acc", ID_INFO_KIND_LOCAL, 0, 1);
        qstr qn = qstr_from_str("n");
        qstr qacc = qstr_from_str("acc");
        oxtest::emit_scope(&u, &f.s, [&](emit_t *e) {
            ox_emit_bc_load_const_small_int(e, 0);
            ox_emit_bc_store_local(e, qacc, 1, OX_EMIT_IDOP_LOCAL_FAST);
            ox_emit_bc_label_assign(e, 0);
            ox_emit_bc_load_local(e, qn, 0, OX_EMIT_IDOP_LOCAL_FAST);
            ox_emit_bc_pop_jump_if(e, false, 1);
            for (size_t i = 0; i < filler_pairs; ++i) {
                // This code really runs, so the padding pushes and pops a value of its own instead
                // of swapping stack entries as filler does.
                ox_emit_bc_load_const_tok(e, OX_TOKEN_KW_NONE);
                ox_emit_bc_pop_top(e);
            }
            ox_emit_bc_load_local(e, qacc, 1, OX_EMIT_IDOP_LOCAL_FAST);
            ox_emit_bc_load_local(e, qn, 0, OX_EMIT_IDOP_LOCAL_FAST);
            ox_emit_bc_binary_op(e, OX_BINARY_OP_INPLACE_ADD);
            ox_emit_bc_store_local(e, qacc, 1, OX_EMIT_IDOP_LOCAL_FAST);
            ox_emit_bc_load_local(e, qn, 0, OX_EMIT_IDOP_LOCAL_FAST);
            ox_emit_bc_load_const_small_int(e, 1);
            ox_emit_bc_binary_op(e, OX_BINARY_OP_INPLACE_SUBTRACT);
            ox_emit_bc_store_local(e, qn, 0, OX_EMIT_IDOP_LOCAL_FAST);
            ox_emit_bc_jump(e, 0);
            ox_emit_bc_label_assign(e, 1);
            ox_emit_bc_load_local(e, qacc, 1, OX_EMIT_IDOP_LOCAL_FAST);
            ox_emit_bc_return_value(e);
        });
        // A hand-made module for the function to run in. The code uses nothing but locals and
        // small integers, so an empty globals dict and the constants of the unit are enough.
        auto *ctx = static_cast<ox_module_context_t *>(m_malloc0(sizeof(ox_module_context_t)));
        ctx->module.base.type = &ox_type_module;
        ctx->module.globals = static_cast<ox_obj_dict_t *>(OX_OBJ_TO_PTR(ox_obj_new_dict(0)));
        ctx->constants = oxtest::emit_unit_constants(&u);
        // Stays null if the call raises; the exception is then returned by catch_raise and checked
        // first.
        ox_obj_t result = OX_OBJ_NULL;
        ox_obj_t exc = oxtest::catch_raise([&] {
            ox_obj_t fun = ox_make_function_from_proto_fun(f.s.raw_code, ctx, nullptr);
            ox_obj_t arg = oxtest::small(10);
            result = ox_call_function_n_kw(fun, 1, 0, &arg);
        });
        ASSERT_EQ(exc, OX_OBJ_NULL) << oxtest::exc_text(exc);
        // 10 + 9 + ... + 1. Small integers are held in the object word itself, so comparing the
        // words compares the values.
        EXPECT_EQ(result, oxtest::small(55)) << filler_pairs;
        // The backward jump is long once it goes back over more than 62 bytes
        // (the loop body is 11 + 2 * filler_pairs bytes before it).
        Bytes code = code_of(f.s);
        // The code ends with the jump, a one-byte load and the return. If the jump is long, the
        // fourth byte from the end is its first offset byte, with the top bit set. If it is short,
        // that byte is the opcode 0x42, whose top bit is clear.
        bool long_back = code[code.size() - 4] & 0x80;
        EXPECT_EQ(long_back, filler_pairs >= 26) << filler_pairs;
    }
}

TEST_F(EmitTest, CountsBeyondTheirEncodingsRaiseBytecodeOverflow) {
    const struct {
        const char *name;
        // Each body keeps its stack balanced, so that the count under test is what stops the
        // emitter and not the depth check at the end of a pass. The lambdas capture nothing and so
        // convert to plain function pointers; the scope is passed in for the closure case.
        void (*body)(emit_t *e, scope_t *s);
    } cases[] = {
        {"256 positional arguments",
         [](emit_t *e, scope_t *) {
             // The callable and 256 arguments. The operand has eight bits for the positional
             // count, so 255 is the limit.
             for (int i = 0; i < 257; ++i) {
                 ox_emit_bc_load_null(e);
             }
             ox_emit_bc_call_function(e, 256, 0, 0);
             ox_emit_bc_return_value(e);
         }},
        {"256 keyword arguments",
         [](emit_t *e, scope_t *) {
             // Two values for each keyword, and the method with its self.
             for (int i = 0; i < 2 * 256 + 2; ++i) {
                 ox_emit_bc_load_null(e);
             }
             ox_emit_bc_call_method(e, 0, 256, 0);
             ox_emit_bc_return_value(e);
         }},
        {"256 targets before a star",
         [](emit_t *e, scope_t *) {
             ox_emit_bc_load_null(e);
             ox_emit_bc_unpack_ex(e, 256, 0);
             // 256 targets and the list for the star.
             for (int i = 0; i < 257; ++i) {
                 ox_emit_bc_pop_top(e);
             }
             return_none(e);
         }},
        {"a closure over 256 cells",
         [](emit_t *e, scope_t *s) {
             for (int i = 0; i < 256; ++i) {
                 ox_emit_bc_load_null(e);
             }
             // The scope serves as its own child, because the case is about the cell count, which
             // has to fit one byte.
             ox_emit_bc_make_closure(e, s, 256, 0, 0);
             ox_emit_bc_return_value(e);
         }},
        {"an unwind across 128 blocks",
         [](emit_t *e, scope_t *) {
             ox_emit_bc_label_assign(e, 0);
             // The block count shares its byte with the flag 0x80 for leaving a for loop, which
             // leaves seven bits and a limit of 127.
             ox_emit_bc_unwind_jump(e, 0, 128);
         }},
        {"a stack deeper than 16 bits",
         [](emit_t *e, scope_t *) {
             // One more value than a 16-bit depth can count. Building a list from them brings the
             // depth back to 1 for the return.
             for (int i = 0; i < 0x10000; ++i) {
                 ox_emit_bc_load_null(e);
             }
             ox_emit_bc_build(e, 0x10000, OX_EMIT_BUILD_LIST);
             ox_emit_bc_return_value(e);
         }},
    };
    for (const auto &c : cases) {
        EmitUnit u;
        oxtest::emit_unit_init(&u);
        FakeScope f;
        oxtest::fake_scope_init(&f, SCOPE_FUNCTION, "f");
        SCOPED_TRACE(c.name);
        EXPECT_RAISES(oxtest::emit_scope(&u, &f.s, [&](emit_t *e) { c.body(e, &f.s); }),
                      "RuntimeError: bytecode overflow");
    }
    // The limits themselves still fit.
    EmitUnit u;
    FakeScope f;
    oxtest::emit_fresh(&u, &f, SCOPE_FUNCTION, "f", 0, [&](emit_t *e) {
        for (int i = 0; i < 256; ++i) {
            ox_emit_bc_load_null(e);
        }
        // 255 arguments and the callable use up the 256 values pushed above, and the result is
        // popped again.
        ox_emit_bc_call_function(e, 255, 0, 0);
        ox_emit_bc_pop_top(e);
        ox_emit_bc_label_assign(e, 0);
        ox_emit_bc_unwind_jump(e, 0, 127);
    });
    EXPECT_EQ(f.s.raw_code->kind, OX_CODE_BYTECODE);
    // Locals plus stack beyond 16 bits, and a cell in a slot above 255.
    FakeScope g;
    // The locals alone still fit 16 bits; the one stack slot for None brings the sum to 0x10000.
    oxtest::fake_scope_init(&g, SCOPE_FUNCTION, "g", 0xffff);
    EXPECT_RAISES(oxtest::emit_scope(&u, &g.s, [&](emit_t *e) { return_none(e); }),
                  "RuntimeError: bytecode overflow");
    FakeScope h;
    // 300 locals make slot 256 a valid slot. The failure comes from the cell list, which stores a
    // slot in one byte.
    oxtest::fake_scope_init(&h, SCOPE_FUNCTION, "h", 300);
    oxtest::fake_scope_add_id(&h, "c", ID_INFO_KIND_CELL, 0, 256);
    EXPECT_RAISES(oxtest::emit_scope(&u, &h.s, [&](emit_t *e) { return_none(e); }),
                  "RuntimeError: bytecode overflow");
}

// ---- From source ----------------------------------------------------------------------

ox_compiled_module_t compile_src(const std::string &src) {
    // Goes through lexer, parser and compiler just as a module's source does. The name "<test>"
    // becomes entry 0 of the qstr table.
    ox_lexer_t *lex = ox_lexer_new_from_str_len(qstr_from_str("<test>"), src.data(), src.size(), 0);
    ox_parse_tree_t tree = ox_parse(lex, OX_PARSE_FILE_INPUT);
    ox_compiled_module_t cm;
    ox_compile_to_raw_code(&tree, qstr_from_str("<test>"), false, &cm);
    return cm;
}

TEST_F(EmitTest, SourceEdgeCases) {
    // Module-level stores of small integers: the value's form, then STORE_NAME x.
    const struct {
        const char *src;
        Bytes load;
    } ints[] = {{"x = 47\n", {0xaf}}, {"x = 48\n", {0x22, 0x30}}, {"x = -17\n", {0x22, 0x6f}}};
    for (const auto &c : ints) {
        ox_compiled_module_t cm = compile_src(c.src);
        Bytes code = oxtest::instruction_bytes(cm.rc);
        ASSERT_GE(code.size(), c.load.size());
        EXPECT_EQ(Bytes(code.begin(), code.begin() + c.load.size()), c.load) << c.src;
        // The store directly follows the load, so the value was written in the expected form and
        // nothing else came between.
        EXPECT_EQ(code[c.load.size()], OX_BC_STORE_NAME) << c.src;
    }
    // 17 locals: the one in slot 16 is loaded with LOAD_FAST_N.
    std::string src = "def f():\n";
    for (int i = 0; i < 17; ++i) {
        // Assigns v0 to v16 in order, which gives them the slots 0 to 16; v16 is the first that
        // the one-byte opcodes cannot reach.
        src += "    v" + std::to_string(i) + " = " + std::to_string(i) + "\n";
    }
    src += "    return v16\n";
    ox_compiled_module_t cm = compile_src(src);
    ASSERT_NE(cm.rc->children, nullptr);
    Bytes code = oxtest::instruction_bytes(cm.rc->children[0]);
    ASSERT_GE(code.size(), 3u);
    // The explicit return is the end of the code: the compiler's own return of None would be dead
    // here and is not written.
    EXPECT_EQ(Bytes(code.end() - 3, code.end()), Bytes({OX_BC_LOAD_FAST_N, 16, OX_BC_RETURN_VALUE}));
    // Statements after return produce no bytes.
    cm = compile_src("def f():\n    return 1\n    x = 2\n    print(x)\n");
    // 0x81 is the one-byte form of 1, 0x80 + 1.
    EXPECT_EQ(oxtest::instruction_bytes(cm.rc->children[0]), Bytes({0x81, OX_BC_RETURN_VALUE}));
    // A function with no locals and no stack use still has one state slot.
    cm = compile_src("def f():\n    raise\n");
    ox_bc_prelude_t p;
    ox_bc_prelude_decode(cm.rc->children[0]->fun_data, &p);
    EXPECT_EQ(p.n_state, 1u);
    // A multi-line call whose arguments are compiled after a later line:
    // each instruction keeps the greatest line reached so far.
    cm = compile_src("x = 1\ny = [\n  2,\n  3]\nz = 4\n");
    ox_bc_prelude_decode(cm.rc->fun_data, &p);
    size_t last = 1;
    // Steps from one opcode to the next by its length, so lines are looked up at instruction
    // starts and operand bytes are not taken for opcodes.
    for (const byte *ip = p.opcodes; ip < p.opcodes + oxtest::instruction_bytes(cm.rc).size();
         ip += ox_bc_opcode_len(ip)) {
        size_t line = ox_bc_get_source_line(p.line_info, p.line_info_top, static_cast<size_t>(ip - p.opcodes));
        EXPECT_GE(line, last);
        last = line;
    }
    EXPECT_EQ(last, 5u);
}

// The whole code block: prelude, info, cells and instructions.
Bytes block_of(const ox_raw_code_t *rc) {
    // The prelude reaches from the start of the block to the first opcode, so its decoded opcode
    // pointer marks where the two parts join.
    ox_bc_prelude_t p;
    ox_bc_prelude_decode(rc->fun_data, &p);
    return cat(Bytes(rc->fun_data, p.opcodes), oxtest::instruction_bytes(rc));
}

TEST_F(EmitTest, WholeBlocksOfSmallProgramsFollowTheLayout) {
    // Expected bytes written from the layout rules. Qstr indices count in
    // order of first use: 0 the file, then each scope's name in the scope
    // pass (parameters are not registered yet when its prelude is first
    // written), then the names of the later passes, scope by scope.
    ox_compiled_module_t cm = compile_src("def g(n):\n    def h():\n        return n\n    return h\n");
    const ox_raw_code_t *g = cm.rc->children[0];
    // g: n_state 3 (2 locals + 1), one positional parameter; info: name g
    // (2), parameter n (4), lines +1 at 0 and +2 at 5; cell slot 0; the
    // cell itself is loaded for MAKE_CLOSURE child 0 with 1 cell.
    EXPECT_EQ(block_of(g), Bytes({0x11, 0x09, 0x02, 0x04, 0x20, 0x45, 0x00,  //
                                  0xb0, 0x20, 0x00, 0x01, 0xc1, 0xb1, 0x63}));
    // h: the free variable is its leading positional argument, named "*" (5).
    EXPECT_EQ(block_of(g->children[0]), Bytes({0x09, 0x06, 0x03, 0x05, 0x40, 0x25, 0x00, 0x63}));
    const char *const qstrs[] = {"<test>", "<module>", "g", "h", "n", "*"};
    // The indices in the blocks above make sense only together with this order.
    for (size_t i = 0; i < OX_ARRAY_SIZE(qstrs); ++i) {
        EXPECT_STREQ(qstr_str(cm.context->constants.qstr_table[i]), qstrs[i]) << i;
    }

    // def with a positional default: D = 1 needs a second signature byte.
    cm = compile_src("def f(a, b=2):\n    return a + b\n");
    // In 0x9a the state bits are 3, for 2 locals and a depth of 2, and the argument bits are 2.
    // The top bit announces the second byte 0x01 for the default.
    EXPECT_EQ(block_of(cm.rc->children[0]), Bytes({0x9a, 0x01, 0x08, 0x02, 0x03, 0x04, 0x20, 0xb0, 0xb1, 0xf2, 0x63}));
    // The module (n_state 2): 2 built into a 1-tuple, null for the keyword
    // defaults.
    EXPECT_EQ(block_of(cm.rc), Bytes({0x08, 0x02, 0x01, 0x82, 0x2a, 0x01, 0x53, 0x33, 0x00, 0x16, 0x02, 0x51, 0x63}));

    // A while loop: a forward jump to the test and a short backward jump.
    cm = compile_src("i = 0\nwhile i < 3:\n    i += 1\n");
    EXPECT_EQ(block_of(cm.rc), Bytes({0x08, 0x06, 0x01, 0x23, 0x22,              // prelude, lines 2 at 3, 3 at 5
                                      0x80, 0x16, 0x02,                          // i = 0
                                      0x42, 0x46,                                // JUMP +6 to the test
                                      0x11, 0x02, 0x81, 0xe5, 0x16, 0x02,        // i += 1
                                      0x11, 0x02, 0x83, 0xd7, 0x43, 0x34,        // i < 3, POP_JUMP_IF_TRUE -12
                                      0x51, 0x63}));
}

// ---- Internal consistency checks ------------------------------------------------------

TEST(EmitDeathTest, InconsistentUseStopsTheSystem) {
    // Each statement runs in a child process, which starts its own VM and is expected to end with
    // this exit code. No output is compared, as the empty pattern matches whatever is printed.
    const auto hard_fault = ::testing::ExitedWithCode(SIM_SAFE_MODE_EXIT_BASE + SAFE_MODE_HARD_FAULT);
    // A value left on the stack at the end of a pass.
    EXPECT_EXIT(
        {
            oxtest::vm_start();
            EmitUnit u;
            FakeScope f;
            oxtest::emit_fresh(&u, &f, SCOPE_FUNCTION, "f", 0, [&](emit_t *e) { ox_emit_bc_load_null(e); });
        },
        hard_fault, "");
    // A label assigned twice in one pass.
    EXPECT_EXIT(
        {
            oxtest::vm_start();
            EmitUnit u;
            FakeScope f;
            oxtest::emit_fresh(&u, &f, SCOPE_FUNCTION, "f", 0, [&](emit_t *e) {
                ox_emit_bc_label_assign(e, 0);
                // In a correct program a label has one position per pass. A second assignment
                // would leave earlier and later jumps with different targets.
                ox_emit_bc_label_assign(e, 0);
                return_none(e);
            });
        },
        hard_fault, "");
}

}  // namespace
