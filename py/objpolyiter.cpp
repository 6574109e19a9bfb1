// The polymorphic iterators: iterator records whose second word is their
// next-function, so one type serves many small native iterators; the
// finaliser variant also runs a stored finaliser from its __del__ method.
#include "py/objdict.h"
#include "py/objfun.h"
#include "py/objiter.h"

static ox_obj_t polymorph_it_iternext(ox_obj_t self_in) {
    ox_obj_polymorph_iter_t *self = static_cast<ox_obj_polymorph_iter_t *>(OX_OBJ_TO_PTR(self_in));
    return self->iternext(self_in);
}

OX_DEFINE_CONST_OBJ_TYPE(ox_type_polymorph_iter, OX_QSTR_iterator, OX_TYPE_FLAG_ITER_IS_ITERNEXT, iter,
                         polymorph_it_iternext);

static ox_obj_t polymorph_it_del(ox_obj_t self_in) {
    auto self = static_cast<ox_obj_polymorph_iter_with_finaliser_t *>(OX_OBJ_TO_PTR(self_in));
    self->finaliser(self_in);
    return ox_const_none;
}
static OX_DEFINE_CONST_FUN_OBJ_1(polymorph_it_del_obj, polymorph_it_del);

static const ox_rom_map_elem_t polymorph_it_with_finaliser_locals_dict_table[] = {
    {OX_ROM_QSTR(OX_QSTR___del__), OX_ROM_PTR(&polymorph_it_del_obj)},
};
static OX_DEFINE_CONST_DICT(polymorph_it_with_finaliser_locals_dict, polymorph_it_with_finaliser_locals_dict_table);

OX_DEFINE_CONST_OBJ_TYPE(ox_type_polymorph_iter_with_finaliser, OX_QSTR_iterator, OX_TYPE_FLAG_ITER_IS_ITERNEXT,
                         iter, polymorph_it_iternext, locals_dict, &polymorph_it_with_finaliser_locals_dict);
