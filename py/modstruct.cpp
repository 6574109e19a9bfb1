// The struct module: calcsize, pack, pack_into, unpack and unpack_from over
// the portable engine. Buffers are measured and checked before any value
// is written or read.
#include "py/modstruct.h"

#include "py/argcheck.h"
#include "py/objfun.h"
#include "py/objint.h"
#include "py/objstr.h"
#include "py/runtime.h"
#include "py/vstr.h"
#include "py/structpack.h"

// Turns Python calls into calls on the struct engine. A format is first parsed into a layout,
// whose size is known before any value is touched; the engine then converts values to bytes or
// back, following that layout. Functions that take an offset resolve it against the buffer's
// length first, so the engine gets a pointer inside the buffer or at its end. Errors found here
// about room in a buffer are RuntimeErrors.
OX_NORETURN static void raise_buffer_too_small() { ox_raise_RuntimeError(OX_ERROR_TEXT("Buffer too small")); }

// A negative offset counts from the end of a buffer of len bytes.
static size_t resolve_offset(ox_int_t offset, size_t len) {
    // With len 10, an offset of -4 gives 6 and -10 gives 0, while -11 raises. Widening to 64 bits
    // before negating keeps the most negative 32-bit offset from overflowing.
    if (offset < 0) {
        if (static_cast<size_t>(-static_cast<int64_t>(offset)) > len) {
            raise_buffer_too_small();
        }
        return len - static_cast<size_t>(-static_cast<int64_t>(offset));
    }
    // A non-negative offset is not compared with len here, so each caller must do that before
    // using it.
    return static_cast<size_t>(offset);
}

static ox_obj_t struct_calcsize(ox_obj_t fmt_in) {
    return ox_obj_new_int_from_uint(shared_modules_struct_calcsize(fmt_in));
}
static OX_DEFINE_CONST_FUN_OBJ_1(struct_calcsize_obj, struct_calcsize);

static ox_obj_t struct_pack(size_t n_args, const ox_obj_t *args) {
    shared_modules_struct_layout_t layout;
    shared_modules_struct_layout(args[0], &layout);
    vstr_t vstr;
    vstr_init_len(&vstr, layout.size);
    byte *p = reinterpret_cast<byte *>(vstr.buf);
    // Bytes that the engine skips, such as padding, must come out as 0 and not as old heap
    // contents.
    memset(p, 0, layout.size);
    shared_modules_struct_pack_into(&layout, p, n_args - 1, args + 1);
    return ox_obj_new_bytes_from_vstr(&vstr);
}
// The minimum of one argument guarantees the format and keeps n_args - 1 from wrapping.
static OX_DEFINE_CONST_FUN_OBJ_VAR(struct_pack_obj, 1, struct_pack);

static ox_obj_t struct_pack_into(size_t n_args, const ox_obj_t *args) {
    ox_buffer_info_t info;
    ox_get_buffer_raise(args[1], &info, OX_BUFFER_WRITE);
    size_t offset = resolve_offset(ox_obj_get_int(args[2]), info.len);
    shared_modules_struct_layout_t layout;
    shared_modules_struct_layout(args[0], &layout);
    // The first test keeps the subtraction from wrapping, and comparing with the room left avoids
    // a sum that could wrap. With 10 bytes, offset 8 and size 4, 4 exceeds 2 and the call raises.
    if (offset > info.len || layout.size > info.len - offset) {
        raise_buffer_too_small();
    }
    // The block start stays on the stack while values convert: converting
    // may run user code that moves the elements of a bytearray, and the
    // old block must then outlive this call.
    void *volatile block = info.buf;
    byte *p = static_cast<byte *>(info.buf) + offset;
    shared_modules_struct_pack_into(&layout, p, n_args - 3, args + 3);
    (void)block;
    return ox_const_none;
}
static OX_DEFINE_CONST_FUN_OBJ_VAR(struct_pack_into_obj, 3, struct_pack_into);

static ox_obj_t struct_unpack(size_t n_args, const ox_obj_t *args) {
    (void)n_args;  // a third argument is accepted and ignored
    ox_buffer_info_t info;
    ox_get_buffer_raise(args[1], &info, OX_BUFFER_READ);
    // Held on the stack as in struct_pack_into: creating the results may allocate, and so collect,
    // while the engine still reads the block.
    void *volatile block = info.buf;
    const byte *p = static_cast<const byte *>(info.buf);
    shared_modules_struct_layout_t layout;
    shared_modules_struct_layout(args[0], &layout);
    // No size is compared here: the engine gets both ends of the data, and the last argument is
    // where this call differs from unpack_from.
    ox_obj_t result = shared_modules_struct_unpack_from(&layout, p, p + info.len, true);
    (void)block;
    return result;
}
static OX_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(struct_unpack_obj, 2, 3, struct_unpack);

// The order must match struct_unpack_from_args, since parsed values are stored by position.
enum { ARG_format, ARG_buffer, ARG_offset };
static const ox_arg_t struct_unpack_from_args[] = {
    {OX_QSTR_format, OX_ARG_REQUIRED | OX_ARG_OBJ, {.u_obj = OX_OBJ_NULL}},
    {OX_QSTR_buffer, OX_ARG_REQUIRED | OX_ARG_OBJ, {.u_obj = OX_OBJ_NULL}},
    {OX_QSTR_offset, OX_ARG_INT, {.u_int = 0}},
};

static ox_obj_t struct_unpack_from(size_t n_args, const ox_obj_t *pos_args, ox_map_t *kw_args) {
    ox_arg_val_t args[OX_ARRAY_SIZE(struct_unpack_from_args)];
    if ((kw_args == nullptr || kw_args->used == 0) && n_args >= 2 && n_args <= 3) {
        // All positional, the common call: what the parse would give.
        args[ARG_format].u_obj = pos_args[0];
        args[ARG_buffer].u_obj = pos_args[1];
        args[ARG_offset].u_int = n_args == 3 ? ox_obj_get_int(pos_args[2]) : 0;
    } else {
        ox_arg_parse_all(n_args, pos_args, kw_args, OX_ARRAY_SIZE(struct_unpack_from_args), struct_unpack_from_args,
                         args);
    }
    ox_buffer_info_t info;
    ox_get_buffer_raise(args[ARG_buffer].u_obj, &info, OX_BUFFER_READ);
    size_t offset = resolve_offset(args[ARG_offset].u_int, info.len);
    // An offset equal to the length passes and leaves an empty range; a larger one would put the
    // start beyond the end pointer.
    if (offset > info.len) {
        ox_raise_RuntimeError(OX_ERROR_TEXT("buffer too small"));
    }
    void *volatile block = info.buf;
    const byte *p = static_cast<const byte *>(info.buf);
    shared_modules_struct_layout_t layout;
    shared_modules_struct_layout(args[ARG_format].u_obj, &layout);
    ox_obj_t result = shared_modules_struct_unpack_from(&layout, p + offset, p + info.len, false);
    (void)block;
    return result;
}
// The minimum is 0 because format and buffer may come as keywords; the argument table enforces
// that they are present.
static OX_DEFINE_CONST_FUN_OBJ_KW(struct_unpack_from_obj, 0, struct_unpack_from);

static const ox_rom_map_elem_t struct_module_globals_table[] = {
    {OX_ROM_QSTR(OX_QSTR___name__), OX_ROM_QSTR(OX_QSTR_struct)},
    {OX_ROM_QSTR(OX_QSTR_calcsize), OX_ROM_PTR(&struct_calcsize_obj)},
    {OX_ROM_QSTR(OX_QSTR_pack), OX_ROM_PTR(&struct_pack_obj)},
    {OX_ROM_QSTR(OX_QSTR_pack_into), OX_ROM_PTR(&struct_pack_into_obj)},
    {OX_ROM_QSTR(OX_QSTR_unpack), OX_ROM_PTR(&struct_unpack_obj)},
    {OX_ROM_QSTR(OX_QSTR_unpack_from), OX_ROM_PTR(&struct_unpack_from_obj)},
};
OX_DEFINE_CONST_MODULE(ox_module_struct, struct_module_globals_table);
