// io.StringIO and io.BytesIO: in-memory files over a growable buffer with a
// position. Made from a str or bytes they borrow its storage until the
// first write (copy on write); closing frees the buffer.
#include "py/objstringio.h"

#include "py/objdict.h"
#include "py/objfun.h"
#include "py/objstr.h"
#include "py/oxprint.h"
#include "py/runtime.h"
#include "py/stream.h"

// The capacity of a file made without an argument.
#define STRINGIO_DEFAULT_ALLOC (16)

static ox_obj_stringio_t *get_stringio(ox_obj_t self_in) { return static_cast<ox_obj_stringio_t *>(OX_OBJ_TO_PTR(self_in)); }

static void check_for_closed(const ox_obj_stringio_t *o) {
    if (o->vstr == nullptr) {
        ox_raise_ValueError(OX_ERROR_TEXT("I/O operation on closed file"));
    }
}

// ---- The stream functions -----------------------------------------------------------

static ox_uint_t stringio_read(ox_obj_t self_in, void *buf, ox_uint_t size, int *errcode) {
    (void)errcode;
    ox_obj_stringio_t *o = get_stringio(self_in);
    check_for_closed(o);
    // At or past the end there is nothing to read.
    if (o->pos >= o->vstr->len) {
        return 0;
    }
    ox_uint_t remaining = o->vstr->len - o->pos;
    if (size > remaining) {
        size = remaining;
    }
    memcpy(buf, o->vstr->buf + o->pos, size);
    o->pos += size;
    return size;
}

// Capacity for at least need bytes, rounded up as growable strings grow.
static size_t stringio_capacity_for(size_t need) {
    return ox_checked_size_add(ox_checked_size_add(need, 16) & ~size_t{7}, 8);
}

// Makes the buffer the file's own (copying borrowed storage) with room for
// at least need bytes. An allocation may run a finaliser that uses this
// file, so nothing read before it is trusted after it: the caller checks
// again.
static void stringio_make_room(ox_obj_stringio_t *o, size_t need) {
    vstr_t *vstr = o->vstr;
    size_t len = vstr->len;
    bool borrowed = vstr->fixed_buf;
    size_t cap = stringio_capacity_for(need > len ? need : len);
    if (!borrowed) {
        // Growing in place allocates nothing new, so no finaliser runs.
        void *grown = m_realloc_maybe(vstr->buf, cap, false);
        if (grown != nullptr) {
            vstr->buf = static_cast<char *>(grown);
            vstr->alloc = cap;
            return;
        }
    }
    char *fresh = static_cast<char *>(m_malloc(cap));
    if (o->vstr != vstr) {
        return;  // closed meanwhile; the caller sees it
    }
    // Copy what the file holds now (a finaliser may have changed it), if it
    // still fits; otherwise the caller asks again.
    if (vstr->len > cap) {
        m_free(fresh);
        return;
    }
    memcpy(fresh, vstr->buf, vstr->len);
    if (!vstr->fixed_buf) {
        m_free(vstr->buf);
    }
    vstr->buf = fresh;
    vstr->alloc = cap;
    vstr->fixed_buf = false;
    o->ref_obj = OX_OBJ_NULL;
}

static ox_uint_t stringio_write(ox_obj_t self_in, const void *buf, ox_uint_t size, int *errcode) {
    ox_obj_stringio_t *o = get_stringio(self_in);
    ox_uint_t new_pos;
    for (;;) {
        check_for_closed(o);
        if (__builtin_add_overflow(o->pos, size, &new_pos)) {
            *errcode = OX_EFBIG;
            return OX_STREAM_ERROR;
        }
        if (!o->vstr->fixed_buf && new_pos <= o->vstr->alloc) {
            break;
        }
        stringio_make_room(o, new_pos);
    }
    vstr_t *vstr = o->vstr;
    if (o->pos > vstr->len) {
        // The position lies beyond the end: the gap reads as zero bytes.
        memset(vstr->buf + vstr->len, 0, o->pos - vstr->len);
    }
    if (size > 0) {
        memcpy(vstr->buf + o->pos, buf, size);
    }
    o->pos = new_pos;
    if (new_pos > vstr->len) {
        vstr->len = new_pos;
    }
    return size;
}

// The largest position: tell and seek report positions as non-negative ints.
#define STRINGIO_MAX_POS (static_cast<ox_uint_t>(INTPTR_MAX))

static ox_uint_t stringio_ioctl(ox_obj_t self_in, ox_uint_t request, uintptr_t arg, int *errcode) {
    ox_obj_stringio_t *o = get_stringio(self_in);
    switch (request) {
        case OX_STREAM_SEEK: {
            check_for_closed(o);
            ox_stream_seek_t *s = reinterpret_cast<ox_stream_seek_t *>(arg);
            ox_uint_t ref;
            switch (s->whence) {
                case 0:
                    if (s->offset < 0) {
                        *errcode = OX_EINVAL;
                        return OX_STREAM_ERROR;
                    }
                    ref = 0;
                    break;
                case 1:
                    ref = o->pos;
                    break;
                case 2:
                    ref = o->vstr->len;
                    break;
                default:
                    *errcode = OX_EINVAL;
                    return OX_STREAM_ERROR;
            }
            ox_uint_t new_pos;
            if (s->offset < 0) {
                // Relative seeks before the start stop at the start.
                ox_uint_t back = static_cast<ox_uint_t>(0) - static_cast<ox_uint_t>(s->offset);
                new_pos = back > ref ? 0 : ref - back;
            } else if (__builtin_add_overflow(ref, static_cast<ox_uint_t>(s->offset), &new_pos) ||
                       new_pos > STRINGIO_MAX_POS) {
                *errcode = OX_EINVAL;
                return OX_STREAM_ERROR;
            }
            o->pos = new_pos;
            s->offset = static_cast<ox_int_t>(new_pos);
            return 0;
        }
        case OX_STREAM_FLUSH:
            return 0;
        case OX_STREAM_CLOSE:
            // Borrowed storage belongs to ref_obj; vstr_free leaves it.
            vstr_free(o->vstr);
            o->vstr = nullptr;
            o->ref_obj = OX_OBJ_NULL;
            return 0;
        default:
            *errcode = OX_EINVAL;
            return OX_STREAM_ERROR;
    }
}

// ---- Methods ----------------------------------------------------------------------------

static ox_obj_t stringio_getvalue(ox_obj_t self_in) {
    ox_obj_stringio_t *o = get_stringio(self_in);
    for (;;) {
        check_for_closed(o);
        size_t len = o->vstr->len;
        vstr_t copy;
        vstr_init_len(&copy, len);
        // The allocation may have run a finaliser that changed the file.
        check_for_closed(o);
        if (o->vstr->len != len) {
            vstr_clear(&copy);
            continue;
        }
        memcpy(copy.buf, o->vstr->buf, len);
        if (ox_get_stream(self_in)->is_text) {
            return ox_obj_new_str_from_vstr(&copy);
        }
        return ox_obj_new_bytes_from_vstr(&copy);
    }
}
static OX_DEFINE_CONST_FUN_OBJ_1(stringio_getvalue_obj, stringio_getvalue);

// The transfer methods check for a closed file first: a transfer of
// nothing never reaches the stream functions, and it must fail all the
// same. Each is the generic method (same argument counts) behind the check.
static ox_obj_t stringio_checked(ox_fun_var_t generic, size_t n_args, const ox_obj_t *args) {
    check_for_closed(get_stringio(args[0]));
    return generic(n_args, args);
}
#define STRINGIO_CHECKED_METHOD(name, generic, n_min, n_max)                                             \
    static ox_obj_t name##_fun(size_t n_args, const ox_obj_t *args) {                                   \
        return stringio_checked((generic).fun.var, n_args, args);                                        \
    }                                                                                                     \
    static OX_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(name##_obj, n_min, n_max, name##_fun)

STRINGIO_CHECKED_METHOD(stringio_read, ox_stream_read_obj, 1, 2);
STRINGIO_CHECKED_METHOD(stringio_readinto, ox_stream_readinto_obj, 2, 4);
STRINGIO_CHECKED_METHOD(stringio_readline, ox_stream_readline_obj, 1, 2);
// write also places a write of nothing, which the generic transfer never
// hands to the stream: at a position past the end it still fills the gap
// with zeros, as every write does.
static ox_obj_t stringio_write_fun(size_t n_args, const ox_obj_t *args) {
    ox_obj_t n = stringio_checked(ox_stream_write_obj.fun.var, n_args, args);
    if (n == OX_OBJ_NEW_SMALL_INT(0)) {
        int errcode = 0;
        if (stringio_write(args[0], "", 0, &errcode) == OX_STREAM_ERROR) {
            ox_raise_OSError(errcode);
        }
    }
    return n;
}
static OX_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(stringio_write_obj, 2, 4, stringio_write_fun);

static void stringio_print(const ox_print_t *print, ox_obj_t self_in, ox_print_kind_t kind) {
    (void)kind;
    ox_printf(print, "<io.%q 0x%x>", static_cast<qstr>(ox_obj_get_type(self_in)->name),
              static_cast<unsigned>(reinterpret_cast<uintptr_t>(OX_OBJ_TO_PTR(self_in))));
}

static ox_obj_t stringio_make_new(const ox_obj_type_t *type, size_t n_args, size_t n_kw, const ox_obj_t *args) {
    ox_arg_check_num_sig(n_args, n_kw, OX_OBJ_FUN_MAKE_SIG(0, 1, false));
    ox_obj_stringio_t *o = ox_obj_malloc(ox_obj_stringio_t, type);
    o->vstr = nullptr;
    o->pos = 0;
    o->ref_obj = OX_OBJ_NULL;
    if (n_args == 0) {
        o->vstr = vstr_new(STRINGIO_DEFAULT_ALLOC);
        return OX_OBJ_FROM_PTR(o);
    }
    ox_obj_t initial = args[0];
    if (ox_obj_is_int(initial)) {
        // An int is the capacity of an empty buffer.
        ox_int_t cap = ox_arg_validate_int_min(ox_obj_get_int(initial), 0, OX_QSTR_capacity);
        o->vstr = vstr_new(static_cast<size_t>(cap));
        return OX_OBJ_FROM_PTR(o);
    }
    vstr_t *vstr = m_new_obj(vstr_t);
    if (OX_OBJ_TYPE_GET_SLOT_OR_NULL(ox_obj_get_type(initial), binary_op) ==
        reinterpret_cast<const void *>(ox_obj_str_binary_op)) {
        // A str or bytes is immutable: borrow its bytes until the first write.
        size_t len;
        const byte *data = ox_obj_str_get_data_no_check(initial, &len);
        vstr_init_fixed_buf(vstr, len, const_cast<char *>(reinterpret_cast<const char *>(data)));
        vstr->len = len;
        o->ref_obj = initial;
    } else {
        // Anything else with a readable buffer is copied.
        ox_buffer_info_t info;
        ox_get_buffer_raise(initial, &info, OX_BUFFER_READ);
        vstr_init(vstr, info.len);
        for (;;) {
            // Again: the allocation may have run a finaliser that resized
            // the source.
            ox_get_buffer_raise(initial, &info, OX_BUFFER_READ);
            if (info.len <= vstr->alloc) {
                break;
            }
            vstr_ensure_extra(vstr, info.len);
        }
        memcpy(vstr->buf, info.buf, info.len);
        vstr->len = info.len;
    }
    o->vstr = vstr;
    return OX_OBJ_FROM_PTR(o);
}

static const ox_rom_map_elem_t stringio_locals_dict_table[] = {
    OX_STREAM_TRANSFER_METHODS(&stringio_read_obj, &stringio_readinto_obj, &stringio_readline_obj,
                               &stringio_write_obj),
    {OX_ROM_QSTR(OX_QSTR_seek), OX_ROM_PTR(&ox_stream_seek_obj)},
    {OX_ROM_QSTR(OX_QSTR_tell), OX_ROM_PTR(&ox_stream_tell_obj)},
    {OX_ROM_QSTR(OX_QSTR_flush), OX_ROM_PTR(&ox_stream_flush_obj)},
    {OX_ROM_QSTR(OX_QSTR_close), OX_ROM_PTR(&ox_stream_close_obj)},
    {OX_ROM_QSTR(OX_QSTR_getvalue), OX_ROM_PTR(&stringio_getvalue_obj)},
    {OX_ROM_QSTR(OX_QSTR___enter__), OX_ROM_PTR(&ox_identity_obj)},
    {OX_ROM_QSTR(OX_QSTR___exit__), OX_ROM_PTR(&ox_stream__exit___obj)},
};
static OX_DEFINE_CONST_DICT(stringio_locals_dict, stringio_locals_dict_table);

static const ox_stream_p_t stringio_stream_p = {0, stringio_read, stringio_write, stringio_ioctl, 1, 0, 0, 0};
static const ox_stream_p_t bytesio_stream_p = {0, stringio_read, stringio_write, stringio_ioctl, 0, 0, 0, 0};

OX_DEFINE_CONST_OBJ_TYPE(ox_type_stringio, OX_QSTR_StringIO, OX_TYPE_FLAG_ITER_IS_STREAM, make_new, stringio_make_new,
                         print, stringio_print, protocol, &stringio_stream_p, locals_dict, &stringio_locals_dict);
OX_DEFINE_CONST_OBJ_TYPE(ox_type_bytesio, OX_QSTR_BytesIO, OX_TYPE_FLAG_ITER_IS_STREAM, make_new, stringio_make_new,
                         print, stringio_print, protocol, &bytesio_stream_p, locals_dict, &stringio_locals_dict);
