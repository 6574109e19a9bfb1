// String and bytes records and the interface of the str and bytes types: a
// heap string carries its hash, its length in bytes and a pointer to its
// zero-terminated data; interned strings are qstr handles with no record.
#pragma once

#include "py/map.h"
#include "py/obj.h"

struct vstr_t;

struct ox_obj_str_t {
    ox_obj_base_t base;
    size_t hash;
    size_t len;
    const byte *data;
};

// A heap string's hash word holds the 8-bit hash of its bytes (0: not yet
// computed) and, in the bits above, what is known of the text: ASCII means
// every byte is below 0x80, so character positions are byte positions.
// Whoever makes a record without the flag only forgoes that shortcut; every
// reader of the hash takes the low bits.
#define OX_STR_HASH_MASK (0xffu)
#define OX_STR_FLAG_ASCII (0x100u)

static inline size_t ox_str_stored_hash(const ox_obj_str_t *s) { return s->hash & OX_STR_HASH_MASK; }

// The string and bytes iterators, built in the caller's iterator buffer.
struct ox_obj_str_it_t {
    ox_obj_base_t base;
    ox_fun_1_t iternext;
    ox_obj_t str;
    size_t cur;
};

extern const ox_obj_str_t ox_const_empty_bytes_obj;
#define ox_const_empty_bytes (OX_OBJ_FROM_PTR(&ox_const_empty_bytes_obj))

// ---- Creation -------------------------------------------------------------
// Every creator of a str returns the interned string when its text is
// already in the interned table; bytes are never interned.
ox_obj_t ox_obj_new_str(const char *data, size_t len);
ox_obj_t ox_obj_new_str_from_cstr(const char *s);
ox_obj_t ox_obj_new_str_via_qstr(const char *data, size_t len);
ox_obj_t ox_obj_new_str_from_vstr(vstr_t *vstr);
ox_obj_t ox_obj_new_str_from_utf8_vstr(vstr_t *vstr);
ox_obj_t ox_obj_new_str_type_from_vstr(const ox_obj_type_t *type, vstr_t *vstr);
ox_obj_t ox_obj_new_bytes(const byte *data, size_t len);
ox_obj_t ox_obj_new_bytes_from_vstr(vstr_t *vstr);
ox_obj_t ox_obj_new_bytes_of_zeros(size_t len);
ox_obj_t ox_obj_new_str_copy(const ox_obj_type_t *type, const byte *data, size_t len);
ox_obj_t ox_obj_new_str_of_type(const ox_obj_type_t *type, const byte *data, size_t len);

// ---- Access ---------------------------------------------------------------
qstr ox_obj_str_get_qstr(ox_obj_t self_in);
const char *ox_obj_str_get_data(ox_obj_t self_in, size_t *len);
const char *ox_obj_str_get_str(ox_obj_t self_in);
// Data and length of a str, bytes or bytearray without a type check.
const byte *ox_obj_str_get_data_no_check(ox_obj_t self_in, size_t *len);
size_t ox_obj_str_get_hash(ox_obj_t self_in);
bool ox_obj_str_equal(ox_obj_t s1, ox_obj_t s2);
int ox_obj_str_get_buffer(ox_obj_t self_in, ox_buffer_info_t *bufinfo, unsigned flags);
ox_obj_t ox_obj_str_intern_checked(ox_obj_t obj);
// Raises the TypeError "can't convert '%q' object to %q implicitly".
[[noreturn]] void ox_obj_str_raise_implicit_conversion(ox_obj_t self_in);

// The byte position of character index (str: code points, counted from the
// end when negative) in UTF-8 text; is_slice clamps instead of raising.
const byte *ox_str_index_to_ptr(const ox_obj_type_t *type, const byte *self_data, size_t self_len,
                                ox_obj_t index, bool is_slice);
// The same for the text of a str object (qstr or record): ASCII text is
// indexed directly, and other text walks from the nearest position already
// known (its start, its end or the last position found), so indexing it in
// order never walks from the start each time.
const byte *ox_str_obj_index_to_ptr(ox_obj_t self_in, ox_obj_t index, bool is_slice);
// The number of characters in the first n_bytes bytes (a character
// boundary) of a str object's text.
size_t ox_str_obj_char_count(ox_obj_t self_in, size_t n_bytes);
// Naive substring search: direction 1 scans forward from the start, -1
// backward from the last possible offset; an empty needle matches at the
// first position scanned. NULL when not found.
const byte *ox_find_subbytes(const byte *haystack, size_t hlen, const byte *needle, size_t nlen, int direction);

// ---- Slots and constructors shared between the string files -----------------
ox_obj_t ox_obj_str_make_new(const ox_obj_type_t *type, size_t n_args, size_t n_kw, const ox_obj_t *args);
ox_obj_t ox_obj_bytes_make_new(const ox_obj_type_t *type, size_t n_args, size_t n_kw, const ox_obj_t *args);
ox_obj_t ox_obj_str_binary_op(ox_binary_op_t op, ox_obj_t lhs, ox_obj_t rhs);

// ---- Printing ---------------------------------------------------------------
// The quoted form with its quotes (a bytes caller writes the b prefix itself);
// the JSON form in double quotes.
void ox_str_print_quoted(const ox_print_t *print, const byte *str_data, size_t str_len, bool is_bytes);
void ox_str_print_json(const ox_print_t *print, const byte *str_data, size_t str_len);

// ---- Formatting -------------------------------------------------------------
// str.format: args[0] is the format string; the result has its type.
ox_obj_t ox_obj_str_format(size_t n_args, const ox_obj_t *args, ox_map_t *kwargs);
// The % operator: pattern % args, where args are the items of a tuple right
// operand (or the single object) and dict is the right operand when it is a
// dict (for %(key) lookups), else OX_OBJ_NULL.
ox_obj_t ox_str_modulo_format(ox_obj_t pattern, size_t n_args, const ox_obj_t *args, ox_obj_t dict);

// ---- Methods ----------------------------------------------------------------
// The locals dictionaries of str and bytes: runs of the one shared method table.
extern const struct ox_obj_dict_t ox_obj_str_locals_dict;
extern const struct ox_obj_dict_t ox_obj_bytes_locals_dict;
// bytes.hex over any readable buffer (bytes, bytearray, memoryview).
extern const struct ox_obj_fun_builtin_var_t ox_obj_bytes_hex_obj;
