// Fuzz target: a compiled-bytecode file (.oxb) loaded and, when the loader
// accepts it, run as a module. A file must either be refused with an
// exception or run safely: whatever it does, it may only raise. A crash or
// a sanitizer report is a finding.
#include <cstdint>

#include "py/emitglue.h"
#include "py/gc.h"
#include "py/objdict.h"
#include "py/objmodule.h"
#include "py/persistentcode.h"
#include "py/runtime.h"
#include "tests/fuzz/support/fuzz_vm.h"

namespace {

struct mem_src_t {
    const uint8_t *p;
    const uint8_t *end;
};

ox_uint_t mem_readbyte(void *data) {
    auto *s = static_cast<mem_src_t *>(data);
    return s->p < s->end ? *s->p++ : OX_READER_EOF;
}

void mem_close(void *) {}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    oxfuzz::vm_start(512 * 1024, 16 * 1024);
    oxfuzz::catch_raise([&] {
        auto *context = static_cast<ox_module_context_t *>(m_malloc0(sizeof(ox_module_context_t)));
        context->module.base.type = &ox_type_module;
        context->module.globals = static_cast<ox_obj_dict_t *>(OX_OBJ_TO_PTR(ox_obj_new_dict(0)));
        ox_compiled_module_t cm = {context, nullptr};
        mem_src_t src = {data, data + size};
        ox_reader_t reader = {&src, mem_readbyte, mem_close};
        ox_raw_code_load(&reader, &cm);
        // Loops in the file end with a KeyboardInterrupt.
        oxfuzz::watchdog_arm(100);
        nlr_jump_callback_node_globals_locals_t node;
        ox_globals_locals_push(&node, context->module.globals, context->module.globals);
        ox_call_function_0(ox_make_function_from_proto_fun(cm.rc, context, nullptr));
        ox_globals_locals_pop();
    });
    oxfuzz::vm_stop();
    return 0;
}
