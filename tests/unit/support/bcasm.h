// Test support: a small assembler of code blocks (prelude, instructions,
// line table, qstr and constant tables, children) built on the bytecode
// format's own encoders, and the module context and function objects to run
// them. Everything the VM reads is copied into the collected heap, reachable
// from the function object.
#pragma once

#include <cstring>
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "py/bc.h"
#include "py/emitglue.h"
#include "py/gc.h"
#include "py/objdict.h"
#include "py/objfun.h"
#include "py/qstr.h"
#include "py/scope.h"

namespace bcasm {

inline qstr q(const char *s) { return qstr_from_str(s); }

// The module's qstr table (entry 0 the file name) and constant table.
struct Module {
    std::vector<qstr> qstrs;
    std::vector<ox_obj_t> consts;
    explicit Module(const char *file = "test.py") { qstrs.push_back(q(file)); }
    size_t qstr_index(qstr qs) {
        for (size_t i = 0; i < qstrs.size(); i++) {
            if (qstrs[i] == qs) {
                return i;
            }
        }
        qstrs.push_back(qs);
        return qstrs.size() - 1;
    }
    size_t const_index(ox_obj_t o) {
        consts.push_back(o);
        return consts.size() - 1;
    }
};

// The counts of a code block's signature.
struct Signature {
    size_t n_state = 4;
    size_t n_exc_stack = 0;
    size_t scope_flags = 0;
    size_t n_pos = 0;
    size_t n_kwonly = 0;
    size_t n_def = 0;
};

// A code block in the layout the VM reads: signature, the sizes n_info and
// n_cell (normally those of info and cells; a test of malformed blocks may
// give others), info, cells, instructions.
inline std::vector<byte> code_block(const Signature &s, const std::vector<byte> &info, const std::vector<byte> &cells,
                                    const std::vector<byte> &ops, size_t n_info, size_t n_cell) {
    std::vector<byte> block;
    auto out = [](std::vector<byte> *v, byte b) { v->push_back(b); };
    OX_BC_PRELUDE_SIG_ENCODE(s.n_state, s.n_exc_stack, s.scope_flags, s.n_pos, s.n_kwonly, s.n_def, out, &block);
    OX_BC_PRELUDE_SIZE_ENCODE(n_info, n_cell, out, &block);
    block.insert(block.end(), info.begin(), info.end());
    block.insert(block.end(), cells.begin(), cells.end());
    block.insert(block.end(), ops.begin(), ops.end());
    return block;
}

// One function's code. Labels are small integers; jumps are always written
// in the long (two-byte) form.
struct Code : Signature {
    Module *mod;
    qstr name;
    std::vector<qstr> params;  // names of the positional and keyword-only slots
    std::vector<byte> cells;
    std::vector<byte> ops;
    std::vector<std::pair<size_t, size_t>> lines;  // (instruction offset, line) from there on
    std::vector<Code *> children;
    bool is_generator = false;
    bool is_async = false;

    struct Fixup {
        size_t pos;
        int label;
        bool is_signed;
    };
    std::map<int, size_t> labels;
    std::vector<Fixup> fixups;

    Code(Module *m, const char *fun_name) : mod(m), name(q(fun_name)) {}

    size_t here() const { return ops.size(); }
    Code &line(size_t l) {
        lines.emplace_back(ops.size(), l);
        return *this;
    }
    Code &raw(byte b) {
        ops.push_back(b);
        return *this;
    }
    Code &uint(ox_uint_t v) {
        byte buf[8];
        size_t n = ox_encode_uint_into(buf, v);
        ops.insert(ops.end(), buf, buf + n);
        return *this;
    }
    Code &op(byte o) { return raw(o); }
    Code &op(byte o, ox_uint_t operand) { return raw(o).uint(operand); }
    Code &op_qstr(byte o, const char *s) { return raw(o).uint(mod->qstr_index(q(s))); }
    Code &load_const(ox_obj_t obj) { return raw(OX_BC_LOAD_CONST_OBJ).uint(mod->const_index(obj)); }
    Code &load_str(const char *s) { return op_qstr(OX_BC_LOAD_CONST_STRING, s); }
    Code &small_int(ox_int_t v) {
        if (v >= -16 && v < 48) {
            return raw(static_cast<byte>(OX_BC_LOAD_CONST_SMALL_INT_MULTI + 16 + v));
        }
        byte buf[OX_BC_SINT_MAX_LEN];
        size_t n = ox_bc_encode_sint(buf, v);
        raw(OX_BC_LOAD_CONST_SMALL_INT);
        ops.insert(ops.end(), buf, buf + n);
        return *this;
    }
    Code &load_fast(size_t i) {
        return i < 16 ? raw(static_cast<byte>(OX_BC_LOAD_FAST_MULTI + i)) : op(OX_BC_LOAD_FAST_N, i);
    }
    Code &store_fast(size_t i) {
        return i < 16 ? raw(static_cast<byte>(OX_BC_STORE_FAST_MULTI + i)) : op(OX_BC_STORE_FAST_N, i);
    }
    Code &binop(ox_binary_op_t o) { return raw(static_cast<byte>(OX_BC_BINARY_OP_MULTI + o)); }
    Code &unop(ox_unary_op_t o) { return raw(static_cast<byte>(OX_BC_UNARY_OP_MULTI + o)); }
    Code &call(size_t n_pos, size_t n_kw = 0) { return op(OX_BC_CALL_FUNCTION, n_pos | (n_kw << 8)); }
    Code &call_method(size_t n_pos, size_t n_kw = 0) { return op(OX_BC_CALL_METHOD, n_pos | (n_kw << 8)); }
    Code &jump(byte o, int label) {
        raw(o);
        fixups.push_back({ops.size(), label, ox_bc_jump_is_signed(o)});
        raw(0x80).raw(0);
        return *this;
    }
    Code &unwind_jump(int label, byte n) { return jump(OX_BC_UNWIND_JUMP, label).raw(n); }
    Code &label(int l) {
        labels[l] = ops.size();
        return *this;
    }
    Code &ret() { return raw(OX_BC_RETURN_VALUE); }

    std::vector<byte> assemble() {
        for (const Fixup &f : fixups) {
            auto it = labels.find(f.label);
            if (it == labels.end()) {
                ADD_FAILURE() << "undefined label " << f.label;
                continue;
            }
            long off = static_cast<long>(it->second) - static_cast<long>(f.pos + 2);
            long v = f.is_signed ? off + 0x4000 : off;
            EXPECT_TRUE(v >= 0 && v <= 0x7fff) << "jump out of range";
            ops[f.pos] = static_cast<byte>(0x80 | (v & 0x7f));
            ops[f.pos + 1] = static_cast<byte>(v >> 7);
        }
        std::vector<byte> info;
        auto put_uint = [&info](ox_uint_t v) {
            byte buf[8];
            size_t n = ox_encode_uint_into(buf, v);
            info.insert(info.end(), buf, buf + n);
        };
        put_uint(mod->qstr_index(name));
        for (size_t i = 0; i < n_pos + n_kwonly; i++) {
            put_uint(mod->qstr_index(i < params.size() ? params[i] : q("*")));
        }
        // Line table: one-byte entries (b up to 31, l up to 3).
        size_t cur_off = 0, cur_line = 1;
        for (const auto &[off, l] : lines) {
            size_t b = off - cur_off, dl = l > cur_line ? l - cur_line : 0;
            while (b > 31) {
                info.push_back(31);
                b -= 31;
            }
            do {
                size_t step = dl > 3 ? 3 : dl;
                info.push_back(static_cast<byte>((step << 5) | b));
                b = 0;
                dl -= step;
            } while (dl != 0);
            cur_off = off;
            cur_line = l > cur_line ? l : cur_line;
        }
        return code_block(*this, info, cells, ops, info.size(), cells.size());
    }

    // The raw code (and those of the children) in the collected heap.
    const ox_raw_code_t *raw_code() {
        std::vector<byte> block = assemble();
        byte *data = m_new(byte, block.size());
        memcpy(data, block.data(), block.size());
        const ox_raw_code_t **kids = nullptr;
        if (!children.empty()) {
            kids = m_new(const ox_raw_code_t *, children.size());
            for (size_t i = 0; i < children.size(); i++) {
                kids[i] = children[i]->raw_code();
            }
        }
        ox_raw_code_t *rc = ox_emit_glue_new_raw_code();
        uint16_t flags = static_cast<uint16_t>(scope_flags | (is_generator ? OX_SCOPE_FLAG_GENERATOR : 0) |
                                               (is_async ? OX_SCOPE_FLAG_ASYNC : 0));
        ox_emit_glue_assign_bytecode(rc, data, kids, flags);
        return rc;
    }
};

// A module context in the heap over the module's tables, with a fresh
// globals dict (or the one given).
inline ox_module_context_t *make_context(const Module &mod, ox_obj_dict_t *globals = nullptr) {
    auto ctx = m_new0(ox_module_context_t, 1);
    ctx->module.base.type = &ox_type_module;
    ctx->module.globals =
        globals != nullptr ? globals : static_cast<ox_obj_dict_t *>(OX_OBJ_TO_PTR(ox_obj_new_dict(0)));
    ctx->constants.qstr_table = m_new(uint16_t, mod.qstrs.size());
    for (size_t i = 0; i < mod.qstrs.size(); i++) {
        ctx->constants.qstr_table[i] = static_cast<uint16_t>(mod.qstrs[i]);
    }
    size_t n_obj = mod.consts.empty() ? 1 : mod.consts.size();
    ctx->constants.obj_table = m_new0(ox_obj_t, n_obj);
    for (size_t i = 0; i < mod.consts.size(); i++) {
        ctx->constants.obj_table[i] = mod.consts[i];
    }
    return ctx;
}

// The function for code (its children made too); the module's tables must
// be complete, so build every code of the module before this.
inline ox_obj_t make_function(Code &code, ox_module_context_t **ctx_out = nullptr, const ox_obj_t *def_args = nullptr,
                              ox_obj_dict_t *globals = nullptr) {
    const ox_raw_code_t *rc = code.raw_code();
    ox_module_context_t *ctx = make_context(*code.mod, globals);
    if (ctx_out != nullptr) {
        *ctx_out = ctx;
    }
    return ox_make_function_from_proto_fun(rc, ctx, def_args);
}

// The globals dict of a function made by make_function.
inline ox_obj_t globals_of(ox_obj_t fun) {
    return OX_OBJ_FROM_PTR(static_cast<ox_obj_fun_bc_t *>(OX_OBJ_TO_PTR(fun))->context->module.globals);
}

}  // namespace bcasm
