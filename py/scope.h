// Scopes of the compiler: one record per module, class, function, lambda
// and comprehension, with the table of identifiers seen in it and the
// signature counts that end up in the code prelude.
#pragma once

#include "py/obj.h"
#include "py/parse.h"

struct ox_raw_code_t;

enum scope_kind_t : uint8_t {
    SCOPE_MODULE = 0,
    SCOPE_CLASS = 1,
    SCOPE_LAMBDA = 2,
    SCOPE_LIST_COMP = 3,
    SCOPE_DICT_COMP = 4,
    SCOPE_SET_COMP = 5,
    SCOPE_GEN_EXPR = 6,
    SCOPE_FUNCTION = 7,
};

// Function-like scopes take arguments and have fast locals.
static inline bool scope_is_function_like(scope_kind_t kind) {
    return kind >= SCOPE_LAMBDA;
}
static inline bool scope_is_comprehension_like(scope_kind_t kind) {
    return kind >= SCOPE_LIST_COMP && kind <= SCOPE_GEN_EXPR;
}

// Signature flags; the five below OX_SCOPE_FLAG_ALL_SIG go into the prelude.
enum : uint16_t {
    OX_SCOPE_FLAG_GENERATOR = 0x01,
    OX_SCOPE_FLAG_VARKEYWORDS = 0x02,
    OX_SCOPE_FLAG_VARARGS = 0x04,
    OX_SCOPE_FLAG_DEFKWARGS = 0x08,
    OX_SCOPE_FLAG_ASYNC = 0x10,
    OX_SCOPE_FLAG_ALL_SIG = 0x1f,
};

// Emitter choice of a scope.
enum : uint16_t {
    OX_EMIT_OPT_NONE = 0,
    OX_EMIT_OPT_BYTECODE = 1,
};

enum id_info_kind_t : uint8_t {
    ID_INFO_KIND_UNDECIDED = 0,
    ID_INFO_KIND_GLOBAL_IMPLICIT = 1,           // read but never bound here
    ID_INFO_KIND_GLOBAL_IMPLICIT_ASSIGNED = 2,  // bound in a module or class body
    ID_INFO_KIND_GLOBAL_EXPLICIT = 3,           // declared global, or unbound in a function
    ID_INFO_KIND_LOCAL = 4,
    ID_INFO_KIND_CELL = 5,  // a local that an inner scope closes over
    ID_INFO_KIND_FREE = 6,  // belongs to an enclosing scope
};

enum : uint8_t {
    ID_FLAG_IS_PARAM = 0x01,
    ID_FLAG_IS_STAR_PARAM = 0x02,
    ID_FLAG_IS_DBL_STAR_PARAM = 0x04,
};

struct id_info_t {
    uint8_t kind;  // id_info_kind_t
    uint8_t flags;
    uint16_t local_num;  // slot when local, cell or free
    qstr qst;
};

#define OXBOW_ALLOC_SCOPE_ID_INIT (4)
#define OXBOW_ALLOC_SCOPE_ID_INC (6)

struct scope_t {
    scope_kind_t kind;
    scope_t *parent;  // lexically enclosing scope; null for the module
    scope_t *next;    // next scope in discovery order
    ox_parse_node_t pn;
    ox_raw_code_t *raw_code;
    uint16_t simple_name;  // qstr
    uint16_t scope_flags;
    uint16_t emit_options;
    uint16_t num_pos_args;
    uint16_t num_kwonly_args;
    uint16_t num_def_pos_args;
    uint16_t num_locals;
    uint16_t stack_size;
    uint16_t exc_stack_size;
    uint16_t id_info_alloc;
    uint16_t id_info_len;
    id_info_t *id_info;
};

// A new scope of the given kind for node pn (its name is taken from the node
// for functions and classes, else the fixed name of the kind), with a
// reserved raw code.
scope_t *scope_new(scope_kind_t kind, ox_parse_node_t pn, qstr source_file, uint16_t emit_options);
void scope_free(scope_t *scope);
// The identifier qst of the scope, added with kind `kind` if absent;
// *added tells which.
id_info_t *scope_find_or_add_id(scope_t *scope, qstr qst, id_info_kind_t kind, bool *added);
id_info_t *scope_find(scope_t *scope, qstr qst);
// The identifier qst of the module scope reached from scope, or null.
id_info_t *scope_find_global(scope_t *scope, qstr qst);
