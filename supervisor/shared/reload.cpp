// Reloads and auto-reload (see reload.h).
#include "supervisor/shared/reload.h"

#include "py/oxhal.h"
#include "py/runtime.h"
#include "py/state.h"
#include "supervisor/port.h"

// Holds the run reason, the reload request and the auto-reload state. The last trigger's time
// doubles as a flag, with 0 for none: the first trigger stops the program through reload_initiate,
// later ones only move the time on, and autoreload_ready reports once the quiet time has passed.
static supervisor_run_reason_t run_reason;
static volatile bool reload_request;

static bool autoreload_enabled;
// One bit for each suspend reason, so resuming one leaves the others in force.
static uint32_t autoreload_suspended;
static volatile uint32_t last_autoreload_trigger;

void supervisor_set_run_reason(supervisor_run_reason_t reason) { run_reason = reason; }

supervisor_run_reason_t supervisor_get_run_reason() { return run_reason; }

void reload_initiate(supervisor_run_reason_t reason) {
    supervisor_set_run_reason(reason);
    reload_request = true;
    OX_STATE_THREAD(ox_pending_exception) = OX_OBJ_FROM_PTR(&OX_STATE_VM(ox_reload_exception));
    // Woken last, so the main task finds the reason, the request and the exception in place.
    port_wake_main_task();
}

bool reload_requested() { return reload_request; }

void reload_request_clear() { reload_request = false; }

void reload_reapply_after_vm_init() {
    if (reload_request) {
        OX_STATE_THREAD(ox_pending_exception) = OX_OBJ_FROM_PTR(&OX_STATE_VM(ox_reload_exception));
    }
}

void autoreload_enable() {
    autoreload_enabled = true;
    last_autoreload_trigger = 0;
}

void autoreload_disable() { autoreload_enabled = false; }

bool autoreload_is_enabled() { return autoreload_enabled; }

void autoreload_suspend(uint32_t mask) { autoreload_suspended |= mask; }

void autoreload_resume(uint32_t mask) { autoreload_suspended &= ~mask; }

void autoreload_trigger() {
    // A trigger that comes now is dropped, not kept for later.
    if (!autoreload_enabled || autoreload_suspended != 0) {
        return;
    }
    uint32_t previous = last_autoreload_trigger;
    uint32_t now = supervisor_ticks_ms32();
    // A clock reading of 0 is stored as 1, or the trigger would look like none.
    last_autoreload_trigger = now == 0 ? 1 : now;
    if (previous == 0) {
        reload_initiate(RUN_REASON_AUTO_RELOAD);
    }
}

bool autoreload_pending() { return last_autoreload_trigger != 0; }

bool autoreload_ready() {
    uint32_t trigger = last_autoreload_trigger;
    if (trigger == 0 || autoreload_suspended != 0) {
        return false;
    }
    // 32-bit milliseconds: the difference is right across a wrap.
    uint32_t elapsed = supervisor_ticks_ms32() - trigger;
    // Trigger 0xFFFFFF00 and time 0x200 give 0x300, or 768 ms: ready. Exactly 750 is not yet
    // enough.
    return elapsed > FERNDRIVE_AUTORELOAD_DELAY_MS;
}

void autoreload_reset() { last_autoreload_trigger = 0; }
