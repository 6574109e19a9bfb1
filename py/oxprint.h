// Output sinks (ox_print_t) and the formatted-printing engine: padded
// writes, integer and float fields, and ox_printf with its directives.
#pragma once

#include <cstdarg>
#include <cstddef>

#include "py/obj.h"

enum : unsigned {
    PF_FLAG_LEFT_ADJUST = 0x001,
    PF_FLAG_SHOW_SIGN = 0x002,
    PF_FLAG_SPACE_SIGN = 0x004,
    PF_FLAG_SHOW_PREFIX = 0x008,
    PF_FLAG_PAD_AFTER_SIGN = 0x010,
    PF_FLAG_CENTER_ADJUST = 0x020,
    PF_FLAG_ADD_PERCENT = 0x040,
    PF_FLAG_SHOW_OCTAL_LETTER = 0x080,
    PF_FLAG_ALWAYS_DECIMAL = 0x100,
    PF_FLAG_SEP_POS = 9,  // bits 9..16: digit-group separator character
};

typedef void (*ox_print_strn_t)(void *data, const char *str, size_t len);

struct ox_print_t {
    void *data;
    ox_print_strn_t print_strn;
};

// A printer with the separators that JSON output of containers uses.
struct ox_print_ext_t {
    ox_print_t base;
    const char *item_separator;
    const char *key_separator;
};

extern const ox_print_t ox_plat_print;        // the console
extern const ox_print_t ox_sys_stdout_print;  // sys.stdout

// Reads the flag characters of a printf-style directive from s: ' ', '+',
// '-', '0' (which also makes *fill '0') and, with alt_form, '#'. Stops at
// top or at the first other byte (top NULL: a zero-terminated text);
// returns the first byte after the flags.
const char *ox_print_read_flags(const char *s, const char *top, bool alt_form, unsigned *flags, char *fill);
// A left-adjusted field is padded with spaces: zeros after the text would
// read as more digits ("42000").
void ox_print_settle_left_adjust(unsigned *flags, char *fill);

int ox_print_str(const ox_print_t *print, const char *str);
int ox_print_strn(const ox_print_t *print, const char *str, size_t len, unsigned flags, char fill,
                  int width);
int ox_print_ox_int(const ox_print_t *print, ox_obj_t x, unsigned base, int base_char,
                    unsigned flags, char fill, int width, int prec);
int ox_print_float(const ox_print_t *print, ox_float_t f, char fmt, unsigned flags, char fill,
                   int width, int prec);

int ox_printf(const ox_print_t *print, const char *fmt, ...);
int ox_vprintf(const ox_print_t *print, const char *fmt, va_list args);
int ox_cprintf(const ox_print_t *print, ox_rom_error_text_t compressed_fmt, ...);
int ox_vcprintf(const ox_print_t *print, ox_rom_error_text_t compressed_fmt, va_list args);
