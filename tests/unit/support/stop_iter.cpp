// Test support: the iterator whose __next__ raises StopIteration.
#include "tests/unit/support/stop_iter.h"

#include "py/objexcept.h"
#include "py/objfun.h"
#include "py/runtime.h"

namespace oxtest {
namespace {

// Gives a fixed run of integers through a Python-level __next__ and then raises StopIteration.
// With count 2 and step 5 the calls return 5 and 10, and the third raises. The type is its own
// iterator, and its attr slot hands out __next__ bound to the object.
ox_obj_t stop_iter_next(ox_obj_t self_in) {
    auto self = static_cast<StopIter *>(OX_OBJ_TO_PTR(self_in));
    if (++self->calls > self->count) {
        ox_obj_t arg = self->stop_value;
        // Calls past the end go on raising, each with a new exception, and raised keeps the
        // latest.
        self->raised = arg == OX_OBJ_NULL ? ox_obj_new_exception(&ox_type_StopIteration)
                                          : ox_obj_new_exception_args(&ox_type_StopIteration, 1, &arg);
        nlr_raise(self->raised);
    }
    return OX_OBJ_NEW_SMALL_INT(self->calls * self->step);
}
OX_DEFINE_CONST_FUN_OBJ_1(stop_iter_next_obj, stop_iter_next);

ox_obj_t stop_iter_getiter(ox_obj_t self, ox_obj_iter_buf_t *) { return self; }

void stop_iter_attr(ox_obj_t self, qstr attr, ox_obj_t *dest) {
    // Answers loads only, which arrive with dest[0] NULL; filling both slots makes a bound method.
    if (dest[0] == OX_OBJ_NULL && attr == OX_QSTR___next__) {
        dest[0] = OX_OBJ_FROM_PTR(&stop_iter_next_obj);
        dest[1] = self;
    }
}

OX_DEFINE_CONST_OBJ_TYPE(stop_iter_type, OX_QSTR_iterator, OX_TYPE_FLAG_NONE, iter, stop_iter_getiter, attr,
                         stop_iter_attr);

}  // namespace

StopIter *new_stop_iter(int count, int step, ox_obj_t stop_value) {
    StopIter *it = ox_obj_malloc(StopIter, &stop_iter_type);
    it->count = count;
    it->step = step;
    it->stop_value = stop_value;
    it->calls = 0;
    it->raised = OX_OBJ_NULL;
    return it;
}

}  // namespace oxtest
