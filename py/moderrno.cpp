// The errno module: the error numbers as named constants (also folded into
// code at parse time, see ox_constants_map) and errorcode, number -> name.
#include "py/moderrno.h"

#include "py/map.h"
#include "py/objdict.h"

// Keeps the same 25 error numbers in two constant tables that run in opposite directions: number
// to name here, and name to number in the module globals below. The number-to-name table is
// wrapped as a dict, which Python code sees as errorcode and which ox_errno_to_str searches from
// C++. Neither table is derived from the other, so a new error needs a row in both.
static const ox_rom_map_elem_t errorcode_table[] = {
    {OX_ROM_INT(1), OX_ROM_QSTR(OX_QSTR_EPERM)},
    {OX_ROM_INT(2), OX_ROM_QSTR(OX_QSTR_ENOENT)},
    {OX_ROM_INT(5), OX_ROM_QSTR(OX_QSTR_EIO)},
    {OX_ROM_INT(9), OX_ROM_QSTR(OX_QSTR_EBADF)},
    {OX_ROM_INT(11), OX_ROM_QSTR(OX_QSTR_EAGAIN)},
    {OX_ROM_INT(12), OX_ROM_QSTR(OX_QSTR_ENOMEM)},
    {OX_ROM_INT(13), OX_ROM_QSTR(OX_QSTR_EACCES)},
    {OX_ROM_INT(16), OX_ROM_QSTR(OX_QSTR_EBUSY)},
    {OX_ROM_INT(17), OX_ROM_QSTR(OX_QSTR_EEXIST)},
    {OX_ROM_INT(19), OX_ROM_QSTR(OX_QSTR_ENODEV)},
    {OX_ROM_INT(21), OX_ROM_QSTR(OX_QSTR_EISDIR)},
    {OX_ROM_INT(22), OX_ROM_QSTR(OX_QSTR_EINVAL)},
    {OX_ROM_INT(28), OX_ROM_QSTR(OX_QSTR_ENOSPC)},
    {OX_ROM_INT(30), OX_ROM_QSTR(OX_QSTR_EROFS)},
    {OX_ROM_INT(95), OX_ROM_QSTR(OX_QSTR_EOPNOTSUPP)},
    {OX_ROM_INT(112), OX_ROM_QSTR(OX_QSTR_EADDRINUSE)},
    {OX_ROM_INT(113), OX_ROM_QSTR(OX_QSTR_ECONNABORTED)},
    {OX_ROM_INT(104), OX_ROM_QSTR(OX_QSTR_ECONNRESET)},
    {OX_ROM_INT(105), OX_ROM_QSTR(OX_QSTR_ENOBUFS)},
    {OX_ROM_INT(128), OX_ROM_QSTR(OX_QSTR_ENOTCONN)},
    {OX_ROM_INT(116), OX_ROM_QSTR(OX_QSTR_ETIMEDOUT)},
    {OX_ROM_INT(111), OX_ROM_QSTR(OX_QSTR_ECONNREFUSED)},
    {OX_ROM_INT(118), OX_ROM_QSTR(OX_QSTR_EHOSTUNREACH)},
    {OX_ROM_INT(120), OX_ROM_QSTR(OX_QSTR_EALREADY)},
    {OX_ROM_INT(119), OX_ROM_QSTR(OX_QSTR_EINPROGRESS)},
};

// The keys are ints, so the table must not claim all-qstr keys (lookups
// would then reject every int without comparing).
static const ox_obj_dict_t errorcode_dict = {
    {&ox_type_dict},
    {0, 1, 1, OX_ARRAY_SIZE(errorcode_table), OX_ARRAY_SIZE(errorcode_table),
     const_cast<ox_map_elem_t *>(reinterpret_cast<const ox_map_elem_t *>(errorcode_table))}};

// A name added only here can be read from the module, but ox_errno_to_str still gives OX_QSTR_NULL
// for its number, since that function searches errorcode_dict alone.
static const ox_rom_map_elem_t errno_module_globals_table[] = {
    {OX_ROM_QSTR(OX_QSTR___name__), OX_ROM_QSTR(OX_QSTR_errno)},
    OX_MODULE_MEMBER(OX_QSTR_errorcode, errorcode_dict),
    {OX_ROM_QSTR(OX_QSTR_EPERM), OX_ROM_INT(1)},
    {OX_ROM_QSTR(OX_QSTR_ENOENT), OX_ROM_INT(2)},
    {OX_ROM_QSTR(OX_QSTR_EIO), OX_ROM_INT(5)},
    {OX_ROM_QSTR(OX_QSTR_EBADF), OX_ROM_INT(9)},
    {OX_ROM_QSTR(OX_QSTR_EAGAIN), OX_ROM_INT(11)},
    {OX_ROM_QSTR(OX_QSTR_ENOMEM), OX_ROM_INT(12)},
    {OX_ROM_QSTR(OX_QSTR_EACCES), OX_ROM_INT(13)},
    {OX_ROM_QSTR(OX_QSTR_EBUSY), OX_ROM_INT(16)},
    {OX_ROM_QSTR(OX_QSTR_EEXIST), OX_ROM_INT(17)},
    {OX_ROM_QSTR(OX_QSTR_ENODEV), OX_ROM_INT(19)},
    {OX_ROM_QSTR(OX_QSTR_EISDIR), OX_ROM_INT(21)},
    {OX_ROM_QSTR(OX_QSTR_EINVAL), OX_ROM_INT(22)},
    {OX_ROM_QSTR(OX_QSTR_ENOSPC), OX_ROM_INT(28)},
    {OX_ROM_QSTR(OX_QSTR_EROFS), OX_ROM_INT(30)},
    {OX_ROM_QSTR(OX_QSTR_EOPNOTSUPP), OX_ROM_INT(95)},
    {OX_ROM_QSTR(OX_QSTR_EADDRINUSE), OX_ROM_INT(112)},
    {OX_ROM_QSTR(OX_QSTR_ECONNABORTED), OX_ROM_INT(113)},
    {OX_ROM_QSTR(OX_QSTR_ECONNRESET), OX_ROM_INT(104)},
    {OX_ROM_QSTR(OX_QSTR_ENOBUFS), OX_ROM_INT(105)},
    {OX_ROM_QSTR(OX_QSTR_ENOTCONN), OX_ROM_INT(128)},
    {OX_ROM_QSTR(OX_QSTR_ETIMEDOUT), OX_ROM_INT(116)},
    {OX_ROM_QSTR(OX_QSTR_ECONNREFUSED), OX_ROM_INT(111)},
    {OX_ROM_QSTR(OX_QSTR_EHOSTUNREACH), OX_ROM_INT(118)},
    {OX_ROM_QSTR(OX_QSTR_EALREADY), OX_ROM_INT(120)},
    {OX_ROM_QSTR(OX_QSTR_EINPROGRESS), OX_ROM_INT(119)},
};
OX_DEFINE_CONST_MODULE(ox_module_errno, errno_module_globals_table);

// Looks the number up in the same dict that Python code sees, so both agree on each name. For
// example, 2 gives ENOENT, while 3 has no row and gives OX_QSTR_NULL.
qstr ox_errno_to_str(ox_obj_t errno_val) {
    // The cast is there because the lookup takes a non-const map. The table is const, so the mode
    // has to stay a plain lookup and not one that adds or removes entries.
    ox_map_elem_t *elem =
        ox_map_lookup(const_cast<ox_map_t *>(&errorcode_dict.map), errno_val, OX_MAP_LOOKUP);
    // An unlisted number is an ordinary result, not an error: nothing is raised here, and callers
    // must check for OX_QSTR_NULL before using the name.
    if (elem == nullptr) {
        return OX_QSTR_NULL;
    }
    // Reading the value as a qstr relies on each row of errorcode_table holding a qstr as its
    // value.
    return ox_obj_qstr_value(elem->value);
}
