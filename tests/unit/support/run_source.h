// Test support: Python source text compiled and run as a module in the
// test's VM, with its globals read back afterwards.
#pragma once

#include <string>

#include "py/obj.h"

namespace oxtest {

// Parses, compiles and runs src (file input, with the source name file)
// with globals as both globals and locals. Returns the exception it
// raised, or NULL.
ox_obj_t run_source(ox_obj_t globals, const std::string &src, const char *file = "<test>");
// As run_source, giving "" on success or "Type: message" of the exception.
std::string exec_source(ox_obj_t globals, const std::string &src);
// The value of a global, or NULL when the name is unbound.
ox_obj_t global_value(ox_obj_t globals, const char *name);
// The repr of a global, or "<unset>".
std::string global_repr(ox_obj_t globals, const char *name);

}  // namespace oxtest
