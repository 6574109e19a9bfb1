// The bytecode emitter's interface to the compiler: the shared state both
// keep per module, the pass numbers, and the emitter operations.
#pragma once

#include "py/lexer.h"
#include "py/map.h"
#include "py/obj.h"
#include "py/scope.h"

enum pass_kind_t : uint8_t {
    OX_PASS_SCOPE = 1,
    OX_PASS_STACK_SIZE = 2,
    OX_PASS_CODE_SIZE = 3,
    OX_PASS_EMIT = 4,
};

// Name operations: the kinds passed to the local and global forms.
enum : int {
    OX_EMIT_IDOP_LOCAL_FAST = 0,
    OX_EMIT_IDOP_LOCAL_DEREF = 1,
};
enum : int {
    OX_EMIT_IDOP_GLOBAL_NAME = 0,
    OX_EMIT_IDOP_GLOBAL_GLOBAL = 1,
};

enum : int {
    OX_EMIT_ATTR_LOAD = 0,
    OX_EMIT_ATTR_STORE = 1,
    OX_EMIT_ATTR_DELETE = 2,
};
enum : int {
    OX_EMIT_SUBSCR_LOAD = 0,
    OX_EMIT_SUBSCR_STORE = 1,
    OX_EMIT_SUBSCR_DELETE = 2,
};
enum : int {
    OX_EMIT_IMPORT_NAME = 0,
    OX_EMIT_IMPORT_FROM = 1,
    OX_EMIT_IMPORT_STAR = 2,
};
enum : int {
    OX_EMIT_SETUP_BLOCK_WITH = 0,
    OX_EMIT_SETUP_BLOCK_EXCEPT = 1,
    OX_EMIT_SETUP_BLOCK_FINALLY = 2,
};
enum : int {
    OX_EMIT_BUILD_TUPLE = 0,
    OX_EMIT_BUILD_LIST = 1,
    OX_EMIT_BUILD_MAP = 2,
    OX_EMIT_BUILD_SET = 3,
    OX_EMIT_BUILD_SLICE = 4,
};
enum : int {
    OX_EMIT_YIELD_VALUE = 0,
    OX_EMIT_YIELD_FROM = 1,
};
// Star flags of a call.
enum : unsigned {
    OX_EMIT_STAR_FLAG_SINGLE = 0x01,
    OX_EMIT_STAR_FLAG_DOUBLE = 0x02,
};

// A break label with this bit also drops a for loop's 4 iterator slots.
#define OX_EMIT_BREAK_FROM_FOR (0x8000)
#define INVALID_LABEL (0xffff)

struct ox_raw_code_t;

// State shared by the compiler and the emitter for one module.
struct ox_emit_common_t {
    uint8_t pass;
    uint16_t ct_cur_child;          // child raw codes referenced so far in the current scope
    ox_raw_code_t **children;       // child raw codes of the current scope
    ox_map_t qstr_map;              // qstr object -> index in the module's qstr table
    ox_obj_t const_obj_list;        // list object: the module's constant table
};

// Index of qst in the module's qstr table (added with the next index).
size_t ox_emit_common_use_qstr(ox_emit_common_t *emit_common, qstr qst);
// Index of a strictly equal constant in the module's table (appended if absent).
size_t ox_emit_common_use_const_obj(ox_emit_common_t *emit_common, ox_obj_t obj);

struct emit_t;

emit_t *ox_emit_bc_new(ox_emit_common_t *emit_common);
void ox_emit_bc_set_max_num_labels(emit_t *emit, size_t max_num_labels);
void ox_emit_bc_free(emit_t *emit);

void ox_emit_bc_start_pass(emit_t *emit, pass_kind_t pass, scope_t *scope);
// False when the emit pass must be repeated (sizes changed).
bool ox_emit_bc_end_pass(emit_t *emit);
void ox_emit_bc_adjust_stack_size(emit_t *emit, ox_int_t delta);
void ox_emit_bc_set_source_line(emit_t *emit, size_t line);
void ox_emit_bc_label_assign(emit_t *emit, size_t label);

void ox_emit_bc_load_local(emit_t *emit, qstr qst, size_t local_num, int kind);
void ox_emit_bc_load_global(emit_t *emit, qstr qst, int kind);
void ox_emit_bc_store_local(emit_t *emit, qstr qst, size_t local_num, int kind);
void ox_emit_bc_store_global(emit_t *emit, qstr qst, int kind);
void ox_emit_bc_delete_local(emit_t *emit, qstr qst, size_t local_num, int kind);
void ox_emit_bc_delete_global(emit_t *emit, qstr qst, int kind);

// (local, global) routines of one name operation.
struct ox_emit_method_table_id_ops_t {
    void (*local)(emit_t *emit, qstr qst, size_t local_num, int kind);
    void (*global)(emit_t *emit, qstr qst, int kind);
};
extern const ox_emit_method_table_id_ops_t ox_emit_bc_method_table_load_id_ops;
extern const ox_emit_method_table_id_ops_t ox_emit_bc_method_table_store_id_ops;
extern const ox_emit_method_table_id_ops_t ox_emit_bc_method_table_delete_id_ops;

void ox_emit_bc_load_const_tok(emit_t *emit, ox_token_kind_t tok);
void ox_emit_bc_load_const_small_int(emit_t *emit, ox_int_t arg);
void ox_emit_bc_load_const_str(emit_t *emit, qstr qst);
void ox_emit_bc_load_const_obj(emit_t *emit, ox_obj_t obj);
void ox_emit_bc_load_null(emit_t *emit);
void ox_emit_bc_load_method(emit_t *emit, qstr qst, bool is_super);
void ox_emit_bc_load_build_class(emit_t *emit);
void ox_emit_bc_attr(emit_t *emit, qstr qst, int kind);
void ox_emit_bc_subscr(emit_t *emit, int kind);
void ox_emit_bc_import(emit_t *emit, qstr qst, int kind);

void ox_emit_bc_dup_top(emit_t *emit);
void ox_emit_bc_dup_top_two(emit_t *emit);
void ox_emit_bc_pop_top(emit_t *emit);
void ox_emit_bc_rot_two(emit_t *emit);
void ox_emit_bc_rot_three(emit_t *emit);

void ox_emit_bc_jump(emit_t *emit, size_t label);
void ox_emit_bc_pop_jump_if(emit_t *emit, bool cond, size_t label);
void ox_emit_bc_jump_if_or_pop(emit_t *emit, bool cond, size_t label);
void ox_emit_bc_unwind_jump(emit_t *emit, size_t label, size_t except_depth);
void ox_emit_bc_setup_block(emit_t *emit, size_t label, int kind);
void ox_emit_bc_with_cleanup(emit_t *emit, size_t label);
void ox_emit_bc_end_finally(emit_t *emit);
void ox_emit_bc_get_iter(emit_t *emit, bool use_stack);
void ox_emit_bc_for_iter(emit_t *emit, size_t label);
void ox_emit_bc_for_iter_end(emit_t *emit);
void ox_emit_bc_pop_except_jump(emit_t *emit, size_t label);
void ox_emit_bc_start_except_handler(emit_t *emit);
void ox_emit_bc_end_except_handler(emit_t *emit);

void ox_emit_bc_unary_op(emit_t *emit, ox_unary_op_t op);
void ox_emit_bc_binary_op(emit_t *emit, ox_binary_op_t op);

void ox_emit_bc_build(emit_t *emit, size_t n_args, int kind);
void ox_emit_bc_store_map(emit_t *emit);
// kind: SCOPE_LIST_COMP, SCOPE_DICT_COMP or SCOPE_SET_COMP; index: the
// collection's stack distance.
void ox_emit_bc_store_comp(emit_t *emit, scope_kind_t kind, size_t index);
void ox_emit_bc_unpack_sequence(emit_t *emit, size_t n_args);
void ox_emit_bc_unpack_ex(emit_t *emit, size_t n_left, size_t n_right);

void ox_emit_bc_make_function(emit_t *emit, scope_t *scope, size_t n_pos_defaults, size_t n_kw_defaults);
void ox_emit_bc_make_closure(emit_t *emit, scope_t *scope, size_t n_closed_over, size_t n_pos_defaults,
                             size_t n_kw_defaults);
void ox_emit_bc_call_function(emit_t *emit, size_t n_positional, size_t n_keyword, unsigned star_flags);
void ox_emit_bc_call_method(emit_t *emit, size_t n_positional, size_t n_keyword, unsigned star_flags);
void ox_emit_bc_return_value(emit_t *emit);
void ox_emit_bc_raise_varargs(emit_t *emit, size_t n_args);
void ox_emit_bc_yield(emit_t *emit, int kind);
void ox_emit_bc_async_with_setup_finally(emit_t *emit, size_t label_aexit_no_exc, size_t label_finally_block,
                                         size_t label_ret_unwind_jump);
