// Loading compiled-bytecode files: the header checks, the module's qstr and
// constant tables, and the raw-code tree, each code block checked before it
// is accepted. A file comes from outside the firmware, so anything that does
// not follow the format is refused rather than run.
#include "py/persistentcode.h"

#include <cstring>

#include "py/bc.h"
#include "py/bcverify.h"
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

struct loader_t {
    ox_reader_t *reader;
    ox_bc_verify_tables_t tables;  // what the code blocks are checked against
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

// Loads one raw code and its children; its makers pass it n_cells cells.
ox_raw_code_t *load_raw_code(loader_t *ld, size_t n_cells) {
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
        n_children = read_uint(ld);
    }
    if (n_children > static_cast<size_t>(-1) / sizeof(ox_raw_code_t *)) {
        raise_incompatible();
    }
    ox_bc_child_use_t *uses = m_new0(ox_bc_child_use_t, n_children == 0 ? 1 : n_children);
    if (!ox_bc_verify(code, code_len, &ld->tables, n_cells, n_children, uses)) {
        raise_incompatible();
    }

    ox_raw_code_t **children = nullptr;
    if (n_children > 0) {
        children = m_new0(ox_raw_code_t *, n_children);
        for (size_t i = 0; i < n_children; ++i) {
            // Checked as the code makes it: a closure's cells fill its
            // free variables.
            children[i] = load_raw_code(ld, ox_bc_verify_cells_given(&uses[i]));
        }
    }
    m_del(ox_bc_child_use_t, uses, n_children == 0 ? 1 : n_children);

    const byte *ip = code;
    ox_bc_prelude_sig_t sig;
    ox_bc_prelude_sig_decode(&ip, &sig);
    ox_raw_code_t *rc = ox_emit_glue_new_raw_code();
    ox_emit_glue_assign_bytecode(rc, code, children, static_cast<uint16_t>(sig.scope_flags));
    return rc;
}

}  // namespace

bool ox_raw_code_verify(const byte *code, size_t len, size_t n_qstr, size_t n_obj, size_t n_children) {
    ox_bc_verify_tables_t tables = {nullptr, n_qstr, nullptr, n_obj};
    ox_bc_child_use_t *uses = m_new0(ox_bc_child_use_t, n_children == 0 ? 1 : n_children);
    bool ok = ox_bc_verify(code, len, &tables, 0, n_children, uses);
    m_del(ox_bc_child_use_t, uses, n_children == 0 ? 1 : n_children);
    return ok;
}

void ox_raw_code_load(ox_reader_t *reader, ox_compiled_module_t *cm) {
    reader_close_node_t close_node;
    close_node.reader = reader;
    nlr_push_jump_callback(&close_node.callback, reader_close_callback);

    loader_t ld = {reader, {nullptr, 0, nullptr, 0}};
    byte header[4];
    read_bytes(&ld, header, 4);
    if (header[0] == OXB_MAGIC_OXBOW) {
        ox_raise_msg(&ox_type_ValueError, OX_ERROR_TEXT("Oxbow .oxb file; use Fernlight oxb-cross"));
    }
    unsigned arch = OXB_FEATURE_DECODE_ARCH(header[2]);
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
    if (__builtin_mul_overflow(n_qstr, sizeof(uint16_t), &qstr_bytes) ||
        __builtin_add_overflow(qstr_bytes, sizeof(ox_obj_t) - 1, &qstr_bytes) ||
        __builtin_mul_overflow(n_obj, sizeof(ox_obj_t), &obj_bytes)) {
        raise_incompatible();
    }
    qstr_bytes &= ~(sizeof(ox_obj_t) - 1);
    if (__builtin_add_overflow(qstr_bytes, obj_bytes, &total)) {
        raise_incompatible();
    }
    byte *tables = static_cast<byte *>(m_malloc0(total == 0 ? 1 : total));
    ox_module_constants_t *consts = &cm->context->constants;
    consts->qstr_table = reinterpret_cast<uint16_t *>(tables);
    consts->obj_table = reinterpret_cast<ox_obj_t *>(tables + qstr_bytes);

    for (size_t i = 0; i < n_qstr; ++i) {
        qstr q = load_qstr(&ld);
        if (q > 0xffff) {
            raise_incompatible();  // beyond what a 16-bit table entry can name
        }
        consts->qstr_table[i] = static_cast<uint16_t>(q);
    }
    for (size_t i = 0; i < n_obj; ++i) {
        consts->obj_table[i] = load_obj(&ld);
    }
    ld.tables = {consts->qstr_table, n_qstr, consts->obj_table, n_obj};

    // The module's code is made as a plain function: no cells.
    cm->rc = load_raw_code(&ld, 0);

    // Closes the reader.
    nlr_pop_jump_callback(true);
}
