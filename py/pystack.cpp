// The Python frame stack: bump allocation in 8-byte units, released in
// stack order.
#include "py/pystack.h"

#include "py/runtime.h"
#include "py/state.h"

#define PYSTACK_ALIGN_MASK (uintptr_t{OXBOW_PYSTACK_ALIGN - 1})

void ox_pystack_init(void *start, void *end) {
    // Both ends on the alignment, so that every record is aligned.
    uintptr_t s = (reinterpret_cast<uintptr_t>(start) + PYSTACK_ALIGN_MASK) & ~PYSTACK_ALIGN_MASK;
    uintptr_t e = reinterpret_cast<uintptr_t>(end) & ~PYSTACK_ALIGN_MASK;
    if (e < s) {
        e = s;
    }
    OX_STATE_THREAD(pystack_start) = reinterpret_cast<uint8_t *>(s);
    OX_STATE_THREAD(pystack_end) = reinterpret_cast<uint8_t *>(e);
    OX_STATE_THREAD(pystack_cur) = reinterpret_cast<uint8_t *>(s);
}

void *ox_pystack_alloc(size_t n_bytes) {
    uint8_t *cur = OX_STATE_THREAD(pystack_cur);
    size_t room = static_cast<size_t>(OX_STATE_THREAD(pystack_end) - cur);
    size_t rounded;
    if (__builtin_add_overflow(n_bytes, OXBOW_PYSTACK_ALIGN - 1, &rounded) ||
        (rounded & ~size_t{OXBOW_PYSTACK_ALIGN - 1}) > room) {
        // The message is an interned text, so raising needs no string.
        ox_obj_t arg = OX_OBJ_NEW_QSTR(OX_QSTR_TEXT_PYSTACK_EXHAUSTED);
        nlr_raise(ox_obj_new_exception_args(&ox_type_RuntimeError, 1, &arg));
    }
    OX_STATE_THREAD(pystack_cur) = cur + (rounded & ~size_t{OXBOW_PYSTACK_ALIGN - 1});
    return cur;
}

void ox_pystack_free(void *ptr) {
    uint8_t *p = static_cast<uint8_t *>(ptr);
    ox_assert(p >= OX_STATE_THREAD(pystack_start) && p <= OX_STATE_THREAD(pystack_cur));
    OX_STATE_THREAD(pystack_cur) = p;
}

size_t ox_pystack_usage() { return static_cast<size_t>(OX_STATE_THREAD(pystack_cur) - OX_STATE_THREAD(pystack_start)); }

size_t ox_pystack_limit() { return static_cast<size_t>(OX_STATE_THREAD(pystack_end) - OX_STATE_THREAD(pystack_start)); }
