// The exit handlers of a run, through the front end (see exit_handlers.h).
#include "shared/runtime/exit_handlers.h"

#include "py/atexit.h"

static void run_handler(const atexit_callback_t *cb, void *ctx) {
    auto *result = static_cast<pyexec_result_t *>(ctx);
    pyexec_call_t call = {cb->n_pos, cb->n_kw, cb->func, cb->args};
    pyexec_result_t handler_result = {};
    pyexec_exit_handler(&call, &handler_result);
    if (result != nullptr && (handler_result.return_code & PYEXEC_DEEP_SLEEP) != 0) {
        *result = handler_result;
    }
}

void shared_module_atexit_execute(pyexec_result_t *result) { atexit_walk(run_handler, result); }
