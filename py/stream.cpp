// The stream protocol helpers and the generic Python stream methods (read,
// readinto, readline, readlines, write, seek, tell, flush, close, __exit__)
// that every byte-oriented type builds on its stream record.
#include "py/stream.h"

#include "py/objfun.h"
#include "py/objint.h"
#include "py/objlist.h"
#include "py/objstr.h"
#include "py/runtime.h"
#include "py/unicode.h"
#include "py/vstr.h"

// The growth step of an unbounded read.
#define STREAM_READALL_STEP (256)
// Sized reads take the bytes in chunks, starting with this many and
// doubling up to the last one, so a large size on a short stream does not
// allocate the whole size up front.
#define STREAM_READ_FIRST_CHUNK (1024)
#define STREAM_READ_MAX_CHUNK (16384)
// The first buffer of readline.
#define STREAM_READLINE_FIRST_ALLOC (16)

const ox_stream_p_t *ox_get_stream_raise(ox_obj_t obj, int flags) {
    const ox_obj_type_t *type = ox_obj_get_type(obj);
    if (OX_OBJ_TYPE_HAS_SLOT(type, protocol)) {
        const ox_stream_p_t *stream_p = static_cast<const ox_stream_p_t *>(OX_OBJ_TYPE_GET_SLOT_RAW(type, protocol));
        if (!((flags & OX_STREAM_OP_READ) && stream_p->read == nullptr) &&
            !((flags & OX_STREAM_OP_WRITE) && stream_p->write == nullptr) &&
            !((flags & OX_STREAM_OP_IOCTL) && stream_p->ioctl == nullptr)) {
            return stream_p;
        }
    }
    ox_raise_msg(&ox_type_OSError, OX_ERROR_TEXT("stream operation not supported"));
}

ox_uint_t ox_stream_rw(ox_obj_t stream, void *buf_in, ox_uint_t size, int *errcode, unsigned flags) {
    const ox_stream_p_t *stream_p = ox_get_stream(stream);
    byte *buf = static_cast<byte *>(buf_in);
    *errcode = 0;
    ox_uint_t done = 0;
    while (size > 0) {
        ox_uint_t out_sz = (flags & OX_STREAM_RW_WRITE) ? stream_p->write(stream, buf, size, errcode)
                                                        : stream_p->read(stream, buf, size, errcode);
        // 0 is the end of a read stream; a write that takes nothing makes no
        // progress either, so both end the transfer.
        if (out_sz == 0) {
            return done;
        }
        if (out_sz == OX_STREAM_ERROR) {
            // Bytes already moved are not lost behind an EAGAIN.
            if (*errcode == OX_EAGAIN && done != 0) {
                *errcode = 0;
            }
            return done;
        }
        if (out_sz > size) {
            // A stream that claims more than it was given is broken; do not
            // let its count walk past the buffer.
            out_sz = size;
        }
        done += out_sz;
        if (flags & OX_STREAM_RW_ONCE) {
            return done;
        }
        buf += out_sz;
        size -= out_sz;
    }
    return done;
}

ox_obj_t ox_stream_write(ox_obj_t self, const void *buf, size_t len, unsigned flags) {
    (void)ox_get_stream_raise(self, OX_STREAM_OP_WRITE);
    int errcode;
    ox_uint_t out_sz = ox_stream_rw(self, const_cast<void *>(buf), len, &errcode, flags | OX_STREAM_RW_WRITE);
    if (errcode != 0) {
        if (errcode == OX_EAGAIN) {
            return ox_const_none;
        }
        ox_raise_OSError(errcode);
    }
    return ox_obj_new_int_from_uint(out_sz);
}

void ox_stream_write_adaptor(void *self, const char *buf, size_t len) {
    (void)ox_stream_write(OX_OBJ_FROM_PTR(self), buf, len, OX_STREAM_RW_WRITE);
}

ox_int_t ox_stream_seek(ox_obj_t stream, ox_int_t offset, int whence, int *errcode) {
    const ox_stream_p_t *stream_p = ox_get_stream_raise(stream, OX_STREAM_OP_IOCTL);
    ox_stream_seek_t seek_s = {offset, whence};
    ox_uint_t res = stream_p->ioctl(stream, OX_STREAM_SEEK, reinterpret_cast<uintptr_t>(&seek_s), errcode);
    if (res == OX_STREAM_ERROR) {
        return -1;
    }
    return seek_s.offset;
}

static void stream_ioctl_or_raise(ox_obj_t stream, ox_uint_t request) {
    const ox_stream_p_t *stream_p = ox_get_stream_raise(stream, OX_STREAM_OP_IOCTL);
    int errcode;
    if (stream_p->ioctl(stream, request, 0, &errcode) == OX_STREAM_ERROR) {
        ox_raise_OSError(errcode);
    }
}

void ox_stream_flush(ox_obj_t stream) { stream_ioctl_or_raise(stream, OX_STREAM_FLUSH); }

void ox_stream_close(ox_obj_t stream) { stream_ioctl_or_raise(stream, OX_STREAM_CLOSE); }

// ---- Results ---------------------------------------------------------------------------

// The result of a read: str for a text stream (the text must be valid
// UTF-8, as every str is), bytes otherwise; the buffer is handed over.
static ox_obj_t stream_result(const ox_stream_p_t *stream_p, vstr_t *vstr) {
    if (stream_p->is_text) {
        return ox_obj_new_str_from_vstr(vstr);
    }
    return ox_obj_new_bytes_from_vstr(vstr);
}

// What a read gives when a non-blocking stream has no data now.
static ox_obj_t stream_no_data(const ox_stream_p_t *stream_p) {
    if (stream_p->pyserial_dont_return_none_compatibility) {
        return stream_p->is_text ? OX_OBJ_NEW_QSTR(OX_QSTR_EMPTY) : ox_const_empty_bytes;
    }
    return ox_const_none;
}

// ---- read ---------------------------------------------------------------------------------

// One call of the stream's read function. Returns the count (0: end of
// stream); EAGAIN returns 0 with *again set; any other error raises OSError.
static ox_uint_t stream_read_step(ox_obj_t self, const ox_stream_p_t *stream_p, void *dest, ox_uint_t size,
                                  bool *again) {
    int errcode;
    ox_uint_t out_sz = stream_p->read(self, dest, size, &errcode);
    *again = false;
    if (out_sz == OX_STREAM_ERROR) {
        if (errcode != OX_EAGAIN) {
            ox_raise_OSError(errcode);
        }
        *again = true;
        return 0;
    }
    // A stream that claims more than it was given must not walk past dest.
    return out_sz < size ? out_sz : size;
}

// The result of a read that has stopped: what came, or the answer for no
// data when a non-blocking stream (again) had nothing at all.
static ox_obj_t stream_read_result(const ox_stream_p_t *stream_p, vstr_t *vstr, bool again) {
    if (again && vstr->len == 0) {
        vstr_clear(vstr);
        return stream_no_data(stream_p);
    }
    return stream_result(stream_p, vstr);
}

// Everything up to the end of the stream, the buffer grown in fixed steps;
// an EAGAIN after some data ends the read with what came.
static ox_obj_t stream_readall(ox_obj_t self, const ox_stream_p_t *stream_p) {
    vstr_t vstr;
    vstr_init(&vstr, STREAM_READALL_STEP);
    for (;;) {
        if (vstr.len == vstr.alloc) {
            (void)vstr_extend(&vstr, STREAM_READALL_STEP);
        }
        bool again;
        ox_uint_t out_sz = stream_read_step(self, stream_p, vstr.buf + vstr.len, vstr.alloc - vstr.len, &again);
        if (out_sz == 0) {
            return stream_read_result(stream_p, &vstr, again);
        }
        vstr.len += out_sz;
    }
}

// Reads up to ask bytes onto the end of vstr through ox_stream_rw. Returns
// the count; a stream error other than EAGAIN raises; *no_data tells that a
// non-blocking stream had nothing (EAGAIN before any byte of this chunk).
static ox_uint_t stream_read_chunk(ox_obj_t self, vstr_t *vstr, ox_uint_t ask, bool *no_data) {
    char *p = vstr_add_len(vstr, ask);
    int errcode;
    ox_uint_t out_sz = ox_stream_rw(self, p, ask, &errcode, OX_STREAM_RW_READ);
    vstr->len -= ask - out_sz;
    *no_data = false;
    if (errcode != 0) {
        if (errcode != OX_EAGAIN) {
            ox_raise_OSError(errcode);
        }
        *no_data = true;
    }
    return out_sz;
}

// read(n) of a binary stream: the stream is read until n bytes or its end.
static ox_obj_t stream_read_bytes(ox_obj_t self, const ox_stream_p_t *stream_p, ox_uint_t size) {
    vstr_t vstr;
    ox_uint_t chunk = STREAM_READ_FIRST_CHUNK;
    vstr_init(&vstr, size < chunk ? size : chunk);
    ox_uint_t want = size;
    bool no_data = false;
    while (want > 0) {
        ox_uint_t ask = want < chunk ? want : chunk;
        ox_uint_t out_sz = stream_read_chunk(self, &vstr, ask, &no_data);
        if (out_sz < ask) {
            break;  // end of stream, or a non-blocking stream ran dry
        }
        want -= out_sz;
        if (chunk < STREAM_READ_MAX_CHUNK) {
            chunk *= 2;
        }
    }
    return stream_read_result(stream_p, &vstr, no_data);
}

// The length of the UTF-8 sequence that a lead byte starts.
static ox_uint_t utf8_lead_len(byte b) {
    if (b < 0x80) {
        return 1;
    }
    if (b < 0xe0) {
        return b >= 0xc0 ? 2 : 4;
    }
    if (b < 0xf0) {
        return 3;
    }
    return 4;
}

// read(n) of a text stream: n complete characters. After each chunk the
// characters are counted from their lead bytes, and the bytes still missing
// to complete n characters are asked for next.
static ox_obj_t stream_read_chars(ox_obj_t self, const ox_stream_p_t *stream_p, ox_uint_t n_chars) {
    vstr_t vstr;
    ox_uint_t chunk = STREAM_READ_FIRST_CHUNK;
    vstr_init(&vstr, n_chars < chunk ? n_chars : chunk);
    ox_uint_t chars_left = n_chars;
    ox_uint_t scan = 0;  // offset of the next lead byte
    ox_uint_t more = n_chars;
    bool no_data = false;
    while (more > 0) {
        ox_uint_t ask = more < chunk ? more : chunk;
        ox_uint_t out_sz = stream_read_chunk(self, &vstr, ask, &no_data);
        while (scan < vstr.len && chars_left > 0) {
            scan += utf8_lead_len(static_cast<byte>(vstr.buf[scan]));
            --chars_left;
        }
        if (out_sz < ask) {
            break;  // end of stream, or a non-blocking stream ran dry
        }
        more = chars_left + (scan > vstr.len ? scan - vstr.len : 0);
        if (chunk < STREAM_READ_MAX_CHUNK) {
            chunk *= 2;
        }
    }
    return stream_read_result(stream_p, &vstr, no_data);
}

static ox_obj_t stream_read(size_t n_args, const ox_obj_t *args) {
    const ox_stream_p_t *stream_p = ox_get_stream_raise(args[0], OX_STREAM_OP_READ);
    ox_int_t size = -1;
    if (n_args > 1) {
        size = ox_obj_get_int(args[1]);
    } else if (stream_p->pyserial_read_compatibility) {
        size = 1;
    }
    // Any negative size reads to the end.
    if (size < 0) {
        return stream_readall(args[0], stream_p);
    }
    if (stream_p->is_text) {
        return stream_read_chars(args[0], stream_p, static_cast<ox_uint_t>(size));
    }
    return stream_read_bytes(args[0], stream_p, static_cast<ox_uint_t>(size));
}
OX_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(ox_stream_read_obj, 1, 2, stream_read);

// ---- readinto and write: a buffer window from [n] or [off, n] -------------------------

// The part of a buffer that readinto or write works on: args[first] is n,
// or args[first] is off and args[first + 1] is n. off is clamped to the
// buffer's length and n to what lies after off; a negative n is no limit.
static void stream_buffer_window(size_t n_args, const ox_obj_t *args, size_t first, ox_buffer_info_t *info) {
    size_t off = 0;
    size_t avail = info->len;
    ox_obj_t n_obj = OX_OBJ_NULL;
    if (n_args == first + 1) {
        n_obj = args[first];
    } else if (n_args == first + 2) {
        ox_int_t o = ox_arg_validate_int_min(ox_obj_get_int(args[first]), 0, OX_QSTR_offset);
        off = static_cast<size_t>(o) < info->len ? static_cast<size_t>(o) : info->len;
        avail = info->len - off;
        n_obj = args[first + 1];
    }
    size_t len = avail;
    if (n_obj != OX_OBJ_NULL) {
        ox_int_t n = ox_obj_get_int(n_obj);
        if (n >= 0 && static_cast<size_t>(n) < avail) {
            len = static_cast<size_t>(n);
        }
    }
    info->buf = static_cast<byte *>(info->buf) + off;
    info->len = len;
}

static ox_obj_t stream_readinto(size_t n_args, const ox_obj_t *args) {
    const ox_stream_p_t *stream_p = ox_get_stream_raise(args[0], OX_STREAM_OP_READ);
    ox_buffer_info_t info;
    ox_get_buffer_raise(args[1], &info, OX_BUFFER_WRITE);
    stream_buffer_window(n_args, args, 2, &info);
    int errcode;
    unsigned flags = OX_STREAM_RW_READ | (stream_p->pyserial_readinto_compatibility ? OX_STREAM_RW_ONCE : 0u);
    ox_uint_t out_sz = ox_stream_rw(args[0], info.buf, info.len, &errcode, flags);
    if (errcode != 0) {
        if (errcode == OX_EAGAIN) {
            return stream_p->pyserial_dont_return_none_compatibility ? OX_OBJ_NEW_SMALL_INT(0) : ox_const_none;
        }
        ox_raise_OSError(errcode);
    }
    return ox_obj_new_int_from_uint(out_sz);
}
OX_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(ox_stream_readinto_obj, 2, 4, stream_readinto);

static ox_obj_t stream_write_method(size_t n_args, const ox_obj_t *args) {
    (void)ox_get_stream_raise(args[0], OX_STREAM_OP_WRITE);
    ox_buffer_info_t info;
    ox_get_buffer_raise(args[1], &info, OX_BUFFER_READ);
    stream_buffer_window(n_args, args, 2, &info);
    return ox_stream_write(args[0], info.buf, info.len, OX_STREAM_RW_WRITE);
}
OX_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(ox_stream_write_obj, 2, 4, stream_write_method);

// ---- readline, readlines, iteration --------------------------------------------------------

// One line, read a byte per call of the stream's read function: up to and
// including "\n", the end of the stream, or max_size units (negative: no
// limit). On a text stream the units are characters: continuation bytes do
// not count, and a character begun within the limit is read whole, so a
// line is never cut inside a character.
static ox_obj_t stream_readline_impl(ox_obj_t self, ox_int_t max_size) {
    const ox_stream_p_t *stream_p = ox_get_stream_raise(self, OX_STREAM_OP_READ);
    const bool limited = max_size >= 0;
    ox_uint_t units_left = limited ? static_cast<ox_uint_t>(max_size) : 0;
    ox_uint_t cont_owed = 0;  // continuation bytes still owed to the last character
    vstr_t vstr;
    vstr_init(&vstr, limited && units_left < STREAM_READLINE_FIRST_ALLOC ? units_left : STREAM_READLINE_FIRST_ALLOC);
    bool again = false;
    while (!limited || units_left > 0 || cont_owed > 0) {
        // Room first: a failed allocation loses no byte of the stream.
        char *p = vstr_add_len(&vstr, 1);
        if (stream_read_step(self, stream_p, p, 1, &again) == 0) {
            vstr.len -= 1;
            break;
        }
        byte b = static_cast<byte>(*p);
        if (stream_p->is_text && utf8_is_cont_char(b)) {
            if (cont_owed > 0) {
                --cont_owed;
            }
        } else if (limited && units_left == 0) {
            // Malformed text: a character was owed continuation bytes and
            // this byte starts another one; stop here (the text check of the
            // result refuses the line).
            cont_owed = 0;
        } else {
            if (limited) {
                --units_left;
            }
            cont_owed = stream_p->is_text ? utf8_lead_len(b) - 1 : 0;
        }
        if (b == '\n') {
            break;
        }
    }
    return stream_read_result(stream_p, &vstr, again);
}

static ox_obj_t stream_readline(size_t n_args, const ox_obj_t *args) {
    ox_int_t max_size = -1;
    if (n_args > 1) {
        max_size = ox_obj_get_int(args[1]);
    }
    return stream_readline_impl(args[0], max_size);
}
OX_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(ox_stream_readline_obj, 1, 2, stream_readline);

static ox_obj_t stream_readlines(ox_obj_t self) {
    ox_obj_t lines = ox_obj_new_list(0, nullptr);
    for (;;) {
        ox_obj_t line = stream_readline_impl(self, -1);
        // An empty line is the end; so is None (a non-blocking stream with
        // no data now).
        if (!ox_obj_is_true(line)) {
            break;
        }
        ox_obj_list_append(lines, line);
    }
    return lines;
}
OX_DEFINE_CONST_FUN_OBJ_1(ox_stream_unbuffered_readlines_obj, stream_readlines);

ox_obj_t ox_stream_unbuffered_iter(ox_obj_t self) {
    ox_obj_t line = stream_readline_impl(self, -1);
    if (ox_obj_is_true(line)) {
        return line;
    }
    return OX_OBJ_STOP_ITERATION;
}

// ---- seek, tell, flush, close, __exit__ ------------------------------------------------

static ox_obj_t stream_seek_method(size_t n_args, const ox_obj_t *args) {
    const ox_stream_p_t *stream_p = ox_get_stream_raise(args[0], OX_STREAM_OP_IOCTL);
    ox_stream_seek_t seek_s;
    seek_s.offset = ox_obj_get_int(args[1]);
    seek_s.whence = 0;
    if (n_args == 3) {
        ox_int_t whence = ox_obj_get_int(args[2]);
        // Only 0, 1 and 2 mean anything; the stream refuses others as
        // EINVAL, and a value that does not fit an int must not wrap into
        // one of them.
        seek_s.whence = whence >= 0 && whence <= 2 ? static_cast<int>(whence) : -1;
    }
    // Seeking before the start is an error (as in POSIX).
    if (seek_s.whence == 0 && seek_s.offset < 0) {
        ox_raise_OSError(OX_EINVAL);
    }
    int errcode;
    if (stream_p->ioctl(args[0], OX_STREAM_SEEK, reinterpret_cast<uintptr_t>(&seek_s), &errcode) ==
        OX_STREAM_ERROR) {
        ox_raise_OSError(errcode);
    }
    return ox_obj_new_int(seek_s.offset);
}
OX_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(ox_stream_seek_obj, 2, 3, stream_seek_method);

static ox_obj_t stream_tell(ox_obj_t self) {
    const ox_obj_t args[3] = {self, OX_OBJ_NEW_SMALL_INT(0), OX_OBJ_NEW_SMALL_INT(1)};
    return stream_seek_method(3, args);
}
OX_DEFINE_CONST_FUN_OBJ_1(ox_stream_tell_obj, stream_tell);

static ox_obj_t stream_flush(ox_obj_t self) {
    ox_stream_flush(self);
    return ox_const_none;
}
OX_DEFINE_CONST_FUN_OBJ_1(ox_stream_flush_obj, stream_flush);

static ox_obj_t stream_close(ox_obj_t self) {
    ox_stream_close(self);
    return ox_const_none;
}
OX_DEFINE_CONST_FUN_OBJ_1(ox_stream_close_obj, stream_close);

static ox_obj_t stream__exit__(size_t n_args, const ox_obj_t *args) {
    (void)n_args;
    ox_stream_close(args[0]);
    return ox_const_none;
}
OX_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(ox_stream__exit___obj, 1, 4, stream__exit__);
