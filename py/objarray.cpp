// bytearray, array.array and memoryview over one record: construction,
// growth, subscription and slice assignment, operators, iteration in the
// caller's buffer, printing and the memoryview methods.
//
// Element blocks are never freed here. A memoryview (or a native caller)
// may point into a block, so when a bytearray or array outgrows its block
// the elements move to a new one and the old block is left to the
// collector, which keeps it for as long as anything still points at it.
// Blocks are never shrunk either, so a view always stays inside its block.
#include "py/objarray.h"

#include <cstring>

#include "py/argcheck.h"
#include "py/objdict.h"
#include "py/objfun.h"
#include "py/objint.h"
#include "py/objslice.h"
#include "py/objstr.h"
#include "py/oxprint.h"
#include "py/runtime.h"
#include "py/sequence.h"

static_assert(offsetof(ox_obj_array_t, len) == OX_OBJ_ARRAY_LEN_OFFSET);
static_assert(offsetof(ox_obj_array_t, items) == OX_OBJ_ARRAY_ITEMS_OFFSET);
static_assert(offsetof(ox_obj_str_t, len) == OX_OBJ_ARRAY_LEN_OFFSET);
static_assert(offsetof(ox_obj_str_t, data) == OX_OBJ_ARRAY_ITEMS_OFFSET);
static_assert(sizeof(ox_obj_array_it_t) <= sizeof(ox_obj_iter_buf_t), "array iterator fits the iterator buffer");

// ---- Small helpers ----------------------------------------------------------------------

static inline ox_obj_array_t *array_ptr(ox_obj_t o) { return static_cast<ox_obj_array_t *>(OX_OBJ_TO_PTR(o)); }

static inline bool is_memoryview(const ox_obj_array_t *o) { return o->base.type == &ox_type_memoryview; }

// The element typecode proper (a memoryview's writable flag taken off).
static inline char elem_typecode(const ox_obj_array_t *o) { return static_cast<char>(o->typecode & TYPECODE_MASK); }

// The size of one element. Every record holds a typecode that the size
// lookup knows, so this never raises.
static size_t elem_size(const ox_obj_array_t *o) {
    size_t size = ox_binary_get_size_maybe('@', elem_typecode(o), nullptr);
    return size != 0 ? size : 1;
}

// The first element of the record: a view's offset applied.
static byte *elem_start(const ox_obj_array_t *o) {
    byte *p = static_cast<byte *>(o->items);
    return is_memoryview(o) ? p + o->free * elem_size(o) : p;
}

// Stores a spare count: a count beyond the 24-bit field is stored as the
// largest one, which understates the room and so only costs a reallocation.
static void set_free(ox_obj_array_t *o, size_t spare) {
    o->free = spare > OX_OBJ_ARRAY_FREE_MAX ? OX_OBJ_ARRAY_FREE_MAX : spare;
}

OX_NORETURN static void raise_bad_typecode() { ox_raise_ValueError(OX_ERROR_TEXT("bad typecode")); }

OX_NORETURN static void raise_incompatible() {
    ox_raise_ValueError(OX_ERROR_TEXT("lhs and rhs should be compatible"));
}

OX_NORETURN static void raise_offset_too_large() {
    ox_raise_msg(&ox_type_OverflowError, OX_ERROR_TEXT("memoryview offset too large"));
}

// The typecode character of a str argument (its first byte), or 0.
static char typecode_of_str(ox_obj_t arg) {
    if (!ox_obj_is_str(arg)) {
        ox_obj_str_raise_implicit_conversion(arg);
    }
    size_t len;
    const char *s = ox_obj_str_get_data(arg, &len);
    return len > 0 ? s[0] : 0;
}

// A block for n elements of size bytes (at least one byte, so that items
// is never null); heap blocks come zeroed.
static void *new_block(size_t n, size_t size) {
    size_t bytes = ox_checked_size_mul(n, size);
    return m_malloc_without_collect(bytes != 0 ? bytes : 1);
}

// ---- Creation -----------------------------------------------------------------------------

// A record of type over n elements at items, no spare room and offset 0.
static ox_obj_t new_record(const ox_obj_type_t *type, byte typecode, size_t n, void *items) {
    ox_obj_array_t *o = ox_obj_malloc(ox_obj_array_t, type);
    o->typecode = typecode;
    o->free = 0;
    o->len = n;
    o->items = items;
    return OX_OBJ_FROM_PTR(o);
}

// Array typecodes: the struct codes that have an element conversion.
static bool is_array_typecode(char typecode) {
    return typecode == BYTEARRAY_TYPECODE || (typecode != 0 && strchr("bBhHiIlLqQfd", typecode) != nullptr);
}

// A new bytearray or array of n zeroed elements.
static ox_obj_array_t *array_new(char typecode, size_t n) {
    if (!is_array_typecode(typecode)) {
        raise_bad_typecode();
    }
    size_t size = ox_binary_get_size('@', typecode, nullptr);
    void *items = new_block(n, size);
    return array_ptr(new_record(typecode == BYTEARRAY_TYPECODE ? &ox_type_bytearray : &ox_type_array,
                                static_cast<byte>(typecode), n, items));
}

ox_obj_t ox_obj_new_bytearray(size_t n, const void *items) {
    ox_obj_array_t *o = array_new(BYTEARRAY_TYPECODE, n);
    if (items != nullptr && n > 0) {
        memcpy(o->items, items, n);
    }
    return OX_OBJ_FROM_PTR(o);
}

ox_obj_t ox_obj_new_bytearray_by_ref(size_t n, void *items) {
    return new_record(&ox_type_bytearray, BYTEARRAY_TYPECODE, n, items);
}

ox_obj_t ox_obj_new_memoryview(byte typecode, size_t nitems, void *items) {
    return new_record(&ox_type_memoryview, typecode, nitems, items);
}

// ---- Growth -------------------------------------------------------------------------------

// Moves the elements to a block of cap elements (in place when the heap
// allows) and returns cap. The old block is never freed: views may point at
// it. Allocating may run finalisers that change the array; if it then holds
// more than cap elements the new block is dropped and the current room
// returned, so the caller plans again.
static size_t array_resize_block(ox_obj_array_t *o, size_t cap) {
    size_t size = elem_size(o);
    size_t bytes = ox_checked_size_mul(cap, size);
    if (m_realloc_maybe(o->items, bytes, false) != nullptr) {
        set_free(o, cap - o->len);
        return cap;
    }
    void *block = m_malloc_without_collect(bytes);
    if (o->len > cap) {
        return o->len + o->free;
    }
    memcpy(block, o->items, o->len * size);
    o->items = block;
    set_free(o, cap - o->len);
    return cap;
}

// Makes room until the block holds at least target(len) elements, growing
// to that many plus spare; returns the room in elements. Nothing allocates
// after it returns, so the room stays valid while the caller fills it.
template <typename Target>
static size_t array_make_room(ox_obj_array_t *o, size_t spare, Target target) {
    size_t cap = o->len + o->free;
    for (;;) {
        size_t need = target(o->len);
        if (cap >= need) {
            return cap;
        }
        cap = array_resize_block(o, ox_checked_size_add(need, spare));
    }
}

static ox_obj_t array_append(ox_obj_t self_in, ox_obj_t arg) {
    ox_obj_array_t *self = array_ptr(self_in);
    // Grows by 8 elements, or by an eighth of the length when that is more:
    // each reallocation walks the block, so a fixed step would make n
    // appends cost n * n. The spare room stays within 1/8 of the length.
    size_t spare = self->len / 8 > 7 ? self->len / 8 : 7;
    size_t cap = array_make_room(self, spare, [](size_t len) { return ox_checked_size_add(len, 1); });
    // The element is written first: a failed conversion leaves len as it was.
    ox_binary_set_val_array(elem_typecode(self), self->items, self->len, arg);
    self->len++;
    set_free(self, cap - self->len);
    return ox_const_none;
}

// Appends every item of an iterable.
static void array_extend_from_iter(ox_obj_t self_in, ox_obj_t iterable) {
    ox_obj_iter_buf_t iter_buf;
    ox_obj_t iter = ox_getiter(iterable, &iter_buf);
    ox_obj_t item;
    while ((item = ox_iternext(iter)) != OX_OBJ_STOP_ITERATION) {
        array_append(self_in, item);
    }
}

static ox_obj_t array_extend(ox_obj_t self_in, ox_obj_t arg) {
    ox_obj_array_t *self = array_ptr(self_in);
    ox_buffer_info_t info;
    if (!ox_get_buffer(arg, &info, OX_BUFFER_READ)) {
        array_extend_from_iter(self_in, arg);
        return ox_const_none;
    }
    size_t size = elem_size(self);
    size_t cap = array_make_room(self, 0, [&](size_t len) {
        // The source is read again after every allocation: it may be self,
        // or have been changed by a finaliser.
        ox_get_buffer(arg, &info, OX_BUFFER_READ);
        return ox_checked_size_add(len, info.len / size);
    });
    size_t count = info.len / size;
    if (count > 0) {
        memmove(static_cast<byte *>(self->items) + self->len * size, info.buf, count * size);
    }
    self->len += count;
    set_free(self, cap - self->len);
    return ox_const_none;
}

OX_DEFINE_CONST_FUN_OBJ_2(ox_array_append_obj, array_append);
OX_DEFINE_CONST_FUN_OBJ_2(ox_array_extend_obj, array_extend);

// ---- Constructors -----------------------------------------------------------------------

// The length an object reports, or -1 when it reports none.
static ox_int_t reported_len(ox_obj_t o) {
    ox_obj_t len = ox_obj_len_maybe(o);
    if (len == OX_OBJ_NULL) {
        return -1;
    }
    return ox_obj_is_small_int(len) ? ox_obj_small_int_value(len) : ox_obj_get_int(len);
}

// A new bytearray or array filled from initializer: raw bytes from a
// buffer (any buffer for bytearray, bytes and bytearray for array),
// otherwise the items of an iterable.
static ox_obj_t array_construct(char typecode, ox_obj_t initializer) {
    ox_buffer_info_t info;
    if ((typecode == BYTEARRAY_TYPECODE && ox_get_buffer(initializer, &info, OX_BUFFER_READ)) ||
        ((ox_obj_is_exact_type(initializer, &ox_type_bytes) || ox_obj_is_exact_type(initializer, &ox_type_bytearray)) &&
         ox_get_buffer(initializer, &info, OX_BUFFER_READ))) {
        if (!is_array_typecode(typecode)) {
            raise_bad_typecode();
        }
        size_t size = ox_binary_get_size('@', typecode, nullptr);
        if (info.len % size != 0) {
            ox_raise_ValueError(OX_ERROR_TEXT("bytes length not a multiple of item size"));
        }
        ox_obj_array_t *o = array_new(typecode, info.len / size);
        // Read again: the allocation may have run a finaliser that changed
        // a bytearray initializer.
        ox_get_buffer(initializer, &info, OX_BUFFER_READ);
        size_t reserved = o->len;
        size_t n = info.len / size < reserved ? info.len / size : reserved;
        if (n > 0) {
            memcpy(o->items, info.buf, n * size);
        }
        o->len = n;
        set_free(o, reserved - n);
        return OX_OBJ_FROM_PTR(o);
    }
    ox_int_t hint = reported_len(initializer);
    ox_obj_array_t *o = array_new(typecode, hint > 0 ? static_cast<size_t>(hint) : 0);
    ox_obj_t o_obj = OX_OBJ_FROM_PTR(o);
    // Items are written within the reported length, and any that arrive
    // beyond it are appended; when fewer arrive, the rest is given back as
    // spare room. So a __len__ that does not tell the truth cannot overrun
    // the block or leave stray zeros.
    size_t reserved = o->len;
    size_t written = 0;
    ox_obj_iter_buf_t iter_buf;
    ox_obj_t iter = ox_getiter(initializer, &iter_buf);
    ox_obj_t item;
    while ((item = ox_iternext(iter)) != OX_OBJ_STOP_ITERATION) {
        if (written < reserved) {
            ox_binary_set_val_array(typecode, o->items, written, item);
        } else {
            if (written == reserved) {
                o->len = reserved;
            }
            array_append(o_obj, item);
        }
        written++;
    }
    if (written < reserved) {
        o->len = written;
        set_free(o, reserved - written);
    }
    return o_obj;
}

static ox_obj_t array_make_new(const ox_obj_type_t *type, size_t n_args, size_t n_kw, const ox_obj_t *args) {
    (void)type;
    ox_arg_check_num_sig(n_args, n_kw, OX_OBJ_FUN_MAKE_SIG(1, 2, false));
    char typecode = typecode_of_str(args[0]);
    if (n_args == 1) {
        return OX_OBJ_FROM_PTR(array_new(typecode, 0));
    }
    return array_construct(typecode, args[1]);
}

static ox_obj_t bytearray_make_new(const ox_obj_type_t *type, size_t n_args, size_t n_kw, const ox_obj_t *args) {
    (void)type;
    ox_arg_check_num_sig(n_args, n_kw, OX_OBJ_FUN_MAKE_SIG(0, 3, false));
    if (n_args == 0) {
        return ox_obj_new_bytearray(0, nullptr);
    }
    ox_obj_t arg = args[0];
    if (ox_obj_is_int(arg)) {
        if (n_args != 1) {
            ox_raise_TypeError(OX_ERROR_TEXT("wrong number of arguments"));
        }
        ox_int_t n = ox_obj_get_int(arg);
        if (n < 0) {
            ox_raise_ValueError(OX_ERROR_TEXT("negative count"));
        }
        return ox_obj_new_bytearray(static_cast<size_t>(n), nullptr);
    }
    if (ox_obj_is_str(arg)) {
        if (n_args == 1) {
            ox_raise_TypeError(OX_ERROR_TEXT("string argument without an encoding"));
        }
        // The encoding is not examined: str text is UTF-8 already.
        size_t len;
        const char *data = ox_obj_str_get_data(arg, &len);
        return ox_obj_new_bytearray(len, data);
    }
    return array_construct(BYTEARRAY_TYPECODE, arg);
}

static ox_obj_t memoryview_make_new(const ox_obj_type_t *type, size_t n_args, size_t n_kw, const ox_obj_t *args) {
    (void)type;
    ox_arg_check_num_sig(n_args, n_kw, OX_OBJ_FUN_MAKE_SIG(1, 1, false));
    ox_obj_t arg = args[0];
    ox_buffer_info_t info;
    ox_get_buffer_raise(arg, &info, OX_BUFFER_READ);
    ox_buffer_info_t winfo;
    bool writable = ox_get_buffer(arg, &winfo, OX_BUFFER_WRITE);
    if (ox_obj_is_exact_type(arg, &ox_type_memoryview)) {
        // A view of a view covers the same elements of the same block.
        const ox_obj_array_t *src = array_ptr(arg);
        ox_obj_array_t *o = array_ptr(ox_obj_new_memoryview(static_cast<byte>(src->typecode), src->len, src->items));
        o->free = src->free;
        return OX_OBJ_FROM_PTR(o);
    }
    char typecode = static_cast<char>(info.typecode);
    size_t size = ox_binary_get_size_maybe('@', typecode, nullptr);
    if (size == 0) {
        typecode = 'B';
        size = 1;
    }
    byte code = static_cast<byte>(typecode) | (writable ? OX_OBJ_ARRAY_TYPECODE_FLAG_RW : 0);
    return ox_obj_new_memoryview(code, info.len / size, info.buf);
}

// ---- Buffer protocol ------------------------------------------------------------------------

static int array_get_buffer(ox_obj_t self_in, ox_buffer_info_t *info, unsigned flags) {
    ox_obj_array_t *o = array_ptr(self_in);
    size_t size = elem_size(o);
    if (is_memoryview(o) && (flags & OX_BUFFER_WRITE) && !(o->typecode & OX_OBJ_ARRAY_TYPECODE_FLAG_RW)) {
        return 1;
    }
    info->buf = elem_start(o);
    info->len = o->len * size;
    info->typecode = elem_typecode(o);
    return 0;
}

// True for array, bytearray and memoryview (the types of this subscription).
static bool is_array_like(ox_const_obj_t o) {
    if (!ox_obj_is_obj(o)) {
        return false;
    }
    const ox_obj_type_t *type = ox_obj_get_type(o);
    return OX_OBJ_TYPE_HAS_SLOT(type, subscr) &&
           OX_OBJ_TYPE_GET_SLOT_RAW(type, subscr) == OX_OBJ_TYPE_GET_SLOT_RAW(&ox_type_array, subscr);
}

// ---- Subscription -------------------------------------------------------------------------

OX_NORETURN static void raise_step_not_one() {
    ox_raise_NotImplementedError(OX_ERROR_TEXT("only slices with step=1 (aka None) are supported"));
}

// Resolves converted slice bounds against the current length.
static void resolve_slice(const ox_obj_array_t *o, const ox_slice_ints_t *ints, ox_bound_slice_t *bounds) {
    if (!ox_seq_get_fast_slice_indexes_of_ints(o->len, ints, bounds)) {
        raise_step_not_one();
    }
}

static ox_obj_t array_slice_load(ox_obj_array_t *o, const ox_slice_ints_t *ints) {
    ox_bound_slice_t bounds;
    resolve_slice(o, ints, &bounds);
    size_t start = static_cast<size_t>(bounds.start);
    size_t n = static_cast<size_t>(bounds.stop - bounds.start);
    if (is_memoryview(o)) {
        // The offset field holds 24 bits: the new view's whole offset must
        // fit, not only the start within this view.
        if (start > memview_offset_max - o->free) {
            raise_offset_too_large();
        }
        ox_obj_array_t *view = array_ptr(ox_obj_new_memoryview(static_cast<byte>(o->typecode), n, o->items));
        view->free = o->free + start;
        return OX_OBJ_FROM_PTR(view);
    }
    ox_obj_array_t *res = array_new(elem_typecode(o), n);
    // Resolved again: the allocation may have run a finaliser that changed o.
    resolve_slice(o, ints, &bounds);
    size_t m = static_cast<size_t>(bounds.stop - bounds.start);
    if (m < n) {
        n = m;
        res->len = n;
    }
    size_t size = elem_size(o);
    if (n > 0) {
        memcpy(res->items, static_cast<byte *>(o->items) + static_cast<size_t>(bounds.start) * size, n * size);
    }
    return OX_OBJ_FROM_PTR(res);
}

// The bytes of a slice-assignment source: an array-like object (item size
// equal to self's) or exact bytes (self's item size 1).
static void slice_source(const ox_obj_array_t *self, ox_obj_t value, const byte **data, size_t *n_elems) {
    size_t size = elem_size(self);
    if (is_array_like(value)) {
        const ox_obj_array_t *src = array_ptr(value);
        if (elem_size(src) != size) {
            raise_incompatible();
        }
        *data = elem_start(src);
        *n_elems = src->len;
        return;
    }
    if (ox_obj_is_exact_type(value, &ox_type_bytes)) {
        if (size != 1) {
            raise_incompatible();
        }
        size_t len;
        *data = ox_obj_str_get_data_no_check(value, &len);
        *n_elems = len;
        return;
    }
    ox_raise_NotImplementedError(OX_ERROR_TEXT("array/bytes required on right side"));
}

// a[i:j] = value, with the bounds already converted.
static void array_slice_store(ox_obj_array_t *self, const ox_slice_ints_t *ints, ox_obj_t value) {
    ox_bound_slice_t bounds;
    resolve_slice(self, ints, &bounds);
    const byte *src;
    size_t src_len;
    slice_source(self, value, &src, &src_len);
    size_t size = elem_size(self);
    if (is_memoryview(self)) {
        if (src_len != static_cast<size_t>(bounds.stop - bounds.start)) {
            raise_incompatible();
        }
        if (src_len > 0) {
            memmove(elem_start(self) + static_cast<size_t>(bounds.start) * size, src, src_len * size);
        }
        return;
    }
    // A source inside self's own block (self, or a view of it) is copied
    // first, since moving the tail would change it under the copy.
    const byte *block = static_cast<const byte *>(self->items);
    bool same_block = is_array_like(value) && array_ptr(value)->items == self->items;
    if (src_len > 0 && (same_block || (src < block + (self->len + self->free) * size && src + src_len * size > block))) {
        ox_obj_t copy = ox_obj_new_bytearray(src_len * size, nullptr);
        slice_source(self, value, &src, &src_len);  // read again after the allocation
        size_t n = src_len * size < array_ptr(copy)->len ? src_len * size : array_ptr(copy)->len;
        memcpy(array_ptr(copy)->items, src, n);
        src = static_cast<const byte *>(array_ptr(copy)->items);
        src_len = n / size;
    }
    size_t cap = array_make_room(self, 0, [&](size_t len) {
        resolve_slice(self, ints, &bounds);
        size_t removed = static_cast<size_t>(bounds.stop - bounds.start);
        return src_len > removed ? ox_checked_size_add(len, src_len - removed) : len;
    });
    size_t start = static_cast<size_t>(bounds.start);
    size_t stop = static_cast<size_t>(bounds.stop);
    size_t removed = stop - start;
    byte *items = static_cast<byte *>(self->items);
    // The tail moves to its new place, then the source fills the gap.
    memmove(items + (start + src_len) * size, items + stop * size, (self->len - stop) * size);
    if (src_len > 0) {
        memmove(items + start * size, src, src_len * size);
    }
    self->len = self->len - removed + src_len;
    set_free(self, cap - self->len);
}

static ox_obj_t array_subscr(ox_obj_t self_in, ox_obj_t index, ox_obj_t value) {
    if (value == OX_OBJ_NULL) {
        return OX_OBJ_NULL;  // no deletion
    }
    ox_obj_array_t *self = array_ptr(self_in);
    if (ox_obj_is_exact_type(index, &ox_type_slice)) {
        // The bounds are converted once (user code may run), then resolved
        // against the length as it is afterwards.
        ox_slice_ints_t ints;
        ox_obj_slice_get_ints(index, &ints);
        if (value == OX_OBJ_SENTINEL) {
            return array_slice_load(self, &ints);
        }
        if (is_memoryview(self) && !(self->typecode & OX_OBJ_ARRAY_TYPECODE_FLAG_RW)) {
            return OX_OBJ_NULL;  // read-only view
        }
        array_slice_store(self, &ints, value);
        return ox_const_none;
    }
    size_t i = ox_get_index(self->base.type, self->len, index, false);
    size_t offset = is_memoryview(self) ? self->free : 0;
    if (value == OX_OBJ_SENTINEL) {
        return ox_binary_get_val_array(elem_typecode(self), self->items, offset + i);
    }
    if (is_memoryview(self) && !(self->typecode & OX_OBJ_ARRAY_TYPECODE_FLAG_RW)) {
        return OX_OBJ_NULL;
    }
    ox_binary_set_val_array(elem_typecode(self), self->items, offset + i, value);
    return ox_const_none;
}

// ---- Operators ----------------------------------------------------------------------------

static ox_obj_t array_unary_op(ox_unary_op_t op, ox_obj_t self_in) {
    ox_obj_array_t *o = array_ptr(self_in);
    switch (op) {
        case OX_UNARY_OP_BOOL:
            return ox_obj_new_bool(o->len != 0);
        case OX_UNARY_OP_LEN:
            return ox_obj_new_int_from_uint(o->len);
        default:
            return OX_OBJ_NULL;
    }
}

// The typecode a result of + or * takes: the left operand's buffer code.
static ox_obj_array_t *array_new_like(const ox_obj_array_t *o, size_t n) { return array_new(elem_typecode(o), n); }

// The count of a * or *= operand: negative counts are 0, as for lists.
static bool repeat_count(ox_obj_t rhs, size_t *count) {
    ox_int_t n;
    if (ox_obj_is_exact_type(rhs, &ox_type_int) && ox_obj_int_sign(rhs) < 0) {
        n = 0;  // a long negative count
    } else if (!ox_obj_get_int_maybe(rhs, &n)) {
        return false;
    }
    *count = n < 0 ? 0 : static_cast<size_t>(n);
    return true;
}

// len * n elements, or OverflowError when their bytes do not fit a signed
// machine word (the limit of str and bytes repetition).
static size_t repeat_len(size_t len, size_t n, size_t size) {
    size_t total;
    size_t bytes;
    if (__builtin_mul_overflow(len, n, &total) || __builtin_mul_overflow(total, size, &bytes) ||
        bytes > static_cast<size_t>(INTPTR_MAX)) {
        ox_raise_msg(&ox_type_OverflowError, OX_ERROR_TEXT("small int overflow"));
    }
    return total;
}

static ox_obj_t array_repeat(ox_obj_array_t *lhs, size_t n) {
    size_t size = elem_size(lhs);
    size_t total = repeat_len(lhs->len, n, size);
    ox_obj_array_t *res = array_new_like(lhs, total);
    if (total == 0) {
        return OX_OBJ_FROM_PTR(res);
    }
    // Read again after the allocation: a finaliser may have shrunk lhs.
    size_t unit = total / n;
    if (lhs->len < unit) {
        unit = lhs->len;
        res->len = unit * n;
    }
    ox_seq_multiply(elem_start(lhs), size, unit, n, res->items);
    return OX_OBJ_FROM_PTR(res);
}

static void array_repeat_inplace(ox_obj_array_t *self, size_t n) {
    size_t size = elem_size(self);
    if (n == 0) {
        size_t old = self->len;
        self->len = 0;
        set_free(self, self->free + old);
        return;
    }
    size_t cap = array_make_room(self, 0, [&](size_t len) { return repeat_len(len, n, size); });
    size_t len = self->len;
    byte *items = static_cast<byte *>(self->items);
    for (size_t k = 1; k < n; k++) {
        memcpy(items + k * len * size, items, len * size);
    }
    self->len = len * n;
    set_free(self, cap - self->len);
}

static ox_obj_t array_concat(ox_obj_array_t *lhs, ox_obj_t rhs) {
    ox_buffer_info_t info;
    ox_get_buffer_raise(rhs, &info, OX_BUFFER_READ);
    size_t size = elem_size(lhs);
    size_t n = ox_checked_size_add(lhs->len, info.len / size);
    ox_obj_array_t *res = array_new_like(lhs, n);
    // Both operands are read again after the allocation; what no longer
    // fits (a finaliser grew one) is left out.
    ox_get_buffer(rhs, &info, OX_BUFFER_READ);
    size_t n1 = lhs->len < n ? lhs->len : n;
    size_t n2 = info.len / size < n - n1 ? info.len / size : n - n1;
    byte *out = static_cast<byte *>(res->items);
    if (n1 > 0) {
        memcpy(out, elem_start(lhs), n1 * size);
    }
    if (n2 > 0) {
        memcpy(out + n1 * size, info.buf, n2 * size);
    }
    res->len = n1 + n2;
    return OX_OBJ_FROM_PTR(res);
}

// Comparison by buffers: bytewise when both sides hold the same kind of
// integer element and the operator is == or one side is unsigned.
static ox_obj_t array_compare(ox_binary_op_t op, ox_obj_t lhs, ox_obj_t rhs) {
    ox_buffer_info_t a, b;
    if (!ox_get_buffer(rhs, &b, OX_BUFFER_READ)) {
        return ox_const_false;
    }
    ox_get_buffer(lhs, &a, OX_BUFFER_READ);
    bool is_unsigned = false;
    auto map_code = [&](int code) {
        if (code == BYTEARRAY_TYPECODE) {
            is_unsigned = true;
            return 'b';
        }
        if (code >= 'A' && code <= 'Z') {
            is_unsigned = true;
            return static_cast<char>(code + ('a' - 'A'));
        }
        return static_cast<char>(code);
    };
    char ca = map_code(a.typecode);
    char cb = map_code(b.typecode);
    if (ca != cb || ca == 'f' || ca == 'd' || (op != OX_BINARY_OP_EQUAL && !is_unsigned)) {
        ox_raise_NotImplementedError(nullptr);
    }
    return ox_obj_new_bool(ox_seq_cmp_bytes(op, static_cast<const byte *>(a.buf), a.len,
                                            static_cast<const byte *>(b.buf), b.len));
}

OX_NORETURN static void raise_unsupported(qstr op_name, ox_obj_t lhs, ox_obj_t rhs) {
    ox_raise_msg_varg(&ox_type_TypeError, OX_ERROR_TEXT("unsupported types for %q: '%q', '%q'"), op_name,
                      static_cast<qstr>(ox_obj_get_type(lhs)->name), static_cast<qstr>(ox_obj_get_type(rhs)->name));
}

static ox_obj_t array_binary_op(ox_binary_op_t op, ox_obj_t lhs_in, ox_obj_t rhs_in) {
    ox_obj_array_t *lhs = array_ptr(lhs_in);
    switch (op) {
        case OX_BINARY_OP_ADD:
            if (is_memoryview(lhs)) {
                return OX_OBJ_NULL;
            }
            return array_concat(lhs, rhs_in);
        case OX_BINARY_OP_INPLACE_ADD:
            if (is_memoryview(lhs)) {
                return OX_OBJ_NULL;
            }
            array_extend(lhs_in, rhs_in);
            return lhs_in;
        case OX_BINARY_OP_MULTIPLY: {
            size_t n;
            if (!repeat_count(rhs_in, &n)) {
                return OX_OBJ_NULL;
            }
            return array_repeat(lhs, n);
        }
        case OX_BINARY_OP_INPLACE_MULTIPLY: {
            size_t n;
            if (!repeat_count(rhs_in, &n)) {
                return OX_OBJ_NULL;
            }
            if (is_memoryview(lhs)) {
                // A view cannot change its length, and repeating into a new
                // object would not be in place: refused, as an unsupported
                // operation.
                raise_unsupported(OX_QSTR___mul__, lhs_in, rhs_in);
            }
            array_repeat_inplace(lhs, n);
            return lhs_in;
        }
        case OX_BINARY_OP_CONTAINS: {
            ox_buffer_info_t needle;
            if (ox_get_buffer(rhs_in, &needle, OX_BUFFER_READ)) {
                if (lhs->base.type != &ox_type_bytearray) {
                    return ox_const_false;
                }
                return ox_obj_new_bool(ox_find_subbytes(static_cast<const byte *>(lhs->items), lhs->len,
                                                        static_cast<const byte *>(needle.buf), needle.len,
                                                        1) != nullptr);
            }
            if (ox_obj_is_int(rhs_in) || ox_obj_is_float(rhs_in)) {
                ox_raise_NotImplementedError(nullptr);
            }
            return ox_const_false;
        }
        case OX_BINARY_OP_EQUAL:
        case OX_BINARY_OP_LESS:
        case OX_BINARY_OP_LESS_EQUAL:
        case OX_BINARY_OP_MORE:
        case OX_BINARY_OP_MORE_EQUAL:
            return array_compare(op, lhs_in, rhs_in);
        default:
            return OX_OBJ_NULL;
    }
}

// ---- Iteration ----------------------------------------------------------------------------

static ox_obj_t array_it_iternext(ox_obj_t self_in) {
    ox_obj_array_it_t *self = static_cast<ox_obj_array_it_t *>(OX_OBJ_TO_PTR(self_in));
    // The length is read at every step, so elements appended meanwhile are
    // visited too.
    if (self->cur < self->array->len) {
        return ox_binary_get_val_array(elem_typecode(self->array), self->array->items, self->offset + self->cur++);
    }
    return OX_OBJ_STOP_ITERATION;
}

OX_DEFINE_CONST_OBJ_TYPE(ox_type_array_it, OX_QSTR_iterator, OX_TYPE_FLAG_ITER_IS_ITERNEXT, iter,
                         array_it_iternext);

static ox_obj_t array_getiter(ox_obj_t self_in, ox_obj_iter_buf_t *iter_buf) {
    ox_obj_array_it_t *it = iter_buf != nullptr ? reinterpret_cast<ox_obj_array_it_t *>(iter_buf)
                                                : ox_obj_malloc(ox_obj_array_it_t, &ox_type_array_it);
    it->base.type = &ox_type_array_it;
    it->array = array_ptr(self_in);
    it->offset = is_memoryview(it->array) ? it->array->free : 0;
    it->cur = 0;
    return OX_OBJ_FROM_PTR(it);
}

// ---- Printing -----------------------------------------------------------------------------

static void array_print(const ox_print_t *print, ox_obj_t self_in, ox_print_kind_t kind) {
    (void)kind;
    ox_obj_array_t *o = array_ptr(self_in);
    if (o->base.type == &ox_type_bytearray) {
        ox_print_str(print, "bytearray(b");
        ox_str_print_quoted(print, static_cast<const byte *>(o->items), o->len, true);
        ox_print_str(print, ")");
        return;
    }
    ox_printf(print, "array('%c'", elem_typecode(o));
    if (o->len > 0) {
        ox_print_str(print, ", [");
        // The length is read at every step: printing an element runs no
        // user code, but keep the loop honest about the current length.
        for (size_t i = 0; i < o->len; i++) {
            if (i > 0) {
                ox_print_str(print, ", ");
            }
            ox_obj_print_helper(print, ox_binary_get_val_array(elem_typecode(o), o->items, i), PRINT_REPR);
        }
        ox_print_str(print, "]");
    }
    ox_print_str(print, ")");
}

// ---- memoryview methods -----------------------------------------------------------------------

static ox_obj_t memoryview_cast(ox_obj_t self_in, ox_obj_t typecode_in) {
    ox_obj_array_t *self = array_ptr(self_in);
    char typecode = typecode_of_str(typecode_in);
    if (!is_array_typecode(typecode) || typecode == BYTEARRAY_TYPECODE) {
        raise_bad_typecode();
    }
    size_t old_size = elem_size(self);
    size_t new_size = ox_binary_get_size('@', typecode, nullptr);
    size_t bytes = self->len * old_size;
    if (bytes % new_size != 0) {
        ox_raise_TypeError(OX_ERROR_TEXT("memoryview: length is not a multiple of itemsize"));
    }
    // The offset is held in elements: a start that is not a whole number of
    // new elements from the block start cannot be kept, so it is refused
    // rather than moved.
    size_t offset_bytes = self->free * old_size;
    if (offset_bytes % new_size != 0) {
        ox_raise_TypeError(OX_ERROR_TEXT("memoryview: offset is not a multiple of itemsize"));
    }
    if (offset_bytes / new_size > memview_offset_max) {
        raise_offset_too_large();
    }
    byte code = static_cast<byte>(typecode) | (self->typecode & OX_OBJ_ARRAY_TYPECODE_FLAG_RW);
    ox_obj_array_t *view = array_ptr(ox_obj_new_memoryview(code, bytes / new_size, self->items));
    view->free = offset_bytes / new_size;
    return OX_OBJ_FROM_PTR(view);
}
static OX_DEFINE_CONST_FUN_OBJ_2(memoryview_cast_obj, memoryview_cast);

static const ox_rom_map_elem_t memoryview_locals_dict_table[] = {
    {OX_ROM_QSTR(OX_QSTR_cast), OX_ROM_PTR(&memoryview_cast_obj)},
    {OX_ROM_QSTR(OX_QSTR_hex), OX_ROM_PTR(&ox_obj_bytes_hex_obj)},
};
static OX_DEFINE_CONST_DICT(memoryview_locals_dict, memoryview_locals_dict_table);

// ---- Type records -----------------------------------------------------------------------

OX_DEFINE_CONST_OBJ_TYPE(ox_type_array, OX_QSTR_array, OX_TYPE_FLAG_NONE, make_new, array_make_new, print,
                         array_print, iter, array_getiter, unary_op, array_unary_op, binary_op, array_binary_op,
                         subscr, array_subscr, buffer, array_get_buffer, locals_dict, &ox_obj_array_locals_dict);

OX_DEFINE_CONST_OBJ_TYPE(ox_type_bytearray, OX_QSTR_bytearray,
                         OX_TYPE_FLAG_EQ_CHECKS_OTHER_TYPE | OX_TYPE_FLAG_SUBSCR_ALLOWS_STACK_SLICE, make_new,
                         bytearray_make_new, print, array_print, iter, array_getiter, unary_op, array_unary_op,
                         binary_op, array_binary_op, subscr, array_subscr, buffer, array_get_buffer, locals_dict,
                         &ox_obj_bytearray_locals_dict);

OX_DEFINE_CONST_OBJ_TYPE(ox_type_memoryview, OX_QSTR_memoryview,
                         OX_TYPE_FLAG_EQ_CHECKS_OTHER_TYPE | OX_TYPE_FLAG_SUBSCR_ALLOWS_STACK_SLICE, make_new,
                         memoryview_make_new, iter, array_getiter, unary_op, array_unary_op, locals_dict,
                         &memoryview_locals_dict, binary_op, array_binary_op, subscr, array_subscr, buffer,
                         array_get_buffer);
