// One VM lifetime of the board: start_ox makes a fresh VM over blocks of
// the outer heap, cleanup_after_vm ends it and puts back what a program
// may have changed (pins, interrupt masking, background work). Only
// supervisor state and outer-heap blocks outlive it.
#pragma once

#include "py/obj.h"
#include "py/oxhal.h"

void start_ox(safe_mode_t safe_mode);
// exception: what ended the run (null: nothing; OX_OBJ_SENTINEL: keep the
// traceback text of the run before).
void cleanup_after_vm(ox_obj_t exception);
[[nodiscard]] bool vm_is_running();
// The traceback text of the exception that ended the last run, or null.
[[nodiscard]] const char *supervisor_prev_traceback();
