// The compiler's driver and its statement half: the four passes over every
// scope, scope and identifier analysis, closures, local numbering, the
// scope bodies, function and class definitions with decorators, and the
// statements. Expressions, calls and targets live in py/compile_expr.cpp.
#include <cstring>

#include "py/compile_internal.h"
#include "py/objlist.h"
#include "py/pystack.h"
#include "py/runtime.h"

namespace ox_compiler {

// The limit of a label number: bit 15 of a loop's break label marks a
// for loop, so labels must stay below it.
#define COMP_MAX_LABELS (OX_EMIT_BREAK_FROM_FOR)
// Cell slots go into the prelude as single bytes, and the count of cells
// a closure captures is a single raw byte of MAKE_CLOSURE.
#define COMP_MAX_CELL_SLOT (255)
#define COMP_MAX_CLOSED_OVER (255)
// break and continue leave at most this many exception blocks in one jump.
#define COMP_MAX_UNWIND_DEPTH (127)

// ---- Errors, labels and dispatch --------------------------------------------

void compile_syntax_error(compiler_t *comp, ox_parse_node_t pn, ox_rom_error_text_t msg) {
    // Nothing is raised here: the exception is only stored and the call returns normally. A caller
    // therefore has to return by itself or test compile_error, and compile_passes raises the
    // stored object once its loops have stopped.
    if (comp->compile_error != OX_OBJ_NULL) {
        return;  // the first error wins
    }
    comp->compile_error = ox_obj_new_exception_msg(&ox_type_SyntaxError, msg);
    if (comp->compile_error_line == 0 && OX_PARSE_NODE_IS_STRUCT(pn)) {
        comp->compile_error_line = reinterpret_cast<ox_parse_node_struct_t *>(pn)->source_line;
    }
}

// Hands out label numbers counting up from 0. compile_scope resets the counter for each pass over
// a scope, so the compile functions must ask for labels in the same order in every pass: a number
// then stands for the same place each time. Any choice that decides whether a label is drawn has
// to give the same answer in all passes.
size_t comp_next_label(compiler_t *comp) {
    // The limit is the flag bit itself, 0x8000, so the highest label handed out is 0x7FFF. That
    // leaves bit 15 free for the mark that a for loop ORs into its break label.
    if (comp->next_label >= COMP_MAX_LABELS) {
        // Only the scope pass can get here (later passes allocate the same
        // labels), and it stops at the error, so label 0 is never emitted.
        compile_syntax_error(comp, OX_PARSE_NODE_NULL, OX_ERROR_TEXT("too many labels in function"));
        return 0;
    }
    return comp->next_label++;
}

static void compile_pass_stmt(compiler_t *, ox_parse_node_struct_t *) {}
static void compile_generic_all_nodes(compiler_t *comp, ox_parse_node_struct_t *pns);
// The compile functions of this half, defined below.
#define OX_COMPILE_DECLARE_STMT(name) static void compile_##name(compiler_t *comp, ox_parse_node_struct_t *pns);
OX_COMPILE_DECLARE_STMT(lambdef)
OX_COMPILE_DECLARE_STMT(decorated)
OX_COMPILE_DECLARE_STMT(funcdef)
OX_COMPILE_DECLARE_STMT(classdef)
OX_COMPILE_DECLARE_STMT(expr_stmt)
OX_COMPILE_DECLARE_STMT(del_stmt)
OX_COMPILE_DECLARE_STMT(break_cont_stmt)
OX_COMPILE_DECLARE_STMT(return_stmt)
OX_COMPILE_DECLARE_STMT(yield_stmt)
OX_COMPILE_DECLARE_STMT(raise_stmt)
OX_COMPILE_DECLARE_STMT(import_name)
OX_COMPILE_DECLARE_STMT(import_from)
OX_COMPILE_DECLARE_STMT(global_nonlocal_stmt)
OX_COMPILE_DECLARE_STMT(assert_stmt)
OX_COMPILE_DECLARE_STMT(async_stmt)
OX_COMPILE_DECLARE_STMT(if_stmt)
OX_COMPILE_DECLARE_STMT(while_stmt)
OX_COMPILE_DECLARE_STMT(for_stmt)
OX_COMPILE_DECLARE_STMT(try_stmt)
OX_COMPILE_DECLARE_STMT(with_stmt)
#undef OX_COMPILE_DECLARE_STMT

// By rule id: the rules that have a compile function of their own.
static const compile_function_t compile_function[] = {
    compile_generic_all_nodes,    // file_input
    compile_generic_all_nodes,    // file_input_2
    compile_decorated,            // decorated
    compile_funcdef,              // funcdef
    compile_generic_all_nodes,    // simple_stmt_2
    compile_expr_stmt,            // expr_stmt
    compile_generic_tuple,        // testlist_star_expr
    compile_del_stmt,             // del_stmt
    compile_pass_stmt,            // pass_stmt
    compile_break_cont_stmt,      // break_stmt
    compile_break_cont_stmt,      // continue_stmt
    compile_return_stmt,          // return_stmt
    compile_yield_stmt,           // yield_stmt
    compile_raise_stmt,           // raise_stmt
    compile_import_name,          // import_name
    compile_import_from,          // import_from
    compile_global_nonlocal_stmt, // global_stmt
    compile_global_nonlocal_stmt, // nonlocal_stmt
    compile_assert_stmt,          // assert_stmt
    compile_async_stmt,           // async_stmt
    compile_if_stmt,              // if_stmt
    compile_while_stmt,           // while_stmt
    compile_for_stmt,             // for_stmt
    compile_try_stmt,             // try_stmt
    compile_with_stmt,            // with_stmt
    compile_generic_all_nodes,    // suite_block_stmts
    compile_namedexpr,            // namedexpr_test
    compile_test_if_expr,         // test_if_expr
    compile_lambdef,              // lambdef
    compile_lambdef,              // lambdef_nocond
    compile_or_and_test,          // or_test
    compile_or_and_test,          // and_test
    compile_not_test_2,           // not_test_2
    compile_comparison,           // comparison
    compile_star_expr,            // star_expr
    compile_binary_op,            // expr
    compile_binary_op,            // xor_expr
    compile_binary_op,            // and_expr
    compile_term,                 // shift_expr
    compile_term,                 // arith_expr
    compile_term,                 // term
    compile_factor_2,             // factor_2
    compile_power,                // power
    compile_atom_expr_await,      // atom_expr_await
    compile_atom_expr_normal,     // atom_expr_normal
    compile_atom_paren,           // atom_paren
    compile_atom_bracket,         // atom_bracket
    compile_atom_brace,           // atom_brace
    compile_trailer_paren,        // trailer_paren
    compile_trailer_bracket,      // trailer_bracket
    compile_trailer_period,       // trailer_period
    compile_generic_tuple,        // subscriptlist
    compile_subscript,            // subscript_2
    compile_subscript,            // subscript_3
    compile_generic_tuple,        // testlist
    compile_dictorsetmaker_item,  // dictorsetmaker_item
    compile_classdef,             // classdef
    compile_yield_expr,           // yield_expr
    compile_const_object,         // const_object
};
// The rule id is used directly as the index into the table, so a rule added or removed needs its
// row changed at the same position. The size check catches a missing row and the checks below pin
// a few ids in between. Two rows swapped between those pins would still compile, so the order has
// to be kept by hand.
static_assert(OX_ARRAY_SIZE(compile_function) == PN_const_object + 1);
static_assert(PN_file_input == 0 && PN_funcdef == 3 && PN_suite_block_stmts == 25 && PN_atom_expr_normal == 44 &&
              PN_classdef == 56 && PN_const_object == 58);

// Compiles one node of any kind: a null node emits nothing, a leaf pushes a constant or loads a
// name, and a struct node goes through the table by its rule id. Callers rely on the null case,
// for example for a missing else body. After an error it still returns normally.
void compile_node(compiler_t *comp, ox_parse_node_t pn) {
    if (OX_PARSE_NODE_IS_NULL(pn)) {
        // an absent optional part
    } else if (OX_PARSE_NODE_IS_SMALL_INT(pn)) {
        EMIT_ARG(load_const_small_int, OX_PARSE_NODE_LEAF_SMALL_INT(pn));
    } else if (OX_PARSE_NODE_IS_LEAF(pn)) {
        size_t arg = OX_PARSE_NODE_LEAF_ARG(pn);
        switch (OX_PARSE_NODE_LEAF_KIND(pn)) {
            case OX_PARSE_NODE_ID:
                compile_load_id(comp, arg);
                break;
            case OX_PARSE_NODE_STRING:
                EMIT_ARG(load_const_str, arg);
                break;
            default:
                ox_assert(OX_PARSE_NODE_IS_TOKEN(pn));
                // A bare newline token stands for an empty statement and pushes nothing, while the
                // other tokens push one constant. A caller that emits a pop after this call must
                // not pass a newline.
                if (arg != OX_TOKEN_NEWLINE) {
                    EMIT_ARG(load_const_tok, static_cast<ox_token_kind_t>(arg));
                }
                break;
        }
    } else {
        // Expressions and statements nest without bound in the tree; the
        // compiler recurses over them, so the depth is checked.
        ox_cstack_check();
        ox_parse_node_struct_t *pns = reinterpret_cast<ox_parse_node_struct_t *>(pn);
        // Set before the dispatch, so that the code emitted for this node is attributed to its own
        // line. Nested nodes set their own line in turn.
        EMIT_ARG(set_source_line, pns->source_line);
        size_t kind = OX_PARSE_NODE_STRUCT_KIND(pns);
        ox_assert(kind <= PN_const_object);
        compile_function[kind](comp, pns);
        // The recursion unwinds from the inside out, so the innermost struct node around the error
        // reaches this test first and its line is kept. The nodes further out find a line already
        // set.
        if (comp->compile_error != OX_OBJ_NULL && comp->compile_error_line == 0) {
            comp->compile_error_line = pns->source_line;
        }
    }
}

// Serves the rules that are plain sequences, such as a module body or a suite. The children are
// compiled in order, and each statement is expected to leave the stack as it found it.
static void compile_generic_all_nodes(compiler_t *comp, ox_parse_node_struct_t *pns) {
    size_t n = OX_PARSE_NODE_STRUCT_NUM_NODES(pns);
    for (size_t i = 0; i < n; i++) {
        compile_node(comp, pns->nodes[i]);
        if (comp->compile_error != OX_OBJ_NULL) {
            return;  // a statement list stops at the first error
        }
    }
}

void compile_increase_except_level(compiler_t *comp, size_t label, int kind) {
    // Every block takes a label, so the label limit keeps the level (and
    // the scope's 16-bit exception-stack size) below 0x8000.
    EMIT_ARG(setup_block, label, kind);
    // cur_except_level counts the blocks open at this point of the code, and exc_stack_size keeps
    // the highest count seen in the scope. A try with both except and finally opens the finally
    // block (1) and then the except block (2), so the scope needs an exception stack of 2.
    comp->cur_except_level += 1;
    if (comp->cur_except_level > comp->scope_cur->exc_stack_size) {
        comp->scope_cur->exc_stack_size = comp->cur_except_level;
    }
}

// Closes the innermost block and emits its END_FINALLY. It has to be called after the handler body
// has been compiled, not before it: until then the block still counts as open, and a break inside
// the handler includes it in the number of blocks to leave.
void compile_decrease_except_level(compiler_t *comp) {
    ox_assert(comp->cur_except_level > 0);
    comp->cur_except_level -= 1;
    EMIT(end_finally);
}

// ---- Names ------------------------------------------------------------------

id_info_t *get_id_for_modification(compiler_t *, scope_t *scope, qstr qst) {
    bool added;
    id_info_t *id = scope_find_or_add_id(scope, qst, ID_INFO_KIND_GLOBAL_IMPLICIT, &added);
    // A name that is new, or has so far only been read, becomes a binding of this scope; a kind
    // fixed earlier by a parameter, global or nonlocal is left alone. In a function "print(x); x =
    // 1" the load enters x as an implicit global and the store then turns it into a local. The
    // later passes therefore compile the earlier load as a local too.
    if (id->kind == ID_INFO_KIND_GLOBAL_IMPLICIT) {
        id->kind = scope_is_function_like(scope->kind) ? ID_INFO_KIND_LOCAL : ID_INFO_KIND_GLOBAL_IMPLICIT_ASSIGNED;
    }
    return id;
}

// One name operation after the scope pass: the identifier's kind picks
// the form.
static void compile_id_op(compiler_t *comp, const ox_emit_method_table_id_ops_t *ops, qstr qst) {
    id_info_t *id = scope_find(comp->scope_cur, qst);
    // The scope pass has entered every name that the later passes operate on, so a miss means that
    // the two passes walked the tree differently.
    ox_assert(id != nullptr);
    switch (id->kind) {
        case ID_INFO_KIND_GLOBAL_IMPLICIT:
        case ID_INFO_KIND_GLOBAL_IMPLICIT_ASSIGNED:
            // This form is left to scopes that are not function-like, such as module and class
            // bodies. In function-like scopes scope_compute_things has already changed the
            // implicit globals to explicit ones, so they take the next case.
            ops->global(comp->emit, qst, OX_EMIT_IDOP_GLOBAL_NAME);
            break;
        case ID_INFO_KIND_GLOBAL_EXPLICIT:
            ops->global(comp->emit, qst, OX_EMIT_IDOP_GLOBAL_GLOBAL);
            break;
        case ID_INFO_KIND_LOCAL:
            ops->local(comp->emit, qst, id->local_num, OX_EMIT_IDOP_LOCAL_FAST);
            break;
        default:
            ox_assert(id->kind == ID_INFO_KIND_CELL || id->kind == ID_INFO_KIND_FREE);
            // The slot of a cell or free variable holds a cell object and the value lives inside
            // the cell, so the access goes through it. Compare close_over_variables_etc, which
            // loads the same slot with the fast form in order to get the cell itself.
            ops->local(comp->emit, qst, id->local_num, OX_EMIT_IDOP_LOCAL_DEREF);
            break;
    }
}

void compile_load_id(compiler_t *comp, qstr qst) {
    // In the scope pass a load only records that the name is used. Its kind can't be settled yet,
    // because a later statement of the same scope may still bind it.
    if (comp->pass == OX_PASS_SCOPE) {
        bool added;
        scope_find_or_add_id(comp->scope_cur, qst, ID_INFO_KIND_GLOBAL_IMPLICIT, &added);
    } else {
        compile_id_op(comp, &ox_emit_bc_method_table_load_id_ops, qst);
    }
}

void compile_store_id(compiler_t *comp, qstr qst) {
    if (comp->pass == OX_PASS_SCOPE) {
        get_id_for_modification(comp, comp->scope_cur, qst);
    } else {
        compile_id_op(comp, &ox_emit_bc_method_table_store_id_ops, qst);
    }
}

static void compile_delete_id(compiler_t *comp, qstr qst) {
    if (comp->pass == OX_PASS_SCOPE) {
        // Deleting counts as binding: "del x" in a function makes x a local of that function, just
        // as an assignment would.
        get_id_for_modification(comp, comp->scope_cur, qst);
    } else {
        compile_id_op(comp, &ox_emit_bc_method_table_delete_id_ops, qst);
    }
}

// The name closes over a binding of an enclosing function: it is looked up
// or added in each scope outwards until the binding itself, which becomes
// a cell.
static void scope_close_over_in_parents(scope_t *scope, qstr qst) {
    // The module scope, the one without a parent, is not visited. Take x bound in f, g inside f,
    // and h inside g using x: g gets a new free entry and passes the search on, then x in f turns
    // from local into cell and the walk ends. The functions in between need their entry because
    // each one has to hand the cell to the next.
    for (scope_t *s = scope->parent; s->parent != nullptr; s = s->parent) {
        bool added;
        id_info_t *id = scope_find_or_add_id(s, qst, ID_INFO_KIND_FREE, &added);
        if (added) {
            continue;  // a new free variable passes it on outwards
        }
        // An entry that is already free or a cell ends the walk without a change: an earlier
        // closure has built the rest of the chain outwards.
        if (id->kind == ID_INFO_KIND_LOCAL) {
            id->kind = ID_INFO_KIND_CELL;
        } else {
            ox_assert(id->kind == ID_INFO_KIND_FREE || id->kind == ID_INFO_KIND_CELL);
        }
        return;
    }
    ox_assert(!"closed-over name has no binding");
}

// Decides whether a name used in scope is a variable of an enclosing function, and if so marks it
// free and builds the chain of cells. A name found in no enclosing function keeps its kind, which
// for an ordinary use means that it stays a global.
static void scope_check_to_close_over(scope_t *scope, id_info_t *id) {
    if (scope->parent == nullptr) {
        return;
    }
    // Names of the module scope are globals, never closed over.
    for (scope_t *s = scope->parent; s->parent != nullptr; s = s->parent) {
        // The search stops at the nearest scope whose table holds the name, whatever its kind.
        // Enclosing scopes went through this check before their children, so an entry still marked
        // as an implicit global there has already failed to find a binding further out. A class
        // scope always lists __class__ as a local, which is how a method that uses that name comes
        // to close over it.
        id_info_t *id2 = scope_find(s, id->qst);
        if (id2 != nullptr) {
            if (id2->kind == ID_INFO_KIND_LOCAL || id2->kind == ID_INFO_KIND_CELL || id2->kind == ID_INFO_KIND_FREE) {
                id->kind = ID_INFO_KIND_FREE;
                scope_close_over_in_parents(scope, id->qst);
            }
            return;
        }
    }
}

void compile_declare_global(compiler_t *comp, ox_parse_node_t pn, id_info_t *id_info) {
    // The caller adds a missing name as undecided, so that kind means this statement is the first
    // mention in the scope. An explicit global is a harmless repetition of the statement. With
    // another kind the name was used, bound or made a parameter earlier, and code that treated it
    // that way has already been walked.
    if (id_info->kind != ID_INFO_KIND_UNDECIDED && id_info->kind != ID_INFO_KIND_GLOBAL_EXPLICIT) {
        compile_syntax_error(comp, pn, OX_ERROR_TEXT("identifier redefined as global"));
        return;
    }
    id_info->kind = ID_INFO_KIND_GLOBAL_EXPLICIT;
    id_info_t *module_id = scope_find_global(comp->scope_cur, id_info->qst);
    // When the module scope lists the name as well, its entry is switched to the explicit kind, so
    // module code compiled in the later passes picks the explicit global form in compile_id_op. If
    // the module doesn't mention the name, there is nothing to change.
    if (module_id != nullptr) {
        module_id->kind = ID_INFO_KIND_GLOBAL_EXPLICIT;
    }
}

void compile_declare_nonlocal(compiler_t *comp, ox_parse_node_t pn, id_info_t *id_info) {
    if (id_info->kind == ID_INFO_KIND_UNDECIDED) {
        // The implicit-global kind serves as a probe: scope_check_to_close_over changes it to free
        // when an enclosing function binds the name, and leaves it alone otherwise. This works in
        // the middle of the scope pass because the enclosing scopes have finished theirs, so their
        // own bindings are known. A repeated nonlocal finds the kind free and passes without an
        // error.
        id_info->kind = ID_INFO_KIND_GLOBAL_IMPLICIT;
        scope_check_to_close_over(comp->scope_cur, id_info);
        if (id_info->kind == ID_INFO_KIND_GLOBAL_IMPLICIT) {
            compile_syntax_error(comp, pn, OX_ERROR_TEXT("no binding for nonlocal found"));
        }
    } else if (id_info->kind != ID_INFO_KIND_FREE) {
        compile_syntax_error(comp, pn, OX_ERROR_TEXT("identifier redefined as nonlocal"));
    }
}

static void compile_global_nonlocal_stmt(compiler_t *comp, ox_parse_node_struct_t *pns) {
    // These statements only change the identifier table, which is complete after the scope pass,
    // so the later passes have nothing to emit for them.
    if (comp->pass != OX_PASS_SCOPE) {
        return;
    }
    bool is_global = OX_PARSE_NODE_STRUCT_KIND(pns) == PN_global_stmt;
    if (!is_global && comp->scope_cur->kind == SCOPE_MODULE) {
        compile_syntax_error(comp, reinterpret_cast<ox_parse_node_t>(pns),
                             OX_ERROR_TEXT("can't declare nonlocal in outer code"));
        return;
    }
    ox_parse_node_t *nodes;
    size_t n = ox_parse_node_extract_list(&pns->nodes[0], PN_name_list, &nodes);
    for (size_t i = 0; i < n; i++) {
        bool added;
        id_info_t *id_info =
            scope_find_or_add_id(comp->scope_cur, OX_PARSE_NODE_LEAF_ARG(nodes[i]), ID_INFO_KIND_UNDECIDED, &added);
        if (is_global) {
            compile_declare_global(comp, reinterpret_cast<ox_parse_node_t>(pns), id_info);
        } else {
            compile_declare_nonlocal(comp, reinterpret_cast<ox_parse_node_t>(pns), id_info);
        }
    }
}

// ---- Scopes -------------------------------------------------------------------

scope_t *scope_new_and_link(compiler_t *comp, scope_kind_t kind, ox_parse_node_t pn, uint16_t emit_options) {
    // Creates a scope under the one being compiled and appends it to the list. It is meant for the
    // scope pass: compile_passes is walking this very list at that time and reaches the new scope
    // later, after its parent is done. The helpers for functions, lambdas and classes store the
    // returned pointer in the tree, so that the later passes use the same scope instead of
    // creating another.
    scope_t *scope = scope_new(kind, pn, comp->source_file, emit_options);
    scope->parent = comp->scope_cur;
    scope->next = nullptr;
    if (comp->scope_head == nullptr) {
        comp->scope_head = scope;
    } else {
        comp->scope_tail->next = scope;
    }
    comp->scope_tail = scope;
    return scope;
}

// Slot numbers of one scope after the scope pass: free variables, then
// parameters (positional, keyword-only, *args, **kwargs), then the other
// locals, then the cells that are not parameters.
static void scope_compute_things(compiler_t *comp, scope_t *scope) {
    // Only keyword-only parameters can follow *args in the table: swap
    // *args with the last of them, so that it comes after them all.
    if (scope->scope_flags & OX_SCOPE_FLAG_VARARGS) {
        // The table is searched from its end; the first plain parameter met before *args is the
        // last keyword-only one. For "def f(a, *args, b, c)" the entries a, args, b, c become a,
        // c, b, args. For "def f(a, *args)" the star entry is met first, id_param is still null
        // and nothing moves.
        id_info_t *id_param = nullptr;
        for (size_t i = scope->id_info_len; i-- > 0;) {
            id_info_t *id = &scope->id_info[i];
            if (id->flags & ID_FLAG_IS_STAR_PARAM) {
                if (id_param != nullptr) {
                    id_info_t temp = *id_param;
                    *id_param = *id;
                    *id = temp;
                }
                break;
            }
            if (id_param == nullptr && id->flags == ID_FLAG_IS_PARAM) {
                id_param = id;
            }
        }
    }

    // The slots are given out in rounds. This one numbers parameters and plain locals in table
    // order. A parameter that has become a cell is still numbered here, by its flag, because its
    // argument arrives in that position.
    bool function_like = scope_is_function_like(scope->kind);
    size_t num_locals = 0;
    for (size_t i = 0; i < scope->id_info_len; i++) {
        id_info_t *id = &scope->id_info[i];
        if (scope->kind == SCOPE_CLASS && id->qst == OX_QSTR___class__) {
            continue;  // the class cell, numbered below if a method uses it
        }
        // The closure checks have run for all scopes by now, so a name that is still an implicit
        // global in a function has no enclosing binding. Making it explicit selects the plain
        // global access in compile_id_op.
        if (function_like && id->kind == ID_INFO_KIND_GLOBAL_IMPLICIT) {
            id->kind = ID_INFO_KIND_GLOBAL_EXPLICIT;
        }
        if (id->kind == ID_INFO_KIND_LOCAL || (id->flags & ID_FLAG_IS_PARAM)) {
            id->local_num = static_cast<uint16_t>(num_locals++);
        }
    }
    for (size_t i = 0; i < scope->id_info_len; i++) {
        id_info_t *id = &scope->id_info[i];
        if (id->kind == ID_INFO_KIND_CELL && !(id->flags & ID_FLAG_IS_PARAM)) {
            id->local_num = static_cast<uint16_t>(num_locals++);
        }
    }

    // Free variables come first, in the order of the parent's table (the
    // order in which the parent loads the cells for the closure).
    size_t num_free = 0;
    // Both this loop and the one in close_over_variables_etc walk the parent's table in order and
    // pick the entries that this scope has as free. The two orders have to stay the same: the
    // parent pushes the cells in that order, and the numbers given here say which cell lands in
    // which slot.
    if (scope->parent != nullptr) {
        for (size_t i = 0; i < scope->parent->id_info_len; i++) {
            id_info_t *id = &scope->parent->id_info[i];
            if (id->kind != ID_INFO_KIND_CELL && id->kind != ID_INFO_KIND_FREE) {
                continue;
            }
            for (size_t j = 0; j < scope->id_info_len; j++) {
                id_info_t *id2 = &scope->id_info[j];
                if (id2->kind == ID_INFO_KIND_FREE && id2->qst == id->qst) {
                    ox_assert(!(id2->flags & ID_FLAG_IS_PARAM));
                    id2->local_num = static_cast<uint16_t>(num_free++);
                }
            }
        }
    }
    // The free variables take the lowest slots, so the numbers given before move up by num_free.
    // With parameter a, local b, own cell c and one captured x, the first rounds give a=0, b=1,
    // c=2, and x gets 0. After the shift a=1, b=2, c=3 and num_locals is 4.
    if (num_free > 0) {
        for (size_t i = 0; i < scope->id_info_len; i++) {
            id_info_t *id = &scope->id_info[i];
            if (id->kind != ID_INFO_KIND_FREE || (id->flags & ID_FLAG_IS_PARAM)) {
                id->local_num = static_cast<uint16_t>(id->local_num + num_free);
            }
        }
        // The captured cells occupy the slots in front of the first parameter, so they are counted
        // as leading positional arguments: one parameter and one captured cell give num_pos_args
        // 2.
        scope->num_pos_args = static_cast<uint16_t>(scope->num_pos_args + num_free);
        num_locals += num_free;
    }
    // Every identifier takes at most one slot, and the table holds at most
    // 65535 of them, so the count fits its 16 bits.
    scope->num_locals = static_cast<uint16_t>(num_locals);

    // The prelude names cell slots in single bytes and MAKE_CLOSURE counts
    // the captured cells in one raw byte.
    if (num_free > COMP_MAX_CLOSED_OVER) {
        // scope_cur still points at the last scope of the scope pass. It is moved to the scope at
        // fault, because compile_add_traceback takes the block name, and if need be the line, from
        // it.
        comp->scope_cur = scope;
        compile_syntax_error(comp, scope->pn, OX_ERROR_TEXT("too many variables to close over"));
        return;
    }
    for (size_t i = 0; i < scope->id_info_len; i++) {
        id_info_t *id = &scope->id_info[i];
        // Slot 255 still fits the byte and 256 does not. The test uses the final number, after the
        // shift for free variables, and concerns cells only: plain locals may have higher slots.
        if (id->kind == ID_INFO_KIND_CELL && id->local_num > COMP_MAX_CELL_SLOT) {
            comp->scope_cur = scope;
            compile_syntax_error(comp, scope->pn, OX_ERROR_TEXT("too many local variables to close over"));
            return;
        }
    }
}

// ---- Parameters and function objects ----------------------------------------------

// Pass 1, in the function's own scope: one parameter of a typedargslist
// (def) or varargslist (lambda).
static void compile_scope_param(compiler_t *comp, ox_parse_node_t pn, bool is_def) {
    scope_t *scope = comp->scope_cur;
    if (scope->scope_flags & OX_SCOPE_FLAG_VARKEYWORDS) {
        compile_syntax_error(comp, pn, OX_ERROR_TEXT("invalid syntax"));  // nothing may follow **kwargs
        return;
    }
    size_t pn_name = is_def ? PN_typedargslist_name : PN_varargslist_name;
    size_t pn_star = is_def ? PN_typedargslist_star : PN_varargslist_star;
    qstr param_name = OX_QSTR_NULL;
    uint8_t param_flag = ID_FLAG_IS_PARAM;
    bool plain = false;
    if (OX_PARSE_NODE_IS_ID(pn)) {
        param_name = OX_PARSE_NODE_LEAF_ARG(pn);
        plain = true;
    } else {
        ox_assert(OX_PARSE_NODE_IS_STRUCT(pn));
        ox_parse_node_struct_t *pns = reinterpret_cast<ox_parse_node_struct_t *>(pn);
        size_t kind = OX_PARSE_NODE_STRUCT_KIND(pns);
        if (kind == pn_name) {
            param_name = OX_PARSE_NODE_LEAF_ARG(pns->nodes[0]);
            plain = true;
        } else if (kind == pn_star) {
            // have_star is set by "*" and by "*args" alike, so that a second star of either form
            // is refused. From then on plain parameters count as keyword-only.
            if (comp->have_star) {
                compile_syntax_error(comp, pn, OX_ERROR_TEXT("invalid syntax"));  // two stars
                return;
            }
            comp->have_star = true;
            param_flag = ID_FLAG_IS_PARAM | ID_FLAG_IS_STAR_PARAM;
            ox_parse_node_t pn_star_name = pns->nodes[0];
            if (OX_PARSE_NODE_IS_STRUCT_KIND(pn_star_name, PN_tfpdef)) {
                // a named star with an annotation
                pn_star_name = reinterpret_cast<ox_parse_node_struct_t *>(pn_star_name)->nodes[0];
            }
            if (OX_PARSE_NODE_IS_ID(pn_star_name)) {
                scope->scope_flags |= OX_SCOPE_FLAG_VARARGS;
                param_name = OX_PARSE_NODE_LEAF_ARG(pn_star_name);
            }
            // a bare * adds no identifier
        } else {
            // ** with a name and maybe an annotation
            param_name = OX_PARSE_NODE_LEAF_ARG(pns->nodes[0]);
            param_flag = ID_FLAG_IS_PARAM | ID_FLAG_IS_DBL_STAR_PARAM;
            scope->scope_flags |= OX_SCOPE_FLAG_VARKEYWORDS;
        }
    }
    if (plain) {
        // For "def f(a, b=1, *, c, **kw)" this gives two positional arguments and one keyword-only
        // argument. The star forms themselves are not counted here; they are recorded by the scope
        // flags.
        if (comp->have_star) {
            scope->num_kwonly_args += 1;
        } else {
            scope->num_pos_args += 1;
        }
    }
    if (param_name != OX_QSTR_NULL) {
        bool added;
        id_info_t *id_info = scope_find_or_add_id(scope, param_name, ID_INFO_KIND_UNDECIDED, &added);
        // A name added just now is undecided, while a parameter entered before is already a local,
        // so another kind here means that the name appears twice. The test depends on the
        // parameters being entered before the body has added names of its own.
        if (id_info->kind != ID_INFO_KIND_UNDECIDED) {
            compile_syntax_error(comp, pn, OX_ERROR_TEXT("argument name reused"));
            return;
        }
        id_info->kind = ID_INFO_KIND_LOCAL;
        id_info->flags = param_flag;
    }
}

static void compile_scope_params(compiler_t *comp, ox_parse_node_t pn_params, bool is_def) {
    ox_parse_node_t *nodes;
    size_t n = ox_parse_node_extract_list(&pn_params, is_def ? PN_typedargslist : PN_varargslist, &nodes);
    // have_star is shared with compile_funcdef_lambdef, which uses it while compiling defaults in
    // the enclosing scope, so it is reset before the list is walked. The walk stops at the first
    // parameter that reports an error.
    comp->have_star = false;
    for (size_t i = 0; i < n && comp->compile_error == OX_OBJ_NULL; i++) {
        compile_scope_param(comp, nodes[i], is_def);
    }
}

// In the enclosing scope: the default of one parameter, if any.
static void compile_funcdef_lambdef_param(compiler_t *comp, ox_parse_node_t pn) {
    ox_parse_node_t pn_id;
    ox_parse_node_t pn_equal = OX_PARSE_NODE_NULL;
    if (OX_PARSE_NODE_IS_ID(pn)) {
        pn_id = pn;
    } else {
        ox_parse_node_struct_t *pns = reinterpret_cast<ox_parse_node_struct_t *>(pn);
        switch (OX_PARSE_NODE_STRUCT_KIND(pns)) {
            case PN_typedargslist_star:
            case PN_varargslist_star:
                // Both "*" and "*args" start the keyword-only parameters, and neither takes a
                // default, so seeing the node is all that is needed here.
                comp->have_star = true;
                return;
            case PN_typedargslist_dbl_star:
            case PN_varargslist_dbl_star:
                return;
            case PN_typedargslist_name:
                pn_id = pns->nodes[0];
                pn_equal = pns->nodes[2];  // nodes[1] is the annotation, never compiled
                break;
            default:
                ox_assert(OX_PARSE_NODE_STRUCT_KIND(pns) == PN_varargslist_name);
                pn_id = pns->nodes[0];
                pn_equal = pns->nodes[1];
                break;
        }
    }
    if (OX_PARSE_NODE_IS_NULL(pn_equal)) {
        // Once a positional parameter has a default, the ones after it need one too: "def f(a=1,
        // b)" is refused at b. After a star the rule no longer applies, and keyword-only
        // parameters may mix both kinds.
        if (!comp->have_star && comp->num_default_params != 0) {
            compile_syntax_error(comp, pn, OX_ERROR_TEXT("non-default argument follows default argument"));
        }
        return;
    }
    if (comp->have_star) {
        // The stack has to end up as a tuple (or null) with a map above it. For "def f(a=1, *,
        // b=2, c=3)" the order is: 1, build a tuple of one, build an empty map, then 2 and "b"
        // stored into the map, then 3 and "c". Keyword defaults are stored one by one, so the map
        // is the only thing that stays on the stack for them.
        comp->num_dict_params += 1;
        if (comp->num_dict_params == 1) {
            // The positional defaults are collapsed into their tuple before
            // the keyword defaults' map is started.
            if (comp->num_default_params > 0) {
                EMIT_ARG(build, comp->num_default_params, OX_EMIT_BUILD_TUPLE);
            } else {
                EMIT(load_null);
            }
            EMIT_ARG(build, 0, OX_EMIT_BUILD_MAP);
        }
        compile_node(comp, pn_equal);
        EMIT_ARG(load_const_str, OX_PARSE_NODE_LEAF_ARG(pn_id));
        EMIT(store_map);
    } else {
        // Positional defaults are left on the stack one after another and counted. They become a
        // tuple either when the first keyword default starts the map or at the end of
        // compile_funcdef_lambdef.
        comp->num_default_params += 1;
        compile_node(comp, pn_equal);
    }
}

// Emits the creation of the function object for this_scope while the enclosing scope is being
// compiled. The defaults must already be on the stack, the tuple or null first and the map or null
// above it, or nothing at all when both counts are 0. The captured cells are pushed on top of
// them.
void close_over_variables_etc(compiler_t *comp, scope_t *this_scope, size_t n_pos_defaults, size_t n_kw_defaults) {
    if (n_kw_defaults > 0) {
        this_scope->scope_flags |= OX_SCOPE_FLAG_DEFKWARGS;
    }
    this_scope->num_def_pos_args = static_cast<uint16_t>(n_pos_defaults);

    // The cells the new function closes over, in the enclosing table's order.
    size_t nfree = 0;
    // In the scope pass the inner scope has not been walked yet, so its table has no free names
    // and the count comes out as 0. From the stack-size pass on the tables are complete, and the
    // right choice between function and closure is made.
    scope_t *cur = comp->scope_cur;
    if (cur->kind != SCOPE_MODULE) {
        for (size_t i = 0; i < cur->id_info_len; i++) {
            id_info_t *id = &cur->id_info[i];
            if (id->kind != ID_INFO_KIND_CELL && id->kind != ID_INFO_KIND_FREE) {
                continue;
            }
            for (size_t j = 0; j < this_scope->id_info_len; j++) {
                id_info_t *id2 = &this_scope->id_info[j];
                if (id2->kind == ID_INFO_KIND_FREE && id->qst == id2->qst) {
                    // The fast form is deliberate: it pushes the cell object held in the slot, not
                    // the value inside it, so that both functions share one variable. A name that
                    // is itself free in the enclosing scope has its cell in a slot as well and is
                    // handed on the same way.
                    EMIT_ARG(load_local, id->qst, id->local_num, OX_EMIT_IDOP_LOCAL_FAST);
                    nfree += 1;
                }
            }
        }
    }
    if (nfree == 0) {
        EMIT_ARG(make_function, this_scope, n_pos_defaults, n_kw_defaults);
    } else {
        EMIT_ARG(make_closure, this_scope, nfree, n_pos_defaults, n_kw_defaults);
    }
}

// The defaults of a def or lambda, compiled in the enclosing scope, then
// the function object.
static void compile_funcdef_lambdef(compiler_t *comp, scope_t *scope, ox_parse_node_t pn_params, bool is_def) {
    // A default expression may contain another function with defaults of its own, as in "def
    // f(a=lambda x=1: x, b=2)", and compiling it comes back through here. Without saving and
    // restoring these three fields the inner lambda would overwrite the counts of the outer list.
    uint8_t old_have_star = comp->have_star;
    uint16_t old_num_dict_params = comp->num_dict_params;
    uint16_t old_num_default_params = comp->num_default_params;
    comp->have_star = false;
    comp->num_dict_params = 0;
    comp->num_default_params = 0;

    ox_parse_node_t *nodes;
    size_t n = ox_parse_node_extract_list(&pn_params, is_def ? PN_typedargslist : PN_varargslist, &nodes);
    for (size_t i = 0; i < n && comp->compile_error == OX_OBJ_NULL; i++) {
        compile_funcdef_lambdef_param(comp, nodes[i]);
    }
    if (comp->compile_error == OX_OBJ_NULL) {
        // With positional defaults alone, the tuple has not been built yet and a null stands for
        // the missing map. When there are keyword defaults, the first of them has already done
        // this work, and with no defaults nothing is pushed.
        if (comp->num_default_params > 0 && comp->num_dict_params == 0) {
            EMIT_ARG(build, comp->num_default_params, OX_EMIT_BUILD_TUPLE);
            EMIT(load_null);
        }
        close_over_variables_etc(comp, scope, comp->num_default_params, comp->num_dict_params);
    }

    comp->have_star = old_have_star;
    comp->num_dict_params = old_num_dict_params;
    comp->num_default_params = old_num_default_params;
}

// funcdef: name, parameters, return annotation, body, scope slot.
static qstr compile_funcdef_helper(compiler_t *comp, ox_parse_node_struct_t *pns, uint16_t emit_options) {
    // The scope pass creates the scope and keeps its pointer in the last slot of the tree node,
    // and the later passes read it back from there. The body is not compiled here: the scope waits
    // in the list for compile_passes.
    if (comp->pass == OX_PASS_SCOPE) {
        scope_t *s =
            scope_new_and_link(comp, SCOPE_FUNCTION, reinterpret_cast<ox_parse_node_t>(pns), emit_options);
        pns->nodes[4] = reinterpret_cast<ox_parse_node_t>(s);
    }
    scope_t *fscope = reinterpret_cast<scope_t *>(pns->nodes[4]);
    compile_funcdef_lambdef(comp, fscope, pns->nodes[1], true);
    // The function object is left on the stack and not stored, so that compile_decorated can apply
    // its calls first. The caller stores the result under the returned name.
    return fscope->simple_name;
}

static void compile_funcdef(compiler_t *comp, ox_parse_node_struct_t *pns) {
    qstr fname = compile_funcdef_helper(comp, pns, comp->scope_cur->emit_options);
    compile_store_id(comp, fname);
}

static void compile_lambdef(compiler_t *comp, ox_parse_node_struct_t *pns) {
    // lambdef: parameters, body, scope slot.
    if (comp->pass == OX_PASS_SCOPE) {
        // A lambda works like a def, with the scope slot at index 2 of its shorter node. The
        // function object simply stays on the stack as the value of the expression.
        scope_t *s = scope_new_and_link(comp, SCOPE_LAMBDA, reinterpret_cast<ox_parse_node_t>(pns),
                                        comp->scope_cur->emit_options);
        pns->nodes[2] = reinterpret_cast<ox_parse_node_t>(s);
    }
    scope_t *this_scope = reinterpret_cast<scope_t *>(pns->nodes[2]);
    compile_funcdef_lambdef(comp, this_scope, pns->nodes[0], false);
}

// classdef: name, bases (a classdef_2 node when the parentheses are empty),
// body, scope slot.
static qstr compile_classdef_helper(compiler_t *comp, ox_parse_node_struct_t *pns, uint16_t emit_options) {
    if (comp->pass == OX_PASS_SCOPE) {
        scope_t *s = scope_new_and_link(comp, SCOPE_CLASS, reinterpret_cast<ox_parse_node_t>(pns), emit_options);
        pns->nodes[3] = reinterpret_cast<ox_parse_node_t>(s);
    }
    // A class statement becomes a call of the class builder with the body, compiled as a function
    // without defaults, and the class name as its first two arguments. The bases and keywords
    // follow as ordinary call arguments. Like the helper for functions, this one leaves the result
    // on the stack for the caller to store.
    EMIT(load_build_class);
    scope_t *cscope = reinterpret_cast<scope_t *>(pns->nodes[3]);
    close_over_variables_etc(comp, cscope, 0, 0);
    EMIT_ARG(load_const_str, cscope->simple_name);
    ox_parse_node_t parents = pns->nodes[1];
    if (OX_PARSE_NODE_IS_STRUCT_KIND(parents, PN_classdef_2)) {
        parents = OX_PARSE_NODE_NULL;
    }
    // The 2 tells the call helper that two positional arguments, the body function and the name,
    // are already on the stack. With one base the call thus has three positional arguments.
    compile_trailer_paren_helper(comp, parents, false, 2);
    return cscope->simple_name;
}

static void compile_classdef(compiler_t *comp, ox_parse_node_struct_t *pns) {
    qstr cname = compile_classdef_helper(comp, pns, comp->scope_cur->emit_options);
    compile_store_id(comp, cname);
}

// ---- Decorators -----------------------------------------------------------------

// A decorator naming `oxbow` first is built in and never called. Returns
// false for any other decorator.
static bool compile_built_in_decorator(compiler_t *comp, size_t name_len, ox_parse_node_t *name_nodes,
                                       ox_parse_node_t pn_call, uint16_t *emit_options) {
    if (OX_PARSE_NODE_LEAF_ARG(name_nodes[0]) != OX_QSTR_oxbow) {
        return false;
    }
    // A bare "@oxbow", an unknown attribute or a wrong call part all end with valid still false.
    // The result is true even then, since the decorator is not an ordinary one; the caller notices
    // the error through compile_error.
    bool valid = false;
    if (name_len == 2) {
        qstr attr = OX_PARSE_NODE_LEAF_ARG(name_nodes[1]);
        if (attr == OX_QSTR_bytecode) {
            if (OX_PARSE_NODE_IS_NULL(pn_call)) {
                *emit_options = OX_EMIT_OPT_BYTECODE;
                valid = true;
            }
        } else if (attr == OX_QSTR_native || attr == OX_QSTR_viper) {
            // Accepted only as native(optional=True) / viper(optional=True),
            // and then compiled as ordinary bytecode.
            if (OX_PARSE_NODE_IS_STRUCT_KIND(pn_call, PN_trailer_paren)) {
                ox_parse_node_t arg = reinterpret_cast<ox_parse_node_struct_t *>(pn_call)->nodes[0];
                if (OX_PARSE_NODE_IS_STRUCT_KIND(arg, PN_argument)) {
                    ox_parse_node_struct_t *pns_arg = reinterpret_cast<ox_parse_node_struct_t *>(arg);
                    valid = OX_PARSE_NODE_IS_ID(pns_arg->nodes[0]) &&
                            OX_PARSE_NODE_LEAF_ARG(pns_arg->nodes[0]) == OX_QSTR_optional &&
                            OX_PARSE_NODE_IS_TOKEN_KIND(pns_arg->nodes[1], OX_TOKEN_KW_TRUE);
                }
            }
        }
    }
    if (!valid) {
        compile_syntax_error(comp, name_nodes[0], OX_ERROR_TEXT("invalid oxbow decorator"));
    }
    return true;
}

static void compile_decorated(compiler_t *comp, ox_parse_node_struct_t *pns) {
    ox_parse_node_t *nodes;
    size_t n = ox_parse_node_extract_list(&pns->nodes[0], PN_decorators, &nodes);
    // The options start as those of the enclosing scope. A built-in decorator may replace them for
    // the decorated definition alone, as the enclosing scope's own field is not written.
    uint16_t emit_options = comp->scope_cur->emit_options;

    size_t num_built_in_decorators = 0;
    for (size_t i = 0; i < n; i++) {
        ox_assert(OX_PARSE_NODE_IS_STRUCT_KIND(nodes[i], PN_decorator));
        ox_parse_node_struct_t *pns_decorator = reinterpret_cast<ox_parse_node_struct_t *>(nodes[i]);
        // decorator: dotted name, call part or null
        ox_parse_node_t *name_nodes;
        size_t name_len = ox_parse_node_extract_list(&pns_decorator->nodes[0], PN_dotted_name, &name_nodes);
        if (compile_built_in_decorator(comp, name_len, name_nodes, pns_decorator->nodes[1], &emit_options)) {
            num_built_in_decorators += 1;
        } else {
            // An ordinary decorator is evaluated in source order and its value stays on the stack
            // beneath the function or class to come. Built-in ones push nothing, which is why they
            // are counted separately and left out of the calls at the end.
            compile_node(comp, name_nodes[0]);
            for (size_t j = 1; j < name_len; j++) {
                EMIT_ARG(attr, OX_PARSE_NODE_LEAF_ARG(name_nodes[j]), OX_EMIT_ATTR_LOAD);
            }
            if (!OX_PARSE_NODE_IS_NULL(pns_decorator->nodes[1])) {
                compile_node(comp, pns_decorator->nodes[1]);  // the call part
            }
        }
        if (comp->compile_error != OX_OBJ_NULL) {
            return;
        }
    }

    ox_parse_node_struct_t *pns_body = reinterpret_cast<ox_parse_node_struct_t *>(pns->nodes[1]);
    qstr body_name;
    switch (OX_PARSE_NODE_STRUCT_KIND(pns_body)) {
        case PN_funcdef:
            body_name = compile_funcdef_helper(comp, pns_body, emit_options);
            break;
        case PN_async_funcdef: {
            ox_parse_node_struct_t *pns0 = reinterpret_cast<ox_parse_node_struct_t *>(pns_body->nodes[0]);
            body_name = compile_funcdef_helper(comp, pns0, emit_options);
            scope_t *fscope = reinterpret_cast<scope_t *>(pns0->nodes[4]);
            // The flags are set before the function's own scope is walked, since that scope waits
            // in the list. The async statements in its body can therefore test them already in the
            // scope pass.
            fscope->scope_flags |= OX_SCOPE_FLAG_GENERATOR | OX_SCOPE_FLAG_ASYNC;
            break;
        }
        default:
            ox_assert(OX_PARSE_NODE_STRUCT_KIND(pns_body) == PN_classdef);
            body_name = compile_classdef_helper(comp, pns_body, emit_options);
            break;
    }

    // For "@a" above "@b" the stack holds a, b and the function. The first call consumes b and the
    // function and leaves b(f); the second leaves a(b(f)). The name is bound once, to the final
    // result.
    for (size_t i = 0; i < n - num_built_in_decorators; i++) {
        EMIT_ARG(call_function, 1, 0, 0);
    }
    compile_store_id(comp, body_name);
}

// ---- Simple statements ------------------------------------------------------------

static void c_del_stmt(compiler_t *comp, ox_parse_node_t pn) {
    // The targets may be nested in parentheses to any depth and this function calls itself for
    // them without passing through compile_node, so it checks the C stack itself.
    ox_cstack_check();
    if (OX_PARSE_NODE_IS_ID(pn)) {
        compile_delete_id(comp, OX_PARSE_NODE_LEAF_ARG(pn));
        return;
    }
    if (OX_PARSE_NODE_IS_STRUCT_KIND(pn, PN_atom_expr_normal)) {
        ox_parse_node_struct_t *pns = reinterpret_cast<ox_parse_node_struct_t *>(pn);
        compile_node(comp, pns->nodes[0]);
        if (OX_PARSE_NODE_IS_STRUCT(pns->nodes[1])) {
            ox_parse_node_struct_t *pns1 = reinterpret_cast<ox_parse_node_struct_t *>(pns->nodes[1]);
            if (OX_PARSE_NODE_STRUCT_KIND(pns1) == PN_atom_expr_trailers) {
                size_t n = OX_PARSE_NODE_STRUCT_NUM_NODES(pns1);
                // The trailers before the last one are compiled as ordinary loads, and only the
                // last one deletes. "del a.b[0]" loads a, loads its attribute b, pushes 0 and then
                // deletes the item. If the last trailer is a call, none of the cases below match
                // and the error at the end is reported.
                for (size_t i = 0; i + 1 < n; i++) {
                    compile_node(comp, pns1->nodes[i]);
                }
                pns1 = reinterpret_cast<ox_parse_node_struct_t *>(pns1->nodes[n - 1]);
            }
            if (OX_PARSE_NODE_STRUCT_KIND(pns1) == PN_trailer_bracket) {
                compile_node(comp, pns1->nodes[0]);
                EMIT_ARG(subscr, OX_EMIT_SUBSCR_DELETE);
                return;
            }
            if (OX_PARSE_NODE_STRUCT_KIND(pns1) == PN_trailer_period) {
                EMIT_ARG(attr, OX_PARSE_NODE_LEAF_ARG(pns1->nodes[0]), OX_EMIT_ATTR_DELETE);
                return;
            }
        }
    } else if (OX_PARSE_NODE_IS_STRUCT_KIND(pn, PN_atom_paren)) {
        ox_parse_node_t pn0 = reinterpret_cast<ox_parse_node_struct_t *>(pn)->nodes[0];
        if (OX_PARSE_NODE_IS_STRUCT_KIND(pn0, PN_testlist_comp)) {
            ox_parse_node_struct_t *pns = reinterpret_cast<ox_parse_node_struct_t *>(pn0);
            size_t n = OX_PARSE_NODE_STRUCT_NUM_NODES(pns);
            // A parenthesised list such as "(a, b)" deletes its members one by one. Two nodes of
            // which the second is a comp_for are a generator expression, not two targets, and fall
            // through to the error.
            if (!(n == 2 && OX_PARSE_NODE_IS_STRUCT_KIND(pns->nodes[1], PN_comp_for))) {
                for (size_t i = 0; i < n && comp->compile_error == OX_OBJ_NULL; i++) {
                    c_del_stmt(comp, pns->nodes[i]);
                }
                return;
            }
        }
    }
    compile_syntax_error(comp, pn, OX_ERROR_TEXT("can't delete expression"));
}

static void compile_del_stmt(compiler_t *comp, ox_parse_node_struct_t *pns) {
    ox_parse_node_t *nodes;
    size_t n = ox_parse_node_extract_list(&pns->nodes[0], PN_exprlist, &nodes);
    for (size_t i = 0; i < n && comp->compile_error == OX_OBJ_NULL; i++) {
        c_del_stmt(comp, nodes[i]);
    }
}

static void compile_break_cont_stmt(compiler_t *comp, ox_parse_node_struct_t *pns) {
    uint16_t label = OX_PARSE_NODE_STRUCT_KIND(pns) == PN_break_stmt ? comp->break_label : comp->continue_label;
    // Both labels are reset when compile_scope starts a scope, so a break in a function defined
    // inside a loop does not see the loop outside the function.
    if (label == INVALID_LABEL) {
        compile_syntax_error(comp, reinterpret_cast<ox_parse_node_t>(pns),
                             OX_ERROR_TEXT("'break'/'continue' outside loop"));
        return;
    }
    ox_assert(comp->cur_except_level >= comp->break_continue_except_level);
    // Only the blocks opened since the loop began have to be left. With a loop inside a try (level
    // 1) and a with inside that loop (level 2), a break in the with body leaves one block, and the
    // outer try stays active.
    size_t depth = comp->cur_except_level - comp->break_continue_except_level;
    // UNWIND_JUMP counts the blocks to leave in 7 bits of its raw byte.
    if (depth > COMP_MAX_UNWIND_DEPTH) {
        compile_syntax_error(comp, reinterpret_cast<ox_parse_node_t>(pns), OX_ERROR_TEXT("too many nested blocks"));
        return;
    }
    EMIT_ARG(unwind_jump, label, depth);
}

static void compile_return_stmt(compiler_t *comp, ox_parse_node_struct_t *pns) {
    // Module and class bodies do end with a return instruction, but compile_scope emits that
    // itself; a return written in the source is accepted in function-like scopes only.
    if (!scope_is_function_like(comp->scope_cur->kind)) {
        compile_syntax_error(comp, reinterpret_cast<ox_parse_node_t>(pns), OX_ERROR_TEXT("'return' outside function"));
        return;
    }
    if (OX_PARSE_NODE_IS_NULL(pns->nodes[0])) {
        EMIT_ARG(load_const_tok, OX_TOKEN_KW_NONE);
    } else {
        compile_node(comp, pns->nodes[0]);
    }
    EMIT(return_value);
}

static void compile_yield_stmt(compiler_t *comp, ox_parse_node_struct_t *pns) {
    // The yield is an expression and leaves a value on the stack when the generator resumes. As a
    // statement nobody uses that value, so it is dropped.
    compile_node(comp, pns->nodes[0]);
    EMIT(pop_top);
}

static void compile_raise_stmt(compiler_t *comp, ox_parse_node_struct_t *pns) {
    // The operand of RAISE_VARARGS is the number of values pushed: 0 for a bare raise, 1 for
    // "raise x", and 2 for "raise x from y", with x pushed first.
    ox_parse_node_t arg = pns->nodes[0];
    if (OX_PARSE_NODE_IS_NULL(arg)) {
        EMIT_ARG(raise_varargs, 0);
    } else if (OX_PARSE_NODE_IS_STRUCT_KIND(arg, PN_raise_stmt_arg)) {
        ox_parse_node_struct_t *pns_arg = reinterpret_cast<ox_parse_node_struct_t *>(arg);
        compile_node(comp, pns_arg->nodes[0]);
        compile_node(comp, pns_arg->nodes[1]);
        EMIT_ARG(raise_varargs, 2);
    } else {
        compile_node(comp, arg);
        EMIT_ARG(raise_varargs, 1);
    }
}

// Imports the (possibly dotted, possibly "as"-renamed) module name pn and
// sets *q_base to the name the result is stored under.
static void do_import_name(compiler_t *comp, ox_parse_node_t pn, qstr *q_base) {
    bool is_as = false;
    if (OX_PARSE_NODE_IS_STRUCT_KIND(pn, PN_dotted_as_name)) {
        ox_parse_node_struct_t *pns = reinterpret_cast<ox_parse_node_struct_t *>(pn);
        *q_base = OX_PARSE_NODE_LEAF_ARG(pns->nodes[1]);
        pn = pns->nodes[0];
        is_as = true;
    }
    if (OX_PARSE_NODE_IS_NULL(pn)) {
        // from . import x: the empty name
        *q_base = OX_QSTR_EMPTY;
        EMIT_ARG(import, OX_QSTR_EMPTY, OX_EMIT_IMPORT_NAME);
        return;
    }
    if (OX_PARSE_NODE_IS_ID(pn)) {
        qstr q_full = OX_PARSE_NODE_LEAF_ARG(pn);
        if (!is_as) {
            *q_base = q_full;
        }
        EMIT_ARG(import, q_full, OX_EMIT_IMPORT_NAME);
        return;
    }
    ox_assert(OX_PARSE_NODE_IS_STRUCT_KIND(pn, PN_dotted_name));
    ox_parse_node_struct_t *pns = reinterpret_cast<ox_parse_node_struct_t *>(pn);
    size_t n = OX_PARSE_NODE_STRUCT_NUM_NODES(pns);
    if (!is_as) {
        *q_base = OX_PARSE_NODE_LEAF_ARG(pns->nodes[0]);
    }
    // The dotted name becomes one qstr, joined in a temporary buffer of the
    // Python stack; a name longer than any qstr fails before the buffer.
    size_t len = n - 1;
    // len starts at the number of dots: for a.bc.d it is 2, and the parts add 1, 2 and 1, which
    // makes 6. Testing the limit after each part keeps the sum small. The error is raised at once
    // instead of being recorded, and compile_protected then releases the tree and the scopes.
    for (size_t i = 0; i < n; i++) {
        len += qstr_len(OX_PARSE_NODE_LEAF_ARG(pns->nodes[i]));
        if (len > QSTR_MAX_LEN) {
            ox_raise_msg(&ox_type_RuntimeError, OX_ERROR_TEXT("name too long"));
        }
    }
    char *q_ptr = static_cast<char *>(ox_pystack_alloc(len));
    char *dest = q_ptr;
    for (size_t i = 0; i < n; i++) {
        if (i > 0) {
            *dest++ = '.';
        }
        size_t part_len;
        const uint8_t *part = qstr_data(OX_PARSE_NODE_LEAF_ARG(pns->nodes[i]), &part_len);
        memcpy(dest, part, part_len);
        dest += part_len;
    }
    qstr q_full = qstr_from_strn(q_ptr, len);
    ox_pystack_free(q_ptr);
    EMIT_ARG(import, q_full, OX_EMIT_IMPORT_NAME);
    // With no from-list, __import__ returns the first component of a dotted name, which is why
    // plain "import a.b.c" binds a. For "import a.b.c as d" the attributes b and c are loaded in
    // turn, so that d is bound to the innermost module.
    if (is_as) {
        for (size_t i = 1; i < n; i++) {
            EMIT_ARG(attr, OX_PARSE_NODE_LEAF_ARG(pns->nodes[i]), OX_EMIT_ATTR_LOAD);
        }
    }
}

static void compile_import_name(compiler_t *comp, ox_parse_node_struct_t *pns) {
    ox_parse_node_t *nodes;
    size_t n = ox_parse_node_extract_list(&pns->nodes[0], PN_dotted_as_names, &nodes);
    for (size_t i = 0; i < n; i++) {
        // IMPORT_NAME takes the level and the from-list from the stack, pushed in that order. A
        // plain import is absolute (level 0) and has None as its from-list, which makes __import__
        // return the top module.
        EMIT_ARG(load_const_small_int, 0);
        EMIT_ARG(load_const_tok, OX_TOKEN_KW_NONE);
        qstr q_base = OX_QSTR_NULL;
        do_import_name(comp, nodes[i], &q_base);
        compile_store_id(comp, q_base);
    }
}

static void compile_import_from(compiler_t *comp, ox_parse_node_struct_t *pns) {
    ox_parse_node_t pn_import_source = pns->nodes[0];

    // The level: 1 per '.', 3 per '...'.
    size_t import_level = 0;
    ox_parse_node_t pn_rel = OX_PARSE_NODE_NULL;
    // The dots can come alone, as in "from . import x", or in front of a name, as in "from .a
    // import x". Both forms are split here into the dots and the name, and a null name makes
    // do_import_name import the empty name.
    if (OX_PARSE_NODE_IS_TOKEN(pn_import_source) ||
        OX_PARSE_NODE_IS_STRUCT_KIND(pn_import_source, PN_one_or_more_period_or_ellipsis)) {
        pn_rel = pn_import_source;  // dots only
        pn_import_source = OX_PARSE_NODE_NULL;
    } else if (OX_PARSE_NODE_IS_STRUCT_KIND(pn_import_source, PN_import_from_2b)) {
        ox_parse_node_struct_t *pns_2b = reinterpret_cast<ox_parse_node_struct_t *>(pn_import_source);
        pn_rel = pns_2b->nodes[0];
        pn_import_source = pns_2b->nodes[1];
    }
    if (!OX_PARSE_NODE_IS_NULL(pn_rel)) {
        ox_parse_node_t *nodes;
        size_t n = ox_parse_node_extract_list(&pn_rel, PN_one_or_more_period_or_ellipsis, &nodes);
        for (size_t i = 0; i < n; i++) {
            // The lexer reads three dots in a row as one ellipsis token, so four leading dots
            // arrive as "..." and "." and count as 3 + 1 = 4 levels.
            import_level += OX_PARSE_NODE_IS_TOKEN_KIND(nodes[i], OX_TOKEN_DEL_PERIOD) ? 1 : 3;
        }
    }

    qstr dummy_q;
    if (OX_PARSE_NODE_IS_TOKEN_KIND(pns->nodes[1], OX_TOKEN_OP_STAR)) {
        // The names that a star import binds are unknown at compile time. No identifiers are
        // entered for them, and no slots could be given to them in a function.
        if (comp->scope_cur->kind != SCOPE_MODULE) {
            compile_syntax_error(comp, reinterpret_cast<ox_parse_node_t>(pns),
                                 OX_ERROR_TEXT("import * not at module level"));
            return;
        }
        EMIT_ARG(load_const_small_int, static_cast<ox_int_t>(import_level));
        EMIT_ARG(load_const_str, OX_QSTR_TEXT_STAR);
        EMIT_ARG(build, 1, OX_EMIT_BUILD_TUPLE);
        // IMPORT_STAR takes the module from the stack and stores its names by itself, so here,
        // unlike in the named form below, nothing is stored and nothing is popped.
        do_import_name(comp, pn_import_source, &dummy_q);
        EMIT_ARG(import, OX_QSTR_NULL, OX_EMIT_IMPORT_STAR);
        return;
    }

    EMIT_ARG(load_const_small_int, static_cast<ox_int_t>(import_level));
    ox_parse_node_t *pn_nodes;
    size_t n = ox_parse_node_extract_list(&pns->nodes[1], PN_import_as_names, &pn_nodes);
    for (size_t i = 0; i < n; i++) {
        ox_parse_node_struct_t *pns3 = reinterpret_cast<ox_parse_node_struct_t *>(pn_nodes[i]);
        EMIT_ARG(load_const_str, OX_PARSE_NODE_LEAF_ARG(pns3->nodes[0]));
    }
    // The tuple of names serves as the from-list. Because it is not None, __import__ returns the
    // last component of a dotted module name, and the names below are taken from that one.
    EMIT_ARG(build, n, OX_EMIT_BUILD_TUPLE);
    do_import_name(comp, pn_import_source, &dummy_q);
    for (size_t i = 0; i < n; i++) {
        // import_as_name: name, as-name or null
        ox_parse_node_struct_t *pns3 = reinterpret_cast<ox_parse_node_struct_t *>(pn_nodes[i]);
        qstr id2 = OX_PARSE_NODE_LEAF_ARG(pns3->nodes[0]);
        // IMPORT_FROM pushes the named attribute and keeps the module beneath it for the next
        // name. The pop after the loop finally drops the module.
        EMIT_ARG(import, id2, OX_EMIT_IMPORT_FROM);
        if (OX_PARSE_NODE_IS_NULL(pns3->nodes[1])) {
            compile_store_id(comp, id2);
        } else {
            compile_store_id(comp, OX_PARSE_NODE_LEAF_ARG(pns3->nodes[1]));
        }
    }
    EMIT(pop_top);
}

static void compile_assert_stmt(compiler_t *comp, ox_parse_node_struct_t *pns) {
    if (OX_STATE_VM(ox_optimise_value) != 0) {
        return;  // assertions are compiled out when optimising
    }
    size_t l_end = comp_next_label(comp);
    // Jumps over the raise when the condition is true. The label was drawn before the condition
    // was compiled, in every pass alike.
    c_if_cond(comp, pns->nodes[0], true, l_end);
    // The exception class is loaded with the explicit global form and without an entry in the
    // identifier table, so a local variable of the same name has no effect. Without a message the
    // class itself is raised; with one, it is first called with the message as its argument.
    EMIT_ARG(load_global, OX_QSTR_AssertionError, OX_EMIT_IDOP_GLOBAL_GLOBAL);
    if (!OX_PARSE_NODE_IS_NULL(pns->nodes[1])) {
        compile_node(comp, pns->nodes[1]);
        EMIT_ARG(call_function, 1, 0, 0);
    }
    EMIT_ARG(raise_varargs, 1);
    EMIT_ARG(label_assign, l_end);
}

// ---- Compound statements ------------------------------------------------------------

static void compile_if_stmt(compiler_t *comp, ox_parse_node_struct_t *pns) {
    // if_stmt: condition, body, elif list or null, else body or null
    size_t l_end = comp_next_label(comp);
    ox_parse_node_t *pn_elif;
    size_t n_elif = ox_parse_node_extract_list(&pns->nodes[2], PN_if_stmt_elif_list, &pn_elif);
    bool have_else = !OX_PARSE_NODE_IS_NULL(pns->nodes[3]);

    // Branches with a constant condition are resolved from the tree alone, so each pass leaves out
    // the same ones and draws the same labels. For a constant false condition the body is not
    // compiled and the next branch is tried.
    if (!ox_parse_node_is_const_false(pns->nodes[0])) {
        size_t l_fail = comp_next_label(comp);
        c_if_cond(comp, pns->nodes[0], false, l_fail);
        compile_node(comp, pns->nodes[1]);
        if (ox_parse_node_is_const_true(pns->nodes[0])) {
            EMIT_ARG(label_assign, l_end);
            return;  // the other branches can never run
        }
        // The jump to the end is needed only when another branch follows; after the last body
        // control simply falls through to the end label.
        if (n_elif > 0 || have_else) {
            EMIT_ARG(jump, l_end);
        }
        EMIT_ARG(label_assign, l_fail);
    }

    for (size_t i = 0; i < n_elif; i++) {
        ox_parse_node_struct_t *pns_elif = reinterpret_cast<ox_parse_node_struct_t *>(pn_elif[i]);
        // A constant condition has the same effect here as in the first branch: false leaves the
        // elif out, and true makes it the last branch to be compiled.
        if (ox_parse_node_is_const_false(pns_elif->nodes[0])) {
            continue;
        }
        size_t l_fail = comp_next_label(comp);
        c_if_cond(comp, pns_elif->nodes[0], false, l_fail);
        compile_node(comp, pns_elif->nodes[1]);
        if (ox_parse_node_is_const_true(pns_elif->nodes[0])) {
            EMIT_ARG(label_assign, l_end);
            return;
        }
        if (i + 1 < n_elif || have_else) {
            EMIT_ARG(jump, l_end);
        }
        EMIT_ARG(label_assign, l_fail);
    }

    // With no else part the node is null and this emits nothing, so a failed last condition
    // arrives directly at the end label.
    compile_node(comp, pns->nodes[3]);
    EMIT_ARG(label_assign, l_end);
}

// Loops save and restore the enclosing loop's labels around their body.
struct break_continue_state_t {
    // May carry the flag bit OX_EMIT_BREAK_FROM_FOR in addition to the label number.
    uint16_t break_label;
    uint16_t continue_label;
    // The number of exception blocks that were open where the loop started; a break or continue
    // leaves only the blocks above it.
    uint16_t except_level;
};

static break_continue_state_t start_break_continue_block(compiler_t *comp, size_t break_label,
                                                         size_t continue_label) {
    break_continue_state_t old = {comp->break_label, comp->continue_label, comp->break_continue_except_level};
    // Labels stay below 0x8000, so even a break label with the flag in bit 15 fits the 16-bit
    // field and is not cut by the cast.
    comp->break_label = static_cast<uint16_t>(break_label);
    comp->continue_label = static_cast<uint16_t>(continue_label);
    comp->break_continue_except_level = comp->cur_except_level;
    return old;
}

// To be called after the loop body but before the else part is compiled, with the state that the
// matching start returned. It puts back the labels and the block level of the enclosing loop, or
// the invalid labels when there is none.
static void end_break_continue_block(compiler_t *comp, const break_continue_state_t &old) {
    comp->break_label = old.break_label;
    comp->continue_label = old.continue_label;
    comp->break_continue_except_level = old.except_level;
}

static void compile_while_stmt(compiler_t *comp, ox_parse_node_struct_t *pns) {
    // while_stmt: condition, body, else body or null
    size_t break_label = comp_next_label(comp);
    size_t continue_label = comp_next_label(comp);
    break_continue_state_t old = start_break_continue_block(comp, break_label, continue_label);
    // For a constant false condition the body is left out and just the else part remains, followed
    // by the break label.
    if (!ox_parse_node_is_const_false(pns->nodes[0])) {
        size_t top_label = comp_next_label(comp);
        // The condition is placed after the body, so that an iteration costs one conditional jump.
        // The loop is entered by jumping to it, which is also where continue goes. A constant true
        // condition needs no first test and control falls straight into the body.
        if (!ox_parse_node_is_const_true(pns->nodes[0])) {
            EMIT_ARG(jump, continue_label);
        }
        EMIT_ARG(label_assign, top_label);
        compile_node(comp, pns->nodes[1]);
        EMIT_ARG(label_assign, continue_label);
        c_if_cond(comp, pns->nodes[0], true, top_label);
    }
    end_break_continue_block(comp, old);
    compile_node(comp, pns->nodes[2]);  // break and continue here refer to the outer loop
    EMIT_ARG(label_assign, break_label);
}

// for <name> in range(...): a counter on the stack instead of an iterator.
static void compile_for_stmt_optimised_range(compiler_t *comp, ox_parse_node_t pn_var, ox_parse_node_t pn_start,
                                             ox_parse_node_t pn_end, ox_parse_node_t pn_step,
                                             ox_parse_node_t pn_body, ox_parse_node_t pn_else) {
    size_t break_label = comp_next_label(comp);
    size_t continue_label = comp_next_label(comp);
    break_continue_state_t old = start_break_continue_block(comp, break_label, continue_label);
    size_t top_label = comp_next_label(comp);
    size_t entry_label = comp_next_label(comp);

    // A small integer constant as the end value is loaded again for each comparison. Anything else
    // is evaluated once and stays on the stack beneath the counter, so the loop occupies one or
    // two slots while its body runs.
    bool end_on_stack = !OX_PARSE_NODE_IS_SMALL_INT(pn_end);
    if (end_on_stack) {
        compile_node(comp, pn_end);
    }
    compile_node(comp, pn_start);
    EMIT_ARG(jump, entry_label);
    EMIT_ARG(label_assign, top_label);
    // The variable receives a copy of the counter. The body may rebind or change the variable
    // without affecting the next iteration, which goes on from the counter on the stack.
    EMIT(dup_top);
    c_assign(comp, pn_var, ASSIGN_STORE);
    compile_node(comp, pn_body);
    // Continue lands on the increment and then runs into the test, while the first entry jumps
    // past the increment. For range(5, 0, -2) the body sees 5, 3 and 1; the counter then becomes
    // -1, and the test -1 > 0 ends the loop.
    EMIT_ARG(label_assign, continue_label);
    compile_node(comp, pn_step);
    EMIT_ARG(binary_op, OX_BINARY_OP_INPLACE_ADD);
    EMIT_ARG(label_assign, entry_label);
    if (end_on_stack) {
        // From the stack "end, i" this makes "end, i, end, i" and then "end, i, i, end", so the
        // comparison consumes i and end in the right order and leaves the original pair in place.
        EMIT(dup_top_two);
        EMIT(rot_two);
    } else {
        EMIT(dup_top);
        compile_node(comp, pn_end);
    }
    // The direction of the test is fixed here at compile time, which is why the caller accepts
    // only a constant step. The caller has also excluded a step of zero.
    EMIT_ARG(binary_op, OX_PARSE_NODE_LEAF_SMALL_INT(pn_step) >= 0 ? OX_BINARY_OP_LESS : OX_BINARY_OP_MORE);
    EMIT_ARG(pop_jump_if, true, top_label);
    end_break_continue_block(comp, old);

    // The counter (and the end) are dropped before an else part, which may
    // itself break or continue an outer loop.
    size_t end_label = 0;
    if (!OX_PARSE_NODE_IS_NULL(pn_else)) {
        EMIT(pop_top);
        if (end_on_stack) {
            EMIT(pop_top);
        }
        compile_node(comp, pn_else);
        end_label = comp_next_label(comp);
        EMIT_ARG(jump, end_label);
        // The emitter follows the stack depth line by line and has just seen the pops for the else
        // part. A break arrives at the break label with the counter (and the end) still on the
        // stack, so 1 or 2 slots are added back before the pops there.
        EMIT_ARG(adjust_stack_size, 1 + end_on_stack);
    }
    EMIT_ARG(label_assign, break_label);
    EMIT(pop_top);
    if (end_on_stack) {
        EMIT(pop_top);
    }
    if (!OX_PARSE_NODE_IS_NULL(pn_else)) {
        EMIT_ARG(label_assign, end_label);
    }
}

// An argument of range() that is a plain expression (not *x, **x, k=v, a
// generator or an assignment expression).
static bool is_plain_range_arg(ox_parse_node_t pn) {
    // A leaf such as a name or a number is plain. Starred and keyword arguments have to go through
    // a real call of range, and they send the caller to the general loop.
    if (!OX_PARSE_NODE_IS_STRUCT(pn)) {
        return true;
    }
    size_t k = OX_PARSE_NODE_STRUCT_KIND(reinterpret_cast<ox_parse_node_struct_t *>(pn));
    return k != PN_arglist_star && k != PN_arglist_dbl_star && k != PN_argument;
}

static void compile_for_stmt(compiler_t *comp, ox_parse_node_struct_t *pns) {
    // for_stmt: target, iterable, body, else body or null
    if (OX_PARSE_NODE_IS_ID(pns->nodes[0]) && OX_PARSE_NODE_IS_STRUCT_KIND(pns->nodes[1], PN_atom_expr_normal)) {
        ox_parse_node_struct_t *pns_it = reinterpret_cast<ox_parse_node_struct_t *>(pns->nodes[1]);
        if (OX_PARSE_NODE_IS_ID(pns_it->nodes[0]) && OX_PARSE_NODE_LEAF_ARG(pns_it->nodes[0]) == OX_QSTR_range &&
            OX_PARSE_NODE_IS_STRUCT_KIND(pns_it->nodes[1], PN_trailer_paren)) {
            ox_parse_node_t pn_range_args = reinterpret_cast<ox_parse_node_struct_t *>(pns_it->nodes[1])->nodes[0];
            ox_parse_node_t *args;
            size_t n_args = ox_parse_node_extract_list(&pn_range_args, PN_arglist, &args);
            // The defaults are those of range with one argument: start at 0 and step by 1. A
            // single argument is the end, two are start and end, and a third replaces the step.
            ox_parse_node_t pn_start = ox_parse_node_new_leaf(OX_PARSE_NODE_SMALL_INT, 0);
            ox_parse_node_t pn_end = OX_PARSE_NODE_NULL;
            ox_parse_node_t pn_step = ox_parse_node_new_leaf(OX_PARSE_NODE_SMALL_INT, 1);
            bool optimise = n_args >= 1 && n_args <= 3;
            for (size_t i = 0; optimise && i < n_args; i++) {
                optimise = is_plain_range_arg(args[i]);
            }
            if (optimise) {
                if (n_args == 1) {
                    pn_end = args[0];
                } else {
                    pn_start = args[0];
                    pn_end = args[1];
                    if (n_args == 3) {
                        pn_step = args[2];
                        // The sign of the step decides the comparison, so it has to be a nonzero
                        // small integer known now. range(0, 10, n) and range(0, 10, 0) take the
                        // general loop below and are left to range itself.
                        optimise = OX_PARSE_NODE_IS_SMALL_INT(pn_step) && OX_PARSE_NODE_LEAF_SMALL_INT(pn_step) != 0;
                    }
                }
            }
            if (optimise) {
                compile_for_stmt_optimised_range(comp, pns->nodes[0], pn_start, pn_end, pn_step, pns->nodes[2],
                                                 pns->nodes[3]);
                return;
            }
        }
    }

    size_t break_label = comp_next_label(comp);
    size_t continue_label = comp_next_label(comp);
    // A break must also drop the iterator's 4 slots.
    break_continue_state_t old =
        start_break_continue_block(comp, break_label | OX_EMIT_BREAK_FROM_FOR, continue_label);
    // An exhausted iterator jumps to pop_label and goes on to the else part. A break goes to
    // break_label behind the else part, and so skips it. These are two separate exits, since a
    // break also has to drop the iterator by itself.
    size_t pop_label = comp_next_label(comp);
    compile_node(comp, pns->nodes[1]);
    EMIT_ARG(get_iter, true);
    EMIT_ARG(label_assign, continue_label);
    EMIT_ARG(for_iter, pop_label);
    c_assign(comp, pns->nodes[0], ASSIGN_STORE);
    compile_node(comp, pns->nodes[2]);
    EMIT_ARG(jump, continue_label);
    EMIT_ARG(label_assign, pop_label);
    EMIT(for_iter_end);
    // The enclosing loop's labels are restored before the else part, so a break or continue there
    // acts on the outer loop.
    end_break_continue_block(comp, old);
    compile_node(comp, pns->nodes[3]);
    EMIT_ARG(label_assign, break_label);
}

static void compile_try_except(compiler_t *comp, ox_parse_node_t pn_body, size_t n_except, ox_parse_node_t *pn_excepts,
                               ox_parse_node_t pn_else) {
    size_t l_handler = comp_next_label(comp);
    size_t l_else = comp_next_label(comp);
    compile_increase_except_level(comp, l_handler, OX_EMIT_SETUP_BLOCK_EXCEPT);
    compile_node(comp, pn_body);
    // A body that ends normally leaves the block and continues at the else part, past the
    // handlers. An exception raised in the else part is therefore not caught by the except clauses
    // of the same statement.
    EMIT_ARG(pop_except_jump, l_else);

    EMIT_ARG(label_assign, l_handler);
    EMIT(start_except_handler);  // the exception is on the stack here
    size_t l_end = comp_next_label(comp);
    for (size_t i = 0; i < n_except; i++) {
        // try_stmt_except: exception expression (maybe "as name") or null, body
        ox_parse_node_struct_t *pns_except = reinterpret_cast<ox_parse_node_struct_t *>(pn_excepts[i]);
        qstr qstr_exception_local = OX_QSTR_NULL;
        size_t end_finally_label = comp_next_label(comp);
        if (OX_PARSE_NODE_IS_NULL(pns_except->nodes[0])) {
            // A bare except matches everything, so clauses after it could not be reached. The
            // level is lowered before returning so that it stays in step with the increase above.
            if (i + 1 != n_except) {
                compile_syntax_error(comp, pn_excepts[i], OX_ERROR_TEXT("default 'except' must be last"));
                compile_decrease_except_level(comp);
                return;
            }
        } else {
            ox_parse_node_t pn_exception_expr = pns_except->nodes[0];
            if (OX_PARSE_NODE_IS_STRUCT_KIND(pn_exception_expr, PN_try_stmt_as_name)) {
                ox_parse_node_struct_t *pns3 = reinterpret_cast<ox_parse_node_struct_t *>(pn_exception_expr);
                pn_exception_expr = pns3->nodes[0];
                qstr_exception_local = OX_PARSE_NODE_LEAF_ARG(pns3->nodes[1]);
            }
            // The test works on a copy, so that the exception itself is still there for the next
            // clause, or for the re-raise at the end when no clause matches. Each clause has a
            // label of its own to which a failed match jumps.
            EMIT(dup_top);
            compile_node(comp, pn_exception_expr);
            EMIT_ARG(binary_op, OX_BINARY_OP_EXCEPTION_MATCH);
            EMIT_ARG(pop_jump_if, false, end_finally_label);
        }

        // On a match the exception leaves the stack: it is either dropped or stored under the
        // given name. The code after the clause's label counts it again, since a failed match
        // jumps there with the exception still in place.
        if (qstr_exception_local == OX_QSTR_NULL) {
            EMIT(pop_top);
        } else {
            compile_store_id(comp, qstr_exception_local);
        }

        // With "as name" the body runs under a finally that unbinds the
        // name, so the exception is not kept alive by it.
        size_t l_unbind = 0;
        if (qstr_exception_local != OX_QSTR_NULL) {
            l_unbind = comp_next_label(comp);
            compile_increase_except_level(comp, l_unbind, OX_EMIT_SETUP_BLOCK_FINALLY);
        }
        compile_node(comp, pns_except->nodes[1]);
        if (qstr_exception_local != OX_QSTR_NULL) {
            // None tells END_FINALLY that the body ended normally and nothing is pending. An
            // exception enters at the label below with its own value in that place.
            EMIT_ARG(load_const_tok, OX_TOKEN_KW_NONE);
            EMIT_ARG(label_assign, l_unbind);
            EMIT_ARG(adjust_stack_size, 1);  // a pending return or jump takes 2 slots, not 1
            // None is stored before the name is deleted, so that the deletion succeeds even if the
            // body has already deleted the name itself.
            EMIT_ARG(load_const_tok, OX_TOKEN_KW_NONE);
            compile_store_id(comp, qstr_exception_local);
            compile_delete_id(comp, qstr_exception_local);
            EMIT_ARG(adjust_stack_size, -1);
            compile_decrease_except_level(comp);
        }
        // The handled exception ends here: the block is left and control skips the remaining
        // clauses and the else part, straight to the end of the statement.
        EMIT_ARG(pop_except_jump, l_end);
        EMIT_ARG(label_assign, end_finally_label);
        EMIT_ARG(adjust_stack_size, 1);  // the unmatched exception is still on the stack here
    }
    compile_decrease_except_level(comp);  // END_FINALLY re-raises an unmatched exception
    EMIT(end_except_handler);
    EMIT_ARG(label_assign, l_else);
    compile_node(comp, pn_else);
    EMIT_ARG(label_assign, l_end);
}

static void compile_try_finally(compiler_t *comp, ox_parse_node_t pn_body, size_t n_except,
                                ox_parse_node_t *pn_except, ox_parse_node_t pn_else, ox_parse_node_t pn_finally) {
    size_t l_finally_block = comp_next_label(comp);
    compile_increase_except_level(comp, l_finally_block, OX_EMIT_SETUP_BLOCK_FINALLY);
    if (n_except == 0) {
        EMIT_ARG(adjust_stack_size, 3);  // room for the state of an unwinding jump
        compile_node(comp, pn_body);
        EMIT_ARG(adjust_stack_size, -3);
    } else {
        // The except clauses and the else part are compiled inside the finally block, so the
        // finally body also runs after an exception in a handler or in the else part. Two
        // exception blocks are open while the try body runs.
        compile_try_except(comp, pn_body, n_except, pn_except, pn_else);
    }
    // Pushed on the normal path in place of an exception, so that END_FINALLY goes on after the
    // finally body instead of raising again.
    EMIT_ARG(load_const_tok, OX_TOKEN_KW_NONE);
    EMIT_ARG(label_assign, l_finally_block);
    // The finally body may be entered with a pending return (value, -1) or
    // jump (destination, count): two slots where the normal path has one.
    EMIT_ARG(adjust_stack_size, 1);
    compile_node(comp, pn_finally);
    EMIT_ARG(adjust_stack_size, -1);
    compile_decrease_except_level(comp);
}

static void compile_try_stmt(compiler_t *comp, ox_parse_node_struct_t *pns) {
    // try_stmt: body, then finally / excepts / excepts with else and finally
    ox_parse_node_struct_t *pns2 = reinterpret_cast<ox_parse_node_struct_t *>(pns->nodes[1]);
    // The kind of the second node tells the three shapes apart. With except clauses alone, that
    // node is itself the clause or the list of clauses, which is why the last case extracts from
    // pns->nodes[1] directly.
    size_t kind = OX_PARSE_NODE_STRUCT_KIND(pns2);
    if (kind == PN_try_stmt_finally) {
        compile_try_finally(comp, pns->nodes[0], 0, nullptr, OX_PARSE_NODE_NULL, pns2->nodes[0]);
    } else if (kind == PN_try_stmt_except_and_more) {
        // except list, else body or null, try_stmt_finally or null
        ox_parse_node_t *pn_excepts;
        size_t n_except = ox_parse_node_extract_list(&pns2->nodes[0], PN_try_stmt_except_list, &pn_excepts);
        if (OX_PARSE_NODE_IS_NULL(pns2->nodes[2])) {
            compile_try_except(comp, pns->nodes[0], n_except, pn_excepts, pns2->nodes[1]);
        } else {
            compile_try_finally(comp, pns->nodes[0], n_except, pn_excepts, pns2->nodes[1],
                                reinterpret_cast<ox_parse_node_struct_t *>(pns2->nodes[2])->nodes[0]);
        }
    } else {
        ox_parse_node_t *pn_excepts;
        size_t n_except = ox_parse_node_extract_list(&pns->nodes[1], PN_try_stmt_except_list, &pn_excepts);
        compile_try_except(comp, pns->nodes[0], n_except, pn_excepts, OX_PARSE_NODE_NULL);
    }
}

static void compile_with_stmt(compiler_t *comp, ox_parse_node_struct_t *pns) {
    // with_stmt: item list, body. The items nest: the first is outermost.
    ox_parse_node_t *nodes;
    size_t n = ox_parse_node_extract_list(&pns->nodes[0], PN_with_stmt_list, &nodes);
    // The labels for all items are drawn up front, so that they are consecutive whatever labels
    // the context expressions use themselves. With next_label at 7 and three items, the items own
    // labels 7, 8 and 9, and l_first + i finds each of them again in the cleanup.
    size_t l_first = comp->next_label;
    for (size_t i = 0; i < n; i++) {
        comp_next_label(comp);
    }
    // If the labels ran out, l_first + i would name labels that were not handed out, so nothing is
    // emitted.
    if (comp->compile_error != OX_OBJ_NULL) {
        return;
    }
    for (size_t i = 0; i < n; i++) {
        if (OX_PARSE_NODE_IS_STRUCT_KIND(nodes[i], PN_with_item)) {
            // with_item: context expression, target
            ox_parse_node_struct_t *pns_item = reinterpret_cast<ox_parse_node_struct_t *>(nodes[i]);
            compile_node(comp, pns_item->nodes[0]);
            compile_increase_except_level(comp, l_first + i, OX_EMIT_SETUP_BLOCK_WITH);
            // The target is assigned after the block has been set up, so an exception during the
            // assignment still runs the exit of this context manager. Without a target the entered
            // value is dropped.
            c_assign(comp, pns_item->nodes[1], ASSIGN_STORE);
        } else {
            compile_node(comp, nodes[i]);
            compile_increase_except_level(comp, l_first + i, OX_EMIT_SETUP_BLOCK_WITH);
            EMIT(pop_top);
        }
    }
    compile_node(comp, pns->nodes[1]);
    // Cleanup runs from the last item to the first: the innermost context was entered last and its
    // block is on top.
    for (size_t i = n; i-- > 0;) {
        EMIT_ARG(with_cleanup, l_first + i);
        compile_decrease_except_level(comp);
    }
}

static void compile_async_stmt(compiler_t *comp, ox_parse_node_struct_t *pns) {
    ox_parse_node_struct_t *pns0 = reinterpret_cast<ox_parse_node_struct_t *>(pns->nodes[0]);
    size_t kind = OX_PARSE_NODE_STRUCT_KIND(pns0);
    if (kind == PN_funcdef) {
        // The flags can follow the definition because the body has not been compiled yet: its
        // scope waits in the list until the enclosing scope is finished.
        compile_funcdef(comp, pns0);
        scope_t *fscope = reinterpret_cast<scope_t *>(pns0->nodes[4]);
        fscope->scope_flags |= OX_SCOPE_FLAG_GENERATOR | OX_SCOPE_FLAG_ASYNC;
        return;
    }
    // The enclosing async def has set this flag before its body is walked, so the test already
    // gives the right answer in the scope pass.
    if (!(comp->scope_cur->scope_flags & OX_SCOPE_FLAG_GENERATOR)) {
        compile_syntax_error(comp, reinterpret_cast<ox_parse_node_t>(pns0),
                             OX_ERROR_TEXT("async for/with outside async function"));
        return;
    }
    if (kind == PN_for_stmt) {
        compile_async_for_stmt(comp, pns0);
    } else {
        ox_assert(kind == PN_with_stmt);
        compile_async_with_stmt(comp, pns0);
    }
}

static void compile_expr_stmt(compiler_t *comp, ox_parse_node_struct_t *pns) {
    // expr_stmt: target or expression, then the rest or null
    ox_parse_node_t pn_rhs = pns->nodes[1];
    if (OX_PARSE_NODE_IS_NULL(pn_rhs)) {
        // At the interactive prompt a bare expression at module level is passed to __repl_print__,
        // which is loaded before the argument is evaluated, as a call needs. Inside functions the
        // value is dropped as usual.
        if (comp->is_repl && comp->scope_cur->kind == SCOPE_MODULE) {
            compile_load_id(comp, OX_QSTR___repl_print__);
            compile_node(comp, pns->nodes[0]);
            EMIT_ARG(call_function, 1, 0, 0);
            EMIT(pop_top);
        } else if ((OX_PARSE_NODE_IS_LEAF(pns->nodes[0]) && !OX_PARSE_NODE_IS_ID(pns->nodes[0])) ||
                   OX_PARSE_NODE_IS_STRUCT_KIND(pns->nodes[0], PN_const_object)) {
            // a lonely constant does nothing
        } else {
            compile_node(comp, pns->nodes[0]);
            EMIT(pop_top);
        }
        return;
    }

    if (OX_PARSE_NODE_IS_STRUCT(pn_rhs)) {
        ox_parse_node_struct_t *pns1 = reinterpret_cast<ox_parse_node_struct_t *>(pn_rhs);
        switch (OX_PARSE_NODE_STRUCT_KIND(pns1)) {
            case PN_annassign:
                // annotation, value or null; the annotation is never compiled
                if (OX_PARSE_NODE_IS_NULL(pns1->nodes[1])) {
                    // "x: int" without a value emits no code, but in a function it still makes x a
                    // local of that function. This affects the identifier table alone, so it is
                    // done in the scope pass.
                    if (comp->pass == OX_PASS_SCOPE && comp->scope_cur->kind == SCOPE_FUNCTION &&
                        OX_PARSE_NODE_IS_ID(pns->nodes[0])) {
                        get_id_for_modification(comp, comp->scope_cur, OX_PARSE_NODE_LEAF_ARG(pns->nodes[0]));
                    }
                    return;
                }
                // With a value, the statement goes on below as the plain assignment of that value.
                pn_rhs = pns1->nodes[1];
                break;
            case PN_expr_stmt_augassign: {
                // operator token, value
                c_assign(comp, pns->nodes[0], ASSIGN_AUG_LOAD);
                compile_node(comp, pns1->nodes[1]);
                size_t tok = OX_PARSE_NODE_LEAF_ARG(pns1->nodes[0]);
                // The token is mapped by its distance from the first augmented token, so "|=" has
                // distance 0 and gives INPLACE_OR. The augmented-assignment tokens and the
                // in-place operators must therefore be declared in the same order.
                EMIT_ARG(binary_op, static_cast<ox_binary_op_t>(OX_BINARY_OP_INPLACE_OR + (tok - OX_TOKEN_DEL_PIPE_EQUAL)));
                c_assign(comp, pns->nodes[0], ASSIGN_AUG_STORE);
                return;
            }
            case PN_expr_stmt_assign_list: {
                // t1 = t2 = ... = value: the value, then the targets left to right
                size_t rhs = OX_PARSE_NODE_STRUCT_NUM_NODES(pns1) - 1;
                // The list holds the targets after the first one, then the value. For "a = b = c =
                // v" it is b, c, v and rhs is 2: v is pushed, copied and stored in a, copied again
                // and stored in b, and the last store in c uses up the original. The value is
                // evaluated once.
                compile_node(comp, pns1->nodes[rhs]);
                if (rhs > 0) {
                    EMIT(dup_top);
                }
                c_assign(comp, pns->nodes[0], ASSIGN_STORE);
                for (size_t i = 0; i < rhs; i++) {
                    if (i + 1 < rhs) {
                        EMIT(dup_top);
                    }
                    c_assign(comp, pns1->nodes[i], ASSIGN_STORE);
                }
                return;
            }
            default:
                break;
        }
    }

    // a, b = c, d and a, b, c = d, e, f: the values are pushed in order and
    // the stack is rotated so that the first value is on top, to be stored
    // first; no tuple is built.
    if (OX_PARSE_NODE_IS_STRUCT_KIND(pn_rhs, PN_testlist_star_expr) &&
        OX_PARSE_NODE_IS_STRUCT_KIND(pns->nodes[0], PN_testlist_star_expr)) {
        ox_parse_node_struct_t *pns0 = reinterpret_cast<ox_parse_node_struct_t *>(pns->nodes[0]);
        ox_parse_node_struct_t *pns1 = reinterpret_cast<ox_parse_node_struct_t *>(pn_rhs);
        size_t n = OX_PARSE_NODE_STRUCT_NUM_NODES(pns0);
        // Only equal lengths of 2 or 3 without starred parts qualify; the other cases build a
        // tuple and unpack it below.
        bool plain = (n == 2 || n == 3) && OX_PARSE_NODE_STRUCT_NUM_NODES(pns1) == n;
        for (size_t i = 0; plain && i < n; i++) {
            plain = !OX_PARSE_NODE_IS_STRUCT_KIND(pns0->nodes[i], PN_star_expr) &&
                    !OX_PARSE_NODE_IS_STRUCT_KIND(pns1->nodes[i], PN_star_expr);
        }
        if (plain) {
            for (size_t i = 0; i < n; i++) {
                compile_node(comp, pns1->nodes[i]);
            }
            // For three values d, e, f with f on top, rot_three gives f, d, e and rot_two then
            // gives f, e, d, so d is on top for the first target. Two values need the rot_two
            // alone. All values are evaluated before the first store, so "a, b = b, a" swaps
            // correctly.
            if (n == 3) {
                EMIT(rot_three);
            }
            EMIT(rot_two);
            for (size_t i = 0; i < n; i++) {
                c_assign(comp, pns0->nodes[i], ASSIGN_STORE);
            }
            return;
        }
    }
    compile_node(comp, pn_rhs);
    c_assign(comp, pns->nodes[0], ASSIGN_STORE);
}

// ---- Scope bodies ---------------------------------------------------------------------

// Compiles one scope in one pass; returns the emitter's verdict (false:
// the emit pass must run again).
static bool compile_scope(compiler_t *comp, scope_t *scope, pass_kind_t pass) {
    comp->pass = pass;
    comp->emit_common.pass = pass;
    comp->scope_cur = scope;
    // Everything that counts along the scope starts anew in each pass, so that the labels and
    // block levels of one pass agree with those of the next.
    comp->next_label = 0;
    comp->cur_except_level = 0;
    comp->break_label = INVALID_LABEL;
    comp->continue_label = INVALID_LABEL;
    comp->break_continue_except_level = 0;
    // ct_cur_child still holds the number of child functions counted by the stack-size pass of
    // this same scope, and it sizes the array that this pass and the emit pass use. That is why
    // compile_passes runs the passes of one scope back to back, and why the counter is reset only
    // after this step.
    if (pass == OX_PASS_CODE_SIZE) {
        size_t n = comp->emit_common.ct_cur_child;
        comp->emit_common.children = n == 0 ? nullptr : m_new0(ox_raw_code_t *, n);
    }
    comp->emit_common.ct_cur_child = 0;
    EMIT_ARG(start_pass, pass, scope);
    if (pass == OX_PASS_SCOPE) {
        scope->stack_size = 0;
        scope->exc_stack_size = 0;
    }

    if (OX_PARSE_NODE_IS_STRUCT_KIND(scope->pn, PN_eval_input)) {
        ox_assert(scope->kind == SCOPE_MODULE);
        // An eval input is a single expression whose value is returned. A module, below, drops the
        // values of its statements and returns None.
        compile_node(comp, reinterpret_cast<ox_parse_node_struct_t *>(scope->pn)->nodes[0]);
        EMIT(return_value);
    } else if (scope->kind == SCOPE_MODULE) {
        compile_node(comp, scope->pn);
        EMIT_ARG(load_const_tok, OX_TOKEN_KW_NONE);
        EMIT(return_value);
    } else if (scope->kind == SCOPE_FUNCTION) {
        ox_parse_node_struct_t *pns = reinterpret_cast<ox_parse_node_struct_t *>(scope->pn);
        if (pass == OX_PASS_SCOPE) {
            // The parameters enter the table before the body is compiled. They thus come first in
            // the slot order, and a repeated name can be told from a use in the body.
            compile_scope_params(comp, pns->nodes[1], true);
        }
        compile_node(comp, pns->nodes[3]);
        // Reached when the body runs off its end. It is emitted even after an explicit return.
        EMIT_ARG(load_const_tok, OX_TOKEN_KW_NONE);
        EMIT(return_value);
    } else if (scope->kind == SCOPE_LAMBDA) {
        ox_parse_node_struct_t *pns = reinterpret_cast<ox_parse_node_struct_t *>(scope->pn);
        EMIT_ARG(set_source_line, pns->source_line);
        if (pass == OX_PASS_SCOPE) {
            compile_scope_params(comp, pns->nodes[0], false);
        }
        compile_node(comp, pns->nodes[1]);
        // The flag is set while the body is compiled if the body contains a yield. The value of
        // the expression then has no use as a result, so it is dropped and the generator ends with
        // None.
        if (scope->scope_flags & OX_SCOPE_FLAG_GENERATOR) {
            EMIT(pop_top);
            EMIT_ARG(load_const_tok, OX_TOKEN_KW_NONE);
        }
        EMIT(return_value);
    } else if (scope->kind == SCOPE_CLASS) {
        ox_parse_node_struct_t *pns = reinterpret_cast<ox_parse_node_struct_t *>(scope->pn);
        if (pass == OX_PASS_SCOPE) {
            bool added;
            // __class__ is entered up front so that methods find it when they look outwards for
            // the name. If one does, scope_close_over_in_parents turns the entry into a cell, and
            // the end of the body tests for exactly that.
            id_info_t *id_info = scope_find_or_add_id(scope, OX_QSTR___class__, ID_INFO_KIND_LOCAL, &added);
            id_info->kind = ID_INFO_KIND_LOCAL;
        }
        // __module__ and __qualname__ are stored before the body's own statements run, so a class
        // body can assign other values to them.
        compile_load_id(comp, OX_QSTR___name__);
        compile_store_id(comp, OX_QSTR___module__);
        EMIT_ARG(load_const_str, OX_PARSE_NODE_LEAF_ARG(pns->nodes[0]));
        compile_store_id(comp, OX_QSTR___qualname__);
        compile_node(comp, pns->nodes[2]);
        // The body returns the __class__ cell when a method closed over it
        // (the class-building call fills it with the new class).
        id_info_t *id = scope_find(scope, OX_QSTR___class__);
        ox_assert(id != nullptr);
        if (id->kind == ID_INFO_KIND_LOCAL) {
            EMIT_ARG(load_const_tok, OX_TOKEN_KW_NONE);
        } else {
            EMIT_ARG(load_local, OX_QSTR___class__, id->local_num, OX_EMIT_IDOP_LOCAL_FAST);
        }
        EMIT(return_value);
    } else {
        // A comprehension: the node holds the element and the comp_for.
        ox_assert(scope_is_comprehension_like(scope->kind));
        ox_parse_node_struct_t *pns = reinterpret_cast<ox_parse_node_struct_t *>(scope->pn);
        ox_parse_node_struct_t *pns_comp_for = reinterpret_cast<ox_parse_node_struct_t *>(pns->nodes[1]);
        qstr qstr_arg = OX_QSTR_EMPTY;  // the iterable, a name no user variable can have
        if (pass == OX_PASS_SCOPE) {
            bool added;
            scope_find_or_add_id(scope, qstr_arg, ID_INFO_KIND_LOCAL, &added);
            // The enclosing scope passes the iterable in as the one positional argument. It is the
            // first name entered, so it takes the first slot after any free variables.
            scope->num_pos_args = 1;
        }
        EMIT_ARG(set_source_line, pns->source_line);
        if (scope->kind == SCOPE_LIST_COMP) {
            EMIT_ARG(build, 0, OX_EMIT_BUILD_LIST);
        } else if (scope->kind == SCOPE_DICT_COMP) {
            EMIT_ARG(build, 0, OX_EMIT_BUILD_MAP);
        } else if (scope->kind == SCOPE_SET_COMP) {
            EMIT_ARG(build, 0, OX_EMIT_BUILD_SET);
        }
        if (scope->kind == SCOPE_GEN_EXPR) {
            // The argument is already an iterator: a ready-made 4-slot
            // iterator buffer (null, iterator, null, null).
            static_assert(OX_OBJ_ITER_BUF_NSLOTS == 4);
            EMIT(load_null);
            compile_load_id(comp, qstr_arg);
            EMIT(load_null);
            EMIT(load_null);
        } else {
            compile_load_id(comp, qstr_arg);
            EMIT_ARG(get_iter, true);
        }
        compile_scope_comp_iter(comp, pns_comp_for, pns->nodes[0], 0);
        // The other kinds return the container that was built at the start and filled by the
        // loops, which is still on the stack. A generator expression has none and ends with None.
        if (scope->kind == SCOPE_GEN_EXPR) {
            EMIT_ARG(load_const_tok, OX_TOKEN_KW_NONE);
        }
        EMIT(return_value);
    }

    bool done = EMIT(end_pass);
    // Each opened block must have been closed again by the end of a scope. After an error the
    // compile functions return early, so then the level may be anything.
    ox_assert(comp->compile_error != OX_OBJ_NULL || comp->cur_except_level == 0);
    return done;
}

// ---- The driver -----------------------------------------------------------------------

// The module's qstr table (16-bit entries, padded to a word) followed by
// its object table, in one allocation.
static void build_constant_tables(compiler_t *comp, ox_module_context_t *context) {
    // The map goes from qstr to index, and the table needs the reverse. The map's slots are in
    // hash order, so the index comes from the stored value and not from the position in the loop.
    ox_map_t *map = &comp->emit_common.qstr_map;
    size_t n_qstr = map->used;
    size_t n_obj;
    ox_obj_t *objs;
    ox_obj_list_get(comp->emit_common.const_obj_list, &n_obj, &objs);
    // The size of the qstr part is rounded up to a multiple of the object size, so that the
    // objects behind it are aligned. Three qstrs take 6 bytes, which become 8 whether an object
    // has 4 or 8 bytes. The checked operations refuse sizes that would wrap around.
    size_t qstr_bytes = ox_checked_size_add(ox_checked_size_mul(n_qstr, sizeof(uint16_t)), sizeof(ox_obj_t) - 1) &
                        ~(sizeof(ox_obj_t) - 1);
    size_t total = ox_checked_size_add(qstr_bytes, ox_checked_size_mul(n_obj, sizeof(ox_obj_t)));
    uint8_t *mem = static_cast<uint8_t *>(m_malloc0(total == 0 ? 1 : total));
    uint16_t *qstr_table = reinterpret_cast<uint16_t *>(mem);
    for (size_t i = 0; i < map->alloc; i++) {
        if (!ox_map_slot_is_filled(map, i)) {
            continue;
        }
        size_t index = static_cast<size_t>(ox_obj_small_int_value(map->table[i].value));
        qstr q = ox_obj_qstr_value(map->table[i].key);
        ox_assert(index < n_qstr);
        // The table's entries are 16 bits wide.
        if (q > UINT16_MAX) {
            // Raised directly and not recorded, since the passes are over. The emitter, tree and
            // scopes are still held at this point and are released by compile_protected.
            ox_raise_msg(&ox_type_RuntimeError, OX_ERROR_TEXT("too many qstrs"));
        }
        qstr_table[index] = static_cast<uint16_t>(q);
    }
    // Read the list again: its items may have been reallocated meanwhile.
    ox_obj_list_get(comp->emit_common.const_obj_list, &n_obj, &objs);
    ox_obj_t *obj_table = reinterpret_cast<ox_obj_t *>(mem + qstr_bytes);
    for (size_t i = 0; i < n_obj; i++) {
        obj_table[i] = objs[i];
    }
    context->constants.qstr_table = qstr_table;
    context->constants.obj_table = obj_table;
}

// Releases the emitter, the tree and the scopes (the raw codes survive).
static void compile_release(compiler_t *comp, ox_parse_tree_t *parse_tree) {
    // Frees what the compilation owns and clears the pointers it keeps. Whatever the caller still
    // needs from the scopes, such as the raw code pointer or the name for a traceback, has to be
    // read before this call.
    if (comp->emit != nullptr) {
        ox_emit_bc_free(comp->emit);
        comp->emit = nullptr;
    }
    ox_parse_tree_clear(parse_tree);
    for (scope_t *s = comp->scope_head; s != nullptr;) {
        // The link is read before the scope is freed, because it lives inside that scope.
        scope_t *next = s->next;
        scope_free(s);
        s = next;
    }
    comp->scope_head = nullptr;
    comp->scope_tail = nullptr;
    if (comp->emit_common.qstr_map.table != nullptr) {
        ox_map_deinit(&comp->emit_common.qstr_map);
        ox_map_init(&comp->emit_common.qstr_map, 0);
    }
}

// Adds the traceback entry of a compile error: the source file, its line
// (or the line of the scope being compiled) and that scope's name.
static void compile_add_traceback(compiler_t *comp, ox_obj_t exc) {
    // The line is taken from the recorded error if it has one, else from the node of the current
    // scope, else it is 1. With no scope started yet, the entry carries the module's name.
    size_t line = comp->compile_error_line;
    qstr block = OX_QSTR_TEXT_MODULE;
    if (comp->scope_cur != nullptr) {
        block = comp->scope_cur->simple_name;
        if (line == 0 && OX_PARSE_NODE_IS_STRUCT(comp->scope_cur->pn)) {
            line = reinterpret_cast<ox_parse_node_struct_t *>(comp->scope_cur->pn)->source_line;
        }
    }
    ox_obj_exception_add_traceback(exc, comp->source_file, line == 0 ? 1 : line, block);
}

// All passes; on success the module's raw code and context go to *out.
static void compile_passes(compiler_t *comp, ox_parse_tree_t *parse_tree, ox_compiled_module_t *out) {
    ox_module_context_t *context = m_new0(ox_module_context_t, 1);
    context->module.base.type = &ox_type_module;
    // The compiled module is tied to the globals that are current now, so the caller has to switch
    // to the wanted dict before compiling.
    context->module.globals = OX_STATE_THREAD(dict_globals);

    ox_map_init(&comp->emit_common.qstr_map, 0);
    comp->emit_common.const_obj_list = ox_obj_new_list(0, nullptr);
    ox_emit_common_use_qstr(&comp->emit_common, comp->source_file);  // index 0

    scope_t *module_scope = scope_new_and_link(comp, SCOPE_MODULE, parse_tree->root, OX_EMIT_OPT_NONE);
    comp->emit = ox_emit_bc_new(&comp->emit_common);

    // Scope pass; compiling a definition appends its scope to the list.
    comp->max_num_labels = 0;
    // s->next is read after s has been compiled, so scopes appended during the walk are visited
    // too, and an enclosing scope comes before those inside it. The closure search depends on this
    // order: when a scope looks outwards, the bindings of the scopes around it are already known.
    for (scope_t *s = comp->scope_head; s != nullptr && comp->compile_error == OX_OBJ_NULL; s = s->next) {
        compile_scope(comp, s, OX_PASS_SCOPE);
        for (size_t i = 0; i < s->id_info_len; i++) {
            // Names that are still implicit globals after the whole scope has been seen are either
            // globals or variables of an enclosing function, and this is where that is decided.
            if (s->id_info[i].kind == ID_INFO_KIND_GLOBAL_IMPLICIT) {
                scope_check_to_close_over(s, &s->id_info[i]);
            }
        }
        // One emitter serves all scopes, so it gets the largest label count found in any of them.
        if (comp->next_label > comp->max_num_labels) {
            comp->max_num_labels = comp->next_label;
        }
    }

    // A loop of its own, after the scope pass of all scopes: an inner function visited late can
    // still turn a local of an outer one into a cell or add a free name to it, which would change
    // slots numbered too early.
    for (scope_t *s = comp->scope_head; s != nullptr && comp->compile_error == OX_OBJ_NULL; s = s->next) {
        scope_compute_things(comp, s);
    }

    if (comp->compile_error == OX_OBJ_NULL) {
        ox_emit_bc_set_max_num_labels(comp->emit, comp->max_num_labels);
        for (scope_t *s = comp->scope_head; s != nullptr && comp->compile_error == OX_OBJ_NULL; s = s->next) {
            compile_scope(comp, s, OX_PASS_STACK_SIZE);
            compile_scope(comp, s, OX_PASS_CODE_SIZE);
            // The emit pass repeats until the emitter accepts the result. The test of
            // compile_error also ends the loop when a scope is rejected, so an error can't keep it
            // going.
            while (!compile_scope(comp, s, OX_PASS_EMIT) && comp->compile_error == OX_OBJ_NULL) {
            }
        }
    }

    if (comp->compile_error != OX_OBJ_NULL) {
        // The traceback entry is made before the release, because it reads the scope that
        // scope_cur points to. compile_error keeps its value, and compile_protected compares
        // against it to see that this exception has been dealt with.
        ox_obj_t exc = comp->compile_error;
        compile_add_traceback(comp, exc);
        compile_release(comp, parse_tree);
        nlr_raise(exc);
    }

    // The tables are built from the qstr map, and raw_code is read from the module scope, both of
    // which go away in the release. *out is written only on success, after the steps that may
    // raise.
    build_constant_tables(comp, context);
    out->context = context;
    out->rc = module_scope->raw_code;
    compile_release(comp, parse_tree);
}

static void compile_protected(compiler_t *comp, ox_parse_tree_t *parse_tree, ox_compiled_module_t *out) {
    nlr_buf_t nlr;
    // The compiler state lives in the caller's frame, not in this one, so the changes made to it
    // after this point are still intact when an exception lands in the else branch.
    if (nlr_push(&nlr) == 0) {
        compile_passes(comp, parse_tree, out);
        nlr_pop();
    } else {
        // Anything raised while compiling (memory, the stack check, a
        // table limit) still releases the tree and the scopes. A compile
        // error has been released already and carries its entry.
        ox_obj_t exc = static_cast<ox_obj_t>(nlr.ret_val);
        // The comparison is by identity: the stored compile error was raised by compile_passes
        // after its own release. Any other exception came from deeper inside, and the tree and
        // scopes are still held.
        if (exc != comp->compile_error) {
            // A SyntaxError raised directly rather than recorded lacks the entry for the source
            // line, so it gets one here, before the release frees the scope that the entry
            // describes. Other exceptions are passed on as they are.
            if (ox_obj_is_exception_instance(exc) &&
                ox_obj_exception_match(exc, OX_OBJ_FROM_PTR(&ox_type_SyntaxError))) {
                compile_add_traceback(comp, exc);
            }
            compile_release(comp, parse_tree);
        }
        nlr_jump(exc);
    }
}

}  // namespace ox_compiler

void ox_compile_to_raw_code(ox_parse_tree_t *parse_tree, qstr source_file, bool is_repl, ox_compiled_module_t *out) {
    using namespace ox_compiler;
    // Zeroing the state gives null pointers for the scope list, the emitter and the stored error,
    // which compile_release and the error tests rely on if something fails early. The parse tree
    // is used up by this call, on success and on failure alike.
    compiler_t comp_state = {};
    compiler_t *comp = &comp_state;
    comp->is_repl = is_repl;
    comp->source_file = source_file;
    // The labels need an explicit value, as zero is a valid label number.
    comp->break_label = INVALID_LABEL;
    comp->continue_label = INVALID_LABEL;
    compile_protected(comp, parse_tree, out);
}

ox_obj_t ox_compile(ox_parse_tree_t *parse_tree, qstr source_file, bool is_repl) {
    ox_compiled_module_t cm;
    // Returns only on success, since errors leave it as an exception; cm is therefore filled in
    // when it is used below.
    ox_compile_to_raw_code(parse_tree, source_file, is_repl, &cm);
    // Wraps the module's raw code in a function object without defaults. The module body does not
    // run until the caller calls that function.
    return ox_make_function_from_proto_fun(cm.rc, cm.context, nullptr);
}
