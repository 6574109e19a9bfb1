// Helpers of the class tests: native methods that bind like Python
// functions and record their calls, classes built with type(name, bases,
// dict), and attribute access by name.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <utility>

#include "py/objdict.h"
#include "py/objfun.h"
#include "py/objtype.h"
#include "tests/unit/support/values.h"

namespace clstest {

using oxtest::call;
using oxtest::call_method;
using oxtest::q;
using oxtest::small;
using oxtest::str;

// An interned string object.
inline ox_obj_t qs(const char *s) { return OX_OBJ_NEW_QSTR(q(s)); }

// What the recording methods saw: "tag/n " per call (n = argument words),
// and the arguments of the last call.
inline std::string g_log;
inline ox_obj_t g_args[8];
inline size_t g_nargs;

typedef ox_obj_t (*body_t)(size_t n, const ox_obj_t *args);

// A native method that binds to the instance as a Python function does
// (its type binds self and is not a built-in), named `function` like one.
struct test_fun_t {
    ox_obj_base_t base;
    body_t body;
    const char *tag;
};

inline ox_obj_t test_fun_call(ox_obj_t self_in, size_t n_args, size_t n_kw, const ox_obj_t *args) {
    auto self = static_cast<test_fun_t *>(OX_OBJ_TO_PTR(self_in));
    g_log += self->tag;
    g_log += '/';
    g_log += std::to_string(n_args + 2 * n_kw);
    g_log += ' ';
    g_nargs = n_args + 2 * n_kw;
    for (size_t i = 0; i < g_nargs && i < 8; i++) {
        g_args[i] = args[i];
    }
    return self->body != nullptr ? self->body(n_args + 2 * n_kw, args) : ox_const_none;
}

// Each test executable includes this header from its one source file.
OX_DEFINE_CONST_OBJ_TYPE(test_type_fun, OX_QSTR_function, OX_TYPE_FLAG_BINDS_SELF, call, test_fun_call);

// A recording method with an optional body (None is returned without one).
inline ox_obj_t fun(const char *tag, body_t body = nullptr) {
    test_fun_t *f = ox_obj_malloc(test_fun_t, &test_type_fun);
    f->body = body;
    f->tag = tag;
    return OX_OBJ_FROM_PTR(f);
}

// A method that returns a constant (a small int or a qstr-backed value).
#define CLS_RETURNS(value) (+[](size_t, const ox_obj_t *) -> ox_obj_t { return (value); })

inline ox_obj_t TYPE() { return oxtest::type_obj(&ox_type_type); }
inline ox_obj_t OBJECT() { return oxtest::type_obj(&ox_type_object); }

using Members = std::initializer_list<std::pair<const char *, ox_obj_t>>;

inline ox_obj_t make_dict(Members members) {
    ox_obj_t dict = ox_obj_new_dict(0);
    for (const auto &m : members) {
        ox_obj_dict_store(dict, OX_OBJ_NEW_QSTR(oxtest::q(m.first)), m.second);
    }
    return dict;
}

// type(name, bases, dict).
inline ox_obj_t make_class(const char *name, std::initializer_list<ox_obj_t> bases, Members members = {}) {
    ox_obj_t b[8];
    size_t n = 0;
    for (ox_obj_t x : bases) {
        b[n++] = x;
    }
    ox_obj_t args[3] = {OX_OBJ_NEW_QSTR(oxtest::q(name)), ox_obj_new_tuple(n, b), make_dict(members)};
    return ox_call_function_n_kw(TYPE(), 3, 0, args);
}

inline const ox_obj_type_t *as_type(ox_obj_t cls) { return static_cast<const ox_obj_type_t *>(OX_OBJ_TO_PTR(cls)); }

inline ox_obj_t getattr(ox_obj_t o, const char *name) { return ox_load_attr(o, oxtest::q(name)); }
inline void setattr(ox_obj_t o, const char *name, ox_obj_t v) { ox_store_attr(o, oxtest::q(name), v); }
inline void delattr(ox_obj_t o, const char *name) { ox_store_attr(o, oxtest::q(name), OX_OBJ_NULL); }
inline bool hasattr(ox_obj_t o, const char *name) {
    ox_obj_t dest[2];
    ox_load_method_protected(o, oxtest::q(name), dest, false);
    return dest[0] != OX_OBJ_NULL;
}

inline ox_obj_t prop(ox_obj_t fget, ox_obj_t fset = ox_const_none, ox_obj_t fdel = ox_const_none) {
    return oxtest::call(oxtest::type_obj(&ox_type_property), {fget, fset, fdel});
}
inline ox_obj_t staticmethod(ox_obj_t f) { return oxtest::call(oxtest::type_obj(&ox_type_staticmethod), {f}); }
inline ox_obj_t classmethod(ox_obj_t f) { return oxtest::call(oxtest::type_obj(&ox_type_classmethod), {f}); }

// A fixture that clears the call log.
class ClassTest : public oxtest::VmTest {
   protected:
    void SetUp() override {
        VmTest::SetUp();
        g_log.clear();
        g_nargs = 0;
    }
};

}  // namespace clstest
