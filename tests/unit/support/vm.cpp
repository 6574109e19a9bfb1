// Test support: VM start and stop over host memory, printing helpers.
#include "tests/unit/support/vm.h"

#include <cstdlib>
#include <cstring>

#include "py/gc.h"
#include "py/oxprint.h"
#include "py/pystack.h"
#include "py/qstr.h"
#include "py/state.h"
#include "supervisor/port_heap.h"

namespace oxtest {

static void *heap_mem;
static void *pystack_mem;
static bool mem_from_outer_heap;

static void vm_start_over(void *heap, size_t heap_bytes, void *pystack, size_t pystack_bytes) {
    // Every VM starts from the power-on state: no root field left over from
    // an earlier VM may point into the new heap (which the host allocator
    // may well place where the old one was) and keep blocks alive there.
    memset(&ox_state_ctx, 0, sizeof(ox_state_ctx));
    ox_stack_ctrl_init();
    if (void *top = host_stack_top()) {
        ox_stack_set_top(top);
    }
    ox_stack_set_limit(256 * 1024);
    heap_mem = heap;
    pystack_mem = pystack;
    gc_init(heap_mem, static_cast<char *>(heap_mem) + heap_bytes);
    ox_pystack_init(pystack_mem, static_cast<char *>(pystack_mem) + pystack_bytes);
    ox_init();
}

void vm_start(size_t heap_bytes, size_t pystack_bytes) {
    mem_from_outer_heap = false;
    vm_start_over(aligned_alloc(16, heap_bytes), heap_bytes, aligned_alloc(16, pystack_bytes), pystack_bytes);
}

void vm_start_outer(size_t heap_bytes, size_t pystack_bytes) {
    port_heap_init();
    mem_from_outer_heap = true;
    vm_start_over(port_malloc(heap_bytes, false), heap_bytes, port_malloc(pystack_bytes, false), pystack_bytes);
}

void vm_stop() {
    gc_deinit();
    ox_deinit();
    if (mem_from_outer_heap) {
        port_free(heap_mem);
        port_free(pystack_mem);
    } else {
        free(heap_mem);
        free(pystack_mem);
    }
    heap_mem = pystack_mem = nullptr;
    OX_STATE_THREAD(nlr_top) = nullptr;
    OX_STATE_THREAD(nlr_jump_callback_top) = nullptr;
}

static void string_strn(void *data, const char *str, size_t len) {
    static_cast<std::string *>(data)->append(str, len);
}

std::string print_to_string(ox_obj_t o, ox_print_kind_t kind) {
    std::string out;
    // JSON printing of containers reads the separators of an extended printer.
    ox_print_ext_t print = {{&out, string_strn}, ", ", ": "};
    ox_obj_print_helper(&print.base, o, kind);
    return out;
}

size_t heap_used() {
    gc_info_t info;
    gc_info(&info);
    return info.used;
}

std::string exc_text(ox_obj_t exc) { return print_to_string(exc, PRINT_EXC); }

}  // namespace oxtest
