// The simulated GPIO ports: five register blocks as the chip has them (the
// _set and _clr registers take effect at the next platform call, as a
// write would on the bus), the pin levels they give, and the two LEDs of
// the board, whose changes go into the board record's LED log. An LED
// (LED0 on P0_14, LED1 on P2_12) is lit while its pin drives low.
#include "platform/errors.h"
#include "platform/gpio.h"
#include "platform/sim/sim_board.h"
#include "platform/sim/sim_clock.h"
#include "platform/sim/sim_irq.h"
#include "platform/sim/sim_models.h"

// After reset every pad is a GPIO input without pull.
#define GPIO_RESET_BLOCK {0xffffffffu, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xffffffffu}
// The initializer is positional, so it depends on the field order of mxc_gpio_regs_t; fields past
// the last one listed start at zero.
static mxc_gpio_regs_t gpio_blocks[MXC_CFG_GPIO_INSTANCES] = {GPIO_RESET_BLOCK, GPIO_RESET_BLOCK, GPIO_RESET_BLOCK,
                                                              GPIO_RESET_BLOCK, GPIO_RESET_BLOCK};

struct sim_led_t {
    unsigned port;
    uint32_t mask;
};
// The index here is the LED number written to the log and the index into led_lit. Another LED also
// needs a larger led_lit and a higher loop bound in sim_gpio_sync.
static const sim_led_t board_leds[] = {{0, 1u << 14}, {2, 1u << 12}};
// State as last logged. False matches the reset blocks, whose disabled outputs leave both LEDs
// dark, so the first sync logs nothing by itself.
static bool led_lit[2];

mxc_gpio_regs_t *MXC_GPIO_GET_GPIO(unsigned port) {
    return port < MXC_CFG_GPIO_INSTANCES ? &gpio_blocks[port] : nullptr;
}

// Set goes before clear, so a bit present in both ends up 0: base 0001, set 0110, clr 0010 gives
// 0101. Zeroing each request register makes a request count once.
static void apply(volatile uint32_t *base, volatile uint32_t *set, volatile uint32_t *clr) {
    if (*set != 0) {
        *base = *base | *set;
        *set = 0;
    }
    if (*clr != 0) {
        *base = *base & ~*clr;
        *clr = 0;
    }
}

// The log is a ring: event n goes to slot n % SIM_LED_LOG_LEN, over the oldest once it is full.
// The count is stored last, with release order, so a reader that loads it with acquire finds the
// entry complete.
static void log_led(unsigned led, bool on) {
    sim_board_t *b = sim_board();
    uint32_t n = b->led_log_count;
    sim_led_event_t *e = &b->led_log[n % SIM_LED_LOG_LEN];
    e->t_ns = sim_clock_now_ns();
    e->host_ns = sim_host_ns();
    e->boot = b->boot_count;
    e->led = static_cast<uint8_t>(led);
    e->on = on ? 1 : 0;
    __atomic_store_n(&b->led_log_count, n + 1, __ATOMIC_RELEASE);
    sim_board_notify(b);
}

// Runs when the outermost sim_leave updates the models, on each pass of the interrupt wait, and
// from MXC_GPIO_InGet. Repeating it without new register writes changes nothing and logs nothing.
void sim_gpio_sync() {
    for (mxc_gpio_regs_t &r : gpio_blocks) {
        apply(&r.en0, &r.en0_set, &r.en0_clr);
        apply(&r.outen, &r.outen_set, &r.outen_clr);
        apply(&r.out, &r.out_set, &r.out_clr);
        apply(&r.inten, &r.inten_set, &r.inten_clr);
        apply(&r.wken, &r.wken_set, &r.wken_clr);
        apply(&r.en1, &r.en1_set, &r.en1_clr);
        apply(&r.en2, &r.en2_set, &r.en2_clr);
        if (r.intfl_clr != 0) {
            r.intfl = r.intfl & ~r.intfl_clr;
            r.intfl_clr = 0;
        }
        // Driven pads read their output; the others their pull-up, if any.
        uint32_t driven = r.en0 & r.outen;
        uint32_t pulled_up = r.padctrl0 & ~r.padctrl1;
        // A pad with pull-down or no pull reads 0 unless driven high, and a pad whose inen bit is
        // clear reads 0 whatever drives it.
        r.in = ((driven & r.out) | (~driven & pulled_up)) & r.inen;
    }
    for (unsigned i = 0; i < 2; i++) {
        const mxc_gpio_regs_t &r = gpio_blocks[board_leds[i].port];
        uint32_t m = board_leds[i].mask;
        // A low out bit alone is not enough: it is also 0 after reset, when the pin is still an
        // input.
        bool lit = (r.en0 & m) != 0 && (r.outen & m) != 0 && (r.out & m) == 0;
        // Only the state at a sync counts, so a pin written low and high again directly between
        // two syncs leaves no event.
        if (lit != led_lit[i]) {
            led_lit[i] = lit;
            log_led(i, lit);
        }
    }
}

int MXC_GPIO_Init(uint32_t portmask) {
    (void)portmask;
    sim_enter();
    sim_board_t *b = sim_board();
    int result = E_NO_ERROR;
    // The fault works once: it is cleared as it is reported, and the next call succeeds.
    if (b->gpio_init_fault) {
        b->gpio_init_fault = 0;
        result = E_UNKNOWN;
    }
    sim_leave();
    return result;
}

// Changes only the bits in mask. The output case leaves inen alone, so a pin whose input is still
// enabled reads back what it drives.
static int set_function(mxc_gpio_regs_t *p, mxc_gpio_func_t func, uint32_t mask) {
    switch (func) {
        case MXC_GPIO_FUNC_IN:
            p->outen = p->outen & ~mask;
            p->inen = p->inen | mask;
            p->en0 = p->en0 | mask;
            p->en1 = p->en1 & ~mask;
            p->en2 = p->en2 & ~mask;
            return E_NO_ERROR;
        case MXC_GPIO_FUNC_OUT:
            p->en0 = p->en0 | mask;
            p->en1 = p->en1 & ~mask;
            p->en2 = p->en2 & ~mask;
            p->outen = p->outen | mask;
            return E_NO_ERROR;
        case MXC_GPIO_FUNC_ALT1:
        case MXC_GPIO_FUNC_ALT2:
        case MXC_GPIO_FUNC_ALT3:
        case MXC_GPIO_FUNC_ALT4: {
            // Relies on the four ALT values being consecutive. The offset is split over en1 (bit
            // 0) and en2 (bit 1): ALT3 gives 2, so en1 is cleared and en2 set.
            unsigned alt = static_cast<unsigned>(func - MXC_GPIO_FUNC_ALT1);
            p->en0 = p->en0 & ~mask;
            p->en1 = (alt & 1) != 0 ? (p->en1 | mask) : (p->en1 & ~mask);
            p->en2 = (alt & 2) != 0 ? (p->en2 | mask) : (p->en2 & ~mask);
            return E_NO_ERROR;
        }
    }
    return E_BAD_PARAM;
}

// Null fails this test too, so the null that MXC_GPIO_GET_GPIO returns for a bad port number ends
// as E_BAD_PARAM in the callers that check.
static bool valid_port(const mxc_gpio_regs_t *p) {
    return p >= &gpio_blocks[0] && p < &gpio_blocks[MXC_CFG_GPIO_INSTANCES];
}

int MXC_GPIO_RevA_SetAF(mxc_gpio_regs_t *port, mxc_gpio_func_t func, uint32_t mask) {
    if (!valid_port(port)) {
        return E_BAD_PARAM;
    }
    sim_enter();
    int result = set_function(port, func, mask);
    sim_leave();
    return result;
}

int MXC_GPIO_Config(const mxc_gpio_cfg_t *cfg) {
    if (cfg == nullptr || !valid_port(cfg->port)) {
        return E_BAD_PARAM;
    }
    sim_enter();
    mxc_gpio_regs_t *p = cfg->port;
    uint32_t m = cfg->mask;
    // An unknown function leaves the enable registers as they were; the pad, voltage and drive
    // settings below are still applied, and the error is returned at the end.
    int result = set_function(p, cfg->func, m);
    switch (cfg->pad) {
        case MXC_GPIO_PAD_NONE:
            p->padctrl0 = p->padctrl0 & ~m;
            p->padctrl1 = p->padctrl1 & ~m;
            break;
        case MXC_GPIO_PAD_PULL_UP:
        case MXC_GPIO_PAD_WEAK_PULL_UP:
            p->padctrl0 = p->padctrl0 | m;
            p->padctrl1 = p->padctrl1 & ~m;
            break;
        case MXC_GPIO_PAD_PULL_DOWN:
        case MXC_GPIO_PAD_WEAK_PULL_DOWN:
            p->padctrl0 = p->padctrl0 & ~m;
            p->padctrl1 = p->padctrl1 | m;
            break;
    }
    // Weak and strong pulls share the same padctrl bits; only ps tells them apart.
    bool strong = cfg->pad == MXC_GPIO_PAD_PULL_UP || cfg->pad == MXC_GPIO_PAD_PULL_DOWN;
    p->ps = strong ? (p->ps | m) : (p->ps & ~m);
    p->vssel = cfg->vssel == MXC_GPIO_VSSEL_VDDIOH ? (p->vssel | m) : (p->vssel & ~m);
    // The two low bits of drvstr are spread over ds0 and ds1: strength 2 clears ds0 and sets ds1.
    p->ds0 = (cfg->drvstr & 1) != 0 ? (p->ds0 | m) : (p->ds0 & ~m);
    p->ds1 = (cfg->drvstr & 2) != 0 ? (p->ds1 | m) : (p->ds1 & ~m);
    sim_leave();
    return result;
}

void MXC_GPIO_OutSet(mxc_gpio_regs_t *port, uint32_t mask) {
    sim_enter();
    port->out = port->out | mask;
    sim_leave();
}

// For an LED pin set up as an output this lights the LED; the sync in the outermost sim_leave logs
// the change before the call returns.
void MXC_GPIO_OutClr(mxc_gpio_regs_t *port, uint32_t mask) {
    sim_enter();
    port->out = port->out & ~mask;
    sim_leave();
}

// Gives the output register, not the pin level, so a bit can read 1 while its pin is an input.
uint32_t MXC_GPIO_OutGet(mxc_gpio_regs_t *port, uint32_t mask) {
    sim_enter();
    uint32_t v = port->out & mask;
    sim_leave();
    return v;
}

uint32_t MXC_GPIO_InGet(mxc_gpio_regs_t *port, uint32_t mask) {
    sim_enter();
    // The in register is computed only by a sync; without this one the result would miss register
    // writes made since the last platform call.
    sim_gpio_sync();
    uint32_t v = port->in & mask;
    sim_leave();
    return v;
}

int MXC_GPIO_SetVSSEL(mxc_gpio_regs_t *port, mxc_gpio_vssel_t vssel, uint32_t mask) {
    if (!valid_port(port)) {
        return E_BAD_PARAM;
    }
    sim_enter();
    port->vssel = vssel == MXC_GPIO_VSSEL_VDDIOH ? (port->vssel | mask) : (port->vssel & ~mask);
    sim_leave();
    return E_NO_ERROR;
}
