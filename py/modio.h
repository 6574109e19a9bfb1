// The io module: open (the file system's) and the in-memory files
// StringIO and BytesIO.
#pragma once

#include "py/objmodule.h"

extern const ox_obj_module_t ox_module_io;
