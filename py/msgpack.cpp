// The MessagePack packer and unpacker. Packing picks the smallest form of
// each value and writes every item's header in one write; unpacking reads
// exact counts. Lengths read from the wire only bound what is read: data
// arrives in chunks and containers grow as their items arrive, so a length
// that the stream does not back costs no memory.
#include "py/msgpack.h"

#include <bit>
#include <cstring>

#include "py/binary.h"
#include "py/objarray.h"
#include "py/objdict.h"
#include "py/objint.h"
#include "py/objlist.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/runtime.h"
#include "py/stream.h"
#include "py/vstr.h"
#include "py/objexttype.h"

namespace {

// ---- Writing ------------------------------------------------------------------------------

void write_bytes(ox_obj_t stream, const void *data, size_t len) {
    if (len == 0) {
        return;
    }
    int errcode = 0;
    ox_uint_t n = ox_stream_write_exactly(stream, data, len, &errcode);
    if (errcode != 0) {
        ox_raise_OSError(errcode);
    }
    if (n < len) {
        nlr_raise(ox_obj_new_exception(&ox_type_EOFError));
    }
}

// A type byte followed by a big-endian number of size bytes (0 to 8).
void write_header(ox_obj_t stream, byte type, size_t size, uint64_t value) {
    byte buf[9];
    buf[0] = type;
    for (size_t i = 0; i < size; i++) {
        buf[1 + i] = static_cast<byte>(value >> (8 * (size - 1 - i)));
    }
    write_bytes(stream, buf, 1 + size);
}

// The header of a sized item: the fix form (fix | len) when len is at most
// fix_max, else the form with an 8-bit (when the kind has one: t8 != 0),
// 16-bit or 32-bit length.
struct sized_kind_t {
    byte fix;
    size_t fix_max;
    byte t8, t16, t32;
};
constexpr sized_kind_t KIND_STR = {0xa0, 31, 0xd9, 0xda, 0xdb};
constexpr sized_kind_t KIND_ARRAY = {0x90, 15, 0, 0xdc, 0xdd};
constexpr sized_kind_t KIND_MAP = {0x80, 15, 0, 0xde, 0xdf};

void write_sized(ox_obj_t stream, size_t len, const sized_kind_t &kind) {
    if (len <= kind.fix_max) {
        write_header(stream, static_cast<byte>(kind.fix | len), 0, 0);
    } else if (kind.t8 != 0 && len < 256) {
        write_header(stream, kind.t8, 1, len);
    } else if (len <= 0xffff) {
        write_header(stream, kind.t16, 2, len);
    } else {
        write_header(stream, kind.t32, 4, len);
    }
}

void pack_int(ox_obj_t stream, ox_int_t v) {
    if (v >= -31 && v <= 127) {
        write_header(stream, static_cast<byte>(v), 0, 0);
    } else if (v >= INT8_MIN && v <= INT8_MAX) {
        write_header(stream, 0xd0, 1, static_cast<uint8_t>(v));
    } else if (v >= INT16_MIN && v <= INT16_MAX) {
        write_header(stream, 0xd1, 2, static_cast<uint16_t>(v));
    } else {
        write_header(stream, 0xd2, 4, static_cast<uint32_t>(v));
    }
}

// Bytes-like data with its header: bin8/16/32.
void pack_bin(ox_obj_t stream, const ox_buffer_info_t *info) {
    if (info->len < 256) {
        write_header(stream, 0xc4, 1, info->len);
    } else if (info->len <= 0xffff) {
        write_header(stream, 0xc5, 2, info->len);
    } else {
        write_header(stream, 0xc6, 4, info->len);
    }
    write_bytes(stream, info->buf, info->len);
}

void pack_ext(ox_obj_t stream, const ox_obj_ext_type_t *ext) {
    ox_buffer_info_t info;
    ox_get_buffer_raise(ext->data, &info, OX_BUFFER_READ);
    byte code = static_cast<byte>(ext->code);  // the signed code's byte
    switch (info.len) {
        case 1:
            write_header(stream, 0xd4, 1, code);
            break;
        case 2:
            write_header(stream, 0xd5, 1, code);
            break;
        case 4:
            write_header(stream, 0xd6, 1, code);
            break;
        case 8:
            write_header(stream, 0xd7, 1, code);
            break;
        case 16:
            write_header(stream, 0xd8, 1, code);
            break;
        default:
            if (info.len < 256) {
                write_header(stream, 0xc7, 2, (info.len << 8) | code);
            } else if (info.len <= 0xffff) {
                write_header(stream, 0xc8, 3, (static_cast<uint64_t>(info.len) << 8) | code);
            } else {
                write_header(stream, 0xc9, 5, (static_cast<uint64_t>(info.len) << 8) | code);
            }
            break;
    }
    write_bytes(stream, info.buf, info.len);
}

// The value of an int in the small-int range, in either form: a long
// integer may hold such a value (-2**30 is parsed as one).
bool small_range_int(ox_obj_t obj, ox_int_t *v) {
    if (ox_obj_is_small_int(obj)) {
        *v = ox_obj_small_int_value(obj);
        return true;
    }
    return ox_obj_is_exact_type(obj, &ox_type_int) &&
           mpz_as_int_checked(&static_cast<ox_obj_int_t *>(OX_OBJ_TO_PTR(obj))->mpz, v) && *v >= OX_SMALL_INT_MIN &&
           *v <= OX_SMALL_INT_MAX;
}

void pack(ox_obj_t obj, ox_obj_t stream, ox_obj_t default_) {
    ox_cstack_check();
    ox_int_t small;
    if (small_range_int(obj, &small)) {
        pack_int(stream, small);
    } else if (ox_obj_is_str(obj)) {
        size_t len;
        const char *data = ox_obj_str_get_data(obj, &len);
        write_sized(stream, len, KIND_STR);
        write_bytes(stream, data, len);
    } else if (ox_obj_is_exact_type(obj, &msgpack_type_ext_type)) {
        pack_ext(stream, static_cast<const ox_obj_ext_type_t *>(OX_OBJ_TO_PTR(obj)));
    } else if (ox_obj_is_exact_type(obj, &ox_type_tuple) || ox_obj_is_exact_type(obj, &ox_type_list)) {
        size_t len;
        ox_obj_t *items;
        ox_obj_get_array(obj, &len, &items);
        write_sized(stream, len, KIND_ARRAY);
        // The items are read again at every step: packing one may run user
        // code (default) that changes a list.
        for (size_t i = 0;; i++) {
            ox_obj_get_array(obj, &len, &items);
            if (i >= len) {
                break;
            }
            pack(items[i], stream, default_);
        }
    } else if (ox_obj_is_float(obj)) {
        write_header(stream, 0xca, 4, std::bit_cast<uint32_t>(ox_obj_float_get(obj)));
    } else if (ox_obj_is_exact_type(obj, &ox_type_dict)) {
        ox_map_t *map = &static_cast<ox_obj_dict_t *>(OX_OBJ_TO_PTR(obj))->map;
        write_sized(stream, map->used, KIND_MAP);
        for (size_t i = 0; i < map->alloc; i++) {
            if (ox_map_slot_is_filled(map, i)) {
                ox_obj_t key = map->table[i].key;
                ox_obj_t value = map->table[i].value;
                pack(key, stream, default_);
                pack(value, stream, default_);
            }
        }
    } else if (obj == ox_const_none) {
        write_header(stream, 0xc0, 0, 0);
    } else if (obj == ox_const_false) {
        write_header(stream, 0xc2, 0, 0);
    } else if (obj == ox_const_true) {
        write_header(stream, 0xc3, 0, 0);
    } else {
        ox_buffer_info_t info;
        if (ox_get_buffer(obj, &info, OX_BUFFER_READ)) {
            pack_bin(stream, &info);
        } else if (default_ == OX_OBJ_NULL) {
            ox_raise_ValueError(OX_ERROR_TEXT("no default packer"));
        } else {
            pack(ox_call_function_1(default_, obj), stream, OX_OBJ_NULL);
        }
    }
}

// ---- Reading ------------------------------------------------------------------------------

// Reads exactly len bytes: nothing at all is the end of the stream, fewer
// than len a short read.
void read_bytes(ox_obj_t stream, void *buf, size_t len) {
    int errcode = 0;
    ox_uint_t n = ox_stream_read_exactly(stream, buf, len, &errcode);
    if (errcode != 0) {
        ox_raise_OSError(errcode);
    }
    if (n == 0 && len > 0) {
        nlr_raise(ox_obj_new_exception(&ox_type_EOFError));
    }
    if (n < len) {
        ox_raise_ValueError(OX_ERROR_TEXT("short read"));
    }
}

// A big-endian number of size bytes (1 to 8), for lengths and counts.
uint64_t read_uint(ox_obj_t stream, size_t size) {
    byte buf[8];
    read_bytes(stream, buf, size);
    return static_cast<uint64_t>(ox_binary_get_int(size, false, true, buf));
}

// A big-endian number of the struct item kind val_type ('b', 'H', 'f', 'd',
// ...): the value object, read as struct reads it.
ox_obj_t read_number(ox_obj_t stream, char val_type) {
    byte buf[8];
    read_bytes(stream, buf, ox_binary_get_size('>', val_type, nullptr));
    const byte *p = buf;
    return ox_binary_get_val('>', val_type, buf, &p);
}

// len bytes of data into vstr, read in chunks of at most 256 bytes.
void read_data(ox_obj_t stream, size_t len, vstr_t *vstr) {
    vstr_init(vstr, len < 256 ? len : 256);
    while (len > 0) {
        size_t chunk = len < 256 ? len : 256;
        vstr_ensure_extra(vstr, chunk);
        read_bytes(stream, vstr->buf + vstr->len, chunk);
        vstr->len += chunk;
        len -= chunk;
    }
}

ox_obj_t read_str(ox_obj_t stream, size_t len) {
    vstr_t vstr;
    read_data(stream, len, &vstr);
    return ox_obj_new_str_from_vstr(&vstr);
}

ox_obj_t read_bin(ox_obj_t stream, size_t len) {
    vstr_t vstr;
    read_data(stream, len, &vstr);
    return ox_obj_new_bytes_from_vstr(&vstr);
}

struct unpack_ctx_t {
    ox_obj_t stream;
    ox_obj_t ext_hook;
    bool use_list;
};

ox_obj_t unpack(const unpack_ctx_t *ctx);

ox_obj_t read_ext(const unpack_ctx_t *ctx, size_t len) {
    byte code_byte;
    read_bytes(ctx->stream, &code_byte, 1);
    ox_int_t code = static_cast<int8_t>(code_byte);
    ox_obj_t data = read_bin(ctx->stream, len);
    if (ctx->ext_hook != OX_OBJ_NULL) {
        return ox_call_function_2(ctx->ext_hook, OX_OBJ_NEW_SMALL_INT(code), data);
    }
    return msgpack_ext_type_new(code, data);
}

ox_obj_t read_array(const unpack_ctx_t *ctx, size_t count) {
    if (count > 0x3fffffff) {
        ox_raise_ValueError_varg(OX_ERROR_TEXT("%q too long"), static_cast<qstr>(OX_QSTR_array));
    }
    // The list grows as items arrive: the count alone allocates nothing.
    ox_obj_t list = ox_obj_new_list(0, nullptr);
    for (size_t i = 0; i < count; i++) {
        ox_obj_list_append(list, unpack(ctx));
    }
    if (ctx->use_list) {
        return list;
    }
    size_t len;
    ox_obj_t *items;
    ox_obj_list_get(list, &len, &items);
    return ox_obj_new_tuple(len, items);
}

ox_obj_t read_map(const unpack_ctx_t *ctx, size_t count) {
    if (count > 0x1fffffff) {
        ox_raise_ValueError_varg(OX_ERROR_TEXT("%q too long"), static_cast<qstr>(OX_QSTR_map));
    }
    // Sized for the count, up to a bound that no stream has to back.
    ox_obj_t dict = ox_obj_new_dict(count < 1024 ? count : 1024);
    for (size_t i = 0; i < count; i++) {
        ox_obj_t key = unpack(ctx);
        ox_obj_t value = unpack(ctx);
        ox_obj_dict_store(dict, key, value);
    }
    return dict;
}

ox_obj_t unpack(const unpack_ctx_t *ctx) {
    ox_cstack_check();
    ox_obj_t stream = ctx->stream;
    byte n;
    read_bytes(stream, &n, 1);
    if (n <= 0x7f || n >= 0xe0) {
        return OX_OBJ_NEW_SMALL_INT(static_cast<int8_t>(n));
    }
    if (n >= 0xa0 && n <= 0xbf) {
        return read_str(stream, n & 0x1f);
    }
    if (n >= 0x90 && n <= 0x9f) {
        return read_array(ctx, n & 0x0f);
    }
    if (n >= 0x80 && n <= 0x8f) {
        return read_map(ctx, n & 0x0f);
    }
    switch (n) {
        case 0xc0:
            return ox_const_none;
        case 0xc2:
            return ox_const_false;
        case 0xc3:
            return ox_const_true;
        case 0xc4:
        case 0xc5:
        case 0xc6:
            return read_bin(stream, static_cast<size_t>(read_uint(stream, size_t{1} << (n - 0xc4))));
        case 0xc7:
        case 0xc8:
        case 0xc9:
            return read_ext(ctx, static_cast<size_t>(read_uint(stream, size_t{1} << (n - 0xc7))));
        case 0xca:
            return read_number(stream, 'f');
        case 0xcb:
            return read_number(stream, 'd');
        case 0xcc:
        case 0xcd:
        case 0xce:
        case 0xcf:
            return read_number(stream, "BHIQ"[n - 0xcc]);
        case 0xd0:
        case 0xd1:
        case 0xd2:
        case 0xd3:
            return read_number(stream, "bhiq"[n - 0xd0]);
        case 0xd4:
        case 0xd5:
        case 0xd6:
        case 0xd7:
        case 0xd8:
            return read_ext(ctx, size_t{1} << (n - 0xd4));
        case 0xd9:
        case 0xda:
        case 0xdb:
            return read_str(stream, static_cast<size_t>(read_uint(stream, size_t{1} << (n - 0xd9))));
        case 0xdc:
        case 0xdd:
            return read_array(ctx, static_cast<size_t>(read_uint(stream, n == 0xdc ? 2 : 4)));
        case 0xde:
        case 0xdf:
            return read_map(ctx, static_cast<size_t>(read_uint(stream, n == 0xde ? 2 : 4)));
        default:
            ox_raise_ValueError(OX_ERROR_TEXT("Invalid format"));
    }
}

}  // namespace

void common_hal_msgpack_pack(ox_obj_t obj, ox_obj_t stream, ox_obj_t default_) { pack(obj, stream, default_); }

ox_obj_t common_hal_msgpack_unpack(ox_obj_t stream, ox_obj_t ext_hook, bool use_list) {
    unpack_ctx_t ctx = {stream, ext_hook, use_list};
    return unpack(&ctx);
}
