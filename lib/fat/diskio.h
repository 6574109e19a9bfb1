// What the FAT module needs from the world outside it: sector access to a
// drive, the drive's status, the clock for time stamps and a source of
// volume serial numbers. The module only declares these; the firmware's FAT
// binding defines them over its block devices (unit tests and the fuzz
// target define their own over memory).
#pragma once

#include <cstdint>

// Drive status bits.
typedef uint8_t DSTATUS;
#define STA_NOINIT 0x01   // the drive is not initialised
#define STA_NODISK 0x02   // no medium
#define STA_PROTECT 0x04  // the drive may not be written

// Results of the sector calls.
enum DRESULT {
    RES_OK = 0,
    RES_ERROR = 1,   // read or write failed
    RES_WRPRT = 2,   // write protected
    RES_NOTRDY = 3,  // not ready
    RES_PARERR = 4,  // bad argument or unknown command
};

// disk_ioctl commands.
#define CTRL_SYNC 0         // finish pending writes
#define GET_SECTOR_COUNT 1  // uint32_t: sectors on the drive
#define GET_SECTOR_SIZE 2   // uint16_t: bytes per sector (the module needs 512)
#define GET_BLOCK_SIZE 3    // uint32_t: erase block in sectors
#define CTRL_TRIM 4         // uint32_t[2]: sectors no longer in use
#define IOCTL_INIT 5        // DSTATUS: initialise the drive, report its status
#define IOCTL_STATUS 6      // DSTATUS: report the status without touching the drive

// Sector size of every drive the module mounts.
#define FAT_SECTOR_SIZE 512

// Reads or writes `count` whole sectors starting at `sector` of drive `drv`.
DRESULT disk_read(void *drv, uint8_t *buff, uint32_t sector, unsigned count);
DRESULT disk_write(void *drv, const uint8_t *buff, uint32_t sector, unsigned count);
DRESULT disk_ioctl(void *drv, uint8_t cmd, void *buff);

// The current time as a FAT time stamp (see fat_time_pack in fat.h).
uint32_t get_fattime(void);
// 32 bits for the serial number of a new volume.
uint32_t make_volid(void);

// Status through the ioctl interface: a drive that cannot answer counts as
// not initialised.
inline DSTATUS disk_initialize(void *drv) {
    DSTATUS st = 0;
    return disk_ioctl(drv, IOCTL_INIT, &st) == RES_OK ? st : DSTATUS(STA_NOINIT);
}
inline DSTATUS disk_status(void *drv) {
    DSTATUS st = 0;
    return disk_ioctl(drv, IOCTL_STATUS, &st) == RES_OK ? st : DSTATUS(STA_NOINIT);
}
