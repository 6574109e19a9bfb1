// The chip driver interface, flash controller and instruction cache of the
// internal flash: 3 MiB at 0x10000000 in 192 pages of 16 KiB. An erased
// page reads 0xFF; programming can only clear bits, so a word must be
// erased before it can take any value again. Programming works on 128-bit
// lines; MXC_FLC_Write takes any address and length and programs the lines
// they touch (bytes outside the range keep their value: programmed as
// 0xFF).
#pragma once

#include <cstdint>

#define MXC_FLASH_MEM_BASE (0x10000000u)
#define MXC_FLASH_MEM_SIZE (0x00300000u)
#define MXC_FLASH_PAGE_SIZE (0x4000u)

// Copies len bytes of flash at address into buffer.
[[nodiscard]] int MXC_FLC_Read(uint32_t address, void *buffer, uint32_t len);
// Erases the page that holds address to 0xFF.
[[nodiscard]] int MXC_FLC_PageErase(uint32_t address);
// Programs len bytes at address from buffer.
[[nodiscard]] int MXC_FLC_Write(uint32_t address, uint32_t len, const void *buffer);
// Puts the controller back into its locked state (the lock code in the
// top four bits of its control register) after a failed operation, so
// that nothing else can program the flash.
void MXC_FLC_Lock();

// The instruction cache in front of the flash: off while programming,
// flushed after it so that no stale line is fetched.
void MXC_ICC_Enable();
void MXC_ICC_Disable();
void MXC_ICC_Flush();
