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

// Takes ownership of an owned buffer at once: if the state record cannot be
// had, the buffer is freed before MemoryError is raised, so nothing leaks.
void ox_reader_new_mem(ox_reader_t *reader, const byte *buf, size_t len, size_t free_len) {
    ox_reader_mem_t *r = static_cast<ox_reader_mem_t *>(m_malloc_maybe(sizeof(ox_reader_mem_t)));
    if (r == nullptr) {
        if (free_len > 0 && free_len != OX_READER_IS_ROM) {
            m_del(char, const_cast<byte *>(buf), free_len);
        }
        m_malloc_fail(sizeof(ox_reader_mem_t));
    }
    r->free_len = free_len;
    r->beg = buf;
    r->cur = buf;
    r->end = buf + len;
    reader->data = r;
    reader->readbyte = mem_readbyte;
    reader->close = mem_close;
}
