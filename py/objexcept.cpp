// Exceptions: the built-in classes, creation that works with the heap
// exhausted, message exceptions and traceback records.
#include "py/objexcept.h"

#include <cstring>

#include "py/argcheck.h"
#include "py/objstr.h"
#include "py/oxprint.h"
#include "py/runtime.h"

static void traceback_print(const ox_print_t *print, ox_obj_t self_in, ox_print_kind_t) {
    ox_printf(print, "<%q object at %p>", static_cast<qstr>(OX_QSTR_traceback), OX_OBJ_TO_PTR(self_in));
}

OX_DEFINE_CONST_OBJ_TYPE(ox_type_traceback, OX_QSTR_traceback, OX_TYPE_FLAG_NONE, print, traceback_print);

const ox_obj_traceback_t ox_const_empty_traceback_obj = {{&ox_type_traceback}, 0, 0, nullptr};

#define EMPTY_TRACEBACK (const_cast<ox_obj_traceback_t *>(&ox_const_empty_traceback_obj))

ox_obj_exception_t *ox_obj_exception_get_native(ox_obj_t self_in) {
    // Instances of user subclasses hold the native record as their first
    // sub-object; that arrives with classes.
    return static_cast<ox_obj_exception_t *>(OX_OBJ_TO_PTR(self_in));
}

ox_obj_t ox_obj_exception_make_new(const ox_obj_type_t *type, size_t n_args, size_t n_kw, const ox_obj_t *args) {
    ox_arg_check_num_sig(n_args, n_kw, OX_OBJ_FUN_MAKE_SIG(0, OX_OBJ_FUN_ARGS_MAX, false));
    // Creating an exception never raises MemoryError: without memory it
    // uses the emergency record and loses its arguments.
    ox_obj_exception_t *o = static_cast<ox_obj_exception_t *>(
        m_malloc_helper(sizeof(ox_obj_exception_t), M_MALLOC_ENSURE_ZEROED | M_MALLOC_COLLECT));
    if (o == nullptr) {
        o = &OX_STATE_VM(ox_emergency_exception_obj);
    }
    o->base.type = type;
    o->traceback = EMPTY_TRACEBACK;
    o->cause = nullptr;
    o->context = nullptr;
    o->suppress_context = false;
    o->marked = false;
    o->args = static_cast<ox_obj_tuple_t *>(OX_OBJ_TO_PTR(ox_const_empty_tuple));
    if (n_args > 0) {
        ox_obj_tuple_t *t = static_cast<ox_obj_tuple_t *>(m_malloc_helper(
            sizeof(ox_obj_tuple_t) + n_args * sizeof(ox_obj_t), M_MALLOC_ENSURE_ZEROED | M_MALLOC_COLLECT));
        if (t != nullptr) {
            t->base.type = &ox_type_tuple;
            t->len = n_args;
            memcpy(t->items, args, n_args * sizeof(ox_obj_t));
            o->args = t;
        }
    }
    return OX_OBJ_FROM_PTR(o);
}

void ox_obj_exception_initialize0(ox_obj_exception_t *o, const ox_obj_type_t *type) {
    o->base.type = type;
    o->args = static_cast<ox_obj_tuple_t *>(OX_OBJ_TO_PTR(ox_const_empty_tuple));
    o->traceback = EMPTY_TRACEBACK;
    o->cause = nullptr;
    o->context = nullptr;
    o->suppress_context = false;
    o->marked = false;
}

void ox_obj_exception_print(const ox_print_t *print, ox_obj_t o_in, ox_print_kind_t kind) {
    ox_obj_exception_t *o = ox_obj_exception_get_native(o_in);
    bool is_subclass = kind & PRINT_EXC_SUBCLASS;
    kind = static_cast<ox_print_kind_t>(kind & ~PRINT_EXC_SUBCLASS);
    if (!is_subclass && (kind == PRINT_REPR || kind == PRINT_EXC)) {
        ox_print_str(print, qstr_str(o->base.type->name));
    }
    if (kind == PRINT_EXC) {
        ox_print_str(print, ": ");
    }
    if (kind == PRINT_STR || kind == PRINT_EXC) {
        if (o->args == nullptr || o->args->len == 0) {
            ox_print_str(print, "");
            return;
        }
        if (o->args->len == 1) {
            ox_obj_print_helper(print, o->args->items[0], PRINT_STR);
            return;
        }
    }
    ox_obj_print_helper(print, OX_OBJ_FROM_PTR(o->args), PRINT_REPR);
}

void ox_obj_exception_attr(ox_obj_t self_in, qstr attr, ox_obj_t *dest) {
    ox_obj_exception_t *self = ox_obj_exception_get_native(self_in);
    if (dest[0] != OX_OBJ_NULL) {
        return;
    }
    if (attr == OX_QSTR_args) {
        dest[0] = OX_OBJ_FROM_PTR(self->args);
    } else if (attr == OX_QSTR_value && self->base.type == &ox_type_StopIteration) {
        dest[0] = ox_obj_exception_get_value(self_in);
    }
}

// The built-in classes share the constructor, print and attribute slots;
// the parent slot gives the hierarchy.
// The qstr is spelled out at each use: the qstr pool generator reads
// OX_QSTR_ names from the source text.
#define OX_DEFINE_EXCEPTION_ROOT(name, name_qstr) \
    OX_DEFINE_CONST_OBJ_TYPE(ox_type_##name, name_qstr, OX_TYPE_FLAG_NONE, make_new, \
                             ox_obj_exception_make_new, print, ox_obj_exception_print, attr, ox_obj_exception_attr)
#define OX_DEFINE_EXCEPTION(name, name_qstr, base) \
    OX_DEFINE_CONST_OBJ_TYPE(ox_type_##name, name_qstr, OX_TYPE_FLAG_NONE, make_new, \
                             ox_obj_exception_make_new, print, ox_obj_exception_print, attr, ox_obj_exception_attr, \
                             parent, &ox_type_##base)

OX_DEFINE_EXCEPTION_ROOT(BaseException, OX_QSTR_BaseException);
OX_DEFINE_EXCEPTION(Exception, OX_QSTR_Exception, BaseException);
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
OX_DEFINE_EXCEPTION(BrokenPipeError, OX_QSTR_BrokenPipeError, ConnectionError);
OX_DEFINE_EXCEPTION(NotImplementedError, OX_QSTR_NotImplementedError, RuntimeError);
OX_DEFINE_EXCEPTION(IndentationError, OX_QSTR_IndentationError, SyntaxError);
OX_DEFINE_EXCEPTION(UnicodeError, OX_QSTR_UnicodeError, ValueError);

static bool is_native_exception_type(const ox_obj_type_t *type) {
    return OX_OBJ_TYPE_HAS_SLOT(type, make_new) &&
           OX_OBJ_TYPE_GET_SLOT(type, make_new) == ox_obj_exception_make_new;
}

ox_obj_t ox_obj_new_exception(const ox_obj_type_t *exc_type) { return ox_obj_new_exception_args(exc_type, 0, nullptr); }

ox_obj_t ox_obj_new_exception_args(const ox_obj_type_t *exc_type, size_t n_args, const ox_obj_t *args) {
    ox_assert(is_native_exception_type(exc_type));
    return ox_obj_exception_make_new(exc_type, n_args, 0, args);
}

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

// A sink that grows its buffer while it can, then cuts writes so that one
// byte remains for the terminator.
struct exc_printer_t {
    bool allow_realloc;
    size_t alloc;
    size_t len;
    byte *buf;
};

static void exc_add_strn(void *data, const char *str, size_t len) {
    exc_printer_t *pr = static_cast<exc_printer_t *>(data);
    if (pr->len + len >= pr->alloc) {
        if (pr->allow_realloc) {
            size_t new_alloc = pr->alloc + len + 16;
            byte *new_buf = static_cast<byte *>(m_realloc_maybe(pr->buf, new_alloc, true));
            if (new_buf == nullptr) {
                pr->allow_realloc = false;
                len = pr->alloc - pr->len - 1;
            } else {
                pr->alloc = new_alloc;
                pr->buf = new_buf;
            }
        } else {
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
        o_str = static_cast<ox_obj_str_t *>(m_malloc_helper(sizeof(ox_obj_str_t), M_MALLOC_ENSURE_ZEROED | M_MALLOC_COLLECT));
    }
    if (o_str == nullptr) {
        return ox_obj_new_exception(exc_type);
    }
    o_str->base.type = &ox_type_str;
    const char *text = ox_error_text_str(fmt);
    size_t expanded_len = strlen(text) + 1;
    byte *buf = static_cast<byte *>(m_malloc_maybe_without_collect(expanded_len));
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

bool ox_obj_is_native_exception_instance(ox_obj_t self_in) {
    return is_native_exception_type(ox_obj_get_type(self_in));
}

bool ox_obj_is_exception_type(ox_obj_t self_in) {
    if (!ox_obj_is_exact_type(self_in, &ox_type_type)) {
        return false;
    }
    return is_native_exception_type(static_cast<const ox_obj_type_t *>(OX_OBJ_TO_PTR(self_in)));
}

bool ox_obj_is_exception_instance(ox_obj_t self_in) { return ox_obj_is_native_exception_instance(self_in); }

// Walks the parent chain of a native type (single inheritance).
static bool native_is_subclass(const ox_obj_type_t *type, const ox_obj_type_t *base) {
    while (type != nullptr) {
        if (type == base) {
            return true;
        }
        type = static_cast<const ox_obj_type_t *>(OX_OBJ_TYPE_GET_SLOT_OR_NULL(type, parent));
    }
    return false;
}

bool ox_obj_exception_match(ox_obj_t exc, ox_const_obj_t exc_type) {
    const ox_obj_type_t *type = ox_obj_is_exception_instance(exc) ? ox_obj_get_type(exc)
                                : static_cast<const ox_obj_type_t *>(OX_OBJ_TO_PTR(exc));
    return native_is_subclass(type, static_cast<const ox_obj_type_t *>(exc_type));
}

ox_obj_t ox_obj_exception_get_value(ox_obj_t self_in) {
    ox_obj_exception_t *self = ox_obj_exception_get_native(self_in);
    if (self->args->len == 0) {
        return ox_const_none;
    }
    return self->args->items[0];
}

void ox_obj_exception_clear_traceback(ox_obj_t self_in) {
    ox_obj_exception_get_native(self_in)->traceback = EMPTY_TRACEBACK;
}

void ox_obj_exception_add_traceback(ox_obj_t self_in, qstr file, size_t line, qstr block) {
    ox_obj_exception_t *self = ox_obj_exception_get_native(self_in);
    if (self->traceback == nullptr || self->traceback == EMPTY_TRACEBACK) {
        ox_obj_traceback_t *tb = static_cast<ox_obj_traceback_t *>(
            m_malloc_helper(sizeof(ox_obj_traceback_t), M_MALLOC_ENSURE_ZEROED | M_MALLOC_COLLECT));
        if (tb == nullptr) {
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
        tb->data = static_cast<size_t *>(m_malloc_helper(3 * sizeof(size_t), M_MALLOC_ENSURE_ZEROED));
        if (tb->data == nullptr) {
            return;
        }
        tb->alloc = 3;
        tb->len = 0;
    } else if (tb->len + 2 >= tb->alloc) {
        if (tb->alloc > UINT16_MAX - 3) {
            return;
        }
        size_t *new_data = static_cast<size_t *>(m_realloc_maybe(tb->data, (tb->alloc + 3) * sizeof(size_t), true));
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
