// Running the exit handlers of a run (atexit) through the front end, after
// the run's main file.
#pragma once

#include "shared/runtime/pyexec.h"

// Runs every registered handler, the last registered first, each under the
// front end's handling (its traceback printed). When result is given and a
// handler's run ends with PYEXEC_DEEP_SLEEP, that run's record is copied
// into it.
void shared_module_atexit_execute(pyexec_result_t *result);
