// The chip driver interface, real-time clock: a 32-bit seconds counter and
// a 4096 Hz sub-second counter (12 bits) that carries into it, and a
// sub-second alarm. The clock keeps running across a system reset; only a
// power cycle stops it.
//
// Calls that touch the counters return E_BUSY while the peripheral
// synchronises a register write (briefly, now and then); callers try again.
#pragma once

#include <cstdint>

// Sub-second counts per second.
#define MXC_RTC_SUBSEC_PER_SEC (4096u)

// Status flags (MXC_RTC_GetFlags, MXC_RTC_ClearFlags).
#define MXC_F_RTC_CTRL_RDY (0x10u)         // counters stable
#define MXC_F_RTC_CTRL_TOD_ALARM (0x40u)   // time-of-day alarm reached
#define MXC_F_RTC_CTRL_SSEC_ALARM (0x80u)  // sub-second alarm reached
// Interrupt enables (MXC_RTC_EnableInt, MXC_RTC_DisableInt).
#define MXC_F_RTC_CTRL_TOD_ALARM_IE (0x02u)
#define MXC_F_RTC_CTRL_SSEC_ALARM_IE (0x04u)
#define MXC_F_RTC_CTRL_RDY_IE (0x20u)

// Stops the clock and loads the counters (sub-seconds below 4096).
[[nodiscard]] int MXC_RTC_Init(uint32_t sec, uint16_t ssec);
// Starts or stops counting.
[[nodiscard]] int MXC_RTC_Start();
[[nodiscard]] int MXC_RTC_Stop();
// Whether the clock counts.
[[nodiscard]] bool MXC_RTC_IsRunning();
// Reads both counters consistently.
[[nodiscard]] int MXC_RTC_GetTime(uint32_t *sec, uint32_t *subsec);
// Reads the counter registers directly (for a stopped clock, whose
// counters do not change): never busy.
void MXC_RTC_GetCounters(uint32_t *sec, uint32_t *subsec);
// The sub-second alarm: an interrupt each time the alarm counter, loaded
// with ssec and counting up at 4096 Hz, rolls over past 0xFFFFFFFF (so a
// wait of n sub-seconds is programmed as 0 - n). Counting starts when the
// alarm is programmed and goes on, with the same period, while the alarm is
// enabled (MXC_F_RTC_CTRL_SSEC_ALARM_IE enables the alarm and its interrupt).
[[nodiscard]] int MXC_RTC_SetSubsecondAlarm(uint32_t ssec);
[[nodiscard]] int MXC_RTC_EnableInt(uint32_t mask);
[[nodiscard]] int MXC_RTC_DisableInt(uint32_t mask);
[[nodiscard]] uint32_t MXC_RTC_GetFlags();
[[nodiscard]] int MXC_RTC_ClearFlags(uint32_t flags);
