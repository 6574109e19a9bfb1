// Dicts: a header over an ox_map_t.
#include "py/objdict.h"

#include "py/oxprint.h"
#include "py/runtime.h"

const ox_obj_dict_t ox_const_empty_dict_obj = {{&ox_type_dict}, {0, 1, 1, 0, 0, nullptr}};

void ox_obj_dict_init(ox_obj_dict_t *dict, size_t n_args) {
    dict->base.type = &ox_type_dict;
    ox_map_init(&dict->map, n_args);
}

ox_obj_t ox_obj_new_dict(size_t n_args) {
    ox_obj_dict_t *o = ox_obj_malloc(ox_obj_dict_t, &ox_type_dict);
    ox_obj_dict_init(o, n_args);
    return OX_OBJ_FROM_PTR(o);
}

ox_obj_t ox_obj_dict_get(ox_obj_t self_in, ox_obj_t index) {
    ox_map_elem_t *elem = ox_map_lookup(ox_obj_dict_get_map(self_in), index, OX_MAP_LOOKUP);
    if (elem == nullptr) {
        ox_raise_type_arg(&ox_type_KeyError, index);
    }
    return elem->value;
}

ox_obj_t ox_obj_dict_store(ox_obj_t self_in, ox_obj_t key, ox_obj_t value) {
    ox_map_lookup(ox_obj_dict_get_map(self_in), key, OX_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value = value;
    return self_in;
}

ox_obj_t ox_obj_dict_delete(ox_obj_t self_in, ox_obj_t key) {
    if (ox_map_lookup(ox_obj_dict_get_map(self_in), key, OX_MAP_LOOKUP_REMOVE_IF_FOUND) == nullptr) {
        ox_raise_type_arg(&ox_type_KeyError, key);
    }
    return self_in;
}

static void dict_print(const ox_print_t *print, ox_obj_t self_in, ox_print_kind_t kind) {
    ox_map_t *map = ox_obj_dict_get_map(self_in);
    if (kind != PRINT_JSON) {
        kind = PRINT_REPR;
    }
    ox_print_str(print, "{");
    bool first = true;
    for (size_t i = 0; i < map->alloc; i++) {
        if (ox_map_slot_is_filled(map, i)) {
            if (!first) {
                ox_print_str(print, ", ");
            }
            first = false;
            ox_obj_print_helper(print, map->table[i].key, kind);
            ox_print_str(print, ": ");
            ox_obj_print_helper(print, map->table[i].value, kind);
        }
    }
    ox_print_str(print, "}");
}

static ox_obj_t dict_unary_op(ox_unary_op_t op, ox_obj_t self_in) {
    ox_map_t *map = ox_obj_dict_get_map(self_in);
    switch (op) {
        case OX_UNARY_OP_BOOL:
            return ox_obj_new_bool(map->used != 0);
        case OX_UNARY_OP_LEN:
            return OX_OBJ_NEW_SMALL_INT(map->used);
        default:
            return OX_OBJ_NULL;
    }
}

OX_DEFINE_CONST_OBJ_TYPE(ox_type_dict, OX_QSTR_dict, OX_TYPE_FLAG_PRINT_JSON, print, dict_print, unary_op,
                         dict_unary_op);
