// Pending work: the keyboard-interrupt request, the pending-exception slot
// and the event-wait entry points.
#include "py/runtime.h"

void ox_sched_keyboard_interrupt() {
    // Runs in interrupt context: only store the preallocated exception.
    OX_STATE_THREAD(ox_pending_exception) = OX_OBJ_FROM_PTR(&OX_STATE_VM(ox_kbd_exception));
}

void ox_handle_pending(ox_handle_pending_behaviour_t behaviour) {
    if (behaviour == OX_HANDLE_PENDING_CALLBACKS_ONLY) {
        return;
    }
    if (OX_STATE_THREAD(ox_pending_exception) != OX_OBJ_NULL) {
        ox_obj_t obj = OX_STATE_THREAD(ox_pending_exception);
        OX_STATE_THREAD(ox_pending_exception) = OX_OBJ_NULL;
        if (obj != OX_OBJ_NULL && behaviour == OX_HANDLE_PENDING_CALLBACKS_AND_EXCEPTIONS) {
            nlr_raise(obj);
        }
    }
}

void ox_event_handle_nowait() {
    ox_background_callbacks_run();
    ox_handle_pending(OX_HANDLE_PENDING_CALLBACKS_AND_EXCEPTIONS);
}

void ox_event_wait_indefinite() { ox_event_handle_nowait(); }

void ox_event_wait_ms(size_t timeout_ms) {
    (void)timeout_ms;
    ox_event_handle_nowait();
}
