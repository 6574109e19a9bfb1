// Loading compiled-bytecode files: the header checks, the module's qstr and
// constant tables, and the raw-code tree, each code block checked before it
// is accepted. A file comes from outside the firmware, so anything that does
// not follow the format is refused rather than run.
#include "py/persistentcode.h"

#include <cstring>

#include "py/bc.h"
#include "py/nlr.h"
#include "py/objexcept.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/parsenum.h"
#include "py/qstr.h"
#include "py/runtime.h"
#include "py/scope.h"
#include "py/unicode.h"

namespace {

// Turns a byte stream into a module's tables and a tree of raw codes in one forward pass, with no
// seeking back. ox_raw_code_load drives it: header first, then qstrs, constants and code, because
// each code block is verified against the table sizes kept in this record. The read helpers all
// draw bytes through read_byte, so a short file raises wherever it ends. Refusals leave by a
// raise, and the callback registered at the start closes the reader. ox_raw_code_verify raises
// nothing for a bad block; it returns false and load_raw_code raises.
struct loader_t {
    ox_reader_t *reader;
    size_t n_qstr;
    size_t n_obj;
};

// Closes the reader when a raise crosses the loader.
struct reader_close_node_t {
    // Must stay the first member: the callback gets the address of this node and casts it back to
    // the enclosing record.
    nlr_jump_callback_node_t callback;
    ox_reader_t *reader;
};

void reader_close_callback(void *ctx) {
    ox_reader_t *reader = static_cast<reader_close_node_t *>(ctx)->reader;
    reader->close(reader->data);
}

OX_NORETURN void raise_incompatible() { ox_raise_msg(&ox_type_ValueError, OX_ERROR_TEXT("incompatible .oxb file")); }

byte read_byte(loader_t *ld) {
    ox_uint_t b = ld->reader->readbyte(ld->reader->data);
    // The end marker is compared at full width, before the cast below narrows the value to a byte.
    if (b == OX_READER_EOF) {
        raise_incompatible();  // truncated
    }
    return static_cast<byte>(b);
}

void read_bytes(loader_t *ld, byte *buf, size_t len) {
    for (size_t i = 0; i < len; ++i) {
        buf[i] = read_byte(ld);
    }
}

// Reads 7 bits per byte, most significant group first, with the top bit set on all but the last
// byte: 0x81 0x00 gives 1, then (1 << 7) | 0 = 128.
size_t read_uint(loader_t *ld) {
    size_t unum = 0;
    byte b;
    do {
        b = read_byte(ld);
        // Tested before the shift, so no set bit is pushed out of the top. With a 32-bit size the
        // largest value that may still be shifted is 0x1ffffff.
        if (unum > (static_cast<size_t>(-1) >> 7)) {
            raise_incompatible();  // more bits than a size
        }
        unum = (unum << 7) | (b & 0x7f);
    } while ((b & 0x80) != 0);
    return unum;
}

// The terminating zero after a text.
void read_terminator(loader_t *ld) {
    if (read_byte(ld) != 0) {
        raise_incompatible();
    }
}

// len bytes into a fresh heap buffer, followed by a zero byte (not read).
// The buffer grows as the bytes arrive, so a length that the file does not
// back up ends as a truncated file rather than as one huge allocation.
byte *read_payload(loader_t *ld, size_t len) {
    // len + 1 would wrap to 0 for this one value.
    if (len == static_cast<size_t>(-1)) {
        raise_incompatible();
    }
    // A payload of 1000 bytes starts at 256, grows to 512 and then to exactly 1001. The final size
    // is len + 1 in every case, which the callers' m_del(char, buf, len + 1) relies on.
    size_t alloc = len < 256 ? len + 1 : 256;
    byte *buf = m_new(byte, alloc);
    for (size_t i = 0; i < len; ++i) {
        if (i + 1 >= alloc) {
            size_t new_alloc = alloc * 2 < len + 1 && alloc * 2 > alloc ? alloc * 2 : len + 1;
            buf = m_renew(byte, buf, alloc, new_alloc);
            alloc = new_alloc;
        }
        buf[i] = read_byte(ld);
    }
    buf[len] = 0;
    return buf;
}

char *read_text(loader_t *ld, size_t len) { return reinterpret_cast<char *>(read_payload(ld, len)); }

// The low bit selects the form and the rest is its number: 15 means static qstr 7, while 14 means
// that 7 bytes of text and a zero byte follow.
qstr load_qstr(loader_t *ld) {
    size_t v = read_uint(ld);
    if (v & 1) {
        // A static qstr by number: only the numbers shared with the
        // cross-compiler are meaningful.
        size_t n = v >> 1;
        if (n > OX_QSTR_LAST_STATIC) {
            raise_incompatible();
        }
        return n;
    }
    size_t len = v >> 1;
    if (len > QSTR_MAX_LEN) {
        raise_incompatible();
    }
    char *buf = read_text(ld, len);
    read_terminator(ld);
    // Checked before interning, since an interned text stays in the pools and could not be
    // withdrawn after a refusal.
    if (!unicode_encoding_check(OX_ENCODING_UTF8, reinterpret_cast<const byte *>(buf), len)) {
        raise_incompatible();
    }
    // Interning copies new text into its own chunk, or finds an existing entry, so the buffer can
    // be released right after.
    qstr q = qstr_from_strn(buf, len);
    m_del(char, buf, len + 1);
    return q;
}

// Decimal integer text: one optional sign, then digits.
bool is_decimal_int_text(const char *s, size_t len) {
    size_t i = 0;
    if (i < len && (s[i] == '+' || s[i] == '-')) {
        ++i;
    }
    if (i == len) {
        return false;
    }
    for (; i < len; ++i) {
        if (s[i] < '0' || s[i] > '9') {
            return false;
        }
    }
    return true;
}

// Reads one type byte and then the payload that type calls for. Strings and bytes carry a zero
// byte after their text; the number types do not, so the next item starts directly after their
// last character.
ox_obj_t load_obj(loader_t *ld) {
    ox_cstack_check();  // nested tuples recurse
    byte type = read_byte(ld);
    switch (type) {
        case OX_PERSISTENT_OBJ_NONE:
            return ox_const_none;
        case OX_PERSISTENT_OBJ_FALSE:
            return ox_const_false;
        case OX_PERSISTENT_OBJ_TRUE:
            return ox_const_true;
        case OX_PERSISTENT_OBJ_ELLIPSIS:
            return ox_const_ellipsis;
        case OX_PERSISTENT_OBJ_TUPLE: {
            size_t n = read_uint(ld);
            // The shared empty tuple is used, and nothing further is read for it.
            if (n == 0) {
                return ox_const_empty_tuple;
            }
            // Keeps the size of the item array from wrapping.
            if (n > static_cast<size_t>(-1) / sizeof(ox_obj_t)) {
                raise_incompatible();
            }
            ox_obj_t tuple = ox_obj_new_tuple(n, nullptr);
            size_t len;
            ox_obj_t *items;
            ox_obj_tuple_get(tuple, &len, &items);
            // Each slot holds a valid object before the first nested load, which may allocate,
            // recurse or raise while the tuple is only partly filled.
            for (size_t i = 0; i < n; ++i) {
                items[i] = ox_const_none;
            }
            for (size_t i = 0; i < n; ++i) {
                items[i] = load_obj(ld);
            }
            return tuple;
        }
        case OX_PERSISTENT_OBJ_STR:
        case OX_PERSISTENT_OBJ_BYTES:
        case OX_PERSISTENT_OBJ_INT:
        case OX_PERSISTENT_OBJ_FLOAT:
        case OX_PERSISTENT_OBJ_COMPLEX: {
            size_t len = read_uint(ld);
            // Empty bytes still have their terminator in the file; it must be consumed or the next
            // read would start one byte early.
            if (type == OX_PERSISTENT_OBJ_BYTES && len == 0) {
                read_terminator(ld);
                return ox_const_empty_bytes;
            }
            char *buf = read_text(ld, len);
            ox_obj_t o;
            if (type == OX_PERSISTENT_OBJ_STR || type == OX_PERSISTENT_OBJ_BYTES) {
                read_terminator(ld);
                if (type == OX_PERSISTENT_OBJ_STR) {
                    if (!unicode_encoding_check(OX_ENCODING_UTF8, reinterpret_cast<const byte *>(buf), len)) {
                        raise_incompatible();
                    }
                    o = ox_obj_new_str(buf, len);
                } else {
                    o = ox_obj_new_bytes(reinterpret_cast<const byte *>(buf), len);
                }
            } else if (type == OX_PERSISTENT_OBJ_INT) {
                // The integer parser also admits surrounding whitespace and underscores, which the
                // file format does not, so the text is narrowed to plain digits first.
                if (!is_decimal_int_text(buf, len)) {
                    raise_incompatible();
                }
                o = ox_parse_num_integer(buf, len, 10, nullptr);
            } else {
                // Only the complex type lets the parser accept an imaginary part; a float text
                // that has one is malformed.
                o = ox_parse_num_decimal(buf, len, type == OX_PERSISTENT_OBJ_COMPLEX, false, nullptr);
            }
            m_del(char, buf, len + 1);
            return o;
        }
        default:
            // FUN_TABLE (native code) and unknown kinds.
            raise_incompatible();
    }
}

// Loads a block and, depth first, its children. The leading number packs the kind in bits 0-1, a
// children flag in bit 2 and the code length above: 84 is kind 0, with children, 10 bytes of code.
ox_raw_code_t *load_raw_code(loader_t *ld) {
    ox_cstack_check();  // children recurse
    size_t kind_len = read_uint(ld);
    if ((kind_len & 3) != 0) {
        raise_incompatible();  // only bytecode is accepted
    }
    bool has_children = (kind_len & 4) != 0;
    size_t code_len = kind_len >> 3;
    byte *code = read_payload(ld, code_len);

    size_t n_children = 0;
    if (has_children) {
        // The child count follows the code but is read before verification, which needs it to
        // bound the operands of the function-making instructions.
        n_children = read_uint(ld);
    }
    if (!ox_raw_code_verify(code, code_len, ld->n_qstr, ld->n_obj, n_children)) {
        raise_incompatible();
    }

    ox_raw_code_t **children = nullptr;
    if (n_children > 0) {
        if (n_children > static_cast<size_t>(-1) / sizeof(ox_raw_code_t *)) {
            raise_incompatible();
        }
        // Zeroed, so entries whose child is not loaded yet are null while the recursion allocates.
        children = m_new0(ox_raw_code_t *, n_children);
        for (size_t i = 0; i < n_children; ++i) {
            children[i] = load_raw_code(ld);
        }
    }

    const byte *ip = code;
    ox_bc_prelude_sig_t sig;
    // This decoder takes no end pointer; it may run here only because ox_raw_code_verify has
    // already found the prelude to lie inside the block.
    ox_bc_prelude_sig_decode(&ip, &sig);
    ox_raw_code_t *rc = ox_emit_glue_new_raw_code();
    // The raw code takes over code and children, so neither buffer is freed here.
    ox_emit_glue_assign_bytecode(rc, code, children, static_cast<uint16_t>(sig.scope_flags));
    return rc;
}

// ---- Checking a code block ---------------------------------------------------

bool is_unconditional_transfer(byte op) {
    // Control never continues at the following instruction after one of these, which is why a
    // block may end with them.
    return op == OX_BC_RETURN_VALUE || op == OX_BC_RAISE_LAST || op == OX_BC_RAISE_OBJ || op == OX_BC_RAISE_FROM ||
           op == OX_BC_JUMP || op == OX_BC_UNWIND_JUMP || op == OX_BC_POP_EXCEPT_JUMP;
}

// The signed small-integer operand at *ip (bounded by end), in range of a
// small integer.
bool decode_sint_checked(const byte **ip, const byte *end) {
    // Works on a copy, so *ip moves only when the whole operand is accepted.
    const byte *p = *ip;
    if (p >= end) {
        return false;
    }
    // Bit 6 of the first byte is the sign, so num starts as all ones or all zeros: 0x40 alone
    // gives -64, while 64 needs two bytes, 0x80 0x40.
    int64_t num = (*p & 0x40) ? -1 : 0;
    size_t n = 0;
    byte val;
    do {
        // The length limit comes before the shift, so an endless run of continuation bytes is
        // refused. The shift itself goes through an unsigned type because num may be negative.
        if (p >= end || ++n > OX_BC_SINT_MAX_LEN) {
            return false;
        }
        val = *p++;
        num = static_cast<int64_t>(static_cast<uint64_t>(num) << 7) | (val & 0x7f);
    } while ((val & 0x80) != 0);
    if (num < OX_SMALL_INT_MIN || num > OX_SMALL_INT_MAX) {
        return false;
    }
    *ip = p;
    return true;
}

// Checks the operand of the instruction at ip (already known to lie wholly
// before end).
bool verify_operand(const byte *ip, const byte *end, const ox_bc_prelude_t &p, size_t n_qstr, size_t n_obj,
                    size_t n_children) {
    byte op = *ip++;
    // These opcodes carry the slot number in themselves: OX_BC_LOAD_FAST_MULTI + 3 reads slot 3
    // and needs n_state of at least 4. They have no operand to decode, so they are settled before
    // the format switch.
    if (op >= OX_BC_LOAD_FAST_MULTI && op < OX_BC_LOAD_FAST_MULTI + OX_BC_FAST_MULTI_NUM) {
        return static_cast<size_t>(op - OX_BC_LOAD_FAST_MULTI) < p.n_state;
    }
    if (op >= OX_BC_STORE_FAST_MULTI && op < OX_BC_STORE_FAST_MULTI + OX_BC_FAST_MULTI_NUM) {
        return static_cast<size_t>(op - OX_BC_STORE_FAST_MULTI) < p.n_state;
    }
    switch (OX_BC_FORMAT(op)) {
        case OX_BC_FORMAT_QSTR: {
            ox_uint_t v;
            return ox_decode_uint_checked(&ip, end, &v) && v < n_qstr;
        }
        case OX_BC_FORMAT_VAR_UINT: {
            // The one operand here in the signed encoding; it must not reach the unsigned decoder
            // below.
            if (op == OX_BC_LOAD_CONST_SMALL_INT) {
                return decode_sint_checked(&ip, end);
            }
            ox_uint_t v;
            if (!ox_decode_uint_checked(&ip, end, &v)) {
                return false;
            }
            switch (op) {
                case OX_BC_LOAD_CONST_OBJ:
                    return v < n_obj;
                case OX_BC_MAKE_FUNCTION:
                case OX_BC_MAKE_FUNCTION_DEFARGS:
                case OX_BC_MAKE_CLOSURE:
                case OX_BC_MAKE_CLOSURE_DEFARGS:
                    return v < n_children;
                case OX_BC_LOAD_FAST_N:
                case OX_BC_LOAD_DEREF:
                case OX_BC_STORE_FAST_N:
                case OX_BC_STORE_DEREF:
                case OX_BC_DELETE_FAST:
                case OX_BC_DELETE_DEREF:
                    return v < p.n_state;
                default:
                    return true;
            }
        }
        // Jump offsets pass here. Their targets can be judged only once every instruction start is
        // known, in the second pass of ox_raw_code_verify.
        default:
            return true;
    }
}

}  // namespace

bool ox_raw_code_verify(const byte *code, size_t len, size_t n_qstr, size_t n_obj, size_t n_children) {
    ox_bc_prelude_t p;
    // All later uses of p depend on this check, which comes first for that reason.
    if (!ox_bc_prelude_decode_checked(code, len, &p)) {
        return false;
    }
    // The names of the function and of its parameter slots.
    if (p.name_index >= n_qstr) {
        return false;
    }
    // Names are variable-length numbers, so they are decoded one after another, and each must end
    // before line_info.
    const byte *a = p.arg_names;
    for (size_t i = 0; i < p.n_pos_args + p.n_kwonly_args; ++i) {
        ox_uint_t v;
        if (!ox_decode_uint_checked(&a, p.line_info, &v) || v >= n_qstr) {
            return false;
        }
    }
    // Argument binding fills one slot per parameter (and the star ones).
    size_t n_arg_slots = p.n_pos_args + p.n_kwonly_args + ((p.scope_flags & OX_SCOPE_FLAG_VARARGS) ? 1 : 0) +
                         ((p.scope_flags & OX_SCOPE_FLAG_VARKEYWORDS) ? 1 : 0);
    // Two positional parameters, one keyword-only and a star parameter need 4 slots, so n_state
    // must be at least 4. There can't be more defaults than positional parameters.
    if (n_arg_slots > p.n_state || p.n_def_pos_args > p.n_pos_args) {
        return false;
    }
    // Each cell entry names a local slot, so it has the same bound as the slot operands.
    for (size_t i = 0; i < p.n_cell; ++i) {
        if (p.cells[i] >= p.n_state) {
            return false;
        }
    }

    // The instructions: each inside the block, assigned, with operands in
    // range; the last one must not run off the end.
    const byte *start = p.opcodes;
    const byte *end = code + len;
    size_t area = static_cast<size_t>(end - start);
    // Without an instruction there would be no last opcode to judge below.
    if (area == 0) {
        return false;
    }
    // One bit per byte: set where an instruction starts.
    size_t map_len = (area + 7) / 8;
    byte *starts = m_new0(byte, map_len);
    bool ok = true;
    byte last_op = 0;
    // First pass: walks from one instruction to the next, marking starts. The order of the tests
    // matters, as verify_operand expects an instruction already known to fit before end. Failure
    // breaks out instead of returning, so that the map is still freed.
    for (const byte *ip = start; ip < end;) {
        size_t n;
        if (!ox_bc_opcode_is_assigned(*ip) || !ox_bc_opcode_len_checked(ip, end, &n) ||
            !verify_operand(ip, end, p, n_qstr, n_obj, n_children)) {
            ok = false;
            break;
        }
        size_t off = static_cast<size_t>(ip - start);
        // An instruction at offset 10 sets bit 2 of byte 1.
        starts[off / 8] |= static_cast<byte>(1u << (off % 8));
        last_op = *ip;
        ip += n;
    }
    if (ok && !is_unconditional_transfer(last_op)) {
        ok = false;
    }
    // Every jump lands on an instruction.
    for (const byte *ip = start; ok && ip < end;) {
        byte op = *ip;
        // The unchecked length is enough here, because this pass runs only if the first one
        // accepted every instruction.
        size_t n = ox_bc_opcode_len(ip);
        if (OX_BC_FORMAT(op) == OX_BC_FORMAT_OFFSET) {
            const byte *q = ip + 1;
            ox_int_t target;
            if (ox_bc_jump_is_signed(op)) {
                ox_int_t off = ox_bc_decode_slabel(&q);
                // Offsets count from the end of the operand, where decoding has left q. With q at
                // offset 12, an offset of -12 reaches the first instruction and -13 is refused.
                target = static_cast<ox_int_t>(q - start) + off;
            } else {
                size_t off = ox_bc_decode_ulabel(&q);
                target = static_cast<ox_int_t>(q - start) + static_cast<ox_int_t>(off);
            }
            // The range test must precede the map lookup, which would otherwise read outside the
            // map. A target equal to area, just past the last instruction, is refused too.
            if (target < 0 || static_cast<size_t>(target) >= area ||
                (starts[static_cast<size_t>(target) / 8] & (1u << (static_cast<size_t>(target) % 8))) == 0) {
                ok = false;
            }
        }
        ip += n;
    }
    m_del(byte, starts, map_len);
    return ok;
}

void ox_raw_code_load(ox_reader_t *reader, ox_compiled_module_t *cm) {
    reader_close_node_t close_node;
    close_node.reader = reader;
    // Registered before the first read, so a raise from any later step closes the reader.
    // close_node lives in this frame and must stay there until the pop at the end.
    nlr_push_jump_callback(&close_node.callback, reader_close_callback);

    loader_t ld = {reader, 0, 0};
    byte header[4];
    read_bytes(&ld, header, 4);
    // Tested ahead of the general header check, so that such a file gets its own message.
    if (header[0] == OXB_MAGIC_OXBOW) {
        ox_raise_msg(&ox_type_ValueError, OX_ERROR_TEXT("Oxbow .oxb file; use Fernlight oxb-cross"));
    }
    unsigned arch = OXB_FEATURE_DECODE_ARCH(header[2]);
    // The sub-version counts only when an architecture is named; a pure bytecode file may carry
    // any.
    if (header[0] != OXB_MAGIC || header[1] != OXB_VERSION ||
        (arch != OX_NATIVE_ARCH_NONE && OXB_FEATURE_DECODE_SUB_VERSION(header[2]) != OXB_SUB_VERSION) ||
        header[3] > OXB_SMALL_INT_BITS_MAX) {
        raise_incompatible();
    }
    if (arch != OX_NATIVE_ARCH_NONE) {
        ox_raise_msg(&ox_type_ValueError, OX_ERROR_TEXT("native code in .oxb unsupported"));
    }
    if (header[2] & OXB_FEATURE_ARCH_FLAGS) {
        raise_incompatible();
    }

    // One block: the 16-bit qstr table, padded to a word, then the objects.
    size_t n_qstr = read_uint(&ld);
    size_t n_obj = read_uint(&ld);
    size_t qstr_bytes;
    size_t obj_bytes;
    size_t total;
    // Adding size - 1 here and masking below rounds the qstr bytes up to a whole object: with
    // 4-byte objects, 3 qstrs take 6 bytes, 6 + 3 = 9, masked to 8. The object table after them is
    // thus aligned, and each step is checked for overflow.
    if (__builtin_mul_overflow(n_qstr, sizeof(uint16_t), &qstr_bytes) ||
        __builtin_add_overflow(qstr_bytes, sizeof(ox_obj_t) - 1, &qstr_bytes) ||
        __builtin_mul_overflow(n_obj, sizeof(ox_obj_t), &obj_bytes)) {
        raise_incompatible();
    }
    qstr_bytes &= ~(sizeof(ox_obj_t) - 1);
    if (__builtin_add_overflow(qstr_bytes, obj_bytes, &total)) {
        raise_incompatible();
    }
    // Zeroed, so entries not yet loaded hold no stray pointers; a file without qstrs and constants
    // still gets a one-byte block.
    byte *tables = static_cast<byte *>(m_malloc0(total == 0 ? 1 : total));
    ox_module_constants_t *consts = &cm->context->constants;
    // The tables are hung on the caller's context before they are filled. If a later step raises,
    // the context keeps partly filled tables and cm->rc is not set.
    consts->qstr_table = reinterpret_cast<uint16_t *>(tables);
    consts->obj_table = reinterpret_cast<ox_obj_t *>(tables + qstr_bytes);

    for (size_t i = 0; i < n_qstr; ++i) {
        qstr q = load_qstr(&ld);
        if (q > 0xffff) {
            raise_incompatible();  // beyond what a 16-bit table entry can name
        }
        consts->qstr_table[i] = static_cast<uint16_t>(q);
    }
    // The counts are published only when their table is complete, and both must be set before
    // load_raw_code, which verifies operands against them.
    ld.n_qstr = n_qstr;
    for (size_t i = 0; i < n_obj; ++i) {
        consts->obj_table[i] = load_obj(&ld);
    }
    ld.n_obj = n_obj;

    cm->rc = load_raw_code(&ld);

    // Closes the reader.
    nlr_pop_jump_callback(true);
}
