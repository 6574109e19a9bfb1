// The os module and its path operations: paths made absolute against the
// current directory and passed to the file-system objects of the VFS
// mounts. The module is the core's, so the bare VM has it over its drive
// too; what only the port knows (settings, random bytes) it asks through
// py/oxhal.h.
#pragma once

#include "py/obj.h"
#include "py/objmodule.h"

extern const ox_obj_module_t ox_module_os;

// path made absolute against the current directory (a missing one counts
// as "/") and normalised: "" and "." components dropped, ".." taking away
// the component before it. A new heap string; MemoryError when there is no
// room.
const char *common_hal_os_path_abspath(const char *path);

void common_hal_os_chdir(const char *path);
ox_obj_t common_hal_os_getcwd();
// The names in the directory path (a str, or bytes for bytes names).
ox_obj_t common_hal_os_listdir(ox_obj_t path);
void common_hal_os_mkdir(const char *path);
void common_hal_os_remove(const char *path);
void common_hal_os_rename(const char *old_path, const char *new_path);
void common_hal_os_rmdir(const char *path);
ox_obj_t common_hal_os_stat(const char *path);
ox_obj_t common_hal_os_statvfs(const char *path);
void common_hal_os_sync();
void common_hal_os_utime(const char *path, ox_obj_t times);
