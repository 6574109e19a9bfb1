// The tick service: milliseconds from the port's raw ticks (1/1024 s), the
// periodic-tick requests and the delay that keeps background work running.
#include "supervisor/shared/tick.h"

#include "py/oxhal.h"
#include "py/runtime.h"
#include "supervisor/port.h"
#include "supervisor/shared/background_callback.h"

static uint32_t tick_enable_count;

uint64_t supervisor_get_raw_subticks() {
    uint8_t subticks;
    uint64_t ticks = port_get_raw_ticks(&subticks);
    return ticks * 32 + subticks;
}

uint64_t supervisor_ticks_ms64() {
    // 2^64 / 1000 raw ticks would take half a billion years to wrap.
    return port_get_raw_ticks(nullptr) * 1000 / 1024;
}

uint32_t supervisor_ticks_ms32() { return static_cast<uint32_t>(supervisor_ticks_ms64()); }

void supervisor_enable_tick() {
    common_hal_mcu_disable_interrupts();
    if (tick_enable_count++ == 0) {
        port_enable_tick();
    }
    common_hal_mcu_enable_interrupts();
}

void supervisor_disable_tick() {
    common_hal_mcu_disable_interrupts();
    if (tick_enable_count > 0 && --tick_enable_count == 0) {
        port_disable_tick();
    }
    common_hal_mcu_enable_interrupts();
}

void ox_hal_delay_ms(uint32_t delay_ms) {
    uint64_t start = supervisor_get_raw_subticks();
    uint64_t end = start + static_cast<uint64_t>(delay_ms) * 32768 / 1000;
    uint64_t now = start;
    while (now < end && !ox_hal_is_interrupted()) {
        background_callback_run_all();
        if (ox_hal_is_interrupted()) {
            break;
        }
        now = supervisor_get_raw_subticks();
        if (now >= end) {
            break;
        }
        // Idle until the next whole tick at least: a wait that only spun
        // through the last part of a tick would never end on a clock that
        // moves only while the board idles.
        uint64_t ticks = (end - now) / 32;
        if (ticks == 0) {
            ticks = 1;
        }
        port_interrupt_after_ticks(ticks > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(ticks));
        port_idle_until_interrupt();
        now = supervisor_get_raw_subticks();
    }
}
