// Fuzz target: bytes through msgpack.unpack (with lists, with tuples and
// with an ext_hook, by the first byte), and what it accepts packed again.
// Lengths and counts on the wire may claim anything; any input may be
// refused with an exception; a crash or a sanitizer report is a finding.
#include <pthread.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "py/gc.h"
#include "py/map.h"
#include "py/nlr.h"
#include "py/objfun.h"
#include "py/objtuple.h"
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

// The ext_hook: (code, data) as a tuple.
ox_obj_t ext_pair(ox_obj_t code, ox_obj_t data) {
    ox_obj_t items[2] = {code, data};
    return ox_obj_new_tuple(2, items);
}
OX_DEFINE_CONST_FUN_OBJ_2(ext_pair_obj, ext_pair);

ox_obj_t module_attr(const char *module, const char *name) {
    ox_obj_t m = ox_import_name(qstr_from_str(module), ox_const_none, OX_OBJ_NEW_SMALL_INT(0));
    return ox_load_attr(m, qstr_from_str(name));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    vm_start_once();
    if (size == 0) {
        return 0;
    }
    uint8_t mode = data[0] % 3;
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        ox_obj_t stream = ox_call_function_1(module_attr("io", "BytesIO"), ox_obj_new_bytes(data + 1, size - 1));
        // unpack(stream), unpack(stream, use_list=False) or
        // unpack(stream, ext_hook=ext_pair).
        ox_obj_t args[3] = {stream, OX_OBJ_NULL, OX_OBJ_NULL};
        size_t n_kw = 0;
        if (mode == 1) {
            args[1] = OX_OBJ_NEW_QSTR(qstr_from_str("use_list"));
            args[2] = ox_const_false;
            n_kw = 1;
        } else if (mode == 2) {
            args[1] = OX_OBJ_NEW_QSTR(qstr_from_str("ext_hook"));
            args[2] = OX_OBJ_FROM_PTR(&ext_pair_obj);
            n_kw = 1;
        }
        ox_obj_t value = ox_call_function_n_kw(module_attr("msgpack", "unpack"), 1, n_kw, args);
        ox_obj_t out = ox_call_function_0(module_attr("io", "BytesIO"));
        ox_call_function_2(module_attr("msgpack", "pack"), value, out);
        nlr_pop();
    }
    return 0;
}
