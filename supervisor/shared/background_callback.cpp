// The background-callback queue. Nothing queues work yet (the USB task and
// the status bar will), so running the queue finds it empty.
#include "py/oxhal.h"

void background_callback_run_all() {}
