// The chip layer of digital inputs and outputs on the MAX32690: one pad in
// GPIO mode. An open-drain output drives low as an output and releases the
// line (to its external pull-up) as an input without pull.
#include "shared-bindings/digitalio/DigitalInOut.h"

#include "platform/errors.h"
#include "ports/analog/common-hal/microcontroller/Pin.h"
#include "ports/analog/peripherals/max32690/pins.h"
#include "shared-bindings/microcontroller/Pin.h"

// Carries out digital input and output calls on one pad by setting and reading its bit in the
// port's registers. The record holds just the pin, the voltage choice and the open-drain flag;
// direction, pull and level are worked out from the registers when asked for. Construction claims
// the pin and fills the record, and deinit releases the claim and nulls the pin. Calls that reach
// the registers dereference that pin, so they belong between the two. Both output paths end in
// set_value, which treats open drain and push-pull differently.
static mxc_gpio_regs_t *regs_of(const digitalio_digitalinout_obj_t *self) { return MXC_GPIO_GET_GPIO(self->pin->port); }

digitalinout_result_t common_hal_digitalio_digitalinout_construct(digitalio_digitalinout_obj_t *self,
                                                                  const mcu_pin_obj_t *pin) {
    // The claim accepts null, but regs_of dereferences the pin just below, so pin must not be null
    // here.
    common_hal_mcu_pin_claim(pin);
    self->pin = pin;
    self->open_drain = false;
    self->vssel = MXC_GPIO_VSSEL_VDDIOH;
    // The pad starts as an input without pull, so construction does not drive the line.
    mxc_gpio_cfg_t cfg = {regs_of(self), pin->mask, MXC_GPIO_FUNC_IN, MXC_GPIO_PAD_NONE, self->vssel,
                          MXC_GPIO_DRVSTR_0};
    (void)MXC_GPIO_Config(&cfg);
    return DIGITALINOUT_OK;
}

bool common_hal_digitalio_digitalinout_deinited(const digitalio_digitalinout_obj_t *self) {
    return self->pin == nullptr;
}

void common_hal_digitalio_digitalinout_deinit(digitalio_digitalinout_obj_t *self) {
    // A second deinit returns here, so it cannot reset a pad that has since been claimed by
    // another object.
    if (common_hal_digitalio_digitalinout_deinited(self)) {
        return;
    }
    // The reset also drops the claim and needs the pin, so it comes before the pointer is cleared.
    common_hal_reset_pin(self->pin);
    self->pin = nullptr;
}

digitalinout_result_t common_hal_digitalio_digitalinout_switch_to_input(digitalio_digitalinout_obj_t *self,
                                                                        digitalio_pull_t pull) {
    if (MXC_GPIO_RevA_SetAF(regs_of(self), MXC_GPIO_FUNC_IN, self->pin->mask) != E_NO_ERROR) {
        return DIGITALINOUT_PIN_BUSY;
    }
    return common_hal_digitalio_digitalinout_set_pull(self, pull);
}

digitalinout_result_t common_hal_digitalio_digitalinout_switch_to_output(digitalio_digitalinout_obj_t *self,
                                                                         bool value,
                                                                         digitalio_drive_mode_t drive_mode) {
    // Stored first, because set_value at the end picks its branch by this flag.
    self->open_drain = drive_mode == DRIVE_MODE_OPEN_DRAIN;
    if (!self->open_drain) {
        // The latch first, so that the pin never drives the old level.
        if (value) {
            MXC_GPIO_OutSet(regs_of(self), self->pin->mask);
        } else {
            MXC_GPIO_OutClr(regs_of(self), self->pin->mask);
        }
        (void)MXC_GPIO_RevA_SetAF(regs_of(self), MXC_GPIO_FUNC_OUT, self->pin->mask);
    }
    // For open drain this is the step that configures the pad; for push-pull it writes the same
    // level again.
    common_hal_digitalio_digitalinout_set_value(self, value);
    return DIGITALINOUT_OK;
}

digitalio_direction_t common_hal_digitalio_digitalinout_get_direction(const digitalio_digitalinout_obj_t *self) {
    // A released open-drain output looks like an input in the registers, so the flag answers
    // instead.
    if (self->open_drain) {
        return DIRECTION_OUTPUT;
    }
    const mxc_gpio_regs_t *r = regs_of(self);
    uint32_t m = self->pin->mask;
    // Both bits are needed: a pad after reset_pin_number has outen set but en0 clear, and counts
    // as an input.
    return (r->en0 & m) != 0 && (r->outen & m) != 0 ? DIRECTION_OUTPUT : DIRECTION_INPUT;
}

void common_hal_digitalio_digitalinout_set_value(digitalio_digitalinout_obj_t *self, bool value) {
    mxc_gpio_regs_t *r = regs_of(self);
    uint32_t m = self->pin->mask;
    (void)MXC_GPIO_SetVSSEL(r, self->vssel, m);
    if (self->open_drain) {
        if (value) {
            (void)MXC_GPIO_RevA_SetAF(r, MXC_GPIO_FUNC_IN, m);
            // With both pull bits clear, the external pull-up alone sets the released level.
            r->padctrl0 = r->padctrl0 & ~m;
            r->padctrl1 = r->padctrl1 & ~m;
        } else {
            (void)MXC_GPIO_RevA_SetAF(r, MXC_GPIO_FUNC_OUT, m);
            MXC_GPIO_OutClr(r, m);
        }
    } else if (common_hal_digitalio_digitalinout_get_direction(self) == DIRECTION_OUTPUT) {
        // A value given to an input is dropped, latch included.
        if (value) {
            MXC_GPIO_OutSet(r, m);
        } else {
            MXC_GPIO_OutClr(r, m);
        }
    }
}

bool common_hal_digitalio_digitalinout_get_value(const digitalio_digitalinout_obj_t *self) {
    mxc_gpio_regs_t *r = regs_of(self);
    uint32_t m = self->pin->mask;
    // A push-pull output reports its latch. Open drain reads the line instead, so a released
    // output that another device holds low gives false.
    if (!self->open_drain && common_hal_digitalio_digitalinout_get_direction(self) == DIRECTION_OUTPUT) {
        return MXC_GPIO_OutGet(r, m) != 0;
    }
    return MXC_GPIO_InGet(r, m) != 0;
}

digitalinout_result_t common_hal_digitalio_digitalinout_set_drive_mode(digitalio_digitalinout_obj_t *self,
                                                                       digitalio_drive_mode_t drive_mode) {
    // Read before the switch overwrites open_drain, since that flag decides between latch and line
    // level.
    bool value = common_hal_digitalio_digitalinout_get_value(self);
    return common_hal_digitalio_digitalinout_switch_to_output(self, value, drive_mode);
}

digitalio_drive_mode_t common_hal_digitalio_digitalinout_get_drive_mode(const digitalio_digitalinout_obj_t *self) {
    return self->open_drain ? DRIVE_MODE_OPEN_DRAIN : DRIVE_MODE_PUSH_PULL;
}

digitalinout_result_t common_hal_digitalio_digitalinout_set_pull(digitalio_digitalinout_obj_t *self,
                                                                 digitalio_pull_t pull) {
    mxc_gpio_regs_t *r = regs_of(self);
    uint32_t m = self->pin->mask;
    if ((r->en0 & m) == 0 || (r->outen & m) != 0) {
        return DIGITALINOUT_PIN_BUSY;  // not a GPIO input
    }
    switch (pull) {
        case PULL_UP:
            // Each case writes both registers, so a change from PULL_DOWN to PULL_UP leaves no
            // stale bit. For pad 5 the mask is 0x20: padctrl0 gains it and padctrl1 loses it.
            r->padctrl0 = r->padctrl0 | m;
            r->padctrl1 = r->padctrl1 & ~m;
            break;
        case PULL_DOWN:
            r->padctrl0 = r->padctrl0 & ~m;
            r->padctrl1 = r->padctrl1 | m;
            break;
        case PULL_NONE:
            r->padctrl0 = r->padctrl0 & ~m;
            r->padctrl1 = r->padctrl1 & ~m;
            break;
    }
    r->ps = r->ps & ~m;
    return DIGITALINOUT_OK;
}

digitalio_pull_t common_hal_digitalio_digitalinout_get_pull(const digitalio_digitalinout_obj_t *self) {
    const mxc_gpio_regs_t *r = regs_of(self);
    uint32_t m = self->pin->mask;
    bool up = (r->padctrl0 & m) != 0;
    bool down = (r->padctrl1 & m) != 0;
    // Neither bit or both bits set reads as PULL_NONE.
    if (up && !down) {
        return PULL_UP;
    }
    if (down && !up) {
        return PULL_DOWN;
    }
    return PULL_NONE;
}
