// The bare VM's drive image on the host: a file read and written with
// pread/pwrite in 512-byte blocks (64-bit offsets, so images of any size),
// locked with flock while it is in use.
#define _FILE_OFFSET_BITS 64

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "ports/host/host.h"

namespace {

constexpr size_t kBlock = 512;
int image_fd = -1;
uint32_t image_blocks;

bool inside(uint32_t block, uint32_t count) { return count <= image_blocks && block <= image_blocks - count; }

bool transfer(bool write, uint8_t *buf, uint32_t block, uint32_t count) {
    if (image_fd < 0 || !inside(block, count)) {
        return false;
    }
    size_t len = size_t(count) * kBlock;
    off_t offset = off_t(block) * off_t(kBlock);
    size_t done = 0;
    while (done < len) {
        ssize_t n = write ? pwrite(image_fd, buf + done, len - done, offset + off_t(done))
                          : pread(image_fd, buf + done, len - done, offset + off_t(done));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        done += size_t(n);
    }
    return true;
}

}  // namespace

bool host_drive_image_open(const char *path) {
    image_fd = open(path, O_RDWR | O_CLOEXEC);
    if (image_fd < 0) {
        fprintf(stderr, "oxbow: can't open drive image '%s': %s\n", path, strerror(errno));
        return false;
    }
    // A running board, another oxbow or fernlight-lib may hold the image:
    // nothing may write under the other's feet.
    if (flock(image_fd, LOCK_EX | LOCK_NB) != 0) {
        fprintf(stderr, "oxbow: drive image '%s' is in use by another program\n", path);
        host_drive_image_close();
        return false;
    }
    struct stat st;
    if (fstat(image_fd, &st) != 0 || !S_ISREG(st.st_mode) || uint64_t(st.st_size) / kBlock > UINT32_MAX) {
        fprintf(stderr, "oxbow: drive image '%s' is not a usable file\n", path);
        host_drive_image_close();
        return false;
    }
    image_blocks = uint32_t(uint64_t(st.st_size) / kBlock);
    return true;
}

uint32_t host_drive_image_blocks() { return image_blocks; }

bool host_drive_image_read(uint8_t *buf, uint32_t block, uint32_t count) { return transfer(false, buf, block, count); }

bool host_drive_image_write(const uint8_t *buf, uint32_t block, uint32_t count) {
    return transfer(true, const_cast<uint8_t *>(buf), block, count);
}

bool host_drive_image_sync() { return image_fd >= 0 && fdatasync(image_fd) == 0; }

void host_drive_image_close() {
    if (image_fd >= 0) {
        close(image_fd);  // the lock goes with it
        image_fd = -1;
    }
    image_blocks = 0;
}
