// AES: the S-boxes computed at compile time from the field inverse and the
// affine map, the key schedule, the forward and inverse ciphers on a
// column-major 16-byte state, and the three modes.
#include "lib/aes/aes.h"

#include <cstring>

namespace {

// Multiplies by x in the AES field: a bit shifted out of the top is folded back in as 0x1b, so
// 0x40 gives 0x80 and 0x80 gives 0x1b.
constexpr uint8_t xtime(uint8_t a) { return static_cast<uint8_t>((a << 1) ^ ((a & 0x80) != 0 ? 0x1b : 0)); }

// Shift-and-add multiplication in the field: a is doubled at each step and XORed into p where b
// has a bit set. The loop stops once b has no bits left, so the factors in inv_mix_columns (at
// most 14) take four steps.
constexpr uint8_t gmul(uint8_t a, uint8_t b) {
    uint8_t p = 0;
    while (b != 0) {
        if ((b & 1) != 0) {
            p ^= a;
        }
        a = xtime(a);
        b >>= 1;
    }
    return p;
}

constexpr uint8_t rotl8(uint8_t x, int k) { return static_cast<uint8_t>((x << k) | (x >> (8 - k))); }

struct sboxes_t {
    uint8_t fwd[256];
    uint8_t inv[256];
};

// Finds each inverse by trying y until the product is 1. Zero has no inverse and keeps 0, so it
// maps to 0x63. For x = 1 the inverse is 1, the rotations XOR to 0x1f, and 0x1f ^ 0x63 = 0x7c.
constexpr sboxes_t make_sboxes() {
    sboxes_t t{};
    for (int x = 0; x < 256; x++) {
        uint8_t inverse = 0;
        for (int y = 1; y < 256 && x != 0; y++) {
            if (gmul(static_cast<uint8_t>(x), static_cast<uint8_t>(y)) == 1) {
                inverse = static_cast<uint8_t>(y);
                break;
            }
        }
        uint8_t s = static_cast<uint8_t>(inverse ^ rotl8(inverse, 1) ^ rotl8(inverse, 2) ^ rotl8(inverse, 3) ^
                                         rotl8(inverse, 4) ^ 0x63);
        t.fwd[x] = s;
        // The forward map is one-to-one, so this fills every slot of inv exactly once.
        t.inv[s] = static_cast<uint8_t>(x);
    }
    return t;
}

constexpr sboxes_t sbox = make_sboxes();
static_assert(sbox.fwd[0x00] == 0x63 && sbox.fwd[0x01] == 0x7c && sbox.fwd[0x53] == 0xed && sbox.fwd[0xff] == 0x16);
static_assert(sbox.inv[0x63] == 0x00 && sbox.inv[0x16] == 0xff);

// From index 1 on, each constant is xtime of the one before. The key schedule starts reading at
// index 1 and reaches index 10 only with a 16-byte key.
constexpr uint8_t rcon[11] = {0x8d, 0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80, 0x1b, 0x36};

void add_round_key(uint8_t *state, const uint8_t *round_key, int round) {
    const uint8_t *k = round_key + AES_BLOCKLEN * round;
    for (int i = 0; i < AES_BLOCKLEN; i++) {
        state[i] ^= k[i];
    }
}

void sub_bytes(uint8_t *state, const uint8_t *box) {
    for (int i = 0; i < AES_BLOCKLEN; i++) {
        state[i] = box[state[i]];
    }
}

// Row r (bytes r, r+4, r+8, r+12) turns left by r places; the inverse
// turns it right.
void shift_rows(uint8_t *state, bool inverse) {
    uint8_t old[AES_BLOCKLEN];
    memcpy(old, state, sizeof(old));
    for (int r = 1; r < 4; r++) {
        for (int c = 0; c < 4; c++) {
            // Adding 4 keeps the operand from going negative: for r = 1, c = 0 the inverse reads
            // column 3 and the forward turn column 1.
            int from = inverse ? (c - r + 4) % 4 : (c + r) % 4;
            state[r + 4 * c] = old[r + 4 * from];
        }
    }
}

void mix_columns(uint8_t *state) {
    for (int c = 0; c < 4; c++) {
        uint8_t *a = state + 4 * c;
        uint8_t a0 = a[0], a1 = a[1], a2 = a[2], a3 = a[3];
        uint8_t all = a0 ^ a1 ^ a2 ^ a3;
        // Expands to 2*a0 ^ 3*a1 ^ a2 ^ a3 in the field. The saved a0 to a3 are needed because a[]
        // changes as the lines run.
        a[0] ^= all ^ xtime(a0 ^ a1);
        a[1] ^= all ^ xtime(a1 ^ a2);
        a[2] ^= all ^ xtime(a2 ^ a3);
        a[3] ^= all ^ xtime(a3 ^ a0);
    }
}

void inv_mix_columns(uint8_t *state) {
    for (int c = 0; c < 4; c++) {
        uint8_t *a = state + 4 * c;
        uint8_t a0 = a[0], a1 = a[1], a2 = a[2], a3 = a[3];
        a[0] = gmul(a0, 14) ^ gmul(a1, 11) ^ gmul(a2, 13) ^ gmul(a3, 9);
        a[1] = gmul(a0, 9) ^ gmul(a1, 14) ^ gmul(a2, 11) ^ gmul(a3, 13);
        a[2] = gmul(a0, 13) ^ gmul(a1, 9) ^ gmul(a2, 14) ^ gmul(a3, 11);
        a[3] = gmul(a0, 11) ^ gmul(a1, 13) ^ gmul(a2, 9) ^ gmul(a3, 14);
    }
}

void xor_block(uint8_t *dst, const uint8_t *src) {
    for (int i = 0; i < AES_BLOCKLEN; i++) {
        dst[i] ^= src[i];
    }
}

}  // namespace

// The key length must be one of the three sizes, since nothing here checks it. 16 bytes give 10
// rounds and 44 words; 32 bytes give 14 rounds and 60 words, which fill round_key exactly. A CBC
// or CTR caller that wants another starting block must store it in iv after this call.
void aes_init_ctx(aes_ctx_t *ctx, const uint8_t *key, uint32_t key_length) {
    memset(ctx, 0, sizeof(*ctx));
    ctx->key_length = key_length;
    ctx->nk = static_cast<uint8_t>(key_length / 4);
    ctx->nr = static_cast<uint8_t>(ctx->nk + 6);
    uint8_t *w = ctx->round_key;
    memcpy(w, key, key_length);
    unsigned nk = ctx->nk;
    unsigned words = 4u * (ctx->nr + 1u);
    for (unsigned i = nk; i < words; i++) {
        uint8_t t[4];
        memcpy(t, w + 4 * (i - 1), 4);
        if (i % nk == 0) {
            uint8_t first = t[0];
            t[0] = static_cast<uint8_t>(sbox.fwd[t[1]] ^ rcon[i / nk]);
            t[1] = sbox.fwd[t[2]];
            t[2] = sbox.fwd[t[3]];
            t[3] = sbox.fwd[first];
        } else if (nk > 6 && i % nk == 4) {
            // Only a 32-byte key (nk = 8) gets this extra substitution, halfway through each group
            // of eight words.
            for (uint8_t &b : t) {
                b = sbox.fwd[b];
            }
        }
        for (int j = 0; j < 4; j++) {
            w[4 * i + j] = static_cast<uint8_t>(w[4 * (i - nk) + j] ^ t[j]);
        }
    }
}

void aes_encrypt_block(const aes_ctx_t *ctx, uint8_t *block) {
    add_round_key(block, ctx->round_key, 0);
    for (int round = 1; round < ctx->nr; round++) {
        sub_bytes(block, sbox.fwd);
        shift_rows(block, false);
        mix_columns(block);
        add_round_key(block, ctx->round_key, round);
    }
    // The last round has no mix_columns, which is why it stands outside the loop.
    sub_bytes(block, sbox.fwd);
    shift_rows(block, false);
    add_round_key(block, ctx->round_key, ctx->nr);
}

void aes_decrypt_block(const aes_ctx_t *ctx, uint8_t *block) {
    add_round_key(block, ctx->round_key, ctx->nr);
    for (int round = ctx->nr - 1; round > 0; round--) {
        shift_rows(block, true);
        sub_bytes(block, sbox.inv);
        add_round_key(block, ctx->round_key, round);
        // Must follow add_round_key: the round keys are the encryption ones, unchanged, so the
        // steps are undone in strict reverse.
        inv_mix_columns(block);
    }
    shift_rows(block, true);
    sub_bytes(block, sbox.inv);
    add_round_key(block, ctx->round_key, 0);
}

// Bytes after the last whole block are left as they were. Because iv is carried in ctx,
// consecutive calls continue one chain.
void aes_cbc_encrypt(aes_ctx_t *ctx, uint8_t *buf, size_t length) {
    for (size_t i = 0; i + AES_BLOCKLEN <= length; i += AES_BLOCKLEN) {
        xor_block(buf + i, ctx->iv);
        aes_encrypt_block(ctx, buf + i);
        memcpy(ctx->iv, buf + i, AES_BLOCKLEN);
    }
}

void aes_cbc_decrypt(aes_ctx_t *ctx, uint8_t *buf, size_t length) {
    for (size_t i = 0; i + AES_BLOCKLEN <= length; i += AES_BLOCKLEN) {
        uint8_t cipher[AES_BLOCKLEN];
        // Decryption overwrites the block in place, yet its ciphertext is the next chaining value.
        memcpy(cipher, buf + i, AES_BLOCKLEN);
        aes_decrypt_block(ctx, buf + i);
        xor_block(buf + i, ctx->iv);
        memcpy(ctx->iv, cipher, AES_BLOCKLEN);
    }
}

void aes_ctr_xcrypt(aes_ctx_t *ctx, uint8_t *buf, size_t length) {
    uint8_t stream[AES_BLOCKLEN];
    for (size_t i = 0; i < length; i++) {
        size_t k = i % AES_BLOCKLEN;
        if (k == 0) {
            memcpy(stream, ctx->iv, AES_BLOCKLEN);
            aes_encrypt_block(ctx, stream);
            // The counter block is one 128-bit big-endian number.
            for (int j = AES_BLOCKLEN - 1; j >= 0; j--) {
                // Carries leftwards only while a byte wraps to zero: a counter ending 00 ff
                // becomes 01 00.
                if (++ctx->iv[j] != 0) {
                    break;
                }
            }
        }
        buf[i] ^= stream[k];
    }
}
