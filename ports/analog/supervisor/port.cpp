// The MAX32690 port layer: processor reset, the saved word and the tick
// count, over the chip driver interface.
#include "supervisor/port.h"

#include "platform/console.h"
#include "platform/core.h"
#include "platform/rtc.h"

void reset_cpu() { platform_system_reset(); }

void port_set_saved_word(uint32_t value) { platform_retained_word_set(value); }

uint32_t port_get_saved_word() { return platform_retained_word_get(); }

// The real-time clock counts 4096 sub-seconds a second: 4 to a raw tick.
#define SUBSEC_PER_TICK (4)

uint64_t port_get_raw_ticks(uint8_t *subticks) {
    uint32_t sec;
    uint32_t subsec;
    while (MXC_RTC_GetTime(&sec, &subsec) != 0) {
    }
    if (subticks != nullptr) {
        *subticks = static_cast<uint8_t>((subsec % SUBSEC_PER_TICK) * 8);
    }
    return static_cast<uint64_t>(sec) * 1024 + subsec / SUBSEC_PER_TICK;
}

size_t port_serial_write_substring(const char *text, size_t length) {
    platform_console_write(text, length);
    return length;
}
