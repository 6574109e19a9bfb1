// Expanding the compressed message records of OX_ERROR_TEXT (py/misc.h)
// into text, without allocating: the caller gives a buffer of
// decompress_length(msg) bytes, at most OX_MESSAGE_MAX_LEN + 1.
#pragma once

#include <cstddef>
#include <cstdint>

#include "py/misc.h"

// The longest text a record holds, in bytes (its length is one byte).
#define OX_MESSAGE_MAX_LEN (255)
// Lengths of codes a code table has, 1 to OX_MESSAGE_MAX_CODE_LEN bits.
#define OX_MESSAGE_MAX_CODE_LEN (13)

// The decoder tables that tools/makemessages.py makes for a catalogue.
struct ox_message_tables_t {
    const uint8_t *class_map;  // category of the byte before -> code table
    const uint8_t (*lengths)[OX_MESSAGE_MAX_CODE_LEN];  // per table: codes of each length
    const uint16_t *values_offset;  // per table: its first symbol in values
    const uint8_t *values;  // symbols in code order
    const uint8_t *wlencount;  // dictionary words of length 2, 3, ...
    size_t n_wlencount;
    const char *words;  // the dictionary, by length, back to back
};

// The tables of the firmware's messages.
extern const ox_message_tables_t ox_message_tables;

// L + 1: the buffer that decompress needs for the text and its terminator.
[[nodiscard]] size_t decompress_length(ox_rom_error_text_t msg);
// Writes the text and a terminating NUL into buffer; returns buffer.
const char *decompress(ox_rom_error_text_t msg, char *buffer);
// The same with the tables of another catalogue.
const char *ox_decompress_with(const ox_message_tables_t *tables, ox_rom_error_text_t msg, char *buffer);
