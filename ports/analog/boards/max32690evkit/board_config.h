// Compile-time configuration of the MAX32690 EvKit board.
#pragma once

// Sizes of the first collected-heap area and the Python frame stack when
// settings.toml gives none.
#define FERNDRIVE_HEAP_START_SIZE_DEFAULT (8192)
#define FERNDRIVE_PYSTACK_SIZE_DEFAULT (2048)
