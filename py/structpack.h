// The portable struct engine: format sizes, packing values into memory and
// unpacking them into a tuple, with the item conversions of py/binary.
#pragma once

#include "py/obj.h"

// The packed size of fmt (a str or bytes).
size_t shared_modules_struct_calcsize(ox_obj_t fmt_in);
// Packs the n_args values into [p, end_p), which the caller has checked to
// hold calcsize(fmt) bytes; the alignment is measured from p.
void shared_modules_struct_pack_into(ox_obj_t fmt_in, byte *p, byte *end_p, size_t n_args, const ox_obj_t *args);
// A tuple of the items of fmt read from [p, end_p): the data must be exactly
// calcsize(fmt) bytes when exact_size, at least that many otherwise.
ox_obj_t shared_modules_struct_unpack_from(ox_obj_t fmt_in, const byte *p, const byte *end_p, bool exact_size);
