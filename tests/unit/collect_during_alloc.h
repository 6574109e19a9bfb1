// Test support for the container tests: arranges for the next allocation
// of a table-sized block to collect, and for that collection to run a
// finaliser that changes a chosen container, as a __del__ may.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>

#include "py/gc.h"
#include "py/objiter.h"
#include "py/runtime.h"

namespace collecttest {

// What the finaliser does when it runs: a function given the container.
inline void (*on_finalise)(ox_obj_t target) = nullptr;
// The container it is given (kept alive by the test's own frames).
inline ox_obj_t finalise_target = OX_OBJ_NULL;
inline int finalised = 0;  // 1 once the action has run

inline ox_obj_t finaliser_iternext(ox_obj_t) { return OX_OBJ_STOP_ITERATION; }
// The first of the finalisers to run calls the action; the others do nothing.
inline ox_obj_t finaliser_run(ox_obj_t) {
    if (on_finalise != nullptr && finalised == 0) {
        finalised = 1;
        on_finalise(finalise_target);
    }
    return ox_const_none;
}

// Unreachable objects with finalisers, and an unreachable block of
// garbage_bytes that the same collection frees. The stack is scanned
// conservatively, so a stale word could keep one such object alive: with
// several, at least one runs.
constexpr int FINALISED_OBJECTS = 4;
__attribute__((noinline)) inline void make_finalised_garbage(size_t garbage_bytes) {
    for (int i = 0; i < FINALISED_OBJECTS; i++) {
        auto o = ox_obj_malloc_with_finaliser(ox_obj_polymorph_iter_with_finaliser_t,
                                              &ox_type_polymorph_iter_with_finaliser);
        o->iternext = finaliser_iternext;
        o->finaliser = finaliser_run;
    }
    (void)gc_alloc(garbage_bytes, 0);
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

constexpr size_t MAX_FILLERS = 64;

// Takes up the free heap (into fillers, which the caller keeps on its
// stack) until no free run holds block_bytes, leaving one-block runs for
// small records. Returns false if the heap could not be brought there.
__attribute__((noinline)) inline bool fill_heap_below(size_t block_bytes, void *(&fillers)[MAX_FILLERS]) {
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

// Ends the arrangement: the fillers may go, and finalisers that run later
// (a stale word may have kept one alive) leave the container alone.
inline void release(void *(&fillers)[MAX_FILLERS]) {
    on_finalise = nullptr;
    finalise_target = OX_OBJ_NULL;
    for (void *&f : fillers) {
        f = nullptr;
    }
}

// Sets up the collection: the next allocation of table_bytes collects, the
// finaliser then calls action on target, and the collection frees room for
// the block. Call from the test's own frame, then allocate at once.
__attribute__((always_inline)) inline bool arrange(ox_obj_t target, void (*action)(ox_obj_t), size_t table_bytes,
                                                   void *(&fillers)[MAX_FILLERS]) {
    finalised = 0;
    on_finalise = action;
    finalise_target = target;
    make_finalised_garbage(2 * table_bytes);
    wipe_stack();
    if (table_bytes <= BYTES_PER_BLOCK || !fill_heap_below(table_bytes, fillers)) {
        release(fillers);
        return false;
    }
    return true;
}

}  // namespace collecttest
