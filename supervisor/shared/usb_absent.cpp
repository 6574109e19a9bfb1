// What the storage module asks of the USB device while the board has none:
// no host is ever attached, so nobody holds or needs telling about the
// drive.
#include "py/oxhal.h"

bool port_usb_connected() { return false; }

void usb_msc_remount(fs_user_mount_t *vfs) { (void)vfs; }

void usb_msc_release_ferndrive_lock() {}
