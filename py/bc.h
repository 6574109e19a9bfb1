// The bytecode format: opcode numbers, operand formats and their decoding,
// the code prelude (signature, sizes, info, cells) and the source-line table.
// The same bytes are written by the emitter, run by the interpreter and
// stored in compiled-bytecode files, so every number here is persistent.
#pragma once

#include <cstddef>
#include <cstdint>

#include "py/misc.h"
#include "py/obj.h"

// ---- Opcode groups and operand formats ------------------------------------

#define OX_BC_BASE_RESERVED (0x00)
#define OX_BC_BASE_QSTR_O (0x10)
#define OX_BC_BASE_VINT_E (0x20)
#define OX_BC_BASE_VINT_O (0x30)
#define OX_BC_BASE_JUMP_E (0x40)
#define OX_BC_BASE_BYTE_O (0x50)
#define OX_BC_BASE_BYTE_E (0x60)

#define OX_BC_FORMAT_BYTE (0)     // no operand
#define OX_BC_FORMAT_QSTR (1)     // var-uint index into the module's qstr table
#define OX_BC_FORMAT_VAR_UINT (2) // var-uint (or the signed groups of LOAD_CONST_SMALL_INT)
#define OX_BC_FORMAT_OFFSET (3)   // jump offset, short (1 byte) or long (2 bytes)

// Operand format of an opcode, from its high nibble alone.
#define OX_BC_FORMAT(op) ((0x3a4 >> (2 * ((op) >> 4))) & 3)

// Opcodes with (op & OX_BC_MASK_EXTRA_BYTE) == 0 carry one raw byte after
// their operand (MAKE_CLOSURE, MAKE_CLOSURE_DEFARGS, UNWIND_JUMP).
#define OX_BC_MASK_EXTRA_BYTE (0x9e)

// ---- Opcodes ----------------------------------------------------------------

#define OX_BC_LOAD_CONST_STRING (OX_BC_BASE_QSTR_O + 0x00)    // qstr
#define OX_BC_LOAD_NAME (OX_BC_BASE_QSTR_O + 0x01)            // qstr
#define OX_BC_LOAD_GLOBAL (OX_BC_BASE_QSTR_O + 0x02)          // qstr
#define OX_BC_LOAD_ATTR (OX_BC_BASE_QSTR_O + 0x03)            // qstr
#define OX_BC_LOAD_METHOD (OX_BC_BASE_QSTR_O + 0x04)          // qstr
#define OX_BC_LOAD_SUPER_METHOD (OX_BC_BASE_QSTR_O + 0x05)    // qstr
#define OX_BC_STORE_NAME (OX_BC_BASE_QSTR_O + 0x06)           // qstr
#define OX_BC_STORE_GLOBAL (OX_BC_BASE_QSTR_O + 0x07)         // qstr
#define OX_BC_STORE_ATTR (OX_BC_BASE_QSTR_O + 0x08)           // qstr
#define OX_BC_DELETE_NAME (OX_BC_BASE_QSTR_O + 0x09)          // qstr
#define OX_BC_DELETE_GLOBAL (OX_BC_BASE_QSTR_O + 0x0a)        // qstr
#define OX_BC_IMPORT_NAME (OX_BC_BASE_QSTR_O + 0x0b)          // qstr
#define OX_BC_IMPORT_FROM (OX_BC_BASE_QSTR_O + 0x0c)          // qstr

#define OX_BC_MAKE_CLOSURE (OX_BC_BASE_VINT_E + 0x00)          // child, then raw byte n_closed
#define OX_BC_MAKE_CLOSURE_DEFARGS (OX_BC_BASE_VINT_E + 0x01)  // child, then raw byte n_closed
#define OX_BC_LOAD_CONST_SMALL_INT (OX_BC_BASE_VINT_E + 0x02)  // signed groups
#define OX_BC_LOAD_CONST_OBJ (OX_BC_BASE_VINT_E + 0x03)        // constant
#define OX_BC_LOAD_FAST_N (OX_BC_BASE_VINT_E + 0x04)           // local
#define OX_BC_LOAD_DEREF (OX_BC_BASE_VINT_E + 0x05)            // local
#define OX_BC_STORE_FAST_N (OX_BC_BASE_VINT_E + 0x06)          // local
#define OX_BC_STORE_DEREF (OX_BC_BASE_VINT_E + 0x07)           // local
#define OX_BC_DELETE_FAST (OX_BC_BASE_VINT_E + 0x08)           // local
#define OX_BC_DELETE_DEREF (OX_BC_BASE_VINT_E + 0x09)          // local
#define OX_BC_BUILD_TUPLE (OX_BC_BASE_VINT_E + 0x0a)           // n
#define OX_BC_BUILD_LIST (OX_BC_BASE_VINT_E + 0x0b)            // n
#define OX_BC_BUILD_MAP (OX_BC_BASE_VINT_E + 0x0c)             // n (size hint)
#define OX_BC_BUILD_SET (OX_BC_BASE_VINT_E + 0x0d)             // n
#define OX_BC_BUILD_SLICE (OX_BC_BASE_VINT_E + 0x0e)           // n (2 or 3)
#define OX_BC_STORE_COMP (OX_BC_BASE_VINT_E + 0x0f)            // (distance << 2) | kind

#define OX_BC_UNPACK_SEQUENCE (OX_BC_BASE_VINT_O + 0x00)       // n
#define OX_BC_UNPACK_EX (OX_BC_BASE_VINT_O + 0x01)             // n_left | (n_right << 8)
#define OX_BC_MAKE_FUNCTION (OX_BC_BASE_VINT_O + 0x02)         // child
#define OX_BC_MAKE_FUNCTION_DEFARGS (OX_BC_BASE_VINT_O + 0x03) // child
#define OX_BC_CALL_FUNCTION (OX_BC_BASE_VINT_O + 0x04)         // n_pos | (n_kw << 8)
#define OX_BC_CALL_FUNCTION_VAR_KW (OX_BC_BASE_VINT_O + 0x05)  // n_pos | (n_kw << 8)
#define OX_BC_CALL_METHOD (OX_BC_BASE_VINT_O + 0x06)           // n_pos | (n_kw << 8)
#define OX_BC_CALL_METHOD_VAR_KW (OX_BC_BASE_VINT_O + 0x07)    // n_pos | (n_kw << 8)

#define OX_BC_UNWIND_JUMP (OX_BC_BASE_JUMP_E + 0x00)           // signed offset, then raw byte
#define OX_BC_JUMP (OX_BC_BASE_JUMP_E + 0x02)                  // signed offset
#define OX_BC_POP_JUMP_IF_TRUE (OX_BC_BASE_JUMP_E + 0x03)      // signed offset
#define OX_BC_POP_JUMP_IF_FALSE (OX_BC_BASE_JUMP_E + 0x04)     // signed offset
#define OX_BC_JUMP_IF_TRUE_OR_POP (OX_BC_BASE_JUMP_E + 0x05)   // unsigned offset
#define OX_BC_JUMP_IF_FALSE_OR_POP (OX_BC_BASE_JUMP_E + 0x06)  // unsigned offset
#define OX_BC_SETUP_WITH (OX_BC_BASE_JUMP_E + 0x07)            // unsigned offset
#define OX_BC_SETUP_EXCEPT (OX_BC_BASE_JUMP_E + 0x08)          // unsigned offset
#define OX_BC_SETUP_FINALLY (OX_BC_BASE_JUMP_E + 0x09)         // unsigned offset
#define OX_BC_POP_EXCEPT_JUMP (OX_BC_BASE_JUMP_E + 0x0a)       // unsigned offset
#define OX_BC_FOR_ITER (OX_BC_BASE_JUMP_E + 0x0b)              // unsigned offset

#define OX_BC_LOAD_CONST_FALSE (OX_BC_BASE_BYTE_O + 0x00)
#define OX_BC_LOAD_CONST_NONE (OX_BC_BASE_BYTE_O + 0x01)
#define OX_BC_LOAD_CONST_TRUE (OX_BC_BASE_BYTE_O + 0x02)
#define OX_BC_LOAD_NULL (OX_BC_BASE_BYTE_O + 0x03)
#define OX_BC_LOAD_BUILD_CLASS (OX_BC_BASE_BYTE_O + 0x04)
#define OX_BC_LOAD_SUBSCR (OX_BC_BASE_BYTE_O + 0x05)
#define OX_BC_STORE_SUBSCR (OX_BC_BASE_BYTE_O + 0x06)
#define OX_BC_DUP_TOP (OX_BC_BASE_BYTE_O + 0x07)
#define OX_BC_DUP_TOP_TWO (OX_BC_BASE_BYTE_O + 0x08)
#define OX_BC_POP_TOP (OX_BC_BASE_BYTE_O + 0x09)
#define OX_BC_ROT_TWO (OX_BC_BASE_BYTE_O + 0x0a)
#define OX_BC_ROT_THREE (OX_BC_BASE_BYTE_O + 0x0b)
#define OX_BC_WITH_CLEANUP (OX_BC_BASE_BYTE_O + 0x0c)
#define OX_BC_END_FINALLY (OX_BC_BASE_BYTE_O + 0x0d)
#define OX_BC_GET_ITER (OX_BC_BASE_BYTE_O + 0x0e)
#define OX_BC_GET_ITER_STACK (OX_BC_BASE_BYTE_O + 0x0f)

#define OX_BC_STORE_MAP (OX_BC_BASE_BYTE_E + 0x02)
#define OX_BC_RETURN_VALUE (OX_BC_BASE_BYTE_E + 0x03)
#define OX_BC_RAISE_LAST (OX_BC_BASE_BYTE_E + 0x04)
#define OX_BC_RAISE_OBJ (OX_BC_BASE_BYTE_E + 0x05)
#define OX_BC_RAISE_FROM (OX_BC_BASE_BYTE_E + 0x06)
#define OX_BC_YIELD_VALUE (OX_BC_BASE_BYTE_E + 0x07)
#define OX_BC_YIELD_FROM (OX_BC_BASE_BYTE_E + 0x08)
#define OX_BC_IMPORT_STAR (OX_BC_BASE_BYTE_E + 0x09)

// One-byte forms: the value or slot is in the opcode itself.
#define OX_BC_LOAD_CONST_SMALL_INT_MULTI (0x70)  // 64 opcodes: value op - 0x70 - 16, so -16..47
#define OX_BC_LOAD_CONST_SMALL_INT_MULTI_NUM (64)
#define OX_BC_LOAD_CONST_SMALL_INT_MULTI_EXCESS (16)
#define OX_BC_LOAD_FAST_MULTI (0xb0)   // 16 opcodes: slot op - 0xb0
#define OX_BC_STORE_FAST_MULTI (0xc0)  // 16 opcodes: slot op - 0xc0
#define OX_BC_FAST_MULTI_NUM (16)
#define OX_BC_UNARY_OP_MULTI (0xd0)    // OX_UNARY_OP_NUM_BYTECODE opcodes: operator op - 0xd0
#define OX_BC_BINARY_OP_MULTI (0xd7)   // OX_BINARY_OP_NUM_BYTECODE opcodes: operator op - 0xd7

#define OX_UNARY_OP_NUM_BYTECODE (4)  // only POSITIVE, NEGATIVE, INVERT, NOT appear in bytecode
static_assert(OX_UNARY_OP_NOT + 1 == OX_UNARY_OP_NUM_BYTECODE);
static_assert(OX_BC_BINARY_OP_MULTI + OX_BINARY_OP_NUM_BYTECODE - 1 == 0xf9);

// The raw byte of UNWIND_JUMP: number of blocks in the low 7 bits; this bit
// when the jump also drops a for loop's 4 iterator slots.
#define OX_BC_UNWIND_JUMP_DROP_FOR (0x80)

// Kinds of STORE_COMP (low 2 bits of its operand).
#define OX_BC_STORE_COMP_LIST (0)
#define OX_BC_STORE_COMP_DICT (1)
#define OX_BC_STORE_COMP_SET (2)

// True for every opcode the instruction set assigns.
bool ox_bc_opcode_is_assigned(byte op);

// ---- Var-uint -----------------------------------------------------------------
// 7 bits per byte, most significant group first, bit 7 set on every byte but
// the last.

static inline ox_uint_t ox_decode_uint(const byte **ptr) {
    ox_uint_t unum = 0;
    byte val;
    const byte *p = *ptr;
    do {
        val = *p++;
        unum = (unum << 7) | (val & 0x7f);
    } while ((val & 0x80) != 0);
    *ptr = p;
    return unum;
}

// Bounded form for data from outside: false when the groups run past end or
// the value does not fit an ox_uint_t.
[[nodiscard]] bool ox_decode_uint_checked(const byte **ptr, const byte *end, ox_uint_t *out);

// The number of bytes of the var-uint of val.
size_t ox_encode_uint_len(ox_uint_t val);
// Writes the var-uint of val to buf (room for ox_encode_uint_len(val) bytes)
// and returns the count.
size_t ox_encode_uint_into(byte *buf, ox_uint_t val);
// Asks allocator for exactly the bytes the var-uint of val needs and writes
// them there.
typedef byte *(*ox_encode_uint_allocator_t)(void *env, size_t n);
void ox_encode_uint(void *env, ox_encode_uint_allocator_t allocator, ox_uint_t val);

// Skips one var-uint (or signed-group) operand.
static inline const byte *ox_decode_uint_skip(const byte *ptr) {
    while ((*ptr++) & 0x80) {
    }
    return ptr;
}

// ---- Signed small-integer operand -------------------------------------------
// The var-uint groups read as two's complement; the sign is bit 6 of the first
// byte.

static inline ox_int_t ox_bc_decode_sint(const byte **ptr) {
    const byte *p = *ptr;
    ox_uint_t num = (*p & 0x40) ? static_cast<ox_uint_t>(-1) : 0;
    byte val;
    do {
        val = *p++;
        num = (num << 7) | (val & 0x7f);
    } while ((val & 0x80) != 0);
    *ptr = p;
    return static_cast<ox_int_t>(num);
}

// The longest encoding of a small integer (31-bit value in 7-bit groups).
#define OX_BC_SINT_MAX_LEN (5)
// Writes the minimal groups of val (with a leading sign group where needed)
// and returns the count.
size_t ox_bc_encode_sint(byte buf[OX_BC_SINT_MAX_LEN], ox_int_t val);

// ---- Stack effects -----------------------------------------------------------
// Pushes minus pops of each instruction, as the emitter accounts them and the
// loader's verifier follows them. Opcodes whose effect depends on the operand
// hold OX_BC_STACK_EFFECT_OPERAND; ox_bc_stack_effect_arg gives theirs.
// WITH_CLEANUP is -2 here: the emitter reserves two more slots before it.

#define OX_BC_STACK_EFFECT_OPERAND (-128)
extern const int8_t ox_bc_stack_effect_table[256];

static inline int ox_bc_stack_effect(byte op) { return ox_bc_stack_effect_table[op]; }

// Effect of an operand-dependent opcode with var-uint operand arg and (for
// the MAKE_CLOSURE forms) the raw byte extra. STORE_COMP's kind is in the low
// two bits of arg; BUILD_SLICE's n is taken as written.
ox_int_t ox_bc_stack_effect_arg(byte op, ox_uint_t arg, ox_uint_t extra);

// ---- Jump offsets -------------------------------------------------------------
// Relative to the address after the offset bytes. Short form: one byte below
// 0x80 (signed: plus 0x40). Long form: 0x80 | low 7 bits, then the next 8 bits
// (signed: plus 0x4000). The raw byte of UNWIND_JUMP comes after the offset
// and does not count: its target too is relative to the end of the offset.

// Opcodes up to and including this one take a signed offset.
#define OX_BC_LAST_SIGNED_JUMP (OX_BC_POP_JUMP_IF_FALSE)
static inline bool ox_bc_jump_is_signed(byte op) { return op <= OX_BC_LAST_SIGNED_JUMP; }

static inline size_t ox_bc_decode_ulabel(const byte **ptr) {
    const byte *p = *ptr;
    size_t ul = *p++;
    if (ul & 0x80) {
        ul = (ul & 0x7f) | (static_cast<size_t>(*p++) << 7);
    }
    *ptr = p;
    return ul;
}

static inline ox_int_t ox_bc_decode_slabel(const byte **ptr) {
    const byte *p = *ptr;
    ox_int_t sl = *p++;
    if (sl & 0x80) {
        sl = ((sl & 0x7f) | (static_cast<ox_int_t>(*p++) << 7)) - 0x4000;
    } else {
        sl -= 0x40;
    }
    *ptr = p;
    return sl;
}

// ---- Instruction length -------------------------------------------------------

// Length in bytes of the instruction at ip, from the format rules alone.
size_t ox_bc_opcode_len(const byte *ip);
// Bounded form: false when the instruction does not lie wholly before end.
[[nodiscard]] bool ox_bc_opcode_len_checked(const byte *ip, const byte *end, size_t *len);

// ---- Prelude signature ---------------------------------------------------------
// Encodes S = n_state - 1, E = n_exc_stack, F = scope flags & 0x1f, A = positional
// parameter count, K = keyword-only count, D = positional default count.
// First byte: bits 3-6 S, bit 2 E, bits 0-1 A; each further byte: bit 6 F,
// bits 4-5 S, bit 3 K, bit 2 A, bit 1 E, bit 0 D; bit 7 = more follow.

struct ox_bc_prelude_sig_t {
    size_t n_state;
    size_t n_exc_stack;
    size_t scope_flags;
    size_t n_pos_args;
    size_t n_kwonly_args;
    size_t n_def_pos_args;
};

// The longest signature that 16-bit counts can need (a 16-bit keyword-only
// or default count takes one bit per byte).
#define OX_BC_PRELUDE_SIG_MAX_LEN (17)

// Calls out_byte(out_env, b) for each byte of the signature; n_state is the
// real count (at least 1), the encoder stores n_state - 1.
#define OX_BC_PRELUDE_SIG_ENCODE(n_state_in, n_exc_stack_in, scope_flags_in, n_pos_args_in, n_kwonly_args_in, \
                                 n_def_pos_args_in, out_byte, out_env) \
    do { \
        size_t S_ = static_cast<size_t>(n_state_in) - 1; \
        size_t E_ = (n_exc_stack_in); \
        size_t F_ = static_cast<size_t>(scope_flags_in) & 0x1f; \
        size_t A_ = (n_pos_args_in); \
        size_t K_ = (n_kwonly_args_in); \
        size_t D_ = (n_def_pos_args_in); \
        byte z_ = static_cast<byte>(((S_ & 0xf) << 3) | ((E_ & 1) << 2) | (A_ & 3)); \
        S_ >>= 4; \
        E_ >>= 1; \
        A_ >>= 2; \
        while (S_ | E_ | F_ | A_ | K_ | D_) { \
            out_byte((out_env), static_cast<byte>(z_ | 0x80)); \
            z_ = static_cast<byte>(((F_ & 1) << 6) | ((S_ & 3) << 4) | ((K_ & 1) << 3) | ((A_ & 1) << 2) | \
                                   ((E_ & 1) << 1) | (D_ & 1)); \
            S_ >>= 2; \
            E_ >>= 1; \
            F_ >>= 1; \
            A_ >>= 1; \
            K_ >>= 1; \
            D_ >>= 1; \
        } \
        out_byte((out_env), z_); \
    } while (0)

// Decodes the signature at *ip into sig; n_state is the real count. With
// Checked, false when the signature runs past end or a count does not fit 16
// bits (and *ip is left alone); without, end is not read, the data is trusted
// and bits beyond any 16-bit count are skipped, which keeps every shift
// defined.
template <bool Checked>
static inline bool ox_bc_prelude_sig_decode_impl(const byte **ip, const byte *end, ox_bc_prelude_sig_t *sig) {
    const byte *p = *ip;
    if (Checked && p >= end) {
        return false;
    }
    byte z = *p++;
    uint64_t S = (z >> 3) & 0xf;
    uint64_t E = (z >> 2) & 1;
    uint64_t F = 0;
    uint64_t A = z & 3;
    uint64_t K = 0;
    uint64_t D = 0;
    for (unsigned n = 0; (z & 0x80) != 0; ++n) {
        if (Checked && (p >= end || n >= 16)) {
            return false;  // truncated, or counts beyond 16 bits
        }
        z = *p++;
        if (n >= 16) {
            continue;
        }
        F |= static_cast<uint64_t>((z >> 6) & 1) << n;
        S |= static_cast<uint64_t>((z >> 4) & 3) << (4 + 2 * n);
        K |= static_cast<uint64_t>((z >> 3) & 1) << n;
        A |= static_cast<uint64_t>((z >> 2) & 1) << (2 + n);
        E |= static_cast<uint64_t>((z >> 1) & 1) << (1 + n);
        D |= static_cast<uint64_t>(z & 1) << n;
    }
    if (Checked && (S >= 0xffff || E > 0xffff || F > 0x1f || A > 0xffff || K > 0xffff || D > 0xffff)) {
        return false;
    }
    *ip = p;
    sig->n_state = static_cast<size_t>(S) + 1;
    sig->n_exc_stack = static_cast<size_t>(E);
    sig->scope_flags = static_cast<size_t>(F);
    sig->n_pos_args = static_cast<size_t>(A);
    sig->n_kwonly_args = static_cast<size_t>(K);
    sig->n_def_pos_args = static_cast<size_t>(D);
    return true;
}

// Trusted code only: see ox_bc_prelude_sig_decode_checked. A signature of
// one byte (up to 16 slots, at most one block, up to 3 parameters, no flags)
// or two bytes (up to 64 slots, up to 7 parameters) is read directly: every
// call decodes it.
static inline void ox_bc_prelude_sig_decode(const byte **ip, ox_bc_prelude_sig_t *sig) {
    const byte *p = *ip;
    const unsigned z = p[0];
    if ((z & 0x80) == 0 || (p[1] & 0x80) == 0) {
        const unsigned y = (z & 0x80) != 0 ? p[1] : 0;
        sig->n_state = (((z >> 3) & 0xf) | (((y >> 4) & 3) << 4)) + 1;
        sig->n_exc_stack = ((z >> 2) & 1) | (((y >> 1) & 1) << 1);
        sig->scope_flags = (y >> 6) & 1;
        sig->n_pos_args = (z & 3) | (((y >> 2) & 1) << 2);
        sig->n_kwonly_args = (y >> 3) & 1;
        sig->n_def_pos_args = y & 1;
        *ip = p + ((z & 0x80) != 0 ? 2 : 1);
        return;
    }
    ox_bc_prelude_sig_decode_impl<false>(ip, nullptr, sig);
}

#define OX_BC_PRELUDE_SIG_DECODE_INTO(ip, n_state_out, n_exc_stack_out, scope_flags_out, n_pos_args_out, \
                                      n_kwonly_args_out, n_def_pos_args_out) \
    do { \
        ox_bc_prelude_sig_t sig_; \
        ox_bc_prelude_sig_decode(&(ip), &sig_); \
        (n_state_out) = sig_.n_state; \
        (n_exc_stack_out) = sig_.n_exc_stack; \
        (scope_flags_out) = sig_.scope_flags; \
        (n_pos_args_out) = sig_.n_pos_args; \
        (n_kwonly_args_out) = sig_.n_kwonly_args; \
        (n_def_pos_args_out) = sig_.n_def_pos_args; \
    } while (0)

// Bounded form: false when the signature runs past end or a count does not
// fit 16 bits.
[[nodiscard]] bool ox_bc_prelude_sig_decode_checked(const byte **ip, const byte *end, ox_bc_prelude_sig_t *sig);

// ---- Prelude sizes -------------------------------------------------------------
// I = n_info, C = n_cell: bytes of (bits 1-6: next 6 bits of I, bit 0: next
// bit of C, bit 7: more follow), least significant first, at least one byte.

#define OX_BC_PRELUDE_SIZE_MAX_LEN (16)  // a 16-bit cell count takes one bit per byte

#define OX_BC_PRELUDE_SIZE_ENCODE(n_info_in, n_cell_in, out_byte, out_env) \
    do { \
        size_t I_ = (n_info_in); \
        size_t C_ = (n_cell_in); \
        do { \
            byte z_ = static_cast<byte>(((I_ & 0x3f) << 1) | (C_ & 1)); \
            C_ >>= 1; \
            I_ >>= 6; \
            if (C_ | I_) { \
                z_ |= 0x80; \
            } \
            out_byte((out_env), z_); \
        } while (C_ | I_); \
    } while (0)

static inline void ox_bc_prelude_size_decode(const byte **ip, size_t *n_info, size_t *n_cell) {
    const byte *p = *ip;
    if ((*p & 0x80) == 0) {
        // One byte: the common case, read on every call.
        *n_info = (*p >> 1) & 0x3f;
        *n_cell = *p & 1;
        *ip = p + 1;
        return;
    }
    uint32_t I = 0;
    uint32_t C = 0;
    byte z;
    unsigned n = 0;
    do {
        z = *p++;
        if (n < 16) {
            C |= static_cast<uint32_t>(z & 1) << n;
            if (n < 6) {
                I |= static_cast<uint32_t>((z & 0x7e) >> 1) << (6 * n);
            }
        }
        ++n;
    } while ((z & 0x80) != 0);
    *ip = p;
    *n_info = I;
    *n_cell = C;
}

#define OX_BC_PRELUDE_SIZE_DECODE(ip, n_info_out, n_cell_out) \
    ox_bc_prelude_size_decode(&(ip), &(n_info_out), &(n_cell_out))

// Bounded form: false when the sizes run past end or do not fit 16 bits.
[[nodiscard]] bool ox_bc_prelude_size_decode_checked(const byte **ip, const byte *end, size_t *n_info, size_t *n_cell);

// ---- Whole prelude -------------------------------------------------------------

// The signature's counts, then where the other parts of the prelude lie.
struct ox_bc_prelude_t : ox_bc_prelude_sig_t {
    size_t name_index;         // the function's name: index into the module's qstr table
    const byte *arg_names;     // n_pos_args + n_kwonly_args var-uint qstr indices
    const byte *line_info;     // start of the source-line table
    const byte *line_info_top; // end of the source-line table (= start of the cells)
    const byte *cells;         // n_cell slot numbers of locals that become cells
    size_t n_cell;
    const byte *opcodes;       // the first instruction
};

// Decodes the prelude of the code block at code (trusted code).
void ox_bc_prelude_decode(const byte *code, ox_bc_prelude_t *prelude);
// Bounded form over a block of len bytes: false when any part of the prelude
// would lie outside it (the arg names and the name are checked as var-uints).
[[nodiscard]] bool ox_bc_prelude_decode_checked(const byte *code, size_t len, ox_bc_prelude_t *prelude);

// ---- Source-line table ----------------------------------------------------------
// Entries advance the bytecode offset by b and the line by l: one byte
// 0b0LLBBBBB (b 0..31, l 0..3) or two bytes 0b1LLLBBBB 0bLLLLLLLL (b 0..15,
// l 0..2047, high three bits of l in the first byte).

// The source line of the instruction at bc_offset from the first
// instruction (lines start at 1).
size_t ox_bc_get_source_line(const byte *line_info, const byte *line_info_top, size_t bc_offset);
