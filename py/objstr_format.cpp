// Text formatting of str and bytes: the % operator (printf-style
// specifiers over a tuple or a dict) and str.format (replacement fields
// with conversions and format specs). Both build their result in one
// growable buffer through the printing engine and hand it to the string
// creators, so a result whose text is already interned is that string.
//
// Widths count bytes (the padded write's rule). A precision cuts a str
// result by characters, so that a character is never cut in two (which
// would leave text that is not UTF-8); bytes results are cut by bytes.
#include <climits>
#include <cstring>

#include "py/objdict.h"
#include "py/objint.h"
#include "py/objstr.h"
#include "py/oxprint.h"
#include "py/runtime.h"
#include "py/unicode.h"
#include "py/vstr.h"

namespace {

// ---- Shared helpers ------------------------------------------------------

// Texts are read straight from their records only for the exact types: an
// object of a class derived from str or bytes need not have that record
// (a user class keeps the string as a sub-object), so it is printed
// through its type like any other object.

bool obj_is_bytes(ox_obj_t o) { return ox_obj_is_exact_type(o, &ox_type_bytes); }

bool obj_is_number(ox_obj_t o) { return ox_obj_is_int(o) || ox_obj_is_bool(o) || ox_obj_is_float(o); }

// Padding flags without the digit-group separator, for fields whose text
// is not digits.
constexpr unsigned NO_SEP = ~(0xffu << PF_FLAG_SEP_POS);

[[noreturn]] void raise_width_too_big() { ox_raise_ValueError(OX_ERROR_TEXT("width too big")); }

[[noreturn]] void raise_precision_too_big() { ox_raise_ValueError(OX_ERROR_TEXT("precision too big")); }

// Decimal digits at *s (stopping at top) as an int; false when the value
// does not fit.
bool parse_digits(const byte **s, const byte *top, int *value) {
    int v = 0;
    bool fits = true;
    const byte *p = *s;
    for (; p < top && *p >= '0' && *p <= '9'; ++p) {
        if (__builtin_mul_overflow(v, 10, &v) || __builtin_add_overflow(v, *p - '0', &v)) {
            fits = false;
        }
    }
    *s = p;
    *value = v;
    return fits;
}

// Room for a field of at least width bytes, reserved once so that a huge
// width fails at once with MemoryError instead of growing the buffer
// piece by piece.
void reserve_field(vstr_t *out, int width) {
    if (width > 0) {
        vstr_ensure_extra(out, static_cast<size_t>(width));
    }
}

// Writes text (len bytes) as a field: cut to prec characters (str) or
// bytes (prec < 0: no cut), then padded with fill to width bytes according
// to the adjust flags.
void emit_text(const ox_print_t *print, vstr_t *out, const byte *data, size_t len, int prec, unsigned flags,
               char fill, int width, bool count_chars) {
    if (count_chars) {
        if (prec >= 0) {
            // The bytes of the first prec characters.
            const byte *p = data;
            const byte *top = data + len;
            for (int i = 0; i < prec && p < top; ++i) {
                p = utf8_next_char(p);
            }
            if (p > top) {
                p = top;
            }
            len = static_cast<size_t>(p - data);
        }
    } else if (prec >= 0 && static_cast<size_t>(prec) < len) {
        len = static_cast<size_t>(prec);
    }
    reserve_field(out, width);
    ox_print_strn(print, reinterpret_cast<const char *>(data), len, flags & NO_SEP, fill, width);
}

// The code point of an integer argument for %c and {:c}, refusing
// negative values and values above U+10FFFF as chr() does.
unichar char_code_point(ox_obj_t arg) {
    ox_int_t v = 0;
    bool fits = true;
    if (ox_obj_is_small_int(arg) || ox_obj_is_bool(arg)) {
        v = ox_obj_get_int(arg);
    } else {
        fits = mpz_as_int_checked(&static_cast<const ox_obj_int_t *>(OX_OBJ_TO_PTR(arg))->mpz, &v);
    }
    if (!fits || v < 0 || v > 0x10ffff) {
        ox_raise_msg(&ox_type_OverflowError, OX_ERROR_TEXT("char not in range(0x110000)"));
    }
    return static_cast<unichar>(v);
}

// Writes code point c as a one-character field.
void emit_char(const ox_print_t *print, vstr_t *out, unichar c, unsigned flags, char fill, int width,
               bool count_chars) {
    VSTR_FIXED(ch, 4);
    vstr_add_char(&ch, c);
    emit_text(print, out, reinterpret_cast<const byte *>(ch.buf), ch.len, -1, flags, fill, width, count_chars);
}

// Prints arg in the given kind as a text field. Without a width or a
// precision it is printed straight into the result; a str (or the raw
// bytes) is its own text; anything else is printed into a scratch buffer
// first, to be cut and padded.
void emit_printed(const ox_print_t *print, vstr_t *out, ox_obj_t arg, ox_print_kind_t kind, int prec,
                  unsigned flags, char fill, int width, bool count_chars) {
    if (prec < 0 && width <= 0) {
        ox_obj_print_helper(print, arg, kind);
        return;
    }
    if ((kind == PRINT_STR && ox_obj_is_str(arg)) || (kind == PRINT_RAW && obj_is_bytes(arg))) {
        size_t len;
        const byte *data = ox_obj_str_get_data_no_check(arg, &len);
        emit_text(print, out, data, len, prec, flags, fill, width, count_chars);
        return;
    }
    vstr_t text;
    ox_print_t text_print;
    vstr_init_print(&text, 16, &text_print);
    ox_obj_print_helper(&text_print, arg, kind);
    emit_text(print, out, reinterpret_cast<const byte *>(text.buf), text.len, prec, flags, fill, width,
              count_chars);
    vstr_clear(&text);
}

// The key object that a %(key) specifier or a keyword field names: the
// interned str (a text too long to intern is looked up as a heap str);
// text that is not UTF-8 (from a bytes format) names no str key and
// stays bytes, so that the KeyError shows it faithfully.
ox_obj_t key_from_text(const byte *data, size_t len) {
    if (!unicode_encoding_check(OX_ENCODING_UTF8, data, len)) {
        return ox_obj_new_bytes(data, len);
    }
    const char *s = reinterpret_cast<const char *>(data);
    if (len > QSTR_MAX_LEN) {
        return ox_obj_new_str(s, len);
    }
    return ox_obj_new_str_via_qstr(s, len);
}

// ---- The % operator --------------------------------------------------------

[[noreturn]] void raise_incomplete_format() { ox_raise_ValueError(OX_ERROR_TEXT("incomplete format")); }

[[noreturn]] void raise_needs_more_arguments() {
    ox_raise_TypeError(OX_ERROR_TEXT("format string needs more arguments"));
}

// A width or precision taken from the argument list by '*'.
ox_int_t star_argument(size_t n_args, const ox_obj_t *args, size_t *arg_i) {
    if (*arg_i >= n_args) {
        raise_needs_more_arguments();
    }
    return ox_obj_get_int(args[(*arg_i)++]);
}

// The conversion characters of float fields, shared by both formatters.
bool is_float_conversion(byte c) { return c != '\0' && strchr("eEfFgG", c) != nullptr; }

// The first room of a formatter's text for a pattern of len bytes: the
// pattern and some more, but one heap block for a short pattern, whose
// text most often fits it and then keeps the block as it is.
size_t first_text_room(size_t len) { return len < 12 ? 16 : ox_checked_size_add(len, 16); }

}  // namespace

ox_obj_t ox_str_modulo_format(ox_obj_t pattern, size_t n_args, const ox_obj_t *args, ox_obj_t dict) {
    size_t len;
    const byte *const start = reinterpret_cast<const byte *>(ox_obj_str_get_data(pattern, &len));
    const byte *const top = start + len;
    const bool is_bytes = !ox_obj_is_str(pattern);

    vstr_t vstr;
    ox_print_t print;
    vstr_init_print(&vstr, first_text_room(len), &print);
    size_t arg_i = 0;

    for (const byte *str = start; str < top; ++str) {
        if (*str != '%') {
            // Copy the run of plain text up to the next specifier.
            const byte *run = str;
            while (str + 1 < top && str[1] != '%') {
                ++str;
            }
            vstr_add_strn(&vstr, reinterpret_cast<const char *>(run), static_cast<size_t>(str + 1 - run));
            continue;
        }
        if (++str >= top) {
            raise_incomplete_format();
        }
        if (*str == '%') {
            vstr_add_byte(&vstr, '%');
            continue;
        }

        // %(key): the value comes from the dict.
        ox_obj_t arg = OX_OBJ_NULL;
        if (*str == '(') {
            if (dict == OX_OBJ_NULL) {
                ox_raise_TypeError(OX_ERROR_TEXT("format needs a dict"));
            }
            const byte *key = ++str;
            while (str < top && *str != ')') {
                ++str;
            }
            if (str >= top) {
                ox_raise_ValueError(OX_ERROR_TEXT("incomplete format key"));
            }
            ox_obj_t key_obj = key_from_text(key, static_cast<size_t>(str - key));
            ox_map_elem_t *elem = ox_map_lookup(ox_obj_dict_get_map(dict), key_obj, OX_MAP_LOOKUP);
            if (elem == nullptr) {
                ox_raise_type_arg(&ox_type_KeyError, key_obj);
            }
            arg = elem->value;
            ++str;
        }

        // Flags.
        unsigned flags = 0;
        char fill = ' ';
        str = reinterpret_cast<const byte *>(ox_print_read_flags(reinterpret_cast<const char *>(str),
                                                                 reinterpret_cast<const char *>(top), true, &flags,
                                                                 &fill));

        // Width: '*' takes it from the arguments (a negative one left-adjusts).
        int width = 0;
        if (str < top && *str == '*') {
            ++str;
            ox_int_t w = star_argument(n_args, args, &arg_i);
            if (w < -INT_MAX || w > INT_MAX) {
                raise_width_too_big();
            }
            if (w < 0) {
                flags |= PF_FLAG_LEFT_ADJUST;
                w = -w;
            }
            width = static_cast<int>(w);
        } else if (!parse_digits(&str, top, &width)) {
            raise_width_too_big();
        }
        ox_print_settle_left_adjust(&flags, &fill);

        // Precision: '.' then '*' or digits (none means 0); unset is -1.
        int prec = -1;
        if (str < top && *str == '.') {
            ++str;
            if (str < top && *str == '*') {
                ++str;
                ox_int_t p = star_argument(n_args, args, &arg_i);
                if (p > INT_MAX) {
                    raise_precision_too_big();
                }
                prec = p < 0 ? 0 : static_cast<int>(p);  // a negative one counts as 0
            } else if (!parse_digits(&str, top, &prec)) {
                raise_precision_too_big();
            }
        }

        if (str >= top) {
            raise_incomplete_format();
        }
        if (arg == OX_OBJ_NULL) {
            if (arg_i >= n_args) {
                raise_needs_more_arguments();
            }
            arg = args[arg_i++];
        }

        if (is_float_conversion(*str)) {
            reserve_field(&vstr, width);
            ox_print_float(&print, ox_obj_get_float(arg), static_cast<char>(*str), flags, fill, width, prec);
            continue;
        }
        switch (*str) {
            case 'c':
                if (ox_obj_is_str(arg)) {
                    size_t slen;
                    const byte *s = reinterpret_cast<const byte *>(ox_obj_str_get_data(arg, &slen));
                    if (utf8_charlen(s, slen) == 1) {
                        emit_text(&print, &vstr, s, slen, -1, flags, ' ', width, !is_bytes);
                        break;
                    }
                } else if (ox_obj_is_int(arg) || ox_obj_is_bool(arg)) {
                    emit_char(&print, &vstr, char_code_point(arg), flags, ' ', width, !is_bytes);
                    break;
                }
                ox_raise_TypeError(OX_ERROR_TEXT("%%c needs int or char"));

            case 'd':
            case 'i':
            case 'u':
                if (ox_obj_is_float(arg)) {
                    arg = ox_obj_new_int_from_float(ox_obj_float_get(arg));
                }
                reserve_field(&vstr, width > prec ? width : prec);
                ox_print_ox_int(&print, arg, 10, 'a', flags, fill, width, prec);
                break;

            case 'o':
                reserve_field(&vstr, width > prec ? width : prec);
                ox_print_ox_int(&print, arg, 8, 'a', flags | PF_FLAG_SHOW_OCTAL_LETTER, fill, width, prec);
                break;

            case 'x':
            case 'X':
                reserve_field(&vstr, width > prec ? width : prec);
                ox_print_ox_int(&print, arg, 16, *str == 'X' ? 'A' : 'a', flags, fill, width, prec);
                break;

            case 'r':
            case 's': {
                ox_print_kind_t kind = *str == 'r' ? PRINT_REPR : PRINT_STR;
                if (*str == 's' && is_bytes && obj_is_bytes(arg)) {
                    kind = PRINT_RAW;
                }
                emit_printed(&print, &vstr, arg, kind, prec, flags, ' ', width, !is_bytes);
                break;
            }

            default: {
                // The character shows as itself only when it is printable
                // ASCII: a message never holds a broken UTF-8 sequence.
                unichar c = is_bytes ? *str : utf8_get_char(str);
                ox_raise_ValueError_varg(OX_ERROR_TEXT("unsupported format character '%c' (0x%x) at index %d"),
                                         c >= 0x20 && c < 0x7f ? static_cast<int>(c) : '?', static_cast<unsigned>(c),
                                         static_cast<int>(str - start));
            }
        }
    }

    if (dict == OX_OBJ_NULL && arg_i != n_args) {
        ox_raise_TypeError(OX_ERROR_TEXT("format string didn't convert all arguments"));
    }
    if (is_bytes) {
        return ox_obj_new_bytes_from_vstr(&vstr);
    }
    return ox_obj_new_str_type_from_vstr(&ox_type_str, &vstr);
}

// ---- str.format ---------------------------------------------------------------

namespace {

// What the fields of one format call share, nested specs included.
struct format_call_t {
    size_t n_pos;          // positional arguments
    const ox_obj_t *pos;   // their values
    ox_map_t *kwargs;      // keyword arguments, or NULL
    ox_int_t next_auto;    // next automatic field number; -1 once a field was numbered
    bool is_str;           // the result is a str (count characters)
};

[[noreturn]] void raise_unmatched(char c) { ox_raise_ValueError_varg(OX_ERROR_TEXT("unmatched '%c' in format"), c); }

[[noreturn]] void raise_unknown_format_code(char type, qstr type_name) {
    ox_raise_ValueError_varg(OX_ERROR_TEXT("unknown format code '%c' for object of type '%q'"), type, type_name);
}

[[noreturn]] void raise_tuple_index() {
    ox_raise_IndexError_varg(OX_ERROR_TEXT("%q index out of range"), static_cast<qstr>(OX_QSTR_tuple));
}

bool is_align(byte c) { return c == '<' || c == '>' || c == '=' || c == '^'; }

// The argument a field name selects. name..name_top is the whole name;
// a '.' or '[' in it (attribute or item access) is refused after the
// argument is found.
ox_obj_t field_argument(format_call_t *call, const byte *name, const byte *name_top) {
    const byte *base_top = name;
    while (base_top < name_top && *base_top != '.' && *base_top != '[') {
        ++base_top;
    }
    bool all_digits = base_top > name;
    for (const byte *p = name; p < base_top; ++p) {
        if (*p < '0' || *p > '9') {
            all_digits = false;
            break;
        }
    }

    ox_obj_t arg;
    if (base_top == name) {
        // Automatic numbering.
        if (call->next_auto < 0) {
            ox_raise_ValueError(
                OX_ERROR_TEXT("can't switch from manual field specification to automatic field numbering"));
        }
        if (static_cast<size_t>(call->next_auto) >= call->n_pos) {
            raise_tuple_index();
        }
        arg = call->pos[call->next_auto++];
    } else if (all_digits) {
        if (call->next_auto > 0) {
            ox_raise_ValueError(
                OX_ERROR_TEXT("can't switch from automatic field numbering to manual field specification"));
        }
        call->next_auto = -1;
        // Any number past the arguments is out of range, however long.
        size_t index = 0;
        bool fits = true;
        for (const byte *p = name; p < base_top && fits; ++p) {
            fits = !__builtin_mul_overflow(index, size_t{10}, &index) &&
                   !__builtin_add_overflow(index, static_cast<size_t>(*p - '0'), &index);
        }
        if (!fits || index >= call->n_pos) {
            raise_tuple_index();
        }
        arg = call->pos[index];
    } else {
        ox_obj_t key = key_from_text(name, static_cast<size_t>(base_top - name));
        ox_map_elem_t *elem = call->kwargs == nullptr ? nullptr : ox_map_lookup(call->kwargs, key, OX_MAP_LOOKUP);
        if (elem == nullptr) {
            ox_raise_type_arg(&ox_type_KeyError, key);
        }
        arg = elem->value;
    }
    if (base_top < name_top) {
        ox_raise_NotImplementedError(OX_ERROR_TEXT("attributes not supported"));
    }
    return arg;
}

void format_into(vstr_t *out, const ox_print_t *print, const byte *str, const byte *top, format_call_t *call);

// Formats one field: arg (or, when text is non-NULL, the text that a
// conversion printed) under the format spec s..e.
void format_field(vstr_t *out, const ox_print_t *print, ox_obj_t arg, const byte *text, size_t text_len,
                  const byte *s, const byte *e, const format_call_t *call) {
    // [[fill]align][sign][#][0][width][,|_][.precision][type]
    char fill = '\0';
    char align = '\0';
    if (e - s >= 2 && is_align(s[1])) {
        fill = static_cast<char>(s[0]);
        align = static_cast<char>(s[1]);
        s += 2;
    } else if (s < e && is_align(*s)) {
        align = static_cast<char>(*s++);
    }
    char sign = '\0';
    if (s < e && (*s == '+' || *s == '-' || *s == ' ')) {
        sign = static_cast<char>(*s++);
    }
    bool alt = false;
    if (s < e && *s == '#') {
        alt = true;
        ++s;
    }
    const bool zero = s < e && *s == '0';  // counted as a width digit too
    int width = 0;
    if (!parse_digits(&s, e, &width)) {
        raise_width_too_big();
    }
    char sep = '\0';
    if (s < e && (*s == ',' || *s == '_')) {
        sep = static_cast<char>(*s++);
    }
    int prec = -1;
    if (e - s >= 2 && s[0] == '.' && s[1] >= '0' && s[1] <= '9') {
        ++s;
        if (!parse_digits(&s, e, &prec)) {
            raise_precision_too_big();
        }
    }
    char type = '\0';
    if (s < e && *s != '\0' && strchr("bcdeEfFgGnosxX%", *s) != nullptr) {
        type = static_cast<char>(*s++);
    }
    if (s != e) {
        ox_raise_ValueError(OX_ERROR_TEXT("invalid format specifier"));
    }

    if (sign != '\0') {
        if (type == 's') {
            ox_raise_ValueError(OX_ERROR_TEXT("sign not allowed in string format specifier"));
        }
        if (type == 'c') {
            ox_raise_ValueError(OX_ERROR_TEXT("sign not allowed with integer format specifier 'c'"));
        }
    }

    const bool is_number = text == nullptr && obj_is_number(arg);
    if (zero) {
        if (fill == '\0') {
            fill = '0';
        }
        if (is_number && align == '\0') {
            align = '=';
        }
    }
    if (align == '\0') {
        align = is_number ? '>' : '<';
    }
    if (fill == '\0') {
        fill = ' ';
    }

    unsigned flags = 0;
    if (align == '<') {
        flags |= PF_FLAG_LEFT_ADJUST;
    } else if (align == '^') {
        flags |= PF_FLAG_CENTER_ADJUST;
    } else if (align == '=') {
        flags |= PF_FLAG_PAD_AFTER_SIGN;
    }
    if (sign == '+') {
        flags |= PF_FLAG_SHOW_SIGN;
    } else if (sign == ' ') {
        flags |= PF_FLAG_SPACE_SIGN;
    }
    if (alt) {
        flags |= PF_FLAG_SHOW_PREFIX;
    }
    flags |= static_cast<unsigned>(static_cast<byte>(sep)) << PF_FLAG_SEP_POS;

    bool float_rules = is_number && ox_obj_is_float(arg);
    if (is_number && !float_rules) {
        // Integers and booleans.
        unsigned base = 10;
        char base_char = 'a';
        switch (type) {
            case '\0':
            case 'd':
            case 'n':
                break;
            case 'b':
                base = 2;
                break;
            case 'o':
                base = 8;
                flags |= PF_FLAG_SHOW_OCTAL_LETTER;
                break;
            case 'x':
                base = 16;
                break;
            case 'X':
                base = 16;
                base_char = 'A';
                break;
            case 'c':
                emit_char(print, out, char_code_point(arg), flags, fill, width, call->is_str);
                return;
            default:
                if (type != '%' && !is_float_conversion(type)) {
                    raise_unknown_format_code(type, static_cast<qstr>(ox_obj_get_type(arg)->name));
                }
                float_rules = true;
        }
        if (!float_rules) {
            reserve_field(out, width);
            ox_print_ox_int(print, arg, base, base_char, flags, fill, width, 0);
            return;
        }
    }

    if (float_rules) {
        ox_float_t f = ox_obj_get_float(arg);
        char fmt = type;
        if (type == '\0' || type == 'n') {
            fmt = 'g';
        } else if (type == '%') {
            fmt = 'f';
            f *= 100.0f;
            flags |= PF_FLAG_ADD_PERCENT;
        } else if (!is_float_conversion(type)) {
            raise_unknown_format_code(type, static_cast<qstr>(ox_obj_get_type(arg)->name));
        }
        // Float digits are not grouped; a separator would only scatter
        // into zero padding.
        reserve_field(out, width);
        ox_print_float(print, f, fmt, flags & NO_SEP, fill, width, prec);
        return;
    }

    // Text: a str (for a bytes-like format also bytes), or the printed form.
    qstr type_name = static_cast<qstr>(OX_QSTR_str);
    if (text == nullptr) {
        if (!(ox_obj_is_str(arg) || (!call->is_str && obj_is_bytes(arg)))) {
            ox_obj_str_raise_implicit_conversion(arg);
        }
        text = reinterpret_cast<const byte *>(ox_obj_str_get_data(arg, &text_len));
        type_name = static_cast<qstr>(ox_obj_get_type(arg)->name);
    }
    if (align == '=') {
        ox_raise_ValueError(OX_ERROR_TEXT("'=' alignment not allowed in string format specifier"));
    }
    if (type != '\0' && type != 's') {
        raise_unknown_format_code(type, type_name);
    }
    emit_text(print, out, text, text_len, prec, flags, fill, width, call->is_str);
}

// Appends the formatted text of str..top to out, fields included.
void format_into(vstr_t *out, const ox_print_t *print, const byte *str, const byte *top, format_call_t *call) {
    ox_cstack_check();  // nested specs recurse
    while (str < top) {
        // Plain text up to the next brace.
        const byte *run = str;
        while (str < top && *str != '{' && *str != '}') {
            ++str;
        }
        if (str > run) {
            vstr_add_strn(out, reinterpret_cast<const char *>(run), static_cast<size_t>(str - run));
        }
        if (str >= top) {
            break;
        }
        if (*str == '}') {
            if (str + 1 < top && str[1] == '}') {
                vstr_add_byte(out, '}');
                str += 2;
                continue;
            }
            raise_unmatched('}');
        }
        // *str == '{'
        ++str;
        if (str >= top) {
            raise_unmatched('{');
        }
        if (*str == '{') {
            vstr_add_byte(out, '{');
            ++str;
            continue;
        }

        // {name!conversion:spec}
        const byte *name = str;
        while (str < top && *str != '}' && *str != '!' && *str != ':') {
            ++str;
        }
        const byte *name_top = str;
        char conversion = '\0';
        if (str < top && *str == '!') {
            ++str;
            if (str >= top || (*str != 'r' && *str != 's')) {
                ox_raise_ValueError(OX_ERROR_TEXT("bad conversion specifier"));
            }
            conversion = static_cast<char>(*str++);
        }
        const byte *spec = nullptr;
        const byte *spec_top = nullptr;
        bool spec_nested = false;
        if (str < top && *str == ':') {
            ++str;
            spec = str;
            for (int nest = 1; str < top; ++str) {
                if (*str == '{') {
                    ++nest;
                    spec_nested = true;
                } else if (*str == '}' && --nest == 0) {
                    break;
                }
            }
            spec_top = str;
        }
        if (str >= top) {
            raise_unmatched('{');
        }
        if (*str != '}') {
            ox_raise_ValueError(OX_ERROR_TEXT("expected ':' after format specifier"));
        }
        ++str;

        ox_obj_t arg = field_argument(call, name, name_top);

        // {:} is the same as {}.
        if (spec == spec_top) {
            spec = nullptr;
        }
        if (spec == nullptr) {
            ox_obj_print_helper(print, arg, conversion == 'r' ? PRINT_REPR : PRINT_STR);
            continue;
        }

        // A spec holding fields is formatted first, with the same
        // arguments and numbering.
        vstr_t spec_vstr;
        bool have_spec_vstr = false;
        if (spec_nested) {
            ox_print_t spec_print;
            vstr_init_print(&spec_vstr, 16, &spec_print);
            have_spec_vstr = true;
            format_into(&spec_vstr, &spec_print, spec, spec_top, call);
            spec = reinterpret_cast<const byte *>(spec_vstr.buf);
            spec_top = spec + spec_vstr.len;
        }

        if (conversion != '\0') {
            vstr_t text;
            ox_print_t text_print;
            vstr_init_print(&text, 16, &text_print);
            ox_obj_print_helper(&text_print, arg, conversion == 'r' ? PRINT_REPR : PRINT_STR);
            format_field(out, print, arg, reinterpret_cast<const byte *>(text.buf), text.len, spec, spec_top,
                         call);
            vstr_clear(&text);
        } else {
            format_field(out, print, arg, nullptr, 0, spec, spec_top, call);
        }
        if (have_spec_vstr) {
            vstr_clear(&spec_vstr);
        }
    }
}

}  // namespace

ox_obj_t ox_obj_str_format(size_t n_args, const ox_obj_t *args, ox_map_t *kwargs) {
    ox_obj_t self = args[0];
    const ox_obj_type_t *type = ox_obj_get_type(self);
    size_t len;
    const byte *data = ox_obj_str_get_data_no_check(self, &len);
    // A mutable format string (bytearray) could change under the printing
    // of an argument: work on a copy of its text.
    byte *copy = nullptr;
    if (type != &ox_type_str && type != &ox_type_bytes && len > 0) {
        copy = m_new(byte, len);
        memcpy(copy, data, len);
        data = copy;
    }

    format_call_t call = {n_args - 1, args + 1, kwargs, 0, type == &ox_type_str};
    vstr_t vstr;
    ox_print_t print;
    vstr_init_print(&vstr, first_text_room(len), &print);
    format_into(&vstr, &print, data, data + len, &call);
    if (copy != nullptr) {
        m_del(byte, copy, len);
    }
    return ox_obj_new_str_type_from_vstr(type, &vstr);
}
