// Bytecode format services that are not inline: var-uint and signed-operand
// encoding, bounded decoders for data from outside, instruction lengths, the
// prelude decoder and the source-line lookup.
#include "py/bc.h"

#include <climits>

// Measures, reads and writes the variable-length parts of the bytecode format and gives each
// instruction's effect on the value stack. Decoders come in pairs: the unchecked ones follow the
// bytes wherever they lead, while the checked ones test against an end pointer and, on failure,
// leave the caller's pointer and outputs untouched. The prelude decoders run signature, sizes,
// name and argument names in that order, since each part begins where the one before it stops.
// Stack effects come from a table built at compile time, plus a function for opcodes whose effect
// depends on the operand. Opcode numbers have gaps, such as 0x41, so assignment is tested range by
// range.
bool ox_bc_opcode_is_assigned(byte op) {
    if (op >= OX_BC_LOAD_CONST_STRING && op <= OX_BC_IMPORT_FROM) {
        return true;
    }
    if (op >= OX_BC_MAKE_CLOSURE && op <= OX_BC_CALL_METHOD_VAR_KW) {
        return true;
    }
    if (op == OX_BC_UNWIND_JUMP || (op >= OX_BC_JUMP && op <= OX_BC_FOR_ITER)) {
        return true;
    }
    if (op >= OX_BC_LOAD_CONST_FALSE && op <= OX_BC_GET_ITER_STACK) {
        return true;
    }
    if (op >= OX_BC_STORE_MAP && op <= OX_BC_IMPORT_STAR) {
        return true;
    }
    if (op >= OX_BC_LOAD_CONST_SMALL_INT_MULTI && op < OX_BC_UNARY_OP_MULTI + OX_UNARY_OP_NUM_BYTECODE) {
        return true;  // small ints, fast loads and stores, unary operators
    }
    return op >= OX_BC_BINARY_OP_MULTI && op < OX_BC_BINARY_OP_MULTI + OX_BINARY_OP_NUM_BYTECODE;
}

// ---- Var-uint ---------------------------------------------------------------

bool ox_decode_uint_checked(const byte **ptr, const byte *end, ox_uint_t *out) {
    const byte *p = *ptr;
    ox_uint_t unum = 0;
    byte val;
    do {
        if (p >= end) {
            return false;
        }
        // Tested before the shift, which would push any of the top 7 bits out of the word. With a
        // 32-bit ox_uint_t the largest value that may still be shifted is 0x1ffffff.
        if (unum > (static_cast<ox_uint_t>(-1) >> 7)) {
            return false;
        }
        val = *p++;
        unum = (unum << 7) | (val & 0x7f);
    } while ((val & 0x80) != 0);
    *ptr = p;
    *out = unum;
    return true;
}

// Zero still takes one byte; 127 takes one and 128 takes two.
size_t ox_encode_uint_len(ox_uint_t val) {
    size_t n = 1;
    while (val >>= 7) {
        ++n;
    }
    return n;
}

// Groups come off the low end of val but are stored most significant first, so the buffer is
// filled backwards. 300 gives 0x82 0x2c: the 2 with the continuation bit, then 44.
size_t ox_encode_uint_into(byte *buf, ox_uint_t val) {
    size_t n = ox_encode_uint_len(val);
    for (size_t i = n; i-- > 0;) {
        byte b = static_cast<byte>(val & 0x7f);
        if (i != n - 1) {
            b |= 0x80;
        }
        buf[i] = b;
        val >>= 7;
    }
    return n;
}

void ox_encode_uint(void *env, ox_encode_uint_allocator_t allocator, ox_uint_t val) {
    byte *c = allocator(env, ox_encode_uint_len(val));
    ox_encode_uint_into(c, val);
}

// ---- Signed small-integer operand ----------------------------------------------

size_t ox_bc_encode_sint(byte buf[OX_BC_SINT_MAX_LEN], ox_int_t val) {
    // Groups are collected least significant first and reversed at the end. The extra element
    // leaves room for a sign group after a full loop, so that the assertion below can catch the
    // excess before buf is written.
    byte groups[OX_BC_SINT_MAX_LEN + 1];
    size_t n = 0;
    ox_int_t v = val;
    do {
        groups[n++] = static_cast<byte>(v & 0x7f);
        v >>= 7;  // arithmetic: stops at 0 or -1
    } while (v != 0 && v != -1 && n < OX_BC_SINT_MAX_LEN);
    // The decoder takes the sign from bit 6 of the top group.
    if (val >= 0 && (groups[n - 1] & 0x40) != 0) {
        // 64 is the single group 0x40, which would read back as -64; the zero group in front makes
        // it 0x80 0x40.
        groups[n++] = 0x00;
    } else if (val < 0 && (groups[n - 1] & 0x40) == 0) {
        // The mirror case: -65 leaves the group 0x3f, which would read back as 63, so it becomes
        // 0xff 0x3f.
        groups[n++] = 0x7f;
    }
    ox_assert(n <= OX_BC_SINT_MAX_LEN);
    for (size_t i = 0; i < n; ++i) {
        byte b = groups[n - 1 - i];
        if (i != n - 1) {
            b |= 0x80;
        }
        buf[i] = b;
    }
    return n;
}

// ---- Instruction length ---------------------------------------------------------

// Length of the instruction at ip. With Checked, false when it does not lie
// wholly before end; without, end is not read.
template <bool Checked>
static bool opcode_len(const byte *ip, const byte *end, size_t *len) {
    // Checked is a template constant, so one body serves both forms and the unchecked one can be
    // given a null end.
    if (Checked && ip >= end) {
        return false;
    }
    byte op = *ip;
    const byte *p = ip + 1;
    switch (OX_BC_FORMAT(op)) {
        case OX_BC_FORMAT_QSTR:
        case OX_BC_FORMAT_VAR_UINT:
            // Only looks for the first byte without bit 7. The value is not computed, so a
            // var-uint too large for ox_uint_t still gets a length here.
            do {
                if (Checked && p >= end) {
                    return false;
                }
            } while ((*p++) & 0x80);
            break;
        case OX_BC_FORMAT_OFFSET:
            if (Checked && p >= end) {
                return false;
            }
            // Bit 7 of the first offset byte selects the two-byte form. Its second byte may lie
            // beyond end; it is not read here, and the final test against end rejects it.
            p += (*p & 0x80) ? 2 : 1;
            break;
        default:
            break;
    }
    // 0x21 & 0x9e is 0, so a raw byte follows; 0x22 & 0x9e is 2, so none does. Unassigned opcodes
    // also get a length from these rules, so validity has to be asked of ox_bc_opcode_is_assigned.
    if ((op & OX_BC_MASK_EXTRA_BYTE) == 0) {
        ++p;
    }
    // Catches the offset and raw bytes that were stepped over without a test. Ending exactly at
    // end is allowed.
    if (Checked && p > end) {
        return false;
    }
    *len = static_cast<size_t>(p - ip);
    return true;
}

size_t ox_bc_opcode_len(const byte *ip) {
    size_t len = 0;
    opcode_len<false>(ip, nullptr, &len);
    return len;
}

bool ox_bc_opcode_len_checked(const byte *ip, const byte *end, size_t *len) { return opcode_len<true>(ip, end, len); }

// ---- Prelude --------------------------------------------------------------------

bool ox_bc_prelude_sig_decode_checked(const byte **ip, const byte *end, ox_bc_prelude_sig_t *sig) {
    return ox_bc_prelude_sig_decode_impl<true>(ip, end, sig);
}

// Each byte brings one bit of the cell count and six of the info size, lowest first: 0x8d 0x02
// gives C = 1 and I = 6 + (1 << 6) = 70.
bool ox_bc_prelude_size_decode_checked(const byte **ip, const byte *end, size_t *n_info, size_t *n_cell) {
    const byte *p = *ip;
    uint64_t I = 0;
    uint64_t C = 0;
    byte z;
    unsigned n = 0;
    do {
        // Sixteen bytes already supply all 16 bits of the cell count, so a longer run is refused;
        // this also bounds the shifts.
        if (p >= end || n >= 16) {
            return false;
        }
        z = *p++;
        C |= static_cast<uint64_t>(z & 1) << n;
        if (n < 3) {
            I |= static_cast<uint64_t>((z & 0x7e) >> 1) << (6 * n);
        } else if ((z & 0x7e) != 0) {
            return false;  // n_info beyond 16 bits
        }
        ++n;
    } while ((z & 0x80) != 0);
    if (I > 0xffff || C > 0xffff) {
        return false;
    }
    *ip = p;
    *n_info = static_cast<size_t>(I);
    *n_cell = static_cast<size_t>(C);
    return true;
}

// Takes no length and reports no failure, so the code block must be known to be well formed;
// ox_bc_prelude_decode_checked is the form for other data.
void ox_bc_prelude_decode(const byte *code, ox_bc_prelude_t *prelude) {
    const byte *p = code;
    // The signature is decoded straight into the base part of prelude.
    ox_bc_prelude_sig_t &sig = *prelude;
    ox_bc_prelude_sig_decode(&p, &sig);
    size_t n_info;
    size_t n_cell;
    ox_bc_prelude_size_decode(&p, &n_info, &n_cell);
    // n_info counts from here, after the size bytes. It covers the name, the argument names and
    // the line table, so the line table is whatever the names leave over.
    const byte *info = p;
    prelude->name_index = ox_decode_uint(&p);
    prelude->arg_names = p;
    for (size_t i = 0; i < sig.n_pos_args + sig.n_kwonly_args; ++i) {
        p = ox_decode_uint_skip(p);
    }
    prelude->line_info = p;
    prelude->line_info_top = info + n_info;
    prelude->cells = info + n_info;
    prelude->n_cell = n_cell;
    // Cells take one byte each, which is why n_cell can be added as a byte count.
    prelude->opcodes = info + n_info + n_cell;
}

bool ox_bc_prelude_decode_checked(const byte *code, size_t len, ox_bc_prelude_t *prelude) {
    const byte *p = code;
    const byte *end = code + len;
    ox_bc_prelude_sig_t sig;
    if (!ox_bc_prelude_sig_decode_checked(&p, end, &sig)) {
        return false;
    }
    size_t n_info;
    size_t n_cell;
    if (!ox_bc_prelude_size_decode_checked(&p, end, &n_info, &n_cell)) {
        return false;
    }
    const byte *info = p;
    // Compares sizes with the room left instead of forming pointers that might lie outside the
    // block. The first test must come first, as it keeps the subtraction in the second from
    // wrapping: with 10 bytes left, n_info 8 and n_cell 3 fail because 3 > 2.
    if (n_info > static_cast<size_t>(end - info) || n_cell > static_cast<size_t>(end - info) - n_info) {
        return false;
    }
    const byte *info_end = info + n_info;
    ox_uint_t name;
    // Bounded by info_end and not by end, so the names cannot run on into the cells or the
    // opcodes.
    if (!ox_decode_uint_checked(&p, info_end, &name)) {
        return false;
    }
    const byte *arg_names = p;
    for (size_t i = 0; i < sig.n_pos_args + sig.n_kwonly_args; ++i) {
        ox_uint_t arg;
        if (!ox_decode_uint_checked(&p, info_end, &arg)) {
            return false;
        }
    }
    // Written only now that every check has passed. The cast restricts this assignment to the
    // signature counts.
    static_cast<ox_bc_prelude_sig_t &>(*prelude) = sig;
    prelude->name_index = name;
    prelude->arg_names = arg_names;
    prelude->line_info = p;
    prelude->line_info_top = info_end;
    prelude->cells = info_end;
    prelude->n_cell = n_cell;
    // This may equal code + len, so a true result does not promise that an instruction follows.
    prelude->opcodes = info_end + n_cell;
    return true;
}

// ---- Source-line table --------------------------------------------------------------

size_t ox_bc_get_source_line(const byte *line_info, const byte *line_info_top, size_t bc_offset) {
    size_t source_line = 1;
    while (line_info < line_info_top) {
        size_t b;
        size_t l;
        size_t n;
        byte c = *line_info;
        if ((c & 0x80) == 0) {
            b = c & 0x1f;
            l = c >> 5;
            n = 1;
        } else {
            if (line_info_top - line_info < 2) {
                break;  // a cut-off two-byte entry ends the table
            }
            b = c & 0xf;
            // Bits 4-6 of the first byte become bits 8-10 of the line step: 0x92 0x05 gives b = 2
            // and l = 0x105 = 261.
            l = (static_cast<size_t>(c & 0x70) << 4) | line_info[1];
            n = 2;
        }
        if (bc_offset < b) {
            break;
        }
        bc_offset -= b;
        source_line += l;
        line_info += n;
    }
    return source_line;
}

// ---- Stack effects -----------------------------------------------------------

namespace {

// The multi-opcode ranges are handled before the switch, since their value or slot is part of the
// opcode number and they have no single case label.
constexpr int8_t effect_of(unsigned op) {
    if (op >= OX_BC_LOAD_CONST_SMALL_INT_MULTI &&
        op < OX_BC_LOAD_CONST_SMALL_INT_MULTI + OX_BC_LOAD_CONST_SMALL_INT_MULTI_NUM) {
        return 1;
    }
    if (op >= OX_BC_LOAD_FAST_MULTI && op < OX_BC_LOAD_FAST_MULTI + OX_BC_FAST_MULTI_NUM) {
        return 1;
    }
    if (op >= OX_BC_STORE_FAST_MULTI && op < OX_BC_STORE_FAST_MULTI + OX_BC_FAST_MULTI_NUM) {
        return -1;
    }
    if (op >= OX_BC_UNARY_OP_MULTI && op < OX_BC_UNARY_OP_MULTI + OX_UNARY_OP_NUM_BYTECODE) {
        return 0;
    }
    if (op >= OX_BC_BINARY_OP_MULTI && op < OX_BC_BINARY_OP_MULTI + OX_BINARY_OP_NUM_BYTECODE) {
        return -1;
    }
    switch (op) {
        case OX_BC_LOAD_CONST_STRING:
        case OX_BC_LOAD_NAME:
        case OX_BC_LOAD_GLOBAL:
        case OX_BC_LOAD_METHOD:
        case OX_BC_IMPORT_FROM:
        case OX_BC_LOAD_CONST_SMALL_INT:
        case OX_BC_LOAD_CONST_OBJ:
        case OX_BC_LOAD_FAST_N:
        case OX_BC_LOAD_DEREF:
        case OX_BC_BUILD_MAP:
        case OX_BC_MAKE_FUNCTION:
        case OX_BC_FOR_ITER:
        case OX_BC_LOAD_CONST_FALSE:
        case OX_BC_LOAD_CONST_NONE:
        case OX_BC_LOAD_CONST_TRUE:
        case OX_BC_LOAD_NULL:
        case OX_BC_LOAD_BUILD_CLASS:
        case OX_BC_DUP_TOP:
            return 1;
        case OX_BC_SETUP_WITH:
        case OX_BC_DUP_TOP_TWO:
            return 2;
        case OX_BC_GET_ITER_STACK:
            // The iterator's slots take the place of the one slot that held the iterable, hence
            // the minus 1.
            return OX_OBJ_ITER_BUF_NSLOTS - 1;
        case OX_BC_LOAD_ATTR:
        case OX_BC_DELETE_NAME:
        case OX_BC_DELETE_GLOBAL:
        case OX_BC_DELETE_FAST:
        case OX_BC_DELETE_DEREF:
        case OX_BC_UNWIND_JUMP:
        case OX_BC_JUMP:
        case OX_BC_SETUP_EXCEPT:
        case OX_BC_SETUP_FINALLY:
        case OX_BC_POP_EXCEPT_JUMP:
        case OX_BC_ROT_TWO:
        case OX_BC_ROT_THREE:
        case OX_BC_GET_ITER:
        case OX_BC_RAISE_LAST:
        case OX_BC_YIELD_VALUE:
            return 0;
        case OX_BC_LOAD_SUPER_METHOD:
        case OX_BC_STORE_NAME:
        case OX_BC_STORE_GLOBAL:
        case OX_BC_IMPORT_NAME:
        case OX_BC_STORE_FAST_N:
        case OX_BC_STORE_DEREF:
        case OX_BC_MAKE_FUNCTION_DEFARGS:
        case OX_BC_POP_JUMP_IF_TRUE:
        case OX_BC_POP_JUMP_IF_FALSE:
        case OX_BC_JUMP_IF_TRUE_OR_POP:
        case OX_BC_JUMP_IF_FALSE_OR_POP:
        case OX_BC_LOAD_SUBSCR:
        case OX_BC_POP_TOP:
        case OX_BC_END_FINALLY:
        case OX_BC_RETURN_VALUE:
        case OX_BC_RAISE_OBJ:
        case OX_BC_YIELD_FROM:
        case OX_BC_IMPORT_STAR:
            return -1;
        case OX_BC_STORE_ATTR:
        case OX_BC_WITH_CLEANUP:
        case OX_BC_STORE_MAP:
        case OX_BC_RAISE_FROM:
            return -2;
        case OX_BC_STORE_SUBSCR:
            return -3;
        default:
            // Operand-dependent, and unassigned opcodes (never looked up).
            return OX_BC_STACK_EFFECT_OPERAND;
    }
}

// Wraps the array because a function cannot return a bare one.
struct effect_table_t {
    int8_t e[256];
};

constexpr effect_table_t make_effect_table() {
    effect_table_t t{};
    // The counter is wider than a byte on purpose: a byte would wrap from 255 to 0 and the loop
    // would not end.
    for (unsigned op = 0; op < 256; ++op) {
        t.e[op] = effect_of(op);
    }
    return t;
}

constexpr effect_table_t effect_table = make_effect_table();

}  // namespace

// Spells the struct's entries out as initialisers of the plain array that the header declares.
// Each E64 yields 64 entries in opcode order, so the four starts must stay 0, 64, 128 and 192.
const int8_t ox_bc_stack_effect_table[256] = {
#define E8(i) effect_table.e[i], effect_table.e[i + 1], effect_table.e[i + 2], effect_table.e[i + 3], \
              effect_table.e[i + 4], effect_table.e[i + 5], effect_table.e[i + 6], effect_table.e[i + 7]
#define E64(i) E8(i), E8(i + 8), E8(i + 16), E8(i + 24), E8(i + 32), E8(i + 40), E8(i + 48), E8(i + 56)
    E64(0), E64(64), E64(128), E64(192),
#undef E64
#undef E8
};

ox_int_t ox_bc_stack_effect_arg(byte op, ox_uint_t arg, ox_uint_t extra) {
    // Call operands keep the positional count in the low byte and the keyword count in the next
    // one. 0x0102 means 2 positionals and 1 keyword pair, so CALL_FUNCTION gives -2 - 2 = -4.
    ox_int_t n_pos = static_cast<ox_int_t>(arg & 0xff);
    ox_int_t n_kw = static_cast<ox_int_t>((arg >> 8) & 0xff);
    switch (op) {
        case OX_BC_MAKE_CLOSURE:
            // The extra closed-over values are consumed and one closure is pushed; the DEFARGS
            // form consumes two slots more.
            return 1 - static_cast<ox_int_t>(extra);
        case OX_BC_MAKE_CLOSURE_DEFARGS:
            return -static_cast<ox_int_t>(extra) - 1;
        case OX_BC_BUILD_TUPLE:
        case OX_BC_BUILD_LIST:
        case OX_BC_BUILD_SET:
        case OX_BC_BUILD_SLICE:
            // With n = 0 nothing is popped and the new object adds one slot.
            return 1 - static_cast<ox_int_t>(arg);
        case OX_BC_STORE_COMP:
            return (arg & 3) == OX_BC_STORE_COMP_DICT ? -2 : -1;
        case OX_BC_UNPACK_SEQUENCE:
            return static_cast<ox_int_t>(arg) - 1;
        case OX_BC_UNPACK_EX:
            // Here the two bytes are the counts left and right of the starred target. One sequence
            // is popped and one list pushed for the star, which cancel out.
            return n_pos + n_kw;
        case OX_BC_CALL_FUNCTION:
            return -n_pos - 2 * n_kw;
        case OX_BC_CALL_FUNCTION_VAR_KW:
        case OX_BC_CALL_METHOD:
            // One slot more than CALL_FUNCTION is consumed, and CALL_METHOD_VAR_KW consumes yet
            // another.
            return -1 - n_pos - 2 * n_kw;
        case OX_BC_CALL_METHOD_VAR_KW:
            return -2 - n_pos - 2 * n_kw;
        default:
            // Makes the function usable for every assigned opcode; an unassigned one yields the
            // OX_BC_STACK_EFFECT_OPERAND marker, which is not a real effect.
            return ox_bc_stack_effect_table[op];
    }
}
