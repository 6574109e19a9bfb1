// DEFLATE decompression (RFC 1951) of a whole input held in memory, bare or
// inside a zlib (RFC 1950) or gzip (RFC 1952) container whose header and
// checksums are verified.
//
// The output is one buffer that the caller owns and grows through a
// callback: the decompressor keeps positions in it, never pointers, so the
// buffer may move whenever it grows, and back-references read what was
// written earlier in the same buffer. Success is reported only for a stream
// that ended properly; any truncation, corruption or checksum mismatch is a
// negative status, whatever output was produced before it.
#pragma once

#include <cstddef>
#include <cstdint>

enum inflate_format_t {
    INFLATE_FORMAT_RAW,
    INFLATE_FORMAT_ZLIB,
    INFLATE_FORMAT_GZIP,
};

// Results of inflate_run: INFLATE_DONE or one of the negative statuses.
enum : int {
    INFLATE_DONE = 0,
    INFLATE_ERR_TRUNCATED = -1,      // the input ended inside the stream
    INFLATE_ERR_HEADER = -2,         // a bad zlib or gzip header
    INFLATE_ERR_DICTIONARY = -3,     // a zlib stream that needs a preset dictionary
    INFLATE_ERR_BLOCK_TYPE = -4,     // block type 3
    INFLATE_ERR_STORED_LENGTH = -5,  // a stored block whose length check fails
    INFLATE_ERR_CODE_LENGTHS = -6,   // impossible code-length or Huffman code description
    INFLATE_ERR_SYMBOL = -7,         // a literal/length or distance code that is not assigned
    INFLATE_ERR_DISTANCE = -8,       // a back-reference before the start of the output
    INFLATE_ERR_CHECKSUM = -9,       // Adler-32, CRC-32, length or header CRC mismatch
    INFLATE_ERR_OUTPUT = -10,        // the output buffer could not grow
};

// Called when the output is full: returns a buffer holding the used bytes
// of the old one and room for more (*cap updated), or NULL when it cannot
// grow. It may also leave by non-local return; the state holds nothing
// that needs releasing.
typedef uint8_t *(*inflate_grow_fun_t)(void *ctx, uint8_t *buf, size_t used, size_t *cap);

// Canonical Huffman decoding tables: codes of up to INFLATE_FAST_BITS bits
// are found with one lookup, longer ones by walking the code lengths.
#define INFLATE_FAST_BITS (9)
#define INFLATE_MAX_BITS (15)
struct inflate_huffman_t {
    uint16_t count[INFLATE_MAX_BITS + 1];  // number of codes of each length
    uint16_t symbol[288];                  // symbols ordered by code
    uint16_t fast[1 << INFLATE_FAST_BITS];  // symbol << 4 | length, 0 for longer codes
};

struct inflate_state_t {
    const uint8_t *in;
    size_t in_len;
    size_t in_pos;     // next byte to load into bitbuf (may run past in_len)
    uint32_t bitbuf;   // pending bits, least significant first
    unsigned bitcnt;
    uint8_t *out;
    size_t out_len;
    size_t out_cap;
    inflate_grow_fun_t grow;
    void *grow_ctx;
    inflate_huffman_t lencode;
    inflate_huffman_t distcode;
};

// Sets s up to decompress in[0..in_len) into out (out_cap bytes of room,
// which may be 0 with out NULL).
void inflate_init(inflate_state_t *s, const uint8_t *in, size_t in_len, uint8_t *out, size_t out_cap,
                  inflate_grow_fun_t grow, void *grow_ctx);

// Decompresses one stream of the given container. Afterwards s->out holds
// s->out_len bytes of output (on failure: what was decoded before it).
// Bytes after the end of the stream are left unread.
[[nodiscard]] int inflate_run(inflate_state_t *s, inflate_format_t format);

// Bytes of input taken by a finished stream (its container included).
size_t inflate_consumed(const inflate_state_t *s);
