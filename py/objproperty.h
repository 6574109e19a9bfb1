// Properties: the full record {getter, setter, deleter} made at run time,
// and the shorter constant records of native types (getter only, getter
// and setter), told apart by the read-only region they are placed in.
#pragma once

#include "py/obj.h"

struct ox_obj_property_t {
    ox_obj_base_t base;
    ox_obj_t proxy[3];  // getter, setter, deleter; None where absent
};

struct ox_obj_property_getter_t {
    ox_obj_base_t base;
    ox_rom_obj_t proxy[1];
};

struct ox_obj_property_getset_t {
    ox_obj_base_t base;
    ox_rom_obj_t proxy[2];
};

// The accessor array of a property and, in *n_proxy, its length: 1 or 2
// for the short constant records, 3 for full records.
const ox_obj_t *ox_obj_property_get(ox_obj_t self_in, size_t *n_proxy);
// Reads through a property: its getter called with obj; a property
// without getter raises AttributeError "unreadable attribute".
ox_obj_t ox_obj_property_call_getter(ox_obj_t self_in, ox_obj_t obj);

// Short constant records go to their own sections, whose bounds the linker
// provides; the section tells how many accessors a record has.
#define OX_PROPERTY_GETTER_SECTION "oxprop_getter"
#define OX_PROPERTY_GETSET_SECTION "oxprop_getset"

#define OX_DEFINE_CONST_PROPERTY_GETTER(obj_name, getter) \
    extern const ox_obj_property_getter_t obj_name; \
    __attribute__((section(OX_PROPERTY_GETTER_SECTION), used)) const ox_obj_property_getter_t obj_name = { \
        {&ox_type_property}, {OX_ROM_PTR(getter)}}
#define OX_DEFINE_CONST_PROPERTY_GETSET(obj_name, getter, setter) \
    extern const ox_obj_property_getset_t obj_name; \
    __attribute__((section(OX_PROPERTY_GETSET_SECTION), used)) const ox_obj_property_getset_t obj_name = { \
        {&ox_type_property}, {OX_ROM_PTR(getter), OX_ROM_PTR(setter)}}
