// Arm semihosting on the emulated test board: calls that the emulator
// carries out on the host (files, the command line, the exit status).
// qemu-system-arm answers them with -semihosting-config enable=on.
#pragma once

#include <cstddef>
#include <cstdint>

// Opens a host file with a semihosting mode (0 "r", 1 "rb", 4 "w", ...):
// a handle, or -1.
[[nodiscard]] int semihosting_open(const char *path, int mode);
[[nodiscard]] int semihosting_close(int handle);
// Bytes read, or -1. Nothing read is the end of the file or an error
// (reading a folder), which the caller tells apart by the file's length.
[[nodiscard]] int semihosting_read(int handle, void *buf, size_t len);
// Moves to an absolute position: 0, or -1.
[[nodiscard]] int semihosting_seek(int handle, size_t pos);
// The length of an open file, or -1.
[[nodiscard]] int semihosting_file_length(int handle);
// The host's errno of the last failed call.
[[nodiscard]] int semihosting_errno();
// The command line the emulator was given (-semihosting-config arg=...),
// with a terminating zero; false when it does not fit.
[[nodiscard]] bool semihosting_command_line(char *buf, size_t size);
// Ends the emulation with the exit status.
[[noreturn]] void semihosting_exit(int status);
