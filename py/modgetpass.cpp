// The getpass module: a line read from the console without echo.
#include "py/objconsole.h"
#include "py/objexcept.h"
#include "py/objfun.h"
#include "py/objmodule.h"
#include "py/objstr.h"
#include "py/runtime.h"
#include "py/stream.h"
#include "py/unicode.h"
#include "py/vstr.h"


namespace {

constexpr int CHAR_CTRL_C = 3;
constexpr int CHAR_CTRL_D = 4;
constexpr int CHAR_BACKSPACE = 8;
constexpr int CHAR_DEL = 0x7f;

// Writes to the stream when one is given, else to the console.
void say(ox_obj_t stream, const char *text, size_t len) {
    if (stream != ox_const_none) {
        (void)ox_stream_write(stream, text, len, OX_STREAM_RW_WRITE);
    } else {
        ox_console_hooks()->tx_strn_cooked(text, len);
    }
}

// getpass(prompt=None, stream=None).
ox_obj_t getpass_getpass(size_t n_args, const ox_obj_t *args, ox_map_t *kw_args) {
    enum { ARG_prompt, ARG_stream };
    static const ox_arg_t allowed_args[] = {
        {OX_QSTR_prompt, OX_ARG_OBJ, {.u_rom_obj = OX_ROM_NONE}},
        {OX_QSTR_stream, OX_ARG_OBJ, {.u_rom_obj = OX_ROM_NONE}},
    };
    ox_arg_val_t vals[OX_ARRAY_SIZE(allowed_args)];
    ox_arg_parse_all(n_args, args, kw_args, OX_ARRAY_SIZE(allowed_args), allowed_args, vals);
    ox_obj_t stream = vals[ARG_stream].u_obj;
    if (stream != ox_const_none) {
        (void)ox_get_stream_raise(stream, OX_STREAM_OP_WRITE);
    }
    if (vals[ARG_prompt].u_obj == ox_const_none) {
        say(stream, "Password: ", 10);
    } else {
        size_t len;
        const char *prompt = ox_obj_str_get_data(vals[ARG_prompt].u_obj, &len);
        say(stream, prompt, len);
    }
    vstr_t line;
    vstr_init(&line, 16);
    for (;;) {
        int c = ox_console_hooks()->rx_chr();
        if (c == CHAR_CTRL_C) {
            nlr_raise(ox_obj_new_exception(&ox_type_KeyboardInterrupt));
        }
        if (c < 0 || c == CHAR_CTRL_D) {
            // Ctrl-D with nothing typed ends the input; with text typed it
            // is ignored. Input that has ended for good (the bare VM's
            // closed standard input) gives what was typed, if anything.
            if (line.len == 0) {
                nlr_raise(ox_obj_new_exception(&ox_type_EOFError));
            }
            if (c < 0) {
                break;
            }
            continue;
        }
        if (c == CHAR_BACKSPACE || c == CHAR_DEL) {
            // A whole character goes: its continuation bytes and its lead.
            while (line.len > 0 && utf8_is_cont_char(static_cast<byte>(line.buf[line.len - 1]))) {
                line.len--;
            }
            if (line.len > 0) {
                line.len--;
            }
            continue;
        }
        if (c == '\r') {
            say(stream, "\r\n", 2);
            break;
        }
        if (c < 0x20) {
            continue;
        }
        vstr_add_byte(&line, static_cast<byte>(c));
    }
    return ox_obj_new_str_from_vstr(&line);
}
OX_DEFINE_CONST_FUN_OBJ_KW(getpass_getpass_obj, 0, getpass_getpass);

}  // namespace

static const ox_rom_map_elem_t getpass_module_globals_table[] = {
    {OX_ROM_QSTR(OX_QSTR___name__), OX_ROM_QSTR(OX_QSTR_getpass)},
    OX_MODULE_MEMBER(OX_QSTR_getpass, getpass_getpass_obj),
};
OX_DEFINE_CONST_MODULE(ox_module_getpass, getpass_module_globals_table);
