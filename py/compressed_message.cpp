// The decoder of compressed messages: a record is the text's length L in
// byte 0, then canonical Huffman codes read most significant bit first. The
// code table of each symbol is chosen by the byte produced before it; a
// symbol is a character, a dictionary word or an escape followed by an
// 11-bit qstr number whose text is copied.
#include "py/compressed_message.h"

#include "py/qstr.h"

#include "genhdr/messages_tables.generated.inc"

namespace {

constexpr unsigned ESCAPE_SYMBOL = 1;
constexpr unsigned FIRST_WORD_SYMBOL = 128;
constexpr unsigned LAST_WORD_SYMBOL = 237;
constexpr unsigned QSTR_BITS = 11;
// A word's bytes are symbols again; the generator writes plain characters
// only, so a nesting this deep is a broken table.
constexpr int MAX_WORD_NESTING = 4;

struct decoder_t {
    const ox_message_tables_t *tables;
    ox_rom_error_text_t msg;
    size_t bit;  // next bit, counted from the first bit of byte 1
    char *buf;
    size_t len;
    size_t limit;  // L: nothing is written past it
};

unsigned next_bit(decoder_t *d) {
    unsigned byte = d->msg[1 + d->bit / 8].value;
    unsigned b = (byte >> (7 - d->bit % 8)) & 1;
    d->bit++;
    return b;
}

void put_byte(decoder_t *d, uint8_t b) {
    if (d->len < d->limit) {
        d->buf[d->len++] = static_cast<char>(b);
    }
}

// The category of the byte produced last, which picks the next code table.
unsigned category(const decoder_t *d) {
    if (d->len == 0) {
        return 0;
    }
    auto c = static_cast<uint8_t>(d->buf[d->len - 1]);
    if (c == ' ') {
        return 0;
    }
    if (c >= 'a' && c <= 'z') {
        return 1;
    }
    if (c >= 'A' && c <= 'Z') {
        return 2;
    }
    if (c >= '0' && c <= '9') {
        return 3;
    }
    if (c == '%') {
        return 5;
    }
    if (c >= 0x80) {
        return 6;
    }
    return 4;
}

void put_utf8(decoder_t *d, unsigned sym, int nesting) {
    if (sym >= FIRST_WORD_SYMBOL && sym <= LAST_WORD_SYMBOL) {
        ox_assert(nesting < MAX_WORD_NESTING);
        const ox_message_tables_t *t = d->tables;
        size_t n = sym - FIRST_WORD_SYMBOL;
        size_t pos = 0;
        for (size_t g = 0; g < t->n_wlencount; g++) {
            size_t word_len = g + 2;
            if (n < t->wlencount[g]) {
                const char *w = t->words + pos + n * word_len;
                for (size_t i = 0; i < word_len; i++) {
                    put_utf8(d, static_cast<uint8_t>(w[i]), nesting + 1);
                }
                return;
            }
            n -= t->wlencount[g];
            pos += t->wlencount[g] * word_len;
        }
        ox_assert(!"message word out of range");
    } else if (sym < 0x80) {
        put_byte(d, static_cast<uint8_t>(sym));
    } else {
        put_byte(d, static_cast<uint8_t>(0xC0 | (sym >> 6)));
        put_byte(d, static_cast<uint8_t>(0x80 | (sym & 0x3F)));
    }
}

// One canonical Huffman code of table c: the codes of length k + 1 are the
// numbers below limit that the shorter lengths left over.
unsigned decode_symbol(decoder_t *d, unsigned c) {
    const uint8_t *lengths = d->tables->lengths[c];
    uint32_t code = 0;
    size_t k = 0;
    uint32_t limit = lengths[0];
    uint32_t count = lengths[0];
    for (;;) {
        code = code * 2 + next_bit(d);
        if (code < limit) {
            break;
        }
        k++;
        ox_assert(k < OX_MESSAGE_MAX_CODE_LEN);
        limit = limit * 2 + lengths[k];
        count += lengths[k];
    }
    return d->tables->values[d->tables->values_offset[c] + count - limit + code];
}

}  // namespace

size_t decompress_length(ox_rom_error_text_t msg) { return static_cast<size_t>(msg[0].value) + 1; }

const char *ox_decompress_with(const ox_message_tables_t *tables, ox_rom_error_text_t msg, char *buffer) {
    decoder_t d = {tables, msg, 0, buffer, 0, msg[0].value};
    while (d.len < d.limit) {
        size_t before = d.len;
        unsigned sym = decode_symbol(&d, tables->class_map[category(&d)]);
        if (sym == ESCAPE_SYMBOL) {
            qstr q = 0;
            for (unsigned i = 0; i < QSTR_BITS; i++) {
                q = q * 2 + next_bit(&d);
            }
            size_t qlen;
            const uint8_t *text = qstr_data(q, &qlen);
            for (size_t i = 0; i < qlen; i++) {
                put_byte(&d, text[i]);
            }
        } else {
            put_utf8(&d, sym, 0);
        }
        // Every symbol of a record adds text; one that adds none would read
        // past its record.
        ox_assert(d.len > before);
    }
    buffer[d.len] = '\0';
    return buffer;
}

const char *decompress(ox_rom_error_text_t msg, char *buffer) {
    return ox_decompress_with(&ox_message_tables, msg, buffer);
}
