// The stream protocol: the record a byte-oriented type carries in its
// protocol slot (read, write, ioctl and the text/binary switch), the ioctl
// requests, error numbers and the helpers that read, write, seek, flush and
// close through it, plus the generic Python methods built on them.
#pragma once

#include "py/obj.h"
#include "py/oxprint.h"

// ---- Error numbers --------------------------------------------------------
// The numbers the streams of the system report (the errno module's values).
enum : int {
    OX_EPERM = 1,
    OX_ENOENT = 2,
    OX_EIO = 5,
    OX_EBADF = 9,
    OX_EAGAIN = 11,
    OX_ENOMEM = 12,
    OX_EACCES = 13,
    OX_EBUSY = 16,
    OX_EEXIST = 17,
    OX_ENODEV = 19,
    OX_ENOTDIR = 20,
    OX_EISDIR = 21,
    OX_EINVAL = 22,
    OX_EMFILE = 24,
    OX_EFBIG = 27,
    OX_ENOSPC = 28,
    OX_EROFS = 30,
    OX_EOPNOTSUPP = 95,
    OX_ETIMEDOUT = 116,
};

// The result of a stream function that failed; the error number goes
// through its errcode argument.
#define OX_STREAM_ERROR (static_cast<ox_uint_t>(-1))

// ---- ioctl requests -------------------------------------------------------
enum : ox_uint_t {
    OX_STREAM_FLUSH = 1,
    OX_STREAM_SEEK = 2,  // arg: ox_stream_seek_t *, updated with the new position
    OX_STREAM_POLL = 3,  // arg: mask of OX_STREAM_POLL_*; result: the ready subset
    OX_STREAM_CLOSE = 4,
    OX_STREAM_TIMEOUT = 5,
    OX_STREAM_GET_OPTS = 6,
    OX_STREAM_SET_OPTS = 7,
    OX_STREAM_GET_DATA_OPTS = 8,
    OX_STREAM_SET_DATA_OPTS = 9,
    OX_STREAM_GET_FILENO = 10,
    OX_STREAM_GET_BUFFER_SIZE = 11,
};

enum : ox_uint_t {
    OX_STREAM_POLL_RD = 0x0001,
    OX_STREAM_POLL_WR = 0x0004,
    OX_STREAM_POLL_ERR = 0x0008,
    OX_STREAM_POLL_HUP = 0x0010,
    OX_STREAM_POLL_NVAL = 0x0020,
};

// Argument of the seek request: whence 0 from the start, 1 from the
// current position, 2 from the end. On success offset holds the new
// absolute position.
struct ox_stream_seek_t {
    ox_int_t offset;
    int whence;
};

// Operations that ox_get_stream_raise checks for (a mask).
enum : int { OX_STREAM_OP_READ = 1, OX_STREAM_OP_WRITE = 2, OX_STREAM_OP_IOCTL = 4 };

// Flags of ox_stream_rw: the direction (read 0, write 2), and whether to
// stop after the first non-zero transfer.
enum : unsigned { OX_STREAM_RW_READ = 0, OX_STREAM_RW_ONCE = 1, OX_STREAM_RW_WRITE = 2 };

// ---- The stream record ----------------------------------------------------
// read and write may move fewer bytes than asked; a read of 0 means end of
// stream. Failure returns OX_STREAM_ERROR with *errcode set (OX_EAGAIN: no
// data can move now on a non-blocking stream).
typedef ox_uint_t (*ox_stream_read_fun_t)(ox_obj_t obj, void *buf, ox_uint_t size, int *errcode);
typedef ox_uint_t (*ox_stream_write_fun_t)(ox_obj_t obj, const void *buf, ox_uint_t size, int *errcode);
typedef ox_uint_t (*ox_stream_ioctl_fun_t)(ox_obj_t obj, ox_uint_t request, uintptr_t arg, int *errcode);

struct ox_stream_p_t {
    uint16_t name;  // protocol name qstr; 0 for plain streams
    ox_stream_read_fun_t read;
    ox_stream_write_fun_t write;
    ox_stream_ioctl_fun_t ioctl;
    uint8_t is_text : 1;  // the stream produces and consumes str (else bytes)
    // Behaviour switches of serial-port streams (the UART sets the first):
    // readinto returns after the first non-zero transfer; read() without a
    // size reads one byte; no data on a non-blocking stream gives 0 or an
    // empty result instead of None.
    uint8_t pyserial_readinto_compatibility : 1;
    uint8_t pyserial_read_compatibility : 1;
    uint8_t pyserial_dont_return_none_compatibility : 1;
};

// ---- Helpers ----------------------------------------------------------------
// The stream record of obj's type (no check: the type must have one).
static inline const ox_stream_p_t *ox_get_stream(ox_const_obj_t obj) {
    return static_cast<const ox_stream_p_t *>(OX_OBJ_TYPE_GET_SLOT_RAW(ox_obj_get_type(obj), protocol));
}
// The stream record, or OSError "stream operation not supported" when the
// type has none or lacks one of the operations named in flags.
const ox_stream_p_t *ox_get_stream_raise(ox_obj_t obj, int flags);

// Reads (or, with OX_STREAM_RW_WRITE, writes) until size bytes are done,
// the stream gives 0, or an error occurs; with OX_STREAM_RW_ONCE it returns
// after the first non-zero transfer. Returns the number of bytes moved and
// sets *errcode: 0 on success or end of stream, else the error number. An
// EAGAIN after some bytes moved is cleared to 0, so the caller sees the
// partial count; the stream must have the operation (see
// ox_get_stream_raise).
ox_uint_t ox_stream_rw(ox_obj_t stream, void *buf, ox_uint_t size, int *errcode, unsigned flags);
static inline ox_uint_t ox_stream_write_exactly(ox_obj_t stream, const void *buf, ox_uint_t size, int *errcode) {
    return ox_stream_rw(stream, const_cast<void *>(buf), size, errcode, OX_STREAM_RW_WRITE);
}
static inline ox_uint_t ox_stream_read_exactly(ox_obj_t stream, void *buf, ox_uint_t size, int *errcode) {
    return ox_stream_rw(stream, buf, size, errcode, OX_STREAM_RW_READ);
}

// Writes len bytes through ox_stream_rw (flags: OX_STREAM_RW_WRITE, maybe
// with OX_STREAM_RW_ONCE), after checking that self can write; returns the
// count as an int, None for EAGAIN, or raises OSError with the error number.
ox_obj_t ox_stream_write(ox_obj_t self, const void *buf, size_t len, unsigned flags);
// The print sink of print(file=...): ox_stream_write of all len bytes
// (self is the stream object); an error raises OSError.
void ox_stream_write_adaptor(void *self, const char *buf, size_t len);
// A printer that writes to a stream: {stream, ox_stream_write_adaptor}.
static inline ox_print_t ox_stream_printer(ox_obj_t stream) { return ox_print_t{stream, ox_stream_write_adaptor}; }

// The seek ioctl: the new position (never negative), or -1 (the bits of
// OX_STREAM_ERROR) with *errcode set.
ox_int_t ox_stream_seek(ox_obj_t stream, ox_int_t offset, int whence, int *errcode);
// The flush and close ioctls; an error raises OSError with its number.
void ox_stream_flush(ox_obj_t stream);
void ox_stream_close(ox_obj_t stream);
// The next line of a stream, or OX_OBJ_STOP_ITERATION at an empty line.
ox_obj_t ox_stream_unbuffered_iter(ox_obj_t self);

// ---- Generic Python methods -----------------------------------------------
// Each type puts the ones it offers into its locals dict.
extern const struct ox_obj_fun_builtin_var_t ox_stream_read_obj;
extern const struct ox_obj_fun_builtin_var_t ox_stream_readinto_obj;
extern const struct ox_obj_fun_builtin_var_t ox_stream_readline_obj;
extern const struct ox_obj_fun_builtin_fixed_t ox_stream_unbuffered_readlines_obj;
extern const struct ox_obj_fun_builtin_var_t ox_stream_write_obj;
extern const struct ox_obj_fun_builtin_var_t ox_stream_seek_obj;
extern const struct ox_obj_fun_builtin_fixed_t ox_stream_tell_obj;
extern const struct ox_obj_fun_builtin_fixed_t ox_stream_flush_obj;
extern const struct ox_obj_fun_builtin_fixed_t ox_stream_close_obj;
extern const struct ox_obj_fun_builtin_var_t ox_stream__exit___obj;

// The locals-dict entries of a stream type's transfer methods: read,
// readinto, readline and write are the given method objects (the generic
// ones above, or a type's checked versions of them), readlines always the
// generic one (it reads through the stream record).
#define OX_STREAM_TRANSFER_METHODS(read_obj, readinto_obj, readline_obj, write_obj)   \
    {OX_ROM_QSTR(OX_QSTR_read), OX_ROM_PTR(read_obj)},                               \
    {OX_ROM_QSTR(OX_QSTR_readinto), OX_ROM_PTR(readinto_obj)},                       \
    {OX_ROM_QSTR(OX_QSTR_readline), OX_ROM_PTR(readline_obj)},                       \
    {OX_ROM_QSTR(OX_QSTR_readlines), OX_ROM_PTR(&ox_stream_unbuffered_readlines_obj)}, \
    {OX_ROM_QSTR(OX_QSTR_write), OX_ROM_PTR(write_obj)}
