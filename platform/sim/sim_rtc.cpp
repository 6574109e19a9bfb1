// The simulated real-time clock: a count of 1/4096 s that runs with the
// board clock (sim_clock.h), seconds in its upper 32 bits and sub-seconds
// in the lower 12, so the sub-seconds carry into the seconds and the
// seconds wrap at 2^32. The peripheral's state lives in the board record:
// a reset leaves the clock running. Every fifth call that touches the
// counters finds the peripheral busy, so that callers' retry loops run.
#include <cstdint>

#include "platform/core.h"
#include "platform/errors.h"
#include "platform/rtc.h"
#include "platform/sim/sim_board.h"
#include "platform/sim/sim_clock.h"
#include "platform/sim/sim_irq.h"
#include "platform/sim/sim_models.h"

#define RTC_COUNT_MASK ((uint64_t{1} << 44) - 1)

static unsigned busy_calls;

static bool busy_now() { return ++busy_calls % 5 == 0; }

static uint64_t ns_to_counts(uint64_t ns) {
    return ns / 1000000000u * MXC_RTC_SUBSEC_PER_SEC + ns % 1000000000u * MXC_RTC_SUBSEC_PER_SEC / 1000000000u;
}

// Board time at which n counts have passed since a start (rounded up).
static uint64_t counts_to_ns(uint64_t n) {
    return n / MXC_RTC_SUBSEC_PER_SEC * 1000000000u +
           (n % MXC_RTC_SUBSEC_PER_SEC * 1000000000u + MXC_RTC_SUBSEC_PER_SEC - 1) / MXC_RTC_SUBSEC_PER_SEC;
}

static uint64_t count_at(const sim_rtc_t *rtc, uint64_t now) {
    if (!rtc->running || now < rtc->ref_ns) {
        return rtc->count_at_ref;
    }
    return (rtc->count_at_ref + ns_to_counts(now - rtc->ref_ns)) & RTC_COUNT_MASK;
}

// The counter expressed at a new reference time, so that later readings
// start from there.
static void rebase(sim_rtc_t *rtc, uint64_t now) {
    rtc->count_at_ref = count_at(rtc, now);
    rtc->ref_ns = now;
}

void sim_rtc_update(uint64_t now_ns) {
    sim_rtc_t *rtc = &sim_board()->rtc;
    // The alarm counts while it is enabled (the enable bit is also its
    // interrupt's).
    if (!rtc->alarm_armed || !rtc->running || (rtc->int_enable & MXC_F_RTC_CTRL_SSEC_ALARM_IE) == 0 ||
        now_ns < rtc->alarm_next_ns) {
        return;
    }
    uint64_t missed = (now_ns - rtc->alarm_next_ns) / rtc->alarm_period_ns;
    rtc->alarm_next_ns += (missed + 1) * rtc->alarm_period_ns;
    rtc->flags |= MXC_F_RTC_CTRL_SSEC_ALARM;
    sim_irq_set_pending(RTC_IRQn);
}

uint64_t sim_rtc_next_wake_ns() {
    const sim_rtc_t *rtc = &sim_board()->rtc;
    if (!rtc->alarm_armed || !rtc->running || (rtc->int_enable & MXC_F_RTC_CTRL_SSEC_ALARM_IE) == 0 ||
        !sim_irq_enabled(RTC_IRQn)) {
        return UINT64_MAX;
    }
    return rtc->alarm_next_ns;
}

int MXC_RTC_Init(uint32_t sec, uint16_t ssec) {
    if (ssec >= MXC_RTC_SUBSEC_PER_SEC) {
        return E_BAD_PARAM;
    }
    sim_enter();
    int result = E_BUSY;
    if (!busy_now()) {
        sim_rtc_t *rtc = &sim_board()->rtc;
        rtc->running = 0;
        rtc->count_at_ref = (static_cast<uint64_t>(sec) << 12) | ssec;
        rtc->ref_ns = sim_clock_now_ns();
        rtc->alarm_armed = 0;
        rtc->flags = 0;
        result = E_NO_ERROR;
    }
    sim_leave();
    return result;
}

int MXC_RTC_Start() {
    sim_enter();
    int result = E_BUSY;
    if (!busy_now()) {
        sim_rtc_t *rtc = &sim_board()->rtc;
        if (!rtc->running) {
            rtc->ref_ns = sim_clock_now_ns();
            rtc->running = 1;
        }
        result = E_NO_ERROR;
    }
    sim_leave();
    return result;
}

int MXC_RTC_Stop() {
    sim_enter();
    int result = E_BUSY;
    if (!busy_now()) {
        sim_rtc_t *rtc = &sim_board()->rtc;
        rebase(rtc, sim_clock_now_ns());
        rtc->running = 0;
        result = E_NO_ERROR;
    }
    sim_leave();
    return result;
}

bool MXC_RTC_IsRunning() { return sim_board()->rtc.running != 0; }

void MXC_RTC_GetCounters(uint32_t *sec, uint32_t *subsec) {
    sim_enter();
    uint64_t count = count_at(&sim_board()->rtc, sim_clock_now_ns());
    *sec = static_cast<uint32_t>(count >> 12);
    *subsec = static_cast<uint32_t>(count & 0xfff);
    sim_leave();
}

int MXC_RTC_GetTime(uint32_t *sec, uint32_t *subsec) {
    sim_enter();
    int result = E_BUSY;
    if (!busy_now()) {
        uint64_t count = count_at(&sim_board()->rtc, sim_clock_now_ns());
        *sec = static_cast<uint32_t>(count >> 12);
        *subsec = static_cast<uint32_t>(count & 0xfff);
        result = E_NO_ERROR;
    }
    sim_leave();
    return result;
}

int MXC_RTC_SetSubsecondAlarm(uint32_t ssec) {
    sim_enter();
    int result = E_BUSY;
    if (!busy_now()) {
        sim_rtc_t *rtc = &sim_board()->rtc;
        uint64_t counts = (uint64_t{1} << 32) - ssec;
        rtc->alarm_reload = ssec;
        rtc->alarm_period_ns = counts_to_ns(counts);
        rtc->alarm_next_ns = sim_clock_now_ns() + rtc->alarm_period_ns;
        rtc->alarm_armed = 1;
        result = E_NO_ERROR;
    }
    sim_leave();
    return result;
}

int MXC_RTC_EnableInt(uint32_t mask) {
    sim_enter();
    sim_board()->rtc.int_enable |= mask;
    sim_leave();
    return E_NO_ERROR;
}

int MXC_RTC_DisableInt(uint32_t mask) {
    sim_enter();
    sim_board()->rtc.int_enable &= ~mask;
    sim_leave();
    return E_NO_ERROR;
}

uint32_t MXC_RTC_GetFlags() {
    sim_enter();
    sim_rtc_update(sim_clock_now_ns());
    uint32_t flags = sim_board()->rtc.flags | MXC_F_RTC_CTRL_RDY;
    sim_leave();
    return flags;
}

int MXC_RTC_ClearFlags(uint32_t flags) {
    sim_enter();
    sim_board()->rtc.flags &= ~flags;
    sim_leave();
    return E_NO_ERROR;
}
