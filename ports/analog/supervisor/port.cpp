// The MAX32690 port layer: start-up, reset, the saved word, the stack and
// heap bounds, the tick count from the real-time clock, the wake-up alarm,
// the idle, and the fault and interrupt handlers that the vector table
// names, over the chip driver interface.
#include "supervisor/port.h"

#include "platform/core.h"
#include "platform/errors.h"
#include "platform/gpio.h"
#include "platform/rtc.h"
#include "platform/sys.h"
#include "platform/trng.h"
#include "supervisor/shared/background_callback.h"

// ---- Start-up ---------------------------------------------------------------

// Milliseconds counted by the core's tick timer (1 kHz).
static volatile uint32_t system_ticks_ms;

safe_mode_t port_init() {
    platform_vector_table_to_ram();
    // The core's tick timer at 1 kHz, at the lowest priority.
    (void)SysTick_Config(SystemCoreClock / 1000 - 1);
    // A port that does not start puts the board in safe mode, but the rest
    // still starts: without the clock no wait would ever end.
    safe_mode_t result = SAFE_MODE_NONE;
    for (unsigned port = 0; port < MXC_CFG_GPIO_INSTANCES; port++) {
        if (MXC_GPIO_Init(1u << port) != E_NO_ERROR) {
            result = SAFE_MODE_PROGRAMMATIC;
        }
    }
    // The 32.768 kHz oscillator of the real-time clock, then the clock from
    // zero: the time base counts from this boot.
    while (MXC_SYS_ClockSourceEnable(MXC_SYS_CLOCK_ERTCO) != E_NO_ERROR) {
    }
    NVIC_SetPriority(RTC_IRQn, 7);
    NVIC_EnableIRQ(RTC_IRQn);
    while (MXC_RTC_Init(0, 0) != E_NO_ERROR) {
    }
    while (MXC_RTC_SetSubsecondAlarm(0u - MXC_RTC_SUBSEC_PER_SEC) != E_NO_ERROR) {
    }
    (void)MXC_RTC_EnableInt(MXC_F_RTC_CTRL_SSEC_ALARM_IE);
    while (MXC_RTC_Start() != E_NO_ERROR) {
    }
    // The console channel's events.
    NVIC_SetPriority(UART0_IRQn, 6);
    NVIC_EnableIRQ(UART0_IRQn);
    (void)MXC_TRNG_Init();
    return result;
}

void SysTick_Handler() {
    system_ticks_ms = system_ticks_ms + 1;
    MXC_DelayHandler();
}

// The alarm is a one-shot wake-up: once it has fired it is switched off
// until port_interrupt_after_ticks programs the next one, so an idle board
// is not woken again and again.
void RTC_IRQHandler() {
    (void)MXC_RTC_DisableInt(MXC_F_RTC_CTRL_SSEC_ALARM_IE);
    (void)MXC_RTC_ClearFlags(MXC_F_RTC_CTRL_RDY | MXC_F_RTC_CTRL_TOD_ALARM | MXC_F_RTC_CTRL_SSEC_ALARM);
}

// Processor faults restart the board in safe mode.
void HardFault_Handler() { reset_into_safe_mode(SAFE_MODE_HARD_FAULT); }
void MemManage_Handler() { reset_into_safe_mode(SAFE_MODE_HARD_FAULT); }
void BusFault_Handler() { reset_into_safe_mode(SAFE_MODE_HARD_FAULT); }
void UsageFault_Handler() { reset_into_safe_mode(SAFE_MODE_HARD_FAULT); }

// ---- Reset ----------------------------------------------------------------------

void reset_cpu() { platform_system_reset(); }

void reset_to_bootloader() { platform_system_reset(); }

void port_halt() { platform_halt(); }

void reset_port() {}
void reset_board() {}
void board_init() {}
void reset_board_buses() {}

bool port_boot_button_pressed() { return false; }

mcu_reset_reason_t port_get_reset_reason() {
    switch (platform_reset_cause()) {
        case PLATFORM_RESET_POWER_ON:
            return MCU_RESET_REASON_POWER_ON;
        case PLATFORM_RESET_BROWNOUT:
            return MCU_RESET_REASON_BROWNOUT;
        case PLATFORM_RESET_SOFTWARE:
            return MCU_RESET_REASON_SOFTWARE;
        case PLATFORM_RESET_PIN:
            return MCU_RESET_REASON_RESET_PIN;
        case PLATFORM_RESET_WATCHDOG:
            return MCU_RESET_REASON_WATCHDOG;
        default:
            return MCU_RESET_REASON_UNKNOWN;
    }
}

void port_set_saved_word(uint32_t value) { platform_retained_word_set(value); }

uint32_t port_get_saved_word() { return platform_retained_word_get(); }

// ---- Memory bounds --------------------------------------------------------------

void *port_stack_get_top() {
    void *limit;
    void *top;
    platform_stack_region(&limit, &top);
    return top;
}

void *port_stack_get_limit() {
    void *limit;
    void *top;
    platform_stack_region(&limit, &top);
    return limit;
}

void *port_heap_get_bottom() {
    void *start;
    void *end;
    platform_heap_region(&start, &end);
    return start;
}

void *port_heap_get_top() {
    void *start;
    void *end;
    platform_heap_region(&start, &end);
    return end;
}

// ---- Ticks and waiting ------------------------------------------------------------

uint64_t port_get_raw_ticks(uint8_t *subticks) {
    uint32_t sec;
    uint32_t subsec;
    if (MXC_RTC_IsRunning()) {
        while (MXC_RTC_GetTime(&sec, &subsec) != E_NO_ERROR) {
        }
    } else {
        MXC_RTC_GetCounters(&sec, &subsec);
    }
    if (subticks != nullptr) {
        *subticks = static_cast<uint8_t>((subsec % SUBSEC_PER_TICK) * 8);
    }
    return static_cast<uint64_t>(sec) * TICKS_PER_SEC + subsec / SUBSEC_PER_TICK;
}

void port_enable_tick() {
    while (MXC_RTC_Start() == E_BUSY) {
    }
}

// The real-time clock is the time base and never stops.
void port_disable_tick() {}

// The alarm counts sub-seconds: 4 to a tick, so the wake-up comes exactly
// when asked (at least one sub-second on).
void port_interrupt_after_ticks(uint32_t ticks) {
    (void)MXC_RTC_DisableInt(MXC_F_RTC_CTRL_SSEC_ALARM_IE);
    uint64_t subsec = static_cast<uint64_t>(ticks) * SUBSEC_PER_TICK;
    if (subsec == 0) {
        subsec = 1;
    }
    if (subsec > UINT32_MAX) {
        subsec = UINT32_MAX;
    }
    while (MXC_RTC_SetSubsecondAlarm(static_cast<uint32_t>(0u - static_cast<uint32_t>(subsec))) != E_NO_ERROR) {
    }
    (void)MXC_RTC_ClearFlags(MXC_F_RTC_CTRL_SSEC_ALARM);
    (void)MXC_RTC_EnableInt(MXC_F_RTC_CTRL_SSEC_ALARM_IE);
}

void port_idle_until_interrupt() {
    if ((MXC_RTC_GetFlags() & (MXC_F_RTC_CTRL_TOD_ALARM | MXC_F_RTC_CTRL_SSEC_ALARM)) != 0) {
        return;
    }
    common_hal_mcu_disable_interrupts();
    // Queued work that the caller can run next keeps the board awake; work
    // that waits for a run of the queue further up the stack (a callback
    // that delays) does not, or that delay would spin, and on the virtual
    // clock never end.
    if (!background_callback_runnable()) {
        // Sleeps until an interrupt is pending; it is taken when the mask lifts.
        platform_wait_for_interrupt();
    }
    common_hal_mcu_enable_interrupts();
}

void port_wake_main_task() {}

void port_background_task() {}
