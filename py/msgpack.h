// The MessagePack packer and unpacker over streams.
#pragma once

#include "py/obj.h"

// Packs obj onto stream (which must write); default, when not null, is
// called once for an object that has no MessagePack form.
void common_hal_msgpack_pack(ox_obj_t obj, ox_obj_t stream, ox_obj_t default_);
// Reads one value from stream (which must read); ext_hook, when not null,
// makes the value of each extension type from its code and data.
ox_obj_t common_hal_msgpack_unpack(ox_obj_t stream, ox_obj_t ext_hook, bool use_list);
