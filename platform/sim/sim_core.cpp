// Processor-level services of the simulated board: reset and the console.
#include "platform/sim/sim.h"

#include <cstdio>
#include <unistd.h>

void sim_reset_into_safe_mode(int reason) {
    // _exit skips the stdio flush, so buffered output must go out here.
    fflush(stdout);
    fprintf(stderr, "[sim] reset into safe mode, reason %d\n", reason);
    _exit(SIM_SAFE_MODE_EXIT_BASE + reason);
}

void sim_console_write(const char *str, size_t len) {
    while (len > 0) {
        ssize_t n = write(STDOUT_FILENO, str, len);
        if (n <= 0) {
            return;
        }
        // write may take only part: 3 of 10 bytes leaves 7 for the next pass.
        str += n;
        len -= static_cast<size_t>(n);
    }
}
