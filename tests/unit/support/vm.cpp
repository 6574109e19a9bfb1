// Test support: VM start and stop over host memory, printing helpers.
#include "tests/unit/support/vm.h"

#include <cstdlib>

#include "py/gc.h"
#include "py/oxprint.h"
#include "py/pystack.h"
#include "py/qstr.h"

namespace oxtest {

static void *heap_mem;
static void *pystack_mem;

void vm_start(size_t heap_bytes, size_t pystack_bytes) {
    ox_stack_ctrl_init();
    ox_stack_set_limit(256 * 1024);
    heap_mem = aligned_alloc(16, heap_bytes);
    pystack_mem = aligned_alloc(16, pystack_bytes);
    gc_init(heap_mem, static_cast<char *>(heap_mem) + heap_bytes);
    ox_pystack_init(pystack_mem, static_cast<char *>(pystack_mem) + pystack_bytes);
    ox_init();
}

void vm_stop() {
    gc_deinit();
    ox_deinit();
    free(heap_mem);
    free(pystack_mem);
    heap_mem = pystack_mem = nullptr;
    OX_STATE_THREAD(nlr_top) = nullptr;
    OX_STATE_THREAD(nlr_jump_callback_top) = nullptr;
}

static void string_strn(void *data, const char *str, size_t len) {
    static_cast<std::string *>(data)->append(str, len);
}

std::string print_to_string(ox_obj_t o, ox_print_kind_t kind) {
    std::string out;
    ox_print_t print = {&out, string_strn};
    ox_obj_print_helper(&print, o, kind);
    return out;
}

std::string exc_text(ox_obj_t exc) { return print_to_string(exc, PRINT_EXC); }

}  // namespace oxtest
