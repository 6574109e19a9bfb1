// String and bytes records: a heap string carries its hash, its length in
// bytes and a pointer to its zero-terminated data.
#pragma once

#include "py/obj.h"

struct ox_obj_str_t {
    ox_obj_base_t base;
    size_t hash;
    size_t len;
    const byte *data;
};

ox_obj_t ox_obj_new_str(const char *data, size_t len);  // interns short names when cheap
ox_obj_t ox_obj_new_str_copy(const ox_obj_type_t *type, const byte *data, size_t len);
ox_obj_t ox_obj_new_bytes(const byte *data, size_t len);
ox_obj_t ox_obj_new_str_from_vstr(struct vstr_t *vstr);
const char *ox_obj_str_get_data(ox_obj_t self_in, size_t *len);
const char *ox_obj_str_get_str(ox_obj_t self_in);
qstr ox_obj_str_get_qstr(ox_obj_t self_in);
bool ox_obj_str_equal(ox_obj_t s1, ox_obj_t s2);
size_t ox_obj_str_get_hash(ox_obj_t self_in);
