// The sys module: argv, path (kept in the VM state and reached through the
// attribute hook), modules, exit, the console streams and the version and
// platform facts.
#include "py/builtin.h"
#include "py/mpz.h"
#include "py/objconsole.h"
#include "py/objfun.h"
#include "py/objint.h"
#include "py/objmodule.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/runtime.h"

static ox_obj_t sys_exit(size_t n_args, const ox_obj_t *args) {
    if (n_args == 0) {
        nlr_raise(ox_obj_new_exception(&ox_type_SystemExit));
    }
    nlr_raise(ox_obj_new_exception_args(&ox_type_SystemExit, 1, args));
}
static OX_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(sys_exit_obj, 0, 1, sys_exit);

// Tuples in read-only memory, laid out as ox_obj_tuple_t (attribute tuples
// keep their field names in one slot after the items).
template <size_t N>
struct rom_tuple_t {
    ox_obj_base_t base;
    size_t len;
    ox_rom_obj_t items[N];
};

static const rom_tuple_t<3> sys_version_info_obj = {
    {&ox_type_tuple}, 3, {OX_ROM_INT(3), OX_ROM_INT(4), OX_ROM_INT(0)}};

static const rom_tuple_t<4> sys_impl_version_obj = {
    {&ox_type_tuple}, 4, {OX_ROM_INT(11), OX_ROM_INT(0), OX_ROM_INT(0), OX_ROM_QSTR(OX_QSTR_EMPTY)}};

static const qstr sys_impl_fields[] = {OX_QSTR_name, OX_QSTR_version, OX_QSTR__machine, OX_QSTR__oxb,
                                       OX_QSTR__build};
static const rom_tuple_t<6> sys_implementation_obj = {
    {&ox_type_attrtuple},
    5,
    {OX_ROM_QSTR(OX_QSTR_fernlight), OX_ROM_PTR(&sys_impl_version_obj), OX_ROM_QSTR(OX_QSTR_TEXT_SYS_MACHINE),
     OX_ROM_INT(0x306), OX_ROM_QSTR(OX_QSTR_max32690evkit), OX_ROM_PTR(sys_impl_fields)}};

// The largest machine word, 2 ** 31 - 1, is beyond the small ints: a long
// int whose digits are read-only (fixed_dig: never grown or freed).
static const mpz_dig_t sys_maxsize_dig[] = {0xffff, 0x7fff};
static const ox_obj_int_t sys_maxsize_obj = {
    {&ox_type_int}, {0, 1, 2, 2, const_cast<mpz_dig_t *>(sys_maxsize_dig)}};

static const ox_rom_map_elem_t sys_module_globals_table[] = {
    {OX_ROM_QSTR(OX_QSTR___name__), OX_ROM_QSTR(OX_QSTR_sys)},
    OX_MODULE_MEMBER(OX_QSTR_argv, ox_state_ctx.vm.ox_sys_argv_obj),
    {OX_ROM_QSTR(OX_QSTR_version), OX_ROM_QSTR(OX_QSTR_TEXT_SYS_VERSION)},
    OX_MODULE_MEMBER(OX_QSTR_version_info, sys_version_info_obj),
    OX_MODULE_MEMBER(OX_QSTR_implementation, sys_implementation_obj),
    {OX_ROM_QSTR(OX_QSTR_byteorder), OX_ROM_QSTR(OX_QSTR_little)},
    OX_MODULE_MEMBER(OX_QSTR_maxsize, sys_maxsize_obj),
    OX_MODULE_MEMBER(OX_QSTR_exit, sys_exit_obj),
    OX_MODULE_MEMBER(OX_QSTR_stdin, ox_sys_stdin_obj),
    OX_MODULE_MEMBER(OX_QSTR_stdout, ox_sys_stdout_obj),
    OX_MODULE_MEMBER(OX_QSTR_stderr, ox_sys_stderr_obj),
    OX_MODULE_MEMBER(OX_QSTR_modules, ox_state_ctx.vm.ox_loaded_modules_dict),
};
OX_DEFINE_CONST_MODULE(ox_module_sys, sys_module_globals_table);

// Attributes of sys kept in RAM, parallel to the VM state's sys_mutable.
static const uint16_t sys_mutable_keys[] = {OX_QSTR_path, 0};
static_assert(OX_ARRAY_SIZE(sys_mutable_keys) - 1 == OX_ARRAY_SIZE(ox_state_ctx.vm.sys_mutable));

void ox_module_sys_attr(ox_obj_t, qstr attr, ox_obj_t *dest) {
    ox_module_generic_attr(attr, dest, sys_mutable_keys, OX_STATE_VM(sys_mutable));
}
