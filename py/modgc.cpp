// The gc module: collection, the automatic-collection switch and the heap
// figures.
#include "py/gc.h"
#include "py/objfun.h"
#include "py/objint.h"
#include "py/objmodule.h"
#include "py/runtime.h"

// Gives scripts control over the heap: they can run a collection, switch automatic collection on
// or off, and read the free and used byte counts. The switch is one flag in the memory state,
// which two functions write and one reads. An explicit collection does not look at that flag here,
// so it still works while automatic collection is off. The heap figures are taken afresh on each
// call.
static ox_obj_t gc_collect_fun() {
    gc_collect();
    return ox_const_none;
}
static OX_DEFINE_CONST_FUN_OBJ_0(gc_collect_obj, gc_collect_fun);

static ox_obj_t gc_disable() {
    OX_STATE_MEM(gc_auto_collect_enabled) = 0;
    return ox_const_none;
}
static OX_DEFINE_CONST_FUN_OBJ_0(gc_disable_obj, gc_disable);

static ox_obj_t gc_enable() {
    OX_STATE_MEM(gc_auto_collect_enabled) = 1;
    return ox_const_none;
}
static OX_DEFINE_CONST_FUN_OBJ_0(gc_enable_obj, gc_enable);

static ox_obj_t gc_isenabled() { return ox_obj_new_bool(OX_STATE_MEM(gc_auto_collect_enabled) != 0); }
static OX_DEFINE_CONST_FUN_OBJ_0(gc_isenabled_obj, gc_isenabled);

// Free bytes of the heap plus what it could still grow by from the outer heap.
static ox_obj_t gc_mem_free() {
    gc_info_t info;
    gc_info(&info);
    // The cast comes before the addition, so the sum is formed in unsigned long long and cannot
    // wrap at the width of a machine word.
    return ox_obj_new_int_from_ull(static_cast<unsigned long long>(info.free) + gc_get_max_new_split());
}
static OX_DEFINE_CONST_FUN_OBJ_0(gc_mem_free_obj, gc_mem_free);

static ox_obj_t gc_mem_alloc() {
    gc_info_t info;
    gc_info(&info);
    return ox_obj_new_int_from_uint(info.used);
}
static OX_DEFINE_CONST_FUN_OBJ_0(gc_mem_alloc_obj, gc_mem_alloc);

static const ox_rom_map_elem_t gc_module_globals_table[] = {
    {OX_ROM_QSTR(OX_QSTR___name__), OX_ROM_QSTR(OX_QSTR_gc)},
    OX_MODULE_MEMBER(OX_QSTR_collect, gc_collect_obj),
    OX_MODULE_MEMBER(OX_QSTR_disable, gc_disable_obj),
    OX_MODULE_MEMBER(OX_QSTR_enable, gc_enable_obj),
    OX_MODULE_MEMBER(OX_QSTR_isenabled, gc_isenabled_obj),
    OX_MODULE_MEMBER(OX_QSTR_mem_free, gc_mem_free_obj),
    OX_MODULE_MEMBER(OX_QSTR_mem_alloc, gc_mem_alloc_obj),
};
OX_DEFINE_CONST_MODULE(ox_module_gc, gc_module_globals_table);
