// The execution front end and the REPLs (see pyexec.h).
#include "shared/runtime/pyexec.h"

#include <cstring>

#include "py/builtin.h"
#include "py/compile.h"
#include "py/gc.h"
#include "py/lexer.h"
#include "py/nlr.h"
#include "py/objexcept.h"
#include "py/oxhal.h"
#include "py/oxprint.h"
#include "py/portfile.h"
#include "py/repl.h"
#include "py/runtime.h"
#include "py/state.h"
#include "py/stream.h"
#include "shared/readline/readline.h"
#include "supervisor/shared/banner.h"
#include "supervisor/shared/reload.h"

pyexec_mode_kind_t pyexec_mode_kind = PYEXEC_MODE_FRIENDLY_REPL;

namespace {

constexpr size_t LINE_BUFFER_INITIAL = 32;
constexpr uint16_t RAW_PASTE_WINDOW = 128;
const char EXCEPTION_FALLBACK[] = "<exception str() failed>\n";

void tx(const char *s, size_t n) { ox_hal_stdout_tx_strn(s, n); }
void tx_str(const char *s) { tx(s, strlen(s)); }

// The SystemExit code's text, under a handler: its __str__ may raise.
void print_exit_value(ox_obj_t value) {
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        ox_obj_print_helper(&ox_plat_print, value, PRINT_STR);
        ox_print_str(&ox_plat_print, "\n");
        nlr_pop();
    } else {
        ox_handle_pending(OX_HANDLE_PENDING_CALLBACKS_AND_CLEAR_EXCEPTIONS);
        ox_print_str(&ox_plat_print, EXCEPTION_FALLBACK);
    }
}

int exit_code_of_system_exit(ox_obj_t exc) {
    ox_obj_t value = ox_obj_exception_get_value(exc);
    int code;
    if (value == ox_const_none) {
        code = 0;
    } else if (ox_obj_is_int(value)) {
        code = static_cast<int>(ox_obj_get_int_truncated(value));
    } else {
        print_exit_value(value);
        code = 1;
    }
    // Only the low byte is the program's: the bits above it are the run
    // loop's own flags (reload, deep sleep).
    return (code & 0xff) | PYEXEC_FORCED_EXIT;
}

void fill_result(pyexec_result_t *result, int ret, ox_obj_t exc) {
    result->return_code = ret;
    if (ret == 0) {
        return;
    }
    result->exception = exc;
    result->exception_line = -1;
    result->exception_filename[0] = '\0';  // nothing left from an earlier run
    if (exc == OX_OBJ_NULL || !ox_obj_is_exception_instance(exc)) {
        return;
    }
    size_t n;
    size_t *values;
    ox_obj_exception_get_traceback(exc, &n, &values);
    if (n >= 3) {
        result->exception_line = static_cast<int>(values[1]);
        const char *file = qstr_str(values[0]);
        size_t len = strnlen(file, PYEXEC_EXCEPTION_FILENAME_LEN);
        memcpy(result->exception_filename, file, len);
        result->exception_filename[len] = '\0';
    }
    result->exception_filename[PYEXEC_EXCEPTION_FILENAME_LEN] = '\0';
}

// The module function of the source, compiled for the flags.
ox_obj_t compile_source(const void *source, ox_parse_input_kind_t input_kind, int exec_flags) {
    ox_lexer_t *lex;
    if (exec_flags & EXEC_FLAG_SOURCE_IS_VSTR) {
        const vstr_t *text = static_cast<const vstr_t *>(source);
        lex = ox_lexer_new_from_str_len(OX_QSTR_TEXT_STDIN, text->buf, text->len, 0);
    } else if (exec_flags & EXEC_FLAG_SOURCE_IS_READER) {
        lex = ox_lexer_new(OX_QSTR_TEXT_STDIN, *static_cast<const ox_reader_t *>(source));
    } else {
        const char *filename = static_cast<const char *>(source);
        const ox_port_file_t *files = ox_port_file_get();
        if (files == nullptr) {
            ox_raise_OSError(OX_ENOENT);
        }
        ox_reader_t reader;
        files->open_reader(filename, &reader);
        lex = ox_lexer_new(qstr_from_str(filename), reader);
    }
    qstr source_name = lex->source_name;
    if (input_kind == OX_PARSE_FILE_INPUT) {
        ox_obj_dict_store(OX_OBJ_FROM_PTR(&OX_STATE_VM(dict_main)), OX_OBJ_NEW_QSTR(OX_QSTR___file__),
                          OX_OBJ_NEW_QSTR(source_name));
    }
    ox_parse_tree_t tree = ox_parse(lex, input_kind);
    return ox_compile(&tree, source_name, (exec_flags & EXEC_FLAG_IS_REPL) != 0);
}

}  // namespace

void pyexec_print_exception(const ox_print_t *print, ox_obj_t exc) {
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        ox_obj_print_exception(print, exc);
        nlr_pop();
    } else {
        ox_handle_pending(OX_HANDLE_PENDING_CALLBACKS_AND_CLEAR_EXCEPTIONS);
        ox_print_str(print, EXCEPTION_FALLBACK);
    }
}

namespace {

// What an exception that ended a run means: its exit code, with the
// traceback printed where it is the user's to see.
int handle_exception(ox_obj_t exc, const void *source, int exec_flags) {
    ox_hal_set_interrupt_char(-1);
    ox_handle_pending(OX_HANDLE_PENDING_CALLBACKS_AND_CLEAR_EXCEPTIONS);
    if (exec_flags & EXEC_FLAG_SOURCE_IS_READER) {
        const ox_reader_t *reader = static_cast<const ox_reader_t *>(source);
        reader->close(reader->data);
    }
    if (exec_flags & EXEC_FLAG_PRINT_EOF) {
        tx("\x04", 1);
    }
    if (ox_obj_exception_match(exc, &ox_type_SystemExit)) {
        return exit_code_of_system_exit(exc);
    }
    if (exc == OX_OBJ_FROM_PTR(&OX_STATE_VM(ox_reload_exception))) {
        reload_request_clear();  // taken: the next VM must not see it again
        return PYEXEC_RELOAD;
    }
    pyexec_print_exception(&ox_plat_print, exc);
    return ox_obj_exception_match(exc, &ox_type_KeyboardInterrupt) ? PYEXEC_KEYBOARD_INTERRUPT
                                                                   : PYEXEC_UNHANDLED_EXCEPTION;
}

}  // namespace

int parse_compile_execute(const void *source, ox_parse_input_kind_t input_kind, int exec_flags,
                          pyexec_result_t *result) {
    volatile int ret = PYEXEC_NORMAL_EXIT;
    volatile ox_obj_t exc = OX_OBJ_NULL;
    nlr_buf_t nlr;
    if (nlr_push(&nlr) != 0) {
        ret = handle_exception(static_cast<ox_obj_t>(nlr.ret_val), source, exec_flags);
        exc = static_cast<ox_obj_t>(nlr.ret_val);
    } else {
        if (exec_flags & EXEC_FLAG_SOURCE_IS_ATEXIT) {
            // An exit handler can loop like any program: Ctrl-C stops it too.
            const pyexec_call_t *call = static_cast<const pyexec_call_t *>(source);
            if (!(exec_flags & EXEC_FLAG_NO_INTERRUPT)) {
                ox_hal_set_interrupt_char(CHAR_CTRL_C);
            }
            ox_call_function_n_kw(call->func, call->n_pos, call->n_kw, call->args);
            if (input_kind == OX_PARSE_FILE_INPUT) {
                gc_collect();
            }
        } else {
            ox_obj_t module_fun = compile_source(source, input_kind, exec_flags);
            if (input_kind == OX_PARSE_FILE_INPUT) {
                gc_collect();
            }
            if (!(exec_flags & EXEC_FLAG_NO_INTERRUPT)) {
                ox_hal_set_interrupt_char(CHAR_CTRL_C);
            }
            ox_call_function_0(module_fun);
        }
        ox_hal_set_interrupt_char(-1);
        // A Ctrl-C that came late is this run's exception.
        ox_handle_pending(OX_HANDLE_PENDING_CALLBACKS_AND_EXCEPTIONS);
        nlr_pop();
        if (exec_flags & EXEC_FLAG_PRINT_EOF) {
            tx("\x04", 1);
        }
    }
    if (result != nullptr) {
        fill_result(result, ret, exc);
    }
    if (exec_flags & EXEC_FLAG_PRINT_EOF) {
        tx("\x04", 1);
    }
    return ret;
}

int pyexec_file(const char *filename, pyexec_result_t *result) {
    return parse_compile_execute(filename, OX_PARSE_FILE_INPUT, EXEC_FLAG_SOURCE_IS_FILENAME, result);
}

int pyexec_exit_handler(const pyexec_call_t *call, pyexec_result_t *result) {
    return parse_compile_execute(call, OX_PARSE_FILE_INPUT, EXEC_FLAG_SOURCE_IS_ATEXIT, result);
}

// ---- Input that may not fit the heap -------------------------------------------

namespace {

// Adds a byte to text; when the heap has no room, the text is dropped and
// the MemoryError kept (in *error) for the report at the end of input.
void append_or_drop(vstr_t *text, char c, ox_obj_t *error) {
    if (*error != OX_OBJ_NULL) {
        return;  // already dropping: the rest of this input is lost too
    }
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        vstr_add_byte(text, static_cast<byte>(c));
        nlr_pop();
    } else {
        *error = static_cast<ox_obj_t>(nlr.ret_val);
        // The heap gets the buffer back; the next byte starts a new one.
        vstr_clear(text);
        text->alloc = 0;
        text->len = 0;
    }
}

bool run_ends_repl(int ret) { return (ret & (PYEXEC_FORCED_EXIT | PYEXEC_RELOAD)) != 0; }

}  // namespace

// ---- The raw REPL -------------------------------------------------------------------

namespace {

struct ox_reader_stdin_t {
    bool eof;
    uint16_t window_max;
    uint16_t window_remain;
};

ox_uint_t raw_paste_readbyte(void *data) {
    auto *r = static_cast<ox_reader_stdin_t *>(data);
    if (r->eof) {
        return OX_READER_EOF;
    }
    int c = ox_hal_stdin_rx_chr();
    if (c < 0 || c == CHAR_CTRL_C || c == CHAR_CTRL_D) {
        r->eof = true;
        tx("\x04", 1);  // the end of the paste is acknowledged
        if (c == CHAR_CTRL_C) {
            ox_obj_t kbd = OX_OBJ_FROM_PTR(&OX_STATE_VM(ox_kbd_exception));
            ox_obj_exception_clear_traceback(kbd);
            nlr_raise(kbd);
        }
        return OX_READER_EOF;
    }
    if (--r->window_remain == 0) {
        tx("\x01", 1);  // the host may send another window
        r->window_remain = r->window_max;
    }
    return static_cast<ox_uint_t>(c);
}

// Compilation failed before the host finished: what it still sends is
// discarded up to its end.
void raw_paste_close(void *data) {
    auto *r = static_cast<ox_reader_stdin_t *>(data);
    if (r->eof) {
        return;
    }
    r->eof = true;
    tx("\x04", 1);
    for (;;) {
        int c = ox_hal_stdin_rx_chr();
        if (c < 0 || c == CHAR_CTRL_C || c == CHAR_CTRL_D) {
            return;
        }
    }
}

int raw_paste() {
    tx("R\x01", 2);
    const char window[3] = {static_cast<char>(RAW_PASTE_WINDOW & 0xff), static_cast<char>(RAW_PASTE_WINDOW >> 8),
                            '\x01'};
    tx(window, 3);
    ox_reader_stdin_t state = {false, RAW_PASTE_WINDOW, RAW_PASTE_WINDOW};
    ox_reader_t reader = {&state, raw_paste_readbyte, raw_paste_close};
    return parse_compile_execute(&reader, OX_PARSE_FILE_INPUT, EXEC_FLAG_PRINT_EOF | EXEC_FLAG_SOURCE_IS_READER,
                                 nullptr);
}

// The input that did not fit, reported as a run's error output would be.
void report_dropped_input(ox_obj_t error) {
    tx("\x04", 1);
    pyexec_print_exception(&ox_plat_print, error);
    tx("\x04", 1);
}

// The next console byte; a pending exception (nothing at the raw prompt
// can take it) is dropped.
int raw_read_byte() {
    for (;;) {
        nlr_buf_t nlr;
        if (nlr_push(&nlr) == 0) {
            int c = ox_hal_stdin_rx_chr();
            nlr_pop();
            return c;
        }
        ox_handle_pending(OX_HANDLE_PENDING_CALLBACKS_AND_CLEAR_EXCEPTIONS);
    }
}

}  // namespace

int pyexec_raw_repl() {
    vstr_t line;
    vstr_init(&line, LINE_BUFFER_INITIAL);
    tx_str("raw REPL; CTRL-B to exit\r\n");
    for (;;) {
        vstr_reset(&line);
        tx(">", 1);
        ox_obj_t dropped = OX_OBJ_NULL;
        for (;;) {
            int c = raw_read_byte();
            if (c == CHAR_CTRL_A) {
                if (line.len == 2 && line.buf[0] == CHAR_CTRL_E) {
                    if (line.buf[1] == 'A') {
                        int ret = raw_paste();
                        if (run_ends_repl(ret)) {
                            vstr_clear(&line);
                            return ret;
                        }
                    } else {
                        tx("R\x00", 2);  // no such raw-paste request
                    }
                } else {
                    tx_str("raw REPL; CTRL-B to exit\r\n");
                }
                break;
            }
            if (c == CHAR_CTRL_B) {
                tx_str("\r\n");
                vstr_clear(&line);
                pyexec_mode_kind = PYEXEC_MODE_FRIENDLY_REPL;
                return 0;
            }
            if (c == CHAR_CTRL_C) {
                vstr_reset(&line);
                dropped = OX_OBJ_NULL;
                continue;
            }
            if (c == CHAR_CTRL_D || c < 0) {
                tx("OK", 2);
                if (dropped != OX_OBJ_NULL) {
                    report_dropped_input(dropped);
                    break;
                }
                if (line.len == 0) {
                    tx_str("\r\n");
                    vstr_clear(&line);
                    return PYEXEC_FORCED_EXIT;
                }
                int ret = parse_compile_execute(&line, OX_PARSE_FILE_INPUT,
                                                EXEC_FLAG_PRINT_EOF | EXEC_FLAG_SOURCE_IS_VSTR, nullptr);
                if (run_ends_repl(ret)) {
                    vstr_clear(&line);
                    return ret;
                }
                break;
            }
            append_or_drop(&line, static_cast<char>(c), &dropped);
        }
    }
}

// ---- The friendly REPL ----------------------------------------------------------

namespace {

void print_banner() {
    tx_str("\r\n");
    tx_str(FERNDRIVE_BANNER);
    tx_str("\r\n");
}

// Paste mode: bytes as they come, no editing; Ctrl-D runs them as a file.
// Returns the run's exit code, or 0 when the paste was cancelled.
int paste_mode(vstr_t *line) {
    tx_str("\r\npaste mode; Ctrl-C to cancel, Ctrl-D to finish\r\n=== ");
    vstr_reset(line);
    ox_obj_t dropped = OX_OBJ_NULL;
    for (;;) {
        int c = raw_read_byte();
        if (c == CHAR_CTRL_C) {
            tx_str("\r\n");
            return 0;
        }
        if (c == CHAR_CTRL_D || c < 0) {
            tx_str("\r\n");
            if (dropped != OX_OBJ_NULL) {
                pyexec_print_exception(&ox_plat_print, dropped);
                return 0;
            }
            return parse_compile_execute(line, OX_PARSE_FILE_INPUT,
                                         EXEC_FLAG_ALLOW_DEBUGGING | EXEC_FLAG_IS_REPL | EXEC_FLAG_SOURCE_IS_VSTR,
                                         nullptr);
        }
        append_or_drop(line, static_cast<char>(c), &dropped);
        if (c == '\r') {
            tx_str("\r\n=== ");
        } else {
            char ch = static_cast<char>(c);
            tx(&ch, 1);
        }
    }
}

// A continuation line: the keys that act only on an empty first line
// (Ctrl-A, Ctrl-B, Ctrl-E) are ignored there; the end of console input
// for good counts as Ctrl-D.
int read_continuation_line(vstr_t *line) {
    readline_init(line, "... ");
    for (;;) {
        int c = ox_hal_stdin_rx_chr();
        int ret = c < 0 ? CHAR_CTRL_D : readline_process_char(c);
        if (ret == 0 || ret == CHAR_CTRL_C || ret == CHAR_CTRL_D) {
            return ret;
        }
    }
}

// What is typed at the prompt: 0 with a statement in line (empty for an
// empty line), CHAR_CTRL_C when the statement was abandoned, or the
// control key that ended an empty first line.
int read_statement(vstr_t *line) {
    int ret = readline(line, ">>> ");
    if (ret != 0 || line->len == 0) {
        return ret;
    }
    while (ox_repl_continue_with_input(vstr_null_terminated_str(line))) {
        vstr_add_byte(line, '\n');
        ret = read_continuation_line(line);
        if (ret == CHAR_CTRL_C) {
            return ret;
        }
        if (ret == CHAR_CTRL_D) {
            break;  // run what there is
        }
    }
    return 0;
}

constexpr int STATEMENT_DROPPED = -1;

// The rest of an interrupted line, dropped; a pending exception (nothing
// here can take one) is dropped too.
void skip_rest_of_line() {
    for (;;) {
        nlr_buf_t nlr;
        if (nlr_push(&nlr) == 0) {
            readline_skip_line();
            nlr_pop();
            return;
        }
        ox_handle_pending(OX_HANDLE_PENDING_CALLBACKS_AND_CLEAR_EXCEPTIONS);
    }
}

// read_statement under a handler. An exception that escapes the editor
// (the heap cannot hold the line, a KeyboardInterrupt queued by
// background work) drops the statement being typed: running half of it
// would do what nobody typed. A line the heap could not hold is dropped up
// to its end, so that its rest is not taken for new statements. Returns
// STATEMENT_DROPPED then, after printing the exception.
int guarded_read_statement(vstr_t *line) {
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        int ret = read_statement(line);
        nlr_pop();
        return ret;
    }
    ox_obj_t exc = static_cast<ox_obj_t>(nlr.ret_val);
    ox_handle_pending(OX_HANDLE_PENDING_CALLBACKS_AND_CLEAR_EXCEPTIONS);
    // The heap gets the buffer back; the next read starts a new one.
    vstr_clear(line);
    line->alloc = 0;
    line->len = 0;
    if (ox_obj_exception_match(exc, &ox_type_MemoryError)) {
        skip_rest_of_line();
    }
    tx_str("\r\n");
    pyexec_print_exception(&ox_plat_print, exc);
    return STATEMENT_DROPPED;
}

}  // namespace

int pyexec_friendly_repl() {
    vstr_t line;
    vstr_init(&line, LINE_BUFFER_INITIAL);
    ox_builtin_input_set_readline(readline);
    print_banner();
    for (;;) {
        if (OX_STATE_THREAD(gc_lock_depth) != 0) {
            OX_STATE_THREAD(gc_lock_depth) = 0;
        }
        vstr_reset(&line);
        int ret = guarded_read_statement(&line);
        int exec_ret = 0;
        if (ret == STATEMENT_DROPPED) {
            continue;
        } else if (ret == CHAR_CTRL_A) {
            tx_str("\r\n");
            vstr_clear(&line);
            pyexec_mode_kind = PYEXEC_MODE_RAW_REPL;
            return 0;
        } else if (ret == CHAR_CTRL_B) {
            tx_str("\r\n");
            print_banner();
            continue;
        } else if (ret == CHAR_CTRL_C) {
            tx_str("\r\n");
            continue;
        } else if (ret == CHAR_CTRL_D) {
            tx_str("\r\n");
            vstr_clear(&line);
            return PYEXEC_FORCED_EXIT;
        } else if (ret == CHAR_CTRL_E) {
            exec_ret = paste_mode(&line);
        } else {
            if (line.len == 0) {
                continue;
            }
            exec_ret = parse_compile_execute(&line, OX_PARSE_SINGLE_INPUT,
                                             EXEC_FLAG_ALLOW_DEBUGGING | EXEC_FLAG_IS_REPL | EXEC_FLAG_SOURCE_IS_VSTR,
                                             nullptr);
        }
        if (run_ends_repl(exec_ret)) {
            vstr_clear(&line);
            return exec_ret;
        }
    }
}
