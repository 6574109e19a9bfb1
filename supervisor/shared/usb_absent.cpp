// What the storage module and the run loop ask of the USB device while the
// board has none: no host is ever attached, so nobody holds or needs
// telling about the drive, and there is nothing to start or service.
#include "py/oxhal.h"
#include "supervisor/shared/usb.h"

bool port_usb_connected() { return false; }

void usb_msc_remount(fs_user_mount_t *vfs) { (void)vfs; }

void usb_msc_release_ferndrive_lock() {}

usb_identification_t *custom_usb_identification;

static bool usb_started;

void usb_init() { usb_started = true; }

bool usb_has_started() { return usb_started; }

void usb_set_defaults() {}

void usb_setup_with_vm() {}

void usb_background() {}
