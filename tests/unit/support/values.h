// Test support: short constructors for the values that tests build often.
#pragma once

#include <cstring>
#include <string>

#include "py/mpz.h"
#include "py/objint.h"
#include "py/objstr.h"
#include "py/qstr.h"
#include "tests/unit/support/vm.h"

namespace oxtest {

inline qstr q(const char *s) { return qstr_from_str(s); }
inline ox_obj_t small(ox_int_t v) { return OX_OBJ_NEW_SMALL_INT(v); }
inline ox_obj_t str(const char *s) { return ox_obj_new_str(s, strlen(s)); }
inline std::string repr(ox_obj_t o) { return print_to_string(o, PRINT_REPR); }

// The same integer value held in the long form, whatever its size.
inline ox_obj_t long_form(ox_obj_t v) {
    ox_obj_int_t *o = ox_obj_int_new_mpz();
    if (ox_obj_is_small_int(v)) {
        mpz_set_from_int(&o->mpz, ox_obj_small_int_value(v));
    } else {
        mpz_set(&o->mpz, &static_cast<ox_obj_int_t *>(v)->mpz);
    }
    return OX_OBJ_FROM_PTR(o);
}

}  // namespace oxtest
