// Scope records of the compiler: creation with the scope's name and its
// reserved raw code, and the identifier table (found in order of first
// appearance, grown in small steps).
#include "py/scope.h"

#include "py/emitglue.h"
#include "py/runtime.h"

// The fixed names of the scope kinds; functions and classes take theirs
// from the defining node.
static const uint16_t scope_simple_name_table[] = {
    OX_QSTR_TEXT_MODULE,   // SCOPE_MODULE
    OX_QSTR_NULL,          // SCOPE_CLASS: from the node
    OX_QSTR_TEXT_LAMBDA,   // SCOPE_LAMBDA
    OX_QSTR_TEXT_LISTCOMP, // SCOPE_LIST_COMP
    OX_QSTR_TEXT_DICTCOMP, // SCOPE_DICT_COMP
    OX_QSTR_TEXT_SETCOMP,  // SCOPE_SET_COMP
    OX_QSTR_TEXT_GENEXPR,  // SCOPE_GEN_EXPR
    OX_QSTR_NULL,          // SCOPE_FUNCTION: from the node
};

scope_t *scope_new(scope_kind_t kind, ox_parse_node_t pn, [[maybe_unused]] qstr source_file,
                   uint16_t emit_options) {
    static_assert(OX_ARRAY_SIZE(scope_simple_name_table) == SCOPE_FUNCTION + 1);
    scope_t *scope = m_new0(scope_t, 1);
    scope->kind = kind;
    scope->pn = pn;
    if (kind == SCOPE_FUNCTION || kind == SCOPE_CLASS) {
        // funcdef and classdef nodes hold the name as their first child.
        ox_parse_node_struct_t *pns = reinterpret_cast<ox_parse_node_struct_t *>(pn);
        scope->simple_name = static_cast<uint16_t>(OX_PARSE_NODE_LEAF_ARG(pns->nodes[0]));
    } else {
        scope->simple_name = scope_simple_name_table[kind];
    }
    scope->raw_code = ox_emit_glue_new_raw_code();
    scope->emit_options = emit_options;
    scope->id_info_alloc = OXBOW_ALLOC_SCOPE_ID_INIT;
    scope->id_info = m_new(id_info_t, scope->id_info_alloc);
    return scope;
}

void scope_free(scope_t *scope) {
    m_del(id_info_t, scope->id_info, scope->id_info_alloc);
    m_del(scope_t, scope, 1);
}

id_info_t *scope_find_or_add_id(scope_t *scope, qstr qst, id_info_kind_t kind, bool *added) {
    id_info_t *id = scope_find(scope, qst);
    if (id != nullptr) {
        *added = false;
        return id;
    }
    if (scope->id_info_len >= scope->id_info_alloc) {
        // The table's counters are 16 bits wide: a scope with more names
        // than that cannot be described (its slots would wrap).
        if (scope->id_info_alloc > UINT16_MAX - OXBOW_ALLOC_SCOPE_ID_INC) {
            ox_raise_msg(&ox_type_SyntaxError, OX_ERROR_TEXT("too many names in scope"));
        }
        size_t new_alloc = scope->id_info_alloc + OXBOW_ALLOC_SCOPE_ID_INC;
        scope->id_info = m_renew(id_info_t, scope->id_info, scope->id_info_alloc, new_alloc);
        scope->id_info_alloc = static_cast<uint16_t>(new_alloc);
    }
    id = &scope->id_info[scope->id_info_len++];
    id->kind = kind;
    id->flags = 0;
    id->local_num = 0;
    id->qst = qst;
    *added = true;
    return id;
}

id_info_t *scope_find(scope_t *scope, qstr qst) {
    for (size_t i = 0; i < scope->id_info_len; i++) {
        if (scope->id_info[i].qst == qst) {
            return &scope->id_info[i];
        }
    }
    return nullptr;
}

id_info_t *scope_find_global(scope_t *scope, qstr qst) {
    while (scope->parent != nullptr) {
        scope = scope->parent;
    }
    return scope_find(scope, qst);
}
