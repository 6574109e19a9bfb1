// Pending work: the keyboard-interrupt request, the pending-exception slot
// and the event-wait entry points.
#include "py/oxhal.h"
#include "py/runtime.h"

void ox_sched_keyboard_interrupt() {
    // Runs in interrupt context: it only stores the preallocated exception.
    // Its traceback is cleared on the main thread when it is raised, never
    // here, where the VM may be in the middle of adding to it.
    OX_STATE_THREAD(ox_pending_exception) = OX_OBJ_FROM_PTR(&OX_STATE_VM(ox_kbd_exception));
}

bool ox_hal_is_interrupted() { return OX_STATE_THREAD(ox_pending_exception) != OX_OBJ_NULL; }

void ox_handle_pending(ox_handle_pending_behaviour_t behaviour) {
    if (behaviour == OX_HANDLE_PENDING_CALLBACKS_ONLY) {
        return;
    }
    if (OX_STATE_THREAD(ox_pending_exception) == OX_OBJ_NULL) {
        return;
    }
    // Read again and clear with interrupts masked, so that a request that
    // arrives meanwhile is either taken now or left for the next safe point.
    common_hal_mcu_disable_interrupts();
    ox_obj_t obj = OX_STATE_THREAD(ox_pending_exception);
    OX_STATE_THREAD(ox_pending_exception) = OX_OBJ_NULL;
    common_hal_mcu_enable_interrupts();
    if (obj != OX_OBJ_NULL && behaviour == OX_HANDLE_PENDING_CALLBACKS_AND_EXCEPTIONS) {
        // The pending exceptions are preallocated and reused: each raise
        // starts with an empty traceback.
        ox_obj_exception_clear_traceback(obj);
        nlr_raise(obj);
    }
}

void ox_event_handle_nowait() {
    background_callback_run_all();
    ox_handle_pending(OX_HANDLE_PENDING_CALLBACKS_AND_EXCEPTIONS);
}

void ox_event_wait_indefinite() { ox_event_handle_nowait(); }

void ox_event_wait_ms(size_t timeout_ms) {
    // This build never sleeps here: callers loop until their condition holds.
    (void)timeout_ms;
    ox_event_handle_nowait();
}
