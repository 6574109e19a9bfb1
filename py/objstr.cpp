// The str and bytes types: creation with interning, access, equality,
// constructors and encodings, operators, UTF-8 indexing and slicing,
// iteration in the caller's buffer, and the str/repr/JSON printers.
#include "py/objstr.h"

#include <cstring>

#include "py/argcheck.h"
#include "py/gc.h"
#include "py/objarray.h"
#include "py/objdict.h"
#include "py/objslice.h"
#include "py/objtuple.h"
#include "py/oxprint.h"
#include "py/runtime.h"
#include "py/sequence.h"
#include "py/unicode.h"
#include "py/vstr.h"

// The empty bytes: one static object. Its hash is that of the empty text.
const ox_obj_str_t ox_const_empty_bytes_obj = {{&ox_type_bytes}, 5, 0, reinterpret_cast<const byte *>("")};

static_assert(sizeof(ox_obj_str_it_t) <= sizeof(ox_obj_iter_buf_t), "string iterator fits the iterator buffer");

// ---- Small helpers ----------------------------------------------------------------------

static inline const ox_obj_str_t *str_record(ox_const_obj_t o) { return static_cast<const ox_obj_str_t *>(o); }

// The type of a string value: str for a qstr, the record's type for a heap
// object, NULL for an immediate value that is no object.
static const ox_obj_type_t *type_of(ox_const_obj_t o) {
    if (ox_obj_is_qstr(o)) {
        return &ox_type_str;
    }
    return ox_obj_is_obj(o) ? static_cast<const ox_obj_base_t *>(o)->type : nullptr;
}

// True when o is text (a qstr, a str record or a record of a type derived
// from str); false for bytes and everything else.
static bool is_str_kind(ox_const_obj_t o) {
    const ox_obj_type_t *type = type_of(o);
    // An instance of a user subclass of str is not a str record (its text
    // is in its native sub-object).
    return type == &ox_type_str ||
           (type != nullptr && type != &ox_type_bytes && !(type->flags & OX_TYPE_FLAG_INSTANCE_TYPE) &&
            ox_obj_is_subclass_fast(type, &ox_type_str));
}

// True when o's type uses this file's binary operation: str, bytes and the
// types built on them share the record layout.
static bool has_str_record(ox_const_obj_t o) {
    const ox_obj_type_t *type = type_of(o);
    return type != nullptr && OX_OBJ_TYPE_HAS_SLOT(type, binary_op) &&
           OX_OBJ_TYPE_GET_SLOT_RAW(type, binary_op) == reinterpret_cast<const void *>(ox_obj_str_binary_op);
}

// A new record of type over data that is already in place (owned or shared).
static ox_obj_t str_wrap(const ox_obj_type_t *type, const byte *data, size_t len, size_t hash) {
    ox_obj_str_t *o = ox_obj_malloc(ox_obj_str_t, type);
    o->hash = hash;
    o->len = len;
    o->data = data;
    return OX_OBJ_FROM_PTR(o);
}

// True when every byte is below 0x80.
static bool bytes_are_ascii(const byte *p, size_t n) {
    uint32_t seen = 0;
    size_t i = 0;
    for (; i + sizeof(seen) <= n; i += sizeof(seen)) {
        uint32_t w;
        memcpy(&w, p + i, sizeof(w));
        seen |= w;
    }
    for (; i < n; i++) {
        seen |= p[i];
    }
    return (seen & 0x80808080u) == 0;
}

// The hash word of a new record from the stored hash of its bytes: that
// hash and what the text is.
static size_t text_hash_word_of(size_t hash, const byte *data, size_t len) {
    return hash | (bytes_are_ascii(data, len) ? OX_STR_FLAG_ASCII : 0);
}

// The hash word of a new record: the hash of the bytes and what the text is.
static size_t text_hash_word(const byte *data, size_t len) {
    return text_hash_word_of(qstr_compute_hash(data, len), data, len);
}

// The hash word a new record of type starts with. Bytes are made far more
// often (struct, buffers, I/O) than they are hashed, and nothing reads the
// text flags of bytes: their hash is computed when it is asked for.
static size_t record_hash_word(const ox_obj_type_t *type, const byte *data, size_t len) {
    return type == &ox_type_bytes ? 0 : text_hash_word(data, len);
}

// A new record of type over a heap copy of data (zeros when null); hash is
// the stored hash of the bytes when it is known, else 0.
static ox_obj_t str_copy(const ox_obj_type_t *type, const byte *data, size_t len, size_t hash) {
    byte *p = static_cast<byte *>(m_malloc_without_collect(ox_checked_size_add(len, 1)));
    if (data != nullptr) {
        memcpy(p, data, len);
    } else {
        memset(p, 0, len);
    }
    p[len] = '\0';
    return str_wrap(type, p, len, hash != 0 ? text_hash_word_of(hash, p, len) : record_hash_word(type, p, len));
}

// A str of valid UTF-8 text: the interned string when the text exists,
// else a heap copy.
static ox_obj_t str_new_valid(const byte *data, size_t len) {
    size_t hash;
    qstr q = qstr_find_strn_hashed(reinterpret_cast<const char *>(data), len, &hash);
    if (q != OX_QSTR_NULL) {
        return OX_OBJ_NEW_QSTR(q);
    }
    return str_copy(&ox_type_str, data, len, hash);
}

OX_NORETURN static void raise_unicode_error() { ox_raise_msg(&ox_type_UnicodeError, nullptr); }

// ---- Creation ---------------------------------------------------------------------------

ox_obj_t ox_obj_new_str_copy(const ox_obj_type_t *type, const byte *data, size_t len) {
    return str_copy(type, data, len, 0);
}

ox_obj_t ox_obj_new_str(const char *data, size_t len) {
    const byte *p = reinterpret_cast<const byte *>(data);
    if (!unicode_encoding_check(OX_ENCODING_UTF8, p, len)) {
        raise_unicode_error();
    }
    return str_new_valid(p, len);
}

ox_obj_t ox_obj_new_str_from_cstr(const char *s) { return ox_obj_new_str(s, strlen(s)); }

ox_obj_t ox_obj_new_str_via_qstr(const char *data, size_t len) { return OX_OBJ_NEW_QSTR(qstr_from_strn(data, len)); }

ox_obj_t ox_obj_new_str_type_from_vstr(const ox_obj_type_t *type, vstr_t *vstr) {
    size_t str_hash = 0;  // the stored hash once the search computed it
    if (type == &ox_type_str) {
        qstr q = qstr_find_strn_hashed(vstr->buf, vstr->len, &str_hash);
        if (q != OX_QSTR_NULL) {
            vstr_clear(vstr);
            vstr->len = 0;
            vstr->alloc = 0;
            return OX_OBJ_NEW_QSTR(q);
        }
    } else if (vstr->len == 0 && type == &ox_type_bytes) {
        vstr_clear(vstr);
        vstr->alloc = 0;
        return ox_const_empty_bytes;
    }
    if (type == &ox_type_bytearray) {
        // The buffer becomes the bytearray's element block; a caller's
        // stack array is copied instead.
        ox_obj_t o = vstr->fixed_buf || vstr->buf == nullptr ? ox_obj_new_bytearray(vstr->len, vstr->buf)
                                                             : ox_obj_new_bytearray_by_ref(vstr->len, vstr->buf);
        if (!vstr->fixed_buf) {
            vstr->buf = nullptr;
            vstr->alloc = 0;
        }
        vstr->len = 0;
        return o;
    }
    if (vstr->fixed_buf) {
        // A caller's stack array cannot be handed over.
        ox_obj_t o = ox_obj_new_str_copy(type, reinterpret_cast<const byte *>(vstr->buf), vstr->len);
        vstr->len = 0;
        return o;
    }
    // Take the buffer over: shrink it to the text and its terminating zero
    // (when that frees a block: the allocation is whole blocks).
    size_t len = vstr->len;
    if (vstr->alloc > len + 1 && (vstr->alloc - 1) / BYTES_PER_BLOCK != len / BYTES_PER_BLOCK) {
        vstr->buf = static_cast<char *>(m_realloc(vstr->buf, len + 1));
    } else if (vstr->alloc == len) {
        (void)vstr_extend(vstr, 1);
    }
    byte *data = reinterpret_cast<byte *>(vstr->buf);
    data[len] = '\0';
    vstr->alloc = len + 1;  // the buffer stays reachable from vstr while the record is made
    ox_obj_t o = str_wrap(type, data, len,
                          str_hash != 0 ? text_hash_word_of(str_hash, data, len) : record_hash_word(type, data, len));
    vstr->buf = nullptr;
    vstr->alloc = 0;
    vstr->len = 0;
    return o;
}

ox_obj_t ox_obj_new_str_from_vstr(vstr_t *vstr) {
    if (!unicode_encoding_check(OX_ENCODING_UTF8, reinterpret_cast<const byte *>(vstr->buf), vstr->len)) {
        raise_unicode_error();
    }
    return ox_obj_new_str_type_from_vstr(&ox_type_str, vstr);
}

ox_obj_t ox_obj_new_str_from_utf8_vstr(vstr_t *vstr) { return ox_obj_new_str_type_from_vstr(&ox_type_str, vstr); }

ox_obj_t ox_obj_new_bytes(const byte *data, size_t len) {
    if (len == 0) {
        return ox_const_empty_bytes;
    }
    return ox_obj_new_str_copy(&ox_type_bytes, data, len);
}

ox_obj_t ox_obj_new_bytes_from_vstr(vstr_t *vstr) { return ox_obj_new_str_type_from_vstr(&ox_type_bytes, vstr); }

ox_obj_t ox_obj_new_bytes_of_zeros(size_t len) {
    if (len == 0) {
        return ox_const_empty_bytes;
    }
    return ox_obj_new_str_copy(&ox_type_bytes, nullptr, len);
}

// str goes through the checked creator, bytearray gets a new bytearray and
// any other type a bytes object.
ox_obj_t ox_obj_new_str_of_type(const ox_obj_type_t *type, const byte *data, size_t len) {
    if (type == &ox_type_str) {
        return ox_obj_new_str(reinterpret_cast<const char *>(data), len);
    }
    if (type == &ox_type_bytearray) {
        return ox_obj_new_bytearray(len, data);
    }
    return ox_obj_new_bytes(data, len);
}

// ---- Access -----------------------------------------------------------------------------

void ox_obj_str_raise_implicit_conversion(ox_obj_t self_in) {
    ox_raise_msg_varg(&ox_type_TypeError, OX_ERROR_TEXT("can't convert '%q' object to %q implicitly"),
                      static_cast<qstr>(ox_obj_get_type(self_in)->name),
                      is_str_kind(self_in) ? static_cast<qstr>(OX_QSTR_bytes) : static_cast<qstr>(OX_QSTR_str));
}

const byte *ox_obj_str_get_data_no_check(ox_obj_t self_in, size_t *len) {
    if (ox_obj_is_qstr(self_in)) {
        return qstr_data(ox_obj_qstr_value(self_in), len);
    }
    // bytearray keeps its length and data pointer at the same offsets.
    const ox_obj_str_t *self = str_record(self_in);
    *len = self->len;
    return self->data;
}

const char *ox_obj_str_get_data(ox_obj_t self_in, size_t *len) {
    if (!has_str_record(self_in)) {
        ox_obj_str_raise_implicit_conversion(self_in);
    }
    return reinterpret_cast<const char *>(ox_obj_str_get_data_no_check(self_in, len));
}

const char *ox_obj_str_get_str(ox_obj_t self_in) {
    size_t len;
    return ox_obj_str_get_data(self_in, &len);
}

qstr ox_obj_str_get_qstr(ox_obj_t self_in) {
    if (ox_obj_is_qstr(self_in)) {
        return ox_obj_qstr_value(self_in);
    }
    if (!is_str_kind(self_in)) {
        ox_obj_str_raise_implicit_conversion(self_in);
    }
    const ox_obj_str_t *self = str_record(self_in);
    return qstr_from_strn(reinterpret_cast<const char *>(self->data), self->len);
}

size_t ox_obj_str_get_hash(ox_obj_t self_in) {
    if (ox_obj_is_qstr(self_in)) {
        return qstr_hash(ox_obj_qstr_value(self_in));
    }
    const ox_obj_str_t *self = str_record(self_in);
    size_t h = ox_str_stored_hash(self);
    return h != 0 ? h : qstr_compute_hash(self->data, self->len);
}

bool ox_obj_str_equal(ox_obj_t s1, ox_obj_t s2) {
    if (ox_obj_is_qstr(s1) && ox_obj_is_qstr(s2)) {
        return s1 == s2;
    }
    size_t h1 = ox_obj_is_qstr(s1) ? qstr_hash(ox_obj_qstr_value(s1)) : ox_str_stored_hash(str_record(s1));
    size_t h2 = ox_obj_is_qstr(s2) ? qstr_hash(ox_obj_qstr_value(s2)) : ox_str_stored_hash(str_record(s2));
    if (h1 != 0 && h2 != 0 && h1 != h2) {
        return false;
    }
    size_t l1, l2;
    const byte *d1 = ox_obj_str_get_data_no_check(s1, &l1);
    const byte *d2 = ox_obj_str_get_data_no_check(s2, &l2);
    return l1 == l2 && memcmp(d1, d2, l1) == 0;
}

int ox_obj_str_get_buffer(ox_obj_t self_in, ox_buffer_info_t *bufinfo, unsigned flags) {
    if (flags & OX_BUFFER_WRITE) {
        return 1;  // immutable
    }
    size_t len;
    bufinfo->buf = const_cast<byte *>(ox_obj_str_get_data_no_check(self_in, &len));
    bufinfo->len = len;
    bufinfo->typecode = 'B';
    return 0;
}

ox_obj_t ox_obj_str_intern_checked(ox_obj_t obj) {
    if (ox_obj_is_qstr(obj)) {
        return obj;
    }
    size_t len;
    const char *data = ox_obj_str_get_data(obj, &len);
    return OX_OBJ_NEW_QSTR(qstr_from_strn(data, len));
}

// ---- Search and UTF-8 positions -------------------------------------------------------------

const byte *ox_find_subbytes(const byte *haystack, size_t hlen, const byte *needle, size_t nlen, int direction) {
    if (nlen > hlen) {
        return nullptr;
    }
    size_t last = hlen - nlen;
    if (nlen == 0) {
        return direction > 0 ? haystack : haystack + last;
    }
    // Candidates are the places of the needle's first byte; only there are
    // the other bytes compared.
    const byte first = needle[0];
    if (direction > 0) {
        const byte *p = haystack;
        const byte *const end = haystack + last + 1;
        while (p < end) {
            p = static_cast<const byte *>(memchr(p, first, static_cast<size_t>(end - p)));
            if (p == nullptr) {
                break;
            }
            if (memcmp(p + 1, needle + 1, nlen - 1) == 0) {
                return p;
            }
            p++;
        }
    } else {
        for (size_t i = last + 1; i-- > 0;) {
            if (haystack[i] == first && memcmp(haystack + i + 1, needle + 1, nlen - 1) == 0) {
                return haystack + i;
            }
        }
    }
    return nullptr;
}


// Byte length of the character that starts at p (p < top), never past top.
static size_t utf8_char_bytes(const byte *p, const byte *top) {
    const byte *q = p + 1;
    while (q < top && utf8_is_cont_char(*q)) {
        ++q;
    }
    return static_cast<size_t>(q - p);
}

OX_NORETURN static void raise_str_index_error() {
    ox_raise_IndexError(OX_ERROR_TEXT("string index out of range"));
}

// The integer value of a str index (bool included).
static ox_int_t str_index_value(ox_obj_t index) {
    ox_int_t i;
    if (ox_obj_is_small_int(index)) {
        i = ox_obj_small_int_value(index);
    } else if (!ox_obj_get_int_maybe(index, &i)) {
        ox_raise_msg_varg(&ox_type_TypeError, OX_ERROR_TEXT("string indices must be integers, not %s"),
                          ox_obj_get_type_str(index));
    }
    return i;
}

// Character index i of UTF-8 text by walking: forward from the start, or
// backward from the end when negative.
static const byte *walk_to_index(const byte *self_data, size_t self_len, ox_int_t i, bool is_slice) {
    const byte *top = self_data + self_len;
    const byte *p;
    if (i < 0) {
        // Walk back from the end, one character per step.
        p = top;
        for (; i < 0; i++) {
            if (p == self_data) {
                if (is_slice) {
                    return self_data;
                }
                raise_str_index_error();
            }
            --p;
            while (p > self_data && utf8_is_cont_char(*p)) {
                --p;
            }
        }
    } else {
        p = self_data;
        for (; i > 0; i--) {
            if (p >= top) {
                if (is_slice) {
                    return top;
                }
                raise_str_index_error();
            }
            p += utf8_char_bytes(p, top);
        }
        if (!is_slice && p >= top) {
            raise_str_index_error();
        }
    }
    return p;
}

const byte *ox_str_index_to_ptr(const ox_obj_type_t *type, const byte *self_data, size_t self_len, ox_obj_t index,
                                bool is_slice) {
    if (type != &ox_type_str && !ox_obj_is_subclass_fast(type, &ox_type_str)) {
        return self_data + ox_get_index(type, self_len, index, is_slice);
    }
    return walk_to_index(self_data, self_len, str_index_value(index), is_slice);
}

// ---- Positions in long text -------------------------------------------------------

// Where the last position was found in the text of one heap string that is
// not ASCII: character index `chars` is at byte offset `offset`, and the text
// has `n_chars` characters (SIZE_MAX until counted). The record is named by
// its address, its data and its length, which a live string never changes;
// a collection may free it and put another string at the same place, so the
// position is believed only while no collection has run since.
struct str_position_t {
    const void *record;
    const byte *data;
    size_t len;
    size_t collections;
    size_t chars;
    size_t offset;
    size_t n_chars;
};

static str_position_t last_position;

// True when the text of self_in (data, len) is known to be ASCII.
static inline bool text_is_ascii(ox_obj_t self_in) {
    return !ox_obj_is_qstr(self_in) && (str_record(self_in)->hash & OX_STR_FLAG_ASCII) != 0;
}

// The remembered position of a heap string's text, made afresh (at its start)
// when it is for another text.
static str_position_t *position_of(ox_obj_t self_in, const byte *data, size_t len) {
    str_position_t *pos = &last_position;
    size_t collections = gc_collection_count();
    if (pos->record != OX_OBJ_TO_PTR(self_in) || pos->data != data || pos->len != len ||
        pos->collections != collections) {
        pos->record = OX_OBJ_TO_PTR(self_in);
        pos->data = data;
        pos->len = len;
        pos->collections = collections;
        pos->chars = 0;
        pos->offset = 0;
        pos->n_chars = SIZE_MAX;
    }
    return pos;
}

// Characters in the whole text, counted once.
static size_t position_char_count(str_position_t *pos) {
    if (pos->n_chars == SIZE_MAX) {
        pos->n_chars = pos->chars + utf8_charlen(pos->data + pos->offset, pos->len - pos->offset);
    }
    return pos->n_chars;
}

// Character index i (0 <= i) from the nearest known position: the start,
// the remembered position (forward or backward). NULL when i is at or past
// the end.
static const byte *position_seek(str_position_t *pos, size_t i) {
    const byte *data = pos->data;
    const byte *top = data + pos->len;
    if (pos->n_chars != SIZE_MAX && i >= pos->n_chars) {
        return nullptr;
    }
    const byte *p;
    size_t at;
    if (i >= pos->chars) {
        p = data + pos->offset;
        at = pos->chars;
    } else if (pos->chars - i < i) {
        // Back from the remembered position.
        p = data + pos->offset;
        for (at = pos->chars; at > i; at--) {
            --p;
            while (p > data && utf8_is_cont_char(*p)) {
                --p;
            }
        }
    } else {
        p = data;
        at = 0;
    }
    for (; at < i && p < top; at++) {
        p += utf8_char_bytes(p, top);
    }
    if (p >= top) {
        pos->n_chars = at;
        return nullptr;
    }
    pos->chars = i;
    pos->offset = static_cast<size_t>(p - data);
    return p;
}

const byte *ox_str_obj_index_to_ptr(ox_obj_t self_in, ox_obj_t index, bool is_slice) {
    size_t len;
    const byte *data = ox_obj_str_get_data_no_check(self_in, &len);
    ox_int_t i = str_index_value(index);
    if (text_is_ascii(self_in)) {
        int64_t at = i < 0 ? static_cast<int64_t>(len) + i : i;
        if (at < 0 || at >= static_cast<int64_t>(len)) {
            if (!is_slice) {
                raise_str_index_error();
            }
            return at < 0 ? data : data + len;
        }
        return data + at;
    }
    if (ox_obj_is_qstr(self_in)) {
        // At most 255 bytes: walking is cheap.
        return walk_to_index(data, len, i, is_slice);
    }
    str_position_t *pos = position_of(self_in, data, len);
    size_t at;
    if (i < 0) {
        size_t n = position_char_count(pos);
        size_t back = static_cast<size_t>(-static_cast<int64_t>(i));
        if (back > n) {
            if (!is_slice) {
                raise_str_index_error();
            }
            return data;
        }
        at = n - back;
    } else {
        at = static_cast<size_t>(i);
    }
    const byte *p = position_seek(pos, at);
    if (p == nullptr) {
        if (!is_slice) {
            raise_str_index_error();
        }
        return data + len;
    }
    return p;
}

size_t ox_str_obj_char_count(ox_obj_t self_in, size_t n_bytes) {
    size_t len;
    const byte *data = ox_obj_str_get_data_no_check(self_in, &len);
    if (text_is_ascii(self_in)) {
        return n_bytes;
    }
    if (ox_obj_is_qstr(self_in)) {
        return utf8_charlen(data, n_bytes);
    }
    str_position_t *pos = position_of(self_in, data, len);
    if (n_bytes == len) {
        return position_char_count(pos);
    }
    size_t n;
    if (n_bytes >= pos->offset) {
        n = pos->chars + utf8_charlen(data + pos->offset, n_bytes - pos->offset);
    } else {
        n = utf8_charlen(data, n_bytes);
    }
    // Remember the position when it starts a character.
    if (n_bytes < len && !utf8_is_cont_char(data[n_bytes])) {
        pos->chars = n;
        pos->offset = n_bytes;
    }
    return n;
}

// ---- Constructors -----------------------------------------------------------------------

// The encoding named by enc (a str): UTF-8 or ASCII.
static int parse_encoding(ox_obj_t enc) {
    if (!is_str_kind(enc)) {
        ox_obj_str_raise_implicit_conversion(enc);
    }
    size_t len;
    const char *name = reinterpret_cast<const char *>(ox_obj_str_get_data_no_check(enc, &len));
    auto is = [&](const char *s) { return strlen(s) == len && memcmp(name, s, len) == 0; };
    if (is("utf-8") || is("UTF-8") || is("utf8")) {
        return OX_ENCODING_UTF8;
    }
    if (is("ascii")) {
        return OX_ENCODING_ASCII;
    }
    // The name is printed from its own text rather than interned, so that an
    // absurdly long name still reports the lookup failure.
    ox_raise_msg_varg(&ox_type_LookupError, OX_ERROR_TEXT("unknown encoding: %s"), name);
}

ox_obj_t ox_obj_str_make_new(const ox_obj_type_t *type, size_t n_args, size_t n_kw, const ox_obj_t *args) {
    (void)type;
    if (n_kw != 0) {
        ox_arg_error_unimpl_kw();
    }
    ox_arg_check_num_sig(n_args, 0, OX_OBJ_FUN_MAKE_SIG(0, 3, false));
    if (n_args == 0) {
        return OX_OBJ_NEW_QSTR(OX_QSTR_EMPTY);
    }
    if (n_args == 1) {
        if (ox_obj_is_str(args[0])) {
            return args[0];
        }
        vstr_t vstr;
        ox_print_t print;
        vstr_init_print(&vstr, 16, &print);
        ox_obj_print_helper(&print, args[0], PRINT_STR);
        return ox_obj_new_str_from_vstr(&vstr);
    }
    // Decoding: a bytes object or any readable buffer; errors is ignored.
    ox_buffer_info_t info;
    ox_get_buffer_raise(args[0], &info, OX_BUFFER_READ | OX_BUFFER_RAISE_IF_UNSUPPORTED);
    int encoding = parse_encoding(args[1]);
    const byte *data = static_cast<const byte *>(info.buf);
    if (!unicode_encoding_check(encoding, data, info.len)) {
        raise_unicode_error();
    }
    qstr q = qstr_find_strn(reinterpret_cast<const char *>(data), info.len);
    if (q != OX_QSTR_NULL) {
        return OX_OBJ_NEW_QSTR(q);
    }
    if (ox_obj_is_exact_type(args[0], &ox_type_bytes)) {
        // The immutable data, and its hash once computed, are shared with
        // the bytes object.
        size_t hash = str_record(args[0])->hash;
        return str_wrap(&ox_type_str, data, info.len, hash != 0 ? hash : text_hash_word(data, info.len));
    }
    return ox_obj_new_str_copy(&ox_type_str, data, info.len);
}

ox_obj_t ox_obj_bytes_make_new(const ox_obj_type_t *type, size_t n_args, size_t n_kw, const ox_obj_t *args) {
    (void)type;
    if (n_kw != 0) {
        ox_arg_error_unimpl_kw();
    }
    if (n_args == 0) {
        return ox_const_empty_bytes;
    }
    ox_obj_t arg = args[0];
    if (is_str_kind(arg)) {
        if (n_args < 2 || n_args > 3) {
            ox_raise_TypeError(OX_ERROR_TEXT("string argument without an encoding"));
        }
        int encoding = parse_encoding(args[1]);
        size_t len;
        const byte *data = ox_obj_str_get_data_no_check(arg, &len);
        if (!unicode_encoding_check(encoding, data, len)) {
            raise_unicode_error();
        }
        if (len == 0) {
            return ox_const_empty_bytes;
        }
        // The text is immutable (interned text never goes away), so the new
        // bytes object shares it and its hash.
        return str_wrap(&ox_type_bytes, data, len, ox_obj_str_get_hash(arg));
    }
    if (n_args != 1) {
        ox_raise_TypeError(OX_ERROR_TEXT("wrong number of arguments"));
    }
    if (ox_obj_is_exact_type(arg, &ox_type_bytes)) {
        return arg;
    }
    if (ox_obj_is_small_int(arg)) {
        ox_int_t n = ox_obj_small_int_value(arg);
        if (n < 0) {
            ox_raise_ValueError(nullptr);
        }
        return ox_obj_new_bytes_of_zeros(static_cast<size_t>(n));
    }
    ox_obj_t dest[2];
    ox_load_method_maybe(arg, OX_QSTR___bytes__, dest);
    if (dest[0] != OX_OBJ_NULL) {
        return ox_call_method_n_kw(0, 0, dest);
    }
    ox_buffer_info_t info;
    if (ox_get_buffer(arg, &info, OX_BUFFER_READ)) {
        return ox_obj_new_bytes(static_cast<const byte *>(info.buf), info.len);
    }
    // Any other iterable of integers 0..255.
    ox_obj_t len_in = ox_obj_len_maybe(arg);
    size_t alloc = 16;
    if (len_in != OX_OBJ_NULL && ox_obj_is_small_int(len_in) && ox_obj_small_int_value(len_in) >= 0) {
        alloc = static_cast<size_t>(ox_obj_small_int_value(len_in));
    }
    vstr_t vstr;
    vstr_init(&vstr, alloc);
    ox_obj_iter_buf_t iter_buf;
    ox_obj_t iter = ox_getiter(arg, &iter_buf);
    ox_obj_t item;
    while ((item = ox_iternext(iter)) != OX_OBJ_STOP_ITERATION) {
        ox_int_t v = ox_obj_get_int(item);
        if (v < 0 || v > 255) {
            ox_raise_ValueError(OX_ERROR_TEXT("bytes value out of range"));
        }
        vstr_add_byte(&vstr, static_cast<byte>(v));
    }
    return ox_obj_new_bytes_from_vstr(&vstr);
}

// ---- Operators --------------------------------------------------------------------------

// The tuple-like right operand of %: a tuple or a type built on its layout.
static bool is_tuple_like(ox_obj_t o) {
    const ox_obj_type_t *type = ox_obj_get_type(o);
    return OX_OBJ_TYPE_HAS_SLOT(type, iter) &&
           !(type->flags & (OX_TYPE_FLAG_ITER_IS_ITERNEXT | OX_TYPE_FLAG_ITER_IS_CUSTOM)) &&
           OX_OBJ_TYPE_GET_SLOT_RAW(type, iter) == reinterpret_cast<const void *>(ox_obj_tuple_getiter);
}

static bool is_dict_like(ox_obj_t o) {
    if (!ox_obj_is_obj(o)) {
        return false;
    }
    const ox_obj_type_t *type = ox_obj_get_type(o);
    return type == &ox_type_dict ||
           (!(type->flags & OX_TYPE_FLAG_INSTANCE_TYPE) && ox_obj_is_subclass_fast(type, &ox_type_dict));
}

// The empty string of the type of o.
static ox_obj_t empty_of(const ox_obj_type_t *type) {
    return type == &ox_type_str ? OX_OBJ_NEW_QSTR(OX_QSTR_EMPTY) : ox_const_empty_bytes;
}

ox_obj_t ox_obj_str_binary_op(ox_binary_op_t op, ox_obj_t lhs, ox_obj_t rhs) {
    const ox_obj_type_t *lhs_type = ox_obj_get_type(lhs);
    if (op == OX_BINARY_OP_MODULO) {
        size_t n_args = 1;
        ox_obj_t *args = &rhs;
        ox_obj_t dict = OX_OBJ_NULL;
        if (is_tuple_like(rhs)) {
            ox_obj_tuple_get(rhs, &n_args, &args);
        } else if (is_dict_like(rhs)) {
            dict = rhs;
        }
        return ox_str_modulo_format(lhs, n_args, args, dict);
    }

    size_t lhs_len;
    const byte *lhs_data = ox_obj_str_get_data_no_check(lhs, &lhs_len);

    if (op == OX_BINARY_OP_MULTIPLY) {
        ox_int_t n;
        if (!ox_obj_get_int_maybe(rhs, &n)) {
            return OX_OBJ_NULL;
        }
        if (n < 1 || lhs_len == 0) {
            return empty_of(lhs_type);
        }
        ox_int_t total;
        if (lhs_len > static_cast<size_t>(INTPTR_MAX) ||
            __builtin_mul_overflow(static_cast<ox_int_t>(lhs_len), n, &total)) {
            ox_raise_msg(&ox_type_OverflowError, OX_ERROR_TEXT("small int overflow"));
        }
        vstr_t vstr;
        vstr_init_len(&vstr, static_cast<size_t>(total));
        ox_seq_multiply(lhs_data, 1, lhs_len, static_cast<size_t>(n), vstr.buf);
        return ox_obj_new_str_type_from_vstr(lhs_type, &vstr);
    }

    // The right operand: the same type, or for bytes any readable buffer (a
    // str too: its UTF-8 bytes). A str takes only a str.
    size_t rhs_len;
    const byte *rhs_data;
    const ox_obj_type_t *rhs_type = ox_obj_get_type(rhs);
    bool lhs_is_str = is_str_kind(lhs);
    if (rhs_type == lhs_type) {
        rhs_data = ox_obj_str_get_data_no_check(rhs, &rhs_len);
    } else {
        ox_buffer_info_t info;
        if (lhs_is_str || !ox_get_buffer(rhs, &info, OX_BUFFER_READ)) {
            if (op == OX_BINARY_OP_CONTAINS && lhs_is_str) {
                ox_obj_str_raise_implicit_conversion(rhs);
            }
            return OX_OBJ_NULL;
        }
        rhs_data = static_cast<const byte *>(info.buf);
        rhs_len = info.len;
    }

    switch (op) {
        case OX_BINARY_OP_EQUAL:
            if (rhs_type == lhs_type) {
                return ox_obj_new_bool(ox_obj_str_equal(lhs, rhs));
            }
            [[fallthrough]];
        case OX_BINARY_OP_LESS:
        case OX_BINARY_OP_LESS_EQUAL:
        case OX_BINARY_OP_MORE:
        case OX_BINARY_OP_MORE_EQUAL:
            return ox_obj_new_bool(ox_seq_cmp_bytes(op, lhs_data, lhs_len, rhs_data, rhs_len));
        case OX_BINARY_OP_ADD: {
            if (lhs_len == 0 && rhs_type == lhs_type) {
                return rhs;
            }
            if (rhs_len == 0) {
                return lhs;
            }
            vstr_t vstr;
            vstr_init_len(&vstr, ox_checked_size_add(lhs_len, rhs_len));
            memcpy(vstr.buf, lhs_data, lhs_len);
            memcpy(vstr.buf + lhs_len, rhs_data, rhs_len);
            return ox_obj_new_str_type_from_vstr(lhs_type, &vstr);
        }
        case OX_BINARY_OP_CONTAINS:
            return ox_obj_new_bool(ox_find_subbytes(lhs_data, lhs_len, rhs_data, rhs_len, 1) != nullptr);
        default:
            return OX_OBJ_NULL;
    }
}

static ox_obj_t str_unary_op(ox_unary_op_t op, ox_obj_t self_in) {
    size_t len;
    (void)ox_obj_str_get_data_no_check(self_in, &len);
    switch (op) {
        case OX_UNARY_OP_BOOL:
            return ox_obj_new_bool(len != 0);
        case OX_UNARY_OP_LEN:
            return OX_OBJ_NEW_SMALL_INT(is_str_kind(self_in) ? ox_str_obj_char_count(self_in, len) : len);
        case OX_UNARY_OP_HASH:
            return OX_OBJ_NEW_SMALL_INT(ox_obj_str_get_hash(self_in));
        default:
            return OX_OBJ_NULL;
    }
}

// ---- Subscription -----------------------------------------------------------------------

// True when the step of a slice is None or 1.
static bool slice_step_is_one(const ox_obj_slice_t *slice) {
    if (slice->step == ox_const_none) {
        return true;
    }
    ox_int_t step;
    return ox_obj_get_int_maybe(slice->step, &step) && step == 1;
}

OX_NORETURN static void raise_step_not_one() {
    ox_raise_NotImplementedError(OX_ERROR_TEXT("only slices with step=1 (aka None) are supported"));
}

static ox_obj_t str_subscr(ox_obj_t self_in, ox_obj_t index, ox_obj_t value) {
    if (value != OX_OBJ_SENTINEL) {
        return OX_OBJ_NULL;  // immutable: no store or delete
    }
    const ox_obj_type_t *type = ox_obj_get_type(self_in);
    size_t len;
    const byte *data = ox_obj_str_get_data_no_check(self_in, &len);
    bool is_str = is_str_kind(self_in);
    if (ox_obj_is_exact_type(index, &ox_type_slice)) {
        const ox_obj_slice_t *slice = static_cast<const ox_obj_slice_t *>(OX_OBJ_TO_PTR(index));
        if (is_str) {
            if (!slice_step_is_one(slice)) {
                raise_step_not_one();
            }
            const byte *start =
                slice->start == ox_const_none ? data : ox_str_obj_index_to_ptr(self_in, slice->start, true);
            const byte *stop =
                slice->stop == ox_const_none ? data + len : ox_str_obj_index_to_ptr(self_in, slice->stop, true);
            if (stop <= start) {
                return OX_OBJ_NEW_QSTR(OX_QSTR_EMPTY);
            }
            if (start == data && stop == data + len) {
                return self_in;
            }
            return str_new_valid(start, static_cast<size_t>(stop - start));
        }
        ox_bound_slice_t bounds;
        if (!ox_seq_get_fast_slice_indexes(len, index, &bounds)) {
            raise_step_not_one();
        }
        return ox_obj_new_bytes(data + bounds.start, static_cast<size_t>(bounds.stop - bounds.start));
    }
    if (is_str) {
        const byte *p = ox_str_obj_index_to_ptr(self_in, index, false);
        // Single characters are always interned.
        return ox_obj_new_str_via_qstr(reinterpret_cast<const char *>(p), utf8_char_bytes(p, data + len));
    }
    size_t i = ox_get_index(type, len, index, false);
    return OX_OBJ_NEW_SMALL_INT(data[i]);
}

// ---- Iteration --------------------------------------------------------------------------

// The iterator record, with the position of the next character and the end
// of the data (read again at every step).
static ox_obj_str_it_t *str_it_position(ox_obj_t self_in, const byte **p, const byte **top) {
    ox_obj_str_it_t *self = static_cast<ox_obj_str_it_t *>(OX_OBJ_TO_PTR(self_in));
    size_t len;
    const byte *data = ox_obj_str_get_data_no_check(self->str, &len);
    *p = data + (self->cur < len ? self->cur : len);
    *top = data + len;
    return self;
}

static ox_obj_t str_it_iternext(ox_obj_t self_in) {
    const byte *p, *top;
    ox_obj_str_it_t *self = str_it_position(self_in, &p, &top);
    if (p == top) {
        return OX_OBJ_STOP_ITERATION;
    }
    size_t n = utf8_char_bytes(p, top);
    self->cur += n;
    return ox_obj_new_str_via_qstr(reinterpret_cast<const char *>(p), n);
}

static ox_obj_t bytes_it_iternext(ox_obj_t self_in) {
    const byte *p, *top;
    ox_obj_str_it_t *self = str_it_position(self_in, &p, &top);
    if (p == top) {
        return OX_OBJ_STOP_ITERATION;
    }
    self->cur++;
    return OX_OBJ_NEW_SMALL_INT(*p);
}

static ox_obj_t str_getiter(ox_obj_t self_in, ox_obj_iter_buf_t *iter_buf) {
    if (iter_buf == nullptr) {
        iter_buf = m_new_obj(ox_obj_iter_buf_t);
    }
    ox_obj_str_it_t *it = reinterpret_cast<ox_obj_str_it_t *>(iter_buf);
    it->base.type = &ox_type_polymorph_iter;
    it->iternext = is_str_kind(self_in) ? str_it_iternext : bytes_it_iternext;
    it->str = self_in;
    it->cur = 0;
    return OX_OBJ_FROM_PTR(it);
}

// ---- Printing ---------------------------------------------------------------------------

static const char hex_digits[] = "0123456789abcdef";

// Writes \<letter> followed by ndigits lower-case hex digits of value.
static void print_escape(const ox_print_t *print, char letter, unichar value, int ndigits) {
    char buf[10];
    buf[0] = '\\';
    buf[1] = letter;
    for (int i = 0; i < ndigits; i++) {
        buf[2 + i] = hex_digits[(value >> (4 * (ndigits - 1 - i))) & 0xf];
    }
    print->print_strn(print->data, buf, static_cast<size_t>(2 + ndigits));
}

// Decodes the character at p (p < top). Malformed sequences, which only
// unchecked text can hold, come out one byte at a time.
static unichar decode_char(const byte *p, const byte *top, size_t *n) {
    byte b = *p;
    size_t need;
    unichar c;
    if (b < 0x80) {
        *n = 1;
        return b;
    } else if (b >= 0xc0 && b <= 0xdf) {
        need = 1;
        c = b & 0x1f;
    } else if (b >= 0xe0 && b <= 0xef) {
        need = 2;
        c = b & 0x0f;
    } else if (b >= 0xf0 && b <= 0xf7) {
        need = 3;
        c = b & 0x07;
    } else {
        *n = 1;
        return b;
    }
    if (static_cast<size_t>(top - p) <= need) {
        *n = 1;
        return b;
    }
    for (size_t i = 1; i <= need; i++) {
        if (!utf8_is_cont_char(p[i])) {
            *n = 1;
            return b;
        }
        c = (c << 6) | (p[i] & 0x3f);
    }
    *n = need + 1;
    return c;
}

// The letter of a named escape: the quote and the backslash stand for
// themselves, then \n, \r and \t; 0 for any other character.
static char named_escape(unichar c, char quote) {
    switch (c) {
        case '\\':
            return '\\';
        case '\n':
            return 'n';
        case '\r':
            return 'r';
        case '\t':
            return 't';
        default:
            return c == static_cast<unichar>(quote) ? quote : 0;
    }
}

// The \x, \u or \U escape of a character without a named one: its letter
// and number of hex digits, or 0 digits when the character is copied.
static int numeric_escape(unichar c, bool is_bytes, char *letter) {
    if (is_bytes ? (c < 0x20 || c >= 0x7f) : (c < 0x20 || (c >= 0x7f && c <= 0xa0) || c == 0xad)) {
        *letter = 'x';
        return 2;
    }
    if (is_bytes) {
        return 0;
    }
    if ((c >= 0x2000 && c <= 0x200f) || c == 0x2028 || c == 0x2029 || (c >= 0xd800 && c <= 0xdfff) || c == 0xffff) {
        *letter = 'u';
        return 4;
    }
    if (c == 0x1ffff || c > 0x10ffff) {
        *letter = 'U';
        return 8;
    }
    return 0;
}

// Prints the bytes from run up to p, which go out unchanged.
static void print_run(const ox_print_t *print, const byte *run, const byte *p) {
    if (p > run) {
        print->print_strn(print->data, reinterpret_cast<const char *>(run), static_cast<size_t>(p - run));
    }
}

void ox_str_print_quoted(const ox_print_t *print, const byte *str_data, size_t str_len, bool is_bytes) {
    // Double quotes only when the text has a single quote and no double one.
    char quote = '\'';
    if (memchr(str_data, '\'', str_len) != nullptr && memchr(str_data, '"', str_len) == nullptr) {
        quote = '"';
    }
    print->print_strn(print->data, &quote, 1);
    const byte *top = str_data + str_len;
    const byte *run = str_data;  // start of the bytes still to be copied
    for (const byte *p = str_data; p < top;) {
        size_t n = 1;
        unichar c = is_bytes ? *p : decode_char(p, top, &n);
        char named = named_escape(c, quote);
        char letter = 0;
        int ndigits = named != 0 ? 0 : numeric_escape(c, is_bytes, &letter);
        if (named != 0 || ndigits != 0) {
            print_run(print, run, p);
            if (named != 0) {
                char esc[2] = {'\\', named};
                print->print_strn(print->data, esc, 2);
            } else {
                print_escape(print, letter, c, ndigits);
            }
            run = p + n;
        }
        p += n;
    }
    print_run(print, run, top);
    print->print_strn(print->data, &quote, 1);
}

void ox_str_print_json(const ox_print_t *print, const byte *str_data, size_t str_len) {
    print->print_strn(print->data, "\"", 1);
    const byte *top = str_data + str_len;
    const byte *run = str_data;
    for (const byte *p = str_data; p < top; p++) {
        byte c = *p;
        if (c != '"' && c != '\\' && c >= 0x20) {
            continue;
        }
        print_run(print, run, p);
        run = p + 1;
        char named = named_escape(c, '"');
        if (named != 0) {
            char esc[2] = {'\\', named};
            print->print_strn(print->data, esc, 2);
        } else {
            print_escape(print, 'u', c, 4);
        }
    }
    print_run(print, run, top);
    print->print_strn(print->data, "\"", 1);
}

static void str_print(const ox_print_t *print, ox_obj_t self_in, ox_print_kind_t kind) {
    size_t len;
    const byte *data = ox_obj_str_get_data_no_check(self_in, &len);
    if (kind == PRINT_JSON) {
        ox_str_print_json(print, data, len);
        return;
    }
    if (is_str_kind(self_in)) {
        if (kind == PRINT_REPR) {
            ox_str_print_quoted(print, data, len, false);
        } else {
            print->print_strn(print->data, reinterpret_cast<const char *>(data), len);
        }
        return;
    }
    if (kind == PRINT_RAW) {
        print->print_strn(print->data, reinterpret_cast<const char *>(data), len);
        return;
    }
    print->print_strn(print->data, "b", 1);
    ox_str_print_quoted(print, data, len, true);
}

// ---- Type records -----------------------------------------------------------------------

OX_DEFINE_CONST_OBJ_TYPE(ox_type_str, OX_QSTR_str, OX_TYPE_FLAG_PRINT_JSON, make_new, ox_obj_str_make_new, print,
                         str_print, unary_op, str_unary_op, binary_op, ox_obj_str_binary_op, subscr, str_subscr, iter,
                         str_getiter, buffer, ox_obj_str_get_buffer, locals_dict, &ox_obj_str_locals_dict);

// bytes answers len, bool and hash through the same unary operation as str
// (len in bytes), so they hold for types built on bytes too.
OX_DEFINE_CONST_OBJ_TYPE(ox_type_bytes, OX_QSTR_bytes, OX_TYPE_FLAG_NONE, make_new, ox_obj_bytes_make_new, print,
                         str_print, unary_op, str_unary_op, binary_op, ox_obj_str_binary_op, subscr, str_subscr, iter,
                         str_getiter, buffer, ox_obj_str_get_buffer, locals_dict, &ox_obj_bytes_locals_dict);
