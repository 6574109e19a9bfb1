// The host port: what the port interface (py/oxhal.h) asks of a port, for
// programs that run the VM on a host system without a board (the bare VM
// oxbow and the tool oxb-cross). The console is the host's standard input
// and output; there is no outer heap, no stack guard and no background
// work; a reset into safe mode ends the process.
#pragma once

#include <cstddef>

// Exit status of the process when the VM asks for a reset into safe mode:
// HOST_SAFE_MODE_EXIT_BASE + reason.
#define HOST_SAFE_MODE_EXIT_BASE (64)

// Writes all of str to the file descriptor (retrying after signals); stops
// quietly when the descriptor refuses.
void host_write(int fd, const char *str, size_t len);
