// The next-code configuration (see next_code.h).
#include "supervisor/shared/next_code.h"

#include <cstring>

#include "py/oxhal.h"

supervisor_next_code_info_t *next_code_configuration;
// The block whose file runs now (its name is the running file's name): a
// program that replaces or clears the configuration meanwhile leaves it to
// the end of the run.
static supervisor_next_code_info_t *held_configuration;

void supervisor_next_code_clear() {
    if (next_code_configuration != nullptr) {
        if (next_code_configuration != held_configuration) {
            port_free(next_code_configuration);
        }
        next_code_configuration = nullptr;
    }
}

void supervisor_next_code_hold() { held_configuration = next_code_configuration; }

void supervisor_next_code_release() {
    if (held_configuration != nullptr && held_configuration != next_code_configuration) {
        port_free(held_configuration);
    }
    held_configuration = nullptr;
}

bool supervisor_next_code_set(uint8_t options, const char *filename, const char *working_directory) {
    supervisor_next_code_clear();
    size_t name_len = strlen(filename) + 1;
    size_t dir_len = working_directory != nullptr ? strlen(working_directory) + 1 : 0;
    auto *info = static_cast<supervisor_next_code_info_t *>(
        port_malloc(sizeof(supervisor_next_code_info_t) + name_len + dir_len, false));
    if (info == nullptr) {
        return false;
    }
    char *text = reinterpret_cast<char *>(info + 1);
    memcpy(text, filename, name_len);
    info->filename = text;
    info->working_directory = nullptr;
    if (working_directory != nullptr) {
        memcpy(text + name_len, working_directory, dir_len);
        info->working_directory = text + name_len;
    }
    info->options = static_cast<uint8_t>(options | SUPERVISOR_NEXT_CODE_OPT_NEWLY_SET);
    next_code_configuration = info;
    return true;
}
