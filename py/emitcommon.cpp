// Services the emitter shares with the compiler for one module: the
// module's qstr table (as a map from qstr to index) and its constant table,
// in which equal constants are stored once.
#include <cmath>

#include "py/emit.h"
#include "py/objcomplex.h"
#include "py/objlist.h"
#include "py/objtuple.h"

size_t ox_emit_common_use_qstr(ox_emit_common_t *emit_common, qstr qst) {
    ox_map_elem_t *elem = ox_map_lookup(&emit_common->qstr_map, OX_OBJ_NEW_QSTR(qst), OX_MAP_LOOKUP_ADD_IF_NOT_FOUND);
    if (elem->value == OX_OBJ_NULL) {
        elem->value = OX_OBJ_NEW_SMALL_INT(static_cast<ox_int_t>(emit_common->qstr_map.used) - 1);
    }
    return static_cast<size_t>(ox_obj_small_int_value(elem->value));
}

// Whether two constants may share one table entry: the same object, or the
// same type and equal, where floats (and both parts of a complex number)
// must also agree in sign, so that 0.0 and -0.0 stay apart; tuples compare
// element by element under the same rule.
static bool strictly_equal(ox_obj_t a, ox_obj_t b) {
    if (a == b) {
        return true;
    }
    const ox_obj_type_t *a_type = ox_obj_get_type(a);
    if (a_type != ox_obj_get_type(b)) {
        return false;
    }
    if (a_type == &ox_type_tuple) {
        size_t a_len;
        size_t b_len;
        ox_obj_t *a_items;
        ox_obj_t *b_items;
        ox_obj_tuple_get(a, &a_len, &a_items);
        ox_obj_tuple_get(b, &b_len, &b_items);
        if (a_len != b_len) {
            return false;
        }
        for (size_t i = 0; i < a_len; ++i) {
            if (!strictly_equal(a_items[i], b_items[i])) {
                return false;
            }
        }
        return true;
    }
    if (a_type == &ox_type_float) {
        float fa = ox_obj_float_get(a);
        float fb = ox_obj_float_get(b);
        return fa == fb && std::signbit(fa) == std::signbit(fb);
    }
    if (a_type == &ox_type_complex) {
        ox_float_t ar;
        ox_float_t ai;
        ox_float_t br;
        ox_float_t bi;
        ox_obj_complex_get(a, &ar, &ai);
        ox_obj_complex_get(b, &br, &bi);
        return ar == br && ai == bi && std::signbit(ar) == std::signbit(br) && std::signbit(ai) == std::signbit(bi);
    }
    return ox_obj_equal(a, b);
}

size_t ox_emit_common_use_const_obj(ox_emit_common_t *emit_common, ox_obj_t const_obj) {
    size_t len;
    ox_obj_t *items;
    ox_obj_list_get(emit_common->const_obj_list, &len, &items);
    for (size_t i = 0; i < len; ++i) {
        if (strictly_equal(items[i], const_obj)) {
            return i;
        }
    }
    ox_obj_list_append(emit_common->const_obj_list, const_obj);
    return len;
}
