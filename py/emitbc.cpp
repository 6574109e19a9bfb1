// The bytecode emitter: writes one scope's code block (prelude, line table,
// cell list, instructions) over the compiler's passes, keeping the stack
// depth and the label offsets, and choosing short or long jump forms.
#include <cstring>

#include "py/bc.h"
#include "py/emit.h"
#include "py/emitglue.h"
#include "py/objexcept.h"
#include "py/runtime.h"
#include "py/state.h"

#define DUMMY_DATA_SIZE (5)  // the longest single write: a var-uint of a word

// After this many repeats of the emit pass every jump takes the long form,
// which settles in two more passes whatever the layout.
#define EMIT_PASS_REPEATS_BEFORE_LONG_JUMPS (8)

#define LABEL_UNASSIGNED (static_cast<size_t>(-1))

// Counts in the prelude and in operands are limited by their encodings
// (16-bit state and info sizes, one-byte cell slots and closure counts,
// 8-bit argument counts). Source code can exceed them, so exceeding them
// raises instead of stopping the system.
OX_NORETURN static void emit_raise_overflow() {
    ox_raise_msg(&ox_type_RuntimeError, OX_ERROR_TEXT("bytecode overflow"));
}

struct emit_t {
    // Writes that are not kept (passes 1..3, suppressed code) land here.
    byte dummy_data[DUMMY_DATA_SIZE];

    pass_kind_t pass;
    // Set after an unconditional transfer until the next label: the stretch
    // is counted for stack depth but not written.
    bool suppress;
    bool overflow;       // a long jump did not fit 15 bits
    bool label_moved;    // a label took an offset other than the one jumps used
    bool jump_resized;   // a jump took another size than in the previous pass
    bool force_long_jumps;
    uint8_t emit_repeats;

    int stack_size;

    ox_emit_common_t *emit_common;
    scope_t *scope;

    size_t last_source_line_offset;
    size_t last_source_line;

    size_t max_num_labels;
    size_t *label_offsets;

    // One bit per jump of the scope, in emission order: set when the jump
    // took the long form in the previous pass. A forward jump is sized from
    // its label's offset in that pass, so it must know how long it was
    // itself then.
    byte *jump_long_bits;
    size_t jump_long_bits_len;  // bytes of jump_long_bits
    size_t jump_count;          // jumps written so far in this pass

    size_t code_info_offset;
    size_t code_info_size;
    size_t bytecode_offset;
    size_t bytecode_size;
    size_t info_start;  // offset of the function's name within the code info
    byte *code_base;    // the code block: code info, then instructions
    size_t code_alloc;  // bytes of code_base

    uint16_t n_info;
    uint16_t n_cell;
};

emit_t *ox_emit_bc_new(ox_emit_common_t *emit_common) {
    emit_t *emit = m_new0(emit_t, 1);
    emit->emit_common = emit_common;
    return emit;
}

void ox_emit_bc_set_max_num_labels(emit_t *emit, size_t max_num_labels) {
    if (emit->label_offsets != nullptr) {
        m_del(size_t, emit->label_offsets, emit->max_num_labels);
        emit->label_offsets = nullptr;
    }
    emit->max_num_labels = max_num_labels;
    emit->label_offsets = static_cast<size_t *>(
        m_malloc_without_collect(ox_checked_size_mul(sizeof(size_t), max_num_labels == 0 ? 1 : max_num_labels)));
}

static void emit_free_jump_bits(emit_t *emit) {
    if (emit->jump_long_bits != nullptr) {
        m_del(byte, emit->jump_long_bits, emit->jump_long_bits_len);
        emit->jump_long_bits = nullptr;
        emit->jump_long_bits_len = 0;
    }
}

void ox_emit_bc_free(emit_t *emit) {
    emit_free_jump_bits(emit);
    m_del(size_t, emit->label_offsets, emit->max_num_labels);
    m_del_obj(emit_t, emit);
}

// ---- Writing ------------------------------------------------------------------

static byte *emit_get_cur_to_write_code_info(emit_t *emit, size_t num_bytes_to_write) {
    ox_assert(num_bytes_to_write <= DUMMY_DATA_SIZE);
    size_t at = emit->code_info_offset;
    emit->code_info_offset += num_bytes_to_write;
    // In a repeated emit pass the info may not outgrow what was measured:
    // the instructions follow it in the block. The size check at the end of
    // the pass sees the growth and runs the pass again.
    if (emit->pass < OX_PASS_EMIT || at + num_bytes_to_write > emit->code_info_size) {
        return emit->dummy_data;
    }
    return emit->code_base + at;
}

static void emit_write_code_info_byte(emit_t *emit, byte val) { *emit_get_cur_to_write_code_info(emit, 1) = val; }

static void emit_write_code_info_uint(emit_t *emit, ox_uint_t val) {
    byte buf[DUMMY_DATA_SIZE];
    size_t n = ox_encode_uint_into(buf, val);
    memcpy(emit_get_cur_to_write_code_info(emit, n), buf, n);
}

static void emit_write_code_info_qstr(emit_t *emit, qstr qst) {
    emit_write_code_info_uint(emit, ox_emit_common_use_qstr(emit->emit_common, qst));
}

// One or more line-table entries covering bytes_to_skip bytes and
// lines_to_skip lines.
static void emit_write_code_info_bytes_lines(emit_t *emit, size_t bytes_to_skip, size_t lines_to_skip) {
    while (bytes_to_skip > 0 || lines_to_skip > 0) {
        size_t b;
        size_t l;
        if (lines_to_skip <= 6 || bytes_to_skip > 0xf) {
            // 0b0LLBBBBB
            b = bytes_to_skip < 0x1f ? bytes_to_skip : 0x1f;
            if (b < bytes_to_skip) {
                l = 0;  // no line may advance before all the bytes are skipped
            } else {
                l = lines_to_skip < 0x3 ? lines_to_skip : 0x3;
            }
            emit_write_code_info_byte(emit, static_cast<byte>(b | (l << 5)));
        } else {
            // 0b1LLLBBBB 0bLLLLLLLL
            b = bytes_to_skip;  // at most 15 here
            l = lines_to_skip < 0x7ff ? lines_to_skip : 0x7ff;
            byte *ci = emit_get_cur_to_write_code_info(emit, 2);
            ci[0] = static_cast<byte>(0x80 | b | ((l >> 4) & 0x70));
            ci[1] = static_cast<byte>(l & 0xff);
        }
        bytes_to_skip -= b;
        lines_to_skip -= l;
    }
}

static void emit_write_prelude_byte(emit_t *emit, byte b) { emit_write_code_info_byte(emit, b); }

static byte *emit_get_cur_to_write_bytecode(emit_t *emit, size_t num_bytes_to_write) {
    ox_assert(num_bytes_to_write <= DUMMY_DATA_SIZE);
    if (emit->suppress) {
        return emit->dummy_data;
    }
    size_t at = emit->bytecode_offset;
    emit->bytecode_offset += num_bytes_to_write;
    if (emit->pass < OX_PASS_EMIT || at + num_bytes_to_write > emit->bytecode_size) {
        return emit->dummy_data;
    }
    return emit->code_base + emit->code_info_size + at;
}

static void emit_write_bytecode_raw_byte(emit_t *emit, byte b1) { *emit_get_cur_to_write_bytecode(emit, 1) = b1; }

static void emit_write_bytecode_byte(emit_t *emit, int stack_adj, byte b1) {
    ox_emit_bc_adjust_stack_size(emit, stack_adj);
    emit_write_bytecode_raw_byte(emit, b1);
}

static void emit_write_bytecode_uint(emit_t *emit, ox_uint_t val) {
    byte buf[DUMMY_DATA_SIZE];
    size_t n = ox_encode_uint_into(buf, val);
    memcpy(emit_get_cur_to_write_bytecode(emit, n), buf, n);
}

static void emit_write_bytecode_byte_uint(emit_t *emit, int stack_adj, byte b, ox_uint_t val) {
    emit_write_bytecode_byte(emit, stack_adj, b);
    emit_write_bytecode_uint(emit, val);
}

static void emit_write_bytecode_byte_const(emit_t *emit, int stack_adj, byte b, size_t n) {
    emit_write_bytecode_byte_uint(emit, stack_adj, b, n);
}

static void emit_write_bytecode_byte_qstr(emit_t *emit, int stack_adj, byte b, qstr qst) {
    emit_write_bytecode_byte_uint(emit, stack_adj, b, ox_emit_common_use_qstr(emit->emit_common, qst));
}

static void emit_write_bytecode_byte_obj(emit_t *emit, int stack_adj, byte b, ox_obj_t obj) {
    emit_write_bytecode_byte_const(emit, stack_adj, b, ox_emit_common_use_const_obj(emit->emit_common, obj));
}

static void emit_write_bytecode_byte_child(emit_t *emit, int stack_adj, byte b, ox_raw_code_t *rc) {
    ox_emit_common_t *ec = emit->emit_common;
    emit_write_bytecode_byte_uint(emit, stack_adj, b, ec->ct_cur_child);
    if (emit->pass == OX_PASS_EMIT && ec->children != nullptr) {
        ec->children[ec->ct_cur_child] = rc;
    }
    ec->ct_cur_child += 1;
}

// A jump instruction to label. Short form when the offset fits, else the
// long form. A backward label has its offset of this pass, so the offset is
// exact. A forward label has the offset of the previous pass: the distance
// to it from the end of this jump as it was then (label - current position -
// the jump's size then) is at least the distance now while code shrinks,
// and equals it once the layout is stable (no jump changed its size and no
// label moved, else the pass is run again). Sizing from it lets a jump that
// was long once become short as soon as the short form fits.
static void emit_write_bytecode_byte_label(emit_t *emit, int stack_adj, byte b1, size_t label) {
    ox_emit_bc_adjust_stack_size(emit, stack_adj);
    if (emit->suppress) {
        return;
    }
    const bool is_signed = ox_bc_jump_is_signed(b1);
    size_t jump_encoding_size = 1;  // 0: one offset byte, 1: two
    ox_int_t bytecode_offset = 0;
    // Counted in every pass: the count of the stack-size pass sizes the
    // record of the code-size pass.
    const size_t jump_index = emit->jump_count++;
    if (emit->pass >= OX_PASS_CODE_SIZE) {
        ox_assert(label < emit->max_num_labels);
        const bool have_bit = jump_index / 8 < emit->jump_long_bits_len;
        const byte bit = static_cast<byte>(1u << (jump_index % 8));
        // Without a record (it cannot happen: every pass writes the same
        // jumps) the jump counts as long, which only overestimates.
        const bool was_long = !have_bit || (emit->jump_long_bits[jump_index / 8] & bit) != 0;
        const ox_int_t label_offset = static_cast<ox_int_t>(emit->label_offsets[label]);
        const ox_int_t here = static_cast<ox_int_t>(emit->bytecode_offset);
        const bool forward = label_offset > here;
        // The offset for the short form (from the end of a 2-byte jump).
        ox_int_t short_offset = label_offset - here - 2;
        if (forward && was_long) {
            short_offset -= 1;  // the previous pass still counted the third byte
        }
        if (!emit->force_long_jumps &&
            ((is_signed && -64 <= short_offset && short_offset <= 63) ||
             (!is_signed && short_offset >= 0 && short_offset <= 127))) {
            jump_encoding_size = 0;
            bytecode_offset = short_offset;
        } else {
            // From the end of the 3-byte form.
            bytecode_offset = label_offset - here - 3;
        }
        if (have_bit && was_long != (jump_encoding_size != 0)) {
            emit->jump_resized = true;
            emit->jump_long_bits[jump_index / 8] ^= bit;
        }
    }
    byte *c = emit_get_cur_to_write_bytecode(emit, 2 + jump_encoding_size);
    c[0] = b1;
    if (jump_encoding_size == 0) {
        if (is_signed) {
            bytecode_offset += 0x40;
        }
        c[1] = static_cast<byte>(bytecode_offset);
    } else {
        if (is_signed) {
            bytecode_offset += 0x4000;
        }
        // A backward unsigned jump cannot be written either.
        if (emit->pass == OX_PASS_EMIT && (bytecode_offset < 0 || bytecode_offset > 0x7fff)) {
            emit->overflow = true;
        }
        c[1] = static_cast<byte>(0x80 | (bytecode_offset & 0x7f));
        c[2] = static_cast<byte>((bytecode_offset >> 7) & 0xff);
    }
}

// ---- Passes -------------------------------------------------------------------

void ox_emit_bc_start_pass(emit_t *emit, pass_kind_t pass, scope_t *scope) {
    if (pass != OX_PASS_EMIT || emit->scope != scope || emit->pass != OX_PASS_EMIT) {
        // A new scope, or the first emit pass of this one.
        emit->emit_repeats = 0;
        emit->force_long_jumps = false;
    }
    if (pass == OX_PASS_CODE_SIZE) {
        // Every jump of the previous pass took the long form. The count of
        // that pass sizes the record.
        emit_free_jump_bits(emit);
        size_t n = (emit->jump_count + 7) / 8;
        if (n > 0) {
            emit->jump_long_bits = static_cast<byte *>(m_malloc_without_collect(n));
            emit->jump_long_bits_len = n;
            memset(emit->jump_long_bits, 0xff, n);
        }
    }
    emit->jump_count = 0;
    emit->jump_resized = false;
    emit->pass = pass;
    emit->stack_size = 0;
    emit->suppress = false;
    emit->overflow = false;
    emit->label_moved = false;
    emit->scope = scope;
    emit->last_source_line_offset = 0;
    emit->last_source_line = 1;
    emit->bytecode_offset = 0;
    emit->code_info_offset = 0;
    if (pass < OX_PASS_CODE_SIZE && emit->label_offsets != nullptr) {
        for (size_t i = 0; i < emit->max_num_labels; ++i) {
            emit->label_offsets[i] = LABEL_UNASSIGNED;
        }
    }

    // Signature: the state always has room for one value (an escaping
    // exception is returned in slot 0).
    {
        size_t n_state = static_cast<size_t>(scope->num_locals) + scope->stack_size;
        if (n_state == 0) {
            n_state = 1;
        }
        if (n_state > 0xffff) {
            emit_raise_overflow();  // the state size is 16 bits
        }
        size_t n_exc_stack = scope->exc_stack_size;
        OX_BC_PRELUDE_SIG_ENCODE(n_state, n_exc_stack, scope->scope_flags, scope->num_pos_args,
                                 scope->num_kwonly_args, scope->num_def_pos_args, emit_write_prelude_byte, emit);
    }

    // Sizes of the info and the cell list, as measured in the previous pass.
    if (pass >= OX_PASS_CODE_SIZE) {
        size_t n_info = emit->n_info;
        size_t n_cell = emit->n_cell;
        OX_BC_PRELUDE_SIZE_ENCODE(n_info, n_cell, emit_write_prelude_byte, emit);
    }

    emit->info_start = emit->code_info_offset;

    emit_write_code_info_qstr(emit, scope->simple_name);

    // The name of the parameter in each argument slot ("*" for a slot that
    // holds a free variable), so that keyword arguments find their slot.
    for (size_t i = 0; i < static_cast<size_t>(scope->num_pos_args) + scope->num_kwonly_args; ++i) {
        qstr qst = OX_QSTR_TEXT_STAR;
        for (size_t j = 0; j < scope->id_info_len; ++j) {
            const id_info_t *id = &scope->id_info[j];
            if ((id->flags & ID_FLAG_IS_PARAM) && id->local_num == i) {
                qst = id->qst;
                break;
            }
        }
        emit_write_code_info_qstr(emit, qst);
    }
}

bool ox_emit_bc_end_pass(emit_t *emit) {
    if (emit->pass == OX_PASS_SCOPE) {
        return true;
    }

    // Every value pushed in the scope has been popped.
    ox_assert(emit->stack_size == 0);

    size_t n_info = emit->code_info_offset - emit->info_start;
    if (n_info > 0xffff) {
        emit_raise_overflow();
    }
    emit->n_info = static_cast<uint16_t>(n_info);

    // The cell list: locals that become cells at entry.
    emit->n_cell = 0;
    for (size_t i = 0; i < emit->scope->id_info_len; ++i) {
        const id_info_t *id = &emit->scope->id_info[i];
        if (id->kind == ID_INFO_KIND_CELL) {
            if (id->local_num > 255) {
                emit_raise_overflow();  // the cell list holds one byte per slot
            }
            emit_write_code_info_byte(emit, static_cast<byte>(id->local_num));
            emit->n_cell += 1;
        }
    }

    if (emit->pass == OX_PASS_CODE_SIZE) {
        emit->code_info_size = emit->code_info_offset;
        emit->bytecode_size = emit->bytecode_offset;
        emit->code_alloc = ox_checked_size_add(emit->code_info_size, emit->bytecode_size);
        emit->code_base = static_cast<byte *>(m_malloc_without_collect(emit->code_alloc));
    } else if (emit->pass == OX_PASS_EMIT) {
        if (emit->code_info_offset != emit->code_info_size || emit->bytecode_offset != emit->bytecode_size ||
            emit->label_moved || emit->jump_resized) {
            // The layout changed during this pass (shorter jumps): run it
            // again with the new sizes. It normally shrinks and stays in
            // the same block; a block is only replaced if it must grow.
            emit->code_info_size = emit->code_info_offset;
            emit->bytecode_size = emit->bytecode_offset;
            size_t need = ox_checked_size_add(emit->code_info_size, emit->bytecode_size);
            if (need > emit->code_alloc) {
                m_free(emit->code_base);
                emit->code_base = static_cast<byte *>(m_malloc_without_collect(need));
                emit->code_alloc = need;
            }
            if (++emit->emit_repeats >= EMIT_PASS_REPEATS_BEFORE_LONG_JUMPS) {
                emit->force_long_jumps = true;
            }
            return false;
        }
        if (emit->overflow) {
            emit_raise_overflow();
        }
        ox_emit_common_t *ec = emit->emit_common;
        ox_emit_glue_assign_bytecode(emit->scope->raw_code, emit->code_base,
                                     ec->ct_cur_child == 0 ? nullptr : ec->children, emit->scope->scope_flags);
    }
    return true;
}

void ox_emit_bc_adjust_stack_size(emit_t *emit, ox_int_t delta) {
    if (emit->pass == OX_PASS_SCOPE) {
        return;
    }
    ox_assert(static_cast<ox_int_t>(emit->stack_size) + delta >= 0);
    emit->stack_size += static_cast<int>(delta);
    if (emit->stack_size > 0xffff) {
        emit_raise_overflow();  // the state size is 16 bits
    }
    if (emit->stack_size > emit->scope->stack_size) {
        emit->scope->stack_size = static_cast<uint16_t>(emit->stack_size);
    }
}

void ox_emit_bc_set_source_line(emit_t *emit, size_t source_line) {
    if (OX_STATE_VM(ox_optimise_value) >= 3) {
        return;  // no line numbers at this level
    }
    if (source_line > emit->last_source_line) {
        size_t bytes_to_skip = emit->bytecode_offset - emit->last_source_line_offset;
        size_t lines_to_skip = source_line - emit->last_source_line;
        emit_write_code_info_bytes_lines(emit, bytes_to_skip, lines_to_skip);
        emit->last_source_line_offset = emit->bytecode_offset;
        emit->last_source_line = source_line;
    }
}

void ox_emit_bc_label_assign(emit_t *emit, size_t l) {
    // A label ends any stretch of dead code.
    emit->suppress = false;
    if (emit->pass == OX_PASS_SCOPE) {
        return;
    }
    ox_assert(l < emit->max_num_labels);
    if (emit->pass == OX_PASS_STACK_SIZE) {
        ox_assert(emit->label_offsets[l] == LABEL_UNASSIGNED);
    } else if (emit->label_offsets[l] != emit->bytecode_offset) {
        // Jumps to this label were written with the old offset; the pass is
        // not final (normally the code shrank and the sizes show it too).
        emit->label_moved = true;
    }
    emit->label_offsets[l] = emit->bytecode_offset;
}

// ---- Names --------------------------------------------------------------------

void ox_emit_bc_load_local(emit_t *emit, qstr qst, size_t local_num, int kind) {
    (void)qst;
    if (kind == OX_EMIT_IDOP_LOCAL_FAST) {
        if (local_num < OX_BC_FAST_MULTI_NUM) {
            emit_write_bytecode_byte(emit, ox_bc_stack_effect(OX_BC_LOAD_FAST_MULTI), static_cast<byte>(OX_BC_LOAD_FAST_MULTI + local_num));
        } else {
            emit_write_bytecode_byte_uint(emit, ox_bc_stack_effect(OX_BC_LOAD_FAST_N), OX_BC_LOAD_FAST_N, local_num);
        }
    } else {
        emit_write_bytecode_byte_uint(emit, ox_bc_stack_effect(OX_BC_LOAD_DEREF), OX_BC_LOAD_DEREF, local_num);
    }
}

void ox_emit_bc_load_global(emit_t *emit, qstr qst, int kind) {
    emit_write_bytecode_byte_qstr(emit, 1, kind == OX_EMIT_IDOP_GLOBAL_NAME ? OX_BC_LOAD_NAME : OX_BC_LOAD_GLOBAL,
                                  qst);
}

void ox_emit_bc_store_local(emit_t *emit, qstr qst, size_t local_num, int kind) {
    (void)qst;
    if (kind == OX_EMIT_IDOP_LOCAL_FAST) {
        if (local_num < OX_BC_FAST_MULTI_NUM) {
            emit_write_bytecode_byte(emit, ox_bc_stack_effect(OX_BC_STORE_FAST_MULTI), static_cast<byte>(OX_BC_STORE_FAST_MULTI + local_num));
        } else {
            emit_write_bytecode_byte_uint(emit, ox_bc_stack_effect(OX_BC_STORE_FAST_N), OX_BC_STORE_FAST_N, local_num);
        }
    } else {
        emit_write_bytecode_byte_uint(emit, ox_bc_stack_effect(OX_BC_STORE_DEREF), OX_BC_STORE_DEREF, local_num);
    }
}

void ox_emit_bc_store_global(emit_t *emit, qstr qst, int kind) {
    emit_write_bytecode_byte_qstr(emit, -1,
                                  kind == OX_EMIT_IDOP_GLOBAL_NAME ? OX_BC_STORE_NAME : OX_BC_STORE_GLOBAL, qst);
}

void ox_emit_bc_delete_local(emit_t *emit, qstr qst, size_t local_num, int kind) {
    (void)qst;
    emit_write_bytecode_byte_uint(emit, 0, kind == OX_EMIT_IDOP_LOCAL_FAST ? OX_BC_DELETE_FAST : OX_BC_DELETE_DEREF,
                                  local_num);
}

void ox_emit_bc_delete_global(emit_t *emit, qstr qst, int kind) {
    emit_write_bytecode_byte_qstr(emit, 0,
                                  kind == OX_EMIT_IDOP_GLOBAL_NAME ? OX_BC_DELETE_NAME : OX_BC_DELETE_GLOBAL, qst);
}

const ox_emit_method_table_id_ops_t ox_emit_bc_method_table_load_id_ops = {
    ox_emit_bc_load_local,
    ox_emit_bc_load_global,
};
const ox_emit_method_table_id_ops_t ox_emit_bc_method_table_store_id_ops = {
    ox_emit_bc_store_local,
    ox_emit_bc_store_global,
};
const ox_emit_method_table_id_ops_t ox_emit_bc_method_table_delete_id_ops = {
    ox_emit_bc_delete_local,
    ox_emit_bc_delete_global,
};

// ---- Constants ----------------------------------------------------------------

void ox_emit_bc_load_const_tok(emit_t *emit, ox_token_kind_t tok) {
    switch (tok) {
        case OX_TOKEN_KW_FALSE:
            emit_write_bytecode_byte(emit, ox_bc_stack_effect(OX_BC_LOAD_CONST_FALSE), OX_BC_LOAD_CONST_FALSE);
            break;
        case OX_TOKEN_KW_NONE:
            emit_write_bytecode_byte(emit, ox_bc_stack_effect(OX_BC_LOAD_CONST_NONE), OX_BC_LOAD_CONST_NONE);
            break;
        case OX_TOKEN_KW_TRUE:
            emit_write_bytecode_byte(emit, ox_bc_stack_effect(OX_BC_LOAD_CONST_TRUE), OX_BC_LOAD_CONST_TRUE);
            break;
        default:
            ox_assert(tok == OX_TOKEN_ELLIPSIS);
            emit_write_bytecode_byte_obj(emit, ox_bc_stack_effect(OX_BC_LOAD_CONST_OBJ), OX_BC_LOAD_CONST_OBJ, ox_const_ellipsis);
            break;
    }
}

void ox_emit_bc_load_const_small_int(emit_t *emit, ox_int_t arg) {
    ox_assert(OX_SMALL_INT_FITS(arg));
    if (-OX_BC_LOAD_CONST_SMALL_INT_MULTI_EXCESS <= arg &&
        arg < OX_BC_LOAD_CONST_SMALL_INT_MULTI_NUM - OX_BC_LOAD_CONST_SMALL_INT_MULTI_EXCESS) {
        emit_write_bytecode_byte(
            emit, 1,
            static_cast<byte>(OX_BC_LOAD_CONST_SMALL_INT_MULTI + OX_BC_LOAD_CONST_SMALL_INT_MULTI_EXCESS + arg));
    } else {
        emit_write_bytecode_byte(emit, ox_bc_stack_effect(OX_BC_LOAD_CONST_SMALL_INT), OX_BC_LOAD_CONST_SMALL_INT);
        byte buf[OX_BC_SINT_MAX_LEN];
        size_t n = ox_bc_encode_sint(buf, arg);
        memcpy(emit_get_cur_to_write_bytecode(emit, n), buf, n);
    }
}

void ox_emit_bc_load_const_str(emit_t *emit, qstr qst) {
    emit_write_bytecode_byte_qstr(emit, ox_bc_stack_effect(OX_BC_LOAD_CONST_STRING), OX_BC_LOAD_CONST_STRING, qst);
}

void ox_emit_bc_load_const_obj(emit_t *emit, ox_obj_t obj) {
    emit_write_bytecode_byte_obj(emit, ox_bc_stack_effect(OX_BC_LOAD_CONST_OBJ), OX_BC_LOAD_CONST_OBJ, obj);
}

void ox_emit_bc_load_null(emit_t *emit) { emit_write_bytecode_byte(emit, ox_bc_stack_effect(OX_BC_LOAD_NULL), OX_BC_LOAD_NULL); }

void ox_emit_bc_load_method(emit_t *emit, qstr qst, bool is_super) {
    // LOAD_METHOD: obj -> (method, self); LOAD_SUPER_METHOD: (super, class, self) -> (method, self)
    int stack_adj = is_super ? -1 : 1;
    emit_write_bytecode_byte_qstr(emit, stack_adj, is_super ? OX_BC_LOAD_SUPER_METHOD : OX_BC_LOAD_METHOD, qst);
}

void ox_emit_bc_load_build_class(emit_t *emit) { emit_write_bytecode_byte(emit, ox_bc_stack_effect(OX_BC_LOAD_BUILD_CLASS), OX_BC_LOAD_BUILD_CLASS); }

void ox_emit_bc_attr(emit_t *emit, qstr qst, int kind) {
    if (kind == OX_EMIT_ATTR_LOAD) {
        emit_write_bytecode_byte_qstr(emit, ox_bc_stack_effect(OX_BC_LOAD_ATTR), OX_BC_LOAD_ATTR, qst);
    } else {
        if (kind == OX_EMIT_ATTR_DELETE) {
            // A null value under the object makes STORE_ATTR delete.
            ox_emit_bc_load_null(emit);
            ox_emit_bc_rot_two(emit);
        }
        emit_write_bytecode_byte_qstr(emit, ox_bc_stack_effect(OX_BC_STORE_ATTR), OX_BC_STORE_ATTR, qst);
    }
}

void ox_emit_bc_subscr(emit_t *emit, int kind) {
    if (kind == OX_EMIT_SUBSCR_LOAD) {
        emit_write_bytecode_byte(emit, ox_bc_stack_effect(OX_BC_LOAD_SUBSCR), OX_BC_LOAD_SUBSCR);
    } else {
        if (kind == OX_EMIT_SUBSCR_DELETE) {
            ox_emit_bc_load_null(emit);
            ox_emit_bc_rot_three(emit);
        }
        emit_write_bytecode_byte(emit, ox_bc_stack_effect(OX_BC_STORE_SUBSCR), OX_BC_STORE_SUBSCR);
    }
}

void ox_emit_bc_import(emit_t *emit, qstr qst, int kind) {
    if (kind == OX_EMIT_IMPORT_NAME) {
        emit_write_bytecode_byte_qstr(emit, ox_bc_stack_effect(OX_BC_IMPORT_NAME), OX_BC_IMPORT_NAME, qst);
    } else if (kind == OX_EMIT_IMPORT_FROM) {
        emit_write_bytecode_byte_qstr(emit, ox_bc_stack_effect(OX_BC_IMPORT_FROM), OX_BC_IMPORT_FROM, qst);
    } else {
        emit_write_bytecode_byte(emit, ox_bc_stack_effect(OX_BC_IMPORT_STAR), OX_BC_IMPORT_STAR);
    }
}

// ---- Stack --------------------------------------------------------------------

void ox_emit_bc_dup_top(emit_t *emit) { emit_write_bytecode_byte(emit, ox_bc_stack_effect(OX_BC_DUP_TOP), OX_BC_DUP_TOP); }
void ox_emit_bc_dup_top_two(emit_t *emit) { emit_write_bytecode_byte(emit, ox_bc_stack_effect(OX_BC_DUP_TOP_TWO), OX_BC_DUP_TOP_TWO); }
void ox_emit_bc_pop_top(emit_t *emit) { emit_write_bytecode_byte(emit, ox_bc_stack_effect(OX_BC_POP_TOP), OX_BC_POP_TOP); }
void ox_emit_bc_rot_two(emit_t *emit) { emit_write_bytecode_byte(emit, ox_bc_stack_effect(OX_BC_ROT_TWO), OX_BC_ROT_TWO); }
void ox_emit_bc_rot_three(emit_t *emit) { emit_write_bytecode_byte(emit, ox_bc_stack_effect(OX_BC_ROT_THREE), OX_BC_ROT_THREE); }

// ---- Control ------------------------------------------------------------------

void ox_emit_bc_jump(emit_t *emit, size_t label) {
    emit_write_bytecode_byte_label(emit, ox_bc_stack_effect(OX_BC_JUMP), OX_BC_JUMP, label);
    emit->suppress = true;
}

void ox_emit_bc_pop_jump_if(emit_t *emit, bool cond, size_t label) {
    emit_write_bytecode_byte_label(emit, -1, cond ? OX_BC_POP_JUMP_IF_TRUE : OX_BC_POP_JUMP_IF_FALSE, label);
}

void ox_emit_bc_jump_if_or_pop(emit_t *emit, bool cond, size_t label) {
    emit_write_bytecode_byte_label(emit, -1, cond ? OX_BC_JUMP_IF_TRUE_OR_POP : OX_BC_JUMP_IF_FALSE_OR_POP, label);
}

void ox_emit_bc_unwind_jump(emit_t *emit, size_t label, size_t except_depth) {
    const bool from_for = (label & OX_EMIT_BREAK_FROM_FOR) != 0;
    label &= ~static_cast<size_t>(OX_EMIT_BREAK_FROM_FOR);
    if (except_depth == 0) {
        if (from_for) {
            // Drop the for loop's iterator slots.
            for (size_t i = 0; i < OX_OBJ_ITER_BUF_NSLOTS; ++i) {
                emit_write_bytecode_raw_byte(emit, OX_BC_POP_TOP);
            }
        }
        emit_write_bytecode_byte_label(emit, ox_bc_stack_effect(OX_BC_JUMP), OX_BC_JUMP, label);
    } else {
        if (except_depth >= OX_BC_UNWIND_JUMP_DROP_FOR) {
            emit_raise_overflow();  // 7 bits of block count
        }
        emit_write_bytecode_byte_label(emit, ox_bc_stack_effect(OX_BC_UNWIND_JUMP), OX_BC_UNWIND_JUMP, label);
        byte n = static_cast<byte>((from_for ? OX_BC_UNWIND_JUMP_DROP_FOR : 0) | except_depth);
        emit_write_bytecode_raw_byte(emit, n);
    }
    emit->suppress = true;
}

void ox_emit_bc_setup_block(emit_t *emit, size_t label, int kind) {
    if (kind == OX_EMIT_SETUP_BLOCK_WITH) {
        // Pops the manager, pushes __exit__ (a method pair) and the __enter__ result.
        emit_write_bytecode_byte_label(emit, ox_bc_stack_effect(OX_BC_SETUP_WITH), OX_BC_SETUP_WITH, label);
    } else {
        emit_write_bytecode_byte_label(emit, 0,
                                       kind == OX_EMIT_SETUP_BLOCK_EXCEPT ? OX_BC_SETUP_EXCEPT : OX_BC_SETUP_FINALLY,
                                       label);
    }
}

void ox_emit_bc_with_cleanup(emit_t *emit, size_t label) {
    ox_emit_bc_load_const_tok(emit, OX_TOKEN_KW_NONE);
    ox_emit_bc_label_assign(emit, label);
    // Room for the __exit__ call's arguments.
    emit_write_bytecode_byte(emit, 2, OX_BC_WITH_CLEANUP);
    // Cancels the +2 above and the +2 of SETUP_WITH.
    ox_emit_bc_adjust_stack_size(emit, -4);
}

void ox_emit_bc_end_finally(emit_t *emit) { emit_write_bytecode_byte(emit, ox_bc_stack_effect(OX_BC_END_FINALLY), OX_BC_END_FINALLY); }

void ox_emit_bc_get_iter(emit_t *emit, bool use_stack) {
    if (use_stack) {
        emit_write_bytecode_byte(emit, OX_OBJ_ITER_BUF_NSLOTS - 1, OX_BC_GET_ITER_STACK);
    } else {
        emit_write_bytecode_byte(emit, ox_bc_stack_effect(OX_BC_GET_ITER), OX_BC_GET_ITER);
    }
}

void ox_emit_bc_for_iter(emit_t *emit, size_t label) { emit_write_bytecode_byte_label(emit, ox_bc_stack_effect(OX_BC_FOR_ITER), OX_BC_FOR_ITER, label); }

void ox_emit_bc_for_iter_end(emit_t *emit) { ox_emit_bc_adjust_stack_size(emit, -OX_OBJ_ITER_BUF_NSLOTS); }

void ox_emit_bc_pop_except_jump(emit_t *emit, size_t label) {
    emit_write_bytecode_byte_label(emit, ox_bc_stack_effect(OX_BC_POP_EXCEPT_JUMP), OX_BC_POP_EXCEPT_JUMP, label);
    emit->suppress = true;
}

void ox_emit_bc_start_except_handler(emit_t *emit) {
    // The exception, plus room for the state of an unwinding jump.
    ox_emit_bc_adjust_stack_size(emit, 4);
}

void ox_emit_bc_end_except_handler(emit_t *emit) { ox_emit_bc_adjust_stack_size(emit, -3); }

// ---- Operators ----------------------------------------------------------------

void ox_emit_bc_unary_op(emit_t *emit, ox_unary_op_t op) {
    ox_assert(static_cast<unsigned>(op) < OX_UNARY_OP_NUM_BYTECODE);
    emit_write_bytecode_byte(emit, ox_bc_stack_effect(OX_BC_UNARY_OP_MULTI), static_cast<byte>(OX_BC_UNARY_OP_MULTI + op));
}

void ox_emit_bc_binary_op(emit_t *emit, ox_binary_op_t op) {
    bool invert = false;
    if (op == OX_BINARY_OP_NOT_IN) {
        invert = true;
        op = OX_BINARY_OP_IN;
    } else if (op == OX_BINARY_OP_IS_NOT) {
        invert = true;
        op = OX_BINARY_OP_IS;
    }
    ox_assert(static_cast<unsigned>(op) < OX_BINARY_OP_NUM_BYTECODE);
    emit_write_bytecode_byte(emit, ox_bc_stack_effect(OX_BC_BINARY_OP_MULTI), static_cast<byte>(OX_BC_BINARY_OP_MULTI + op));
    if (invert) {
        emit_write_bytecode_byte(emit, ox_bc_stack_effect(OX_BC_UNARY_OP_MULTI), static_cast<byte>(OX_BC_UNARY_OP_MULTI + OX_UNARY_OP_NOT));
    }
}

// ---- Building -----------------------------------------------------------------

static_assert(OX_BC_BUILD_TUPLE + OX_EMIT_BUILD_LIST == OX_BC_BUILD_LIST);
static_assert(OX_BC_BUILD_TUPLE + OX_EMIT_BUILD_MAP == OX_BC_BUILD_MAP);
static_assert(OX_BC_BUILD_TUPLE + OX_EMIT_BUILD_SET == OX_BC_BUILD_SET);
static_assert(OX_BC_BUILD_TUPLE + OX_EMIT_BUILD_SLICE == OX_BC_BUILD_SLICE);

void ox_emit_bc_build(emit_t *emit, size_t n_args, int kind) {
    if (kind == OX_EMIT_BUILD_MAP) {
        emit_write_bytecode_byte_uint(emit, ox_bc_stack_effect(OX_BC_BUILD_MAP), OX_BC_BUILD_MAP, n_args);
    } else {
        byte op = static_cast<byte>(OX_BC_BUILD_TUPLE + kind);
        emit_write_bytecode_byte_uint(emit, static_cast<int>(ox_bc_stack_effect_arg(op, n_args, 0)), op, n_args);
    }
}

void ox_emit_bc_store_map(emit_t *emit) { emit_write_bytecode_byte(emit, ox_bc_stack_effect(OX_BC_STORE_MAP), OX_BC_STORE_MAP); }

void ox_emit_bc_store_comp(emit_t *emit, scope_kind_t kind, size_t collection_stack_index) {
    size_t n;
    size_t t;
    if (kind == SCOPE_LIST_COMP) {
        n = 0;
        t = OX_BC_STORE_COMP_LIST;
    } else if (kind == SCOPE_DICT_COMP) {
        n = 1;  // the key and the value
        t = OX_BC_STORE_COMP_DICT;
    } else {
        ox_assert(kind == SCOPE_SET_COMP);
        n = 0;
        t = OX_BC_STORE_COMP_SET;
    }
    size_t arg = ((collection_stack_index + n) << 2) | t;
    emit_write_bytecode_byte_uint(emit, static_cast<int>(ox_bc_stack_effect_arg(OX_BC_STORE_COMP, arg, 0)),
                                  OX_BC_STORE_COMP, arg);
}

void ox_emit_bc_unpack_sequence(emit_t *emit, size_t n_args) {
    emit_write_bytecode_byte_uint(emit, static_cast<int>(ox_bc_stack_effect_arg(OX_BC_UNPACK_SEQUENCE, n_args, 0)),
                                  OX_BC_UNPACK_SEQUENCE, n_args);
}

void ox_emit_bc_unpack_ex(emit_t *emit, size_t n_left, size_t n_right) {
    if (n_left > 0xff || n_right > 0xff) {
        emit_raise_overflow();  // 8 bits each in the operand
    }
    size_t arg = n_left | (n_right << 8);
    emit_write_bytecode_byte_uint(emit, static_cast<int>(ox_bc_stack_effect_arg(OX_BC_UNPACK_EX, arg, 0)),
                                  OX_BC_UNPACK_EX, arg);
}

// ---- Functions ----------------------------------------------------------------

void ox_emit_bc_make_function(emit_t *emit, scope_t *scope, size_t n_pos_defaults, size_t n_kw_defaults) {
    if (n_pos_defaults == 0 && n_kw_defaults == 0) {
        emit_write_bytecode_byte_child(emit, ox_bc_stack_effect(OX_BC_MAKE_FUNCTION), OX_BC_MAKE_FUNCTION, scope->raw_code);
    } else {
        emit_write_bytecode_byte_child(emit, ox_bc_stack_effect(OX_BC_MAKE_FUNCTION_DEFARGS), OX_BC_MAKE_FUNCTION_DEFARGS, scope->raw_code);
    }
}

void ox_emit_bc_make_closure(emit_t *emit, scope_t *scope, size_t n_closed_over, size_t n_pos_defaults,
                             size_t n_kw_defaults) {
    if (n_closed_over > 255) {
        emit_raise_overflow();  // the cell count is one raw byte
    }
    if (n_pos_defaults == 0 && n_kw_defaults == 0) {
        emit_write_bytecode_byte_child(emit, static_cast<int>(ox_bc_stack_effect_arg(OX_BC_MAKE_CLOSURE, 0, n_closed_over)), OX_BC_MAKE_CLOSURE,
                                       scope->raw_code);
    } else {
        emit_write_bytecode_byte_child(emit, static_cast<int>(ox_bc_stack_effect_arg(OX_BC_MAKE_CLOSURE_DEFARGS, 0, n_closed_over)), OX_BC_MAKE_CLOSURE_DEFARGS,
                                       scope->raw_code);
    }
    emit_write_bytecode_raw_byte(emit, static_cast<byte>(n_closed_over));
}

static void emit_bc_call_function_method_helper(emit_t *emit, int stack_adj, byte bytecode_base, size_t n_positional,
                                                size_t n_keyword, unsigned star_flags) {
    if (n_positional > 0xff || n_keyword > 0xff) {
        emit_raise_overflow();  // 8 bits each in the operand
    }
    if (star_flags) {
        // The star bitmap is one more value.
        stack_adj -= static_cast<int>(n_positional) + 2 * static_cast<int>(n_keyword) + 1;
        emit_write_bytecode_byte_uint(emit, stack_adj, static_cast<byte>(bytecode_base + 1),
                                      (n_keyword << 8) | n_positional);
    } else {
        stack_adj -= static_cast<int>(n_positional) + 2 * static_cast<int>(n_keyword);
        emit_write_bytecode_byte_uint(emit, stack_adj, bytecode_base, (n_keyword << 8) | n_positional);
    }
}

void ox_emit_bc_call_function(emit_t *emit, size_t n_positional, size_t n_keyword, unsigned star_flags) {
    emit_bc_call_function_method_helper(emit, 0, OX_BC_CALL_FUNCTION, n_positional, n_keyword, star_flags);
}

void ox_emit_bc_call_method(emit_t *emit, size_t n_positional, size_t n_keyword, unsigned star_flags) {
    emit_bc_call_function_method_helper(emit, -1, OX_BC_CALL_METHOD, n_positional, n_keyword, star_flags);
}

void ox_emit_bc_return_value(emit_t *emit) {
    emit_write_bytecode_byte(emit, ox_bc_stack_effect(OX_BC_RETURN_VALUE), OX_BC_RETURN_VALUE);
    emit->suppress = true;
}

void ox_emit_bc_raise_varargs(emit_t *emit, size_t n_args) {
    static_assert(OX_BC_RAISE_LAST + 1 == OX_BC_RAISE_OBJ && OX_BC_RAISE_LAST + 2 == OX_BC_RAISE_FROM);
    ox_assert(n_args <= 2);
    byte op = static_cast<byte>(OX_BC_RAISE_LAST + n_args);
    emit_write_bytecode_byte(emit, ox_bc_stack_effect(op), op);
    emit->suppress = true;
}

void ox_emit_bc_yield(emit_t *emit, int kind) {
    static_assert(OX_BC_YIELD_VALUE + 1 == OX_BC_YIELD_FROM);
    byte op = static_cast<byte>(OX_BC_YIELD_VALUE + kind);
    emit_write_bytecode_byte(emit, ox_bc_stack_effect(op), op);
    emit->scope->scope_flags |= OX_SCOPE_FLAG_GENERATOR;
}

void ox_emit_bc_async_with_setup_finally(emit_t *emit, size_t label_aexit_no_exc, size_t label_finally_block,
                                         size_t label_ret_unwind_jump) {
    // No exception: (..., ctx_mgr) becomes (..., None, ctx_mgr) for the
    // __aexit__ call below.
    ox_emit_bc_load_const_tok(emit, OX_TOKEN_KW_NONE);
    ox_emit_bc_rot_two(emit);
    ox_emit_bc_jump(emit, label_aexit_no_exc);

    // The finally block: an exception, or a return or jump passing through.
    ox_emit_bc_label_assign(emit, label_finally_block);
    ox_emit_bc_dup_top(emit);
    ox_emit_bc_load_global(emit, OX_QSTR_BaseException, OX_EMIT_IDOP_GLOBAL_GLOBAL);
    ox_emit_bc_binary_op(emit, OX_BINARY_OP_EXCEPTION_MATCH);
    ox_emit_bc_pop_jump_if(emit, false, label_ret_unwind_jump);
}
