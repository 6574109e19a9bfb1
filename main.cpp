// The board's firmware entry: the boot sequence (port, outer heap, console,
// status bar, the drive, the safe-mode window) and then, until the run loop with its
// drive and programs takes its place, a plain REPL over the console in a
// fresh VM, with a soft reboot at Ctrl-D.
#include "py/oxprint.h"
#include "shared/runtime/pyexec.h"
#include "supervisor/port.h"
#include "supervisor/port_heap.h"
#include "supervisor/shared/execution_status.h"
#include "supervisor/shared/filesystem.h"
#include "supervisor/shared/reload.h"
#include "supervisor/shared/safe_mode.h"
#include "supervisor/shared/serial.h"
#include "supervisor/shared/stack.h"
#include "supervisor/shared/status_bar.h"
#include "supervisor/shared/status_leds.h"
#include "supervisor/shared/vm_lifetime.h"

// Erase the whole line, cursor to column 0.
static const char line_clear[] = "\x1b[2K\x1b[0G";

static int run_repl(safe_mode_t safe_mode) {
    start_ox(safe_mode);
    autoreload_suspend(AUTORELOAD_SUSPEND_REPL);
    status_led_init();
    new_status_color(REPL_RUNNING);
    status_led_deinit();
    int exit_code;
    if (pyexec_mode_kind == PYEXEC_MODE_RAW_REPL) {
        supervisor_status_bar_suspend();
        exit_code = pyexec_raw_repl();
        supervisor_status_bar_resume();
    } else {
        supervisor_set_executing_filename("REPL");
        supervisor_status_bar_update();
        exit_code = pyexec_friendly_repl();
        supervisor_set_executing_filename(nullptr);
        supervisor_status_bar_update();
    }
    cleanup_after_vm(OX_OBJ_SENTINEL);
    new_status_color(BLACK);
    autoreload_resume(AUTORELOAD_SUSPEND_REPL);
    return exit_code;
}

// Called by the start-up code after every reset (platform/core.h names it);
// its return halts the processor.
int firmware_main() {
    set_safe_mode(port_init());
    port_heap_init();
    serial_early_init();
    serial_write(line_clear);
    stack_init(port_stack_get_limit());
    supervisor_status_bar_init();
    // The drive is made afresh only on a normal start: after a reset into
    // safe mode (a failed flash write above all) a drive that does not
    // mount stays as it is, for its files to be saved.
    safe_mode_t saved_reason = safe_mode_saved_reason();
    bool create_allowed = get_safe_mode() == SAFE_MODE_NONE && saved_reason == SAFE_MODE_NONE;
    if (!filesystem_init(create_allowed, false)) {
        // The kept reason explains the missing drive better, when there is
        // one (it is consumed as the window would consume it).
        set_safe_mode(get_safe_mode() == SAFE_MODE_NONE && saved_reason != SAFE_MODE_NONE ? wait_for_safe_mode_reset()
                                                                                         : SAFE_MODE_NO_FERNDRIVE);
    }
    if (get_safe_mode() == SAFE_MODE_NONE) {
        set_safe_mode(wait_for_safe_mode_reset());
    }
    reset_port();
    reset_board();
    board_init();
    serial_write(line_clear);
    supervisor_set_run_reason(RUN_REASON_STARTUP);
    if (get_safe_mode() == SAFE_MODE_NONE) {
        autoreload_enable();
    }
    // The USB host may write the drive; while it may, Python only reads it
    // (storage.remount switches).
    filesystem_set_internal_concurrent_write_protection(true);
    filesystem_set_internal_writable_by_usb(true);
    serial_init();
    supervisor_status_bar_request_update(true);

    bool first = true;
    int exit_code = PYEXEC_FORCED_EXIT;
    for (;;) {
        if (exit_code != 0) {
            if (!first) {
                serial_write_compressed(OX_COMPRESSED_ROM_TEXT("soft reboot\n"));
            }
            first = false;
            safe_mode_t safe_mode = get_safe_mode();
            if (safe_mode != SAFE_MODE_NONE) {
                serial_write_compressed(OX_COMPRESSED_ROM_TEXT("Running in safe mode! Not running saved code.\n"));
                print_safe_mode_message(safe_mode);
            }
            serial_write_compressed(OX_COMPRESSED_ROM_TEXT("Press Ctrl-D to soft reboot.\n"));
        }
        exit_code = run_repl(get_safe_mode());
        supervisor_set_run_reason(RUN_REASON_REPL_RELOAD);
    }
}
