// The Python frame stack: bump allocation in 8-byte units.
#include "py/pystack.h"

#include "py/runtime.h"
#include "py/state.h"

void ox_pystack_init(void *start, void *end) {
    OX_STATE_THREAD(pystack_start) = static_cast<uint8_t *>(start);
    OX_STATE_THREAD(pystack_end) = static_cast<uint8_t *>(end);
    OX_STATE_THREAD(pystack_cur) = static_cast<uint8_t *>(start);
}

void *ox_pystack_alloc(size_t n_bytes) {
    n_bytes = (n_bytes + (OXBOW_PYSTACK_ALIGN - 1)) & ~size_t{OXBOW_PYSTACK_ALIGN - 1};
    uint8_t *cur = OX_STATE_THREAD(pystack_cur);
    if (n_bytes > static_cast<size_t>(OX_STATE_THREAD(pystack_end) - cur)) {
        ox_raise_msg(&ox_type_RuntimeError, OX_ERROR_TEXT("pystack exhausted"));
    }
    OX_STATE_THREAD(pystack_cur) = cur + n_bytes;
    return cur;
}

void ox_pystack_free(void *ptr) {
    uint8_t *p = static_cast<uint8_t *>(ptr);
    ox_assert(p >= OX_STATE_THREAD(pystack_start) && p <= OX_STATE_THREAD(pystack_cur));
    OX_STATE_THREAD(pystack_cur) = p;
}

size_t ox_pystack_usage() { return static_cast<size_t>(OX_STATE_THREAD(pystack_cur) - OX_STATE_THREAD(pystack_start)); }

size_t ox_pystack_limit() { return static_cast<size_t>(OX_STATE_THREAD(pystack_end) - OX_STATE_THREAD(pystack_start)); }
