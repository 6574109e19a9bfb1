// The record of a digital input or output on the MAX32690.
#pragma once

#include "platform/gpio.h"
#include "py/obj.h"

struct mcu_pin_obj_t;

struct digitalio_digitalinout_obj_t {
    ox_obj_base_t base;
    const mcu_pin_obj_t *pin;  // null once deinitialised
    bool open_drain;
    mxc_gpio_vssel_t vssel;
};
