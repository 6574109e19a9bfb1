// The builtins module: the built-in functions and the fixed table of the
// built-in namespace (types, constants, functions and exception classes),
// looked up first to last.
#include <cmath>
#include <cstring>

#include "py/builtin.h"
#include "py/objarray.h"
#include "py/objboundmeth.h"
#include "py/objconsole.h"
#include "py/objdict.h"
#include "py/objfun.h"
#include "py/objint.h"
#include "py/objiter.h"
#include "py/objrange.h"
#include "py/objset.h"
#include "py/objslice.h"
#include "py/objlist.h"
#include "py/objmodule.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/oxprint.h"
#include "py/runtime.h"
#include "py/stream.h"
#include "py/unicode.h"

#include "py/objtype.h"

// ---- The REPL's printer ----------------------------------------------------------

static ox_obj_t builtin___repl_print__(ox_obj_t o) {
    // None is neither printed nor stored, so `_` keeps the last real result. The store comes after
    // the printing, so a repr that raises also leaves `_` as it was.
    if (o != ox_const_none) {
        ox_obj_print_helper(&ox_sys_stdout_print, o, PRINT_REPR);
        ox_print_str(&ox_sys_stdout_print, "\n");
        // The last result, as `_` in builtins (through the override dict).
        ox_store_attr(OX_OBJ_FROM_PTR(&ox_module_builtins), OX_QSTR__, o);
    }
    return ox_const_none;
}
static OX_DEFINE_CONST_FUN_OBJ_1(builtin___repl_print___obj, builtin___repl_print__);

// ---- Numbers -----------------------------------------------------------------------

static ox_obj_t builtin_abs(ox_obj_t o) { return ox_unary_op(OX_UNARY_OP_ABS, o); }
static OX_DEFINE_CONST_FUN_OBJ_1(builtin_abs_obj, builtin_abs);

static ox_obj_t builtin_hash(ox_obj_t o) { return ox_unary_op(OX_UNARY_OP_HASH, o); }
static OX_DEFINE_CONST_FUN_OBJ_1(builtin_hash_obj, builtin_hash);

static ox_obj_t builtin_divmod(ox_obj_t a, ox_obj_t b) { return ox_binary_op(OX_BINARY_OP_DIVMOD, a, b); }
static OX_DEFINE_CONST_FUN_OBJ_2(builtin_divmod_obj, builtin_divmod);

// Goes through str.format because the % operator, used for hex and oct below, has no binary
// conversion for str. The format string sits in args[0], as the method's self.
static ox_obj_t builtin_bin(ox_obj_t o) {
    ox_obj_t args[2] = {OX_OBJ_NEW_QSTR(OX_QSTR_TEXT_FMT_HASH_B), o};
    return ox_obj_str_format(2, args, nullptr);
}
static OX_DEFINE_CONST_FUN_OBJ_1(builtin_bin_obj, builtin_bin);

static ox_obj_t builtin_hex(ox_obj_t o) {
    return ox_str_modulo_format(OX_OBJ_NEW_QSTR(OX_QSTR_TEXT_PCT_HASH_X), 1, &o, OX_OBJ_NULL);
}
static OX_DEFINE_CONST_FUN_OBJ_1(builtin_hex_obj, builtin_hex);

static ox_obj_t builtin_oct(ox_obj_t o) {
    return ox_str_modulo_format(OX_OBJ_NEW_QSTR(OX_QSTR_TEXT_PCT_HASH_O), 1, &o, OX_OBJ_NULL);
}
static OX_DEFINE_CONST_FUN_OBJ_1(builtin_oct_obj, builtin_oct);

static ox_obj_t builtin_pow(size_t n_args, const ox_obj_t *args) {
    // The count is tested first because args[2] exists only when three arguments came in. A None
    // modulus means a plain power.
    if (n_args == 2 || args[2] == ox_const_none) {
        return ox_binary_op(OX_BINARY_OP_POWER, args[0], args[1]);
    }
    return ox_obj_int_pow3(args[0], args[1], args[2]);
}
static OX_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(builtin_pow_obj, 2, 3, builtin_pow);

// round of an int to a multiple of 10 ** -ndigits (ndigits < 0), half to
// even. A multiple larger than twice |x| rounds every x to 0, so huge
// ndigits never build a huge power.
static ox_obj_t round_int(ox_obj_t x, ox_int_t ndigits) {
    size_t x_digits = 10;  // decimal digits a small int can have
    if (!ox_obj_is_small_int(x)) {
        // 16-bit mpz digits carry fewer than 5 decimal digits each.
        x_digits = ox_checked_size_add(ox_checked_size_mul(static_cast<ox_obj_int_t *>(x)->mpz.len, 5), 1);
    }
    // -ndigits without overflow: ndigits >= OX_SMALL_INT_MIN here.
    size_t places = static_cast<size_t>(-ndigits);
    // For a small int the limit is 11, so 12 places or more give 0 at once: half of 10 ** 12 is
    // larger than any number of 10 digits.
    if (places > x_digits + 1) {
        return OX_OBJ_NEW_SMALL_INT(0);
    }
    // Traced for 25 with ndigits -1: m is 10, rem 5, r 20 and half 5, a tie. The quotient 2 is
    // even, so the result is 20. For 35 the quotient 3 is odd, and r goes up from 30 to 40.
    ox_obj_t m = ox_binary_op(OX_BINARY_OP_POWER, OX_OBJ_NEW_SMALL_INT(10), OX_OBJ_NEW_SMALL_INT(places));
    // Python's modulo is never negative for a positive m, so r is the multiple at or below x for
    // negative numbers too. For -25, rem is 5 and r is -30; the quotient -3 is odd, so the result
    // is -20.
    ox_obj_t rem = ox_binary_op(OX_BINARY_OP_MODULO, x, m);
    ox_obj_t r = ox_binary_op(OX_BINARY_OP_SUBTRACT, x, rem);
    // Exact, since m is a power of ten of at least 10 and therefore even. A remainder equal to
    // half is then a true tie.
    ox_obj_t half = ox_binary_op(OX_BINARY_OP_FLOOR_DIVIDE, m, OX_OBJ_NEW_SMALL_INT(2));
    bool up = ox_obj_is_true(ox_binary_op(OX_BINARY_OP_MORE, rem, half));
    if (!up && ox_obj_equal(rem, half)) {
        ox_obj_t q = ox_binary_op(OX_BINARY_OP_FLOOR_DIVIDE, x, m);
        up = ox_obj_is_true(ox_binary_op(OX_BINARY_OP_AND, q, OX_OBJ_NEW_SMALL_INT(1)));
    }
    return up ? ox_binary_op(OX_BINARY_OP_ADD, r, m) : r;
}

// ndigits as a machine int. A long int is beyond any digit count either
// way, so it clamps to the small-int range.
static ox_int_t round_ndigits(ox_obj_t n) {
    if (ox_obj_is_int(n) && !ox_obj_is_small_int(n)) {
        // The sign alone decides, since the caller needs just the direction and a size beyond any
        // real digit count.
        return ox_obj_int_sign(n) > 0 ? OX_SMALL_INT_MAX : OX_SMALL_INT_MIN;
    }
    return ox_obj_get_int(n);
}

static ox_obj_t builtin_round(size_t n_args, const ox_obj_t *args) {
    ox_obj_t x = args[0];
    bool have_n = n_args > 1 && args[1] != ox_const_none;
    // Without this step round(True) would hand back True itself, where an int is wanted.
    if (ox_obj_is_bool(x)) {
        x = OX_OBJ_NEW_SMALL_INT(x == ox_const_true ? 1 : 0);
    }
    if (ox_obj_is_int(x)) {
        if (!have_n) {
            return x;
        }
        ox_int_t n = round_ndigits(args[1]);
        // An int has no digits to the right of the point, so zero or more ndigits return it
        // unchanged.
        return n >= 0 ? x : round_int(x, n);
    }
    ox_float_t f = ox_obj_get_float(x);
    // This branch comes before the test for finite values, so turning an infinity or NaN into an
    // int is left to ox_obj_new_int_from_float.
    if (!have_n) {
        // In the default rounding mode nearbyintf takes ties to the even neighbour: 2.5 gives 2
        // and 3.5 gives 4.
        return ox_obj_new_int_from_float(nearbyintf(f));
    }
    // Converted before the test for infinity and NaN, so an unusable ndigits raises even for
    // those.
    ox_int_t n = round_ndigits(args[1]);
    if (!std::isfinite(f)) {
        return ox_obj_new_float(f);
    }
    // Scaling by a power of ten that leaves the float range would give inf
    // or 0 and then a NaN: far to the right nothing is rounded off, far to
    // the left everything is.
    ox_float_t mult = powf(10.0f, static_cast<ox_float_t>(n));
    // For 2.25 with ndigits 1, scaled is 22.5, which rounds to the even 22 and divides back to
    // 2.2.
    ox_float_t scaled = f * mult;
    // With ndigits 40 the power itself is already infinite as a float, and f comes back untouched.
    if (!std::isfinite(mult) || !std::isfinite(scaled)) {
        return ox_obj_new_float(f);
    }
    // With ndigits -50 the power underflows to 0. The zero returned keeps the sign of f, and the
    // division below never sees a zero divisor.
    if (mult == 0.0f) {
        return ox_obj_new_float(std::copysign(0.0f, f));
    }
    ox_float_t rounded = nearbyintf(scaled) / mult;
    // Rounding up a value close to the largest float can push the division out of range; the input
    // is returned in that case.
    if (!std::isfinite(rounded)) {
        return ox_obj_new_float(f);
    }
    return ox_obj_new_float(rounded);
}
static OX_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(builtin_round_obj, 1, 2, builtin_round);

// ---- Iteration ---------------------------------------------------------------------

static ox_obj_t builtin_all(ox_obj_t o) {
    // Room on the stack for the iterator, which is possible because it is not used after this
    // function returns.
    ox_obj_iter_buf_t iter_buf;
    ox_obj_t iterable = ox_getiter(o, &iter_buf);
    ox_obj_t item;
    while ((item = ox_iternext(iterable)) != OX_OBJ_STOP_ITERATION) {
        if (!ox_obj_is_true(item)) {
            // Stops at the first false item, so the rest of the iterator is left unread.
            return ox_const_false;
        }
    }
    // Reached for an empty iterable as well, so all of nothing is True.
    return ox_const_true;
}
static OX_DEFINE_CONST_FUN_OBJ_1(builtin_all_obj, builtin_all);

static ox_obj_t builtin_any(ox_obj_t o) {
    ox_obj_iter_buf_t iter_buf;
    ox_obj_t iterable = ox_getiter(o, &iter_buf);
    ox_obj_t item;
    while ((item = ox_iternext(iterable)) != OX_OBJ_STOP_ITERATION) {
        if (ox_obj_is_true(item)) {
            return ox_const_true;
        }
    }
    // An empty iterable ends here too, so any of nothing is False.
    return ox_const_false;
}
static OX_DEFINE_CONST_FUN_OBJ_1(builtin_any_obj, builtin_any);

// iter(callable, sentinel): calls callable until it returns the sentinel.
// Once the sentinel has come back the iterator stays exhausted.
struct callable_iter_t {
    // Must stay first: the object pointer is cast straight to this struct, and the type is read
    // through base.
    ox_obj_base_t base;
    // Set to callable_iter_next when the iterator is built. The object's type is the shared
    // polymorph one, so the step function travels in the object itself.
    ox_fun_1_t iternext;
    // Null once the sentinel has been seen, which is how the exhausted state is stored.
    ox_obj_t fun;
    ox_obj_t sentinel;
};

static ox_obj_t callable_iter_next(ox_obj_t self_in) {
    auto self = static_cast<callable_iter_t *>(OX_OBJ_TO_PTR(self_in));
    if (self->fun == OX_OBJ_NULL) {
        return OX_OBJ_STOP_ITERATION;
    }
    // If the call raises, both fields stay set, so a later next calls the function again.
    ox_obj_t value = ox_call_function_0(self->fun);
    // Compared by equality, not identity. The matching value ends the iteration and is not handed
    // out.
    if (ox_obj_equal(value, self->sentinel)) {
        // Clearing both fields marks the end and also drops the references, so the collector can
        // reclaim the function and the sentinel.
        self->fun = OX_OBJ_NULL;
        self->sentinel = OX_OBJ_NULL;
        return OX_OBJ_STOP_ITERATION;
    }
    return value;
}

static ox_obj_t builtin_iter(size_t n_args, const ox_obj_t *args) {
    if (n_args == 1) {
        // No stack buffer is passed, unlike in the loops of this module, because this iterator is
        // returned and outlives the call.
        return ox_getiter(args[0], nullptr);
    }
    if (!ox_obj_is_callable(args[0])) {
        ox_raise_TypeError(OX_ERROR_TEXT("iter(v, w): v must be callable"));
    }
    callable_iter_t *it = ox_obj_malloc(callable_iter_t, &ox_type_polymorph_iter);
    it->iternext = callable_iter_next;
    it->fun = args[0];
    it->sentinel = args[1];
    return OX_OBJ_FROM_PTR(it);
}
static OX_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(builtin_iter_obj, 1, 2, builtin_iter);

static ox_obj_t builtin_len(ox_obj_t o) { return ox_obj_len(o); }
static OX_DEFINE_CONST_FUN_OBJ_1(builtin_len_obj, builtin_len);

static ox_obj_t builtin_sum(size_t n_args, const ox_obj_t *args) {
    // The start value is also the result for an empty iterable. With the default, the first step
    // is 0 + item, so items that cannot be added to an int need a start of their own.
    ox_obj_t value = n_args > 1 ? args[1] : OX_OBJ_NEW_SMALL_INT(0);
    ox_obj_iter_buf_t iter_buf;
    ox_obj_t iterable = ox_getiter(args[0], &iter_buf);
    ox_obj_t item;
    while ((item = ox_iternext(iterable)) != OX_OBJ_STOP_ITERATION) {
        // The running value is always the left operand: sum([1, 2], 10) goes 10, 11, 13.
        value = ox_binary_op(OX_BINARY_OP_ADD, value, item);
    }
    return value;
}
static OX_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(builtin_sum_obj, 1, 2, builtin_sum);

static ox_obj_t builtin_sorted(size_t n_args, const ox_obj_t *args, ox_map_t *kwargs) {
    if (n_args > 1) {
        ox_raise_TypeError(OX_ERROR_TEXT("must use keyword argument for key function"));
    }
    // Calling the list type makes a new list from any iterable, so the caller's object is not
    // reordered.
    ox_obj_t self = ox_call_function_1(OX_OBJ_FROM_PTR(&ox_type_list), args[0]);
    // The sort works in place and takes the list as its first argument. The keywords go on to it
    // unchecked here.
    ox_obj_list_sort(1, &self, kwargs);
    return self;
}
static OX_DEFINE_CONST_FUN_OBJ_KW(builtin_sorted_obj, 1, builtin_sorted);

// max and min: op is OX_BINARY_OP_MORE for max, OX_BINARY_OP_LESS for min.
// The comparison is strict, so the first of equal items wins.
static ox_obj_t min_max(size_t n_args, const ox_obj_t *args, ox_map_t *kwargs, ox_binary_op_t op) {
    ox_map_elem_t *key_elem = ox_map_lookup(kwargs, OX_OBJ_NEW_QSTR(OX_QSTR_key), OX_MAP_LOOKUP);
    ox_map_elem_t *default_elem = ox_map_lookup(kwargs, OX_OBJ_NEW_QSTR(OX_QSTR_default), OX_MAP_LOOKUP);
    size_t n_known = (key_elem != nullptr ? 1 : 0) + (default_elem != nullptr ? 1 : 0);
    // More keywords than the known ones found means at least one is foreign. The table is then
    // scanned just to name it in the error; it may have gaps, so empty slots are skipped.
    if (kwargs->used > n_known) {
        for (size_t i = 0; i < kwargs->alloc; i++) {
            if (!ox_map_slot_is_filled(kwargs, i)) {
                continue;
            }
            qstr name = ox_obj_str_get_qstr(kwargs->table[i].key);
            if (name != OX_QSTR_key && name != OX_QSTR_default) {
                ox_raise_TypeError_varg(OX_ERROR_TEXT("unexpected keyword argument '%q'"), name);
            }
        }
    }
    ox_obj_t key_fn = key_elem == nullptr ? ox_const_none : key_elem->value;
    // The key of the best item is kept beside the item, so the key function runs once per item and
    // not again for each comparison.
    ox_obj_t best_key = OX_OBJ_NULL;
    ox_obj_t best_obj = OX_OBJ_NULL;
    auto consider = [&](ox_obj_t item) {
        ox_obj_t item_key = key_fn == ox_const_none ? item : ox_call_function_1(key_fn, item);
        // The first item is taken without a comparison. Null marks "nothing yet", which no real
        // item can be mistaken for, not even None.
        if (best_obj == OX_OBJ_NULL || ox_obj_is_true(ox_binary_op(op, item_key, best_key))) {
            best_key = item_key;
            best_obj = item;
        }
    };
    // A single positional argument is the iterable to search; two or more are themselves the
    // candidates.
    if (n_args == 1) {
        ox_obj_iter_buf_t iter_buf;
        ox_obj_t iterable = ox_getiter(args[0], &iter_buf);
        ox_obj_t item;
        while ((item = ox_iternext(iterable)) != OX_OBJ_STOP_ITERATION) {
            consider(item);
        }
        if (best_obj == OX_OBJ_NULL) {
            if (default_elem != nullptr) {
                // Returned as given, without passing through the key function.
                return default_elem->value;
            }
            ox_raise_ValueError(OX_ERROR_TEXT("arg is an empty sequence"));
        }
        return best_obj;
    }
    for (size_t i = 0; i < n_args; i++) {
        consider(args[i]);
    }
    return best_obj;
}

// The wrapper template fixes the operator at compile time, so min_max fits the usual
// three-argument keyword signature and one body serves both functions.
static OX_DEFINE_CONST_FUN_OBJ_KW(builtin_max_obj, 1, (ox_builtin_kw_with_mode<min_max, OX_BINARY_OP_MORE>));
static OX_DEFINE_CONST_FUN_OBJ_KW(builtin_min_obj, 1, (ox_builtin_kw_with_mode<min_max, OX_BINARY_OP_LESS>));

// ---- Characters --------------------------------------------------------------------

static ox_obj_t builtin_chr(ox_obj_t o) {
    // A long int is out of range whatever its value.
    ox_int_t c = ox_obj_is_small_int(o) || !ox_obj_is_int(o) ? ox_obj_get_int(o) : -1;
    // The -1 that stands for a long int fails this test together with negative numbers, so all of
    // them give the same ValueError.
    if (c < 0 || c > 0x10ffff) {
        ox_raise_ValueError(OX_ERROR_TEXT("char not in range(0x110000)"));
    }
    char buf[4];
    size_t len;
    auto u = static_cast<uint32_t>(c);
    // UTF-8 length goes by value: below 0x80 one byte, below 0x800 two, below 0x10000 three, and
    // four up to 0x10ffff. That is why buf holds four bytes.
    if (u < 0x80) {
        buf[0] = static_cast<char>(u);
        len = 1;
    } else if (u < 0x800) {
        // The lead byte carries the high bits and each following byte six more: 0xe9 becomes 0xc3
        // 0xa9.
        buf[0] = static_cast<char>(0xc0 | (u >> 6));
        buf[1] = static_cast<char>(0x80 | (u & 0x3f));
        len = 2;
    } else if (u < 0x10000) {
        // Three bytes hold 4 + 6 + 6 bits: 0x20ac becomes 0xe2 0x82 0xac.
        buf[0] = static_cast<char>(0xe0 | (u >> 12));
        buf[1] = static_cast<char>(0x80 | ((u >> 6) & 0x3f));
        buf[2] = static_cast<char>(0x80 | (u & 0x3f));
        len = 3;
    } else {
        // Four bytes hold 3 + 6 + 6 + 6 bits: 0x1f600 becomes 0xf0 0x9f 0x98 0x80.
        buf[0] = static_cast<char>(0xf0 | (u >> 18));
        buf[1] = static_cast<char>(0x80 | ((u >> 12) & 0x3f));
        buf[2] = static_cast<char>(0x80 | ((u >> 6) & 0x3f));
        buf[3] = static_cast<char>(0x80 | (u & 0x3f));
        len = 4;
    }
    // buf has no terminating NUL, so the length has to go with it.
    return ox_obj_new_str_via_qstr(buf, len);
}
static OX_DEFINE_CONST_FUN_OBJ_1(builtin_chr_obj, builtin_chr);

static ox_obj_t builtin_ord(ox_obj_t o) {
    size_t len;
    if (ox_obj_is_str(o)) {
        const byte *data = reinterpret_cast<const byte *>(ox_obj_str_get_data(o, &len));
        // From here len counts characters, not bytes. A two-byte character such as 0xe9 therefore
        // passes, and the error below reports characters for a str.
        len = utf8_charlen(data, len);
        if (len == 1) {
            return OX_OBJ_NEW_SMALL_INT(utf8_get_char(data));
        }
    } else if (ox_obj_is_exact_type(o, &ox_type_bytes) || ox_obj_get_type(o)->name == OX_QSTR_bytearray) {
        // Bytes are not decoded: a single byte gives its value, 0 to 255, and the error message
        // counts bytes.
        ox_buffer_info_t bufinfo;
        ox_get_buffer_raise(o, &bufinfo, OX_BUFFER_READ);
        len = bufinfo.len;
        if (len == 1) {
            return OX_OBJ_NEW_SMALL_INT(static_cast<const byte *>(bufinfo.buf)[0]);
        }
    } else {
        // Raises for any other type, so len has been set whenever the message below is built.
        ox_obj_str_raise_implicit_conversion(o);
    }
    ox_raise_TypeError_varg(OX_ERROR_TEXT("ord() expected a character, but string of length %d found"),
                            static_cast<int>(len));
}
static OX_DEFINE_CONST_FUN_OBJ_1(builtin_ord_obj, builtin_ord);

// ---- Objects -------------------------------------------------------------------------

static ox_obj_t builtin_callable(ox_obj_t o) { return ox_obj_new_bool(ox_obj_is_callable(o)); }
static OX_DEFINE_CONST_FUN_OBJ_1(builtin_callable_obj, builtin_callable);

static ox_obj_t builtin_id(ox_obj_t o) { return ox_obj_id(o); }
static OX_DEFINE_CONST_FUN_OBJ_1(builtin_id_obj, builtin_id);

static ox_obj_t builtin_repr(ox_obj_t o) {
    vstr_t vstr;
    ox_print_t print;
    // Ties a printer to a growing string, so the printing code used for the console also produces
    // the repr. The 16 is a starting size.
    vstr_init_print(&vstr, 16, &print);
    ox_obj_print_helper(&print, o, PRINT_REPR);
    // The string is made from the buffer that was printed into, so vstr must not be used
    // afterwards.
    return ox_obj_new_str_from_vstr(&vstr);
}
static OX_DEFINE_CONST_FUN_OBJ_1(builtin_repr_obj, builtin_repr);

static ox_obj_t builtin_getattr(size_t n_args, const ox_obj_t *args) {
    qstr attr = ox_obj_str_get_qstr(args[1]);
    // Without a default the plain load is used, and a missing attribute raises from there.
    if (n_args == 2) {
        return ox_load_attr(args[0], attr);
    }
    ox_obj_t dest[2];
    // The protected load reports a missing attribute by a null dest[0] in place of raising, which
    // makes room for the default.
    ox_load_method_protected(args[0], attr, dest, false);
    if (dest[0] == OX_OBJ_NULL) {
        return args[2];
    }
    // A method arrives as a pair, function and self. The caller gets one object, so the two are
    // joined in a bound method.
    if (dest[1] != OX_OBJ_NULL) {
        return ox_obj_new_bound_meth(dest[0], dest[1]);  // a method found on the type
    }
    return dest[0];
}
static OX_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(builtin_getattr_obj, 2, 3, builtin_getattr);

static ox_obj_t builtin_setattr(ox_obj_t base, ox_obj_t attr, ox_obj_t value) {
    ox_store_attr(base, ox_obj_str_get_qstr(attr), value);
    return ox_const_none;
}
static OX_DEFINE_CONST_FUN_OBJ_3(builtin_setattr_obj, builtin_setattr);

static ox_obj_t builtin_delattr(ox_obj_t base, ox_obj_t attr) {
    // A null value asks the attribute store to delete, so deleting follows the same path as
    // setattr.
    ox_store_attr(base, ox_obj_str_get_qstr(attr), OX_OBJ_NULL);
    return ox_const_none;
}
static OX_DEFINE_CONST_FUN_OBJ_2(builtin_delattr_obj, builtin_delattr);

static ox_obj_t builtin_hasattr(ox_obj_t base, ox_obj_t attr) {
    ox_obj_t dest[2];
    // The test really loads the attribute, so code that computes it on access runs here too.
    ox_load_method_protected(base, ox_obj_str_get_qstr(attr), dest, false);
    return ox_obj_new_bool(dest[0] != OX_OBJ_NULL);
}
static OX_DEFINE_CONST_FUN_OBJ_2(builtin_hasattr_obj, builtin_hasattr);

// This is the live dictionary of the running code, not a copy: changes made through it take
// effect.
static ox_obj_t builtin_globals() { return OX_OBJ_FROM_PTR(OX_STATE_THREAD(dict_globals)); }
static OX_DEFINE_CONST_FUN_OBJ_0(builtin_globals_obj, builtin_globals);

static ox_obj_t builtin_locals() { return OX_OBJ_FROM_PTR(OX_STATE_THREAD(dict_locals)); }
static OX_DEFINE_CONST_FUN_OBJ_0(builtin_locals_obj, builtin_locals);

static ox_obj_t builtin_dir(size_t n_args, const ox_obj_t *args) {
    ox_obj_t list = ox_obj_new_list(0, nullptr);
    // Without an argument, the names come from the current local scope, in the order of the map's
    // slots and not sorted.
    if (n_args == 0) {
        ox_map_t *map = &OX_STATE_THREAD(dict_locals)->map;
        for (size_t i = 0; i < map->alloc; i++) {
            if (ox_map_slot_is_filled(map, i)) {
                ox_obj_list_append(list, map->table[i].key);
            }
        }
        return list;
    }
    ox_obj_t dest[2];
    ox_load_method_maybe(args[0], OX_QSTR___dir__, dest);
    if (dest[0] != OX_OBJ_NULL) {
        // Whatever __dir__ returns is passed on as it is, with no sorting or type check.
        return ox_call_method_n_kw(0, 0, dest);
    }
    // Every interned name that loads as an attribute. The count is taken
    // first: names interned while attributes load are not tried, so an
    // object that interns a name per lookup cannot keep this going.
    const qstr_pool_t *pool = OX_STATE_VM(last_pool);
    // Pools are chained, so the count of all interned names is those in earlier pools plus those
    // in the last one.
    size_t n_qstr = pool->total_prev_len + pool->len;
    for (size_t i = 2; i < n_qstr; i++) {
        // Each name costs a real attribute load, so the time grows with the number of interned
        // names rather than with the size of the object. Results come in order of interning id.
        ox_load_method_protected(args[0], i, dest, false);
        if (dest[0] != OX_OBJ_NULL) {
            ox_obj_list_append(list, OX_OBJ_NEW_QSTR(i));
        }
    }
    return list;
}
static OX_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(builtin_dir_obj, 0, 1, builtin_dir);

// ---- Console input and output -------------------------------------------------------

// The text of a sep or end argument: None gives the default.
static const char *print_text_arg(ox_obj_t arg, const char *dflt, size_t *len, qstr name) {
    // An argument left out and an explicit None are treated alike. The length is returned
    // separately, so a separator may contain NUL characters.
    if (arg == OX_OBJ_NULL || arg == ox_const_none) {
        *len = strlen(dflt);
        return dflt;
    }
    if (!ox_obj_is_str(arg)) {
        ox_raise_TypeError_varg(OX_ERROR_TEXT("%q must be None or a string"), name);
    }
    // Points into the string object itself, so the text is valid only while that object is alive.
    return ox_obj_str_get_data(arg, len);
}

static ox_obj_t builtin_print(size_t n_args, const ox_obj_t *pos_args, ox_map_t *kwargs) {
    // These indices pick entries from args, so their order must match the rows of allowed_args.
    enum { ARG_sep, ARG_end, ARG_file, ARG_flush };
    static const ox_arg_t allowed_args[] = {
        {OX_QSTR_sep, OX_ARG_KW_ONLY | OX_ARG_OBJ, {.u_rom_obj = OX_ROM_NONE}},
        {OX_QSTR_end, OX_ARG_KW_ONLY | OX_ARG_OBJ, {.u_rom_obj = OX_ROM_NONE}},
        {OX_QSTR_file, OX_ARG_KW_ONLY | OX_ARG_OBJ, {.u_rom_obj = OX_ROM_NONE}},
        {OX_QSTR_flush, OX_ARG_KW_ONLY | OX_ARG_BOOL, {.u_bool = false}},
    };
    // Positional arguments are what is printed; only the keywords are parsed.
    ox_arg_val_t args[OX_ARRAY_SIZE(allowed_args)];
    ox_arg_parse_all(0, nullptr, kwargs, OX_ARRAY_SIZE(allowed_args), allowed_args, args);
    size_t sep_len, end_len;
    const char *sep = print_text_arg(args[ARG_sep].u_obj, " ", &sep_len, OX_QSTR_sep);
    const char *end = print_text_arg(args[ARG_end].u_obj, "\n", &end_len, OX_QSTR_end);
    ox_obj_t file = args[ARG_file].u_obj == ox_const_none ? ox_sys_stdout : args[ARG_file].u_obj;
    // Checked before any output, so a file that cannot be written to raises with nothing printed.
    ox_get_stream_raise(file, OX_STREAM_OP_WRITE);
    ox_print_t print = ox_stream_printer(file);
    // print(1, 2, sep="-") writes "1", "-", "2" and then the end text. With no arguments the loop
    // is skipped and the end text alone is written.
    for (size_t i = 0; i < n_args; i++) {
        if (i > 0) {
            ox_print_strn(&print, sep, sep_len, 0, 0, 0);
        }
        ox_obj_print_helper(&print, pos_args[i], PRINT_STR);
    }
    ox_print_strn(&print, end, end_len, 0, 0, 0);
    // Comes after the end text, so the whole line is covered by the flush.
    if (args[ARG_flush].u_bool) {
        ox_stream_flush(file);
    }
    return ox_const_none;
}
static OX_DEFINE_CONST_FUN_OBJ_KW(builtin_print_obj, 0, builtin_print);

// Null until a line editor is set; builtin_input then falls back to plain_readline.
static ox_readline_fun_t input_readline;

// Passing null goes back to the plain reader.
void ox_builtin_input_set_readline(ox_readline_fun_t readline) { input_readline = readline; }

// Set when a line ended in CR: a LF right after it belongs to the same
// line end, not to an empty next line.
static bool plain_readline_after_cr;

// Without a line editor: console bytes up to a line end (LF, CR or CR LF);
// the end of input counts as Ctrl-D.
static int plain_readline(vstr_t *line, const char *) {
    const ox_console_hooks_t *hooks = ox_console_hooks();
    for (;;) {
        int c = hooks->rx_chr();
        // The flag is read and cleared at once, so it affects just the character that follows the
        // CR. Being static, it carries over from one input call to the next.
        bool after_cr = plain_readline_after_cr;
        plain_readline_after_cr = false;
        // Returned even when part of a line has been read. builtin_input then keeps that text and
        // raises EOFError only if the line is empty.
        if (c < 0) {
            return OX_CHAR_CTRL_D;
        }
        // For "ab\r\n" the CR ends the first call with "ab", and the next call drops the LF.
        // Without this, that second call would return an empty line.
        if (c == '\n' && after_cr && line->len == 0) {
            continue;
        }
        if (c == '\n' || c == '\r') {
            plain_readline_after_cr = c == '\r';
            return 0;
        }
        if (c == OX_CHAR_CTRL_C) {
            return OX_CHAR_CTRL_C;
        }
        // Ends the input only on an empty line. After other characters it falls through and is
        // stored like any byte.
        if (c == OX_CHAR_CTRL_D && line->len == 0) {
            return OX_CHAR_CTRL_D;
        }
        vstr_add_byte(line, static_cast<byte>(c));
    }
}

static ox_obj_t builtin_input(size_t n_args, const ox_obj_t *args) {
    if (n_args == 1) {
        // The prompt is written here, which is why the reader below is given an empty one.
        ox_obj_print_helper(&ox_sys_stdout_print, args[0], PRINT_STR);
    }
    vstr_t line;
    vstr_init(&line, 16);
    int ret = (input_readline != nullptr ? input_readline : plain_readline)(&line, "");
    if (ret == OX_CHAR_CTRL_C) {
        nlr_raise(ox_obj_new_exception(&ox_type_KeyboardInterrupt));
    }
    // Ctrl-D after some text is not an error: the text is returned as the line.
    if (line.len == 0 && ret == OX_CHAR_CTRL_D) {
        nlr_raise(ox_obj_new_exception(&ox_type_EOFError));
    }
    return ox_obj_new_str_from_vstr(&line);
}
static OX_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(builtin_input_obj, 0, 1, builtin_input);

// ---- The built-in namespace ---------------------------------------------------------

// In the namespace's fixed order. Names whose objects are not part of this
// build keep their place as commented lines.
static const ox_rom_map_elem_t builtins_module_globals_table[] = {
    {OX_ROM_QSTR(OX_QSTR___name__), OX_ROM_QSTR(OX_QSTR_builtins)},
    OX_MODULE_MEMBER(OX_QSTR___build_class__, ox_builtin___build_class___obj),
    OX_MODULE_MEMBER(OX_QSTR___import__, ox_builtin___import___obj),
    OX_MODULE_MEMBER(OX_QSTR___repl_print__, builtin___repl_print___obj),

    OX_MODULE_MEMBER(OX_QSTR_bool, ox_type_bool),
    OX_MODULE_MEMBER(OX_QSTR_bytes, ox_type_bytes),
    OX_MODULE_MEMBER(OX_QSTR_bytearray, ox_type_bytearray),
    OX_MODULE_MEMBER(OX_QSTR_complex, ox_type_complex),
    OX_MODULE_MEMBER(OX_QSTR_dict, ox_type_dict),
    OX_MODULE_MEMBER(OX_QSTR_enumerate, ox_type_enumerate),
    OX_MODULE_MEMBER(OX_QSTR_filter, ox_type_filter),
    OX_MODULE_MEMBER(OX_QSTR_float, ox_type_float),
    OX_MODULE_MEMBER(OX_QSTR_frozenset, ox_type_frozenset),
    OX_MODULE_MEMBER(OX_QSTR_int, ox_type_int),
    OX_MODULE_MEMBER(OX_QSTR_list, ox_type_list),
    OX_MODULE_MEMBER(OX_QSTR_map, ox_type_map),
    OX_MODULE_MEMBER(OX_QSTR_memoryview, ox_type_memoryview),
    OX_MODULE_MEMBER(OX_QSTR_object, ox_type_object),
    OX_MODULE_MEMBER(OX_QSTR_property, ox_type_property),
    OX_MODULE_MEMBER(OX_QSTR_range, ox_type_range),
    OX_MODULE_MEMBER(OX_QSTR_reversed, ox_type_reversed),
    OX_MODULE_MEMBER(OX_QSTR_set, ox_type_set),
    OX_MODULE_MEMBER(OX_QSTR_slice, ox_type_slice),
    OX_MODULE_MEMBER(OX_QSTR_str, ox_type_str),
    OX_MODULE_MEMBER(OX_QSTR_super, ox_type_super),
    OX_MODULE_MEMBER(OX_QSTR_tuple, ox_type_tuple),
    OX_MODULE_MEMBER(OX_QSTR_type, ox_type_type),
    OX_MODULE_MEMBER(OX_QSTR_zip, ox_type_zip),
    OX_MODULE_MEMBER(OX_QSTR_classmethod, ox_type_classmethod),
    OX_MODULE_MEMBER(OX_QSTR_staticmethod, ox_type_staticmethod),

    OX_MODULE_MEMBER(OX_QSTR_Ellipsis, ox_const_ellipsis_obj),
    OX_MODULE_MEMBER(OX_QSTR_NotImplemented, ox_const_notimplemented_obj),

    OX_MODULE_MEMBER(OX_QSTR_abs, builtin_abs_obj),
    OX_MODULE_MEMBER(OX_QSTR_all, builtin_all_obj),
    OX_MODULE_MEMBER(OX_QSTR_any, builtin_any_obj),
    OX_MODULE_MEMBER(OX_QSTR_bin, builtin_bin_obj),
    OX_MODULE_MEMBER(OX_QSTR_callable, builtin_callable_obj),
    OX_MODULE_MEMBER(OX_QSTR_compile, ox_builtin_compile_obj),
    OX_MODULE_MEMBER(OX_QSTR_chr, builtin_chr_obj),
    OX_MODULE_MEMBER(OX_QSTR_delattr, builtin_delattr_obj),
    OX_MODULE_MEMBER(OX_QSTR_dir, builtin_dir_obj),
    OX_MODULE_MEMBER(OX_QSTR_divmod, builtin_divmod_obj),
    OX_MODULE_MEMBER(OX_QSTR_eval, ox_builtin_eval_obj),
    OX_MODULE_MEMBER(OX_QSTR_exec, ox_builtin_exec_obj),
    OX_MODULE_MEMBER(OX_QSTR_getattr, builtin_getattr_obj),
    OX_MODULE_MEMBER(OX_QSTR_setattr, builtin_setattr_obj),
    OX_MODULE_MEMBER(OX_QSTR_globals, builtin_globals_obj),
    OX_MODULE_MEMBER(OX_QSTR_hasattr, builtin_hasattr_obj),
    OX_MODULE_MEMBER(OX_QSTR_hash, builtin_hash_obj),
    OX_MODULE_MEMBER(OX_QSTR_help, ox_builtin_help_obj),
    OX_MODULE_MEMBER(OX_QSTR_hex, builtin_hex_obj),
    OX_MODULE_MEMBER(OX_QSTR_id, builtin_id_obj),
    OX_MODULE_MEMBER(OX_QSTR_input, builtin_input_obj),
    OX_MODULE_MEMBER(OX_QSTR_isinstance, ox_builtin_isinstance_obj),
    OX_MODULE_MEMBER(OX_QSTR_issubclass, ox_builtin_issubclass_obj),
    OX_MODULE_MEMBER(OX_QSTR_iter, builtin_iter_obj),
    OX_MODULE_MEMBER(OX_QSTR_len, builtin_len_obj),
    OX_MODULE_MEMBER(OX_QSTR_locals, builtin_locals_obj),
    OX_MODULE_MEMBER(OX_QSTR_max, builtin_max_obj),
    OX_MODULE_MEMBER(OX_QSTR_min, builtin_min_obj),
    OX_MODULE_MEMBER(OX_QSTR_next, ox_builtin_next_obj),
    OX_MODULE_MEMBER(OX_QSTR_oct, builtin_oct_obj),
    OX_MODULE_MEMBER(OX_QSTR_open, ox_builtin_open_obj),
    OX_MODULE_MEMBER(OX_QSTR_ord, builtin_ord_obj),
    OX_MODULE_MEMBER(OX_QSTR_pow, builtin_pow_obj),
    OX_MODULE_MEMBER(OX_QSTR_print, builtin_print_obj),
    OX_MODULE_MEMBER(OX_QSTR_repr, builtin_repr_obj),
    OX_MODULE_MEMBER(OX_QSTR_round, builtin_round_obj),
    OX_MODULE_MEMBER(OX_QSTR_sorted, builtin_sorted_obj),
    OX_MODULE_MEMBER(OX_QSTR_sum, builtin_sum_obj),

    OX_MODULE_MEMBER(OX_QSTR_BaseException, ox_type_BaseException),
    OX_MODULE_MEMBER(OX_QSTR_ArithmeticError, ox_type_ArithmeticError),
    OX_MODULE_MEMBER(OX_QSTR_AssertionError, ox_type_AssertionError),
    OX_MODULE_MEMBER(OX_QSTR_AttributeError, ox_type_AttributeError),
    OX_MODULE_MEMBER(OX_QSTR_EOFError, ox_type_EOFError),
    OX_MODULE_MEMBER(OX_QSTR_Exception, ox_type_Exception),
    OX_MODULE_MEMBER(OX_QSTR_GeneratorExit, ox_type_GeneratorExit),
    OX_MODULE_MEMBER(OX_QSTR_ImportError, ox_type_ImportError),
    OX_MODULE_MEMBER(OX_QSTR_IndentationError, ox_type_IndentationError),
    OX_MODULE_MEMBER(OX_QSTR_IndexError, ox_type_IndexError),
    OX_MODULE_MEMBER(OX_QSTR_KeyboardInterrupt, ox_type_KeyboardInterrupt),
    OX_MODULE_MEMBER(OX_QSTR_ReloadException, ox_type_ReloadException),
    OX_MODULE_MEMBER(OX_QSTR_KeyError, ox_type_KeyError),
    OX_MODULE_MEMBER(OX_QSTR_LookupError, ox_type_LookupError),
    OX_MODULE_MEMBER(OX_QSTR_MemoryError, ox_type_MemoryError),
    OX_MODULE_MEMBER(OX_QSTR_NameError, ox_type_NameError),
    OX_MODULE_MEMBER(OX_QSTR_NotImplementedError, ox_type_NotImplementedError),
    OX_MODULE_MEMBER(OX_QSTR_OSError, ox_type_OSError),
    OX_MODULE_MEMBER(OX_QSTR_TimeoutError, ox_type_TimeoutError),
    OX_MODULE_MEMBER(OX_QSTR_ConnectionError, ox_type_ConnectionError),
    OX_MODULE_MEMBER(OX_QSTR_BrokenPipeError, ox_type_BrokenPipeError),
    OX_MODULE_MEMBER(OX_QSTR_OverflowError, ox_type_OverflowError),
    OX_MODULE_MEMBER(OX_QSTR_RuntimeError, ox_type_RuntimeError),
    OX_MODULE_MEMBER(OX_QSTR_StopAsyncIteration, ox_type_StopAsyncIteration),
    OX_MODULE_MEMBER(OX_QSTR_StopIteration, ox_type_StopIteration),
    OX_MODULE_MEMBER(OX_QSTR_SyntaxError, ox_type_SyntaxError),
    OX_MODULE_MEMBER(OX_QSTR_SystemExit, ox_type_SystemExit),
    OX_MODULE_MEMBER(OX_QSTR_TypeError, ox_type_TypeError),
    OX_MODULE_MEMBER(OX_QSTR_UnicodeError, ox_type_UnicodeError),
    OX_MODULE_MEMBER(OX_QSTR_ValueError, ox_type_ValueError),
    OX_MODULE_MEMBER(OX_QSTR_ZeroDivisionError, ox_type_ZeroDivisionError),
    OX_MODULE_MEMBER(OX_QSTR_Warning, ox_type_Warning),
    OX_MODULE_MEMBER(OX_QSTR_FutureWarning, ox_type_FutureWarning),

    // A second copy that lookups never reach (the first copy wins).
    OX_MODULE_MEMBER(OX_QSTR_help, ox_builtin_help_obj),
    OX_MODULE_MEMBER(OX_QSTR_input, builtin_input_obj),
    OX_MODULE_MEMBER(OX_QSTR_open, ox_builtin_open_obj),
};

// Lookups run from the top of the table, so an entry meant to replace another of the same name has
// to stand before it.
OX_DEFINE_CONST_MODULE(ox_module_builtins, builtins_module_globals_table);
