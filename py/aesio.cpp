// The firmware side of aesio.AES: keying and the modes on the object's
// cipher context.
#include "py/aesio.h"

#include <cstring>

// Work runs in place on the caller's buffer, through one context that holds both key and IV.
// Keying comes first and the IV is copied after it, AES_BLOCKLEN bytes; a null iv leaves that
// field as aes_init_ctx left it.
void common_hal_aesio_aes_rekey(aesio_aes_obj_t *self, const uint8_t *key, uint32_t key_length, const uint8_t *iv) {
    aes_init_ctx(&self->ctx, key, key_length);
    if (iv != nullptr) {
        memcpy(self->ctx.iv, iv, AES_BLOCKLEN);
    }
}

void common_hal_aesio_aes_construct(aesio_aes_obj_t *self, const uint8_t *key, uint32_t key_length,
                                    const uint8_t *iv, int mode, uint32_t counter) {
    self->mode = mode;
    self->counter = counter;
    common_hal_aesio_aes_rekey(self, key, key_length, iv);
}

// Key and IV stay in the context, so the next call uses them under the new mode.
void common_hal_aesio_aes_set_mode(aesio_aes_obj_t *self, int mode) { self->mode = mode; }

void common_hal_aesio_aes_encrypt(aesio_aes_obj_t *self, uint8_t *buffer, size_t length) {
    switch (self->mode) {
        case AES_MODE_ECB:
            // Handles a single block whatever length says, so the buffer must hold at least
            // AES_BLOCKLEN bytes.
            aes_encrypt_block(&self->ctx, buffer);
            break;
        case AES_MODE_CBC:
            aes_cbc_encrypt(&self->ctx, buffer, length);
            break;
        // A mode other than ECB or CBC is run as CTR, not rejected.
        default:
            aes_ctr_xcrypt(&self->ctx, buffer, length);
            break;
    }
}

void common_hal_aesio_aes_decrypt(aesio_aes_obj_t *self, uint8_t *buffer, size_t length) {
    switch (self->mode) {
        case AES_MODE_ECB:
            aes_decrypt_block(&self->ctx, buffer);
            break;
        case AES_MODE_CBC:
            aes_cbc_decrypt(&self->ctx, buffer, length);
            break;
        default:
            // CTR XORs a keystream, so the encrypting call also decrypts, given the same key and
            // starting counter block.
            aes_ctr_xcrypt(&self->ctx, buffer, length);
            break;
    }
}
