// PLACEHOLDER int type: small ints only, until the arbitrary-precision
// layer lands. Long-int entry points assert.
#include "py/objint.h"

#include <cstdio>

#include "py/oxprint.h"
#include "py/runtime.h"

bool ox_obj_is_int(ox_const_obj_t o) { return ox_obj_is_small_int(o) || ox_obj_is_exact_type(o, &ox_type_int); }

ox_obj_t ox_obj_new_int(ox_int_t value) {
    ox_assert(OX_SMALL_INT_FITS(value));
    return OX_OBJ_NEW_SMALL_INT(value);
}
ox_obj_t ox_obj_new_int_from_uint(ox_uint_t value) {
    ox_assert(value <= static_cast<ox_uint_t>(OX_SMALL_INT_MAX));
    return OX_OBJ_NEW_SMALL_INT(value);
}
ox_int_t ox_obj_int_get_truncated(ox_const_obj_t self_in) { return ox_obj_small_int_value(self_in); }
ox_int_t ox_obj_int_get_checked(ox_const_obj_t self_in) {
    ox_assert(ox_obj_is_small_int(self_in));
    return ox_obj_small_int_value(self_in);
}
ox_float_t ox_obj_int_as_float_impl(ox_const_obj_t self_in) { return static_cast<ox_float_t>(ox_obj_int_get_checked(self_in)); }

char *ox_obj_int_formatted(char **buf, size_t *buf_size, size_t *fmt_size, ox_const_obj_t self_in, int base,
                           const char *prefix, char base_char, char comma) {
    (void)comma;
    ox_int_t v = ox_obj_small_int_value(self_in);
    bool neg = v < 0;
    ox_uint_t u = neg ? -static_cast<ox_uint_t>(v) : static_cast<ox_uint_t>(v);
    char tmp[40];
    char *p = tmp + sizeof(tmp);
    *--p = '\0';
    do {
        unsigned d = static_cast<unsigned>(u % static_cast<unsigned>(base));
        *--p = static_cast<char>(d < 10 ? '0' + d : base_char + d - 10);
        u /= static_cast<unsigned>(base);
    } while (u);
    size_t plen = strlen(prefix);
    p -= plen;
    memcpy(p, prefix, plen);
    if (neg) {
        *--p = '-';
    }
    size_t n = strlen(p);
    if (n + 1 > *buf_size) {
        *buf = static_cast<char *>(m_malloc(n + 1));
        *buf_size = n + 1;
    }
    memcpy(*buf, p, n + 1);
    *fmt_size = n;
    return *buf;
}

void ox_obj_int_print(const ox_print_t *print, ox_obj_t self_in, ox_print_kind_t) {
    ox_printf(print, "%d", static_cast<int>(ox_obj_small_int_value(self_in)));
}

ox_obj_t ox_obj_int_unary_op(ox_unary_op_t op, ox_obj_t o_in) {
    ox_int_t v = ox_obj_small_int_value(o_in);
    switch (op) {
        case OX_UNARY_OP_BOOL:
            return ox_obj_new_bool(v != 0);
        case OX_UNARY_OP_HASH:
        case OX_UNARY_OP_POSITIVE:
        case OX_UNARY_OP_INT_MAYBE:
            return o_in;
        default:
            return OX_OBJ_NULL;
    }
}

ox_obj_t ox_obj_int_binary_op(ox_binary_op_t, ox_obj_t, ox_obj_t) { return OX_OBJ_NULL; }

OX_DEFINE_CONST_OBJ_TYPE(ox_type_int, OX_QSTR_int, OX_TYPE_FLAG_PRINT_JSON, print, ox_obj_int_print, unary_op,
                         ox_obj_int_unary_op, binary_op, ox_obj_int_binary_op);
