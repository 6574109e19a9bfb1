// Dict records: a header and a map.
#pragma once

#include "py/map.h"

struct ox_obj_dict_t {
    ox_obj_base_t base;
    ox_map_t map;
};

// A constant dict over a constant table (module and class dictionaries).
#define OX_DEFINE_CONST_DICT(dict_name, table_name) \
    const ox_obj_dict_t dict_name = {{&ox_type_dict}, {1, 1, 1, OX_ARRAY_SIZE(table_name), \
        OX_ARRAY_SIZE(table_name), \
        const_cast<ox_map_elem_t *>(reinterpret_cast<const ox_map_elem_t *>(table_name))}}

extern const ox_obj_dict_t ox_const_empty_dict_obj;

void ox_obj_dict_init(ox_obj_dict_t *dict, size_t n_args);
ox_obj_t ox_obj_new_dict(size_t n_args);
ox_obj_t ox_obj_dict_get(ox_obj_t self_in, ox_obj_t index);
ox_obj_t ox_obj_dict_store(ox_obj_t self_in, ox_obj_t key, ox_obj_t value);
ox_obj_t ox_obj_dict_delete(ox_obj_t self_in, ox_obj_t key);
static inline ox_map_t *ox_obj_dict_get_map(ox_obj_t dict) {
    return &static_cast<ox_obj_dict_t *>(OX_OBJ_TO_PTR(dict))->map;
}
