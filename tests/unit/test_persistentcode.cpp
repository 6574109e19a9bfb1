// Loading compiled-bytecode files: files built byte by byte from the format
// (header, qstrs, constants, raw-code tree), the header and format checks,
// the refusal of malformed files and code blocks, the reader closed on every
// path, and emitter output surviving the trip through a file.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <fstream>

#include <string>
#include <vector>

#include "py/bc.h"
#include "py/bcverify.h"
#include "py/compile.h"
#include "py/lexer.h"
#include "py/parse.h"
#include "py/emitglue.h"
#include "py/objdict.h"
#include "py/objint.h"
#include "py/objmodule.h"
#include "py/objstr.h"
#include "py/persistentcode.h"
#include "py/qstr.h"
#include "py/runtime.h"
#include "tests/unit/support/bcasm.h"
#include "tests/unit/support/disasm.h"
#include "tests/unit/support/emit_driver.h"
#include "tests/unit/support/values.h"
#include "tests/unit/support/vm.h"
#include "tools/oxbcross/oxb_writer.h"

using Bytes = std::vector<uint8_t>;

namespace {

// ---- Building files ---------------------------------------------------------------


void put_uint(Bytes *v, uint64_t x) {
    // Writes x as a big-endian run of seven-bit groups, with 0x80 set on each byte except the
    // last. The groups are collected low end first and then emitted backwards, because the number
    // of groups is not known until x runs out. For 300 the groups are 0x2c and 0x02, so the output
    // is 0x82 0x2c. The do-while gives zero one byte, 0x00, and ten groups are enough for 64 bits.
    byte groups[10];
    size_t n = 0;
    do {
        groups[n++] = static_cast<byte>(x & 0x7f);
        x >>= 7;
    } while (x != 0);
    while (n-- > 0) {
        v->push_back(static_cast<byte>(groups[n] | (n ? 0x80 : 0)));
    }
}

// A code block to be encoded, with its signature counts inherited from bcasm::Signature. The name
// and args are indices into the file's qstr table, not text. The default block returns None, so it
// needs one state slot for that value, which the constructor reserves. Tests change one or two
// fields and leave the rest valid.
struct Block : bcasm::Signature {
    Block() { n_state = 1; }
    uint64_t name = 0;
    std::vector<uint64_t> args;
    Bytes lines;
    Bytes cells;
    Bytes code = {OX_BC_LOAD_CONST_NONE, OX_BC_RETURN_VALUE};
    // When set, the info/cell sizes written instead of the real ones.
    long force_n_info = -1;
    // Minus one means the real size is used. The fields are signed so that a forced size of zero
    // stays distinct from no forcing.
    long force_n_cell = -1;
};

// Lays out the info section in the order the decoder expects: the name, then one index for each
// argument, then the line data. The two sizes go to code_block separately from the bytes
// themselves, so a forced size changes only what the block claims and leaves its contents as they
// were. That is how tests build info or cells that seem to run past the block.
Bytes block_bytes(const Block &b) {
    Bytes info;
    put_uint(&info, b.name);
    for (uint64_t a : b.args) {
        put_uint(&info, a);
    }
    info.insert(info.end(), b.lines.begin(), b.lines.end());
    size_t n_info = b.force_n_info >= 0 ? static_cast<size_t>(b.force_n_info) : info.size();
    size_t n_cell = b.force_n_cell >= 0 ? static_cast<size_t>(b.force_n_cell) : b.cells.size();
    return bcasm::code_block(b, info, b.cells, b.code, n_info, n_cell);
}

// A raw code: kind_len, the block, then the children.
struct RawCode {
    Bytes block;
    std::vector<RawCode> children;
    bool has_children = false;
    // Goes into the low two bits of the length word. Zero stands for bytecode, and the values 1 to
    // 3 are used to build raw codes the loader must refuse.
    unsigned kind = 0;
};

// Writes the tree depth first. The leading number packs the block size above three low bits: bit 2
// says that a child list follows and bits 0 and 1 hold the kind. A five-byte bytecode block with
// children gives 5 << 3 | 4 = 44. The child count is present only when bit 2 is set, so a leaf
// ends right after its block.
void put_raw_code(Bytes *out, const RawCode &rc) {
    bool with_children = rc.has_children || !rc.children.empty();
    put_uint(out, (static_cast<uint64_t>(rc.block.size()) << 3) | (with_children ? 4 : 0) | rc.kind);
    out->insert(out->end(), rc.block.begin(), rc.block.end());
    if (with_children) {
        put_uint(out, rc.children.size());
        for (const RawCode &c : rc.children) {
            put_raw_code(out, c);
        }
    }
}

// The four header bytes in order: the letter, the format version, the feature byte and the number
// of small-int bits. The defaults form a header the loader accepts, so a test using them fails or
// passes because of what follows the header.
Bytes header(byte feature = 0x00, byte small_int_bits = 31) { return {'F', 6, feature, small_int_bits}; }

// The low bit tells the two forms of qstr entry apart. Odd means a static qstr number and nothing
// follows, so number 1 is the single byte 0x03.
void put_static_qstr(Bytes *v, size_t n) { put_uint(v, (static_cast<uint64_t>(n) << 1) | 1); }

// An even leading number is twice the text length, so "abc" starts with 0x06. The zero byte after
// the text is not counted in that length.
void put_text_qstr(Bytes *v, const std::string &s) {
    put_uint(v, static_cast<uint64_t>(s.size()) << 1);
    v->insert(v->end(), s.begin(), s.end());
    v->push_back(0);
}

// The length counts the text alone. Str and bytes constants carry a zero byte after it, while int,
// float and complex text does not, so callers pass false for those. Passing false for a str builds
// a malformed entry.
void put_text_obj(Bytes *v, byte type, const std::string &s, bool zero = true) {
    v->push_back(type);
    put_uint(v, s.size());
    v->insert(v->end(), s.begin(), s.end());
    if (zero) {
        v->push_back(0);
    }
}

// A whole file: header, the qstrs given as raw entries, the objects as raw
// entries, then the raw-code tree.
Bytes file(const std::vector<Bytes> &qstrs, const std::vector<Bytes> &objs, const RawCode &rc,
           const Bytes &head = header()) {
    Bytes out = head;
    // Both counts stand ahead of both tables, so a reader knows the two sizes before it meets the
    // first entry. The entries are copied as given, without a check, which lets a test put a
    // broken one at a chosen index.
    put_uint(&out, qstrs.size());
    put_uint(&out, objs.size());
    for (const Bytes &q : qstrs) {
        out.insert(out.end(), q.begin(), q.end());
    }
    for (const Bytes &o : objs) {
        out.insert(out.end(), o.begin(), o.end());
    }
    put_raw_code(&out, rc);
    return out;
}

Bytes static_qstr(size_t n) {
    Bytes v;
    put_static_qstr(&v, n);
    return v;
}

Bytes text_qstr(const std::string &s) {
    Bytes v;
    put_text_qstr(&v, s);
    return v;
}

RawCode simple_rc(const Block &b = Block()) {
    RawCode rc;
    rc.block = block_bytes(b);
    return rc;
}

// The smallest valid file: one qstr (the empty static one as file name), no
// objects, a block returning None.
Bytes minimal_file(const Bytes &head = header()) { return file({static_qstr(1)}, {}, simple_rc(), head); }

// ---- Loading ------------------------------------------------------------------

struct TestReader {
    // Points into bytes that the test owns, so the vector must outlive the load. The closes
    // counter records how often the loader called the close function.
    const byte *p;
    const byte *end;
    int closes;
};

ox_uint_t test_readbyte(void *data) {
    TestReader *r = static_cast<TestReader *>(data);
    // At the end the pointer stays put, so any further read also gives the end marker. A loader
    // that goes on reading a truncated file therefore sees no stray bytes from beyond the vector.
    if (r->p >= r->end) {
        return OX_READER_EOF;
    }
    return *r->p++;
}

// Only counts and releases nothing, so a missing close shows as 0 and a repeated one as 2 without
// doing harm.
void test_close(void *data) { static_cast<TestReader *>(data)->closes += 1; }

// Each load goes through a reader over a byte vector, with exceptions caught and returned. Because
// the close count is checked in the shared load function, every refusal test built on it also
// tests that the reader is closed on the error path.
class LoadTest : public oxtest::VmTest {
   protected:
    // Loads data into cm (its context is ctx); returns the exception raised
    // or null. The reader must have been closed exactly once either way.
    ox_obj_t load(const Bytes &data, ox_compiled_module_t *cm, ox_module_context_t *ctx) {
        // The context and module usually sit uninitialised on the test's stack. Clearing them
        // first means that what a test finds there afterwards was put there by the loader.
        memset(ctx, 0, sizeof(*ctx));
        cm->context = ctx;
        cm->rc = nullptr;
        // The reader state is a local of this function, so it is gone once load returns. The
        // loaded code has to hold its own copy of whatever it needs from it.
        TestReader tr = {data.data(), data.data() + data.size(), 0};
        ox_reader_t reader = {&tr, test_readbyte, test_close};
        ox_obj_t exc = oxtest::catch_raise([&] { ox_raw_code_load(&reader, cm); });
        EXPECT_EQ(tr.closes, 1) << "the reader is closed exactly once";
        return exc;
    }

    // The text of the exception loading data raises ("" if none).
    std::string load_error(const Bytes &data) {
        // The context and module are dropped on return, so this suits tests that care about the
        // verdict alone. The case tables below use an empty error string to mean that the file
        // must load.
        ox_module_context_t ctx;
        ox_compiled_module_t cm;
        ox_obj_t exc = load(data, &cm, &ctx);
        return exc == OX_OBJ_NULL ? std::string() : oxtest::exc_text(exc);
    }
};

const char *const kIncompatible = "ValueError: incompatible .oxb file";

TEST_F(LoadTest, MinimalFileLoads) {
    ox_module_context_t ctx;
    ox_compiled_module_t cm;
    Bytes data = minimal_file();
    ASSERT_EQ(load(data, &cm, &ctx), OX_OBJ_NULL);
    ASSERT_NE(cm.rc, nullptr);
    EXPECT_EQ(cm.rc->kind, OX_CODE_BYTECODE);
    EXPECT_EQ(cm.rc->children, nullptr);
    EXPECT_FALSE(cm.rc->is_generator);
    // The raw code is compared against the builder's own bytes. The comparison takes its length
    // from the expected block, since it reads through a bare pointer into the loaded code.
    Bytes expected = block_bytes(Block());
    EXPECT_EQ(Bytes(cm.rc->fun_data, cm.rc->fun_data + expected.size()), expected);
    EXPECT_EQ(ctx.constants.qstr_table[0], OX_QSTR_EMPTY);
    EXPECT_STREQ(qstr_str(ctx.constants.qstr_table[0]), "");
}

TEST_F(LoadTest, HeaderChecks) {
    // In the feature byte the low two bits are the sub-version and the bits above them the
    // architecture, with 0x40 as a flag. So 0x0F is architecture 3 with sub-version 3, and 0x83 is
    // 0x83 >> 2 = 0x20 with sub-version 3. With architecture 0 the sub-version does not matter.
    // For small ints, 30 and 31 bits are accepted and 32 is refused.
    const struct {
        Bytes head;
        const char *error;
    } cases[] = {
        {{'O', 6, 0, 31}, "ValueError: Oxbow .oxb file; use Fernlight oxb-cross"},
        {{'X', 6, 0, 31}, kIncompatible},
        {{'F', 5, 0, 31}, kIncompatible},
        {{'F', 7, 0, 31}, kIncompatible},
        {{'F', 6, 0x00, 31}, ""},  // arch 0, sub-version 0
        {{'F', 6, 0x01, 31}, ""},  // a bytecode-only file: any sub-version
        {{'F', 6, 0x03, 31}, ""},
        {{'F', 6, 0x00, 30}, ""},
        {{'F', 6, 0x00, 32}, kIncompatible},
        {{'F', 6, 0x0F, 31}, "ValueError: native code in .oxb unsupported"},  // arch 3, sub 3
        {{'F', 6, 0x0C, 31}, kIncompatible},                                 // arch 3, sub 0
        {{'F', 6, 0x83, 31}, "ValueError: native code in .oxb unsupported"},  // arch 0x20
        {{'F', 6, 0x40, 31}, kIncompatible},                                 // architecture flags
        {{'F', 6, 0x43, 31}, kIncompatible},
    };
    // The rest of the file is the minimal valid one, so the verdict depends on the header alone.
    // The bytes are cast to int in the message because they would otherwise print as characters.
    for (const auto &c : cases) {
        EXPECT_EQ(load_error(minimal_file(c.head)), c.error)
            << std::hex << int(c.head[0]) << " " << int(c.head[1]) << " " << int(c.head[2]) << " " << int(c.head[3]);
    }
}

TEST_F(LoadTest, QstrEntriesNameStaticQstrsOrCarryText) {
    ox_module_context_t ctx;
    ox_compiled_module_t cm;
    // The first two entries are written by hand to pin the encoding independently of the helpers:
    // 0x03 is 1 << 1 | 1, static number 1, and 0x06 is 3 << 1, three bytes of text. The last
    // static number is included as the upper edge of what may be named, and empty text as the
    // shortest entry that carries text.
    Bytes data = file({{0x03}, {0x06, 'a', 'b', 'c', 0x00}, static_qstr(OX_QSTR_LAST_STATIC), text_qstr("")},
                      {}, simple_rc());
    ASSERT_EQ(load(data, &cm, &ctx), OX_OBJ_NULL);
    EXPECT_EQ(ctx.constants.qstr_table[0], 1u);
    EXPECT_EQ(ctx.constants.qstr_table[1], qstr_from_str("abc"));
    EXPECT_EQ(ctx.constants.qstr_table[2], OX_QSTR_zip);
    EXPECT_STREQ(qstr_str(ctx.constants.qstr_table[2]), "zip");
    EXPECT_STREQ(qstr_str(ctx.constants.qstr_table[3]), "");
}

TEST_F(LoadTest, MalformedQstrEntriesAreRefused) {
    // The length limit is tested from both sides: text of exactly QSTR_MAX_LEN bytes loads, and
    // one byte more is refused. In the UTF-8 case 0xc3 opens a two-byte sequence, but 0x28 is not
    // a continuation byte.
    const std::string longest(QSTR_MAX_LEN, 'q');
    const struct {
        const char *name;
        Bytes entry;
        const char *error;
    } cases[] = {
        {"static 166 (beyond zip)", static_qstr(OX_QSTR_LAST_STATIC + 1), kIncompatible},
        {"static 216 (pool, not shared)", static_qstr(216), kIncompatible},
        {"huge static number", static_qstr(0x7fffffff), kIncompatible},
        {"no terminating zero", {0x06, 'a', 'b', 'c', 'd'}, kIncompatible},
        {"invalid UTF-8", {0x04, 0xc3, 0x28, 0x00}, kIncompatible},
        {"longest text", text_qstr(longest), ""},
        {"too long", text_qstr(longest + "q"), kIncompatible},
    };
    for (const auto &c : cases) {
        // The broken entry comes second, after a valid one that the block uses as its name. A
        // refusal thus comes from the entry itself and not from a missing name.
        EXPECT_EQ(load_error(file({static_qstr(1), c.entry}, {}, simple_rc())), c.error) << c.name;
    }
}

Bytes obj(std::initializer_list<byte> b) { return Bytes(b); }

Bytes text_obj(byte type, const std::string &s, bool zero = true) {
    Bytes v;
    put_text_obj(&v, type, s, zero);
    return v;
}

TEST_F(LoadTest, ConstantsOfEveryKind) {
    // A tuple is its type, an item count and then the items written in place, so tuples nest
    // without any lengths in bytes. This one holds the str 'ab' and an inner tuple of None and the
    // int 1. The outer count of 2 covers the inner tuple as a single item.
    Bytes tuple = {OX_PERSISTENT_OBJ_TUPLE, 2};
    Bytes str_ab = text_obj(OX_PERSISTENT_OBJ_STR, "ab");
    tuple.insert(tuple.end(), str_ab.begin(), str_ab.end());
    tuple.insert(tuple.end(), {OX_PERSISTENT_OBJ_TUPLE, 2, OX_PERSISTENT_OBJ_NONE});
    Bytes one = text_obj(OX_PERSISTENT_OBJ_INT, "1", false);
    tuple.insert(tuple.end(), one.begin(), one.end());
    const std::vector<Bytes> objs = {
        obj({OX_PERSISTENT_OBJ_NONE}),
        obj({OX_PERSISTENT_OBJ_FALSE}),
        obj({OX_PERSISTENT_OBJ_TRUE}),
        obj({OX_PERSISTENT_OBJ_ELLIPSIS}),
        text_obj(OX_PERSISTENT_OBJ_STR, "h\xc3\xa9llo"),
        text_obj(OX_PERSISTENT_OBJ_BYTES, std::string("a\0b", 3)),
        text_obj(OX_PERSISTENT_OBJ_BYTES, ""),
        text_obj(OX_PERSISTENT_OBJ_INT, "123456789012345678901234567890", false),
        text_obj(OX_PERSISTENT_OBJ_INT, "-42", false),
        text_obj(OX_PERSISTENT_OBJ_FLOAT, "1.5", false),
        text_obj(OX_PERSISTENT_OBJ_COMPLEX, "2j", false),
        tuple,
        obj({OX_PERSISTENT_OBJ_TUPLE, 0}),
    };
    ox_module_context_t ctx;
    ox_compiled_module_t cm;
    ASSERT_EQ(load(file({static_qstr(1)}, objs, simple_rc()), &cm, &ctx), OX_OBJ_NULL);
    // Objects keep the order of the file, so index i here is entry i of objs. None, the booleans,
    // Ellipsis, empty bytes and the empty tuple are compared by identity with the shared
    // constants, the rest by value or repr. The thirty-digit int must not come back as a small
    // int, while -42 must.
    const ox_obj_t *t = ctx.constants.obj_table;
    EXPECT_EQ(t[0], ox_const_none);
    EXPECT_EQ(t[1], ox_const_false);
    EXPECT_EQ(t[2], ox_const_true);
    EXPECT_EQ(t[3], ox_const_ellipsis);
    EXPECT_EQ(oxtest::repr(t[4]), "'h\xc3\xa9llo'");
    EXPECT_EQ(oxtest::repr(t[5]), "b'a\\x00b'");
    EXPECT_EQ(t[6], ox_const_empty_bytes);
    EXPECT_FALSE(ox_obj_is_small_int(t[7]));
    EXPECT_EQ(oxtest::repr(t[7]), "123456789012345678901234567890");
    EXPECT_EQ(t[8], oxtest::small(-42));
    EXPECT_EQ(oxtest::repr(t[9]), "1.5");
    EXPECT_EQ(oxtest::repr(t[10]), "2j");
    EXPECT_EQ(oxtest::repr(t[11]), "('ab', (None, 1))");
    EXPECT_EQ(t[12], ox_const_empty_tuple);
}

TEST_F(LoadTest, MalformedConstantsAreRefused) {
    // The multi-byte lengths aim at 32-bit arithmetic. The groups 0x8f 0xff 0xff 0xff 0x7f decode
    // to 0xffffffff, where adding one for the terminating zero wraps to 0 and multiplying by an
    // item size overflows. Starting with 0x87 gives 0x7fffffff, which does not wrap but is far
    // more than the file holds.
    const struct {
        const char *name;
        Bytes entry;
        const char *error;
    } cases[] = {
        {"type 0 (native function table)", obj({0}), kIncompatible},
        {"type 11", obj({11}), kIncompatible},
        {"type 255", obj({255}), kIncompatible},
        {"str without its zero", text_obj(OX_PERSISTENT_OBJ_STR, "ab", false), kIncompatible},
        {"str with invalid UTF-8", text_obj(OX_PERSISTENT_OBJ_STR, "\xff"), kIncompatible},
        {"empty bytes without its zero", obj({OX_PERSISTENT_OBJ_BYTES, 0, 1}), kIncompatible},
        {"int that is not decimal text", text_obj(OX_PERSISTENT_OBJ_INT, "0x10", false), kIncompatible},
        {"int of a sign alone", text_obj(OX_PERSISTENT_OBJ_INT, "-", false), kIncompatible},
        {"int of no text", text_obj(OX_PERSISTENT_OBJ_INT, "", false), kIncompatible},
        {"tuple holding a bad item", obj({OX_PERSISTENT_OBJ_TUPLE, 1, 12}), kIncompatible},
        {"tuple count whose size overflows", obj({OX_PERSISTENT_OBJ_TUPLE, 0x8f, 0xff, 0xff, 0xff, 0x7f}),
         kIncompatible},
        {"str length of all ones", obj({OX_PERSISTENT_OBJ_STR, 0x8f, 0xff, 0xff, 0xff, 0x7f}), kIncompatible},
        {"str longer than the file", obj({OX_PERSISTENT_OBJ_STR, 0x87, 0xff, 0xff, 0xff, 0x7f, 'a'}),
         kIncompatible},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(load_error(file({static_qstr(1)}, {c.entry}, simple_rc())), c.error) << c.name;
    }
    // Text that is not a number raises the number parser's ValueError.
    std::string err = load_error(file({static_qstr(1)}, {text_obj(OX_PERSISTENT_OBJ_FLOAT, "1.5x", false)},
                                      simple_rc()));
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    // It fixes the exception type and leaves the parser's wording open.
    EXPECT_EQ(err.rfind("ValueError: ", 0), 0u) << err;
}

TEST_F(LoadTest, RawCodeTreeWithChildrenAndFlags) {
    // Parent: MAKE_FUNCTION 0, MAKE_FUNCTION 1, pop both, return None.
    Block parent;
    // Both new functions are on the stack at once before the two pops, so the parent needs two
    // slots.
    parent.n_state = 2;
    parent.name = 1;
    parent.code = {OX_BC_MAKE_FUNCTION, 0x00, OX_BC_MAKE_FUNCTION, 0x01, OX_BC_POP_TOP, OX_BC_POP_TOP,
                   OX_BC_LOAD_CONST_NONE, OX_BC_RETURN_VALUE};
    Block gen;
    // These two flags together show up as flags=0x11 in the disassembly below, and the loader must
    // turn them into the is_generator and is_async fields.
    gen.scope_flags = OX_SCOPE_FLAG_GENERATOR | OX_SCOPE_FLAG_ASYNC;
    gen.name = 2;
    Block plain;
    plain.name = 2;
    // Two parameters take two slots and the returned None takes the third. The argument indices 1
    // and 2 name entries "f" and "g" of the qstr table, which is why the disassembly shows
    // args=(f,g).
    plain.n_state = 3;
    plain.n_pos = 2;
    plain.n_def = 1;
    plain.args = {1, 2};
    RawCode rc = simple_rc(parent);
    rc.children = {simple_rc(gen), simple_rc(plain)};
    ox_module_context_t ctx;
    ox_compiled_module_t cm;
    ASSERT_EQ(load(file({static_qstr(1), text_qstr("f"), text_qstr("g")}, {}, rc), &cm, &ctx), OX_OBJ_NULL);
    ASSERT_NE(cm.rc->children, nullptr);
    const ox_raw_code_t *c0 = cm.rc->children[0];
    const ox_raw_code_t *c1 = cm.rc->children[1];
    EXPECT_EQ(c0->kind, OX_CODE_BYTECODE);
    EXPECT_TRUE(c0->is_generator);
    EXPECT_TRUE(c0->is_async);
    EXPECT_FALSE(c1->is_generator);
    EXPECT_EQ(c0->children, nullptr);
    EXPECT_EQ(oxtest::disassemble(cm.rc, ctx.constants),
              "prelude name=f n_state=2 n_exc_stack=0 flags=0x00 pos=0 kwonly=0 defpos=0 args=() cells=() lines=()\n"
              "MAKE_FUNCTION child=0\n"
              "MAKE_FUNCTION child=1\n"
              "POP_TOP\n"
              "POP_TOP\n"
              "LOAD_CONST_NONE\n"
              "RETURN_VALUE\n"
              "child 0:\n"
              "  prelude name=g n_state=1 n_exc_stack=0 flags=0x11 pos=0 kwonly=0 defpos=0 args=() cells=() "
              "lines=()\n"
              "  LOAD_CONST_NONE\n"
              "  RETURN_VALUE\n"
              "child 1:\n"
              "  prelude name=g n_state=3 n_exc_stack=0 flags=0x00 pos=2 kwonly=0 defpos=1 args=(f,g) cells=() "
              "lines=()\n"
              "  LOAD_CONST_NONE\n"
              "  RETURN_VALUE\n");
}

TEST_F(LoadTest, OnlyBytecodeRawCodesAreAccepted) {
    // The kind has two bits, so 1 to 3 are all the values other than bytecode. The block itself
    // stays valid, which leaves the kind as the one reason to refuse.
    for (unsigned kind = 1; kind <= 3; ++kind) {
        RawCode rc = simple_rc();
        rc.kind = kind;
        EXPECT_EQ(load_error(file({static_qstr(1)}, {}, rc)), kIncompatible) << kind;
    }
    // A child may not be native either.
    Block make_fun;
    // A valid parent that makes and returns its child, so that the loader has to reach the child's
    // own kind before it can refuse the file.
    make_fun.code = {OX_BC_MAKE_FUNCTION, 0, OX_BC_RETURN_VALUE};
    RawCode parent = simple_rc(make_fun);
    RawCode child = simple_rc();
    child.kind = 1;
    parent.children = {child};
    EXPECT_EQ(load_error(file({static_qstr(1)}, {}, parent)), kIncompatible);
}

TEST_F(LoadTest, EveryTruncationIsRefused) {
    // The file has something of each sort to cut through: a static and a text qstr, a str
    // constant, line data, instructions with operands and a child. The parent holds two values at
    // its deepest point, the constant and the function.
    Block parent;
    parent.n_state = 2;
    parent.lines = {0x22};
    parent.code = {OX_BC_LOAD_CONST_OBJ, 0x00, OX_BC_MAKE_FUNCTION, 0x00, OX_BC_POP_TOP, OX_BC_RETURN_VALUE};
    RawCode rc = simple_rc(parent);
    rc.children = {simple_rc()};
    Bytes data = file({static_qstr(1), text_qstr("abc")}, {text_obj(OX_PERSISTENT_OBJ_STR, "xyz")}, rc);
    // The whole file has to load first, otherwise the refusals in the loop would say nothing about
    // truncation.
    ASSERT_EQ(load_error(data), "");
    // Runs from the empty file up to one byte short of the whole. Each prefix is copied into its
    // own vector, so the reader's end is the real end of the data.
    for (size_t len = 0; len < data.size(); ++len) {
        EXPECT_EQ(load_error(Bytes(data.begin(), data.begin() + len)), kIncompatible) << len;
    }
}

TEST_F(LoadTest, LengthsThatOverflowAreRefused) {
    // Writes a file that stops after the two counts. With four-byte objects, 0x40000000 of them
    // take 2^32 bytes, which wraps to 0 in 32 bits, whereas 0x3fffffff of them take 0xfffffffc and
    // fit. The last case therefore fails on adding the two tables together.
    auto counts = [](uint64_t n_qstr, uint64_t n_obj) {
        Bytes out = header();
        put_uint(&out, n_qstr);
        put_uint(&out, n_obj);
        return out;
    };
    EXPECT_EQ(load_error(counts(uint64_t{1} << 32, 0)), kIncompatible);   // more than 32 bits
    EXPECT_EQ(load_error(counts(0x7fffffff, 0)), kIncompatible);          // table bytes overflow
    EXPECT_EQ(load_error(counts(1, 0x40000000)), kIncompatible);          // object bytes overflow
    EXPECT_EQ(load_error(counts(0x3fffffff, 0x3fffffff)), kIncompatible);  // the sum overflows
    // A code length that the file does not back up is a truncation.
    Bytes data = header();
    put_uint(&data, 1);
    put_uint(&data, 0);
    put_static_qstr(&data, 1);
    // The value 0x1fffffff << 3 is 0xfffffff8, the largest block length that fits in 32 bits above
    // the three low bits. Five bytes follow, so the loader must meet the end of the file.
    put_uint(&data, uint64_t{0x1fffffff} << 3);
    data.insert(data.end(), {0x00, 0x02, 0x00, 0x51, 0x63});
    EXPECT_EQ(load_error(data), kIncompatible);
}

// ---- Code block checks ----------------------------------------------------------------

struct VerifyCase {
    const char *name;
    Block block;
    bool ok;
};

// Blocks loaded in a file with 2 qstrs, 1 constant and 1 child.
Block blk(Bytes code, size_t n_state = 2) {
    // With two qstrs, one constant and one child in the file, the valid indices are 0 and 1 for
    // qstrs and 0 for the others. The operand cases below step just past these limits.
    Block b;
    b.n_state = n_state;
    b.code = std::move(code);
    return b;
}

TEST_F(LoadTest, CodeBlocksAreCheckedBeforeTheyCanRun) {
    // Three parameters in a state of two slots.
    Block args_beyond_state = blk({0x51, 0x63}, 2);
    args_beyond_state.n_pos = 3;
    args_beyond_state.args = {1, 1, 1};
    // The two parameters fit exactly, but the star parameter takes a slot of its own, so three are
    // needed and two exist.
    Block star_beyond_state = blk({0x51, 0x63}, 2);
    star_beyond_state.n_pos = 2;
    star_beyond_state.args = {1, 1};
    star_beyond_state.scope_flags = OX_SCOPE_FLAG_VARARGS;
    // Starts as a copy of the refused star block. Dropping the flag and adding a slot turns it
    // into the valid counterpart, with the state exactly full.
    Block args_fill_state = star_beyond_state;
    args_fill_state.scope_flags = 0;
    args_fill_state.n_state = 3;  // two parameters and the returned value
    Block defaults_beyond_pos = blk({0x51, 0x63});
    defaults_beyond_pos.n_def = 1;
    Block name_beyond = blk({0x51, 0x63});
    name_beyond.name = 2;
    Block arg_name_beyond = blk({0x51, 0x63});
    arg_name_beyond.n_pos = 1;
    arg_name_beyond.args = {2};
    Block cell_beyond = blk({0x51, 0x63});
    cell_beyond.cells = {2};
    Block cell_ok = blk({0x51, 0x63}, 3);
    cell_ok.cells = {1};
    // The real block has one byte of info, the name, and two bytes of code. Claiming ten bytes of
    // info puts the start of the code beyond the end of the block.
    Block info_beyond = blk({0x51, 0x63});
    info_beyond.force_n_info = 10;
    Block cells_beyond = blk({0x51, 0x63});
    cells_beyond.force_n_cell = 5;
    // An empty code with n_state 1 acts as a marker that the loop below looks for. The case "no
    // instructions" is also empty, but blk gives it two slots, so it keeps its normally built
    // block.
    Block sig_runs_off;
    sig_runs_off.n_state = 1;
    sig_runs_off.code = {};
    const VerifyCase cases[] = {
        {"valid", blk({0x51, 0x63}), true},
        {"cell within the state", cell_ok, true},
        {"parameters and a value filling the state", args_fill_state, true},
        {"backward jump to the start", blk({0x51, 0x59, 0x42, 0x3c}), true},
        {"unwind jump", blk({0x40, 0x3e, 0x00}), true},
        {"every operand in range", blk({0x11, 0x01, 0x23, 0x00, 0x32, 0x00, 0xb1, 0xc1, 0x24, 0x01, 0x22, 0x83,
                                        0xff, 0xff, 0xff, 0x7f, 0x59, 0x59, 0x59, 0x59, 0x63},
                                      7),
         true},
        {"no instructions", blk({}), false},
        {"falls off the end", blk({0x51}), false},
        {"falls off after a conditional jump", blk({0x51, 0x44, 0x40}), false},
        {"qstr operand beyond the table", blk({0x11, 0x02, 0x63}), false},
        {"qstr operand wider than a word", blk({0x11, 0x8f, 0xff, 0xff, 0xff, 0xff, 0x7f, 0x63}), false},
        {"constant beyond the table", blk({0x23, 0x01, 0x63}), false},
        {"child beyond the children", blk({0x32, 0x01, 0x63}), false},
        {"closure child beyond the children", blk({0x20, 0x01, 0x00, 0x63}), false},
        {"fast slot beyond the state", blk({0x24, 0x02, 0x63}), false},
        {"one-byte load beyond the state", blk({0xb2, 0x63}), false},
        {"one-byte store beyond the state", blk({0x51, 0xc2, 0x51, 0x63}), false},
        {"deref slot beyond the state", blk({0x25, 0x05, 0x63}), false},
        {"delete slot beyond the state", blk({0x28, 0x02, 0x51, 0x63}), false},
        {"small int beyond the range", blk({0x22, 0x84, 0x80, 0x80, 0x80, 0x00, 0x63}), false},
        {"small int of six groups", blk({0x22, 0x80, 0x80, 0x80, 0x80, 0x80, 0x00, 0x63}), false},
        {"operand cut off", blk({0x51, 0x63, 0x11}), false},
        {"jump offset cut off", blk({0x51, 0x63, 0x42, 0x80}), false},
        {"closure byte cut off", blk({0x51, 0x63, 0x20, 0x00}), false},
        {"jump beyond the end", blk({0x42, 0x7f}), false},
        {"jump to the end", blk({0x42, 0x40}), false},
        {"jump before the start", blk({0x42, 0x00}), false},
        {"jump into an operand", blk({0x42, 0x41, 0x11, 0x01, 0x63}), false},
        {"long jump beyond the end", blk({0x42, 0xff, 0xff}), false},
        {"setup handler beyond the end", blk({0x48, 0x10, 0x51, 0x63}), false},
        {"opcode 0x00", blk({0x00, 0x63}), false},
        {"opcode 0x41", blk({0x41, 0x00, 0x63}), false},
        {"opcode 0x60", blk({0x60, 0x63}), false},
        {"opcode 0xd4", blk({0xd4, 0x63}), false},
        {"opcode 0xfa", blk({0xfa, 0x63}), false},
        {"opcode 0xff", blk({0xff, 0x63}), false},
        {"parameters beyond the state", args_beyond_state, false},
        {"star parameter beyond the state", star_beyond_state, false},
        {"defaults beyond the positional parameters", defaults_beyond_pos, false},
        {"name beyond the qstr table", name_beyond, false},
        {"parameter name beyond the qstr table", arg_name_beyond, false},
        {"cell slot beyond the state", cell_beyond, false},
        {"info beyond the block", info_beyond, false},
        {"cells beyond the block", cells_beyond, false},
        {"signature running off the block", sig_runs_off, false},
    };
    for (const VerifyCase &c : cases) {
        RawCode rc = simple_rc(c.block);
        if (c.block.code.empty() && c.block.n_state == 1) {
            rc.block = {0x80};  // a signature byte that promises more
        }
        rc.children = {simple_rc()};
        // These tables must match the counts handed to ox_raw_code_verify below: two qstrs, one
        // object and one child. If one changes without the other, the two verdicts no longer
        // concern the same limits.
        Bytes data = file({static_qstr(1), text_qstr("x")}, {obj({OX_PERSISTENT_OBJ_NONE})}, rc);
        EXPECT_EQ(load_error(data), c.ok ? "" : kIncompatible) << c.name;
        // The same verdict straight from the checker.
        EXPECT_EQ(ox_raw_code_verify(rc.block.data(), rc.block.size(), 2, 1, 1), c.ok) << c.name;
    }
}

// What running a block does: stack depth, value kinds, blocks, cells,
// iterators, yields. Each refused block could otherwise overrun its code
// state, hand the interpreter a value of the wrong kind, or assert.
Block with(Block b, std::function<void(Block &)> f) {
    // The block arrives by value, so the change applies to a copy, which is then returned. This
    // lets a case adjust one field inside the table's initialiser.
    f(b);
    return b;
}

TEST_F(LoadTest, WhatCodeDoesToTheInterpreterIsChecked) {
    // Each helper returns a function that sets one field. The inner lambda captures the value by
    // copy because the parameter is gone by the time the function is called.
    auto cells = [](Bytes c) { return [c](Block &b) { b.cells = c; }; };
    auto flags = [](size_t f) { return [f](Block &b) { b.scope_flags = f; }; };
    auto exc = [](size_t n) { return [n](Block &b) { b.n_exc_stack = n; }; };
    // Many cases come in pairs that differ in one respect, so that the refusal can be pinned to
    // it. The deref pair has the same code and differs in whether slot 0 is listed as a cell, and
    // the two "with" cases differ in having three or four slots. When adding a refusal, add the
    // nearest accepted form as well.
    const VerifyCase cases[] = {
        {"stack beyond the state", blk({0x51, 0x51, 0x59, 0x63}, 1), false},
        {"stack into the locals", blk({0x51, 0xc0, 0x51, 0x51, 0x59, 0x63}, 2), false},
        {"stack and locals fit", blk({0x51, 0xc0, 0x51, 0x63}, 2), true},
        {"pop from an empty stack", blk({0x59, 0x51, 0x63}), false},
        {"return with nothing to return", blk({0x63}), false},
        {"return of null", blk({0x53, 0x63}), false},
        {"yield outside a generator", blk({0x51, 0x67, 0x63}), false},
        {"yield in a generator", with(blk({0x51, 0x67, 0x63}), flags(OX_SCOPE_FLAG_GENERATOR)), true},
        {"deref of a slot that holds no cell", blk({0x25, 0x00, 0x63}), false},
        {"deref of a cell made at entry", with(blk({0x25, 0x00, 0x63}), cells({0})), true},
        {"store over a cell", with(blk({0x51, 0xc0, 0x51, 0x63}), cells({0})), false},
        {"delete of a cell", with(blk({0x28, 0x00, 0x51, 0x63}), cells({0})), false},
        {"closure over a value that is no cell", blk({0x51, 0x20, 0x00, 0x01, 0x63}), false},
        {"closure over a cell", with(blk({0xb0, 0x20, 0x00, 0x01, 0x63}), cells({0})), true},
        {"attribute of null", blk({0x53, 0x13, 0x01, 0x63}), false},
        {"store into what is no dict", blk({0x51, 0x51, 0x51, 0x62, 0x63}), false},
        {"store into a new dict", blk({0x2c, 0x00, 0x51, 0x51, 0x62, 0x63}, 3), true},
        {"append to what is no list", blk({0x51, 0x51, 0x2f, 0x04, 0x63}), false},
        {"append to a new list", blk({0x2b, 0x00, 0x51, 0x2f, 0x04, 0x63}), true},
        {"keyword name that is no str", blk({0x51, 0x85, 0x51, 0x34, 0x82, 0x00, 0x63}, 3), false},
        {"keyword name from the qstr table", blk({0x51, 0x10, 0x01, 0x51, 0x34, 0x82, 0x00, 0x63}, 3), true},
        {"slice of five", blk({0x51, 0x51, 0x2e, 0x05, 0x63}), false},
        {"for over four values", blk({0x51, 0x51, 0x51, 0x51, 0x4b, 0x01, 0x63, 0x51, 0x63}, 5), false},
        {"for over an iterator", blk({0x51, 0x5f, 0x4b, 0x03, 0x59, 0x42, 0x3b, 0x51, 0x63}, 5), true},
        {"iterator slots moved", blk({0x51, 0x5f, 0x4b, 0x04, 0x5a, 0x59, 0x42, 0x3a, 0x51, 0x63}, 5), false},
        {"iterator slot used as an object", blk({0x51, 0x5f, 0x63}, 4), false},
        {"end of finally with no block", blk({0x51, 0x5d, 0x51, 0x63}), false},
        {"pop-except jump with no block", blk({0x4a, 0x00, 0x51, 0x63}), false},
        {"more blocks than the prelude says", blk({0x48, 0x00, 0x51, 0x63}), false},
        {"finally over None", with(blk({0x49, 0x01, 0x51, 0x5d, 0x51, 0x63}), exc(1)), true},
        {"finally over a small int", with(blk({0x49, 0x01, 0x85, 0x5d, 0x51, 0x63}), exc(1)), false},
        {"handler that pops below its block", with(blk({0x51, 0x48, 0x02, 0x59, 0x59, 0x51, 0x63}), exc(1)), false},
        // SETUP_WITH loads __enter__ as a pair above the __exit__ pair.
        {"with whose __enter__ pair has no room", with(blk({0x51, 0x47, 0x02, 0x59, 0x51, 0x5c, 0x5d, 0x51, 0x63}, 3), exc(1)), false},
        {"with and room for its __enter__ pair", with(blk({0x51, 0x47, 0x02, 0x59, 0x51, 0x5c, 0x5d, 0x51, 0x63}, 4), exc(1)), true},
        {"return through a finally", with(blk({0x49, 0x02, 0x51, 0x63, 0x5d, 0x51, 0x63}, 3), exc(1)), true},
    };
    for (const VerifyCase &c : cases) {
        RawCode rc = simple_rc(c.block);
        // One child is attached to each case, whether or not its code makes a function. Blocks
        // that do make one need it, and for the others it changes nothing that is being tested.
        rc.children = {simple_rc()};
        Bytes data = file({static_qstr(1), text_qstr("x")}, {obj({OX_PERSISTENT_OBJ_NONE})}, rc);
        EXPECT_EQ(load_error(data), c.ok ? "" : kIncompatible) << c.name;
    }
}

TEST_F(LoadTest, AChildIsCheckedAsItsParentMakesIt) {
    // The child reads the cell of its free variable (slot 0).
    Block child;
    // The one positional parameter sits in slot 0, and the code reads that slot as a cell. Whether
    // this is valid cannot be told from the child alone: a closure over one cell puts a cell
    // there, while a plain call puts an ordinary argument there.
    child.n_state = 2;
    child.n_pos = 1;
    child.args = {1};
    child.code = {0x25, 0x00, 0x63};
    Block as_function = blk({0x32, 0x00, 0x63});
    Block as_closure = with(blk({0xb0, 0x20, 0x00, 0x01, 0x63}), [](Block &b) { b.cells = {0}; });
    // One parent that makes the same child in both ways. The child must suit each of its makers,
    // so the plain one is enough to have the file refused.
    Block as_both = with(blk({0xb0, 0x20, 0x00, 0x01, 0x59, 0x32, 0x00, 0x63}), [](Block &b) { b.cells = {0}; });
    const struct {
        const char *name;
        Block parent;
        bool ok;
    } cases[] = {
        {"as a function", as_function, false},
        {"as a closure over one cell", as_closure, true},
        {"as both", as_both, false},
    };
    for (const auto &c : cases) {
        RawCode rc = simple_rc(c.parent);
        rc.children = {simple_rc(child)};
        Bytes data = file({static_qstr(1), text_qstr("x")}, {}, rc);
        EXPECT_EQ(load_error(data), c.ok ? "" : kIncompatible) << c.name;
    }
    // The module's own code has no maker that passes cells.
    EXPECT_EQ(load_error(file({static_qstr(1), text_qstr("x")}, {}, simple_rc(child))), kIncompatible);
}

// ---- Emitter output through a file ------------------------------------------------------

// The code block of rc as its exact bytes (prelude and instructions).
Bytes emitted_block(const ox_raw_code_t *rc) {
    // The prelude runs from the start of the code up to the first opcode, which decoding finds,
    // and the helper supplies the instructions after it. Joining the two gives the whole block.
    // The same function is used before and after loading, so the results can be compared byte for
    // byte.
    ox_bc_prelude_t p;
    ox_bc_prelude_decode(rc->fun_data, &p);
    Bytes ins = oxtest::instruction_bytes(rc);
    Bytes out(rc->fun_data, p.opcodes);
    out.insert(out.end(), ins.begin(), ins.end());
    return out;
}

TEST_F(LoadTest, EmitterOutputPassesTheChecksAndLoadsUnchanged) {
    oxtest::EmitUnit u;
    oxtest::emit_unit_init(&u);
    // The child is emitted before the module, so its raw code exists when the module's closure
    // instruction refers to it. Both go through the same unit and so share one qstr table and one
    // object list.
    oxtest::FakeScope child;
    oxtest::fake_scope_init(&child, SCOPE_FUNCTION, "inner", 20);
    child.s.num_pos_args = 1;
    oxtest::fake_scope_add_id(&child, "x", ID_INFO_KIND_FREE, 0, 0);
    // The cell takes the last of the twenty slots. The plain store below uses slot 18, since
    // storing over a cell's slot would be refused.
    oxtest::fake_scope_add_id(&child, "c", ID_INFO_KIND_CELL, 0, 19);
    oxtest::emit_scope(&u, &child.s, [&](emit_t *e) {
        ox_emit_bc_set_source_line(e, 3);
        ox_emit_bc_load_local(e, qstr_from_str("x"), 0, OX_EMIT_IDOP_LOCAL_DEREF);
        ox_emit_bc_store_local(e, qstr_from_str("y"), 18, OX_EMIT_IDOP_LOCAL_FAST);
        // Label 0 is placed before the yield and jumped to after it, which puts a backward jump
        // into the emitted code.
        ox_emit_bc_label_assign(e, 0);
        ox_emit_bc_load_const_small_int(e, -1000);
        ox_emit_bc_yield(e, OX_EMIT_YIELD_VALUE);
        ox_emit_bc_pop_jump_if(e, true, 0);
        // Negative zero is the one constant object in the unit, and its sign must survive being
        // written as the text "-0.0" and parsed again.
        ox_emit_bc_load_const_obj(e, ox_obj_new_float(-0.0f));
        ox_emit_bc_return_value(e);
    });
    oxtest::FakeScope top;
    oxtest::fake_scope_init(&top, SCOPE_MODULE, "<module>", 1);
    oxtest::fake_scope_add_id(&top, "v", ID_INFO_KIND_CELL, 0, 0);  // the cell the closure closes over
    // Set by hand, since no compiler pass has worked out the depth here. With zero, the block set
    // up below would exceed what the prelude declares and the code would be refused.
    top.s.exc_stack_size = 1;  // the except block
    oxtest::emit_scope(&u, &top.s, [&](emit_t *e) {
        ox_emit_bc_set_source_line(e, 2);
        // Label 1 is the handler and label 2 the code after it. The normal path stores the closure
        // and jumps to 2, while the handler drops the exception and jumps to 2 as well, so both
        // arrive with the block removed.
        ox_emit_bc_setup_block(e, 1, OX_EMIT_SETUP_BLOCK_EXCEPT);
        ox_emit_bc_load_local(e, qstr_from_str("v"), 0, OX_EMIT_IDOP_LOCAL_FAST);
        ox_emit_bc_make_closure(e, &child.s, 1, 0, 0);
        ox_emit_bc_store_global(e, qstr_from_str("inner"), OX_EMIT_IDOP_GLOBAL_NAME);
        ox_emit_bc_pop_except_jump(e, 2);
        ox_emit_bc_label_assign(e, 1);
        ox_emit_bc_start_except_handler(e);
        ox_emit_bc_pop_top(e);
        ox_emit_bc_pop_except_jump(e, 2);
        ox_emit_bc_end_except_handler(e);
        ox_emit_bc_label_assign(e, 2);
        ox_emit_bc_load_const_str(e, qstr_from_str("done"));
        ox_emit_bc_return_value(e);
    });
    ox_module_constants_t consts = oxtest::emit_unit_constants(&u);
    size_t n_qstr = u.ec.qstr_map.used;
    size_t n_obj;
    ox_obj_t *items;
    ox_obj_list_get(u.ec.const_obj_list, &n_obj, &items);

    RawCode rc;
    rc.block = emitted_block(top.s.raw_code);
    RawCode inner;
    inner.block = emitted_block(child.s.raw_code);
    rc.children = {inner};
    EXPECT_TRUE(ox_raw_code_verify(rc.block.data(), rc.block.size(), n_qstr, n_obj, 1));
    // The inner code reads a free variable: it passes only as a closure.
    ox_bc_verify_tables_t tables = {consts.qstr_table, n_qstr, items, n_obj};
    // The fourth argument is the number of cells the maker passes: with 1 the inner block is
    // accepted, with 0 it is refused. The block is identical in both calls.
    EXPECT_TRUE(ox_bc_verify(inner.block.data(), inner.block.size(), &tables, 1, 0, nullptr));
    EXPECT_FALSE(ox_bc_verify(inner.block.data(), inner.block.size(), &tables, 0, 0, nullptr));

    std::vector<Bytes> qstrs;
    // The entries keep the emitter's order, because the operands in the code are positions in this
    // table. All are written as text, including those that have a static number.
    for (size_t i = 0; i < n_qstr; ++i) {
        qstrs.push_back(text_qstr(qstr_str(consts.qstr_table[i])));
    }
    std::vector<Bytes> objs = {text_obj(OX_PERSISTENT_OBJ_FLOAT, "-0.0", false)};
    // The object list above is written by hand with a single entry, so it is right only while the
    // emitter has collected exactly one object.
    ASSERT_EQ(n_obj, 1u);
    ox_module_context_t ctx;
    ox_compiled_module_t cm;
    ASSERT_EQ(load(file(qstrs, objs, rc), &cm, &ctx), OX_OBJ_NULL);
    // Equal bytes show that loading rewrote nothing in the blocks. The disassembly below resolves
    // each side through its own tables, so it also compares the names and constants behind the
    // indices.
    EXPECT_EQ(emitted_block(cm.rc), rc.block);
    EXPECT_EQ(emitted_block(cm.rc->children[0]), inner.block);
    EXPECT_TRUE(cm.rc->children[0]->is_generator);
    EXPECT_EQ(oxtest::disassemble(cm.rc, ctx.constants), oxtest::disassemble(top.s.raw_code, consts));
}

// ---- Running loaded code -----------------------------------------------------------------

TEST_F(LoadTest, LoadedCodeRunsWithTheFileTables) {
    // def f(a): return a + 40 + len("xy") ... as bytecode: the argument, a
    // constant from the object table, a name from the qstr table.
    Block b;
    b.n_state = 4;  // one local, three values
    b.n_pos = 1;
    b.name = 1;
    b.args = {2};
    // With a = 2 the first addition gives 42, len('xy') gives 2 and the second addition gives 44.
    // The stack is deepest just before the call, holding 42, the function and its argument, which
    // with the one local makes the four slots. The operands 3 and 4 are the positions of "len" and
    // "xy" in the file's qstr table.
    b.code = {0xb0,                                     // LOAD_FAST_MULTI 0 (a)
              OX_BC_LOAD_CONST_OBJ, 0x00,               // 40
              0xd7 + OX_BINARY_OP_ADD,                  //
              OX_BC_LOAD_GLOBAL, 0x03,                  // len
              OX_BC_LOAD_CONST_STRING, 0x04,            // 'xy'
              OX_BC_CALL_FUNCTION, 0x01,                // len('xy')
              0xd7 + OX_BINARY_OP_ADD, OX_BC_RETURN_VALUE};
    Bytes data = file({static_qstr(1), text_qstr("f"), text_qstr("a"), text_qstr("len"), text_qstr("xy")},
                      {text_obj(OX_PERSISTENT_OBJ_INT, "40", false)}, simple_rc(b));
    // This context is allocated from the VM's heap and not on the stack as in the other tests,
    // because here a function is made from it and run.
    auto *ctx = static_cast<ox_module_context_t *>(m_malloc0(sizeof(ox_module_context_t)));
    ox_compiled_module_t cm;
    memset(ctx, 0, sizeof(*ctx));
    cm.context = ctx;
    TestReader tr = {data.data(), data.data() + data.size(), 0};
    ox_reader_t reader = {&tr, test_readbyte, test_close};
    ox_obj_t exc = oxtest::catch_raise([&] { ox_raw_code_load(&reader, &cm); });
    ASSERT_EQ(exc, OX_OBJ_NULL) << oxtest::exc_text(exc);
    ctx->module.base.type = &ox_type_module;
    // The module's type and globals are filled in by hand before any code runs. The dict starts
    // empty, so the lookup of len has to be answered by the builtins.
    ctx->module.globals = static_cast<ox_obj_dict_t *>(OX_OBJ_TO_PTR(ox_obj_new_dict(0)));
    ox_obj_t result = OX_OBJ_NULL;
    exc = oxtest::catch_raise([&] {
        ox_obj_t fun = ox_make_function_from_proto_fun(cm.rc, ctx, nullptr);
        ox_obj_t arg = oxtest::small(2);
        result = ox_call_function_n_kw(fun, 1, 0, &arg);
    });
    ASSERT_EQ(exc, OX_OBJ_NULL) << oxtest::exc_text(exc);
    EXPECT_EQ(result, oxtest::small(44));
}

}  // namespace

// ---- The compiler's own output ------------------------------------------------------------

namespace compiled {

// The compiled module written as a .oxb image by oxb-cross's writer and
// loaded back: "" when the loader accepts it, else why not.
std::string reload_error(const ox_compiled_module_t &cm) {
    // A refusal by the writer gets its own prefix, so a failing test shows whether writing or
    // loading went wrong. In both cases the result is non-empty, which is what the caller checks.
    std::vector<uint8_t> image;
    std::string error;
    if (!oxbcross::write_module(cm, &image, &error)) {
        return "the writer refused it: " + error;
    }
    struct Src {
        const uint8_t *p;
        const uint8_t *end;
    } src = {image.data(), image.data() + image.size()};
    // The lambdas capture nothing, which lets them convert to the plain function pointers the
    // reader holds, so their state comes in through the data pointer. Closing does nothing because
    // the image is a local vector that frees itself.
    auto readbyte = [](void *d) -> ox_uint_t {
        auto *s = static_cast<Src *>(d);
        return s->p < s->end ? *s->p++ : OX_READER_EOF;
    };
    ox_reader_t reader = {&src, readbyte, [](void *) {}};
    ox_compiled_module_t loaded;
    loaded.context = static_cast<ox_module_context_t *>(m_malloc0(sizeof(ox_module_context_t)));
    loaded.rc = nullptr;
    ox_obj_t exc = oxtest::catch_raise([&] { ox_raw_code_load(&reader, &loaded); });
    return exc == OX_OBJ_NULL ? std::string() : oxtest::exc_text(exc);
}

class CompiledScripts : public ::testing::Test {
   protected:
    // All scripts are compiled within a single test, so they share the one VM started here.
    void SetUp() override { oxtest::vm_start(8 * 1024 * 1024, 32 * 1024); }
    void TearDown() override { oxtest::vm_stop(); }
};

TEST_F(CompiledScripts, EveryBlockTheCompilerEmitsForTheTestScriptsPasses) {
    size_t n_compiled = 0;
    for (const auto &entry : std::filesystem::recursive_directory_iterator(OX_TEST_PY_DIR)) {
        if (!entry.is_regular_file() || entry.path().extension() != ".py") {
            continue;
        }
        // Opened in binary mode so that the lexer gets the file's line endings as they are,
        // without translation by the stream.
        std::ifstream in(entry.path(), std::ios::binary);
        std::string src((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::string name = entry.path().filename().string();
        ox_compiled_module_t cm;
        auto *ctx = static_cast<ox_module_context_t *>(m_malloc0(sizeof(ox_module_context_t)));
        cm.context = ctx;
        cm.rc = nullptr;
        // Lexing, parsing and compiling all run inside the catch, since a bad script may raise in
        // any of them. The source string is declared outside it and stays alive until the compile
        // is done.
        ox_obj_t exc = oxtest::catch_raise([&] {
            ox_lexer_t *lex = ox_lexer_new_from_str_len(qstr_from_str(name.c_str()), src.data(), src.size(), 0);
            ox_parse_tree_t tree = ox_parse(lex, OX_PARSE_FILE_INPUT);
            ox_compile_to_raw_code(&tree, qstr_from_str(name.c_str()), false, &cm);
        });
        if (exc != OX_OBJ_NULL) {
            continue;  // scripts that test compile errors
        }
        ++n_compiled;
        // A refusal is recorded without ending the test, so one run lists all the scripts whose
        // compiled form does not load.
        EXPECT_EQ(reload_error(cm), "") << entry.path().string() << ": the compiled form was refused";
    }
    // Guards against an empty pass: with a wrong directory, or a compiler that raises for every
    // script, the loop would check nothing and still succeed. At least 51 scripts must have
    // compiled.
    EXPECT_GT(n_compiled, 50u);
}

}  // namespace compiled
