// The firmware's banner line, printed by the friendly REPL and at the top
// of boot_out.txt: maker and product, version, build date, board and chip.
#pragma once

#include "board_config.h"
#include "py/oxconfig.h"

#define FERNDRIVE_BUILD_DATE "2026-10-21"
#define FERNDRIVE_BANNER                                                                                   \
    "Brackwell Fernlight " OX_FERNLIGHT_VERSION " on " FERNDRIVE_BUILD_DATE "; " FERNDRIVE_BOARD_NAME \
    " with " FERNDRIVE_MCU_NAME
