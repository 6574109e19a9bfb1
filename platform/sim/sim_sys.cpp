// The simulated system block: the core clock, the unique serial number
// (the board record's, which the runner keeps in the board's state folder),
// peripheral clocks and resets (nothing to do), critical sections and the
// microsecond delay.
#include <cstring>
#include <ctime>

#include "platform/core.h"
#include "platform/errors.h"
#include "platform/sim/sim.h"
#include "platform/sim/sim_board.h"
#include "platform/sim/sim_clock.h"
#include "platform/sim/sim_irq.h"
#include "platform/sys.h"

uint32_t SystemCoreClock = SIM_CORE_CLOCK_HZ;

int MXC_SYS_GetUSN(uint8_t *usn, uint8_t *checksum) {
    sim_enter();
    const sim_board_t *b = sim_board();
    memcpy(usn, b->uid, MXC_SYS_USN_LEN);
    if (checksum != nullptr) {
        uint8_t sum = 0;
        for (int i = 0; i < MXC_SYS_USN_LEN; i++) {
            sum = static_cast<uint8_t>(sum ^ b->uid[i]);
        }
        *checksum = sum;
    }
    sim_leave();
    return E_NO_ERROR;
}

void MXC_SYS_ClockEnable(mxc_sys_periph_clock_t clock) { (void)clock; }
void MXC_SYS_ClockDisable(mxc_sys_periph_clock_t clock) { (void)clock; }
int MXC_SYS_ClockSourceEnable(mxc_sys_system_clock_t clock) {
    (void)clock;
    return E_NO_ERROR;
}
void MXC_SYS_Reset_Periph(mxc_sys_reset_t reset) { (void)reset; }

static unsigned crit_depth;
static bool crit_was_masked;

void MXC_SYS_Crit_Enter() {
    bool masked = sim_irq_masked();
    platform_irq_disable();
    if (crit_depth++ == 0) {
        crit_was_masked = masked;
    }
}

void MXC_SYS_Crit_Exit() {
    if (crit_depth == 0) {
        return;
    }
    if (--crit_depth == 0 && !crit_was_masked) {
        platform_irq_enable();
    }
}

// A busy wait: interrupts are taken while it lasts. On a virtual clock the
// wait is the time passing.
void MXC_Delay(uint32_t us) {
    uint64_t end = sim_clock_now_ns() + static_cast<uint64_t>(us) * 1000u;
    if (sim_board()->virtual_clock) {
        sim_enter();
        sim_clock_advance_to(end);
        sim_leave();
        return;
    }
    for (;;) {
        uint64_t now = sim_clock_now_ns();
        if (now >= end) {
            break;
        }
        uint64_t left = end - now;
        struct timespec ts = {static_cast<time_t>(left / 1000000000u), static_cast<long>(left % 1000000000u)};
        nanosleep(&ts, nullptr);  // a signal from outside cuts it short: its interrupt is taken
    }
    sim_enter();
    sim_leave();
}

void MXC_DelayHandler() {}
