// The chip layer's pin reset by port and pad (the other pin calls are in
// shared-bindings/microcontroller/Pin.h).
#pragma once

#include <cstdint>

// Returns the pad to its default configuration and releases its claim;
// ports above 4 are ignored.
void reset_pin_number(uint8_t port, uint8_t pad);
