// Byte sources for the lexer: the reader record (a byte-at-a-time source
// passed by value) and the reader over a buffer in memory.
#pragma once

#include <cstddef>

#include "py/obj.h"

// Returned by readbyte at the end of the source.
#define OX_READER_EOF (static_cast<ox_uint_t>(-1))

// free_len value of a buffer in read-only memory: used in place, never freed.
#define OX_READER_IS_ROM (static_cast<size_t>(-1))

struct ox_reader_t {
    void *data;
    ox_uint_t (*readbyte)(void *data);  // next byte 0..255, or OX_READER_EOF
    void (*close)(void *data);          // release the reader's state
};

struct ox_reader_mem_t {
    size_t free_len;  // 0: the caller keeps the buffer; OX_READER_IS_ROM: never freed
    const byte *beg;
    const byte *cur;
    const byte *end;
};

// Fills reader with a reader over len bytes at buf. close frees the buffer
// (of free_len bytes) unless free_len is 0 or OX_READER_IS_ROM.
void ox_reader_new_mem(ox_reader_t *reader, const byte *buf, size_t len, size_t free_len);

// The file reader (ox_reader_new_file) lives with the file system code.
