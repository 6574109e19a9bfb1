// Settings: until the drive exists there is no settings.toml, so every key
// is unanswered and each caller takes its default.
#include "supervisor/shared/settings.h"

settings_err_t settings_get_int(const char *key, int32_t *value) {
    (void)key;
    (void)value;
    return SETTINGS_ERR_OPEN;
}

settings_err_t settings_get_float(const char *key, float *value) {
    (void)key;
    (void)value;
    return SETTINGS_ERR_OPEN;
}
