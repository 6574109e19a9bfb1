// The guard word at the C stack limit: overwritten only when the stack has
// grown past its region. The check, stack_ok, is part of the port
// interface (py/oxhal.h).
#pragma once

#include "py/oxhal.h"

// Places the guard at the lowest word of the stack region.
void stack_init(void *stack_bottom);
