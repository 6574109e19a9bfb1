// Raw codes: the record made for each scope when the compiler creates it,
// and the assignment of its finished code block.
#include "py/emitglue.h"

#include "py/scope.h"

ox_raw_code_t *ox_emit_glue_new_raw_code() {
    ox_raw_code_t *rc = m_new0(ox_raw_code_t, 1);
    rc->proto_fun_indicator[0] = OX_PROTO_FUN_INDICATOR_RAW_CODE_0;
    rc->proto_fun_indicator[1] = OX_PROTO_FUN_INDICATOR_RAW_CODE_1;
    rc->kind = OX_CODE_RESERVED;
    return rc;
}

void ox_emit_glue_assign_bytecode(ox_raw_code_t *rc, const uint8_t *code, const ox_raw_code_t *const *children,
                                  uint16_t scope_flags) {
    rc->kind = OX_CODE_BYTECODE;
    rc->is_generator = (scope_flags & OX_SCOPE_FLAG_GENERATOR) != 0;
    rc->is_async = (scope_flags & OX_SCOPE_FLAG_ASYNC) != 0;
    rc->fun_data = code;
    rc->children = children;
}
