// Exit handlers: the records that atexit.register keeps (on the collected
// heap, one array that grows by one record per registration) and the walk
// over them that a front end runs once its main program has finished: the
// board after each main file, oxbow at the end of its script.
#pragma once

#include <cstddef>

#include "py/map.h"
#include "py/obj.h"

struct atexit_callback_t {
    size_t n_pos;
    size_t n_kw;
    ox_obj_t func;  // None once unregistered
    ox_obj_t *args;  // n_pos positional handles, then n_kw key/value pairs; null when both are 0
};

void shared_module_atexit_register(ox_obj_t func, size_t n_args, const ox_obj_t *pos_args, ox_map_t *kw_args);
void shared_module_atexit_unregister(ox_obj_t func);
// Calls run for every registered handler, the last registered first. The
// walk goes by index and reads the array again at every step, so a handler
// may register or unregister others while it runs (a handler registered
// meanwhile is not run in this walk). run gets a copy of the record.
void atexit_walk(void (*run)(const atexit_callback_t *cb, void *ctx), void *ctx);
// Forgets every handler (at the end of each VM lifetime).
void atexit_reset();
// At the start of a VM: forgets records left by an earlier VM whose heap
// has gone without an atexit_reset (front ends that drop a VM as a whole).
void atexit_init0();
// Marks the record array, a root that lives outside the VM state.
void atexit_gc_collect();
