// Checks shared by the stream tests: the bytes of a str or bytes result,
// and the error number of a raised OSError.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "py/objexcept.h"
#include "py/objstr.h"
#include "tests/unit/support/vm.h"

namespace streamtest {

// The bytes of a str or bytes object.
inline std::string data_of(ox_obj_t o) {
    size_t len;
    const byte *d = ox_obj_str_get_data_no_check(o, &len);
    return std::string(reinterpret_cast<const char *>(d), len);
}

// The error number of a raised OSError (-1 for anything else).
inline int os_errno(ox_obj_t exc) {
    if (exc == OX_OBJ_NULL || ox_obj_get_type(exc) != &ox_type_OSError) {
        return -1;
    }
    ox_obj_exception_t *e = ox_obj_exception_get_native(exc);
    if (e->args->len < 1 || !ox_obj_is_small_int(e->args->items[0])) {
        return -1;
    }
    return static_cast<int>(ox_obj_small_int_value(e->args->items[0]));
}

}  // namespace streamtest

// statement raises OSError with the given error number.
#define EXPECT_OSERROR(statement, number) \
    EXPECT_EQ(streamtest::os_errno(oxtest::catch_raise([&] { statement; })), (number)) << #statement
