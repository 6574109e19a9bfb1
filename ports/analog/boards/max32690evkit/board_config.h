// Compile-time configuration of the MAX32690 EvKit board.
#pragma once

// Sizes of the first collected-heap area and the Python frame stack when
// settings.toml gives none.
#define FERNDRIVE_HEAP_START_SIZE_DEFAULT (8192)
#define FERNDRIVE_PYSTACK_SIZE_DEFAULT (2048)

// The board and its chip, as the banner and boot_out.txt name them.
#define FERNDRIVE_BOARD_NAME "MAX32690 EvKit"
#define FERNDRIVE_MCU_NAME "max32690"
#define FERNDRIVE_BOARD_ID "max32690evkit"
