// Exceptions: the built-in classes and their hierarchy, creation that works
// with the heap exhausted, message exceptions, attributes, traceback
// recording and printing of an exception with its chain and traceback.
#include "py/objexcept.h"

#include <cstring>

#include "py/argcheck.h"
#include "py/compressed_message.h"
#include "py/errno_text.h"
#include "py/objstr.h"
#include "py/objtype.h"
#include "py/oxhal.h"
#include "py/oxprint.h"
#include "py/runtime.h"

// Builds exception records, matches them against class hierarchies, records the frames they pass
// through and prints them with the exceptions they are chained to. Allocation here goes through
// calls that return null on failure, and the fallbacks give up detail (message text, arguments,
// traceback entries) so that the exception itself survives. Routines that need the record's fields
// first resolve the object with ox_obj_exception_get_native, which lets instances of user
// subclasses share the paths of the built-in classes. Frames are appended to a flat word array
// innermost first, and the printer turns that order round unless a negative limit is given.
static void traceback_print(const ox_print_t *print, ox_obj_t self_in, ox_print_kind_t) {
    ox_printf(print, "<%q object at %p>", static_cast<qstr>(OX_QSTR_traceback), OX_OBJ_TO_PTR(self_in));
}

// There is no make_new slot, so scripts cannot construct a traceback by calling the type; records
// come from ox_obj_exception_add_traceback.
OX_DEFINE_CONST_OBJ_TYPE(ox_type_traceback, OX_QSTR_traceback, OX_TYPE_FLAG_NONE, print, traceback_print);

// Shared by the exceptions that have no frames recorded. It is recognised by its address, not by
// its length, and being constant it must never be written to.
const ox_obj_traceback_t ox_const_empty_traceback_obj = {{&ox_type_traceback}, 0, 0, nullptr};

// The cast only makes the constant fit the mutable field type. Code that is about to change a
// traceback has to compare with this pointer first and install a record of its own.
#define EMPTY_TRACEBACK (const_cast<ox_obj_traceback_t *>(&ox_const_empty_traceback_obj))
// Using the shared empty tuple in place of null means args always points to a tuple after
// initialisation, so readers can look at args->len without a null test.
#define EMPTY_ARGS (static_cast<ox_obj_tuple_t *>(OX_OBJ_TO_PTR(ox_const_empty_tuple)))

// A native exception is its own record and comes back unchanged. Nothing here checks that a
// non-instance really is an exception: the pointer is simply cast, so callers must have
// established that beforehand, for example with ox_obj_is_exception_instance.
ox_obj_exception_t *ox_obj_exception_get_native(ox_obj_t self_in) {
    // Instances of user subclasses hold the native record as their first
    // sub-object.
    if (ox_obj_is_instance(self_in)) {
        ox_obj_t native = ox_obj_cast_to_native_base(self_in, &ox_type_BaseException);
        ox_assert(native != OX_OBJ_NULL);
        // An instance whose native part has not been set up yet is stopped here, before its fields
        // are read as an exception record.
        ox_obj_assert_native_inited(native);
        self_in = native;
    }
    return static_cast<ox_obj_exception_t *>(OX_OBJ_TO_PTR(self_in));
}

// Allocations that never raise: an exception must be creatable when the
// heap is exhausted or locked.
static void *alloc_no_raise(size_t num_bytes, bool scanned) {
    // The zeroed flag is always passed. Callers give scanned as true for records that hold object
    // pointers and false for plain bytes or numbers, such as message text and traceback words; a
    // wrong false could let the collector free something still referenced.
    return m_malloc_helper(num_bytes, M_MALLOC_ENSURE_ZEROED | (scanned ? static_cast<unsigned>(M_MALLOC_COLLECT) : 0u));
}

// Serves as the constructor slot of every class defined below, and its address doubles as the mark
// of a native exception type in is_native_exception_type. A built-in exception class given another
// constructor would no longer pass that test.
ox_obj_t ox_obj_exception_make_new(const ox_obj_type_t *type, size_t n_args, size_t n_kw, const ox_obj_t *args) {
    // Any number of positional arguments is accepted, keywords are not.
    ox_arg_check_num_sig(n_args, n_kw, OX_OBJ_FUN_MAKE_SIG(0, OX_OBJ_FUN_ARGS_MAX, false));
    auto o = static_cast<ox_obj_exception_t *>(alloc_no_raise(sizeof(ox_obj_exception_t), true));
    if (o == nullptr) {
        // There is a single emergency record in the VM state, so a later exception created without
        // memory takes over the same storage and replaces the earlier contents.
        o = &OX_STATE_VM(ox_emergency_exception_obj);
    }
    // Must run before the arguments are attached: it resets args to the empty tuple, and the
    // emergency record may still carry the fields of its previous use.
    ox_obj_exception_initialize0(o, type);
    if (n_args > 0) {
        // Without memory for the tuple the arguments are lost, not the
        // exception.
        auto t = static_cast<ox_obj_tuple_t *>(
            alloc_no_raise(sizeof(ox_obj_tuple_t) + n_args * sizeof(ox_obj_t), true));
        if (t != nullptr) {
            t->base.type = &ox_type_tuple;
            t->len = n_args;
            memcpy(t->items, args, n_args * sizeof(ox_obj_t));
            o->args = t;
        }
    }
    return OX_OBJ_FROM_PTR(o);
}

// Sets each field explicitly instead of relying on zeroed memory, because the emergency record is
// reused. It also keeps args and traceback non-null.
void ox_obj_exception_initialize0(ox_obj_exception_t *o, const ox_obj_type_t *type) {
    o->base.type = type;
    o->args = EMPTY_ARGS;
    o->traceback = EMPTY_TRACEBACK;
    o->cause = nullptr;
    o->context = nullptr;
    o->suppress_context = false;
    o->marked = false;
}

// The descriptive text of an OSError's number, or null.
static const char *errno_text(ox_obj_t number, char *buf, size_t len) {
    // Only small integers are looked up; for any other number object callers fall back to treating
    // the argument as ordinary data.
    if (!ox_obj_is_small_int(number)) {
        return nullptr;
    }
    return ox_common_errno_to_str(ox_obj_small_int_value(number), buf, len);
}

// The kind selects the form: repr gives the class name followed by the argument tuple, str gives
// the message alone, and PRINT_EXC gives name, colon and message as in the last line of a
// traceback. With PRINT_EXC_SUBCLASS set the name is left out, and the flag is masked off before
// kind is compared or passed on.
void ox_obj_exception_print(const ox_print_t *print, ox_obj_t o_in, ox_print_kind_t kind_in) {
    ox_obj_exception_t *o = ox_obj_exception_get_native(o_in);
    bool is_subclass = kind_in & PRINT_EXC_SUBCLASS;
    auto kind = static_cast<ox_print_kind_t>(kind_in & ~PRINT_EXC_SUBCLASS);
    if (!is_subclass && (kind == PRINT_REPR || kind == PRINT_EXC)) {
        ox_print_str(print, qstr_str(o->base.type->name));
    }
    if (kind == PRINT_EXC) {
        ox_print_str(print, ": ");
    }
    if (kind == PRINT_STR || kind == PRINT_EXC) {
        size_t n = o->args->len;
        // Without arguments str prints nothing, and PRINT_EXC ends after the separator, so
        // ValueError() comes out as "ValueError: ".
        if (n == 0) {
            return;
        }
        // The type is compared exactly, so TimeoutError and other subclasses do not get the errno
        // form. OSError(2, "a.txt") prints "[Errno 2] ", the text for 2, then ": a.txt"; with an
        // unknown number, or three or more arguments, the general rules below apply.
        if (o->base.type == &ox_type_OSError && n <= 2) {
            char buf[40];
            const char *text = errno_text(o->args->items[0], buf, sizeof(buf));
            if (text != nullptr) {
                ox_printf(print, "[Errno %d] %s", static_cast<int>(ox_obj_small_int_value(o->args->items[0])), text);
                if (n == 2) {
                    ox_print_str(print, ": ");
                    ox_obj_print_helper(print, o->args->items[1], PRINT_STR);
                }
                return;
            }
        }
        // A single argument is printed bare, as the message. Two or more, and the repr form with
        // any number, fall through to the whole tuple.
        if (n == 1) {
            ox_obj_print_helper(print, o->args->items[0], PRINT_STR);
            return;
        }
    }
    ox_obj_print_helper(print, OX_OBJ_FROM_PTR(o->args), kind);
}

// Compares the constructor slot instead of walking the parents, which makes the test cheap. A user
// subclass does not pass by inheritance alone, so callers handle that case separately.
static bool is_native_exception_type(const ox_obj_type_t *type) {
    return OX_OBJ_TYPE_HAS_SLOT(type, make_new) &&
           OX_OBJ_TYPE_GET_SLOT(type, make_new) == ox_obj_exception_make_new;
}

// The class test of exception classes: object is classinfo, or follows its
// chain of single parents to it. At a tuple of parents the runtime's walk
// takes over (it has the stack check and remembers classes seen); chains of
// single parents, nearly all exception classes, need neither.
static bool is_subclass(ox_const_obj_t object, ox_const_obj_t classinfo) {
    for (ox_const_obj_t o = object;;) {
        if (o == classinfo) {
            return true;
        }
        if (!ox_obj_is_exact_type(o, &ox_type_type)) {
            return false;
        }
        auto type = static_cast<const ox_obj_type_t *>(o);
        if (!OX_OBJ_TYPE_HAS_SLOT(type, parent)) {
            return false;
        }
        ox_const_obj_t parent = OX_OBJ_TYPE_GET_SLOT_RAW(type, parent);
        if (ox_obj_is_exact_type(parent, &ox_type_tuple)) {
            return ox_obj_is_subclass_fast(o, classinfo);
        }
        o = parent;
    }
}

bool ox_obj_is_native_exception_instance(ox_obj_t self_in) {
    return is_native_exception_type(ox_obj_get_type(self_in));
}

// Native classes are settled by the constructor test; user classes need the walk up to
// BaseException.
bool ox_obj_is_exception_type(ox_obj_t self_in) {
    if (!ox_obj_is_exact_type(self_in, &ox_type_type)) {
        return false;
    }
    return is_native_exception_type(static_cast<const ox_obj_type_t *>(OX_OBJ_TO_PTR(self_in))) ||
           is_subclass(self_in, &ox_type_BaseException);
}

bool ox_obj_is_exception_instance(ox_obj_t self_in) {
    if (ox_obj_is_native_exception_instance(self_in)) {
        return true;
    }
    // An instance of a user subclass counts once its native part exists.
    if (!ox_obj_is_instance(self_in)) {
        return false;
    }
    ox_obj_t native = ox_obj_cast_to_native_base(self_in, &ox_type_BaseException);
    return native != OX_OBJ_NULL && ox_obj_is_native_exception_instance(native);
}

// exc may be an instance or a class, since an instance is first replaced by its class. exc_type is
// compared by identity along the parents, so a tuple of classes is not unpacked here and must be
// taken apart by the caller.
bool ox_obj_exception_match(ox_obj_t exc, ox_const_obj_t exc_type) {
    if (ox_obj_is_exception_instance(exc)) {
        exc = OX_OBJ_FROM_PTR(ox_obj_get_type(exc));
    }
    return is_subclass(exc, exc_type);
}

// Returns the first argument, or None when there is none; this is also what the value attribute of
// StopIteration reads.
ox_obj_t ox_obj_exception_get_value(ox_obj_t self_in) {
    ox_obj_exception_t *self = ox_obj_exception_get_native(self_in);
    if (self->args->len == 0) {
        return ox_const_none;
    }
    return self->args->items[0];
}

static ox_obj_t none_if_null(void *p) { return p == nullptr ? ox_const_none : OX_OBJ_FROM_PTR(p); }

// Argument i of the exception, or None when it has no more than i.
static ox_obj_t arg_or_none(ox_obj_exception_t *self, size_t i) {
    return i < self->args->len ? self->args->items[i] : ox_const_none;
}

static void exception_attr_load(ox_obj_t self_in, ox_obj_exception_t *self, qstr attr, ox_obj_t *dest) {
    if (attr == OX_QSTR_args) {
        dest[0] = OX_OBJ_FROM_PTR(self->args);
    } else if (attr == OX_QSTR_value && self->base.type == &ox_type_StopIteration) {
        dest[0] = ox_obj_exception_get_value(self_in);
    } else if (attr == OX_QSTR___cause__) {
        dest[0] = none_if_null(self->cause);
    } else if (attr == OX_QSTR___context__) {
        dest[0] = none_if_null(self->context);
    } else if (attr == OX_QSTR___traceback__) {
        // An exception with nothing recorded holds the shared empty traceback.
        dest[0] = none_if_null(self->traceback);
    } else if (attr == OX_QSTR___suppress_context__) {
        dest[0] = ox_obj_new_bool(self->suppress_context);
    } else if (is_subclass(ox_obj_get_type(self_in), &ox_type_OSError)) {
        size_t n = self->args->len;
        if (attr == OX_QSTR_errno) {
            dest[0] = arg_or_none(self, 0);
        } else if (attr == OX_QSTR_strerror) {
            if (n >= 2) {
                dest[0] = self->args->items[1];
            } else if (n == 1) {
                char buf[40];
                const char *text = errno_text(self->args->items[0], buf, sizeof(buf));
                dest[0] = text == nullptr ? ox_const_none : ox_obj_new_str(text, strlen(text));
            } else {
                dest[0] = ox_const_none;
            }
        } else if (attr == OX_QSTR_filename) {
            dest[0] = arg_or_none(self, 2);
        } else if (attr == OX_QSTR_filename2) {
            dest[0] = arg_or_none(self, 4);
        }
    }
    if (dest[0] == OX_OBJ_NULL) {
        // Not an exception attribute: the class's locals take over.
        dest[1] = OX_OBJ_SENTINEL;
    }
}

OX_NORETURN static void raise_wrong_type(qstr attr, qstr expected, ox_obj_t value) {
    ox_raise_msg_varg(&ox_type_TypeError, OX_ERROR_TEXT("%q must be of type %q or %q, not %q"), attr, expected,
                      static_cast<qstr>(OX_QSTR_None), static_cast<qstr>(ox_obj_get_type(value)->name));
}

// One slot handles load, store and delete. A null dest[0] on entry asks for a load; otherwise
// dest[1] holds the value to store, or null for a delete. After a store, a dest[0] reset to null
// reports success, and leaving it as it was reports refusal.
void ox_obj_exception_attr(ox_obj_t self_in, qstr attr, ox_obj_t *dest) {
    ox_obj_exception_t *self = ox_obj_exception_get_native(self_in);
    if (dest[0] == OX_OBJ_NULL) {
        exception_attr_load(self_in, self, attr, dest);
        return;
    }
    ox_obj_t value = dest[1];
    if (value == OX_OBJ_NULL) {
        return;  // the attributes cannot be deleted
    }
    if (attr == OX_QSTR___cause__ || attr == OX_QSTR___context__) {
        ox_obj_exception_t *exc;
        if (value == ox_const_none) {
            exc = nullptr;
        } else if (ox_obj_is_exception_instance(value)) {
            // The object itself is kept, not its native record, so a later load returns the same
            // user-subclass instance. For such an instance the pointer does not address an
            // exception record: go through ox_obj_exception_get_native before reading fields from
            // cause or context.
            exc = static_cast<ox_obj_exception_t *>(OX_OBJ_TO_PTR(value));
        } else {
            raise_wrong_type(attr, OX_QSTR_BaseException, value);
        }
        if (attr == OX_QSTR___cause__) {
            self->cause = exc;
            // Happens for None as well, which gives the effect of "raise X from None": no cause,
            // and the context is not printed.
            self->suppress_context = true;
        } else {
            self->context = exc;
        }
    } else if (attr == OX_QSTR___suppress_context__) {
        self->suppress_context = ox_obj_is_true(value);
    } else if (attr == OX_QSTR___traceback__) {
        if (value == ox_const_none) {
            // None maps back to the shared empty record, so the next recorded frame allocates a
            // fresh traceback.
            self->traceback = EMPTY_TRACEBACK;
        } else if (ox_obj_is_exact_type(value, &ox_type_traceback)) {
            // The record is shared, not copied: frames added to this exception later also appear
            // in any other exception holding the same traceback.
            self->traceback = static_cast<ox_obj_traceback_t *>(OX_OBJ_TO_PTR(value));
        } else {
            raise_wrong_type(attr, OX_QSTR_traceback, value);
        }
    } else {
        return;  // refused: the runtime reports the failed store
    }
    dest[0] = OX_OBJ_NULL;
}

// The built-in classes share the constructor, print and attribute slots;
// the parent slot gives the hierarchy. The qstr is spelled out at each use
// because the pool generator reads OX_QSTR_ names from the source text.
#define OX_DEFINE_EXCEPTION_ROOT(name, name_qstr) \
    OX_DEFINE_CONST_OBJ_TYPE(ox_type_##name, name_qstr, OX_TYPE_FLAG_NONE, make_new, \
                             ox_obj_exception_make_new, print, ox_obj_exception_print, attr, ox_obj_exception_attr)
// The root has no parent slot, and that is where is_subclass stops. Taking the base's address
// needs only its declaration, so the order of the definitions below is free, but each class must
// also appear in OX_FOR_EACH_BUILTIN_EXCEPTION to be declared.
#define OX_DEFINE_EXCEPTION(name, name_qstr, base) \
    OX_DEFINE_CONST_OBJ_TYPE(ox_type_##name, name_qstr, OX_TYPE_FLAG_NONE, make_new, \
                             ox_obj_exception_make_new, print, ox_obj_exception_print, attr, ox_obj_exception_attr, \
                             parent, &ox_type_##base)

OX_DEFINE_EXCEPTION_ROOT(BaseException, OX_QSTR_BaseException);
OX_DEFINE_EXCEPTION(Exception, OX_QSTR_Exception, BaseException);
// This class and the next three derive directly from BaseException, so a handler for Exception
// does not match them.
OX_DEFINE_EXCEPTION(GeneratorExit, OX_QSTR_GeneratorExit, BaseException);
OX_DEFINE_EXCEPTION(KeyboardInterrupt, OX_QSTR_KeyboardInterrupt, BaseException);
OX_DEFINE_EXCEPTION(ReloadException, OX_QSTR_ReloadException, BaseException);
OX_DEFINE_EXCEPTION(SystemExit, OX_QSTR_SystemExit, BaseException);
OX_DEFINE_EXCEPTION(ArithmeticError, OX_QSTR_ArithmeticError, Exception);
OX_DEFINE_EXCEPTION(AssertionError, OX_QSTR_AssertionError, Exception);
OX_DEFINE_EXCEPTION(AttributeError, OX_QSTR_AttributeError, Exception);
OX_DEFINE_EXCEPTION(EOFError, OX_QSTR_EOFError, Exception);
OX_DEFINE_EXCEPTION(ImportError, OX_QSTR_ImportError, Exception);
OX_DEFINE_EXCEPTION(LookupError, OX_QSTR_LookupError, Exception);
OX_DEFINE_EXCEPTION(MemoryError, OX_QSTR_MemoryError, Exception);
OX_DEFINE_EXCEPTION(NameError, OX_QSTR_NameError, Exception);
OX_DEFINE_EXCEPTION(OSError, OX_QSTR_OSError, Exception);
OX_DEFINE_EXCEPTION(RuntimeError, OX_QSTR_RuntimeError, Exception);
OX_DEFINE_EXCEPTION(StopAsyncIteration, OX_QSTR_StopAsyncIteration, Exception);
OX_DEFINE_EXCEPTION(StopIteration, OX_QSTR_StopIteration, Exception);
OX_DEFINE_EXCEPTION(SyntaxError, OX_QSTR_SyntaxError, Exception);
OX_DEFINE_EXCEPTION(TypeError, OX_QSTR_TypeError, Exception);
OX_DEFINE_EXCEPTION(ValueError, OX_QSTR_ValueError, Exception);
OX_DEFINE_EXCEPTION(Warning, OX_QSTR_Warning, Exception);
OX_DEFINE_EXCEPTION(OverflowError, OX_QSTR_OverflowError, ArithmeticError);
OX_DEFINE_EXCEPTION(ZeroDivisionError, OX_QSTR_ZeroDivisionError, ArithmeticError);
OX_DEFINE_EXCEPTION(IndexError, OX_QSTR_IndexError, LookupError);
OX_DEFINE_EXCEPTION(KeyError, OX_QSTR_KeyError, LookupError);
OX_DEFINE_EXCEPTION(ConnectionError, OX_QSTR_ConnectionError, OSError);
OX_DEFINE_EXCEPTION(TimeoutError, OX_QSTR_TimeoutError, OSError);
// Matching follows the whole chain: BrokenPipeError is caught as ConnectionError, OSError,
// Exception or BaseException.
OX_DEFINE_EXCEPTION(BrokenPipeError, OX_QSTR_BrokenPipeError, ConnectionError);
OX_DEFINE_EXCEPTION(NotImplementedError, OX_QSTR_NotImplementedError, RuntimeError);
OX_DEFINE_EXCEPTION(IndentationError, OX_QSTR_IndentationError, SyntaxError);
OX_DEFINE_EXCEPTION(UnicodeError, OX_QSTR_UnicodeError, ValueError);
OX_DEFINE_EXCEPTION(FutureWarning, OX_QSTR_FutureWarning, Warning);

ox_obj_t ox_obj_new_exception(const ox_obj_type_t *exc_type) { return ox_obj_new_exception_args(exc_type, 0, nullptr); }

// Only for classes that use the native constructor; user subclasses are ruled out by the
// assertion.
ox_obj_t ox_obj_new_exception_args(const ox_obj_type_t *exc_type, size_t n_args, const ox_obj_t *args) {
    ox_assert(is_native_exception_type(exc_type));
    return ox_obj_exception_make_new(exc_type, n_args, 0, args);
}

// msg still passes through the formatter, with no arguments behind it, so it must not contain a
// conversion that would fetch one.
ox_obj_t ox_obj_new_exception_msg(const ox_obj_type_t *exc_type, ox_rom_error_text_t msg) {
    return ox_obj_new_exception_msg_varg(exc_type, msg);
}

ox_obj_t ox_obj_new_exception_msg_varg(const ox_obj_type_t *exc_type, ox_rom_error_text_t fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    ox_obj_t exc = ox_obj_new_exception_msg_vlist(exc_type, fmt, ap);
    va_end(ap);
    return exc;
}

// The message sink: grows its buffer while it can; once growing has failed
// it cuts writes so that one byte remains for the terminator.
struct exc_printer_t {
    // Cleared for good at the first failed growth, so the remaining text is cut instead of
    // retrying an allocation on every write.
    bool allow_realloc;
    size_t alloc;
    // Stays below alloc between writes, which leaves room for the terminating zero.
    size_t len;
    byte *buf;
};

// Growth adds the write's length plus 16 to the capacity. With alloc 11 and len 5, a write of 20
// bytes asks for 11 + 36 = 47. If that fails, the write is cut to 11 - 5 - 1 = 5 bytes, len
// becomes 10 and the terminator fits at index 10; later writes are then cut to nothing.
static void exc_add_strn(void *data, const char *str, size_t len) {
    auto pr = static_cast<exc_printer_t *>(data);
    if (pr->len + len >= pr->alloc) {
        if (pr->allow_realloc) {
            size_t new_alloc;
            byte *new_buf = nullptr;
            if (!__builtin_add_overflow(pr->alloc, len + 16, &new_alloc)) {
                // On failure the old buffer stays in pr->buf with the text collected so far.
                new_buf = static_cast<byte *>(m_realloc_maybe(pr->buf, new_alloc, true));
            }
            if (new_buf == nullptr) {
                pr->allow_realloc = false;
            } else {
                pr->alloc = new_alloc;
                pr->buf = new_buf;
            }
        }
        if (!pr->allow_realloc) {
            len = pr->alloc - pr->len - 1;
        }
    }
    memcpy(pr->buf + pr->len, str, len);
    pr->len += len;
}

ox_obj_t ox_obj_new_exception_msg_vlist(const ox_obj_type_t *exc_type, ox_rom_error_text_t fmt, va_list args) {
    ox_assert(is_native_exception_type(exc_type));
    if (fmt == nullptr) {
        return ox_obj_new_exception(exc_type);
    }
    ox_obj_str_t *o_str = nullptr;
    if (gc_alloc_possible()) {
        o_str = static_cast<ox_obj_str_t *>(alloc_no_raise(sizeof(ox_obj_str_t), true));
    }
    if (o_str == nullptr) {
        return ox_obj_new_exception(exc_type);
    }
    o_str->base.type = &ox_type_str;
    char text[OX_MESSAGE_MAX_LEN + 1];
    decompress(fmt, text);
    size_t expanded_len = decompress_length(fmt);
    auto buf = static_cast<byte *>(alloc_no_raise(expanded_len, false));
    if (buf == nullptr) {
        o_str->len = 0;
        o_str->data = reinterpret_cast<const byte *>("");
    } else {
        exc_printer_t pr = {true, expanded_len, 0, buf};
        ox_print_t print = {&pr, exc_add_strn};
        ox_vprintf(&print, text, args);
        pr.buf[pr.len] = '\0';
        o_str->len = pr.len;
        o_str->data = pr.buf;
    }
    o_str->hash = qstr_compute_hash(o_str->data, o_str->len);
    ox_obj_t arg = OX_OBJ_FROM_PTR(o_str);
    return ox_obj_new_exception_args(exc_type, 1, &arg);
}

// Drops the chain along with the frames, while type and arguments are kept.
void ox_obj_exception_clear_traceback(ox_obj_t self_in) {
    ox_obj_exception_t *self = ox_obj_exception_get_native(self_in);
    self->traceback = EMPTY_TRACEBACK;
    self->cause = nullptr;
    self->context = nullptr;
    self->suppress_context = false;
    self->marked = false;
}

// Adds one file, line, block triple. Failure is silent: when memory runs out the entry is dropped
// and the ones already recorded remain usable.
void ox_obj_exception_add_traceback(ox_obj_t self_in, qstr file, size_t line, qstr block) {
    ox_obj_exception_t *self = ox_obj_exception_get_native(self_in);
    if (self->traceback == nullptr || self->traceback == EMPTY_TRACEBACK) {
        auto tb = static_cast<ox_obj_traceback_t *>(alloc_no_raise(sizeof(ox_obj_traceback_t), true));
        if (tb == nullptr) {
            // Like the emergency exception, this is one shared record, so its fields are reset
            // below before it is attached.
            tb = &OX_STATE_VM(ox_emergency_traceback_obj);
        }
        tb->base.type = &ox_type_traceback;
        tb->alloc = 0;
        tb->len = 0;
        tb->data = nullptr;
        self->traceback = tb;
    }
    ox_obj_traceback_t *tb = self->traceback;
    if (tb->data == nullptr) {
        tb->data = static_cast<size_t *>(alloc_no_raise(3 * sizeof(size_t), false));
        // The record stays attached with no data, so the next frame tries the allocation again.
        if (tb->data == nullptr) {
            return;
        }
        tb->alloc = 3;
        // Room is added one entry at a time. With len 3 and alloc 3, 5 >= 3 grows to 6; with len 3
        // and alloc 6 the triple fits as it is.
        tb->len = 0;
    } else if (tb->len + 2 >= tb->alloc) {
        // Capacities are multiples of 3, and the last growth goes from 65532 to 65535 words, or
        // 21845 entries. Since frames arrive innermost first, the ones dropped after that are the
        // outermost callers.
        if (tb->alloc > UINT16_MAX - 3) {
            return;  // the 16-bit counts are full: drop the entry
        }
        auto new_data = static_cast<size_t *>(m_realloc_maybe(tb->data, (tb->alloc + 3) * sizeof(size_t), true));
        if (new_data == nullptr) {
            return;
        }
        tb->data = new_data;
        tb->alloc = static_cast<uint16_t>(tb->alloc + 3);
    }
    size_t *entry = &tb->data[tb->len];
    tb->len = static_cast<uint16_t>(tb->len + 3);
    entry[0] = file;
    entry[1] = line;
    entry[2] = block;
}

// n counts words, not entries, so it is three times the number of frames. values points into the
// live buffer, which a later ox_obj_exception_add_traceback may move.
void ox_obj_exception_get_traceback(ox_obj_t self_in, size_t *n, size_t **values) {
    ox_obj_exception_t *self = ox_obj_exception_get_native(self_in);
    if (self->traceback == nullptr) {
        *n = 0;
        *values = nullptr;
        return;
    }
    *n = self->traceback->len;
    *values = self->traceback->data;
}

// ---- Printing with traceback ------------------------------------------------

static void traceback_print_entry(const ox_print_t *print, const size_t *entry) {
    ox_cprintf(print, OX_ERROR_TEXT("  File \"%q\", line %d"), static_cast<qstr>(entry[0]), static_cast<int>(entry[1]));
    // A block of 0 means no name was recorded, and the line ends after its number.
    if (entry[2] != 0) {
        ox_cprintf(print, OX_ERROR_TEXT(", in %q\n"), static_cast<qstr>(entry[2]));
    } else {
        ox_print_str(print, "\n");
    }
}

// For three entries n is 9 and the triples start at words 0, 3 and 6. Limit 0 prints 6, 3, 0;
// limit 2 prints 6, 3; limit -2 prints 0, 3. A limit larger than the number of entries prints them
// all.
void ox_obj_traceback_print(const ox_print_t *print, size_t n, const size_t *values, ox_int_t limit) {
    if (n == 0) {
        return;
    }
    ox_assert(n % 3 == 0);
    size_t n_entries = n / 3;
    ox_cprintf(print, OX_ERROR_TEXT("Traceback (most recent call last):\n"));
    if (limit >= 0) {
        // Entries are recorded innermost first: they are printed from the
        // outermost caller down to the frame that raised. A positive limit
        // keeps that many of the outermost callers.
        size_t count = n_entries;
        if (limit > 0 && static_cast<size_t>(limit) < n_entries) {
            count = static_cast<size_t>(limit);
        }
        for (size_t k = 0; k < count; k++) {
            traceback_print_entry(print, &values[3 * (n_entries - 1 - k)]);
        }
    } else {
        // A negative limit keeps the |limit| entries nearest to the raise,
        // printed from the very first recorded one outwards.
        size_t magnitude = 0 - static_cast<size_t>(limit);
        size_t count = magnitude < n_entries ? magnitude : n_entries;
        for (size_t k = 0; k < count; k++) {
            traceback_print_entry(print, &values[3 * k]);
        }
    }
}

// Clears the printing mark of an exception when a raise leaves the printer.
struct unmark_node_t {
    nlr_jump_callback_node_t callback;
    ox_obj_exception_t *exc;
    // The earlier state is restored instead of plain false, so a nested print of the same
    // exception does not clear the mark an outer one still relies on.
    bool was_marked;
};

static void unmark_callback(void *ctx) {
    auto node = static_cast<unmark_node_t *>(ctx);
    node->exc->marked = node->was_marked;
}

static ox_obj_t load_attr_or_null(ox_obj_t obj, qstr attr) {
    ox_obj_t dest[2];
    ox_load_method_protected(obj, attr, dest, true);
    return dest[0];
}

// Whether the C stack has room to follow a chain one level further: the
// guard word is intact and a margin remains below the limit, so that a long
// chain of contexts is cut instead of running into the stack check.
static bool stack_room_for_chain() {
    // Kept free for the printing done at the next level. With a limit of 16384, a usage of 12287
    // may continue and 12288 may not; a limit of 0 turns this part of the test off.
    constexpr size_t margin = 4096;
    size_t limit = OX_STATE_THREAD(stack_limit);
    return stack_ok() && (limit == 0 || ox_stack_usage() + margin < limit);
}

// A printer that counts what passes through it to another one.
struct counting_print_t {
    ox_print_t base;
    const ox_print_t *inner;
    volatile size_t n;
};

static void counting_strn(void *data, const char *str, size_t len) {
    auto c = static_cast<counting_print_t *>(data);
    c->n = c->n + len;
    c->inner->print_strn(c->inner->data, str, len);
}

// The line with the class name and the message. The message comes from the
// exception's own methods, which may raise: with safe (printing for the
// user, who must see the report) a failing one gives a fallback text.
static void print_message_line(const ox_print_t *print, ox_obj_t exc, bool safe) {
    if (!safe) {
        ox_obj_print_helper(print, exc, PRINT_EXC);
        ox_print_str(print, "\n");
        return;
    }
    counting_print_t counted = {{nullptr, counting_strn}, print, 0};
    counted.base.data = &counted;
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        ox_obj_print_helper(&counted.base, exc, PRINT_EXC);
        nlr_pop();
    } else {
        if (counted.n == 0) {
            ox_printf(print, "%q: ", static_cast<qstr>(ox_obj_get_type(exc)->name));
        }
        ox_print_str(print, "<exception str() failed>");
    }
    ox_print_str(print, "\n");
}

static void print_exception_chain(const ox_print_t *print, ox_obj_t exc, ox_int_t limit, bool safe) {
    if (ox_obj_is_exception_instance(exc) && stack_room_for_chain()) {
        // The exception being printed is marked for the duration, so that a
        // chain leading back to it (a cycle) is not followed again.
        unmark_node_t node;
        node.exc = ox_obj_exception_get_native(exc);
        node.was_marked = node.exc->marked;
        node.exc->marked = true;
        nlr_push_jump_callback(&node.callback, unmark_callback);

        ox_obj_t chained = OX_OBJ_NULL;
        ox_rom_error_text_t header = nullptr;
        if (!node.exc->suppress_context) {
            chained = load_attr_or_null(exc, OX_QSTR___context__);
            header = OX_ERROR_TEXT("During handling of the above exception, another exception occurred:");
        }
        if (chained == OX_OBJ_NULL || chained == ox_const_none) {
            chained = load_attr_or_null(exc, OX_QSTR___cause__);
            header = OX_ERROR_TEXT("The above exception was the direct cause of the following exception:");
        }
        if (chained != OX_OBJ_NULL && ox_obj_is_exception_instance(chained) &&
            !ox_obj_exception_get_native(chained)->marked) {
            print_exception_chain(print, chained, limit, safe);
            ox_print_str(print, "\n");
            ox_cprintf(print, header);
            ox_print_str(print, "\n\n");
        }

        size_t n, *values;
        ox_obj_exception_get_traceback(exc, &n, &values);
        ox_obj_traceback_print(print, n, values, limit);
        nlr_pop_jump_callback(true);
    }
    print_message_line(print, exc, safe);
}

void ox_obj_print_exception_with_limit(const ox_print_t *print, ox_obj_t exc, ox_int_t limit) {
    print_exception_chain(print, exc, limit, false);
}

void ox_obj_print_exception(const ox_print_t *print, ox_obj_t exc) { print_exception_chain(print, exc, 0, true); }
