// The drive calls of lib/fat over the block-device record of a FAT volume
// (the drive handle is the volume record), its clock and its serial
// numbers. Only these five functions live here: unit tests and fuzz
// targets that bring drive calls of their own link without this file.
#include "extmod/vfs_fat.h"
#include "lib/fat/diskio.h"
#include "py/oxhal.h"
#include "py/stream.h"
#include "py/timeutils.h"

namespace {

// Valid because new_vfs stores the record itself as the FAT volume's drive handle.
fs_user_mount_t *volume(void *drv) { return static_cast<fs_user_mount_t *>(drv); }

// The answer of an ioctl as a number, when it is one.
bool int_answer(ox_obj_t answer, ox_int_t *value) {
    // False for a failed call, for None and for an integer too big for a small int; value is then
    // left untouched.
    if (answer == OX_OBJ_NULL || !ox_obj_is_small_int(answer)) {
        return false;
    }
    *value = ox_obj_small_int_value(answer);
    return true;
}

// Read from the flags at each call, so write protection follows the current owner of the drive.
DSTATUS status(fs_user_mount_t *vfs) { return filesystem_is_writable_by_python(vfs) ? 0 : STA_PROTECT; }

}  // namespace

DRESULT disk_read(void *drv, uint8_t *buff, uint32_t sector, unsigned count) {
    fs_user_mount_t *vfs = volume(drv);
    if (vfs == nullptr) {
        return RES_PARERR;
    }
    // Only success or failure passes through the FAT layer. An exception of a Python device waits
    // in the record until fat_vfs_check raises it.
    return ox_vfs_blockdev_read(&vfs->blockdev, sector, count, buff) == 0 ? RES_OK : RES_ERROR;
}

DRESULT disk_write(void *drv, const uint8_t *buff, uint32_t sector, unsigned count) {
    fs_user_mount_t *vfs = volume(drv);
    if (vfs == nullptr) {
        return RES_PARERR;
    }
    int ret = ox_vfs_blockdev_write(&vfs->blockdev, sector, count, buff);
    // A read-only device is kept apart from other write failures.
    return ret == 0 ? RES_OK : ret == -OX_EROFS ? RES_WRPRT : RES_ERROR;
}

DRESULT disk_ioctl(void *drv, uint8_t cmd, void *buff) {
    fs_user_mount_t *vfs = volume(drv);
    if (vfs == nullptr) {
        return RES_PARERR;
    }
    ox_int_t value = 0;
    switch (cmd) {
        case CTRL_SYNC: {
            ox_obj_t answer = ox_vfs_blockdev_ioctl(&vfs->blockdev, OX_BLOCKDEV_IOCTL_SYNC, 0);
            // An answer that is no number, such as None, counts as success; only a failed call or
            // a negative number is an error.
            return answer == OX_OBJ_NULL || (int_answer(answer, &value) && value < 0) ? RES_ERROR : RES_OK;
        }
        case GET_SECTOR_COUNT:
            // None is refused here, unlike for the sector size, because there is no default for a
            // drive's length.
            if (!int_answer(ox_vfs_blockdev_ioctl(&vfs->blockdev, OX_BLOCKDEV_IOCTL_BLOCK_COUNT, 0), &value) ||
                value < 0) {
                return RES_ERROR;
            }
            *static_cast<uint32_t *>(buff) = static_cast<uint32_t>(value);
            return RES_OK;
        case GET_SECTOR_SIZE: {
            ox_obj_t answer = ox_vfs_blockdev_ioctl(&vfs->blockdev, OX_BLOCKDEV_IOCTL_BLOCK_SIZE, 0);
            if (answer == OX_OBJ_NULL) {
                return RES_ERROR;
            }
            // A device that answers None gets the default size. Other answers must be 1 to 65535,
            // as the result is stored in 16 bits.
            if (answer == ox_const_none) {
                value = FAT_SECTOR_SIZE;
            } else if (!int_answer(answer, &value) || value <= 0 || value > 0xFFFF) {
                return RES_ERROR;
            }
            // Keeps the record's block size in step with what the FAT layer is told.
            vfs->blockdev.block_size = static_cast<size_t>(value);
            *static_cast<uint16_t *>(buff) = static_cast<uint16_t>(value);
            return RES_OK;
        }
        case GET_BLOCK_SIZE:
            *static_cast<uint32_t *>(buff) = 1;
            return RES_OK;
        case IOCTL_INIT: {
            ox_obj_t answer = ox_vfs_blockdev_ioctl(&vfs->blockdev, OX_BLOCKDEV_IOCTL_INIT, 0);
            // Here a positive number means failure, where sync takes a negative one. The failure
            // is reported in the status byte, while the call itself returns RES_OK.
            bool failed = answer == OX_OBJ_NULL || (int_answer(answer, &value) && value > 0);
            *static_cast<DSTATUS *>(buff) = failed ? DSTATUS(STA_NOINIT) : status(vfs);
            return RES_OK;
        }
        case IOCTL_STATUS:
            *static_cast<DSTATUS *>(buff) = status(vfs);
            return RES_OK;
        default:
            return RES_PARERR;
    }
}

uint32_t get_fattime(void) {
    uint32_t stamp = fat_vfs_time_override();
    // Zero means that no override is set, so the clock is used.
    if (stamp != 0) {
        return stamp;
    }
    timeutils_struct_time_t tm;
    common_hal_rtc_get_time(&tm);
    return fat_time_pack(tm.tm_year, tm.tm_mon, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
}

uint32_t make_volid(void) {
    uint8_t id[4];
    if (!common_hal_os_urandom(id, sizeof(id))) {
        // No random source: the clocks make the number differ between formats.
        uint64_t t = supervisor_ticks_ms64() ^ (uint64_t(get_fattime()) << 16);
        // Folds the upper half onto the lower: the shift by 16 put the stamp's date bits at 32 and
        // above, and a plain cast would cut them off.
        return static_cast<uint32_t>(t ^ (t >> 32));
    }
    // Each byte is widened before its shift, since id[3] << 24 as an int could run into the sign
    // bit.
    return uint32_t(id[0]) | uint32_t(id[1]) << 8 | uint32_t(id[2]) << 16 | uint32_t(id[3]) << 24;
}
