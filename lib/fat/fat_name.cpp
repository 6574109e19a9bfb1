// Names: UTF-8 path components to UTF-16 long names and 8.3 short names,
// code page 437 for short-name bytes, case folding for comparisons,
// numbered short names ("BASE~N") and the short-name checksum.
#include <cstring>

#include "lib/fat/fat_internal.h"

namespace fat {

namespace {

// Code page 437, bytes 0x80-0xFF, as Unicode (the code page's definition).
const uint16_t cp437_high[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

bool is_sep(char c) { return c == '/' || c == '\\'; }

// One code point from UTF-8 text; -1 for a malformed sequence.
int32_t decode_utf8(const char **text) {
    // The caller's pointer moves only when a whole code point has been accepted; after -1 it still
    // points at the bad sequence.
    const uint8_t *p = reinterpret_cast<const uint8_t *>(*text);
    uint32_t c = *p++;
    unsigned extra;
    uint32_t min;
    if (c < 0x80) {
        *text = reinterpret_cast<const char *>(p);
        return int32_t(c);
    } else if ((c & 0xE0) == 0xC0) {
        // min is the smallest code point that needs this many bytes. It exposes overlong forms: C0
        // AF decodes to 0x2F, below 0x80, and is refused, so a separator cannot slip into a name
        // in disguise.
        extra = 1, min = 0x80, c &= 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
        extra = 2, min = 0x800, c &= 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
        extra = 3, min = 0x10000, c &= 0x07;
    } else {
        return -1;
    }
    for (unsigned i = 0; i < extra; i++, p++) {
        // The terminating zero is no continuation byte either, so a sequence cut off by the end of
        // the string stops here and nothing past the end is read.
        if ((*p & 0xC0) != 0x80) {
            return -1;
        }
        c = c << 6 | (*p & 0x3F);
    }
    if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
        return -1;
    }
    *text = reinterpret_cast<const char *>(p);
    return int32_t(c);
}

// Appends one code point without a terminator, but the >= test keeps a byte free for it. On false
// neither the text nor *pos has changed. Bytes are filled from the last to the first: U+00E9 gives
// A9, then C3 from the bits left over.
bool put_utf8(uint32_t c, char *out, unsigned cap, unsigned *pos) {
    unsigned n = c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
    if (*pos + n >= cap) {
        return false;
    }
    uint8_t *o = reinterpret_cast<uint8_t *>(out + *pos);
    if (n == 1) {
        o[0] = uint8_t(c);
    } else {
        static const uint8_t lead[5] = {0, 0, 0xC0, 0xE0, 0xF0};
        for (unsigned i = n - 1; i > 0; i--) {
            o[i] = uint8_t(0x80 | (c & 0x3F));
            c >>= 6;
        }
        o[0] = uint8_t(lead[n] | c);
    }
    *pos += n;
    return true;
}

// Upper-case pairs laid out as runs: [first, last] where each lower-case
// letter sits `delta` above its capital, or alternates with it (delta 0:
// capital even/odd as given by the parity of `first`).
struct case_run_t {
    uint16_t first, last;
    int16_t delta;  // 0 = alternating pairs
};
// The runs do not overlap, so the first match settles a letter. The gap at 0x00F7 is the division
// sign, which has no capital.
const case_run_t case_runs[] = {
    {0x0061, 0x007A, 32},  {0x00E0, 0x00F6, 32},  {0x00F8, 0x00FE, 32},  {0x0101, 0x012F, 0},
    {0x0133, 0x0137, 0},   {0x013A, 0x0148, 0},   {0x014B, 0x0177, 0},   {0x017A, 0x017E, 0},
    {0x03AD, 0x03AF, 37},  {0x03B1, 0x03C1, 32},  {0x03C3, 0x03CB, 32},  {0x03CD, 0x03CE, 63},
    {0x0430, 0x044F, 32},  {0x0450, 0x045F, 80},  {0x0461, 0x0481, 0},   {0x048B, 0x04BF, 0},
    {0x0561, 0x0586, 48},  {0xFF41, 0xFF5A, 32},
};

}  // namespace

// Letters whose capital follows no run are handled singly first. Both small sigmas, 0x03C2 and
// 0x03C3, end up as 0x03A3 and so compare equal. A character without a known capital, surrogates
// included, comes back unchanged.
uint16_t wtoupper(uint16_t c) {
    if (c < 0x61) {
        return c;
    }
    if (c == 0x00FF) {
        return 0x0178;
    }
    if (c == 0x03AC) {
        return 0x0386;
    }
    if (c == 0x03C2) {
        return 0x03A3;
    }
    if (c == 0x03CC) {
        return 0x038C;
    }
    for (const case_run_t &r : case_runs) {
        if (c >= r.first && c <= r.last) {
            if (r.delta) {
                return uint16_t(c - r.delta);
            }
            // In the run from 0x0101 the odd codes are the small letters: 0x0101 becomes 0x0100,
            // while 0x0102 is already a capital and stays.
            return (c & 1) == (r.first & 1) ? uint16_t(c - 1) : c;
        }
    }
    return c;
}

uint16_t oem2uni(uint8_t c) { return c < 0x80 ? c : cp437_high[c - 0x80]; }

// Zero means that the code page lacks the character; create_name puts an underscore in its place.
uint8_t uni2oem(uint16_t c) {
    if (c < 0x80) {
        return uint8_t(c);
    }
    for (unsigned i = 0; i < 128; i++) {
        if (cp437_high[i] == c) {
            return uint8_t(0x80 + i);
        }
    }
    return 0;
}

// cap counts the terminator and must be at least one. The terminator is written only on success,
// so after false the output may hold an unterminated part of the text.
bool utf16_to_utf8(const uint16_t *s, unsigned n, char *out, unsigned cap) {
    unsigned pos = 0;
    for (unsigned i = 0; i < n; i++) {
        uint32_t c = s[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < n && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
            // The pair D83D DE00, for example, gives 0x10000 + 0xF400 + 0x200 = 0x1F600; the
            // increment inside the expression skips the second half.
            c = 0x10000 + ((c - 0xD800) << 10) + (s[++i] - 0xDC00);
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            return false;  // a lone surrogate has no UTF-8 form
        }
        if (c == 0 || !put_utf8(c, out, cap, &pos)) {
            return false;
        }
    }
    out[pos] = 0;
    return true;
}

// Turns the 11 padded bytes into "BODY.EXT" text; out needs room for 37 bytes. Padding is skipped
// before the dot is considered, so a name with a blank extension gets no dot at the end.
void sfn_to_text(const uint8_t *entry, char *out, bool apply_case) {
    unsigned pos = 0;
    uint8_t nt = apply_case ? entry[DIR_NTRES] : 0;
    for (unsigned i = 0; i < 11; i++) {
        uint8_t c = entry[i];
        if (c == ' ') {
            continue;
        }
        if (i == 8) {
            out[pos++] = '.';
        }
        if (i == 0 && c == 0x05) {
            c = DDEM;  // 0xE5 as a first byte is stored as 0x05
        }
        if (c >= 'A' && c <= 'Z' && (nt & (i < 8 ? NT_LOWER_BODY : NT_LOWER_EXT))) {
            c = uint8_t(c + 32);
        }
        uint16_t u = c < 0x20 ? uint16_t('_') : oem2uni(c);
        put_utf8(u, out, 12 * 3 + 1, &pos);  // at most 12 characters of 3 bytes each
    }
    out[pos] = 0;
}

// Rotates the sum right by one bit and adds the next byte, modulo 256: after 'A' it is 0x41, and
// 'B' makes it 0x80 + 0x20 + 0x42 = 0xE2. Long-name entries store this value to show which short
// entry they belong to, so it has to cover all 11 bytes, padding included.
uint8_t sfn_checksum(const uint8_t *name) {
    uint8_t sum = 0;
    for (unsigned i = 0; i < 11; i++) {
        sum = uint8_t(((sum & 1) << 7) + (sum >> 1) + name[i]);
    }
    return sum;
}

void make_numbered_sfn(uint8_t dst[11], const uint8_t src[11], const uint16_t *lfn, unsigned seq) {
    // "~1" to "~4", then four hex digits of a hash of the long name, so that
    // many similar names do not search through every number.
    char tail[8];
    unsigned tl = 0;
    uint32_t num = seq;
    unsigned base = 10;
    if (seq > 4) {
        // Starting from seq lets the same long name yield another number on the next attempt when
        // one is taken.
        uint32_t h = seq;
        for (const uint16_t *p = lfn; *p; p++) {
            h = (h ^ *p) * 0x01000193u;
        }
        num = (h ^ (h >> 16)) & 0xFFFF;
        base = 16;
    }
    char digits[8];
    unsigned nd = 0;
    do {
        unsigned d = num % base;
        digits[nd++] = char(d < 10 ? '0' + d : 'A' + d - 10);
        num /= base;
    } while (num && nd < 6);
    if (base == 16) {
        // Digits are collected lowest first, so zeros appended here become leading ones: 0x2F ends
        // up as "~002F".
        while (nd < 4) {
            digits[nd++] = '0';
        }
    }
    tail[tl++] = '~';
    while (nd) {
        tail[tl++] = digits[--nd];
    }
    memcpy(dst, src, 11);
    unsigned keep = 0;
    // The body gives way to the tail but is not padded in front of it: "LONGFILE" with seq 1
    // becomes "LONGFI~1" and "AB" becomes "AB~1". The extension was copied whole and is left
    // alone.
    while (keep < 8 - tl && src[keep] != ' ') {
        keep++;
    }
    for (unsigned i = 0; i < 8; i++) {
        dst[i] = i < keep ? src[i] : i < keep + tl ? uint8_t(tail[i - keep]) : uint8_t(' ');
    }
}

// Takes one component off *path: the long name goes to fs->lfnbuf, zero-terminated, the short form
// to sfn[0..10] and the NS_ flags to sfn[11]. The long-name buffer is shared by the whole volume,
// so the next call replaces it. An empty component is refused, so a caller has to deal with
// leading separators itself.
FRESULT create_name(FATFS *fs, uint8_t sfn[12], const char **path) {
    const char *p = *path;
    uint16_t *lfn = fs->lfnbuf;
    unsigned n = 0;
    while (*p && !is_sep(*p)) {
        int32_t c = decode_utf8(&p);
        // Control characters and -1 are caught by the first test, so strchr is not asked for a
        // zero, which would match the end of its own string.
        if (c < 0x20 || (c < 0x80 && strchr("\"*:<>?|\x7F", int(c)))) {
            return FR_INVALID_NAME;  // also a malformed sequence (-1)
        }
        if (c >= 0x10000) {
            // Characters beyond 0xFFFF take two UTF-16 units, and the length limit counts units,
            // not characters.
            if (n + 2 > FAT_LFN_MAX) {
                return FR_INVALID_NAME;
            }
            lfn[n++] = uint16_t(0xD800 + ((c - 0x10000) >> 10));
            lfn[n++] = uint16_t(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            if (n + 1 > FAT_LFN_MAX) {
                return FR_INVALID_NAME;
            }
            lfn[n++] = uint16_t(c);
        }
    }
    // A run of separators counts as one, and separators at the end of the path still leave this
    // component marked NS_LAST.
    while (is_sep(*p)) {
        p++;
    }
    *path = p;
    uint8_t cf = *p == 0 ? NS_LAST : 0;
    memset(sfn, ' ', 11);
    // The dot names must be recognised before trailing dots are stripped, which would leave
    // nothing of them.
    if ((n == 1 && lfn[0] == '.') || (n == 2 && lfn[0] == '.' && lfn[1] == '.')) {
        sfn[0] = '.';
        if (n == 2) {
            sfn[1] = '.';
        }
        lfn[n] = 0;
        sfn[11] = cf | NS_DOT;
        return FR_OK;
    }
    while (n > 0 && (lfn[n - 1] == ' ' || lfn[n - 1] == '.')) {
        n--;  // trailing spaces and dots are not part of a name
    }
    if (n == 0) {
        return FR_INVALID_NAME;
    }
    lfn[n] = 0;

    unsigned si = 0;
    // The last character is neither a space nor a dot by now, so this loop stops before the
    // terminator. For ".profile" si is 1 and no later dot exists, so the short body is "PROFILE"
    // and there is no extension.
    while (lfn[si] == ' ' || lfn[si] == '.') {
        si++;
    }
    if (si > 0) {
        cf |= NS_LOSS;
    }
    unsigned dot = n;  // the last dot after the leading ones starts the extension
    for (unsigned i = n; i > si; i--) {
        if (lfn[i - 1] == '.') {
            dot = i - 1;
            break;
        }
    }
    uint8_t lower[2] = {0, 0}, upper[2] = {0, 0};
    for (unsigned part = 0; part < 2; part++) {
        unsigned from = part == 0 ? si : dot + 1;
        unsigned to = part == 0 ? dot : n;
        unsigned at = part == 0 ? 0 : 8;
        unsigned end = part == 0 ? 8 : 11;
        for (unsigned i = from; i < to; i++) {
            uint16_t w = lfn[i];
            // Dots before the last one and spaces have no place in a short name: "a.b.c" becomes
            // body "AB" and extension "C", with the loss recorded.
            if (w == ' ' || w == '.') {
                cf |= NS_LOSS;
                continue;
            }
            uint8_t b;
            if (w >= 0x80) {
                b = uni2oem(wtoupper(w));
                if (b == 0) {
                    b = '_';
                }
                cf |= NS_LOSS;  // other characters always keep their long name
            } else if (strchr("+,;=[]", w)) {
                b = '_';
                cf |= NS_LOSS;
            } else {
                b = uint8_t(w);
                if (b >= 'a' && b <= 'z') {
                    b = uint8_t(b - 32);
                    lower[part] = 1;
                } else if (b >= 'A' && b <= 'Z') {
                    upper[part] = 1;
                }
            }
            // Tested only when another character needs a place, so a body of exactly eight
            // characters is not counted as cut.
            if (at >= end) {
                cf |= NS_LOSS;
                break;
            }
            sfn[at++] = b;
        }
    }
    if (sfn[0] == ' ') {
        sfn[0] = '_';
        cf |= NS_LOSS;
    }
    // A first byte equal to the deleted mark would make the entry look free; sfn_to_text undoes
    // the swap.
    if (sfn[0] == DDEM) {
        sfn[0] = 0x05;
    }
    if (cf & NS_LOSS) {
        cf |= NS_LFN;
    } else if ((lower[0] && upper[0]) || (lower[1] && upper[1])) {
        cf |= NS_LFN;  // mixed case: the short name matches, but the case needs a long name
    } else {
        // Case is judged for body and extension separately, so "readme.TXT" needs just NS_BODY and
        // "README.txt" just NS_EXT, while "Readme.txt" took the branch above.
        cf |= (lower[0] ? NS_BODY : 0) | (lower[1] ? NS_EXT : 0);
    }
    sfn[11] = cf;
    return FR_OK;
}

}  // namespace fat
