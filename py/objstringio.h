// In-memory files: io.StringIO and io.BytesIO, a growable buffer with a
// position, which may borrow the storage of the str or bytes it was made
// from until the first write.
#pragma once

#include "py/obj.h"
#include "py/vstr.h"

struct ox_obj_stringio_t {
    ox_obj_base_t base;
    vstr_t *vstr;      // null once closed
    ox_uint_t pos;     // current position in bytes; may lie beyond the end
    ox_obj_t ref_obj;  // the str or bytes whose storage vstr borrows, or null
};

extern const ox_obj_type_t ox_type_stringio;
extern const ox_obj_type_t ox_type_bytesio;
