// The DEFLATE decoder: a bit reader over the input, canonical Huffman
// tables with a one-lookup fast path, the three block types, and the zlib
// and gzip containers around them.
//
// Input is read ahead a byte at a time; bytes past the end read as zero and
// are counted, and every decoded symbol is followed by a check that no such
// padding bit was consumed, so a truncated stream is found where it ends
// and never yields a success.
#include "lib/inflate/inflate.h"

#include <cstring>

#include "lib/inflate/checksum.h"

namespace {

constexpr uint16_t length_base[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                      31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr uint8_t length_extra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                      2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr uint16_t dist_base[30] = {1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
                                    193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr uint8_t dist_extra[30] = {0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6,
                                    6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
// The order in which the code-length code's lengths are stored.
constexpr uint8_t clen_order[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

constexpr unsigned MAX_LIT_LEN_CODES = 286;
constexpr unsigned MAX_DIST_CODES = 30;
constexpr unsigned END_OF_BLOCK = 256;

// gzip header flags.
constexpr unsigned GZIP_FHCRC = 0x02;
constexpr unsigned GZIP_FEXTRA = 0x04;
constexpr unsigned GZIP_FNAME = 0x08;
constexpr unsigned GZIP_FCOMMENT = 0x10;
constexpr unsigned GZIP_RESERVED = 0xe0;

// Tops the bit buffer up to at least 25 bits.
inline void refill(inflate_state_t *s) {
    while (s->bitcnt <= 24) {
        uint32_t b = s->in_pos < s->in_len ? s->in[s->in_pos] : 0;
        s->in_pos++;
        s->bitbuf |= b << s->bitcnt;
        s->bitcnt += 8;
    }
}

// True once a bit of the zero padding past the input has been consumed.
inline bool overran(const inflate_state_t *s) {
    return s->in_pos > s->in_len && (s->in_pos - s->in_len) * 8 > s->bitcnt;
}

// A failure status, reported as truncation when the input ran out first
// (the failure was then decoded from padding, not from the stream).
inline int fail(const inflate_state_t *s, int status) { return overran(s) ? INFLATE_ERR_TRUNCATED : status; }

// The next n bits (n at most 16), first bit lowest.
inline uint32_t getbits(inflate_state_t *s, unsigned n) {
    if (s->bitcnt < n) {
        refill(s);
    }
    uint32_t v = s->bitbuf & ((1u << n) - 1);
    s->bitbuf >>= n;
    s->bitcnt -= n;
    return v;
}

inline void dropbits(inflate_state_t *s, unsigned n) {
    s->bitbuf >>= n;
    s->bitcnt -= n;
}

// Builds the decoding tables for n code lengths. An over-subscribed set is
// refused; an incomplete one only when allowed and it is a single one-bit
// code (what a one-symbol distance code needs). A set without any code is
// accepted: every decode with it fails.
bool build(inflate_huffman_t *h, const uint8_t *lengths, unsigned n, bool allow_incomplete) {
    memset(h->count, 0, sizeof(h->count));
    for (unsigned sym = 0; sym < n; sym++) {
        h->count[lengths[sym]]++;
    }
    h->count[0] = 0;
    int left = 1;
    unsigned max = 0;
    for (unsigned len = 1; len <= INFLATE_MAX_BITS; len++) {
        left <<= 1;
        left -= h->count[len];
        if (left < 0) {
            return false;
        }
        if (h->count[len] != 0) {
            max = len;
        }
    }
    if (left > 0 && max != 0 && !(allow_incomplete && max == 1)) {
        return false;
    }
    uint16_t offs[INFLATE_MAX_BITS + 2];
    uint16_t next_code[INFLATE_MAX_BITS + 1];
    offs[1] = 0;
    unsigned code = 0;
    for (unsigned len = 1; len <= INFLATE_MAX_BITS; len++) {
        offs[len + 1] = static_cast<uint16_t>(offs[len] + h->count[len]);
        code = (code + h->count[len - 1]) << 1;
        next_code[len] = static_cast<uint16_t>(code);
    }
    memset(h->fast, 0, sizeof(h->fast));
    for (unsigned sym = 0; sym < n; sym++) {
        unsigned len = lengths[sym];
        if (len == 0) {
            continue;
        }
        h->symbol[offs[len]++] = static_cast<uint16_t>(sym);
        unsigned c = next_code[len]++;
        if (len > INFLATE_FAST_BITS) {
            continue;
        }
        // Codes are sent first bit first: the table is indexed by the
        // reversed code, with every combination of the bits that follow.
        unsigned rev = 0;
        for (unsigned i = 0; i < len; i++) {
            rev = (rev << 1) | ((c >> i) & 1);
        }
        for (unsigned i = rev; i < (1u << INFLATE_FAST_BITS); i += 1u << len) {
            h->fast[i] = static_cast<uint16_t>(sym << 4 | len);
        }
    }
    return true;
}

// The next symbol, or -1 for a bit sequence that is no code.
inline int decode(inflate_state_t *s, const inflate_huffman_t *h) {
    if (s->bitcnt < INFLATE_MAX_BITS) {
        refill(s);
    }
    unsigned e = h->fast[s->bitbuf & ((1u << INFLATE_FAST_BITS) - 1)];
    if (e != 0) {
        dropbits(s, e & 15);
        return static_cast<int>(e >> 4);
    }
    // Longer codes: walk the lengths, as canonical codes are numbered.
    uint32_t bits = s->bitbuf;
    int code = 0;
    int first = 0;
    int index = 0;
    for (unsigned len = 1; len <= INFLATE_MAX_BITS; len++) {
        code |= static_cast<int>(bits & 1);
        bits >>= 1;
        int count = h->count[len];
        if (code - count < first) {
            dropbits(s, len);
            return h->symbol[index + (code - first)];
        }
        index += count;
        first += count;
        first <<= 1;
        code <<= 1;
    }
    return -1;
}

// Makes room for n more output bytes.
bool room(inflate_state_t *s, size_t n) {
    while (s->out_cap - s->out_len < n) {
        if (s->grow == nullptr) {
            return false;
        }
        size_t cap = s->out_cap;
        uint8_t *out = s->grow(s->grow_ctx, s->out, s->out_len, &cap);
        if (out == nullptr || cap <= s->out_cap) {
            return false;
        }
        s->out = out;
        s->out_cap = cap;
    }
    return true;
}

// Literal and length/distance codes up to the end of the block.
int codes(inflate_state_t *s) {
    for (;;) {
        int sym = decode(s, &s->lencode);
        if (sym < 0) {
            return fail(s, INFLATE_ERR_SYMBOL);
        }
        if (sym < 256) {
            if (overran(s)) {
                return INFLATE_ERR_TRUNCATED;
            }
            if (s->out_len == s->out_cap && !room(s, 1)) {
                return INFLATE_ERR_OUTPUT;
            }
            s->out[s->out_len++] = static_cast<uint8_t>(sym);
            continue;
        }
        if (sym == END_OF_BLOCK) {
            return overran(s) ? INFLATE_ERR_TRUNCATED : INFLATE_DONE;
        }
        sym -= 257;
        if (sym >= 29) {
            return fail(s, INFLATE_ERR_SYMBOL);
        }
        size_t len = length_base[sym] + getbits(s, length_extra[sym]);
        int dsym = decode(s, &s->distcode);
        if (dsym < 0 || dsym >= static_cast<int>(MAX_DIST_CODES)) {
            return fail(s, INFLATE_ERR_SYMBOL);
        }
        size_t dist = dist_base[dsym] + getbits(s, dist_extra[dsym]);
        if (overran(s)) {
            return INFLATE_ERR_TRUNCATED;
        }
        if (dist > s->out_len) {
            return INFLATE_ERR_DISTANCE;
        }
        if (!room(s, len)) {
            return INFLATE_ERR_OUTPUT;
        }
        // Byte by byte: a distance shorter than the length repeats the
        // bytes being written.
        uint8_t *to = s->out + s->out_len;
        const uint8_t *from = to - dist;
        for (size_t i = 0; i < len; i++) {
            to[i] = from[i];
        }
        s->out_len += len;
    }
}

int stored(inflate_state_t *s) {
    dropbits(s, s->bitcnt & 7);
    size_t len = getbits(s, 16);
    size_t nlen = getbits(s, 16);
    if (overran(s)) {
        return INFLATE_ERR_TRUNCATED;
    }
    if (len != (~nlen & 0xffff)) {
        return INFLATE_ERR_STORED_LENGTH;
    }
    if (!room(s, len)) {
        return INFLATE_ERR_OUTPUT;
    }
    // Whole bytes already in the bit buffer come first.
    while (len > 0 && s->bitcnt >= 8) {
        s->out[s->out_len++] = static_cast<uint8_t>(getbits(s, 8));
        len--;
    }
    if (overran(s)) {
        return INFLATE_ERR_TRUNCATED;
    }
    if (len > 0) {
        if (s->in_pos > s->in_len || s->in_len - s->in_pos < len) {
            return INFLATE_ERR_TRUNCATED;
        }
        memcpy(s->out + s->out_len, s->in + s->in_pos, len);
        s->out_len += len;
        s->in_pos += len;
    }
    return INFLATE_DONE;
}

void fixed_tables(inflate_state_t *s) {
    uint8_t lengths[288];
    // All 288 literal/length and 32 distance codes make complete sets;
    // the unassigned symbols among them are refused when decoded.
    memset(lengths, 8, 144);
    memset(lengths + 144, 9, 112);
    memset(lengths + 256, 7, 24);
    memset(lengths + 280, 8, 8);
    (void)build(&s->lencode, lengths, 288, false);
    memset(lengths, 5, 32);
    (void)build(&s->distcode, lengths, 32, false);
}

int dynamic_tables(inflate_state_t *s) {
    unsigned nlen = getbits(s, 5) + 257;
    unsigned ndist = getbits(s, 5) + 1;
    unsigned ncode = getbits(s, 4) + 4;
    if (overran(s)) {
        return INFLATE_ERR_TRUNCATED;
    }
    if (nlen > MAX_LIT_LEN_CODES || ndist > MAX_DIST_CODES) {
        return INFLATE_ERR_CODE_LENGTHS;
    }
    uint8_t lengths[MAX_LIT_LEN_CODES + MAX_DIST_CODES];
    memset(lengths, 0, 19);
    for (unsigned i = 0; i < ncode; i++) {
        lengths[clen_order[i]] = static_cast<uint8_t>(getbits(s, 3));
    }
    if (overran(s)) {
        return INFLATE_ERR_TRUNCATED;
    }
    // The code-length code is built in the literal/length table's place.
    if (!build(&s->lencode, lengths, 19, false)) {
        return INFLATE_ERR_CODE_LENGTHS;
    }
    unsigned index = 0;
    while (index < nlen + ndist) {
        int sym = decode(s, &s->lencode);
        if (sym < 0) {
            return fail(s, INFLATE_ERR_CODE_LENGTHS);
        }
        if (sym < 16) {
            lengths[index++] = static_cast<uint8_t>(sym);
        } else {
            uint8_t len = 0;
            unsigned rep;
            if (sym == 16) {
                if (index == 0) {
                    return fail(s, INFLATE_ERR_CODE_LENGTHS);
                }
                len = lengths[index - 1];
                rep = 3 + getbits(s, 2);
            } else if (sym == 17) {
                rep = 3 + getbits(s, 3);
            } else {
                rep = 11 + getbits(s, 7);
            }
            if (index + rep > nlen + ndist) {
                return fail(s, INFLATE_ERR_CODE_LENGTHS);
            }
            memset(lengths + index, len, rep);
            index += rep;
        }
        if (overran(s)) {
            return INFLATE_ERR_TRUNCATED;
        }
    }
    if (lengths[END_OF_BLOCK] == 0) {
        return INFLATE_ERR_CODE_LENGTHS;
    }
    if (!build(&s->lencode, lengths, nlen, true) || !build(&s->distcode, lengths + nlen, ndist, true)) {
        return INFLATE_ERR_CODE_LENGTHS;
    }
    return INFLATE_DONE;
}

int blocks(inflate_state_t *s) {
    for (;;) {
        unsigned last = getbits(s, 1);
        unsigned type = getbits(s, 2);
        if (overran(s)) {
            return INFLATE_ERR_TRUNCATED;
        }
        int status;
        switch (type) {
            case 0:
                status = stored(s);
                break;
            case 1:
                fixed_tables(s);
                status = codes(s);
                break;
            case 2:
                status = dynamic_tables(s);
                if (status == INFLATE_DONE) {
                    status = codes(s);
                }
                break;
            default:
                return INFLATE_ERR_BLOCK_TYPE;
        }
        if (status != INFLATE_DONE) {
            return status;
        }
        if (last != 0) {
            return INFLATE_DONE;
        }
    }
}

// A byte-aligned little- or big-endian field of n bytes.
uint32_t getbytes(inflate_state_t *s, unsigned n, bool big_endian) {
    uint32_t v = 0;
    for (unsigned i = 0; i < n; i++) {
        uint32_t b = getbits(s, 8);
        v = big_endian ? (v << 8 | b) : (v | b << (8 * i));
    }
    return v;
}

// Input bytes consumed so far, at a byte boundary.
inline size_t consumed(const inflate_state_t *s) { return s->in_pos - s->bitcnt / 8; }

int zlib_stream(inflate_state_t *s) {
    unsigned cmf = getbits(s, 8);
    unsigned flg = getbits(s, 8);
    if (overran(s)) {
        return INFLATE_ERR_TRUNCATED;
    }
    if ((cmf & 15) != 8 || (cmf >> 4) > 7 || ((cmf << 8) | flg) % 31 != 0) {
        return INFLATE_ERR_HEADER;
    }
    if ((flg & 0x20) != 0) {
        return INFLATE_ERR_DICTIONARY;
    }
    int status = blocks(s);
    if (status != INFLATE_DONE) {
        return status;
    }
    dropbits(s, s->bitcnt & 7);
    uint32_t check = getbytes(s, 4, true);
    if (overran(s)) {
        return INFLATE_ERR_TRUNCATED;
    }
    return check == inflate_adler32(1, s->out, s->out_len) ? INFLATE_DONE : INFLATE_ERR_CHECKSUM;
}

// Skips a zero-terminated header field.
bool skip_zstring(inflate_state_t *s) {
    while (getbits(s, 8) != 0) {
        if (overran(s)) {
            return false;
        }
    }
    return !overran(s);
}

int gzip_stream(inflate_state_t *s) {
    unsigned id1 = getbits(s, 8);
    unsigned id2 = getbits(s, 8);
    unsigned cm = getbits(s, 8);
    unsigned flg = getbits(s, 8);
    (void)getbytes(s, 4, false);  // modification time
    (void)getbytes(s, 2, false);  // extra flags, operating system
    if (overran(s)) {
        return INFLATE_ERR_TRUNCATED;
    }
    if (id1 != 0x1f || id2 != 0x8b || cm != 8 || (flg & GZIP_RESERVED) != 0) {
        return INFLATE_ERR_HEADER;
    }
    if ((flg & GZIP_FEXTRA) != 0) {
        unsigned xlen = getbytes(s, 2, false);
        for (unsigned i = 0; i < xlen && !overran(s); i++) {
            (void)getbits(s, 8);
        }
    }
    if ((flg & GZIP_FNAME) != 0 && !skip_zstring(s)) {
        return INFLATE_ERR_TRUNCATED;
    }
    if ((flg & GZIP_FCOMMENT) != 0 && !skip_zstring(s)) {
        return INFLATE_ERR_TRUNCATED;
    }
    if (overran(s)) {
        return INFLATE_ERR_TRUNCATED;
    }
    if ((flg & GZIP_FHCRC) != 0) {
        size_t header_len = consumed(s);
        uint32_t hcrc = getbytes(s, 2, false);
        if (overran(s)) {
            return INFLATE_ERR_TRUNCATED;
        }
        if (hcrc != (inflate_crc32(0, s->in, header_len) & 0xffff)) {
            return INFLATE_ERR_CHECKSUM;
        }
    }
    int status = blocks(s);
    if (status != INFLATE_DONE) {
        return status;
    }
    dropbits(s, s->bitcnt & 7);
    uint32_t crc = getbytes(s, 4, false);
    uint32_t isize = getbytes(s, 4, false);
    if (overran(s)) {
        return INFLATE_ERR_TRUNCATED;
    }
    if (crc != inflate_crc32(0, s->out, s->out_len) || isize != static_cast<uint32_t>(s->out_len)) {
        return INFLATE_ERR_CHECKSUM;
    }
    return INFLATE_DONE;
}

}  // namespace

void inflate_init(inflate_state_t *s, const uint8_t *in, size_t in_len, uint8_t *out, size_t out_cap,
                  inflate_grow_fun_t grow, void *grow_ctx) {
    s->in = in;
    s->in_len = in_len;
    s->in_pos = 0;
    s->bitbuf = 0;
    s->bitcnt = 0;
    s->out = out;
    s->out_len = 0;
    s->out_cap = out_cap;
    s->grow = grow;
    s->grow_ctx = grow_ctx;
}

int inflate_run(inflate_state_t *s, inflate_format_t format) {
    switch (format) {
        case INFLATE_FORMAT_ZLIB:
            return zlib_stream(s);
        case INFLATE_FORMAT_GZIP:
            return gzip_stream(s);
        default:
            return blocks(s);
    }
}

size_t inflate_consumed(const inflate_state_t *s) { return consumed(s); }
