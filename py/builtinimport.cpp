// The import machinery: __import__, relative names, sys.modules, the
// built-in module tables, the search of sys.path for packages, source (.py)
// and compiled (.oxb) files through the port's file table, and loading.
#include <cstring>

#include "py/builtin.h"
#include "py/emitglue.h"
#include "py/gc.h"
#include "py/lexer.h"
#include "py/objfun.h"
#include "py/objlist.h"
#include "py/objmodule.h"
#include "py/objstr.h"
#include "py/persistentcode.h"
#include "py/portfile.h"
#include "py/pystack.h"
#include "py/runtime.h"

// Candidate paths are built in a buffer of this size; a longer one names
// no file.
#define OXBOW_ALLOC_PATH_MAX (96)

static const ox_port_file_t *port_file_ops;

void ox_port_file_register(const ox_port_file_t *file_ops) { port_file_ops = file_ops; }
const ox_port_file_t *ox_port_file_get() { return port_file_ops; }

// ---- Paths ---------------------------------------------------------------------------

struct import_path_t {
    char buf[OXBOW_ALLOC_PATH_MAX];
    size_t len;
};

// Appends len bytes; false (path unchanged) when they do not fit with the
// terminating zero.
static bool path_append(import_path_t *path, const char *str, size_t len) {
    if (len >= sizeof(path->buf) - path->len) {
        return false;
    }
    memcpy(path->buf + path->len, str, len);
    path->len += len;
    path->buf[path->len] = '\0';
    return true;
}

static ox_import_stat_t stat_path(const char *path) {
    if (port_file_ops == nullptr) {
        return OX_IMPORT_STAT_NO_EXIST;
    }
    return port_file_ops->stat(path);
}

// Whether path with the suffix appended names a file; on success the path
// keeps the suffix.
static bool stat_file_with(import_path_t *path, const char *suffix) {
    size_t old_len = path->len;
    if (path_append(path, suffix, strlen(suffix)) && stat_path(path->buf) == OX_IMPORT_STAT_FILE) {
        return true;
    }
    path->len = old_len;
    path->buf[old_len] = '\0';
    return false;
}

// path.py, else path.oxb.
static bool stat_module_file(import_path_t *path) {
    return stat_file_with(path, ".py") || stat_file_with(path, ".oxb");
}

// What the candidate path names: a package with an __init__ wins over a
// module file, a module file over a bare directory, and source over
// compiled code. For a file the path ends in its suffix.
static ox_import_stat_t stat_dir_or_file(import_path_t *path) {
    if (stat_path(path->buf) == OX_IMPORT_STAT_DIR) {
        import_path_t init = *path;
        if (stat_file_with(&init, "/__init__.py") || stat_file_with(&init, "/__init__.oxb")) {
            return OX_IMPORT_STAT_DIR;
        }
        if (stat_module_file(path)) {
            return OX_IMPORT_STAT_FILE;
        }
        return OX_IMPORT_STAT_DIR;  // a namespace package
    }
    return stat_module_file(path) ? OX_IMPORT_STAT_FILE : OX_IMPORT_STAT_NO_EXIST;
}

// ---- Loading ----------------------------------------------------------------------------

// Runs the top-level function of a compiled file with the module's dict as
// the current globals and locals.
static void run_module_fun(ox_obj_t module_fun, ox_obj_dict_t *globals) {
    nlr_jump_callback_node_globals_locals_t node;
    ox_globals_locals_push(&node, globals, globals);
    ox_call_function_0(module_fun);
    ox_globals_locals_pop();
}

// Loads the file at path into module. Everything that may raise before the
// reader has an owner happens before the file is opened.
static void do_load(ox_obj_t module, const import_path_t *path) {
    ox_obj_dict_t *globals = ox_obj_module_get_globals(module);
    qstr file_name = qstr_from_strn(path->buf, path->len);
    ox_reader_t reader;
    if (path->len >= 3 && path->buf[path->len - 3] == 'o') {
        // A compiled file: its tables go into a module context of its own
        // that shares the module's dict.
        auto context = static_cast<ox_module_context_t *>(m_malloc0(sizeof(ox_module_context_t)));
        context->module.base.type = &ox_type_module;
        context->module.globals = globals;
        ox_compiled_module_t cm;
        cm.context = context;
        cm.rc = nullptr;
        port_file_ops->open_reader(path->buf, &reader);
        ox_raw_code_load(&reader, &cm);  // closes the reader
        ox_obj_dict_store(OX_OBJ_FROM_PTR(globals), OX_OBJ_NEW_QSTR(OX_QSTR___file__), OX_OBJ_NEW_QSTR(file_name));
        run_module_fun(ox_make_function_from_proto_fun(cm.rc, context, nullptr), globals);
        return;
    }
    ox_obj_dict_store(OX_OBJ_FROM_PTR(globals), OX_OBJ_NEW_QSTR(OX_QSTR___file__), OX_OBJ_NEW_QSTR(file_name));
    port_file_ops->open_reader(path->buf, &reader);
    ox_lexer_t *lex = ox_lexer_new(file_name, reader);  // owns the reader from here
    ox_parse_compile_execute(lex, OX_PARSE_FILE_INPUT, globals, globals);
}

static void unregister_module(void *ctx) {
    auto node = static_cast<nlr_jump_callback_node_unregister_module_t *>(ctx);
    ox_map_lookup(&OX_STATE_VM(ox_loaded_modules_dict).map, OX_OBJ_NEW_QSTR(node->name),
                  OX_MAP_LOOKUP_REMOVE_IF_FOUND);
}

// Creates the module full_name (registered in sys.modules at once) from
// what the candidate path names, and stores it as attribute comp of outer.
static ox_obj_t load_found(qstr full_name, ox_import_stat_t stat, import_path_t *path, ox_obj_t outer, qstr comp) {
    ox_obj_t module = ox_obj_new_module(full_name);
    // A module whose body raises must not stay behind half-loaded.
    nlr_jump_callback_node_unregister_module_t node;
    node.name = full_name;
    nlr_push_jump_callback(&node.callback, unregister_module);
    if (stat == OX_IMPORT_STAT_DIR) {
        ox_obj_dict_store(OX_OBJ_FROM_PTR(ox_obj_module_get_globals(module)), OX_OBJ_NEW_QSTR(OX_QSTR___path__),
                          ox_obj_new_str(path->buf, path->len));
        import_path_t init = *path;
        if (stat_file_with(&init, "/__init__.py") || stat_file_with(&init, "/__init__.oxb")) {
            do_load(module, &init);
        }
    } else {
        do_load(module, path);
    }
    // Compiling leaves garbage behind: return it to the heap now.
    gc_collect();
    if (outer != OX_OBJ_NULL && !ox_obj_module_is_builtin(outer)) {
        ox_obj_dict_store(OX_OBJ_FROM_PTR(ox_obj_module_get_globals(outer)), OX_OBJ_NEW_QSTR(comp), module);
    }
    nlr_pop_jump_callback(false);
    return module;
}

// ---- __import__ --------------------------------------------------------------------------

OX_NORETURN static void raise_no_module(qstr full_name) {
    ox_raise_msg_varg(&ox_type_ImportError, OX_ERROR_TEXT("no module named '%q'"), full_name);
}

// The absolute name of a relative import of name (len bytes) at level > 0.
static qstr resolve_relative(const char *name, size_t len, ox_int_t level, ox_obj_t globals_arg) {
    ox_obj_t globals = OX_OBJ_FROM_PTR(OX_STATE_THREAD(dict_globals));
    if (globals_arg != ox_const_none) {
        if (!ox_obj_is_dict_or_ordereddict(globals_arg)) {
            ox_raise_TypeError(nullptr);
        }
        globals = globals_arg;
    }
    ox_map_t *map = ox_obj_dict_get_map(globals);
    ox_map_elem_t *this_name = ox_map_lookup(map, OX_OBJ_NEW_QSTR(OX_QSTR___name__), OX_MAP_LOOKUP);
    if (this_name == nullptr || !ox_obj_is_str(this_name->value)) {
        // Code that runs under no module name has no package either.
        ox_raise_msg(&ox_type_ImportError, OX_ERROR_TEXT("can't perform relative import"));
    }
    size_t prefix_len;
    const char *prefix = ox_obj_str_get_data(this_name->value, &prefix_len);
    // A package's own name is the first level.
    if (ox_map_lookup(map, OX_OBJ_NEW_QSTR(OX_QSTR___path__), OX_MAP_LOOKUP) != nullptr) {
        level--;
    }
    for (; level > 0; level--) {
        while (prefix_len > 0 && prefix[prefix_len - 1] != '.') {
            prefix_len--;
        }
        if (prefix_len == 0) {
            break;
        }
        prefix_len--;  // the dot
    }
    if (prefix_len == 0) {
        ox_raise_msg(&ox_type_ImportError, OX_ERROR_TEXT("can't perform relative import"));
    }
    size_t new_len = len == 0 ? prefix_len : ox_checked_size_add(ox_checked_size_add(prefix_len, 1), len);
    auto buf = static_cast<char *>(ox_pystack_alloc(new_len));
    memcpy(buf, prefix, prefix_len);
    if (len > 0) {
        buf[prefix_len] = '.';
        memcpy(buf + prefix_len + 1, name, len);
    }
    qstr full = qstr_from_strn(buf, new_len);
    ox_pystack_free(buf);
    return full;
}

// The first component: a non-extensible built-in, else a file or package on
// sys.path, else an extensible built-in.
static ox_obj_t import_top(qstr full_name, size_t n_path, ox_obj_t *path_items) {
    ox_obj_t module = ox_module_get_builtin(full_name, false);
    if (module != OX_OBJ_NULL) {
        return module;
    }
    size_t comp_len;
    const char *comp = reinterpret_cast<const char *>(qstr_data(full_name, &comp_len));
    for (size_t i = 0; i < n_path; i++) {
        size_t entry_len;
        const char *entry = ox_obj_str_get_data(path_items[i], &entry_len);
        import_path_t path;
        path.len = 0;
        path.buf[0] = '\0';
        if (!path_append(&path, entry, entry_len) || (entry_len > 0 && !path_append(&path, "/", 1)) ||
            !path_append(&path, comp, comp_len) || strlen(path.buf) != path.len) {
            continue;  // too long for a path, or an entry holding a zero byte
        }
        ox_import_stat_t stat = stat_dir_or_file(&path);
        if (stat != OX_IMPORT_STAT_NO_EXIST) {
            return load_found(full_name, stat, &path, OX_OBJ_NULL, full_name);
        }
    }
    module = ox_module_get_builtin(full_name, true);
    if (module == OX_OBJ_NULL) {
        raise_no_module(full_name);
    }
    return module;
}

// A later component: a built-in sub-module of a built-in outer module, or
// a file or package in the outer package's folder.
static ox_obj_t import_sub(qstr full_name, qstr comp, ox_obj_t outer) {
    ox_map_t *outer_map = &ox_obj_module_get_globals(outer)->map;
    if (outer_map->is_fixed) {
        ox_map_elem_t *elem = ox_map_lookup(outer_map, OX_OBJ_NEW_QSTR(comp), OX_MAP_LOOKUP);
        if (elem != nullptr && ox_obj_is_exact_type(elem->value, &ox_type_module)) {
            return elem->value;
        }
    }
    ox_map_elem_t *pkg_path = ox_map_lookup(outer_map, OX_OBJ_NEW_QSTR(OX_QSTR___path__), OX_MAP_LOOKUP);
    if (pkg_path == nullptr || !ox_obj_is_str(pkg_path->value)) {
        raise_no_module(full_name);
    }
    size_t dir_len, comp_len;
    const char *dir = ox_obj_str_get_data(pkg_path->value, &dir_len);
    const char *comp_str = reinterpret_cast<const char *>(qstr_data(comp, &comp_len));
    import_path_t path;
    path.len = 0;
    path.buf[0] = '\0';
    ox_import_stat_t stat = OX_IMPORT_STAT_NO_EXIST;
    if (path_append(&path, dir, dir_len) && path_append(&path, "/", 1) && path_append(&path, comp_str, comp_len) &&
        strlen(path.buf) == path.len) {
        stat = stat_dir_or_file(&path);
    }
    if (stat == OX_IMPORT_STAT_NO_EXIST) {
        raise_no_module(full_name);
    }
    return load_found(full_name, stat, &path, outer, comp);
}

ox_obj_t ox_builtin___import___default(size_t n_args, const ox_obj_t *args) {
    ox_obj_t fromlist = n_args > 3 ? args[3] : ox_const_none;
    ox_int_t level = n_args > 4 ? ox_obj_get_int(args[4]) : 0;
    if (level < 0) {
        ox_raise_ValueError(nullptr);
    }
    if (!ox_obj_is_str(args[0])) {
        ox_obj_str_raise_implicit_conversion(args[0]);
    }
    size_t name_len;
    const char *name = ox_obj_str_get_data(args[0], &name_len);
    qstr full_name;
    if (level > 0) {
        full_name = resolve_relative(name, name_len, level, n_args > 1 ? args[1] : ox_const_none);
        name = reinterpret_cast<const char *>(qstr_data(full_name, &name_len));
    } else {
        if (name_len == 0) {
            ox_raise_ValueError(nullptr);
        }
        full_name = qstr_from_strn(name, name_len);
    }

    // Every component must be a plain name: an empty one ("a..b") or one
    // holding a path separator or a zero byte would name some other file
    // or folder than the module asked for.
    for (size_t i = 0, start = 0; i <= name_len; i++) {
        if (i == name_len || name[i] == '.') {
            if (i == start) {
                raise_no_module(full_name);
            }
            start = i + 1;
        } else if (name[i] == '/' || name[i] == '\\' || name[i] == '\0') {
            raise_no_module(full_name);
        }
    }

    size_t n_path;
    ox_obj_t *path_items;
    ox_obj_get_array(OX_STATE_VM(sys_mutable)[0], &n_path, &path_items);
    ox_map_t *loaded = &OX_STATE_VM(ox_loaded_modules_dict).map;

    ox_obj_t top_module = OX_OBJ_NULL;
    ox_obj_t outer = OX_OBJ_NULL;
    size_t start = 0;
    while (start < name_len) {
        size_t end = start;
        while (end < name_len && name[end] != '.') {
            end++;
        }
        qstr prefix = end == name_len ? full_name : qstr_from_strn(name, end);
        ox_obj_t module = OX_OBJ_NULL;
        // An empty sys.path forces built-ins and ignores loaded modules.
        if (n_path > 0) {
            ox_map_elem_t *elem = ox_map_lookup(loaded, OX_OBJ_NEW_QSTR(prefix), OX_MAP_LOOKUP);
            if (elem != nullptr) {
                module = elem->value;
            }
        }
        if (module == OX_OBJ_NULL) {
            if (outer == OX_OBJ_NULL) {
                module = import_top(prefix, n_path, path_items);
            } else {
                module = import_sub(prefix, qstr_from_strn(name + start, end - start), outer);
            }
            // The path list may have changed while a module body ran.
            ox_obj_get_array(OX_STATE_VM(sys_mutable)[0], &n_path, &path_items);
        }
        if (!ox_obj_is_exact_type(module, &ox_type_module)) {
            // sys.modules entries are whatever code stored there.
            if (end == name_len) {
                top_module = top_module == OX_OBJ_NULL ? module : top_module;
                outer = module;
                break;
            }
            raise_no_module(full_name);
        }
        if (top_module == OX_OBJ_NULL) {
            top_module = module;
        }
        outer = module;
        start = end + 1;
    }
    return fromlist == ox_const_none ? top_module : outer;
}
OX_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(ox_builtin___import___obj, 1, 5, ox_builtin___import___default);
