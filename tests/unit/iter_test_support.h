// Helpers of the range, deque and iterator tests: calls whose argument
// arrays live in plain arrays (a raise skips C++ destructors, so nothing
// that owns memory may be live in a frame it crosses), an iterable's items
// as a printed list, ints of any size and the heap's use.
#pragma once

#include <initializer_list>
#include <string>
#include <utility>

#include "py/gc.h"
#include "py/objint.h"
#include "py/objlist.h"
#include "py/objtuple.h"
#include "py/qstr.h"
#include "py/runtime.h"
#include "tests/unit/support/vm.h"

namespace itertest {

constexpr size_t MAX_ARGS = 16;
typedef std::initializer_list<std::pair<const char *, ox_obj_t>> kw_list;

// Lays out positional arguments and keyword pairs as a call expects them.
inline size_t lay_out(ox_obj_t *buf, std::initializer_list<ox_obj_t> args, kw_list kw) {
    size_t i = 0;
    for (ox_obj_t a : args) {
        buf[i++] = a;
    }
    for (const auto &k : kw) {
        buf[i++] = OX_OBJ_NEW_QSTR(qstr_from_str(k.first));
        buf[i++] = k.second;
    }
    return i;
}

// fun(*args, **kw).
inline ox_obj_t call(ox_obj_t fun, std::initializer_list<ox_obj_t> args = {}, kw_list kw = {}) {
    ox_obj_t buf[MAX_ARGS];
    EXPECT_LE(args.size() + 2 * kw.size(), MAX_ARGS);
    lay_out(buf, args, kw);
    return ox_call_function_n_kw(fun, args.size(), kw.size(), buf);
}

// self.name(*args), through the runtime's method lookup.
inline ox_obj_t call_method(ox_obj_t self, const char *name, std::initializer_list<ox_obj_t> args = {}) {
    ox_obj_t buf[2 + MAX_ARGS];
    EXPECT_LE(args.size(), MAX_ARGS);
    ox_load_method(self, qstr_from_str(name), buf);
    lay_out(buf + 2, args, {});
    return ox_call_method_n_kw(args.size(), 0, buf);
}

inline ox_obj_t tuple_of(std::initializer_list<ox_obj_t> items) {
    return ox_obj_new_tuple(items.size(), items.begin());
}
inline ox_obj_t list_of(std::initializer_list<ox_obj_t> items) { return ox_obj_new_list(items.size(), items.begin()); }

// An int of any size: small when it fits, else long.
inline ox_obj_t num(long long v) {
    return v >= OX_SMALL_INT_MIN && v <= OX_SMALL_INT_MAX ? OX_OBJ_NEW_SMALL_INT(static_cast<ox_int_t>(v))
                                                          : ox_obj_new_int_from_ll(v);
}

// The items of an iterable as the repr of a list; a runaway iteration is
// cut off after limit items and marked.
inline std::string items_repr(ox_obj_t iterable, size_t limit = 64) {
    ox_obj_t list = ox_obj_new_list(0, nullptr);
    ox_obj_iter_buf_t buf;
    ox_obj_t it = ox_getiter(iterable, &buf);
    ox_obj_t item;
    size_t n = 0;
    bool cut = false;
    while ((item = ox_iternext(it)) != OX_OBJ_STOP_ITERATION) {
        if (n++ == limit) {
            cut = true;
            break;
        }
        ox_obj_list_append(list, item);
    }
    return oxtest::print_to_string(list, PRINT_REPR) + (cut ? " and more" : "");
}

inline size_t heap_used() {
    gc_info_t info;
    gc_info(&info);
    return info.used;
}

}  // namespace itertest
