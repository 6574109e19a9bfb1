// Strings and bytes: interned (qstr handles) or heap records.
#include "py/objstr.h"

#include <cstring>

#include "py/oxprint.h"
#include "py/runtime.h"
#include "py/vstr.h"

ox_obj_t ox_obj_new_str_copy(const ox_obj_type_t *type, const byte *data, size_t len) {
    ox_obj_str_t *o = ox_obj_malloc(ox_obj_str_t, type);
    o->len = len;
    byte *p = static_cast<byte *>(m_malloc_without_collect(ox_checked_size_add(len, 1)));
    if (data != nullptr) {
        memcpy(p, data, len);
    }
    p[len] = '\0';
    o->data = p;
    o->hash = qstr_compute_hash(p, len);
    return OX_OBJ_FROM_PTR(o);
}

ox_obj_t ox_obj_new_str(const char *data, size_t len) {
    qstr q = qstr_find_strn(data, len);
    if (q != OX_QSTR_NULL) {
        return OX_OBJ_NEW_QSTR(q);
    }
    return ox_obj_new_str_copy(&ox_type_str, reinterpret_cast<const byte *>(data), len);
}

ox_obj_t ox_obj_new_bytes(const byte *data, size_t len) { return ox_obj_new_str_copy(&ox_type_bytes, data, len); }

ox_obj_t ox_obj_new_str_from_vstr(vstr_t *vstr) {
    ox_obj_t o = ox_obj_new_str(vstr->buf, vstr->len);
    vstr_clear(vstr);
    return o;
}

const char *ox_obj_str_get_data(ox_obj_t self_in, size_t *len) {
    if (ox_obj_is_qstr(self_in)) {
        return reinterpret_cast<const char *>(qstr_data(ox_obj_qstr_value(self_in), len));
    }
    const ox_obj_str_t *self = static_cast<const ox_obj_str_t *>(OX_OBJ_TO_PTR(self_in));
    *len = self->len;
    return reinterpret_cast<const char *>(self->data);
}

const char *ox_obj_str_get_str(ox_obj_t self_in) {
    size_t len;
    return ox_obj_str_get_data(self_in, &len);
}

qstr ox_obj_str_get_qstr(ox_obj_t self_in) {
    if (ox_obj_is_qstr(self_in)) {
        return ox_obj_qstr_value(self_in);
    }
    size_t len;
    const char *data = ox_obj_str_get_data(self_in, &len);
    return qstr_from_strn(data, len);
}

size_t ox_obj_str_get_hash(ox_obj_t self_in) {
    if (ox_obj_is_qstr(self_in)) {
        return qstr_hash(ox_obj_qstr_value(self_in));
    }
    return static_cast<const ox_obj_str_t *>(OX_OBJ_TO_PTR(self_in))->hash;
}

bool ox_obj_str_equal(ox_obj_t s1, ox_obj_t s2) {
    if (ox_obj_is_qstr(s1) && ox_obj_is_qstr(s2)) {
        return s1 == s2;
    }
    if (ox_obj_str_get_hash(s1) != ox_obj_str_get_hash(s2)) {
        return false;
    }
    size_t l1, l2;
    const char *d1 = ox_obj_str_get_data(s1, &l1);
    const char *d2 = ox_obj_str_get_data(s2, &l2);
    return l1 == l2 && memcmp(d1, d2, l1) == 0;
}

static void str_print(const ox_print_t *print, ox_obj_t self_in, ox_print_kind_t kind) {
    size_t len;
    const char *data = ox_obj_str_get_data(self_in, &len);
    bool is_bytes = ox_obj_is_exact_type(self_in, &ox_type_bytes);
    if (kind == PRINT_RAW || (kind != PRINT_REPR && kind != PRINT_JSON && !is_bytes)) {
        print->print_strn(print->data, data, len);
        return;
    }
    if (is_bytes) {
        ox_print_str(print, "b");
    }
    // Simple quoting; the full rules belong to the str type proper.
    char quote = (kind != PRINT_JSON && memchr(data, '\'', len) && !memchr(data, '"', len)) ? '"' : '\'';
    if (kind == PRINT_JSON) {
        quote = '"';
    }
    print->print_strn(print->data, &quote, 1);
    for (size_t i = 0; i < len; i++) {
        unsigned char c = static_cast<unsigned char>(data[i]);
        if (c == static_cast<unsigned char>(quote) || c == '\\') {
            ox_printf(print, "\\%c", c);
        } else if (c == '\n') {
            ox_print_str(print, "\\n");
        } else if (c < 0x20 || c == 0x7f || (is_bytes && c >= 0x80)) {
            ox_printf(print, "\\x%02x", c);
        } else {
            print->print_strn(print->data, data + i, 1);
        }
    }
    print->print_strn(print->data, &quote, 1);
}

static ox_obj_t str_unary_op(ox_unary_op_t op, ox_obj_t self_in) {
    switch (op) {
        case OX_UNARY_OP_HASH:
            return OX_OBJ_NEW_SMALL_INT(ox_obj_str_get_hash(self_in));
        case OX_UNARY_OP_LEN: {
            size_t len;
            (void)ox_obj_str_get_data(self_in, &len);
            return OX_OBJ_NEW_SMALL_INT(len);
        }
        default:
            return OX_OBJ_NULL;
    }
}

static ox_obj_t str_binary_op(ox_binary_op_t op, ox_obj_t lhs, ox_obj_t rhs) {
    if (op == OX_BINARY_OP_EQUAL && ox_obj_get_type(lhs) == ox_obj_get_type(rhs)) {
        return ox_obj_new_bool(ox_obj_str_equal(lhs, rhs));
    }
    return OX_OBJ_NULL;
}

static int str_get_buffer(ox_obj_t self_in, ox_buffer_info_t *bufinfo, unsigned flags) {
    if (flags & OX_BUFFER_WRITE) {
        return 1;
    }
    size_t len;
    bufinfo->buf = const_cast<char *>(ox_obj_str_get_data(self_in, &len));
    bufinfo->len = len;
    bufinfo->typecode = 'B';
    return 0;
}

OX_DEFINE_CONST_OBJ_TYPE(ox_type_str, OX_QSTR_str, OX_TYPE_FLAG_PRINT_JSON, print, str_print, unary_op,
                         str_unary_op, binary_op, str_binary_op, buffer, str_get_buffer);
OX_DEFINE_CONST_OBJ_TYPE(ox_type_bytes, OX_QSTR_bytes, OX_TYPE_FLAG_NONE, print, str_print, unary_op,
                         str_unary_op, binary_op, str_binary_op, buffer, str_get_buffer);
