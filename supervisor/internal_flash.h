// The port layer of the internal flash that holds the drive: 256 blocks of
// 512 bytes (raw block numbers 0-255, no boot record), written through to
// the flash at once. Each board port implements it
// (ports/analog/supervisor/internal_flash.cpp for the MAX32690); the
// supervisor's block device (supervisor/shared/flash.h) builds on it.
#pragma once

#include <cstdint>

// Where the drive lives: the last 8 pages of the flash.
#define FERNDRIVE_INTERNAL_FLASH_FILESYSTEM_START_ADDR (0x102E0000u)
#define FERNDRIVE_INTERNAL_FLASH_FILESYSTEM_SIZE (128u * 1024u)
#define FILESYSTEM_BLOCK_SIZE (512u)

// Finishes a page rewrite that a reset cut short (see the port's file);
// nothing else to do. Safe to call again.
void supervisor_flash_init();
[[nodiscard]] uint32_t supervisor_flash_get_block_size();
[[nodiscard]] uint32_t supervisor_flash_get_block_count();
// 0 ok; 1 when any block of the range lies past the last one (nothing is
// read); 2 when the flash cannot be read there.
[[nodiscard]] uint32_t supervisor_flash_read_blocks(uint8_t *dest, uint32_t block, uint32_t num_blocks);
// 0 ok; 1 when any block of the range lies past the last one (nothing is
// written). A failed erase or program locks the flash controller and
// resets into safe mode SAFE_MODE_FLASH_WRITE_FAIL: it does not return.
[[nodiscard]] uint32_t supervisor_flash_write_blocks(const uint8_t *src, uint32_t block_num, uint32_t num_blocks);
// Invalidates the instruction caches, so that code run from the drive's
// region is fetched afresh.
void port_internal_flash_flush();
