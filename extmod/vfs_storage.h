// The storage module and what it does: mounting and unmounting FAT
// volumes, the switch of a volume's write access between Python and the
// USB host, and the USB drive's on/off state. What only the port knows
// (its own drive, its USB host, how it erases and restarts) it asks
// through py/oxhal.h.
#pragma once

#include "py/obj.h"
#include "py/objmodule.h"

extern const ox_obj_module_t ox_module_storage;

// Whether the built-in drive is offered to the USB host (true before every
// boot.py, which may turn it off).
[[nodiscard]] bool storage_usb_enabled();
void storage_usb_set_defaults();

void common_hal_storage_mount(ox_obj_t vfs_obj, const char *mount_path, bool readonly);
void common_hal_storage_umount_path(const char *mount_path);
void common_hal_storage_umount_object(ox_obj_t vfs_obj);
ox_obj_t common_hal_storage_getmount(const char *mount_path);
void common_hal_storage_remount(const char *mount_path, bool readonly, bool disable_concurrent_write_protection);
// disable_usb_drive (only before USB has started) and its unsafe form (at
// any time); enable_usb_drive (only before USB has started).
void common_hal_storage_disable_usb_drive(bool unsafe);
void common_hal_storage_enable_usb_drive();
[[noreturn]] void common_hal_storage_erase_filesystem(bool extended);
