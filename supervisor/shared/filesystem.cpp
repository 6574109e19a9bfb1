// The board's file system: the FERNDRIVE volume in the internal flash.
#include "extmod/vfs_fat.h"
#include "py/oxhal.h"
#include "py/runtime.h"
#include "py/stream.h"

static fs_user_mount_t *ferndrive;

fs_user_mount_t *filesystem_ferndrive() { return ferndrive; }

void port_erase_filesystem() { ox_raise_OSError(OX_ENODEV); }

// Settings come with the settings file reader.
ox_obj_t common_hal_os_getenv(const char *key, ox_obj_t default_val) {
    (void)key;
    return default_val;
}
