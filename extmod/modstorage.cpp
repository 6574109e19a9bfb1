// The storage module: mounting FAT volumes, switching a volume's write
// access between Python and the USB host, turning the USB drive on and off
// and erasing the built-in drive.
#include "extmod/vfs_storage.h"

#include "extmod/vfs.h"
#include "extmod/vfs_fat.h"
#include "py/argcheck.h"
#include "py/objfun.h"
#include "py/objstr.h"
#include "py/runtime.h"

namespace {

// Turns Python calls on the storage module into common_hal_storage calls, which do the mounting,
// remounting and USB drive switching. Functions with several arguments parse them against a static
// table first, then check types and path text, and only then call down, so a bad argument raises
// before any volume is touched. Volumes are named by mount point, except that umount also takes
// the file-system object. Nothing is stored here: the wrappers hold no state between calls, and
// the globals table at the end makes them visible to Python.
ox_obj_t storage_mount(size_t n_args, const ox_obj_t *pos_args, ox_map_t *kw_args) {
    // The enumerators index args, so their order must match the rows of allowed_args: ARG_readonly
    // is 2, the third row. A new argument needs the same position in both.
    enum { ARG_filesystem, ARG_mount_path, ARG_readonly };
    static const ox_arg_t allowed_args[] = {
        {OX_QSTR_filesystem, OX_ARG_OBJ | OX_ARG_REQUIRED, {.u_rom_obj = OX_ROM_NONE}},
        {OX_QSTR_mount_path, OX_ARG_OBJ | OX_ARG_REQUIRED, {.u_rom_obj = OX_ROM_NONE}},
        {OX_QSTR_readonly, OX_ARG_BOOL | OX_ARG_KW_ONLY, {.u_bool = false}},
    };
    ox_arg_val_t args[OX_ARRAY_SIZE(allowed_args)];
    ox_arg_parse_all(n_args, pos_args, kw_args, OX_ARRAY_SIZE(allowed_args), allowed_args, args);
    ox_obj_t vfs = args[ARG_filesystem].u_obj;
    // The comparison is exact, so an instance of a subclass of VfsFat is refused too.
    if (!ox_obj_is_exact_type(vfs, &ox_fat_vfs_type)) {
        ox_raise_TypeError(OX_ERROR_TEXT("filesystem must be a VfsFat"));
    }
    // The checks run from the inside out: the argument must be a string, then its text must hold
    // no zero byte.
    const char *path = ox_vfs_path_str(ox_arg_validate_type_string(args[ARG_mount_path].u_obj, OX_QSTR_mount_path));
    common_hal_storage_mount(vfs, path, args[ARG_readonly].u_bool);
    return ox_const_none;
}
OX_DEFINE_CONST_FUN_OBJ_KW(storage_mount_obj, 0, storage_mount);

ox_obj_t storage_umount(ox_obj_t mount) {
    // A string is taken as a mount point and anything else as the mounted object itself, so
    // umount("/sd") and umount(vfs) take different routes. The object is passed on without a type
    // check at this level.
    if (ox_obj_is_str(mount)) {
        common_hal_storage_umount_path(ox_vfs_path_str(mount));
    } else {
        common_hal_storage_umount_object(mount);
    }
    return ox_const_none;
}
OX_DEFINE_CONST_FUN_OBJ_1(storage_umount_obj, storage_umount);

ox_obj_t storage_remount(size_t n_args, const ox_obj_t *pos_args, ox_map_t *kw_args) {
    // The last argument is keyword-only in the table below, so a third positional value cannot set
    // it; callers have to write its name.
    enum { ARG_mount_path, ARG_readonly, ARG_disable_concurrent_write_protection };
    static const ox_arg_t allowed_args[] = {
        {OX_QSTR_mount_path, OX_ARG_OBJ | OX_ARG_REQUIRED, {.u_rom_obj = OX_ROM_NONE}},
        {OX_QSTR_readonly, OX_ARG_BOOL, {.u_bool = false}},
        {OX_QSTR_disable_concurrent_write_protection, OX_ARG_BOOL | OX_ARG_KW_ONLY, {.u_bool = false}},
    };
    ox_arg_val_t args[OX_ARRAY_SIZE(allowed_args)];
    ox_arg_parse_all(n_args, pos_args, kw_args, OX_ARRAY_SIZE(allowed_args), allowed_args, args);
    const char *path = ox_vfs_path_str(ox_arg_validate_type_string(args[ARG_mount_path].u_obj, OX_QSTR_mount_path));
    // Omitted flags arrive as false: remount("/sd") passes false, false and so asks for a writable
    // volume with the protection left on, while remount("/sd", True) passes true, false.
    common_hal_storage_remount(path, args[ARG_readonly].u_bool, args[ARG_disable_concurrent_write_protection].u_bool);
    return ox_const_none;
}
OX_DEFINE_CONST_FUN_OBJ_KW(storage_remount_obj, 0, storage_remount);

ox_obj_t storage_getmount(ox_obj_t mount_path) {
    // The result is handed back as it comes. The path gets the same two checks as in mount and
    // remount, string type first and zero bytes second.
    return common_hal_storage_getmount(ox_vfs_path_str(ox_arg_validate_type_string(mount_path, OX_QSTR_mount_path)));
}
OX_DEFINE_CONST_FUN_OBJ_1(storage_getmount_obj, storage_getmount);

ox_obj_t storage_erase_filesystem(size_t n_args, const ox_obj_t *pos_args, ox_map_t *kw_args) {
    enum { ARG_extended };
    static const ox_arg_t allowed_args[] = {
        {OX_QSTR_extended, OX_ARG_OBJ, {.u_rom_obj = OX_ROM_NONE}},
    };
    ox_arg_val_t args[OX_ARRAY_SIZE(allowed_args)];
    ox_arg_parse_all(n_args, pos_args, kw_args, OX_ARRAY_SIZE(allowed_args), allowed_args, args);
    common_hal_storage_erase_filesystem(ox_obj_is_true(args[ARG_extended].u_obj));
}
OX_DEFINE_CONST_FUN_OBJ_KW(storage_erase_filesystem_obj, 0, storage_erase_filesystem);

ox_obj_t storage_disable_usb_drive() {
    // The flag is the only difference from storage_unsafe_disable_usb_drive, which passes true to
    // the same function. Keep the two wrappers in step when that function's parameters change.
    common_hal_storage_disable_usb_drive(false);
    return ox_const_none;
}
OX_DEFINE_CONST_FUN_OBJ_0(storage_disable_usb_drive_obj, storage_disable_usb_drive);

ox_obj_t storage_unsafe_disable_usb_drive() {
    common_hal_storage_disable_usb_drive(true);
    return ox_const_none;
}
OX_DEFINE_CONST_FUN_OBJ_0(storage_unsafe_disable_usb_drive_obj, storage_unsafe_disable_usb_drive);

ox_obj_t storage_enable_usb_drive() {
    common_hal_storage_enable_usb_drive();
    return ox_const_none;
}
OX_DEFINE_CONST_FUN_OBJ_0(storage_enable_usb_drive_obj, storage_enable_usb_drive);

ox_obj_t storage_map_file(size_t n_args, const ox_obj_t *args) {
    (void)n_args;
    (void)args;
    ox_raise_NotImplementedError(nullptr);
}
OX_DEFINE_CONST_FUN_OBJ_VAR(storage_map_file_obj, 0, storage_map_file);

// Besides the functions, the table exposes the VfsFat type. It is the same type object that
// storage_mount compares against, so scripts can name the type that mount accepts.
const ox_rom_map_elem_t storage_module_globals_table[] = {
    {OX_ROM_QSTR(OX_QSTR___name__), OX_ROM_QSTR(OX_QSTR_storage)},
    OX_MODULE_MEMBER(OX_QSTR_mount, storage_mount_obj),
    OX_MODULE_MEMBER(OX_QSTR_umount, storage_umount_obj),
    OX_MODULE_MEMBER(OX_QSTR_remount, storage_remount_obj),
    OX_MODULE_MEMBER(OX_QSTR_getmount, storage_getmount_obj),
    OX_MODULE_MEMBER(OX_QSTR_erase_filesystem, storage_erase_filesystem_obj),
    OX_MODULE_MEMBER(OX_QSTR_disable_usb_drive, storage_disable_usb_drive_obj),
    OX_MODULE_MEMBER(OX_QSTR_enable_usb_drive, storage_enable_usb_drive_obj),
    OX_MODULE_MEMBER(OX_QSTR_unsafe_disable_usb_drive, storage_unsafe_disable_usb_drive_obj),
    OX_MODULE_MEMBER(OX_QSTR_map_file, storage_map_file_obj),
    OX_MODULE_MEMBER(OX_QSTR_VfsFat, ox_fat_vfs_type),
};

}  // namespace

// The module object is defined outside the anonymous namespace because names inside it are local
// to this source file, as the table is.
OX_DEFINE_CONST_MODULE(ox_module_storage, storage_module_globals_table);
