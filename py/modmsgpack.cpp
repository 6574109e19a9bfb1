// The msgpack module: pack and unpack over streams, and ExtType. The hooks
// are checked to be functions before any byte moves.
#include "py/modmsgpack.h"

#include "py/argcheck.h"
#include "py/objfun.h"
#include "py/runtime.h"
#include "py/stream.h"
#include "py/objexttype.h"
#include "py/msgpack.h"

// A hook: None (no hook, returned as null) or a function: a bytecode or
// native function, a closure or a bound method.
static ox_obj_t validate_hook(ox_obj_t hook, ox_rom_error_text_t message) {
    // Null is what the pack and unpack calls below receive when no hook was given, so None itself
    // never gets past this point.
    if (hook == ox_const_none) {
        return OX_OBJ_NULL;
    }
    // The test goes by the name of the hook's type, not by the type object, so different function
    // types that carry the same name pass together. Callables of other types, such as a class, are
    // refused with ValueError.
    qstr name = ox_obj_get_type(hook)->name;
    if (name != OX_QSTR_function && name != OX_QSTR_closure && name != OX_QSTR_bound_method) {
        ox_raise_ValueError(message);
    }
    return hook;
}

// These index the parsed values, so their order must stay that of msgpack_pack_args.
enum { ARG_obj, ARG_stream, ARG_default };
static const ox_arg_t msgpack_pack_args[] = {
    {OX_QSTR_obj, OX_ARG_REQUIRED | OX_ARG_OBJ, {.u_obj = OX_OBJ_NULL}},
    {OX_QSTR_stream, OX_ARG_REQUIRED | OX_ARG_OBJ, {.u_obj = OX_OBJ_NULL}},
    {OX_QSTR_default, OX_ARG_KW_ONLY | OX_ARG_OBJ, {.u_rom_obj = OX_ROM_NONE}},
};

// The hook and then the stream are checked before packing starts, so a call refused for either has
// written nothing.
static ox_obj_t msgpack_pack(size_t n_args, const ox_obj_t *pos_args, ox_map_t *kw_args) {
    ox_arg_val_t args[OX_ARRAY_SIZE(msgpack_pack_args)];
    ox_arg_parse_all(n_args, pos_args, kw_args, OX_ARRAY_SIZE(msgpack_pack_args), msgpack_pack_args, args);
    ox_obj_t handler = validate_hook(args[ARG_default].u_obj, OX_ERROR_TEXT("default is not a function"));
    // Called only for its check: it raises unless the object is a stream that can be written, and
    // the result is not needed.
    ox_get_stream_raise(args[ARG_stream].u_obj, OX_STREAM_OP_WRITE);
    common_hal_msgpack_pack(args[ARG_obj].u_obj, args[ARG_stream].u_obj, handler);
    return ox_const_none;
}
static OX_DEFINE_CONST_FUN_OBJ_KW(msgpack_pack_obj, 2, msgpack_pack);

// Unscoped enumerators share one scope across the file, so the stream is ARG_unpack_stream here:
// ARG_stream is already taken by pack, with the value 1 instead of 0.
enum { ARG_unpack_stream, ARG_ext_hook, ARG_use_list };
static const ox_arg_t msgpack_unpack_args[] = {
    {OX_QSTR_stream, OX_ARG_REQUIRED | OX_ARG_OBJ, {.u_obj = OX_OBJ_NULL}},
    {OX_QSTR_ext_hook, OX_ARG_KW_ONLY | OX_ARG_OBJ, {.u_rom_obj = OX_ROM_NONE}},
    {OX_QSTR_use_list, OX_ARG_KW_ONLY | OX_ARG_BOOL, {.u_bool = true}},
};

// Follows the order of msgpack_pack: parse, check the hook, check that the stream can be read, and
// only then consume data. use_list is true unless the caller passes it by keyword.
static ox_obj_t msgpack_unpack(size_t n_args, const ox_obj_t *pos_args, ox_map_t *kw_args) {
    ox_arg_val_t args[OX_ARRAY_SIZE(msgpack_unpack_args)];
    ox_arg_parse_all(n_args, pos_args, kw_args, OX_ARRAY_SIZE(msgpack_unpack_args), msgpack_unpack_args, args);
    ox_obj_t hook = validate_hook(args[ARG_ext_hook].u_obj, OX_ERROR_TEXT("ext_hook is not a function"));
    ox_get_stream_raise(args[ARG_unpack_stream].u_obj, OX_STREAM_OP_READ);
    return common_hal_msgpack_unpack(args[ARG_unpack_stream].u_obj, hook, args[ARG_use_list].u_bool);
}
static OX_DEFINE_CONST_FUN_OBJ_KW(msgpack_unpack_obj, 1, msgpack_unpack);

static const ox_rom_map_elem_t msgpack_module_globals_table[] = {
    {OX_ROM_QSTR(OX_QSTR___name__), OX_ROM_QSTR(OX_QSTR_msgpack)},
    {OX_ROM_QSTR(OX_QSTR_ExtType), OX_ROM_PTR(&msgpack_type_ext_type)},
    {OX_ROM_QSTR(OX_QSTR_pack), OX_ROM_PTR(&msgpack_pack_obj)},
    {OX_ROM_QSTR(OX_QSTR_unpack), OX_ROM_PTR(&msgpack_unpack_obj)},
};
OX_DEFINE_CONST_MODULE(msgpack_module, msgpack_module_globals_table);
