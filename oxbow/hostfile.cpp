// The host file system as the bare VM's import path: sys.path[0] and the
// file table import uses (what a path names, and a reader over a file).
#include "oxbow/hostfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "py/misc.h"
#include "py/objlist.h"
#include "py/objstr.h"
#include "py/portfile.h"
#include "py/runtime.h"
#include "py/state.h"

namespace {

ox_import_stat_t host_stat(const char *path) {
    struct stat st;
    if (stat(path[0] == '\0' ? "." : path, &st) != 0) {
        return OX_IMPORT_STAT_NO_EXIST;
    }
    if (S_ISDIR(st.st_mode)) {
        return OX_IMPORT_STAT_DIR;
    }
    return S_ISREG(st.st_mode) ? OX_IMPORT_STAT_FILE : OX_IMPORT_STAT_NO_EXIST;
}

// The whole file goes into a heap buffer that the reader frees on close.
// The buffer is allocated before the file is opened, so a MemoryError
// leaves no descriptor open.
void host_open_reader(const char *path, ox_reader_t *reader) {
    struct stat st;
    if (stat(path, &st) != 0) {
        ox_raise_OSError(errno);
    }
    if (!S_ISREG(st.st_mode)) {
        ox_raise_OSError(EISDIR);
    }
    size_t size = static_cast<size_t>(st.st_size);
    byte *buf = static_cast<byte *>(m_malloc(size == 0 ? 1 : size));
    int fd = open(path, O_RDONLY);
    size_t got = 0;
    int err = fd < 0 ? errno : 0;
    while (err == 0 && got < size) {
        ssize_t n = read(fd, buf + got, size - got);
        if (n < 0) {
            err = errno;
        } else if (n == 0) {
            break;  // the file shrank meanwhile
        } else {
            got += static_cast<size_t>(n);
        }
    }
    if (fd >= 0) {
        close(fd);
    }
    if (err != 0) {
        m_free(buf);
        ox_raise_OSError(err);
    }
    ox_reader_new_mem(reader, buf, got, size == 0 ? 1 : size);
}

const ox_port_file_t host_file_ops = {host_stat, host_open_reader};

}  // namespace

void oxbow_hostfile_register(const char *script_path) {
    ox_port_file_register(&host_file_ops);
    if (script_path == nullptr) {
        return;  // sys.path stays [''], the current folder
    }
    const char *slash = strrchr(script_path, '/');
    size_t len = slash == nullptr ? 0 : static_cast<size_t>(slash - script_path);
    if (slash == script_path) {
        len = 1;  // a script in the root folder
    }
    ox_obj_list_t *path = static_cast<ox_obj_list_t *>(OX_OBJ_TO_PTR(OX_STATE_VM(sys_mutable)[0]));
    path->items[0] = ox_obj_new_str(script_path, len);
}
