// Settings from settings.toml on the drive: the keys the firmware reads
// (FERNDRIVE_HEAP_START_SIZE, FERNDRIVE_PYSTACK_SIZE,
// FERNDRIVE_SAFE_MODE_DELAY) and those programs read.
#pragma once

#include <cstdint>

enum settings_err_t {
    SETTINGS_OK = 0,
    SETTINGS_ERR_OPEN = 1,  // no volume or no file
    SETTINGS_ERR_UNICODE = 2,
    SETTINGS_ERR_LENGTH = 3,
    SETTINGS_ERR_NOT_FOUND = 4,
    SETTINGS_ERR_BAD_VALUE = 5,
};

[[nodiscard]] settings_err_t settings_get_int(const char *key, int32_t *value);
[[nodiscard]] settings_err_t settings_get_float(const char *key, float *value);
