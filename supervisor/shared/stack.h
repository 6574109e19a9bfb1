// The guard word at the C stack limit: overwritten only when the stack has
// grown past its region.
#pragma once

// Places the guard at the lowest word of the stack region.
void stack_init(void *stack_bottom);
// True while the guard is intact (or no guard has been placed).
bool stack_ok();
