// The background-callback queue: interrupt handlers hand work to the main
// thread by queuing a record; the main thread runs the queue whenever it
// waits, idles or checks for pending events (background_callback_run_all,
// in py/oxhal.h, since the interpreter calls it).
#pragma once

struct background_callback_t;
typedef void (*background_callback_fun)(void *data);

// Owned by its user (static or inside an object); the queue only links it.
struct background_callback_t {
    background_callback_fun fun;
    void *data;
    background_callback_t *next;
    background_callback_t *prev;
};

// Queues cb (once: a record already queued stays where it is) after
// storing fun and data into it. Callable from interrupt handlers.
void background_callback_add(background_callback_t *cb, background_callback_fun fun, void *data);
void background_callback_add_core(background_callback_t *cb);
// Whether anything is queued.
[[nodiscard]] bool background_callback_pending();
// Pending, and not inside a run of the queue (where they cannot run until
// that run ends): what an idle must not sleep through.
[[nodiscard]] bool background_callback_runnable();
// At VM clean-up: drops the records that lie in, or point into, the
// collected heap, and ends any run in progress.
void background_callback_reset();
// Marks the data of every queued record for the collector.
void background_callback_gc_collect();
