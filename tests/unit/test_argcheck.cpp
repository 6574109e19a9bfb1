// Argument-count checks, keyword parsing and the argument validators.
#include <gtest/gtest.h>

#include "py/argcheck.h"
#include "tests/unit/support/vm.h"

using oxtest::VmTest;

// Calls the C argument checks directly, with no Python code in between, and compares the text of
// what they raise. Fixed signatures come first, then the table-driven parser through both of its
// entry points, a flat array and a keyword map, and last the validators for single values. The
// parser tests mostly share kAllowed and read their results by table row. Exceptions are VM
// objects, so a VM must be running even though no source is executed.
TEST_F(VmTest, NumSigChecks) {
    struct {
        size_t n_args, n_kw;
        uint32_t sig;
        const char *error;  // nullptr: accepted
    } cases[] = {
        {0, 0, 2, nullptr},  // sig 2: 0 to 1 positional, as bool() uses
        {1, 0, 2, nullptr},
        {2, 0, 2, "TypeError: function expected at most 1 arguments, got 2"},
        {0, 1, 2, "TypeError: function doesn't take keyword arguments"},
        {1, 0, OX_OBJ_FUN_MAKE_SIG(2, 2, false), "TypeError: function takes 2 positional arguments but 1 were given"},
        {3, 0, OX_OBJ_FUN_MAKE_SIG(2, 2, false), "TypeError: function takes 2 positional arguments but 3 were given"},
        {0, 0, OX_OBJ_FUN_MAKE_SIG(2, 4, false), "TypeError: function missing 2 required positional arguments"},
        {4, 2, OX_OBJ_FUN_MAKE_SIG(2, 4, true), nullptr},
        {100, 0, OX_OBJ_FUN_MAKE_SIG(0, OX_OBJ_FUN_ARGS_MAX, false), nullptr},
    };
    for (auto &c : cases) {
        ox_obj_t exc = oxtest::catch_raise([&] { ox_arg_check_num_sig(c.n_args, c.n_kw, c.sig); });
        if (c.error == nullptr) {
            EXPECT_EQ(exc, OX_OBJ_NULL) << c.n_args << " " << c.n_kw;
        } else {
            // ASSERT leaves the test when nothing was raised, so exc_text below is not handed a
            // NULL object.
            ASSERT_NE(exc, OX_OBJ_NULL) << c.error;
            EXPECT_EQ(oxtest::exc_text(exc), c.error);
        }
    }
    // Ties the bare 2 in the table to the macro: 0 to 1 positional, no keywords.
    EXPECT_EQ(OX_OBJ_FUN_MAKE_SIG(0, 1, false), 2u);
}

namespace {

// Parameters: (value, *, flag=False, count=7, key) with value and key
// required; key is keyword-only.
const ox_arg_t kAllowed[] = {
    {OX_QSTR_value, OX_ARG_REQUIRED | OX_ARG_OBJ, {.u_obj = OX_OBJ_NULL}},
    {OX_QSTR_reverse, OX_ARG_BOOL, {.u_bool = false}},
    {OX_QSTR_count, OX_ARG_INT, {.u_int = 7}},
    {OX_QSTR_key, OX_ARG_KW_ONLY | OX_ARG_REQUIRED | OX_ARG_OBJ, {.u_obj = OX_OBJ_NULL}},
};
constexpr size_t kN = sizeof(kAllowed) / sizeof(kAllowed[0]);

ox_obj_t Q(qstr q) { return OX_OBJ_NEW_QSTR(q); }
ox_obj_t I(ox_int_t i) { return OX_OBJ_NEW_SMALL_INT(i); }

}  // namespace

TEST_F(VmTest, ParseAllFillsDefaultsAndConverts) {
    // f(5, 1, key=None): count takes its default, reverse the truth of 1.
    ox_obj_t args[] = {I(5), I(1), Q(OX_QSTR_key), ox_const_none};
    ox_arg_val_t vals[kN];
    // 2 positionals and then 1 name and value pair make 2 + 2 * 1 = 4 words; the two counts alone
    // tell the parser where the pairs begin.
    ox_arg_parse_all_kw_array(2, 1, args, kN, kAllowed, vals);
    EXPECT_EQ(vals[0].u_obj, I(5));
    EXPECT_TRUE(vals[1].u_bool);
    EXPECT_EQ(vals[2].u_int, 7);
    EXPECT_EQ(vals[3].u_obj, ox_const_none);
    // f(value=3, count=True, key=1) by keyword only.
    ox_obj_t kw_only[] = {Q(OX_QSTR_count), ox_const_true, Q(OX_QSTR_key), I(1), Q(OX_QSTR_value), I(3)};
    // The pairs come in another order than the table, yet vals is still indexed by table row.
    // vals[1] holds true from the first parse, so the false below shows that a default is written
    // over an old result.
    ox_arg_parse_all_kw_array(0, 3, kw_only, kN, kAllowed, vals);
    EXPECT_EQ(vals[0].u_obj, I(3));
    EXPECT_FALSE(vals[1].u_bool);
    EXPECT_EQ(vals[2].u_int, 1);
}

// The first case has four arguments for four parameters, but the fourth lands on key, which is
// keyword-only, so it is refused as extra. The cases with keywords all pass key=2 as well, since a
// missing key would be an error of its own.
TEST_F(VmTest, ParseAllErrors) {
    struct {
        const char *what;
        size_t n_pos, n_kw;
        ox_obj_t args[8];
        const char *error;
    } cases[] = {
        {"keyword-only given positionally", 4, 0, {I(1), I(2), I(3), I(4)}, "TypeError: extra positional arguments given"},
        {"too many positionals", 5, 0, {I(1), I(2), I(3), I(4), I(5)}, "TypeError: extra positional arguments given"},
        {"missing required", 1, 0, {I(1)}, "TypeError: 'key' argument required"},
        {"unknown keyword", 1, 2, {I(1), Q(OX_QSTR_key), I(2), Q(OX_QSTR_sep), I(3)},
         "TypeError: unexpected keyword argument 'sep'"},
        {"keyword repeating a positional", 1, 2, {I(1), Q(OX_QSTR_key), I(2), Q(OX_QSTR_value), I(3)},
         "TypeError: unexpected keyword argument 'value'"},
        {"int parameter given a non-int", 1, 2, {I(1), Q(OX_QSTR_key), I(2), Q(OX_QSTR_count), ox_const_none},
         "TypeError: can't convert NoneType to int"},
    };
    for (auto &c : cases) {
        ox_arg_val_t vals[kN];
        ox_obj_t exc = oxtest::catch_raise([&] { ox_arg_parse_all_kw_array(c.n_pos, c.n_kw, c.args, kN, kAllowed, vals); });
        ASSERT_NE(exc, OX_OBJ_NULL) << c.what;
        EXPECT_EQ(oxtest::exc_text(exc), c.error) << c.what;
    }
}

TEST_F(VmTest, ParseAllReportsDuplicateKeywords) {
    // Both keywords name parameters, but the table holds the same name twice.
    ox_obj_t args[] = {I(1), Q(OX_QSTR_key), I(2), Q(OX_QSTR_key), I(3)};
    ox_map_t kws;
    ox_map_init_fixed_table(&kws, 2, args + 1);
    ox_arg_val_t vals[kN];
    // The position fills value and one pair fills key, which leaves a pair over. Its name is a
    // known one, so the message names no keyword, unlike the 'sep' case above.
    EXPECT_RAISES(ox_arg_parse_all(1, args, &kws, kN, kAllowed, vals), "TypeError: extra keyword arguments given");
}

TEST_F(VmTest, ParseAllWithoutKeywordMap) {
    // No keyword map at all: defaults fill in, required parameters are
    // reported by name, surplus positionals are refused.
    ox_obj_t pos[] = {I(5), ox_const_false, I(9)};
    ox_arg_val_t vals[kN];
    // A count of 3 hides the last row of kAllowed, so the required key is not asked for here.
    ox_arg_parse_all(3, pos, nullptr, 3, kAllowed, vals);
    EXPECT_EQ(vals[0].u_obj, I(5));
    EXPECT_FALSE(vals[1].u_bool);
    EXPECT_EQ(vals[2].u_int, 9);
    ox_arg_parse_all(1, pos, nullptr, 3, kAllowed, vals);
    EXPECT_EQ(vals[2].u_int, 7);
    EXPECT_RAISES(ox_arg_parse_all(1, pos, nullptr, kN, kAllowed, vals), "TypeError: 'key' argument required");
    EXPECT_RAISES(ox_arg_parse_all(3, pos, nullptr, 2, kAllowed, vals), "TypeError: extra positional arguments given");
    // Checks run parameter by parameter: the missing required parameter is
    // found before the surplus positional count is looked at.
    const ox_arg_t required_second[] = {
        {OX_QSTR_value, OX_ARG_OBJ, {.u_obj = OX_OBJ_NULL}},
        {OX_QSTR_key, OX_ARG_REQUIRED | OX_ARG_OBJ, {.u_obj = OX_OBJ_NULL}},
    };
    ox_obj_t kws_args[] = {Q(OX_QSTR_sep), I(1)};
    ox_map_t kws;
    ox_map_init_fixed_table(&kws, 1, kws_args);
    // sep matches no parameter, but key is what gets reported: a missing parameter wins over an
    // unknown keyword.
    EXPECT_RAISES(ox_arg_parse_all(1, pos, &kws, 2, required_second, vals), "TypeError: 'key' argument required");
}

TEST_F(VmTest, Validators) {
    // Both ends belong to the range: 5 passes for 0-5, and a length of 0 passes for 0-3 below. A
    // value that passes is returned to the caller.
    EXPECT_EQ(ox_arg_validate_int_range(5, 0, 5, OX_QSTR_count), 5);
    EXPECT_EQ(ox_arg_validate_length_range(0, 0, 3, OX_QSTR_count), 0u);
    EXPECT_RAISES(ox_arg_validate_int(3, 4, OX_QSTR_count), "ValueError: count must be 4");
    EXPECT_RAISES(ox_arg_validate_int_min(-1, 0, OX_QSTR_count), "ValueError: count must be >= 0");
    EXPECT_RAISES(ox_arg_validate_int_range(6, 0, 5, OX_QSTR_count), "ValueError: count must be 0-5");
    EXPECT_RAISES(ox_arg_validate_length(3, 4, OX_QSTR_key), "ValueError: key length must be 4");
    EXPECT_RAISES(ox_arg_validate_length_min(3, 4, OX_QSTR_key), "ValueError: key length must be >= 4");
    EXPECT_RAISES(ox_arg_validate_length_max(5, 4, OX_QSTR_key), "ValueError: key length must be <= 4");
    EXPECT_RAISES(ox_arg_validate_length_range(5, 1, 4, OX_QSTR_key), "ValueError: key length must be 1-4");
    EXPECT_RAISES(ox_arg_validate_index_range(9, 0, 8, OX_QSTR_index), "IndexError: index out of range");
    EXPECT_RAISES(ox_arg_validate_type(ox_const_none, &ox_type_list, OX_QSTR_value),
                  "TypeError: value must be of type list, not NoneType");
    EXPECT_EQ(ox_arg_validate_type_string(Q(OX_QSTR_zip), OX_QSTR_value), Q(OX_QSTR_zip));
    EXPECT_RAISES(ox_arg_validate_type_string(I(1), OX_QSTR_value), "TypeError: value must be of type str, not int");
    EXPECT_RAISES(ox_arg_error_invalid(OX_QSTR_key), "ValueError: Invalid key");
    EXPECT_RAISES(ox_arg_error_unimpl_kw(),
                  "NotImplementedError: keyword argument(s) not implemented - use normal args instead");
}

// Uses no fixture, because the statement runs in a child process that starts a VM of its own. None
// does have the type asked for, yet the call is expected to end the process instead of returning
// or raising.
TEST(ArgcheckDeath, ValidateTypeOnImmediateTypeIsAProgrammingError) {
    EXPECT_EXIT(
        {
            oxtest::vm_start();
            ox_arg_validate_type(ox_const_none, &ox_type_NoneType, OX_QSTR_value);
        },
        ::testing::ExitedWithCode(64 + 4), "");
}
