// The portable struct engine: format sizes, packing values into memory and
// unpacking them into a tuple, with the item conversions of py/binary.
#pragma once

#include "py/obj.h"

// A format read once: its mode, its packed size, how many values an unpack
// gives, and its first items with their element sizes (all of them when
// all_kept; a longer format is walked again as it is used).
#define SHARED_MODULES_STRUCT_ITEMS_MAX (16)

struct shared_modules_struct_item_t {
    size_t count;
    char type;
    uint8_t size;   // one element (0 for 's')
    uint8_t align;  // its alignment in the mode
};

struct shared_modules_struct_layout_t {
    ox_obj_t fmt;
    char mode;
    bool all_kept;
    size_t n_kept;
    size_t size;
    size_t n_values;
    shared_modules_struct_item_t items[SHARED_MODULES_STRUCT_ITEMS_MAX];
};

// Reads fmt (a str or bytes) whole, raising what calcsize raises.
void shared_modules_struct_layout(ox_obj_t fmt_in, shared_modules_struct_layout_t *layout);
// The packed size of fmt.
size_t shared_modules_struct_calcsize(ox_obj_t fmt_in);
// Packs the n_args values into p, which the caller has checked to hold
// layout->size bytes; the alignment is measured from p.
void shared_modules_struct_pack_into(const shared_modules_struct_layout_t *layout, byte *p, size_t n_args,
                                     const ox_obj_t *args);
// A tuple of the items of the layout read from [p, end_p): the data must be
// exactly layout->size bytes when exact_size, at least that many otherwise.
ox_obj_t shared_modules_struct_unpack_from(const shared_modules_struct_layout_t *layout, const byte *p,
                                           const byte *end_p, bool exact_size);
