// The MAX32690's GPIO ports 0 to 3: per-pin bitmaps, with _set and _clr
// registers that change only the bits written as 1. Port 4 is no port
// block of its own: its two pads are driven through the MCR, whose
// registers are not in the tables this driver is written from, so reaching
// it is a loud stub.
#include "platform/gpio.h"

#include "platform/errors.h"
#include "platform/max32690/gcr.h"
#include "platform/max32690/registers.h"
#include "platform/max32690/trap.h"

namespace {

constexpr unsigned kPortBlocks = 4;
constexpr uintptr_t kPortBase[kPortBlocks] = {max32690::GPIO0, max32690::GPIO1, max32690::GPIO2, max32690::GPIO3};

}  // namespace

mxc_gpio_regs_t *MXC_GPIO_GET_GPIO(unsigned port) {
    if (port >= kPortBlocks) {
        platform_driver_missing("MXC_GPIO_GET_GPIO (port 4, driven through the MCR)");
    }
    return reinterpret_cast<mxc_gpio_regs_t *>(kPortBase[port]);
}

// Ports 0 to 2 have gates in GCR_PCLKDIS0, port 3 in the low-power domain's
// LPGCR_PCLKDIS; port 4 has no clock of its own.
int MXC_GPIO_Init(uint32_t portmask) {
    if ((portmask & ~((1u << MXC_CFG_GPIO_INSTANCES) - 1)) != 0) {
        return E_BAD_PARAM;
    }
    constexpr uint32_t kGates[3] = {max32690::PCLKDIS0_GPIO0, max32690::PCLKDIS0_GPIO1, max32690::PCLKDIS0_GPIO2};
    for (unsigned port = 0; port < 3; port++) {
        if ((portmask & (1u << port)) != 0) {
            max32690_clock_enable(max32690::GCR_PCLKDIS0, kGates[port]);
        }
    }
    if ((portmask & (1u << 3)) != 0) {
        max32690_clock_enable(max32690::LPGCR_PCLKDIS, max32690::LPGCR_GPIO3);
    }
    return E_NO_ERROR;
}

// The alternate functions are numbered by the two select bits (EN2, EN1):
// ALT1 = 00 (the primary function, as a pin reset leaves it), ALT2 = 01,
// ALT3 = 10, ALT4 = 11. The new selection is made before EN0 hands the pad
// over, so it never passes through another function.
int MXC_GPIO_RevA_SetAF(mxc_gpio_regs_t *port, mxc_gpio_func_t func, uint32_t mask) {
    switch (func) {
        case MXC_GPIO_FUNC_IN:
        case MXC_GPIO_FUNC_OUT:
            port->en0_set = mask;
            return E_NO_ERROR;
        case MXC_GPIO_FUNC_ALT1:
        case MXC_GPIO_FUNC_ALT2:
        case MXC_GPIO_FUNC_ALT3:
        case MXC_GPIO_FUNC_ALT4: {
            unsigned select = static_cast<unsigned>(func - MXC_GPIO_FUNC_ALT1);
            if ((select & 1) != 0) {
                port->en1_set = mask;
            } else {
                port->en1_clr = mask;
            }
            if ((select & 2) != 0) {
                port->en2_set = mask;
            } else {
                port->en2_clr = mask;
            }
            port->en0_clr = mask;
            return E_NO_ERROR;
        }
    }
    return E_BAD_PARAM;
}

int MXC_GPIO_Config(const mxc_gpio_cfg_t *cfg) {
    mxc_gpio_regs_t *port = cfg->port;
    uint32_t mask = cfg->mask;
    if (port == nullptr) {
        return E_NULL_PTR;
    }
    // Pull first, then the supply and drive, then the function, so that an
    // input never floats on its way.
    switch (cfg->pad) {
        case MXC_GPIO_PAD_NONE:
            port->padctrl0 &= ~mask;
            port->padctrl1 &= ~mask;
            break;
        case MXC_GPIO_PAD_PULL_UP:
        case MXC_GPIO_PAD_WEAK_PULL_UP:
            port->padctrl1 &= ~mask;
            port->padctrl0 |= mask;
            break;
        case MXC_GPIO_PAD_PULL_DOWN:
        case MXC_GPIO_PAD_WEAK_PULL_DOWN:
            port->padctrl0 &= ~mask;
            port->padctrl1 |= mask;
            break;
        default:
            return E_BAD_PARAM;
    }
    if (cfg->pad == MXC_GPIO_PAD_PULL_UP || cfg->pad == MXC_GPIO_PAD_PULL_DOWN) {
        port->ps |= mask;
    } else {
        port->ps &= ~mask;
    }
    int err = MXC_GPIO_SetVSSEL(port, cfg->vssel, mask);
    if (err != E_NO_ERROR) {
        return err;
    }
    unsigned drive = static_cast<unsigned>(cfg->drvstr);
    if (drive > MXC_GPIO_DRVSTR_3) {
        return E_BAD_PARAM;
    }
    if ((drive & 1) != 0) {
        port->ds0 |= mask;
    } else {
        port->ds0 &= ~mask;
    }
    if ((drive & 2) != 0) {
        port->ds1 |= mask;
    } else {
        port->ds1 &= ~mask;
    }
    switch (cfg->func) {
        case MXC_GPIO_FUNC_IN:
            port->outen_clr = mask;
            port->inen |= mask;
            break;
        case MXC_GPIO_FUNC_OUT:
            port->outen_set = mask;
            port->inen |= mask;
            break;
        default:
            port->inen |= mask;
            break;
    }
    return MXC_GPIO_RevA_SetAF(port, cfg->func, mask);
}

void MXC_GPIO_OutSet(mxc_gpio_regs_t *port, uint32_t mask) { port->out_set = mask; }

void MXC_GPIO_OutClr(mxc_gpio_regs_t *port, uint32_t mask) { port->out_clr = mask; }

uint32_t MXC_GPIO_OutGet(mxc_gpio_regs_t *port, uint32_t mask) { return port->out & mask; }

uint32_t MXC_GPIO_InGet(mxc_gpio_regs_t *port, uint32_t mask) { return port->in & mask; }

int MXC_GPIO_SetVSSEL(mxc_gpio_regs_t *port, mxc_gpio_vssel_t vssel, uint32_t mask) {
    switch (vssel) {
        case MXC_GPIO_VSSEL_VDDIO:
            port->vssel &= ~mask;
            return E_NO_ERROR;
        case MXC_GPIO_VSSEL_VDDIOH:
            port->vssel |= mask;
            return E_NO_ERROR;
    }
    return E_BAD_PARAM;
}
