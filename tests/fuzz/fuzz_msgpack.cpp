// Fuzz target: bytes through msgpack.unpack (with lists, with tuples and
// with an ext_hook, by the first byte), and what it accepts packed again.
// Lengths and counts on the wire may claim anything; any input may be
// refused with an exception; a crash or a sanitizer report is a finding.
#include <cstdint>

#include "py/nlr.h"
#include "py/objfun.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/runtime.h"
#include "tests/fuzz/vm_once.h"

namespace {

// The ext_hook: (code, data) as a tuple.
ox_obj_t ext_pair(ox_obj_t code, ox_obj_t data) {
    ox_obj_t items[2] = {code, data};
    return ox_obj_new_tuple(2, items);
}
OX_DEFINE_CONST_FUN_OBJ_2(ext_pair_obj, ext_pair);

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    oxfuzz::vm_start_once();
    if (size == 0) {
        return 0;
    }
    uint8_t mode = data[0] % 3;
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        ox_obj_t stream =
            ox_call_function_1(oxfuzz::module_attr("io", "BytesIO"), ox_obj_new_bytes(data + 1, size - 1));
        // unpack(stream), unpack(stream, use_list=False) or
        // unpack(stream, ext_hook=ext_pair).
        ox_obj_t args[3] = {stream, OX_OBJ_NULL, OX_OBJ_NULL};
        size_t n_kw = 0;
        if (mode == 1) {
            args[1] = OX_OBJ_NEW_QSTR(qstr_from_str("use_list"));
            args[2] = ox_const_false;
            n_kw = 1;
        } else if (mode == 2) {
            args[1] = OX_OBJ_NEW_QSTR(qstr_from_str("ext_hook"));
            args[2] = OX_OBJ_FROM_PTR(&ext_pair_obj);
            n_kw = 1;
        }
        ox_obj_t value = ox_call_function_n_kw(oxfuzz::module_attr("msgpack", "unpack"), 1, n_kw, args);
        ox_obj_t out = ox_call_function_0(oxfuzz::module_attr("io", "BytesIO"));
        ox_call_function_2(oxfuzz::module_attr("msgpack", "pack"), value, out);
        nlr_pop();
    }
    return 0;
}
