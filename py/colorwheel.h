// The 256-step colour wheel: red to green to blue and back to red.
#pragma once

#include <cstdint>

// The 24-bit RGB value (red in bits 16..23) at position pos, taken modulo
// 256; a position that is not finite counts as 0.
uint32_t colorwheel(float pos);
