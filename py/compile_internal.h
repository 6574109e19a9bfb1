// The compiler's own record and the routines its two halves share: the
// statement and scope half (py/compile.cpp) and the expression half
// (py/compile_expr.cpp). They live in the namespace ox_compiler; what one
// half alone uses has internal linkage there.
#pragma once

#include "py/compile.h"
#include "py/emit.h"
#include "py/emitglue.h"
#include "py/parse.h"
#include "py/scope.h"

namespace ox_compiler {

struct compiler_t {
    uint8_t is_repl;
    uint8_t pass;       // pass_kind_t
    uint8_t have_star;  // a * was seen in the parameter list being processed
    ox_obj_t compile_error;  // the pending SyntaxError, or null
    size_t compile_error_line;
    size_t next_label;
    uint16_t num_dict_params;
    uint16_t num_default_params;
    uint16_t break_label;  // INVALID_LABEL outside loops; bit OX_EMIT_BREAK_FROM_FOR for a for loop
    uint16_t continue_label;
    uint16_t cur_except_level;
    uint16_t break_continue_except_level;
    scope_t *scope_head;
    scope_t *scope_cur;
    emit_t *emit;
    ox_emit_common_t emit_common;
    // Our own additions.
    scope_t *scope_tail;  // the last scope of the list, where new ones go
    qstr source_file;
    size_t max_num_labels;  // largest label count of any scope in the scope pass
};

// Assignment modes of targets.
enum assign_kind_t {
    ASSIGN_STORE,
    ASSIGN_AUG_LOAD,
    ASSIGN_AUG_STORE,
};

// Records msg as the compile error unless one is pending already; the line
// is taken from pn when it is a structured node.
void compile_syntax_error(compiler_t *comp, ox_parse_node_t pn, ox_rom_error_text_t msg);
size_t comp_next_label(compiler_t *comp);
void compile_node(compiler_t *comp, ox_parse_node_t pn);
void compile_increase_except_level(compiler_t *comp, size_t label, int kind);
void compile_decrease_except_level(compiler_t *comp);

// Names.
void compile_load_id(compiler_t *comp, qstr qst);
void compile_store_id(compiler_t *comp, qstr qst);
// Pass-1 declarations: `global` and `nonlocal` of one name.
void compile_declare_global(compiler_t *comp, ox_parse_node_t pn, id_info_t *id_info);
void compile_declare_nonlocal(compiler_t *comp, ox_parse_node_t pn, id_info_t *id_info);
id_info_t *get_id_for_modification(compiler_t *comp, scope_t *scope, qstr qst);

// Scopes and functions.
scope_t *scope_new_and_link(compiler_t *comp, scope_kind_t kind, ox_parse_node_t pn, uint16_t emit_options);
void close_over_variables_etc(compiler_t *comp, scope_t *this_scope, size_t n_pos_defaults, size_t n_kw_defaults);

// Expressions and targets (py/compile_expr.cpp).
void c_if_cond(compiler_t *comp, ox_parse_node_t pn, bool jump_if, size_t label);
void c_assign(compiler_t *comp, ox_parse_node_t pn, assign_kind_t kind);
void compile_trailer_paren_helper(compiler_t *comp, ox_parse_node_t pn_arglist, bool is_method_call,
                                  size_t n_positional_extra);
void compile_scope_comp_iter(compiler_t *comp, ox_parse_node_struct_t *pns_comp_for, ox_parse_node_t pn_inner_expr,
                             size_t for_depth);
// The async forms of for and with (statement half of the async constructs).
void compile_async_for_stmt(compiler_t *comp, ox_parse_node_struct_t *pns);
void compile_async_with_stmt(compiler_t *comp, ox_parse_node_struct_t *pns);

// The compile functions of the dispatch table, by rule, that the expression
// half defines (py/compile.cpp has the statements' and lambda's).
typedef void (*compile_function_t)(compiler_t *, ox_parse_node_struct_t *);
#define OX_COMPILE_DECLARE(name) void compile_##name(compiler_t *comp, ox_parse_node_struct_t *pns);
// Expressions (py/compile_expr.cpp).
OX_COMPILE_DECLARE(generic_tuple)
OX_COMPILE_DECLARE(namedexpr)
OX_COMPILE_DECLARE(test_if_expr)
OX_COMPILE_DECLARE(or_and_test)
OX_COMPILE_DECLARE(not_test_2)
OX_COMPILE_DECLARE(comparison)
OX_COMPILE_DECLARE(star_expr)
OX_COMPILE_DECLARE(binary_op)
OX_COMPILE_DECLARE(term)
OX_COMPILE_DECLARE(factor_2)
OX_COMPILE_DECLARE(power)
OX_COMPILE_DECLARE(atom_expr_await)
OX_COMPILE_DECLARE(atom_expr_normal)
OX_COMPILE_DECLARE(atom_paren)
OX_COMPILE_DECLARE(atom_bracket)
OX_COMPILE_DECLARE(atom_brace)
OX_COMPILE_DECLARE(trailer_paren)
OX_COMPILE_DECLARE(trailer_bracket)
OX_COMPILE_DECLARE(trailer_period)
OX_COMPILE_DECLARE(subscript)
OX_COMPILE_DECLARE(dictorsetmaker_item)
OX_COMPILE_DECLARE(yield_expr)
OX_COMPILE_DECLARE(const_object)
#undef OX_COMPILE_DECLARE

}  // namespace ox_compiler

#define EMIT(fun) (ox_emit_bc_##fun(comp->emit))
#define EMIT_ARG(fun, ...) (ox_emit_bc_##fun(comp->emit, __VA_ARGS__))
