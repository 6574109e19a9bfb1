// Interned strings: the built-in pools, lookup by bisection or scan, and
// interning into run-time pools whose text is packed into shared chunks.
#include "py/qstr.h"

#include <cstring>

#include "py/gc.h"
#include "py/misc.h"
#include "py/runtime.h"
#include "py/state.h"

#include "genhdr/qstrpools.generated.inc"

// Maps texts to small numbers and back through a chain of pools, newest first, joined by prev and
// ending at this one. A qstr is its pool's total_prev_len plus its index there, so numbers run on
// without gaps from pool to pool. Interning looks through the whole chain, then stores the text in
// the current chunk and appends an entry to the newest pool. The last pool and the chunk's
// address, size and fill are VM state, which qstr_init must set before anything new is interned.
const qstr_pool_t ox_qstr_const_pool_static = {
    nullptr,
    0,
    0,  // not sorted: the numbering is fixed
    OXBOW_ALLOC_QSTR_ENTRIES_INIT,
    OX_QSTR_number_of_static,
    const_cast<qstr_hash_t *>(ox_qstr_static_hashes),
    nullptr,
    ox_qstr_static_blob,
    ox_qstr_static_offsets,
    {},
};

// Numbers continue after the static pool: with 100 static entries, entry 0 here would be qstr 100.
// The casts only fit the field types shared with run-time pools. Once this pool counts as full,
// its alloc sets the size of the first run-time pool, which is twice as large.
const qstr_pool_t ox_qstr_const_pool = {
    &ox_qstr_const_pool_static,
    OX_QSTR_number_of_static,
    1,  // sorted: lookup bisects
    OXBOW_ALLOC_QSTR_ENTRIES_INIT,
    OX_QSTR_number_of - OX_QSTR_number_of_static,
    const_cast<qstr_hash_t *>(ox_qstr_main_hashes),
    nullptr,
    ox_qstr_main_blob,
    ox_qstr_main_offsets,
    {},
};

// The hash before it is cut to the 8 bits that qstrs and strings store.
static inline uint32_t full_hash(const uint8_t *data, size_t len) {
    uint32_t hash = 5381;
    for (const uint8_t *top = data + len; data < top; data++) {
        hash = (hash * 33) ^ *data;
    }
    return hash;
}

// The stored hash of a full one: 0 means "not yet computed" in string
// objects, so it becomes 1.
static inline size_t stored_hash(uint32_t full) {
    uint32_t hash = full & 0xff;
    return hash == 0 ? 1 : hash;
}

size_t qstr_compute_hash(const uint8_t *data, size_t len) { return stored_hash(full_hash(data, len)); }

// The bucket of the built-in texts' index (tools/makeqstrdata.py computes
// the same) for a full hash.
static inline size_t index_bucket(uint32_t full) {
    return (full ^ (full >> 10) ^ (full >> 20)) & (OX_QSTR_INDEX_BUCKETS - 1);
}

// The bit of the run-time texts' filter for a full hash, as a word index
// and a mask.
static inline uint32_t *filter_word(uint32_t full, uint32_t *mask) {
    uint32_t bit = (full ^ (full >> 11)) % (32 * QSTR_RUNTIME_FILTER_WORDS);
    *mask = uint32_t{1} << (bit % 32);
    return &OX_STATE_VM(qstr_runtime_filter)[bit / 32];
}

void qstr_reset() {
    memset(OX_STATE_VM(qstr_runtime_filter), 0, sizeof(OX_STATE_VM(qstr_runtime_filter)));
    OX_STATE_VM(last_pool) = const_cast<qstr_pool_t *>(&ox_qstr_const_pool);
    OX_STATE_VM(qstr_last_chunk) = nullptr;
    OX_STATE_VM(qstr_last_alloc) = 0;
    OX_STATE_VM(qstr_last_used) = 0;
}

void qstr_init() { qstr_reset(); }

static const qstr_pool_t *qstr_last_pool() {
    const qstr_pool_t *pool = OX_STATE_VM(last_pool);
    // Before the VM starts the built-in pools still answer.
    return pool ? pool : &ox_qstr_const_pool;
}

// Text and length of entry i of a pool.
static inline const char *pool_entry(const qstr_pool_t *pool, size_t i, size_t *len) {
    // Built-in texts lie end to end with their terminators, so the length comes from neighbouring
    // offsets: 10 and 16 give 16 - 10 - 1 = 5. The offsets table therefore needs one entry more
    // than the pool has texts.
    if (pool->blob) {
        *len = pool->offsets[i + 1] - pool->offsets[i] - 1;
        return pool->blob + pool->offsets[i];
    }
    *len = pool->lengths[i];
    return pool->qstrs[i];
}

// The first entry from at to hi (inclusive) whose stored hash is hash, or
// hi + 1. The hashes are read four at a time: a word in which no byte equals
// the hash is passed over whole.
static size_t next_hash_match(const qstr_pool_t *pool, size_t at, size_t hi, size_t hash) {
    const uint8_t *hashes = pool->hashes;
    const uint32_t ones = 0x01010101u;
    const uint32_t pattern = static_cast<uint32_t>(hash) * ones;
    for (; at + 4 <= hi + 1; at += 4) {
        uint32_t w;
        memcpy(&w, hashes + at, sizeof(w));
        uint32_t x = w ^ pattern;  // a zero byte where the hash matches
        if (((x - ones) & ~x & 0x80808080u) != 0) {
            break;
        }
    }
    for (; at <= hi; at++) {
        if (hashes[at] == hash) {
            return at;
        }
    }
    return hi + 1;
}

qstr qstr_find_strn(const char *str, size_t str_len) {
    if (str_len == 0) {
        return OX_QSTR_EMPTY;
    }
    if (str_len > QSTR_MAX_LEN) {
        return OX_QSTR_NULL;  // longer than any interned text: no need of its hash
    }
    size_t hash;
    return qstr_find_strn_hashed(str, str_len, &hash);
}

qstr qstr_find_strn_hashed(const char *str, size_t str_len, size_t *hash_out) {
    const uint32_t full = full_hash(reinterpret_cast<const uint8_t *>(str), str_len);
    const size_t hash = stored_hash(full);
    *hash_out = hash;
    if (str_len == 0) {
        return OX_QSTR_EMPTY;
    }
    if (str_len > QSTR_MAX_LEN) {
        return OX_QSTR_NULL;  // longer than any interned text
    }
    // The pools made at run time, newest first: the stored hash rejects
    // almost every entry before its text is touched.
    uint32_t mask;
    const bool maybe_runtime = (*filter_word(full, &mask) & mask) != 0;
    const qstr_pool_t *pool = maybe_runtime ? qstr_last_pool() : &ox_qstr_const_pool;
    for (; pool != &ox_qstr_const_pool; pool = pool->prev) {
        if (pool->len == 0) {
            continue;
        }
        size_t hi = pool->len - 1;
        for (size_t at = next_hash_match(pool, 0, hi, hash); at <= hi; at = next_hash_match(pool, at + 1, hi, hash)) {
            size_t len;
            const char *text = pool_entry(pool, at, &len);
            if (len == str_len && memcmp(text, str, str_len) == 0) {
                return pool->total_prev_len + at;
            }
        }
    }
    // The built-in texts (the two constant pools, which hold each text
    // once) through their index.
    for (size_t entry = ox_qstr_index_buckets[index_bucket(full)]; entry != 0; entry = ox_qstr_index_chain[entry - 1]) {
        qstr q = entry - 1;
        const qstr_pool_t *const_pool = q < OX_QSTR_number_of_static ? &ox_qstr_const_pool_static : &ox_qstr_const_pool;
        size_t i = q - const_pool->total_prev_len;
        if (const_pool->hashes[i] != hash) {
            continue;
        }
        size_t len;
        const char *text = pool_entry(const_pool, i, &len);
        if (len == str_len && memcmp(text, str, str_len) == 0) {
            return q;
        }
    }
    return OX_QSTR_NULL;
}

// Stores len bytes and a terminator in the current text chunk, growing or
// replacing the chunk as needed; raises MemoryError when nothing fits.
static const char *qstr_store_text(const char *str, size_t len) {
    size_t n = len + 1;
    char *chunk = OX_STATE_VM(qstr_last_chunk);
    if (chunk != nullptr && OX_STATE_VM(qstr_last_used) + n > OX_STATE_VM(qstr_last_alloc)) {
        size_t grown = OX_STATE_VM(qstr_last_alloc) + n;
        // Pool entries point into the chunk, so it must grow in place; the result is only tested
        // for null and chunk keeps its address. With 120 of 128 bytes used, a text needing 20 asks
        // for 148.
        if (m_realloc_maybe(chunk, grown, false) != nullptr) {
            OX_STATE_VM(qstr_last_alloc) = grown;
        } else {
            // Keep only the used part and start a new chunk.
            (void)m_realloc_maybe(chunk, OX_STATE_VM(qstr_last_used), false);
            OX_STATE_VM(qstr_last_chunk) = chunk = nullptr;
        }
    }
    if (chunk == nullptr) {
        // A text longer than the usual chunk gets a chunk of its own size; if the usual size can't
        // be had, the exact size is tried before giving up.
        size_t alloc = n > OXBOW_ALLOC_QSTR_CHUNK_INIT ? n : OXBOW_ALLOC_QSTR_CHUNK_INIT;
        chunk = static_cast<char *>(m_malloc_maybe_without_collect(alloc));
        if (chunk == nullptr) {
            alloc = n;
            chunk = static_cast<char *>(m_malloc_maybe_without_collect(alloc));
            if (chunk == nullptr) {
                m_malloc_fail(n);
            }
        }
        OX_STATE_VM(qstr_last_chunk) = chunk;
        OX_STATE_VM(qstr_last_alloc) = alloc;
        OX_STATE_VM(qstr_last_used) = 0;
    }
    char *text = chunk + OX_STATE_VM(qstr_last_used);
    memcpy(text, str, len);
    text[len] = '\0';
    OX_STATE_VM(qstr_last_used) += n;
    return text;
}

qstr qstr_from_strn(const char *str, size_t len) {
    qstr q = qstr_find_strn(str, len);
    if (q != OX_QSTR_NULL) {
        return q;
    }
    if (len > QSTR_MAX_LEN) {
        ox_raise_msg(&ox_type_RuntimeError, OX_ERROR_TEXT("name too long"));
    }
    const char *text = qstr_store_text(str, len);
    const uint32_t full = full_hash(reinterpret_cast<const uint8_t *>(text), len);
    size_t hash = stored_hash(full);

    qstr_pool_t *pool = OX_STATE_VM(last_pool);
    if (pool->len >= pool->alloc) {
        size_t new_alloc = pool->alloc * 2;
        // One block: the record with its entry pointers, then the hashes,
        // then the lengths.
        size_t bytes = sizeof(qstr_pool_t) + new_alloc * (sizeof(const char *) + 2);
        qstr_pool_t *new_pool = static_cast<qstr_pool_t *>(m_malloc_maybe(bytes));
        if (new_pool == nullptr) {
            // The text just stored goes with its chunk; the set is unchanged.
            OX_STATE_VM(qstr_last_chunk) = nullptr;
            m_malloc_fail(new_alloc);
        }
        new_pool->hashes = reinterpret_cast<qstr_hash_t *>(new_pool->qstrs + new_alloc);
        new_pool->lengths = new_pool->hashes + new_alloc;
        new_pool->blob = nullptr;
        new_pool->offsets = nullptr;
        new_pool->prev = pool;
        new_pool->total_prev_len = pool->total_prev_len + pool->len;
        new_pool->is_sorted = 0;
        new_pool->alloc = new_alloc;
        new_pool->len = 0;
        OX_STATE_VM(last_pool) = pool = new_pool;
    }
    size_t at = pool->len;
    pool->hashes[at] = static_cast<qstr_hash_t>(hash);
    pool->lengths[at] = static_cast<qstr_len_t>(len);
    pool->qstrs[at] = text;
    pool->len++;
    uint32_t mask;
    *filter_word(full, &mask) |= mask;
    return pool->total_prev_len + at;
}

qstr qstr_from_str(const char *str) { return qstr_from_strn(str, strlen(str)); }

static const qstr_pool_t *find_pool(qstr q) {
    const qstr_pool_t *pool = qstr_last_pool();
    // Ends at the static pool at the latest, because its total_prev_len is 0. With pools starting
    // at 0, 100 and 400, qstr 250 stops at the one starting at 100.
    while (q < pool->total_prev_len) {
        pool = pool->prev;
    }
    // A number beyond the newest entry stops in the newest pool and is caught here.
    ox_assert(q - pool->total_prev_len < pool->len);
    return pool;
}

size_t qstr_hash(qstr q) {
    if (q < OX_QSTR_number_of) {
        return qstr_hash_of_const(q);
    }
    const qstr_pool_t *pool = find_pool(q);
    return pool->hashes[q - pool->total_prev_len];
}

size_t qstr_len(qstr q) {
    const qstr_pool_t *pool = find_pool(q);
    size_t len;
    (void)pool_entry(pool, q - pool->total_prev_len, &len);
    return len;
}

const char *qstr_str(qstr q) {
    const qstr_pool_t *pool = find_pool(q);
    size_t len;
    return pool_entry(pool, q - pool->total_prev_len, &len);
}

const uint8_t *qstr_data(qstr q, size_t *len) {
    const qstr_pool_t *pool = find_pool(q);
    return reinterpret_cast<const uint8_t *>(pool_entry(pool, q - pool->total_prev_len, len));
}

void qstr_pool_info(size_t *n_pool, size_t *n_qstr, size_t *n_str_data_bytes, size_t *n_total_bytes) {
    *n_pool = *n_qstr = *n_str_data_bytes = *n_total_bytes = 0;
    // Counts run-time pools only; the first pool with a blob is built in, and so are those behind
    // it. Text bytes include terminators but not the unused tail of a chunk.
    for (const qstr_pool_t *pool = qstr_last_pool(); pool != nullptr && pool->blob == nullptr;
         pool = pool->prev) {
        (*n_pool)++;
        *n_qstr += pool->len;
        for (size_t i = 0; i < pool->len; i++) {
            *n_str_data_bytes += pool->lengths[i] + 1;
        }
        *n_total_bytes += sizeof(qstr_pool_t) + pool->alloc * (sizeof(const char *) + 2);
    }
    *n_total_bytes += *n_str_data_bytes;
}
