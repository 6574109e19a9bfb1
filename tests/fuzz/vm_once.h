// Fuzz-target support: one VM for the whole run of a target, over host
// memory, with the stack check armed against the host thread's stack; and
// the attributes of built-in modules.
#pragma once

#include <cstdlib>
#include <cstring>

#include "py/gc.h"
#include "py/pystack.h"
#include "py/qstr.h"
#include "py/runtime.h"
#include "py/state.h"
#include "tests/unit/support/host.h"

namespace oxfuzz {

inline void vm_start_once(size_t heap_bytes = 2 * 1024 * 1024, size_t pystack_bytes = 16 * 1024) {
    static bool started = false;
    if (started) {
        return;
    }
    started = true;
    memset(&ox_state_ctx, 0, sizeof(ox_state_ctx));
    ox_stack_ctrl_init();
    if (void *top = oxtest::host_stack_top()) {
        ox_stack_set_top(top);
    }
    ox_stack_set_limit(256 * 1024);
    void *heap = aligned_alloc(16, heap_bytes);
    void *pystack = aligned_alloc(16, pystack_bytes);
    gc_init(heap, static_cast<char *>(heap) + heap_bytes);
    ox_pystack_init(pystack, static_cast<char *>(pystack) + pystack_bytes);
    ox_init();
}

// The attribute name of the module of that name (imported as Python would).
inline ox_obj_t module_attr(const char *module, const char *name) {
    ox_obj_t m = ox_import_name(qstr_from_str(module), ox_const_none, OX_OBJ_NEW_SMALL_INT(0));
    return ox_load_attr(m, qstr_from_str(name));
}

}  // namespace oxfuzz
