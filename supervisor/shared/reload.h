// Reloads: the run reason of the next program, the request that stops the
// running program (its reload exception made pending) and auto-reload,
// which turns a write by the USB host into one reload after the drive has
// been quiet for a while.
#pragma once

#include <cstdint>

enum supervisor_run_reason_t {
    RUN_REASON_STARTUP = 0,
    RUN_REASON_AUTO_RELOAD = 1,
    RUN_REASON_SUPERVISOR_RELOAD = 2,
    RUN_REASON_REPL_RELOAD = 3,
};
void supervisor_set_run_reason(supervisor_run_reason_t reason);
[[nodiscard]] supervisor_run_reason_t supervisor_get_run_reason();

// Stops the running program with the reload exception (at its next
// check); the request holds until the run loop takes it, so a request made
// between two programs reaches the next one's VM.
void reload_initiate(supervisor_run_reason_t run_reason);
// Whether a reload request waits.
[[nodiscard]] bool reload_requested();
// The run loop has acted on the request.
void reload_request_clear();
// At VM start, after ox_init cleared the pending exception: a request
// that waits is made pending again.
void reload_reapply_after_vm_init();

// Suspend reasons.
#define AUTORELOAD_SUSPEND_REPL (1u)
#define AUTORELOAD_SUSPEND_BLE (2u)
#define AUTORELOAD_SUSPEND_USB (4u)
#define AUTORELOAD_SUSPEND_WEB (8u)
// The quiet time after the last write before the reload.
#define FERNDRIVE_AUTORELOAD_DELAY_MS (750u)

void autoreload_enable();
void autoreload_disable();
[[nodiscard]] bool autoreload_is_enabled();
void autoreload_suspend(uint32_t mask);
void autoreload_resume(uint32_t mask);
// A USB host write that touched the file system has completed.
void autoreload_trigger();
// A trigger waits and the drive has been quiet for long enough.
[[nodiscard]] bool autoreload_ready();
[[nodiscard]] bool autoreload_pending();
void autoreload_reset();
