// The object handle and the object protocol: handle encoding, the object
// header, type records with packed slots, operator and print-kind numbers,
// and the generic operations of py/obj.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

#include "py/misc.h"
#include "py/qstr.h"

// ---- Handles -------------------------------------------------------------
// A handle is one machine word. Its low bits select the kind: small int
// (bit 0 = 1), pointer (bits 1..0 = 00), qstr (bits 3..0 = 0110, top 9 bits
// clear), immediate (bits 3..0 = 1110, top 9 bits clear), otherwise float.
typedef void *ox_obj_t;
typedef const void *ox_const_obj_t;
typedef const void *ox_rom_obj_t;  // handles in read-only tables
typedef intptr_t ox_int_t;
// The tag masks, the small int bounds and the float offset are 32-bit constants, so these types
// must be 32 bits wide; the offset assertion after the type record fails on a build with wider
// pointers.
typedef uintptr_t ox_uint_t;

// The null word ends in 00, so ox_obj_is_obj accepts it. Code that may hold a null handle has to
// compare with OX_OBJ_NULL before it reads a header.
#define OX_OBJ_NULL (static_cast<ox_obj_t>(nullptr))
// Shares its word with OX_OBJ_NULL, so a caller can tell the end of an iteration from a null
// result only by context.
#define OX_OBJ_STOP_ITERATION OX_OBJ_NULL
// The word 4 also ends in 00 and passes ox_obj_is_obj although no object is there. Compare with
// the sentinel first and do not dereference it.
#define OX_OBJ_SENTINEL (reinterpret_cast<ox_obj_t>(uintptr_t{4}))

// The word is unsigned, so the shifts that extract qstr and immediate values bring in zeros, not
// copies of the top bit.
static inline ox_uint_t ox_obj_word(ox_const_obj_t o) { return reinterpret_cast<ox_uint_t>(o); }
static inline ox_obj_t ox_obj_from_word(ox_uint_t w) { return reinterpret_cast<ox_obj_t>(w); }

// One bit of the word goes to the tag, which leaves 31 bits of signed value: -2^30 to 2^30 - 1.
#define OX_SMALL_INT_MIN (static_cast<ox_int_t>(-1073741824))
#define OX_SMALL_INT_MAX (static_cast<ox_int_t>(1073741823))
// n fits a small int when bits 31 and 30 agree.
#define OX_SMALL_INT_FITS(n) \
    (((static_cast<ox_uint_t>(n) ^ (static_cast<ox_uint_t>(n) << 1)) & 0x80000000u) == 0)

static inline bool ox_obj_is_small_int(ox_const_obj_t o) { return (ox_obj_word(o) & 1) != 0; }
static inline ox_int_t ox_obj_small_int_value(ox_const_obj_t o) {
    return static_cast<ox_int_t>(ox_obj_word(o)) >> 1;  // arithmetic shift (C++20)
}
#define OX_OBJ_NEW_SMALL_INT(v) (reinterpret_cast<ox_obj_t>((static_cast<ox_uint_t>(v) << 1) | 1))

static inline bool ox_obj_is_qstr(ox_const_obj_t o) { return (ox_obj_word(o) & 0xff80000f) == 0x6; }
static inline qstr ox_obj_qstr_value(ox_const_obj_t o) { return ox_obj_word(o) >> 4; }
#define OX_OBJ_NEW_QSTR(q) (reinterpret_cast<ox_obj_t>((static_cast<ox_uint_t>(q) << 4) | 0x6))

// Differs from the qstr test only in bit 3 of the tag, so the two kinds share the words whose top
// nine bits are clear.
static inline bool ox_obj_is_immediate_obj(ox_const_obj_t o) {
    return (ox_obj_word(o) & 0xff80000f) == 0xe;
}
static inline ox_uint_t ox_obj_immediate_obj_value(ox_const_obj_t o) { return ox_obj_word(o) >> 4; }
#define OX_OBJ_NEW_IMMEDIATE_OBJ(v) (reinterpret_cast<ox_obj_t>((static_cast<ox_uint_t>(v) << 4) | 0xe))

// Relies on objects being aligned to at least four bytes, since an address with either low bit set
// would be read as another kind.
static inline bool ox_obj_is_obj(ox_const_obj_t o) { return (ox_obj_word(o) & 3) == 0; }
// Does not strip or check a tag, so apply it only after ox_obj_is_obj or an exact type test has
// succeeded.
#define OX_OBJ_TO_PTR(o) (reinterpret_cast<void *>(o))
// Constness is cast away so that constant records can be handles too. The record stays constant,
// and writing to it through the handle is undefined.
#define OX_OBJ_FROM_PTR(p) (reinterpret_cast<ox_obj_t>(const_cast<void *>(static_cast<const void *>(p))))

// A float word ends in 10. Qstrs and immediates do too, but they also have bit 2 set and the top
// nine bits clear, and the second test excludes just that pattern. The only float words with clear
// top bits are positive infinity (0x00000002) and the NaN word (0x00400002), and both have bit 2
// clear.
static inline bool ox_obj_is_float(ox_const_obj_t o) {
    ox_uint_t w = ox_obj_word(o);
    return (w & 3) == 2 && (w & 0xff800007) != 0x6;
}

// Float packing: the single-precision bit pattern with its two lowest
// mantissa bits given up, offset by 0x80800000; NaNs share one word.
#define OX_FLOAT_NAN_WORD (0x00400002u)
// This pattern is what OX_FLOAT_NAN_WORD decodes to, so a NaN of any payload or sign reads back as
// these bits.
#define OX_FLOAT_QUIET_NAN_BITS (0x7fc00000u)
// Adding the offset wraps modulo 2^32 and moves the patterns from 0x7f800000 up to the words with
// clear top bits; 1.0 (0x3f800000) becomes 0xc0000002. NaNs must be folded into one word first:
// the payload 0x7f800004 would otherwise give 0x00000006, which is the handle of qstr 0.
constexpr uint32_t ox_float_bits_to_word(uint32_t u) {
    return ((u & 0x7f800000u) == 0x7f800000u && (u & 0x007fffffu) != 0)
               ? OX_FLOAT_NAN_WORD
               : ((u & ~3u) | 2u) + 0x80800000u;
}
// Undoes the offset, then replaces the tag in bits 1..0 with a copy of bits 3..2, because the
// original two bits are lost. A value may therefore come back a few units off in its last place,
// but packing the result again yields the same word.
constexpr uint32_t ox_float_word_to_bits(uint32_t w) {
    uint32_t t = w - 0x80800000u;
    return (t & ~3u) | ((t >> 2) & 3u);
}
static inline ox_obj_t ox_obj_new_float(float f) {
    return ox_obj_from_word(ox_float_bits_to_word(std::bit_cast<uint32_t>(f)));
}
// Decodes whatever word it is given, so the caller must already know that the handle is a float.
static inline float ox_obj_float_get(ox_const_obj_t o) {
    return std::bit_cast<float>(ox_float_word_to_bits(static_cast<uint32_t>(ox_obj_word(o))));
}
// Takes the single-precision bit pattern, not a float value, and goes through the same constexpr
// packing as run-time floats, so that equal constants have equal words.
#define OX_OBJ_NEW_CONST_FLOAT(bits) (reinterpret_cast<ox_rom_obj_t>(uintptr_t{ox_float_bits_to_word(bits)}))
typedef float ox_float_t;
// Float constants for read-only tables (math.e, math.pi, math.nan).
#define ox_const_float_e OX_OBJ_NEW_CONST_FLOAT(0x402df854u)
// Packing 0x40490fdb clears the low bits to 0x40490fd8, and unpacking fills them with 10, so this
// constant reads back as 0x40490fda.
#define ox_const_float_pi OX_OBJ_NEW_CONST_FLOAT(0x40490fdbu)
#define ox_const_float_nan OX_OBJ_NEW_CONST_FLOAT(0x7fc00000u)

// Read-only table handles: the same words as the run-time constructors.
#define OX_ROM_INT(i) (reinterpret_cast<ox_rom_obj_t>((static_cast<ox_uint_t>(i) << 1) | 1))
#define OX_ROM_QSTR(q) (reinterpret_cast<ox_rom_obj_t>((static_cast<ox_uint_t>(q) << 4) | 0x6))
#define OX_ROM_PTR(p) (static_cast<ox_rom_obj_t>(p))
// These three words must stay equal to ox_const_none, ox_const_false and ox_const_true, because
// bool tests compare whole words.
#define OX_ROM_NONE (reinterpret_cast<ox_rom_obj_t>(uintptr_t{0x0e}))
#define OX_ROM_FALSE (reinterpret_cast<ox_rom_obj_t>(uintptr_t{0x1e}))
#define OX_ROM_TRUE (reinterpret_cast<ox_rom_obj_t>(uintptr_t{0x3e}))
#define OX_OBJ_FROM_ROM(o) (const_cast<ox_obj_t>(o))

// The immediate objects.
#define ox_const_none (reinterpret_cast<ox_obj_t>(uintptr_t{0x0e}))
// False and true are the immediates 1 and 3, so their words differ in a single bit. Both are
// non-null, so testing the raw handle in a C++ condition does not test its truth.
#define ox_const_false (reinterpret_cast<ox_obj_t>(uintptr_t{0x1e}))
#define ox_const_true (reinterpret_cast<ox_obj_t>(uintptr_t{0x3e}))
static inline ox_obj_t ox_obj_new_bool(bool b) { return b ? ox_const_true : ox_const_false; }
static inline bool ox_obj_is_bool(ox_const_obj_t o) {
    return o == ox_const_false || o == ox_const_true;
}

// ---- Object header and type record ----------------------------------------
struct ox_obj_type_t;
// Must be the first member of every object record, because the type tests cast a pointer handle
// straight to this header. Small ints, qstrs, immediates and floats have no header; ask
// ox_obj_get_type for their type.
struct ox_obj_base_t {
    const ox_obj_type_t *type;
};
typedef ox_obj_base_t ox_obj_empty_t;

enum ox_print_kind_t {
    PRINT_STR = 0,
    PRINT_REPR = 1,
    PRINT_EXC = 2,
    PRINT_JSON = 3,
    PRINT_RAW = 4,
    // A separate bit above the kinds 0 to 4, so it can be combined with one of them and must be
    // masked off before the kind is compared.
    PRINT_EXC_SUBCLASS = 0x80,
};

enum ox_unary_op_t {
    OX_UNARY_OP_POSITIVE,
    OX_UNARY_OP_NEGATIVE,
    OX_UNARY_OP_INVERT,
    OX_UNARY_OP_NOT,
    OX_UNARY_OP_BOOL,
    OX_UNARY_OP_LEN,
    OX_UNARY_OP_HASH,
    OX_UNARY_OP_ABS,
    OX_UNARY_OP_INT_MAYBE,
    OX_UNARY_OP_FLOAT_MAYBE,
    OX_UNARY_OP_COMPLEX_MAYBE,
    OX_UNARY_OP_SIZEOF,
    // Equals 3, so a loop or table bounded by it covers POSITIVE, NEGATIVE and INVERT but not NOT.
    OX_UNARY_OP_NUM_RUNTIME = OX_UNARY_OP_NOT,
};

// The in-place, plain and reflected groups each list the same 13 operators in the same order.
// ox_binary_op_plain converts between them by a fixed offset, so an operator added to one group
// must be added at the same place in the others.
enum ox_binary_op_t {
    OX_BINARY_OP_LESS,
    OX_BINARY_OP_MORE,
    OX_BINARY_OP_EQUAL,
    OX_BINARY_OP_LESS_EQUAL,
    OX_BINARY_OP_MORE_EQUAL,
    OX_BINARY_OP_NOT_EQUAL,
    OX_BINARY_OP_IN,
    OX_BINARY_OP_IS,
    OX_BINARY_OP_EXCEPTION_MATCH,
    OX_BINARY_OP_INPLACE_OR,
    OX_BINARY_OP_INPLACE_XOR,
    OX_BINARY_OP_INPLACE_AND,
    OX_BINARY_OP_INPLACE_LSHIFT,
    OX_BINARY_OP_INPLACE_RSHIFT,
    OX_BINARY_OP_INPLACE_ADD,
    OX_BINARY_OP_INPLACE_SUBTRACT,
    OX_BINARY_OP_INPLACE_MULTIPLY,
    OX_BINARY_OP_INPLACE_MAT_MULTIPLY,
    OX_BINARY_OP_INPLACE_FLOOR_DIVIDE,
    OX_BINARY_OP_INPLACE_TRUE_DIVIDE,
    OX_BINARY_OP_INPLACE_MODULO,
    OX_BINARY_OP_INPLACE_POWER,
    OX_BINARY_OP_OR,
    OX_BINARY_OP_XOR,
    OX_BINARY_OP_AND,
    OX_BINARY_OP_LSHIFT,
    OX_BINARY_OP_RSHIFT,
    OX_BINARY_OP_ADD,
    OX_BINARY_OP_SUBTRACT,
    OX_BINARY_OP_MULTIPLY,
    OX_BINARY_OP_MAT_MULTIPLY,
    OX_BINARY_OP_FLOOR_DIVIDE,
    OX_BINARY_OP_TRUE_DIVIDE,
    OX_BINARY_OP_MODULO,
    OX_BINARY_OP_POWER,
    OX_BINARY_OP_DIVMOD,
    OX_BINARY_OP_CONTAINS,
    OX_BINARY_OP_REVERSE_OR,
    OX_BINARY_OP_REVERSE_XOR,
    OX_BINARY_OP_REVERSE_AND,
    OX_BINARY_OP_REVERSE_LSHIFT,
    OX_BINARY_OP_REVERSE_RSHIFT,
    OX_BINARY_OP_REVERSE_ADD,
    OX_BINARY_OP_REVERSE_SUBTRACT,
    OX_BINARY_OP_REVERSE_MULTIPLY,
    OX_BINARY_OP_REVERSE_MAT_MULTIPLY,
    OX_BINARY_OP_REVERSE_FLOOR_DIVIDE,
    OX_BINARY_OP_REVERSE_TRUE_DIVIDE,
    OX_BINARY_OP_REVERSE_MODULO,
    OX_BINARY_OP_REVERSE_POWER,
    // The last two operators lie past OX_BINARY_OP_NUM_RUNTIME (50), so a table of that size has
    // no entry for them.
    OX_BINARY_OP_NOT_IN,
    OX_BINARY_OP_IS_NOT,
    // Equals 35 and so leaves out DIVMOD, the operator just after POWER.
    OX_BINARY_OP_NUM_BYTECODE = OX_BINARY_OP_POWER + 1,
    OX_BINARY_OP_NUM_RUNTIME = OX_BINARY_OP_REVERSE_POWER + 1,
};
// These assertions catch a shifted group at compile time: in-place add is 14, plain add 27 and
// reflected add 42.
static_assert(OX_BINARY_OP_INPLACE_ADD == OX_BINARY_OP_ADD - 13);
static_assert(OX_BINARY_OP_REVERSE_ADD == OX_BINARY_OP_ADD + 15);
static_assert(OX_BINARY_OP_CONTAINS == 36 && OX_BINARY_OP_IS_NOT == 51);

// The plain operator of an in-place or reflected one (others unchanged);
// *reflected tells whether the operands of a reflected one are swapped.
static inline int ox_binary_op_plain(int op, bool *reflected) {
    *reflected = false;
    if (op >= OX_BINARY_OP_INPLACE_OR && op <= OX_BINARY_OP_INPLACE_POWER) {
        // The offset is 22 - 9 = 13, so in-place add, 14, becomes 27.
        return op + (OX_BINARY_OP_OR - OX_BINARY_OP_INPLACE_OR);
    }
    if (op >= OX_BINARY_OP_REVERSE_OR && op <= OX_BINARY_OP_REVERSE_POWER) {
        *reflected = true;
        // The offset is 37 - 22 = 15, two more than the group length because DIVMOD and CONTAINS
        // stand between the groups. Reflected add, 42, becomes 27.
        return op - (OX_BINARY_OP_REVERSE_OR - OX_BINARY_OP_OR);
    }
    return op;
}

// Type flags.
enum : uint16_t {
    OX_TYPE_FLAG_NONE = 0x0000,
    OX_TYPE_FLAG_IS_SUBCLASSED = 0x0001,
    OX_TYPE_FLAG_HAS_SPECIAL_ACCESSORS = 0x0002,
    OX_TYPE_FLAG_EQ_NOT_REFLEXIVE = 0x0004,
    OX_TYPE_FLAG_EQ_CHECKS_OTHER_TYPE = 0x0008,
    OX_TYPE_FLAG_EQ_HAS_NEQ_TEST = 0x0010,
    OX_TYPE_FLAG_BINDS_SELF = 0x0020,
    OX_TYPE_FLAG_BUILTIN_FUN = 0x0040,
    // The four ITER values form a two-bit field under the mask 0x0180, not independent flags. This
    // one is zero and STREAM is both bits together, so mask the field and compare it; testing a
    // single bit would confuse STREAM with ITERNEXT or CUSTOM.
    OX_TYPE_FLAG_ITER_IS_GETITER = 0x0000,
    OX_TYPE_FLAG_ITER_IS_ITERNEXT = 0x0080,
    OX_TYPE_FLAG_ITER_IS_CUSTOM = 0x0100,
    OX_TYPE_FLAG_ITER_IS_STREAM = 0x0180,
    OX_TYPE_FLAG_INSTANCE_TYPE = 0x0200,
    OX_TYPE_FLAG_SUBSCR_ALLOWS_STACK_SLICE = 0x0400,
    OX_TYPE_FLAG_PRINT_JSON = 0x0800,
};

// Buffer protocol.
struct ox_buffer_info_t {
    void *buf;
    size_t len;
    int typecode;
};
// READ and WRITE are single bits and RW is their union. The raise request has its own bit, so it
// can be added to any access mode.
enum : unsigned {
    OX_BUFFER_READ = 1,
    OX_BUFFER_WRITE = 2,
    OX_BUFFER_RW = 3,
    OX_BUFFER_RAISE_IF_UNSUPPORTED = 4,
};

// Only pointers to it appear in this header, so the incomplete type is enough.
struct ox_print_t;

// Caller-provided storage in which a small iterator may be built.
#define OX_OBJ_ITER_BUF_NSLOTS (4)
// An iterator record built here must fit in four words, header included. It lives no longer than
// the caller's storage, so its handle must not be kept after that.
struct ox_obj_iter_buf_t {
    ox_obj_base_t base;
    ox_obj_t buf[3];
};
// Keeps the slot count in step with the struct for code that reserves the space as handles.
static_assert(sizeof(ox_obj_iter_buf_t) == OX_OBJ_ITER_BUF_NSLOTS * sizeof(ox_obj_t));

// Slot signatures.
typedef ox_obj_t (*ox_make_new_fun_t)(const ox_obj_type_t *type, size_t n_args, size_t n_kw,
                                      const ox_obj_t *args);
typedef void (*ox_print_fun_t)(const ox_print_t *print, ox_obj_t o, ox_print_kind_t kind);
typedef ox_obj_t (*ox_call_fun_t)(ox_obj_t fun, size_t n_args, size_t n_kw, const ox_obj_t *args);
typedef ox_obj_t (*ox_unary_op_fun_t)(ox_unary_op_t op, ox_obj_t o);
typedef ox_obj_t (*ox_binary_op_fun_t)(ox_binary_op_t op, ox_obj_t lhs, ox_obj_t rhs);
typedef void (*ox_attr_fun_t)(ox_obj_t self, qstr attr, ox_obj_t *dest);
typedef ox_obj_t (*ox_subscr_fun_t)(ox_obj_t self, ox_obj_t index, ox_obj_t value);
typedef ox_obj_t (*ox_getiter_fun_t)(ox_obj_t self, ox_obj_iter_buf_t *iter_buf);
typedef ox_obj_t (*ox_fun_1_t)(ox_obj_t);
typedef int (*ox_buffer_fun_t)(ox_obj_t self, ox_buffer_info_t *bufinfo, unsigned flags);

// A type has a single iter slot, so a type that supplies both functions needs one record through
// which a single pointer reaches them.
struct ox_getiter_iternext_custom_t {
    ox_getiter_fun_t getiter;
    ox_fun_1_t iternext;
};

// The slots a type may define, in the order of their index fields.
enum ox_type_slot_id_t {
    // These ids are compile-time tags for matching slot names. They are not positions in slots[],
    // which depend on the slots a type defines.
    OX_SLOT_make_new,
    OX_SLOT_print,
    OX_SLOT_call,
    OX_SLOT_unary_op,
    OX_SLOT_binary_op,
    OX_SLOT_attr,
    OX_SLOT_subscr,
    OX_SLOT_iter,
    OX_SLOT_buffer,
    OX_SLOT_protocol,
    OX_SLOT_parent,
    OX_SLOT_locals_dict,
    OX_SLOT_NUM,
};

// Clang does not initialise a flexible array member in C++, so in its builds
// (the fuzz targets) a type record has room for every slot.
#if defined(__clang__)
#define OX_TYPE_SLOTS_DIM OX_SLOT_NUM
#else
#define OX_TYPE_SLOTS_DIM
#endif

struct ox_obj_type_t {
    ox_obj_base_t base;
    uint16_t flags;
    uint16_t name;
    uint8_t slot_index_make_new;
    uint8_t slot_index_print;
    uint8_t slot_index_call;
    uint8_t slot_index_unary_op;
    uint8_t slot_index_binary_op;
    uint8_t slot_index_attr;
    uint8_t slot_index_subscr;
    uint8_t slot_index_iter;
    uint8_t slot_index_buffer;
    uint8_t slot_index_protocol;
    uint8_t slot_index_parent;
    uint8_t slot_index_locals_dict;
    const void *slots[OX_TYPE_SLOTS_DIM];  // only the defined slots, packed
};
static_assert(offsetof(ox_obj_type_t, slots) == 20, "type head is 5 words");

#define OX_OBJ_TYPE_HAS_SLOT(t, s) ((t)->slot_index_##s != 0)
#define OX_OBJ_TYPE_GET_SLOT_RAW(t, s) ((t)->slots[(t)->slot_index_##s - 1])
#define OX_OBJ_TYPE_GET_SLOT_OR_NULL(t, s) (OX_OBJ_TYPE_HAS_SLOT(t, s) ? OX_OBJ_TYPE_GET_SLOT_RAW(t, s) : nullptr)
// Typed access to the function slots.
#define OX_TYPE_SLOT_FUN_make_new ox_make_new_fun_t
#define OX_TYPE_SLOT_FUN_print ox_print_fun_t
#define OX_TYPE_SLOT_FUN_call ox_call_fun_t
#define OX_TYPE_SLOT_FUN_unary_op ox_unary_op_fun_t
#define OX_TYPE_SLOT_FUN_binary_op ox_binary_op_fun_t
#define OX_TYPE_SLOT_FUN_attr ox_attr_fun_t
#define OX_TYPE_SLOT_FUN_subscr ox_subscr_fun_t
#define OX_TYPE_SLOT_FUN_buffer ox_buffer_fun_t
#define OX_OBJ_TYPE_GET_SLOT(t, s) \
    (reinterpret_cast<OX_TYPE_SLOT_FUN_##s>(const_cast<void *>(OX_OBJ_TYPE_GET_SLOT_RAW(t, s))))
#define OX_OBJ_TYPE_SET_SLOT(t, s, value, n) \
    do { (t)->slot_index_##s = (n); (t)->slots[(n) - 1] = reinterpret_cast<const void *>(value); } while (0)

// Index (1-based) of a slot among the listed slot ids, 0 when absent.
template <typename... Ids>
constexpr uint8_t ox_type_slot_index([[maybe_unused]] ox_type_slot_id_t id, Ids... ids) {
    [[maybe_unused]] uint8_t n = 0;
    // The comma fold runs from left to right and keeps the first match. Looking for attr in the
    // list print, attr leaves 2 here, and an empty list leaves 0.
    uint8_t found = 0;
    ((++n, found = (found == 0 && ids == id) ? n : found), ...);
    return found;
}

// Preprocessor plumbing for OX_DEFINE_CONST_OBJ_TYPE: split the slot/value
// pairs into a list of slot ids and a list of slot values.
#define OX_TP_IDS_0()
// Each id brings its own leading comma, so the list can follow the first argument of
// ox_type_slot_index directly, and an empty list leaves a valid call with one argument.
#define OX_TP_IDS_1(s, v) , OX_SLOT_##s
// Takes one pair off the front and hands the rest to the next lower macro, since the preprocessor
// has no recursion.
#define OX_TP_IDS_2(s, v, ...) , OX_SLOT_##s OX_TP_IDS_1(__VA_ARGS__)
#define OX_TP_IDS_3(s, v, ...) , OX_SLOT_##s OX_TP_IDS_2(__VA_ARGS__)
#define OX_TP_IDS_4(s, v, ...) , OX_SLOT_##s OX_TP_IDS_3(__VA_ARGS__)
#define OX_TP_IDS_5(s, v, ...) , OX_SLOT_##s OX_TP_IDS_4(__VA_ARGS__)
#define OX_TP_IDS_6(s, v, ...) , OX_SLOT_##s OX_TP_IDS_5(__VA_ARGS__)
#define OX_TP_IDS_7(s, v, ...) , OX_SLOT_##s OX_TP_IDS_6(__VA_ARGS__)
#define OX_TP_IDS_8(s, v, ...) , OX_SLOT_##s OX_TP_IDS_7(__VA_ARGS__)
#define OX_TP_IDS_9(s, v, ...) , OX_SLOT_##s OX_TP_IDS_8(__VA_ARGS__)
#define OX_TP_IDS_10(s, v, ...) , OX_SLOT_##s OX_TP_IDS_9(__VA_ARGS__)
#define OX_TP_IDS_11(s, v, ...) , OX_SLOT_##s OX_TP_IDS_10(__VA_ARGS__)
#define OX_TP_IDS_12(s, v, ...) , OX_SLOT_##s OX_TP_IDS_11(__VA_ARGS__)
#define OX_TP_VALS_0()
// Values carry a trailing comma instead, which a braced initialiser accepts. They keep the order
// of the ids, and that makes the n-th id's index point at the n-th value.
#define OX_TP_VALS_1(s, v) reinterpret_cast<const void *>(v),
#define OX_TP_VALS_2(s, v, ...) reinterpret_cast<const void *>(v), OX_TP_VALS_1(__VA_ARGS__)
#define OX_TP_VALS_3(s, v, ...) reinterpret_cast<const void *>(v), OX_TP_VALS_2(__VA_ARGS__)
#define OX_TP_VALS_4(s, v, ...) reinterpret_cast<const void *>(v), OX_TP_VALS_3(__VA_ARGS__)
#define OX_TP_VALS_5(s, v, ...) reinterpret_cast<const void *>(v), OX_TP_VALS_4(__VA_ARGS__)
#define OX_TP_VALS_6(s, v, ...) reinterpret_cast<const void *>(v), OX_TP_VALS_5(__VA_ARGS__)
#define OX_TP_VALS_7(s, v, ...) reinterpret_cast<const void *>(v), OX_TP_VALS_6(__VA_ARGS__)
#define OX_TP_VALS_8(s, v, ...) reinterpret_cast<const void *>(v), OX_TP_VALS_7(__VA_ARGS__)
#define OX_TP_VALS_9(s, v, ...) reinterpret_cast<const void *>(v), OX_TP_VALS_8(__VA_ARGS__)
#define OX_TP_VALS_10(s, v, ...) reinterpret_cast<const void *>(v), OX_TP_VALS_9(__VA_ARGS__)
#define OX_TP_VALS_11(s, v, ...) reinterpret_cast<const void *>(v), OX_TP_VALS_10(__VA_ARGS__)
#define OX_TP_VALS_12(s, v, ...) reinterpret_cast<const void *>(v), OX_TP_VALS_11(__VA_ARGS__)
// The arguments push the descending numbers to the right, and the one that lands in the 25th place
// is the number of pairs: four arguments give 2, none gives 0. __VA_OPT__ leaves out the comma
// when there are no arguments, which would otherwise count as an empty one.
#define OX_TP_NPAIRS(...) OX_TP_NPAIRS_(__VA_OPT__(__VA_ARGS__, ) 12, 12, 11, 11, 10, 10, 9, 9, 8, 8, 7, 7, \
                                         6, 6, 5, 5, 4, 4, 3, 3, 2, 2, 1, 1, 0)
#define OX_TP_NPAIRS_(a1, a2, a3, a4, a5, a6, a7, a8, a9, a10, a11, a12, a13, a14, a15, a16, a17, \
                      a18, a19, a20, a21, a22, a23, a24, n, ...) n
// The extra level lets an argument such as OX_TP_NPAIRS(...) expand to its number before ## pastes
// it.
#define OX_TP_CAT(a, b) OX_TP_CAT_(a, b)
#define OX_TP_CAT_(a, b) a##b
#define OX_TP_IDX(slot, ids) ox_type_slot_index(OX_SLOT_##slot ids)

// Defines a constant type record: OX_DEFINE_CONST_OBJ_TYPE(ident, name_qstr,
// flags, slot, value, ...) with up to 12 slot/value pairs; the n-th pair
// gets slot index n.
#define OX_DEFINE_CONST_OBJ_TYPE(type_name, name_qstr, type_flags, ...) \
    OX_DEFINE_CONST_OBJ_TYPE_IDS(type_name, name_qstr, type_flags, \
        (OX_TP_CAT(OX_TP_IDS_, OX_TP_NPAIRS(__VA_ARGS__))(__VA_ARGS__)), __VA_ARGS__)
// Fields are initialised by position, so the OX_TP_IDX calls must follow the order of the index
// fields in ox_obj_type_t. The ids arrive in parentheses so that their commas do not split them
// into separate macro arguments.
#define OX_DEFINE_CONST_OBJ_TYPE_IDS(type_name, name_qstr, type_flags, ids, ...) \
    extern const ox_obj_type_t type_name; /* external linkage even without a header */ \
    const ox_obj_type_t type_name = { \
        {&ox_type_type}, static_cast<uint16_t>(type_flags), static_cast<uint16_t>(name_qstr), \
        OX_TP_IDX(make_new, OX_TP_UNPAREN ids), OX_TP_IDX(print, OX_TP_UNPAREN ids), \
        OX_TP_IDX(call, OX_TP_UNPAREN ids), OX_TP_IDX(unary_op, OX_TP_UNPAREN ids), \
        OX_TP_IDX(binary_op, OX_TP_UNPAREN ids), OX_TP_IDX(attr, OX_TP_UNPAREN ids), \
        OX_TP_IDX(subscr, OX_TP_UNPAREN ids), OX_TP_IDX(iter, OX_TP_UNPAREN ids), \
        OX_TP_IDX(buffer, OX_TP_UNPAREN ids), OX_TP_IDX(protocol, OX_TP_UNPAREN ids), \
        OX_TP_IDX(parent, OX_TP_UNPAREN ids), OX_TP_IDX(locals_dict, OX_TP_UNPAREN ids), \
        {OX_TP_CAT(OX_TP_VALS_, OX_TP_NPAIRS(__VA_ARGS__))(__VA_ARGS__)}}
#define OX_TP_UNPAREN(...) __VA_ARGS__

// ---- Constant objects and common types -------------------------------------
extern const ox_obj_type_t ox_type_type;
extern const ox_obj_type_t ox_type_object;
extern const ox_obj_type_t ox_type_NoneType;
extern const ox_obj_type_t ox_type_bool;
extern const ox_obj_type_t ox_type_int;
extern const ox_obj_type_t ox_type_str;
extern const ox_obj_type_t ox_type_bytes;
extern const ox_obj_type_t ox_type_float;
extern const ox_obj_type_t ox_type_complex;
extern const ox_obj_type_t ox_type_tuple;
extern const ox_obj_type_t ox_type_list;
extern const ox_obj_type_t ox_type_dict;
extern const ox_obj_type_t ox_type_singleton;
extern const ox_obj_type_t ox_type_property;
extern const ox_obj_type_t ox_type_staticmethod;
extern const ox_obj_type_t ox_type_classmethod;
extern const ox_obj_type_t ox_type_polymorph_iter;

// Ellipsis and NotImplemented: {header, name qstr} records.
struct ox_obj_singleton_t {
    ox_obj_base_t base;
    qstr name;
};
extern const ox_obj_singleton_t ox_const_ellipsis_obj;
extern const ox_obj_singleton_t ox_const_notimplemented_obj;
#define ox_const_ellipsis (OX_OBJ_FROM_PTR(&ox_const_ellipsis_obj))
#define ox_const_notimplemented (OX_OBJ_FROM_PTR(&ox_const_notimplemented_obj))

// Exact-type tests.
static inline bool ox_obj_is_exact_type(ox_const_obj_t o, const ox_obj_type_t *t) {
    return ox_obj_is_obj(o) && static_cast<const ox_obj_base_t *>(o)->type == t;
}
// True when object is classinfo or a class that derives from it through its
// parent slots (a single parent, or a tuple of parents searched depth first).
bool ox_obj_is_subclass_fast(ox_const_obj_t object, ox_const_obj_t classinfo);
bool ox_obj_is_int(ox_const_obj_t o);  // small or long
static inline bool ox_obj_is_str(ox_const_obj_t o) {
    return ox_obj_is_qstr(o) || ox_obj_is_exact_type(o, &ox_type_str);
}
static inline bool ox_obj_is_str_or_bytes(ox_const_obj_t o);

// ---- Allocation of objects ---------------------------------------------------
void *ox_obj_malloc_helper(size_t num_bytes, const ox_obj_type_t *type);
void *ox_obj_malloc_with_finaliser_helper(size_t num_bytes, const ox_obj_type_t *type);
// With a 4-byte header, a 4-byte count and then handles, base_size is 8, and three items need 8 +
// 3 * 4 = 20 bytes. The count is in items, not bytes.
void *ox_obj_malloc_var_helper(size_t base_size, size_t item_size, size_t num_items,
                               const ox_obj_type_t *type);
#define ox_obj_malloc(struct_type, obj_type) \
    (static_cast<struct_type *>(ox_obj_malloc_helper(sizeof(struct_type), (obj_type))))
#define ox_obj_malloc_with_finaliser(struct_type, obj_type) \
    (static_cast<struct_type *>(ox_obj_malloc_with_finaliser_helper(sizeof(struct_type), (obj_type))))
// A record with a trailing counted array: the size is the array's offset
// plus num items, checked against overflow.
#define ox_obj_malloc_var(struct_type, array_field, item_type, num, obj_type) \
    (static_cast<struct_type *>(ox_obj_malloc_var_helper(offsetof(struct_type, array_field), \
                                                         sizeof(item_type), (num), (obj_type))))

// ---- Generic operations -------------------------------------------------------

// Types of the qstr and immediate words, indexed by bits 4..3.
extern const ox_obj_type_t *const ox_obj_immediate_types[4];

// The type of any handle; in line, since nearly every operation asks.
static inline const ox_obj_type_t *ox_obj_get_type(ox_const_obj_t o) {
    if (ox_obj_is_small_int(o)) {
        return &ox_type_int;
    }
    if (ox_obj_is_obj(o)) {
        return static_cast<const ox_obj_base_t *>(o)->type;
    }
    if (ox_obj_is_qstr(o) || ox_obj_is_immediate_obj(o)) {
        return ox_obj_immediate_types[(ox_obj_word(o) >> 3) & 3];
    }
    return &ox_type_float;
}
const char *ox_obj_get_type_str(ox_const_obj_t o);

void ox_obj_print_helper(const ox_print_t *print, ox_obj_t o, ox_print_kind_t kind);
void ox_obj_print(ox_obj_t o, ox_print_kind_t kind);
// The report of an uncaught exception for the user (script end, REPL,
// protected calls, finalisers): a message whose printing raises prints as
// "<exception str() failed>", so the report itself never raises from it.
void ox_obj_print_exception(const ox_print_t *print, ox_obj_t exc);
// The same with a traceback limit (the traceback module): what the
// objects' own print functions raise propagates.
void ox_obj_print_exception_with_limit(const ox_print_t *print, ox_obj_t exc, ox_int_t limit);

bool ox_obj_is_true(ox_obj_t o);
bool ox_obj_is_callable(ox_obj_t o);
// The call slot of instances of user classes, which are callable only when
// they have a __call__ attribute: set by the class machinery, NULL until then.
extern ox_call_fun_t ox_obj_instance_call_slot;
// Returns a handle, so compare the result with ox_const_true; ox_obj_equal gives a plain bool.
ox_obj_t ox_obj_equal_not_equal(ox_binary_op_t op, ox_obj_t o1, ox_obj_t o2);
bool ox_obj_equal(ox_obj_t o1, ox_obj_t o2);

ox_int_t ox_obj_get_int(ox_const_obj_t o);
ox_int_t ox_obj_get_int_truncated(ox_const_obj_t o);
[[nodiscard]] bool ox_obj_get_int_maybe(ox_const_obj_t o, ox_int_t *value);
ox_float_t ox_obj_get_float(ox_obj_t o);
[[nodiscard]] bool ox_obj_get_float_maybe(ox_obj_t o, ox_float_t *value);
void ox_obj_get_complex(ox_obj_t o, ox_float_t *real, ox_float_t *imag);
[[nodiscard]] bool ox_obj_get_complex_maybe(ox_obj_t o, ox_float_t *real, ox_float_t *imag);

void ox_obj_get_array(ox_obj_t o, size_t *len, ox_obj_t **items);
void ox_obj_get_array_fixed_n(ox_obj_t o, size_t len, ox_obj_t **items);
size_t ox_get_index(const ox_obj_type_t *type, size_t len, ox_obj_t index, bool is_slice);
ox_obj_t ox_obj_id(ox_obj_t o);
ox_obj_t ox_obj_len(ox_obj_t o);
[[nodiscard]] ox_obj_t ox_obj_len_maybe(ox_obj_t o);
ox_obj_t ox_obj_subscr(ox_obj_t base, ox_obj_t index, ox_obj_t value);
bool ox_get_buffer(ox_obj_t o, ox_buffer_info_t *bufinfo, unsigned flags);
void ox_get_buffer_raise(ox_obj_t o, ox_buffer_info_t *bufinfo, unsigned flags);
ox_obj_t ox_identity(ox_obj_t self);
extern const struct ox_obj_fun_builtin_fixed_t ox_identity_obj;

// Generic slot helpers shared by several types.
ox_obj_t ox_generic_unary_op(ox_unary_op_t op, ox_obj_t o_in);

// The qstr test comes first because such a handle has no header, and the pointer test guards both
// header reads.
static inline bool ox_obj_is_str_or_bytes(ox_const_obj_t o) {
    return ox_obj_is_qstr(o) ||
           (ox_obj_is_obj(o) && (static_cast<const ox_obj_base_t *>(o)->type == &ox_type_str ||
                                 static_cast<const ox_obj_base_t *>(o)->type == &ox_type_bytes));
}
