// Test support: the code-block disassembler (format in disasm.h).
#include "tests/unit/support/disasm.h"

#include <algorithm>
#include <cstdio>

#include "py/bc.h"
#include "py/gc.h"
#include "py/qstr.h"
#include "tests/unit/support/vm.h"

namespace oxtest {

namespace {

// Indexed by the distance of an opcode from OX_BC_UNARY_OP_MULTI, so the order here must match the
// operator numbering. The declared size rejects extra names at compile time, but a missing one
// would leave a null pointer that instruction_text then appends to a std::string.
const char *const kUnaryNames[OX_UNARY_OP_NUM_BYTECODE] = {"POSITIVE", "NEGATIVE", "INVERT", "NOT"};

// Indexed by the distance from OX_BC_BINARY_OP_MULTI, under the same ordering rule as the unary
// names. A name inserted or dropped in the middle shifts the ones after it and mislabels those
// operators without a compile error.
const char *const kBinaryNames[OX_BINARY_OP_NUM_BYTECODE] = {
    "LESS",          "MORE",          "EQUAL",          "LESS_EQUAL",           "MORE_EQUAL",
    "NOT_EQUAL",     "IN",            "IS",             "EXCEPTION_MATCH",      "INPLACE_OR",
    "INPLACE_XOR",   "INPLACE_AND",   "INPLACE_LSHIFT", "INPLACE_RSHIFT",       "INPLACE_ADD",
    "INPLACE_SUBTRACT", "INPLACE_MULTIPLY", "INPLACE_MAT_MULTIPLY", "INPLACE_FLOOR_DIVIDE",
    "INPLACE_TRUE_DIVIDE", "INPLACE_MODULO", "INPLACE_POWER", "OR", "XOR", "AND", "LSHIFT", "RSHIFT",
    "ADD",           "SUBTRACT",      "MULTIPLY",       "MAT_MULTIPLY",         "FLOOR_DIVIDE",
    "TRUE_DIVIDE",   "MODULO",        "POWER",
};

// Pairs one opcode value with its printed name. Opcodes that carry their operand inside the opcode
// value are ranges and are handled in opcode_name instead.
struct OpName {
    unsigned op;
    const char *name;
};

const OpName kNames[] = {
    {OX_BC_LOAD_CONST_STRING, "LOAD_CONST_STRING"},
    {OX_BC_LOAD_NAME, "LOAD_NAME"},
    {OX_BC_LOAD_GLOBAL, "LOAD_GLOBAL"},
    {OX_BC_LOAD_ATTR, "LOAD_ATTR"},
    {OX_BC_LOAD_METHOD, "LOAD_METHOD"},
    {OX_BC_LOAD_SUPER_METHOD, "LOAD_SUPER_METHOD"},
    {OX_BC_STORE_NAME, "STORE_NAME"},
    {OX_BC_STORE_GLOBAL, "STORE_GLOBAL"},
    {OX_BC_STORE_ATTR, "STORE_ATTR"},
    {OX_BC_DELETE_NAME, "DELETE_NAME"},
    {OX_BC_DELETE_GLOBAL, "DELETE_GLOBAL"},
    {OX_BC_IMPORT_NAME, "IMPORT_NAME"},
    {OX_BC_IMPORT_FROM, "IMPORT_FROM"},
    {OX_BC_MAKE_CLOSURE, "MAKE_CLOSURE"},
    {OX_BC_MAKE_CLOSURE_DEFARGS, "MAKE_CLOSURE_DEFARGS"},
    {OX_BC_LOAD_CONST_SMALL_INT, "LOAD_CONST_SMALL_INT"},
    {OX_BC_LOAD_CONST_OBJ, "LOAD_CONST_OBJ"},
    {OX_BC_LOAD_FAST_N, "LOAD_FAST_N"},
    {OX_BC_LOAD_DEREF, "LOAD_DEREF"},
    {OX_BC_STORE_FAST_N, "STORE_FAST_N"},
    {OX_BC_STORE_DEREF, "STORE_DEREF"},
    {OX_BC_DELETE_FAST, "DELETE_FAST"},
    {OX_BC_DELETE_DEREF, "DELETE_DEREF"},
    {OX_BC_BUILD_TUPLE, "BUILD_TUPLE"},
    {OX_BC_BUILD_LIST, "BUILD_LIST"},
    {OX_BC_BUILD_MAP, "BUILD_MAP"},
    {OX_BC_BUILD_SET, "BUILD_SET"},
    {OX_BC_BUILD_SLICE, "BUILD_SLICE"},
    {OX_BC_STORE_COMP, "STORE_COMP"},
    {OX_BC_UNPACK_SEQUENCE, "UNPACK_SEQUENCE"},
    {OX_BC_UNPACK_EX, "UNPACK_EX"},
    {OX_BC_MAKE_FUNCTION, "MAKE_FUNCTION"},
    {OX_BC_MAKE_FUNCTION_DEFARGS, "MAKE_FUNCTION_DEFARGS"},
    {OX_BC_CALL_FUNCTION, "CALL_FUNCTION"},
    {OX_BC_CALL_FUNCTION_VAR_KW, "CALL_FUNCTION_VAR_KW"},
    {OX_BC_CALL_METHOD, "CALL_METHOD"},
    {OX_BC_CALL_METHOD_VAR_KW, "CALL_METHOD_VAR_KW"},
    {OX_BC_UNWIND_JUMP, "UNWIND_JUMP"},
    {OX_BC_JUMP, "JUMP"},
    {OX_BC_POP_JUMP_IF_TRUE, "POP_JUMP_IF_TRUE"},
    {OX_BC_POP_JUMP_IF_FALSE, "POP_JUMP_IF_FALSE"},
    {OX_BC_JUMP_IF_TRUE_OR_POP, "JUMP_IF_TRUE_OR_POP"},
    {OX_BC_JUMP_IF_FALSE_OR_POP, "JUMP_IF_FALSE_OR_POP"},
    {OX_BC_SETUP_WITH, "SETUP_WITH"},
    {OX_BC_SETUP_EXCEPT, "SETUP_EXCEPT"},
    {OX_BC_SETUP_FINALLY, "SETUP_FINALLY"},
    {OX_BC_POP_EXCEPT_JUMP, "POP_EXCEPT_JUMP"},
    {OX_BC_FOR_ITER, "FOR_ITER"},
    {OX_BC_LOAD_CONST_FALSE, "LOAD_CONST_FALSE"},
    {OX_BC_LOAD_CONST_NONE, "LOAD_CONST_NONE"},
    {OX_BC_LOAD_CONST_TRUE, "LOAD_CONST_TRUE"},
    {OX_BC_LOAD_NULL, "LOAD_NULL"},
    {OX_BC_LOAD_BUILD_CLASS, "LOAD_BUILD_CLASS"},
    {OX_BC_LOAD_SUBSCR, "LOAD_SUBSCR"},
    {OX_BC_STORE_SUBSCR, "STORE_SUBSCR"},
    {OX_BC_DUP_TOP, "DUP_TOP"},
    {OX_BC_DUP_TOP_TWO, "DUP_TOP_TWO"},
    {OX_BC_POP_TOP, "POP_TOP"},
    {OX_BC_ROT_TWO, "ROT_TWO"},
    {OX_BC_ROT_THREE, "ROT_THREE"},
    {OX_BC_WITH_CLEANUP, "WITH_CLEANUP"},
    {OX_BC_END_FINALLY, "END_FINALLY"},
    {OX_BC_GET_ITER, "GET_ITER"},
    {OX_BC_GET_ITER_STACK, "GET_ITER_STACK"},
    {OX_BC_STORE_MAP, "STORE_MAP"},
    {OX_BC_RETURN_VALUE, "RETURN_VALUE"},
    {OX_BC_RAISE_LAST, "RAISE_LAST"},
    {OX_BC_RAISE_OBJ, "RAISE_OBJ"},
    {OX_BC_RAISE_FROM, "RAISE_FROM"},
    {OX_BC_YIELD_VALUE, "YIELD_VALUE"},
    {OX_BC_YIELD_FROM, "YIELD_FROM"},
    {OX_BC_IMPORT_STAR, "IMPORT_STAR"},
};

// idx is a position in the module's own qstr table, not a qstr: the table maps it to the qstr
// whose text is returned. It must lie within that table, as there is no bounds check here.
std::string qstr_text(const ox_module_constants_t &consts, size_t idx) {
    return qstr_str(static_cast<qstr>(consts.qstr_table[idx]));
}

// Formats exactly one long, so f must hold a single %ld or %lx conversion. Callers join several
// results when a line needs more numbers. Text beyond 47 characters would be cut by snprintf; the
// formats used here stay below that.
std::string fmt(const char *f, long v) {
    char buf[48];
    snprintf(buf, sizeof(buf), f, v);
    return buf;
}

struct Block {
    const byte *code;
    ox_bc_prelude_t prelude;
};

// One instruction as text; *ip is advanced past it; *max_child is raised to
// cover any child index used.
std::string instruction_text(const byte **ip_in, const byte *opcodes, const ox_module_constants_t &consts,
                             size_t *max_child) {
    // Works on a copy of the caller's pointer and writes it back on both ways out.
    const byte *ip = *ip_in;
    byte op = *ip++;
    std::string out = opcode_name(op);
    // Nothing is known about the operands of an unnamed opcode, so only the opcode byte is
    // consumed and shown in hex. The listing still stays aligned, because walk takes each
    // instruction's start from scan and not from the pointer left here.
    if (out == "??") {
        out += fmt(" 0x%02lx", op);
        *ip_in = ip;
        return out;
    }
    // Splits a call operand into its positional count in the low byte and its keyword count in the
    // next byte: 0x0201 gives "n=1 kw=2".
    auto pos_kw = [](ox_uint_t v) {
        return fmt("n=%ld", static_cast<long>(v & 0xff)) + fmt(" kw=%ld", static_cast<long>((v >> 8) & 0xff));
    };
    // The five ranges tested from here on hold their operand in the opcode itself and must be
    // excluded before OX_BC_FORMAT is consulted. They mirror the ranges in opcode_name, so the two
    // have to change together.
    if (op >= OX_BC_LOAD_CONST_SMALL_INT_MULTI &&
        op < OX_BC_LOAD_CONST_SMALL_INT_MULTI + OX_BC_LOAD_CONST_SMALL_INT_MULTI_NUM) {
        // The range is shifted so that it covers negative values too: its first opcode stands for
        // minus OX_BC_LOAD_CONST_SMALL_INT_MULTI_EXCESS, and each following opcode for one more.
        out += fmt(" %ld", static_cast<long>(op) - OX_BC_LOAD_CONST_SMALL_INT_MULTI -
                               OX_BC_LOAD_CONST_SMALL_INT_MULTI_EXCESS);
    } else if (op >= OX_BC_LOAD_FAST_MULTI && op < OX_BC_LOAD_FAST_MULTI + OX_BC_FAST_MULTI_NUM) {
        out += fmt(" %ld", op - OX_BC_LOAD_FAST_MULTI);
    } else if (op >= OX_BC_STORE_FAST_MULTI && op < OX_BC_STORE_FAST_MULTI + OX_BC_FAST_MULTI_NUM) {
        out += fmt(" %ld", op - OX_BC_STORE_FAST_MULTI);
    } else if (op >= OX_BC_UNARY_OP_MULTI && op < OX_BC_UNARY_OP_MULTI + OX_UNARY_OP_NUM_BYTECODE) {
        out += std::string(" ") + kUnaryNames[op - OX_BC_UNARY_OP_MULTI];
    } else if (op >= OX_BC_BINARY_OP_MULTI && op < OX_BC_BINARY_OP_MULTI + OX_BINARY_OP_NUM_BYTECODE) {
        out += std::string(" ") + kBinaryNames[op - OX_BC_BINARY_OP_MULTI];
    } else {
        switch (OX_BC_FORMAT(op)) {
            case OX_BC_FORMAT_QSTR: {
                size_t idx = ox_decode_uint(&ip);
                // A string constant is printed as its repr, with quotes and escapes, while the
                // other qstr operands are identifiers and are printed bare.
                if (op == OX_BC_LOAD_CONST_STRING) {
                    out += " " + print_to_string(OX_OBJ_NEW_QSTR(consts.qstr_table[idx]), PRINT_REPR);
                } else {
                    out += " " + qstr_text(consts, idx);
                }
                break;
            }
            case OX_BC_FORMAT_VAR_UINT: {
                // This operand is signed and has its own decoder. It must be handled before the
                // unsigned read below, which would consume the same bytes and lose the sign.
                if (op == OX_BC_LOAD_CONST_SMALL_INT) {
                    out += fmt(" %ld", static_cast<long>(ox_bc_decode_sint(&ip)));
                    break;
                }
                ox_uint_t v = ox_decode_uint(&ip);
                switch (op) {
                    // The operand is an index into the module's object table, and the object found
                    // there is what gets printed.
                    case OX_BC_LOAD_CONST_OBJ:
                        out += " " + print_to_string(consts.obj_table[v], PRINT_REPR);
                        break;
                    case OX_BC_MAKE_FUNCTION:
                    case OX_BC_MAKE_FUNCTION_DEFARGS:
                        // The maximum is kept as index plus one, so that 0 can mean that no child
                        // was used.
                        out += fmt(" child=%ld", static_cast<long>(v));
                        *max_child = std::max(*max_child, static_cast<size_t>(v) + 1);
                        break;
                    case OX_BC_MAKE_CLOSURE:
                    case OX_BC_MAKE_CLOSURE_DEFARGS:
                        // A closure has one more byte after the variable-length child index. It
                        // has to be consumed here as well, and is printed as n.
                        out += fmt(" child=%ld", static_cast<long>(v)) + fmt(" n=%ld", *ip++);
                        *max_child = std::max(*max_child, static_cast<size_t>(v) + 1);
                        break;
                    case OX_BC_UNPACK_EX:
                        // The low byte is the count left of the starred target and the remaining
                        // bits the count right of it: 0x0201 gives "left=1 right=2".
                        out += fmt(" left=%ld", static_cast<long>(v & 0xff)) +
                               fmt(" right=%ld", static_cast<long>(v >> 8));
                        break;
                    case OX_BC_CALL_FUNCTION:
                    case OX_BC_CALL_FUNCTION_VAR_KW:
                    case OX_BC_CALL_METHOD:
                    case OX_BC_CALL_METHOD_VAR_KW:
                        out += " " + pos_kw(v);
                        break;
                    case OX_BC_STORE_COMP: {
                        // The two low bits select the kind and the rest is the distance: an
                        // operand of 9 is kind 1 with distance 2, printed as "dict 2". The fourth
                        // entry keeps the masked index within the array.
                        static const char *const kinds[] = {"list", "dict", "set", "?"};
                        out += std::string(" ") + kinds[v & 3] + fmt(" %ld", static_cast<long>(v >> 2));
                        break;
                    }
                    default:
                        out += fmt(" %ld", static_cast<long>(v));
                        break;
                }
                break;
            }
            case OX_BC_FORMAT_OFFSET: {
                long target;
                // Both branches decode the label first and use ip afterwards, because the distance
                // counts from the end of the label and not from the start of the instruction. With
                // the label ending at offset 5, a distance of 7 prints "->12".
                if (ox_bc_jump_is_signed(op)) {
                    ox_int_t off = ox_bc_decode_slabel(&ip);
                    target = static_cast<long>(ip - opcodes) + off;
                } else {
                    size_t off = ox_bc_decode_ulabel(&ip);
                    target = static_cast<long>(ip - opcodes) + static_cast<long>(off);
                }
                out += fmt(" ->%ld", target);
                // UNWIND_JUMP has one byte after its label, which is not part of the base of the
                // jump distance. Its low seven bits are printed as a count and the flag is tested
                // separately.
                if (op == OX_BC_UNWIND_JUMP) {
                    byte n = *ip++;
                    out += fmt(" n=%ld", n & 0x7f);
                    if (n & OX_BC_UNWIND_JUMP_DROP_FOR) {
                        out += " for";
                    }
                }
                break;
            }
            // The remaining format has no operand to decode here, so the name alone is the whole
            // text.
            default:
                break;
        }
    }
    *ip_in = ip;
    return out;
}

std::string prelude_text(const ox_bc_prelude_t &p, const ox_module_constants_t &consts) {
    std::string out = "prelude name=" + qstr_text(consts, p.name_index);
    out += fmt(" n_state=%ld", static_cast<long>(p.n_state));
    out += fmt(" n_exc_stack=%ld", static_cast<long>(p.n_exc_stack));
    out += fmt(" flags=0x%02lx", static_cast<long>(p.scope_flags));
    out += fmt(" pos=%ld", static_cast<long>(p.n_pos_args));
    out += fmt(" kwonly=%ld", static_cast<long>(p.n_kwonly_args));
    out += fmt(" defpos=%ld", static_cast<long>(p.n_def_pos_args));
    out += " args=(";
    // The names are variable-length indices packed one after another, so they can only be read in
    // order: positional parameters first, then keyword-only ones.
    const byte *a = p.arg_names;
    for (size_t i = 0; i < p.n_pos_args + p.n_kwonly_args; ++i) {
        if (i) {
            out += ",";
        }
        out += qstr_text(consts, ox_decode_uint(&a));
    }
    out += ") cells=(";
    for (size_t i = 0; i < p.n_cell; ++i) {
        if (i) {
            out += ",";
        }
        out += fmt("%ld", p.cells[i]);
    }
    out += ") lines=(";
    size_t offset = 0;
    size_t line = 1;
    bool first = true;
    for (const byte *l = p.line_info; l < p.line_info_top;) {
        byte c = *l++;
        size_t db;
        size_t dl;
        // A set top bit marks a two-byte entry: four bits of offset, and a line step whose three
        // high bits are in this byte and low eight in the next. 0x93 0x05 gives an offset step of
        // 3 and a line step of 261. If the table ends after the first byte, the low part counts as
        // 0 and nothing past the end is read.
        if (c & 0x80) {
            db = c & 0xf;
            dl = (static_cast<size_t>(c & 0x70) << 4) | (l < p.line_info_top ? *l++ : 0);
        } else {
            // A one-byte entry has five bits of offset and two of line step: 0x43 moves the offset
            // by 3 and the line by 2.
            db = c & 0x1f;
            dl = c >> 5;
        }
        offset += db;
        line += dl;
        // Entries that move only the offset are summed but not printed. For 0x1f 0x24 the offset
        // reaches 31 and then 35, the line goes from 1 to 2, and the output is just "35:2".
        if (dl) {
            if (!first) {
                out += " ";
            }
            first = false;
            out += fmt("%ld", static_cast<long>(offset)) + fmt(":%ld", static_cast<long>(line));
        }
    }
    out += ")";
    return out;
}

// The instruction area of a code block ends where the allocation ends; the
// raw code does not record its length, so the scan stops after the first
// instruction that cannot fall through (RETURN_VALUE, RAISE_*, JUMP,
// UNWIND_JUMP, POP_EXCEPT_JUMP) when no jump seen so far targets a later
// offset, or at the end of the heap block holding the code.
const byte *scan(const ox_raw_code_t *rc, std::vector<const byte *> *starts, const byte **opcodes_out) {
    ox_bc_prelude_t p;
    ox_bc_prelude_decode(rc->fun_data, &p);
    const byte *ip = p.opcodes;
    *opcodes_out = p.opcodes;
    // Starts at 0, so backward jumps, whose targets are at or before code already read, do not
    // extend the scan unless they exceed an earlier target.
    long furthest_target = 0;
    // Code outside the collected heap has no block size to ask for, so end stays null and the scan
    // relies on its other stopping rules alone.
    const byte *end = gc_ptr_on_heap(rc->fun_data) ? rc->fun_data + gc_nbytes(rc->fun_data) : nullptr;
    for (;;) {
        size_t len;
        // Stops before an instruction that does not fit into the block. This comes ahead of the
        // unchecked length and label reads, which assume a complete instruction.
        if (end != nullptr && !ox_bc_opcode_len_checked(ip, end, &len)) {
            break;
        }
        len = ox_bc_opcode_len(ip);
        byte op = *ip;
        starts->push_back(ip);
        if (OX_BC_FORMAT(op) == OX_BC_FORMAT_OFFSET) {
            const byte *q = ip + 1;
            // The label is decoded in its own statement because that advances q, and the next line
            // needs q at the end of the label. This is the same base as in instruction_text.
            long target = ox_bc_jump_is_signed(op) ? static_cast<long>(ox_bc_decode_slabel(&q))
                                                   : static_cast<long>(ox_bc_decode_ulabel(&q));
            target += static_cast<long>(q - p.opcodes);
            furthest_target = std::max(furthest_target, target);
        }
        ip += len;
        bool ends = op == OX_BC_RETURN_VALUE || op == OX_BC_RAISE_LAST || op == OX_BC_RAISE_OBJ ||
                    op == OX_BC_RAISE_FROM || op == OX_BC_JUMP || op == OX_BC_UNWIND_JUMP ||
                    op == OX_BC_POP_EXCEPT_JUMP;
        // ip is already past this instruction, so the comparison is strict: if a RETURN_VALUE ends
        // at offset 12 and an earlier jump targets 12, code follows and the scan goes on. With the
        // furthest target at 11 it stops.
        if (ends && static_cast<long>(ip - p.opcodes) > furthest_target) {
            break;
        }
        // An unassigned opcode has been recorded before this test, so it still appears as the last
        // line of the listing. The count is a backstop against running on through data that is not
        // code.
        if (!ox_bc_opcode_is_assigned(op) || starts->size() > 100000) {
            break;
        }
    }
    return ip;
}

// Runs in two steps: scan finds where the instructions start, then each is turned into text.
// max_child is only ever raised, so the caller must set it to 0 first.
std::vector<std::string> walk(const ox_raw_code_t *rc, const ox_module_constants_t &consts, bool with_offsets,
                              size_t *max_child) {
    std::vector<const byte *> starts;
    const byte *opcodes;
    scan(rc, &starts, &opcodes);
    std::vector<std::string> lines;
    // ip is a copy of the list entry, so advancing it in instruction_text leaves the list alone.
    // The offset has to be taken before that call.
    for (const byte *ip : starts) {
        long offset = static_cast<long>(ip - opcodes);
        std::string text = instruction_text(&ip, opcodes, consts, max_child);
        lines.push_back(with_offsets ? fmt("%ld: ", offset) + text : text);
    }
    return lines;
}

// Appends one code block and then recurses into its children with two more spaces of indent. The
// children share the module's constants, so consts is passed down unchanged.
void disassemble_into(std::string *out, const ox_raw_code_t *rc, const ox_module_constants_t &consts,
                      bool with_offsets, const std::string &indent) {
    // Checked before anything else, since only bytecode has a prelude that can be decoded from
    // fun_data.
    if (rc->kind != OX_CODE_BYTECODE) {
        *out += indent + fmt("raw code of kind %ld\n", rc->kind);
        return;
    }
    ox_bc_prelude_t p;
    ox_bc_prelude_decode(rc->fun_data, &p);
    *out += indent + prelude_text(p, consts) + "\n";
    size_t max_child = 0;
    for (const std::string &l : walk(rc, consts, with_offsets, &max_child)) {
        *out += indent + l + "\n";
    }
    // Runs over all indices below the maximum, not only those referenced: code using children 0
    // and 2 also lists child 1. max_child is complete only once walk has returned, so the children
    // have to come after the instructions.
    for (size_t i = 0; i < max_child; ++i) {
        *out += indent + fmt("child %ld:\n", static_cast<long>(i));
        // A child may be referenced without having been filled in, for instance in hand-made code.
        // It is reported in the text instead of being dereferenced.
        if (rc->children == nullptr || rc->children[i] == nullptr) {
            *out += indent + "  (missing)\n";
            continue;
        }
        disassemble_into(out, rc->children[i], consts, with_offsets, indent + "  ");
    }
}

}  // namespace

std::string opcode_name(unsigned op) {
    if (op >= OX_BC_LOAD_CONST_SMALL_INT_MULTI &&
        op < OX_BC_LOAD_CONST_SMALL_INT_MULTI + OX_BC_LOAD_CONST_SMALL_INT_MULTI_NUM) {
        return "LOAD_CONST_SMALL_INT_MULTI";
    }
    if (op >= OX_BC_LOAD_FAST_MULTI && op < OX_BC_LOAD_FAST_MULTI + OX_BC_FAST_MULTI_NUM) {
        return "LOAD_FAST_MULTI";
    }
    if (op >= OX_BC_STORE_FAST_MULTI && op < OX_BC_STORE_FAST_MULTI + OX_BC_FAST_MULTI_NUM) {
        return "STORE_FAST_MULTI";
    }
    if (op >= OX_BC_UNARY_OP_MULTI && op < OX_BC_UNARY_OP_MULTI + OX_UNARY_OP_NUM_BYTECODE) {
        return "UNARY_OP_MULTI";
    }
    if (op >= OX_BC_BINARY_OP_MULTI && op < OX_BC_BINARY_OP_MULTI + OX_BINARY_OP_NUM_BYTECODE) {
        return "BINARY_OP_MULTI";
    }
    for (const OpName &n : kNames) {
        if (n.op == op) {
            return n.name;
        }
    }
    return "??";
}

std::string disassemble(const ox_raw_code_t *rc, const ox_module_constants_t &consts, bool with_offsets) {
    std::string out;
    disassemble_into(&out, rc, consts, with_offsets, "");
    return out;
}

std::vector<std::string> instructions(const ox_raw_code_t *rc, const ox_module_constants_t &consts) {
    // walk needs somewhere to record child indices, but the result is dropped because children are
    // not listed here.
    size_t max_child = 0;
    return walk(rc, consts, false, &max_child);
}

std::vector<uint8_t> instruction_bytes(const ox_raw_code_t *rc) {
    std::vector<const byte *> starts;
    const byte *opcodes;
    const byte *end = scan(rc, &starts, &opcodes);
    // Copies from the first opcode, leaving out the prelude, up to the point just after the last
    // instruction scanned.
    return std::vector<uint8_t>(opcodes, end);
}

}  // namespace oxtest
