// The drive services of a port without a board (py/oxhal.h): the bare VM's
// drive, when the program has mounted one, is Python's alone, as no USB host
// is ever attached; a reset ends the program, so erasing the drive formats
// it afresh and ends the program. The host port uses them, and so does the
// bare VM's port on the emulated Cortex-M4 (ports/mps2/).
#include <cstdio>
#include <cstdlib>

#include "extmod/vfs_fat.h"
#include "lib/fat/diskio.h"
#include "ports/host/host.h"
#include "py/oxhal.h"
#include "py/runtime.h"
#include "py/stream.h"

static fs_user_mount_t *host_drive;

void host_set_drive(fs_user_mount_t *vfs) { host_drive = vfs; }

fs_user_mount_t *filesystem_ferndrive() { return host_drive; }

bool port_usb_connected() { return false; }

void usb_msc_remount(fs_user_mount_t *vfs) { (void)vfs; }

void usb_msc_release_ferndrive_lock() {}

void port_erase_filesystem() {
    if (host_drive == nullptr) {
        ox_raise_OSError(OX_ENODEV);
    }
    FRESULT res = fat_vfs_make_default_drive(host_drive);
    if (res != FR_OK) {
        ox_raise_OSError(fat_vfs_errno(res));
    }
    (void)disk_ioctl(host_drive, CTRL_SYNC, nullptr);
    fflush(stdout);
    exit(0);
}
