// The built-in next(iterator[, default]); also what __next__ of a native
// iterator is bound to.
#include "py/objfun.h"
#include "py/runtime.h"

static ox_obj_t builtin_next(size_t n_args, const ox_obj_t *args) {
    if (n_args == 1) {
        ox_obj_t ret = ox_iternext_allow_raise(args[0]);
        if (ret == OX_OBJ_STOP_ITERATION) {
            // Carry the iterator's return value, if it had one.
            ox_raise_StopIteration(OX_STATE_THREAD(stop_iteration_arg));
        }
        return ret;
    }
    ox_obj_t ret = ox_iternext(args[0]);
    return ret == OX_OBJ_STOP_ITERATION ? args[1] : ret;
}
OX_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(ox_builtin_next_obj, 1, 2, builtin_next);
