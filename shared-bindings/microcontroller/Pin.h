// The Pin type and the argument checks every hardware binding uses. A pin
// is a constant record of the port (mcu_pin_obj_t, defined by the port's
// chip layer); the binding layer knows it only by address.
#pragma once

#include "py/obj.h"
#include "py/qstr.h"

struct mcu_pin_obj_t;
extern const ox_obj_type_t mcu_pin_type;

// obj as a pin (TypeError "%q must be of type %q, not %q" otherwise).
const mcu_pin_obj_t *validate_obj_is_pin(ox_obj_t obj, qstr arg_name);
// The same, and the pin must be free (ValueError "%q in use").
const mcu_pin_obj_t *validate_obj_is_free_pin(ox_obj_t obj, qstr arg_name);
// None gives null; otherwise validate_obj_is_free_pin.
const mcu_pin_obj_t *validate_obj_is_free_pin_or_none(ox_obj_t obj, qstr arg_name);
void assert_pin_free(const mcu_pin_obj_t *pin);
OX_NORETURN void raise_ValueError_invalid_pins();
// The board name of a pin: the first key of the board table whose value it
// is (so aliases print as the pin they name).
qstr mcu_pin_board_name(const mcu_pin_obj_t *pin);

// The chip layer.
[[nodiscard]] bool common_hal_mcu_pin_is_free(const mcu_pin_obj_t *pin);
void common_hal_mcu_pin_claim(const mcu_pin_obj_t *pin);
// Returns the pin to its default configuration and releases its claim.
void common_hal_reset_pin(const mcu_pin_obj_t *pin);
// At VM clean-up: every pin a program claimed is released (and reset).
void common_hal_mcu_reset_pins();
