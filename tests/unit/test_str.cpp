// The str and bytes core: interning on every creation path, constructors
// and encodings, operators, UTF-8 indexing and slicing, iteration without
// allocation, the repr/str/JSON printers and the buffer protocol.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "py/gc.h"
#include "py/objdict.h"
#include "py/objslice.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/oxprint.h"
#include "py/runtime.h"
#include "py/unicode.h"
#include "py/vstr.h"
#include "tests/unit/support/values.h"
#include "tests/unit/support/vm.h"

using namespace oxtest;

namespace {

// A heap str record whatever the interned table holds.
ox_obj_t heap_str(const char *s, size_t len) {
    // No UTF-8 check is made on this path, which ReprEscapes relies on to build a string holding a
    // code point above U+10FFFF. ox_obj_new_str would raise on the same bytes.
    return ox_obj_new_str_copy(&ox_type_str, reinterpret_cast<const byte *>(s), len);
}
// The length comes from strlen, so text with a zero byte inside would be cut short here and needs
// the form with an explicit length.
ox_obj_t heap_str(const char *s) { return heap_str(s, strlen(s)); }

// The length is dropped because callers either compare the address, to see whether two objects
// share one buffer, or read a byte at an offset they already know.
const byte *data_of(ox_obj_t o) {
    size_t len;
    return ox_obj_str_get_data_no_check(o, &len);
}

// Copies by length rather than up to the first zero, so embedded zero bytes survive and expected
// values can be compared byte for byte.
std::string text_of(ox_obj_t o) {
    size_t len;
    const byte *d = ox_obj_str_get_data_no_check(o, &len);
    return std::string(reinterpret_cast<const char *>(d), len);
}

// With the step left out it is None, so slice(small(1), small(4)) stands for the subscript 1:4.
ox_obj_t slice(ox_obj_t start, ox_obj_t stop, ox_obj_t step = ox_const_none) {
    return ox_obj_new_slice(start, stop, step);
}

// What f returns as show prints it (its repr unless told otherwise), or the
// text of the exception f raises.
template <typename F>
std::string outcome(F &&f, std::string (*show)(ox_obj_t) = repr) {
    // Stays empty when f raises, because the assignment happens after both f and show have
    // returned. Since show runs inside the same guarded call, an exception raised while printing
    // is reported like one from f.
    std::string got;
    ox_obj_t exc = oxtest::catch_raise([&] { got = show(f()); });
    // OX_OBJ_NULL from catch_raise means nothing was raised. Otherwise the exception's text is the
    // outcome, so one table column can hold either a result or an error.
    return exc == OX_OBJ_NULL ? got : oxtest::exc_text(exc);
}

// Arguments of a call, kept on the stack where the collector sees them:
// the leading entries that are not NULL.
struct Args {
    // A shorter brace list leaves the remaining entries zero, which count() takes as the end. For
    // example {bytes("a"), small(8)} gives a count of 2, and {} gives 0. An OX_OBJ_NULL in the
    // middle would hide the arguments after it.
    ox_obj_t items[4];
    size_t count() const {
        size_t n = 0;
        // The bound is tested first, so a full array of four stops at n == 4 without reading
        // items[4].
        while (n < 4 && items[n] != OX_OBJ_NULL) {
            n++;
        }
        return n;
    }
};

// fun(*args) as outcome() gives it.
std::string call_outcome(ox_obj_t fun, const Args &args) {
    // The zero is the number of keyword arguments: everything in args is passed by position. The
    // call sits inside the lambda so that what it raises becomes text instead of leaving the test.
    return outcome([&] { return ox_call_function_n_kw(fun, args.count(), 0, args.items); });
}

// Short name for the tables below, where it stands for a start, stop or step that was not given.
const ox_obj_t none = ox_const_none;

}  // namespace

// ---- Interning ------------------------------------------------------------------------------

TEST_F(VmTest, StrOfInternedTextIsTheQstr) {
    // EXPECT_EQ on two objects compares the object words, not the text, so this asks for the
    // interned string itself and not merely for an equal one.
    EXPECT_EQ(str("zip"), OX_OBJ_NEW_QSTR(OX_QSTR_zip));
    EXPECT_EQ(str(""), OX_OBJ_NEW_QSTR(OX_QSTR_EMPTY));
    // Must be made before the text is interned below. That leaves a heap record and a qstr with
    // the same text side by side, which the equality check further down needs.
    ox_obj_t fresh = str("never seen before");
    ASSERT_FALSE(ox_obj_is_qstr(fresh));
    EXPECT_TRUE(ox_obj_is_exact_type(fresh, &ox_type_str));
    // Once the text is interned, creating it again costs no object.
    qstr q = qstr_from_str("never seen before");
    EXPECT_EQ(str("never seen before"), OX_OBJ_NEW_QSTR(q));
    // The older heap record is not turned into the qstr when its text is interned later, so
    // equality has to bridge the two forms.
    EXPECT_TRUE(ox_obj_str_equal(fresh, OX_OBJ_NEW_QSTR(q)));
    // Guards the next step: if the text were already in the table, the call below would prove
    // nothing about adding it.
    ASSERT_EQ(qstr_find_strn("brand new key", 13), OX_QSTR_NULL);
    ox_obj_t interned = ox_obj_new_str_via_qstr("brand new key", 13);
    // qstr_find_strn gave OX_QSTR_NULL for this text two lines up, so finding it now shows that
    // ox_obj_new_str_via_qstr added it.
    EXPECT_EQ(interned, OX_OBJ_NEW_QSTR(qstr_find_strn("brand new key", 13)));
}

// Every way of making a str probes the interned table: interned text gives
// the interned string, new text a heap str, and neither adds to the table.
TEST_F(VmTest, ResultsAreInternedWhenTheirTextExists) {
    ox_obj_t str_type = type_obj(&ox_type_str);
    ox_obj_t zip = OX_OBJ_NEW_QSTR(OX_QSTR_zip);
    // The printing row makes the text of an empty tuple, "()". It is interned here, ahead of the
    // count below, so that the row finds it and the count stays comparable.
    ox_obj_t paren = OX_OBJ_NEW_QSTR(qstr_from_str("()"));
    size_t n_pool, n_qstr_before, n_qstr_after, n_data, n_total;
    // Taken before the table below is built, because its initialisers already run every operation
    // under test. A later reading would miss strings they added.
    qstr_pool_info(&n_pool, &n_qstr_before, &n_data, &n_total);
    struct {
        const char *what;
        ox_obj_t interned;  // the result with interned text
        // These texts must not be in the interned table beforehand, hence odd ones such as
        // "zipzq", or "zipzqzipzq" for the repetition row.
        ox_obj_t fresh;     // the result with new text
    } cases[] = {
        {"concatenation", ox_binary_op(OX_BINARY_OP_ADD, heap_str("zi"), heap_str("p")),
         ox_binary_op(OX_BINARY_OP_ADD, heap_str("zi"), heap_str("pzq"))},
        {"slice", ox_obj_subscr(heap_str("xzipx"), slice(small(1), small(4)), OX_OBJ_SENTINEL),
         ox_obj_subscr(heap_str("xzipzqx"), slice(small(1), small(6)), OX_OBJ_SENTINEL)},
        {"negative slice", ox_obj_subscr(heap_str("xxzip"), slice(small(-3), none), OX_OBJ_SENTINEL),
         ox_obj_subscr(heap_str("xxzipzq"), slice(small(-5), none), OX_OBJ_SENTINEL)},
        {"repetition", ox_binary_op(OX_BINARY_OP_MULTIPLY, heap_str("zip"), small(1)),
         ox_binary_op(OX_BINARY_OP_MULTIPLY, heap_str("zipzq"), small(2))},
        {"decoding", call(str_type, {bytes("zip"), str("utf-8")}), call(str_type, {bytes("zipzq"), str("utf-8")})},
        {"decoding a str", call(str_type, {heap_str("zip"), str("ascii")}),
         call(str_type, {heap_str("zipzq"), str("ascii")})},
        {"printing", call(str_type, {ox_obj_new_tuple(0, nullptr)}), call(str_type, {small(-12345678)})},
        {"new_str", ox_obj_new_str("zip", 3), ox_obj_new_str("zipzq", 5)},
        {"new_str_of_type", ox_obj_new_str_of_type(&ox_type_str, reinterpret_cast<const byte *>("zip"), 3),
         ox_obj_new_str_of_type(&ox_type_str, reinterpret_cast<const byte *>("zipzq"), 5)},
    };
    for (const auto &c : cases) {
        // The printing row is the exception: its interned result is "()", while the other rows
        // produce "zip".
        EXPECT_EQ(c.interned, std::string(c.what) == "printing" ? paren : zip) << c.what;
        EXPECT_TRUE(ox_obj_is_exact_type(c.fresh, &ox_type_str)) << c.what;
        // Being a heap str is not enough, as the operation could have returned a record and still
        // added the text to the table. Looking the text up rules that out.
        std::string text = text_of(c.fresh);
        EXPECT_EQ(qstr_find_strn(text.data(), text.size()), OX_QSTR_NULL) << c.what << " interned " << text;
    }
    qstr_pool_info(&n_pool, &n_qstr_after, &n_data, &n_total);
    // Catches additions the lookups above cannot see, such as an operand or an intermediate text
    // being interned on the way.
    EXPECT_EQ(n_qstr_after, n_qstr_before);
}

// The text is "zip" throughout because it is interned as a str. A bytes path that wrongly looked
// in the table would return that qstr and fail the exact type check.
TEST_F(VmTest, BytesAreNeverInterned) {
    ox_obj_t zip = OX_OBJ_NEW_QSTR(OX_QSTR_zip);
    ox_obj_t cases[] = {
        bytes("zip"),
        call(type_obj(&ox_type_bytes), {zip, str("ascii")}),
        ox_binary_op(OX_BINARY_OP_ADD, bytes("zi"), bytes("p")),
        ox_obj_subscr(bytes("xzipx"), slice(small(1), small(4)), OX_OBJ_SENTINEL),
        ox_binary_op(OX_BINARY_OP_MULTIPLY, bytes("zip"), small(1)),
        ox_obj_new_str_of_type(&ox_type_bytes, reinterpret_cast<const byte *>("zip"), 3),
        // any type but str gets bytes
        ox_obj_new_str_of_type(&ox_type_object, reinterpret_cast<const byte *>("zip"), 3),
    };
    for (ox_obj_t b : cases) {
        ASSERT_TRUE(ox_obj_is_exact_type(b, &ox_type_bytes));
        EXPECT_EQ(text_of(b), "zip");
    }
    // Every empty bytes is the one static object.
    EXPECT_EQ(bytes(""), ox_const_empty_bytes);
    // Identity is compared again, this time for a call without arguments, zero-filled bytes of
    // length 0, a null pointer with length 0, a repetition by 0 and an empty slice.
    EXPECT_EQ(call(type_obj(&ox_type_bytes), {}), ox_const_empty_bytes);
    EXPECT_EQ(ox_obj_new_bytes_of_zeros(0), ox_const_empty_bytes);
    EXPECT_EQ(ox_obj_new_str_of_type(&ox_type_bytes, nullptr, 0), ox_const_empty_bytes);
    EXPECT_EQ(ox_binary_op(OX_BINARY_OP_MULTIPLY, bytes("ab"), small(0)), ox_const_empty_bytes);
    EXPECT_EQ(ox_obj_subscr(bytes("ab"), slice(small(2), none), OX_OBJ_SENTINEL), ox_const_empty_bytes);
}

// Sharing is checked by comparing data addresses: decoding or encoding makes a new record that
// points at the same bytes. It works because neither type's text changes after creation.
TEST_F(VmTest, StrAndBytesMadeFromOneAnotherShareTheirData) {
    ox_obj_t b = bytes("shared text 1");
    ox_obj_t s = call(type_obj(&ox_type_str), {b, str("utf-8")});
    // Needed for the address check below. Had the text been interned, s would be the qstr with its
    // own copy of the data.
    ASSERT_FALSE(ox_obj_is_qstr(s));
    EXPECT_EQ(data_of(s), data_of(b));
    // Both types hash the same bytes to the same value, so a conversion that shares the data
    // agrees with its source on the hash too.
    EXPECT_EQ(ox_unary_op(OX_UNARY_OP_HASH, s), ox_unary_op(OX_UNARY_OP_HASH, b));
    ox_obj_t t = heap_str("shared text 2");
    ox_obj_t tb = call(type_obj(&ox_type_bytes), {t, str("utf-8")});
    EXPECT_EQ(data_of(tb), data_of(t));
    ox_obj_t q = OX_OBJ_NEW_QSTR(OX_QSTR_zip);
    // The source may also be a qstr: the bytes object then points at the interned string's own
    // data.
    EXPECT_EQ(data_of(call(type_obj(&ox_type_bytes), {q, str("ascii")})), data_of(q));
}

TEST_F(VmTest, VstrBufferIsHandedOverShrunk) {
    vstr_t vstr;
    // Far larger than the 40 characters added, so that there is unused space for the handover to
    // give back.
    vstr_init(&vstr, 200);
    vstr_add_str(&vstr, "forty bytes of text that is not a name!!");
    ASSERT_EQ(vstr.len, 40u);
    // Saved now because the vstr gives its buffer away in the next call. Comparing with the old
    // address afterwards shows that the text was neither copied nor moved.
    char *buf = vstr.buf;
    ox_obj_t s = ox_obj_new_str_from_vstr(&vstr);
    ASSERT_FALSE(ox_obj_is_qstr(s));
    EXPECT_EQ(data_of(s), reinterpret_cast<const byte *>(buf));
    // Forty characters and the terminating zero are 41 bytes, for which the heap holds 48. Without
    // the shrinking the block would still be at least the 200 bytes asked for above.
    EXPECT_EQ(gc_nbytes(buf), 48u);  // 41 bytes in whole blocks
    EXPECT_EQ(data_of(s)[40], 0);
    EXPECT_EQ(text_of(s), "forty bytes of text that is not a name!!");

    // A buffer exactly full gets its terminating zero too.
    vstr_t full;
    // Sixteen bytes of room for sixteen characters leaves no spare byte, so the terminator does
    // not fit into the buffer as allocated and room must be made for it.
    vstr_init(&full, 16);
    vstr_add_strn(&full, "0123456789abcdef", 16);
    ox_obj_t b = ox_obj_new_bytes_from_vstr(&full);
    EXPECT_EQ(text_of(b), "0123456789abcdef");
    EXPECT_EQ(data_of(b)[16], 0);

    // Interned text: the buffer is given back and no object is made.
    size_t before = oxtest::heap_used();
    vstr_t z;
    vstr_init(&z, 64);
    vstr_add_str(&z, "zip");
    EXPECT_EQ(ox_obj_new_str_from_vstr(&z), OX_OBJ_NEW_QSTR(OX_QSTR_zip));
    // Equal use before and after covers both halves: the 64-byte buffer was released and no string
    // record took its place.
    EXPECT_EQ(oxtest::heap_used(), before);

    // A caller's fixed buffer is copied, not taken.
    VSTR_FIXED(fixed, 32);
    vstr_add_str(&fixed, "on the stack, not a name");
    ox_obj_t f = ox_obj_new_str_from_vstr(&fixed);
    // The fixed buffer is an array in this function's frame, so a string pointing at it would
    // dangle once the function returned.
    EXPECT_NE(data_of(f), reinterpret_cast<const byte *>(fixed_buf));
    EXPECT_EQ(text_of(f), "on the stack, not a name");
}

TEST_F(VmTest, NewStrChecksUtf8) {
    // Code points above U+10FFFF (f4 90 and beyond) are refused too.
    const char *bad[] = {"\xff", "a\xc3", "\x80", "\xe2\x82", "\xf8\x80\x80\x80\x80", "\xf4\x90\x80\x80",
                         "\xf7\xbf\xbf\xbf"};
    // In table order: a byte that never occurs in UTF-8, a cut-off two-byte form, a lone
    // continuation byte, a cut-off three-byte form, a five-byte form, U+110000 and U+1FFFFF. None
    // holds a zero byte, so strlen gives the full length.
    for (const char *s : bad) {
        // The same text goes through three entries, namely direct creation, the vstr handover and
        // decoding from bytes, since each could skip the check on its own. The message after the
        // colon is empty.
        EXPECT_RAISES(ox_obj_new_str(s, strlen(s)), "UnicodeError: ");
        vstr_t v;
        vstr_init(&v, 8);
        vstr_add_str(&v, s);
        EXPECT_RAISES(ox_obj_new_str_from_vstr(&v), "UnicodeError: ");
        EXPECT_RAISES(call(type_obj(&ox_type_str), {bytes(s), str("utf-8")}), "UnicodeError: ");
    }
    // Overlong forms, surrogates and U+10FFFF pass the check.
    EXPECT_EQ(text_of(ox_obj_new_str("\xc0\x80", 2)), std::string("\xc0\x80", 2));
    // The bytes ed a0 80 encode the surrogate U+D800. On the next line f4 8f bf bf is U+10FFFF,
    // the last value accepted, just below the f4 90 80 80 refused above.
    EXPECT_EQ(text_of(ox_obj_new_str("\xed\xa0\x80", 3)), "\xed\xa0\x80");
    EXPECT_EQ(text_of(ox_obj_new_str("\xf4\x8f\xbf\xbf", 4)), "\xf4\x8f\xbf\xbf");
}

// ---- Access ---------------------------------------------------------------------------------

TEST_F(VmTest, AccessorsRefuseOtherTypes) {
    EXPECT_RAISES(ox_obj_str_get_data(small(1), nullptr), "TypeError: can't convert 'int' object to str implicitly");
    EXPECT_RAISES(ox_obj_str_get_str(ox_const_none), "TypeError: can't convert 'NoneType' object to str implicitly");
    // Bytes are refused here although ox_obj_str_get_data accepts them below.
    // ox_obj_str_intern_checked, further down, takes bytes as well and gives the qstr of the same
    // text.
    EXPECT_RAISES(ox_obj_str_get_qstr(bytes("abc")), "TypeError: can't convert 'bytes' object to str implicitly");
    // The target named in the message depends on the operand: a str is reported as not convertible
    // to bytes, the other types as not convertible to str.
    EXPECT_RAISES(ox_obj_str_raise_implicit_conversion(str("x")),
                  "TypeError: can't convert 'str' object to bytes implicitly");
    size_t len;
    // EXPECT_STREQ stops at the embedded zero and so sees "ab" alone. The length of 4 on the next
    // line is what shows that the rest was kept.
    EXPECT_STREQ(ox_obj_str_get_data(bytes("ab\0c", 4), &len), "ab");
    EXPECT_EQ(len, 4u);
    // A heap str is interned on the way to its qstr.
    ox_obj_t h = heap_str("to be interned");
    // Unlike creating a str, asking for its qstr does add the text to the table, which is why
    // str() of the same text gives that qstr afterwards.
    qstr q = ox_obj_str_get_qstr(h);
    EXPECT_EQ(std::string(qstr_str(q)), "to be interned");
    EXPECT_EQ(str("to be interned"), OX_OBJ_NEW_QSTR(q));
    EXPECT_EQ(ox_obj_str_intern_checked(bytes("kwname")), OX_OBJ_NEW_QSTR(qstr_from_str("kwname")));
    EXPECT_EQ(ox_obj_str_intern_checked(heap_str("kwname")), OX_OBJ_NEW_QSTR(qstr_from_str("kwname")));
    EXPECT_RAISES(ox_obj_str_intern_checked(small(3)), "TypeError: can't convert 'int' object to str implicitly");
}

TEST_F(VmTest, EqualityAndHashAcrossForms) {
    ox_obj_t h = heap_str("zip");  // a heap record of interned text
    // Equality is asked in both orders because the left operand may be either form. Comparing the
    // object words alone would call the two different.
    EXPECT_TRUE(ox_obj_equal(h, OX_OBJ_NEW_QSTR(OX_QSTR_zip)));
    EXPECT_TRUE(ox_obj_equal(OX_OBJ_NEW_QSTR(OX_QSTR_zip), h));
    EXPECT_EQ(ox_unary_op(OX_UNARY_OP_HASH, h), ox_unary_op(OX_UNARY_OP_HASH, OX_OBJ_NEW_QSTR(OX_QSTR_zip)));
    EXPECT_FALSE(ox_obj_equal(heap_str("zip"), heap_str("zap")));
    EXPECT_FALSE(ox_obj_equal(heap_str("zip"), heap_str("zipp")));
    // Records without a hash compare by their bytes.
    ox_obj_t a = heap_str("abc"), b = heap_str("abc");
    // A hash of 0 means that none is stored. Object b still carries its own, so comparing the two
    // hash words would wrongly report a difference. Equality must fall through to the bytes
    // instead.
    static_cast<ox_obj_str_t *>(OX_OBJ_TO_PTR(a))->hash = 0;
    EXPECT_TRUE(ox_obj_str_equal(a, b));
    EXPECT_TRUE(ox_obj_equal(bytes("abc"), bytes("abc")));
    EXPECT_FALSE(ox_obj_equal(bytes("abc"), bytes("abd")));
    // The type counts as well as the content: the same single byte as str and as bytes is unequal
    // in either order, although the last check shows that such pairs hash alike.
    EXPECT_FALSE(ox_obj_equal(str("a"), bytes("a")));
    EXPECT_FALSE(ox_obj_equal(bytes("a"), str("a")));
    EXPECT_EQ(ox_unary_op(OX_UNARY_OP_HASH, bytes("zip")), ox_unary_op(OX_UNARY_OP_HASH, OX_OBJ_NEW_QSTR(OX_QSTR_zip)));
}

// A str counts characters and bytes count bytes: "a" followed by e-acute is 2 as str and 3 as
// bytes. The third row is 3 + 4 + 1 bytes but three characters.
TEST_F(VmTest, LengthAndTruth) {
    struct {
        ox_obj_t o;
        ox_int_t len;
    } cases[] = {
        {str(""), 0},
        {str("a\xc3\xa9"), 2},
        {str("\xe2\x82\xac\xf0\x9f\x98\x80x"), 3},
        {bytes(""), 0},
        {bytes("a\xc3\xa9"), 3},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(ox_obj_len(c.o), small(c.len)) << repr(c.o);
        EXPECT_EQ(ox_unary_op(OX_UNARY_OP_LEN, c.o), small(c.len)) << repr(c.o);
        // Truth follows the length, so the empty str and the empty bytes are the false ones here.
        EXPECT_EQ(ox_obj_is_true(c.o), c.len != 0) << repr(c.o);
    }
}

TEST_F(VmTest, BufferIsReadOnlyBytes) {
    for (ox_obj_t o : {str("text"), heap_str("text"), bytes("text")}) {
        ox_buffer_info_t info = {};
        ASSERT_TRUE(ox_get_buffer(o, &info, OX_BUFFER_READ));
        // The view is the object's own data and not a copy, which is why a request to write has to
        // be turned down.
        EXPECT_EQ(info.buf, data_of(o));
        EXPECT_EQ(info.len, 4u);
        EXPECT_EQ(info.typecode, 'B');
        // Without the raise flag a refused request just returns false. With
        // OX_BUFFER_RAISE_IF_UNSUPPORTED added, as below, the same refusal becomes a TypeError.
        EXPECT_FALSE(ox_get_buffer(o, &info, OX_BUFFER_WRITE));
        EXPECT_FALSE(ox_get_buffer(o, &info, OX_BUFFER_RW));
        EXPECT_RAISES(ox_get_buffer(o, &info, OX_BUFFER_WRITE | OX_BUFFER_RAISE_IF_UNSUPPORTED),
                      "TypeError: object with buffer protocol required");
    }
}

// ---- Constructors and encodings ---------------------------------------------------------

// str() and bytes(): (type, arguments, repr of the result or the exception text).
TEST_F(VmTest, Constructors) {
    // Order of checks shows in the errors: bytes() of a str with four arguments complains about
    // the encoding, not the count, and "UTF8" is unknown while "UTF-8" and "utf8" are accepted.
    // True is not taken as a length, so bytes(True) fails as something that cannot be iterated.
    struct {
        const ox_obj_type_t *type;
        Args args;
        // Compared in full, so "UnicodeError: " also states that the exception carries no message
        // text.
        const char *expect;
    } cases[] = {
        {&ox_type_str, {}, "''"},
        {&ox_type_str, {small(-12)}, "'-12'"},
        {&ox_type_str, {bytes("ab")}, "\"b'ab'\""},
        {&ox_type_str, {bytes("abc"), str("utf-8")}, "'abc'"},
        {&ox_type_str, {bytes("abc"), str("UTF-8")}, "'abc'"},
        {&ox_type_str, {bytes("abc"), str("utf8")}, "'abc'"},
        {&ox_type_str, {bytes("abc"), str("ascii")}, "'abc'"},
        {&ox_type_str, {bytes("abc"), str("utf-8"), str("strict")}, "'abc'"},
        {&ox_type_str, {bytes("\xc3\xa9"), str("utf-8")}, "'\xc3\xa9'"},
        {&ox_type_str, {bytes("\xc3\xa9"), str("ascii")}, "UnicodeError: "},
        {&ox_type_str, {bytes("\xff"), str("utf-8")}, "UnicodeError: "},
        {&ox_type_str, {bytes("a"), str("latin-1")}, "LookupError: unknown encoding: latin-1"},
        {&ox_type_str, {bytes("a"), str("UTF8")}, "LookupError: unknown encoding: UTF8"},
        {&ox_type_str, {bytes("a"), small(8)}, "TypeError: can't convert 'int' object to str implicitly"},
        {&ox_type_str, {bytes("a"), bytes("utf-8")}, "TypeError: can't convert 'bytes' object to str implicitly"},
        {&ox_type_str, {small(1), str("utf-8")}, "TypeError: object with buffer protocol required"},
        {&ox_type_str, {bytes("a"), str("utf-8"), str("strict"), str("x")},
         "TypeError: function expected at most 3 arguments, got 4"},
        {&ox_type_bytes, {}, "b''"},
        {&ox_type_bytes, {small(3)}, "b'\\x00\\x00\\x00'"},
        {&ox_type_bytes, {small(0)}, "b''"},
        {&ox_type_bytes, {small(-1)}, "ValueError: "},
        {&ox_type_bytes, {ox_const_true}, "TypeError: 'bool' object isn't iterable"},  // no small int
        {&ox_type_bytes, {str("\xc3\xa9"), str("utf-8")}, "b'\\xc3\\xa9'"},
        {&ox_type_bytes, {str("\xc3\xa9"), str("ascii")}, "UnicodeError: "},
        {&ox_type_bytes, {str("abc"), str("ascii"), str("ignore")}, "b'abc'"},
        {&ox_type_bytes, {str("abc"), str("cp1252")}, "LookupError: unknown encoding: cp1252"},
        {&ox_type_bytes, {str("abc")}, "TypeError: string argument without an encoding"},
        {&ox_type_bytes, {str("abc"), bytes("ascii")}, "TypeError: can't convert 'bytes' object to str implicitly"},
        {&ox_type_bytes, {str("abc"), str("utf-8"), str("strict"), str("x")},
         "TypeError: string argument without an encoding"},
        {&ox_type_bytes, {small(3), str("utf-8")}, "TypeError: wrong number of arguments"},
        {&ox_type_bytes, {bytes("ab"), str("utf-8")}, "TypeError: wrong number of arguments"},
        {&ox_type_bytes, {tuple_of({small(1), small(2), small(255)})}, "b'\\x01\\x02\\xff'"},
        {&ox_type_bytes, {tuple_of({small(65), ox_const_true})}, "b'A\\x01'"},
        {&ox_type_bytes, {tuple_of({small(1), small(256)})}, "ValueError: bytes value out of range"},
        {&ox_type_bytes, {tuple_of({small(-1)})}, "ValueError: bytes value out of range"},
        {&ox_type_bytes, {tuple_of({str("a")})}, "TypeError: can't convert str to int"},
        {&ox_type_bytes, {ox_obj_new_float(1.5f)}, "TypeError: 'float' object isn't iterable"},
        {&ox_type_bytes, {heap_str("x")}, "TypeError: string argument without an encoding"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(call_outcome(type_obj(c.type), c.args), c.expect) << qstr_str(c.type->name) << " case " << c.expect;
    }
    // Keyword arguments follow the positional ones as name and value pairs, so these two entries
    // make one keyword. The call below passes 0 positional and 1 keyword.
    ox_obj_t kw[2] = {OX_OBJ_NEW_QSTR(OX_QSTR_value), small(1)};
    for (const ox_obj_type_t *t : {&ox_type_str, &ox_type_bytes}) {
        EXPECT_RAISES(ox_call_function_n_kw(type_obj(t), 0, 1, kw),
                      "NotImplementedError: keyword argument(s) not implemented - use normal args instead");
    }
    // The unknown name is reported without being interned.
    EXPECT_RAISES(call(type_obj(&ox_type_str), {bytes("a"), str("zq-no-such-encoding")}),
                  "LookupError: unknown encoding: zq-no-such-encoding");
    // A name that is merely looked up should not take room in the interned table, where it would
    // stay after the error. The 19 is the length of the name.
    EXPECT_EQ(qstr_find_strn("zq-no-such-encoding", 19), OX_QSTR_NULL);
    // str() of a str and bytes() of a bytes are that object.
    ox_obj_t h = heap_str("keep me");
    // Compared by identity on a text that is not interned, so a copy with equal content would
    // fail.
    EXPECT_EQ(call(type_obj(&ox_type_str), {h}), h);
    ox_obj_t ab = bytes("ab");
    EXPECT_EQ(call(type_obj(&ox_type_bytes), {ab}), ab);
}

TEST_F(VmTest, BytesFromAnIterableWithoutLength) {
    // 40 items through an iterator that reports no length: the buffer grows
    // from its first 16 bytes.
    std::vector<ox_obj_t> items;
    std::string expect;
    // The values run from 200 to 238, which fit into a byte. The same numbers are collected as
    // characters for the expected text.
    for (int i = 0; i < 39; i++) {
        items.push_back(small(200 + i % 50));
        expect.push_back(static_cast<char>(200 + i % 50));
    }
    ox_obj_t t = ox_obj_new_tuple(items.size(), items.data());
    ox_obj_t it = ox_getiter(t, nullptr);
    // Makes sure the growing path is the one tested: if the iterator offered a length, the buffer
    // could be sized at once.
    ASSERT_EQ(ox_obj_len_maybe(it), OX_OBJ_NULL);
    ox_obj_t r = call(type_obj(&ox_type_bytes), {it});
    EXPECT_EQ(text_of(r), expect);
    EXPECT_EQ(data_of(r)[40], 0);
}

// ---- Operators ------------------------------------------------------------------------------

TEST_F(VmTest, BinaryOperations) {
    // UTF-8 keeps code-point order under plain byte comparison: e-acute starts with c3 and sorts
    // after z at 7a, and the emoji starting with f0 sorts after U+FFFD starting with ef. The bytes
    // row ff > 01 fails if bytes are compared as signed values.
    struct {
        ox_binary_op_t op;
        // The left operand decides the rules. A str on the left refuses bytes for + and <, while
        // bytes on the left accept a str through its buffer, so b'a' + 'b' gives b'ab'.
        ox_obj_t lhs, rhs;
        const char *expect;  // repr of the result or the exception text
    } cases[] = {
        {OX_BINARY_OP_LESS, str("a"), str("b"), "True"},
        {OX_BINARY_OP_LESS, str("ab"), str("a"), "False"},
        {OX_BINARY_OP_LESS, str(""), str("a"), "True"},
        {OX_BINARY_OP_MORE, str("\xc3\xa9"), str("z"), "True"},  // code-point order
        {OX_BINARY_OP_MORE, str("\xf0\x9f\x98\x80"), str("\xef\xbf\xbd"), "True"},
        {OX_BINARY_OP_LESS_EQUAL, str("a"), heap_str("a"), "True"},
        {OX_BINARY_OP_MORE_EQUAL, str("a"), str("b"), "False"},
        {OX_BINARY_OP_EQUAL, heap_str("abc"), heap_str("abc"), "True"},
        {OX_BINARY_OP_NOT_EQUAL, heap_str("abc"), heap_str("abd"), "True"},
        {OX_BINARY_OP_EQUAL, str("a"), bytes("a"), "False"},
        {OX_BINARY_OP_LESS, bytes("abc"), bytes("abd"), "True"},
        {OX_BINARY_OP_MORE, bytes("\xff"), bytes("\x01"), "True"},
        {OX_BINARY_OP_LESS, str("a"), small(1), "TypeError: unsupported types for __lt__: 'str', 'int'"},
        {OX_BINARY_OP_LESS, str("a"), bytes("a"), "TypeError: unsupported types for __lt__: 'str', 'bytes'"},
        {OX_BINARY_OP_LESS, bytes("a"), str("a"), "False"},
        {OX_BINARY_OP_ADD, str("abc"), str("def"), "'abcdef'"},
        {OX_BINARY_OP_ADD, str("a\xc3\xa9"), str("\xe2\x82\xac"), "'a\xc3\xa9\xe2\x82\xac'"},
        {OX_BINARY_OP_INPLACE_ADD, str("ab"), str("c"), "'abc'"},
        {OX_BINARY_OP_ADD, bytes("ab"), bytes("\x00", 1), "b'ab\\x00'"},
        {OX_BINARY_OP_ADD, str("a"), small(1), "TypeError: unsupported types for __add__: 'str', 'int'"},
        {OX_BINARY_OP_ADD, str("a"), bytes("b"), "TypeError: unsupported types for __add__: 'str', 'bytes'"},
        {OX_BINARY_OP_ADD, bytes("a"), str("b"), "b'ab'"},
        {OX_BINARY_OP_SUBTRACT, str("a"), str("b"), "TypeError: unsupported types for __sub__: 'str', 'str'"},
        {OX_BINARY_OP_MULTIPLY, str("ab"), small(3), "'ababab'"},
        {OX_BINARY_OP_MULTIPLY, str("\xc3\xa9"), small(2), "'\xc3\xa9\xc3\xa9'"},
        {OX_BINARY_OP_MULTIPLY, str("ab"), small(0), "''"},
        {OX_BINARY_OP_MULTIPLY, str("ab"), small(-3), "''"},
        {OX_BINARY_OP_MULTIPLY, str(""), small(1000000), "''"},
        {OX_BINARY_OP_MULTIPLY, str("ab"), ox_const_true, "'ab'"},
        {OX_BINARY_OP_MULTIPLY, bytes("ab"), small(2), "b'abab'"},
        {OX_BINARY_OP_INPLACE_MULTIPLY, bytes("a"), small(3), "b'aaa'"},
        {OX_BINARY_OP_MULTIPLY, str("ab"), ox_obj_new_float(2.0f),
         "TypeError: unsupported types for __mul__: 'str', 'float'"},
        {OX_BINARY_OP_MULTIPLY, str("ab"), str("c"), "TypeError: unsupported types for __mul__: 'str', 'str'"},
        {OX_BINARY_OP_MULTIPLY, str("abcd"), small(OX_SMALL_INT_MAX), "OverflowError: small int overflow"},
        {OX_BINARY_OP_MULTIPLY, bytes("abcd"), small(OX_SMALL_INT_MAX), "OverflowError: small int overflow"},
        {OX_BINARY_OP_IN, str("b"), str("abc"), "True"},
        {OX_BINARY_OP_IN, str(""), str("abc"), "True"},
        {OX_BINARY_OP_IN, str(""), str(""), "True"},
        {OX_BINARY_OP_IN, str("bd"), str("abc"), "False"},
        {OX_BINARY_OP_IN, str("abcd"), str("abc"), "False"},
        {OX_BINARY_OP_IN, small(1), str("abc"), "TypeError: can't convert 'int' object to str implicitly"},
        {OX_BINARY_OP_IN, bytes("a"), str("abc"), "TypeError: can't convert 'bytes' object to str implicitly"},
        {OX_BINARY_OP_IN, bytes("bc"), bytes("abc"), "True"},
        {OX_BINARY_OP_IN, bytes("\xa9"), bytes("a\xc3\xa9"), "True"},
        {OX_BINARY_OP_IN, small(98), bytes("abc"), "True"},
        {OX_BINARY_OP_IN, small(100), bytes("abc"), "False"},
        // A bytes operand takes any readable buffer, a str's UTF-8 bytes too.
        {OX_BINARY_OP_IN, str("a"), bytes("abc"), "True"},
        {OX_BINARY_OP_IN, str("\xc3\xa9"), bytes("a\xc3\xa9"), "True"},
        {OX_BINARY_OP_ADD, bytes("a"), str("b\xc3\xa9"), "b'ab\\xc3\\xa9'"},
        {OX_BINARY_OP_LESS, bytes("a"), str("b"), "True"},
        {OX_BINARY_OP_ADD, str("a"), bytes("b"), "TypeError: unsupported types for __add__: 'str', 'bytes'"},
    };
    for (const auto &c : cases) {
        // The operator is evaluated inside the lambda, so a TypeError or OverflowError becomes the
        // text to compare. The huge repetitions must therefore fail on the length calculation,
        // before memory is requested.
        EXPECT_EQ(outcome([&] { return ox_binary_op(c.op, c.lhs, c.rhs); }), c.expect)
            << "op " << c.op << " " << repr(c.lhs) << ", " << repr(c.rhs);
    }
}

TEST_F(VmTest, ConcatenationWithAnEmptyOperandReturnsTheOther) {
    // A heap record, so the identity checks below can only hold if the very operand comes back. A
    // rebuilt string would be a different object with equal text.
    ox_obj_t s = heap_str("some text");
    EXPECT_EQ(ox_binary_op(OX_BINARY_OP_ADD, str(""), s), s);
    EXPECT_EQ(ox_binary_op(OX_BINARY_OP_ADD, s, str("")), s);
    ox_obj_t b = bytes("some bytes");
    EXPECT_EQ(ox_binary_op(OX_BINARY_OP_ADD, bytes(""), b), b);
    EXPECT_EQ(ox_binary_op(OX_BINARY_OP_ADD, b, bytes("")), b);
}

TEST_F(VmTest, ModuloPassesTheArgumentList) {
    // A tuple on the right is spread over the conversions, here "a" for the first and 2 for the
    // second.
    EXPECT_EQ(repr(ox_binary_op(OX_BINARY_OP_MODULO, str("%s-%s"), tuple_of({str("a"), small(2)}))), "'a-2'");
    // An operand that is not a tuple counts as one argument.
    EXPECT_EQ(repr(ox_binary_op(OX_BINARY_OP_MODULO, str("<%s>"), str("x"))), "'<x>'");
    // A dict serves conversions that name a key: %(k)s looks up "k" and prints the 7 stored under
    // it.
    ox_obj_t d = ox_obj_new_dict(1);
    ox_obj_dict_store(d, str("k"), small(7));
    EXPECT_EQ(repr(ox_binary_op(OX_BINARY_OP_MODULO, str("%(k)s"), d)), "'7'");
    // The result takes the type of the format, so a bytes format gives bytes.
    EXPECT_EQ(repr(ox_binary_op(OX_BINARY_OP_MODULO, bytes("%d"), tuple_of({small(5)}))), "b'5'");
}

// ---- Indexing, slicing, iteration ---------------------------------------------------------

TEST_F(VmTest, StrIndexingWalksCodePoints) {
    // One character of each UTF-8 length: a, e-acute, euro sign, an emoji.
    ox_obj_t s = heap_str("a\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80");
    // The text has 1 + 2 + 3 + 4 = 10 bytes but four characters, so valid indices run from -4 to
    // 3. Index -3 becomes 4 - 3 = 1, the e-acute. Booleans count as 0 and 1.
    struct {
        ox_obj_t index;
        const char *expect;  // the character, or the exception text
    } cases[] = {
        {small(0), "a"},
        {small(1), "\xc3\xa9"},
        {small(2), "\xe2\x82\xac"},
        {small(3), "\xf0\x9f\x98\x80"},
        {small(-1), "\xf0\x9f\x98\x80"},
        {small(-3), "\xc3\xa9"},
        {small(-4), "a"},
        {ox_const_true, "\xc3\xa9"},
        {ox_const_false, "a"},
        {small(4), "IndexError: string index out of range"},
        {small(-5), "IndexError: string index out of range"},
        {small(1000), "IndexError: string index out of range"},
        {str("1"), "TypeError: string indices must be integers, not str"},
        {ox_obj_new_float(1.0f), "TypeError: string indices must be integers, not float"},
        {ox_const_none, "TypeError: string indices must be integers, not NoneType"},
    };
    // Single characters are interned.
    auto interned_text = [](ox_obj_t ch) { return ox_obj_is_qstr(ch) ? text_of(ch) : "heap str " + repr(ch); };
    // The show function marks a result that is not interned with "heap str", so a row fails on
    // that even when the character itself is right.
    for (const auto &c : cases) {
        EXPECT_EQ(outcome([&] { return ox_obj_subscr(s, c.index, OX_OBJ_SENTINEL); }, interned_text), c.expect)
            << repr(c.index);
    }
    // With no characters neither the first nor the last exists, so both 0 and -1 are out of range.
    EXPECT_RAISES(ox_obj_subscr(str(""), small(0), OX_OBJ_SENTINEL), "IndexError: string index out of range");
    EXPECT_RAISES(ox_obj_subscr(str(""), small(-1), OX_OBJ_SENTINEL), "IndexError: string index out of range");
    // The third argument of ox_obj_subscr selects the operation: OX_OBJ_SENTINEL reads,
    // OX_OBJ_NULL deletes and another value is stored. A str allows the first alone.
    EXPECT_RAISES(ox_obj_subscr(s, small(0), small(1)), "TypeError: 'str' object doesn't support item assignment");
    EXPECT_RAISES(ox_obj_subscr(s, small(0), OX_OBJ_NULL), "TypeError: 'str' object doesn't support item deletion");
}

TEST_F(VmTest, StrSlicingClampsToTheText) {
    ox_obj_t s = heap_str("a\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80");
    struct {
        // Bounds count characters and are clamped instead of raising. For -10:2 the start becomes
        // 4 - 10 = -6, is raised to 0, and the result is the first two characters. A start at or
        // after the stop gives the empty text.
        ox_obj_t start, stop, step;
        const char *expect;
    } cases[] = {
        {small(1), small(3), none, "\xc3\xa9\xe2\x82\xac"},
        {small(1), none, none, "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80"},
        {none, small(-1), none, "a\xc3\xa9\xe2\x82\xac"},
        {small(-2), none, none, "\xe2\x82\xac\xf0\x9f\x98\x80"},
        {small(-10), small(2), none, "a\xc3\xa9"},
        {small(2), small(100), small(1), "\xe2\x82\xac\xf0\x9f\x98\x80"},
        {small(5), small(10), none, ""},
        {small(3), small(1), none, ""},
        {small(-1), small(-3), none, ""},
        {ox_const_true, small(2), none, "\xc3\xa9"},
        {none, none, small(2), "NotImplementedError: only slices with step=1 (aka None) are supported"},
        {none, none, small(-1), "NotImplementedError: only slices with step=1 (aka None) are supported"},
        {str("a"), none, none, "TypeError: string indices must be integers, not str"},
    };
    for (const auto &c : cases) {
        // Shown with text_of instead of repr, so the table holds the plain characters without
        // quotes or escapes.
        EXPECT_EQ(outcome([&] { return ox_obj_subscr(s, slice(c.start, c.stop, c.step), OX_OBJ_SENTINEL); }, text_of),
                  c.expect)
            << repr(c.start) << ":" << repr(c.stop) << ":" << repr(c.step);
    }
    // The whole text is the string itself; an empty slice the empty string.
    EXPECT_EQ(ox_obj_subscr(s, slice(small(0), small(100)), OX_OBJ_SENTINEL), s);
    // An explicit step of 1 counts as no step, so the whole text again comes back as the same
    // object.
    EXPECT_EQ(ox_obj_subscr(s, slice(none, none, small(1)), OX_OBJ_SENTINEL), s);
    EXPECT_EQ(ox_obj_subscr(s, slice(small(3), small(1)), OX_OBJ_SENTINEL), OX_OBJ_NEW_QSTR(OX_QSTR_EMPTY));
}

TEST_F(VmTest, BytesIndexingAndSlicing) {
    // Three bytes, 61 c3 a9. Indexing bytes yields numbers and does not respect characters, so the
    // two halves of the e-acute are reached separately.
    ox_obj_t b = bytes("a\xc3\xa9");
    EXPECT_EQ(ox_obj_subscr(b, small(0), OX_OBJ_SENTINEL), small(97));
    EXPECT_EQ(ox_obj_subscr(b, small(2), OX_OBJ_SENTINEL), small(0xa9));
    EXPECT_EQ(ox_obj_subscr(b, small(-2), OX_OBJ_SENTINEL), small(0xc3));
    EXPECT_EQ(ox_obj_subscr(b, ox_const_true, OX_OBJ_SENTINEL), small(0xc3));
    // With three bytes, 3 and -4 are the first indices past either end. The message differs from
    // the one for str, which says "string index".
    EXPECT_RAISES(ox_obj_subscr(b, small(3), OX_OBJ_SENTINEL), "IndexError: index out of range");
    EXPECT_RAISES(ox_obj_subscr(b, small(-4), OX_OBJ_SENTINEL), "IndexError: index out of range");
    EXPECT_RAISES(ox_obj_subscr(b, str("0"), OX_OBJ_SENTINEL), "TypeError: bytes indices must be integers, not str");
    EXPECT_EQ(repr(ox_obj_subscr(b, slice(small(1), none), OX_OBJ_SENTINEL)), "b'\\xc3\\xa9'");
    // The start -1 becomes 2 and the stop 100 is cut to 3, leaving the last byte.
    EXPECT_EQ(repr(ox_obj_subscr(b, slice(small(-1), small(100)), OX_OBJ_SENTINEL)), "b'\\xa9'");
    EXPECT_EQ(repr(ox_obj_subscr(b, slice(small(2), small(1)), OX_OBJ_SENTINEL)), "b''");
    EXPECT_RAISES(ox_obj_subscr(b, slice(none, none, small(2)), OX_OBJ_SENTINEL),
                  "NotImplementedError: only slices with step=1 (aka None) are supported");
    EXPECT_RAISES(ox_obj_subscr(b, small(0), small(1)), "TypeError: 'bytes' object doesn't support item assignment");
}

TEST_F(VmTest, IterationYieldsInternedCharactersWithoutAllocating) {
    ox_obj_t s = heap_str("a\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80z");
    std::vector<std::string> want = {"a", "\xc3\xa9", "\xe2\x82\xac", "\xf0\x9f\x98\x80", "z"};
    auto run = [&](std::vector<ox_obj_t> *out) {
        ox_obj_iter_buf_t iter_buf;
        ox_obj_t it = ox_getiter(s, &iter_buf);
        // The iterator lives in the buffer the caller supplied on its stack, which is how a loop
        // avoids the heap. It must not be used after that buffer goes out of scope.
        EXPECT_EQ(OX_OBJ_TO_PTR(it), static_cast<void *>(&iter_buf));
        ox_obj_t item;
        while ((item = ox_iternext(it)) != OX_OBJ_STOP_ITERATION) {
            out->push_back(item);
        }
    };
    std::vector<ox_obj_t> first, second;
    first.reserve(8);
    second.reserve(8);
    // This pass is kept out of the measurement, since adding a new character to the interned table
    // may take heap memory.
    run(&first);  // interns the characters that are new
    ASSERT_EQ(first.size(), want.size());
    for (size_t i = 0; i < want.size(); i++) {
        EXPECT_TRUE(ox_obj_is_qstr(first[i]));
        EXPECT_EQ(text_of(first[i]), want[i]);
    }
    size_t before = oxtest::heap_used();
    run(&second);
    // By now the characters are interned, so walking the text again finds them without creating
    // anything.
    EXPECT_EQ(oxtest::heap_used(), before);
    // Compares the object words, so the second pass must yield the very same interned characters
    // and not equal copies.
    EXPECT_EQ(first, second);

    // Starts with a zero byte to show that iteration goes by length and that the item 0 is not
    // mistaken for the end. Items are small ints, which need no heap memory either.
    ox_obj_t b = bytes("\x00\x7f\xff", 3);
    before = oxtest::heap_used();
    ox_obj_iter_buf_t iter_buf;
    ox_obj_t it = ox_getiter(b, &iter_buf);
    EXPECT_EQ(ox_iternext(it), small(0));
    EXPECT_EQ(ox_iternext(it), small(0x7f));
    EXPECT_EQ(ox_iternext(it), small(0xff));
    EXPECT_EQ(ox_iternext(it), OX_OBJ_STOP_ITERATION);
    EXPECT_EQ(oxtest::heap_used(), before);
}

// ---- Printing ---------------------------------------------------------------------------------

// The quoted form of str and bytes: repr() of both, str() of bytes; str()
// of a str and the raw printing kind give the text unchanged.
TEST_F(VmTest, ReprEscapes) {
    struct {
        bool is_bytes;
        std::string text;
        const char *expect;
    } cases[] = {
        {false, "abc", "'abc'"},
        {false, "it's", "\"it's\""},
        {false, "a\"b'c", "'a\"b\\'c'"},
        {false, "say \"hi\"", "'say \"hi\"'"},
        {false, "\\", "'\\\\'"},
        {false, "\t\n\r", "'\\t\\n\\r'"},
        {false, std::string("\x00\x01\x1f", 3), "'\\x00\\x01\\x1f'"},
        {false, " ~", "' ~'"},
        {false, "\x7f", "'\\x7f'"},
        {false, "\xc2\x80\xc2\x9f\xc2\xa0", "'\\x80\\x9f\\xa0'"},
        {false, "\xc2\xa1\xc3\xa9", "'\xc2\xa1\xc3\xa9'"},
        {false, "\xc2\xac\xc2\xad\xc2\xae", "'\xc2\xac\\xad\xc2\xae'"},
        {false, "\xe2\x80\x80\xe2\x80\x8b\xe2\x80\x8f\xe2\x80\x90", "'\\u2000\\u200b\\u200f\xe2\x80\x90'"},
        {false, "\xe2\x80\xa8\xe2\x80\xa9", "'\\u2028\\u2029'"},
        {false, "\xed\xa0\x80\xed\xbf\xbf", "'\\ud800\\udfff'"},
        {false, "\xef\xbf\xbf", "'\\uffff'"},
        {false, "\xe2\x82\xac\xf0\x9f\x98\x80", "'\xe2\x82\xac\xf0\x9f\x98\x80'"},
        {false, "\xf0\x9f\xbf\xbf", "'\\U0001ffff'"},
        {true, "", "b''"},
        {true, std::string("\x00\xff", 2), "b'\\x00\\xff'"},
        {true, "it's", "b\"it's\""},
        {true, "a\"b'c", "b'a\"b\\'c'"},
        {true, "\t\n\r\\", "b'\\t\\n\\r\\\\'"},
        {true, "\x01\x1f \x7e\x7f\x80", "b'\\x01\\x1f ~\\x7f\\x80'"},
        {true, "\xc3\xa9", "b'\\xc3\\xa9'"},
    };
    for (const auto &c : cases) {
        // Built with an explicit length, as some rows contain zero bytes that would otherwise end
        // the text early.
        ox_obj_t o = c.is_bytes ? bytes(c.text.data(), c.text.size()) : ox_obj_new_str(c.text.data(), c.text.size());
        EXPECT_EQ(repr(o), c.expect) << c.text;
        // str() of bytes is the quoted form, equal to the repr, while str() of a str is the bare
        // text. PRINT_RAW on the next line gives the bare content for both types.
        EXPECT_EQ(print_to_string(o, PRINT_STR), c.is_bytes ? std::string(c.expect) : c.text);
        EXPECT_EQ(print_to_string(o, PRINT_RAW), c.text);
    }
    // Code points above U+10FFFF only reach unchecked text.
    EXPECT_EQ(repr(heap_str("\xf4\x90\x80\x80")), "'\\U00110000'");
}

TEST_F(VmTest, JsonForm) {
    std::string text("a\"b\\c\n\r\t\x01\x1f\x7f/\xc3\xa9", 14);
    const char *expect = "\"a\\\"b\\\\c\\n\\r\\t\\u0001\\u001f\x7f/\xc3\xa9\"";
    EXPECT_EQ(oxtest::print_to_string(ox_obj_new_str(text.data(), text.size()), PRINT_JSON), expect);
    EXPECT_EQ(oxtest::print_to_string(str(""), PRINT_JSON), "\"\"");
    // JSON text takes double quotes whatever it contains, so unlike in repr the single quote has
    // no influence.
    EXPECT_EQ(oxtest::print_to_string(str("it's"), PRINT_JSON), "\"it's\"");
    // bytes have the form too, but the type does not offer JSON printing.
    vstr_t vstr;
    ox_print_t print;
    vstr_init_print(&vstr, 16, &print);
    ox_str_print_json(&print, reinterpret_cast<const byte *>("x\x00y"), 3);
    EXPECT_EQ(std::string(vstr.buf, vstr.len), "\"x\\u0000y\"");
    EXPECT_RAISES(oxtest::print_to_string(bytes("x"), PRINT_JSON), "TypeError: can't convert bytes to json");
}

// ---- Search ---------------------------------------------------------------------------------

TEST(StrSearch, FindSubbytes) {
    // A direction of 1 finds the first match and -1 the last. An empty needle matches at offset 0
    // going forward and at the very end, 6 for "abcabc", going backward. Matches may overlap, so
    // the last "aa" in "aaa" is at 1.
    struct {
        const char *hay, *needle;
        int direction;
        int expect;  // offset, -1 when not found
    } cases[] = {
        {"abcabc", "bc", 1, 1},   {"abcabc", "bc", -1, 4}, {"abcabc", "", 1, 0},    {"abcabc", "", -1, 6},
        {"", "", 1, 0},           {"", "", -1, 0},         {"abc", "abcd", 1, -1},  {"abc", "abc", -1, 0},
        {"aaa", "aa", 1, 0},      {"aaa", "aa", -1, 1},    {"abc", "x", 1, -1},     {"abc", "c", -1, 2},
    };
    for (const auto &c : cases) {
        const byte *h = reinterpret_cast<const byte *>(c.hay);
        const byte *r = ox_find_subbytes(h, strlen(c.hay), reinterpret_cast<const byte *>(c.needle),
                                         strlen(c.needle), c.direction);
        // The function returns a pointer into the text or null. It is turned into an offset, with
        // -1 for null, to fit the table.
        EXPECT_EQ(r == nullptr ? -1 : static_cast<int>(r - h), c.expect) << c.hay << " / " << c.needle;
    }
}

TEST(StrSearch, Utf8CharLength) {
    // Ten bytes hold four characters, one each of one, two, three and four bytes.
    EXPECT_EQ(utf8_charlen(reinterpret_cast<const byte *>("a\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80"), 10), 4u);
    EXPECT_EQ(utf8_charlen(reinterpret_cast<const byte *>(""), 0), 0u);
}

namespace {

std::string char_at(ox_obj_t s, ox_int_t i) {
    // An index out of range raises from the subscript, so the tests can wrap the same call in
    // EXPECT_RAISES where they expect that.
    return text_of(ox_obj_subscr(s, small(i), OX_OBJ_SENTINEL));
}

}  // namespace

// The hash word of a record carries the ASCII flag above the 8-bit hash;
// hash() and equality see the hash alone, also against records made
// without the flag.
TEST_F(VmTest, AsciiFlagStaysOutOfHashes) {
    ox_obj_t a = heap_str("plain text");
    ox_obj_t e = heap_str("caf\xc3\xa9");
    auto *ra = static_cast<ox_obj_str_t *>(OX_OBJ_TO_PTR(a));
    auto *re = static_cast<ox_obj_str_t *>(OX_OBJ_TO_PTR(e));
    // Set for text made of ASCII alone, where a character's index equals its byte offset. The next
    // record, with its e-acute, must not have it, because its characters have to be counted.
    EXPECT_EQ(ra->hash & OX_STR_FLAG_ASCII, OX_STR_FLAG_ASCII);
    EXPECT_EQ(re->hash & OX_STR_FLAG_ASCII, 0u);
    // The record's word and the value of hash() are different things: the latter must equal the
    // plain hash of the bytes, with the flag masked off.
    EXPECT_EQ(ox_unary_op(OX_UNARY_OP_HASH, a), small(static_cast<ox_int_t>(qstr_compute_hash(ra->data, ra->len))));
    ox_obj_t b = heap_str("plain text");
    // Replaces the word with the bare hash, as a record built without the flag has it. Both
    // records hold the same text, so hashing a's data gives the right value for b.
    static_cast<ox_obj_str_t *>(OX_OBJ_TO_PTR(b))->hash = qstr_compute_hash(ra->data, ra->len);  // no flag
    EXPECT_TRUE(ox_obj_str_equal(a, b));
    EXPECT_EQ(ox_unary_op(OX_UNARY_OP_HASH, a), ox_unary_op(OX_UNARY_OP_HASH, b));
    // Without the flag the text is walked, with the same answers.
    EXPECT_EQ(char_at(b, 6), "t");
    // Index -1 means 10 - 1 = 9, the final t. Without the flag the characters must be counted to
    // find that out.
    EXPECT_EQ(char_at(b, -1), "t");
    EXPECT_EQ(ox_obj_len(b), small(10));
    EXPECT_EQ(char_at(a, 9), "t");
    // The direct path for ASCII text needs its own bounds check: 10 and -11 are the first indices
    // past either end of ten characters.
    EXPECT_RAISES(ox_obj_subscr(a, small(10), OX_OBJ_SENTINEL), "IndexError: string index out of range");
    EXPECT_RAISES(ox_obj_subscr(a, small(-11), OX_OBJ_SENTINEL), "IndexError: string index out of range");
}

// The position remembered in a text is believed only until a collection:
// afterwards another string may live at the same address with the same
// length. Rewriting a record's text in place stands for that here.
TEST_F(VmTest, RememberedPositionEndsAtACollection) {
    std::string text;
    // Every third character takes two bytes, which makes 13 * 2 + 26 = 52 bytes. The text is not
    // ASCII, so finding a character means walking, and a remembered position saves work.
    for (int i = 0; i < 39; i++) {
        text += i % 3 == 0 ? "\xc3\xa9" : "a";  // é a a é a a ...
    }
    ox_obj_t s = heap_str(text.c_str());
    // Reads far into the text first, leaving a position to remember, then steps on by one.
    // Character 30 starts at byte 40 and character 31 at byte 42.
    EXPECT_EQ(char_at(s, 30), "\xc3\xa9");
    EXPECT_EQ(char_at(s, 31), "a");
    EXPECT_EQ(ox_obj_len(s), small(39));
    // The same byte length, the characters elsewhere.
    std::string other;
    for (int i = 0; i < 39; i++) {
        // Again 13 two-byte characters out of 39, so 52 bytes, but shifted by one place. Character
        // 31 now starts at byte 41.
        other += i % 3 == 1 ? "\xc3\xa9" : "a";
    }
    auto *rec = static_cast<ox_obj_str_t *>(OX_OBJ_TO_PTR(s));
    // The copy below writes exactly this many bytes into the record's buffer, and the equal length
    // is also what could make an old position look valid.
    ASSERT_EQ(other.size(), rec->len);
    // Writes through the const pointer into data that belongs to this heap record. The stored hash
    // still describes the old text, so the string is only indexed from here on and not compared.
    memcpy(const_cast<byte *>(rec->data), other.data(), other.size());
    // Ends the validity of the remembered position. Without it, a lookup of character 31 could
    // resume at byte 42, now the second byte of an e-acute.
    gc_collect();
    EXPECT_EQ(char_at(s, 31), "\xc3\xa9");
    EXPECT_EQ(char_at(s, 30), "a");
    // Index -2 is 39 - 2 = 37, and 37 % 3 is 1, so an e-acute stands there. This covers the count
    // from the end after the collection.
    EXPECT_EQ(char_at(s, -2), "\xc3\xa9");
}
