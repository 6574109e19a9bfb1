// The chip layer of pins: which pins are claimed (one word per port, a bit
// per pin) and the reset of a pad to its default configuration. A claim
// lasts until the pin is reset or the program's VM ends.
#include "shared-bindings/microcontroller/Pin.h"

#include "platform/gpio.h"
#include "ports/analog/peripherals/max32690/pins.h"

static uint32_t claimed_pins[NUM_GPIO_PORTS];

bool common_hal_mcu_pin_is_free(const mcu_pin_obj_t *pin) {
    return pin == nullptr || (claimed_pins[pin->port] & pin->mask) == 0;
}

void common_hal_mcu_pin_claim(const mcu_pin_obj_t *pin) {
    if (pin != nullptr) {
        claimed_pins[pin->port] |= pin->mask;
    }
}

// The pad back to its default: primary function, input buffer on, no pull,
// output enable set, no pin interrupt; its claim is released.
void reset_pin_number(uint8_t port, uint8_t pad) {
    if (port >= NUM_GPIO_PORTS || pad >= 32) {
        return;
    }
    uint32_t mask = 1u << pad;
    mxc_gpio_regs_t *regs = MXC_GPIO_GET_GPIO(port);
    regs->en0_clr = mask;
    regs->en1_clr = mask;
    regs->en2_clr = mask;
    regs->inen = regs->inen | mask;
    regs->padctrl0 = regs->padctrl0 & ~mask;
    regs->padctrl1 = regs->padctrl1 & ~mask;
    regs->outen_set = mask;
    regs->inten_clr = mask;
    claimed_pins[port] &= ~mask;
}

void common_hal_reset_pin(const mcu_pin_obj_t *pin) {
    if (pin != nullptr) {
        reset_pin_number(pin->port, static_cast<uint8_t>(mcu_pin_number(pin)));
    }
}

void common_hal_mcu_reset_pins() {
    for (unsigned port = 0; port < NUM_GPIO_PORTS; port++) {
        uint32_t claimed = claimed_pins[port];
        for (unsigned pad = 0; pad < 32; pad++) {
            if ((claimed & (1u << pad)) != 0) {
                reset_pin_number(static_cast<uint8_t>(port), static_cast<uint8_t>(pad));
            }
        }
        claimed_pins[port] = 0;
    }
}
