// Fuzz target: bytes through json.loads, and what it accepts through
// json.dumps and back through json.loads; also json.load from an in-memory
// stream, which must stop right after the first value. Any input may be
// refused with an exception; a crash or a sanitizer report is a finding.
#include <cstdint>

#include "py/nlr.h"
#include "py/objstr.h"
#include "py/runtime.h"
#include "tests/fuzz/vm_once.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    oxfuzz::vm_start_once();
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        ox_obj_t text = ox_obj_new_bytes(data, size);
        ox_obj_t value = ox_call_function_1(oxfuzz::module_attr("json", "loads"), text);
        ox_obj_t again = ox_call_function_1(oxfuzz::module_attr("json", "dumps"), value);
        ox_call_function_1(oxfuzz::module_attr("json", "loads"), again);
        nlr_pop();
    }
    if (nlr_push(&nlr) == 0) {
        ox_obj_t stream = ox_call_function_1(oxfuzz::module_attr("io", "BytesIO"), ox_obj_new_bytes(data, size));
        ox_call_function_1(oxfuzz::module_attr("json", "load"), stream);
        nlr_pop();
    }
    return 0;
}
