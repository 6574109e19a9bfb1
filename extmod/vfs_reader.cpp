// The source reader over a file of the VFS: the lexer's byte source, which
// reads the file through its stream in small buffered steps.
#include <cstring>

#include "extmod/vfs.h"
#include "py/objstr.h"
#include "py/runtime.h"
#include "py/stream.h"

namespace {

// Buffer size when the stream states none, and the range a stated one is
// clamped to.
constexpr size_t kDefaultBufSize = 25;
constexpr size_t kMinBufSize = 9;
constexpr size_t kMaxBufSize = 255;

struct ox_reader_vfs_t {
    ox_obj_t file;
    uint8_t bufpos;
    uint8_t buflen;
    uint8_t bufsize;
    byte buf[];
};

// Fills the buffer; an error or the end of the file leaves it empty.
void fill(ox_reader_vfs_t *r) {
    int errcode = 0;
    ox_uint_t n = ox_get_stream(r->file)->read(r->file, r->buf, r->bufsize, &errcode);
    r->buflen = n == OX_STREAM_ERROR ? 0 : static_cast<uint8_t>(n);
    r->bufpos = 0;
}

ox_uint_t vfs_readbyte(void *data) {
    auto *r = static_cast<ox_reader_vfs_t *>(data);
    if (r->bufpos >= r->buflen) {
        if (r->buflen < r->bufsize) {
            return OX_READER_EOF;  // the last fill was short: the file has ended
        }
        ox_event_handle_nowait();
        fill(r);
        if (r->buflen == 0) {
            return OX_READER_EOF;
        }
    }
    return r->buf[r->bufpos++];
}

void vfs_close(void *data) {
    auto *r = static_cast<ox_reader_vfs_t *>(data);
    ox_stream_close(r->file);
    m_free(r);
}

}  // namespace

void ox_reader_new_file(ox_reader_t *reader, const char *filename) {
    ox_obj_t name = ox_obj_new_str(filename, strlen(filename));
    ox_obj_t file = ox_vfs_open(name, OX_OBJ_NEW_QSTR(OX_QSTR_rb));
    const ox_stream_p_t *stream = ox_get_stream(file);
    int errcode = 0;
    ox_uint_t answer = stream->ioctl(file, OX_STREAM_GET_BUFFER_SIZE, 0, &errcode);
    size_t bufsize = kDefaultBufSize;
    if (answer != OX_STREAM_ERROR) {
        bufsize = answer < kMinBufSize ? kMinBufSize : answer > kMaxBufSize ? kMaxBufSize : answer;
    }
    auto *r = static_cast<ox_reader_vfs_t *>(m_malloc(sizeof(ox_reader_vfs_t) + bufsize));
    r->file = file;
    r->bufsize = static_cast<uint8_t>(bufsize);
    fill(r);
    reader->data = r;
    reader->readbyte = vfs_readbyte;
    reader->close = vfs_close;
}
