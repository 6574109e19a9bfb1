// The Python frame stack: bump allocation in 8-byte units, released in
// stack order.
#include "py/pystack.h"

#include "py/objexcept.h"
#include "py/objtuple.h"
#include "py/runtime.h"
#include "py/state.h"

#define PYSTACK_ALIGN_MASK (uintptr_t{OXBOW_PYSTACK_ALIGN - 1})

// The argument of the exhaustion error.
static const ox_rom_obj_tuple_n_t<1> pystack_exhausted_args = {
    {&ox_type_tuple}, 1, {OX_ROM_QSTR(OX_QSTR_TEXT_PYSTACK_EXHAUSTED)}};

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
        // The message is an interned text in a constant tuple, so the
        // report needs no memory beyond the exception record itself and
        // keeps its message when the heap is full or locked.
        ox_obj_t exc = ox_obj_new_exception(&ox_type_RuntimeError);
        ox_obj_exception_get_native(exc)->args =
            const_cast<ox_obj_tuple_t *>(reinterpret_cast<const ox_obj_tuple_t *>(&pystack_exhausted_args));
        nlr_raise(exc);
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
