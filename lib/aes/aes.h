// The AES block cipher (FIPS-197) for 128-, 192- and 256-bit keys and the
// ECB, CBC and CTR modes (NIST SP 800-38A) over it, in place.
#pragma once

#include <cstddef>
#include <cstdint>

#define AES_BLOCKLEN (16)
#define AES_ROUND_KEY_SIZE (240)  // 15 round keys: room for the 256-bit case

enum : int {
    AES_MODE_ECB = 1,
    AES_MODE_CBC = 2,
    AES_MODE_CTR = 6,
};

// The cipher context: the expanded key schedule and the chaining block
// (CBC) or counter block (CTR).
struct aes_ctx_t {
    uint8_t round_key[AES_ROUND_KEY_SIZE];
    uint8_t iv[AES_BLOCKLEN];
    uint32_t key_length;  // bytes
    uint8_t nr;           // rounds: 10, 12, 14
    uint8_t nk;           // key words: 4, 6, 8
};

// Clears ctx and expands key (16, 24 or 32 bytes); the chaining block is zero.
void aes_init_ctx(aes_ctx_t *ctx, const uint8_t *key, uint32_t key_length);
void aes_encrypt_block(const aes_ctx_t *ctx, uint8_t *block);
void aes_decrypt_block(const aes_ctx_t *ctx, uint8_t *block);
// length a multiple of 16; the chaining block ends as the last ciphertext block.
void aes_cbc_encrypt(aes_ctx_t *ctx, uint8_t *buf, size_t length);
void aes_cbc_decrypt(aes_ctx_t *ctx, uint8_t *buf, size_t length);
// Any length: a fresh key-stream block at the start and after every 16
// bytes, the counter incremented for each; what is left of the last one is
// discarded.
void aes_ctr_xcrypt(aes_ctx_t *ctx, uint8_t *buf, size_t length);
