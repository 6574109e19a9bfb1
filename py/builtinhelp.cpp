// help(): the welcome text, the list of built-in modules in columns, and
// the members of an object.
#include "py/builtin.h"
#include "py/objfun.h"
#include "py/objlist.h"
#include "py/objconsole.h"
#include "py/objmodule.h"
#include "py/objstr.h"
#include "py/oxhal.h"
#include "py/oxprint.h"
#include "py/runtime.h"
#include "py/stream.h"

static const char ox_help_default_text[] =
    "Welcome to Brackwell Fernlight " OX_FERNLIGHT_VERSION "!\n"
    "\n"
    "Visit fernlight.brackwell.example to learn more about the project.\n"
    "\n"
    "To list built-in modules type `help(\"modules\")`.\n";

static void add_table_names(ox_obj_t list, const ox_map_t *table) {
    // Walks the first used entries without testing for gaps, so the table must be densely filled,
    // unlike the maps that help_print_members scans.
    for (size_t i = 0; i < table->used; i++) {
        ox_obj_list_append(list, table->table[i].key);
    }
}

// The names of all module tables, sorted, in 4 columns of 18-character fields.
static void help_print_modules() {
    const ox_print_t *print = &ox_sys_stdout_print;
    ox_obj_t list = ox_obj_new_list(0, nullptr);
    add_table_names(list, &ox_builtin_module_map);
    add_table_names(list, &ox_port_builtin_module_map);
    add_table_names(list, &ox_builtin_extensible_module_map);
    ox_obj_list_sort(1, &list, const_cast<ox_map_t *>(&ox_const_empty_dict_obj.map));
    size_t len;
    ox_obj_t *items;
    ox_obj_list_get(list, &len, &items);
    const size_t columns = 4;
    const size_t column_width = 18;
    size_t rows = (len + columns - 1) / columns;
    for (size_t r = 0; r < rows; r++) {
        size_t col = 0;
        for (size_t i = r; i < len; i += rows, col++) {
            size_t name_len;
            const char *name = ox_obj_str_get_data(items[i], &name_len);
            ox_print_strn(print, name, name_len, 0, 0, 0);
            if (i + rows < len) {
                // Pad to the next multiple of the column width, at least one space.
                size_t pad = column_width - name_len % column_width;
                ox_print_strn(print, "", 0, 0, ' ', static_cast<int>(pad));
            }
        }
        ox_print_str(print, "\n");
    }
    ox_print_str(print, "Plus any modules on the filesystem\n");
}

static void help_print_members(const ox_map_t *map) {
    const ox_print_t *print = &ox_sys_stdout_print;
    // Scans the whole allocation, since a hash map can have empty slots between its entries.
    for (size_t i = 0; i < map->alloc; i++) {
        if (ox_map_slot_is_filled(map, i)) {
            ox_print_str(print, "  ");
            ox_obj_print_helper(print, map->table[i].key, PRINT_STR);
            ox_print_str(print, " -- ");
            ox_obj_print_helper(print, map->table[i].value, PRINT_STR);
            ox_print_str(print, "\n");
        }
    }
}

static void help_print_obj(ox_obj_t obj) {
    const ox_print_t *print = &ox_sys_stdout_print;
    const ox_obj_type_t *type = ox_obj_get_type(obj);
    ox_print_str(print, "object ");
    ox_obj_print_helper(print, obj, PRINT_STR);
    ox_printf(print, " is of type %q\n", static_cast<qstr>(type->name));
    const ox_obj_type_t *members_of = type;
    if (type == &ox_type_module) {
        // A module's members are its own globals, not what the module type defines.
        help_print_members(&ox_obj_module_get_globals(obj)->map);
        return;
    }
    if (type == &ox_type_type) {
        // For a type, list what that type defines rather than the members of its metatype.
        members_of = static_cast<const ox_obj_type_t *>(OX_OBJ_TO_PTR(obj));
    }
    // Looks at this one type only, so inherited members are not listed, and a type without the
    // slot gets just the heading line.
    if (OX_OBJ_TYPE_HAS_SLOT(members_of, locals_dict)) {
        auto locals = static_cast<const ox_obj_dict_t *>(OX_OBJ_TYPE_GET_SLOT_RAW(members_of, locals_dict));
        help_print_members(&locals->map);
    }
}

// Only the exact string "modules" selects the table; other strings are described as ordinary str
// objects.
static ox_obj_t builtin_help(size_t n_args, const ox_obj_t *args) {
    if (n_args == 0) {
        ox_print_str(&ox_sys_stdout_print, ox_help_default_text);
    } else if (ox_obj_is_str(args[0]) && ox_obj_str_get_qstr(args[0]) == OX_QSTR_modules) {
        help_print_modules();
    } else {
        help_print_obj(args[0]);
    }
    return ox_const_none;
}
OX_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(ox_builtin_help_obj, 0, 1, builtin_help);
