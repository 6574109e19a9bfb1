// msgpack.ExtType: an extension type code and its data.
#pragma once

#include "py/obj.h"

struct ox_obj_ext_type_t {
    ox_obj_base_t base;
    ox_int_t code;
    ox_obj_t data;
};

extern const ox_obj_type_t msgpack_type_ext_type;

// A new ExtType. code is not checked: the unpacker hands out the signed
// codes it reads, the reserved negative ones (-1, the timestamp) included.
ox_obj_t msgpack_ext_type_new(ox_int_t code, ox_obj_t data);
