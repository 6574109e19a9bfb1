// The simulated internal flash as tests and the runner see it: where its
// bytes live, the faults that can be armed, and what it counted.
#pragma once

#include <cstdint>

// The drive region: the last 8 pages (128 KiB from 0x102E0000), kept in a
// file of its own by the runner (drive.img), the rest of the flash in
// another (flash.img).
#define SIM_FLASH_DRIVE_START (0x102E0000u)
#define SIM_FLASH_DRIVE_BYTES (128u * 1024u)
#define SIM_FLASH_MAIN_BYTES (SIM_FLASH_DRIVE_START - 0x10000000u)

// Standalone (no runner): the flash is process memory; this erases all of
// it (every byte 0xFF) and clears the counters and armed faults.
void sim_flash_reset_memory();

// Arms a fault: the next count page erases (or programs touching the page)
// fail with a non-zero result and change nothing. page -1: any page.
void sim_flash_arm_erase_fault(int32_t count, int32_t page);
void sim_flash_arm_program_fault(int32_t count, int32_t page);

// Arms a cut for tests of this process: after ops more erases and programs
// (of any page) succeed, the next one fails and changes nothing; -1
// disarms.
void sim_flash_arm_fault_after(int32_t ops);

struct sim_flash_stats_t {
    uint32_t erases;
    uint32_t programs;
    // Programs that needed a bit to go from 0 to 1 (the page was not
    // erased): those bits kept their 0 and the call reported failure.
    uint32_t unerased_programs;
};
sim_flash_stats_t sim_flash_stats();
