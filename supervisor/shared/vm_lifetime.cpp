// One VM lifetime of the board (see vm_lifetime.h).
#include "supervisor/shared/vm_lifetime.h"

#include <cstring>

#include "board_config.h"
#include "py/atexit.h"
#include "py/builtin.h"
#include "py/gc.h"
#include "py/objlist.h"
#include "py/oxprint.h"
#include "py/pystack.h"
#include "py/qstr.h"
#include "py/runtime.h"
#include "py/state.h"
#include "py/unicode.h"
#include "shared-bindings/microcontroller/Pin.h"
#include "shared/readline/readline.h"
#include "shared/runtime/pyexec.h"
#include "shared-bindings/microcontroller/__init__.h"
#include "supervisor/port.h"
#include "supervisor/shared/background_callback.h"
#include "supervisor/shared/execution_status.h"
#include "supervisor/shared/filesystem.h"
#include "supervisor/shared/reload.h"
#include "supervisor/shared/safe_mode.h"
#include "supervisor/shared/settings.h"

static void *vm_heap;
static void *vm_pystack;
static bool vm_running;
static char *prev_traceback_string;

// The smallest heap and Python stack a setting may ask for: below them not
// even the REPL starts.
#define FERNDRIVE_HEAP_MIN_SIZE (4096)
#define FERNDRIVE_PYSTACK_MIN_SIZE (1024)

// A block of the size the setting asks for (outside safe mode, and no
// smaller than min_size), else of the default size; none at all restarts
// in safe mode.
static void *allocate_memory(safe_mode_t safe_mode, const char *key, size_t default_size, size_t min_size,
                             size_t *final_size) {
    size_t size = default_size;
    int32_t setting;
    if (safe_mode == SAFE_MODE_NONE && settings_get_int(key, &setting) == SETTINGS_OK && setting > 0) {
        size = static_cast<size_t>(setting) < min_size ? min_size : static_cast<size_t>(setting);
    }
    void *block = port_malloc(size, false);
    if (block == nullptr && size != default_size) {
        size = default_size;
        block = port_malloc(size, false);
    }
    if (block == nullptr) {
        reset_into_safe_mode(SAFE_MODE_NO_HEAP);
    }
    *final_size = size;
    return block;
}

void start_ox(safe_mode_t safe_mode) {
    // No root field of an earlier VM may point into the new heap. The
    // warning filter is no pointer: it lasts until changed or a reset.
    warnings_action_t warnings_action = OX_STATE_THREAD(warnings_action);
    memset(&ox_state_ctx, 0, sizeof(ox_state_ctx));
    OX_STATE_THREAD(warnings_action) = warnings_action;
    ox_stack_ctrl_init();
    char *top = static_cast<char *>(port_stack_get_top());
    char *limit = static_cast<char *>(port_stack_get_limit());
    if (top != nullptr && limit != nullptr) {
        ox_stack_set_top(top);
        ox_stack_set_limit(static_cast<size_t>(top - limit) - 1024);
    }
    filesystem_flush();
    size_t size;
    vm_pystack = allocate_memory(safe_mode, "FERNDRIVE_PYSTACK_SIZE", FERNDRIVE_PYSTACK_SIZE_DEFAULT,
                                 FERNDRIVE_PYSTACK_MIN_SIZE, &size);
    ox_pystack_init(vm_pystack, static_cast<char *>(vm_pystack) + size);
    vm_heap = allocate_memory(safe_mode, "FERNDRIVE_HEAP_START_SIZE", FERNDRIVE_HEAP_START_SIZE_DEFAULT,
                              FERNDRIVE_HEAP_MIN_SIZE, &size);
    gc_init(vm_heap, static_cast<char *>(vm_heap) + size);
    ox_init();
    readline_init0();
    // input() reads through the line editor, as the REPL does.
    ox_builtin_input_set_readline(readline);
    // A reload asked for before the VM existed still stops its program.
    reload_reapply_after_vm_init();
    // sys.path = ["", "/", "/lib"]; sys.argv stays [].
    ox_obj_t path = OX_STATE_VM(sys_mutable)[0];
    ox_obj_list_append(path, OX_OBJ_NEW_QSTR(OX_QSTR_TEXT_SLASH));
    ox_obj_list_append(path, OX_OBJ_NEW_QSTR(OX_QSTR_TEXT_SLASH_LIB));
    filesystem_vm_start();
    vm_running = true;
}

static void count_strn(void *data, const char *, size_t len) { *static_cast<size_t *>(data) += len; }

struct text_buffer_t {
    char *at;
    size_t left;
};
static void buffer_strn(void *data, const char *str, size_t len) {
    text_buffer_t *b = static_cast<text_buffer_t *>(data);
    size_t n = len < b->left ? len : b->left;
    memcpy(b->at, str, n);
    b->at += n;
    b->left -= n;
}

// The text of the exception that ended the run, on the outer heap (null
// when there is no room). Printed twice, to count and to keep; the second
// pass is bounded by the first, since the exception's own code may print
// more the second time.
static char *traceback_text(ox_obj_t exception) {
    size_t n = 0;
    ox_print_t counter = {&n, count_strn};
    pyexec_print_exception(&counter, exception);
    char *text = static_cast<char *>(port_malloc(n + 1, false));
    if (text == nullptr) {
        return nullptr;
    }
    text_buffer_t buffer = {text, n};
    ox_print_t writer = {&buffer, buffer_strn};
    pyexec_print_exception(&writer, exception);
    size_t len = n - buffer.left;
    if (buffer.left == 0) {
        // Cut short (the second pass printed more): no part of a character
        // may stay at the end, get_previous_traceback() makes a str of it.
        size_t start = len;
        while (start > 0 && utf8_is_cont_char(static_cast<byte>(text[start - 1]))) {
            start--;
        }
        if (start > 0) {
            byte lead = static_cast<byte>(text[start - 1]);
            size_t need = lead >= 0xf0 ? 4 : lead >= 0xe0 ? 3 : lead >= 0xc0 ? 2 : 1;
            if (len - (start - 1) < need) {
                len = start - 1;
            }
        }
    }
    text[len] = '\0';
    return text;
}

void cleanup_after_vm(ox_obj_t exception) {
    // The old text is freed once the heap is gone: a str that
    // supervisor.get_previous_traceback() made over it may be read by
    // Python code until then (the exception's own code, a block device's
    // methods at the unmount, finalisers).
    char *old_text = nullptr;
    if (exception != OX_OBJ_SENTINEL) {
        char *text = nullptr;
        if (exception != OX_OBJ_NULL && exception != OX_OBJ_FROM_PTR(&OX_STATE_VM(ox_reload_exception))) {
            text = traceback_text(exception);
        }
        old_text = prev_traceback_string;
        prev_traceback_string = text;
    }
    atexit_reset();
    reset_board_buses();
    reset_port();
    reset_board();
    filesystem_flush();
    vm_running = false;
    filesystem_vm_stop();
    // What a program may have left behind: claimed pins, masked interrupts,
    // an armed interrupt character, its background work.
    common_hal_mcu_reset_pins();
    common_hal_mcu_reset_interrupt_nesting();
    ox_hal_set_interrupt_char(-1);
    background_callback_reset();
    qstr_reset();
    gc_deinit();
    port_free(vm_heap);
    port_free(vm_pystack);
    vm_heap = nullptr;
    vm_pystack = nullptr;
    if (old_text != nullptr) {
        port_free(old_text);
    }
    // The run's exception went with the heap.
    supervisor_exec_result()->exception = OX_OBJ_NULL;
}

bool vm_is_running() { return vm_running; }

const char *supervisor_prev_traceback() { return prev_traceback_string; }
