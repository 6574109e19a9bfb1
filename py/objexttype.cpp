// msgpack.ExtType: made from Python with a code of 0..127 (the application
// types); the unpacker also makes ones with the reserved negative codes it
// reads, so that a peer's predefined types reach the program unchanged and
// pack back to the same bytes. The code and data attributes are writable.
#include "py/objexttype.h"

#include "py/argcheck.h"
#include "py/objint.h"
#include "py/runtime.h"

ox_obj_t msgpack_ext_type_new(ox_int_t code, ox_obj_t data) {
    ox_obj_ext_type_t *o = ox_obj_malloc(ox_obj_ext_type_t, &msgpack_type_ext_type);
    o->code = code;
    o->data = data;
    return OX_OBJ_FROM_PTR(o);
}

enum { ARG_code, ARG_data };
static const ox_arg_t ext_type_args[] = {
    {OX_QSTR_code, OX_ARG_REQUIRED | OX_ARG_INT, {.u_int = 0}},
    {OX_QSTR_data, OX_ARG_REQUIRED | OX_ARG_OBJ, {.u_obj = OX_OBJ_NULL}},
};

static ox_obj_t ext_type_make_new(const ox_obj_type_t *type, size_t n_args, size_t n_kw, const ox_obj_t *args_in) {
    (void)type;
    ox_arg_val_t args[OX_ARRAY_SIZE(ext_type_args)];
    ox_arg_parse_all_kw_array(n_args, n_kw, args_in, OX_ARRAY_SIZE(ext_type_args), ext_type_args, args);
    ox_int_t code = ox_arg_validate_int_range(args[ARG_code].u_int, 0, 127, OX_QSTR_code);
    return msgpack_ext_type_new(code, args[ARG_data].u_obj);
}

static void ext_type_attr(ox_obj_t self_in, qstr attr, ox_obj_t *dest) {
    ox_obj_ext_type_t *self = static_cast<ox_obj_ext_type_t *>(OX_OBJ_TO_PTR(self_in));
    if (dest[0] == OX_OBJ_NULL) {
        if (attr == OX_QSTR_code) {
            dest[0] = ox_obj_new_int(self->code);
        } else if (attr == OX_QSTR_data) {
            dest[0] = self->data;
        }
        return;
    }
    if (dest[1] == OX_OBJ_NULL) {
        return;  // the attributes cannot be deleted
    }
    if (attr == OX_QSTR_code) {
        ox_int_t code = ox_obj_get_int(dest[1]);
        if (code < 0 || code > 127) {
            ox_raise_AttributeError(OX_ERROR_TEXT("code outside range 0~127"));
        }
        self->code = code;
    } else if (attr == OX_QSTR_data) {
        self->data = dest[1];
    } else {
        return;
    }
    dest[0] = OX_OBJ_NULL;
}

OX_DEFINE_CONST_OBJ_TYPE(msgpack_type_ext_type, OX_QSTR_ExtType, OX_TYPE_FLAG_NONE, make_new, ext_type_make_new, attr,
                         ext_type_attr);
