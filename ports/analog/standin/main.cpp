// The image's entry until the board's run loop exists: the board boots to a
// plain REPL over its console, so that the image links the whole VM (the
// collector, the compiler, the interpreter and the built-in types) and its
// size report is honest. It lives outside the board port's sources; the
// target build links it only while the port defines no main of its own.
#include <cstring>

#include "board_config.h"
#include "py/gc.h"
#include "py/lexer.h"
#include "py/nlr.h"
#include "py/oxhal.h"
#include "py/oxprint.h"
#include "py/pystack.h"
#include "py/runtime.h"
#include "py/state.h"
#include "supervisor/port_heap.h"

namespace {

// The main stack is the 25600 bytes below the top of RAM; the core's own
// depth check keeps this much of it.
constexpr size_t kStackLimit = 24 * 1024;
constexpr size_t kLineMax = 256;

// Reads one line from the console into line (without its end); false when
// the input has ended.
bool read_line(char *line, size_t *len) {
    *len = 0;
    for (;;) {
        int c = ox_hal_stdin_rx_chr();
        if (c < 0) {
            return false;
        }
        if (c == '\r' || c == '\n') {
            ox_hal_stdout_tx_strn("\r\n", 2);
            return true;
        }
        if (*len < kLineMax - 1) {
            line[(*len)++] = static_cast<char>(c);
            char echo = static_cast<char>(c);
            ox_hal_stdout_tx_strn(&echo, 1);
        }
    }
}

void execute(const char *text, size_t len) {
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        ox_lexer_t *lex = ox_lexer_new_from_str_len(qstr_from_str("<stdin>"), text, len, 0);
        ox_parse_compile_execute(lex, OX_PARSE_SINGLE_INPUT, &OX_STATE_VM(dict_main), &OX_STATE_VM(dict_main));
        nlr_pop();
    } else {
        ox_obj_print_exception(&ox_plat_print, static_cast<ox_obj_t>(nlr.ret_val));
    }
}

}  // namespace

int main() {
    int stack_marker;
    port_heap_init();
    void *heap = port_malloc(FERNDRIVE_HEAP_START_SIZE_DEFAULT, false);
    void *pystack = port_malloc(FERNDRIVE_PYSTACK_SIZE_DEFAULT, false);
    if (heap == nullptr || pystack == nullptr) {
        reset_into_safe_mode(SAFE_MODE_NO_HEAP);
    }
    ox_stack_ctrl_init();
    ox_stack_set_top(&stack_marker);
    ox_stack_set_limit(kStackLimit);
    gc_init(heap, static_cast<char *>(heap) + FERNDRIVE_HEAP_START_SIZE_DEFAULT);
    ox_pystack_init(pystack, static_cast<char *>(pystack) + FERNDRIVE_PYSTACK_SIZE_DEFAULT);
    ox_init();
    static const char banner[] = "Fernlight REPL (the board's run loop is still to come)\r\n";
    ox_hal_stdout_tx_strn(banner, strlen(banner));
    char line[kLineMax];
    size_t len;
    for (;;) {
        ox_hal_stdout_tx_strn(">>> ", 4);
        if (!read_line(line, &len)) {
            break;
        }
        execute(line, len);
    }
    gc_deinit();
    ox_deinit();
    return 0;
}
