// str and bytes checked against CPython: method calls and % / str.format
// formatting whose expected results CPython computed at build time
// (tools/gen_str_cases.py), over inputs where the rules and CPython agree.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "py/objlist.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/parsenum.h"
#include "py/runtime.h"
#include "tests/unit/support/values.h"
#include "tests/unit/support/vm.h"

namespace {

// Replays table rows of str and bytes operations in a running VM and compares each outcome with
// the text stored in the row. Operands are stored as tagged strings, which decode_value turns into
// objects once the fixture has started the VM. One test looks up and calls a method, the other
// applies % or calls format. Both run the operation inside cpython_outcome, so that a result and
// an exception alike become a string to compare. Mismatches are reported without stopping the
// loop.
struct StrMethodCase {
    const char *receiver;
    const char *method;
    size_t n_args;
    const char *args[4];
    const char *expected;  // the result's repr, or "!" and the exception type
};

struct StrFormatCase {
    char kind;  // 'm': pattern % args, 'f': pattern.format(*args)
    const char *pattern;
    size_t n_args;
    const char *args[3];
    const char *expected;
};

#include "genhdr/str_cases.inc"

// Builds a value from its encoded form: a tag character and its text.
ox_obj_t decode_value(const char *enc) {
    const char *body = enc + 1;
    // The text is measured with strlen, so an encoded value cannot hold a NUL character.
    size_t len = strlen(body);
    switch (enc[0]) {
        case 'n':
            return ox_const_none;
        case 's':
            return ox_obj_new_str(body, len);
        case 'b':
            return ox_obj_new_bytes(reinterpret_cast<const byte *>(body), len);
        case 'i':
            return ox_parse_num_integer(body, len, 10, nullptr);
        case 'f':
            return ox_obj_new_float(strtof(body, nullptr));
        case 'L':
        // Upper case tags hold str items and lower case ones bytes; L and l give a list, T and t a
        // tuple. Every item, the last included, must end in \x1f: "La\x1fb\x1f" gives ['a', 'b'],
        // "L\x1f" gives [''] and "L" alone an empty list.
        case 'T':
        case 'l':
        case 't': {
            bool is_bytes = enc[0] == 'l' || enc[0] == 't';
            ox_obj_t list = ox_obj_new_list(0, nullptr);
            for (const char *item = body; *item != '\0';) {
                const char *end = strchr(item, '\x1f');
                size_t n = static_cast<size_t>(end - item);
                ox_obj_list_append(list, is_bytes ? ox_obj_new_bytes(reinterpret_cast<const byte *>(item), n)
                                                  : ox_obj_new_str(item, n));
                item = end + 1;
            }
            if (enc[0] == 'L' || enc[0] == 'l') {
                return list;
            }
            size_t n;
            ox_obj_t *items;
            ox_obj_list_get(list, &n, &items);
            return ox_obj_new_tuple(n, items);
        }
        default:
            ADD_FAILURE() << "bad encoded value " << enc;
            return ox_const_none;
    }
}

// Shows a pattern as a bytes repr, so that non-ASCII characters appear as escapes in a failure
// message.
std::string shown(const char *s) { return oxtest::repr(ox_obj_new_bytes(reinterpret_cast<const byte *>(s), strlen(s))); }

class StrCpython : public oxtest::VmTest {
   protected:
    void SetUp() override { oxtest::vm_start(256 * 1024); }
};

TEST_F(StrCpython, MethodCallsGiveCPythonsResults) {
    for (const StrMethodCase &c : str_method_cases) {
        // Operands are decoded outside the lambda, so an exception raised here is not taken for
        // the method's outcome, and the failure message can still print them.
        ox_obj_t receiver = decode_value(c.receiver);
        ox_obj_t args[4];
        for (size_t i = 0; i < c.n_args; i++) {
            args[i] = decode_value(c.args[i]);
        }
        std::string got = oxtest::cpython_outcome([&] {
            // The method lookup fills the first two slots and the arguments follow from index 2,
            // so four arguments need six slots.
            ox_obj_t call[6];
            ox_load_method(receiver, qstr_from_str(c.method), call);
            for (size_t i = 0; i < c.n_args; i++) {
                call[2 + i] = args[i];
            }
            return ox_call_method_n_kw(c.n_args, 0, call);
        });
        std::string args_shown;
        for (size_t i = 0; i < c.n_args; i++) {
            args_shown += (i ? ", " : "") + oxtest::repr(args[i]);
        }
        EXPECT_EQ(got, c.expected) << oxtest::repr(receiver) << "." << c.method << "(" << args_shown << ")";
    }
}

TEST_F(StrCpython, FormattingGivesCPythonsResults) {
    for (const StrFormatCase &c : str_format_cases) {
        ox_obj_t pattern = ox_obj_new_str(c.pattern, strlen(c.pattern));
        ox_obj_t args[3];
        for (size_t i = 0; i < c.n_args; i++) {
            args[i] = decode_value(c.args[i]);
        }
        std::string got = oxtest::cpython_outcome([&] {
            if (c.kind == 'm') {
                // A single argument is the bare right operand, so a tuple there supplies its items
                // to the pattern's fields. No arguments give an empty tuple.
                ox_obj_t rhs = c.n_args == 1 ? args[0] : ox_obj_new_tuple(c.n_args, args);
                return ox_binary_op(OX_BINARY_OP_MODULO, pattern, rhs);
            }
            ox_obj_t call[2 + 3];
            ox_load_method(pattern, OX_QSTR_format, call);
            for (size_t i = 0; i < c.n_args; i++) {
                call[2 + i] = args[i];
            }
            return ox_call_method_n_kw(c.n_args, 0, call);
        });
        std::string args_shown;
        for (size_t i = 0; i < c.n_args; i++) {
            args_shown += (i ? ", " : "") + oxtest::repr(args[i]);
        }
        EXPECT_EQ(got, c.expected) << shown(c.pattern) << (c.kind == 'm' ? " % " : ".format") << "(" << args_shown
                                   << ")";
    }
}

}  // namespace
