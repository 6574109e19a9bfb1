// The pins of the MAX32690: one constant record per pad (ports 0 to 2 with
// 32 pins, port 3 with 10, port 4 with 2), compared by identity.
#pragma once

#include <cstdint>

#include "platform/gpio.h"
#include "py/obj.h"

struct mcu_pin_obj_t {
    ox_obj_base_t base;
    uint8_t port;
    uint32_t mask;  // exactly one bit: 1 << (pin number within the port)
    mxc_gpio_vssel_t level;
};

#define NUM_GPIO_PORTS (5)
#define MCU_PIN_COUNT (108)

// All pins, port by port.
extern const mcu_pin_obj_t mcu_pin_list[MCU_PIN_COUNT];

// The pin number within its port.
[[nodiscard]] unsigned mcu_pin_number(const mcu_pin_obj_t *pin);
