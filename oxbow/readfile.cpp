// Reading a whole host file, for the host tools (oxbow, oxb-cross).
#include "oxbow/readfile.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>

bool oxbow_read_file(const char *path, std::string *out, int *err) {
    FILE *f = fopen(path, "rb");
    if (f == nullptr) {
        *err = errno;
        return false;
    }
    struct stat st;
    // Opening a folder for reading can succeed, so it is caught here before the first fread.
    if (fstat(fileno(f), &st) == 0 && S_ISDIR(st.st_mode)) {
        fclose(f);
        *err = EISDIR;
        return false;
    }
    char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof(buf), f)) > 0) {
        out->append(buf, n);
    }
    // ferror tells a read error from end of file; bytes appended before an error stay in *out.
    bool ok = !ferror(f);
    *err = ok ? 0 : errno;
    fclose(f);
    return ok;
}
