// The methods of str and bytes: one table of (receiver, method, arguments,
// expected repr or exception text) for every method, each call checked
// against the interning rules; the method sets of the two types; byte
// needles in the long form; the single allocation of join and replace and
// their refusal of lengths that overflow; join against a list changed by a
// finaliser.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "py/gc.h"
#include "py/objfun.h"
#include "py/objdict.h"
#include "py/objlist.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/runtime.h"
#include "py/unicode.h"
#include "tests/unit/support/finalise_during_alloc.h"
#include "tests/unit/support/values.h"
#include "tests/unit/support/vm.h"

// One call of a method: receiver.method(args), the values written as Python
// literals, and the repr of its result or "!" and the exception's text.
struct StrMethodCall {
    const char *receiver;
    const char *method;
    const char *args;
    const char *expected;
};

void PrintTo(const StrMethodCall &c, std::ostream *os) {
    *os << c.receiver << "." << c.method << "(" << c.args << ")";
}

namespace {

// A large heap, so that no collection runs while a case holds values in
// places the collector does not scan.
class StrMethods : public oxtest::VmTest {
   protected:
    void SetUp() override { oxtest::vm_start(1024 * 1024); }
};

// ---- Values written as Python literals --------------------------------------------
// 'text' and "text" (str; \xHH and \uHHHH are code points), b'...' (bytes;
// \xHH is a byte), integers, None, True, False, (tuples), [lists], and the
// names bytes and str for the type objects.
class Lit {
   public:
    explicit Lit(const char *s) : p_(s) {}

    ox_obj_t value() {
        skip();
        if (*p_ == 'b' && (p_[1] == '\'' || p_[1] == '"')) {
            p_++;
            std::string s = quoted(true);
            return ox_obj_new_bytes(reinterpret_cast<const byte *>(s.data()), s.size());
        }
        if (*p_ == '\'' || *p_ == '"') {
            std::string s = quoted(false);
            return ox_obj_new_str(s.data(), s.size());
        }
        if (*p_ == '(' || *p_ == '[') {
            char close = *p_ == '(' ? ')' : ']';
            bool is_tuple = *p_++ == '(';
            ox_obj_t items[16];
            size_t n = 0;
            for (skip(); *p_ != close; skip()) {
                items[n++] = value();
                skip();
                if (*p_ == ',') {
                    p_++;
                }
            }
            p_++;
            return is_tuple ? ox_obj_new_tuple(n, items) : ox_obj_new_list(n, items);
        }
        if (*p_ == '-' || (*p_ >= '0' && *p_ <= '9')) {
            char *end;
            long v = strtol(p_, &end, 10);
            p_ = end;
            return OX_OBJ_NEW_SMALL_INT(v);
        }
        std::string id = ident();
        if (id == "None") return ox_const_none;
        if (id == "True") return ox_const_true;
        if (id == "False") return ox_const_false;
        if (id == "bytes") return oxtest::type_obj(&ox_type_bytes);
        if (id == "str") return oxtest::type_obj(&ox_type_str);
        ADD_FAILURE() << "bad literal at: " << p_;
        return ox_const_none;
    }

    // An argument list "a, b, name=c": positional values into pos, keyword
    // pairs (name, value) into kw.
    void args(ox_obj_t *pos, size_t *n_pos, ox_obj_t *kw, size_t *n_kw) {
        *n_pos = *n_kw = 0;
        for (skip(); *p_ != '\0'; skip()) {
            const char *q = p_;
            while ((*q >= 'a' && *q <= 'z') || *q == '_') {
                q++;
            }
            if (q > p_ && *q == '=') {
                kw[2 * *n_kw] = OX_OBJ_NEW_QSTR(qstr_from_strn(p_, static_cast<size_t>(q - p_)));
                p_ = q + 1;
                kw[2 * *n_kw + 1] = value();
                ++*n_kw;
            } else {
                pos[(*n_pos)++] = value();
            }
            skip();
            if (*p_ == ',') {
                p_++;
            }
        }
    }

   private:
    void skip() {
        while (*p_ == ' ') {
            p_++;
        }
    }
    std::string ident() {
        std::string s;
        while ((*p_ >= 'a' && *p_ <= 'z') || (*p_ >= 'A' && *p_ <= 'Z')) {
            s += *p_++;
        }
        return s;
    }
    static void add_utf8(std::string &s, unsigned c) {
        if (c < 0x80) {
            s += static_cast<char>(c);
        } else if (c < 0x800) {
            s += static_cast<char>(0xc0 | (c >> 6));
            s += static_cast<char>(0x80 | (c & 0x3f));
        } else {
            s += static_cast<char>(0xe0 | (c >> 12));
            s += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
            s += static_cast<char>(0x80 | (c & 0x3f));
        }
    }
    std::string quoted(bool is_bytes) {
        char quote = *p_++;
        std::string s;
        while (*p_ != quote) {
            if (*p_ != '\\') {
                s += *p_++;
                continue;
            }
            char e = p_[1];
            p_ += 2;
            switch (e) {
                case 'n': s += '\n'; break;
                case 'r': s += '\r'; break;
                case 't': s += '\t'; break;
                case 'v': s += '\v'; break;
                case 'f': s += '\f'; break;
                case '0': s += '\0'; break;
                case 'x':
                case 'u': {
                    size_t digits = e == 'x' ? 2 : 4;
                    unsigned c = static_cast<unsigned>(std::stoul(std::string(p_, digits), nullptr, 16));
                    p_ += digits;
                    if (is_bytes) {
                        s += static_cast<char>(c);
                    } else {
                        add_utf8(s, c);
                    }
                    break;
                }
                default: s += e; break;
            }
        }
        p_++;
        return s;
    }

    const char *p_;
};

// The number of interned strings.
size_t qstr_count() {
    size_t n_pool, n_qstr, n_data, n_total;
    qstr_pool_info(&n_pool, &n_qstr, &n_data, &n_total);
    return n_qstr;
}

// A call interns no text of its own: the only strings it may add to the
// table are the single characters of a str it iterates.
void expect_only_characters_interned(size_t before, const std::string &call) {
    qstr first = static_cast<qstr>(ox_qstr_const_pool.total_prev_len + ox_qstr_const_pool.len);
    for (size_t i = before; i < qstr_count(); i++) {
        size_t len;
        const byte *data = qstr_data(static_cast<qstr>(first + i), &len);
        EXPECT_EQ(utf8_charlen(data, len), 1u)
            << call << " interned " << std::string(reinterpret_cast<const char *>(data), len);
    }
}

// The interning rules for a result: a str whose text is in the interned
// table is the interned string, so a heap str (itself or an item of a list
// or tuple result) must hold text that is not in the table.
void expect_interning_rules(ox_obj_t r, const std::string &call) {
    if (ox_obj_is_exact_type(r, &ox_type_list) || ox_obj_is_exact_type(r, &ox_type_tuple)) {
        size_t n;
        ox_obj_t *items;
        if (ox_obj_is_exact_type(r, &ox_type_list)) {
            ox_obj_list_get(r, &n, &items);
        } else {
            ox_obj_tuple_get(r, &n, &items);
        }
        for (size_t i = 0; i < n; i++) {
            expect_interning_rules(items[i], call);
        }
    } else if (ox_obj_is_exact_type(r, &ox_type_str)) {
        size_t len;
        const byte *data = ox_obj_str_get_data_no_check(r, &len);
        EXPECT_EQ(qstr_find_strn(reinterpret_cast<const char *>(data), len), OX_QSTR_NULL)
            << call << ": a heap str of interned text " << oxtest::repr(r);
    }
}

// receiver.method(args) as a repr, or "!" and the exception's text. The
// call interns no text of its own and its result keeps the interning rules.
std::string run(const char *receiver, const char *method, const char *args) {
    std::string call_text = std::string(receiver) + "." + method + "(" + args + ")";
    std::string out;
    ox_obj_t exc = oxtest::catch_raise([&] {
        ox_obj_t call[2 + 8 + 2 * 4];
        ox_obj_t pos[8], kw[2 * 4];
        size_t n_pos, n_kw;
        ox_obj_t self = Lit(receiver).value();
        Lit(args).args(pos, &n_pos, kw, &n_kw);
        ox_load_method(self, qstr_from_str(method), call);
        memcpy(call + 2, pos, n_pos * sizeof(ox_obj_t));
        memcpy(call + 2 + n_pos, kw, 2 * n_kw * sizeof(ox_obj_t));
        size_t interned = qstr_count();
        ox_obj_t r = ox_call_method_n_kw(n_pos, n_kw, call);
        expect_only_characters_interned(interned, call_text);
        expect_interning_rules(r, call_text);
        out = r == self && !ox_obj_is_qstr(self) ? "self" : oxtest::repr(r);  // identity of heap strings
    });
    return exc == OX_OBJ_NULL ? out : "!" + oxtest::exc_text(exc);
}

const char kToStr[] = "!TypeError: can't convert 'bytes' object to str implicitly";
const char kToBytes[] = "!TypeError: can't convert 'str' object to bytes implicitly";

// Texts marked zq are not interned anywhere. "self" stands for a result
// that is the receiver itself (a heap string).
const StrMethodCall kCases[] = {
    // ---- find, rfind, index, rindex
    {"'abc'", "find", "'c'", "2"},
    {"'abc'", "find", "'d'", "-1"},
    {"'abcabc'", "find", "'c', 3", "5"},
    {"'abcabc'", "find", "'c', -2", "5"},
    {"'abcabc'", "find", "'c', None, 2", "-1"},
    {"'abcabc'", "find", "'c', 0, 100", "2"},
    {"'abc'", "find", "'', 1", "1"},
    {"'abc'", "find", "'', 5", "3"},  // a start past the end clamps to it
    {"'abc'", "find", "'b', 2, 1", "-1"},
    {"'abc'", "find", "'', 2, 1", "-1"},
    {"'abcabc'", "rfind", "'b'", "4"},
    {"'abcabc'", "rfind", "'b', 0, 4", "1"},
    {"'abc'", "rfind", "''", "3"},
    {"'abca'", "index", "'a', 1", "3"},
    {"'abca'", "rindex", "'a'", "3"},
    {"'abc'", "index", "'d'", "!ValueError: substring not found"},
    {"'abc'", "rindex", "'d'", "!ValueError: substring not found"},
    {"'abc'", "index", "'a', 1", "!ValueError: substring not found"},
    // str: character indices in and out
    {"'aé'", "find", "'é'", "1"},
    {"'éaé'", "find", "'é', 1", "2"},
    {"'éaé'", "rfind", "'é'", "2"},
    {"'éaé'", "find", "'a', 1, 2", "1"},
    {"'éaé'", "find", "'é', -1", "2"},
    {"'éaé'", "rfind", "'é', 0, -1", "0"},
    {"'aé'", "find", "b'a'", kToStr},
    {"'abc'", "find", "1", "!TypeError: can't convert 'int' object to str implicitly"},
    // bytes: byte offsets, integer needles
    {"b'a\\xc3\\xa9'", "find", "b'\\xa9'", "2"},
    {"b'abc'", "find", "98", "1"},
    {"b'abc'", "find", "True", "-1"},
    {"b'a\\x01'", "find", "True", "1"},
    {"b'abc'", "find", "256", "!ValueError: bytes value out of range"},
    {"b'abc'", "find", "-1", "!ValueError: bytes value out of range"},
    {"b'abcb'", "rfind", "98", "3"},
    {"b'abcb'", "rfind", "b'b', 0, 3", "1"},
    {"b'abc'", "rfind", "b''", "3"},
    {"b'abc'", "index", "b'x'", "!ValueError: substring not found"},
    {"b'abc'", "find", "'b'", kToBytes},
    // ---- count
    {"'aaaa'", "count", "'aa'", "2"},
    {"'ababab'", "count", "'ab', 1, 5", "1"},
    {"'abc'", "count", "''", "4"},
    {"'abc'", "count", "'', 1", "3"},
    {"'abc'", "count", "'b', 2, 1", "0"},
    {"'abc'", "count", "'', 2, 1", "0"},
    {"'abc'", "count", "'', 5", "1"},  // the start clamps to the end: one empty match
    // str counts and indexes characters
    {"'aéb'", "count", "''", "4"},
    {"'aéb'", "count", "'', 1", "3"},
    {"'éaéa'", "count", "'a', 2", "1"},
    {"'éaéa'", "count", "'é', 0, -1", "2"},
    {"'ééé'", "count", "'é'", "3"},
    {"b'aaa'", "count", "97", "3"},
    {"b'\\xc3\\xa9\\xc3'", "count", "b'', 1", "3"},
    {"b'abc'", "count", "'a'", kToBytes},
    // ---- startswith, endswith
    {"'abc'", "startswith", "'ab'", "True"},
    {"'abc'", "startswith", "'bc'", "False"},
    {"'abc'", "startswith", "'bc', 1", "True"},
    {"'abc'", "startswith", "'abcd'", "False"},
    {"'abc'", "startswith", "''", "True"},
    {"'abc'", "startswith", "'', 5", "True"},
    {"'abc'", "startswith", "('x', 'a')", "True"},
    {"'abc'", "startswith", "('x', 'y')", "False"},
    {"'abc'", "startswith", "('a', 1)", "True"},
    {"'abc'", "startswith", "(1, 'a')", "!TypeError: can't convert 'int' object to str implicitly"},
    {"'abc'", "startswith", "'a', 2, 1", "False"},
    {"'éab'", "startswith", "'a', 1", "True"},
    {"'abc'", "startswith", "b'a'", kToStr},
    {"'abc'", "endswith", "'bc'", "True"},
    {"'abc'", "endswith", "'ab', 0, 2", "True"},
    {"'abc'", "endswith", "'b', None, -1", "True"},
    {"'abc'", "endswith", "('x', 'c')", "True"},
    {"'abé'", "endswith", "'b', 0, 2", "True"},
    {"b'abc'", "endswith", "b'c'", "True"},
    {"b'abc'", "startswith", "(b'x', b'ab')", "True"},
    {"b'abc'", "startswith", "'a'", kToBytes},
    // ---- split, rsplit
    {"' a  b '", "split", "", "['a', 'b']"},
    {"'\\ta\\nb\\x0bc\\x0c'", "split", "", "['a', 'b', 'c']"},
    {"''", "split", "", "[]"},
    {"'   '", "split", "", "[]"},
    {"' a b c '", "split", "None, 1", "['a', 'b c ']"},
    {"' a b c'", "split", "None, 0", "['a b c']"},
    {"'a,b,,c'", "split", "','", "['a', 'b', '', 'c']"},
    {"''", "split", "','", "['']"},
    {"',a,'", "split", "','", "['', 'a', '']"},
    {"'a,b,c'", "split", "',', 1", "['a', 'b,c']"},
    {"'a,b,c'", "split", "',', -1", "['a', 'b', 'c']"},
    {"'a<>b<>c'", "split", "'<>'", "['a', 'b', 'c']"},
    {"'aébéc'", "split", "'é'", "['a', 'b', 'c']"},
    {"'abc'", "split", "''", "!ValueError: empty separator"},
    {"'a b'", "split", "sep=' '", "!TypeError: function doesn't take keyword arguments"},  // positional only
    {"'abc'", "split", "b'b'", kToStr},
    {"b' a b '", "split", "", "[b'a', b'b']"},
    {"b'a,b'", "split", "b','", "[b'a', b'b']"},
    {"b'a,b'", "split", "','", kToBytes},
    // rsplit
    {"'a b c'", "rsplit", "' ', 1", "['a b', 'c']"},
    {"'a b c'", "rsplit", "None, 1", "!NotImplementedError: rsplit(None,n)"},
    {"' a b c '", "rsplit", "", "['a', 'b', 'c']"},
    {"'a b c'", "rsplit", "None", "['a', 'b', 'c']"},
    {"'a b c'", "rsplit", "None, -1", "['a', 'b', 'c']"},
    {"'a,b,c'", "rsplit", "','", "['a', 'b', 'c']"},
    {"'a,b,c'", "rsplit", "',', 5", "['a', 'b', 'c']"},
    {"'a,b,c'", "rsplit", "',', 0", "['a,b,c']"},
    {"',a,'", "rsplit", "',', 1", "[',a', '']"},
    {"'a<>b<>c'", "rsplit", "'<>', 1", "['a<>b', 'c']"},
    {"'aaa'", "rsplit", "'aa', 1", "['a', '']"},
    {"'abc'", "rsplit", "'', 1", "!ValueError: empty separator"},
    {"b'a-b-c'", "rsplit", "b'-', 1", "[b'a-b', b'c']"},
    // results whose text is interned are the interned strings
    {"'  find  zq-a '", "split", "", "['find', 'zq-a']"},
    {"'zq-b find'", "rsplit", "' ', 1", "['zq-b', 'find']"},
    // ---- splitlines
    {R"('a\nb\r\nc\rd')", "splitlines", "", "['a', 'b', 'c', 'd']"},
    {R"('a\nb\r\n')", "splitlines", "", "['a', 'b']"},
    {R"('a\n\nb')", "splitlines", "", "['a', '', 'b']"},
    {R"('a\r\nb\n')", "splitlines", "keepends=True", R"(['a\r\n', 'b\n'])"},
    {R"('a\r\rb')", "splitlines", "True", R"(['a\r', '\r', 'b'])"},
    {R"('a\n\r')", "splitlines", "keepends=False", "['a', '']"},
    {"''", "splitlines", "", "[]"},
    {R"('\n')", "splitlines", "", "['']"},
    {"'abc'", "splitlines", "", "['abc']"},
    {R"(b'a\nb')", "splitlines", "", "[b'a', b'b']"},
    {"'a'", "splitlines", "keep=True", "!TypeError: unexpected keyword argument 'keep'"},
    {R"('find\nzq-c')", "splitlines", "", "['find', 'zq-c']"},
    // ---- strip, lstrip, rstrip
    {R"('  a b \t\n')", "strip", "", "'a b'"},
    {R"('\x0b\x0ca\r\x0b')", "strip", "", "'a'"},
    {"' a '", "lstrip", "", "'a '"},
    {"' a '", "rstrip", "", "' a'"},
    {"'xxaxx'", "strip", "'x'", "'a'"},
    {"'xxaxx'", "lstrip", "'x'", "'axx'"},
    {"'xxaxx'", "rstrip", "'x'", "'xxa'"},
    {"'xyaxy'", "strip", "'yx'", "'a'"},
    {"'abc'", "strip", "''", "self"},
    {"'abc'", "strip", "None", "self"},
    {"'aaa'", "strip", "'a'", "''"},
    {"'   '", "strip", "", "''"},
    {"''", "strip", "", "''"},
    {"'abc'", "strip", "b'a'", kToStr},
    {"b' ab '", "strip", "", "b'ab'"},
    {"b'xax'", "strip", "b'x'", "b'a'"},
    {"b'xxx'", "strip", "b'x'", "b''"},
    {"b'ab'", "strip", "'a'", kToBytes},
    // bytes compare one byte at a time
    {"b'\\xc3\\xa9a\\xa9'", "strip", "b'\\xa9'", "b'\\xc3\\xa9a'"},
    {"b'\\xa9\\xc3'", "strip", "b'\\xc3\\xa9'", "b''"},
    {"'  find  '", "strip", "", "'find'"},
    {"'xxfind'", "lstrip", "'x'", "'find'"},
    // strip with chars compares whole characters of a str: a character that
    // merely shares bytes with one of chars stays, and no character is cut.
    {"'éaè'", "strip", "'è'", "'éa'"},     // é = c3 a9, è = c3 a8
    {"'éaè'", "lstrip", "'è'", "self"},
    {"'èaé'", "rstrip", "'è'", "self"},
    {"'ééa'", "lstrip", "'é'", "'a'"},
    {"'aéé'", "rstrip", "'é'", "'a'"},
    {"'aé'", "rstrip", "'\\xa9'", "self"},  // © = c2 a9 shares a9 with é
    {"'€a€'", "strip", "'€'", "'a'"},       // three-byte characters
    {"'€a₤'", "strip", "'₤'", "'€a'"},      // € = e2 82 ac, ₤ = e2 82 a4
    {"'xéx'", "strip", "'xé'", "''"},
    // ---- partition, rpartition
    {"'a,b,c'", "partition", "','", "('a', ',', 'b,c')"},
    {"'a,b,c'", "rpartition", "','", "('a,b', ',', 'c')"},
    {"'abc'", "partition", "','", "('abc', '', '')"},
    {"'abc'", "rpartition", "','", "('', '', 'abc')"},
    {"'abc'", "partition", "'abc'", "('', 'abc', '')"},
    {"'aébéc'", "partition", "'é'", "('a', 'é', 'béc')"},
    {"'aébéc'", "rpartition", "'é'", "('aéb', 'é', 'c')"},
    {"'abc'", "partition", "''", "!ValueError: empty separator"},
    {"'abc'", "rpartition", "''", "!ValueError: empty separator"},
    {"'abc'", "partition", "b'b'", kToStr},
    {"b'a=b'", "partition", "b'='", "(b'a', b'=', b'b')"},
    {"b'ab'", "rpartition", "b'='", "(b'', b'', b'ab')"},
    {"'find=zq-d'", "partition", "'='", "('find', '=', 'zq-d')"},
    {"'zq-e=find'", "rpartition", "'='", "('zq-e', '=', 'find')"},
    // ---- replace
    {"'abc'", "replace", "'', '-'", "'-a-b-c-'"},
    {"'abc'", "replace", "'', '-', 2", "'-a-bc'"},
    {"'abc'", "replace", "'', '-', 4", "'-a-b-c-'"},
    {"'abc'", "replace", "'', '-', 9", "'-a-b-c-'"},
    {"''", "replace", "'', 'x'", "'x'"},
    {"'aaa'", "replace", "'a', 'b', 2", "'bba'"},
    {"'aaa'", "replace", "'a', 'b', 0", "self"},
    {"'aaa'", "replace", "'a', 'b', -1", "'bbb'"},
    {"'aaaa'", "replace", "'aa', 'b'", "'bb'"},
    {"'aaa'", "replace", "'aa', 'b'", "'ba'"},
    {"'abcabc'", "replace", "'bc', 'XYZ'", "'aXYZaXYZ'"},
    {"'abc'", "replace", "'b', ''", "'ac'"},
    {"'abc'", "replace", "'abcd', 'x'", "self"},
    {"'abc'", "replace", "'x', 'y'", "self"},
    {"'aéb'", "replace", "'é', 'e'", "'aeb'"},
    {"'abc'", "replace", "b'b', 'x'", kToStr},
    {"'abc'", "replace", "'b', b'x'", kToStr},
    {"b'abc'", "replace", "b'', b'-'", "b'-a-b-c-'"},
    {"b'abc'", "replace", "b'b', b'xy'", "b'axyc'"},
    {"b'abc'", "replace", "'b', b'x'", kToBytes},
    // bytes keep inserting before every byte
    {"b'\\xc3\\xa9'", "replace", "b'', b'-'", "b'-\\xc3-\\xa9-'"},
    {"'fi_zq_nd'", "replace", "'_zq_', ''", "'find'"},
    // An empty old is inserted between characters of a str, never inside one.
    {"'aéb'", "replace", "'', '-'", "'-a-é-b-'"},
    {"'éé'", "replace", "'', '|', 2", "'|é|é'"},
    {"'€'", "replace", "'', 'é'", "'é€é'"},
    {"'aé'", "replace", "'', '', 5", "'aé'"},
    // ---- join, center, lower, upper
    {"','", "join", "['a', 'b', 'c']", "'a,b,c'"},
    {"','", "join", "('a',)", "'a'"},
    {"','", "join", "[]", "''"},
    {"', '", "join", "('a', 'b')", "'a, b'"},
    {"'é'", "join", "['a', '', 'b']", "'aééb'"},
    {"''", "join", "'abc'", "'abc'"},
    {"','", "join", "['a', 1]",
     "!TypeError: join expects a list of str/bytes objects consistent with self object"},
    {"','", "join", "[b'a']",
     "!TypeError: join expects a list of str/bytes objects consistent with self object"},
    {"b'-'", "join", "[b'a', b'b']", "b'a-b'"},
    {"b'-'", "join", "[]", "b''"},
    {"b'-'", "join", "['a']",
     "!TypeError: join expects a list of str/bytes objects consistent with self object"},
    {"'ab'", "center", "5", "' ab  '"},
    {"'ab'", "center", "6", "'  ab  '"},
    {"'ab'", "center", "3", "'ab '"},
    {"'ab'", "center", "2", "self"},
    {"'ab'", "center", "-1", "self"},
    {"'é'", "center", "3", "' é '"},
    {"'éé'", "center", "3", "'éé '"},
    {"''", "center", "2", "'  '"},
    {"b'ab'", "center", "4", "b' ab '"},
    {"'AbC1é'", "lower", "", "'abc1é'"},
    {"'aBc1é'", "upper", "", "'ABC1é'"},
    {"''", "upper", "", "''"},
    {"b'aB\\xe9'", "upper", "", "b'AB\\xe9'"},
    {"b'aB\\xc9'", "lower", "", "b'ab\\xc9'"},
    {"''", "join", "['fi', 'nd']", "'find'"},
    {"'FIND'", "lower", "", "'find'"},
    // ---- isspace, isalpha, isdigit, isupper, islower
    {"''", "isspace", "", "False"},
    {R"(' \t\n\r\x0b\x0c')", "isspace", "", "True"},
    {"' a'", "isspace", "", "False"},
    {"'abcXYZ'", "isalpha", "", "True"},
    {"'ab1'", "isalpha", "", "False"},
    {"''", "isalpha", "", "False"},
    {"'é'", "isalpha", "", "False"},  // non-ASCII bytes are in no class
    {"'0123456789'", "isdigit", "", "True"},
    {"'12a'", "isdigit", "", "False"},
    {"''", "isdigit", "", "False"},
    {"'AB1 '", "isupper", "", "True"},
    {"'Ab'", "isupper", "", "False"},
    {"'1'", "isupper", "", "False"},
    {"''", "isupper", "", "False"},
    {"'ab1'", "islower", "", "True"},
    {"'aB'", "islower", "", "False"},
    {"'1é'", "islower", "", "False"},
    {"b'AB'", "isupper", "", "True"},
    {"b'12'", "isdigit", "", "True"},
    {"b'a\\xe9'", "isalpha", "", "False"},
    {"'A\u00e9'", "isupper", "", "True"},  // é is no letter here
    // ---- encode, decode
    {"'é'", "encode", "", "b'\\xc3\\xa9'"},
    {"'abc'", "encode", "'ascii'", "b'abc'"},
    {"'abc'", "encode", "'utf-8', 'strict'", "b'abc'"},
    {"'abc'", "encode", "encoding='ascii'", "!TypeError: function doesn't take keyword arguments"},
    {"'é'", "encode", "'ascii'", "!UnicodeError: "},
    {"'a'", "encode", "'latin-1'", "!LookupError: unknown encoding: latin-1"},
    {"b'\\xc3\\xa9'", "decode", "", "'é'"},
    {"b'abc'", "decode", "'utf8', 'ignore'", "'abc'"},
    {"b'\\xff'", "decode", "", "!UnicodeError: "},
    {"b'\\xc3\\xa9'", "decode", "'ascii'", "!UnicodeError: "},
    {"b'find'", "decode", "", "'find'"},
    // the encoding is a str
    {"'a'", "encode", "b'utf-8'", kToStr},
    {"b'a'", "decode", "b'utf-8'", kToStr},
    {"'a'", "encode", "None", "!TypeError: can't convert 'NoneType' object to str implicitly"},
    // ---- hex, fromhex
    {"b'\\x01\\xab'", "hex", "", "'01ab'"},
    {"b'\\x01\\xab'", "hex", "':'", "'01:ab'"},
    {"b'\\x01\\xab\\xff'", "hex", "'-='", "'01-ab-ff'"},
    {"b'\\x01'", "hex", "':'", "'01'"},
    {"b''", "hex", "", "''"},
    {"b''", "hex", "':'", "''"},
    // an empty separator is refused; a multi-byte first character is
    // used whole
    {"b'\\x01\\xab'", "hex", "''", "!ValueError: empty separator"},
    {"b'\\x01\\xab'", "hex", "'é!'", "'01éab'"},
    {"b'\\x01\\xab'", "hex", "b':'", kToStr},
    {"bytes", "fromhex", "'01 ff'", "b'\\x01\\xff'"},
    {"bytes", "fromhex", "' 01ff\\n'", "b'\\x01\\xff'"},
    {"bytes", "fromhex", "'aBcD'", "b'\\xab\\xcd'"},
    {"bytes", "fromhex", "''", "b''"},
    {"bytes", "fromhex", "b'ab'", "b'\\xab'"},
    {"bytes", "fromhex", "'1'", "!ValueError: non-hex digit"},
    {"bytes", "fromhex", "'0 1'", "!ValueError: non-hex digit"},
    {"bytes", "fromhex", "'zz'", "!ValueError: non-hex digit"},
    {"bytes", "fromhex", "'01f'", "!ValueError: non-hex digit"},
    {"b'x'", "fromhex", "'20'", "b' '"},
    // ---- format (the str formatter)
    {"'{} {}'", "format", "1, 2", "'1 2'"},
    {"'{a}-{b}'", "format", "a='x', b=3", "'x-3'"},
    // ---- unchanged results are the receiver itself
    {"'zq unchanged text zq'", "replace", "'#', '-'", "self"},
    {"'zq unchanged text zq'", "replace", "'z', '-', 0", "self"},
    {"'zq unchanged text zq'", "replace", "'zq unchanged text zq and longer', '-'", "self"},
    {"'zq unchanged text zq'", "strip", "", "self"},
    {"'zq unchanged text zq'", "strip", "'#'", "self"},
    {"'zq unchanged text zq'", "lstrip", "'q'", "self"},
    {"'zq unchanged text zq'", "center", "5", "self"},
    {"b'zq bytes'", "replace", "b'#', b'-'", "self"},
    {"b'zq bytes'", "strip", "", "self"},
    // ---- argument counts
    {"'abc'", "find", "", "!TypeError: function missing 1 required positional arguments"},
    {"'abc'", "find", "'a', 0, 1, 2", "!TypeError: function expected at most 4 arguments, got 5"},
    {"'abc'", "replace", "'a'", "!TypeError: function missing 1 required positional arguments"},
    {"'abc'", "lower", "1", "!TypeError: function takes 1 positional arguments but 2 were given"},
};

}  // namespace

// One test per case, named after its method.
class StrMethodCase : public StrMethods, public ::testing::WithParamInterface<StrMethodCall> {};

TEST_P(StrMethodCase, GivesItsResult) {
    const StrMethodCall &c = GetParam();
    EXPECT_EQ(run(c.receiver, c.method, c.args), c.expected) << c.receiver << "." << c.method << "(" << c.args << ")";
}

INSTANTIATE_TEST_SUITE_P(Table, StrMethodCase, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<StrMethodCall> &info) {
                             return std::string(info.param.method) + "_" + std::to_string(info.index);
                         });

// An integer needle may come in the long form; beyond a machine word it is
// out of range like any other large value.
TEST_F(StrMethods, ByteNeedleInLongForm) {
    using oxtest::long_form;
    using oxtest::small;
    ox_obj_t b = oxtest::bytes("abc");
    EXPECT_EQ(oxtest::call_method(b, "find", {long_form(small(98))}), small(1));
    EXPECT_EQ(oxtest::call_method(b, "count", {long_form(small(99))}), small(1));
    ox_obj_t huge = ox_obj_new_int_from_ll(1LL << 40);
    EXPECT_RAISES(oxtest::call_method(b, "find", {huge}), "ValueError: bytes value out of range");
    EXPECT_RAISES(oxtest::call_method(b, "rindex", {long_form(small(256))}), "ValueError: bytes value out of range");
}

// str has the 27 methods from find to encode, bytes the 29 from hex to
// islower; both dictionaries are runs of one table.
TEST_F(StrMethods, MethodSets) {
    static const char *const shared[] = {
        "find", "rfind", "index", "rindex", "join", "split", "splitlines", "rsplit", "startswith", "endswith",
        "strip", "lstrip", "rstrip", "format", "replace", "count", "partition", "rpartition", "center", "lower",
        "upper", "isspace", "isalpha", "isdigit", "isupper", "islower"};
    const ox_map_t &smap = ox_obj_str_locals_dict.map;
    const ox_map_t &bmap = ox_obj_bytes_locals_dict.map;
    EXPECT_EQ(smap.used, 27u);
    EXPECT_EQ(bmap.used, 29u);
    EXPECT_EQ(smap.table, bmap.table + 3) << "one table, str's run starting at find";
    for (const char *name : shared) {
        ox_obj_t key = OX_OBJ_NEW_QSTR(qstr_from_str(name));
        auto *se = ox_map_lookup(const_cast<ox_map_t *>(&smap), key, OX_MAP_LOOKUP);
        auto *be = ox_map_lookup(const_cast<ox_map_t *>(&bmap), key, OX_MAP_LOOKUP);
        ASSERT_NE(se, nullptr) << name;
        ASSERT_NE(be, nullptr) << name;
        EXPECT_EQ(se->value, be->value) << name;
    }
    for (const char *name : {"hex", "fromhex", "decode"}) {
        EXPECT_EQ(ox_map_lookup(const_cast<ox_map_t *>(&smap), OX_OBJ_NEW_QSTR(qstr_from_str(name)), OX_MAP_LOOKUP),
                  nullptr)
            << name;
    }
    EXPECT_EQ(ox_map_lookup(const_cast<ox_map_t *>(&bmap), OX_OBJ_NEW_QSTR(qstr_from_str("encode")), OX_MAP_LOOKUP),
              nullptr);
    EXPECT_EQ(run("'ab'", "hex", ""), "!AttributeError: 'str' object has no attribute 'hex'");
    EXPECT_EQ(run("b'ab'", "encode", ""), "!AttributeError: 'bytes' object has no attribute 'encode'");
    EXPECT_EQ(run("b'ab'", "zfill", "2"), "!AttributeError: 'bytes' object has no attribute 'zfill'");
}

// ---- Identity -------------------------------------------------------------------------

namespace {

// A heap str (its text not interned), so that identity is meaningful.
ox_obj_t heap_str(const char *s) {
    ox_obj_t o = ox_obj_new_str(s, strlen(s));
    EXPECT_FALSE(ox_obj_is_qstr(o)) << s << " is interned already";
    return o;
}

// Item i of a tuple of three.
ox_obj_t part(ox_obj_t tuple, size_t i) {
    size_t n;
    ox_obj_t *items;
    ox_obj_tuple_get(tuple, &n, &items);
    return n == 3 ? items[i] : OX_OBJ_NULL;
}

}  // namespace

// partition and rpartition give the receiver itself as the part that
// holds everything.
TEST_F(StrMethods, PartitionWithoutSeparatorGivesSelf) {
    ox_obj_t s = heap_str("zq unchanged text zq");
    EXPECT_EQ(part(oxtest::call_method(s, "partition", {oxtest::str("#")}), 0), s);
    EXPECT_EQ(part(oxtest::call_method(s, "rpartition", {oxtest::str("#")}), 2), s);
}

// ---- One allocation for join and replace ---------------------------------------------

namespace {

size_t blocks_for(size_t bytes) { return (bytes + BYTES_PER_BLOCK - 1) / BYTES_PER_BLOCK; }

// The blocks a new heap str of len bytes takes: its record and its data.
size_t str_blocks(size_t len) { return blocks_for(sizeof(ox_obj_str_t)) + blocks_for(len + 1); }

// Fills the heap with one-block fillers reachable from a holder, then
// frees one filler low in the heap and a run of `blocks` contiguous blocks
// at its end. A result built by one request of its final size takes the run
// and its record the single block. Storage that starts small and grows has
// to leave the single block for the run, and the slack of any growth step
// cannot fit there when the final size fills the run exactly.
class HeapHoles {
   public:
    explicit HeapHoles(size_t blocks) {
        gc_collect();  // garbage freed now cannot open holes among the fillers later
        gc_info_t info;
        gc_info(&info);
        cap_ = info.total / BYTES_PER_BLOCK;
        holder_ = static_cast<void **>(m_malloc(cap_ * sizeof(void *)));
        for (n_ = 0; n_ < cap_; n_++) {
            void *p = m_malloc_maybe(BYTES_PER_BLOCK);
            if (p == nullptr) {
                break;
            }
            holder_[n_] = p;
        }
        // A run of fillers one after another, the last such run, and a
        // single filler below it that touches no free block.
        size_t run = 0;
        for (size_t i = n_; i > blocks + 8 && run == 0; i--) {
            run = i - blocks;
            for (size_t k = run + 1; k < i; k++) {
                if (static_cast<char *>(holder_[k]) != static_cast<char *>(holder_[k - 1]) + BYTES_PER_BLOCK) {
                    run = 0;
                    break;
                }
            }
        }
        size_t single = run - 4;
        ok_ = run != 0 && holder_[single] < holder_[run];
        for (size_t i = run; ok_ && i < run + blocks; i++) {
            m_free(holder_[i]);
            holder_[i] = nullptr;
        }
        if (ok_) {
            m_free(holder_[single]);
            holder_[single] = nullptr;
        }
        gc_info(&info);
        ok_ = ok_ && info.max_free == blocks && info.free == (blocks + 1) * BYTES_PER_BLOCK;
    }
    ~HeapHoles() {
        for (size_t i = 0; i < n_; i++) {
            m_free(holder_[i]);
        }
        m_free(holder_);
    }
    bool ok() const { return ok_; }

   private:
    void **holder_;
    size_t cap_, n_ = 0;
    bool ok_;
};

}  // namespace

class StrMethodsAlloc : public oxtest::VmTest {};

TEST_F(StrMethodsAlloc, JoinAndReplaceAllocateTheResultOnce) {
    using oxtest::str;
    // Result lengths are chosen so that data and terminating zero fill
    // whole blocks.
    constexpr size_t n = 39;
    ox_obj_t pieces[n];
    for (size_t i = 0; i < n; i++) {
        char text[16];
        snprintf(text, sizeof(text), "zq%02zux", i);
        pieces[i] = str(text);
    }
    ox_obj_t list = ox_obj_new_list(n, pieces);
    ox_obj_t tuple = ox_obj_new_tuple(n, pieces);
    ox_obj_t sep = str(", ");
    size_t join_len = n * 5 + (n - 1) * 2;
    ASSERT_EQ((join_len + 1) % BYTES_PER_BLOCK, 0u);
    std::string base = "one zq two zq three zq four zq five zq six zq seven zq eight zq nine zq ten";
    size_t replace_len = base.size() + 9 * (strlen("<replaced>") - 2);
    while ((replace_len + 1) % BYTES_PER_BLOCK != 0) {
        base += 'y';
        replace_len++;
    }
    ox_obj_t text = heap_str(base.c_str());
    ox_obj_t old = str("zq"), repl = str("<replaced>");

    // The heap grows by exactly the result's record and data.
    size_t before = oxtest::heap_used();
    ox_obj_t joined = oxtest::call_method(sep, "join", {list});
    EXPECT_EQ(oxtest::heap_used() - before, str_blocks(join_len) * BYTES_PER_BLOCK);
    size_t len;
    ox_obj_str_get_data(joined, &len);
    EXPECT_EQ(len, join_len);
    before = oxtest::heap_used();
    ox_obj_t replaced = oxtest::call_method(text, "replace", {old, repl});
    EXPECT_EQ(oxtest::heap_used() - before, str_blocks(replace_len) * BYTES_PER_BLOCK);
    ox_obj_str_get_data(replaced, &len);
    EXPECT_EQ(len, replace_len);

    // Each succeeds when the heap has exactly the holes for its data and record.
    {
        HeapHoles holes(blocks_for(join_len + 1));
        ASSERT_TRUE(holes.ok());
        ox_obj_t r = OX_OBJ_NULL;
        ox_obj_t exc = oxtest::catch_raise([&] { r = oxtest::call_method(sep, "join", {tuple}); });
        ASSERT_EQ(exc, OX_OBJ_NULL) << oxtest::exc_text(exc);
        EXPECT_TRUE(ox_obj_str_equal(r, joined));
    }
    {
        HeapHoles holes(blocks_for(replace_len + 1));
        ASSERT_TRUE(holes.ok());
        ox_obj_t r = OX_OBJ_NULL;
        ox_obj_t exc = oxtest::catch_raise([&] { r = oxtest::call_method(text, "replace", {old, repl}); });
        ASSERT_EQ(exc, OX_OBJ_NULL) << oxtest::exc_text(exc);
        EXPECT_TRUE(ox_obj_str_equal(r, replaced));
    }
}

// Result lengths that do not fit a machine word raise MemoryError before
// anything is allocated, instead of wrapping into a short buffer.
class StrMethodsBig : public oxtest::VmTest {
   protected:
    void SetUp() override { oxtest::vm_start(2 * 1024 * 1024); }
};

TEST_F(StrMethodsBig, ResultLengthOverflowIsRefused) {
    using oxtest::str;
    // A 2^16-byte text used 2^16 times overflows a 32-bit size.
    size_t big = size_t{1} << 16;
    std::string text(big, 'a');
    ox_obj_t piece = ox_obj_new_str(text.data(), text.size());
    ox_obj_t empty = str("");
    ox_obj_t empties = ox_obj_new_list(0, nullptr);
    for (size_t i = 0; i < big + 1; i++) {
        ox_obj_list_append(empties, empty);
    }
    size_t before = oxtest::heap_used();
    // join: the separator between 2^16 + 1 empty items.
    ox_obj_t exc = oxtest::catch_raise([&] { oxtest::call_method(piece, "join", {empties}); });
    ASSERT_NE(exc, OX_OBJ_NULL);
    EXPECT_TRUE(ox_obj_is_exact_type(exc, &ox_type_MemoryError)) << oxtest::exc_text(exc);
    // replace: 2^16 + 1 insertion places for the 2^16-byte text.
    exc = oxtest::catch_raise([&] { oxtest::call_method(piece, "replace", {empty, piece}); });
    ASSERT_NE(exc, OX_OBJ_NULL);
    EXPECT_TRUE(ox_obj_is_exact_type(exc, &ox_type_MemoryError)) << oxtest::exc_text(exc);
    EXPECT_LE(oxtest::heap_used(), before + 64 * BYTES_PER_BLOCK) << "no result buffer was taken";
}

// ---- join and a list changed by a finaliser ---------------------------------------------

namespace {

// Puts a longer text into the list without allocating, as a __del__ method
// may do while join allocates its result.
ox_obj_t join_longer_text;
void put_longer_text(ox_obj_t list) {
    size_t n;
    ox_obj_t *items;
    ox_obj_list_get(list, &n, &items);
    items[0] = join_longer_text;
}

}  // namespace

// The allocation of the result runs a collection whose finaliser replaces
// an item with a longer text: join measures again and builds the list as it
// now is instead of writing past its buffer.
TEST_F(StrMethodsAlloc, JoinMeasuresAgainWhenAFinaliserChangesTheList) {
    ox_obj_t items[2] = {oxtest::str("zq-first"), oxtest::str("zq-second")};
    ox_obj_t list = ox_obj_new_list(2, items);
    std::string longer(100, 'L');
    join_longer_text = ox_obj_new_str_via_qstr(longer.data(), longer.size());  // interned: never collected
    ox_obj_t sep = oxtest::str(",");
    oxtest::finalise_in_next_alloc(list, put_longer_text);
    ox_obj_t r = OX_OBJ_NULL;
    ox_obj_t exc = oxtest::catch_raise([&] { r = oxtest::call_method(sep, "join", {list}); });
    ASSERT_EQ(exc, OX_OBJ_NULL) << oxtest::exc_text(exc);
    EXPECT_EQ(oxtest::finalise_runs, 1);
    oxtest::finalise_disarm();
    EXPECT_EQ(oxtest::print_to_string(r), longer + ",zq-second");
}
