// The aesio module: the AES type (ECB, CBC and CTR over caller buffers, in
// place, nothing allocated per call) and the mode and size constants.
#include "py/aesio.h"

#include <cstring>

#include "py/objfun.h"
#include "py/objint.h"
#include "py/objmodule.h"
#include "py/objproperty.h"
#include "py/objtuple.h"
#include "py/runtime.h"

extern const ox_obj_type_t aesio_aes_type;

namespace {

// The key as a buffer of 16, 24 or 32 bytes.
void get_key(ox_obj_t key_in, ox_buffer_info_t *key) {
    ox_get_buffer_raise(key_in, key, OX_BUFFER_READ);
    if (key->len != 16 && key->len != 24 && key->len != 32) {
        ox_raise_ValueError(OX_ERROR_TEXT("Key must be 16, 24, or 32 bytes long"));
    }
}

// The IV: None gives NULL; anything else must be a buffer of 16 bytes (an
// object without a buffer raises TypeError rather than passing for no IV).
const uint8_t *get_iv(ox_obj_t iv_in, ox_buffer_info_t *iv) {
    if (iv_in == ox_const_none) {
        return nullptr;
    }
    ox_get_buffer_raise(iv_in, iv, OX_BUFFER_READ);
    ox_arg_validate_length(iv->len, AES_BLOCKLEN, OX_QSTR_IV);
    return static_cast<const uint8_t *>(iv->buf);
}

int get_mode(ox_obj_t mode_in) {
    ox_int_t mode = ox_obj_get_int(mode_in);
    if (mode != AES_MODE_ECB && mode != AES_MODE_CBC && mode != AES_MODE_CTR) {
        ox_raise_NotImplementedError(OX_ERROR_TEXT("Requested AES mode is unsupported"));
    }
    return static_cast<int>(mode);
}

aesio_aes_obj_t *aes_self(ox_obj_t o) { return static_cast<aesio_aes_obj_t *>(OX_OBJ_TO_PTR(o)); }

// AES(key, mode=MODE_ECB, IV=None, counter=None, segment_size=8).
ox_obj_t aes_make_new(const ox_obj_type_t *type, size_t n_args, size_t n_kw, const ox_obj_t *args) {
    enum { ARG_key, ARG_mode, ARG_IV, ARG_counter, ARG_segment_size };
    static const ox_arg_t allowed_args[] = {
        {OX_QSTR_key, OX_ARG_OBJ | OX_ARG_REQUIRED, {.u_obj = OX_OBJ_NULL}},
        {OX_QSTR_mode, OX_ARG_INT, {.u_int = AES_MODE_ECB}},
        {OX_QSTR_IV, OX_ARG_OBJ, {.u_rom_obj = OX_ROM_NONE}},
        {OX_QSTR_counter, OX_ARG_OBJ, {.u_rom_obj = OX_ROM_NONE}},
        {OX_QSTR_segment_size, OX_ARG_INT, {.u_int = 8}},
    };
    ox_arg_val_t vals[OX_ARRAY_SIZE(allowed_args)];
    ox_arg_parse_all_kw_array(n_args, n_kw, args, OX_ARRAY_SIZE(allowed_args), allowed_args, vals);
    ox_buffer_info_t key;
    get_key(vals[ARG_key].u_obj, &key);
    int mode = get_mode(OX_OBJ_NEW_SMALL_INT(vals[ARG_mode].u_int));
    ox_buffer_info_t iv_info;
    const uint8_t *iv = get_iv(vals[ARG_IV].u_obj, &iv_info);
    uint32_t counter = 0;
    if (vals[ARG_counter].u_obj != ox_const_none) {
        counter = static_cast<uint32_t>(ox_obj_get_int_truncated(vals[ARG_counter].u_obj));
    }
    aesio_aes_obj_t *self = ox_obj_malloc(aesio_aes_obj_t, type);
    // The buffers were read before the allocation, which may collect: read
    // them again (a collection moves nothing, but a finaliser may have run).
    get_key(vals[ARG_key].u_obj, &key);
    iv = get_iv(vals[ARG_IV].u_obj, &iv_info);
    common_hal_aesio_aes_construct(self, static_cast<const uint8_t *>(key.buf), static_cast<uint32_t>(key.len), iv,
                                   mode, counter);
    return OX_OBJ_FROM_PTR(self);
}

// rekey(key, IV=None): a new key schedule; the mode stays.
ox_obj_t aes_rekey(size_t n_args, const ox_obj_t *args) {
    aesio_aes_obj_t *self = aes_self(args[0]);
    ox_buffer_info_t key;
    get_key(args[1], &key);
    ox_buffer_info_t iv_info;
    const uint8_t *iv = get_iv(n_args > 2 ? args[2] : ox_const_none, &iv_info);
    common_hal_aesio_aes_rekey(self, static_cast<const uint8_t *>(key.buf), static_cast<uint32_t>(key.len), iv);
    return ox_const_none;
}
OX_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(aes_rekey_obj, 2, 3, aes_rekey);

// Checks src and dest for the mode and copies src into dest (the two may
// overlap); returns dest, ready to be transformed in place.
uint8_t *prepare(const aesio_aes_obj_t *self, ox_obj_t src_in, ox_obj_t dest_in, size_t *len) {
    ox_buffer_info_t src;
    ox_buffer_info_t dest;
    ox_get_buffer_raise(src_in, &src, OX_BUFFER_READ);
    ox_get_buffer_raise(dest_in, &dest, OX_BUFFER_WRITE);
    if (src.len != dest.len) {
        ox_raise_ValueError(OX_ERROR_TEXT("Source and destination buffers must be the same length"));
    }
    if (self->mode == AES_MODE_ECB && src.len != AES_BLOCKLEN) {
        ox_raise_ValueError(OX_ERROR_TEXT("ECB only operates on 16 bytes at a time"));
    }
    if (self->mode == AES_MODE_CBC && src.len % AES_BLOCKLEN != 0) {
        ox_raise_ValueError(OX_ERROR_TEXT("CBC blocks must be multiples of 16 bytes"));
    }
    if (src.len > 0) {
        memmove(dest.buf, src.buf, src.len);
    }
    *len = src.len;
    return static_cast<uint8_t *>(dest.buf);
}

// encrypt_into and decrypt_into: checked, copied, then transformed in place.
template <void (*transform)(aesio_aes_obj_t *, uint8_t *, size_t)>
ox_obj_t aes_into(ox_obj_t self_in, ox_obj_t src, ox_obj_t dest) {
    aesio_aes_obj_t *self = aes_self(self_in);
    size_t len;
    uint8_t *buf = prepare(self, src, dest, &len);
    transform(self, buf, len);
    return ox_const_none;
}
OX_DEFINE_CONST_FUN_OBJ_3(aes_encrypt_into_obj, aes_into<common_hal_aesio_aes_encrypt>);
OX_DEFINE_CONST_FUN_OBJ_3(aes_decrypt_into_obj, aes_into<common_hal_aesio_aes_decrypt>);

ox_obj_t aes_get_mode(ox_obj_t self_in) { return OX_OBJ_NEW_SMALL_INT(aes_self(self_in)->mode); }
OX_DEFINE_CONST_FUN_OBJ_1(aes_get_mode_obj, aes_get_mode);

ox_obj_t aes_set_mode(ox_obj_t self_in, ox_obj_t mode) {
    common_hal_aesio_aes_set_mode(aes_self(self_in), get_mode(mode));
    return ox_const_none;
}
OX_DEFINE_CONST_FUN_OBJ_2(aes_set_mode_obj, aes_set_mode);

OX_DEFINE_CONST_PROPERTY_GETSET(aes_mode_obj, &aes_get_mode_obj, &aes_set_mode_obj);

const ox_rom_map_elem_t aes_locals_dict_table[] = {
    {OX_ROM_QSTR(OX_QSTR_encrypt_into), OX_ROM_PTR(&aes_encrypt_into_obj)},
    {OX_ROM_QSTR(OX_QSTR_decrypt_into), OX_ROM_PTR(&aes_decrypt_into_obj)},
    {OX_ROM_QSTR(OX_QSTR_rekey), OX_ROM_PTR(&aes_rekey_obj)},
    {OX_ROM_QSTR(OX_QSTR_mode), OX_ROM_PTR(&aes_mode_obj)},
};
OX_DEFINE_CONST_DICT(aes_locals_dict, aes_locals_dict_table);

const ox_rom_obj_tuple_n_t<3> key_size_obj = {{&ox_type_tuple}, 3, {OX_ROM_INT(16), OX_ROM_INT(24), OX_ROM_INT(32)}};

}  // namespace

OX_DEFINE_CONST_OBJ_TYPE(aesio_aes_type, OX_QSTR_AES, OX_TYPE_FLAG_HAS_SPECIAL_ACCESSORS, make_new, aes_make_new, locals_dict,
                         &aes_locals_dict);

static const ox_rom_map_elem_t aesio_module_globals_table[] = {
    {OX_ROM_QSTR(OX_QSTR___name__), OX_ROM_QSTR(OX_QSTR_aesio)},
    {OX_ROM_QSTR(OX_QSTR_AES), OX_ROM_PTR(&aesio_aes_type)},
    {OX_ROM_QSTR(OX_QSTR_MODE_ECB), OX_ROM_INT(AES_MODE_ECB)},
    {OX_ROM_QSTR(OX_QSTR_MODE_CBC), OX_ROM_INT(AES_MODE_CBC)},
    {OX_ROM_QSTR(OX_QSTR_MODE_CTR), OX_ROM_INT(AES_MODE_CTR)},
    {OX_ROM_QSTR(OX_QSTR_block_size), OX_ROM_INT(AES_BLOCKLEN)},
    {OX_ROM_QSTR(OX_QSTR_key_size), OX_ROM_PTR(&key_size_obj)},
};
OX_DEFINE_CONST_MODULE(ox_module_aesio, aesio_module_globals_table);
