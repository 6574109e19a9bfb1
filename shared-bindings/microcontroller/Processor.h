// The Processor type and its one object, microcontroller.cpu.
#pragma once

#include <cstdint>

#include "py/obj.h"

#define COMMON_HAL_MCU_PROCESSOR_UID_LENGTH (12)

struct mcu_processor_obj_t {
    ox_obj_base_t base;
};
extern const ox_obj_type_t mcu_processor_type;
extern const mcu_processor_obj_t common_hal_mcu_processor_obj;

// The chip layer. Temperature and voltage are NaN where the chip has no
// reading; the reset reason is an mcu_reset_reason_t number.
[[nodiscard]] uint32_t common_hal_mcu_processor_get_frequency();
[[nodiscard]] float common_hal_mcu_processor_get_temperature();
[[nodiscard]] float common_hal_mcu_processor_get_voltage();
void common_hal_mcu_processor_get_uid(uint8_t raw_id[COMMON_HAL_MCU_PROCESSOR_UID_LENGTH]);
[[nodiscard]] int common_hal_mcu_processor_get_reset_reason();
