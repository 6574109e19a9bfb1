// Fuzz target: bytes through json.loads, and what it accepts through
// json.dumps and back through json.loads; also json.load from an in-memory
// stream, which must stop right after the first value. Any input may be
// refused with an exception; a crash or a sanitizer report is a finding.
#include <pthread.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "py/gc.h"
#include "py/nlr.h"
#include "py/objstr.h"
#include "py/pystack.h"
#include "py/qstr.h"
#include "py/runtime.h"
#include "py/state.h"

namespace {

// One VM for the whole run, over host memory.
void vm_start_once() {
    static bool started = false;
    if (started) {
        return;
    }
    started = true;
    const size_t heap_bytes = 2 * 1024 * 1024;
    const size_t pystack_bytes = 16 * 1024;
    memset(&ox_state_ctx, 0, sizeof(ox_state_ctx));
    ox_stack_ctrl_init();
    pthread_attr_t attr;
    void *stack_addr = nullptr;
    size_t stack_size = 0;
    if (pthread_getattr_np(pthread_self(), &attr) == 0) {
        pthread_attr_getstack(&attr, &stack_addr, &stack_size);
        pthread_attr_destroy(&attr);
        ox_stack_set_top(static_cast<char *>(stack_addr) + stack_size);
    }
    ox_stack_set_limit(256 * 1024);
    void *heap = aligned_alloc(16, heap_bytes);
    void *pystack = aligned_alloc(16, pystack_bytes);
    gc_init(heap, static_cast<char *>(heap) + heap_bytes);
    ox_pystack_init(pystack, static_cast<char *>(pystack) + pystack_bytes);
    ox_init();
}

ox_obj_t module_fun(const char *module, const char *name) {
    ox_obj_t m = ox_import_name(qstr_from_str(module), ox_const_none, OX_OBJ_NEW_SMALL_INT(0));
    return ox_load_attr(m, qstr_from_str(name));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    vm_start_once();
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        ox_obj_t text = ox_obj_new_bytes(data, size);
        ox_obj_t value = ox_call_function_1(module_fun("json", "loads"), text);
        ox_obj_t again = ox_call_function_1(module_fun("json", "dumps"), value);
        ox_call_function_1(module_fun("json", "loads"), again);
        nlr_pop();
    }
    if (nlr_push(&nlr) == 0) {
        ox_obj_t stream = ox_call_function_1(module_fun("io", "BytesIO"), ox_obj_new_bytes(data, size));
        ox_call_function_1(module_fun("json", "load"), stream);
        nlr_pop();
    }
    return 0;
}
