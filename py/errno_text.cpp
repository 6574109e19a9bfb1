// The error-number table: every errno value the system raises, its name and,
// for the common ones, the descriptive text printed with OSError.
#include "py/errno_text.h"

#include "py/compressed_message.h"

namespace {

struct errno_text_t {
    // Eight bits limit the table to numbers up to 255; the largest here is 128.
    uint8_t number;
    const char *name;
    ox_rom_error_text_t text;  // null: the name is printed instead
};

// The lookup scans from the top and stops at the first match, so a second entry with the same
// number would never be reached. The ascending order is not needed by the search.
const errno_text_t errno_table[] = {
    {1, "EPERM", OX_ERROR_TEXT("Operation not permitted")},
    {2, "ENOENT", OX_ERROR_TEXT("No such file or directory")},
    {5, "EIO", OX_ERROR_TEXT("Input/output error")},
    {9, "EBADF", nullptr},
    {11, "EAGAIN", nullptr},
    {12, "ENOMEM", nullptr},
    {13, "EACCES", OX_ERROR_TEXT("Permission denied")},
    {16, "EBUSY", nullptr},
    {17, "EEXIST", OX_ERROR_TEXT("File exists")},
    {19, "ENODEV", OX_ERROR_TEXT("No such device")},
    {20, "ENOTDIR", nullptr},
    {21, "EISDIR", nullptr},
    {22, "EINVAL", OX_ERROR_TEXT("Invalid argument")},
    {24, "EMFILE", nullptr},
    {28, "ENOSPC", OX_ERROR_TEXT("No space left on device")},
    {30, "EROFS", OX_ERROR_TEXT("Read-only file system")},
    {95, "EOPNOTSUPP", nullptr},
    {104, "ECONNRESET", nullptr},
    {105, "ENOBUFS", nullptr},
    {111, "ECONNREFUSED", nullptr},
    {112, "EADDRINUSE", nullptr},
    {113, "ECONNABORTED", nullptr},
    {116, "ETIMEDOUT", nullptr},
    {118, "EHOSTUNREACH", nullptr},
    {119, "EINPROGRESS", nullptr},
    {120, "EALREADY", nullptr},
    {128, "ENOTCONN", nullptr},
};

}  // namespace

const char *ox_common_errno_to_str(ox_int_t errno_value, char *buf, size_t len) {
    for (const errno_text_t &e : errno_table) {
        // The stored number is widened for this comparison, so 257 does not wrap round to match
        // entry 1.
        if (e.number != errno_value) {
            continue;
        }
        // The length is checked before decompressing, so a text too long for buf is never written.
        // Number 2 then yields "ENOENT" instead.
        if (e.text != nullptr && decompress_length(e.text) <= len) {
            return decompress(e.text, buf);
        }
        // This is a string literal and buf stays unwritten, so callers must use the returned
        // pointer, not buf.
        return e.name;
    }
    return nullptr;
}
