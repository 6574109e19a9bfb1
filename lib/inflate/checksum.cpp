// CRC-32 over a 256-entry table built at compile time, and Adler-32 with
// the modulo taken once per run of bytes that cannot overflow 32 bits.
#include "lib/inflate/checksum.h"

namespace {

struct crc_table_t {
    uint32_t v[256];
};

constexpr crc_table_t make_crc_table() {
    crc_table_t t{};
    for (uint32_t n = 0; n < 256; n++) {
        uint32_t c = n;
        for (int k = 0; k < 8; k++) {
            c = (c & 1) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        }
        t.v[n] = c;
    }
    return t;
}

constexpr crc_table_t crc_table = make_crc_table();
static_assert(crc_table.v[1] == 0x77073096u && crc_table.v[255] == 0x2D02EF8Du);

// The largest n with 255 n (n + 1) / 2 + (n + 1) (65521 - 1) below 2^32:
// that many bytes can be summed before the modulo is needed.
constexpr size_t ADLER_RUN = 5552;
constexpr uint32_t ADLER_MOD = 65521;

}  // namespace

uint32_t inflate_crc32(uint32_t crc, const uint8_t *p, size_t n) {
    uint32_t c = ~crc;
    for (size_t i = 0; i < n; i++) {
        c = crc_table.v[(c ^ p[i]) & 0xff] ^ (c >> 8);
    }
    return ~c;
}

uint32_t inflate_adler32(uint32_t adler, const uint8_t *p, size_t n) {
    uint32_t a = adler & 0xffff;
    uint32_t b = adler >> 16;
    while (n > 0) {
        size_t run = n < ADLER_RUN ? n : ADLER_RUN;
        n -= run;
        for (size_t i = 0; i < run; i++) {
            a += p[i];
            b += a;
        }
        p += run;
        a %= ADLER_MOD;
        b %= ADLER_MOD;
    }
    return (b << 16) | a;
}
