// The Pin type (printing only: pins have no constructor, attributes or
// methods) and the pin checks of the hardware bindings.
#include "shared-bindings/microcontroller/Pin.h"

#include "py/argcheck.h"
#include "py/oxprint.h"
#include "py/runtime.h"
#include "shared-bindings/board/__init__.h"

qstr mcu_pin_board_name(const mcu_pin_obj_t *pin) {
    const ox_map_t *map = &board_module_globals.map;
    for (size_t i = 0; i < map->used; i++) {
        if (map->table[i].value == OX_OBJ_FROM_PTR(pin)) {
            return ox_obj_qstr_value(map->table[i].key);
        }
    }
    return OX_QSTR_Pin;
}

static void mcu_pin_print(const ox_print_t *print, ox_obj_t self, ox_print_kind_t kind) {
    (void)kind;
    ox_printf(print, "%q.%q", static_cast<qstr>(OX_QSTR_board),
              mcu_pin_board_name(static_cast<const mcu_pin_obj_t *>(OX_OBJ_TO_PTR(self))));
}

OX_DEFINE_CONST_OBJ_TYPE(mcu_pin_type, OX_QSTR_Pin, OX_TYPE_FLAG_NONE, print, mcu_pin_print);

const mcu_pin_obj_t *validate_obj_is_pin(ox_obj_t obj, qstr arg_name) {
    return static_cast<const mcu_pin_obj_t *>(OX_OBJ_TO_PTR(ox_arg_validate_type(obj, &mcu_pin_type, arg_name)));
}

void assert_pin_free(const mcu_pin_obj_t *pin) {
    if (pin != nullptr && !common_hal_mcu_pin_is_free(pin)) {
        ox_raise_ValueError_varg(OX_ERROR_TEXT("%q in use"), mcu_pin_board_name(pin));
    }
}

const mcu_pin_obj_t *validate_obj_is_free_pin(ox_obj_t obj, qstr arg_name) {
    const mcu_pin_obj_t *pin = validate_obj_is_pin(obj, arg_name);
    assert_pin_free(pin);
    return pin;
}

const mcu_pin_obj_t *validate_obj_is_free_pin_or_none(ox_obj_t obj, qstr arg_name) {
    if (obj == ox_const_none) {
        return nullptr;
    }
    return validate_obj_is_free_pin(obj, arg_name);
}

void raise_ValueError_invalid_pins() {
    ox_raise_ValueError_varg(OX_ERROR_TEXT("Invalid %q"), static_cast<qstr>(OX_QSTR_pins));
}
