// Fuzz target: source text through the lexer, the parser and the compiler,
// then the compiled module through the .oxb writer and back through the
// loader. Any text may be refused with an exception; a crash, a sanitizer
// report, or compiled code that the loader's checks refuse is a finding.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "py/compile.h"
#include "py/emitglue.h"
#include "py/gc.h"
#include "py/lexer.h"
#include "py/objmodule.h"
#include "py/parse.h"
#include "py/persistentcode.h"
#include "py/qstr.h"
#include "py/runtime.h"
#include "tests/fuzz/support/fuzz_vm.h"
#include "tools/oxbcross/oxb_writer.h"

namespace {

ox_uint_t mem_readbyte(void *data) {
    auto *p = static_cast<std::pair<const uint8_t *, const uint8_t *> *>(data);
    if (p->first >= p->second) {
        return OX_READER_EOF;
    }
    return *p->first++;
}

void mem_close(void *) {}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    oxfuzz::vm_start(1024 * 1024, 16 * 1024);
    ox_compiled_module_t cm = {};
    ox_obj_t exc = oxfuzz::catch_raise([&] {
        cm.context = static_cast<ox_module_context_t *>(m_malloc0(sizeof(ox_module_context_t)));
        ox_lexer_t *lex = ox_lexer_new_from_str_len(qstr_from_str("fuzz.py"), reinterpret_cast<const char *>(data),
                                                    size, 0);
        ox_parse_tree_t tree = ox_parse(lex, OX_PARSE_FILE_INPUT);
        ox_compile_to_raw_code(&tree, qstr_from_str("fuzz.py"), false, &cm);
    });
    if (exc == OX_OBJ_NULL) {
        // What the compiler emits must load again: the loader checks every
        // code block, and those checks may never refuse the compiler's own
        // output.
        std::vector<uint8_t> image;
        std::string error;
        if (oxbcross::write_module(cm, &image, &error)) {
            std::pair<const uint8_t *, const uint8_t *> src(image.data(), image.data() + image.size());
            ox_reader_t reader = {&src, mem_readbyte, mem_close};
            ox_compiled_module_t loaded = {};
            ox_obj_t load_exc = oxfuzz::catch_raise([&] {
                loaded.context = static_cast<ox_module_context_t *>(m_malloc0(sizeof(ox_module_context_t)));
                ox_raw_code_load(&reader, &loaded);
            });
            if (load_exc != OX_OBJ_NULL && !ox_obj_exception_match(load_exc, &ox_type_MemoryError)) {
                // The compiled form of this text was refused.
                abort();
            }
        }
    }
    oxfuzz::vm_stop();
    return 0;
}
