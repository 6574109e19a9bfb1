// The json module: dump and dumps print values in the JSON print kind of
// the built-in types; load and loads run a one-pass parser that keeps the
// open containers on an explicit stack (a list on the heap), so nesting
// depth costs heap rather than C stack.
//
// The parser reads its input lazily: a byte is taken from a stream only
// when the parser needs to look at it, so load stops right after the value
// it returns (after a number, the one byte that ends it is read too).
#include "py/modjson.h"

#include "py/argcheck.h"
#include "py/objarray.h"
#include "py/objdict.h"
#include "py/objfun.h"
#include "py/objlist.h"
#include "py/objstr.h"
#include "py/oxprint.h"
#include "py/parsenum.h"
#include "py/runtime.h"
#include "py/stream.h"
#include "py/unicode.h"
#include "py/vstr.h"

// ---- Output -------------------------------------------------------------------------------

enum { ARG_obj, ARG_separators };

// Fills the extended printer's separators from the separators argument: a
// sequence of exactly two strs, or None for ", " and ": ".
static void json_separators(ox_obj_t separators, ox_print_ext_t *ext) {
    ext->item_separator = ", ";
    ext->key_separator = ": ";
    if (separators != ox_const_none) {
        ox_obj_t *items;
        ox_obj_get_array_fixed_n(separators, 2, &items);
        ext->item_separator = ox_obj_str_get_str(items[0]);
        ext->key_separator = ox_obj_str_get_str(items[1]);
    }
}

static const ox_arg_t json_dumps_args[] = {
    {OX_QSTR_obj, OX_ARG_REQUIRED | OX_ARG_OBJ, {.u_obj = OX_OBJ_NULL}},
    {OX_QSTR_separators, OX_ARG_KW_ONLY | OX_ARG_OBJ, {.u_rom_obj = OX_ROM_NONE}},
};

// The sink of dumps: the text grows by at least its own length each time,
// so building a long text copies it a bounded number of times.
static void json_vstr_strn(void *data, const char *str, size_t len) {
    vstr_t *vstr = static_cast<vstr_t *>(data);
    if (len > vstr->alloc - vstr->len) {
        vstr_hint_size(vstr, len > vstr->len ? len : vstr->len);
    }
    vstr_add_strn(vstr, str, len);
}

static ox_obj_t json_dumps(size_t n_args, const ox_obj_t *pos_args, ox_map_t *kw_args) {
    ox_arg_val_t args[OX_ARRAY_SIZE(json_dumps_args)];
    ox_arg_parse_all(n_args, pos_args, kw_args, OX_ARRAY_SIZE(json_dumps_args), json_dumps_args, args);
    vstr_t vstr;
    ox_print_ext_t ext;
    vstr_init(&vstr, 8);
    ext.base = {&vstr, json_vstr_strn};
    json_separators(args[ARG_separators].u_obj, &ext);
    ox_obj_print_helper(&ext.base, args[ARG_obj].u_obj, PRINT_JSON);
    return ox_obj_new_str_from_vstr(&vstr);
}
static OX_DEFINE_CONST_FUN_OBJ_KW(json_dumps_obj, 1, json_dumps);

enum { ARG_dump_obj, ARG_dump_stream, ARG_dump_separators };
static const ox_arg_t json_dump_args[] = {
    {OX_QSTR_obj, OX_ARG_REQUIRED | OX_ARG_OBJ, {.u_obj = OX_OBJ_NULL}},
    {OX_QSTR_stream, OX_ARG_REQUIRED | OX_ARG_OBJ, {.u_obj = OX_OBJ_NULL}},
    {OX_QSTR_separators, OX_ARG_KW_ONLY | OX_ARG_OBJ, {.u_rom_obj = OX_ROM_NONE}},
};

static ox_obj_t json_dump(size_t n_args, const ox_obj_t *pos_args, ox_map_t *kw_args) {
    ox_arg_val_t args[OX_ARRAY_SIZE(json_dump_args)];
    ox_arg_parse_all(n_args, pos_args, kw_args, OX_ARRAY_SIZE(json_dump_args), json_dump_args, args);
    ox_obj_t stream = args[ARG_dump_stream].u_obj;
    ox_get_stream_raise(stream, OX_STREAM_OP_WRITE);
    ox_print_ext_t ext;
    ext.base = ox_stream_printer(stream);
    json_separators(args[ARG_dump_separators].u_obj, &ext);
    ox_obj_print_helper(&ext.base, args[ARG_dump_obj].u_obj, PRINT_JSON);
    return ox_const_none;
}
static OX_DEFINE_CONST_FUN_OBJ_KW(json_dump_obj, 2, json_dump);

// ---- Input ------------------------------------------------------------------------------

namespace {

// The parser's byte source: bytes in memory [p, end), refilled one byte at a
// time from a stream (its read function) or from a readinto method.
struct json_source_t {
    const byte *p;
    const byte *end;
    ox_obj_t stream;             // null for text in memory
    ox_stream_read_fun_t read;   // the stream's read, or null for readinto
    ox_obj_t readinto[3];        // the bound readinto method and its buffer
    byte one;                    // the byte read from a stream
    bool at_end;
};

OX_NORETURN void syntax_error() { ox_raise_ValueError(OX_ERROR_TEXT("syntax error in JSON")); }

// Reads the next byte of a stream source into s->one; false at its end.
bool source_refill(json_source_t *s) {
    if (s->stream == OX_OBJ_NULL || s->at_end) {
        return false;
    }
    ox_uint_t n;
    if (s->read != nullptr) {
        int errcode = 0;
        n = s->read(s->stream, &s->one, 1, &errcode);
        if (n == OX_STREAM_ERROR) {
            ox_raise_OSError(errcode);
        }
    } else {
        ox_obj_t result = ox_call_method_n_kw(1, 0, s->readinto);
        if (result == ox_const_none) {
            ox_raise_OSError(OX_EAGAIN);
        }
        ox_int_t got = ox_obj_get_int(result);
        // The buffer holds one byte: any other count is not a read of it.
        if (got < 0 || got > 1) {
            ox_raise_OSError(OX_EIO);
        }
        n = static_cast<ox_uint_t>(got);
        if (n == 1) {
            s->one = static_cast<const byte *>(static_cast<ox_obj_array_t *>(OX_OBJ_TO_PTR(s->readinto[2]))->items)[0];
        }
    }
    if (n == 0) {
        s->at_end = true;
        return false;
    }
    s->p = &s->one;
    s->end = &s->one + 1;
    return true;
}

// The next byte without taking it, or -1 at the end of the input.
inline int peek(json_source_t *s) {
    if (s->p < s->end || source_refill(s)) {
        return *s->p;
    }
    return -1;
}

inline void take(json_source_t *s) { s->p++; }

// The next byte, taken; end of input is a syntax error.
inline byte next(json_source_t *s) {
    int c = peek(s);
    if (c < 0) {
        syntax_error();
    }
    take(s);
    return static_cast<byte>(c);
}

inline bool is_space(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Four hex digits of a \u escape.
unichar read_hex4(json_source_t *s) {
    unichar v = 0;
    for (int i = 0; i < 4; i++) {
        byte c = next(s);
        if (!unichar_isxdigit(c)) {
            syntax_error();
        }
        v = (v << 4) | unichar_xdigit_value(c);
    }
    return v;
}

// A string after its opening quote. A surrogate pair of \u escapes is one
// code point; a lone surrogate, and text that is not UTF-8, is malformed.
ox_obj_t read_string(json_source_t *s, vstr_t *buf) {
    vstr_reset(buf);
    for (;;) {
        // A run of plain bytes in the buffer is copied in one step.
        const byte *run = s->p;
        while (s->p < s->end && *s->p != '"' && *s->p != '\\') {
            s->p++;
        }
        if (s->p > run) {
            vstr_add_strn(buf, reinterpret_cast<const char *>(run), static_cast<size_t>(s->p - run));
        }
        byte c = next(s);
        if (c == '"') {
            break;
        }
        if (c != '\\') {
            vstr_add_byte(buf, c);
            continue;
        }
        c = next(s);
        switch (c) {
            case 'b':
                vstr_add_byte(buf, 0x08);
                break;
            case 'f':
                vstr_add_byte(buf, 0x0c);
                break;
            case 'n':
                vstr_add_byte(buf, 0x0a);
                break;
            case 'r':
                vstr_add_byte(buf, 0x0d);
                break;
            case 't':
                vstr_add_byte(buf, 0x09);
                break;
            case 'u': {
                unichar cp = read_hex4(s);
                if (cp >= 0xdc00 && cp <= 0xdfff) {
                    syntax_error();  // a low surrogate without its high one
                }
                if (cp >= 0xd800 && cp <= 0xdbff) {
                    if (next(s) != '\\' || next(s) != 'u') {
                        syntax_error();
                    }
                    unichar low = read_hex4(s);
                    if (low < 0xdc00 || low > 0xdfff) {
                        syntax_error();
                    }
                    cp = 0x10000 + ((cp - 0xd800) << 10) + (low - 0xdc00);
                }
                vstr_add_char(buf, cp);
                break;
            }
            default:
                vstr_add_byte(buf, c);  // ", \, / and any other byte stand for themselves
                break;
        }
    }
    if (!unicode_encoding_check(OX_ENCODING_UTF8, reinterpret_cast<const byte *>(buf->buf), buf->len)) {
        syntax_error();
    }
    return ox_obj_new_str(buf->buf, buf->len);
}

bool is_number_char(int c) {
    return (c >= '0' && c <= '9') || c == '.' || c == 'e' || c == 'E' || c == '+' || c == '-';
}

// A number whose first byte c has been taken.
ox_obj_t read_number(json_source_t *s, byte c, vstr_t *buf) {
    vstr_reset(buf);
    vstr_add_byte(buf, c);
    bool is_float = false;
    int d;
    while (is_number_char(d = peek(s))) {
        take(s);
        is_float = is_float || d == '.' || d == 'e' || d == 'E';
        vstr_add_byte(buf, static_cast<byte>(d));
    }
    if (is_float) {
        return ox_parse_num_decimal(buf->buf, buf->len, false, false, nullptr);
    }
    // A short run of digits is a small int: made here without the general
    // converter (which gives the same value).
    size_t neg = buf->buf[0] == '-' ? 1 : 0;
    if (buf->len > neg && buf->len - neg <= 9) {
        ox_int_t v = 0;
        size_t i = neg;
        for (; i < buf->len && buf->buf[i] >= '0' && buf->buf[i] <= '9'; i++) {
            v = v * 10 + (buf->buf[i] - '0');
        }
        if (i == buf->len) {
            return OX_OBJ_NEW_SMALL_INT(neg ? -v : v);
        }
    }
    return ox_parse_num_integer(buf->buf, buf->len, 10, nullptr);
}

// The rest of a literal whose first byte has been taken.
void expect_literal(json_source_t *s, const char *rest) {
    for (; *rest != '\0'; rest++) {
        if (next(s) != static_cast<byte>(*rest)) {
            syntax_error();
        }
    }
}

bool is_container(ox_obj_t o) { return ox_obj_is_exact_type(o, &ox_type_list) || ox_obj_is_exact_type(o, &ox_type_dict); }

// Parses one value. With first_value the value is returned as soon as it is
// complete; otherwise only white space may follow it.
ox_obj_t json_parse(json_source_t *s, bool first_value) {
    vstr_t buf;
    vstr_init(&buf, 16);
    ox_obj_t stack_top = OX_OBJ_NULL;  // the innermost open container
    ox_obj_t pending_key = OX_OBJ_NULL;
    ox_obj_t enclosing = OX_OBJ_NULL;  // a list of the containers around stack_top
    ox_obj_t result = OX_OBJ_NULL;
    while (result == OX_OBJ_NULL) {
        int c0 = peek(s);
        if (c0 < 0) {
            syntax_error();
        }
        take(s);
        byte c = static_cast<byte>(c0);
        ox_obj_t value;
        switch (c) {
            case ' ':
            case '\t':
            case '\n':
            case '\r':
            case ',':
            case ':':
                continue;  // separators are not checked
            case '"':
                value = read_string(s, &buf);
                break;
            case 't':
                expect_literal(s, "rue");
                value = ox_const_true;
                break;
            case 'f':
                expect_literal(s, "alse");
                value = ox_const_false;
                break;
            case 'n':
                expect_literal(s, "ull");
                value = ox_const_none;
                break;
            case '[':
                value = ox_obj_new_list(0, nullptr);
                break;
            case '{':
                value = ox_obj_new_dict(0);
                break;
            case ']':
            case '}':
                // A dict closed after a key and before its value is
                // malformed; the key must not carry over to another dict.
                if (stack_top == OX_OBJ_NULL || pending_key != OX_OBJ_NULL) {
                    syntax_error();
                }
                if (enclosing != OX_OBJ_NULL && static_cast<ox_obj_list_t *>(OX_OBJ_TO_PTR(enclosing))->len > 0) {
                    stack_top = ox_obj_list_pop(enclosing, OX_OBJ_NEW_SMALL_INT(-1));
                } else {
                    result = stack_top;
                }
                continue;
            default:
                if (c == '-' || (c >= '0' && c <= '9')) {
                    value = read_number(s, c, &buf);
                    break;
                }
                syntax_error();
        }
        if (stack_top == OX_OBJ_NULL) {
            if (is_container(value)) {
                stack_top = value;
            } else {
                result = value;
            }
            continue;
        }
        if (ox_obj_is_exact_type(stack_top, &ox_type_list)) {
            ox_obj_list_append(stack_top, value);
        } else if (pending_key == OX_OBJ_NULL) {
            if (is_container(value)) {
                syntax_error();  // a list or dict cannot be a key
            }
            pending_key = value;
        } else {
            ox_obj_dict_store(stack_top, pending_key, value);
            pending_key = OX_OBJ_NULL;
        }
        if (is_container(value)) {
            if (enclosing == OX_OBJ_NULL) {
                enclosing = ox_obj_new_list(0, nullptr);
            }
            ox_obj_list_append(enclosing, stack_top);
            stack_top = value;
        }
    }
    if (!first_value) {
        int c;
        while (is_space(c = peek(s))) {
            take(s);
        }
        if (c >= 0) {
            syntax_error();
        }
    }
    vstr_clear(&buf);
    return result;
}

}  // namespace

static ox_obj_t json_loads(ox_obj_t text) {
    ox_buffer_info_t info;
    ox_get_buffer_raise(text, &info, OX_BUFFER_READ);
    // The start of the text's block stays on the stack while the parser
    // allocates: a finaliser may move a bytearray's elements, and the old
    // block must then outlive the parse.
    void *volatile block = info.buf;
    json_source_t s = {static_cast<const byte *>(info.buf), static_cast<const byte *>(info.buf) + info.len,
                       OX_OBJ_NULL, nullptr, {OX_OBJ_NULL, OX_OBJ_NULL, OX_OBJ_NULL}, 0, false};
    ox_obj_t result = json_parse(&s, false);
    (void)block;
    return result;
}
static OX_DEFINE_CONST_FUN_OBJ_1(json_loads_obj, json_loads);

static ox_obj_t json_load(ox_obj_t stream) {
    json_source_t s = {nullptr, nullptr, stream, nullptr, {OX_OBJ_NULL, OX_OBJ_NULL, OX_OBJ_NULL}, 0, false};
    const ox_obj_type_t *type = ox_obj_get_type(stream);
    if (OX_OBJ_TYPE_HAS_SLOT(type, protocol)) {
        s.read = ox_get_stream_raise(stream, OX_STREAM_OP_READ)->read;
    } else {
        // Any object with a readinto method; its buffer is a bytearray on
        // the heap, since the method may keep it.
        ox_load_method(stream, OX_QSTR_readinto, s.readinto);
        s.readinto[2] = ox_obj_new_bytearray(1, nullptr);
    }
    return json_parse(&s, true);
}
static OX_DEFINE_CONST_FUN_OBJ_1(json_load_obj, json_load);

static const ox_rom_map_elem_t json_module_globals_table[] = {
    {OX_ROM_QSTR(OX_QSTR___name__), OX_ROM_QSTR(OX_QSTR_json)},
    {OX_ROM_QSTR(OX_QSTR_dump), OX_ROM_PTR(&json_dump_obj)},
    {OX_ROM_QSTR(OX_QSTR_dumps), OX_ROM_PTR(&json_dumps_obj)},
    {OX_ROM_QSTR(OX_QSTR_load), OX_ROM_PTR(&json_load_obj)},
    {OX_ROM_QSTR(OX_QSTR_loads), OX_ROM_PTR(&json_loads_obj)},
};
OX_DEFINE_CONST_MODULE(ox_module_json, json_module_globals_table);
