// The console stream objects sys.stdin, sys.stdout and sys.stderr (type
// TextIOWrapper) and the small hook layer they run over: the console input
// and cooked output of the board, which the serial console provides.
#pragma once

#include "py/obj.h"

struct sys_stdio_obj_t {
    ox_obj_base_t base;
    int fd;  // 0 stdin, 1 stdout, 2 stderr
};

extern const ox_obj_type_t ox_type_textio;  // TextIOWrapper
extern const sys_stdio_obj_t ox_sys_stdin_obj;
extern const sys_stdio_obj_t ox_sys_stdout_obj;
extern const sys_stdio_obj_t ox_sys_stderr_obj;
#define ox_sys_stdin (OX_OBJ_FROM_PTR(&ox_sys_stdin_obj))
#define ox_sys_stdout (OX_OBJ_FROM_PTR(&ox_sys_stdout_obj))
#define ox_sys_stderr (OX_OBJ_FROM_PTR(&ox_sys_stderr_obj))

// What the console streams need from the console. rx_chr waits for the next
// input byte (running background work and raising pending exceptions while
// it waits) and returns it, or -1 when the input has ended for good (a host
// whose standard input is closed); tx_strn_cooked sends bytes with every
// "\n" not preceded by "\r" sent as "\r\n"; poll answers which of the
// OX_STREAM_POLL_RD/WR directions asked for in flags are ready.
struct ox_console_hooks_t {
    int (*rx_chr)();
    void (*tx_strn_cooked)(const char *str, size_t len);
    ox_uint_t (*poll)(ox_uint_t flags);
};

// The hooks in use. By default they are the port's console (py/oxhal.h):
// input from ox_hal_stdin_rx_chr and ox_hal_stdio_poll, output through the
// platform console printer (ox_plat_print, which cooks line ends).
const ox_console_hooks_t *ox_console_hooks();
// Installs hooks (a constant record that outlives its use); null restores
// the default.
void ox_console_set_hooks(const ox_console_hooks_t *hooks);
// Where sys.stderr writes when it should not share the output of stdout (a
// host that keeps its own standard error stream); null, the default, sends
// it to the hooks' tx_strn_cooked as on the board.
void ox_console_set_stderr_tx(void (*tx_strn)(const char *str, size_t len));
