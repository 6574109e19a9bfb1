// The parse tree: one-word parse nodes (leaves or pointers to structured
// nodes packed into heap chunks), the rule ids the compiler dispatches on,
// and the parser's entry point and services.
#pragma once

#include "py/obj.h"
#include "py/map.h"
#include "py/runtime.h"

struct ox_lexer_t;

// A parse node is one word. Leaves (low four bits):
//   0            null (an absent optional part)
//   ...1         small integer, value = word >> 1 (same bits as the small-int object)
//   0010         identifier, qstr in bits 4 and up
//   0110         string, qstr in bits 4 and up (same bits as the qstr object)
//   1010         token, token kind in bits 4 and up
// Otherwise (low two bits 0, non-zero) a pointer to ox_parse_node_struct_t.
typedef uintptr_t ox_parse_node_t;

#define OX_PARSE_NODE_NULL (0)
#define OX_PARSE_NODE_SMALL_INT (0x1)
#define OX_PARSE_NODE_ID (0x02)
#define OX_PARSE_NODE_STRING (0x06)
#define OX_PARSE_NODE_TOKEN (0x0a)

struct ox_parse_node_struct_t {
    uint32_t source_line;     // line of the first token the rule matched
    uint32_t kind_num_nodes;  // rule id in bits 0..7, child count in bits 8 and up
    ox_parse_node_t nodes[];
};

#define OX_PARSE_NODE_IS_NULL(pn) ((pn) == OX_PARSE_NODE_NULL)
#define OX_PARSE_NODE_IS_LEAF(pn) ((pn) & 3)
#define OX_PARSE_NODE_IS_STRUCT(pn) ((pn) != OX_PARSE_NODE_NULL && ((pn) & 3) == 0)
#define OX_PARSE_NODE_IS_STRUCT_KIND(pn, k) \
    (OX_PARSE_NODE_IS_STRUCT(pn) && OX_PARSE_NODE_STRUCT_KIND(reinterpret_cast<ox_parse_node_struct_t *>(pn)) == (k))
#define OX_PARSE_NODE_IS_SMALL_INT(pn) (((pn) & 0x1) == OX_PARSE_NODE_SMALL_INT)
#define OX_PARSE_NODE_IS_ID(pn) (((pn) & 0x0f) == OX_PARSE_NODE_ID)
#define OX_PARSE_NODE_IS_STRING(pn) (((pn) & 0x0f) == OX_PARSE_NODE_STRING)
#define OX_PARSE_NODE_IS_TOKEN(pn) (((pn) & 0x0f) == OX_PARSE_NODE_TOKEN)
#define OX_PARSE_NODE_IS_TOKEN_KIND(pn, k) ((pn) == (OX_PARSE_NODE_TOKEN | (static_cast<uintptr_t>(k) << 4)))

// Kind of a leaf other than a small integer (one of the constants above).
#define OX_PARSE_NODE_LEAF_KIND(pn) ((pn) & 0x0f)
// Payload of an identifier, string or token leaf.
#define OX_PARSE_NODE_LEAF_ARG(pn) (static_cast<size_t>(pn) >> 4)
#define OX_PARSE_NODE_LEAF_SMALL_INT(pn) (static_cast<ox_int_t>(pn) >> 1)
#define OX_PARSE_NODE_STRUCT_KIND(pns) ((pns)->kind_num_nodes & 0xff)
#define OX_PARSE_NODE_STRUCT_NUM_NODES(pns) ((pns)->kind_num_nodes >> 8)

static inline ox_parse_node_t ox_parse_node_new_leaf(size_t kind, ox_int_t arg) {
    if (kind == OX_PARSE_NODE_SMALL_INT) {
        return static_cast<ox_parse_node_t>((static_cast<ox_uint_t>(arg) << 1) | 1);
    }
    return static_cast<ox_parse_node_t>(kind | (static_cast<ox_uint_t>(arg) << 4));
}

// Rule ids, which are also the kinds of structured nodes: PN_<rule name>,
// numbered as in the grammar (PN_file_input = 0 ... PN_yield_arg_from = 175).
// Ids 0..57 have compile functions, 58 is PN_const_object (one child, an
// object handle), 59 and up never reach the compiler's dispatcher.
enum ox_parse_rule_id_t : uint8_t {
#define DEF_RULE(rule, kind, ...) PN_##rule,
#define DEF_RULE_NC(rule, kind, ...) PN_##rule,
#define DEF_RULE_CONST_OBJECT() PN_const_object,
#include "py/grammar.h"
#undef DEF_RULE
#undef DEF_RULE_NC
#undef DEF_RULE_CONST_OBJECT
    PN_maximum_number_of,
};
static_assert(PN_const_object == 58, "the compiler's dispatch table ends at the constant node");
static_assert(PN_yield_arg_from == 175 && PN_maximum_number_of == 176, "the grammar has 176 rules");

struct ox_parse_chunk_t {
    size_t alloc;  // usable bytes
    union {
        size_t used;             // while the chunk is being filled
        ox_parse_chunk_t *next;  // once it is closed
    } union_;
    uint8_t data[];
};

struct ox_parse_tree_t {
    ox_parse_node_t root;
    ox_parse_chunk_t *chunk;
};

#define OXBOW_ALLOC_PARSE_RULE_INIT (64)
#define OXBOW_ALLOC_PARSE_RULE_INC (16)
#define OXBOW_ALLOC_PARSE_RESULT_INIT (32)
#define OXBOW_ALLOC_PARSE_RESULT_INC (16)
#define OXBOW_ALLOC_PARSE_CHUNK_INIT (16)
#define OXBOW_ALLOC_PARSE_INTERN_STRING_LEN (10)

// Parses the whole input of lex (taking ownership: the lexer is freed on
// return and on a raise). Raises SyntaxError, IndentationError or
// MemoryError.
ox_parse_tree_t ox_parse(ox_lexer_t *lex, ox_parse_input_kind_t input_kind);
// Frees every chunk of the tree.
void ox_parse_tree_clear(ox_parse_tree_t *tree);

bool ox_parse_node_is_const_false(ox_parse_node_t pn);
bool ox_parse_node_is_const_true(ox_parse_node_t pn);
// The children of a node of kind pn_kind, or pn itself as a list of one (a
// null node is an empty list).
size_t ox_parse_node_extract_list(ox_parse_node_t *pn, size_t pn_kind, ox_parse_node_t **nodes);
bool ox_parse_node_is_const(ox_parse_node_t pn);
ox_obj_t ox_parse_node_convert_to_obj(ox_parse_node_t pn);

// Modules whose int and float attributes are folded at parse time.
extern const ox_map_t ox_constants_map;
