// Output sinks and the formatted-printing engine: the console and stdout
// printers, padded writes, integer and float fields, and ox_printf with its
// directives. Nothing here builds an intermediate string: padding comes in
// pieces from constant text, numbers are formatted in small stack buffers.
#include "py/oxprint.h"

#include <cstring>

#include "py/compressed_message.h"
#include "py/formatfloat.h"
#include "py/objconsole.h"
#include "py/objint.h"
#include "py/oxhal.h"
#include "py/qstr.h"
#include "py/stream.h"

// ---- Standard printers ----------------------------------------------------

// The last byte the console printer wrote, so that a "\r" and "\n" split
// across two writes still count as one line end.
static char plat_last_byte;

// The console: a carriage return goes before each line feed that does not
// already follow one.
static void plat_print_strn(void *, const char *str, size_t len) {
    size_t start = 0;
    char prev = plat_last_byte;
    for (size_t i = 0; i < len; ++i) {
        if (str[i] == '\n' && prev != '\r') {
            if (i > start) {
                ox_hal_stdout_tx_strn(str + start, i - start);
            }
            ox_hal_stdout_tx_strn("\r", 1);
            start = i;
        }
        prev = str[i];
    }
    if (len > start) {
        ox_hal_stdout_tx_strn(str + start, len - start);
    }
    if (len > 0) {
        plat_last_byte = str[len - 1];
    }
}

const ox_print_t ox_plat_print = {nullptr, plat_print_strn};
// Standard output is the sys.stdout stream object, so what the VM prints
// takes the same way as print() and sys.stdout.write: the console hooks,
// with their line-end handling.
const ox_print_t ox_sys_stdout_print = {const_cast<sys_stdio_obj_t *>(&ox_sys_stdout_obj), ox_stream_write_adaptor};

// ---- Padded writes ------------------------------------------------------------

static const char pad_spaces[] = "                ";
static const char pad_zeros[] = "0000000000000000";
#define PAD_UNIT (16)

static int write_padding(const ox_print_t *print, const char *unit_text, int unit, int n) {
    int total = n;
    while (n > 0) {
        int k = n < unit ? n : unit;
        print->print_strn(print->data, unit_text, static_cast<size_t>(k));
        n -= k;
    }
    return total;
}

// Writes the text head (one character, or none when 0) followed by str,
// padded with fill to width as one field. Zero padding with a separator in
// flags continues the digit groups of the text: group digits each (0: 4
// for '_' and 3 for ',').
static int print_padded(const ox_print_t *print, char head, const char *str, size_t len, unsigned flags,
                        char fill, int width, int group = 0) {
    size_t text_len = len + (head != '\0' ? 1 : 0);
    int left = 0;
    int right = 0;
    const char *unit_text = pad_spaces;
    int unit = PAD_UNIT;
    char pattern[10];  // group zeros, the separator, group - 1 zeros
    if (width > 0 && text_len < static_cast<size_t>(width)) {
        int pad = width - static_cast<int>(text_len);
        char sep = static_cast<char>((flags >> PF_FLAG_SEP_POS) & 0xff);
        if (fill == '\0' || fill == ' ') {
            unit_text = pad_spaces;
        } else if (fill == '0' && (sep == '_' || sep == ',')) {
            // "0000_000" or "000,00": the unit is a window of group + 1
            // characters, placed so that the groups end with the field and
            // the padding never begins with a separator.
            if (group != 3 && group != 4) {
                group = sep == '_' ? 4 : 3;
            }
            memset(pattern, '0', sizeof(pattern));
            pattern[group] = sep;
            unit = group + 1;
            if (width % unit == 0) {
                ++pad;
                ++width;
            }
            unit_text = pattern + (unit - 1) - (width % unit);
        } else if (fill == '0') {
            unit_text = pad_zeros;
        } else {
            unit_text = &fill;
            unit = 1;
        }
        if (flags & PF_FLAG_CENTER_ADJUST) {
            left = pad / 2;
            right = pad - left;
        } else if (flags & PF_FLAG_LEFT_ADJUST) {
            right = pad;
        } else {
            left = pad;
        }
    }
    int total = 0;
    if (left > 0) {
        total += write_padding(print, unit_text, unit, left);
    }
    if (head != '\0') {
        print->print_strn(print->data, &head, 1);
        total += 1;
    }
    if (len > 0) {
        print->print_strn(print->data, str, len);
        total += static_cast<int>(len);
    }
    if (right > 0) {
        total += write_padding(print, unit_text, unit, right);
    }
    return total;
}

int ox_print_str(const ox_print_t *print, const char *str) {
    size_t len = strlen(str);
    if (len > 0) {
        print->print_strn(print->data, str, len);
    }
    return static_cast<int>(len);
}

int ox_print_strn(const ox_print_t *print, const char *str, size_t len, unsigned flags, char fill, int width) {
    return print_padded(print, '\0', str, len, flags, fill, width);
}

// ---- Integer objects ----------------------------------------------------------

// Writes the sign (if any) and the base prefix unpadded; returns the count.
static int print_sign_and_prefix(const ox_print_t *print, char sign, const char *prefix, int prefix_len) {
    int len = 0;
    if (sign != '\0') {
        print->print_strn(print->data, &sign, 1);
        ++len;
    }
    if (prefix_len > 0) {
        print->print_strn(print->data, prefix, static_cast<size_t>(prefix_len));
        len += prefix_len;
    }
    return len;
}

int ox_print_ox_int(const ox_print_t *print, ox_obj_t x, unsigned base, int base_char, unsigned flags, char fill,
                    int width, int prec) {
    ox_assert(base == 2 || base == 8 || base == 10 || base == 16);
    if (!ox_obj_is_int(x)) {
        x = ox_obj_new_int(ox_obj_get_int(x));
    }
    if (!(flags & (PF_FLAG_LEFT_ADJUST | PF_FLAG_CENTER_ADJUST)) && fill == '0') {
        if (prec > width) {
            width = prec;
        }
        prec = 0;
    }
    if (prec > 1) {
        flags |= PF_FLAG_PAD_AFTER_SIGN;
    }

    // The sign a non-negative value shows, and the base prefix.
    char sign = '\0';
    if (flags & PF_FLAG_SHOW_SIGN) {
        sign = '+';
    } else if (flags & PF_FLAG_SPACE_SIGN) {
        sign = ' ';
    }
    char prefix[3] = {0, 0, 0};
    if (flags & PF_FLAG_SHOW_PREFIX) {
        prefix[0] = '0';
        if (base == 2) {
            prefix[1] = static_cast<char>(base_char + ('b' - 'a'));
        } else if (base == 8) {
            if (flags & PF_FLAG_SHOW_OCTAL_LETTER) {
                prefix[1] = static_cast<char>(base_char + ('o' - 'a'));
            }
        } else if (base == 16) {
            prefix[1] = static_cast<char>(base_char + ('x' - 'a'));
        } else {
            prefix[0] = '\0';
        }
    }
    const int prefix_len = static_cast<int>(strlen(prefix));
    const char comma = static_cast<char>((flags >> PF_FLAG_SEP_POS) & 0xff);
    const bool pad_after_sign = (flags & PF_FLAG_PAD_AFTER_SIGN) != 0;
    // Zero padding continues the digit groups of the formatter.
    const int group = base == 10 ? 3 : 4;

    // Digits (with '-' for a negative value, and the prefix when it is one
    // text with them) in a stack buffer, or a heap buffer for long numbers.
    char stack_buf[16];
    char *buf = stack_buf;
    size_t buf_size = sizeof(stack_buf);
    size_t fmt_size = 0;
    char *str = ox_obj_int_formatted(&buf, &buf_size, &fmt_size, x, static_cast<int>(base),
                                     pad_after_sign ? "" : prefix, static_cast<char>(base_char), comma);
    if (fmt_size > 0 && str[0] == '-') {
        sign = '-';
    }

    int len = 0;
    if (!pad_after_sign) {
        // Sign, prefix and digits padded as one field.
        len = print_padded(print, sign == '-' ? '\0' : sign, str, fmt_size, flags, fill, width, group);
    } else {
        if (sign == '-') {
            ++str;
            --fmt_size;
        }
        if (prec <= 1) {
            // Sign and prefix unpadded; the digits fill the rest of the width.
            len += print_sign_and_prefix(print, sign, prefix, prefix_len);
            len += print_padded(print, '\0', str, fmt_size, flags, fill, width - len, group);
        } else {
            // At least prec digits (zero-filled), the field filled with spaces.
            int ndigits = static_cast<int>(fmt_size) > prec ? static_cast<int>(fmt_size) : prec;
            int spaces = width - ((sign != '\0' ? 1 : 0) + prefix_len + ndigits);
            if (spaces > 0 && !(flags & PF_FLAG_LEFT_ADJUST)) {
                len += write_padding(print, pad_spaces, PAD_UNIT, spaces);
            }
            len += print_sign_and_prefix(print, sign, prefix, prefix_len);
            len += print_padded(print, '\0', str, fmt_size, 0, '0', prec);
            if (spaces > 0 && (flags & PF_FLAG_LEFT_ADJUST)) {
                len += write_padding(print, pad_spaces, PAD_UNIT, spaces);
            }
        }
    }
    if (buf != stack_buf) {
        m_free(buf);
    }
    return len;
}

// ---- Floats ---------------------------------------------------------------

int ox_print_float(const ox_print_t *print, ox_float_t f, char fmt, unsigned flags, char fill, int width, int prec) {
    char buf[36];
    char sign = '\0';
    if (flags & PF_FLAG_SHOW_SIGN) {
        sign = '+';
    } else if (flags & PF_FLAG_SPACE_SIGN) {
        sign = ' ';
    }
    // Room is kept for ".0" and '%'.
    int len = ox_format_float(f, buf, sizeof(buf) - 3, fmt, prec, sign);
    if (flags & PF_FLAG_ALWAYS_DECIMAL) {
        // Integral values get ".0"; exponent forms, inf and nan (in either
        // case) stay as they are.
        bool has = false;
        for (int i = 0; i < len; ++i) {
            char c = static_cast<char>(buf[i] | 0x20);
            if (buf[i] == '.' || c == 'e' || c == 'n') {
                has = true;
                break;
            }
        }
        if (!has) {
            buf[len++] = '.';
            buf[len++] = '0';
        }
    }
    if (flags & PF_FLAG_ADD_PERCENT) {
        buf[len++] = '%';
    }
    buf[len] = '\0';
    const char *s = buf;
    int total = 0;
    if ((flags & PF_FLAG_PAD_AFTER_SIGN) && len > 0 && buf[0] < '0') {
        // The sign (or its space) stays in front of the padding.
        print->print_strn(print->data, buf, 1);
        ++s;
        --len;
        --width;
        total = 1;
    }
    return total + print_padded(print, '\0', s, static_cast<size_t>(len), flags, fill, width);
}

// ---- ox_printf --------------------------------------------------------------

const char *ox_print_read_flags(const char *s, const char *top, bool alt_form, unsigned *flags, char *fill) {
    for (; s != top; ++s) {
        if (*s == ' ') {
            *flags |= PF_FLAG_SPACE_SIGN;
        } else if (*s == '+') {
            *flags |= PF_FLAG_SHOW_SIGN;
        } else if (*s == '-') {
            *flags |= PF_FLAG_LEFT_ADJUST;
        } else if (*s == '0') {
            *flags |= PF_FLAG_PAD_AFTER_SIGN;
            *fill = '0';
        } else if (*s == '#' && alt_form) {
            *flags |= PF_FLAG_SHOW_PREFIX;
        } else {
            break;
        }
    }
    return s;
}

void ox_print_settle_left_adjust(unsigned *flags, char *fill) {
    if (*flags & PF_FLAG_LEFT_ADJUST) {
        *flags &= ~static_cast<unsigned>(PF_FLAG_PAD_AFTER_SIGN);
        *fill = ' ';
    }
}

// A machine integer in base 10 or 16 after an optional prefix ("0x"): '-'
// for a negative signed value, '+' or ' ' per flags. With PAD_AFTER_SIGN a
// sign and the prefix stay in front and the digits fill the rest of the
// width; otherwise the whole text is padded.
static int print_machine_int(const ox_print_t *print, unsigned long x, bool is_signed, unsigned base, char base_char,
                             const char *prefix, unsigned flags, char fill, int width) {
    char buf[3 * sizeof(unsigned long) + 4];
    char *end = buf + sizeof(buf);
    char *p = end;
    char sign = '\0';
    if (is_signed) {
        if (static_cast<long>(x) < 0) {
            sign = '-';
            x = 0 - x;
        } else if (flags & PF_FLAG_SHOW_SIGN) {
            sign = '+';
        } else if (flags & PF_FLAG_SPACE_SIGN) {
            sign = ' ';
        }
    }
    do {
        unsigned d = static_cast<unsigned>(x % base);
        *--p = static_cast<char>(d < 10 ? '0' + d : base_char + (d - 10));
        x /= base;
    } while (x != 0);
    size_t prefix_len = strlen(prefix);
    int chrs = 0;
    if (flags & PF_FLAG_PAD_AFTER_SIGN) {
        // Only a sign that is written takes a place ahead of the padding.
        if (sign != '\0') {
            print->print_strn(print->data, &sign, 1);
            ++chrs;
        }
        if (prefix_len > 0) {
            print->print_strn(print->data, prefix, prefix_len);
            chrs += static_cast<int>(prefix_len);
        }
        width -= chrs;
    } else {
        p -= prefix_len;
        memcpy(p, prefix, prefix_len);
        if (sign != '\0') {
            *--p = sign;
        }
    }
    return chrs + print_padded(print, '\0', p, static_cast<size_t>(end - p), flags, fill, width);
}

// Length of s, reading at most max bytes of it (max < 0: no limit).
static size_t text_len(const char *s, int max) {
    if (max < 0) {
        return strlen(s);
    }
    size_t n = 0;
    while (n < static_cast<size_t>(max) && s[n] != '\0') {
        ++n;
    }
    return n;
}

// "%S": the message expanded on the stack, in a frame of its own so that
// ox_vprintf's frame does not carry the buffer.
[[gnu::noinline]] static int print_message(const ox_print_t *print, ox_rom_error_text_t msg, unsigned flags,
                                           char fill, int width, int prec) {
    char buf[OX_MESSAGE_MAX_LEN + 1];
    const char *s = decompress(msg, buf);
    return print_padded(print, '\0', s, text_len(s, prec), flags, fill, width);
}

int ox_vprintf(const ox_print_t *print, const char *fmt, va_list args) {
    int chrs = 0;
    for (;;) {
        const char *f = fmt;
        while (*f != '\0' && *f != '%') {
            ++f;
        }
        if (f != fmt) {
            print->print_strn(print->data, fmt, static_cast<size_t>(f - fmt));
            chrs += static_cast<int>(f - fmt);
            fmt = f;
        }
        if (*fmt == '\0') {
            break;
        }
        ++fmt;  // past '%'

        unsigned flags = 0;
        char fill = ' ';
        fmt = ox_print_read_flags(fmt, nullptr, false, &flags, &fill);
        ox_print_settle_left_adjust(&flags, &fill);
        int width = 0;
        for (; *fmt >= '0' && *fmt <= '9'; ++fmt) {
            if (width < 100000000) {
                width = width * 10 + (*fmt - '0');
            }
        }
        int prec = -1;
        if (*fmt == '.') {
            ++fmt;
            if (*fmt == '*') {
                ++fmt;
                prec = va_arg(args, int);
            } else {
                prec = 0;
                for (; *fmt >= '0' && *fmt <= '9'; ++fmt) {
                    if (prec < 100000000) {
                        prec = prec * 10 + (*fmt - '0');
                    }
                }
            }
            if (prec < 0) {
                prec = 0;
            }
        }
        bool is_long = false;
        if (*fmt == 'l') {
            ++fmt;
            is_long = true;
        }

        switch (*fmt) {
            case 'b': {
                bool b = va_arg(args, int) != 0;
                chrs += b ? print_padded(print, '\0', "true", 4, flags, fill, width)
                          : print_padded(print, '\0', "false", 5, flags, fill, width);
                break;
            }
            case 'c': {
                char c = static_cast<char>(va_arg(args, int));
                chrs += print_padded(print, '\0', &c, 1, flags, fill, width);
                break;
            }
            case 'q': {
                qstr q = va_arg(args, qstr);
                size_t len;
                const char *s = reinterpret_cast<const char *>(qstr_data(q, &len));
                if (prec >= 0 && static_cast<size_t>(prec) < len) {
                    len = static_cast<size_t>(prec);
                }
                chrs += print_padded(print, '\0', s, len, flags, fill, width);
                break;
            }
            case 'S':
                chrs += print_message(print, va_arg(args, ox_rom_error_text_t), flags, fill, width, prec);
                break;
            case 's': {
                const char *s = va_arg(args, const char *);
                if (s == nullptr) {
                    s = "(null)";
                }
                chrs += print_padded(print, '\0', s, text_len(s, prec), flags, fill, width);
                break;
            }
            case 'd': {
                long v = is_long ? va_arg(args, long) : va_arg(args, int);
                chrs += print_machine_int(print, static_cast<unsigned long>(v), true, 10, 'a', "", flags, fill, width);
                break;
            }
            case 'u':
            case 'x':
            case 'X': {
                unsigned long v = is_long ? va_arg(args, unsigned long) : va_arg(args, unsigned);
                unsigned base = *fmt == 'u' ? 10 : 16;
                chrs += print_machine_int(print, v, false, base, *fmt == 'X' ? 'A' : 'a', "", flags, fill, width);
                break;
            }
            case 'p':
            case 'P': {
                uintptr_t v = reinterpret_cast<uintptr_t>(va_arg(args, void *));
                chrs += print_machine_int(print, v, false, 16, *fmt == 'P' ? 'A' : 'a', "0x", flags, fill, width);
                break;
            }
            case 'e':
            case 'E':
            case 'f':
            case 'F':
            case 'g':
            case 'G': {
                double d = va_arg(args, double);
                chrs += ox_print_float(print, static_cast<ox_float_t>(d), *fmt, flags, fill, width, prec);
                break;
            }
            default:
                // '%' is the only conversion left that is valid.
                ox_assert(*fmt == '%' || !"unsupported fmt char");
                print->print_strn(print->data, fmt, 1);
                ++chrs;
                break;
        }
        ++fmt;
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

// The format is expanded on the stack, then printed as a plain one.
int ox_vcprintf(const ox_print_t *print, ox_rom_error_text_t compressed_fmt, va_list args) {
    char fmt[OX_MESSAGE_MAX_LEN + 1];
    return ox_vprintf(print, decompress(compressed_fmt, fmt), args);
}

int ox_cprintf(const ox_print_t *print, ox_rom_error_text_t compressed_fmt, ...) {
    va_list ap;
    va_start(ap, compressed_fmt);
    int ret = ox_vcprintf(print, compressed_fmt, ap);
    va_end(ap);
    return ret;
}
