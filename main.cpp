// The board's firmware entry: the boot sequence (port, outer heap, console,
// status bar, the drive, the safe-mode window, safemode.py or boot.py with
// boot_out.txt, the console's transport) and the run loop that alternates
// the user's main file, the wait for a key or an auto-reload (blinking the
// status LED to show how the run ended) and the REPL, each run in a fresh
// VM, with soft reboots between them.
#include <cstring>

#include "extmod/vfs_os.h"
#include "py/atexit.h"
#include "py/gc.h"
#include "py/oxprint.h"
#include "py/portfile.h"
#include "py/runtime.h"
#include "py/state.h"
#include "py/vstr.h"
#include "shared-bindings/microcontroller/Processor.h"
#include "shared/runtime/exit_handlers.h"
#include "shared/runtime/pyexec.h"
#include "supervisor/port.h"
#include "supervisor/port_heap.h"
#include "supervisor/shared/background_callback.h"
#include "supervisor/shared/banner.h"
#include "supervisor/shared/execution_status.h"
#include "supervisor/shared/filesystem.h"
#include "supervisor/shared/next_code.h"
#include "supervisor/shared/reload.h"
#include "supervisor/shared/safe_mode.h"
#include "supervisor/shared/serial.h"
#include "supervisor/shared/stack.h"
#include "supervisor/shared/status_bar.h"
#include "supervisor/shared/status_leds.h"
#include "supervisor/shared/tick.h"
#include "supervisor/shared/usb.h"
#include "supervisor/shared/vm_lifetime.h"

// Erase the whole line, cursor to column 0.
static const char line_clear[] = "\x1b[2K\x1b[0G";

static const char *const safemode_py_filenames[] = {"safemode.py", "safemode.txt"};
static const char *const boot_py_filenames[] = {"boot.py", "boot.txt"};
static const char *const supported_filenames[] = {"code.txt", "code.py", "main.py", "main.txt"};
static const char *const double_extension_filenames[] = {"code.txt.py", "code.py.txt", "code.txt.txt", "code.py.py",
                                                         "main.txt.py", "main.py.txt", "main.txt.txt", "main.py.py"};
static const char *const repl_py_filenames[] = {"repl.py"};

#define BOOT_OUTPUT_PATH "/boot_out.txt"
#define BOOT_OUT_REWRITE_DELAY_MS (1000)

// The wait's LED pattern: blinks of 100 ms on, 300 ms off, then 5 s dark.
#define BLINK_TIME_MS (100)
#define OFF_ON_RATIO (3)
#define LED_SLEEP_TIME_MS (5000)

#define CHAR_CTRL_D (4)

static bool is_file(const char *name) {
    const ox_port_file_t *files = ox_port_file_get();
    return files != nullptr && files->stat(name) == OX_IMPORT_STAT_FILE;
}

// Runs the first existing file of the list (a directory of that name does
// not count): its output under a "NAME output:" line, then its exit
// handlers. False when none exists.
static bool maybe_run_list(const char *const *filenames, size_t n_filenames) {
    pyexec_result_t *result = supervisor_exec_result();
    result->return_code = 0;
    result->exception = OX_OBJ_NULL;
    result->exception_line = 0;
    const char *name = nullptr;
    for (size_t i = 0; i < n_filenames && name == nullptr; i++) {
        if (is_file(filenames[i])) {
            name = filenames[i];
        }
    }
    supervisor_set_executing_filename(name);
    if (name == nullptr) {
        return false;
    }
    serial_write(line_clear);
    ox_hal_stdout_tx_str(name);
    serial_write_compressed(OX_COMPRESSED_ROM_TEXT(" output:\n"));
    supervisor_status_bar_update();
    pyexec_file(name, result);
    shared_module_atexit_execute(result);
    supervisor_note_exec_result();
    supervisor_set_executing_filename(nullptr);
    supervisor_status_bar_update();
    return true;
}

// ---- safemode.py and boot.py -----------------------------------------------------------

static void run_safemode_py(safe_mode_t safe_mode) {
    if (safe_mode == SAFE_MODE_NONE || safe_mode == SAFE_MODE_USER || !filesystem_present()) {
        return;
    }
    start_ox(safe_mode);
    maybe_run_list(safemode_py_filenames, OX_ARRAY_SIZE(safemode_py_filenames));
    pyexec_result_t *result = supervisor_exec_result();
    if (result->exception != OX_OBJ_NULL && result->exception != OX_OBJ_SENTINEL) {
        set_safe_mode(SAFE_MODE_SAFEMODE_PY_ERROR);
    }
    cleanup_after_vm(result->exception);
    result->exception = OX_OBJ_NULL;
}

static void print_boot_header() {
    ox_printf(&ox_plat_print, "%s\nBoard ID:%s\n", FERNDRIVE_BANNER, FERNDRIVE_BOARD_ID);
    uint8_t uid[COMMON_HAL_MCU_PROCESSOR_UID_LENGTH];
    common_hal_mcu_processor_get_uid(uid);
    ox_print_str(&ox_plat_print, "UID:");
    for (uint8_t b : uid) {
        ox_printf(&ox_plat_print, "%02X", b);
    }
    ox_print_str(&ox_plat_print, "\n");
    // port_boot_info: nothing to add on this board.
}

// Whether boot_out.txt holds exactly text already.
static bool boot_output_unchanged(fs_user_mount_t *vfs, const vstr_t *text) {
    supervisor_vfs_file_t file;
    if (supervisor_vfs_open_file(vfs, BOOT_OUTPUT_PATH, SUPERVISOR_FS_OPEN_READ, 0, &file) != SUPERVISOR_FS_OK) {
        return false;
    }
    size_t len = text->len;
    char *old = static_cast<char *>(m_malloc_maybe(len + 1));
    uint32_t n = 0;
    bool same = old != nullptr &&
                supervisor_vfs_read_file(&file, old, static_cast<uint32_t>(len + 1), &n) == SUPERVISOR_FS_OK &&
                n == len && memcmp(old, text->buf, len) == 0;
    (void)supervisor_vfs_close_file(&file);
    if (old != nullptr) {
        m_free(old);
    }
    return same;
}

// boot_out.txt is rewritten only when what boot printed has changed, after
// a pause (a host that has just seen the drive appear may be reading it).
static void write_boot_output(fs_user_mount_t *vfs, const vstr_t *text) {
    if (boot_output_unchanged(vfs, text)) {
        return;
    }
    ox_hal_delay_ms(BOOT_OUT_REWRITE_DELAY_MS);
    supervisor_vfs_file_t file;
    if (supervisor_vfs_open_file(vfs, BOOT_OUTPUT_PATH,
                                 SUPERVISOR_FS_OPEN_WRITE | SUPERVISOR_FS_OPEN_CREATE | SUPERVISOR_FS_OPEN_TRUNCATE, 0,
                                 &file) != SUPERVISOR_FS_OK) {
        return;
    }
    uint32_t n;
    (void)supervisor_vfs_write_file(&file, text->buf, static_cast<uint32_t>(text->len), &n);
    (void)supervisor_vfs_close_file(&file);
    filesystem_flush();
}

static void run_boot_py(safe_mode_t safe_mode) {
    if (safe_mode == SAFE_MODE_NO_HEAP) {
        return;  // no VM can start
    }
    start_ox(safe_mode);
    usb_set_defaults();
    // Each VM's mount table starts with the drive (start_ox puts it there).
    bool ok_to_run =
        filesystem_present() && safe_mode == SAFE_MODE_NONE && OX_STATE_VM(vfs_mount_table) != nullptr;
    if (ok_to_run) {
        supervisor_status_bar_suspend();
        vstr_t captured;
        vstr_init(&captured, SERIAL_BOOT_OUTPUT_LIMIT);
        boot_output = &captured;
        fs_user_mount_t *vfs = filesystem_ferndrive();
        filesystem_set_ignore_write_protection(vfs, true);
        print_boot_header();
        maybe_run_list(boot_py_filenames, OX_ARRAY_SIZE(boot_py_filenames));
        boot_output = nullptr;
        supervisor_status_bar_resume();
        write_boot_output(vfs, &captured);
        filesystem_set_ignore_write_protection(vfs, false);
    }
    pyexec_result_t *result = supervisor_exec_result();
    cleanup_after_vm(result->exception);
    result->exception = OX_OBJ_NULL;
}

// ---- code.py and the wait ---------------------------------------------------------------

// The file set_next_code_file chose, from its working directory; false
// when there is none to run.
static bool run_next_code_file() {
    supervisor_next_code_info_t *info = next_code_configuration;
    if (info->working_directory != nullptr) {
        nlr_buf_t nlr;
        if (nlr_push(&nlr) == 0) {
            common_hal_os_chdir(info->working_directory);
            nlr_pop();
        } else {
            // The directory has gone since it was chosen: run from "/". (A
            // pending reload or interrupt stays pending for the program.)
            ox_hal_stdout_tx_str(info->working_directory);
            serial_write_compressed(OX_COMPRESSED_ROM_TEXT(" not found.\n"));
            nlr_buf_t nlr2;
            if (nlr_push(&nlr2) == 0) {
                common_hal_os_chdir("/");
                nlr_pop();
            }
        }
    }
    // The name is the running file's name (the status bar shows it) while
    // the program may replace the configuration that holds it.
    supervisor_next_code_hold();
    const char *const names[] = {info->filename};
    bool ran = maybe_run_list(names, 1);
    if (!ran) {
        ox_hal_stdout_tx_str(info->filename);
        serial_write_compressed(OX_COMPRESSED_ROM_TEXT(" not found.\n"));
    }
    supervisor_next_code_release();
    return ran;
}

static void led_on(uint32_t color) {
    status_led_init();
    new_status_color(color);
}

static void led_off() {
    new_status_color(BLACK);
    status_led_deinit();
}

// Sleeps until ms milliseconds from now at the latest (a key or any other
// interrupt wakes earlier).
static void idle_for_ms(uint64_t ms) {
    uint64_t ticks = (ms * TICKS_PER_SEC + 999) / 1000;
    port_interrupt_after_ticks(ticks > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(ticks));
    port_idle_until_interrupt();
}

static void print_wait_text(safe_mode_t safe_mode) {
    serial_write(line_clear);
    if (autoreload_is_enabled()) {
        serial_write_compressed(OX_COMPRESSED_ROM_TEXT(
            "Auto-reload is on. Simply save files over USB to run them or enter REPL to disable.\n"));
    } else {
        serial_write_compressed(OX_COMPRESSED_ROM_TEXT("Auto-reload is off.\n"));
    }
    if (safe_mode != SAFE_MODE_NONE) {
        serial_write_compressed(OX_COMPRESSED_ROM_TEXT("Running in safe mode! Not running saved code.\n"));
        print_safe_mode_message(safe_mode);
    }
    serial_write("\r\n");
    serial_write_compressed(OX_COMPRESSED_ROM_TEXT("Press any key to enter the REPL. Use CTRL-D to reload.\n"));
    if (safe_mode != SAFE_MODE_NONE) {
        reset_port();
    }
}

// Runs the main file (outside safe mode) and waits for what comes next;
// true to skip the REPL (run the code again).
static bool run_code_py(safe_mode_t safe_mode) {
    bool skip_repl = false;
    bool skip_wait = false;
    uint8_t next_code_options = 0;
    uint8_t next_code_stickiness_situation = SUPERVISOR_NEXT_CODE_OPT_NEWLY_SET;
    pyexec_result_t *result = supervisor_exec_result();
    result->return_code = 0;
    if (safe_mode == SAFE_MODE_NONE) {
        filesystem_flush();
        if (!autoreload_pending()) {
            start_ox(SAFE_MODE_NONE);
            usb_setup_with_vm();
            bool found_main = false;
            if (next_code_configuration != nullptr) {
                next_code_configuration->options &= static_cast<uint8_t>(~SUPERVISOR_NEXT_CODE_OPT_NEWLY_SET);
                next_code_options = next_code_configuration->options;
                if (next_code_configuration->filename[0] != '\0') {
                    found_main = run_next_code_file();
                }
            }
            if (!found_main) {
                found_main = maybe_run_list(supported_filenames, OX_ARRAY_SIZE(supported_filenames));
                if (!found_main &&
                    maybe_run_list(double_extension_filenames, OX_ARRAY_SIZE(double_extension_filenames))) {
                    serial_write_compressed(OX_COMPRESSED_ROM_TEXT("WARNING: Your code filename has two extensions\n"));
                }
            }
            if ((result->return_code & PYEXEC_RELOAD) && supervisor_get_run_reason() == RUN_REASON_AUTO_RELOAD) {
                serial_write_compressed(OX_COMPRESSED_ROM_TEXT("\nCode stopped by auto-reload. Reloading soon.\n"));
            } else {
                serial_write_compressed(OX_COMPRESSED_ROM_TEXT("\nCode done running.\n"));
            }
            cleanup_after_vm(result->exception);
            result->exception = OX_OBJ_NULL;

            int rc = result->return_code;
            if (rc & PYEXEC_RELOAD) {
                next_code_stickiness_situation |= SUPERVISOR_NEXT_CODE_OPT_STICKY_ON_RELOAD;
                // A reload asked by the program restarts at once; an
                // auto-reload still waits for the writes to settle.
                skip_wait = supervisor_get_run_reason() != RUN_REASON_AUTO_RELOAD;
            } else if (rc == 0) {
                next_code_stickiness_situation |= SUPERVISOR_NEXT_CODE_OPT_STICKY_ON_SUCCESS;
                skip_wait = (next_code_options & SUPERVISOR_NEXT_CODE_OPT_RELOAD_ON_SUCCESS) != 0;
            } else {
                next_code_stickiness_situation |= SUPERVISOR_NEXT_CODE_OPT_STICKY_ON_ERROR;
                skip_wait = (next_code_options & SUPERVISOR_NEXT_CODE_OPT_RELOAD_ON_ERROR) != 0 &&
                            (rc & PYEXEC_DEEP_SLEEP) == 0;
            }
            if (rc & PYEXEC_FORCED_EXIT) {
                skip_wait = true;  // sys.exit(): straight into the REPL
            } else {
                skip_repl = skip_wait;
            }
        }
    }

    uint32_t color;
    uint32_t blinks;
    if (result->return_code == PYEXEC_UNHANDLED_EXCEPTION) {
        color = EXCEPTION;
        blinks = EXCEPTION_BLINKS;
    } else if (safe_mode != SAFE_MODE_NONE) {
        color = SAFE_MODE;
        blinks = SAFE_MODE_BLINKS;
    } else {
        color = ALL_DONE;
        blinks = ALL_DONE_BLINKS;
    }
    const uint64_t slot_ms = BLINK_TIME_MS * (1 + OFF_ON_RATIO);
    const uint64_t blink_time = blinks * slot_ms;
    const uint64_t total_time = blink_time + LED_SLEEP_TIME_MS;
    uint64_t pattern_start = supervisor_ticks_ms64();
    bool printed_press_any_key = false;
    bool led_lit = false;

    while (!skip_wait) {
        background_callback_run_all();
        if (autoreload_ready()) {
            next_code_stickiness_situation |= SUPERVISOR_NEXT_CODE_OPT_STICKY_ON_RELOAD;
            autoreload_reset();
            reload_request_clear();  // acted on here: the next run starts clean
            skip_repl = true;
            break;
        }
        bool connected = serial_connected();
        if (connected && serial_bytes_available() > 0 && !autoreload_pending()) {
            char c = serial_read();
            if (c == CHAR_CTRL_D) {
                supervisor_set_run_reason(RUN_REASON_REPL_RELOAD);
                skip_repl = true;
            } else {
                skip_repl = false;
            }
            break;
        }
        if (!connected) {
            printed_press_any_key = false;  // printed again for the next terminal
        } else if (!printed_press_any_key && !autoreload_pending()) {
            print_wait_text(safe_mode);
            printed_press_any_key = true;
        }
        uint64_t now = supervisor_ticks_ms64();
        uint64_t elapsed = now - pattern_start;
        if (elapsed < blink_time) {
            uint64_t in_slot = elapsed % slot_ms;
            bool on = in_slot < BLINK_TIME_MS;
            if (on != led_lit) {
                if (on) {
                    led_on(color);
                } else {
                    led_off();
                }
                led_lit = on;
            }
            idle_for_ms((on ? BLINK_TIME_MS : slot_ms) - in_slot);
        } else if (elapsed >= total_time) {
            // The pattern starts over, in step with its first start.
            pattern_start += elapsed / total_time * total_time;
        } else {
            if (led_lit) {
                led_off();
                led_lit = false;
            }
            idle_for_ms(total_time - elapsed);
        }
    }

    // A configuration made during this run carries NEWLY_SET and stays; one
    // from before stays only when it is sticky for this outcome.
    if (next_code_configuration != nullptr &&
        (next_code_configuration->options & next_code_stickiness_situation) == 0) {
        supervisor_next_code_clear();
    }
    if (led_lit) {
        led_off();
    }
    return skip_repl;
}

// ---- The REPL ------------------------------------------------------------------------------

static int run_repl(safe_mode_t safe_mode) {
    filesystem_flush();
    start_ox(safe_mode);
    usb_setup_with_vm();
    autoreload_suspend(AUTORELOAD_SUSPEND_REPL);
    if (safe_mode == SAFE_MODE_NONE) {
        maybe_run_list(repl_py_filenames, OX_ARRAY_SIZE(repl_py_filenames));
    }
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
    pyexec_result_t handlers_result = {};
    shared_module_atexit_execute(&handlers_result);
    if (handlers_result.return_code & PYEXEC_DEEP_SLEEP) {
        exit_code = PYEXEC_DEEP_SLEEP;
    }
    // The traceback text of the last code.py run stays available.
    cleanup_after_vm(OX_OBJ_SENTINEL);
    status_led_init();
    new_status_color(BLACK);
    status_led_deinit();
    autoreload_resume(AUTORELOAD_SUSPEND_REPL);
    return exit_code;
}

// ---- Boot ----------------------------------------------------------------------------------

// The console's transport starts here, after boot.py chose the USB classes.
static void supervisor_workflow_start() {
    usb_init();
    serial_init();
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
    run_safemode_py(get_safe_mode());
    run_boot_py(get_safe_mode());
    supervisor_workflow_start();
    supervisor_status_bar_request_update(true);

    int exit_code = PYEXEC_FORCED_EXIT;
    bool skip_repl = true;
    bool simulate_reset = true;
    for (;;) {
        if (exit_code & (PYEXEC_FORCED_EXIT | PYEXEC_RELOAD)) {
            do {
                if (!simulate_reset) {
                    serial_write_compressed(OX_COMPRESSED_ROM_TEXT("soft reboot\n"));
                }
                simulate_reset = false;
                if (pyexec_mode_kind == PYEXEC_MODE_RAW_REPL) {
                    skip_repl = false;  // straight back into the raw REPL
                } else {
                    skip_repl = run_code_py(get_safe_mode());
                }
            } while (skip_repl);
        } else if (exit_code != 0) {
            break;
        }
        exit_code = run_repl(get_safe_mode());
        supervisor_set_run_reason(RUN_REASON_REPL_RELOAD);
    }
    ox_deinit();
    return 0;
}
