// The chip driver interface, GPIO: five ports of pads (ports 0 to 2 with 32
// pins, port 3 with 10, port 4 with 2). Every register of a port is a
// bitmap with bit n for pin n; writing 1s to an _set or _clr register sets
// or clears those bits of its base register.
#pragma once

#include <cstddef>
#include <cstdint>

#define MXC_CFG_GPIO_INSTANCES (5)

struct mxc_gpio_regs_t {
    volatile uint32_t en0;  // 1: the pad is a GPIO, 0: an alternate function
    volatile uint32_t en0_set;
    volatile uint32_t en0_clr;
    volatile uint32_t outen;  // 1: output driver on
    volatile uint32_t outen_set;
    volatile uint32_t outen_clr;
    volatile uint32_t out;  // output level
    volatile uint32_t out_set;
    volatile uint32_t out_clr;
    volatile uint32_t in;  // pin level (read only)
    volatile uint32_t intmode;
    volatile uint32_t intpol;
    volatile uint32_t inen;  // input buffer on
    volatile uint32_t inten;
    volatile uint32_t inten_set;
    volatile uint32_t inten_clr;
    volatile uint32_t intfl;
    volatile uint32_t rsv_44;
    volatile uint32_t intfl_clr;
    volatile uint32_t wken;
    volatile uint32_t wken_set;
    volatile uint32_t wken_clr;
    volatile uint32_t rsv_58;
    volatile uint32_t dualedge;
    volatile uint32_t padctrl0;  // pull select, bit 0 (1 with padctrl1 0: pull-up)
    volatile uint32_t padctrl1;  // pull select, bit 1 (1 with padctrl0 0: pull-down)
    volatile uint32_t en1;       // alternate-function select, bit 1
    volatile uint32_t en1_set;
    volatile uint32_t en1_clr;
    volatile uint32_t en2;  // alternate-function select, bit 2
    volatile uint32_t en2_set;
    volatile uint32_t en2_clr;
    volatile uint32_t rsv_80[10];
    volatile uint32_t hysen;
    volatile uint32_t srsel;
    volatile uint32_t ds0;
    volatile uint32_t ds1;
    volatile uint32_t ps;  // pull strength (1: strong)
    volatile uint32_t rsv_bc;
    volatile uint32_t vssel;  // 1: VDDIOH supply
};
static_assert(offsetof(mxc_gpio_regs_t, padctrl0) == 0x60);
static_assert(offsetof(mxc_gpio_regs_t, en2_clr) == 0x7c);
static_assert(offsetof(mxc_gpio_regs_t, vssel) == 0xc0);

// The register blocks of ports 0 to 4.
mxc_gpio_regs_t *MXC_GPIO_GET_GPIO(unsigned port);

enum mxc_gpio_func_t {
    MXC_GPIO_FUNC_IN = 0,
    MXC_GPIO_FUNC_OUT,
    MXC_GPIO_FUNC_ALT1,
    MXC_GPIO_FUNC_ALT2,
    MXC_GPIO_FUNC_ALT3,
    MXC_GPIO_FUNC_ALT4,
};
enum mxc_gpio_pad_t {
    MXC_GPIO_PAD_NONE = 0,
    MXC_GPIO_PAD_PULL_UP,
    MXC_GPIO_PAD_PULL_DOWN,
    MXC_GPIO_PAD_WEAK_PULL_UP,
    MXC_GPIO_PAD_WEAK_PULL_DOWN,
};
enum mxc_gpio_vssel_t {
    MXC_GPIO_VSSEL_VDDIO = 0,
    MXC_GPIO_VSSEL_VDDIOH = 1,
};
enum mxc_gpio_drvstr_t {
    MXC_GPIO_DRVSTR_0 = 0,
    MXC_GPIO_DRVSTR_1,
    MXC_GPIO_DRVSTR_2,
    MXC_GPIO_DRVSTR_3,
};

struct mxc_gpio_cfg_t {
    mxc_gpio_regs_t *port;
    uint32_t mask;
    mxc_gpio_func_t func;
    mxc_gpio_pad_t pad;
    mxc_gpio_vssel_t vssel;
    mxc_gpio_drvstr_t drvstr;
};

// Turns on the clocks of the ports in portmask (bit n: port n). 0 on success.
[[nodiscard]] int MXC_GPIO_Init(uint32_t portmask);
// Configures the pads of cfg->mask: function, pull, supply, drive strength.
[[nodiscard]] int MXC_GPIO_Config(const mxc_gpio_cfg_t *cfg);
// Selects the function of the pads in mask.
[[nodiscard]] int MXC_GPIO_RevA_SetAF(mxc_gpio_regs_t *port, mxc_gpio_func_t func, uint32_t mask);
void MXC_GPIO_OutSet(mxc_gpio_regs_t *port, uint32_t mask);
void MXC_GPIO_OutClr(mxc_gpio_regs_t *port, uint32_t mask);
[[nodiscard]] uint32_t MXC_GPIO_OutGet(mxc_gpio_regs_t *port, uint32_t mask);
[[nodiscard]] uint32_t MXC_GPIO_InGet(mxc_gpio_regs_t *port, uint32_t mask);
[[nodiscard]] int MXC_GPIO_SetVSSEL(mxc_gpio_regs_t *port, mxc_gpio_vssel_t vssel, uint32_t mask);
