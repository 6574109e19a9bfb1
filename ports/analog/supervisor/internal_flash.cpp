// The MAX32690 port layer of the drive's flash: 256 blocks of 512 bytes in
// the last 8 pages (16 KiB each) of the internal flash, over the flash
// controller of the chip driver interface.
//
// A block write rewrites its whole page: the page is read into RAM, the
// blocks are changed there, the page is erased and programmed again. A
// reset (or a failing program) between that erase and that program would
// wipe the page's other 31 blocks, which hold files written long before,
// the FATs or a directory. So every rewrite first keeps the new page in a
// copy page, described by a record in a page of its own (the two pages
// just below the drive), and only then touches the drive's page:
//   1. erase the copy page and program it with the new page;
//   2. program the record (its page is erased): which page, and the CRC-32
//      of the copy;
//   3. erase the drive's page and program it from RAM;
//   4. erase the record page: the rewrite is done.
// A reset before step 2 leaves the drive's page as it was (no valid
// record); a reset after it leaves a record whose copy checks out, and the
// next start (supervisor_flash_init) finishes the rewrite from the copy.
// It does so only when the drive's page is as a cut rewrite leaves it
// (each byte erased or already the copy's): a page that was changed in
// another way since (the image written by a host tool while the board was
// off) is left as it is. A page whose new contents equal what it holds is
// not rewritten at all.
#include "supervisor/internal_flash.h"

#include <cstring>

#include "lib/inflate/checksum.h"
#include "platform/flc.h"
#include "py/oxhal.h"

namespace {

constexpr uint32_t kStart = FERNDRIVE_INTERNAL_FLASH_FILESYSTEM_START_ADDR;
constexpr uint32_t kSize = FERNDRIVE_INTERNAL_FLASH_FILESYSTEM_SIZE;
constexpr uint32_t kBlockCount = kSize / FILESYSTEM_BLOCK_SIZE;
constexpr uint32_t kPageSize = MXC_FLASH_PAGE_SIZE;
constexpr uint32_t kBlocksPerPage = kPageSize / FILESYSTEM_BLOCK_SIZE;
constexpr uint32_t kCopyAddr = kStart - 2 * kPageSize;
constexpr uint32_t kRecordAddr = kStart - kPageSize;
constexpr uint32_t kRecordMagic = 0x46524e43u;  // "FRNC"
static_assert(kSize % kPageSize == 0 && kStart % kPageSize == 0);
static_assert(kCopyAddr >= MXC_FLASH_MEM_BASE);

// The record of a rewrite in progress, one 128-bit programming line.
struct copy_record_t {
    uint32_t magic;
    uint32_t page_addr;  // the drive page the copy belongs to
    uint32_t crc;        // CRC-32 of the copy page
    uint32_t check;      // ~(magic ^ page_addr ^ crc): the record was programmed whole
};
static_assert(sizeof(copy_record_t) == 16, "one programming line");

// The page being rewritten.
uint8_t page_buffer[MXC_FLASH_PAGE_SIZE];

[[noreturn]] void flash_failed() {
    MXC_FLC_Lock();
    MXC_ICC_Enable();
    reset_into_safe_mode(SAFE_MODE_FLASH_WRITE_FAIL);
}

void check(int result) {
    if (result != 0) {
        flash_failed();
    }
}

// Erase and program run with interrupts masked: nothing may run code from
// the flash meanwhile.
void erase_page(uint32_t addr) {
    common_hal_mcu_disable_interrupts();
    int result = MXC_FLC_PageErase(addr);
    common_hal_mcu_enable_interrupts();
    check(result);
}

void program(uint32_t addr, const void *data, uint32_t len) {
    common_hal_mcu_disable_interrupts();
    int result = MXC_FLC_Write(addr, len, data);
    common_hal_mcu_enable_interrupts();
    check(result);
}

// The CRC-32 of a page of flash, read in blocks.
bool page_crc(uint32_t addr, uint32_t *crc) {
    uint8_t chunk[FILESYSTEM_BLOCK_SIZE];
    uint32_t c = 0;
    for (uint32_t at = 0; at < kPageSize; at += sizeof(chunk)) {
        if (MXC_FLC_Read(addr + at, chunk, sizeof(chunk)) != 0) {
            return false;
        }
        c = inflate_crc32(c, chunk, sizeof(chunk));
    }
    *crc = c;
    return true;
}

// Whether the flash page at addr holds exactly data.
bool page_equals(uint32_t addr, const uint8_t *data) {
    uint8_t chunk[FILESYSTEM_BLOCK_SIZE];
    for (uint32_t at = 0; at < kPageSize; at += sizeof(chunk)) {
        if (MXC_FLC_Read(addr + at, chunk, sizeof(chunk)) != 0 || memcmp(chunk, data + at, sizeof(chunk)) != 0) {
            return false;
        }
    }
    return true;
}

// Whether the record line reads erased (a record can be programmed there).
bool record_erased() {
    uint8_t line[sizeof(copy_record_t)];
    if (MXC_FLC_Read(kRecordAddr, line, sizeof(line)) != 0) {
        return false;
    }
    for (uint8_t b : line) {
        if (b != 0xFF) {
            return false;
        }
    }
    return true;
}

// Writes page_buffer to the drive page at page_addr through the copy.
void rewrite_page(uint32_t page_addr) {
    if (page_equals(page_addr, page_buffer)) {
        return;
    }
    MXC_ICC_Disable();
    if (!record_erased()) {
        erase_page(kRecordAddr);  // left by a cut during the last step 4
    }
    erase_page(kCopyAddr);
    program(kCopyAddr, page_buffer, kPageSize);
    copy_record_t record = {kRecordMagic, page_addr, inflate_crc32(0, page_buffer, kPageSize), 0};
    record.check = ~(record.magic ^ record.page_addr ^ record.crc);
    program(kRecordAddr, &record, sizeof(record));
    erase_page(page_addr);
    program(page_addr, page_buffer, kPageSize);
    erase_page(kRecordAddr);
    MXC_ICC_Enable();
}

// Whether the drive page at addr is as a rewrite to data cut short leaves
// it: every byte still erased or already programmed to data's.
bool page_is_torn_copy_of(uint32_t addr, const uint8_t *data) {
    uint8_t chunk[FILESYSTEM_BLOCK_SIZE];
    for (uint32_t at = 0; at < kPageSize; at += sizeof(chunk)) {
        if (MXC_FLC_Read(addr + at, chunk, sizeof(chunk)) != 0) {
            return false;
        }
        for (uint32_t i = 0; i < sizeof(chunk); i++) {
            if (chunk[i] != 0xFF && chunk[i] != data[at + i]) {
                return false;
            }
        }
    }
    return true;
}

}  // namespace

// Every mount asks (the check costs one record read and one page CRC).
void supervisor_flash_init() {
    copy_record_t record;
    if (MXC_FLC_Read(kRecordAddr, &record, sizeof(record)) != 0 || record.magic != kRecordMagic ||
        record.check != ~(record.magic ^ record.page_addr ^ record.crc) || record.page_addr < kStart ||
        record.page_addr - kStart >= kSize || (record.page_addr - kStart) % kPageSize != 0) {
        return;  // no rewrite was under way, or it had not reached its record
    }
    uint32_t crc;
    if (!page_crc(kCopyAddr, &crc) || crc != record.crc || MXC_FLC_Read(kCopyAddr, page_buffer, kPageSize) != 0) {
        return;  // cut while the record was programmed over a copy in the making
    }
    MXC_ICC_Disable();
    if (!page_equals(record.page_addr, page_buffer) && page_is_torn_copy_of(record.page_addr, page_buffer)) {
        erase_page(record.page_addr);
        program(record.page_addr, page_buffer, kPageSize);
    }
    erase_page(kRecordAddr);
    MXC_ICC_Enable();
    port_internal_flash_flush();
}

uint32_t supervisor_flash_get_block_size() { return FILESYSTEM_BLOCK_SIZE; }

uint32_t supervisor_flash_get_block_count() { return kBlockCount; }

uint32_t supervisor_flash_read_blocks(uint8_t *dest, uint32_t block, uint32_t num_blocks) {
    // The whole range must lie on the drive: a boot sector written by a
    // host may claim more blocks than there are.
    if (block >= kBlockCount || num_blocks > kBlockCount - block) {
        return 1;
    }
    uint32_t addr = kStart + block * FILESYSTEM_BLOCK_SIZE;
    if (MXC_FLC_Read(addr, dest, num_blocks * FILESYSTEM_BLOCK_SIZE) != 0) {
        return 2;
    }
    return 0;
}

uint32_t supervisor_flash_write_blocks(const uint8_t *src, uint32_t block_num, uint32_t num_blocks) {
    // A range past the end writes nothing at all, rather than its start.
    if (block_num >= kBlockCount || num_blocks > kBlockCount - block_num) {
        return 1;
    }
    while (num_blocks > 0) {
        uint32_t addr = kStart + block_num * FILESYSTEM_BLOCK_SIZE;
        uint32_t page_addr = addr - (addr - MXC_FLASH_MEM_BASE) % kPageSize;
        uint32_t offset = addr - page_addr;
        uint32_t n = kBlocksPerPage - offset / FILESYSTEM_BLOCK_SIZE;
        if (n > num_blocks) {
            n = num_blocks;
        }
        if (MXC_FLC_Read(page_addr, page_buffer, kPageSize) != 0) {
            flash_failed();
        }
        memcpy(page_buffer + offset, src, n * FILESYSTEM_BLOCK_SIZE);
        rewrite_page(page_addr);
        block_num += n;
        src += n * FILESYSTEM_BLOCK_SIZE;
        num_blocks -= n;
    }
    return 0;
}

void port_internal_flash_flush() {
    MXC_ICC_Flush();
    // One read in each of the first two pages refills the cache lines.
    uint32_t word;
    (void)MXC_FLC_Read(MXC_FLASH_MEM_BASE, &word, sizeof(word));
    (void)MXC_FLC_Read(MXC_FLASH_MEM_BASE + kPageSize, &word, sizeof(word));
}
