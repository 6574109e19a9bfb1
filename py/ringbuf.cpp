// The byte ring buffer: whole capacity usable, no internal locking (a
// producer in an interrupt handler and a consumer in the VM thread are
// serialised by their owner).
#include "py/ringbuf.h"

#include "py/misc.h"

bool ringbuf_init(ringbuf_t *r, uint8_t *buf, size_t size) {
    r->buf = buf;
    r->size = buf == nullptr ? 0 : static_cast<uint32_t>(size);
    r->used = 0;
    r->next_read = 0;
    r->next_write = 0;
    return buf != nullptr;
}

bool ringbuf_alloc(ringbuf_t *r, size_t size) {
    // Bytes only: the block is not scanned for pointers. Raises MemoryError.
    uint8_t *buf = static_cast<uint8_t *>(m_malloc_without_collect(size));
    return ringbuf_init(r, buf, size);
}

void ringbuf_deinit(ringbuf_t *r) {
    r->buf = nullptr;
    r->size = 0;
    ringbuf_clear(r);
}

int ringbuf_get(ringbuf_t *r) {
    if (r->used == 0) {
        return -1;
    }
    uint8_t v = r->buf[r->next_read];
    r->next_read = r->next_read + 1 == r->size ? 0 : r->next_read + 1;
    r->used--;
    return v;
}

int ringbuf_put(ringbuf_t *r, uint8_t v) {
    if (r->used >= r->size) {
        return -1;
    }
    r->buf[r->next_write] = v;
    r->next_write = r->next_write + 1 == r->size ? 0 : r->next_write + 1;
    r->used++;
    return 0;
}

size_t ringbuf_get_n(ringbuf_t *r, uint8_t *buf, size_t bufsize) {
    size_t n = 0;
    while (n < bufsize) {
        int v = ringbuf_get(r);
        if (v < 0) {
            break;
        }
        buf[n++] = static_cast<uint8_t>(v);
    }
    return n;
}

size_t ringbuf_put_n(ringbuf_t *r, const uint8_t *buf, size_t bufsize) {
    size_t n = 0;
    while (n < bufsize && ringbuf_put(r, buf[n]) == 0) {
        n++;
    }
    return n;
}

size_t ringbuf_num_filled(const ringbuf_t *r) { return r->used; }

size_t ringbuf_num_empty(const ringbuf_t *r) { return r->size - r->used; }

void ringbuf_clear(ringbuf_t *r) {
    r->next_read = 0;
    r->next_write = 0;
    r->used = 0;
}
