// The allocation front end over the collected heap: raising and non-raising
// variants, scanned and unscanned blocks, and the out-of-memory report.
#include "py/gc.h"
#include "py/misc.h"
#include "py/objtuple.h"
#include "py/runtime.h"

// The argument of the MemoryError raised while the heap is locked: nothing
// can be allocated then, not even the exception or its message, so the
// preallocated exception record carries this constant tuple.
static const ox_rom_obj_tuple_n_t<1> heap_locked_args = {{&ox_type_tuple}, 1, {OX_ROM_QSTR(OX_QSTR_TEXT_HEAP_LOCKED)}};

void *m_malloc_helper(size_t num_bytes, unsigned flags) {
    unsigned gc_flags = 0;
    if (flags & M_MALLOC_WITH_FINALISER) {
        gc_flags |= GC_ALLOC_FLAG_HAS_FINALISER;
    }
    if (!(flags & M_MALLOC_COLLECT)) {
        gc_flags |= GC_ALLOC_FLAG_NO_SCAN;
    }
    void *ptr = gc_alloc(num_bytes, gc_flags);
    if (ptr == nullptr && num_bytes != 0 && (flags & M_MALLOC_RAISE_ERROR)) {
        m_malloc_fail(num_bytes);
    }
    return ptr;
}

void *m_malloc(size_t num_bytes) { return m_malloc_helper(num_bytes, M_MALLOC_RAISE_ERROR | M_MALLOC_COLLECT); }

// Heap memory always comes zeroed, so this is m_malloc.
void *m_malloc0(size_t num_bytes) { return m_malloc_helper(num_bytes, M_MALLOC_RAISE_ERROR | M_MALLOC_COLLECT); }

void *m_malloc_maybe(size_t num_bytes) { return m_malloc_helper(num_bytes, M_MALLOC_COLLECT); }

void *m_malloc_without_collect(size_t num_bytes) { return m_malloc_helper(num_bytes, M_MALLOC_RAISE_ERROR); }

void *m_malloc_maybe_without_collect(size_t num_bytes) { return m_malloc_helper(num_bytes, 0); }

void *m_malloc_with_finaliser(size_t num_bytes) {
    return m_malloc_helper(num_bytes, M_MALLOC_RAISE_ERROR | M_MALLOC_COLLECT | M_MALLOC_WITH_FINALISER);
}

void *m_realloc(void *ptr, size_t new_num_bytes) {
    void *new_ptr = gc_realloc(ptr, new_num_bytes, true);
    if (new_ptr == nullptr && new_num_bytes != 0) {
        m_malloc_fail(new_num_bytes);
    }
    return new_ptr;
}

void *m_realloc_maybe(void *ptr, size_t new_num_bytes, bool allow_move) {
    return gc_realloc(ptr, new_num_bytes, allow_move);
}

void m_free(void *ptr) { gc_free(ptr); }

void m_malloc_fail(size_t num_bytes) {
    if (gc_is_locked()) {
        ox_obj_exception_t *exc = &OX_STATE_VM(ox_emergency_exception_obj);
        ox_obj_exception_initialize0(exc, &ox_type_MemoryError);
        exc->args = const_cast<ox_obj_tuple_t *>(reinterpret_cast<const ox_obj_tuple_t *>(&heap_locked_args));
        nlr_raise(OX_OBJ_FROM_PTR(exc));
    }
    ox_raise_msg_varg(&ox_type_MemoryError, OX_ERROR_TEXT("memory allocation failed, allocating %u bytes"),
                      static_cast<unsigned>(num_bytes));
}

