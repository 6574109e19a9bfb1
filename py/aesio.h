// The aesio.AES object record and its firmware-side operations over the
// cipher of lib/aes.
#pragma once

#include "lib/aes/aes.h"
#include "py/obj.h"

// The aesio.AES object.
struct aesio_aes_obj_t {
    ox_obj_base_t base;
    aes_ctx_t ctx;
    int mode;
    uint32_t counter;  // kept from the constructor; the cipher does not use it
};

// key_length and mode are valid, iv is NULL or 16 bytes.
void common_hal_aesio_aes_construct(aesio_aes_obj_t *self, const uint8_t *key, uint32_t key_length,
                                    const uint8_t *iv, int mode, uint32_t counter);
void common_hal_aesio_aes_rekey(aesio_aes_obj_t *self, const uint8_t *key, uint32_t key_length, const uint8_t *iv);
void common_hal_aesio_aes_set_mode(aesio_aes_obj_t *self, int mode);
// buffer holds length bytes valid for the mode (16 for ECB, a multiple of
// 16 for CBC).
void common_hal_aesio_aes_encrypt(aesio_aes_obj_t *self, uint8_t *buffer, size_t length);
void common_hal_aesio_aes_decrypt(aesio_aes_obj_t *self, uint8_t *buffer, size_t length);
