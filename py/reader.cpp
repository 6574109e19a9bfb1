// The reader over a buffer in memory.
#include "py/reader.h"

#include "py/misc.h"

static ox_uint_t mem_readbyte(void *data) {
    ox_reader_mem_t *r = static_cast<ox_reader_mem_t *>(data);
    if (r->cur < r->end) {
        return *r->cur++;
    }
    return OX_READER_EOF;
}

static void mem_close(void *data) {
    ox_reader_mem_t *r = static_cast<ox_reader_mem_t *>(data);
    if (r->free_len > 0 && r->free_len != OX_READER_IS_ROM) {
        m_del(char, const_cast<byte *>(r->beg), r->free_len);
    }
    m_del_obj(ox_reader_mem_t, r);
}

void ox_reader_new_mem(ox_reader_t *reader, const byte *buf, size_t len, size_t free_len) {
    ox_reader_mem_t *r = m_new_obj(ox_reader_mem_t);
    r->free_len = free_len;
    r->beg = buf;
    r->cur = buf;
    r->end = buf + len;
    reader->data = r;
    reader->readbyte = mem_readbyte;
    reader->close = mem_close;
}
