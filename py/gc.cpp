// PLACEHOLDER collected heap: a bump allocator over the first area so that
// the rest of the core builds and runs; replaced by the real collector.
#include "py/gc.h"

#include <cstring>

#include "py/state.h"

static uint8_t *bump_cur, *bump_end, *bump_start;

void gc_init(void *start, void *end) {
    bump_start = bump_cur = static_cast<uint8_t *>(start);
    bump_end = static_cast<uint8_t *>(end);
    OX_STATE_MEM(gc_last_free_area) = &OX_STATE_MEM(area);
    OX_STATE_MEM(area).gc_pool_start = bump_start;
    OX_STATE_MEM(area).gc_pool_end = bump_end;
    OX_STATE_MEM(gc_auto_collect_enabled) = 1;
    OX_STATE_THREAD(gc_lock_depth) = 0;
}
void gc_deinit() { OX_STATE_MEM(gc_last_free_area) = nullptr; bump_start = bump_cur = bump_end = nullptr; }
void gc_lock() { OX_STATE_THREAD(gc_lock_depth) += 1 << GC_LOCK_DEPTH_SHIFT; }
void gc_unlock() { OX_STATE_THREAD(gc_lock_depth) -= 1 << GC_LOCK_DEPTH_SHIFT; }
bool gc_is_locked() { return OX_STATE_THREAD(gc_lock_depth) != 0; }
bool gc_alloc_possible() { return bump_start != nullptr; }
bool gc_ptr_on_heap(const void *ptr) { return ptr >= bump_start && ptr < bump_end; }
void gc_collect() {}
void gc_collect_start() {}
void gc_collect_root(void **, size_t) {}
void gc_collect_ptr(void *) {}
void gc_collect_end() {}
void gc_helper_collect_regs_and_stack() {}
void *gc_alloc(size_t n_bytes, unsigned) {
    if (n_bytes == 0 || gc_is_locked()) {
        return nullptr;
    }
    size_t n = (n_bytes + 15) & ~size_t{15};
    if (static_cast<size_t>(bump_end - bump_cur) < n + 16) {
        return nullptr;
    }
    uint8_t *p = bump_cur + 16;
    memcpy(bump_cur, &n, sizeof(n));
    bump_cur += n + 16;
    memset(p, 0, n);
    return p;
}
void gc_free(void *) {}
size_t gc_nbytes(const void *ptr) {
    size_t n;
    memcpy(&n, static_cast<const uint8_t *>(ptr) - 16, sizeof(n));
    return n;
}
void *gc_realloc(void *ptr, size_t n_bytes, bool allow_move) {
    if (ptr == nullptr) {
        return gc_alloc(n_bytes, 0);
    }
    if (n_bytes == 0) {
        return nullptr;
    }
    size_t old = gc_nbytes(ptr);
    if (n_bytes <= old) {
        return ptr;
    }
    if (!allow_move) {
        return nullptr;
    }
    void *p = gc_alloc(n_bytes, 0);
    if (p != nullptr) {
        memcpy(p, ptr, old);
    }
    return p;
}
void gc_info(gc_info_t *info) { memset(info, 0, sizeof(*info)); }
void gc_dump_info(const struct ox_print_t *) {}
size_t gc_get_max_new_split() { return 0; }
void ferndrive_free_obj(void *) {}
