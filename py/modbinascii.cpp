// The binascii module: hex conversions (the bytes.hex and bytes.fromhex
// operations), base64 both ways and CRC-32.
#include "lib/inflate/checksum.h"
#include "py/objfun.h"
#include "py/objint.h"
#include "py/objmodule.h"
#include "py/objstr.h"
#include "py/runtime.h"
#include "py/vstr.h"


namespace {

// The bytes of a bytes-like object; a str is refused.
void get_bytes_like(ox_obj_t data, ox_buffer_info_t *info) {
    // The raise does not return, so info is filled in only for other types.
    if (ox_obj_is_str(data)) {
        ox_raise_TypeError(OX_ERROR_TEXT("a bytes-like object is required"));
    }
    ox_get_buffer_raise(data, info, OX_BUFFER_READ);
}

// hexlify(data[, sep]): bytes.hex with the result as bytes.
ox_obj_t binascii_hexlify(size_t n_args, const ox_obj_t *args) {
    ox_buffer_info_t info;
    get_bytes_like(args[0], &info);
    // Anything but an exact bytes object is copied into one first, so the hex method called below
    // is that of bytes and not one from a subclass.
    ox_obj_t data = ox_obj_is_exact_type(args[0], &ox_type_bytes)
                        ? args[0]
                        : ox_obj_new_bytes(static_cast<const byte *>(info.buf), info.len);
    // Laid out for a method call: the load fills the first two slots with method and self, and
    // sep, when given, goes in the third.
    ox_obj_t call[3];
    ox_load_method(data, OX_QSTR_hex, call);
    if (n_args > 1) {
        call[2] = args[1];
    }
    ox_obj_t text = ox_call_method_n_kw(n_args - 1, 0, call);
    size_t len;
    const char *hex = ox_obj_str_get_data(text, &len);
    return ox_obj_new_bytes(reinterpret_cast<const byte *>(hex), len);
}
OX_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(binascii_hexlify_obj, 1, 2, binascii_hexlify);

// unhexlify(text): bytes.fromhex.
ox_obj_t binascii_unhexlify(ox_obj_t text) {
    // Looked up on the bytes type itself, so both the parsing and the errors for bad text come
    // from fromhex.
    ox_obj_t fromhex = ox_load_attr(OX_OBJ_FROM_PTR(&ox_type_bytes), OX_QSTR_fromhex);
    return ox_call_function_1(fromhex, text);
}
OX_DEFINE_CONST_FUN_OBJ_1(binascii_unhexlify_obj, binascii_unhexlify);

// Indexed by a 6-bit value. base64_value is its inverse, so the two must change together.
constexpr char base64_alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Gives 0 to 63 for alphabet characters, such as 26 for 'a' and 52 for '0', and -1 for the rest,
// which the decoder takes as "skip".
int base64_value(byte c) {
    if (c >= 'A' && c <= 'Z') {
        return c - 'A';
    }
    if (c >= 'a' && c <= 'z') {
        return c - 'a' + 26;
    }
    if (c >= '0' && c <= '9') {
        return c - '0' + 52;
    }
    if (c == '+') {
        return 62;
    }
    if (c == '/') {
        return 63;
    }
    return -1;
}

// a2b_base64(data): characters outside the alphabet are skipped; "=" ends
// the data where it completes a group, and bits left over at the end are
// "incorrect padding".
ox_obj_t binascii_a2b_base64(ox_obj_t data) {
    ox_buffer_info_t info;
    ox_get_buffer_raise(data, &info, OX_BUFFER_READ);
    const byte *p = static_cast<const byte *>(info.buf);
    vstr_t out;
    // Four characters decode to three bytes, so 8 characters ask for 7 bytes, one more than
    // needed. The extra one also keeps the size above zero for empty input.
    vstr_init(&out, info.len / 4 * 3 + 1);
    uint32_t bits = 0;
    unsigned nbits = 0;
    bool after_pad = false;
    for (size_t i = 0; i < info.len; i++) {
        if (p[i] == '=') {
            // Two characters leave 4 bits over and need two "="; three leave 2 bits and need one.
            // In "TQ==" the first "=" sets after_pad and the second ends the data with one byte,
            // 0x4d. Skipped characters between the two do not clear after_pad.
            if (nbits == 2 || (nbits == 4 && after_pad)) {
                nbits = 0;
                break;
            }
            after_pad = true;
            continue;
        }
        int v = base64_value(p[i]);
        if (v < 0) {
            continue;
        }
        after_pad = false;
        // At most 12 bits are ever pending, so the 24-bit mask loses nothing still needed. Bits
        // already written out are dropped by the cast to byte.
        bits = (bits << 6 | static_cast<uint32_t>(v)) & 0xffffff;
        nbits += 6;
        if (nbits >= 8) {
            nbits -= 8;
            vstr_add_byte(&out, static_cast<byte>(bits >> nbits));
        }
    }
    if (nbits != 0) {
        // The buffer is released before the raise, which leaves this function for good.
        vstr_clear(&out);
        ox_raise_ValueError(OX_ERROR_TEXT("incorrect padding"));
    }
    return ox_obj_new_bytes_from_vstr(&out);
}
OX_DEFINE_CONST_FUN_OBJ_1(binascii_a2b_base64_obj, binascii_a2b_base64);

// b2a_base64(data, *, newline=True).
ox_obj_t binascii_b2a_base64(size_t n_args, const ox_obj_t *args, ox_map_t *kw_args) {
    enum { ARG_newline };
    static const ox_arg_t allowed_args[] = {
        {OX_QSTR_newline, OX_ARG_BOOL | OX_ARG_KW_ONLY, {.u_bool = true}},
    };
    ox_arg_val_t vals[OX_ARRAY_SIZE(allowed_args)];
    ox_arg_parse_all(n_args - 1, args + 1, kw_args, OX_ARRAY_SIZE(allowed_args), allowed_args, vals);
    ox_buffer_info_t info;
    get_bytes_like(args[0], &info);
    // Rounds up without adding to the length first, which could overflow. Four bytes make 2
    // groups, so 8 characters, or 9 with the newline.
    size_t groups = info.len / 3 + (info.len % 3 != 0 ? 1 : 0);
    size_t total = ox_checked_size_add(ox_checked_size_mul(groups, 4), vals[ARG_newline].u_bool ? 1 : 0);
    vstr_t out;
    vstr_init_len(&out, total);
    // The block may have been collected and reused meanwhile: read it again.
    get_bytes_like(args[0], &info);
    const byte *in = static_cast<const byte *>(info.buf);
    char *o = out.buf;
    for (size_t i = 0; i < info.len; i += 3) {
        size_t n = info.len - i < 3 ? info.len - i : 3;
        // Bytes missing from the last group count as zero bits. A lone 0x4d gives v = 0x4d0000,
        // whose top two 6-bit values are 19 and 16, so the output is "TQ==".
        uint32_t v = static_cast<uint32_t>(in[i]) << 16;
        if (n > 1) {
            v |= static_cast<uint32_t>(in[i + 1]) << 8;
        }
        if (n > 2) {
            v |= in[i + 2];
        }
        *o++ = base64_alphabet[(v >> 18) & 63];
        *o++ = base64_alphabet[(v >> 12) & 63];
        *o++ = n > 1 ? base64_alphabet[(v >> 6) & 63] : '=';
        *o++ = n > 2 ? base64_alphabet[v & 63] : '=';
    }
    if (vals[ARG_newline].u_bool) {
        *o++ = '\n';
    }
    return ox_obj_new_bytes_from_vstr(&out);
}
OX_DEFINE_CONST_FUN_OBJ_KW(binascii_b2a_base64_obj, 1, binascii_b2a_base64);

// crc32(data, crc=0): continued from crc (taken modulo 2^32).
ox_obj_t binascii_crc32(size_t n_args, const ox_obj_t *args) {
    ox_buffer_info_t info;
    get_bytes_like(args[0], &info);
    uint32_t crc = n_args > 1 ? static_cast<uint32_t>(ox_obj_get_int_truncated(args[1])) : 0;
    crc = inflate_crc32(crc, static_cast<const uint8_t *>(info.buf), info.len);
    // Built from an unsigned value, so a checksum with its top bit set comes back positive, as
    // 0x80000000 gives 2147483648.
    return ox_obj_new_int_from_uint(crc);
}
OX_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(binascii_crc32_obj, 1, 2, binascii_crc32);

}  // namespace

static const ox_rom_map_elem_t binascii_module_globals_table[] = {
    {OX_ROM_QSTR(OX_QSTR___name__), OX_ROM_QSTR(OX_QSTR_binascii)},
    OX_MODULE_MEMBER(OX_QSTR_hexlify, binascii_hexlify_obj),
    OX_MODULE_MEMBER(OX_QSTR_unhexlify, binascii_unhexlify_obj),
    OX_MODULE_MEMBER(OX_QSTR_a2b_base64, binascii_a2b_base64_obj),
    OX_MODULE_MEMBER(OX_QSTR_b2a_base64, binascii_b2a_base64_obj),
    OX_MODULE_MEMBER(OX_QSTR_crc32, binascii_crc32_obj),
};
OX_DEFINE_CONST_MODULE(ox_module_binascii, binascii_module_globals_table);
