// The next-code configuration: the file that runs instead of the default
// list (set through supervisor.set_next_code_file) and when it stays. One
// outer-heap block holds the record and its two texts; it outlives the VM
// lifetimes until the run loop drops it.
#pragma once

#include <cstdint>

#define SUPERVISOR_NEXT_CODE_OPT_RELOAD_ON_SUCCESS (0x01)
#define SUPERVISOR_NEXT_CODE_OPT_RELOAD_ON_ERROR (0x02)
#define SUPERVISOR_NEXT_CODE_OPT_STICKY_ON_SUCCESS (0x04)
#define SUPERVISOR_NEXT_CODE_OPT_STICKY_ON_ERROR (0x08)
#define SUPERVISOR_NEXT_CODE_OPT_STICKY_ON_RELOAD (0x10)
#define SUPERVISOR_NEXT_CODE_OPT_NEWLY_SET (0x20)

struct supervisor_next_code_info_t {
    uint8_t options;
    const char *working_directory;  // may be null
    const char *filename;           // an absolute path, or "" for the default list
};
static_assert(sizeof(supervisor_next_code_info_t) == 12, "the record heads its outer-heap block");

extern supervisor_next_code_info_t *next_code_configuration;

// Frees the configuration (if any); a held one only once it is released.
void supervisor_next_code_clear();
// Keeps the present configuration's block (and so its file name) valid
// while its file runs, whatever the program sets meanwhile; release frees
// it then if it is no longer the configuration.
void supervisor_next_code_hold();
void supervisor_next_code_release();
// Replaces the configuration: a block for the record, filename and
// working_directory (null for none); NEWLY_SET is added to options. False
// when the outer heap has no room (nothing is set then).
[[nodiscard]] bool supervisor_next_code_set(uint8_t options, const char *filename, const char *working_directory);
