// The console stream objects sys.stdin, sys.stdout and sys.stderr: text
// streams of type TextIOWrapper over the console hooks (console input with
// carriage returns turned into line feeds, cooked console output).
#include "py/objconsole.h"

#include "py/objdict.h"
#include "py/objfun.h"
#include "py/oxhal.h"
#include "py/oxprint.h"
#include "py/runtime.h"
#include "py/stream.h"

// ---- Hooks ------------------------------------------------------------------------------

// By default the streams run over the port's console, with line ends cooked
// by the console printer.
static void default_tx_strn_cooked(const char *str, size_t len) { ox_plat_print.print_strn(ox_plat_print.data, str, len); }

static const ox_console_hooks_t default_console_hooks = {ox_hal_stdin_rx_chr, default_tx_strn_cooked,
                                                         ox_hal_stdio_poll};
static const ox_console_hooks_t *console_hooks = &default_console_hooks;

const ox_console_hooks_t *ox_console_hooks() { return console_hooks; }

void ox_console_set_hooks(const ox_console_hooks_t *hooks) {
    console_hooks = hooks != nullptr ? hooks : &default_console_hooks;
}

static void (*stderr_tx)(const char *str, size_t len);

void ox_console_set_stderr_tx(void (*tx_strn)(const char *str, size_t len)) { stderr_tx = tx_strn; }

// ---- The stream functions -----------------------------------------------------------

static int stdio_fd(ox_obj_t self_in) { return static_cast<const sys_stdio_obj_t *>(OX_OBJ_TO_PTR(self_in))->fd; }

// Takes size bytes from the console input, waiting for each. Only stdin
// reads. When the input has ended for good, what came so far is the result
// (0: end of stream).
static ox_uint_t stdio_read(ox_obj_t self_in, void *buf, ox_uint_t size, int *errcode) {
    if (stdio_fd(self_in) != 0) {
        *errcode = OX_EPERM;
        return OX_STREAM_ERROR;
    }
    byte *out = static_cast<byte *>(buf);
    for (ox_uint_t i = 0; i < size; ++i) {
        int c = console_hooks->rx_chr();
        if (c < 0) {
            return i;
        }
        out[i] = c == '\r' ? '\n' : static_cast<byte>(c);
    }
    return size;
}

// Sends the bytes to the console output (stderr to its own sink when one is
// set); only stdout and stderr write.
static ox_uint_t stdio_write(ox_obj_t self_in, const void *buf, ox_uint_t size, int *errcode) {
    int fd = stdio_fd(self_in);
    if (fd != 1 && fd != 2) {
        *errcode = OX_EPERM;
        return OX_STREAM_ERROR;
    }
    if (fd == 2 && stderr_tx != nullptr) {
        stderr_tx(static_cast<const char *>(buf), size);
    } else {
        console_hooks->tx_strn_cooked(static_cast<const char *>(buf), size);
    }
    return size;
}

static ox_uint_t stdio_ioctl(ox_obj_t self_in, ox_uint_t request, uintptr_t arg, int *errcode) {
    (void)self_in;
    switch (request) {
        case OX_STREAM_POLL:
            return console_hooks->poll(arg) & arg;
        case OX_STREAM_CLOSE:
            return 0;
        case OX_STREAM_FLUSH:
            // Output is not buffered: there is nothing to flush, and
            // print(flush=True) must not fail on the console.
            return 0;
        default:
            *errcode = OX_EINVAL;
            return OX_STREAM_ERROR;
    }
}

// ---- The type -----------------------------------------------------------------------------

static void stdio_print(const ox_print_t *print, ox_obj_t self_in, ox_print_kind_t kind) {
    (void)kind;
    ox_printf(print, "<io.%q %d>", static_cast<qstr>(ox_obj_get_type(self_in)->name), stdio_fd(self_in));
}

static const ox_rom_map_elem_t stdio_locals_dict_table[] = {
    OX_STREAM_TRANSFER_METHODS(&ox_stream_read_obj, &ox_stream_readinto_obj, &ox_stream_readline_obj,
                               &ox_stream_write_obj),
    {OX_ROM_QSTR(OX_QSTR_close), OX_ROM_PTR(&ox_identity_obj)},
    {OX_ROM_QSTR(OX_QSTR___enter__), OX_ROM_PTR(&ox_identity_obj)},
    {OX_ROM_QSTR(OX_QSTR___exit__), OX_ROM_PTR(&ox_stream__exit___obj)},
};
static OX_DEFINE_CONST_DICT(stdio_locals_dict, stdio_locals_dict_table);

static const ox_stream_p_t stdio_stream_p = {0, stdio_read, stdio_write, stdio_ioctl, 1, 0, 0, 0};

OX_DEFINE_CONST_OBJ_TYPE(ox_type_textio, OX_QSTR_TextIOWrapper, OX_TYPE_FLAG_ITER_IS_STREAM, print, stdio_print,
                         protocol, &stdio_stream_p, locals_dict, &stdio_locals_dict);

const sys_stdio_obj_t ox_sys_stdin_obj = {{&ox_type_textio}, 0};
const sys_stdio_obj_t ox_sys_stdout_obj = {{&ox_type_textio}, 1};
const sys_stdio_obj_t ox_sys_stderr_obj = {{&ox_type_textio}, 2};
