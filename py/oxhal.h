// What a port provides to the VM core. The core includes no header of the
// supervisor, the chip layer or a host front end: everything it needs from
// the world around it is declared here, and each program links exactly one
// port that defines it all (the board port: supervisor/ with ports/analog/
// over platform/; the host port of the bare VM and the tools: ports/host/).
//
// Two more seams are installed at run time rather than linked: the console
// hooks of the console streams (py/objconsole.h), which by default run over
// the console calls below, and the file table that import reads
// (py/portfile.h).
#pragma once

#include <cstddef>
#include <cstdint>

// ---- Built-in modules -----------------------------------------------------

// The modules that the port adds to the core's own (board, microcontroller,
// time and the like on the board): a constant table in the form of the
// built-in module tables (py/objmodule.h), searched after the core's
// non-extensible table; files on sys.path cannot shadow them either.
struct ox_map_t;
extern const ox_map_t ox_port_builtin_module_map;

// ---- Console --------------------------------------------------------------

// Sends bytes to the console as they are. The core cooks line ends itself
// where the console wants "\r\n" (ox_plat_print).
void ox_hal_stdout_tx_strn(const char *str, size_t len);
// Waits for the next console input byte, running background work and raising
// a pending exception while it waits, and returns it; -1 when the input has
// ended for good (or there is no input at all).
int ox_hal_stdin_rx_chr();
// Which of the OX_STREAM_POLL_RD/WR directions asked for in flags the
// console is ready for.
uintptr_t ox_hal_stdio_poll(uintptr_t flags);
// Arms the console byte whose arrival raises KeyboardInterrupt in running
// code (-1: none, the byte is ordinary input).
void ox_hal_set_interrupt_char(int c);

// ---- Reset into safe mode -------------------------------------------------

// Why the board restarts into safe mode (one byte; the numbers are kept
// across a reset, so they never change). The core raises the crash reasons
// for conditions it cannot report to Python.
enum safe_mode_t {
    SAFE_MODE_NONE = 0,
    SAFE_MODE_BROWNOUT,
    SAFE_MODE_FLASH_WRITE_FAIL,
    SAFE_MODE_GC_ALLOC_OUTSIDE_VM,
    SAFE_MODE_HARD_FAULT,
    SAFE_MODE_INTERRUPT_ERROR,
    SAFE_MODE_MANUAL,
    SAFE_MODE_NLR_JUMP_FAIL,
    SAFE_MODE_NO_FERNDRIVE,
    SAFE_MODE_NO_HEAP,
    SAFE_MODE_PROGRAMMATIC,
    SAFE_MODE_SAFEMODE_PY_ERROR,
    SAFE_MODE_SDK_FATAL_ERROR,
    SAFE_MODE_STACK_OVERFLOW,
    SAFE_MODE_USB_BOOT_DEVICE_NOT_INTERFACE_ZERO,
    SAFE_MODE_USB_TOO_MANY_ENDPOINTS,
    SAFE_MODE_USB_TOO_MANY_INTERFACE_NAMES,
    SAFE_MODE_USER,
    SAFE_MODE_WATCHDOG,
};

// Keeps the reason for the next boot and resets. A port with no board to
// restart ends the process with a status naming the reason.
[[noreturn]] void reset_into_safe_mode(safe_mode_t reason);

// ---- Memory ---------------------------------------------------------------

// The outer heap: the RAM the port leaves for long-lived blocks, from which
// the collector takes further heap areas. size bytes (8-byte aligned) or
// NULL; a port without an outer heap always gives NULL.
[[nodiscard]] void *port_malloc(size_t size, bool dma_capable);
void port_free(void *ptr);
// The largest size that port_malloc can grant right now.
[[nodiscard]] size_t port_heap_get_largest_free_size();
// Adds the port's own roots to a running collection.
void port_gc_collect();

// The C stack: true while the guard word at the stack limit is intact (or
// the port keeps none). The core's own depth check (ox_cstack_check) runs
// on the top and limit that the port gives ox_stack_set_top/limit at start.
[[nodiscard]] bool stack_ok();

// ---- Interrupts and background work ---------------------------------------

// Masks all interrupts and counts one more outstanding disable.
void common_hal_mcu_disable_interrupts();
// Counts one disable off; unmasks when none is outstanding. An enable
// without a matching disable restarts into safe mode.
void common_hal_mcu_enable_interrupts();

// Runs the work that interrupt handlers queued for the main thread. The
// interpreter calls it at its safe points (jumps, calls, returns) and every
// wait calls it, so its path with nothing queued must cost almost nothing.
void background_callback_run_all();

// ---- Time and randomness --------------------------------------------------

// Monotonic milliseconds since start-up, and their low 32 bits.
[[nodiscard]] uint64_t supervisor_ticks_ms64();
[[nodiscard]] uint32_t supervisor_ticks_ms32();
// Waits delay_ms milliseconds, running background work meanwhile; returns
// early, without raising, once an exception is pending for the main thread
// (Ctrl-C, a reload): the caller's next check raises it.
void ox_hal_delay_ms(uint32_t delay_ms);
// Nanoseconds since start-up (time.monotonic_ns).
[[nodiscard]] uint64_t common_hal_time_monotonic_ns();

// The clock of the rtc and time modules, as a date (py/timeutils.h). The
// board's counts from 2000-01-01 00:00:00 at every reset; the host's is its
// real time in UTC.
struct timeutils_struct_time_t;
void common_hal_rtc_get_time(timeutils_struct_time_t *tm);
// Sets the clock to a date whose seconds since 1970 fit 32 bits (the caller
// checks); tm_wday and tm_yday are not used.
void common_hal_rtc_set_time(const timeutils_struct_time_t *tm);
// The clock's calibration; setting it raises NotImplementedError where the
// clock has none.
[[nodiscard]] int common_hal_rtc_get_calibration();
void common_hal_rtc_set_calibration(int calibration);

// Fills buffer with length bytes from the true random source; false when
// the port has none (or it failed).
[[nodiscard]] bool common_hal_os_urandom(uint8_t *buffer, uint32_t length);

// The value of key in the port's settings (settings.toml on the board, the
// environment of the bare VM) as a str, or default_val when it has none.
typedef void *ox_obj_t;  // as py/obj.h has it
[[nodiscard]] ox_obj_t common_hal_os_getenv(const char *key, ox_obj_t default_val);


// ---- The drive ------------------------------------------------------------

// The port's own FAT volume, mounted at "/" from the start (FERNDRIVE in
// the board's flash; the image of the bare VM's -X drive), and what the
// storage module asks of the port about it and its USB host.
struct fs_user_mount_t;
// The port's own volume, or null when it has none.
[[nodiscard]] fs_user_mount_t *filesystem_ferndrive();
// Whether a USB host is attached (the USB devices can then no longer
// change); false on a port without USB.
[[nodiscard]] bool port_usb_connected();
// Tells the USB host once that the medium of vfs changed, so that it
// re-reads its write protection; nothing on a port without USB.
void usb_msc_remount(fs_user_mount_t *vfs);
// Releases the USB host's lock of the port's own volume, if it holds one.
void usb_msc_release_ferndrive_lock();
// Disconnects USB, formats the port's own volume afresh with its default
// entries and restarts normally; does not return. A port without such a
// volume raises OSError(ENODEV).
[[noreturn]] void port_erase_filesystem();
