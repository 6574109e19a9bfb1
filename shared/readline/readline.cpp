// The line editor (see readline.h). The terminal's cursor is kept in step
// with the buffer: every edit reprints only the tail it changed and moves
// the terminal cursor back over it, counting characters, never bytes.
#include "shared/readline/readline.h"

#include <cstdint>
#include <cstring>

#include "py/misc.h"
#include "py/oxhal.h"
#include "py/oxprint.h"
#include "py/repl.h"
#include "py/state.h"
#include "py/unicode.h"

namespace {

enum escape_seq_t {
    ESEQ_NONE = 0,
    ESEQ_ESC = 1,
    ESEQ_ESC_BRACKET = 2,
    ESEQ_ESC_BRACKET_DIGIT = 3,
    ESEQ_ESC_O = 4,
};

constexpr uint8_t AUTO_INDENT_ENABLED = 0x01;
constexpr uint8_t AUTO_INDENT_JUST_ADDED = 0x02;
constexpr int CHAR_CTRL_L = 12;
constexpr int CHAR_ESC = 27;
constexpr int CHAR_BACKSPACE = 8;
constexpr int CHAR_DEL = 127;
constexpr int CHAR_TAB = 9;
// Deleting in front of nothing but indentation takes one unit.
constexpr size_t INDENT_UNIT = 4;

struct readline_t {
    vstr_t *line;
    size_t orig_line_len;  // editing never goes left of it
    int escape_seq;
    int hist_cur;  // history entry shown; -1 for the line being typed
    size_t cursor_pos;
    size_t term_pos;         // where the terminal's cursor stands, as a byte offset
    uint8_t utf8_cont_chars;  // continuation bytes received for the character at the cursor
    uint8_t utf8_expected;    // how many it needs; 0 when no character is under way
    char escape_seq_buf[1];
    char last_nl;  // the CR or LF that ended the last line; 0 after any other key
    uint8_t auto_indent_state;
    bool reading;  // a read is under way: its line has not ended yet
    const char *prompt;
};

readline_t rl;

void tx(const char *s, size_t n) { ox_hal_stdout_tx_strn(s, n); }
void tx_str(const char *s) { tx(s, strlen(s)); }

const char *buf() { return rl.line->buf; }

// Characters (not bytes) in buf[from, to).
size_t chars_between(size_t from, size_t to) {
    size_t n = 0;
    for (size_t i = from; i < to; i++) {
        n += !utf8_is_cont_char(static_cast<byte>(buf()[i]));
    }
    return n;
}

// Start of the character before pos (never left of the input's start).
size_t char_before(size_t pos) {
    while (pos > rl.orig_line_len) {
        pos--;
        if (!utf8_is_cont_char(static_cast<byte>(buf()[pos]))) {
            break;
        }
    }
    return pos;
}

// End of the character at pos.
size_t char_after(size_t pos) {
    size_t len = rl.line->len;
    if (pos < len) {
        pos++;
        while (pos < len && utf8_is_cont_char(static_cast<byte>(buf()[pos]))) {
            pos++;
        }
    }
    return pos;
}

// Moves the terminal cursor back by n characters: backspaces for a few,
// else ESC [ n D.
void move_back(size_t n) {
    if (n == 0) {
        return;
    }
    if (n <= 4) {
        tx("\b\b\b\b", n);
        return;
    }
    char seq[16];
    size_t i = sizeof(seq);
    seq[--i] = 'D';
    for (; n > 0; n /= 10) {
        seq[--i] = static_cast<char>('0' + n % 10);
    }
    seq[--i] = '[';
    seq[--i] = '\x1b';
    tx(seq + i, sizeof(seq) - i);
}

// Puts the terminal cursor on the buffer's cursor (reprinting what it
// passes when it moves right).
void move_terminal_cursor() {
    if (rl.cursor_pos < rl.term_pos) {
        move_back(chars_between(rl.cursor_pos, rl.term_pos));
    } else if (rl.cursor_pos > rl.term_pos) {
        tx(buf() + rl.term_pos, rl.cursor_pos - rl.term_pos);
    }
    rl.term_pos = rl.cursor_pos;
}

// The buffer changed from byte offset from on (the terminal cursor stands
// at or before it): reprint it from there, erasing what is left of a
// longer line first, then put the terminal cursor back on the buffer's
// cursor.
void redraw_from(size_t from, bool erase) {
    if (from < rl.term_pos) {
        move_back(chars_between(from, rl.term_pos));
    } else if (from > rl.term_pos) {
        tx(buf() + rl.term_pos, from - rl.term_pos);
    }
    if (erase) {
        tx_str("\x1b[K");
    }
    size_t len = rl.line->len;
    tx(buf() + from, len - from);
    move_back(chars_between(rl.cursor_pos, len));
    rl.term_pos = rl.cursor_pos;
}

// A multi-byte character that another key interrupted is dropped whole,
// so the buffer never holds part of one.
void drop_partial_char() {
    if (rl.utf8_expected != 0) {
        vstr_cut_out_bytes(rl.line, rl.cursor_pos, 1u + rl.utf8_cont_chars);
        rl.utf8_expected = 0;
        rl.utf8_cont_chars = 0;
    }
}

// Continuation bytes that a lead byte announces.
uint8_t utf8_expected_after(byte lead) {
    if (lead >= 0xc0 && lead <= 0xdf) {
        return 1;
    }
    if (lead >= 0xe0 && lead <= 0xef) {
        return 2;
    }
    if (lead >= 0xf0 && lead <= 0xf7) {
        return 3;
    }
    return 0;
}

void insert_bytes(const char *s, size_t n) {
    size_t at = rl.cursor_pos;
    char *dest = vstr_ins_blank_bytes(rl.line, at, n);
    memcpy(dest, s, n);
    rl.cursor_pos = at + n;
    redraw_from(at, false);
}

// Moves the terminal cursor back to byte offset to, counted on the buffer
// as it stands (so before the buffer changes under it).
void move_terminal_back_to(size_t to) {
    if (to < rl.term_pos) {
        move_back(chars_between(to, rl.term_pos));
        rl.term_pos = to;
    }
}

void delete_bytes(size_t at, size_t n) {
    move_terminal_back_to(at);
    vstr_cut_out_bytes(rl.line, at, n);
    rl.cursor_pos = at;
    redraw_from(at, true);
}

void replace_input(const char *text) {
    size_t old_chars = chars_between(rl.orig_line_len, rl.line->len);
    move_terminal_back_to(rl.orig_line_len);
    rl.line->len = rl.orig_line_len;
    vstr_add_str(rl.line, text);
    rl.cursor_pos = rl.line->len;
    redraw_from(rl.orig_line_len, chars_between(rl.orig_line_len, rl.line->len) < old_chars);
}

void history_older() {
    int next = rl.hist_cur + 1;
    if (next < OXBOW_READLINE_HISTORY_SIZE && OX_STATE_VM(readline_hist)[next] != nullptr) {
        rl.hist_cur = next;
        replace_input(OX_STATE_VM(readline_hist)[next]);
    }
}

void history_newer() {
    if (rl.hist_cur >= 0) {
        rl.hist_cur--;
        replace_input(rl.hist_cur >= 0 ? OX_STATE_VM(readline_hist)[rl.hist_cur] : "");
    }
}

void cursor_home() {
    rl.cursor_pos = rl.orig_line_len;
    move_terminal_cursor();
}

void cursor_end() {
    rl.cursor_pos = rl.line->len;
    move_terminal_cursor();
}

void cursor_left() {
    rl.cursor_pos = char_before(rl.cursor_pos);
    move_terminal_cursor();
}

void cursor_right() {
    rl.cursor_pos = char_after(rl.cursor_pos);
    move_terminal_cursor();
}

void delete_under_cursor() {
    size_t end = char_after(rl.cursor_pos);
    if (end > rl.cursor_pos) {
        delete_bytes(rl.cursor_pos, end - rl.cursor_pos);
    }
}

void backspace() {
    size_t start = rl.orig_line_len;
    size_t cursor = rl.cursor_pos;
    if (cursor <= start) {
        return;
    }
    bool only_spaces = true;
    for (size_t i = start; i < cursor && only_spaces; i++) {
        only_spaces = buf()[i] == ' ';
    }
    if (only_spaces && cursor - start >= INDENT_UNIT) {
        delete_bytes(cursor - INDENT_UNIT, INDENT_UNIT);
    } else {
        size_t at = char_before(cursor);
        delete_bytes(at, cursor - at);
    }
}

// The whole input line again: the prompt, the input, the cursor in place.
void reprint_input() {
    tx_str(rl.prompt);
    size_t len = rl.line->len;
    tx(buf() + rl.orig_line_len, len - rl.orig_line_len);
    move_back(chars_between(rl.cursor_pos, len));
    rl.term_pos = rl.cursor_pos;
}

void complete() {
    const char *compl_str = nullptr;
    size_t start = rl.orig_line_len;
    // The lookups run the program's own attribute code, which may read a
    // line itself (input()) through this editor: its read must not be
    // taken for this one.
    const readline_t outer = rl;
    ox_int_t n = ox_repl_autocomplete(buf() + start, rl.cursor_pos - start, &ox_plat_print, &compl_str);
    rl = outer;
    if (n > 0) {
        insert_bytes(compl_str, static_cast<size_t>(n));
    } else if (n < 0) {
        // A list of candidates was printed below the line.
        reprint_input();
    }
}

void tab() {
    if ((rl.auto_indent_state & AUTO_INDENT_JUST_ADDED) != 0) {
        return;
    }
    size_t cursor = rl.cursor_pos;
    if (cursor > 0 && unichar_isspace(static_cast<byte>(buf()[cursor - 1]))) {
        insert_bytes("    ", INDENT_UNIT);
    } else {
        complete();
    }
}

void clear_screen() {
    tx_str("\x1b[;H\x1b[2J");
    tx_str(rl.prompt);
    tx(buf() + rl.orig_line_len, rl.cursor_pos - rl.orig_line_len);
    rl.term_pos = rl.cursor_pos;
    redraw_from(rl.cursor_pos, false);
}

// A printable byte, or one of a multi-byte character.
void typed_byte(byte c) {
    if (utf8_is_cont_char(c)) {
        if (rl.utf8_expected == 0) {
            return;  // no character under way: a stray byte, dropped
        }
        vstr_ins_byte(rl.line, rl.cursor_pos + 1 + rl.utf8_cont_chars, c);
        rl.utf8_cont_chars++;
        if (rl.utf8_cont_chars == rl.utf8_expected) {
            size_t at = rl.cursor_pos;
            size_t n = 1u + rl.utf8_cont_chars;
            if (!unicode_encoding_check(OX_ENCODING_UTF8, reinterpret_cast<const byte *>(buf() + at), n)) {
                drop_partial_char();  // beyond the code-point range: no character
                return;
            }
            rl.cursor_pos = at + n;
            rl.utf8_expected = 0;
            rl.utf8_cont_chars = 0;
            redraw_from(at, false);
        }
        return;
    }
    drop_partial_char();
    uint8_t expected = utf8_expected_after(c);
    if (expected == 0) {
        if (c >= 0x80) {
            return;  // a byte that starts no character (0xF8 to 0xFF)
        }
        char ch = static_cast<char>(c);
        insert_bytes(&ch, 1);
        return;
    }
    // Drawn once it is complete; the cursor stays in front of it meanwhile.
    vstr_ins_byte(rl.line, rl.cursor_pos, c);
    rl.utf8_expected = expected;
    rl.utf8_cont_chars = 0;
}

// Indentation for a continuation line: the previous line's, one unit more
// after a colon; nothing after two blank lines, which end a block.
void readline_auto_indent() {
    if ((rl.auto_indent_state & AUTO_INDENT_ENABLED) == 0) {
        return;
    }
    vstr_t *line = rl.line;
    size_t len = line->len;
    if (len < 2 || line->buf[len - 1] != '\n') {
        return;
    }
    size_t prev_end = len - 1;  // the '\n' that ends the previous line
    size_t prev_start = prev_end;
    while (prev_start > 0 && line->buf[prev_start - 1] != '\n') {
        prev_start--;
    }
    size_t spaces = 0;
    while (prev_start + spaces < prev_end && line->buf[prev_start + spaces] == ' ') {
        spaces++;
    }
    if (prev_start + spaces == prev_end && prev_start > 0) {
        // The previous line is blank: so is the one before it?
        size_t k = prev_start - 1;  // its '\n'
        bool blank = true;
        while (k > 0 && line->buf[k - 1] != '\n') {
            blank = blank && line->buf[k - 1] == ' ';
            k--;
        }
        if (blank) {
            return;
        }
    }
    size_t units = spaces / INDENT_UNIT;
    if (prev_end > prev_start && line->buf[prev_end - 1] == ':') {
        units++;
    }
    for (; units > 0; units--) {
        vstr_add_strn(line, "    ", INDENT_UNIT);
        tx("    ", INDENT_UNIT);
        rl.auto_indent_state |= AUTO_INDENT_JUST_ADDED;
    }
    rl.cursor_pos = rl.term_pos = line->len;
}

int process_escape(int c) {
    switch (rl.escape_seq) {
        case ESEQ_ESC:
            rl.escape_seq = c == '[' ? ESEQ_ESC_BRACKET : c == 'O' ? ESEQ_ESC_O : ESEQ_NONE;
            return -1;
        case ESEQ_ESC_BRACKET:
            rl.escape_seq = ESEQ_NONE;
            if (c >= '0' && c <= '9') {
                rl.escape_seq_buf[0] = static_cast<char>(c);
                rl.escape_seq = ESEQ_ESC_BRACKET_DIGIT;
            } else if (c == 'A') {
                history_older();
            } else if (c == 'B') {
                history_newer();
            } else if (c == 'C') {
                cursor_right();
            } else if (c == 'D') {
                cursor_left();
            } else if (c == 'F') {
                cursor_end();
            } else if (c == 'H') {
                cursor_home();
            }
            return -1;
        case ESEQ_ESC_BRACKET_DIGIT:
            rl.escape_seq = ESEQ_NONE;
            if (c == '~') {
                char d = rl.escape_seq_buf[0];
                if (d == '1' || d == '7') {
                    cursor_home();
                } else if (d == '3') {
                    delete_under_cursor();
                } else if (d == '4' || d == '8') {
                    cursor_end();
                }
            }
            return -1;
        default:  // ESEQ_ESC_O
            rl.escape_seq = ESEQ_NONE;
            if (c == 'F') {
                cursor_end();
            } else if (c == 'H') {
                cursor_home();
            }
            return -1;
    }
}

int process_plain(int c) {
    bool input_empty = rl.line->len == rl.orig_line_len;
    if (c == '\r' || c == '\n') {
        if (rl.last_nl != 0 && c != rl.last_nl) {
            // The second half of a CR LF (or LF CR) pair.
            rl.last_nl = 0;
            return -1;
        }
        rl.last_nl = static_cast<char>(c);
        rl.reading = false;
        drop_partial_char();
        tx_str("\r\n");
        readline_push_history(vstr_null_terminated_str(rl.line) + rl.orig_line_len);
        return 0;
    }
    rl.last_nl = 0;
    if (c >= CHAR_CTRL_A && c <= CHAR_CTRL_E && input_empty) {
        return c;
    }
    if (c == CHAR_CTRL_C) {
        drop_partial_char();
        return CHAR_CTRL_C;
    }
    bool just_indented = (rl.auto_indent_state & AUTO_INDENT_JUST_ADDED) != 0;
    if (c != ' ' && c < 0x80) {
        drop_partial_char();
    }
    if (c == CHAR_CTRL_A) {
        cursor_home();
    } else if (c == CHAR_CTRL_E) {
        cursor_end();
    } else if (c == CHAR_CTRL_L) {
        clear_screen();
    } else if (c == CHAR_ESC) {
        rl.escape_seq = ESEQ_ESC;
    } else if (c == CHAR_BACKSPACE || c == CHAR_DEL) {
        backspace();
    } else if (c == CHAR_TAB) {
        tab();
    } else if (c == ' ' && just_indented) {
        // Text pasted with its own indentation: take most of ours back.
        drop_partial_char();
        delete_bytes(rl.cursor_pos - 3, 3);
    } else if (c >= 0x20) {
        typed_byte(static_cast<byte>(c));
    }
    return -1;
}

}  // namespace

void readline_init0() {
    memset(OX_STATE_VM(readline_hist), 0, sizeof(OX_STATE_VM(readline_hist)));
}

void readline_init(vstr_t *line, const char *prompt) {
    rl.line = line;
    rl.prompt = prompt;
    rl.escape_seq = ESEQ_NONE;
    rl.escape_seq_buf[0] = 0;
    rl.hist_cur = -1;
    rl.orig_line_len = rl.cursor_pos = rl.term_pos = line->len;
    rl.utf8_cont_chars = 0;
    rl.utf8_expected = 0;
    rl.reading = true;
    tx_str(prompt);
    if (line->len == 0) {
        rl.auto_indent_state = AUTO_INDENT_ENABLED;
    } else {
        rl.auto_indent_state &= static_cast<uint8_t>(~AUTO_INDENT_JUST_ADDED);
    }
    readline_auto_indent();
}

int readline_process_char(int c) {
    int result = rl.escape_seq == ESEQ_NONE ? process_plain(c) : process_escape(c);
    if (result < 0) {
        rl.auto_indent_state &= static_cast<uint8_t>(~AUTO_INDENT_JUST_ADDED);
    } else {
        rl.reading = false;
    }
    return result;
}

void readline_skip_line() {
    while (rl.reading) {
        int c = ox_hal_stdin_rx_chr();
        if (c == '\r' || c == '\n') {
            rl.last_nl = static_cast<char>(c);
            rl.reading = false;
        } else if (c < 0 || c == CHAR_CTRL_C) {
            rl.reading = false;
        }
    }
}

int readline(vstr_t *line, const char *prompt) {
    readline_init(line, prompt);
    for (;;) {
        int c = ox_hal_stdin_rx_chr();
        if (c < 0) {
            return CHAR_CTRL_D;  // the console's input has ended for good
        }
        int r = readline_process_char(c);
        if (r >= 0) {
            return r;
        }
    }
}

void readline_push_history(const char *line) {
    if (line[0] == '\0') {
        return;
    }
    const char **hist = OX_STATE_VM(readline_hist);
    if (hist[0] != nullptr && strcmp(hist[0], line) == 0) {
        return;
    }
    size_t n = strlen(line) + 1;
    char *copy = static_cast<char *>(m_malloc_maybe(n));
    if (copy == nullptr) {
        return;
    }
    memcpy(copy, line, n);
    memmove(hist + 1, hist, (OXBOW_READLINE_HISTORY_SIZE - 1) * sizeof(hist[0]));
    hist[0] = copy;
}
