// The simulated board's lasting state: the shared record of a runner, or a
// standalone one of this process.
#include "platform/sim/sim_board.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

static sim_board_t *attached_board;
static sim_board_t standalone_board;

void sim_board_init(sim_board_t *board) {
    memset(board, 0, sizeof(*board));
    board->magic = SIM_BOARD_MAGIC;
    board->reset_cause = 0;  // PLATFORM_RESET_POWER_ON
    board->boot_count = 1;
    board->bit_rate = 115200;
    board->notify_fd = -1;
    board->flash_fd = -1;
    board->drive_fd = -1;
    board->erase_fault.page = -1;
    board->program_fault.page = -1;
    // A standalone chip's serial number: fixed, so runs compare.
    static const uint8_t standalone_uid[12] = {0x46, 0x4c, 0x00, 0x01, 0x32, 0x69, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01};
    memcpy(board->uid, standalone_uid, sizeof(board->uid));
}

sim_board_t *sim_board() {
    if (attached_board != nullptr) {
        return attached_board;
    }
    if (standalone_board.magic != SIM_BOARD_MAGIC) {
        sim_board_init(&standalone_board);
        // Standalone, the console is this process's standard output, always
        // open, and the real-time clock runs from the first reading on.
        standalone_board.dtr = 1;
        standalone_board.rtc.running = 1;
    }
    return &standalone_board;
}

void sim_board_attach(sim_board_t *board) { attached_board = board; }

void sim_board_notify(sim_board_t *board) {
    if (board->notify_fd < 0 || board->tx_notified) {
        return;
    }
    board->tx_notified = 1;
    char b = 1;
    while (write(board->notify_fd, &b, 1) < 0 && errno == EINTR) {
    }
}
