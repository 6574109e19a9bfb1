// Enumeration values of the hardware modules: constant objects that carry
// a small value and their member name, compared by identity and printed as
// module.Type.MEMBER. An enumeration type's locals dict maps each member
// name to its value object.
#pragma once

#include "py/obj.h"
#include "py/qstr.h"

struct fw_enum_obj_t {
    ox_obj_base_t base;
    int16_t value;
    int16_t name;  // a qstr
};

// The member of type whose value is value, or None.
ox_obj_t fw_enum_find(const ox_obj_type_t *type, int value);
// The value of an enumeration member.
[[nodiscard]] int fw_enum_value(ox_obj_t member);

// Prints "module.Type.MEMBER"; the enumeration types use it as their print
// slot through fw_enum_print<OX_QSTR_module>.
void fw_enum_print_helper(qstr module, const ox_print_t *print, ox_obj_t self);
template <qstr module>
void fw_enum_print(const ox_print_t *print, ox_obj_t self, ox_print_kind_t kind) {
    (void)kind;
    fw_enum_print_helper(module, print, self);
}

#define FW_ENUM_VALUE(type, member_qstr, v) {{&(type)}, (v), static_cast<int16_t>(member_qstr)}
