// Tuple records: a length and the items inline after it.
#pragma once

#include "py/obj.h"

struct ox_obj_tuple_t {
    ox_obj_base_t base;
    size_t len;
    ox_obj_t items[];
};

struct ox_rom_obj_tuple_t {
    ox_obj_base_t base;
    size_t len;
    ox_rom_obj_t items[];
};

extern const ox_obj_tuple_t ox_const_empty_tuple_obj;
#define ox_const_empty_tuple (OX_OBJ_FROM_PTR(&ox_const_empty_tuple_obj))

ox_obj_t ox_obj_new_tuple(size_t n, const ox_obj_t *items);
ox_obj_t ox_obj_tuple_getiter(ox_obj_t o, ox_obj_iter_buf_t *iter_buf);
void ox_obj_tuple_get(ox_obj_t self_in, size_t *len, ox_obj_t **items);
