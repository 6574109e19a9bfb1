// The compiler's expression half: operators, conditions, attribute and
// subscript chains, calls with their argument rules, displays,
// comprehensions, assignment targets, assignment expressions, yield and
// the async/await forms.
#include "py/compile_internal.h"
#include "py/runtime.h"

namespace ox_compiler {

// The operand of CALL_FUNCTION and friends holds the positional and the
// keyword counts in one byte each; UNPACK_EX likewise.
#define COMP_MAX_CALL_ARGS (255)
#define COMP_MAX_UNPACK_EX_SIDE (255)
// Starred call positions are bits of a small int (31 bits, sign included).
#define COMP_MAX_STAR_POSITION (30)

// Tells `[x for x in y]` from `[x, y]`. Both have two child nodes, so the kind of the second one
// must be tested as well as the count.
static bool testlist_comp_has_comp_for(ox_parse_node_struct_t *pns) {
    return OX_PARSE_NODE_STRUCT_NUM_NODES(pns) == 2 && OX_PARSE_NODE_IS_STRUCT_KIND(pns->nodes[1], PN_comp_for);
}

// ---- Conditions ---------------------------------------------------------------

void c_if_cond(compiler_t *comp, ox_parse_node_t pn, bool jump_if, size_t label) {
    // The function calls itself for nested conditions, so the depth of the source sets the depth
    // of the C stack, and the check must come before any further descent.
    ox_cstack_check();
    // A constant condition emits no test. When it is false and the caller wants a jump on false,
    // the jump is unconditional; when the caller wants a jump on true, nothing is emitted and
    // control falls through to the next instruction.
    if (ox_parse_node_is_const_false(pn)) {
        if (!jump_if) {
            EMIT_ARG(jump, label);
        }
        return;
    }
    if (ox_parse_node_is_const_true(pn)) {
        if (jump_if) {
            EMIT_ARG(jump, label);
        }
        return;
    }
    if (OX_PARSE_NODE_IS_STRUCT(pn)) {
        ox_parse_node_struct_t *pns = reinterpret_cast<ox_parse_node_struct_t *>(pn);
        size_t kind = OX_PARSE_NODE_STRUCT_KIND(pns);
        size_t n = OX_PARSE_NODE_STRUCT_NUM_NODES(pns);
        if (kind == PN_or_test || kind == PN_and_test) {
            // `or` jumping if true and `and` jumping if false jump on any
            // operand; the other two senses need a local label.
            bool direct = (kind == PN_or_test) == jump_if;
            // With `a or b` and jump_if true, the test (or == true) gives direct, so a jumps to
            // label when true and b does the same. If neither jumps, control falls through, which
            // is the false outcome.
            if (direct) {
                for (size_t i = 0; i < n; i++) {
                    c_if_cond(comp, pns->nodes[i], jump_if, label);
                }
            } else {
                // With `a and b` and jump_if true, a is compiled with the opposite sense: when
                // false it jumps to label2, past the test of b. The last operand alone can jump to
                // label. Placing label2 right after it makes the early exit the same as falling
                // through.
                size_t label2 = comp_next_label(comp);
                for (size_t i = 0; i + 1 < n; i++) {
                    c_if_cond(comp, pns->nodes[i], !jump_if, label2);
                }
                c_if_cond(comp, pns->nodes[n - 1], jump_if, label);
                EMIT_ARG(label_assign, label2);
            }
            return;
        }
        if (kind == PN_not_test_2) {
            // `not` costs no instruction in a condition: the wanted sense is flipped and the same
            // label is kept. `not not a` flips it twice and ends as a plain test of a.
            c_if_cond(comp, pns->nodes[0], !jump_if, label);
            return;
        }
    }
    // The remaining expressions are computed as a value, which the conditional jump pops on both
    // outcomes. The stack is therefore at the same depth at label and on the fall-through path,
    // and callers rely on that.
    compile_node(comp, pn);
    EMIT_ARG(pop_jump_if, jump_if, label);
}

// ---- Assignment targets -----------------------------------------------------------

// x.attr, x[i] and longer chains: everything but the last trailer, then
// the last one in the mode's form.
static void c_assign_atom_expr(compiler_t *comp, ox_parse_node_struct_t *pns, assign_kind_t assign_kind) {
    // An augmented assignment makes two calls here: the load leaves the object (and index) on the
    // stack, and the store reuses them. Compiling the base again for the store would evaluate it
    // twice, so that `f().x += 1` called f two times.
    if (assign_kind != ASSIGN_AUG_STORE) {
        compile_node(comp, pns->nodes[0]);
    }
    if (OX_PARSE_NODE_IS_STRUCT(pns->nodes[1])) {
        ox_parse_node_struct_t *pns1 = reinterpret_cast<ox_parse_node_struct_t *>(pns->nodes[1]);
        if (OX_PARSE_NODE_STRUCT_KIND(pns1) == PN_atom_expr_trailers) {
            size_t n1 = OX_PARSE_NODE_STRUCT_NUM_NODES(pns1);
            if (assign_kind != ASSIGN_AUG_STORE) {
                // Stops before the last trailer. For `a.b.c = v` this loads a and then .b, and
                // leaves .c for the store below.
                for (size_t i = 0; i + 1 < n1; i++) {
                    compile_node(comp, pns1->nodes[i]);
                }
            }
            // Done in the store half too, although nothing was compiled there, since the kind of
            // the last trailer decides which store is emitted.
            pns1 = reinterpret_cast<ox_parse_node_struct_t *>(pns1->nodes[n1 - 1]);
        }
        if (OX_PARSE_NODE_STRUCT_KIND(pns1) == PN_trailer_bracket) {
            if (assign_kind == ASSIGN_AUG_STORE) {
                // The stack holds (object, index, value) after the operation. Rotating the top
                // down to third place gives (value, object, index), the same order that a plain
                // store has when it reaches its subscr instruction.
                EMIT(rot_three);
                EMIT_ARG(subscr, OX_EMIT_SUBSCR_STORE);
            } else {
                compile_node(comp, pns1->nodes[0]);
                if (assign_kind == ASSIGN_AUG_LOAD) {
                    // Keeps a copy of (object, index) under the loaded value for the later store,
                    // which expects to find both.
                    EMIT(dup_top_two);
                    EMIT_ARG(subscr, OX_EMIT_SUBSCR_LOAD);
                } else {
                    EMIT_ARG(subscr, OX_EMIT_SUBSCR_STORE);
                }
            }
            return;
        }
        if (OX_PARSE_NODE_STRUCT_KIND(pns1) == PN_trailer_period) {
            qstr attr = OX_PARSE_NODE_LEAF_ARG(pns1->nodes[0]);
            if (assign_kind == ASSIGN_AUG_LOAD) {
                // The attribute load consumes one reference to the object, and the copy below it
                // stays for the matching store.
                EMIT(dup_top);
                EMIT_ARG(attr, attr, OX_EMIT_ATTR_LOAD);
            } else {
                if (assign_kind == ASSIGN_AUG_STORE) {
                    // Turns (object, value) into (value, object), the order a plain attribute
                    // store has, where the value was pushed before the object.
                    EMIT(rot_two);
                }
                EMIT_ARG(attr, attr, OX_EMIT_ATTR_STORE);
            }
            return;
        }
    }
    // Reached when the last trailer is neither a subscript nor an attribute, as in `f() = 1`.
    compile_syntax_error(comp, reinterpret_cast<ox_parse_node_t>(pns), OX_ERROR_TEXT("can't assign to expression"));
}

// Unpacking into n targets, at most one of them starred.
static void c_assign_tuple(compiler_t *comp, size_t n, ox_parse_node_t *nodes) {
    // The value n is no valid index, so it stands for "no starred target". The test for a second
    // star and the choice of unpack instruction both depend on this.
    size_t star_index = n;
    for (size_t i = 0; i < n; i++) {
        if (OX_PARSE_NODE_IS_STRUCT_KIND(nodes[i], PN_star_expr)) {
            if (star_index != n) {
                compile_syntax_error(comp, nodes[i], OX_ERROR_TEXT("multiple *x in assignment"));
                return;
            }
            star_index = i;
        }
    }
    if (star_index == n) {
        EMIT_ARG(unpack_sequence, n);
    } else {
        // The counts before and after the star share one operand, a byte each.
        if (star_index > COMP_MAX_UNPACK_EX_SIDE || n - star_index - 1 > COMP_MAX_UNPACK_EX_SIDE) {
            compile_syntax_error(comp, nodes[star_index],
                                 OX_ERROR_TEXT("too many expressions in star-unpacking assignment"));
            return;
        }
        // For `a, *b, c` n is 3 and star_index is 1, so the operand is 1 before and 3 - 1 - 1 = 1
        // after the star.
        EMIT_ARG(unpack_ex, star_index, n - star_index - 1);
    }
    // Targets are stored from left to right, which relies on the unpack instruction leaving the
    // leftmost item on top of the stack. Reversing this loop would hand the items to the wrong
    // targets.
    for (size_t i = 0; i < n; i++) {
        if (i == star_index) {
            // The starred node itself is not a target, so its child is assigned instead. Passing
            // the star node on would end in the syntax error of c_assign.
            c_assign(comp, reinterpret_cast<ox_parse_node_struct_t *>(nodes[i])->nodes[0], ASSIGN_STORE);
        } else {
            c_assign(comp, nodes[i], ASSIGN_STORE);
        }
    }
}

// Emits the code for one target, picked by the shape of its node. A plain store takes the value on
// top of the stack; the two augmented modes work as a pair around the operation. Tuples and lists
// come back here through c_assign_tuple for each of their elements, so nested targets such as `(a,
// b), c` need no extra code.
void c_assign(compiler_t *comp, ox_parse_node_t pn, assign_kind_t assign_kind) {
    ox_cstack_check();
    if (OX_PARSE_NODE_IS_ID(pn)) {
        qstr arg = OX_PARSE_NODE_LEAF_ARG(pn);
        // A name leaves nothing on the stack for the second half of an augmented assignment, so
        // its store is the same as a plain one.
        if (assign_kind == ASSIGN_AUG_LOAD) {
            compile_load_id(comp, arg);
        } else {
            compile_store_id(comp, arg);
        }
        return;
    }
    if (OX_PARSE_NODE_IS_STRUCT(pn)) {
        ox_parse_node_struct_t *pns = reinterpret_cast<ox_parse_node_struct_t *>(pn);
        switch (OX_PARSE_NODE_STRUCT_KIND(pns)) {
            case PN_atom_expr_normal:
                c_assign_atom_expr(comp, pns, assign_kind);
                return;
            case PN_testlist_star_expr:
            case PN_exprlist:
                // `a, b += 1` has no meaning: leaving the switch in either augmented mode leads to
                // the syntax error at the end. The bracketed forms below apply the same rule.
                if (assign_kind != ASSIGN_STORE) {
                    break;
                }
                c_assign_tuple(comp, OX_PARSE_NODE_STRUCT_NUM_NODES(pns), pns->nodes);
                return;
            case PN_atom_paren:
            case PN_atom_bracket: {
                if (assign_kind != ASSIGN_STORE) {
                    break;
                }
                bool is_bracket = OX_PARSE_NODE_STRUCT_KIND(pns) == PN_atom_bracket;
                ox_parse_node_t pn0 = pns->nodes[0];
                if (OX_PARSE_NODE_IS_NULL(pn0)) {
                    if (!is_bracket) {
                        break;  // () is not a target
                    }
                    // `[] = x` still emits an unpack of zero items, so that x is consumed and
                    // checked at run time. The null node pointer is not read, since the loops over
                    // the targets run zero times.
                    c_assign_tuple(comp, 0, nullptr);
                    return;
                }
                if (OX_PARSE_NODE_IS_STRUCT_KIND(pn0, PN_testlist_comp)) {
                    ox_parse_node_struct_t *pns0 = reinterpret_cast<ox_parse_node_struct_t *>(pn0);
                    // `[x for x in y] = z` has the outer shape of a list target, but its second
                    // node is a for clause rather than a target, so it must be turned away before
                    // the nodes are unpacked.
                    if (testlist_comp_has_comp_for(pns0)) {
                        break;
                    }
                    c_assign_tuple(comp, OX_PARSE_NODE_STRUCT_NUM_NODES(pns0), pns0->nodes);
                    return;
                }
                if (is_bracket) {
                    c_assign_tuple(comp, 1, pns->nodes);  // [a]
                    return;
                }
                break;
            }
            default:
                break;
        }
    }
    compile_syntax_error(comp, pn, OX_ERROR_TEXT("can't assign to expression"));
}

// ---- Simple expressions ---------------------------------------------------------------

void compile_const_object(compiler_t *comp, ox_parse_node_struct_t *pns) {
    // The node's first slot holds an object pointer, not a child node, so it has to be loaded as a
    // constant and must not be passed to compile_node.
    EMIT_ARG(load_const_obj, reinterpret_cast<ox_obj_t>(pns->nodes[0]));
}

// Builds one tuple from an optional leading node and an optional list of nodes. Both may be
// missing, in which case total stays 0 and an empty tuple is built. Items are pushed in source
// order, and total must equal the number pushed because the build instruction takes that many off
// the stack.
static void c_tuple(compiler_t *comp, ox_parse_node_t pn, ox_parse_node_struct_t *pns_list) {
    size_t total = 0;
    if (!OX_PARSE_NODE_IS_NULL(pn)) {
        compile_node(comp, pn);
        total += 1;
    }
    if (pns_list != nullptr) {
        size_t n = OX_PARSE_NODE_STRUCT_NUM_NODES(pns_list);
        for (size_t i = 0; i < n; i++) {
            compile_node(comp, pns_list->nodes[i]);
        }
        total += n;
    }
    EMIT_ARG(build, total, OX_EMIT_BUILD_TUPLE);
}

void compile_generic_tuple(compiler_t *comp, ox_parse_node_struct_t *pns) { c_tuple(comp, OX_PARSE_NODE_NULL, pns); }

// (name := value), also as a call argument.
static void compile_namedexpr_helper(compiler_t *comp, ox_parse_node_t pn_name, ox_parse_node_t pn_expr) {
    if (!OX_PARSE_NODE_IS_ID(pn_name)) {
        compile_syntax_error(comp, pn_name, OX_ERROR_TEXT("can't assign to expression"));
        return;
    }
    compile_node(comp, pn_expr);
    // One copy is used up by the store at the end, and the other remains as the value of the whole
    // expression.
    EMIT(dup_top);
    qstr target = OX_PARSE_NODE_LEAF_ARG(pn_name);

    // Inside a comprehension the name binds in the enclosing scope.
    scope_t *scope = comp->scope_cur;
    // The binding is settled in the scope pass alone, because the later passes choose their load
    // and store instructions from the kind recorded there.
    if (comp->pass == OX_PASS_SCOPE && scope_is_comprehension_like(scope->kind)) {
        // Asks for the name in the parent as one that is being modified, so that the parent has an
        // entry for it before the comprehension's own entry is linked to it.
        id_info_t *id_info_parent = get_id_for_modification(comp, scope->parent, target);
        bool added;
        if (id_info_parent->kind == ID_INFO_KIND_GLOBAL_EXPLICIT) {
            // When the parent has declared the name global, the comprehension must use the global
            // as well. A nonlocal declaration would look for a local variable that the parent does
            // not have.
            scope_find_or_add_id(scope, target, ID_INFO_KIND_GLOBAL_EXPLICIT, &added);
        } else {
            id_info_t *id_info = scope_find_or_add_id(scope, target, ID_INFO_KIND_UNDECIDED, &added);
            // An earlier read of the name in the comprehension meant the
            // same binding; let the declaration below decide its kind.
            if (id_info->kind == ID_INFO_KIND_GLOBAL_IMPLICIT) {
                id_info->kind = ID_INFO_KIND_UNDECIDED;
            }
            // For `[y := x for x in z]` at module level y becomes a global of the comprehension,
            // since module names are not closure variables. Inside a function the same y is
            // declared nonlocal, so the store reaches the function's variable.
            if (scope->parent->kind == SCOPE_MODULE) {
                compile_declare_global(comp, pn_name, id_info);
            } else {
                compile_declare_nonlocal(comp, pn_name, id_info);
            }
        }
    }
    // Must follow the block above, as the kind recorded for the name decides whether this store
    // goes to a local, a closure variable or a global.
    compile_store_id(comp, target);
}

void compile_namedexpr(compiler_t *comp, ox_parse_node_struct_t *pns) {
    compile_namedexpr_helper(comp, pns->nodes[0], pns->nodes[1]);
}

void compile_test_if_expr(compiler_t *comp, ox_parse_node_struct_t *pns) {
    // value, test_if_else(condition, else value)
    ox_parse_node_struct_t *pns_else = reinterpret_cast<ox_parse_node_struct_t *>(pns->nodes[1]);
    size_t l_fail = comp_next_label(comp);
    size_t l_end = comp_next_label(comp);
    // The condition is compiled first although the value is the first child, so that just one of
    // the two values is evaluated at run time.
    c_if_cond(comp, pns_else->nodes[0], false, l_fail);
    compile_node(comp, pns->nodes[0]);
    EMIT_ARG(jump, l_end);
    EMIT_ARG(label_assign, l_fail);
    EMIT_ARG(adjust_stack_size, -1);  // the value above is not on this path
    compile_node(comp, pns_else->nodes[1]);
    EMIT_ARG(label_assign, l_end);
}

// Yields the deciding operand itself, not a bool. In `a or b` a true a jumps to the end and stays
// as the result; a false a is popped and b is evaluated in its place. The last operand needs no
// test, because it is the result whenever it is reached, so each path arrives at l_end with one
// value.
void compile_or_and_test(compiler_t *comp, ox_parse_node_struct_t *pns) {
    bool cond = OX_PARSE_NODE_STRUCT_KIND(pns) == PN_or_test;
    size_t l_end = comp_next_label(comp);
    size_t n = OX_PARSE_NODE_STRUCT_NUM_NODES(pns);
    for (size_t i = 0; i < n; i++) {
        compile_node(comp, pns->nodes[i]);
        if (i + 1 < n) {
            EMIT_ARG(jump_if_or_pop, cond, l_end);
        }
    }
    EMIT_ARG(label_assign, l_end);
}

void compile_not_test_2(compiler_t *comp, ox_parse_node_struct_t *pns) {
    compile_node(comp, pns->nodes[0]);
    EMIT_ARG(unary_op, OX_UNARY_OP_NOT);
}

// The comparison operator of a comp_op child.
static ox_binary_op_t comparison_op(ox_parse_node_t pn_op) {
    if (OX_PARSE_NODE_IS_TOKEN(pn_op)) {
        size_t tok = OX_PARSE_NODE_LEAF_ARG(pn_op);
        // `in` is tested before the arithmetic below, which is meant for the symbolic operators
        // alone.
        if (tok == OX_TOKEN_KW_IN) {
            return OX_BINARY_OP_IN;
        }
        // Maps by offset: the token two places after OX_TOKEN_OP_LESS gives the operator two
        // places after OX_BINARY_OP_LESS. The two enums must therefore list the comparison
        // operators in the same order.
        return static_cast<ox_binary_op_t>(OX_BINARY_OP_LESS + (tok - OX_TOKEN_OP_LESS));
    }
    ox_parse_node_struct_t *pns = reinterpret_cast<ox_parse_node_struct_t *>(pn_op);
    if (OX_PARSE_NODE_STRUCT_KIND(pns) == PN_comp_op_not_in) {
        return OX_BINARY_OP_NOT_IN;
    }
    ox_assert(OX_PARSE_NODE_STRUCT_KIND(pns) == PN_comp_op_is);
    // `is` and `is not` share one node kind, and the child slot is filled when the `not` is
    // present.
    return OX_PARSE_NODE_IS_NULL(pns->nodes[0]) ? OX_BINARY_OP_IS : OX_BINARY_OP_IS_NOT;
}

void compile_comparison(compiler_t *comp, ox_parse_node_struct_t *pns) {
    // operand, operator, operand, ...: every middle operand is evaluated once
    size_t num_nodes = OX_PARSE_NODE_STRUCT_NUM_NODES(pns);
    compile_node(comp, pns->nodes[0]);
    // `a < b` has three nodes and needs no saved operand. `a < b < c` has five and needs a copy of
    // b as well as a shared exit for a false result.
    bool multi = num_nodes > 3;
    size_t l_fail = multi ? comp_next_label(comp) : 0;
    for (size_t i = 1; i + 1 < num_nodes; i += 2) {
        compile_node(comp, pns->nodes[i + 1]);
        // With five nodes i takes the values 1 and 3: 1 + 2 is below 5, so b is kept for another
        // comparison, while 3 + 2 reaches 5 and marks the final one.
        bool last = i + 2 >= num_nodes;
        if (!last) {
            // For `a < b < c` the stack goes from (a, b) to (a, b, b) and then (b, a, b). The
            // comparison consumes the upper two and leaves (b, result). If the result is true it
            // is popped, and c is pushed onto the saved b.
            EMIT(dup_top);
            EMIT(rot_three);
        }
        EMIT_ARG(binary_op, comparison_op(pns->nodes[i]));
        if (!last) {
            EMIT_ARG(jump_if_or_pop, false, l_fail);
        }
    }
    if (multi) {
        size_t l_end = comp_next_label(comp);
        // A chain that reached its last comparison has just the result on the stack, so it must
        // skip the cleanup that follows.
        EMIT_ARG(jump, l_end);
        EMIT_ARG(label_assign, l_fail);
        EMIT_ARG(adjust_stack_size, 1);  // the saved operand and the false result
        // Brings the saved operand above the false result so that it can be dropped. Both paths
        // then reach l_end with a single value.
        EMIT(rot_two);
        EMIT(pop_top);
        EMIT_ARG(label_assign, l_end);
    }
}

// Starred nodes in assignment targets are unwrapped by c_assign_tuple, and calls have their own
// starred argument kind, so a star that gets here stands where a plain value is needed.
void compile_star_expr(compiler_t *comp, ox_parse_node_struct_t *pns) {
    compile_syntax_error(comp, reinterpret_cast<ox_parse_node_t>(pns), OX_ERROR_TEXT("*x must be assignment target"));
}

void compile_binary_op(compiler_t *comp, ox_parse_node_struct_t *pns) {
    // expr, xor_expr, and_expr: operands only
    static_assert(PN_xor_expr == PN_expr + 1 && PN_and_expr == PN_expr + 2);
    // Relies on the operator enum following the node kinds: PN_and_expr is two past PN_expr and so
    // gives the operator two past OX_BINARY_OP_OR. The assertion guards the node side of this
    // mapping, not the operator side.
    ox_binary_op_t op = static_cast<ox_binary_op_t>(OX_BINARY_OP_OR + (OX_PARSE_NODE_STRUCT_KIND(pns) - PN_expr));
    size_t n = OX_PARSE_NODE_STRUCT_NUM_NODES(pns);
    compile_node(comp, pns->nodes[0]);
    for (size_t i = 1; i < n; i++) {
        compile_node(comp, pns->nodes[i]);
        EMIT_ARG(binary_op, op);
    }
}

void compile_term(compiler_t *comp, ox_parse_node_struct_t *pns) {
    // shift_expr, arith_expr, term: operands and operator tokens alternate
    size_t n = OX_PARSE_NODE_STRUCT_NUM_NODES(pns);
    compile_node(comp, pns->nodes[0]);
    // `a - b + c` has five nodes. The first round pushes b and subtracts, and the second pushes c
    // and adds, which gives the left-to-right grouping (a - b) + c.
    for (size_t i = 1; i + 1 < n; i += 2) {
        compile_node(comp, pns->nodes[i + 1]);
        size_t tok = OX_PARSE_NODE_LEAF_ARG(pns->nodes[i]);
        // The operator is found by its distance from the `<<` token, so reordering either the
        // tokens or the binary operators would silently select a different operation here.
        EMIT_ARG(binary_op, static_cast<ox_binary_op_t>(OX_BINARY_OP_LSHIFT + (tok - OX_TOKEN_OP_DBL_LESS)));
    }
}

void compile_factor_2(compiler_t *comp, ox_parse_node_struct_t *pns) {
    // operator token, operand
    compile_node(comp, pns->nodes[1]);
    size_t tok = OX_PARSE_NODE_LEAF_ARG(pns->nodes[0]);
    ox_unary_op_t op;
    // `~` is handled apart from plus and minus, and the assertion catches a new unary token that
    // has no mapping yet.
    if (tok == OX_TOKEN_OP_TILDE) {
        op = OX_UNARY_OP_INVERT;
    } else {
        ox_assert(tok == OX_TOKEN_OP_PLUS || tok == OX_TOKEN_OP_MINUS);
        op = tok == OX_TOKEN_OP_PLUS ? OX_UNARY_OP_POSITIVE : OX_UNARY_OP_NEGATIVE;
    }
    EMIT_ARG(unary_op, op);
}

void compile_power(compiler_t *comp, ox_parse_node_struct_t *pns) {
    compile_node(comp, pns->nodes[0]);
    compile_node(comp, pns->nodes[1]);
    EMIT_ARG(binary_op, OX_BINARY_OP_POWER);
}

// ---- Generators and coroutines ------------------------------------------------------------

static void compile_yield_from(compiler_t *comp) {
    // Replaces the object on top by its iterator. The None pushed next is the first value sent
    // into it, as a fresh generator accepts no other value.
    EMIT_ARG(get_iter, false);
    EMIT_ARG(load_const_tok, OX_TOKEN_KW_NONE);
    EMIT_ARG(yield, OX_EMIT_YIELD_FROM);
}

// Awaits method `method` of the object on the top of the stack.
static void compile_await_method(compiler_t *comp, qstr method) {
    EMIT_ARG(load_method, method, false);
    EMIT_ARG(call_method, 0, 0, 0);
    compile_yield_from(comp);
}

static void compile_atom_expr_await_helper(compiler_t *comp) {
    // Takes the object left by the awaited expression and uses what `__await__` returns as the
    // iterator directly, with no get_iter step in between. The None is again the first value sent.
    EMIT_ARG(load_method, OX_QSTR___await__, false);
    EMIT_ARG(call_method, 0, 0, 0);
    EMIT_ARG(load_const_tok, OX_TOKEN_KW_NONE);
    EMIT_ARG(yield, OX_EMIT_YIELD_FROM);
}

// Module and class bodies are refused, and so are comprehensions. A generator expression still
// yields its elements, because compile_scope_comp_iter emits that instruction itself without
// asking here.
static bool scope_takes_yield(scope_t *scope) {
    return scope->kind == SCOPE_FUNCTION || scope->kind == SCOPE_LAMBDA;
}

void compile_yield_expr(compiler_t *comp, ox_parse_node_struct_t *pns) {
    if (!scope_takes_yield(comp->scope_cur)) {
        compile_syntax_error(comp, reinterpret_cast<ox_parse_node_t>(pns), OX_ERROR_TEXT("'yield' outside function"));
        return;
    }
    ox_parse_node_t arg = pns->nodes[0];
    if (OX_PARSE_NODE_IS_STRUCT_KIND(arg, PN_yield_arg_from)) {
        // Python forbids `yield from` in an async function, while a plain `yield` is accepted
        // there and goes on to the code below.
        if (comp->scope_cur->scope_flags & OX_SCOPE_FLAG_ASYNC) {
            compile_syntax_error(comp, arg, OX_ERROR_TEXT("'yield from' inside async function"));
            return;
        }
        compile_node(comp, reinterpret_cast<ox_parse_node_struct_t *>(arg)->nodes[0]);
        compile_yield_from(comp);
        return;
    }
    if (OX_PARSE_NODE_IS_NULL(arg)) {
        // A bare `yield` hands out None, so the yield instruction finds a value on the stack in
        // either case.
        EMIT_ARG(load_const_tok, OX_TOKEN_KW_NONE);
    } else {
        compile_node(comp, arg);
    }
    EMIT_ARG(yield, OX_EMIT_YIELD_VALUE);
}

// async for: the async iterator stays on the stack for the whole loop.
void compile_async_for_stmt(compiler_t *comp, ox_parse_node_struct_t *pns) {
    // for_stmt: target, iterable, body, else body or null
    size_t l_else = comp_next_label(comp);       // E
    size_t l_handler = comp_next_label(comp);    // H
    size_t l_body = comp_next_label(comp);       // A
    size_t l_reraise = comp_next_label(comp);    // N
    size_t break_label = comp_next_label(comp);
    size_t continue_label = comp_next_label(comp);

    // The iterable is evaluated once, before the loop labels are placed. The result of `__aiter__`
    // takes its slot on the stack and stays below everything the loop pushes.
    compile_node(comp, pns->nodes[1]);
    EMIT_ARG(load_method, OX_QSTR___aiter__, false);
    EMIT_ARG(call_method, 0, 0, 0);

    // The targets of the enclosing loop are saved in locals, so loops can nest to any depth
    // without a separate stack of labels.
    uint16_t old_break = comp->break_label;
    uint16_t old_continue = comp->continue_label;
    uint16_t old_level = comp->break_continue_except_level;
    comp->break_label = static_cast<uint16_t>(break_label);
    comp->continue_label = static_cast<uint16_t>(continue_label);
    comp->break_continue_except_level = comp->cur_except_level;

    // `continue` and the end of the body both come back to this point, which asks the same
    // iterator for its next item.
    EMIT_ARG(label_assign, continue_label);
    compile_increase_except_level(comp, l_handler, OX_EMIT_SETUP_BLOCK_EXCEPT);
    // The method call uses up one reference to the iterator. Without the copy there would be
    // nothing left to ask on the next round.
    EMIT(dup_top);
    compile_await_method(comp, OX_QSTR___anext__);
    c_assign(comp, pns->nodes[0], ASSIGN_STORE);
    // Closes the exception block before the body starts, so a StopAsyncIteration raised by the
    // body itself is not mistaken for the end of the loop.
    EMIT_ARG(pop_except_jump, l_body);

    EMIT_ARG(label_assign, l_handler);
    EMIT(start_except_handler);
    // The match consumes its operands, so the copy is what gets tested and the exception itself
    // remains, to be dropped on a match or passed on otherwise.
    EMIT(dup_top);
    EMIT_ARG(load_global, OX_QSTR_StopAsyncIteration, OX_EMIT_IDOP_GLOBAL_GLOBAL);
    EMIT_ARG(binary_op, OX_BINARY_OP_EXCEPTION_MATCH);
    EMIT_ARG(pop_jump_if, false, l_reraise);
    EMIT(pop_top);
    // Exhaustion is the normal end of the loop, so it leads to the else part. A `break` goes to
    // break_label, which lies after that part.
    EMIT_ARG(pop_except_jump, l_else);
    EMIT_ARG(label_assign, l_reraise);
    EMIT_ARG(adjust_stack_size, 1);  // the exception is still on the stack here
    compile_decrease_except_level(comp);
    EMIT(end_except_handler);

    EMIT_ARG(label_assign, l_body);
    compile_node(comp, pns->nodes[2]);
    // The body is placed after the handler and is entered through l_body alone, so it needs this
    // jump to start the next round.
    EMIT_ARG(jump, continue_label);

    // The outer targets come back before the else part is compiled, since a `break` or `continue`
    // written there belongs to the enclosing loop.
    comp->break_label = old_break;
    comp->continue_label = old_continue;
    comp->break_continue_except_level = old_level;

    EMIT_ARG(label_assign, l_else);
    compile_node(comp, pns->nodes[3]);
    EMIT_ARG(label_assign, break_label);
    EMIT(pop_top);  // the async iterator
}

// async with, item by item from the outside in; each item uses four
// labels: F (finally), F+1 (exit without exception), F+2 (return or jump
// passing through), F+3 (end).
void compile_async_with_stmt(compiler_t *comp, ox_parse_node_struct_t *pns) {
    ox_parse_node_t *nodes;
    size_t n = ox_parse_node_extract_list(&pns->nodes[0], PN_with_stmt_list, &nodes);
    // Taking all the labels in one go makes them consecutive, so the labels of an item can be
    // computed rather than stored. With two items, item 0 uses l_first to l_first + 3 and item 1
    // uses l_first + 4 to l_first + 7. Both loops below depend on this numbering.
    size_t l_first = comp->next_label;
    for (size_t i = 0; i < 4 * n; i++) {
        comp_next_label(comp);
    }
    // An error recorded by now ends the work before the computed label numbers are used.
    if (comp->compile_error != OX_OBJ_NULL) {
        return;
    }
    for (size_t i = 0; i < n; i++) {
        size_t f = l_first + 4 * i;
        ox_parse_node_t pn_target = OX_PARSE_NODE_NULL;
        ox_parse_node_t pn_expr = nodes[i];
        // An item with `as` is a node of its own holding the expression and target. Without `as`
        // the list element is the expression itself and the target stays null.
        if (OX_PARSE_NODE_IS_STRUCT_KIND(nodes[i], PN_with_item)) {
            ox_parse_node_struct_t *pns_item = reinterpret_cast<ox_parse_node_struct_t *>(nodes[i]);
            pn_expr = pns_item->nodes[0];
            pn_target = pns_item->nodes[1];
        }
        compile_node(comp, pn_expr);
        // One reference is used for `__aenter__`, and the other waits on the stack for the
        // matching `__aexit__`.
        EMIT(dup_top);
        compile_await_method(comp, OX_QSTR___aenter__);
        if (OX_PARSE_NODE_IS_NULL(pn_target)) {
            // The entered value has no target, but it still has to go, as the code after the body
            // expects the manager at this place.
            EMIT(pop_top);
        } else {
            c_assign(comp, pn_target, ASSIGN_STORE);
        }
        // Stack: (..., manager)
        compile_increase_except_level(comp, f, OX_EMIT_SETUP_BLOCK_FINALLY);
        // The reserve is taken back by the -3 at the start of the exit loop, once for each item,
        // so the two amounts must change together.
        EMIT_ARG(adjust_stack_size, 3);  // room for the state of an unwinding jump
    }
    compile_node(comp, pns->nodes[1]);
    // Managers are left in the reverse order of entry, the innermost first. The decrement inside
    // the test lets the unsigned index run from n - 1 down to 0 without wrapping: with n = 2 it is
    // 1, then 0.
    for (size_t i = n; i-- > 0;) {
        size_t f = l_first + 4 * i;
        EMIT_ARG(adjust_stack_size, -3);
        // Normal exit: (..., None, manager), on to F+1. At F an exception
        // (..., manager, exc) or a pending transfer (..., manager, X, INT).
        EMIT_ARG(async_with_setup_finally, f + 1, f, f + 2);
        // An exception: __aexit__(type(exc), exc, None); a true result
        // swallows it.
        EMIT(dup_top);
        // From (manager, exc, exc) this gives (exc, manager, exc), and the next swap gives (exc,
        // exc, manager). The manager is then on top for the method lookup, with one exception
        // below as an argument and one kept in case it must go on.
        EMIT(rot_three);
        EMIT(rot_two);
        EMIT_ARG(load_method, OX_QSTR___aexit__, false);
        // The lookup left (exc, exc, method, manager). Two rotations of the upper three lift the
        // second exception over the method pair, giving (exc, method, manager, exc).
        EMIT(rot_three);
        EMIT(rot_three);
        EMIT(dup_top);
        EMIT_ARG(attr, OX_QSTR___class__, OX_EMIT_ATTR_LOAD);
        // The type was made from the copy on top, so it has to change places with the exception to
        // become the first argument.
        EMIT(rot_two);
        EMIT_ARG(load_const_tok, OX_TOKEN_KW_NONE);
        // Stack: (..., exc, __aexit__, manager, type(exc), exc, None)
        EMIT_ARG(call_method, 3, 0, 0);
        compile_yield_from(comp);
        // A false result from `__aexit__` leaves the original exception on the stack at F+3, where
        // it is still pending.
        EMIT_ARG(pop_jump_if, false, f + 3);
        // The exception was swallowed, so it is dropped and None takes its slot. The stack depth
        // at F+3 is then the same as on the path that keeps the exception.
        EMIT(pop_top);
        EMIT_ARG(load_const_tok, OX_TOKEN_KW_NONE);
        EMIT_ARG(jump, f + 3);
        // A pending transfer arrives with (..., manager, X, INT): two more
        // slots than the path above left.
        EMIT_ARG(adjust_stack_size, 2);
        EMIT_ARG(label_assign, f + 2);
        // Only a pending transfer belongs here, its marker a small int.
        // An exception that the test above let through (the program
        // rebound BaseException) would take this path with one slot less
        // on the stack: 0 < X raises TypeError for it instead.
        EMIT(dup_top);
        // Sets up the comparison with the marker on the right: (INT, 0) is swapped to (0, INT).
        // The result is discarded, as the comparison is made just for the error it may raise.
        EMIT_ARG(load_const_small_int, 0);
        EMIT(rot_two);
        EMIT_ARG(binary_op, OX_BINARY_OP_LESS);
        EMIT(pop_top);
        // Two rotations turn (manager, X, INT) into (X, INT, manager), so the code at F+1 finds
        // the manager on top whichever way it was reached.
        EMIT(rot_three);
        EMIT(rot_three);
        EMIT_ARG(label_assign, f + 1);
        // (..., [X, INT | None], manager): __aexit__(None, None, None)
        EMIT_ARG(load_method, OX_QSTR___aexit__, false);
        EMIT_ARG(load_const_tok, OX_TOKEN_KW_NONE);
        EMIT(dup_top);
        EMIT(dup_top);
        EMIT_ARG(call_method, 3, 0, 0);
        compile_yield_from(comp);
        // With no exception in flight there is nothing to swallow, so the result of `__aexit__` is
        // ignored.
        EMIT(pop_top);
        // The normal exit leaves (..., None), one slot less than a transfer.
        EMIT_ARG(adjust_stack_size, -1);
        // The ways out meet here with the manager gone: an exception, None, or the pair X and INT
        // is on top of the stack.
        EMIT_ARG(label_assign, f + 3);
        compile_decrease_except_level(comp);
    }
}

// ---- Calls ---------------------------------------------------------------------------

static void compile_comprehension(compiler_t *comp, ox_parse_node_struct_t *pns, scope_kind_t kind);

// A positional or starred argument may not follow a ** argument or a
// keyword argument; false (with the error recorded) when it does.
static bool args_in_order(compiler_t *comp, ox_parse_node_t arg, unsigned star_flags, size_t n_keyword,
                          ox_rom_error_text_t after_dbl_star, ox_rom_error_text_t after_keyword) {
    // Tested first because a ** argument is counted among the keywords too. For `f(**k, 1)` both
    // conditions hold, and this order reports the more exact message.
    if (star_flags & OX_EMIT_STAR_FLAG_DOUBLE) {
        compile_syntax_error(comp, arg, after_dbl_star);
        return false;
    }
    if (n_keyword > 0) {
        compile_syntax_error(comp, arg, after_keyword);
        return false;
    }
    return true;
}

// Expects the callable, or the pair left by load_method, on the stack already, followed by
// n_positional_extra arguments that the caller has pushed. It compiles the arguments in source
// order, counts them and ends with the call. is_method_call must match how the callee was loaded,
// as the two call instructions expect different things below the arguments.
void compile_trailer_paren_helper(compiler_t *comp, ox_parse_node_t pn_arglist, bool is_method_call,
                                  size_t n_positional_extra) {
    ox_parse_node_t *args;
    size_t n_args = ox_parse_node_extract_list(&pn_arglist, PN_arglist, &args);
    size_t n_positional = n_positional_extra;
    size_t n_keyword = 0;
    unsigned star_flags = 0;
    ox_uint_t star_args = 0;
    for (size_t i = 0; i < n_args; i++) {
        ox_parse_node_t arg = args[i];
        // A leaf such as a name or a small number gets a kind that equals no real node kind, so it
        // falls through to the branch for plain values.
        size_t kind = OX_PARSE_NODE_IS_STRUCT(arg)
                          ? OX_PARSE_NODE_STRUCT_KIND(reinterpret_cast<ox_parse_node_struct_t *>(arg))
                          : static_cast<size_t>(PN_maximum_number_of);
        // For a leaf this pointer does not refer to a node. It may be followed only after kind has
        // shown that the argument is a struct.
        ox_parse_node_struct_t *pns_arg = reinterpret_cast<ox_parse_node_struct_t *>(arg);
        bool positional;
        if (kind == PN_arglist_star) {
            if (!args_in_order(comp, arg, star_flags, n_keyword, OX_ERROR_TEXT("* arg after **"),
                               OX_ERROR_TEXT("* arg after kwarg"))) {
                return;
            }
            // The limit applies to starred arguments only. Position 29 is the last one accepted,
            // so with the bits 0 to 29 set the mask still fits a positive 31-bit small int.
            if (n_positional >= COMP_MAX_STAR_POSITION) {
                compile_syntax_error(comp, arg, OX_ERROR_TEXT("too many args"));
                return;
            }
            star_flags |= OX_EMIT_STAR_FLAG_SINGLE;
            // The bit is the argument's position among the positional ones. In `f(a, *b)`
            // n_positional is 1 when the star is met, so the mask becomes 2. The iterable counts
            // as one positional slot, however many items it holds.
            star_args |= ox_uint_t{1} << n_positional;
            compile_node(comp, pns_arg->nodes[0]);
            positional = true;
        } else if (kind == PN_arglist_dbl_star) {
            // No order check is needed here, since ** may follow arguments of every other form,
            // including another **.
            star_flags |= OX_EMIT_STAR_FLAG_DOUBLE;
            EMIT(load_null);  // a mapping travels as the pair (null, mapping)
            compile_node(comp, pns_arg->nodes[0]);
            // The pair fills two slots just as a name and its value do, so it can be counted as
            // one keyword argument.
            n_keyword += 1;
            positional = false;
        } else if (kind == PN_argument && !OX_PARSE_NODE_IS_STRUCT_KIND(pns_arg->nodes[1], PN_comp_for) &&
                   !OX_PARSE_NODE_IS_STRUCT_KIND(pns_arg->nodes[1], PN_argument_3)) {
            // name=value
            if (!OX_PARSE_NODE_IS_ID(pns_arg->nodes[0])) {
                compile_syntax_error(comp, arg, OX_ERROR_TEXT("LHS of keyword arg must be an id"));
                return;
            }
            // A keyword travels as two stack slots, the name first and then the value, and
            // n_keyword counts such pairs rather than slots.
            EMIT_ARG(load_const_str, OX_PARSE_NODE_LEAF_ARG(pns_arg->nodes[0]));
            compile_node(comp, pns_arg->nodes[1]);
            n_keyword += 1;
            positional = false;
        } else {
            // A plain value, a generator expression or name := value.
            if (!args_in_order(comp, arg, star_flags, n_keyword, OX_ERROR_TEXT("positional arg after **"),
                               OX_ERROR_TEXT("positional arg after keyword arg"))) {
                return;
            }
            // `f(x for x in y)` has the element and the for clause as its two children, the same
            // shape as a parenthesised generator, so the node can be handed over unchanged.
            if (kind == PN_argument && OX_PARSE_NODE_IS_STRUCT_KIND(pns_arg->nodes[1], PN_comp_for)) {
                compile_comprehension(comp, pns_arg, SCOPE_GEN_EXPR);
            } else if (kind == PN_argument) {
                compile_namedexpr_helper(comp, pns_arg->nodes[0],
                                         reinterpret_cast<ox_parse_node_struct_t *>(pns_arg->nodes[1])->nodes[0]);
            } else {
                compile_node(comp, arg);
            }
            positional = true;
        }
        if (positional) {
            n_positional += 1;
        }
        // Both counts travel in one byte each of the call's operand.
        if (n_positional > COMP_MAX_CALL_ARGS || n_keyword > COMP_MAX_CALL_ARGS) {
            compile_syntax_error(comp, arg, OX_ERROR_TEXT("too many args"));
            return;
        }
        // Stops at the first error, so no further arguments are compiled and no call is emitted
        // for a half-built argument list.
        if (comp->compile_error != OX_OBJ_NULL) {
            return;
        }
    }
    // The mask goes on top of the arguments whenever either star form is used. `f(**k)` has no
    // starred positions and pushes 0, because the call expects the slot as soon as star_flags is
    // set.
    if (star_flags != 0) {
        EMIT_ARG(load_const_small_int, static_cast<ox_int_t>(star_args));
    }
    if (is_method_call) {
        EMIT_ARG(call_method, n_positional, n_keyword, star_flags);
    } else {
        EMIT_ARG(call_function, n_positional, n_keyword, star_flags);
    }
}

void compile_trailer_paren(compiler_t *comp, ox_parse_node_struct_t *pns) {
    compile_trailer_paren_helper(comp, pns->nodes[0], false, 0);
}

void compile_trailer_bracket(compiler_t *comp, ox_parse_node_struct_t *pns) {
    compile_node(comp, pns->nodes[0]);
    EMIT_ARG(subscr, OX_EMIT_SUBSCR_LOAD);
}

void compile_trailer_period(compiler_t *comp, ox_parse_node_struct_t *pns) {
    EMIT_ARG(attr, OX_PARSE_NODE_LEAF_ARG(pns->nodes[0]), OX_EMIT_ATTR_LOAD);
}

// ---- Displays ----------------------------------------------------------------------------

// A brace display whose items are all key: value (no comprehension): the
// only argument for which OrderedDict({...}) keeps the literal's order.
static bool brace_is_dict_display(ox_parse_node_struct_t *pns_brace) {
    ox_parse_node_t pn = pns_brace->nodes[0];
    // `{}` and `{a: 1}` have no item list to look at: the first has a null child and the second a
    // lone item node.
    if (OX_PARSE_NODE_IS_NULL(pn) || OX_PARSE_NODE_IS_STRUCT_KIND(pn, PN_dictorsetmaker_item)) {
        return true;
    }
    if (!OX_PARSE_NODE_IS_STRUCT_KIND(pn, PN_dictorsetmaker)) {
        return false;
    }
    ox_parse_node_struct_t *pns = reinterpret_cast<ox_parse_node_struct_t *>(pn);
    // Testing the first item is enough to choose the path. A later item that is not key: value is
    // reported when compile_atom_brace_helper goes through the list.
    return OX_PARSE_NODE_IS_STRUCT_KIND(pns->nodes[0], PN_dictorsetmaker_item) &&
           OX_PARSE_NODE_IS_STRUCT_KIND(pns->nodes[1], PN_dictorsetmaker_list);
}

// A brace display; with create_map false a dict display stores into the
// map already on the stack.
static void compile_atom_brace_helper(compiler_t *comp, ox_parse_node_struct_t *pns, bool create_map) {
    ox_parse_node_t pn = pns->nodes[0];
    if (OX_PARSE_NODE_IS_NULL(pn)) {
        if (create_map) {
            // Without create_map there is nothing to emit for `{}`, as the empty map on the stack
            // is already the result.
            EMIT_ARG(build, 0, OX_EMIT_BUILD_MAP);
        }
        return;
    }
    if (OX_PARSE_NODE_IS_STRUCT_KIND(pn, PN_dictorsetmaker_item)) {
        if (create_map) {
            EMIT_ARG(build, 1, OX_EMIT_BUILD_MAP);
        }
        compile_node(comp, pn);
        // Consumes the key and value and leaves the map on top, ready for the next item or as the
        // result.
        EMIT(store_map);
        return;
    }
    if (!OX_PARSE_NODE_IS_STRUCT_KIND(pn, PN_dictorsetmaker)) {
        compile_node(comp, pn);  // a set of one
        EMIT_ARG(build, 1, OX_EMIT_BUILD_SET);
        return;
    }
    // dictorsetmaker: first item, then the rest (dictorsetmaker_list) or a comp_for
    ox_parse_node_struct_t *pns_dsm = reinterpret_cast<ox_parse_node_struct_t *>(pn);
    ox_parse_node_struct_t *pns1 = reinterpret_cast<ox_parse_node_struct_t *>(pns_dsm->nodes[1]);
    bool first_is_item = OX_PARSE_NODE_IS_STRUCT_KIND(pns_dsm->nodes[0], PN_dictorsetmaker_item);
    // A comprehension makes its own collection, so create_map has no effect here. The caller that
    // passes false has ruled this form out with brace_is_dict_display.
    if (OX_PARSE_NODE_STRUCT_KIND(pns1) == PN_comp_for) {
        compile_comprehension(comp, pns_dsm, first_is_item ? SCOPE_DICT_COMP : SCOPE_SET_COMP);
        return;
    }
    ox_assert(OX_PARSE_NODE_STRUCT_KIND(pns1) == PN_dictorsetmaker_list);
    ox_parse_node_t *nodes;
    size_t n = ox_parse_node_extract_list(&pns1->nodes[0], PN_dictorsetmaker_list2, &nodes);
    if (first_is_item) {
        if (create_map) {
            // The count tells how many items will follow: `{a: 1, b: 2, c: 3}` has n = 2 after the
            // first item and asks for 3. A map is created before its items, unlike a set, whose
            // values are pushed first and gathered at the end.
            EMIT_ARG(build, 1 + n, OX_EMIT_BUILD_MAP);
        }
        compile_node(comp, pns_dsm->nodes[0]);
        EMIT(store_map);
    } else {
        compile_node(comp, pns_dsm->nodes[0]);
    }
    for (size_t i = 0; i < n; i++) {
        bool is_key_value = OX_PARSE_NODE_IS_STRUCT_KIND(nodes[i], PN_dictorsetmaker_item);
        // The first item decided between dict and set, and a display that mixes the two forms is
        // refused in either direction.
        if (first_is_item && !is_key_value) {
            compile_syntax_error(comp, pn, OX_ERROR_TEXT("expecting key:value for dict"));
            return;
        }
        if (!first_is_item && is_key_value) {
            compile_syntax_error(comp, pn, OX_ERROR_TEXT("expecting just a value for set"));
            return;
        }
        compile_node(comp, nodes[i]);
        if (first_is_item) {
            EMIT(store_map);
        }
    }
    if (!first_is_item) {
        EMIT_ARG(build, 1 + n, OX_EMIT_BUILD_SET);
    }
}

void compile_atom_brace(compiler_t *comp, ox_parse_node_struct_t *pns) { compile_atom_brace_helper(comp, pns, true); }

// Pushes the two halves of an item without storing them. store_map finds the key on top with the
// value below it, so the order here is part of the layout that instruction expects.
void compile_dictorsetmaker_item(compiler_t *comp, ox_parse_node_struct_t *pns) {
    // key, value: the value is evaluated first
    compile_node(comp, pns->nodes[1]);
    compile_node(comp, pns->nodes[0]);
}

void compile_atom_paren(compiler_t *comp, ox_parse_node_struct_t *pns) {
    // Empty parentheses have a null child, which must be caught before the child is read as a
    // node.
    if (OX_PARSE_NODE_IS_NULL(pns->nodes[0])) {
        c_tuple(comp, OX_PARSE_NODE_NULL, nullptr);  // ()
        return;
    }
    ox_parse_node_struct_t *pns0 = reinterpret_cast<ox_parse_node_struct_t *>(pns->nodes[0]);
    ox_assert(OX_PARSE_NODE_STRUCT_KIND(pns0) == PN_testlist_comp);
    if (testlist_comp_has_comp_for(pns0)) {
        compile_comprehension(comp, pns0, SCOPE_GEN_EXPR);
    } else {
        compile_generic_tuple(comp, pns0);
    }
}

void compile_atom_bracket(compiler_t *comp, ox_parse_node_struct_t *pns) {
    ox_parse_node_t pn = pns->nodes[0];
    if (OX_PARSE_NODE_IS_NULL(pn)) {
        EMIT_ARG(build, 0, OX_EMIT_BUILD_LIST);
    } else if (OX_PARSE_NODE_IS_STRUCT_KIND(pn, PN_testlist_comp)) {
        ox_parse_node_struct_t *pns0 = reinterpret_cast<ox_parse_node_struct_t *>(pn);
        if (testlist_comp_has_comp_for(pns0)) {
            compile_comprehension(comp, pns0, SCOPE_LIST_COMP);
        } else {
            size_t n = OX_PARSE_NODE_STRUCT_NUM_NODES(pns0);
            for (size_t i = 0; i < n; i++) {
                compile_node(comp, pns0->nodes[i]);
            }
            EMIT_ARG(build, n, OX_EMIT_BUILD_LIST);
        }
    } else {
        // A single element has no list node around it, so it is compiled directly and counted as
        // 1.
        compile_node(comp, pn);
        EMIT_ARG(build, 1, OX_EMIT_BUILD_LIST);
    }
}

// Builds the slice from start and stop on the stack and an optional step.
static void build_slice_with_step(compiler_t *comp, ox_parse_node_t pn_step) {
    // `x[a:b:]` has no step and gives the same two-part slice as `x[a:b]`.
    if (OX_PARSE_NODE_IS_NULL(pn_step)) {
        EMIT_ARG(build, 2, OX_EMIT_BUILD_SLICE);
    } else {
        compile_node(comp, pn_step);
        EMIT_ARG(build, 3, OX_EMIT_BUILD_SLICE);
    }
}

void compile_subscript(compiler_t *comp, ox_parse_node_struct_t *pns) {
    // subscript_2: start, subscript_3; subscript_3: the part after the colon
    if (OX_PARSE_NODE_STRUCT_KIND(pns) == PN_subscript_2) {
        compile_node(comp, pns->nodes[0]);
        // From here on both forms are handled alike: the start is on the stack and pns is the part
        // after the colon. For `x[:b]` the start was not written, so None takes its place.
        pns = reinterpret_cast<ox_parse_node_struct_t *>(pns->nodes[1]);
    } else {
        EMIT_ARG(load_const_tok, OX_TOKEN_KW_NONE);
    }
    ox_assert(OX_PARSE_NODE_STRUCT_KIND(pns) == PN_subscript_3);
    ox_parse_node_t pn = pns->nodes[0];
    if (OX_PARSE_NODE_IS_NULL(pn)) {
        EMIT_ARG(load_const_tok, OX_TOKEN_KW_NONE);  // x[a:]
        EMIT_ARG(build, 2, OX_EMIT_BUILD_SLICE);
        return;
    }
    if (OX_PARSE_NODE_IS_STRUCT_KIND(pn, PN_subscript_3c)) {
        // x[a::c] (c may be absent)
        EMIT_ARG(load_const_tok, OX_TOKEN_KW_NONE);
        ox_parse_node_t pn_step = reinterpret_cast<ox_parse_node_struct_t *>(pn)->nodes[0];
        build_slice_with_step(comp, pn_step);
        return;
    }
    if (OX_PARSE_NODE_IS_STRUCT_KIND(pn, PN_subscript_3d)) {
        // x[a:b:c]: stop, sliceop(step or null)
        ox_parse_node_struct_t *pns3d = reinterpret_cast<ox_parse_node_struct_t *>(pn);
        compile_node(comp, pns3d->nodes[0]);
        // The step node is present whenever the second colon is, but its child may be null, so the
        // null test is left to build_slice_with_step.
        ox_parse_node_t pn_step = reinterpret_cast<ox_parse_node_struct_t *>(pns3d->nodes[1])->nodes[0];
        build_slice_with_step(comp, pn_step);
        return;
    }
    compile_node(comp, pn);  // x[a:b]
    EMIT_ARG(build, 2, OX_EMIT_BUILD_SLICE);
}

// ---- Atoms with trailers ---------------------------------------------------------------------

void compile_atom_expr_normal(compiler_t *comp, ox_parse_node_struct_t *pns) {
    // atom, trailers (one trailer, or an atom_expr_trailers node, or null)
    compile_node(comp, pns->nodes[0]);
    if (OX_PARSE_NODE_IS_NULL(pns->nodes[1])) {
        return;
    }
    size_t num_trail = 1;
    // A single trailer is treated as an array of one by pointing at the slot that holds it. For
    // several trailers the pointer moves to the child array, and the rest of the function need not
    // tell the two cases apart.
    ox_parse_node_struct_t **pns_trail = reinterpret_cast<ox_parse_node_struct_t **>(&pns->nodes[1]);
    if (OX_PARSE_NODE_STRUCT_KIND(pns_trail[0]) == PN_atom_expr_trailers) {
        num_trail = OX_PARSE_NODE_STRUCT_NUM_NODES(pns_trail[0]);
        pns_trail = reinterpret_cast<ox_parse_node_struct_t **>(&pns_trail[0]->nodes[0]);
    }
    size_t i = 0;
    bool head_is_id = OX_PARSE_NODE_IS_ID(pns->nodes[0]);
    // A head that is not a name gets the null qstr, which matches neither of the two special names
    // below.
    qstr head = head_is_id ? OX_PARSE_NODE_LEAF_ARG(pns->nodes[0]) : OX_QSTR_NULL;
    bool first_is_call = OX_PARSE_NODE_STRUCT_KIND(pns_trail[0]) == PN_trailer_paren;

    if (comp->scope_cur->kind == SCOPE_FUNCTION && head == OX_QSTR_super && first_is_call &&
        OX_PARSE_NODE_IS_NULL(pns_trail[0]->nodes[0])) {
        // super() in a function: super(__class__, <first parameter>)
        compile_load_id(comp, OX_QSTR___class__);
        // `super` itself is already on the stack from compiling the head, and the class and first
        // parameter are pushed after it to serve as its arguments. The search takes the first
        // entry flagged as a parameter, whatever its name.
        scope_t *scope = comp->scope_cur;
        bool found = false;
        for (size_t k = 0; k < scope->id_info_len; k++) {
            if (scope->id_info[k].flags & ID_FLAG_IS_PARAM) {
                compile_load_id(comp, scope->id_info[k].qst);
                found = true;
                break;
            }
        }
        // A function without parameters has no object to bind, so the call cannot be completed and
        // is reported as a syntax error.
        if (!found) {
            compile_syntax_error(comp, reinterpret_cast<ox_parse_node_t>(pns_trail[0]),
                                 OX_ERROR_TEXT("super() can't find self"));
            return;
        }
        if (num_trail >= 3 && OX_PARSE_NODE_STRUCT_KIND(pns_trail[1]) == PN_trailer_period &&
            OX_PARSE_NODE_STRUCT_KIND(pns_trail[2]) == PN_trailer_paren) {
            // `super().m(...)` looks up the method straight from the three values on the stack, so
            // no super object is called into being. i becomes 3 because `()`, `.m` and `(...)`
            // have been dealt with.
            EMIT_ARG(load_method, OX_PARSE_NODE_LEAF_ARG(pns_trail[1]->nodes[0]), true);
            compile_trailer_paren_helper(comp, pns_trail[2]->nodes[0], true, 0);
            i = 3;
        } else {
            // For a bare `super()` or one followed by a plain attribute, an ordinary call with the
            // two pushed arguments is made, and the loop goes on from the second trailer.
            EMIT_ARG(call_function, 2, 0, 0);
            i = 1;
        }
    } else if (head == OX_QSTR_OrderedDict && first_is_call &&
               OX_PARSE_NODE_IS_STRUCT_KIND(pns_trail[0]->nodes[0], PN_atom_brace) &&
               brace_is_dict_display(reinterpret_cast<ox_parse_node_struct_t *>(pns_trail[0]->nodes[0]))) {
        // OrderedDict({k: v, ...}): an empty OrderedDict filled in the
        // literal's order.
        EMIT_ARG(call_function, 0, 0, 0);
        // Passing false makes the items go into the new OrderedDict below them. They are stored
        // one at a time in source order, which a plain dict built first and then copied need not
        // keep.
        compile_atom_brace_helper(comp, reinterpret_cast<ox_parse_node_struct_t *>(pns_trail[0]->nodes[0]), false);
        i = 1;
    }

    // Starts after whatever the special cases used up and stops at the first recorded error.
    for (; i < num_trail && comp->compile_error == OX_OBJ_NULL; i++) {
        if (i + 1 < num_trail && OX_PARSE_NODE_STRUCT_KIND(pns_trail[i]) == PN_trailer_period &&
            OX_PARSE_NODE_STRUCT_KIND(pns_trail[i + 1]) == PN_trailer_paren) {
            // x.f(...): a method call, no bound method is made
            EMIT_ARG(load_method, OX_PARSE_NODE_LEAF_ARG(pns_trail[i]->nodes[0]), false);
            compile_trailer_paren_helper(comp, pns_trail[i + 1]->nodes[0], true, 0);
            // Skips the call trailer that was just compiled; the loop's own increment skips the
            // attribute. In `a.b.c()` .b is loaded as an attribute because .c follows it, and .c
            // and () are then taken together.
            i += 1;
        } else {
            compile_node(comp, reinterpret_cast<ox_parse_node_t>(pns_trail[i]));
        }
    }
}

void compile_atom_expr_await(compiler_t *comp, ox_parse_node_struct_t *pns) {
    // Await is compiled to a yield, so it is bound to the same scopes as `yield`.
    if (!scope_takes_yield(comp->scope_cur)) {
        compile_syntax_error(comp, reinterpret_cast<ox_parse_node_t>(pns), OX_ERROR_TEXT("'await' outside function"));
        return;
    }
    // atom, trailers: the same shape as atom_expr_normal
    compile_atom_expr_normal(comp, pns);
    compile_atom_expr_await_helper(comp);
}

// ---- Comprehensions ------------------------------------------------------------------

// Caller side: the function (or closure) of the comprehension's scope,
// called with the outermost iterable, evaluated here.
static void compile_comprehension(compiler_t *comp, ox_parse_node_struct_t *pns, scope_kind_t kind) {
    // pns: element, comp_for(target, iterable, next clause or null, scope slot)
    ox_parse_node_struct_t *pns_comp_for = reinterpret_cast<ox_parse_node_struct_t *>(pns->nodes[1]);
    // The first pass creates the scope and keeps its pointer in the spare fourth slot of the for
    // node. Later passes read it back from there, so they must run on the same tree, after this
    // one.
    if (comp->pass == OX_PASS_SCOPE) {
        scope_t *s = scope_new_and_link(comp, kind, reinterpret_cast<ox_parse_node_t>(pns),
                                        comp->scope_cur->emit_options);
        pns_comp_for->nodes[3] = reinterpret_cast<ox_parse_node_t>(s);
    }
    scope_t *this_scope = reinterpret_cast<scope_t *>(pns_comp_for->nodes[3]);
    // The function goes on the stack before the iterable, since the call expects its argument
    // above the callee.
    close_over_variables_etc(comp, this_scope, 0, 0);
    compile_node(comp, pns_comp_for->nodes[1]);
    if (kind == SCOPE_GEN_EXPR) {
        // A generator expression receives an iterator instead of the iterable, so an object that
        // cannot be iterated fails where the expression is written and not at the first item.
        EMIT_ARG(get_iter, false);
    }
    EMIT_ARG(call_function, 1, 0, 0);
}

// Inside the comprehension's scope: one `for` clause with its `if`s, and
// the nested clauses; the element at the innermost level.
void compile_scope_comp_iter(compiler_t *comp, ox_parse_node_struct_t *pns_comp_for, ox_parse_node_t pn_inner_expr,
                             size_t for_depth) {
    ox_cstack_check();
    size_t l_top = comp_next_label(comp);
    size_t l_end = comp_next_label(comp);
    // The iterator of this loop must be on the stack before the label is reached: the caller sets
    // it up for the outermost clause, and the get_iter below does so for a nested one.
    EMIT_ARG(label_assign, l_top);
    EMIT_ARG(for_iter, l_end);
    c_assign(comp, pns_comp_for->nodes[0], ASSIGN_STORE);
    ox_parse_node_t pn_iter = pns_comp_for->nodes[2];
    // Walks through the conditions of this clause in a loop and leaves it at the element or at a
    // nested `for`, which takes over the rest of the chain.
    for (;;) {
        if (OX_PARSE_NODE_IS_NULL(pn_iter)) {
            compile_node(comp, pn_inner_expr);
            // A generator hands the element out and drops the value sent back in. The other kinds
            // add it to their collection, found at a depth that grows with the nesting: 5 for a
            // single loop and 9 inside a second one.
            if (comp->scope_cur->kind == SCOPE_GEN_EXPR) {
                EMIT_ARG(yield, OX_EMIT_YIELD_VALUE);
                EMIT(pop_top);
            } else {
                // Each enclosing loop holds a 4-slot iterator above the
                // collection, and the element is on top.
                EMIT_ARG(store_comp, comp->scope_cur->kind, 4 * for_depth + 5);
            }
            break;
        }
        ox_parse_node_struct_t *pns_iter = reinterpret_cast<ox_parse_node_struct_t *>(pn_iter);
        // A failed condition jumps to the top of the nearest loop to fetch its next item. In `x
        // for a in p if c for b in q` a false c moves on to the next a without evaluating q.
        if (OX_PARSE_NODE_STRUCT_KIND(pns_iter) == PN_comp_if) {
            // comp_if: condition, next clause or null
            c_if_cond(comp, pns_iter->nodes[0], false, l_top);
            pn_iter = pns_iter->nodes[1];
            continue;
        }
        ox_assert(OX_PARSE_NODE_STRUCT_KIND(pns_iter) == PN_comp_for);
        compile_node(comp, pns_iter->nodes[1]);
        // The flag asks for the iterator form that lives in stack slots, four per loop, which is
        // what the depth passed to store_comp counts on.
        EMIT_ARG(get_iter, true);
        compile_scope_comp_iter(comp, pns_iter, pn_inner_expr, for_depth + 1);
        break;
    }
    // Runs after the element or after a finished inner loop, so the outer loop takes its next item
    // in both cases.
    EMIT_ARG(jump, l_top);
    EMIT_ARG(label_assign, l_end);
    EMIT(for_iter_end);
}

}  // namespace ox_compiler
