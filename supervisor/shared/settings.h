// Settings from settings.toml on the drive: the keys the firmware reads
// (FERNDRIVE_HEAP_START_SIZE, FERNDRIVE_PYSTACK_SIZE,
// FERNDRIVE_SAFE_MODE_DELAY) and those programs read. The file is a small
// subset of TOML (top-level key = value lines: basic strings, integers,
// floats, booleans, comments), streamed from the drive on every lookup;
// numeric lookups need no heap, so the supervisor uses them before any VM
// exists.
#pragma once

#include <cstddef>
#include <cstdint>

#include "py/obj.h"

struct vstr_t;

enum settings_err_t {
    SETTINGS_OK = 0,
    SETTINGS_ERR_OPEN = 1,     // no volume or no file
    SETTINGS_ERR_UNICODE = 2,  // an escape beyond U+10FFFF, or a surrogate
    SETTINGS_ERR_LENGTH = 3,   // the value does not fit the caller's buffer
    SETTINGS_ERR_NOT_FOUND = 4,
    SETTINGS_ERR_BAD_VALUE = 5,
};

// The raw value (escapes resolved) appended to vstr; *quoted says whether
// it was a quoted string. May raise MemoryError (it grows vstr).
[[nodiscard]] settings_err_t settings_get_vstr(const char *key, vstr_t *vstr, bool *quoted);
// The same without quotedness (os.getenv).
[[nodiscard]] settings_err_t settings_get_raw_vstr(const char *key, vstr_t *vstr);
// The value NUL-terminated in buffer; SETTINGS_ERR_LENGTH when it and its
// NUL do not fit size bytes.
[[nodiscard]] settings_err_t settings_get_buf_terminated(const char *key, char *buffer, size_t size, bool *quoted);
// Typed look-ups. Results other than OK, OPEN and NOT_FOUND are reported
// on the console, naming the key.
[[nodiscard]] settings_err_t settings_get_int(const char *key, int32_t *value);
[[nodiscard]] settings_err_t settings_get_float(const char *key, float *value);
// The value as a Python object: a quoted value a str, else a bool, int or
// float.
[[nodiscard]] settings_err_t settings_get_obj(const char *key, ox_obj_t *obj);

// ---- The scanner, over any byte source (the tests feed it memory) ------------

// A byte source: next gives 0..255, or -1 at the end.
struct settings_source_t {
    void *data;
    int (*next)(void *data);
};

// Where a value goes: a growable vstr, or a fixed buffer that only counts
// bytes once it is full (so that the caller can tell the length).
struct settings_value_t {
    vstr_t *vstr;  // null: the fixed buffer
    char *buf;
    size_t size;
    size_t len;
};

// Finds key in the source and parses its value into out.
[[nodiscard]] settings_err_t settings_scan(const settings_source_t *source, const char *key, settings_value_t *out,
                                           bool *quoted);

// The typed readers, over a value's text (len bytes).
[[nodiscard]] settings_err_t settings_parse_bool(const char *text, size_t len, bool quoted, bool *value);
[[nodiscard]] settings_err_t settings_parse_int(const char *text, size_t len, bool quoted, int32_t *value);
[[nodiscard]] settings_err_t settings_parse_float(const char *text, size_t len, bool quoted, float *value);
// A value as settings_get_obj gives it: a quoted value is a str (if it is
// valid UTF-8); otherwise true/false, an integer (one that does not fit 32
// bits is a bad value, never a float) or a float.
[[nodiscard]] settings_err_t settings_value_to_obj(const char *text, size_t len, bool quoted, ox_obj_t *obj);
