// Arm semihosting calls (see semihosting.h): a breakpoint 0xAB with the
// operation in r0 and a block of argument words in r1; the result in r0.
#include "ports/mps2/semihosting.h"

#include <cstring>

namespace {

enum semihosting_op_t : uint32_t {
    SYS_OPEN = 0x01,
    SYS_CLOSE = 0x02,
    SYS_READ = 0x06,
    SYS_SEEK = 0x0A,
    SYS_FLEN = 0x0C,
    SYS_ERRNO = 0x13,
    SYS_GET_CMDLINE = 0x15,
    SYS_EXIT_EXTENDED = 0x20,
};

// The reason code of a normal end of the program.
constexpr uint32_t ADP_STOPPED_APPLICATION_EXIT = 0x20026;

int32_t call(semihosting_op_t op, const void *args) {
    register uint32_t r0 __asm("r0") = op;
    register const void *r1 __asm("r1") = args;
    __asm volatile("bkpt #0xAB" : "+r"(r0) : "r"(r1) : "memory");
    return static_cast<int32_t>(r0);
}

uint32_t word(const void *p) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)); }

}  // namespace

int semihosting_open(const char *path, int mode) {
    uint32_t args[3] = {word(path), static_cast<uint32_t>(mode), static_cast<uint32_t>(strlen(path))};
    return call(SYS_OPEN, args);
}

int semihosting_close(int handle) {
    uint32_t args[1] = {static_cast<uint32_t>(handle)};
    return call(SYS_CLOSE, args);
}

int semihosting_read(int handle, void *buf, size_t len) {
    uint32_t args[3] = {static_cast<uint32_t>(handle), word(buf), static_cast<uint32_t>(len)};
    // The answer is the number of bytes not read.
    int32_t left = call(SYS_READ, args);
    if (left < 0 || static_cast<size_t>(left) > len) {
        return -1;
    }
    return static_cast<int>(len - static_cast<size_t>(left));
}

int semihosting_seek(int handle, size_t pos) {
    uint32_t args[2] = {static_cast<uint32_t>(handle), static_cast<uint32_t>(pos)};
    return call(SYS_SEEK, args) == 0 ? 0 : -1;
}

int semihosting_file_length(int handle) {
    uint32_t args[1] = {static_cast<uint32_t>(handle)};
    return call(SYS_FLEN, args);
}

int semihosting_errno() { return call(SYS_ERRNO, nullptr); }

bool semihosting_command_line(char *buf, size_t size) {
    uint32_t args[2] = {word(buf), static_cast<uint32_t>(size)};
    return call(SYS_GET_CMDLINE, args) == 0;
}

void semihosting_exit(int status) {
    uint32_t args[2] = {ADP_STOPPED_APPLICATION_EXIT, static_cast<uint32_t>(status)};
    for (;;) {
        call(SYS_EXIT_EXTENDED, args);
    }
}
