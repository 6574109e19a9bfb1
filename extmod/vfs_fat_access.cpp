// Write access to a FAT volume shared between the USB host and Python:
// who may write, as the volume's flags say, and the locks that keep the two
// sides from writing at the same time.
#include "extmod/vfs_fat.h"

namespace {

// Masks out the other flags, such as the lock bit, so that the exact comparisons below see only
// these three.
constexpr uint16_t kAccessFlags = OX_BLOCKDEV_FLAG_USB_WRITABLE | OX_BLOCKDEV_FLAG_CONCURRENT_WRITE_PROTECTED |
                                  OX_BLOCKDEV_FLAG_IGNORE_WRITE_PROTECTION;

void set_flag(fs_user_mount_t *vfs, uint16_t flag, bool on) {
    if (on) {
        vfs->blockdev.flags |= flag;
    } else {
        vfs->blockdev.flags &= static_cast<uint16_t>(~flag);
    }
}

}  // namespace

// With the ignore flag set the combination can never equal U + C, so Python may write whatever the
// other two say. U alone leaves both sides able to write.
bool filesystem_is_writable_by_python(const fs_user_mount_t *vfs) {
    return (vfs->blockdev.flags & kAccessFlags) !=
           (OX_BLOCKDEV_FLAG_USB_WRITABLE | OX_BLOCKDEV_FLAG_CONCURRENT_WRITE_PROTECTED);
}

bool filesystem_is_writable_by_usb(const fs_user_mount_t *vfs) {
    return (vfs->blockdev.flags & kAccessFlags) != OX_BLOCKDEV_FLAG_CONCURRENT_WRITE_PROTECTED;
}

void filesystem_set_writable_by_usb(fs_user_mount_t *vfs, bool usb_writable) {
    set_flag(vfs, OX_BLOCKDEV_FLAG_USB_WRITABLE, usb_writable);
}

void filesystem_set_concurrent_write_protection(fs_user_mount_t *vfs, bool concurrent_write_protection) {
    set_flag(vfs, OX_BLOCKDEV_FLAG_CONCURRENT_WRITE_PROTECTED, concurrent_write_protection);
}

void filesystem_set_ignore_write_protection(fs_user_mount_t *vfs, bool ignore_write_protection) {
    set_flag(vfs, OX_BLOCKDEV_FLAG_IGNORE_WRITE_PROTECTION, ignore_write_protection);
}

bool filesystem_lock(fs_user_mount_t *vfs) {
    if (vfs->lock_count >= FILESYSTEM_LOCK_MAX) {
        return false;
    }
    // A set flag with a count of zero can only come from blockdev_lock; with a higher count it
    // belongs to Python's own files and another one may join.
    if (vfs->lock_count == 0 && (vfs->blockdev.flags & OX_BLOCKDEV_FLAG_LOCKED)) {
        return false;  // the USB side holds the drive
    }
    vfs->blockdev.flags |= OX_BLOCKDEV_FLAG_LOCKED;
    vfs->lock_count++;
    return true;
}

void filesystem_unlock(fs_user_mount_t *vfs) {
    // An extra unlock is ignored, so the count never goes below zero.
    if (vfs->lock_count <= 0) {
        return;
    }
    // Going from 2 to 1 keeps the drive locked; only the last file releases it.
    if (--vfs->lock_count == 0) {
        vfs->blockdev.flags &= static_cast<uint16_t>(~OX_BLOCKDEV_FLAG_LOCKED);
    }
}

// Leaves lock_count alone, which is how filesystem_lock recognises this side as the holder.
bool blockdev_lock(fs_user_mount_t *vfs) {
    if (vfs->blockdev.flags & OX_BLOCKDEV_FLAG_LOCKED) {
        return false;
    }
    vfs->blockdev.flags |= OX_BLOCKDEV_FLAG_LOCKED;
    return true;
}

// Clears the flag without looking at lock_count, so call it only after blockdev_lock succeeded;
// otherwise it would release a drive that Python files still hold.
void blockdev_unlock(fs_user_mount_t *vfs) { vfs->blockdev.flags &= static_cast<uint16_t>(~OX_BLOCKDEV_FLAG_LOCKED); }
