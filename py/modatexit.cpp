// The atexit module: register and unregister, over the exit-handler
// records of py/atexit.h.
#include "py/atexit.h"

#include <cstring>

#include "py/gc.h"
#include "py/map.h"
#include "py/objfun.h"
#include "py/objmodule.h"
#include "py/runtime.h"

// Keeps exit handlers in one heap array in the order they were registered, and walks them newest
// first. Registering appends a record with its packed arguments, unregistering blanks records in
// place, and the walk passes copies of the live ones to a caller's function. The module functions
// are thin wrappers over these routines. The array and its length are file statics, so
// atexit_init0 has to clear them before use, and a collection has to reach them through
// atexit_gc_collect.
static atexit_callback_t *callback;
static size_t callback_len;

void shared_module_atexit_register(ox_obj_t func, size_t n_args, const ox_obj_t *pos_args, ox_map_t *kw_args) {
    if (!ox_obj_is_callable(func)) {
        ox_raise_TypeError_varg(OX_ERROR_TEXT("'%q' object isn't callable"),
                                static_cast<qstr>(ox_obj_get_type(func)->name));
    }
    size_t n_kw = kw_args != nullptr ? kw_args->used : 0;
    // Arguments are packed as positionals followed by key, value pairs: two positionals and one
    // keyword take 2 + 2 = 4 words. With none, args stays null.
    size_t n_words = ox_checked_size_add(n_args, ox_checked_size_mul(n_kw, 2));
    ox_obj_t *args = nullptr;
    if (n_words > 0) {
        args = m_new(ox_obj_t, n_words);
        memcpy(args, pos_args, n_args * sizeof(ox_obj_t));
        size_t at = n_args;
        for (size_t i = 0; kw_args != nullptr && i < kw_args->alloc && at < n_words; i++) {
            if (ox_map_slot_is_filled(kw_args, i)) {
                args[at++] = kw_args->table[i].key;
                args[at++] = kw_args->table[i].value;
            }
        }
        n_kw = (at - n_args) / 2;
    }
    size_t new_len = ox_checked_size_add(callback_len, 1);
    callback = m_renew(atexit_callback_t, callback, callback_len, new_len);
    callback[callback_len] = {n_args, n_kw, func, args};
    callback_len = new_len;
}

void shared_module_atexit_unregister(ox_obj_t func) {
    for (size_t i = 0; i < callback_len; i++) {
        if (callback[i].func == func) {
            // Blanking keeps the indices of the other records, so a walk in progress is not
            // shifted. Duplicates of func are blanked too.
            callback[i] = {0, 0, ox_const_none, nullptr};
        }
    }
}

void atexit_walk(void (*run)(const atexit_callback_t *cb, void *ctx), void *ctx) {
    for (size_t i = callback_len; i > 0; i--) {
        // The array may have moved, or been reset, while the last handler ran.
        if (i > callback_len) {
            // The loop's decrement turns this into callback_len. After a reset it is 1, then 0,
            // and the walk ends.
            i = callback_len + 1;
            continue;
        }
        // Running from a copy matters because a handler that registers another can move the array.
        atexit_callback_t cb = callback[i - 1];
        if (cb.func != ox_const_none) {
            run(&cb, ctx);
        }
    }
}

void atexit_reset() {
    if (callback != nullptr && gc_alloc_possible()) {
        m_free(callback);
    }
    callback = nullptr;
    callback_len = 0;
}

void atexit_init0() {
    callback = nullptr;
    callback_len = 0;
}

void atexit_gc_collect() {
    if (callback != nullptr) {
        gc_collect_ptr(callback);
    }
}

namespace {

ox_obj_t atexit_register(size_t n_args, const ox_obj_t *pos_args, ox_map_t *kw_args) {
    shared_module_atexit_register(pos_args[0], n_args - 1, pos_args + 1, kw_args);
    return pos_args[0];
}
OX_DEFINE_CONST_FUN_OBJ_KW(atexit_register_obj, 1, atexit_register);

ox_obj_t atexit_unregister(ox_obj_t func) {
    shared_module_atexit_unregister(func);
    return ox_const_none;
}
OX_DEFINE_CONST_FUN_OBJ_1(atexit_unregister_obj, atexit_unregister);

}  // namespace

static const ox_rom_map_elem_t atexit_module_globals_table[] = {
    {OX_ROM_QSTR(OX_QSTR___name__), OX_ROM_QSTR(OX_QSTR_atexit)},
    OX_MODULE_MEMBER(OX_QSTR_register, atexit_register_obj),
    OX_MODULE_MEMBER(OX_QSTR_unregister, atexit_unregister_obj),
};
OX_DEFINE_CONST_MODULE(ox_module_atexit, atexit_module_globals_table);
