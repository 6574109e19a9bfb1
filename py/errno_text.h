// Texts of the error numbers that OSError carries, for printing it and for
// its strerror attribute.
#pragma once

#include "py/obj.h"

// A descriptive text for the common error numbers (copied into buf when it
// fits), the errno name for the other numbers the system uses, or null
// when the number has no text.
const char *ox_common_errno_to_str(ox_int_t errno_value, char *buf, size_t len);
