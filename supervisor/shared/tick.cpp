// The tick service: milliseconds from the port's raw ticks (1/1024 s).
#include "py/oxhal.h"

#include "supervisor/port.h"

uint64_t supervisor_ticks_ms64() {
    // 2^64 / 1000 raw ticks would take half a billion years to wrap.
    return port_get_raw_ticks(nullptr) * 1000 / 1024;
}

uint32_t supervisor_ticks_ms32() { return static_cast<uint32_t>(supervisor_ticks_ms64()); }
