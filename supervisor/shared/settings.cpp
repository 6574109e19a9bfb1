// The settings reader (see settings.h): a line scanner over a byte source,
// the value parser with its escapes, the typed readers and the error
// report. The source is /settings.toml on the drive (settings_file.h).
#include "supervisor/shared/settings.h"

#include <cmath>
#include <cstring>

#include "py/objint.h"
#include "py/oxhal.h"
#include "py/objstr.h"
#include "py/oxprint.h"
#include "py/parsenum.h"
#include "py/runtime.h"
#include "py/unicode.h"
#include "py/vstr.h"
#include "supervisor/shared/serial.h"
#include "supervisor/shared/settings_file.h"

namespace {

// Buffer sizes of the typed look-ups (the text and its NUL).
constexpr size_t INT_BUFFER = 16;
// A float's text may thus have up to 47 characters; a longer one ends as SETTINGS_ERR_LENGTH even
// if it would parse.
constexpr size_t FLOAT_BUFFER = 48;
constexpr size_t OBJ_BUFFER_INITIAL = 32;

// White space other than a newline.
bool is_blank(int c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

struct scanner_t {
    const settings_source_t *source;
    // A NUL byte ends the file as its end does.
    int next() {
        int c = source->next(source->data);
        return c == 0 ? -1 : c;
    }
};

// Appends one byte of the value. A fixed buffer that is full stores nothing more, but len still
// counts the byte, so len can pass size and terminate can tell that the value did not fit. With a
// vstr, len runs in step with the vstr's own length, which bare_value relies on when it cuts.
void put(settings_value_t *out, char c) {
    if (out->vstr != nullptr) {
        vstr_add_byte(out->vstr, static_cast<byte>(c));
    } else if (out->len < out->size) {
        out->buf[out->len] = c;
    }
    out->len++;
}

// c as UTF-8.
void put_code_point(settings_value_t *out, uint32_t c) {
    if (c < 0x80) {
        put(out, static_cast<char>(c));
    } else if (c < 0x800) {
        // Two bytes carry 5 and 6 bits: U+00E9 becomes 0xc3 0xa9.
        put(out, static_cast<char>(0xc0 | (c >> 6)));
        put(out, static_cast<char>(0x80 | (c & 0x3f)));
    } else if (c < 0x10000) {
        // Three bytes carry 4, 6 and 6 bits: U+20AC becomes 0xe2 0x82 0xac.
        put(out, static_cast<char>(0xe0 | (c >> 12)));
        put(out, static_cast<char>(0x80 | ((c >> 6) & 0x3f)));
        put(out, static_cast<char>(0x80 | (c & 0x3f)));
    } else {
        put(out, static_cast<char>(0xf0 | (c >> 18)));
        put(out, static_cast<char>(0x80 | ((c >> 12) & 0x3f)));
        put(out, static_cast<char>(0x80 | ((c >> 6) & 0x3f)));
        put(out, static_cast<char>(0x80 | (c & 0x3f)));
    }
}

// \u with 4 or \U with 8 hex digits.
settings_err_t unicode_escape(scanner_t *s, int digits, settings_value_t *out) {
    uint32_t c = 0;
    for (int i = 0; i < digits; i++) {
        int d = s->next();
        if (d < 0 || !unichar_isxdigit(static_cast<unichar>(d))) {
            return SETTINGS_ERR_BAD_VALUE;
        }
        // Eight hex digits fill the 32 bits exactly, so this cannot overflow, and the range check
        // can wait until all digits are read.
        c = c * 16 + unichar_xdigit_value(static_cast<unichar>(d));
    }
    // A surrogate is no character: UTF-8 cannot hold it.
    if (c > 0x10ffff || (c >= 0xd800 && c <= 0xdfff)) {
        return SETTINGS_ERR_UNICODE;
    }
    put_code_point(out, c);
    return SETTINGS_OK;
}

// A basic string, after its opening quote, and what may follow it.
settings_err_t quoted_value(scanner_t *s, settings_value_t *out) {
    for (;;) {
        int c = s->next();
        // A string has to close on its own line; a raw newline or the end of the input inside it
        // is an error. What was put into out before an error stays there, so callers must use out
        // only after SETTINGS_OK.
        if (c < 0 || c == '\n') {
            return SETTINGS_ERR_BAD_VALUE;
        }
        if (c == '"') {
            break;
        }
        if (c != '\\') {
            put(out, static_cast<char>(c));
            continue;
        }
        c = s->next();
        settings_err_t err = SETTINGS_OK;
        switch (c) {
            case -1:
            case '\n':
                return SETTINGS_ERR_BAD_VALUE;
            case 'b':
                put(out, '\b');
                break;
            case 'f':
                put(out, '\f');
                break;
            case 'n':
                put(out, '\n');
                break;
            case 'r':
                put(out, '\r');
                break;
            case 't':
                put(out, '\t');
                break;
            case 'v':
                put(out, '\v');
                break;
            case 'u':
                err = unicode_escape(s, 4, out);
                break;
            case 'U':
                err = unicode_escape(s, 8, out);
                break;
            default:
                put(out, static_cast<char>(c));  // \" \\ and any other character as itself
                break;
        }
        if (err != SETTINGS_OK) {
            return err;
        }
    }
    // After the closing quote only blanks and a comment may follow: "a" # note is accepted, "a" b
    // is a bad value although its text is already in out.
    int c = s->next();
    while (is_blank(c)) {
        c = s->next();
    }
    return c < 0 || c == '\n' || c == '#' ? SETTINGS_OK : SETTINGS_ERR_BAD_VALUE;
}

// A bare value: up to the end of the line or a comment, trailing blanks
// dropped.
settings_err_t bare_value(scanner_t *s, int c, settings_value_t *out) {
    // The length up to the last character that is not blank. It starts at out->len rather than 0
    // because a vstr may already hold text from the caller, which must survive the cut below.
    size_t kept = out->len;
    while (c >= 0 && c != '\n' && c != '#') {
        // A blank is stored at once, since only later characters show whether it lies inside the
        // value or trails it.
        put(out, static_cast<char>(c));
        if (!is_blank(c)) {
            kept = out->len;
        }
        c = s->next();
    }
    if (out->vstr != nullptr) {
        // Takes back the trailing blanks. For "12 # x" into an empty vstr, three bytes were put
        // and kept is 2, so one byte is dropped.
        out->vstr->len -= out->len - kept;
    }
    // In a fixed buffer, blanks counted beyond its size are forgotten here, so a short number
    // followed by many blanks still fits.
    out->len = kept;
    return SETTINGS_OK;
}

// c is the character the caller has read but not used. If it is already the newline nothing more
// is read; otherwise the next line would be swallowed.
void skip_line(scanner_t *s, int c) {
    while (c >= 0 && c != '\n') {
        c = s->next();
    }
}

// Text of a fixed buffer, NUL-terminated, or LENGTH when it and its NUL
// do not fit.
settings_err_t terminate(settings_value_t *out) {
    // Equality fails too, because the NUL needs a byte of its own: a 16-byte buffer takes at most
    // 15 characters.
    if (out->len >= out->size) {
        return SETTINGS_ERR_LENGTH;
    }
    out->buf[out->len] = '\0';
    return SETTINGS_OK;
}

void close_on_raise(void *ctx) { settings_file_close(static_cast<settings_file_t *>(ctx)); }

// The look-up in /settings.toml.
settings_err_t lookup(const char *key, settings_value_t *out, bool *quoted) {
    settings_file_t file;
    if (!settings_file_open(&file)) {
        // The open failed, so this returns before the callback that closes the file is registered.
        return SETTINGS_ERR_OPEN;
    }
    // A raise while the value grows on the heap closes the file too.
    nlr_push_jump_callback(&file.on_raise, close_on_raise);
    settings_source_t source = {&file, settings_file_next};
    settings_err_t err = settings_scan(&source, key, out, quoted);
    // Passing true runs close_on_raise as it is removed. This is how the file gets closed on the
    // normal path, after success and failure alike.
    nlr_pop_jump_callback(true);
    return err;
}

// The null vstr makes put use the fixed buffer. The buffer is NUL-terminated only when the result
// is SETTINGS_OK, so it must not be read as a string after an error.
settings_err_t lookup_buffer(const char *key, char *buffer, size_t size, bool *quoted) {
    settings_value_t out = {nullptr, buffer, size, 0};
    settings_err_t err = lookup(key, &out, quoted);
    return err == SETTINGS_OK ? terminate(&out) : err;
}

// Prints a failed look-up with its key. A missing file or key is an ordinary case and stays
// silent; SETTINGS_ERR_LENGTH has no text of its own and comes out as "Internal error".
void report(const char *key, settings_err_t err) {
    if (err == SETTINGS_OK || err == SETTINGS_ERR_OPEN || err == SETTINGS_ERR_NOT_FOUND) {
        return;
    }
    serial_write_compressed(OX_COMPRESSED_ROM_TEXT("An error occurred while retrieving '"));
    ox_printf(&ox_sys_stdout_print, "%s", key);
    serial_write_compressed(OX_COMPRESSED_ROM_TEXT("':\n"));
    if (err == SETTINGS_ERR_UNICODE) {
        serial_write_compressed(OX_COMPRESSED_ROM_TEXT("Invalid unicode escape"));
    } else if (err == SETTINGS_ERR_BAD_VALUE) {
        serial_write_compressed(OX_COMPRESSED_ROM_TEXT("Invalid format"));
    } else {
        serial_write_compressed(OX_COMPRESSED_ROM_TEXT("Internal error"));
    }
    serial_write_compressed(OX_COMPRESSED_ROM_TEXT("\n"));
}

// Overflow is kept apart from "not an integer" because settings_value_to_obj goes on to try a
// float only for the latter.
enum int_result_t { INT_OK, INT_NOT_AN_INT, INT_OVERFLOW };

// Gives letters the values 10 to 35 whatever the base, and 99 for other characters. The caller
// compares the result with its base, so 99 fails for each of them.
int digit_value(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'z') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'Z') {
        return c - 'A' + 10;
    }
    return 99;
}

// An integer: sign, base prefix, digits with single underscores between
// them; a leading zero only as the number 0 or before a base letter.
int_result_t parse_int(const char *text, size_t len, int32_t *value) {
    const char *p = text;
    const char *end = text + len;
    bool negative = false;
    if (p < end && (*p == '+' || *p == '-')) {
        negative = *p == '-';
        p++;
    }
    unsigned base = 10;
    // A lone "0" skips this block and is read as a decimal digit. "0.5" gets through it with base
    // 10 and is turned down at the point below, which leaves it to the float reader.
    if (end - p >= 2 && p[0] == '0') {
        char b = p[1];
        if (b == 'x' || b == 'X') {
            base = 16;
        } else if (b == 'o' || b == 'O') {
            base = 8;
        } else if (b == 'b' || b == 'B') {
            base = 2;
        }
        if (base != 10) {
            p += 2;
        } else if (digit_value(b) < 10 || b == '_') {
            return INT_NOT_AN_INT;  // a leading zero
        }
    }
    uint32_t magnitude = 0;
    bool overflow = false;
    size_t digits = 0;
    // True just after a digit, which is the one place an underscore may stand: "1_000" passes,
    // while "_1", "1__0" and "0x_1" do not.
    bool after_digit = false;
    for (; p < end; p++) {
        if (*p == '_') {
            if (!after_digit) {
                return INT_NOT_AN_INT;  // leading or doubled
            }
            after_digit = false;
            continue;
        }
        unsigned d = static_cast<unsigned>(digit_value(*p));
        if (d >= base) {
            return INT_NOT_AN_INT;
        }
        uint32_t next;
        if (__builtin_mul_overflow(magnitude, base, &next) || __builtin_add_overflow(next, d, &next)) {
            // The loop goes on after an overflow, since a later character can still show that the
            // text is no integer: "5000000000" ends as INT_OVERFLOW, but "5000000000.5" as
            // INT_NOT_AN_INT, and so can become a float.
            overflow = true;
        }
        magnitude = next;
        digits++;
        after_digit = true;
    }
    if (digits == 0 || !after_digit) {
        return INT_NOT_AN_INT;  // no digits, or a trailing underscore
    }
    // The negative side reaches one further: -2147483648 is accepted and 2147483648 is not. Hex
    // follows the same limits, so 0x80000000 overflows instead of turning negative.
    if (overflow || magnitude > (negative ? 0x80000000u : 0x7fffffffu)) {
        return INT_OVERFLOW;
    }
    *value = negative ? static_cast<int32_t>(0u - magnitude) : static_cast<int32_t>(magnitude);
    return INT_OK;
}

}  // namespace

// ---- The scanner -------------------------------------------------------------------

settings_err_t settings_scan(const settings_source_t *source, const char *key, settings_value_t *out, bool *quoted) {
    scanner_t s = {source};
    *quoted = false;
    // Each turn starts at the beginning of a line. The first line with the key decides the result,
    // good or bad, so a later duplicate has no effect.
    for (;;) {
        int c = s.next();
        while (is_blank(c)) {
            c = s.next();
        }
        if (c < 0 || c == '[') {
            return SETTINGS_ERR_NOT_FOUND;  // keys after a table header belong to it
        }
        if (c == '\n') {
            continue;
        }
        const char *k = key;
        // The key is compared while the bytes stream in, so no line buffer is needed. Afterwards c
        // is the first character not matched: looking for "ABC" in "ABCD = 1" stops with c at 'D',
        // which is not '=', and the line is skipped.
        while (*k != '\0' && c == static_cast<unsigned char>(*k)) {
            k++;
            c = s.next();
        }
        // An empty key would match in front of any character, so it is ruled out here and ends as
        // not found. Comment lines normally leave here as well, since '#' differs from the key's
        // first character.
        if (*k != '\0' || key[0] == '\0') {
            skip_line(&s, c);
            continue;
        }
        while (is_blank(c)) {
            c = s.next();
        }
        if (c != '=') {
            skip_line(&s, c);  // another key, or one that only starts like this one
            continue;
        }
        c = s.next();
        while (is_blank(c)) {
            c = s.next();
        }
        if (c < 0 || c == '\n') {
            return SETTINGS_ERR_BAD_VALUE;
        }
        if (c == '"') {
            *quoted = true;
            return quoted_value(&s, out);
        }
        return bare_value(&s, c, out);
    }
}

// ---- Typed readers ---------------------------------------------------------------

settings_err_t settings_parse_bool(const char *text, size_t len, bool quoted, bool *value) {
    // Only the exact lower-case words count. The length is tested first so that memcmp stays
    // within the text, and a quoted "true" remains a string.
    if (!quoted && len == 4 && memcmp(text, "true", 4) == 0) {
        *value = true;
        return SETTINGS_OK;
    }
    if (!quoted && len == 5 && memcmp(text, "false", 5) == 0) {
        *value = false;
        return SETTINGS_OK;
    }
    return SETTINGS_ERR_BAD_VALUE;
}

settings_err_t settings_parse_int(const char *text, size_t len, bool quoted, int32_t *value) {
    if (quoted) {
        return SETTINGS_ERR_BAD_VALUE;
    }
    // Both ways of failing become a bad value, and *value is written only on success, so a
    // caller's preset default survives an error.
    return parse_int(text, len, value) == INT_OK ? SETTINGS_OK : SETTINGS_ERR_BAD_VALUE;
}

settings_err_t settings_parse_float(const char *text, size_t len, bool quoted, float *value) {
    if (quoted || len == 0) {
        return SETTINGS_ERR_BAD_VALUE;
    }
    const char *p = text;
    const char *end = text + len;
    bool negative = false;
    if (*p == '+' || *p == '-') {
        negative = *p == '-';
        p++;
    }
    // Refuses "00.5" and "0_1" but lets "0.5" and a lone "0" through.
    if (end - p >= 2 && p[0] == '0' && (unichar_isdigit(static_cast<byte>(p[1])) || p[1] == '_')) {
        return SETTINGS_ERR_BAD_VALUE;  // a leading zero
    }
    // The number parser skips underscores anywhere; here they only separate digits.
    for (const char *u = p; u < end; u++) {
        // Each underscore needs a digit on both sides: "1_000.5" passes, "1_.5" does not. The
        // tests for the first and last position come first, which keeps u[-1] and u[1] inside the
        // text.
        if (*u == '_' && (u == p || u + 1 == end || !unichar_isdigit(static_cast<byte>(u[-1])) ||
                          !unichar_isdigit(static_cast<byte>(u[1])))) {
            return SETTINGS_ERR_BAD_VALUE;
        }
    }
    size_t rest = static_cast<size_t>(end - p);
    if (rest == 3 && memcmp(p, "inf", 3) == 0) {
        *value = negative ? -INFINITY : INFINITY;
        return SETTINGS_OK;
    }
    if (rest == 3 && memcmp(p, "nan", 3) == 0) {
        *value = negative ? -NAN : NAN;
        return SETTINGS_OK;
    }
    // The sign was taken above, so a second one, as in "+-1", is refused before the number parser
    // sees it. A sign alone leaves rest at 0.
    if (rest == 0 || *p == '+' || *p == '-') {
        return SETTINGS_ERR_BAD_VALUE;
    }
    ox_float_t f;
    const char *stop = ox_parse_float_internal(p, rest, &f);
    // The parser must have used the whole text; anything left over makes the value bad.
    if (stop != end) {
        return SETTINGS_ERR_BAD_VALUE;
    }
    *value = negative ? -f : f;
    return SETTINGS_OK;
}

settings_err_t settings_value_to_obj(const char *text, size_t len, bool quoted, ox_obj_t *obj) {
    if (quoted) {
        if (!unicode_encoding_check(OX_ENCODING_UTF8, reinterpret_cast<const byte *>(text), len)) {
            return SETTINGS_ERR_BAD_VALUE;
        }
        *obj = ox_obj_new_str(text, len);
        return SETTINGS_OK;
    }
    bool b;
    if (settings_parse_bool(text, len, quoted, &b) == SETTINGS_OK) {
        *obj = ox_obj_new_bool(b);
        return SETTINGS_OK;
    }
    int32_t i;
    // Integers are tried before floats because "12" would parse as a float too.
    switch (parse_int(text, len, &i)) {
        case INT_OK:
            *obj = ox_obj_new_int(i);
            return SETTINGS_OK;
        case INT_OVERFLOW:
            return SETTINGS_ERR_BAD_VALUE;
        default:
            break;
    }
    float f;
    if (settings_parse_float(text, len, quoted, &f) == SETTINGS_OK) {
        *obj = ox_obj_new_float(f);
        return SETTINGS_OK;
    }
    return SETTINGS_ERR_BAD_VALUE;
}

// ---- Look-ups in /settings.toml ---------------------------------------------------

settings_err_t settings_get_vstr(const char *key, vstr_t *vstr, bool *quoted) {
    // len starts at the vstr's present length, so the value is appended and the trimming of blanks
    // cannot reach the caller's earlier text.
    settings_value_t out = {vstr, nullptr, 0, vstr->len};
    return lookup(key, &out, quoted);
}

// Without the quoted flag, true and "true" give the same text.
settings_err_t settings_get_raw_vstr(const char *key, vstr_t *vstr) {
    bool quoted;
    return settings_get_vstr(key, vstr, &quoted);
}

settings_err_t settings_get_buf_terminated(const char *key, char *buffer, size_t size, bool *quoted) {
    return lookup_buffer(key, buffer, size, quoted);
}

settings_err_t settings_get_int(const char *key, int32_t *value) {
    char buf[INT_BUFFER];
    bool quoted;
    settings_err_t err = lookup_buffer(key, buf, sizeof(buf), &quoted);
    if (err == SETTINGS_OK) {
        err = settings_parse_int(buf, strlen(buf), quoted, value);
    }
    report(key, err);
    return err;
}

settings_err_t settings_get_float(const char *key, float *value) {
    char buf[FLOAT_BUFFER];
    bool quoted;
    settings_err_t err = lookup_buffer(key, buf, sizeof(buf), &quoted);
    if (err == SETTINGS_OK) {
        err = settings_parse_float(buf, strlen(buf), quoted, value);
    }
    report(key, err);
    return err;
}

// Uses a heap vstr, so the value has no fixed size limit, but a heap is needed and the look-up may
// raise. Errors are only returned here, not printed.
settings_err_t settings_get_obj(const char *key, ox_obj_t *obj) {
    vstr_t vstr;
    vstr_init(&vstr, OBJ_BUFFER_INITIAL);
    bool quoted;
    settings_err_t err = settings_get_vstr(key, &vstr, &quoted);
    if (err == SETTINGS_OK) {
        err = settings_value_to_obj(vstr.buf, vstr.len, quoted, obj);
    }
    // The text is freed only after the object has been made from it.
    vstr_clear(&vstr);
    return err;
}

// os.getenv: the raw value as a str; any failure gives the default.
ox_obj_t common_hal_os_getenv(const char *key, ox_obj_t default_val) {
    vstr_t vstr;
    vstr_init(&vstr, OBJ_BUFFER_INITIAL);
    ox_obj_t result = default_val;
    // The order matters: the text is checked only once the look-up has succeeded, since a failed
    // one can leave part of a value in the vstr.
    if (settings_get_raw_vstr(key, &vstr) == SETTINGS_OK &&
        unicode_encoding_check(OX_ENCODING_UTF8, reinterpret_cast<const byte *>(vstr.buf), vstr.len)) {
        result = ox_obj_new_str(vstr.buf, vstr.len);
    }
    vstr_clear(&vstr);
    return result;
}
