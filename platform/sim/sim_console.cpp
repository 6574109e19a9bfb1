// The simulated console channel: the terminal that started the simulator
// (the host's standard output).
#include <unistd.h>

#include <cerrno>

#include "platform/console.h"

void platform_console_write(const char *str, size_t len) {
    while (len > 0) {
        ssize_t n = write(STDOUT_FILENO, str, len);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return;
        }
        str += n;
        len -= static_cast<size_t>(n);
    }
}
