// Test support: drives the bytecode emitter directly, as the compiler does
// (the four passes, the emit pass repeated until the sizes settle), over
// scope records made by hand, so that emitter tests need no parser.
//
// Everything allocated on the collected heap is reached from the caller's
// locals (EmitUnit and FakeScope live on the test's stack), so the
// collector's stack scan keeps it.
#pragma once

#include <cstring>

#include "py/emit.h"
#include "py/emitglue.h"
#include "py/objlist.h"
#include "py/qstr.h"
#include "py/scope.h"

namespace oxtest {

// A scope with room for a few identifiers.
struct FakeScope {
    scope_t s;
    id_info_t ids[40];
};

inline void fake_scope_init(FakeScope *fs, scope_kind_t kind, const char *name, uint16_t num_locals = 0) {
    memset(fs, 0, sizeof(*fs));
    fs->s.kind = kind;
    fs->s.simple_name = static_cast<uint16_t>(qstr_from_str(name));
    fs->s.raw_code = ox_emit_glue_new_raw_code();
    fs->s.num_locals = num_locals;
    fs->s.id_info = fs->ids;
    fs->s.id_info_alloc = 40;
}

inline id_info_t *fake_scope_add_id(FakeScope *fs, const char *name, uint8_t kind, uint8_t flags,
                                    uint16_t local_num) {
    id_info_t *id = &fs->ids[fs->s.id_info_len++];
    id->kind = kind;
    id->flags = flags;
    id->local_num = local_num;
    id->qst = qstr_from_str(name);
    return id;
}

// The per-module state: emitter and shared tables.
struct EmitUnit {
    ox_emit_common_t ec;
    emit_t *emit;
    int emit_passes;  // emit passes the last scope took
};

inline void emit_unit_init(EmitUnit *u, size_t max_labels = 64, const char *source_file = "test.py") {
    memset(u, 0, sizeof(*u));
    ox_map_init(&u->ec.qstr_map, 0);
    u->ec.const_obj_list = ox_obj_new_list(0, nullptr);
    ox_emit_common_use_qstr(&u->ec, qstr_from_str(source_file));
    u->emit = ox_emit_bc_new(&u->ec);
    ox_emit_bc_set_max_num_labels(u->emit, max_labels);
}

// Runs passes 1..4 over scope with body(emit) as the scope's code,
// repeating pass 4 until the emitter accepts it. body is called once per
// pass and must emit the same operations each time.
template <typename Body>
void emit_scope(EmitUnit *u, scope_t *scope, Body body) {
    size_t n_children = 0;
    for (int pass = OX_PASS_SCOPE; pass <= OX_PASS_CODE_SIZE; ++pass) {
        u->ec.pass = static_cast<uint8_t>(pass);
        if (pass == OX_PASS_CODE_SIZE) {
            u->ec.children = n_children ? static_cast<ox_raw_code_t **>(m_malloc0(n_children * sizeof(void *)))
                                        : nullptr;
        }
        u->ec.ct_cur_child = 0;
        ox_emit_bc_start_pass(u->emit, static_cast<pass_kind_t>(pass), scope);
        if (pass == OX_PASS_SCOPE) {
            scope->stack_size = 0;
        }
        body(u->emit);
        ox_emit_bc_end_pass(u->emit);
        n_children = u->ec.ct_cur_child;
    }
    u->ec.pass = OX_PASS_EMIT;
    u->emit_passes = 0;
    bool done;
    do {
        u->ec.ct_cur_child = 0;
        ox_emit_bc_start_pass(u->emit, OX_PASS_EMIT, scope);
        body(u->emit);
        ++u->emit_passes;
        done = ox_emit_bc_end_pass(u->emit);
    } while (!done && u->emit_passes < 100);
}

// A fresh unit and scope (kind, name, local count) with body(emit) as the
// scope's code: the usual case of a test of one function.
template <typename Body>
void emit_fresh(EmitUnit *u, FakeScope *fs, scope_kind_t kind, const char *name, uint16_t num_locals, Body body) {
    emit_unit_init(u);
    fake_scope_init(fs, kind, name, num_locals);
    emit_scope(u, &fs->s, body);
}

// The module constants as the compiler builds them: entry i of the qstr
// table is the qstr whose map value is i; the objects are the list's items.
inline ox_module_constants_t emit_unit_constants(EmitUnit *u) {
    ox_module_constants_t c;
    size_t n = u->ec.qstr_map.used;
    c.qstr_table = static_cast<uint16_t *>(m_malloc0((n + 1) * sizeof(uint16_t)));
    for (size_t i = 0; i < u->ec.qstr_map.alloc; ++i) {
        if (ox_map_slot_is_filled(&u->ec.qstr_map, i)) {
            ox_map_elem_t *e = &u->ec.qstr_map.table[i];
            c.qstr_table[ox_obj_small_int_value(e->value)] = static_cast<uint16_t>(ox_obj_qstr_value(e->key));
        }
    }
    size_t len;
    ox_obj_t *items;
    ox_obj_list_get(u->ec.const_obj_list, &len, &items);
    c.obj_table = items;
    return c;
}

}  // namespace oxtest
