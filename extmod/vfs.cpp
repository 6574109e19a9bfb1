// The mount table, path lookup, import's questions, open(), unmounting and
// calls into a mount's object.
#include "extmod/vfs.h"

#include <cstring>

#include "extmod/vfs_fat.h"
#include "py/argcheck.h"
#include "py/gc.h"
#include "py/objfun.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/runtime.h"
#include "py/state.h"
#include "py/stream.h"

// ---- Paths ----------------------------------------------------------------------------

namespace {

// Resolves paths to mounts and forwards file operations to the mounted objects. A path is brought
// to a normal form when needed, matched against the linked list of mounts, and handed on as the
// remainder within the mount found. Import queries and open() both start from that lookup; FAT
// volumes are then called directly in C++, while other objects are reached by method name through
// ox_vfs_proxy_call, which also raises the errors for the two special lookup results. The mount
// list and the current mount live in the VM state, and unmounting updates both before the object's
// own umount runs.
bool is_sep(char c) { return c == '/' || c == '\\'; }

// Whether the absolute path is in the form lookups compare: no repeated or
// backward separators and no "." or ".." components.
bool is_normal(const char *path) {
    // The caller has already seen a leading "/". A single trailing separator passes, so "/sd/"
    // counts as normal, and so do names that merely begin with dots, such as "/.a" or "/..a".
    for (const char *p = path; *p != '\0'; p++) {
        if (*p == '\\') {
            return false;
        }
        if (*p == '/') {
            const char *c = p + 1;
            if (*c == '/') {
                return false;
            }
            // The tests read one character further only after the one before it matched a dot, so
            // they never go past the terminator.
            if (c[0] == '.' && (c[1] == '\0' || c[1] == '/' || c[1] == '\\' ||
                                (c[1] == '.' && (c[2] == '\0' || c[2] == '/' || c[2] == '\\')))) {
                return false;
            }
        }
    }
    return true;
}

// Appends the components of path to the normal form being built in out
// (length *n): "" and "." are dropped, ".." takes away the component before
// it, never going above the root.
void append_components(char *out, size_t *n, const char *path) {
    const char *p = path;
    while (*p != '\0') {
        while (is_sep(*p)) {
            p++;
        }
        const char *start = p;
        while (*p != '\0' && !is_sep(*p)) {
            p++;
        }
        size_t clen = static_cast<size_t>(p - start);
        // A length of zero occurs when only separators were left, as at the end of "a/"; the outer
        // loop then ends.
        if (clen == 0 || (clen == 1 && start[0] == '.')) {
            continue;
        }
        if (clen == 2 && start[0] == '.' && start[1] == '.') {
            // With out holding "/a/bc" and n at 5, the loop stops at 3, just after the separator,
            // and the step below makes it 2, leaving "/a". At the root n is 0 and stays 0, which
            // is why n is tested before out is read.
            while (*n > 0 && out[*n - 1] != '/') {
                (*n)--;
            }
            if (*n > 0) {
                (*n)--;  // the separator before the dropped component
            }
            continue;
        }
        // Writing the separator before each component makes the result absolute even when the
        // input was relative.
        out[(*n)++] = '/';
        memcpy(out + *n, start, clen);
        *n += clen;
    }
}

}  // namespace

// Builds the result in one buffer, dir first and path after it, so a ".." in path can remove
// components that came from dir. For dir "/sd/a" and path "../b/", the buffer goes from "/sd/a" to
// "/sd" to "/sd/b", and keep_trailing_sep then makes it "/sd/b/".
const char *ox_vfs_normalise_path(const char *dir, const char *path, bool keep_trailing_sep) {
    size_t dir_len = dir == nullptr ? 0 : strlen(dir);
    size_t len = strlen(path);
    // The 3 extra bytes cover a leading separator for each of the two parts and the terminator:
    // dir "a" and path "b" need 1 + 1 + 3 = 5 bytes for "/a/b". The additions are checked so that
    // the size cannot wrap.
    char *out = static_cast<char *>(m_malloc_without_collect(ox_checked_size_add(ox_checked_size_add(dir_len, len), 3)));
    size_t n = 0;
    if (dir != nullptr && !is_sep(path[0])) {
        append_components(out, &n, dir);
    }
    append_components(out, &n, path);
    // An empty result stands for the root and becomes "/". Both conditions share one write, so the
    // input "/" does not turn into "//".
    if (n == 0 || (keep_trailing_sep && len > 0 && is_sep(path[len - 1]))) {
        out[n++] = '/';
    }
    out[n] = '\0';
    return out;
}

const char *ox_vfs_path_str(ox_obj_t path) {
    size_t len;
    const char *s = ox_obj_str_get_data(path, &len);
    // The search covers exactly len bytes, so the terminator after the text does not count, but a
    // zero inside it does.
    if (memchr(s, 0, len) != nullptr) {
        ox_raise_ValueError(OX_ERROR_TEXT("embedded null character in path"));
    }
    return s;
}

ox_vfs_mount_t *ox_vfs_lookup_path(const char *path, const char **path_out) {
    if (*path != '/' && OX_STATE_VM(vfs_cur) != OX_VFS_ROOT) {
        // Relative to the current mount, which resolves it itself.
        *path_out = path;
        return OX_STATE_VM(vfs_cur);
    }
    // Outside a VM (no heap) only the supervisor looks paths up, with paths
    // of its own that need no normalising.
    if (!(*path == '/' && is_normal(path)) && gc_alloc_possible()) {
        // Paths already in normal form skip this and cost no allocation. The trailing separator is
        // kept so that the file system still sees it: "/sd/x/" reaches the mount as "/x/".
        path = ox_vfs_normalise_path(nullptr, path, true);
    }
    const char *rest = path + 1;
    if (*rest == '\0') {
        *path_out = path;
        return OX_VFS_ROOT;
    }
    for (ox_vfs_mount_t *vfs = OX_STATE_VM(vfs_mount_table); vfs != nullptr; vfs = vfs->next) {
        // This test matches anything, so a record placed after the root mount would never be
        // found; the root has to stay last in the list.
        if (vfs->len == 1) {
            *path_out = path;  // the root mount takes every path, "/" kept
            return vfs;
        }
        size_t name_len = vfs->len - 1;
        // The character after the name must end the component: for the mount "/sd", the path
        // "/sd/x" matches and yields "/x", "/sd" yields "/", and "/sdcard" does not match. It is
        // read only once strncmp has matched the whole name, so it lies within the path.
        if (strncmp(rest, vfs->str + 1, name_len) == 0 && (rest[name_len] == '/' || rest[name_len] == '\0')) {
            *path_out = rest[name_len] == '\0' ? "/" : rest + name_len;
            return vfs;
        }
    }
    *path_out = path;
    return OX_VFS_NONE;
}

// ---- What import asks ------------------------------------------------------------------

ox_import_stat_t ox_vfs_import_stat(const char *path) {
    const char *path_out;
    ox_vfs_mount_t *vfs = ox_vfs_lookup_path(path, &path_out);
    // Both special results have to be ruled out before vfs->obj is read, since neither points to a
    // record.
    if (vfs == OX_VFS_NONE || vfs == OX_VFS_ROOT) {
        return OX_IMPORT_STAT_NO_EXIST;
    }
    const ox_obj_type_t *type = ox_obj_get_type(vfs->obj);
    if (type == &ox_fat_vfs_type) {
        return fat_vfs_import_stat(OX_OBJ_TO_PTR(vfs->obj), path_out);
    }
    // Any other file system answers through its stat method.
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        ox_obj_t arg = ox_obj_new_str(path_out, strlen(path_out));
        ox_obj_t st = ox_vfs_proxy_call(vfs, OX_QSTR_stat, 1, &arg);
        nlr_pop();
        ox_obj_t *items;
        ox_obj_get_array_fixed_n(st, 10, &items);
        // The first item of the stat result decides: with bit 0x4000 set the path is a directory,
        // otherwise it counts as a file.
        return (ox_obj_get_int(items[0]) & 0x4000) ? OX_IMPORT_STAT_DIR : OX_IMPORT_STAT_FILE;
    }
    // An exception from the stat call lands here and is not passed on, so import sees the path as
    // missing and can try its next candidate.
    return OX_IMPORT_STAT_NO_EXIST;
}

// ---- open() -------------------------------------------------------------------------------

ox_obj_t ox_vfs_open(ox_obj_t file, ox_obj_t mode) {
    const char *path = ox_vfs_path_str(file);
    const char *path_out;
    ox_vfs_mount_t *vfs = ox_vfs_lookup_path(path, &path_out);
    if (vfs != OX_VFS_NONE && vfs != OX_VFS_ROOT && ox_obj_get_type(vfs->obj) == &ox_fat_vfs_type) {
        // The error names the path as the caller gave it.
        return fat_vfs_open(static_cast<fs_user_mount_t *>(OX_OBJ_TO_PTR(vfs->obj)),
                            ox_obj_new_str(path_out, strlen(path_out)), mode, file);
    }
    // The path slot may stay null for the two special results, because ox_vfs_proxy_call raises
    // for them before it reads any argument.
    ox_obj_t args[2] = {OX_OBJ_NULL, mode};
    if (vfs != OX_VFS_NONE && vfs != OX_VFS_ROOT) {
        args[0] = ox_obj_new_str(path_out, strlen(path_out));
    }
    return ox_vfs_proxy_call(vfs, OX_QSTR_open, 2, args);
}

namespace {

// Accepts what open() takes besides the path and mode when it means
// nothing else here: the text of a file is UTF-8, its line ends are kept.
void check_encoding(ox_obj_t encoding) {
    if (encoding == ox_const_none) {
        return;
    }
    size_t len;
    const char *s = ox_obj_str_get_data(encoding, &len);
    char name[8];
    size_t n = 0;
    // The bound on n keeps long names inside the 8-byte buffer; filling it gives n = 8, which
    // fails the test below.
    for (size_t i = 0; i < len && n < sizeof(name); i++) {
        char c = s[i];
        if (c != '-' && c != '_') {
            name[n++] = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        }
    }
    // "UTF-8" and "utf_8" both reduce to "utf8" and pass. The limit on len bounds the extra
    // separators: "utf---8" also reduces to "utf8" but has 7 characters and is refused.
    if (!(n == 4 && memcmp(name, "utf8", 4) == 0 && len <= 6)) {
        ox_raise_ValueError(OX_ERROR_TEXT("only UTF-8 text is supported"));
    }
}

void check_newline(ox_obj_t newline) {
    if (newline == ox_const_none) {
        return;
    }
    size_t len;
    const char *s = ox_obj_str_get_data(newline, &len);
    // The length is tested first, so s[0] is read only when there is exactly one character. "\r\n"
    // has two and is refused.
    if (!(len == 0 || (len == 1 && s[0] == '\n'))) {
        ox_raise_ValueError(OX_ERROR_TEXT("line ends are kept as they are: newline must be None, '' or '\\n'"));
    }
}

ox_obj_t builtin_open(size_t n_args, const ox_obj_t *pos_args, ox_map_t *kw_args) {
    enum { ARG_file, ARG_mode, ARG_buffering, ARG_encoding, ARG_errors, ARG_newline };
    static const ox_arg_t allowed_args[] = {
        {OX_QSTR_file, OX_ARG_OBJ | OX_ARG_REQUIRED, {.u_rom_obj = OX_ROM_NONE}},
        {OX_QSTR_mode, OX_ARG_OBJ, {.u_rom_obj = OX_ROM_QSTR(OX_QSTR_r)}},
        {OX_QSTR_buffering, OX_ARG_INT, {.u_int = -1}},
        {OX_QSTR_encoding, OX_ARG_OBJ, {.u_rom_obj = OX_ROM_NONE}},
        {OX_QSTR_errors, OX_ARG_OBJ, {.u_rom_obj = OX_ROM_NONE}},
        {OX_QSTR_newline, OX_ARG_OBJ, {.u_rom_obj = OX_ROM_NONE}},
    };
    ox_arg_val_t args[OX_ARRAY_SIZE(allowed_args)];
    ox_arg_parse_all(n_args, pos_args, kw_args, OX_ARRAY_SIZE(allowed_args), allowed_args, args);
    ox_obj_t file = args[ARG_file].u_obj;
    if (!ox_obj_is_str(file)) {
        ox_raise_TypeError_varg(OX_ERROR_TEXT("expected str, got %s"), ox_obj_get_type_str(file));
    }
    ox_arg_validate_type_string(args[ARG_mode].u_obj, OX_QSTR_mode);
    // None is the default and means the option was not given, so it must bypass the string check.
    // mode has the string "r" as its default and gets no such exception.
    if (args[ARG_encoding].u_obj != ox_const_none) {
        ox_arg_validate_type_string(args[ARG_encoding].u_obj, OX_QSTR_encoding);
    }
    if (args[ARG_newline].u_obj != ox_const_none) {
        ox_arg_validate_type_string(args[ARG_newline].u_obj, OX_QSTR_newline);
    }
    check_encoding(args[ARG_encoding].u_obj);
    check_newline(args[ARG_newline].u_obj);
    // Opening comes last so that a refused option has no effect on the file: open("f", "w",
    // encoding="latin-1") raises before the mode is acted on.
    return ox_vfs_open(file, args[ARG_mode].u_obj);
}

}  // namespace

OX_DEFINE_CONST_FUN_OBJ_KW(ox_builtin_open_obj, 1, builtin_open);

// ---- Unmounting and calls ---------------------------------------------------------------

void ox_vfs_umount(ox_obj_t target) {
    const char *name = nullptr;
    size_t name_len = 0;
    if (ox_obj_is_str(target)) {
        name = ox_obj_str_get_data(target, &name_len);
    }
    // link follows one step behind vfs and points at the pointer that leads to it, so removing the
    // first record needs no special case.
    ox_vfs_mount_t **link = &OX_STATE_VM(vfs_mount_table);
    for (ox_vfs_mount_t *vfs = *link; vfs != nullptr; link = &vfs->next, vfs = vfs->next) {
        // Mount points are compared byte for byte without normalising: "/sd/" does not match a
        // record named "/sd".
        bool match = name != nullptr ? vfs->len == name_len && memcmp(vfs->str, name, name_len) == 0
                                     : vfs->obj == target;
        if (!match) {
            continue;
        }
        *link = vfs->next;
        // Without this, relative paths would still be sent to the removed mount.
        if (OX_STATE_VM(vfs_cur) == vfs) {
            OX_STATE_VM(vfs_cur) = OX_VFS_ROOT;
        }
        // The record is already out of the list, so an exception from the object's umount leaves
        // it unmounted.
        ox_vfs_proxy_call(vfs, OX_QSTR_umount, 0, nullptr);
        return;
    }
    ox_raise_OSError(OX_EINVAL);
}

ox_obj_t ox_vfs_proxy_call(ox_vfs_mount_t *vfs, qstr method, size_t n_args, const ox_obj_t *args) {
    if (vfs == OX_VFS_NONE) {
        ox_raise_OSError(OX_ENODEV);
    }
    if (vfs == OX_VFS_ROOT) {
        ox_raise_OSError(OX_EPERM);
    }
    // The frame is laid out as method, self, then up to 4 arguments. Loading the method fills the
    // first two slots, which is why the arguments are copied from index 2.
    ox_obj_t frame[2 + 4];
    ox_assert(n_args <= 4);
    ox_load_method(vfs->obj, method, frame);
    for (size_t i = 0; i < n_args; i++) {
        frame[2 + i] = args[i];
    }
    return ox_call_method_n_kw(n_args, 0, frame);
}

// ---- The file table of import ---------------------------------------------------------------

namespace {

// Adapts the argument order: the import table passes the path first, the reader function takes it
// second.
void open_reader(const char *path, ox_reader_t *reader) { ox_reader_new_file(reader, path); }

}  // namespace

const ox_port_file_t ox_vfs_port_file = {ox_vfs_import_stat, open_reader};
