// The methods of str and bytes and the one method table they share: each
// type's locals dictionary is a contiguous run of that table. str works on
// code points (UTF-8) where a method counts or cuts characters; bytes work
// on single bytes.
#include <cstring>

#include "py/argcheck.h"
#include "py/objarray.h"
#include "py/objdict.h"
#include "py/objfun.h"
#include "py/objint.h"
#include "py/objlist.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/objtype.h"
#include "py/runtime.h"
#include "py/unicode.h"
#include "py/vstr.h"

// ---- Kinds, data and results ---------------------------------------------------

static bool type_is_str(const ox_obj_type_t *t) { return t == &ox_type_str; }

// The byte-string kinds, which accept one another as arguments.
static bool type_is_bytes(const ox_obj_type_t *t) { return t == &ox_type_bytes || t == &ox_type_bytearray; }

// Raises the implicit-conversion TypeError unless arg is of self's kind:
// str with str, byte strings with byte strings.
static void check_same_kind(const ox_obj_type_t *self_type, ox_obj_t arg) {
    const ox_obj_type_t *t = ox_obj_get_type(arg);
    if (type_is_str(self_type) ? !type_is_str(t) : !type_is_bytes(t)) {
        ox_obj_str_raise_implicit_conversion(arg);
    }
}

static const byte *str_data(ox_obj_t o, size_t *len) { return ox_obj_str_get_data_no_check(o, len); }

// A string of type holding a copy of data (interned when it is a str whose
// text already exists).
static ox_obj_t new_of_type(const ox_obj_type_t *type, const byte *data, size_t len) {
    return ox_obj_new_str_of_type(type, data, len);
}

// A result equal to self: self itself for the immutable types, a copy for a
// mutable byte string, which must not come back as its own result.
static ox_obj_t unchanged(ox_obj_t self_in) {
    const ox_obj_type_t *t = ox_obj_get_type(self_in);
    if (t == &ox_type_str || t == &ox_type_bytes) {
        return self_in;
    }
    size_t len;
    const byte *data = str_data(self_in, &len);
    return new_of_type(t, data, len);
}

// The byte length of the character starting at p (1 for bytes).
static size_t char_len_at(bool is_str, const byte *p, const byte *top) {
    const byte *q = p + 1;
    if (is_str) {
        while (q < top && utf8_is_cont_char(*q)) {
            q++;
        }
    }
    return static_cast<size_t>(q - p);
}

// The start of the character that ends at q (q - 1 for bytes).
static const byte *char_start_before(bool is_str, const byte *lo, const byte *q) {
    const byte *p = q - 1;
    if (is_str) {
        while (p > lo && utf8_is_cont_char(*p)) {
            p--;
        }
    }
    return p;
}

// Characters of str text, bytes of anything else.
static size_t length_in_chars(bool is_str, const byte *data, size_t len) {
    return is_str ? utf8_charlen(data, len) : len;
}

// The search range [*start, *end) given by the optional start and end
// arguments at args[0] and args[1] (n of them given, None allowed):
// character indices for str, byte indices otherwise, clamped like slice
// bounds. *end may come out before *start.
static void get_range(ox_obj_t self_in, const ox_obj_type_t *type, const byte *data, size_t len, size_t n,
                      const ox_obj_t *args, const byte **start, const byte **end) {
    *start = data;
    *end = data + len;
    for (size_t i = 0; i < n && i < 2; i++) {
        if (args[i] == ox_const_none) {
            continue;
        }
        const byte *p = type_is_str(type) ? ox_str_obj_index_to_ptr(self_in, args[i], true)
                                          : data + ox_get_index(type, len, args[i], true);
        if (i == 0) {
            *start = p;
        } else {
            *end = p;
        }
    }
}

// The integer value of a one-byte needle of a byte-string search, or -1
// when arg is not an integer.
static ox_int_t byte_needle_value(ox_obj_t arg) {
    ox_int_t v;
    if (ox_obj_is_small_int(arg)) {
        v = ox_obj_small_int_value(arg);
    } else if (ox_obj_is_bool(arg)) {
        v = arg == ox_const_true ? 1 : 0;
    } else if (ox_obj_is_exact_type(arg, &ox_type_int)) {
        if (!mpz_as_int_checked(&static_cast<const ox_obj_int_t *>(OX_OBJ_TO_PTR(arg))->mpz, &v)) {
            v = OX_SMALL_INT_MAX;  // far out of range either way
        }
    } else {
        return -1;
    }
    if (v < 0 || v > 255) {
        ox_raise_ValueError(OX_ERROR_TEXT("bytes value out of range"));
    }
    return v;
}

// The needle of find and its relatives: a string of self's kind, or for
// byte strings an integer 0-255 stored in *one.
static const byte *get_needle(const ox_obj_type_t *self_type, ox_obj_t arg, byte *one, size_t *len) {
    if (!type_is_str(self_type)) {
        ox_int_t v = byte_needle_value(arg);
        if (v >= 0) {
            *one = static_cast<byte>(v);
            *len = 1;
            return one;
        }
    }
    check_same_kind(self_type, arg);
    return str_data(arg, len);
}

// ---- Searching -------------------------------------------------------------------

// The arguments of find, count and their relatives: self, the needle and
// the range [start, end) given by the optional start and end.
struct search_t {
    bool is_str;
    const byte *data;
    const byte *needle;
    size_t nlen;
    const byte *start, *end;
    byte one;  // the needle when it is an integer
};

static void get_search(size_t n_args, const ox_obj_t *args, search_t *s) {
    const ox_obj_type_t *self_type = ox_obj_get_type(args[0]);
    s->is_str = type_is_str(self_type);
    size_t len;
    s->data = str_data(args[0], &len);
    s->needle = get_needle(self_type, args[1], &s->one, &s->nlen);
    get_range(args[0], self_type, s->data, len, n_args - 2, args + 2, &s->start, &s->end);
}

static ox_obj_t str_finder(size_t n_args, const ox_obj_t *args, int direction, bool is_index) {
    search_t s;
    get_search(n_args, args, &s);
    const byte *p = nullptr;
    if (s.end >= s.start) {
        p = ox_find_subbytes(s.start, static_cast<size_t>(s.end - s.start), s.needle, s.nlen, direction);
    }
    if (p == nullptr) {
        if (is_index) {
            ox_raise_ValueError(OX_ERROR_TEXT("substring not found"));
        }
        return OX_OBJ_NEW_SMALL_INT(-1);
    }
    size_t off = static_cast<size_t>(p - s.data);
    return ox_obj_new_int_from_uint(s.is_str ? ox_str_obj_char_count(args[0], off) : off);
}

static ox_obj_t str_find(size_t n_args, const ox_obj_t *args) { return str_finder(n_args, args, 1, false); }
static OX_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(str_find_obj, 2, 4, str_find);

static ox_obj_t str_rfind(size_t n_args, const ox_obj_t *args) { return str_finder(n_args, args, -1, false); }
static OX_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(str_rfind_obj, 2, 4, str_rfind);

static ox_obj_t str_index(size_t n_args, const ox_obj_t *args) { return str_finder(n_args, args, 1, true); }
static OX_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(str_index_obj, 2, 4, str_index);

static ox_obj_t str_rindex(size_t n_args, const ox_obj_t *args) { return str_finder(n_args, args, -1, true); }
static OX_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(str_rindex_obj, 2, 4, str_rindex);

// Non-overlapping occurrences, scanning forward; an empty needle is found
// before every character of the range and at its end.
static ox_obj_t str_count(size_t n_args, const ox_obj_t *args) {
    search_t s;
    get_search(n_args, args, &s);
    if (s.end < s.start) {
        return OX_OBJ_NEW_SMALL_INT(0);
    }
    if (s.nlen == 0) {
        return ox_obj_new_int_from_uint(length_in_chars(s.is_str, s.start, static_cast<size_t>(s.end - s.start)) + 1);
    }
    // A needle of text starts with the first byte of a character, so its
    // places found byte by byte are the places found character by
    // character.
    size_t n = 0;
    const byte *p = s.start;
    while (const byte *q = ox_find_subbytes(p, static_cast<size_t>(s.end - p), s.needle, s.nlen, 1)) {
        n++;
        p = q + s.nlen;
    }
    return ox_obj_new_int_from_uint(n);
}
static OX_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(str_count_obj, 2, 4, str_count);

// Whether affix (a string of self's kind, or a tuple of them, any of which
// may match) stands at the start (or the end) of [start, end).
static bool match_affix(const ox_obj_type_t *self_type, ox_obj_t affix, const byte *start, const byte *end,
                        bool at_end) {
    size_t n = 1;
    ox_obj_t *items = &affix;
    if (ox_obj_is_exact_type(affix, &ox_type_tuple)) {
        ox_obj_tuple_get(affix, &n, &items);
    }
    for (size_t i = 0; i < n; i++) {
        check_same_kind(self_type, items[i]);
        size_t plen;
        const byte *p = str_data(items[i], &plen);
        if (end >= start && static_cast<size_t>(end - start) >= plen &&
            memcmp(at_end ? end - plen : start, p, plen) == 0) {
            return true;
        }
    }
    return false;
}

static ox_obj_t str_affix(size_t n_args, const ox_obj_t *args, bool at_end) {
    const ox_obj_type_t *self_type = ox_obj_get_type(args[0]);
    size_t len;
    const byte *data = str_data(args[0], &len);
    const byte *start, *end;
    get_range(args[0], self_type, data, len, n_args - 2, args + 2, &start, &end);
    return ox_obj_new_bool(match_affix(self_type, args[1], start, end, at_end));
}

static ox_obj_t str_startswith(size_t n_args, const ox_obj_t *args) { return str_affix(n_args, args, false); }
static OX_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(str_startswith_obj, 2, 4, str_startswith);

static ox_obj_t str_endswith(size_t n_args, const ox_obj_t *args) { return str_affix(n_args, args, true); }
static OX_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(str_endswith_obj, 2, 4, str_endswith);

// ---- Splitting -------------------------------------------------------------------

static void append_piece(ox_obj_t list, const ox_obj_type_t *type, const byte *p, const byte *q) {
    ox_obj_list_append(list, new_of_type(type, p, static_cast<size_t>(q - p)));
}

// A separator argument: of self's kind and not empty.
static const byte *get_separator(const ox_obj_type_t *self_type, ox_obj_t sep, size_t *len) {
    check_same_kind(self_type, sep);
    const byte *p = str_data(sep, len);
    if (*len == 0) {
        ox_raise_ValueError(OX_ERROR_TEXT("empty separator"));
    }
    return p;
}

static ox_obj_t str_split(size_t n_args, const ox_obj_t *args) {
    const ox_obj_type_t *self_type = ox_obj_get_type(args[0]);
    size_t len;
    const byte *data = str_data(args[0], &len);
    const byte *top = data + len;
    ox_int_t maxsplit = n_args > 2 ? ox_obj_get_int(args[2]) : -1;
    ox_obj_t list = ox_obj_new_list(0, nullptr);
    const byte *p = data;
    ox_int_t splits = 0;
    if (n_args < 2 || args[1] == ox_const_none) {
        // Runs of whitespace separate; no empty items.
        for (;;) {
            while (p < top && unichar_isspace(*p)) {
                p++;
            }
            if (p == top) {
                break;
            }
            if (splits == maxsplit) {
                append_piece(list, self_type, p, top);
                break;
            }
            const byte *q = p;
            while (q < top && !unichar_isspace(*q)) {
                q++;
            }
            append_piece(list, self_type, p, q);
            splits++;
            p = q;
        }
        return list;
    }
    size_t seplen;
    const byte *sep = get_separator(self_type, args[1], &seplen);
    for (;;) {
        const byte *q = splits == maxsplit
                            ? nullptr
                            : ox_find_subbytes(p, static_cast<size_t>(top - p), sep, seplen, 1);
        if (q == nullptr) {
            append_piece(list, self_type, p, top);
            break;
        }
        append_piece(list, self_type, p, q);
        splits++;
        p = q + seplen;
    }
    return list;
}
static OX_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(str_split_obj, 1, 3, str_split);

static ox_obj_t str_rsplit(size_t n_args, const ox_obj_t *args) {
    if (n_args < 3) {
        return str_split(n_args, args);
    }
    ox_int_t maxsplit = ox_obj_get_int(args[2]);
    if (maxsplit < 0) {
        return str_split(n_args, args);
    }
    if (args[1] == ox_const_none) {
        ox_raise_NotImplementedError(OX_ERROR_TEXT("rsplit(None,n)"));
    }
    const ox_obj_type_t *self_type = ox_obj_get_type(args[0]);
    size_t len;
    const byte *data = str_data(args[0], &len);
    size_t seplen;
    const byte *sep = get_separator(self_type, args[1], &seplen);
    // Pieces are appended from the right and put in text order at the end.
    ox_obj_t list = ox_obj_new_list(0, nullptr);
    const byte *r = data + len;
    for (ox_int_t splits = 0;; splits++) {
        const byte *q = splits == maxsplit ? nullptr : ox_find_subbytes(data, static_cast<size_t>(r - data), sep,
                                                                        seplen, -1);
        if (q == nullptr) {
            append_piece(list, self_type, data, r);
            break;
        }
        append_piece(list, self_type, q + seplen, r);
        r = q;
    }
    size_t n;
    ox_obj_t *items;
    ox_obj_list_get(list, &n, &items);
    for (size_t i = 0; i < n / 2; i++) {
        ox_obj_t t = items[i];
        items[i] = items[n - 1 - i];
        items[n - 1 - i] = t;
    }
    return list;
}
static OX_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(str_rsplit_obj, 1, 3, str_rsplit);

static const ox_arg_t splitlines_args[] = {
    {OX_QSTR_keepends, OX_ARG_BOOL, {.u_bool = false}},
};

// Line ends are \n, \r and \r\n; no empty item after a final line end.
static ox_obj_t str_splitlines(size_t n_args, const ox_obj_t *args, ox_map_t *kw_args) {
    ox_arg_val_t vals[OX_ARRAY_SIZE(splitlines_args)];
    ox_arg_parse_all(n_args - 1, args + 1, kw_args, OX_ARRAY_SIZE(splitlines_args), splitlines_args, vals);
    bool keepends = vals[0].u_bool;
    const ox_obj_type_t *self_type = ox_obj_get_type(args[0]);
    size_t len;
    const byte *data = str_data(args[0], &len);
    const byte *top = data + len;
    ox_obj_t list = ox_obj_new_list(0, nullptr);
    const byte *p = data;
    while (p < top) {
        const byte *q = p;
        while (q < top && *q != '\n' && *q != '\r') {
            q++;
        }
        if (q == top) {
            append_piece(list, self_type, p, top);
            break;
        }
        size_t eol = (*q == '\r' && q + 1 < top && q[1] == '\n') ? 2 : 1;
        append_piece(list, self_type, p, keepends ? q + eol : q);
        p = q + eol;
    }
    return list;
}
static OX_DEFINE_CONST_FUN_OBJ_KW(str_splitlines_obj, 1, str_splitlines);

// (before, sep, after) around the first (direction 1) or last (-1) sep.
static ox_obj_t str_partitioner(ox_obj_t self_in, ox_obj_t sep_in, int direction) {
    const ox_obj_type_t *self_type = ox_obj_get_type(self_in);
    size_t len;
    const byte *data = str_data(self_in, &len);
    size_t seplen;
    const byte *sep = get_separator(self_type, sep_in, &seplen);
    ox_obj_t items[3];
    const byte *q = ox_find_subbytes(data, len, sep, seplen, direction);
    if (q == nullptr) {
        // Each empty part is its own object (a mutable byte string needs that).
        items[0] = direction > 0 ? unchanged(self_in) : new_of_type(self_type, data, 0);
        items[1] = new_of_type(self_type, data, 0);
        items[2] = direction > 0 ? new_of_type(self_type, data, 0) : unchanged(self_in);
    } else {
        items[0] = new_of_type(self_type, data, static_cast<size_t>(q - data));
        items[1] = ox_obj_get_type(sep_in) == self_type ? sep_in : new_of_type(self_type, sep, seplen);
        items[2] = new_of_type(self_type, q + seplen, static_cast<size_t>(data + len - (q + seplen)));
    }
    return ox_obj_new_tuple(3, items);
}

static ox_obj_t str_partition(ox_obj_t self_in, ox_obj_t sep) { return str_partitioner(self_in, sep, 1); }
static OX_DEFINE_CONST_FUN_OBJ_2(str_partition_obj, str_partition);

static ox_obj_t str_rpartition(ox_obj_t self_in, ox_obj_t sep) { return str_partitioner(self_in, sep, -1); }
static OX_DEFINE_CONST_FUN_OBJ_2(str_rpartition_obj, str_rpartition);

// ---- Stripping -------------------------------------------------------------------

enum strip_kind_t { STRIP_BOTH, STRIP_LEFT, STRIP_RIGHT };

// The whitespace that strip removes by default.
static const byte strip_whitespace[] = {' ', '\t', '\n', '\r', '\v', '\f'};

static ox_obj_t str_uni_strip(strip_kind_t kind, size_t n_args, const ox_obj_t *args) {
    const ox_obj_type_t *self_type = ox_obj_get_type(args[0]);
    bool is_str = type_is_str(self_type);
    size_t len;
    const byte *data = str_data(args[0], &len);
    const byte *chars = strip_whitespace;
    size_t chars_len = sizeof(strip_whitespace);
    if (n_args > 1 && args[1] != ox_const_none) {
        check_same_kind(self_type, args[1]);
        chars = str_data(args[1], &chars_len);
    }
    // A str compares whole characters: a complete UTF-8 sequence found in
    // chars starts at a character boundary there, so a byte search of the
    // sequence finds exactly the same character.
    const byte *p = data;
    const byte *q = data + len;
    if (kind != STRIP_RIGHT) {
        while (p < q) {
            size_t n = char_len_at(is_str, p, q);
            if (ox_find_subbytes(chars, chars_len, p, n, 1) == nullptr) {
                break;
            }
            p += n;
        }
    }
    if (kind != STRIP_LEFT) {
        while (q > p) {
            const byte *s = char_start_before(is_str, p, q);
            if (ox_find_subbytes(chars, chars_len, s, static_cast<size_t>(q - s), 1) == nullptr) {
                break;
            }
            q = s;
        }
    }
    if (p == data && q == data + len) {
        return unchanged(args[0]);
    }
    return new_of_type(self_type, p, static_cast<size_t>(q - p));
}

static ox_obj_t str_strip(size_t n_args, const ox_obj_t *args) { return str_uni_strip(STRIP_BOTH, n_args, args); }
static OX_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(str_strip_obj, 1, 2, str_strip);

static ox_obj_t str_lstrip(size_t n_args, const ox_obj_t *args) { return str_uni_strip(STRIP_LEFT, n_args, args); }
static OX_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(str_lstrip_obj, 1, 2, str_lstrip);

static ox_obj_t str_rstrip(size_t n_args, const ox_obj_t *args) { return str_uni_strip(STRIP_RIGHT, n_args, args); }
static OX_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(str_rstrip_obj, 1, 2, str_rstrip);

// ---- Building ----------------------------------------------------------------------

// The length of the joined text of n items with seplen bytes between them;
// each item must be of self's kind.
static size_t join_length(const ox_obj_type_t *self_type, size_t seplen, size_t n, const ox_obj_t *items) {
    bool is_str = type_is_str(self_type);
    size_t total = ox_checked_size_mul(seplen, n - 1);
    for (size_t i = 0; i < n; i++) {
        const ox_obj_type_t *t = ox_obj_get_type(items[i]);
        if (is_str ? !type_is_str(t) : !type_is_bytes(t)) {
            ox_raise_TypeError(OX_ERROR_TEXT("join expects a list of str/bytes objects consistent with self object"));
        }
        size_t l;
        (void)str_data(items[i], &l);
        total = ox_checked_size_add(total, l);
    }
    return total;
}

// join: the result length is computed first and the text built in one
// buffer of exactly that size.
static ox_obj_t str_join(ox_obj_t self_in, ox_obj_t arg) {
    const ox_obj_type_t *self_type = ox_obj_get_type(self_in);
    size_t seplen;
    const byte *sep = str_data(self_in, &seplen);
    ox_obj_t seq = arg;
    if (!ox_obj_is_exact_type(arg, &ox_type_list) && !ox_obj_is_exact_type(arg, &ox_type_tuple)) {
        seq = ox_obj_new_list(0, nullptr);
        ox_obj_iter_buf_t iter_buf;
        ox_obj_t iter = ox_getiter(arg, &iter_buf);
        for (ox_obj_t item; (item = ox_iternext(iter)) != OX_OBJ_STOP_ITERATION;) {
            ox_obj_list_append(seq, item);
        }
    }
    bool is_list = ox_obj_is_exact_type(seq, &ox_type_list);
    for (;;) {
        size_t n;
        ox_obj_t *items;
        if (is_list) {
            ox_obj_list_get(seq, &n, &items);
        } else {
            ox_obj_tuple_get(seq, &n, &items);
        }
        if (n == 0) {
            return new_of_type(self_type, sep, 0);
        }
        size_t total = join_length(self_type, seplen, n, items);
        vstr_t vstr;
        vstr_init_len(&vstr, total);
        // The allocation may have run a finaliser that changed the list (or
        // a mutable self): copy only what still fits exactly, else measure
        // again.
        sep = str_data(self_in, &seplen);
        if (is_list) {
            ox_obj_list_get(seq, &n, &items);
        }
        if (n == 0 || join_length(self_type, seplen, n, items) != total) {
            vstr_clear(&vstr);
            continue;
        }
        byte *out = reinterpret_cast<byte *>(vstr.buf);
        for (size_t i = 0; i < n; i++) {
            if (i > 0) {
                memcpy(out, sep, seplen);
                out += seplen;
            }
            size_t l;
            const byte *d = str_data(items[i], &l);
            memcpy(out, d, l);
            out += l;
        }
        return ox_obj_new_str_type_from_vstr(self_type, &vstr);
    }
}
static OX_DEFINE_CONST_FUN_OBJ_2(str_join_obj, str_join);

// replace(old, new, count=-1): a first pass counts the replacements and
// sizes the result, a second copies into one buffer of that size. For str
// an empty old is inserted before every character (never inside one).
static ox_obj_t str_replace(size_t n_args, const ox_obj_t *args) {
    const ox_obj_type_t *self_type = ox_obj_get_type(args[0]);
    bool is_str = type_is_str(self_type);
    ox_int_t count = n_args > 3 ? ox_obj_get_int(args[3]) : -1;
    check_same_kind(self_type, args[1]);
    check_same_kind(self_type, args[2]);
    if (count == 0) {
        return unchanged(args[0]);
    }
    size_t len, oldlen, newlen;
    const byte *data = str_data(args[0], &len);
    const byte *old = str_data(args[1], &oldlen);
    const byte *repl = str_data(args[2], &newlen);
    if (len < oldlen) {
        return unchanged(args[0]);
    }
    const byte *top = data + len;
    size_t limit = count < 0 ? SIZE_MAX : static_cast<size_t>(count);
    size_t nrep = 0;
    if (oldlen == 0) {
        size_t places = length_in_chars(is_str, data, len) + 1;
        nrep = places < limit ? places : limit;
    } else {
        for (const byte *p = data; nrep < limit;) {
            const byte *q = ox_find_subbytes(p, static_cast<size_t>(top - p), old, oldlen, 1);
            if (q == nullptr) {
                break;
            }
            nrep++;
            p = q + oldlen;
        }
    }
    if (nrep == 0) {
        return unchanged(args[0]);
    }
    // nrep * oldlen <= len, so only the additions can overflow.
    size_t total = ox_checked_size_add(len - nrep * oldlen, ox_checked_size_mul(nrep, newlen));
    vstr_t vstr;
    vstr_init_len(&vstr, total);
    byte *out = reinterpret_cast<byte *>(vstr.buf);
    const byte *p = data;
    for (size_t i = 0; i < nrep; i++) {
        const byte *q;
        if (oldlen == 0) {
            q = p;
        } else {
            q = ox_find_subbytes(p, static_cast<size_t>(top - p), old, oldlen, 1);
            memcpy(out, p, static_cast<size_t>(q - p));
            out += q - p;
        }
        memcpy(out, repl, newlen);
        out += newlen;
        p = q + oldlen;
        if (oldlen == 0 && p < top) {
            size_t n = char_len_at(is_str, p, top);
            memcpy(out, p, n);
            out += n;
            p += n;
        }
    }
    memcpy(out, p, static_cast<size_t>(top - p));
    return ox_obj_new_str_type_from_vstr(self_type, &vstr);
}
static OX_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(str_replace_obj, 3, 4, str_replace);

// center(width): spaces around the text, the smaller half on the left.
static ox_obj_t str_center(ox_obj_t self_in, ox_obj_t width_in) {
    const ox_obj_type_t *self_type = ox_obj_get_type(self_in);
    size_t len;
    const byte *data = str_data(self_in, &len);
    ox_int_t width = ox_obj_get_int(width_in);
    size_t chars = type_is_str(self_type) ? ox_str_obj_char_count(self_in, len) : len;
    if (width <= 0 || static_cast<size_t>(width) <= chars) {
        return unchanged(self_in);
    }
    size_t pad = static_cast<size_t>(width) - chars;
    size_t left = pad / 2;
    vstr_t vstr;
    vstr_init_len(&vstr, ox_checked_size_add(len, pad));
    memset(vstr.buf, ' ', vstr.len);
    memcpy(vstr.buf + left, data, len);
    return ox_obj_new_str_type_from_vstr(self_type, &vstr);
}
static OX_DEFINE_CONST_FUN_OBJ_2(str_center_obj, str_center);

// ASCII case change byte by byte; other bytes are copied unchanged, so
// UTF-8 text stays well formed.
static ox_obj_t str_caseconv(ox_obj_t self_in, unichar (*op)(unichar)) {
    size_t len;
    const byte *data = str_data(self_in, &len);
    vstr_t vstr;
    vstr_init_len(&vstr, len);
    for (size_t i = 0; i < len; i++) {
        vstr.buf[i] = static_cast<char>(data[i] < 0x80 ? op(data[i]) : data[i]);
    }
    return ox_obj_new_str_type_from_vstr(ox_obj_get_type(self_in), &vstr);
}

static ox_obj_t str_lower(ox_obj_t self_in) { return str_caseconv(self_in, unichar_tolower); }
static OX_DEFINE_CONST_FUN_OBJ_1(str_lower_obj, str_lower);

static ox_obj_t str_upper(ox_obj_t self_in) { return str_caseconv(self_in, unichar_toupper); }
static OX_DEFINE_CONST_FUN_OBJ_1(str_upper_obj, str_upper);

// ---- Classification ------------------------------------------------------------------

// The byte classes of isspace, isalpha and isdigit (letters_only false):
// every byte must be in the class. The cases of isupper and islower
// (letters_only true): every letter must be of that case, other bytes do
// not count. Either way the answer is false when no byte counted, so for
// empty text; non-ASCII bytes are in no class and are no letters.
static ox_obj_t str_classify(ox_obj_t self_in, bool (*in_class)(unichar), bool letters_only) {
    size_t len;
    const byte *data = str_data(self_in, &len);
    bool any = false;
    for (size_t i = 0; i < len; i++) {
        if (letters_only && !unichar_isalpha(data[i])) {
            continue;
        }
        if (!in_class(data[i])) {
            return ox_const_false;
        }
        any = true;
    }
    return ox_obj_new_bool(any);
}

static ox_obj_t str_isspace(ox_obj_t self_in) { return str_classify(self_in, unichar_isspace, false); }
static OX_DEFINE_CONST_FUN_OBJ_1(str_isspace_obj, str_isspace);

static ox_obj_t str_isalpha(ox_obj_t self_in) { return str_classify(self_in, unichar_isalpha, false); }
static OX_DEFINE_CONST_FUN_OBJ_1(str_isalpha_obj, str_isalpha);

static ox_obj_t str_isdigit(ox_obj_t self_in) { return str_classify(self_in, unichar_isdigit, false); }
static OX_DEFINE_CONST_FUN_OBJ_1(str_isdigit_obj, str_isdigit);

static ox_obj_t str_isupper(ox_obj_t self_in) { return str_classify(self_in, unichar_isupper, true); }
static OX_DEFINE_CONST_FUN_OBJ_1(str_isupper_obj, str_isupper);

static ox_obj_t str_islower(ox_obj_t self_in) { return str_classify(self_in, unichar_islower, true); }
static OX_DEFINE_CONST_FUN_OBJ_1(str_islower_obj, str_islower);

// ---- Conversions ---------------------------------------------------------------------

// args = self, encoding, errors for the constructor, the encoding
// defaulting to UTF-8.
static void conversion_args(size_t n_args, const ox_obj_t *args, ox_obj_t *out) {
    out[0] = args[0];
    out[1] = n_args > 1 ? args[1] : OX_OBJ_NEW_QSTR(OX_QSTR_utf8);
    out[2] = n_args > 2 ? args[2] : ox_const_none;
}

// str.encode(encoding='utf-8', errors) is bytes(self, encoding, errors).
static ox_obj_t str_encode(size_t n_args, const ox_obj_t *args) {
    ox_obj_t a[3];
    conversion_args(n_args, args, a);
    return ox_obj_bytes_make_new(&ox_type_bytes, n_args > 2 ? 3 : 2, 0, a);
}
static OX_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(str_encode_obj, 1, 3, str_encode);

// bytes.decode(encoding='utf-8', errors) is str(self, encoding, errors).
static ox_obj_t bytes_decode(size_t n_args, const ox_obj_t *args) {
    ox_obj_t a[3];
    conversion_args(n_args, args, a);
    return ox_obj_str_make_new(&ox_type_str, n_args > 2 ? 3 : 2, 0, a);
}
static OX_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(bytes_decode_obj, 1, 3, bytes_decode);

// hex(sep): two lower-case digits per byte as a str, the first character of
// sep (a whole character) between bytes. An empty sep is refused.
// self is read through the buffer protocol, so memoryview shares it.
static ox_obj_t bytes_hex(size_t n_args, const ox_obj_t *args) {
    ox_buffer_info_t self_info;
    ox_get_buffer_raise(args[0], &self_info, OX_BUFFER_READ);
    size_t len = self_info.len;
    const byte *data = static_cast<const byte *>(self_info.buf);
    const byte *sep = nullptr;
    size_t seplen = 0;
    if (n_args > 1) {
        if (!ox_obj_is_str(args[1])) {
            ox_obj_str_raise_implicit_conversion(args[1]);
        }
        size_t l;
        sep = str_data(args[1], &l);
        if (l == 0) {
            ox_raise_ValueError(OX_ERROR_TEXT("empty separator"));
        }
        seplen = char_len_at(true, sep, sep + l);
    }
    if (len == 0) {
        return ox_obj_new_str("", 0);
    }
    size_t total = ox_checked_size_add(ox_checked_size_mul(len, 2), ox_checked_size_mul(len - 1, seplen));
    vstr_t vstr;
    vstr_init_len(&vstr, total);
    char *out = vstr.buf;
    static const char digits[] = "0123456789abcdef";
    for (size_t i = 0; i < len; i++) {
        if (i > 0 && seplen > 0) {
            memcpy(out, sep, seplen);
            out += seplen;
        }
        *out++ = digits[data[i] >> 4];
        *out++ = digits[data[i] & 0xf];
    }
    return ox_obj_new_str_type_from_vstr(&ox_type_str, &vstr);
}
OX_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(ox_obj_bytes_hex_obj, 1, 2, bytes_hex);

// fromhex(string), a class method: args[0] is the class the result takes.
// Whitespace may stand between byte pairs; each byte is two hex digits.
static ox_obj_t bytes_fromhex(ox_obj_t type_in, ox_obj_t data_in) {
    const ox_obj_type_t *type = static_cast<const ox_obj_type_t *>(OX_OBJ_TO_PTR(type_in));
    ox_buffer_info_t bufinfo;
    ox_get_buffer_raise(data_in, &bufinfo, OX_BUFFER_READ);
    const byte *p = static_cast<const byte *>(bufinfo.buf);
    const byte *top = p + bufinfo.len;
    vstr_t vstr;
    vstr_init(&vstr, bufinfo.len / 2);
    for (;;) {
        while (p < top && unichar_isspace(*p)) {
            p++;
        }
        if (p == top) {
            break;
        }
        if (top - p < 2 || !unichar_isxdigit(p[0]) || !unichar_isxdigit(p[1])) {
            vstr_clear(&vstr);
            ox_raise_ValueError(OX_ERROR_TEXT("non-hex digit"));
        }
        vstr_add_byte(&vstr, static_cast<byte>(unichar_xdigit_value(p[0]) << 4 | unichar_xdigit_value(p[1])));
        p += 2;
    }
    if (!ox_obj_type_is_instance_type(type)) {
        return ox_obj_new_str_type_from_vstr(type, &vstr);
    }
    // A user subclass: its instances are not byte records, so the bytes are
    // made natively and handed to the class, as B(b'...') would be.
    const ox_obj_type_t *native_base = nullptr;
    ox_obj_instance_count_native_bases(type, &native_base);
    ox_obj_t raw = ox_obj_new_str_type_from_vstr(native_base != nullptr ? native_base : &ox_type_bytes, &vstr);
    return ox_call_function_1(type_in, raw);
}
static OX_DEFINE_CONST_FUN_OBJ_2(bytes_fromhex_fun_obj, bytes_fromhex);
static const ox_obj_static_class_method_t bytes_fromhex_obj = {{&ox_type_classmethod},
                                                               OX_OBJ_FROM_PTR(&bytes_fromhex_fun_obj)};

static OX_DEFINE_CONST_FUN_OBJ_KW(str_format_obj, 1, ox_obj_str_format);

// ---- The shared method table -------------------------------------------------------
// One table in a fixed order; each type's dictionary is a contiguous run.
static const ox_rom_map_elem_t string_methods_table[] = {
    // array and bytearray only
    {OX_ROM_QSTR(OX_QSTR_append), OX_ROM_PTR(&ox_array_append_obj)},
    {OX_ROM_QSTR(OX_QSTR_extend), OX_ROM_PTR(&ox_array_extend_obj)},
    // bytes and bytearray only
    {OX_ROM_QSTR(OX_QSTR_hex), OX_ROM_PTR(&ox_obj_bytes_hex_obj)},
    {OX_ROM_QSTR(OX_QSTR_fromhex), OX_ROM_PTR(&bytes_fromhex_obj)},
    {OX_ROM_QSTR(OX_QSTR_decode), OX_ROM_PTR(&bytes_decode_obj)},
    // str, bytes and bytearray
    {OX_ROM_QSTR(OX_QSTR_find), OX_ROM_PTR(&str_find_obj)},
    {OX_ROM_QSTR(OX_QSTR_rfind), OX_ROM_PTR(&str_rfind_obj)},
    {OX_ROM_QSTR(OX_QSTR_index), OX_ROM_PTR(&str_index_obj)},
    {OX_ROM_QSTR(OX_QSTR_rindex), OX_ROM_PTR(&str_rindex_obj)},
    {OX_ROM_QSTR(OX_QSTR_join), OX_ROM_PTR(&str_join_obj)},
    {OX_ROM_QSTR(OX_QSTR_split), OX_ROM_PTR(&str_split_obj)},
    {OX_ROM_QSTR(OX_QSTR_splitlines), OX_ROM_PTR(&str_splitlines_obj)},
    {OX_ROM_QSTR(OX_QSTR_rsplit), OX_ROM_PTR(&str_rsplit_obj)},
    {OX_ROM_QSTR(OX_QSTR_startswith), OX_ROM_PTR(&str_startswith_obj)},
    {OX_ROM_QSTR(OX_QSTR_endswith), OX_ROM_PTR(&str_endswith_obj)},
    {OX_ROM_QSTR(OX_QSTR_strip), OX_ROM_PTR(&str_strip_obj)},
    {OX_ROM_QSTR(OX_QSTR_lstrip), OX_ROM_PTR(&str_lstrip_obj)},
    {OX_ROM_QSTR(OX_QSTR_rstrip), OX_ROM_PTR(&str_rstrip_obj)},
    {OX_ROM_QSTR(OX_QSTR_format), OX_ROM_PTR(&str_format_obj)},
    {OX_ROM_QSTR(OX_QSTR_replace), OX_ROM_PTR(&str_replace_obj)},
    {OX_ROM_QSTR(OX_QSTR_count), OX_ROM_PTR(&str_count_obj)},
    {OX_ROM_QSTR(OX_QSTR_partition), OX_ROM_PTR(&str_partition_obj)},
    {OX_ROM_QSTR(OX_QSTR_rpartition), OX_ROM_PTR(&str_rpartition_obj)},
    {OX_ROM_QSTR(OX_QSTR_center), OX_ROM_PTR(&str_center_obj)},
    {OX_ROM_QSTR(OX_QSTR_lower), OX_ROM_PTR(&str_lower_obj)},
    {OX_ROM_QSTR(OX_QSTR_upper), OX_ROM_PTR(&str_upper_obj)},
    {OX_ROM_QSTR(OX_QSTR_isspace), OX_ROM_PTR(&str_isspace_obj)},
    {OX_ROM_QSTR(OX_QSTR_isalpha), OX_ROM_PTR(&str_isalpha_obj)},
    {OX_ROM_QSTR(OX_QSTR_isdigit), OX_ROM_PTR(&str_isdigit_obj)},
    {OX_ROM_QSTR(OX_QSTR_isupper), OX_ROM_PTR(&str_isupper_obj)},
    {OX_ROM_QSTR(OX_QSTR_islower), OX_ROM_PTR(&str_islower_obj)},
    // str only
    {OX_ROM_QSTR(OX_QSTR_encode), OX_ROM_PTR(&str_encode_obj)},
};

// Runs of the table: array append and extend, bytearray from append to
// islower, bytes from hex to islower, str from find to encode.
#define STRING_METHODS_ARRAY_FIRST (0)
#define STRING_METHODS_ARRAY_COUNT (2)
#define STRING_METHODS_BYTEARRAY_FIRST (0)
#define STRING_METHODS_BYTEARRAY_COUNT (31)
#define STRING_METHODS_BYTES_FIRST (2)
#define STRING_METHODS_BYTES_COUNT (29)
#define STRING_METHODS_STR_FIRST (5)
#define STRING_METHODS_STR_COUNT (27)
static_assert(STRING_METHODS_BYTEARRAY_FIRST + STRING_METHODS_BYTEARRAY_COUNT == OX_ARRAY_SIZE(string_methods_table) - 1);
static_assert(STRING_METHODS_BYTES_FIRST + STRING_METHODS_BYTES_COUNT == OX_ARRAY_SIZE(string_methods_table) - 1);
static_assert(STRING_METHODS_STR_FIRST + STRING_METHODS_STR_COUNT == OX_ARRAY_SIZE(string_methods_table));

// A constant dict over count rows of the table from first on.
#define STRING_METHODS_DICT(dict_name, first, count) \
    const ox_obj_dict_t dict_name = {{&ox_type_dict}, {1, 1, 1, (count), (count), \
        const_cast<ox_map_elem_t *>(reinterpret_cast<const ox_map_elem_t *>(&string_methods_table[first]))}}

STRING_METHODS_DICT(ox_obj_array_locals_dict, STRING_METHODS_ARRAY_FIRST, STRING_METHODS_ARRAY_COUNT);
STRING_METHODS_DICT(ox_obj_bytearray_locals_dict, STRING_METHODS_BYTEARRAY_FIRST, STRING_METHODS_BYTEARRAY_COUNT);
STRING_METHODS_DICT(ox_obj_bytes_locals_dict, STRING_METHODS_BYTES_FIRST, STRING_METHODS_BYTES_COUNT);
STRING_METHODS_DICT(ox_obj_str_locals_dict, STRING_METHODS_STR_FIRST, STRING_METHODS_STR_COUNT);
