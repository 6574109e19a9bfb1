// The MAX32690's system block: the core clock, peripheral clocks and
// resets, the oscillators, critical sections and the microsecond delay
// (counted on the core's cycle counter, so it needs no timer and holds with
// interrupts masked).
#include "platform/sys.h"

#include "platform/errors.h"
#include "platform/max32690/gcr.h"
#include "platform/max32690/registers.h"
#include "platform/max32690/trap.h"

using max32690::reg;

uint32_t SystemCoreClock = MAX32690_SYSTEM_CLOCK_HZ;

// Where the chip keeps its unique serial number (the information block,
// behind the flash controller's access sequence) and in which layout is not
// in the register tables this driver is written from.
int MXC_SYS_GetUSN(uint8_t *usn, uint8_t *checksum) {
    (void)usn;
    (void)checksum;
    platform_driver_missing("MXC_SYS_GetUSN");
}

namespace {

struct gate_t {
    uintptr_t pclkdis;
    uint32_t bit;
};

gate_t gate_of(mxc_sys_periph_clock_t clock) {
    switch (clock) {
        case MXC_SYS_PERIPH_CLOCK_GPIO0:
            return {max32690::GCR_PCLKDIS0, max32690::PCLKDIS0_GPIO0};
        case MXC_SYS_PERIPH_CLOCK_GPIO1:
            return {max32690::GCR_PCLKDIS0, max32690::PCLKDIS0_GPIO1};
        case MXC_SYS_PERIPH_CLOCK_GPIO2:
            return {max32690::GCR_PCLKDIS0, max32690::PCLKDIS0_GPIO2};
        case MXC_SYS_PERIPH_CLOCK_USB:
            return {max32690::GCR_PCLKDIS0, max32690::PCLKDIS0_USB};
        case MXC_SYS_PERIPH_CLOCK_TRNG:
            return {max32690::GCR_PCLKDIS1, max32690::PCLKDIS1_TRNG};
    }
    return {0, 0};
}

}  // namespace

void MXC_SYS_ClockEnable(mxc_sys_periph_clock_t clock) {
    gate_t g = gate_of(clock);
    if (g.pclkdis != 0) {
        max32690_clock_enable(g.pclkdis, g.bit);
    }
}

void MXC_SYS_ClockDisable(mxc_sys_periph_clock_t clock) {
    gate_t g = gate_of(clock);
    if (g.pclkdis != 0) {
        max32690_clock_disable(g.pclkdis, g.bit);
    }
}

int MXC_SYS_ClockSourceEnable(mxc_sys_system_clock_t clock) {
    uint32_t enable;
    uint32_t ready;
    switch (clock) {
        case MXC_SYS_CLOCK_IPO:
            enable = max32690::CLKCTRL_IPO_EN;
            ready = max32690::CLKCTRL_IPO_RDY;
            break;
        case MXC_SYS_CLOCK_ERTCO:
            enable = max32690::CLKCTRL_ERTCO_EN;
            ready = max32690::CLKCTRL_ERTCO_RDY;
            break;
        default:
            return E_BAD_PARAM;
    }
    reg(max32690::GCR_CLKCTRL) |= enable;
    return max32690_wait_bits(max32690::GCR_CLKCTRL, ready, ready) ? E_NO_ERROR : E_TIME_OUT;
}

void MXC_SYS_Reset_Periph(mxc_sys_reset_t reset) {
    uint32_t bit = 0;
    switch (reset) {
        case MXC_SYS_RESET0_GPIO0:
            bit = max32690::RST0_GPIO0;
            break;
        case MXC_SYS_RESET0_USB:
            bit = max32690::RST0_USB;
            break;
        case MXC_SYS_RESET0_TRNG:
            bit = max32690::RST0_TRNG;
            break;
    }
    if (bit != 0) {
        (void)max32690_block_reset(max32690::GCR_RST0, bit);
    }
}

// ---- Critical sections ------------------------------------------------------------

namespace {

unsigned crit_depth;
bool crit_was_masked;

}  // namespace

void MXC_SYS_Crit_Enter() {
    uint32_t primask;
    __asm volatile("mrs %0, primask\n\tcpsid i" : "=r"(primask)::"memory");
    if (crit_depth++ == 0) {
        crit_was_masked = (primask & 1) != 0;
    }
}

void MXC_SYS_Crit_Exit() {
    if (crit_depth == 0) {
        return;
    }
    if (--crit_depth == 0 && !crit_was_masked) {
        __asm volatile("cpsie i" ::: "memory");
    }
}

// ---- Delay --------------------------------------------------------------------------

void MXC_Delay(uint32_t us) {
    if ((reg(max32690::DWT_CTRL) & max32690::DWT_CTRL_CYCCNTENA) == 0) {
        reg(max32690::DCB_DEMCR) |= max32690::DEMCR_TRCENA;
        reg(max32690::DWT_CTRL) |= max32690::DWT_CTRL_CYCCNTENA;
    }
    // The count wraps every 35 s at 120 MHz: waited off in steps of a second.
    uint64_t cycles = static_cast<uint64_t>(us) * (SystemCoreClock / 1000000u);
    while (cycles > 0) {
        uint32_t step = cycles > SystemCoreClock ? SystemCoreClock : static_cast<uint32_t>(cycles);
        uint32_t start = reg(max32690::DWT_CYCCNT);
        while (reg(max32690::DWT_CYCCNT) - start < step) {
        }
        cycles -= step;
    }
}

// The delay counts cycles, not ticks: nothing to do on the tick.
void MXC_DelayHandler() {}
