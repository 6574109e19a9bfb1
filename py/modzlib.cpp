// The zlib module: decompress(data, wbits=0) over lib/inflate, into a
// bytearray that owns the output buffer.
#include "lib/inflate/inflate.h"
#include "py/objarray.h"
#include "py/objfun.h"
#include "py/objint.h"
#include "py/objmodule.h"
#include "py/runtime.h"


namespace {

// Output growth: 256 bytes at a time (m_realloc raises MemoryError when
// the heap has no room).
constexpr size_t GROW_STEP = 256;

uint8_t *grow_output(void *ctx, uint8_t *buf, size_t used, size_t *cap) {
    (void)ctx;
    (void)used;
    size_t next = ox_checked_size_add(*cap, GROW_STEP);
    uint8_t *grown = static_cast<uint8_t *>(m_realloc(buf, next));
    *cap = next;
    return grown;
}

// decompress(data, wbits=0): wbits below 0 selects raw DEFLATE, 0 to 15 a
// zlib stream, 16 or more a gzip stream. A failure of any kind raises
// ValueError with the decompressor's (negative) status.
ox_obj_t zlib_decompress(size_t n_args, const ox_obj_t *args) {
    ox_int_t wbits = n_args > 1 ? ox_obj_get_int(args[1]) : 0;
    inflate_format_t format = wbits < 0 ? INFLATE_FORMAT_RAW : wbits < 16 ? INFLATE_FORMAT_ZLIB : INFLATE_FORMAT_GZIP;
    ox_buffer_info_t in;
    ox_get_buffer_raise(args[0], &in, OX_BUFFER_READ);
    // The output starts at the input's length rounded up to 16 bytes.
    size_t cap = ox_checked_size_add(in.len, 15) & ~size_t{15};
    uint8_t *out = cap > 0 ? static_cast<uint8_t *>(m_malloc_without_collect(cap)) : nullptr;
    inflate_state_t *state = m_new_obj(inflate_state_t);
    // Allocating may collect, and a finaliser may have changed the input:
    // read its buffer again.
    ox_get_buffer_raise(args[0], &in, OX_BUFFER_READ);
    inflate_init(state, static_cast<const uint8_t *>(in.buf), in.len, out, cap, grow_output, nullptr);
    int status = inflate_run(state, format);
    out = state->out;
    size_t len = state->out_len;
    m_del_obj(inflate_state_t, state);
    if (status != INFLATE_DONE) {
        m_free(out);
        ox_raise_type_arg(&ox_type_ValueError, OX_OBJ_NEW_SMALL_INT(status));
    }
    if (len == 0) {
        m_free(out);
        return ox_obj_new_bytearray(0, nullptr);
    }
    // Trimmed to the data, and handed over.
    out = static_cast<uint8_t *>(m_realloc(out, len));
    return ox_obj_new_bytearray_by_ref(len, out);
}
OX_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(zlib_decompress_obj, 1, 2, zlib_decompress);

}  // namespace

static const ox_rom_map_elem_t zlib_module_globals_table[] = {
    {OX_ROM_QSTR(OX_QSTR___name__), OX_ROM_QSTR(OX_QSTR_zlib)},
    OX_MODULE_MEMBER(OX_QSTR_decompress, zlib_decompress_obj),
};
OX_DEFINE_CONST_MODULE(ox_module_zlib, zlib_module_globals_table);
