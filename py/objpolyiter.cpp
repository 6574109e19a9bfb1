// The polymorphic iterator: an iterator record whose second word is its
// next-function, so one type serves many small native iterators.
#include "py/obj.h"

struct ox_obj_polymorph_iter_t {
    ox_obj_base_t base;
    ox_fun_1_t iternext;
};

static ox_obj_t polymorph_it_iternext(ox_obj_t self_in) {
    ox_obj_polymorph_iter_t *self = static_cast<ox_obj_polymorph_iter_t *>(OX_OBJ_TO_PTR(self_in));
    return self->iternext(self_in);
}

OX_DEFINE_CONST_OBJ_TYPE(ox_type_polymorph_iter, OX_QSTR_iterator, OX_TYPE_FLAG_ITER_IS_ITERNEXT, iter,
                         polymorph_it_iternext);
