// The virtual file system: the mount table that maps path prefixes to
// file-system objects, path lookup, what import asks of the file system,
// the built-in open(), unmounting, calls into a mount's object, and the
// source reader over a file.
#pragma once

#include <cstddef>

#include "py/obj.h"
#include "py/portfile.h"
#include "py/reader.h"

// A mount: its point (for example "/" or "/sd"), the file-system object
// and the next record. The table is a list from the VM state's
// vfs_mount_table; the root mount, when there is one, is its last record.
struct ox_vfs_mount_t {
    const char *str;
    size_t len;
    ox_obj_t obj;
    ox_vfs_mount_t *next;
};

// Special results of a lookup: the virtual root above all mounts, and no
// mount for the path.
#define OX_VFS_ROOT (static_cast<ox_vfs_mount_t *>(nullptr))
#define OX_VFS_NONE (reinterpret_cast<ox_vfs_mount_t *>(uintptr_t{1}))

// What a file-system type offers the VFS directly (its protocol slot), so
// that import needs no Python call: what path names within self.
struct ox_vfs_proto_t {
    ox_import_stat_t (*import_stat)(void *self, const char *path);
};

// The mount that serves path and, in *path_out, the path within it. A path
// that starts with "/" (or any path while no mount is current) is
// absolute: it is normalised first ("//" and "." components collapse, ".."
// takes away the previous component but never leaves the root), so that
// "/./sd/x" and "//sd/x" find the "/sd" mount. A relative path goes to the
// current mount unchanged. Results: a mount, OX_VFS_ROOT for "/" itself
// (the virtual root, even where a root mount exists), or OX_VFS_NONE;
// *path_out is set in every case.
ox_vfs_mount_t *ox_vfs_lookup_path(const char *path, const char **path_out);

// The normal form of path, made absolute against dir when it is relative
// (dir null: against "/"): "/" and the components that remain once "" and
// "." are dropped and each ".." has taken away the component before it
// (never going above the root); a trailing separator stays only with
// keep_trailing_sep. '\\' separates like '/'. A new heap string
// (MemoryError when there is no room, never null).
const char *ox_vfs_normalise_path(const char *dir, const char *path, bool keep_trailing_sep);

// The text of a path argument (str or bytes); ValueError when it holds a
// zero byte, which would cut the path short.
const char *ox_vfs_path_str(ox_obj_t path);

// What path names, for import: a file, a directory or nothing.
ox_import_stat_t ox_vfs_import_stat(const char *path);

// open(file, mode): the file object of the mount that serves the path.
ox_obj_t ox_vfs_open(ox_obj_t file, ox_obj_t mode);

// Unmounts target (a mount point string, or the file-system object): the
// record leaves the table, the current mount becomes the virtual root if
// it was this one, then the object's umount() runs. OSError(EINVAL) when
// nothing is mounted there.
void ox_vfs_umount(ox_obj_t target);

// Calls method of the mount's object with n_args arguments:
// OSError(ENODEV) for OX_VFS_NONE, OSError(EPERM) for the virtual root.
ox_obj_t ox_vfs_proxy_call(ox_vfs_mount_t *vfs, qstr method, size_t n_args, const ox_obj_t *args);

// A byte reader for the lexer over the file at filename (OSError when it
// cannot be opened).
void ox_reader_new_file(ox_reader_t *reader, const char *filename);

// The file table that import reads (py/portfile.h) when the VFS serves the
// files: a program registers it once its root volume is mounted.
extern const ox_port_file_t ox_vfs_port_file;

// The built-in open() and io.open.
extern const struct ox_obj_fun_builtin_var_t ox_builtin_open_obj;
