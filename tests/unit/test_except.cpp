// Exceptions and tracebacks: the class hierarchy, creation with the heap
// exhausted, message exceptions, attributes and their store rules,
// traceback recording, printing with chains and limits, and the traceback
// module.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "py/gc.h"
#include "py/objfun.h"
#include "py/objlist.h"
#include "py/objmodule.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/oxprint.h"
#include "py/runtime.h"
#include "py/stream.h"
#include "tests/unit/support/run_source.h"
#include "tests/unit/support/values.h"
#include "tests/unit/support/vm.h"

using oxtest::exc_text;
using oxtest::print_to_string;
using oxtest::VmTest;
using oxtest::q;
using oxtest::small;
using oxtest::str;
using oxtest::repr;

namespace {

ox_obj_t type_obj(const ox_obj_type_t &t) { return OX_OBJ_FROM_PTR(&t); }

// The array behind args ends with the caller's full expression, while the tests read the
// exception's arguments much later, so they rely on the creation call being finished with the
// pointer when it returns. An empty list passes a count of 0.
ox_obj_t new_exc(const ox_obj_type_t &type, std::initializer_list<ox_obj_t> args) {
    return ox_obj_new_exception_args(&type, args.size(), args.begin());
}

// The length is passed on with the text, so a piece of output need not end in a zero byte and may
// contain one. data has to be the std::string that the print record was set up with.
void string_strn(void *data, const char *s, size_t len) { static_cast<std::string *>(data)->append(s, len); }

// Collects the printed text through a print record that points at a local string. A limit of 0
// means no limit at this level, so the default prints the frames in full; limit=0 given to the
// traceback module below prints no frames instead.
std::string printed_exception(ox_obj_t exc, ox_int_t limit = 0) {
    std::string out;
    ox_print_t print = {&out, string_strn};
    ox_obj_print_exception_with_limit(&print, exc, limit);
    return out;
}

// A stream for the traceback module: what is written is appended to the
// text here.
std::string stream_text;
// Reports the full size as written, so a caller that repeats short writes is done after one call,
// and leaves the error argument untouched because appending reports no stream error. The text is
// shared by the whole process, so a test has to clear it before it prints.
ox_uint_t stream_write(ox_obj_t, const void *buf, ox_uint_t size, int *) {
    stream_text.append(static_cast<const char *>(buf), size);
    return size;
}
// The fields are filled by position: of the function entries just write is set and the others are
// null. Moving a value here without the same move in ox_stream_p_t would put the function in the
// wrong entry.
const ox_stream_p_t stream_p = {0, nullptr, stream_write, nullptr, 1, 0, 0, 0};

// An object whose printing raises.
void failing_print(const ox_print_t *, ox_obj_t, ox_print_kind_t) { ox_raise_ValueError(OX_ERROR_TEXT("print failed")); }

}  // namespace

// The protocol slot is what makes an instance usable as the file argument of print_exception. The
// instance carries no state of its own, as the text goes to stream_text.
OX_DEFINE_CONST_OBJ_TYPE(test_type_stream, OX_QSTR_write, OX_TYPE_FLAG_NONE, protocol, &stream_p);
// An instance is placed among an exception's arguments, so that the error comes up in the middle
// of printing that exception, when the printer has already begun to change its state.
OX_DEFINE_CONST_OBJ_TYPE(test_type_failing, OX_QSTR_print, OX_TYPE_FLAG_NONE, print, failing_print);

// ---- Classes --------------------------------------------------------------------

struct HierarchyCase {
    const ox_obj_type_t *type;
    const char *name;
    // The direct parent, not just some ancestor: the test compares it with the class's parent
    // slot. BrokenPipeError therefore lists ConnectionError here, although OSError would match it
    // too.
    const ox_obj_type_t *parent;  // null for the root
};

const HierarchyCase kHierarchy[] = {
    {&ox_type_BaseException, "BaseException", nullptr},
    {&ox_type_Exception, "Exception", &ox_type_BaseException},
    {&ox_type_GeneratorExit, "GeneratorExit", &ox_type_BaseException},
    {&ox_type_KeyboardInterrupt, "KeyboardInterrupt", &ox_type_BaseException},
    {&ox_type_ReloadException, "ReloadException", &ox_type_BaseException},
    {&ox_type_SystemExit, "SystemExit", &ox_type_BaseException},
    {&ox_type_ArithmeticError, "ArithmeticError", &ox_type_Exception},
    {&ox_type_AssertionError, "AssertionError", &ox_type_Exception},
    {&ox_type_AttributeError, "AttributeError", &ox_type_Exception},
    {&ox_type_EOFError, "EOFError", &ox_type_Exception},
    {&ox_type_ImportError, "ImportError", &ox_type_Exception},
    {&ox_type_LookupError, "LookupError", &ox_type_Exception},
    {&ox_type_MemoryError, "MemoryError", &ox_type_Exception},
    {&ox_type_NameError, "NameError", &ox_type_Exception},
    {&ox_type_OSError, "OSError", &ox_type_Exception},
    {&ox_type_RuntimeError, "RuntimeError", &ox_type_Exception},
    {&ox_type_StopAsyncIteration, "StopAsyncIteration", &ox_type_Exception},
    {&ox_type_StopIteration, "StopIteration", &ox_type_Exception},
    {&ox_type_SyntaxError, "SyntaxError", &ox_type_Exception},
    {&ox_type_TypeError, "TypeError", &ox_type_Exception},
    {&ox_type_ValueError, "ValueError", &ox_type_Exception},
    {&ox_type_Warning, "Warning", &ox_type_Exception},
    {&ox_type_OverflowError, "OverflowError", &ox_type_ArithmeticError},
    {&ox_type_ZeroDivisionError, "ZeroDivisionError", &ox_type_ArithmeticError},
    {&ox_type_IndexError, "IndexError", &ox_type_LookupError},
    {&ox_type_KeyError, "KeyError", &ox_type_LookupError},
    {&ox_type_ConnectionError, "ConnectionError", &ox_type_OSError},
    {&ox_type_TimeoutError, "TimeoutError", &ox_type_OSError},
    {&ox_type_BrokenPipeError, "BrokenPipeError", &ox_type_ConnectionError},
    {&ox_type_NotImplementedError, "NotImplementedError", &ox_type_RuntimeError},
    {&ox_type_IndentationError, "IndentationError", &ox_type_SyntaxError},
    {&ox_type_UnicodeError, "UnicodeError", &ox_type_ValueError},
    {&ox_type_FutureWarning, "FutureWarning", &ox_type_Warning},
};
// Adding or dropping a row without changing this count stops the build, so a class cannot slip out
// of the table unnoticed.
static_assert(OX_ARRAY_SIZE(kHierarchy) == 33);

TEST_F(VmTest, ExceptionHierarchy) {
    for (const HierarchyCase &c : kHierarchy) {
        SCOPED_TRACE(c.name);
        EXPECT_STREQ(qstr_str(c.type->name), c.name);
        // The root has no parent slot, so the lookup gives null there, which equals the null in
        // its row.
        EXPECT_EQ(OX_OBJ_TYPE_GET_SLOT_OR_NULL(c.type, parent), c.parent);
        EXPECT_TRUE(ox_obj_is_exception_type(type_obj(*c.type)));
        ox_obj_t exc = ox_obj_new_exception(c.type);
        EXPECT_TRUE(ox_obj_is_exception_instance(exc));
        EXPECT_TRUE(ox_obj_is_native_exception_instance(exc));
        EXPECT_TRUE(ox_obj_exception_match(exc, type_obj(*c.type)));
        EXPECT_TRUE(ox_obj_exception_match(exc, type_obj(ox_type_BaseException)));
        // The root has no parent to match against. For the others the match has to hold upwards
        // and fail downwards: a KeyError is a LookupError, but a LookupError is not a KeyError.
        // These two calls pass the class itself where the earlier ones passed an instance, and
        // both forms are accepted.
        if (c.parent != nullptr) {
            EXPECT_TRUE(ox_obj_exception_match(type_obj(*c.type), c.parent));
            EXPECT_FALSE(ox_obj_exception_match(type_obj(*c.parent), c.type));
        }
    }
    // ReloadException and KeyboardInterrupt escape `except Exception`.
    EXPECT_FALSE(ox_obj_exception_match(ox_obj_new_exception(&ox_type_ReloadException), &ox_type_Exception));
    EXPECT_FALSE(ox_obj_exception_match(ox_obj_new_exception(&ox_type_KeyboardInterrupt), &ox_type_Exception));
    // The match has to climb more than one step: BrokenPipeError, then ConnectionError, then
    // OSError. A comparison with the direct parent alone would fail here.
    EXPECT_TRUE(ox_obj_exception_match(ox_obj_new_exception(&ox_type_BrokenPipeError), &ox_type_OSError));
    // Near misses for the two predicates: a class outside the hierarchy, a value that is no class,
    // an exception class where an instance is asked for, and a str that merely spells a class
    // name.
    EXPECT_FALSE(ox_obj_is_exception_type(type_obj(ox_type_int)));
    EXPECT_FALSE(ox_obj_is_exception_type(small(1)));
    EXPECT_FALSE(ox_obj_is_exception_instance(type_obj(ox_type_ValueError)));
    EXPECT_FALSE(ox_obj_is_exception_instance(str("ValueError")));
}

TEST_F(VmTest, ExceptionValuesPrint) {
    // CPython: str(ValueError()) == '', str(ValueError('a')) == 'a',
    // str(ValueError('a', 1)) == "('a', 1)"; the repr keeps the tuple form.
    EXPECT_EQ(print_to_string(new_exc(ox_type_ValueError, {})), "");
    EXPECT_EQ(print_to_string(new_exc(ox_type_ValueError, {str("a")})), "a");
    EXPECT_EQ(print_to_string(new_exc(ox_type_ValueError, {str("a"), small(1)})), "('a', 1)");
    EXPECT_EQ(repr(new_exc(ox_type_ValueError, {str("a")})), "ValueError('a',)");
    EXPECT_EQ(repr(new_exc(ox_type_ValueError, {})), "ValueError()");
    EXPECT_EQ(exc_text(new_exc(ox_type_KeyError, {str("k")})), "KeyError: k");
    EXPECT_EQ(exc_text(new_exc(ox_type_KeyError, {str("k"), small(2)})), "KeyError: ('k', 2)");
    // The separator stays even when there is nothing to follow it, so the text of an exception
    // without arguments ends in a colon and a space. Other expected strings in this suite depend
    // on that trailing space.
    EXPECT_EQ(exc_text(new_exc(ox_type_KeyError, {})), "KeyError: ");
    EXPECT_EQ(repr(ox_load_attr(new_exc(ox_type_TypeError, {small(1), small(2)}), OX_QSTR_args)), "(1, 2)");
    // Compares identity, not contents: with no arguments the exception hands out the shared empty
    // tuple instead of one of its own.
    EXPECT_EQ(ox_load_attr(new_exc(ox_type_TypeError, {}), OX_QSTR_args), ox_const_empty_tuple);
    // Through the class object, with the constructor's argument check.
    ox_obj_t made = ox_call_function_1(type_obj(ox_type_IndexError), small(3));
    EXPECT_EQ(exc_text(made), "IndexError: 3");
    // Keyword arguments travel as name and value next to each other, so this two-item array is one
    // keyword argument, with no positional ones before it.
    ox_obj_t kw[2] = {OX_OBJ_NEW_QSTR(OX_QSTR_value), small(1)};
    EXPECT_RAISES(ox_call_function_n_kw(type_obj(ox_type_ValueError), 0, 1, kw),
                  "TypeError: function doesn't take keyword arguments");
    // The value of an exception is its first argument, with further ones ignored, or None when it
    // has no arguments.
    EXPECT_EQ(ox_obj_exception_get_value(new_exc(ox_type_ValueError, {small(4), small(5)})), small(4));
    EXPECT_EQ(ox_obj_exception_get_value(new_exc(ox_type_ValueError, {})), ox_const_none);
}

TEST_F(VmTest, MessageExceptions) {
    ox_obj_t exc = ox_obj_new_exception_msg_varg(&ox_type_ValueError, OX_ERROR_TEXT("%d items of %s"), 5, "bread");
    EXPECT_EQ(exc_text(exc), "ValueError: 5 items of bread");
    // The formatted text outgrows the format's own length: the buffer grows.
    std::string long_text(300, 'x');
    exc = ox_obj_new_exception_msg_varg(&ox_type_RuntimeError, OX_ERROR_TEXT("<%s>"), long_text.c_str());
    EXPECT_EQ(exc_text(exc), "RuntimeError: <" + long_text + ">");
    // The argument is a str whose hash is that of its text.
    ox_obj_t arg = ox_obj_exception_get_value(exc);
    ASSERT_TRUE(ox_obj_is_exact_type(arg, &ox_type_str));
    auto s = static_cast<ox_obj_str_t *>(OX_OBJ_TO_PTR(arg));
    // 302 is the 300 letters plus the two angle brackets. The terminating zero is stored behind
    // them but not counted, which the next check reads at data[302].
    EXPECT_EQ(s->len, 302u);
    EXPECT_EQ(s->data[s->len], '\0');
    EXPECT_EQ(s->hash, qstr_compute_hash(s->data, s->len));
    EXPECT_TRUE(ox_obj_equal(arg, str(("<" + long_text + ">").c_str())));
    // A NULL message means no arguments.
    EXPECT_EQ(repr(ox_obj_new_exception_msg(&ox_type_KeyError, nullptr)), "KeyError()");
}

// ---- Creation without memory ------------------------------------------------------

// A VM with a small heap that a test fills up. Filling keeps every block
// reachable (each holds a pointer to the one before), so collections free
// nothing; a few blocks reserved before filling can be handed back.
class ExhaustedHeapTest : public ::testing::Test {
   protected:
    void SetUp() override { oxtest::vm_start(8 * 1024); }
    // A test may end with the heap still locked, so the locks are released before the VM is
    // stopped. The loop repeats until gc_is_locked() says no, which also covers locks taken more
    // than once.
    void TearDown() override {
        gc_unlock_all();
        oxtest::vm_stop();
    }
    void gc_unlock_all() {
        while (gc_is_locked()) {
            gc_unlock();
        }
    }
    // Takes every free block; returns the chain's head (keep it alive).
    void *fill_heap() {
        void *head = nullptr;
        // Runs through 1024, 512 and so on down to 16 bytes. The big requests use up the open
        // space in few steps, and each smaller size then takes the gaps that were too short for
        // the one before.
        for (size_t n = 1024; n >= 16; n /= 2) {
            for (;;) {
                // This allocator reports failure by returning null instead of raising, which is
                // what lets the loop use the failure as its signal to go on to the next size.
                void **p = static_cast<void **>(m_malloc_maybe(n));
                if (p == nullptr) {
                    break;
                }
                // The first word of the block links to the previous one, so the smallest request
                // of 16 bytes still has room for it. The first block taken gets null and ends the
                // chain.
                p[0] = head;
                head = p;
            }
        }
        // Proves that not even one smallest block is left. Without this a test could pass or fail
        // on an ordinary allocation that still happened to fit.
        EXPECT_EQ(m_malloc_maybe(16), nullptr);
        return head;
    }
};

TEST_F(ExhaustedHeapTest, CreationUsesTheEmergencyRecord) {
    qstr file = q("a.py");  // interned while there is memory
    // Being volatile keeps the head in memory and the read at the end of the test from being
    // optimised away. If the head were dropped early, a collection could free the whole chain and
    // the heap would no longer be full.
    void *volatile chain = fill_heap();
    ox_obj_t arg = small(1);
    ox_obj_t exc = ox_obj_new_exception_args(&ox_type_ValueError, 1, &arg);
    EXPECT_EQ(exc, OX_OBJ_FROM_PTR(&OX_STATE_VM(ox_emergency_exception_obj)));
    EXPECT_EQ(ox_obj_get_type(exc), &ox_type_ValueError);
    EXPECT_EQ(repr(exc), "ValueError()");  // the arguments are lost
    // Recording a traceback neither raises nor records.
    ox_obj_exception_add_traceback(exc, file, 1, 0);
    // The count is in words, not entries: a recorded frame takes three. With none recorded the
    // printer also leaves out the header, so the printed text is the last line alone.
    size_t n;
    size_t *values;
    ox_obj_exception_get_traceback(exc, &n, &values);
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(printed_exception(exc), "ValueError: \n");
    // A message exception loses its message; raising still works (the
    // emergency record is reused).
    EXPECT_RAISES(ox_raise_msg(&ox_type_MemoryError, OX_ERROR_TEXT("no memory left")), "MemoryError: ");
    EXPECT_RAISES(m_malloc_fail(100), "MemoryError: ");
    (void)chain;
}

TEST_F(ExhaustedHeapTest, LockedHeapUsesTheEmergencyRecord) {
    // Here the heap has plenty of room and just the lock makes allocation fail, so creation must
    // fall back in the same way as with a full heap.
    gc_lock();
    ox_obj_t exc = ox_obj_new_exception_msg(&ox_type_TypeError, OX_ERROR_TEXT("locked"));
    EXPECT_EQ(exc, OX_OBJ_FROM_PTR(&OX_STATE_VM(ox_emergency_exception_obj)));
    EXPECT_EQ(exc_text(exc), "TypeError: ");
    gc_unlock();
    exc = ox_obj_new_exception_msg(&ox_type_TypeError, OX_ERROR_TEXT("unlocked"));
    // The fallback is decided anew at each creation: as soon as allocation works again the
    // exception gets its own record and keeps its message.
    EXPECT_NE(exc, OX_OBJ_FROM_PTR(&OX_STATE_VM(ox_emergency_exception_obj)));
    EXPECT_EQ(exc_text(exc), "TypeError: unlocked");
}

TEST_F(ExhaustedHeapTest, MessageIsCutWhenItsBufferCannotGrow) {
    // Five single blocks left: the str record, a one-block buffer, the
    // two-block exception record and the one-item tuple. The buffer cannot
    // grow, so the text is cut to what the first block holds.
    void *reserve[5];
    // The loop variable is a reference, so the pointers land in the array and can be freed below.
    // The blocks have to be taken before the filling, because afterwards there is nothing to take.
    for (void *&r : reserve) {
        r = m_malloc_maybe(16);
        ASSERT_NE(r, nullptr);
    }
    void *volatile chain = fill_heap();
    // Freed only after the filling, so that these are the only free blocks and the number left is
    // known exactly. Freed any earlier, they would have been swallowed by fill_heap().
    for (void *r : reserve) {
        gc_free(r);
    }
    // This text is in the memory of the C++ library, not in the VM's heap, so building it uses
    // none of the blocks handed back.
    std::string long_text(100, 'y');
    ox_obj_t exc = ox_obj_new_exception_msg_varg(&ox_type_ValueError, OX_ERROR_TEXT("%s"), long_text.c_str());
    // The exception itself is an ordinary one with its argument in place. Running short while
    // formatting costs part of the text, not the whole record.
    EXPECT_NE(exc, OX_OBJ_FROM_PTR(&OX_STATE_VM(ox_emergency_exception_obj)));
    // The format "%s" is 3 bytes long with its terminator: 2 characters fit.
    EXPECT_EQ(exc_text(exc), "ValueError: yy");
    (void)chain;
}

TEST_F(ExhaustedHeapTest, MessageIsEmptyWithoutABuffer) {
    // Four single blocks: the str record, then no room for a 7-block
    // buffer, then the exception record and the tuple.
    void *reserve[4];
    for (void *&r : reserve) {
        r = m_malloc_maybe(16);
        ASSERT_NE(r, nullptr);
    }
    void *volatile chain = fill_heap();
    // One block goes to the str record, two to the exception and one to the tuple, four in all.
    // When the buffer is asked for, three are free, 48 bytes, which the message exceeds. The
    // failed request must take nothing, or the exception would not fit.
    for (void *r : reserve) {
        gc_free(r);
    }
    ox_obj_t exc = ox_obj_new_exception_msg(
        &ox_type_ValueError, OX_ERROR_TEXT("a message of more than ninety-six bytes, so that its buffer needs seven "
                                           "blocks of the heap"));
    EXPECT_NE(exc, OX_OBJ_FROM_PTR(&OX_STATE_VM(ox_emergency_exception_obj)));
    // The repr is used because str() gives an empty text in both cases. Here there is one
    // argument, an empty str, whereas the emergency record would show as ValueError() with no
    // argument at all.
    EXPECT_EQ(repr(exc), "ValueError('',)");
    (void)chain;
}

// ---- Attributes ----------------------------------------------------------------------

struct OSErrorCase {
    // The list only refers to its values. The array that backs it lives as long as the case it was
    // written in, so the table has to stay in scope while its rows are used, and a row must not be
    // copied out to outlive it.
    std::initializer_list<ox_obj_t> args;
    // Expected reprs, so None and a str differ by their quotes: None against 'x'. The trailing
    // underscore is needed because errno is a macro in the C library.
    const char *errno_, *strerror, *filename, *filename2;
    const char *str;  // str() of the exception
};

TEST_F(VmTest, OSErrorAttributes) {
    ox_obj_t x = str("x"), f = str("f"), g = str("g");
    // CPython agrees except where noted: its strerror for OSError(5) is
    // None (the text comes from the errno table here) and it prints the
    // errno text only for two or more arguments.
    const OSErrorCase cases[] = {
        {{}, "None", "None", "None", "None", ""},
        {{small(5)}, "5", "'Input/output error'", "None", "None", "[Errno 5] Input/output error"},
        {{small(9)}, "9", "'EBADF'", "None", "None", "[Errno 9] EBADF"},
        {{small(999)}, "999", "None", "None", "None", "999"},
        {{x}, "'x'", "None", "None", "None", "x"},
        {{small(2), x}, "2", "'x'", "None", "None", "[Errno 2] No such file or directory: x"},
        {{small(999), x}, "999", "'x'", "None", "None", "(999, 'x')"},
        {{small(2), x, f}, "2", "'x'", "'f'", "None", "(2, 'x', 'f')"},
        {{small(2), x, f, small(0), g}, "2", "'x'", "'f'", "'g'", "(2, 'x', 'f', 0, 'g')"},
    };
    // The attributes go by position: first argument, second, third and fifth, with the fourth
    // skipped. With a single argument strerror is looked up instead, so 9 gives EBADF and the
    // unknown 999 gives None. The [Errno] form needs a known number and at most two arguments;
    // otherwise str() falls back to the common form, as in (999, 'x').
    for (const OSErrorCase &c : cases) {
        ox_obj_t exc = new_exc(ox_type_OSError, c.args);
        SCOPED_TRACE(repr(exc));
        EXPECT_EQ(repr(ox_load_attr(exc, OX_QSTR_errno)), c.errno_);
        EXPECT_EQ(repr(ox_load_attr(exc, OX_QSTR_strerror)), c.strerror);
        EXPECT_EQ(repr(ox_load_attr(exc, OX_QSTR_filename)), c.filename);
        EXPECT_EQ(repr(ox_load_attr(exc, OX_QSTR_filename2)), c.filename2);
        EXPECT_EQ(print_to_string(exc), c.str);
    }
    // Subclasses have the attributes; only OSError itself prints [Errno].
    ox_obj_t timeout = new_exc(ox_type_TimeoutError, {small(116)});
    // The lookup behind strerror works for the subclass as well: 116 gives ETIMEDOUT although
    // str() shows the bare number.
    EXPECT_EQ(ox_load_attr(timeout, OX_QSTR_errno), small(116));
    EXPECT_EQ(repr(ox_load_attr(timeout, OX_QSTR_strerror)), "'ETIMEDOUT'");
    EXPECT_EQ(print_to_string(timeout), "116");
    // The first argument is a number here too, but the class decides: outside OSError and its
    // subclasses the attribute does not exist at all, rather than being None.
    EXPECT_RAISES(ox_load_attr(new_exc(ox_type_ValueError, {small(2)}), OX_QSTR_errno),
                  "AttributeError: 'ValueError' object has no attribute 'errno'");
}

TEST_F(VmTest, StopIterationValue) {
    // value is the first argument, or None without one, and it belongs to the class: the same
    // argument on a ValueError does not make the attribute appear.
    EXPECT_EQ(ox_load_attr(new_exc(ox_type_StopIteration, {small(7)}), OX_QSTR_value), small(7));
    EXPECT_EQ(ox_load_attr(new_exc(ox_type_StopIteration, {}), OX_QSTR_value), ox_const_none);
    EXPECT_RAISES(ox_load_attr(new_exc(ox_type_ValueError, {small(7)}), OX_QSTR_value),
                  "AttributeError: 'ValueError' object has no attribute 'value'");
}

TEST_F(VmTest, ChainingAttributesAndTheirStoreRules) {
    ox_obj_t exc = new_exc(ox_type_ValueError, {});
    ox_obj_t other = new_exc(ox_type_KeyError, {});
    EXPECT_EQ(ox_load_attr(exc, OX_QSTR___cause__), ox_const_none);
    EXPECT_EQ(ox_load_attr(exc, OX_QSTR___context__), ox_const_none);
    EXPECT_EQ(ox_load_attr(exc, OX_QSTR___suppress_context__), ox_const_false);
    // A fresh exception holds the shared empty traceback.
    EXPECT_EQ(ox_load_attr(exc, OX_QSTR___traceback__), OX_OBJ_FROM_PTR(&ox_const_empty_traceback_obj));
    // Searching backwards from position 0 can only match at the very start, so this is a prefix
    // test. The rest of the text is an address and differs from run to run.
    EXPECT_EQ(print_to_string(OX_OBJ_FROM_PTR(&ox_const_empty_traceback_obj)).rfind("<traceback object at 0x", 0), 0u);

    // Assigning None to __cause__ still sets __suppress_context__.
    ox_store_attr(exc, OX_QSTR___cause__, ox_const_none);
    EXPECT_EQ(ox_load_attr(exc, OX_QSTR___suppress_context__), ox_const_true);
    // A plain integer is accepted and read back as False, so the store keeps the truth of the
    // value and not the value. The reset also lets the next store show that it sets the flag
    // again.
    ox_store_attr(exc, OX_QSTR___suppress_context__, small(0));
    EXPECT_EQ(ox_load_attr(exc, OX_QSTR___suppress_context__), ox_const_false);
    ox_store_attr(exc, OX_QSTR___cause__, other);
    EXPECT_EQ(ox_load_attr(exc, OX_QSTR___cause__), other);
    EXPECT_EQ(ox_load_attr(exc, OX_QSTR___suppress_context__), ox_const_true);
    ox_store_attr(exc, OX_QSTR___context__, other);
    EXPECT_EQ(ox_load_attr(exc, OX_QSTR___context__), other);
    ox_store_attr(exc, OX_QSTR___context__, ox_const_none);
    EXPECT_EQ(ox_load_attr(exc, OX_QSTR___context__), ox_const_none);

    EXPECT_RAISES(ox_store_attr(exc, OX_QSTR___cause__, str("a")),
                  "TypeError: __cause__ must be of type BaseException or None, not str");
    EXPECT_RAISES(ox_store_attr(exc, OX_QSTR___context__, small(5)),
                  "TypeError: __context__ must be of type BaseException or None, not int");
    // An exception class is refused although a raise statement would accept it: the chain holds
    // instances, since the printer needs their arguments and tracebacks.
    EXPECT_RAISES(ox_store_attr(exc, OX_QSTR___context__, type_obj(ox_type_KeyError)),
                  "TypeError: __context__ must be of type BaseException or None, not type");
    EXPECT_RAISES(ox_store_attr(exc, OX_QSTR___traceback__, small(5)),
                  "TypeError: __traceback__ must be of type traceback or None, not int");
    EXPECT_RAISES(ox_store_attr(exc, OX_QSTR_args, ox_const_empty_tuple), "AttributeError: can't set attribute 'args'");
    // A null value is refused with the same error as a store to the read-only args, even though
    // None is a valid cause. Null and None are different things to the store.
    EXPECT_RAISES(ox_store_attr(exc, OX_QSTR___cause__, OX_OBJ_NULL), "AttributeError: can't set attribute '__cause__'");

    // __traceback__ takes a traceback object or None.
    ox_obj_t with_tb = new_exc(ox_type_KeyError, {});
    ox_obj_exception_add_traceback(with_tb, q("t.py"), 4, 0);
    ox_obj_t tb = ox_load_attr(with_tb, OX_QSTR___traceback__);
    ox_store_attr(exc, OX_QSTR___traceback__, tb);
    EXPECT_EQ(ox_load_attr(exc, OX_QSTR___traceback__), tb);
    ox_store_attr(exc, OX_QSTR___traceback__, ox_const_none);
    // None is turned into the shared empty record instead of a null pointer. Reading the attribute
    // back therefore gives a traceback object and not the None that was stored.
    EXPECT_EQ(ox_obj_exception_get_native(exc)->traceback, &ox_const_empty_traceback_obj);
    EXPECT_EQ(ox_load_attr(exc, OX_QSTR___traceback__), OX_OBJ_FROM_PTR(&ox_const_empty_traceback_obj));
}

// ---- Tracebacks --------------------------------------------------------------------------

TEST_F(VmTest, TracebackRecordingGrowsByOneEntry) {
    ox_obj_t exc = new_exc(ox_type_ValueError, {});
    size_t n;
    size_t *values;
    ox_obj_exception_get_traceback(exc, &n, &values);
    EXPECT_EQ(n, 0u);
    for (size_t i = 0; i < 5; i++) {
        // The block name 0 stands for a block without a name. Both branches are spelled as qstr so
        // that the conditional has a single type.
        ox_obj_exception_add_traceback(exc, q("f.py"), 10 + i, i == 0 ? qstr{0} : qstr{OX_QSTR_main});
        ox_obj_exception_t *native = ox_obj_exception_get_native(exc);
        // Length and capacity stay equal, 3, 6, 9, 12 and 15 words, so there is no spare room and
        // each further entry needs the record to grow.
        EXPECT_EQ(native->traceback->len, 3 * (i + 1));
        EXPECT_EQ(native->traceback->alloc, 3 * (i + 1));
    }
    // The earlier pointer dates from before the record grew and is no longer usable, so count and
    // values are fetched again. The same holds after any call that adds an entry or clears the
    // traceback.
    ox_obj_exception_get_traceback(exc, &n, &values);
    ASSERT_EQ(n, 15u);
    for (size_t i = 0; i < 5; i++) {
        EXPECT_EQ(values[3 * i], q("f.py"));
        EXPECT_EQ(values[3 * i + 1], 10 + i);
        EXPECT_EQ(values[3 * i + 2], i == 0 ? 0 : static_cast<size_t>(OX_QSTR_main));
    }
    ox_obj_exception_clear_traceback(exc);
    ox_obj_exception_get_traceback(exc, &n, &values);
    EXPECT_EQ(n, 0u);
}

TEST_F(VmTest, TracebackRecordingDropsEntriesWithoutMemory) {
    ox_obj_t exc = new_exc(ox_type_ValueError, {});
    ox_obj_exception_add_traceback(exc, q("a.py"), 1, 0);
    gc_lock();
    ox_obj_exception_add_traceback(exc, q("a.py"), 2, 0);  // must not raise
    gc_unlock();
    size_t n;
    size_t *values;
    ox_obj_exception_get_traceback(exc, &n, &values);
    // The failed growth leaves the first entry whole and the count as it was. Recording goes on
    // once memory is there again, so a traceback may have gaps but no half-written entries.
    EXPECT_EQ(n, 3u);
    ox_obj_exception_add_traceback(exc, q("a.py"), 3, 0);
    ox_obj_exception_get_traceback(exc, &n, &values);
    EXPECT_EQ(n, 6u);
    EXPECT_EQ(values[4], 3u);

    // No traceback record to be had: the emergency one, still without data.
    ox_obj_t fresh = new_exc(ox_type_KeyError, {});
    // Unlike above, this exception still holds the shared empty record, which is constant and
    // cannot take entries. The first entry needs a record of its own, and that is what cannot be
    // allocated here.
    gc_lock();
    ox_obj_exception_add_traceback(fresh, q("a.py"), 4, 0);
    gc_unlock();
    EXPECT_EQ(ox_obj_exception_get_native(fresh)->traceback, &OX_STATE_VM(ox_emergency_traceback_obj));
    ox_obj_exception_get_traceback(fresh, &n, &values);
    EXPECT_EQ(n, 0u);
}

// A heap big enough for a full traceback record (65535 words).
class BigHeapTest : public oxtest::VmTest {
   protected:
    // Starts the VM itself instead of calling the base SetUp, which would start it with another
    // heap, and leaves the stopping to the inherited TearDown. With 8-byte words a full record
    // takes 524280 bytes, about half of this heap.
    void SetUp() override { oxtest::vm_start(1024 * 1024); }
};

TEST_F(BigHeapTest, TracebackRecordingStopsAtTheCap) {
    // The counts are 16 bits: past the last whole triple below 65536 words
    // entries are dropped, the counts never wrap.
    ox_obj_t exc = new_exc(ox_type_ValueError, {});
    // 65535 divides evenly into 21845 entries, so a full record uses the 16-bit count to its very
    // last value and one more word would wrap it to 0.
    constexpr size_t cap_entries = 65535 / 3;
    for (size_t i = 0; i < cap_entries + 10; i++) {
        ox_obj_exception_add_traceback(exc, q("f.py"), i + 1, 0);
    }
    size_t n;
    size_t *values;
    ox_obj_exception_get_traceback(exc, &n, &values);
    ASSERT_EQ(n, 3 * cap_entries);
    EXPECT_EQ(values[n - 2], cap_entries);  // the last one kept
    EXPECT_EQ(values[1], 1u);
}

TEST_F(BigHeapTest, LongContextChainIsCutNotOverflowed) {
    // Each level of the chain prints through a recursion; a chain far
    // longer than the stack allows is cut where the stack runs short, and
    // the newest exception is still printed.
    ox_obj_t prev = ox_const_none;
    // Each exception gets the one before it as its context, the first gets None. prev ends as
    // number 4999, the newest, from which the whole chain can be reached.
    for (int i = 0; i < 5000; i++) {
        ox_obj_t e = new_exc(ox_type_ValueError, {small(i)});
        ox_store_attr(e, OX_QSTR___context__, prev);
        prev = e;
    }
    std::string out;
    // The printing runs inside a catch, so that cutting the chain can be told from raising:
    // running short of stack must end in shortened output, not in an exception.
    ox_obj_t exc = oxtest::catch_raise([&] { out = printed_exception(prev); });
    EXPECT_EQ(exc, OX_OBJ_NULL);
    EXPECT_TRUE(out.ends_with("ValueError: 4999\n"));
    size_t levels = 0;
    // One header stands between two printed exceptions, so the complete chain of 5000 would show
    // 4999. The lower bound makes sure that a real part of the chain was printed, not just the
    // newest one.
    for (size_t at = out.find("During handling"); at != std::string::npos; at = out.find("During handling", at + 1)) {
        levels++;
    }
    EXPECT_GT(levels, 10u);
    EXPECT_LT(levels, 4999u);  // cut where the stack ran short
}

TEST_F(VmTest, ClearingResetsTheChainToo) {
    ox_obj_t exc = new_exc(ox_type_ValueError, {});
    // Storing a cause also sets the suppress flag, so the check below that the flag is false again
    // tests a real reset and not the initial state.
    ox_store_attr(exc, OX_QSTR___cause__, new_exc(ox_type_KeyError, {}));
    ox_store_attr(exc, OX_QSTR___context__, new_exc(ox_type_KeyError, {}));
    ox_obj_exception_add_traceback(exc, q("a.py"), 1, 0);
    ox_obj_exception_clear_traceback(exc);
    ox_obj_exception_t *native = ox_obj_exception_get_native(exc);
    EXPECT_EQ(native->traceback, &ox_const_empty_traceback_obj);
    EXPECT_EQ(native->cause, nullptr);
    EXPECT_EQ(native->context, nullptr);
    EXPECT_FALSE(native->suppress_context);
    EXPECT_FALSE(native->marked);
}

class TracebackPrintTest : public VmTest {
   protected:
    // An exception raised in inner(), called by middle(), called at module
    // level of main.py, run from boot.py (a block without a name).
    ox_obj_t raised(const char *message) {
        // The message goes through a %s format, so a percent sign in it would be printed as it is.
        // The frames are then added from the raise outwards, the order in which an exception
        // passes them, and the printer has to turn that order round.
        ox_obj_t exc = ox_obj_new_exception_msg_varg(&ox_type_ValueError, OX_ERROR_TEXT("%s"), message);
        ox_obj_exception_add_traceback(exc, q("lib.py"), 10, q("inner"));
        ox_obj_exception_add_traceback(exc, q("lib.py"), 20, q("middle"));
        ox_obj_exception_add_traceback(exc, q("main.py"), 3, OX_QSTR_TEXT_MODULE);
        // With the block name 0 the line is printed without the ", in ..." part, as kBoot expects.
        ox_obj_exception_add_traceback(exc, q("boot.py"), 1, 0);
        return exc;
    }
    static constexpr const char *kHeader = "Traceback (most recent call last):\n";
    static constexpr const char *kBoot = "  File \"boot.py\", line 1\n";
    static constexpr const char *kMain = "  File \"main.py\", line 3, in <module>\n";
    static constexpr const char *kMiddle = "  File \"lib.py\", line 20, in middle\n";
    static constexpr const char *kInner = "  File \"lib.py\", line 10, in inner\n";
};

TEST_F(TracebackPrintTest, FramesOutermostFirst) {
    std::string last = "ValueError: boom\n";
    ox_obj_t exc = raised("boom");
    EXPECT_EQ(printed_exception(exc), std::string(kHeader) + kBoot + kMain + kMiddle + kInner + last);
    EXPECT_EQ(printed_exception(exc, 10), std::string(kHeader) + kBoot + kMain + kMiddle + kInner + last);
    // A positive limit keeps the outermost frames, outermost first.
    EXPECT_EQ(printed_exception(exc, 1), std::string(kHeader) + kBoot + last);
    EXPECT_EQ(printed_exception(exc, 2), std::string(kHeader) + kBoot + kMain + last);
    EXPECT_EQ(printed_exception(exc, 3), std::string(kHeader) + kBoot + kMain + kMiddle + last);
    // A negative limit keeps the frames nearest to the raise, starting with
    // the frame that raised.
    EXPECT_EQ(printed_exception(exc, -1), std::string(kHeader) + kInner + last);
    EXPECT_EQ(printed_exception(exc, -2), std::string(kHeader) + kInner + kMiddle + last);
    EXPECT_EQ(printed_exception(exc, -3), std::string(kHeader) + kInner + kMiddle + kMain + last);
    EXPECT_EQ(printed_exception(exc, -10), std::string(kHeader) + kInner + kMiddle + kMain + kBoot + last);
    // The most negative 32-bit value has no positive counterpart in that width, so a frame count
    // got by plain negation could go wrong there. It has to act like any other limit beyond the
    // number of frames, such as -10.
    EXPECT_EQ(printed_exception(exc, INT32_MIN), std::string(kHeader) + kInner + kMiddle + kMain + kBoot + last);
    // Without a traceback only the last line is printed.
    EXPECT_EQ(printed_exception(new_exc(ox_type_KeyError, {str("k")})), "KeyError: k\n");
    // A non-exception prints as the exception line would.
    EXPECT_EQ(printed_exception(small(5)), "5\n");
}

TEST_F(TracebackPrintTest, ChainedCausesAndContexts) {
    const std::string cause_header = "\nThe above exception was the direct cause of the following exception:\n\n";
    const std::string context_header = "\nDuring handling of the above exception, another exception occurred:\n\n";
    ox_obj_t a = raised("A");
    ox_obj_t b = new_exc(ox_type_KeyError, {str("B")});
    ox_obj_exception_add_traceback(b, q("main.py"), 5, OX_QSTR_TEXT_MODULE);
    std::string a_text = std::string(kHeader) + kBoot + kMain + kMiddle + kInner + "ValueError: A\n";
    std::string b_text = std::string(kHeader) + "  File \"main.py\", line 5, in <module>\nKeyError: B\n";

    // raise B from A
    ox_store_attr(b, OX_QSTR___cause__, a);
    EXPECT_EQ(printed_exception(b), a_text + cause_header + b_text);
    // B raised while handling A
    ox_store_attr(b, OX_QSTR___cause__, ox_const_none);
    // Storing None as the cause has just set this flag, so it has to be cleared after that store.
    // In the other order the context would stay suppressed and A would not be printed.
    ox_store_attr(b, OX_QSTR___suppress_context__, ox_const_false);
    ox_store_attr(b, OX_QSTR___context__, a);
    EXPECT_EQ(printed_exception(b), a_text + context_header + b_text);
    // raise B from None: the context is suppressed.
    ox_store_attr(b, OX_QSTR___cause__, ox_const_none);
    EXPECT_EQ(printed_exception(b), b_text);
    // With a cause and an unsuppressed context the context is shown.
    ox_obj_t c = new_exc(ox_type_TypeError, {str("C")});
    ox_store_attr(b, OX_QSTR___suppress_context__, ox_const_false);
    ox_store_attr(b, OX_QSTR___cause__, c);
    // The store of c has set the flag again, and it must be cleared once more for the context to
    // win. C then appears nowhere in the output: one link is followed per exception, not both.
    ox_store_attr(b, OX_QSTR___suppress_context__, ox_const_false);
    EXPECT_EQ(printed_exception(b), a_text + context_header + b_text);
    // The limit applies to every exception of the chain.
    ox_store_attr(b, OX_QSTR___context__, ox_const_none);
    ox_store_attr(b, OX_QSTR___cause__, a);
    // A has four frames and is cut to the inner one. B has a single frame, which a limit of -1
    // keeps, so its text is unchanged.
    EXPECT_EQ(printed_exception(b, -1),
              std::string(kHeader) + kInner + "ValueError: A\n" + cause_header + b_text);
    // Three levels: C caused A, A was being handled when B was raised.
    ox_obj_t a2 = raised("A");
    ox_store_attr(a2, OX_QSTR___cause__, c);
    ox_obj_t b2 = new_exc(ox_type_KeyError, {str("B")});
    ox_store_attr(b2, OX_QSTR___context__, a2);
    // The printer goes down to the oldest exception first and prints on the way back, so C comes
    // before A and A before B. The header between two of them is chosen by the link that the later
    // one holds: cause for A, context for B.
    EXPECT_EQ(printed_exception(b2), "TypeError: C\n" + cause_header + a_text + context_header + "KeyError: B\n");
    // The marks show which exceptions the current printing has already reached. They must be gone
    // afterwards, or the next printing would take these for visited and leave them out.
    EXPECT_FALSE(ox_obj_exception_get_native(a2)->marked);
    EXPECT_FALSE(ox_obj_exception_get_native(b2)->marked);
}

TEST_F(TracebackPrintTest, ContextCycleIsPrintedOnce) {
    ox_obj_t a = new_exc(ox_type_ValueError, {str("A")});
    ox_obj_t b = new_exc(ox_type_KeyError, {str("B")});
    ox_store_attr(a, OX_QSTR___context__, b);
    ox_store_attr(b, OX_QSTR___context__, a);
    const std::string context_header = "\nDuring handling of the above exception, another exception occurred:\n\n";
    // CPython prints each exception of a cycle once, too.
    EXPECT_EQ(printed_exception(a), "KeyError: B\n" + context_header + "ValueError: A\n");
    EXPECT_EQ(printed_exception(b), "ValueError: A\n" + context_header + "KeyError: B\n");
    // An exception that is its own context.
    ox_store_attr(a, OX_QSTR___context__, a);
    // The exception is marked before its own context is looked at, so it finds itself visited and
    // prints neither a second copy nor a header.
    EXPECT_EQ(printed_exception(a), "ValueError: A\n");
}

TEST_F(TracebackPrintTest, RaisingPrinterLeavesNoMarks) {
    ox_obj_t failing = OX_OBJ_FROM_PTR(ox_obj_malloc(ox_obj_base_t, &test_type_failing));
    ox_obj_t a = new_exc(ox_type_ValueError, {failing});
    ox_obj_t b = new_exc(ox_type_KeyError, {str("B")});
    ox_store_attr(b, OX_QSTR___context__, a);
    // The error comes from A's argument. A is printed first as B's context, so at that moment both
    // are marked and B's own line is not yet out. The marks have to be taken off while the error
    // passes through.
    EXPECT_RAISES(printed_exception(b), "ValueError: print failed");
    EXPECT_FALSE(ox_obj_exception_get_native(a)->marked);
    EXPECT_FALSE(ox_obj_exception_get_native(b)->marked);
}

// ---- The traceback module ------------------------------------------------------------------

class TracebackModuleTest : public TracebackPrintTest {
   protected:
    ox_obj_t fun(qstr name) { return ox_load_attr(OX_OBJ_FROM_PTR(&ox_module_traceback), name); }
    // Calls traceback.<name>(*pos, **kw) with kw given as (name, value) pairs.
    ox_obj_t call(qstr name, std::initializer_list<ox_obj_t> pos, std::initializer_list<ox_obj_t> kw = {}) {
        // Positional arguments come first and the keyword names and values follow in the same
        // array, which is the layout the call expects. Both lists together must fit into the 16
        // slots, as nothing here checks it.
        ox_obj_t args[16];
        size_t n = 0;
        for (ox_obj_t o : pos) {
            args[n++] = o;
        }
        for (ox_obj_t o : kw) {
            args[n++] = o;
        }
        // kw counts names and values separately, so half of its size is the number of keyword
        // arguments. A name without a value would be lost in the division.
        return ox_call_function_n_kw(fun(name), pos.size(), kw.size() / 2, args);
    }
    std::string formatted(std::initializer_list<ox_obj_t> pos, std::initializer_list<ox_obj_t> kw = {}) {
        ox_obj_t list = call(OX_QSTR_format_exception, pos, kw);
        EXPECT_TRUE(ox_obj_is_exact_type(list, &ox_type_list));
        size_t n;
        ox_obj_t *items;
        ox_obj_list_get(list, &n, &items);
        EXPECT_EQ(n, 1u);  // exactly one string
        // The count check does not end the function, so a list of another length gives an empty
        // text here instead of a read past its items.
        return n == 1 ? ox_obj_str_get_str(items[0]) : "";
    }
    ox_obj_t kw_name(qstr name) { return OX_OBJ_NEW_QSTR(name); }
};

TEST_F(TracebackModuleTest, FormatException) {
    ox_obj_t exc = raised("boom");
    std::string full = std::string(kHeader) + kBoot + kMain + kMiddle + kInner + "ValueError: boom\n";
    EXPECT_EQ(formatted({exc}), full);
    EXPECT_EQ(formatted({exc}, {kw_name(OX_QSTR_limit), ox_const_none}), full);
    EXPECT_EQ(formatted({exc}, {kw_name(OX_QSTR_limit), small(1)}),
              std::string(kHeader) + kBoot + "ValueError: boom\n");
    EXPECT_EQ(formatted({exc}, {kw_name(OX_QSTR_limit), small(-1)}),
              std::string(kHeader) + kInner + "ValueError: boom\n");
    // Positional value and tb: the first argument is then ignored.
    ox_obj_t tb = ox_load_attr(exc, OX_QSTR___traceback__);
    ox_obj_t other = new_exc(ox_type_KeyError, {str("k")});
    EXPECT_EQ(formatted({type_obj(ox_type_KeyError), exc, tb}), full);
    // The given traceback replaces the exception's own for the printing.
    EXPECT_EQ(formatted({ox_const_none, other, tb}), std::string(kHeader) + kBoot + kMain + kMiddle + kInner +
                                                         "KeyError: k\n");
    EXPECT_EQ(ox_obj_exception_get_native(other)->traceback, &ox_const_empty_traceback_obj);
    // None given as the traceback means print without frames, although exc has four of its own.
    // That differs from leaving the argument out, which prints the exception's own traceback.
    EXPECT_EQ(formatted({ox_const_none, exc, ox_const_none}), "ValueError: boom\n");
    EXPECT_EQ(formatted({ox_const_none, exc, tb}, {kw_name(OX_QSTR_limit), small(0)}), "ValueError: boom\n");
    EXPECT_EQ(ox_obj_exception_get_native(exc)->traceback, OX_OBJ_TO_PTR(tb));  // restored
}

TEST_F(TracebackModuleTest, ChainOption) {
    ox_obj_t a = new_exc(ox_type_ValueError, {str("A")});
    ox_obj_t b = new_exc(ox_type_KeyError, {str("B")});
    ox_store_attr(b, OX_QSTR___cause__, a);
    EXPECT_EQ(formatted({b}),
              "ValueError: A\n\nThe above exception was the direct cause of the following exception:\n\nKeyError: B\n");
    EXPECT_EQ(formatted({b}, {kw_name(OX_QSTR_chain), ox_const_false}), "KeyError: B\n");
    // The option is carried out by changing the exception for the time of the printing, so the
    // cause has to be back afterwards for later printing and for other holders of b.
    EXPECT_EQ(ox_load_attr(b, OX_QSTR___cause__), a);  // restored
}

TEST_F(TracebackModuleTest, ArgumentErrors) {
    ox_obj_t exc = raised("boom");
    EXPECT_RAISES(call(OX_QSTR_format_exception, {exc, exc}), "ValueError: Supply both or neither of value and tb");
    // A tb of None counts as supplied, so value is what is missing here. None can therefore not
    // serve as the sign of an absent argument.
    EXPECT_RAISES(call(OX_QSTR_print_exception, {exc}, {kw_name(OX_QSTR_tb), ox_const_none}),
                  "ValueError: Supply both or neither of value and tb");
    // The file argument belongs to print_exception alone; the formatting function returns its text
    // and refuses the name rather than ignoring it.
    EXPECT_RAISES(call(OX_QSTR_format_exception, {exc}, {kw_name(OX_QSTR_file), small(1)}),
                  "TypeError: unexpected keyword argument 'file'");
    EXPECT_RAISES(call(OX_QSTR_format_exception, {small(1)}), "TypeError: invalid exception");
    EXPECT_RAISES(call(OX_QSTR_format_exception, {ox_const_none, exc, small(3)}),
                  "TypeError: tb must be of type traceback, not int");
    EXPECT_RAISES(call(OX_QSTR_format_exception, {}), "TypeError: function missing 1 required positional arguments");
}

TEST_F(TracebackModuleTest, FailedPrintingRestoresTheException) {
    ox_obj_t failing = OX_OBJ_FROM_PTR(ox_obj_malloc(ox_obj_base_t, &test_type_failing));
    ox_obj_t exc = new_exc(ox_type_ValueError, {failing});
    ox_obj_t cause = new_exc(ox_type_KeyError, {});
    ox_store_attr(exc, OX_QSTR___cause__, cause);
    ox_obj_exception_add_traceback(exc, q("a.py"), 1, 0);
    ox_obj_traceback_t *tb = ox_obj_exception_get_native(exc)->traceback;
    // Both None for tb and False for chain make the call alter the exception for the printing, and
    // the failing argument then raises before the normal end. Each of the two changes has to be
    // undone on that path as well.
    EXPECT_RAISES(call(OX_QSTR_format_exception, {ox_const_none, exc, ox_const_none},
                       {kw_name(OX_QSTR_chain), ox_const_false}),
                  "ValueError: print failed");
    EXPECT_EQ(ox_obj_exception_get_native(exc)->traceback, tb);
    EXPECT_EQ(ox_load_attr(exc, OX_QSTR___cause__), cause);
}

TEST_F(TracebackModuleTest, PrintException) {
    ox_obj_t exc = raised("boom");
    // To a stream: its write method gets the text.
    ox_obj_t stream = OX_OBJ_FROM_PTR(ox_obj_malloc(ox_obj_base_t, &test_type_stream));
    stream_text.clear();
    EXPECT_EQ(call(OX_QSTR_print_exception, {exc}, {kw_name(OX_QSTR_file), stream, kw_name(OX_QSTR_limit), small(-2)}),
              ox_const_none);
    EXPECT_EQ(stream_text, std::string(kHeader) + kInner + kMiddle + "ValueError: boom\n");
    // An integer has no stream protocol, so it is refused with an OSError instead of being ignored
    // in favour of the console.
    EXPECT_RAISES(call(OX_QSTR_print_exception, {exc}, {kw_name(OX_QSTR_file), small(1)}),
                  "OSError: stream operation not supported");
    // Without a file: the console.
    testing::internal::CaptureStdout();
    call(OX_QSTR_print_exception, {new_exc(ox_type_KeyError, {str("k")})});
    std::string out = testing::internal::GetCapturedStdout();
    // The console may end its lines with a carriage return before the newline, so the comparison
    // stops at whichever of the two comes first.
    EXPECT_EQ(out.substr(0, out.find_first_of("\r\n")), "KeyError: k");
}

TEST_F(TracebackPrintTest, UncaughtErrorOfASourceProgram) {
    // What the run loop prints for an exception leaving a program: the
    // cause with its frames, the header, then the exception itself.
    const char *src =
        "def inner():\n"
        "    raise ValueError('deep')\n"
        "def outer():\n"
        "    try:\n"
        "        inner()\n"
        "    except ValueError as e:\n"
        "        raise KeyError('k') from e\n"
        "outer()\n";
    ox_obj_t exc = oxtest::run_source(ox_obj_new_dict(4), src, "s.py");
    ASSERT_NE(exc, OX_OBJ_NULL);
    EXPECT_EQ(printed_exception(exc),
              "Traceback (most recent call last):\n"
              "  File \"s.py\", line 5, in outer\n"
              "  File \"s.py\", line 2, in inner\n"
              "ValueError: deep\n"
              "\n"
              "The above exception was the direct cause of the following exception:\n"
              "\n"
              "Traceback (most recent call last):\n"
              "  File \"s.py\", line 8, in <module>\n"
              "  File \"s.py\", line 7, in outer\n"
              "KeyError: k\n");
}
