// Test support: short constructors for the values that tests build often.
#pragma once

#include <cstring>
#include <initializer_list>
#include <string>
#include <utility>

#include "py/mpz.h"
#include "py/objint.h"
#include "py/objlist.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/qstr.h"
#include "tests/unit/support/vm.h"

namespace oxtest {

inline qstr q(const char *s) { return qstr_from_str(s); }
inline ox_obj_t small(ox_int_t v) { return OX_OBJ_NEW_SMALL_INT(v); }
inline ox_obj_t str(const char *s) { return ox_obj_new_str(s, strlen(s)); }
inline std::string repr(ox_obj_t o) { return print_to_string(o, PRINT_REPR); }
inline ox_obj_t bytes(const char *s, size_t len) { return ox_obj_new_bytes(reinterpret_cast<const byte *>(s), len); }
inline ox_obj_t bytes(const char *s) { return bytes(s, strlen(s)); }

// Argument arrays live on the C stack: a raise skips destructors, so no
// host allocation may be pending across the call.
constexpr size_t kMaxCallWords = 34;

// Calls self.name(*args, **kw) through the runtime's method lookup, as
// compiled code would; kw pairs are (keyword name, value).
inline ox_obj_t call_method(ox_obj_t self, const char *name, std::initializer_list<ox_obj_t> args = {},
                            std::initializer_list<std::pair<const char *, ox_obj_t>> kw = {}) {
    ox_obj_t buf[kMaxCallWords] = {};
    if (2 + args.size() + 2 * kw.size() > kMaxCallWords) {
        ADD_FAILURE() << "too many arguments for call_method";
        return ox_const_none;
    }
    ox_load_method(self, qstr_from_str(name), buf);
    size_t i = 2;
    for (ox_obj_t a : args) {
        buf[i++] = a;
    }
    for (const auto &k : kw) {
        buf[i++] = OX_OBJ_NEW_QSTR(qstr_from_str(k.first));
        buf[i++] = k.second;
    }
    return ox_call_method_n_kw(args.size(), kw.size(), buf);
}

// Calls fun(*args, **kw).
inline ox_obj_t call(ox_obj_t fun, std::initializer_list<ox_obj_t> args = {},
                     std::initializer_list<std::pair<const char *, ox_obj_t>> kw = {}) {
    ox_obj_t buf[kMaxCallWords] = {};
    if (args.size() + 2 * kw.size() > kMaxCallWords) {
        ADD_FAILURE() << "too many arguments for call";
        return ox_const_none;
    }
    size_t i = 0;
    for (ox_obj_t a : args) {
        buf[i++] = a;
    }
    for (const auto &k : kw) {
        buf[i++] = OX_OBJ_NEW_QSTR(qstr_from_str(k.first));
        buf[i++] = k.second;
    }
    return ox_call_function_n_kw(fun, args.size(), kw.size(), buf);
}
// What a case run under the VM gives, in the form the CPython-computed case
// tables expect: show(result), or "!" and the type name of the exception.
template <typename F>
std::string cpython_outcome(F &&f, std::string (*show)(ox_obj_t) = repr) {
    ox_obj_t result = OX_OBJ_NULL;
    ox_obj_t exc = catch_raise([&] { result = f(); });
    if (exc != OX_OBJ_NULL) {
        return std::string("!") + qstr_str(ox_obj_get_type(exc)->name);
    }
    return show(result);
}

inline ox_obj_t tuple_of(std::initializer_list<ox_obj_t> items) {
    return ox_obj_new_tuple(items.size(), items.begin());
}
inline ox_obj_t list_of(std::initializer_list<ox_obj_t> items) { return ox_obj_new_list(items.size(), items.begin()); }
inline ox_obj_t type_obj(const ox_obj_type_t *t) { return OX_OBJ_FROM_PTR(const_cast<ox_obj_type_t *>(t)); }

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
