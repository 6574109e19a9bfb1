// Reading a whole host file, for the host tools (oxbow, oxb-cross).
#pragma once

#include <string>

// Appends the bytes of the file at path to *out; false with *err set to
// the errno value when it cannot be opened or read (a folder is EISDIR).
bool oxbow_read_file(const char *path, std::string *out, int *err);
