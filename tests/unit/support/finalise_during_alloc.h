// Test support: makes an allocation run a collection whose finaliser
// changes a chosen object, as a user __del__ may. Either the next
// allocation of any size collects (finalise_in_next_alloc), or only one of
// at least a given size does (finalise_in_alloc_of); finalise_runs tells
// whether the change was made.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>

#include "py/gc.h"
#include "py/misc.h"
#include "py/objdict.h"
#include "py/objfun.h"
#include "py/runtime.h"
#include "py/state.h"

namespace oxtest {

// What the finaliser does: a function given the target (which may be
// OX_OBJ_NULL; the test's own frames keep it alive).
using finalise_action_t = void (*)(ox_obj_t target);

inline finalise_action_t finalise_action = nullptr;
inline ox_obj_t finalise_target = OX_OBJ_NULL;
// How often the action has run since the last arrangement: at most once,
// so 1 once the collection has happened.
inline int finalise_runs = 0;

// The first finaliser to run after an arrangement calls the action; the
// others do nothing.
inline ox_obj_t finalise_del(ox_obj_t self) {
    (void)self;
    if (finalise_action != nullptr && finalise_runs == 0) {
        finalise_runs = 1;
        finalise_action(finalise_target);
    }
    return ox_const_none;
}
OX_DEFINE_CONST_FUN_OBJ_1(finalise_del_obj, finalise_del);
const ox_rom_map_elem_t finalise_locals_table[] = {{OX_ROM_QSTR(OX_QSTR___del__), OX_ROM_PTR(&finalise_del_obj)}};
OX_DEFINE_CONST_DICT(finalise_locals_dict, finalise_locals_table);
OX_DEFINE_CONST_OBJ_TYPE(finalise_type, OX_QSTR_object, OX_TYPE_FLAG_NONE, locals_dict, &finalise_locals_dict);

// Ends an arrangement: finalisers that run later (a stale word may have
// kept one alive) leave the target alone.
inline void finalise_disarm() {
    finalise_action = nullptr;
    finalise_target = OX_OBJ_NULL;
}

// Sets the action and leaves unreachable objects whose __del__ runs it,
// and an unreachable block of garbage_bytes (if not 0) that the same
// collection frees. It collects first, with the last arrangement's action
// gone, so that these allocations find room and do not collect (which
// would run the action here). The stack is scanned conservatively, so a
// stale word could keep one such object alive: with several, one runs.
constexpr int FINALISED_OBJECTS = 4;
__attribute__((noinline)) inline void make_finalised_garbage(ox_obj_t target, finalise_action_t action,
                                                             size_t garbage_bytes) {
    finalise_disarm();
    gc_collect();
    finalise_action = action;
    finalise_target = target;
    finalise_runs = 0;
    for (int i = 0; i < FINALISED_OBJECTS; i++) {
        ox_obj_malloc_with_finaliser(ox_obj_base_t, &finalise_type);
    }
    if (garbage_bytes != 0) {
        (void)gc_alloc(garbage_bytes, 0);
    }
}

// Overwrites the stack below the caller, so that dead frames hold no stale
// copies of the garbage's addresses (not instrumented, so that no sanitizer
// red zone is left unwritten).
__attribute__((noinline, no_sanitize_address)) inline void wipe_stack() {
    volatile uint8_t buf[16 * 1024];
    for (size_t i = 0; i < sizeof(buf); i++) {
        buf[i] = 0;
    }
}

// ---- Any next allocation ---------------------------------------------------

// Fills the heap with unreachable small blocks, collection held off
// meanwhile, so that the next allocation finds no room and collects.
__attribute__((noinline)) inline void fill_heap_with_garbage() {
    OX_STATE_MEM(gc_auto_collect_enabled) = 0;
    while (m_malloc_maybe_without_collect(16) != nullptr) {
    }
    OX_STATE_MEM(gc_auto_collect_enabled) = 1;
}

// The next allocation, of any size, collects and the finaliser calls
// action on target; the collection frees the whole filling. Call from the
// test's own frame (the wipe must run there), then allocate at once.
__attribute__((always_inline)) inline void finalise_in_next_alloc(ox_obj_t target, finalise_action_t action) {
    make_finalised_garbage(target, action, 0);
    fill_heap_with_garbage();
    wipe_stack();
    EXPECT_EQ(finalise_runs, 0) << "the finaliser ran while it was being arranged";
}

// ---- Only an allocation of at least N bytes --------------------------------

constexpr size_t MAX_FILLERS = 64;
using finalise_fillers_t = void *[MAX_FILLERS];

// Takes up the free heap (into fillers, which the caller keeps on its
// stack) until no free run holds block_bytes, leaving one-block runs for
// small records. Returns false if the heap could not be brought there.
__attribute__((noinline)) inline bool fill_heap_below(size_t block_bytes, finalise_fillers_t &fillers) {
    for (size_t i = 0; i < MAX_FILLERS; i++) {
        gc_info_t info;
        gc_info(&info);
        if (info.max_free * BYTES_PER_BLOCK < block_bytes) {
            return info.free > 0;
        }
        fillers[i] = gc_alloc((info.max_free - 1) * BYTES_PER_BLOCK, 0);
    }
    return false;
}

// Ends an arrangement of finalise_in_alloc_of: the fillers may go too.
inline void finalise_release(finalise_fillers_t &fillers) {
    finalise_disarm();
    for (void *&f : fillers) {
        f = nullptr;
    }
    wipe_stack();
}

// The next allocation of min_bytes or more collects (smaller ones still
// find room), the finaliser calls action on target, and the collection
// frees an unreachable block large enough for it. Call from the test's own
// frame, then allocate at once; end with finalise_release(fillers).
// Returns false if the heap could not be arranged (or the action ran
// while it was).
__attribute__((always_inline)) inline bool finalise_in_alloc_of(size_t min_bytes, ox_obj_t target,
                                                                finalise_action_t action,
                                                                finalise_fillers_t &fillers) {
    make_finalised_garbage(target, action, 2 * min_bytes);
    wipe_stack();
    if (min_bytes <= BYTES_PER_BLOCK || !fill_heap_below(min_bytes, fillers) || finalise_runs != 0) {
        finalise_release(fillers);
        return false;
    }
    return true;
}

}  // namespace oxtest
