// The port layer that the supervisor calls: processor reset, the word that
// survives a reset, the tick count and the port's own serial channel. Each
// board port implements it (ports/analog/supervisor/ for the MAX32690),
// reaching the hardware through the chip driver interface (platform/).
// The outer heap is in supervisor/port_heap.h.
#pragma once

#include <cstddef>
#include <cstdint>

// Resets the processor. RAM is lost except the saved word.
[[noreturn]] void reset_cpu();

// One 32-bit word that start-up does not clear and a reset keeps.
void port_set_saved_word(uint32_t value);
[[nodiscard]] uint32_t port_get_saved_word();

// Raw ticks (1/1024 s) since power-on; when subticks is not null it gets
// the position 0 to 31 within the current tick (1/32768 s each).
[[nodiscard]] uint64_t port_get_raw_ticks(uint8_t *subticks);

// The port's own serial channel of the console: writes text, returns length.
size_t port_serial_write_substring(const char *text, size_t length);
