// The background-callback queue: a doubly linked list of records owned by
// their users, changed only with interrupts masked, run in order on the
// main thread.
#include "supervisor/shared/background_callback.h"

#include "py/gc.h"
#include "py/oxhal.h"
#include "supervisor/port.h"

// Hands work to the main thread through linked records, joined by a head, a tail and the records'
// own links. Adding appends at the tail; a run detaches the whole list first, then calls its
// records in order, with interrupts enabled around each call. At VM clean-up the list is rebuilt
// without the records tied to the collected heap.
static background_callback_t *volatile callback_head;
static background_callback_t *callback_tail;
static volatile unsigned background_prevention_count;

void background_callback_add_core(background_callback_t *cb) {
    common_hal_mcu_disable_interrupts();
    // The head is linked yet has a null prev, so it needs the second test; a later record is
    // recognised by prev alone.
    if (cb->prev == nullptr && callback_head != cb) {
        cb->next = nullptr;
        cb->prev = callback_tail;
        if (callback_tail != nullptr) {
            callback_tail->next = cb;
        } else {
            callback_head = cb;
        }
        callback_tail = cb;
    }
    common_hal_mcu_enable_interrupts();
    port_wake_main_task();
}

// Replaces fun and data even when cb is already queued, so the one pending call uses the latest
// pair.
void background_callback_add(background_callback_t *cb, background_callback_fun fun, void *data) {
    common_hal_mcu_disable_interrupts();
    cb->fun = fun;
    cb->data = data;
    common_hal_mcu_enable_interrupts();
    background_callback_add_core(cb);
}

void background_callback_run_all() {
    port_background_task();
    if (callback_head == nullptr) {
        return;
    }
    common_hal_mcu_disable_interrupts();
    if (background_prevention_count != 0) {
        // The queue is being run further up the call stack.
        common_hal_mcu_enable_interrupts();
        return;
    }
    background_prevention_count = 1;
    background_callback_t *cb = callback_head;
    // Records added from here on start a new list: if A of A, B requeues itself, B still runs now
    // and A waits for the next run, so this loop ends.
    callback_head = nullptr;
    callback_tail = nullptr;
    while (cb != nullptr) {
        // Copied while masked, since cb may be requeued with other values once interrupts are back
        // on.
        background_callback_fun fun = cb->fun;
        void *data = cb->data;
        background_callback_t *next = cb->next;
        cb->next = nullptr;
        cb->prev = nullptr;
        common_hal_mcu_enable_interrupts();
        if (fun != nullptr) {
            fun(data);
        }
        common_hal_mcu_disable_interrupts();
        cb = next;
    }
    background_prevention_count = background_prevention_count - 1;
    common_hal_mcu_enable_interrupts();
}

bool background_callback_pending() { return callback_head != nullptr; }

bool background_callback_runnable() { return callback_head != nullptr && background_prevention_count == 0; }

void background_callback_reset() {
    common_hal_mcu_disable_interrupts();
    background_callback_t *new_head = nullptr;
    background_callback_t *new_tail = nullptr;
    background_callback_t *cb = callback_head;
    while (cb != nullptr) {
        background_callback_t *next = cb->next;
        cb->next = nullptr;
        cb->prev = nullptr;
        // A static record may still carry data on the collected heap, so both pointers are tested.
        // Survivors keep their order.
        if (!gc_ptr_on_heap(cb) && !gc_ptr_on_heap(cb->data)) {
            cb->prev = new_tail;
            if (new_tail != nullptr) {
                new_tail->next = cb;
            } else {
                new_head = cb;
            }
            new_tail = cb;
        }
        cb = next;
    }
    callback_head = new_head;
    callback_tail = new_tail;
    background_prevention_count = 0;
    common_hal_mcu_enable_interrupts();
}

void background_callback_gc_collect() {
    for (background_callback_t *cb = callback_head; cb != nullptr; cb = cb->next) {
        gc_collect_ptr(cb->data);
    }
}
