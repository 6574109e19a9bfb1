// The simulated console channel. Under a runner it is two byte rings in
// the board record: the runner fills the receive ring from the host's
// terminal or pseudo-terminal and drains the transmit ring to it, keeps DTR
// and the bit rate as the host sets them, and raises the console interrupt
// for every event. Standalone (the unit tests) it is this process's
// standard output, always open, with nothing to receive.
#include <unistd.h>

#include <cerrno>

#include "platform/console.h"
#include "platform/sim/sim_board.h"
#include "platform/sim/sim_irq.h"

static bool reported_dtr;
static uint32_t scanned;  // receive bytes looked at for the wanted character
static int wanted_char = -1;

static uint32_t ring_used(const sim_ring_t *r) {
    return __atomic_load_n(&r->head, __ATOMIC_ACQUIRE) - __atomic_load_n(&r->tail, __ATOMIC_ACQUIRE);
}

bool platform_console_can_receive() { return sim_board()->attached != 0; }

bool platform_console_connected() { return sim_board()->dtr != 0; }

uint32_t platform_console_bit_rate() { return sim_board()->bit_rate; }

size_t platform_console_available() {
    sim_board_t *b = sim_board();
    return b->attached ? ring_used(&b->rx) : 0;
}

size_t platform_console_read(uint8_t *buffer, size_t len) {
    sim_board_t *b = sim_board();
    if (!b->attached) {
        return 0;
    }
    sim_enter();
    sim_ring_t *r = &b->rx;
    uint32_t tail = r->tail;
    size_t n = 0;
    while (n < len && tail != __atomic_load_n(&r->head, __ATOMIC_ACQUIRE)) {
        buffer[n++] = r->data[tail % SIM_RING_BYTES];
        tail++;
    }
    __atomic_store_n(&r->tail, tail, __ATOMIC_RELEASE);
    sim_leave();
    return n;
}

void platform_console_read_flush() {
    sim_board_t *b = sim_board();
    if (!b->attached) {
        return;
    }
    sim_enter();
    uint32_t head = __atomic_load_n(&b->rx.head, __ATOMIC_ACQUIRE);
    __atomic_store_n(&b->rx.tail, head, __ATOMIC_RELEASE);
    scanned = head;
    sim_leave();
}

size_t platform_console_write_available() {
    sim_board_t *b = sim_board();
    return b->attached ? SIM_RING_BYTES - ring_used(&b->tx) : SIM_RING_BYTES;
}

static void write_stdout(const char *str, size_t len) {
    while (len > 0) {
        ssize_t n = write(STDOUT_FILENO, str, len);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return;
        }
        str += n;
        len -= static_cast<size_t>(n);
    }
}

size_t platform_console_write(const char *str, size_t len) {
    sim_board_t *b = sim_board();
    if (!b->dtr || len == 0) {
        return 0;
    }
    if (!b->attached) {
        write_stdout(str, len);
        return len;
    }
    sim_enter();
    sim_ring_t *r = &b->tx;
    uint32_t head = r->head;
    size_t n = 0;
    while (n < len && head - __atomic_load_n(&r->tail, __ATOMIC_ACQUIRE) < SIM_RING_BYTES) {
        r->data[head % SIM_RING_BYTES] = static_cast<uint8_t>(str[n++]);
        head++;
    }
    __atomic_store_n(&r->head, head, __ATOMIC_RELEASE);
    if (n < len) {
        b->tx_waiting = 1;
    }
    sim_board_notify(b);
    sim_leave();
    return n;
}

void platform_console_set_wanted_char(int c) { wanted_char = c; }

void platform_console_task() {
    sim_board_t *b = sim_board();
    bool dtr = b->dtr != 0;
    if (dtr != reported_dtr) {
        reported_dtr = dtr;
        platform_console_line_state_cb(dtr, b->rts != 0);
    }
    if (!b->attached) {
        return;
    }
    uint32_t head = __atomic_load_n(&b->rx.head, __ATOMIC_ACQUIRE);
    uint32_t tail = __atomic_load_n(&b->rx.tail, __ATOMIC_ACQUIRE);
    if (head - scanned > head - tail) {
        scanned = tail;  // bytes read meanwhile need no look
    }
    while (scanned != head) {
        uint8_t c = b->rx.data[scanned % SIM_RING_BYTES];
        scanned++;
        if (wanted_char >= 0 && c == wanted_char) {
            platform_console_rx_wanted_cb(static_cast<char>(c));
            head = __atomic_load_n(&b->rx.head, __ATOMIC_ACQUIRE);
            if (head - scanned > head - __atomic_load_n(&b->rx.tail, __ATOMIC_ACQUIRE)) {
                scanned = __atomic_load_n(&b->rx.tail, __ATOMIC_ACQUIRE);
            }
        }
    }
}
