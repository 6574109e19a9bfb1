// The re module where Python cannot show it: a long backtracking match
// takes a pending KeyboardInterrupt, and the cache of compiled patterns
// starts empty in every VM (its entries point into the old heap).
#include <gtest/gtest.h>

#include <string>

#include "py/objmodule.h"
#include "py/objstr.h"
#include "py/runtime.h"
#include "tests/unit/support/vm.h"

namespace {

ox_obj_t re_fun(qstr name) { return ox_load_attr(ox_module_get_builtin(OX_QSTR_re, true), name); }
ox_obj_t str(const std::string &s) { return ox_obj_new_str(s.data(), s.size()); }

TEST(Re, LongMatchTakesAPendingInterrupt) {
    oxtest::vm_start();
    std::string subject;
    // Deep enough to take many levels, shallow enough for the stack.
    for (int i = 0; i < 300; i++) {
        subject += "ab";
    }
    ox_obj_t search = re_fun(OX_QSTR_search);
    ox_obj_t pattern = str("(a|b)*c");
    ox_obj_t s = str(subject);
    ox_sched_keyboard_interrupt();
    EXPECT_RAISES(ox_call_function_2(search, pattern, s), "KeyboardInterrupt: ");
    // Without one pending a search runs to its end.
    EXPECT_EQ(ox_call_function_2(search, pattern, str(subject.substr(0, 60))), ox_const_none);
    oxtest::vm_stop();
}

TEST(Re, PatternCacheStartsEmptyInEveryVm) {
    for (int run = 0; run < 3; run++) {
        oxtest::vm_start();
        ox_obj_t match = re_fun(OX_QSTR_match);
        // The same interned text in each VM: a stale entry would answer it.
        ox_obj_t pattern = ox_obj_new_str_via_qstr("x(y)", 4);
        ox_obj_t m = ox_call_function_2(match, pattern, str("xyz"));
        ASSERT_NE(m, ox_const_none);
        EXPECT_EQ(oxtest::print_to_string(ox_call_function_1(ox_load_attr(m, OX_QSTR_span), OX_OBJ_NEW_SMALL_INT(1))),
                  "(1, 2)");
        oxtest::vm_stop();
    }
}

}  // namespace
