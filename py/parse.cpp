// The parser: the grammar tables built from py/grammar.h, the table-driven
// parse loop (an explicit rule stack and result stack instead of
// recursion), the simplifications made while nodes are built (collapsing,
// constant folding, const() names, module constants, constant tuples), the
// chunks that hold the structured nodes, and the node services.
#include "py/parse.h"

#include <cstring>

#include "py/lexer.h"
#include "py/map.h"
#include "py/moderrno.h"
#include "py/nlr.h"
#include "py/objexcept.h"
#include "py/objint.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/parsenum.h"
#include "py/runtime.h"

// ---- Grammar tables ------------------------------------------------------

// Action byte: kind in bits 4-5, argument count (and/or) or list form
// (list) in bits 0-3, and the two and-rule flags.
#define RULE_ACT_ARG_MASK (0x0f)
#define RULE_ACT_KIND_MASK (0x30)
#define RULE_ACT_ALLOW_IDENT (0x40)
#define RULE_ACT_ADD_BLANK (0x80)
#define RULE_ACT_OR (0x10)
#define RULE_ACT_AND (0x20)
#define RULE_ACT_LIST (0x30)

// List forms.
#define RULE_LIST_FORM_LIST (1)
#define RULE_LIST_FORM_ONE_OR_MORE (2)
#define RULE_LIST_FORM_LIST_WITH_END (3)

// Argument: kind in bits 12-15, token kind or rule id in bits 0-11.
#define RULE_ARG_KIND_MASK (0xf000)
#define RULE_ARG_ARG_MASK (0x0fff)
#define RULE_ARG_TOK (0x1000)
#define RULE_ARG_RULE (0x2000)
#define RULE_ARG_OPT_RULE (0x3000)

// Rules from this id on keep their first argument's index minus 256 in the
// one-byte offset table.
#define FIRST_RULE_WITH_OFFSET_ABOVE_255 (100)

// The notation of py/grammar.h.
#define RULE_AND(n) (RULE_ACT_AND | (n))
#define RULE_AND_IDENT(n) (RULE_ACT_AND | RULE_ACT_ALLOW_IDENT | (n))
#define RULE_AND_BLANK(n) (RULE_ACT_AND | RULE_ACT_ADD_BLANK | (n))
#define RULE_OR(n) (RULE_ACT_OR | (n))
#define RULE_LIST (RULE_ACT_LIST | RULE_LIST_FORM_LIST)
#define RULE_ONE_OR_MORE (RULE_ACT_LIST | RULE_LIST_FORM_ONE_OR_MORE)
#define RULE_LIST_WITH_END (RULE_ACT_LIST | RULE_LIST_FORM_LIST_WITH_END)
#define tok(t) (RULE_ARG_TOK | OX_TOKEN_##t)
#define rule(r) (RULE_ARG_RULE | PN_##r)
#define opt_rule(r) (RULE_ARG_OPT_RULE | PN_##r)

template <typename... T>
static constexpr uint8_t count_rule_args(T...) {
    return sizeof...(T);
}

static constexpr uint8_t rule_act_table[] = {
#define DEF_RULE(name, kind, ...) kind,
#define DEF_RULE_NC(name, kind, ...) kind,
#define DEF_RULE_CONST_OBJECT() 0,
#include "py/grammar.h"
#undef DEF_RULE
#undef DEF_RULE_NC
#undef DEF_RULE_CONST_OBJECT
};

static constexpr uint16_t rule_arg_combined_table[] = {
#define DEF_RULE(name, kind, ...) __VA_ARGS__,
#define DEF_RULE_NC(name, kind, ...) __VA_ARGS__,
#define DEF_RULE_CONST_OBJECT()
#include "py/grammar.h"
#undef DEF_RULE
#undef DEF_RULE_NC
#undef DEF_RULE_CONST_OBJECT
};

// Argument counts, used only to build and check the tables.
static constexpr uint8_t rule_arg_count_table[] = {
#define DEF_RULE(name, kind, ...) count_rule_args(__VA_ARGS__),
#define DEF_RULE_NC(name, kind, ...) count_rule_args(__VA_ARGS__),
#define DEF_RULE_CONST_OBJECT() 0,
#include "py/grammar.h"
#undef DEF_RULE
#undef DEF_RULE_NC
#undef DEF_RULE_CONST_OBJECT
};

#undef RULE_AND
#undef RULE_AND_IDENT
#undef RULE_AND_BLANK
#undef RULE_OR
#undef RULE_LIST
#undef RULE_ONE_OR_MORE
#undef RULE_LIST_WITH_END
#undef tok
#undef rule
#undef opt_rule

static_assert(sizeof(rule_act_table) == PN_maximum_number_of, "one action byte per rule");
static_assert(sizeof(rule_arg_count_table) == PN_maximum_number_of, "one count per rule");

struct rule_arg_offset_table_t {
    uint8_t offset[PN_maximum_number_of];
};

static constexpr rule_arg_offset_table_t make_rule_arg_offset_table() {
    rule_arg_offset_table_t t{};
    size_t off = 0;
    for (size_t id = 0; id < PN_maximum_number_of; id++) {
        t.offset[id] = static_cast<uint8_t>(id >= FIRST_RULE_WITH_OFFSET_ABOVE_255 ? off - 256 : off);
        off += rule_arg_count_table[id];
    }
    return t;
}

static constexpr rule_arg_offset_table_t rule_arg_offset_table = make_rule_arg_offset_table();

static constexpr size_t rule_arg_offset(size_t id) {
    return rule_arg_offset_table.offset[id] | (id >= FIRST_RULE_WITH_OFFSET_ABOVE_255 ? 0x100 : 0);
}

// Checks everything the parse loop relies on: counts match the kinds, the
// offsets decode to where each rule's arguments really start, arguments
// name real tokens and rules, and only and-rules have optional arguments
// and the two flags.
static constexpr bool grammar_tables_are_consistent() {
    size_t off = 0;
    for (size_t id = 0; id < PN_maximum_number_of; id++) {
        const uint8_t act = rule_act_table[id];
        const size_t count = rule_arg_count_table[id];
        if (rule_arg_offset(id) != off) {
            return false;
        }
        if (id == PN_const_object) {
            if (act != 0 || count != 0) {
                return false;
            }
            continue;
        }
        const size_t kind = act & RULE_ACT_KIND_MASK;
        const size_t n = act & RULE_ACT_ARG_MASK;
        if (kind == RULE_ACT_OR || kind == RULE_ACT_AND) {
            if (n == 0 || n != count) {
                return false;
            }
        } else if (kind == RULE_ACT_LIST) {
            if (n == RULE_LIST_FORM_ONE_OR_MORE ? count != 1
                                                : !((n == RULE_LIST_FORM_LIST || n == RULE_LIST_FORM_LIST_WITH_END) &&
                                                    count == 2)) {
                return false;
            }
        } else {
            return false;
        }
        if (kind != RULE_ACT_AND && (act & (RULE_ACT_ALLOW_IDENT | RULE_ACT_ADD_BLANK)) != 0) {
            return false;
        }
        for (size_t a = 0; a < count; a++) {
            const uint16_t arg = rule_arg_combined_table[off + a];
            const size_t arg_kind = arg & RULE_ARG_KIND_MASK;
            const size_t value = arg & RULE_ARG_ARG_MASK;
            if (arg_kind == RULE_ARG_TOK) {
                if (value >= OX_TOKEN_NUMBER_OF) {
                    return false;
                }
            } else if (arg_kind == RULE_ARG_RULE || arg_kind == RULE_ARG_OPT_RULE) {
                if (value >= PN_maximum_number_of || value == PN_const_object) {
                    return false;
                }
                if (arg_kind == RULE_ARG_OPT_RULE && kind != RULE_ACT_AND) {
                    return false;
                }
            } else {
                return false;
            }
        }
        off += count;
    }
    return off == OX_ARRAY_SIZE(rule_arg_combined_table);
}
static_assert(grammar_tables_are_consistent(), "the grammar tables disagree with py/grammar.h");

static inline const uint16_t *get_rule_arg(uint8_t rule_id) {
    return &rule_arg_combined_table[rule_arg_offset(rule_id)];
}

// ---- Parser state ----------------------------------------------------------

#define RULE_STACK_SRC_LINE_MAX (0xffffff)
// The child count occupies bits 8..31 of kind_num_nodes.
#define PARSE_NODE_MAX_CHILDREN (0xffffff)

struct rule_stack_t {
    size_t src_line : 24;  // saturates for lines beyond its range
    size_t rule_id : 8;
    size_t arg_i;  // how far the rule has progressed
};

struct parser_t {
    size_t rule_stack_alloc;
    size_t rule_stack_top;
    rule_stack_t *rule_stack;

    size_t result_stack_alloc;
    size_t result_stack_top;
    ox_parse_node_t *result_stack;

    ox_lexer_t *lexer;

    ox_parse_tree_t tree;
    ox_parse_chunk_t *cur_chunk;

    ox_map_t consts;  // names defined by const(): qstr object -> value
};

// The clean-up that a raise out of ox_parse runs.
struct parser_cleanup_t {
    nlr_jump_callback_node_t callback;  // first, so the node's address is the record's
    parser_t *parser;
};

static void free_chunk_list(ox_parse_chunk_t *chunk) {
    while (chunk != nullptr) {
        ox_parse_chunk_t *next = chunk->union_.next;
        m_free(chunk);
        chunk = next;
    }
}

// Frees everything the parser holds: the stacks, the consts table, the
// chunks (nothing outside the parser refers to them yet) and the lexer.
static void parser_cleanup(void *ctx) {
    parser_t *parser = reinterpret_cast<parser_cleanup_t *>(ctx)->parser;
    m_free(parser->rule_stack);
    parser->rule_stack = nullptr;
    m_free(parser->result_stack);
    parser->result_stack = nullptr;
    ox_map_clear(&parser->consts);
    if (parser->cur_chunk != nullptr) {
        m_free(parser->cur_chunk);
        parser->cur_chunk = nullptr;
    }
    free_chunk_list(parser->tree.chunk);
    parser->tree.chunk = nullptr;
    ox_lexer_t *lex = parser->lexer;
    parser->lexer = nullptr;
    ox_lexer_free(lex);
}

// ---- Chunks ----------------------------------------------------------------

// Closes the current chunk: shrinks it in place to what it used and links
// it at the head of the tree's list.
static void parser_close_chunk(parser_t *parser) {
    ox_parse_chunk_t *chunk = parser->cur_chunk;
    if (chunk == nullptr) {
        return;
    }
    (void)m_renew_maybe(uint8_t, chunk, sizeof(ox_parse_chunk_t) + chunk->alloc,
                        sizeof(ox_parse_chunk_t) + chunk->union_.used, false);
    chunk->alloc = chunk->union_.used;
    chunk->union_.next = parser->tree.chunk;
    parser->tree.chunk = chunk;
    // Cleared at once, so that a failure to get the next chunk does not
    // leave a closed chunk posing as the current one.
    parser->cur_chunk = nullptr;
}

static void *parser_alloc(parser_t *parser, size_t num_bytes) {
    ox_parse_chunk_t *chunk = parser->cur_chunk;
    if (chunk != nullptr && chunk->alloc - chunk->union_.used < num_bytes) {
        // Too small: grow it in place, or close it.
        size_t new_alloc = ox_checked_size_add(chunk->alloc, num_bytes);
        if (m_renew_maybe(uint8_t, chunk, sizeof(ox_parse_chunk_t) + chunk->alloc,
                          ox_checked_size_add(sizeof(ox_parse_chunk_t), new_alloc), false) != nullptr) {
            chunk->alloc = new_alloc;
        } else {
            parser_close_chunk(parser);
            chunk = nullptr;
        }
    }
    if (chunk == nullptr) {
        size_t alloc = num_bytes > OXBOW_ALLOC_PARSE_CHUNK_INIT ? num_bytes : OXBOW_ALLOC_PARSE_CHUNK_INIT;
        chunk = static_cast<ox_parse_chunk_t *>(m_malloc(ox_checked_size_add(sizeof(ox_parse_chunk_t), alloc)));
        chunk->alloc = alloc;
        chunk->union_.used = 0;
        parser->cur_chunk = chunk;
    }
    uint8_t *ret = chunk->data + chunk->union_.used;
    chunk->union_.used += num_bytes;
    return ret;
}

static size_t node_struct_bytes(size_t num_nodes) {
    return sizeof(ox_parse_node_struct_t) + num_nodes * sizeof(ox_parse_node_t);
}

// Gives a node that is no longer referenced back to the current chunk, if
// it is the chunk's most recent allocation (anything else stays in place
// until the tree is cleared).
static void parser_release_node(parser_t *parser, ox_parse_node_t pn) {
    ox_parse_chunk_t *chunk = parser->cur_chunk;
    if (!OX_PARSE_NODE_IS_STRUCT(pn) || chunk == nullptr) {
        return;
    }
    ox_parse_node_struct_t *pns = reinterpret_cast<ox_parse_node_struct_t *>(pn);
    size_t num_bytes = node_struct_bytes(OX_PARSE_NODE_STRUCT_NUM_NODES(pns));
    uint8_t *p = reinterpret_cast<uint8_t *>(pns);
    if (num_bytes <= chunk->union_.used && p == chunk->data + chunk->union_.used - num_bytes) {
        chunk->union_.used -= num_bytes;
        // The collector scans the whole chunk: a stale object handle left
        // here would keep a dropped constant (a doc string) alive.
        memset(p, 0, num_bytes);
    }
}

// ---- Stacks ----------------------------------------------------------------

// The next size of a parser stack: by half of what it has, at least inc,
// so that deeply nested source costs linear time to parse rather than a
// copy of the whole stack every inc entries.
static size_t stack_grown(size_t alloc, size_t inc) {
    return ox_checked_size_add(alloc, alloc / 2 > inc ? alloc / 2 : inc);
}

static void push_rule(parser_t *parser, size_t src_line, uint8_t rule_id, size_t arg_i) {
    if (parser->rule_stack_top >= parser->rule_stack_alloc) {
        size_t new_alloc = stack_grown(parser->rule_stack_alloc, OXBOW_ALLOC_PARSE_RULE_INC);
        parser->rule_stack = m_renew(rule_stack_t, parser->rule_stack, parser->rule_stack_alloc, new_alloc);
        parser->rule_stack_alloc = new_alloc;
    }
    rule_stack_t *rs = &parser->rule_stack[parser->rule_stack_top++];
    rs->src_line = src_line > RULE_STACK_SRC_LINE_MAX ? RULE_STACK_SRC_LINE_MAX : src_line;
    rs->rule_id = rule_id;
    rs->arg_i = arg_i;
}

static void push_rule_from_arg(parser_t *parser, size_t arg) {
    push_rule(parser, parser->lexer->tok_line, static_cast<uint8_t>(arg & RULE_ARG_ARG_MASK), 0);
}

static uint8_t pop_rule(parser_t *parser, size_t *arg_i, size_t *src_line) {
    ox_assert(parser->rule_stack_top > 0);
    rule_stack_t *rs = &parser->rule_stack[--parser->rule_stack_top];
    *arg_i = rs->arg_i;
    *src_line = rs->src_line;
    return static_cast<uint8_t>(rs->rule_id);
}

// The rule n entries below the top of the rule stack, or PN_maximum_number_of.
static size_t peek_rule(parser_t *parser, size_t n) {
    if (n >= parser->rule_stack_top) {
        return PN_maximum_number_of;
    }
    return parser->rule_stack[parser->rule_stack_top - 1 - n].rule_id;
}

static void push_result_node(parser_t *parser, ox_parse_node_t pn) {
    if (parser->result_stack_top >= parser->result_stack_alloc) {
        size_t new_alloc = stack_grown(parser->result_stack_alloc, OXBOW_ALLOC_PARSE_RESULT_INC);
        parser->result_stack = m_renew(ox_parse_node_t, parser->result_stack, parser->result_stack_alloc, new_alloc);
        parser->result_stack_alloc = new_alloc;
    }
    parser->result_stack[parser->result_stack_top++] = pn;
}

static ox_parse_node_t pop_result(parser_t *parser) {
    ox_assert(parser->result_stack_top > 0);
    return parser->result_stack[--parser->result_stack_top];
}

static ox_parse_node_t peek_result(parser_t *parser, size_t pos) {
    ox_assert(parser->result_stack_top > pos);
    return parser->result_stack[parser->result_stack_top - 1 - pos];
}

// Pops n results that are discarded, giving their chunk bytes back where
// possible (newest first, so a run of discarded nodes is reclaimed).
static void pop_results_released(parser_t *parser, size_t n) {
    for (size_t i = 0; i < n; i++) {
        parser_release_node(parser, pop_result(parser));
    }
}

// ---- Nodes -----------------------------------------------------------------

static ox_parse_node_t make_node_const_object(parser_t *parser, size_t src_line, ox_obj_t obj) {
    ox_parse_node_struct_t *pns = static_cast<ox_parse_node_struct_t *>(parser_alloc(parser, node_struct_bytes(1)));
    pns->source_line = static_cast<uint32_t>(src_line);
    pns->kind_num_nodes = PN_const_object | (1 << 8);
    pns->nodes[0] = reinterpret_cast<ox_parse_node_t>(obj);
    return reinterpret_cast<ox_parse_node_t>(pns);
}

// A small int becomes a leaf (same bits as the object); anything else a
// const_object node.
static ox_parse_node_t make_node_const_object_optimised(parser_t *parser, size_t src_line, ox_obj_t obj) {
    if (ox_obj_is_small_int(obj)) {
        return reinterpret_cast<ox_parse_node_t>(obj);
    }
    return make_node_const_object(parser, src_line, obj);
}

static ox_obj_t const_object_value(ox_parse_node_t pn) {
    return reinterpret_cast<ox_obj_t>(reinterpret_cast<ox_parse_node_struct_t *>(pn)->nodes[0]);
}

static void push_result_token(parser_t *parser, uint8_t rule_id) {
    ox_lexer_t *lex = parser->lexer;
    const char *text = lex->vstr.buf;
    const size_t len = lex->vstr.len;
    ox_parse_node_t pn;
    switch (lex->tok_kind) {
        case OX_TOKEN_NAME: {
            qstr id = qstr_from_strn(text, len);
            ox_map_elem_t *elem = nullptr;
            if (rule_id == PN_atom && parser->consts.used != 0) {
                elem = ox_map_lookup(&parser->consts, OX_OBJ_NEW_QSTR(id), OX_MAP_LOOKUP);
            }
            if (elem != nullptr) {
                pn = make_node_const_object_optimised(parser, lex->tok_line, elem->value);
            } else {
                pn = ox_parse_node_new_leaf(OX_PARSE_NODE_ID, static_cast<ox_int_t>(id));
            }
            break;
        }
        case OX_TOKEN_INTEGER: {
            ox_obj_t o = ox_parse_num_integer(text, len, 0, lex);
            pn = make_node_const_object_optimised(parser, lex->tok_line, o);
            break;
        }
        case OX_TOKEN_FLOAT_OR_IMAG: {
            ox_obj_t o = ox_parse_num_decimal(text, len, true, false, lex);
            pn = make_node_const_object(parser, lex->tok_line, o);
            break;
        }
        case OX_TOKEN_STRING: {
            // Short texts are interned; long ones (doc strings, messages)
            // only reuse a qstr that already exists.
            qstr q = len <= OXBOW_ALLOC_PARSE_INTERN_STRING_LEN ? qstr_from_strn(text, len) : qstr_find_strn(text, len);
            if (q != OX_QSTR_NULL) {
                pn = ox_parse_node_new_leaf(OX_PARSE_NODE_STRING, static_cast<ox_int_t>(q));
            } else {
                pn = make_node_const_object(parser, lex->tok_line, ox_obj_new_str(text, len));
            }
            break;
        }
        case OX_TOKEN_BYTES:
            pn = make_node_const_object(parser, lex->tok_line,
                                        ox_obj_new_bytes(reinterpret_cast<const byte *>(text), len));
            break;
        default:
            pn = ox_parse_node_new_leaf(OX_PARSE_NODE_TOKEN, lex->tok_kind);
            break;
    }
    push_result_node(parser, pn);
}

// Builds a node of rule_id over the top num_args results (source order
// kept) and pushes it.
static ox_parse_node_struct_t *build_node(parser_t *parser, size_t src_line, uint8_t rule_id, size_t num_args) {
    if (num_args > PARSE_NODE_MAX_CHILDREN) {
        // The count does not fit the node's 24-bit field.
        m_malloc_fail(SIZE_MAX);
    }
    ox_parse_node_struct_t *pns =
        static_cast<ox_parse_node_struct_t *>(parser_alloc(parser, node_struct_bytes(num_args)));
    pns->source_line = static_cast<uint32_t>(src_line);
    pns->kind_num_nodes = static_cast<uint32_t>(rule_id | (num_args << 8));
    for (size_t i = num_args; i > 0; i--) {
        pns->nodes[i - 1] = pop_result(parser);
    }
    return pns;
}

// ---- Constant folding ------------------------------------------------------

// The number a node stands for: a small-int leaf, or a const_object holding
// an int or a float.
static bool node_get_number_maybe(ox_parse_node_t pn, ox_obj_t *o) {
    if (OX_PARSE_NODE_IS_SMALL_INT(pn)) {
        *o = reinterpret_cast<ox_obj_t>(pn);
        return true;
    }
    if (OX_PARSE_NODE_IS_STRUCT_KIND(pn, PN_const_object)) {
        ox_obj_t obj = const_object_value(pn);
        if (ox_obj_is_int(obj) || ox_obj_is_float(obj)) {
            *o = obj;
            return true;
        }
    }
    return false;
}

static bool is_foldable_result(ox_obj_t o) { return ox_obj_is_int(o) || ox_obj_is_float(o); }

// Folding stops where an int result could grow beyond this many bits: the
// expression is then left to run time (which the program may never reach),
// so that 2 ** 10 ** 7 or 1 << 10 ** 9 in a function never called costs
// nothing to compile.
#define FOLD_MAX_INT_BITS (1024)

// An upper bound of the bits of an int (its magnitude); 0 for a float.
static size_t fold_int_bits(ox_obj_t o) {
    if (ox_obj_is_small_int(o)) {
        ox_int_t v = ox_obj_small_int_value(o);
        ox_uint_t m = v < 0 ? static_cast<ox_uint_t>(-(v + 1)) + 1 : static_cast<ox_uint_t>(v);
        size_t n = 0;
        for (; m != 0; m >>= 1) {
            n += 1;
        }
        return n;
    }
    if (ox_obj_is_int(o)) {
        const ox_obj_int_t *i = static_cast<const ox_obj_int_t *>(OX_OBJ_TO_PTR(o));
        return ox_checked_size_mul(i->mpz.len, MPZ_DIG_SIZE);
    }
    return 0;
}

// Whether lhs op rhs on ints may be computed at parse time: the operations
// whose result can outgrow their operands by much (power, left shift,
// multiplication) only while the result stays within FOLD_MAX_INT_BITS.
static bool fold_result_small(ox_binary_op_t op, ox_obj_t lhs, ox_obj_t rhs) {
    if (!ox_obj_is_int(lhs) || !ox_obj_is_int(rhs)) {
        return true;  // a float result has a fixed size
    }
    size_t a = fold_int_bits(lhs);
    size_t b = fold_int_bits(rhs);
    switch (op) {
        case OX_BINARY_OP_POWER: {
            if (a <= 1 || ox_obj_int_sign(rhs) <= 0) {
                return true;  // 0, 1, -1 to any power, or a float or 1 for e <= 0
            }
            if (b > 16) {
                return false;
            }
            return static_cast<size_t>(ox_obj_get_int(rhs)) <= FOLD_MAX_INT_BITS / a;
        }
        case OX_BINARY_OP_LSHIFT:
            if (a == 0 || ox_obj_int_sign(rhs) <= 0) {
                return true;  // 0 << n, or a negative count (an error)
            }
            return b <= 16 && a + static_cast<size_t>(ox_obj_get_int(rhs)) <= FOLD_MAX_INT_BITS;
        case OX_BINARY_OP_MULTIPLY:
            return a + b <= FOLD_MAX_INT_BITS;
        default:
            return true;
    }
}

// An arithmetic fold: the rule and its operands (source order, pointing
// into the result stack, which folding leaves alone).
struct fold_t {
    uint8_t rule_id;
    size_t num_args;
    const ox_parse_node_t *args;
    ox_obj_t result;  // null when the rule does not fold
};

static ox_binary_op_t fold_list_op(uint8_t rule_id) {
    switch (rule_id) {
        case PN_expr:
            return OX_BINARY_OP_OR;
        case PN_xor_expr:
            return OX_BINARY_OP_XOR;
        case PN_and_expr:
            return OX_BINARY_OP_AND;
        default:
            return OX_BINARY_OP_POWER;
    }
}

// Computes the fold; may raise (the caller guards it).
static void fold_compute(fold_t *f) {
    const ox_parse_node_t *args = f->args;
    ox_obj_t acc = OX_OBJ_NULL;
    ox_obj_t rhs = OX_OBJ_NULL;
    f->result = OX_OBJ_NULL;
    switch (f->rule_id) {
        case PN_expr:
        case PN_xor_expr:
        case PN_and_expr:
        case PN_power: {
            ox_binary_op_t op = fold_list_op(f->rule_id);
            (void)node_get_number_maybe(args[0], &acc);
            for (size_t j = 1; j < f->num_args; j++) {
                (void)node_get_number_maybe(args[j], &rhs);
                if (!fold_result_small(op, acc, rhs)) {
                    return;
                }
                acc = ox_binary_op(op, acc, rhs);
                if (!is_foldable_result(acc)) {
                    return;
                }
            }
            break;
        }
        case PN_shift_expr:
        case PN_arith_expr:
        case PN_term: {
            (void)node_get_number_maybe(args[0], &acc);
            for (size_t j = 1; j + 1 < f->num_args; j += 2) {
                size_t tok_kind = OX_PARSE_NODE_LEAF_ARG(args[j]);
                ox_binary_op_t op = static_cast<ox_binary_op_t>(OX_BINARY_OP_LSHIFT + (tok_kind - OX_TOKEN_OP_DBL_LESS));
                (void)node_get_number_maybe(args[j + 1], &rhs);
                if (!fold_result_small(op, acc, rhs)) {
                    return;
                }
                acc = ox_binary_op(op, acc, rhs);
                if (!is_foldable_result(acc)) {
                    return;
                }
            }
            break;
        }
        case PN_factor_2: {
            size_t tok_kind = OX_PARSE_NODE_LEAF_ARG(args[0]);
            (void)node_get_number_maybe(args[1], &acc);
            ox_unary_op_t op;
            if (tok_kind == OX_TOKEN_OP_PLUS) {
                op = OX_UNARY_OP_POSITIVE;
            } else if (tok_kind == OX_TOKEN_OP_MINUS) {
                op = OX_UNARY_OP_NEGATIVE;
            } else {
                // ~ only on an int.
                if (!ox_obj_is_int(acc)) {
                    return;
                }
                op = OX_UNARY_OP_INVERT;
            }
            acc = ox_unary_op(op, acc);
            if (!is_foldable_result(acc)) {
                return;
            }
            break;
        }
        default:
            return;
    }
    f->result = acc;
}

// Runs the fold under a handler: an operation that raises (division by
// zero, an unsupported operand, memory) simply leaves the rule unfolded.
static bool fold_guarded(fold_t *f) {
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        fold_compute(f);
        nlr_pop();
        return f->result != OX_OBJ_NULL;
    }
    return false;
}

// Whether every operand of an arithmetic rule is a number (and, for the
// rules with operator tokens between them, every operator a foldable one).
static bool fold_operands_are_numbers(uint8_t rule_id, size_t num_args, const ox_parse_node_t *args) {
    ox_obj_t o;
    switch (rule_id) {
        case PN_expr:
        case PN_xor_expr:
        case PN_and_expr:
        case PN_power:
            for (size_t j = 0; j < num_args; j++) {
                if (!node_get_number_maybe(args[j], &o)) {
                    return false;
                }
            }
            return num_args >= 2;
        case PN_shift_expr:
        case PN_arith_expr:
        case PN_term:
            if ((num_args & 1) == 0) {
                return false;
            }
            for (size_t j = 0; j < num_args; j++) {
                if ((j & 1) == 0) {
                    if (!node_get_number_maybe(args[j], &o)) {
                        return false;
                    }
                } else {
                    if (!OX_PARSE_NODE_IS_TOKEN(args[j])) {
                        return false;
                    }
                    size_t tok_kind = OX_PARSE_NODE_LEAF_ARG(args[j]);
                    if (tok_kind < OX_TOKEN_OP_DBL_LESS || tok_kind > OX_TOKEN_OP_PERCENT) {
                        return false;
                    }
                }
            }
            return num_args >= 3;
        case PN_factor_2:
            return num_args == 2 && OX_PARSE_NODE_IS_TOKEN(args[0]) &&
                   (OX_PARSE_NODE_IS_TOKEN_KIND(args[0], OX_TOKEN_OP_PLUS) ||
                    OX_PARSE_NODE_IS_TOKEN_KIND(args[0], OX_TOKEN_OP_MINUS) ||
                    OX_PARSE_NODE_IS_TOKEN_KIND(args[0], OX_TOKEN_OP_TILDE)) &&
                   node_get_number_maybe(args[1], &o);
        default:
            return false;
    }
}

// Replaces the top num_args results by the constant obj.
static void replace_results_by_const(parser_t *parser, size_t src_line, size_t num_args, ox_obj_t obj) {
    pop_results_released(parser, num_args);
    push_result_node(parser, make_node_const_object_optimised(parser, src_line, obj));
}

static bool fold_arithmetic(parser_t *parser, size_t src_line, uint8_t rule_id, size_t num_args) {
    if (num_args == 0 || parser->result_stack_top < num_args) {
        return false;
    }
    const ox_parse_node_t *args = &parser->result_stack[parser->result_stack_top - num_args];
    if (!fold_operands_are_numbers(rule_id, num_args, args)) {
        return false;
    }
    fold_t f = {rule_id, num_args, args, OX_OBJ_NULL};
    if (!fold_guarded(&f)) {
        return false;
    }
    replace_results_by_const(parser, src_line, num_args, f.result);
    return true;
}

// or_test / and_test: drops operands that cannot decide the result and
// stops at one that decides it. Returns true when a single operand is left
// (it then stands for the whole rule); otherwise *num_args is the count of
// operands kept.
static bool fold_logical(parser_t *parser, uint8_t rule_id, size_t *num_args) {
    const size_t n = *num_args;
    const bool is_or = rule_id == PN_or_test;
    ox_parse_node_t *args = &parser->result_stack[parser->result_stack_top - n];
    size_t kept = 0;
    for (size_t j = 0; j < n; j++) {
        ox_parse_node_t pn = args[j];
        if (j + 1 == n) {
            args[kept++] = pn;
            break;
        }
        bool decides = is_or ? ox_parse_node_is_const_true(pn) : ox_parse_node_is_const_false(pn);
        if (decides) {
            args[kept++] = pn;
            break;
        }
        bool neutral = is_or ? ox_parse_node_is_const_false(pn) : ox_parse_node_is_const_true(pn);
        if (!neutral) {
            args[kept++] = pn;
        }
    }
    parser->result_stack_top -= n - kept;
    *num_args = kept;
    return kept == 1;
}

// ---- Named and module constants -------------------------------------------

static bool node_is_const_call(ox_parse_node_t pn) {
    if (!OX_PARSE_NODE_IS_STRUCT_KIND(pn, PN_atom_expr_normal)) {
        return false;
    }
    ox_parse_node_struct_t *pns = reinterpret_cast<ox_parse_node_struct_t *>(pn);
    return OX_PARSE_NODE_STRUCT_NUM_NODES(pns) == 2 && OX_PARSE_NODE_IS_ID(pns->nodes[0]) &&
           OX_PARSE_NODE_LEAF_ARG(pns->nodes[0]) == OX_QSTR_const &&
           OX_PARSE_NODE_IS_STRUCT_KIND(pns->nodes[1], PN_trailer_paren);
}

// expr_stmt: `NAME = const(value)` (also `NAME: annotation = const(value)`)
// records the value in consts. Returns true when the statement was
// replaced altogether (a name starting with an underscore).
static bool handle_const_definition(parser_t *parser, size_t src_line, size_t num_args) {
    if (num_args != 2) {
        return false;
    }
    ox_parse_node_t pn1 = peek_result(parser, 0);
    if (OX_PARSE_NODE_IS_NULL(pn1) || OX_PARSE_NODE_IS_STRUCT_KIND(pn1, PN_expr_stmt_augassign) ||
        OX_PARSE_NODE_IS_STRUCT_KIND(pn1, PN_expr_stmt_assign_list)) {
        return false;
    }
    ox_parse_node_t pn0 = peek_result(parser, 1);
    if (!OX_PARSE_NODE_IS_ID(pn0)) {
        return false;
    }
    // The value: the second child itself, or the value of an annotated
    // assignment.
    ox_parse_node_t *value_slot = &parser->result_stack[parser->result_stack_top - 1];
    if (OX_PARSE_NODE_IS_STRUCT_KIND(pn1, PN_annassign)) {
        ox_parse_node_struct_t *ann = reinterpret_cast<ox_parse_node_struct_t *>(pn1);
        if (OX_PARSE_NODE_STRUCT_NUM_NODES(ann) != 2) {
            return false;
        }
        value_slot = &ann->nodes[1];
    }
    ox_parse_node_t call = *value_slot;
    if (!node_is_const_call(call)) {
        return false;
    }
    ox_parse_node_struct_t *pns_call = reinterpret_cast<ox_parse_node_struct_t *>(call);
    ox_parse_node_struct_t *pns_trailer = reinterpret_cast<ox_parse_node_struct_t *>(pns_call->nodes[1]);
    ox_parse_node_t pn_value = pns_trailer->nodes[0];
    if (!ox_parse_node_is_const(pn_value)) {
        ox_obj_t exc = ox_obj_new_exception_msg(&ox_type_SyntaxError, OX_ERROR_TEXT("not a constant"));
        ox_obj_exception_add_traceback(exc, parser->lexer->source_name, pns_call->source_line, OX_QSTR_NULL);
        nlr_raise(exc);
    }
    qstr id = OX_PARSE_NODE_LEAF_ARG(pn0);
    ox_obj_t value = ox_parse_node_convert_to_obj(pn_value);
    ox_map_elem_t *elem = ox_map_lookup(&parser->consts, OX_OBJ_NEW_QSTR(id), OX_MAP_LOOKUP_ADD_IF_NOT_FOUND);
    elem->value = value;

    const bool plain = value_slot == &parser->result_stack[parser->result_stack_top - 1];
    if (qstr_str(id)[0] == '_') {
        // A private constant exists only while compiling: no store at all.
        pop_results_released(parser, 2);
        if (plain) {
            parser_release_node(parser, reinterpret_cast<ox_parse_node_t>(pns_trailer));
            parser_release_node(parser, pn_value);
        }
        push_result_node(parser, reinterpret_cast<ox_parse_node_t>(build_node(parser, src_line, PN_pass_stmt, 0)));
        return true;
    }
    // The module still gets the name: the call is replaced by its argument.
    *value_slot = pn_value;
    if (plain) {
        parser_release_node(parser, call);
        parser_release_node(parser, reinterpret_cast<ox_parse_node_t>(pns_trailer));
    }
    return false;
}

struct module_const_t {
    ox_obj_t module;
    qstr attr;
    ox_obj_t dest[2];
};

// The attribute lookup, under a handler (a raise means no constant).
static bool module_const_lookup_guarded(module_const_t *m) {
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        ox_load_method_maybe(m->module, m->attr, m->dest);
        nlr_pop();
        return true;
    }
    return false;
}

// `name.attr` with name in ox_constants_map and attr an int or float of
// that module: the node becomes the value.
static bool fold_module_constant(parser_t *parser, size_t src_line, size_t num_args) {
    if (num_args != 2) {
        return false;
    }
    ox_parse_node_t pn0 = peek_result(parser, 1);
    ox_parse_node_t pn1 = peek_result(parser, 0);
    if (!OX_PARSE_NODE_IS_ID(pn0) || !OX_PARSE_NODE_IS_STRUCT_KIND(pn1, PN_trailer_period)) {
        return false;
    }
    ox_parse_node_struct_t *pns1 = reinterpret_cast<ox_parse_node_struct_t *>(pn1);
    if (OX_PARSE_NODE_STRUCT_NUM_NODES(pns1) != 1 || !OX_PARSE_NODE_IS_ID(pns1->nodes[0])) {
        return false;
    }
    ox_map_elem_t *elem = ox_map_lookup(const_cast<ox_map_t *>(&ox_constants_map),
                                        OX_OBJ_NEW_QSTR(OX_PARSE_NODE_LEAF_ARG(pn0)), OX_MAP_LOOKUP);
    if (elem == nullptr) {
        return false;
    }
    module_const_t m = {elem->value, OX_PARSE_NODE_LEAF_ARG(pns1->nodes[0]), {OX_OBJ_NULL, OX_OBJ_NULL}};
    if (!module_const_lookup_guarded(&m)) {
        return false;
    }
    if (m.dest[0] == OX_OBJ_NULL || m.dest[1] != OX_OBJ_NULL || !is_foldable_result(m.dest[0])) {
        return false;
    }
    replace_results_by_const(parser, src_line, 2, m.dest[0]);
    return true;
}

// ---- Constant tuples -------------------------------------------------------

static bool build_tuple_from_stack(parser_t *parser, size_t src_line, size_t num_args) {
    if (parser->result_stack_top < num_args) {
        return false;
    }
    for (size_t i = 0; i < num_args; i++) {
        if (!ox_parse_node_is_const(peek_result(parser, i))) {
            return false;
        }
    }
    ox_obj_tuple_t *tuple = static_cast<ox_obj_tuple_t *>(OX_OBJ_TO_PTR(ox_obj_new_tuple(num_args, nullptr)));
    for (size_t i = num_args; i > 0;) {
        ox_parse_node_t pn = pop_result(parser);
        tuple->items[--i] = ox_parse_node_convert_to_obj(pn);
        parser_release_node(parser, pn);
    }
    push_result_node(parser, make_node_const_object(parser, src_line, OX_OBJ_FROM_PTR(tuple)));
    return true;
}

static bool build_tuple(parser_t *parser, size_t src_line, uint8_t rule_id, size_t num_args) {
    if (rule_id == PN_testlist_comp) {
        // (a,) and (a, b)
        if (peek_rule(parser, 0) == PN_atom_paren) {
            return build_tuple_from_stack(parser, src_line, num_args);
        }
        return false;
    }
    if (rule_id == PN_testlist_comp_3c) {
        // (a, b, c): the two rules still pending for it are dropped too.
        if (peek_rule(parser, 0) == PN_testlist_comp_3b && peek_rule(parser, 1) == PN_testlist_comp &&
            peek_rule(parser, 2) == PN_atom_paren) {
            if (build_tuple_from_stack(parser, src_line, num_args)) {
                parser->rule_stack_top -= 2;
                return true;
            }
        }
        return false;
    }
    if (rule_id == PN_testlist_star_expr || rule_id == PN_testlist || rule_id == PN_subscriptlist) {
        return build_tuple_from_stack(parser, src_line, num_args);
    }
    return false;
}

// ---- Building nodes ----------------------------------------------------------

static void push_result_rule(parser_t *parser, size_t src_line, uint8_t rule_id, size_t num_args) {
    if (rule_id == PN_atom_paren) {
        // (x) is just x; () and (a, ...) keep the node.
        ox_parse_node_t pn = peek_result(parser, 0);
        if (!OX_PARSE_NODE_IS_NULL(pn) && !OX_PARSE_NODE_IS_STRUCT_KIND(pn, PN_testlist_comp)) {
            return;
        }
    } else if (rule_id == PN_testlist_comp) {
        ox_assert(num_args == 2);
        ox_parse_node_t pn = peek_result(parser, 0);
        if (OX_PARSE_NODE_IS_STRUCT_KIND(pn, PN_testlist_comp_3b)) {
            // One item and a trailing comma.
            (void)pop_result(parser);
            parser_release_node(parser, pn);
            num_args -= 1;
        } else if (OX_PARSE_NODE_IS_STRUCT_KIND(pn, PN_testlist_comp_3c)) {
            // Three or more items: the 3c node already holds them all (its
            // second copy stands where the first item was).
            (void)pop_result(parser);
            ox_assert(peek_result(parser, 0) == pn);
            ox_parse_node_struct_t *pns = reinterpret_cast<ox_parse_node_struct_t *>(pn);
            pns->kind_num_nodes = PN_testlist_comp | (pns->kind_num_nodes & ~0xffu);
            return;
        }
    } else if (rule_id == PN_testlist_comp_3c) {
        // Takes over the first item of the enclosing testlist_comp.
        num_args += 1;
    }

    if (rule_id == PN_or_test || rule_id == PN_and_test) {
        if (fold_logical(parser, rule_id, &num_args)) {
            return;
        }
    } else if (rule_id == PN_not_test_2) {
        ox_parse_node_t pn = peek_result(parser, 0);
        ox_parse_node_t folded = OX_PARSE_NODE_NULL;
        if (ox_parse_node_is_const_false(pn)) {
            folded = ox_parse_node_new_leaf(OX_PARSE_NODE_TOKEN, OX_TOKEN_KW_TRUE);
        } else if (ox_parse_node_is_const_true(pn)) {
            folded = ox_parse_node_new_leaf(OX_PARSE_NODE_TOKEN, OX_TOKEN_KW_FALSE);
        }
        if (folded != OX_PARSE_NODE_NULL) {
            pop_results_released(parser, 1);
            push_result_node(parser, folded);
            return;
        }
    } else if (rule_id == PN_expr || rule_id == PN_xor_expr || rule_id == PN_and_expr || rule_id == PN_power ||
               rule_id == PN_shift_expr || rule_id == PN_arith_expr || rule_id == PN_term ||
               rule_id == PN_factor_2) {
        if (fold_arithmetic(parser, src_line, rule_id, num_args)) {
            return;
        }
    } else if (rule_id == PN_expr_stmt) {
        if (handle_const_definition(parser, src_line, num_args)) {
            return;
        }
    } else if (rule_id == PN_atom_expr_normal) {
        if (fold_module_constant(parser, src_line, num_args)) {
            return;
        }
    }

    if (build_tuple(parser, src_line, rule_id, num_args)) {
        return;
    }

    ox_parse_node_struct_t *pns = build_node(parser, src_line, rule_id, num_args);
    if (rule_id == PN_testlist_comp_3c) {
        // Stands in for the stolen first item until testlist_comp takes it.
        push_result_node(parser, reinterpret_cast<ox_parse_node_t>(pns));
    }
    push_result_node(parser, reinterpret_cast<ox_parse_node_t>(pns));
}

// ---- The parse loop ----------------------------------------------------------

OX_NORETURN static void raise_syntax_error(parser_t *parser) {
    ox_lexer_t *lex = parser->lexer;
    ox_obj_t exc;
    if (lex->tok_kind == OX_TOKEN_INDENT) {
        exc = ox_obj_new_exception_msg(&ox_type_IndentationError, OX_ERROR_TEXT("unexpected indent"));
    } else if (lex->tok_kind == OX_TOKEN_DEDENT_MISMATCH) {
        exc = ox_obj_new_exception_msg(&ox_type_IndentationError,
                                       OX_ERROR_TEXT("unindent doesn't match any outer indent level"));
    } else if (lex->tok_kind == OX_TOKEN_MALFORMED_FSTRING) {
        exc = ox_obj_new_exception_msg(&ox_type_SyntaxError, OX_ERROR_TEXT("malformed f-string"));
    } else {
        exc = ox_obj_new_exception_msg(&ox_type_SyntaxError, OX_ERROR_TEXT("invalid syntax"));
    }
    // No block name: the error is not inside any function.
    ox_obj_exception_add_traceback(exc, lex->source_name, lex->tok_line, OX_QSTR_NULL);
    nlr_raise(exc);
}

static bool token_matches(parser_t *parser, uint16_t arg) {
    return parser->lexer->tok_kind == (arg & RULE_ARG_ARG_MASK);
}

static void parse_or_rule(parser_t *parser, uint8_t rule_id, size_t i, size_t src_line, bool *backtrack) {
    if (i > 0 && !*backtrack) {
        // An alternative already matched.
        return;
    }
    *backtrack = false;
    const size_t n = rule_act_table[rule_id] & RULE_ACT_ARG_MASK;
    const uint16_t *rule_arg = get_rule_arg(rule_id);
    for (; i < n; i++) {
        if ((rule_arg[i] & RULE_ARG_KIND_MASK) == RULE_ARG_TOK) {
            if (token_matches(parser, rule_arg[i])) {
                push_result_token(parser, rule_id);
                ox_lexer_to_next(parser->lexer);
                return;
            }
        } else {
            if (i + 1 < n) {
                push_rule(parser, src_line, rule_id, i + 1);
            }
            push_rule_from_arg(parser, rule_arg[i]);
            return;
        }
    }
    *backtrack = true;
}

// Returns false on a syntax error.
static bool parse_and_rule(parser_t *parser, uint8_t rule_id, size_t i, size_t src_line, bool *backtrack,
                           ox_parse_input_kind_t input_kind) {
    const uint8_t rule_act = rule_act_table[rule_id];
    const size_t n = rule_act & RULE_ACT_ARG_MASK;
    const uint16_t *rule_arg = get_rule_arg(rule_id);

    if (*backtrack) {
        ox_assert(i > 0);
        if ((rule_arg[i - 1] & RULE_ARG_KIND_MASK) == RULE_ARG_OPT_RULE) {
            push_result_node(parser, OX_PARSE_NODE_NULL);
            *backtrack = false;
        } else if (i > 1) {
            // Tokens were consumed already: no way back.
            return false;
        } else {
            return true;
        }
    }

    for (; i < n; i++) {
        if ((rule_arg[i] & RULE_ARG_KIND_MASK) == RULE_ARG_TOK) {
            if (token_matches(parser, rule_arg[i])) {
                if ((rule_arg[i] & RULE_ARG_ARG_MASK) == OX_TOKEN_NAME) {
                    push_result_token(parser, rule_id);
                }
                ox_lexer_to_next(parser->lexer);
            } else if (i > 0) {
                return false;
            } else {
                *backtrack = true;
                return true;
            }
        } else {
            push_rule(parser, src_line, rule_id, i + 1);
            push_rule_from_arg(parser, rule_arg[i]);
            return true;
        }
    }

    // Lonely constants (doc strings among them) are dropped outside the
    // interactive prompt, where they are shown.
    if (input_kind != OX_PARSE_SINGLE_INPUT && rule_id == PN_expr_stmt &&
        OX_PARSE_NODE_IS_NULL(peek_result(parser, 0))) {
        ox_parse_node_t p = peek_result(parser, 1);
        if ((OX_PARSE_NODE_IS_LEAF(p) && !OX_PARSE_NODE_IS_ID(p)) || OX_PARSE_NODE_IS_STRUCT_KIND(p, PN_const_object)) {
            pop_results_released(parser, 2);
            push_result_rule(parser, src_line, PN_pass_stmt, 0);
            return true;
        }
    }

    // Children: one per rule argument and one per NAME token.
    size_t num_args = 0;
    size_t num_not_nil = 0;
    for (size_t x = n; x > 0;) {
        --x;
        if ((rule_arg[x] & RULE_ARG_KIND_MASK) == RULE_ARG_TOK &&
            (rule_arg[x] & RULE_ARG_ARG_MASK) != OX_TOKEN_NAME) {
            continue;
        }
        if (!OX_PARSE_NODE_IS_NULL(peek_result(parser, num_args))) {
            num_not_nil += 1;
        }
        num_args += 1;
    }

    if (num_not_nil == 1 && (rule_act & RULE_ACT_ALLOW_IDENT)) {
        ox_parse_node_t pn = OX_PARSE_NODE_NULL;
        for (size_t x = 0; x < num_args; x++) {
            ox_parse_node_t pn2 = pop_result(parser);
            if (!OX_PARSE_NODE_IS_NULL(pn2)) {
                pn = pn2;
            }
        }
        push_result_node(parser, pn);
    } else {
        if (rule_act & RULE_ACT_ADD_BLANK) {
            // A slot for the compiler's scope.
            push_result_node(parser, OX_PARSE_NODE_NULL);
            num_args += 1;
        }
        push_result_rule(parser, src_line, rule_id, num_args);
    }
    return true;
}

// Returns false on a syntax error.
static bool parse_list_rule(parser_t *parser, uint8_t rule_id, size_t i, size_t src_line, bool *backtrack) {
    const size_t form = rule_act_table[rule_id] & RULE_ACT_ARG_MASK;
    const uint16_t *rule_arg = get_rule_arg(rule_id);
    const bool separated = form != RULE_LIST_FORM_ONE_OR_MORE;

    if (!*backtrack) {
        for (;;) {
            const bool is_sep = separated && (i & 1) != 0;
            const uint16_t arg = rule_arg[is_sep ? 1 : 0];
            if ((arg & RULE_ARG_KIND_MASK) == RULE_ARG_TOK) {
                i += 1;
                if (!token_matches(parser, arg)) {
                    *backtrack = true;
                    break;
                }
                if (!is_sep) {
                    push_result_token(parser, rule_id);
                }
                ox_lexer_to_next(parser->lexer);
            } else {
                push_rule(parser, src_line, rule_id, i + 1);
                push_rule_from_arg(parser, arg);
                return true;
            }
        }
    }

    // Element i - 1 failed.
    ox_assert(i > 0);
    bool had_trailing_sep = false;
    if (i == 1) {
        // The very first item: the whole rule fails.
        return true;
    }
    if (separated && (i & 1) == 1) {
        // An item after a separator.
        if (form != RULE_LIST_FORM_LIST_WITH_END) {
            return false;
        }
        had_trailing_sep = true;
    }
    *backtrack = false;

    size_t num_items = i - 1;
    if (separated && (rule_arg[1] & RULE_ARG_KIND_MASK) == RULE_ARG_TOK) {
        // Token separators were not pushed.
        num_items = (num_items + 1) / 2;
    }
    if (num_items != 1 || had_trailing_sep) {
        push_result_rule(parser, src_line, rule_id, num_items);
    }
    return true;
}

ox_parse_tree_t ox_parse(ox_lexer_t *lex, ox_parse_input_kind_t input_kind) {
    parser_t parser;
    parser.rule_stack_alloc = 0;
    parser.rule_stack_top = 0;
    parser.rule_stack = nullptr;
    parser.result_stack_alloc = 0;
    parser.result_stack_top = 0;
    parser.result_stack = nullptr;
    parser.lexer = lex;
    parser.tree.root = OX_PARSE_NODE_NULL;
    parser.tree.chunk = nullptr;
    parser.cur_chunk = nullptr;
    ox_map_init(&parser.consts, 0);

    // From here on a raise frees the lexer and everything allocated.
    parser_cleanup_t cleanup;
    cleanup.parser = &parser;
    nlr_push_jump_callback(&cleanup.callback, parser_cleanup);

    for (size_t n = OXBOW_ALLOC_PARSE_RULE_INIT; n >= 2 && parser.rule_stack == nullptr; n /= 2) {
        parser.rule_stack = m_new_maybe(rule_stack_t, n);
        parser.rule_stack_alloc = parser.rule_stack != nullptr ? n : 0;
    }
    for (size_t n = OXBOW_ALLOC_PARSE_RESULT_INIT; n >= 2 && parser.result_stack == nullptr; n /= 2) {
        parser.result_stack = m_new_maybe(ox_parse_node_t, n);
        parser.result_stack_alloc = parser.result_stack != nullptr ? n : 0;
    }
    if (parser.rule_stack == nullptr || parser.result_stack == nullptr) {
        // Whatever was obtained goes back first: it may be what the
        // exception itself needs.
        m_free(parser.rule_stack);
        parser.rule_stack = nullptr;
        m_free(parser.result_stack);
        parser.result_stack = nullptr;
        ox_raise_msg(&ox_type_MemoryError, OX_ERROR_TEXT("Unable to init parser"));
    }

    uint8_t top_rule;
    switch (input_kind) {
        case OX_PARSE_SINGLE_INPUT:
            top_rule = PN_single_input;
            break;
        case OX_PARSE_EVAL_INPUT:
            top_rule = PN_eval_input;
            break;
        default:
            top_rule = PN_file_input;
            break;
    }
    push_rule(&parser, lex->tok_line, top_rule, 0);

    bool backtrack = false;
    while (parser.rule_stack_top > 0) {
        size_t i;
        size_t src_line;
        uint8_t rule_id = pop_rule(&parser, &i, &src_line);
        bool ok = true;
        switch (rule_act_table[rule_id] & RULE_ACT_KIND_MASK) {
            case RULE_ACT_OR:
                parse_or_rule(&parser, rule_id, i, src_line, &backtrack);
                break;
            case RULE_ACT_AND:
                ok = parse_and_rule(&parser, rule_id, i, src_line, &backtrack, input_kind);
                break;
            case RULE_ACT_LIST:
                ok = parse_list_rule(&parser, rule_id, i, src_line, &backtrack);
                break;
            default:
                // const_object is never pushed as a rule.
                ox_assert(false);
                break;
        }
        if (!ok) {
            raise_syntax_error(&parser);
        }
    }

    ox_map_clear(&parser.consts);
    parser_close_chunk(&parser);

    // Success only when all input was read and exactly one node was built
    // (empty eval input builds none).
    if (lex->tok_kind != OX_TOKEN_END || parser.result_stack_top != 1) {
        raise_syntax_error(&parser);
    }
    parser.tree.root = parser.result_stack[0];

    m_free(parser.rule_stack);
    m_free(parser.result_stack);
    parser.lexer = nullptr;
    nlr_pop_jump_callback(false);
    ox_lexer_free(lex);
    return parser.tree;
}

void ox_parse_tree_clear(ox_parse_tree_t *tree) {
    free_chunk_list(tree->chunk);
    tree->chunk = nullptr;
}

// ---- Node services -------------------------------------------------------------

bool ox_parse_node_is_const(ox_parse_node_t pn) {
    if (OX_PARSE_NODE_IS_SMALL_INT(pn) || OX_PARSE_NODE_IS_STRING(pn)) {
        return true;
    }
    if (OX_PARSE_NODE_IS_TOKEN(pn)) {
        return OX_PARSE_NODE_IS_TOKEN_KIND(pn, OX_TOKEN_ELLIPSIS) || OX_PARSE_NODE_IS_TOKEN_KIND(pn, OX_TOKEN_KW_FALSE) ||
               OX_PARSE_NODE_IS_TOKEN_KIND(pn, OX_TOKEN_KW_NONE) || OX_PARSE_NODE_IS_TOKEN_KIND(pn, OX_TOKEN_KW_TRUE);
    }
    if (OX_PARSE_NODE_IS_STRUCT_KIND(pn, PN_const_object)) {
        return true;
    }
    if (OX_PARSE_NODE_IS_STRUCT_KIND(pn, PN_atom_paren)) {
        ox_parse_node_struct_t *pns = reinterpret_cast<ox_parse_node_struct_t *>(pn);
        return OX_PARSE_NODE_STRUCT_NUM_NODES(pns) >= 1 && OX_PARSE_NODE_IS_NULL(pns->nodes[0]);
    }
    return false;
}

ox_obj_t ox_parse_node_convert_to_obj(ox_parse_node_t pn) {
    if (OX_PARSE_NODE_IS_SMALL_INT(pn) || OX_PARSE_NODE_IS_STRING(pn)) {
        // Same bits as the small-int and qstr objects.
        return reinterpret_cast<ox_obj_t>(pn);
    }
    if (OX_PARSE_NODE_IS_TOKEN(pn)) {
        switch (OX_PARSE_NODE_LEAF_ARG(pn)) {
            case OX_TOKEN_KW_NONE:
                return ox_const_none;
            case OX_TOKEN_KW_TRUE:
                return ox_const_true;
            case OX_TOKEN_KW_FALSE:
                return ox_const_false;
            default:
                ox_assert(OX_PARSE_NODE_IS_TOKEN_KIND(pn, OX_TOKEN_ELLIPSIS));
                return ox_const_ellipsis;
        }
    }
    if (OX_PARSE_NODE_IS_STRUCT_KIND(pn, PN_const_object)) {
        return const_object_value(pn);
    }
    ox_assert(OX_PARSE_NODE_IS_STRUCT_KIND(pn, PN_atom_paren));
    return ox_const_empty_tuple;
}

bool ox_parse_node_is_const_false(ox_parse_node_t pn) {
    return ox_parse_node_is_const(pn) && !ox_obj_is_true(ox_parse_node_convert_to_obj(pn));
}

bool ox_parse_node_is_const_true(ox_parse_node_t pn) {
    return ox_parse_node_is_const(pn) && ox_obj_is_true(ox_parse_node_convert_to_obj(pn));
}

size_t ox_parse_node_extract_list(ox_parse_node_t *pn, size_t pn_kind, ox_parse_node_t **nodes) {
    if (OX_PARSE_NODE_IS_NULL(*pn)) {
        *nodes = nullptr;
        return 0;
    }
    if (OX_PARSE_NODE_IS_LEAF(*pn)) {
        *nodes = pn;
        return 1;
    }
    ox_parse_node_struct_t *pns = reinterpret_cast<ox_parse_node_struct_t *>(*pn);
    if (OX_PARSE_NODE_STRUCT_KIND(pns) != pn_kind) {
        *nodes = pn;
        return 1;
    }
    *nodes = pns->nodes;
    return OX_PARSE_NODE_STRUCT_NUM_NODES(pns);
}

// ---- Modules folded at parse time ---------------------------------------------

static const ox_rom_map_elem_t ox_constants_table[] = {
    {OX_ROM_QSTR(OX_QSTR_errno), OX_ROM_PTR(&ox_module_errno)},
};
OX_DEFINE_CONST_MAP(ox_constants_map, ox_constants_table);
