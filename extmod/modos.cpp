// The os module: path operations, the current directory, settings values,
// random bytes and the system's name.
#include "extmod/vfs_os.h"

#include "extmod/vfs.h"
#include "py/objfun.h"
#include "py/objmodule.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/oxhal.h"
#include "py/runtime.h"

namespace {

// Gives Python its path operations, settings lookup, random bytes and system identity as thin
// wrappers over the common_hal_os functions, and keeps no state of its own. Apart from listdir,
// which hands over the path object itself, path arguments go through path_arg, so a path holding a
// zero byte raises ValueError before the underlying operation starts. Wrappers whose operation has
// no result return None. A function object is defined for each wrapper, and the globals table at
// the end binds those objects to their Python names.
const char *path_arg(ox_obj_t path) { return ox_vfs_path_str(path); }

// These names pair with the strings in os_uname by position, so both lists need the same order and
// length. The tuple takes its count from the strings: a sixth string without a sixth name would
// make that count larger than this array.
const qstr uname_fields[] = {OX_QSTR_sysname, OX_QSTR_nodename, OX_QSTR_release, OX_QSTR_version, OX_QSTR_machine};

ox_obj_t os_uname() {
    static const char *const values[] = {"max32690", "max32690", "11.0.0", "11.0.0-alpha.2 on 2026-10-21",
                                         "MAX32690 EvKit with max32690"};
    ox_obj_t items[OX_ARRAY_SIZE(values)];
    for (size_t i = 0; i < OX_ARRAY_SIZE(values); i++) {
        items[i] = ox_obj_new_str_from_cstr(values[i]);
    }
    // The items can be read by position or by name: item 0 is also sysname.
    return ox_obj_new_attrtuple(uname_fields, OX_ARRAY_SIZE(items), items);
}
OX_DEFINE_CONST_FUN_OBJ_0(os_uname_obj, os_uname);

ox_obj_t os_chdir(ox_obj_t path) {
    common_hal_os_chdir(path_arg(path));
    return ox_const_none;
}
OX_DEFINE_CONST_FUN_OBJ_1(os_chdir_obj, os_chdir);

ox_obj_t os_getcwd() { return common_hal_os_getcwd(); }
OX_DEFINE_CONST_FUN_OBJ_0(os_getcwd_obj, os_getcwd);

ox_obj_t os_listdir(size_t n_args, const ox_obj_t *args) {
    // Without an argument the current directory is listed. The bounds 0 and 1 in the definition
    // below leave no other count, so args[0] is read only when it exists.
    ox_obj_t path = n_args == 1 ? args[0] : common_hal_os_getcwd();
    return common_hal_os_listdir(path);
}
OX_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(os_listdir_obj, 0, 1, os_listdir);

ox_obj_t os_mkdir(ox_obj_t path) {
    common_hal_os_mkdir(path_arg(path));
    return ox_const_none;
}
OX_DEFINE_CONST_FUN_OBJ_1(os_mkdir_obj, os_mkdir);

ox_obj_t os_remove(ox_obj_t path) {
    common_hal_os_remove(path_arg(path));
    return ox_const_none;
}
OX_DEFINE_CONST_FUN_OBJ_1(os_remove_obj, os_remove);

ox_obj_t os_rename(ox_obj_t old_path, ox_obj_t new_path) {
    // Both paths are checked before the call starts, so a zero byte in either one raises
    // ValueError with nothing renamed.
    common_hal_os_rename(path_arg(old_path), path_arg(new_path));
    return ox_const_none;
}
OX_DEFINE_CONST_FUN_OBJ_2(os_rename_obj, os_rename);

ox_obj_t os_rmdir(ox_obj_t path) {
    common_hal_os_rmdir(path_arg(path));
    return ox_const_none;
}
OX_DEFINE_CONST_FUN_OBJ_1(os_rmdir_obj, os_rmdir);

ox_obj_t os_stat(ox_obj_t path) { return common_hal_os_stat(path_arg(path)); }
OX_DEFINE_CONST_FUN_OBJ_1(os_stat_obj, os_stat);

ox_obj_t os_statvfs(ox_obj_t path) { return common_hal_os_statvfs(path_arg(path)); }
OX_DEFINE_CONST_FUN_OBJ_1(os_statvfs_obj, os_statvfs);

ox_obj_t os_sync() {
    common_hal_os_sync();
    return ox_const_none;
}
OX_DEFINE_CONST_FUN_OBJ_0(os_sync_obj, os_sync);

ox_obj_t os_urandom(ox_obj_t size_in) {
    // The lower bound has to hold before the cast to size_t below, where -1 would become the
    // largest size_t value. Zero is allowed and asks for an empty result.
    ox_int_t size = ox_arg_validate_int_min(ox_obj_get_int(size_in), 0, OX_QSTR_size);
    ox_obj_t bytes = ox_obj_new_bytes_of_zeros(static_cast<size_t>(size));
    size_t len;
    // The random bytes go straight into the new object's own storage, without a second buffer.
    // Python treats bytes as immutable, so this write has to happen before the object is returned.
    byte *data = const_cast<byte *>(ox_obj_str_get_data_no_check(bytes, &len));
    // A false result means no random data was delivered; raising here keeps the zero-filled object
    // from being returned as if it were random.
    if (!common_hal_os_urandom(data, static_cast<uint32_t>(len))) {
        ox_raise_NotImplementedError(OX_ERROR_TEXT("No hardware random available"));
    }
    return bytes;
}
OX_DEFINE_CONST_FUN_OBJ_1(os_urandom_obj, os_urandom);

ox_obj_t os_utime(ox_obj_t path, ox_obj_t times) {
    common_hal_os_utime(path_arg(path), times);
    return ox_const_none;
}
OX_DEFINE_CONST_FUN_OBJ_2(os_utime_obj, os_utime);

ox_obj_t os_getenv(size_t n_args, const ox_obj_t *args) {
    const char *key = ox_obj_str_get_str(ox_arg_validate_type_string(args[0], OX_QSTR_key));
    // The second argument is the caller's default. With one argument None takes its place, so
    // getenv("A") and getenv("A", None) make the same call.
    return common_hal_os_getenv(key, n_args == 2 ? args[1] : ox_const_none);
}
OX_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(os_getenv_obj, 1, 2, os_getenv);

const ox_rom_map_elem_t os_module_globals_table[] = {
    {OX_ROM_QSTR(OX_QSTR___name__), OX_ROM_QSTR(OX_QSTR_os)},
    OX_MODULE_MEMBER(OX_QSTR_chdir, os_chdir_obj),
    OX_MODULE_MEMBER(OX_QSTR_getcwd, os_getcwd_obj),
    OX_MODULE_MEMBER(OX_QSTR_getenv, os_getenv_obj),
    OX_MODULE_MEMBER(OX_QSTR_listdir, os_listdir_obj),
    OX_MODULE_MEMBER(OX_QSTR_mkdir, os_mkdir_obj),
    OX_MODULE_MEMBER(OX_QSTR_remove, os_remove_obj),
    OX_MODULE_MEMBER(OX_QSTR_rename, os_rename_obj),
    OX_MODULE_MEMBER(OX_QSTR_rmdir, os_rmdir_obj),
    OX_MODULE_MEMBER(OX_QSTR_stat, os_stat_obj),
    OX_MODULE_MEMBER(OX_QSTR_statvfs, os_statvfs_obj),
    OX_MODULE_MEMBER(OX_QSTR_sync, os_sync_obj),
    OX_MODULE_MEMBER(OX_QSTR_uname, os_uname_obj),
    OX_MODULE_MEMBER(OX_QSTR_urandom, os_urandom_obj),
    OX_MODULE_MEMBER(OX_QSTR_utime, os_utime_obj),
};

}  // namespace

OX_DEFINE_CONST_MODULE(ox_module_os, os_module_globals_table);
