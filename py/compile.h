// The compiler: a parse tree in, one raw code per function-like scope and
// the module's qstr and constant tables out.
#pragma once

#include "py/emitglue.h"
#include "py/obj.h"
#include "py/parse.h"

// Compiles the tree into the module function, bound to a fresh module
// context whose globals are the current globals. is_repl makes top-level
// expression statements print their value. The tree is cleared in every
// case. Raises the first SyntaxError found (with a traceback entry) or any
// exception of the heap.
ox_obj_t ox_compile(ox_parse_tree_t *parse_tree, qstr source_file, bool is_repl);

// Everything ox_compile does but making the function: the module's raw
// code and context go to *out.
void ox_compile_to_raw_code(ox_parse_tree_t *parse_tree, qstr source_file, bool is_repl,
                            ox_compiled_module_t *out);
