// The random module: seed, integer draws, choice and floats over the
// generator of shared-module/random.
#include "py/randgen.h"

#include "py/objfloat.h"
#include "py/objfun.h"
#include "py/objint.h"
#include "py/objmodule.h"
#include "py/runtime.h"


namespace {

// Raises ValueError without a message and does not return, so callers need no return after it.
OX_NORETURN void raise_bare_value_error() { nlr_raise(ox_obj_new_exception(&ox_type_ValueError)); }

// seed(n): n is taken as a machine word (wrapping). Without n, or with
// None, the sequence restarts from the port's random source.
ox_obj_t random_seed(size_t n_args, const ox_obj_t *args) {
    // The count is tested first because args[0] does not exist when seed() is called without
    // arguments.
    if (n_args == 0 || args[0] == ox_const_none) {
        shared_modules_random_seed_from_port();
    } else {
        shared_modules_random_seed(static_cast<ox_uint_t>(ox_obj_get_int_truncated(args[0])));
    }
    return ox_const_none;
}
OX_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(random_seed_obj, 0, 1, random_seed);

ox_obj_t random_getrandbits(ox_obj_t k_in) {
    ox_int_t k = ox_obj_get_int(k_in);
    // Both ends are allowed: 0 is answered below and 32 is the widest draw.
    if (k < 0 || k > 32) {
        raise_bare_value_error();
    }
    // Zero bits can only give 0, so this returns without calling the generator and leaves its
    // sequence where it was.
    if (k == 0) {
        return OX_OBJ_NEW_SMALL_INT(0);
    }
    // Built as unsigned because a 32-bit draw may have its top bit set, which a signed 32-bit
    // conversion would turn negative.
    return ox_obj_new_int_from_uint(shared_modules_random_getrandbits(static_cast<unsigned>(k)));
}
OX_DEFINE_CONST_FUN_OBJ_1(random_getrandbits_obj, random_getrandbits);

// randrange(stop), randrange(start, stop[, step]).
ox_obj_t random_randrange(size_t n_args, const ox_obj_t *args) {
    ox_int_t start = 0;
    ox_int_t stop;
    if (n_args == 1) {
        stop = ox_obj_get_int(args[0]);
    } else {
        start = ox_obj_get_int(args[0]);
        stop = ox_obj_get_int(args[1]);
    }
    // Without a step the range is simply stop - start values long, and an empty range such as
    // randrange(0) is refused before the subtraction.
    if (n_args < 3) {
        if (start >= stop) {
            ox_raise_ValueError(OX_ERROR_TEXT("stop not reachable from start"));
        }
        // Subtracting as unsigned avoids signed overflow when the bounds lie far apart, and
        // wrapping still gives the right distance: for start -5 and stop 5, 5 - 4294967291 wraps
        // to 10.
        uint32_t span = static_cast<uint32_t>(stop) - static_cast<uint32_t>(start);
        return ox_obj_new_int(shared_modules_random_randrange(start, 1, span));
    }
    ox_int_t step = ox_obj_get_int(args[2]);
    // Must come before the count is worked out, since that divides by step.
    if (step == 0) {
        ox_raise_ValueError_varg(OX_ERROR_TEXT("%q step cannot be zero"), static_cast<qstr>(OX_QSTR_randrange));
    }
    // The number of values in the range, truncating as machine division
    // does (in 64 bits, so that no difference can overflow).
    int64_t diff = static_cast<int64_t>(stop) - start;
    // Rounds up, so a last partial step still counts. randrange(0, 10, 3) gives (10 + 2) / 3 = 4
    // values: 0, 3, 6, 9. With a negative step both signs flip: randrange(10, 0, -3) gives (-10 -
    // 2) / -3 = 4 values: 10, 7, 4, 1.
    int64_t count = step > 0 ? (diff + step - 1) / step : (diff + step + 1) / step;
    // Also catches a step that leads away from stop, and start equal to stop: randrange(5, 5, 2)
    // gives (0 + 1) / 2 = 0.
    if (count <= 0) {
        ox_raise_ValueError(OX_ERROR_TEXT("invalid step"));
    }
    return ox_obj_new_int(shared_modules_random_randrange(start, step, static_cast<uint32_t>(count)));
}
OX_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(random_randrange_obj, 1, 3, random_randrange);

ox_obj_t random_randint(ox_obj_t a_in, ox_obj_t b_in) {
    ox_int_t a = ox_obj_get_int(a_in);
    ox_int_t b = ox_obj_get_int(b_in);
    // Equal bounds pass, so randint(3, 3) is a valid call.
    if (b < a) {
        raise_bare_value_error();
    }
    return ox_obj_new_int(shared_modules_random_randint(a, b));
}
OX_DEFINE_CONST_FUN_OBJ_2(random_randint_obj, random_randint);

// choice(seq): seq[randrange(0, len(seq))] through subscription, so any
// indexable sequence serves.
ox_obj_t random_choice(ox_obj_t seq) {
    ox_int_t len = ox_obj_get_int(ox_obj_len(seq));
    // Checked before drawing, as an empty range has no index to give.
    if (len == 0) {
        ox_raise_IndexError(OX_ERROR_TEXT("empty sequence"));
    }
    ox_obj_t index = ox_obj_new_int(shared_modules_random_randrange(0, 1, static_cast<uint32_t>(len)));
    return ox_obj_subscr(seq, index, OX_OBJ_SENTINEL);
}
OX_DEFINE_CONST_FUN_OBJ_1(random_choice_obj, random_choice);

ox_obj_t random_random() { return ox_obj_new_float(shared_modules_random_random()); }
OX_DEFINE_CONST_FUN_OBJ_0(random_random_obj, random_random);

// The bounds are converted to floats and handed on in the order given, with no check here that a
// is below b.
ox_obj_t random_uniform(ox_obj_t a, ox_obj_t b) {
    return ox_obj_new_float(shared_modules_random_uniform(ox_obj_get_float(a), ox_obj_get_float(b)));
}
OX_DEFINE_CONST_FUN_OBJ_2(random_uniform_obj, random_uniform);

}  // namespace

static const ox_rom_map_elem_t random_module_globals_table[] = {
    {OX_ROM_QSTR(OX_QSTR___name__), OX_ROM_QSTR(OX_QSTR_random)},
    OX_MODULE_MEMBER(OX_QSTR_seed, random_seed_obj),
    OX_MODULE_MEMBER(OX_QSTR_getrandbits, random_getrandbits_obj),
    OX_MODULE_MEMBER(OX_QSTR_randrange, random_randrange_obj),
    OX_MODULE_MEMBER(OX_QSTR_randint, random_randint_obj),
    OX_MODULE_MEMBER(OX_QSTR_choice, random_choice_obj),
    OX_MODULE_MEMBER(OX_QSTR_random, random_random_obj),
    OX_MODULE_MEMBER(OX_QSTR_uniform, random_uniform_obj),
};
OX_DEFINE_CONST_MODULE(ox_module_random, random_module_globals_table);
