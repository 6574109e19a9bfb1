// The colour wheel in single precision: three ramps of 85 steps each.
#include "py/colorwheel.h"

#include <cmath>

uint32_t colorwheel(float pos) {
    if (!std::isfinite(pos)) {
        pos = 0;
    }
    // pos - 256 * trunc(pos / 256), exact for every float (the remainder
    // of a float by a power of two is representable).
    pos = std::fmod(pos, 256.0f);
    if (pos < 0) {
        pos += 256.0f;
    }
    float base = pos < 85 ? 0.0f : pos < 170 ? 85.0f : 170.0f;
    float xf = 3.0f * (pos - base);
    // Capped before the conversion, which is only defined in range.
    int x = xf >= 255.0f ? 255 : xf > 0.0f ? static_cast<int>(xf) : 0;
    uint32_t up = static_cast<uint32_t>(x);
    uint32_t down = 255u - up;
    if (pos < 85) {
        return down << 16 | up << 8;
    }
    if (pos < 170) {
        return down << 8 | up;
    }
    return up << 16 | down;
}
