// PLACEHOLDER printing engine: enough of ox_printf for the core to report
// errors; replaced by the full padded-print implementation.
#include "py/oxprint.h"

#include <cstdio>
#include <cstring>

#include "platform/sim/sim.h"
#include "py/objint.h"

static void plat_print_strn(void *, const char *str, size_t len) { sim_console_write(str, len); }
const ox_print_t ox_plat_print = {nullptr, plat_print_strn};
const ox_print_t ox_sys_stdout_print = {nullptr, plat_print_strn};

int ox_print_str(const ox_print_t *print, const char *str) {
    size_t len = strlen(str);
    if (len) {
        print->print_strn(print->data, str, len);
    }
    return static_cast<int>(len);
}

int ox_print_strn(const ox_print_t *print, const char *str, size_t len, unsigned, char, int) {
    if (len) {
        print->print_strn(print->data, str, len);
    }
    return static_cast<int>(len);
}

int ox_print_ox_int(const ox_print_t *, ox_obj_t, unsigned, int, unsigned, char, int, int) { return 0; }

int ox_print_float(const ox_print_t *print, ox_float_t f, char, unsigned, char, int, int) {
    char buf[40];
    int n = snprintf(buf, sizeof(buf), "%.7g", static_cast<double>(f));
    return ox_print_strn(print, buf, static_cast<size_t>(n), 0, ' ', 0);
}

int ox_vprintf(const ox_print_t *print, const char *fmt, va_list args) {
    int chrs = 0;
    for (; *fmt; fmt++) {
        if (*fmt != '%') {
            print->print_strn(print->data, fmt, 1);
            chrs++;
            continue;
        }
        fmt++;
        while (*fmt == '0' || (*fmt >= '1' && *fmt <= '9') || *fmt == 'l') {
            fmt++;
        }
        char buf[32];
        switch (*fmt) {
            case 'd':
                chrs += ox_print_str(print, (snprintf(buf, sizeof(buf), "%d", va_arg(args, int)), buf));
                break;
            case 'u':
                chrs += ox_print_str(print, (snprintf(buf, sizeof(buf), "%u", va_arg(args, unsigned)), buf));
                break;
            case 'x':
                chrs += ox_print_str(print, (snprintf(buf, sizeof(buf), "%x", va_arg(args, unsigned)), buf));
                break;
            case 'p':
                chrs += ox_print_str(print, (snprintf(buf, sizeof(buf), "0x%x", static_cast<unsigned>(reinterpret_cast<uintptr_t>(va_arg(args, void *)))), buf));
                break;
            case 'c': {
                char c = static_cast<char>(va_arg(args, int));
                chrs += ox_print_strn(print, &c, 1, 0, ' ', 0);
                break;
            }
            case 's': {
                const char *s = va_arg(args, const char *);
                chrs += ox_print_str(print, s ? s : "(null)");
                break;
            }
            case 'q':
                chrs += ox_print_str(print, qstr_str(va_arg(args, qstr)));
                break;
            case 'S':
                chrs += ox_print_str(print, ox_error_text_str(va_arg(args, ox_rom_error_text_t)));
                break;
            default:
                chrs += ox_print_str(print, "%");
                break;
        }
    }
    return chrs;
}

int ox_printf(const ox_print_t *print, const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    int ret = ox_vprintf(print, fmt, ap);
    va_end(ap);
    return ret;
}

int ox_vcprintf(const ox_print_t *print, ox_rom_error_text_t compressed_fmt, va_list args) {
    return ox_vprintf(print, ox_error_text_str(compressed_fmt), args);
}

int ox_cprintf(const ox_print_t *print, ox_rom_error_text_t compressed_fmt, ...) {
    va_list ap;
    va_start(ap, compressed_fmt);
    int ret = ox_vcprintf(print, compressed_fmt, ap);
    va_end(ap);
    return ret;
}
