// Interned strings: a qstr is a number naming a string stored once in a
// chain of pools (two built-in read-only pools, then run-time pools).
#pragma once

#include <cstddef>
#include <cstdint>

#include "py/oxconfig.h"

typedef size_t qstr;
typedef uint8_t qstr_hash_t;
typedef uint8_t qstr_len_t;
typedef uint16_t qstr_offset_t;

#include "genhdr/qstrdefs.generated.h"

#define QSTR_MAX_LEN (255)  // longest interned text, in bytes

// Words of the run-time texts' filter: one bit for each value of a few bits
// of the full hash, set when a text with that value is interned at run
// time. A lookup whose bit is clear skips the run-time pools.
#define QSTR_RUNTIME_FILTER_WORDS (32)

struct qstr_pool_t {
    const qstr_pool_t *prev;
    size_t total_prev_len : 31;
    size_t is_sorted : 1;
    size_t alloc;
    size_t len;
    qstr_hash_t *hashes;
    qstr_len_t *lengths;
    const char *blob;
    const qstr_offset_t *offsets;
    const char *qstrs[];
};

extern const qstr_pool_t ox_qstr_const_pool_static;
extern const qstr_pool_t ox_qstr_const_pool;

void qstr_init();
void qstr_reset();

[[nodiscard]] size_t qstr_compute_hash(const uint8_t *data, size_t len);
[[nodiscard]] qstr qstr_find_strn(const char *str, size_t str_len);  // OX_QSTR_NULL if absent
// The same, also giving the text's stored hash (qstr_compute_hash's), which
// the search computes anyway.
[[nodiscard]] qstr qstr_find_strn_hashed(const char *str, size_t str_len, size_t *hash);
qstr qstr_from_str(const char *str);
qstr qstr_from_strn(const char *str, size_t len);

size_t qstr_hash(qstr q);
// The hash of a qstr of the firmware's own pools (q < OX_QSTR_number_of),
// which never change: in line for the name lookups.
static inline size_t qstr_hash_of_const(qstr q) {
    return q < OX_QSTR_number_of_static ? ox_qstr_const_pool_static.hashes[q]
                                        : ox_qstr_const_pool.hashes[q - OX_QSTR_number_of_static];
}
static inline size_t qstr_hash_inline(qstr q) { return q < OX_QSTR_number_of ? qstr_hash_of_const(q) : qstr_hash(q); }
size_t qstr_len(qstr q);
const char *qstr_str(qstr q);
const uint8_t *qstr_data(qstr q, size_t *len);

// Figures about the run-time pools, for tests and the oxbow module.
void qstr_pool_info(size_t *n_pool, size_t *n_qstr, size_t *n_str_data_bytes, size_t *n_total_bytes);
