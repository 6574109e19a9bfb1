// The plain REPL of the board (see plain_repl.h).
#include "supervisor/shared/plain_repl.h"

#include "py/builtin.h"
#include "py/lexer.h"
#include "py/nlr.h"
#include "py/oxhal.h"
#include "py/oxprint.h"
#include "py/runtime.h"
#include "py/state.h"
#include "py/vstr.h"
#include "supervisor/shared/serial.h"

// Gathers typed lines into one text until they form a whole statement, runs that in the main
// dictionary and starts over. plain_repl owns the buffer: read_line appends to it, needs_more
// scans all of it after each line, and execute runs it under an nlr frame, so an exception leads
// back to the prompt. Ctrl-D on an empty text, or SystemExit, ends the loop.
#define CHAR_CTRL_C (3)
#define CHAR_CTRL_D (4)

enum read_result_t { READ_LINE, READ_CANCELLED, READ_EOF };

static void echo(const char *s, size_t n) { ox_hal_stdout_tx_strn(s, n); }

// Reads one line into line (without its end), echoing as it goes.
static read_result_t read_line(vstr_t *line) {
    // Outlives the call: a CR returns the line at once, so the LF of the pair arrives in the next
    // call and would end an empty line there.
    static bool after_cr;
    for (;;) {
        int c = ox_hal_stdin_rx_chr();
        bool cr_before = after_cr;
        after_cr = false;
        if (c == '\n' && cr_before) {
            continue;  // the LF of a CR LF
        }
        if (c == '\r' || c == '\n') {
            after_cr = c == '\r';
            echo("\r\n", 2);
            return READ_LINE;
        }
        if (c == CHAR_CTRL_C) {
            echo("\r\n", 2);
            return READ_CANCELLED;
        }
        if (c == CHAR_CTRL_D) {
            // The length counts the statement's earlier lines too, so Ctrl-D is ignored once there
            // is any text.
            if (vstr_len(line) == 0) {
                echo("\r\n", 2);
                return READ_EOF;
            }
            continue;
        }
        if (c == 0x7f || c == 0x08) {
            // Erase one character: its continuation bytes, then its first.
            size_t len = vstr_len(line);
            // For C3 A9 (one accented letter) the loop passes A9 and the step after it drops C3,
            // so both bytes go with one erased column.
            while (len > 0 && (static_cast<unsigned char>(line->buf[len - 1]) & 0xc0) == 0x80) {
                len--;
            }
            if (len > 0) {
                len--;
                line->len = len;
                echo("\b \b", 3);
            }
            continue;
        }
        if (c < 0x20 && c != '\t') {
            continue;  // other control keys have no use here
        }
        char ch = static_cast<char>(c);
        vstr_add_byte(line, static_cast<byte>(ch));
        echo(&ch, 1);
    }
}

// Whether the text so far needs more lines: open brackets, a trailing
// backslash, or a compound statement that no blank line has ended yet.
static bool needs_more(const vstr_t *text, size_t last_line_start) {
    int depth = 0;
    for (size_t i = 0; i < text->len; i++) {
        char c = text->buf[i];
        depth += (c == '(' || c == '[' || c == '{') - (c == ')' || c == ']' || c == '}');
    }
    // Surplus closing brackets make the depth negative, which asks for no more lines: the text
    // goes to execute as it is.
    if (depth > 0) {
        return true;
    }
    size_t end = text->len;
    while (end > last_line_start && (text->buf[end - 1] == '\n' || text->buf[end - 1] == ' ')) {
        end--;
    }
    if (end > last_line_start && text->buf[end - 1] == '\\') {
        return true;
    }
    // After "if x:" and an indented line, only an empty line leaves end at last_line_start and so
    // completes the statement.
    bool last_blank = end == last_line_start;
    bool compound = false;
    for (size_t i = 0; i + 1 < text->len; i++) {
        // Only a colon right before the line's end counts: "if x: y" runs at once.
        if (text->buf[i] == ':' && text->buf[i + 1] == '\n') {
            compound = true;
        }
    }
    // A decorator line has no colon at its end, so the leading @ keeps the text open for the
    // definition below it.
    compound = compound || (text->len > 0 && (text->buf[0] == ' ' || text->buf[0] == '@'));
    return compound && !last_blank;
}

// Runs the text; true when it asked to leave (SystemExit).
static bool execute(vstr_t *text) {
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        ox_lexer_t *lex = ox_lexer_new_from_str_len(OX_QSTR_TEXT_STDIN, text->buf, text->len, 0);
        // Ctrl-C interrupts only while code runs; with -1 set again, read_line receives it as an
        // ordinary character.
        ox_hal_set_interrupt_char(CHAR_CTRL_C);
        ox_parse_compile_execute(lex, OX_PARSE_SINGLE_INPUT, &OX_STATE_VM(dict_main), &OX_STATE_VM(dict_main));
        ox_hal_set_interrupt_char(-1);
        // Done before nlr_pop, so that an interrupt arriving at the very end is still caught by
        // this frame.
        ox_handle_pending(OX_HANDLE_PENDING_CALLBACKS_AND_EXCEPTIONS);
        nlr_pop();
        return false;
    }
    ox_hal_set_interrupt_char(-1);
    // The frame is gone here, so a pending exception is cleared, not raised.
    ox_handle_pending(OX_HANDLE_PENDING_CALLBACKS_AND_CLEAR_EXCEPTIONS);
    ox_obj_t exc = static_cast<ox_obj_t>(nlr.ret_val);
    if (ox_obj_exception_match(exc, &ox_type_SystemExit)) {
        return true;
    }
    ox_obj_print_exception(&ox_plat_print, exc);
    return false;
}

void plain_repl() {
    vstr_t text;
    vstr_init(&text, 64);
    for (;;) {
        vstr_reset(&text);
        size_t line_start = 0;
        bool first = true;
        bool cancelled = false;
        for (;;) {
            serial_write(first ? ">>> " : "... ");
            line_start = vstr_len(&text);
            read_result_t r = read_line(&text);
            if (r == READ_EOF && first) {
                return;
            }
            if (r != READ_LINE) {
                cancelled = true;
                break;
            }
            first = false;
            // read_line leaves the line end out, but needs_more looks for it after a colon.
            vstr_add_byte(&text, '\n');
            if (!needs_more(&text, line_start)) {
                break;
            }
        }
        if (cancelled) {
            continue;
        }
        bool blank = true;
        for (size_t i = 0; i < vstr_len(&text); i++) {
            blank = blank && (text.buf[i] == ' ' || text.buf[i] == '\n' || text.buf[i] == '\t');
        }
        if (!blank && execute(&text)) {
            return;
        }
    }
}
