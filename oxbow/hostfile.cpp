// The host file system as the bare VM's import path: sys.path (the
// script's folder, the user's OXBOWPATH folders, the library bundle) and
// the file table import uses (what a path names, and a reader over a file).
#include "oxbow/hostfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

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

// Import builds "entry/name.oxb" in a 96-byte buffer; a longer entry would
// name no module at all, so the bundle is refused (with a warning) when it
// leaves less room than its longest names need.
constexpr size_t kMaxBundlePath = 64;

void append_path(ox_obj_t list, const char *text, size_t len) {
    ox_obj_list_append(list, ox_obj_new_str(text, len));
}

// The folders of OXBOWPATH (colon-separated, empty parts skipped).
void append_user_folders(ox_obj_t list) {
    const char *env = getenv("OXBOWPATH");
    while (env != nullptr && *env != '\0') {
        const char *colon = strchr(env, ':');
        size_t len = colon == nullptr ? strlen(env) : static_cast<size_t>(colon - env);
        if (len > 0) {
            append_path(list, env, len);
        }
        env = colon == nullptr ? nullptr : colon + 1;
    }
}

// The library bundle: the folder "library" beside the executable, which
// the build fills with the compiled modules of library/.
void append_bundle(ox_obj_t list) {
    char exe[4096];
    ssize_t n = readlink("/proc/self/exe", exe, sizeof(exe) - 1);
    if (n <= 0) {
        return;
    }
    std::string folder(exe, static_cast<size_t>(n));
    folder.erase(folder.rfind('/') + 1);
    folder += "library";
    struct stat st;
    if (stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        return;
    }
    if (folder.size() > kMaxBundlePath) {
        fprintf(stderr, "oxbow: library folder not on sys.path: its path is longer than %zu bytes: %s\n",
                kMaxBundlePath, folder.c_str());
        return;
    }
    append_path(list, folder.data(), folder.size());
}

}  // namespace

void oxbow_hostfile_register(const char *script_path) {
    ox_port_file_register(&host_file_ops);
    ox_obj_t list = OX_STATE_VM(sys_mutable)[0];
    if (script_path != nullptr) {
        const char *slash = strrchr(script_path, '/');
        size_t len = slash == nullptr ? 0 : static_cast<size_t>(slash - script_path);
        if (slash == script_path) {
            len = 1;  // a script in the root folder
        }
        static_cast<ox_obj_list_t *>(OX_OBJ_TO_PTR(list))->items[0] = ox_obj_new_str(script_path, len);
    }  // without a script sys.path[0] stays '', the current folder
    append_user_folders(list);
    append_bundle(list);
}
