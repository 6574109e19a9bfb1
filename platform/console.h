// The chip driver interface, console channel: the byte stream that the
// board's console uses while no USB serial port carries it.
#pragma once

#include <cstddef>

// Sends the bytes as they are; waits until all are taken.
void platform_console_write(const char *str, size_t len);
