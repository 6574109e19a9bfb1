// The chip layer of digital inputs and outputs (the Python binding, the
// digitalio module, builds on it). The record is the port's.
#pragma once

#include "common-hal/digitalio/DigitalInOut.h"

enum digitalio_direction_t { DIRECTION_INPUT = 0, DIRECTION_OUTPUT = 1 };
enum digitalio_pull_t { PULL_NONE = 0, PULL_UP = 1, PULL_DOWN = 2 };
enum digitalio_drive_mode_t { DRIVE_MODE_PUSH_PULL = 0, DRIVE_MODE_OPEN_DRAIN = 1 };
enum digitalinout_result_t { DIGITALINOUT_OK = 0, DIGITALINOUT_PIN_BUSY = 1, DIGITALINOUT_INVALID_DRIVE_MODE = 2 };

[[nodiscard]] digitalinout_result_t common_hal_digitalio_digitalinout_construct(digitalio_digitalinout_obj_t *self,
                                                                              const mcu_pin_obj_t *pin);
void common_hal_digitalio_digitalinout_deinit(digitalio_digitalinout_obj_t *self);
[[nodiscard]] bool common_hal_digitalio_digitalinout_deinited(const digitalio_digitalinout_obj_t *self);
[[nodiscard]] digitalinout_result_t common_hal_digitalio_digitalinout_switch_to_input(
    digitalio_digitalinout_obj_t *self, digitalio_pull_t pull);
[[nodiscard]] digitalinout_result_t common_hal_digitalio_digitalinout_switch_to_output(
    digitalio_digitalinout_obj_t *self, bool value, digitalio_drive_mode_t drive_mode);
[[nodiscard]] digitalio_direction_t common_hal_digitalio_digitalinout_get_direction(
    const digitalio_digitalinout_obj_t *self);
void common_hal_digitalio_digitalinout_set_value(digitalio_digitalinout_obj_t *self, bool value);
[[nodiscard]] bool common_hal_digitalio_digitalinout_get_value(const digitalio_digitalinout_obj_t *self);
[[nodiscard]] digitalinout_result_t common_hal_digitalio_digitalinout_set_drive_mode(
    digitalio_digitalinout_obj_t *self, digitalio_drive_mode_t drive_mode);
[[nodiscard]] digitalio_drive_mode_t common_hal_digitalio_digitalinout_get_drive_mode(
    const digitalio_digitalinout_obj_t *self);
[[nodiscard]] digitalinout_result_t common_hal_digitalio_digitalinout_set_pull(digitalio_digitalinout_obj_t *self,
                                                                             digitalio_pull_t pull);
[[nodiscard]] digitalio_pull_t common_hal_digitalio_digitalinout_get_pull(const digitalio_digitalinout_obj_t *self);
