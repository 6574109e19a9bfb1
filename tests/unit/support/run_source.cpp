// Test support: running Python source in the test's VM and reading the
// module's globals back.
#include "tests/unit/support/run_source.h"

#include "py/lexer.h"
#include "py/objdict.h"
#include "py/runtime.h"
#include "tests/unit/support/values.h"
#include "tests/unit/support/vm.h"

namespace oxtest {

// Runs Python text against a caller's globals dict and reads the results back from that same dict.
// Lexing, parsing and execution all happen inside one handler, so a syntax error and a runtime
// error alike come back as an exception object, which exec_source turns into text.
ox_obj_t run_source(ox_obj_t globals, const std::string &src, const char *file) {
    return catch_raise([&] {
        ox_lexer_t *lex = ox_lexer_new_from_str_len(q(file), src.c_str(), src.size(), 0);
        auto g = static_cast<ox_obj_dict_t *>(OX_OBJ_TO_PTR(globals));
        ox_parse_compile_execute(lex, OX_PARSE_FILE_INPUT, g, g);
    });
}

std::string exec_source(ox_obj_t globals, const std::string &src) {
    ox_obj_t exc = run_source(globals, src);
    return exc == OX_OBJ_NULL ? "" : exc_text(exc);
}

ox_obj_t global_value(ox_obj_t globals, const char *name) {
    // A name the dict lacks gives nullptr, which becomes OX_OBJ_NULL here and "<unset>" in
    // global_repr.
    ox_map_elem_t *e = ox_map_lookup(ox_obj_dict_get_map(globals), OX_OBJ_NEW_QSTR(q(name)), OX_MAP_LOOKUP);
    return e == nullptr ? OX_OBJ_NULL : e->value;
}

std::string global_repr(ox_obj_t globals, const char *name) {
    ox_obj_t v = global_value(globals, name);
    return v == OX_OBJ_NULL ? "<unset>" : repr(v);
}

}  // namespace oxtest
