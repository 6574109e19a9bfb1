// The C library's system layer on the emulated test board, under newlib:
// the standard streams are the board's UARTs (input and output on the
// console UART, errors on the second one), other files are the host's,
// read-only, through semihosting; the C heap is the board's 16 MiB of
// PSRAM. What a bare board cannot do (signals, processes) answers as a
// system without them does.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <malloc.h>

#include "ports/mps2/board.h"
#include "ports/mps2/semihosting.h"

namespace {

// Semihosting's "rb".
constexpr int kModeReadBinary = 1;
constexpr int kFirstFileFd = 3;
constexpr int kMaxFiles = 16;

struct host_file_t {
    bool open;
    bool folder;  // a folder: it opens, but nothing can be read from it
    int handle;
    size_t length;
    size_t pos;
};

host_file_t files[kMaxFiles];

host_file_t *file_of(int fd) {
    if (fd < kFirstFileFd || fd >= kFirstFileFd + kMaxFiles || !files[fd - kFirstFileFd].open) {
        return nullptr;
    }
    return &files[fd - kFirstFileFd];
}

// The host's errno as the C library numbers it: the numbers below 35 are
// the same on both.
int host_errno() {
    int e = semihosting_errno();
    return e > 0 && e < 35 ? e : EIO;
}

// Opens a host file for reading and finds out what it is. Semihosting opens
// a folder like a file, with the folder's size as its length; reading from
// it gives nothing, which a file of that length never does.
bool host_open(const char *path, host_file_t *f) {
    int handle = semihosting_open(path, kModeReadBinary);
    if (handle < 0) {
        errno = host_errno();
        return false;
    }
    int length = semihosting_file_length(handle);
    if (length < 0) {
        errno = host_errno();
        (void)semihosting_close(handle);
        return false;
    }
    bool folder = false;
    if (length > 0) {
        char probe;
        folder = semihosting_read(handle, &probe, 1) != 1;
        if (!folder && semihosting_seek(handle, 0) != 0) {
            errno = EIO;
            (void)semihosting_close(handle);
            return false;
        }
    }
    *f = {true, folder, handle, static_cast<size_t>(length), 0};
    return true;
}

void fill_stat(const host_file_t &f, struct stat *st) {
    memset(st, 0, sizeof(*st));
    st->st_mode = f.folder ? (S_IFDIR | 0555) : (S_IFREG | 0444);
    st->st_size = f.folder ? 0 : static_cast<off_t>(f.length);
    st->st_nlink = 1;
}

// The PSRAM that the linker script (mps2.ld) leaves to the C heap.
extern "C" char _ox_heap_start[];
extern "C" char _ox_heap_end[];
char *heap_top = _ox_heap_start;

// The program's path as the host names it: the first word of the command line.
const char *program_path() {
    int argc;
    char **argv;
    mps2_args(&argc, &argv);
    return argc > 0 ? argv[0] : "";
}

}  // namespace

extern "C" {

int _open(const char *path, int flags, ...) {
    if ((flags & O_ACCMODE) != O_RDONLY) {
        errno = EROFS;  // the host's files are for reading
        return -1;
    }
    for (int i = 0; i < kMaxFiles; i++) {
        if (!files[i].open) {
            return host_open(path, &files[i]) ? kFirstFileFd + i : -1;
        }
    }
    errno = EMFILE;
    return -1;
}

int _close(int fd) {
    if (fd >= 0 && fd < kFirstFileFd) {
        return 0;
    }
    host_file_t *f = file_of(fd);
    if (f == nullptr) {
        errno = EBADF;
        return -1;
    }
    f->open = false;
    return semihosting_close(f->handle) == 0 ? 0 : -1;
}

int _read(int fd, void *buf, size_t len) {
    if (fd == STDIN_FILENO) {
        // At least one byte, then whatever else has arrived.
        char *out = static_cast<char *>(buf);
        size_t n = 0;
        while (n < len && (n == 0 || mps2_uart_readable(MPS2_UART_CONSOLE))) {
            out[n++] = static_cast<char>(mps2_uart_read(MPS2_UART_CONSOLE));
        }
        return static_cast<int>(n);
    }
    host_file_t *f = file_of(fd);
    if (f == nullptr) {
        errno = EBADF;
        return -1;
    }
    if (f->folder) {
        errno = EISDIR;
        return -1;
    }
    if (f->pos >= f->length || len == 0) {
        return 0;
    }
    int n = semihosting_read(f->handle, buf, len);
    if (n <= 0) {
        errno = EIO;
        return -1;
    }
    f->pos += static_cast<size_t>(n);
    return n;
}

int _write(int fd, const void *buf, size_t len) {
    if (fd == STDOUT_FILENO || fd == STDERR_FILENO) {
        mps2_uart_write(fd == STDOUT_FILENO ? MPS2_UART_CONSOLE : MPS2_UART_ERRORS, static_cast<const char *>(buf),
                        len);
        return static_cast<int>(len);
    }
    errno = EBADF;  // host files are open for reading only
    return -1;
}

off_t _lseek(int fd, off_t offset, int whence) {
    host_file_t *f = file_of(fd);
    if (f == nullptr) {
        errno = fd >= 0 && fd < kFirstFileFd ? ESPIPE : EBADF;
        return -1;
    }
    int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? static_cast<int64_t>(f->pos)
                                       : whence == SEEK_END ? static_cast<int64_t>(f->length) : -1;
    int64_t pos = base + offset;
    if (base < 0 || pos < 0 || pos > INT32_MAX) {
        errno = EINVAL;
        return -1;
    }
    if (semihosting_seek(f->handle, static_cast<size_t>(pos)) != 0) {
        errno = EIO;
        return -1;
    }
    f->pos = static_cast<size_t>(pos);
    return static_cast<off_t>(pos);
}

int _fstat(int fd, struct stat *st) {
    if (fd >= 0 && fd < kFirstFileFd) {
        memset(st, 0, sizeof(*st));
        st->st_mode = S_IFCHR | 0666;
        return 0;
    }
    host_file_t *f = file_of(fd);
    if (f == nullptr) {
        errno = EBADF;
        return -1;
    }
    fill_stat(*f, st);
    return 0;
}

int _stat(const char *path, struct stat *st) {
    host_file_t f;
    if (!host_open(path, &f)) {
        return -1;
    }
    fill_stat(f, st);
    (void)semihosting_close(f.handle);
    return 0;
}

// The UARTs are serial lines, not terminals: the bare VM prints no prompts.
int _isatty(int fd) {
    errno = ENOTTY;
    (void)fd;
    return 0;
}

void *_sbrk(ptrdiff_t increment) {
    if (increment > _ox_heap_end - heap_top || increment < _ox_heap_start - heap_top) {
        errno = ENOMEM;
        return reinterpret_cast<void *>(-1);
    }
    char *old = heap_top;
    heap_top += increment;
    return old;
}

[[noreturn]] void _exit(int status) { semihosting_exit(status); }

int _getpid() { return 1; }

int _kill(int pid, int sig) {
    if (pid == 1 && sig == SIGABRT) {
        _exit(128 + SIGABRT);
    }
    errno = EINVAL;
    return -1;
}

// A bare board has no signals: handlers are accepted and never called.
int sigaction(int sig, const struct sigaction *act, struct sigaction *old) {
    (void)sig;
    (void)act;
    if (old != nullptr) {
        memset(old, 0, sizeof(*old));
    }
    return 0;
}

// Only the program's own path has a name to read (/proc/self/exe).
ssize_t readlink(const char *path, char *buf, size_t size) {
    if (strcmp(path, "/proc/self/exe") != 0) {
        errno = ENOENT;
        return -1;
    }
    const char *exe = program_path();
    size_t n = strlen(exe);
    if (n == 0) {
        errno = ENOENT;
        return -1;
    }
    n = n < size ? n : size;
    memcpy(buf, exe, n);
    return static_cast<ssize_t>(n);
}

// The start files are not linked (-nostartfiles): what they would define.
void *__dso_handle = &__dso_handle;
void _init() {}
void _fini() {}

// This C library's aligned_alloc calls it without providing it.
int posix_memalign(void **out, size_t alignment, size_t size) {
    void *p = memalign(alignment, size);
    if (p == nullptr) {
        return ENOMEM;
    }
    *out = p;
    return 0;
}

}  // extern "C"
