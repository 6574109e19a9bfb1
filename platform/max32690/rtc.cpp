// The MAX32690's real-time clock: a 32-bit seconds counter, a 12-bit
// sub-second counter (4096 a second) that carries into it, and the
// sub-second alarm. Writes to its registers synchronise to the 32 kHz clock
// (BUSY): a call that finds it busy answers E_BUSY and the caller tries
// again; a call that has written waits for the write to land.
#include "platform/rtc.h"

#include "platform/errors.h"
#include "platform/max32690/gcr.h"
#include "platform/max32690/registers.h"

using max32690::reg;

namespace {

constexpr uint32_t kIntMask = MXC_F_RTC_CTRL_TOD_ALARM_IE | MXC_F_RTC_CTRL_SSEC_ALARM_IE | MXC_F_RTC_CTRL_RDY_IE;
constexpr uint32_t kFlagMask = MXC_F_RTC_CTRL_RDY | MXC_F_RTC_CTRL_TOD_ALARM | MXC_F_RTC_CTRL_SSEC_ALARM;
static_assert(MXC_F_RTC_CTRL_SSEC_ALARM_IE == (1u << 2) && MXC_F_RTC_CTRL_SSEC_ALARM == (1u << 7),
              "the interface's flags are the control register's bits");

bool busy() { return (reg(max32690::RTC_CTRL) & max32690::RTC_CTRL_BUSY) != 0; }

bool write_landed() { return max32690_wait_bits(max32690::RTC_CTRL, max32690::RTC_CTRL_BUSY, 0); }

// Sets and clears control bits with the write enable on; E_BUSY when the
// clock is synchronising, E_TIME_OUT when the write never lands.
int change_ctrl(uint32_t set, uint32_t clear) {
    if (busy()) {
        return E_BUSY;
    }
    reg(max32690::RTC_CTRL) |= max32690::RTC_CTRL_WR_EN;
    uint32_t ctrl = reg(max32690::RTC_CTRL);
    reg(max32690::RTC_CTRL) = (ctrl & ~clear) | set;
    bool landed = write_landed();
    reg(max32690::RTC_CTRL) &= ~max32690::RTC_CTRL_WR_EN;
    return landed ? E_NO_ERROR : E_TIME_OUT;
}

}  // namespace

int MXC_RTC_Init(uint32_t sec, uint16_t ssec) {
    if (ssec >= MXC_RTC_SUBSEC_PER_SEC) {
        return E_BAD_PARAM;
    }
    int err = change_ctrl(0, max32690::RTC_CTRL_EN);
    if (err != E_NO_ERROR) {
        return err;
    }
    reg(max32690::RTC_CTRL) |= max32690::RTC_CTRL_WR_EN;
    reg(max32690::RTC_SEC) = sec;
    bool landed = write_landed();
    reg(max32690::RTC_SSEC) = ssec;
    landed = write_landed() && landed;
    reg(max32690::RTC_CTRL) &= ~max32690::RTC_CTRL_WR_EN;
    return landed ? E_NO_ERROR : E_TIME_OUT;
}

int MXC_RTC_Start() { return change_ctrl(max32690::RTC_CTRL_EN, 0); }

int MXC_RTC_Stop() { return change_ctrl(0, max32690::RTC_CTRL_EN); }

bool MXC_RTC_IsRunning() { return (reg(max32690::RTC_CTRL) & max32690::RTC_CTRL_EN) != 0; }

// The counters are read between two reads of the seconds, so a carry
// between them shows as a changed second and the caller reads again.
int MXC_RTC_GetTime(uint32_t *sec, uint32_t *subsec) {
    if (busy()) {
        return E_BUSY;
    }
    uint32_t first = reg(max32690::RTC_SEC);
    uint32_t sub = reg(max32690::RTC_SSEC) & max32690::RTC_SSEC_MASK;
    if (reg(max32690::RTC_SEC) != first) {
        return E_BUSY;
    }
    *sec = first;
    *subsec = sub;
    return E_NO_ERROR;
}

void MXC_RTC_GetCounters(uint32_t *sec, uint32_t *subsec) {
    *sec = reg(max32690::RTC_SEC);
    *subsec = reg(max32690::RTC_SSEC) & max32690::RTC_SSEC_MASK;
}

int MXC_RTC_SetSubsecondAlarm(uint32_t ssec) {
    if (busy()) {
        return E_BUSY;
    }
    reg(max32690::RTC_SSECA) = ssec;
    return write_landed() ? E_NO_ERROR : E_TIME_OUT;
}

int MXC_RTC_EnableInt(uint32_t mask) {
    if ((mask & ~kIntMask) != 0) {
        return E_BAD_PARAM;
    }
    return change_ctrl(mask, 0);
}

int MXC_RTC_DisableInt(uint32_t mask) {
    if ((mask & ~kIntMask) != 0) {
        return E_BAD_PARAM;
    }
    return change_ctrl(0, mask);
}

uint32_t MXC_RTC_GetFlags() { return reg(max32690::RTC_CTRL) & kFlagMask; }

// The flags are set by the clock and cleared by software.
int MXC_RTC_ClearFlags(uint32_t flags) {
    if ((flags & ~kFlagMask) != 0) {
        return E_BAD_PARAM;
    }
    return change_ctrl(0, flags);
}
