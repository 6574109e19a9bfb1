// The .oxb writer of oxb-cross: header, the module's qstr table (static
// qstrs by number, the others as text), its constants, and the raw-code
// tree with each code block copied verbatim (its qstr and constant operands
// already index the module's tables).
#include "tools/oxbcross/oxb_writer.h"

#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "py/bc.h"
#include "py/gc.h"
#include "py/nlr.h"
#include "py/objcomplex.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/oxprint.h"
#include "py/parsenum.h"
#include "py/persistentcode.h"
#include "py/qstr.h"
#include "py/unicode.h"

namespace oxbcross {

namespace {

using Bytes = std::vector<uint8_t>;

void put_uint(Bytes *out, size_t v) {
    uint8_t groups[10];
    size_t n = 0;
    do {
        groups[n++] = static_cast<uint8_t>(v & 0x7f);
        v >>= 7;
    } while (v != 0);
    while (n-- > 0) {
        out->push_back(static_cast<uint8_t>(groups[n] | (n > 0 ? 0x80 : 0)));
    }
}

void put_bytes(Bytes *out, const void *data, size_t len) {
    const uint8_t *p = static_cast<const uint8_t *>(data);
    out->insert(out->end(), p, p + len);
}

bool is_unconditional_transfer(uint8_t op) {
    return op == OX_BC_RETURN_VALUE || op == OX_BC_RAISE_LAST || op == OX_BC_RAISE_OBJ || op == OX_BC_RAISE_FROM ||
           op == OX_BC_JUMP || op == OX_BC_UNWIND_JUMP || op == OX_BC_POP_EXCEPT_JUMP;
}

// Offset (from the first instruction) that the jump at ip lands on.
ptrdiff_t jump_target(const uint8_t *ip, const uint8_t *start) {
    const uint8_t *q = ip + 1;
    if (ox_bc_jump_is_signed(*ip)) {
        ox_int_t off = ox_bc_decode_slabel(&q);
        return (q - start) + off;
    }
    size_t off = ox_bc_decode_ulabel(&q);
    return (q - start) + static_cast<ptrdiff_t>(off);
}

// ---- What a raw-code tree uses ----------------------------------------------

// One raw code as it will be written: the code length and the children the
// written code refers to.
struct Node {
    const ox_raw_code_t *rc;
    size_t len;
    std::vector<Node> children;
};

struct Usage {
    size_t n_qstr = 1;  // entry 0, the source file name, is always written
    size_t n_obj = 0;
};

void use_qstr(Usage *u, size_t index) {
    if (index + 1 > u->n_qstr) {
        u->n_qstr = index + 1;
    }
}

// Measures rc and its children, noting the table entries their code uses.
bool collect(const ox_raw_code_t *rc, Node *node, Usage *u, std::string *error, int depth) {
    if (depth > 200) {
        *error = "functions nested too deeply";
        return false;
    }
    if (rc == nullptr || rc->kind != OX_CODE_BYTECODE || rc->fun_data == nullptr) {
        *error = "a raw code without bytecode";
        return false;
    }
    const uint8_t *code = rc->fun_data;
    size_t limit = gc_nbytes(code);
    size_t len = limit == 0 ? 0 : code_block_length(code, limit);
    if (len == 0) {
        *error = "a malformed code block";
        return false;
    }
    node->rc = rc;
    node->len = len;

    ox_bc_prelude_t p;
    ox_bc_prelude_decode(code, &p);
    use_qstr(u, p.name_index);
    const uint8_t *a = p.arg_names;
    for (size_t i = 0; i < p.n_pos_args + p.n_kwonly_args; ++i) {
        use_qstr(u, ox_decode_uint(&a));
    }

    size_t n_children = 0;
    const uint8_t *end = code + len;
    for (const uint8_t *ip = p.opcodes; ip < end; ip += ox_bc_opcode_len(ip)) {
        uint8_t op = *ip;
        const uint8_t *arg = ip + 1;
        if (OX_BC_FORMAT(op) == OX_BC_FORMAT_QSTR) {
            use_qstr(u, ox_decode_uint(&arg));
        } else if (op == OX_BC_LOAD_CONST_OBJ) {
            size_t index = ox_decode_uint(&arg);
            if (index + 1 > u->n_obj) {
                u->n_obj = index + 1;
            }
        } else if (op == OX_BC_MAKE_FUNCTION || op == OX_BC_MAKE_FUNCTION_DEFARGS || op == OX_BC_MAKE_CLOSURE ||
                   op == OX_BC_MAKE_CLOSURE_DEFARGS) {
            size_t index = ox_decode_uint(&arg);
            if (index + 1 > n_children) {
                n_children = index + 1;
            }
        }
    }
    if (n_children > 0 && rc->children == nullptr) {
        *error = "a code block naming a child that does not exist";
        return false;
    }
    node->children.resize(n_children);
    for (size_t i = 0; i < n_children; ++i) {
        if (!collect(rc->children[i], &node->children[i], u, error, depth + 1)) {
            return false;
        }
    }
    return true;
}

// The loader refuses names and strings that are not UTF-8, so they are
// refused here, where the source file can still be named.
bool is_utf8(const uint8_t *data, size_t len, std::string *error) {
    if (unicode_encoding_check(OX_ENCODING_UTF8, data, len)) {
        return true;
    }
    *error = "a name or string that is not valid UTF-8";
    return false;
}

// ---- Constants --------------------------------------------------------------

void string_strn(void *data, const char *str, size_t len) { static_cast<std::string *>(data)->append(str, len); }

// text as a FLOAT (or, with imag, a COMPLEX) constant as the loader parses
// it; null when the parser refuses it (or memory runs out). No object with
// a destructor lives in this frame, which a raise crosses.
ox_obj_t parse_as_loader(const std::string &text, bool imag) {
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        ox_obj_t o = ox_parse_num_decimal(text.data(), text.size(), imag, false, nullptr);
        nlr_pop();
        return o;
    }
    return OX_OBJ_NULL;
}

bool same_bits(float a, float b) {
    if (std::isnan(a) && std::isnan(b)) {
        return std::signbit(a) == std::signbit(b);
    }
    return std::bit_cast<uint32_t>(a) == std::bit_cast<uint32_t>(b);
}

// The shortest "%.<n>g" text of value that reads back (through the
// firmware's parser) to what accept says is the same number.
template <typename Accept>
std::string shortest_text(float value, const char *suffix, bool imag, Accept accept) {
    for (int prec = 1; prec <= 17; ++prec) {
        char buf[64];
        snprintf(buf, sizeof(buf), "%.*g%s", prec, static_cast<double>(value), suffix);
        std::string text = buf;
        ox_obj_t o = parse_as_loader(text, imag);
        if (o != OX_OBJ_NULL && accept(o)) {
            return text;
        }
    }
    return std::string();
}

// The imaginary part of a complex constant as COMPLEX text; empty when the
// number has a real part, which the format's text cannot carry.
std::string complex_text(ox_obj_t o) {
    ox_float_t real;
    ox_float_t imag;
    ox_obj_complex_get(o, &real, &imag);
    if (!same_bits(real, 0.0f)) {
        return std::string();
    }
    return shortest_text(imag, "j", true, [&](ox_obj_t parsed) {
        if (!ox_obj_is_exact_type(parsed, &ox_type_complex)) {
            return false;
        }
        ox_float_t r;
        ox_float_t i;
        ox_obj_complex_get(parsed, &r, &i);
        return same_bits(r, real) && same_bits(i, imag);
    });
}

// Decimal text of an int (small or big), as the firmware prints it; false
// when printing raises (memory). No object with a destructor lives in this
// frame, which a raise crosses.
bool int_text(ox_obj_t o, std::string *text) {
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        ox_print_t print = {text, string_strn};
        ox_obj_print_helper(&print, o, PRINT_REPR);
        nlr_pop();
        return true;
    }
    return false;
}

void put_text_obj(Bytes *out, uint8_t type, const void *data, size_t len, bool terminated) {
    out->push_back(type);
    put_uint(out, len);
    put_bytes(out, data, len);
    if (terminated) {
        out->push_back(0);
    }
}

std::string type_name(ox_obj_t o) { return ox_obj_get_type_str(o); }

bool put_obj(Bytes *out, ox_obj_t o, std::string *error, int depth) {
    if (depth > 200) {
        *error = "constant tuples nested too deeply";
        return false;
    }
    if (o == ox_const_none) {
        out->push_back(OX_PERSISTENT_OBJ_NONE);
    } else if (o == ox_const_false) {
        out->push_back(OX_PERSISTENT_OBJ_FALSE);
    } else if (o == ox_const_true) {
        out->push_back(OX_PERSISTENT_OBJ_TRUE);
    } else if (o == ox_const_ellipsis) {
        out->push_back(OX_PERSISTENT_OBJ_ELLIPSIS);
    } else if (ox_obj_is_str(o) || ox_obj_is_exact_type(o, &ox_type_bytes)) {
        size_t len;
        const uint8_t *data = ox_obj_str_get_data_no_check(o, &len);
        if (ox_obj_is_str(o) && !is_utf8(data, len, error)) {
            return false;
        }
        put_text_obj(out, ox_obj_is_str(o) ? OX_PERSISTENT_OBJ_STR : OX_PERSISTENT_OBJ_BYTES, data, len, true);
    } else if (ox_obj_is_int(o)) {
        std::string text;
        if (!int_text(o, &text)) {
            *error = "out of memory printing an int constant";
            return false;
        }
        put_text_obj(out, OX_PERSISTENT_OBJ_INT, text.data(), text.size(), false);
    } else if (ox_obj_is_float(o)) {
        std::string text = float_text(ox_obj_float_get(o));
        if (text.empty()) {
            *error = "a float constant whose text does not read back";
            return false;
        }
        put_text_obj(out, OX_PERSISTENT_OBJ_FLOAT, text.data(), text.size(), false);
    } else if (ox_obj_is_exact_type(o, &ox_type_complex)) {
        std::string text = complex_text(o);
        if (text.empty()) {
            *error = "a complex constant with a real part (the format holds imaginary numbers only)";
            return false;
        }
        put_text_obj(out, OX_PERSISTENT_OBJ_COMPLEX, text.data(), text.size(), false);
    } else if (ox_obj_is_exact_type(o, &ox_type_tuple)) {
        size_t n;
        ox_obj_t *items;
        ox_obj_tuple_get(o, &n, &items);
        out->push_back(OX_PERSISTENT_OBJ_TUPLE);
        put_uint(out, n);
        for (size_t i = 0; i < n; ++i) {
            if (!put_obj(out, items[i], error, depth + 1)) {
                return false;
            }
        }
    } else {
        *error = "a constant of type '" + type_name(o) + "', which the format cannot hold";
        return false;
    }
    return true;
}

// ---- Qstrs and raw codes ------------------------------------------------------

bool put_qstr(Bytes *out, qstr q, std::string *error) {
    if (q <= OX_QSTR_LAST_STATIC) {
        put_uint(out, (q << 1) | 1);
        return true;
    }
    size_t len;
    const uint8_t *data = qstr_data(q, &len);
    if (!is_utf8(data, len, error)) {
        return false;
    }
    put_uint(out, len << 1);
    put_bytes(out, data, len);
    out->push_back(0);
    return true;
}

void put_raw_code(Bytes *out, const Node &node) {
    bool has_children = !node.children.empty();
    put_uint(out, (node.len << 3) | (has_children ? 4 : 0));  // kind 0: bytecode
    put_bytes(out, node.rc->fun_data, node.len);
    if (has_children) {
        put_uint(out, node.children.size());
        for (const Node &child : node.children) {
            put_raw_code(out, child);
        }
    }
}

}  // namespace

size_t code_block_length(const uint8_t *code, size_t limit) {
    ox_bc_prelude_t p;
    if (!ox_bc_prelude_decode_checked(code, limit, &p)) {
        return 0;
    }
    const uint8_t *start = p.opcodes;
    const uint8_t *end = code + limit;
    // Offset (from start) below which every jump seen so far lands.
    ptrdiff_t reach = 0;
    for (const uint8_t *ip = start; ip < end;) {
        size_t n;
        uint8_t op = *ip;
        if (!ox_bc_opcode_is_assigned(op) || !ox_bc_opcode_len_checked(ip, end, &n)) {
            return 0;
        }
        if (OX_BC_FORMAT(op) == OX_BC_FORMAT_OFFSET) {
            ptrdiff_t target = jump_target(ip, start);
            if (target < 0) {
                return 0;
            }
            if (target + 1 > reach) {
                reach = target + 1;
            }
        }
        ip += n;
        if (is_unconditional_transfer(op) && ip - start >= reach) {
            return static_cast<size_t>(ip - code);
        }
    }
    return 0;
}

std::string float_text(float value) {
    ox_obj_t want = ox_obj_new_float(value);
    return shortest_text(value, "", false, [&](ox_obj_t parsed) {
        return ox_obj_is_float(parsed) && ox_obj_word(parsed) == ox_obj_word(want);
    });
}

bool write_module(const ox_compiled_module_t &cm, std::vector<uint8_t> *out, std::string *error) {
    Node root;
    Usage usage;
    if (!collect(cm.rc, &root, &usage, error, 0)) {
        return false;
    }
    const ox_module_constants_t &consts = cm.context->constants;

    Bytes data = {OXB_MAGIC, OXB_VERSION, kFeatureByte, kSmallIntBits};
    put_uint(&data, usage.n_qstr);
    put_uint(&data, usage.n_obj);
    for (size_t i = 0; i < usage.n_qstr; ++i) {
        if (!put_qstr(&data, consts.qstr_table[i], error)) {
            return false;
        }
    }
    for (size_t i = 0; i < usage.n_obj; ++i) {
        if (!put_obj(&data, consts.obj_table[i], error, 0)) {
            return false;
        }
    }
    put_raw_code(&data, root);
    out->insert(out->end(), data.begin(), data.end());
    return true;
}

}  // namespace oxbcross
