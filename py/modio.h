// The io module: the in-memory files StringIO and BytesIO (and, once the
// file system exists, open).
#pragma once

#include "py/objmodule.h"

extern const ox_obj_module_t ox_module_io;
