// What the REPL asks of typed text: whether a statement needs more lines.
#pragma once

#include <cstddef>

#include "py/obj.h"
#include "py/oxprint.h"

// True when input (zero-terminated) is not complete yet: inside a
// triple-quoted string, with a bracket left open, ending in a backslash,
// or a compound statement that has not ended with an empty line. An empty
// input never continues.
[[nodiscard]] bool ox_repl_continue_with_input(const char *input);

// Tab completion of the dotted name that ends str (len bytes, the input up
// to the cursor), against the names of __main__ and the built-ins, the
// attributes of the object a dotted prefix names, or built-in module names
// after "import ". Returns the number of bytes to insert (*compl_str points
// at them), 0 for none, or -1 after printing the candidates on lines of
// their own through print (the caller reprints its input).
[[nodiscard]] ox_int_t ox_repl_autocomplete(const char *str, size_t len, const ox_print_t *print,
                                            const char **compl_str);
