// Named tuple types: namedtuple(name, fields) builds a type record on the
// heap whose instances are tuples with fields reachable by name; the type
// has its own construction, printing P(x=1, y=2) and attribute lookup and
// shares the tuple's operators, subscription and iteration.
#include "py/objnamedtuple.h"

#include <cstring>

#include "py/objfun.h"
#include "py/objlist.h"
#include "py/objstr.h"
#include "py/objtype.h"
#include "py/oxprint.h"
#include "py/runtime.h"
#include "py/unicode.h"

static const ox_obj_namedtuple_type_t *namedtuple_type_of(ox_obj_t o) {
    return reinterpret_cast<const ox_obj_namedtuple_type_t *>(ox_obj_get_type(o));
}

static ox_obj_t namedtuple_make_new(const ox_obj_type_t *type_in, size_t n_args, size_t n_kw, const ox_obj_t *args) {
    const ox_obj_namedtuple_type_t *type = reinterpret_cast<const ox_obj_namedtuple_type_t *>(type_in);
    size_t num_fields = type->n_fields;
    if (n_args + n_kw != num_fields) {
        ox_raise_msg_varg(&ox_type_TypeError,
                          OX_ERROR_TEXT("function takes %d positional arguments but %d were given"),
                          static_cast<int>(num_fields), static_cast<int>(n_args + n_kw));
    }
    // Built directly rather than by ox_obj_new_tuple, so that a type with
    // no fields still gets an instance of its own type. The slots start
    // null, which marks a field not yet filled.
    ox_obj_tuple_t *tuple = ox_obj_malloc_var(ox_obj_tuple_t, items, ox_obj_t, num_fields, type_in);
    tuple->len = num_fields;
    for (size_t i = 0; i < n_args; i++) {
        tuple->items[i] = args[i];
    }
    const ox_obj_t *kw = args + n_args;
    for (size_t i = 0; i < n_kw; i++) {
        qstr kw_name = ox_obj_str_get_qstr(kw[2 * i]);
        size_t id = num_fields;
        for (size_t f = 0; f < num_fields; f++) {
            if (type->fields[f] == kw_name) {
                id = f;
                break;
            }
        }
        if (id == num_fields) {
            ox_raise_msg_varg(&ox_type_TypeError, OX_ERROR_TEXT("unexpected keyword argument '%q'"), kw_name);
        }
        if (tuple->items[id] != OX_OBJ_NULL) {
            ox_raise_msg_varg(&ox_type_TypeError, OX_ERROR_TEXT("function got multiple values for argument '%q'"),
                              kw_name);
        }
        tuple->items[id] = kw[2 * i + 1];
    }
    return OX_OBJ_FROM_PTR(tuple);
}

void ox_obj_namedtuple_print(const ox_print_t *print, ox_obj_t o_in, ox_print_kind_t kind) {
    (void)kind;
    const ox_obj_namedtuple_type_t *type = namedtuple_type_of(o_in);
    ox_printf(print, "%q", static_cast<qstr>(type->name));
    ox_obj_attrtuple_print_helper(print, type->fields, static_cast<ox_obj_tuple_t *>(OX_OBJ_TO_PTR(o_in)));
}

void ox_obj_namedtuple_attr(ox_obj_t self_in, qstr attr, ox_obj_t *dest) {
    if (dest[0] != OX_OBJ_NULL) {
        ox_raise_AttributeError(OX_ERROR_TEXT("can't set attribute"));
    }
    const ox_obj_namedtuple_type_t *type = namedtuple_type_of(self_in);
    const ox_obj_tuple_t *self = static_cast<const ox_obj_tuple_t *>(OX_OBJ_TO_PTR(self_in));
    for (size_t i = 0; i < type->n_fields; i++) {
        if (type->fields[i] == attr) {
            dest[0] = self->items[i];
            return;
        }
    }
}

ox_obj_t ox_obj_new_namedtuple(const ox_obj_type_t *type, size_t n, const ox_obj_t *items) {
    ox_obj_tuple_t *tuple = ox_obj_malloc_var(ox_obj_tuple_t, items, ox_obj_t, n, type);
    tuple->len = n;
    for (size_t i = 0; i < n; i++) {
        tuple->items[i] = items[i];
    }
    return OX_OBJ_FROM_PTR(tuple);
}

ox_obj_namedtuple_type_t *ox_obj_new_namedtuple_base(size_t n_fields, const qstr *fields) {
    ox_obj_namedtuple_type_t *o = static_cast<ox_obj_namedtuple_type_t *>(
        ox_obj_malloc_var(ox_obj_namedtuple_type_t, fields, qstr, n_fields, &ox_type_type));
    o->n_fields = n_fields;
    for (size_t i = 0; i < n_fields; i++) {
        o->fields[i] = fields[i];
    }
    return o;
}

ox_obj_t ox_obj_new_namedtuple_type(qstr name, size_t n_fields, const qstr *fields) {
    ox_obj_namedtuple_type_t *o = ox_obj_new_namedtuple_base(n_fields, fields);
    ox_obj_type_t *type = reinterpret_cast<ox_obj_type_t *>(o);
    type->flags = OX_TYPE_FLAG_EQ_CHECKS_OTHER_TYPE;
    type->name = static_cast<uint16_t>(name);
    // The same slots as a constant named tuple type has.
    static const uint8_t slot_index[OX_SLOT_NUM] = OX_NAMEDTUPLE_SLOT_INDEX;
    static const void *const slots[OX_NAMEDTUPLE_NUM_SLOTS] = OX_NAMEDTUPLE_SLOTS(namedtuple_make_new);
    memcpy(o->slot_index, slot_index, sizeof(slot_index));
    memcpy(o->slots, slots, sizeof(slots));
    return OX_OBJ_FROM_PTR(o);
}

static ox_obj_t new_namedtuple(ox_obj_t name_in, ox_obj_t fields_in) {
    qstr name = ox_obj_str_get_qstr(name_in);
    size_t n_fields;
    ox_obj_t *fields;
    if (ox_obj_is_str(fields_in)) {
        // Split on whitespace only: commas belong to the names.
        size_t len;
        const char *s = ox_obj_str_get_data(fields_in, &len);
        ox_obj_t list = ox_obj_new_list(0, nullptr);
        size_t i = 0;
        while (i < len) {
            while (i < len && unichar_isspace(static_cast<unsigned char>(s[i]))) {
                i++;
            }
            size_t start = i;
            while (i < len && !unichar_isspace(static_cast<unsigned char>(s[i]))) {
                i++;
            }
            if (i > start) {
                ox_obj_list_append(list, OX_OBJ_NEW_QSTR(qstr_from_strn(s + start, i - start)));
            }
        }
        ox_obj_list_get(list, &n_fields, &fields);
    } else {
        ox_obj_get_array(fields_in, &n_fields, &fields);
        // The allocations below may run finalisers, which may change a list
        // of names: the names are read from a tuple of its items.
        fields_in = ox_obj_tuple_make_new(&ox_type_tuple, 1, 0, &fields_in);
        ox_obj_get_array(fields_in, &n_fields, &fields);
    }
    // Interned names, in a heap array so that the collector sees nothing odd.
    size_t n_names = n_fields == 0 ? 1 : n_fields;
    qstr *names = m_new(qstr, n_names);
    for (size_t i = 0; i < n_fields; i++) {
        names[i] = ox_obj_str_get_qstr(fields[i]);
    }
    ox_obj_t type = ox_obj_new_namedtuple_type(name, n_fields, names);
    m_del(qstr, names, n_names);
    return type;
}
OX_DEFINE_CONST_FUN_OBJ_2(ox_collections_namedtuple_obj, new_namedtuple);
