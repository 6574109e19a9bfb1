// Argument-count checks, keyword parsing and the argument validators of
// native functions.
#include "py/argcheck.h"

#include "py/objstr.h"
#include "py/runtime.h"

// Guards native functions against bad calls: whatever does not fit ends in a raised exception, so
// the code after a check can rely on its arguments. Counts are tested against one packed signature
// word; parsing then walks an array of parameter descriptions and fills a parallel array of values
// from positionals, then keywords, then defaults. The array form only wraps its trailing keyword
// entries in a map and calls the same parser. The validators are independent of both: each one
// hands back its input unchanged on success, so it can sit inside an expression. No state is kept
// between calls.
void ox_arg_check_num_sig(size_t n_args, size_t n_kw, uint32_t sig) {
    // Unpacks OX_OBJ_FUN_MAKE_SIG: for 0x20006 the minimum is 1, the maximum is 3 and keywords are
    // refused.
    size_t n_args_min = sig >> 17;
    size_t n_args_max = (sig >> 1) & 0xffff;
    bool takes_kw = sig & 1;
    // Tested before the counts, so a stray keyword is reported even when the number of positionals
    // is wrong too. Where keywords are allowed, their names are not looked at here; that is left
    // to the parser.
    if (n_kw > 0 && !takes_kw) {
        ox_raise_TypeError(OX_ERROR_TEXT("function doesn't take keyword arguments"));
    }
    if (n_args_min == n_args_max) {
        if (n_args != n_args_min) {
            ox_raise_TypeError_varg(OX_ERROR_TEXT("function takes %d positional arguments but %d were given"),
                                    static_cast<int>(n_args_min), static_cast<int>(n_args));
        }
    } else {
        // With limits 1 to 3, a call with 0 arguments reports 1 missing, and one with 4 reports at
        // most 3, got 4.
        if (n_args < n_args_min) {
            ox_raise_TypeError_varg(OX_ERROR_TEXT("function missing %d required positional arguments"),
                                    static_cast<int>(n_args_min - n_args));
        } else if (n_args > n_args_max) {
            ox_raise_TypeError_varg(OX_ERROR_TEXT("function expected at most %d arguments, got %d"),
                                    static_cast<int>(n_args_max), static_cast<int>(n_args));
        }
    }
}

// Entry i of allowed describes both positional slot i and out_vals[i], so the order of the table
// is part of the function's interface. kws may be null for a call without keywords. Arguments that
// were used are only counted; leftovers are detected after the loop, when out_vals is already
// filled, so its content means nothing if this raises.
void ox_arg_parse_all(size_t n_pos, const ox_obj_t *pos, ox_map_t *kws, size_t n_allowed,
                      const ox_arg_t *allowed, ox_arg_val_t *out_vals) {
    size_t pos_found = 0, kws_found = 0;
    for (size_t i = 0; i < n_allowed; i++) {
        ox_obj_t given_arg;
        if (i < n_pos) {
            // A positional has reached a keyword-only entry. This works as a limit on positionals
            // only if the keyword-only entries come after all the others in the table.
            if (allowed[i].flags & OX_ARG_KW_ONLY) {
                ox_raise_TypeError(OX_ERROR_TEXT("extra positional arguments given"));
            }
            pos_found++;
            given_arg = pos[i];
        } else {
            ox_map_elem_t *kw = kws == nullptr ? nullptr
                                               : ox_map_lookup(kws, OX_OBJ_NEW_QSTR(allowed[i].qst), OX_MAP_LOOKUP);
            if (kw == nullptr) {
                if (allowed[i].flags & OX_ARG_REQUIRED) {
                    ox_raise_TypeError_varg(OX_ERROR_TEXT("'%q' argument required"), static_cast<qstr>(allowed[i].qst));
                }
                // The default is copied as a whole union and skips the conversion below, so defval
                // must already be set in the member that belongs to the entry's kind.
                out_vals[i] = allowed[i].defval;
                continue;
            }
            kws_found++;
            given_arg = kw->value;
        }
        // The mask strips the REQUIRED and KW_ONLY bits, which would otherwise keep the cases from
        // matching.
        switch (allowed[i].flags & OX_ARG_KIND_MASK) {
            case OX_ARG_BOOL:
                out_vals[i].u_bool = ox_obj_is_true(given_arg);
                break;
            case OX_ARG_INT:
                out_vals[i].u_int = ox_obj_get_int(given_arg);
                break;
            default:
                // The default branch is for plain objects alone; an entry with no kind or an
                // unknown one is a programming error in the table.
                ox_assert((allowed[i].flags & OX_ARG_KIND_MASK) == OX_ARG_OBJ);
                out_vals[i].u_obj = given_arg;
                break;
        }
    }
    // True only when there are more positionals than table entries: the loop ended at n_allowed,
    // so the rest were not visited.
    if (pos_found < n_pos) {
        ox_raise_TypeError(OX_ERROR_TEXT("extra positional arguments given"));
    }
    if (kws != nullptr && kws_found < kws->used) {
        // Name the first keyword that matches no parameter; if each one
        // matches some parameter, some were given twice.
        for (size_t i = 0; i < kws->alloc; i++) {
            // Filled slots need not be contiguous, so the scan covers alloc slots and skips the
            // gaps.
            if (!ox_map_slot_is_filled(kws, i)) {
                continue;
            }
            ox_obj_t key = kws->table[i].key;
            bool matched = false;
            // Starts at n_pos because earlier parameters were filled by position. For a first
            // parameter a, the call f(1, a=2) therefore names 'a' as unexpected.
            for (size_t j = n_pos; j < n_allowed; j++) {
                if (ox_obj_str_equal(key, OX_OBJ_NEW_QSTR(allowed[j].qst))) {
                    matched = true;
                    break;
                }
            }
            if (!matched) {
                ox_raise_TypeError_varg(OX_ERROR_TEXT("unexpected keyword argument '%q'"), ox_obj_str_get_qstr(key));
            }
        }
        ox_raise_TypeError(OX_ERROR_TEXT("extra keyword arguments given"));
    }
}

// args holds the n_pos positionals with the n_kw keyword entries directly behind them. The map is
// a local of this call, so nothing may hold on to it after parsing.
void ox_arg_parse_all_kw_array(size_t n_pos, size_t n_kw, const ox_obj_t *args, size_t n_allowed,
                               const ox_arg_t *allowed, ox_arg_val_t *out_vals) {
    ox_map_t kw_args;
    ox_map_init_fixed_table(&kw_args, n_kw, args + n_pos);
    ox_arg_parse_all(n_pos, args, &kw_args, n_allowed, allowed, out_vals);
}

ox_int_t ox_arg_validate_int(ox_int_t i, ox_int_t required_i, qstr arg_name) {
    if (i != required_i) {
        ox_raise_ValueError_varg(OX_ERROR_TEXT("%q must be %d"), arg_name, static_cast<int>(required_i));
    }
    return i;
}

ox_int_t ox_arg_validate_int_min(ox_int_t i, ox_int_t min, qstr arg_name) {
    if (i < min) {
        ox_raise_ValueError_varg(OX_ERROR_TEXT("%q must be >= %d"), arg_name, static_cast<int>(min));
    }
    return i;
}

// Both limits are inclusive, as in the other range validators.
ox_int_t ox_arg_validate_int_range(ox_int_t i, ox_int_t min, ox_int_t max, qstr arg_name) {
    if (i < min || i > max) {
        ox_raise_ValueError_varg(OX_ERROR_TEXT("%q must be %d-%d"), arg_name, static_cast<int>(min),
                                 static_cast<int>(max));
    }
    return i;
}

size_t ox_arg_validate_length(size_t length, size_t required_length, qstr arg_name) {
    if (length != required_length) {
        ox_raise_ValueError_varg(OX_ERROR_TEXT("%q length must be %d"), arg_name, static_cast<int>(required_length));
    }
    return length;
}

size_t ox_arg_validate_length_min(size_t length, size_t min, qstr arg_name) {
    if (length < min) {
        ox_raise_ValueError_varg(OX_ERROR_TEXT("%q length must be >= %d"), arg_name, static_cast<int>(min));
    }
    return length;
}

size_t ox_arg_validate_length_max(size_t length, size_t max, qstr arg_name) {
    if (length > max) {
        ox_raise_ValueError_varg(OX_ERROR_TEXT("%q length must be <= %d"), arg_name, static_cast<int>(max));
    }
    return length;
}

size_t ox_arg_validate_length_range(size_t length, size_t min, size_t max, qstr arg_name) {
    if (length < min || length > max) {
        ox_raise_ValueError_varg(OX_ERROR_TEXT("%q length must be %d-%d"), arg_name, static_cast<int>(min),
                                 static_cast<int>(max));
    }
    return length;
}

// Unlike the integer range check it raises IndexError and leaves the limits out of the message. As
// max is inclusive, a sequence of n items needs n - 1; for an empty one, limits 0 and -1 reject
// every index.
ox_int_t ox_arg_validate_index_range(ox_int_t index, ox_int_t min, ox_int_t max, qstr arg_name) {
    if (index < min || index > max) {
        ox_raise_IndexError_varg(OX_ERROR_TEXT("%q out of range"), arg_name);
    }
    return index;
}

// The match is exact, so an instance of a subclass is refused. Passing one of the five types
// excluded below is a mistake in the calling code and trips the assertion, whatever obj is.
ox_obj_t ox_arg_validate_type(ox_obj_t obj, const ox_obj_type_t *type, qstr arg_name) {
    // Values of these types may be immediate words, which have no header.
    ox_assert(type != &ox_type_int && type != &ox_type_bool && type != &ox_type_str && type != &ox_type_NoneType &&
              type != &ox_type_float);
    if (!ox_obj_is_exact_type(obj, type)) {
        ox_raise_TypeError_varg(OX_ERROR_TEXT("%q must be of type %q, not %q"), arg_name,
                                static_cast<qstr>(type->name), static_cast<qstr>(ox_obj_get_type(obj)->name));
    }
    return obj;
}

// Strings need this separate check because ox_arg_validate_type asserts that it is not asked for
// str.
ox_obj_t ox_arg_validate_type_string(ox_obj_t obj, qstr arg_name) {
    if (!ox_obj_is_str(obj)) {
        ox_raise_TypeError_varg(OX_ERROR_TEXT("%q must be of type %q, not %q"), arg_name,
                                static_cast<qstr>(OX_QSTR_str), static_cast<qstr>(ox_obj_get_type(obj)->name));
    }
    return obj;
}

void ox_arg_error_invalid(qstr arg_name) { ox_raise_ValueError_varg(OX_ERROR_TEXT("Invalid %q"), arg_name); }

void ox_arg_error_unimpl_kw() {
    ox_raise_NotImplementedError(OX_ERROR_TEXT("keyword argument(s) not implemented - use normal args instead"));
}
