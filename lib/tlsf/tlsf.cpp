// Two-level segregated-fit allocator: block headers, the size-class mapping,
// the free lists with their bitmaps, allocation with splitting and freeing
// with merging.
//
// Every block starts with a header: the previous physical block and the
// block's size (header included) with the free flag in bit 0. A free block
// also holds its free-list links where an allocated block's data starts.
// The pool ends in a header-only "end marker" that is never free, so the
// walk to the next physical block always stops there.
#include "lib/tlsf/tlsf.h"

#include <cstring>

namespace {

struct block_t {
    block_t *prev_phys;
    size_t size_flags;
    // Valid only while the block is free.
    block_t *next_free;
    block_t *prev_free;
};

constexpr size_t ALIGN = TLSF_ALIGN;
constexpr unsigned ALIGN_LOG2 = 3;
static_assert((size_t{1} << ALIGN_LOG2) == ALIGN);
constexpr size_t FREE_BIT = 1;
constexpr size_t FLAG_MASK = ALIGN - 1;

constexpr size_t round_up(size_t n, size_t a) { return (n + a - 1) & ~(a - 1); }

constexpr size_t HDR = offsetof(block_t, next_free);
constexpr size_t MIN_BLOCK = round_up(sizeof(block_t), ALIGN);
static_assert(HDR % ALIGN == 0, "data after the header keeps the block alignment");

// Size classes: first level by the highest set bit, split into SL_COUNT
// second-level classes of equal width. Sizes below SMALL_LIMIT all map to
// first-level class 0, one class per ALIGN step.
constexpr unsigned SL_LOG2 = 4;
constexpr unsigned SL_COUNT = 1u << SL_LOG2;
constexpr unsigned FL_SHIFT = SL_LOG2 + ALIGN_LOG2;
constexpr size_t SMALL_LIMIT = size_t{1} << FL_SHIFT;
// Block sizes stay below 2^32, so the highest bit is at most 31.
constexpr unsigned FL_COUNT = 32 - FL_SHIFT + 1;
constexpr uint64_t MAX_BLOCK = 0xffffffffu & ~FLAG_MASK;

unsigned msb32(uint32_t x) { return 31u - static_cast<unsigned>(__builtin_clz(x)); }
unsigned lsb32(uint32_t x) { return static_cast<unsigned>(__builtin_ctz(x)); }

void mapping(size_t size, unsigned *fl, unsigned *sl) {
    if (size < SMALL_LIMIT) {
        *fl = 0;
        *sl = static_cast<unsigned>(size >> ALIGN_LOG2);
    } else {
        unsigned m = msb32(static_cast<uint32_t>(size));
        *sl = static_cast<unsigned>(size >> (m - SL_LOG2)) ^ SL_COUNT;
        *fl = m - FL_SHIFT + 1;
    }
}

size_t block_size(const block_t *b) { return b->size_flags & ~FLAG_MASK; }
bool block_is_free(const block_t *b) { return (b->size_flags & FREE_BIT) != 0; }
block_t *next_phys(const block_t *b) {
    return reinterpret_cast<block_t *>(reinterpret_cast<uintptr_t>(b) + block_size(b));
}
block_t *block_from_data(const void *ptr) {
    return reinterpret_cast<block_t *>(reinterpret_cast<uintptr_t>(ptr) - HDR);
}
void *block_data(block_t *b) { return reinterpret_cast<void *>(reinterpret_cast<uintptr_t>(b) + HDR); }

}  // namespace

struct tlsf_pool_t {
    uint32_t fl_bitmap;
    uint32_t sl_bitmap[FL_COUNT];
    block_t *heads[FL_COUNT][SL_COUNT];
    block_t *first;
    block_t *end_marker;
};

namespace {

void list_insert(tlsf_pool_t *pool, block_t *b) {
    unsigned fl, sl;
    mapping(block_size(b), &fl, &sl);
    block_t *head = pool->heads[fl][sl];
    b->prev_free = nullptr;
    b->next_free = head;
    if (head != nullptr) {
        head->prev_free = b;
    }
    pool->heads[fl][sl] = b;
    pool->sl_bitmap[fl] |= 1u << sl;
    pool->fl_bitmap |= 1u << fl;
}

void list_remove(tlsf_pool_t *pool, block_t *b) {
    unsigned fl, sl;
    mapping(block_size(b), &fl, &sl);
    if (b->prev_free != nullptr) {
        b->prev_free->next_free = b->next_free;
    } else {
        pool->heads[fl][sl] = b->next_free;
    }
    if (b->next_free != nullptr) {
        b->next_free->prev_free = b->prev_free;
    }
    if (pool->heads[fl][sl] == nullptr) {
        pool->sl_bitmap[fl] &= ~(1u << sl);
        if (pool->sl_bitmap[fl] == 0) {
            pool->fl_bitmap &= ~(1u << fl);
        }
    }
}

// The head of the first non-empty list at class (fl, sl) or above.
block_t *find_from(tlsf_pool_t *pool, unsigned fl, unsigned sl) {
    uint32_t sl_map = pool->sl_bitmap[fl] & (~0u << sl);
    if (sl_map == 0) {
        uint32_t fl_map = fl + 1 < FL_COUNT ? pool->fl_bitmap & (~0u << (fl + 1)) : 0;
        if (fl_map == 0) {
            return nullptr;
        }
        fl = lsb32(fl_map);
        sl_map = pool->sl_bitmap[fl];
    }
    return pool->heads[fl][lsb32(sl_map)];
}

// A free block of at least need bytes: the first block of a class whose
// every member is large enough, or else a large-enough member of need's
// own class (so that any free block that fits is found).
block_t *find_block(tlsf_pool_t *pool, size_t need) {
    unsigned fl, sl;
    size_t target = need;
    bool target_ok = true;
    if (need >= SMALL_LIMIT) {
        size_t step_less_one = (size_t{1} << (msb32(static_cast<uint32_t>(need)) - SL_LOG2)) - 1;
        target_ok = !__builtin_add_overflow(need, step_less_one, &target) && target <= MAX_BLOCK;
    }
    if (target_ok) {
        mapping(target, &fl, &sl);
        block_t *b = find_from(pool, fl, sl);
        if (b != nullptr) {
            return b;
        }
    }
    mapping(need, &fl, &sl);
    for (block_t *b = pool->heads[fl][sl]; b != nullptr; b = b->next_free) {
        if (block_size(b) >= need) {
            return b;
        }
    }
    return nullptr;
}

}  // namespace

tlsf_t tlsf_create_with_pool(void *mem, size_t bytes) {
    if (mem == nullptr) {
        return nullptr;
    }
    uintptr_t start = reinterpret_cast<uintptr_t>(mem);
    if (bytes > MAX_BLOCK) {
        bytes = static_cast<size_t>(MAX_BLOCK);
    }
    uintptr_t end;
    if (__builtin_add_overflow(start, bytes, &end)) {
        return nullptr;
    }
    uintptr_t s = (start + (ALIGN - 1)) & ~uintptr_t{ALIGN - 1};
    uintptr_t e = end & ~uintptr_t{ALIGN - 1};
    constexpr size_t ctrl = round_up(sizeof(tlsf_pool_t), ALIGN);
    if (s < start || e < s || e - s < ctrl + MIN_BLOCK + HDR) {
        return nullptr;
    }
    tlsf_pool_t *pool = reinterpret_cast<tlsf_pool_t *>(s);
    memset(pool, 0, sizeof(*pool));
    block_t *first = reinterpret_cast<block_t *>(s + ctrl);
    block_t *marker = reinterpret_cast<block_t *>(e - HDR);
    first->prev_phys = nullptr;
    first->size_flags = (reinterpret_cast<uintptr_t>(marker) - reinterpret_cast<uintptr_t>(first)) | FREE_BIT;
    marker->prev_phys = first;
    marker->size_flags = 0;
    pool->first = first;
    pool->end_marker = marker;
    list_insert(pool, first);
    return pool;
}

void *tlsf_malloc(tlsf_t pool, size_t size) {
    if (pool == nullptr || size == 0) {
        return nullptr;
    }
    size_t need;
    if (__builtin_add_overflow(size, HDR + (ALIGN - 1), &need)) {
        return nullptr;
    }
    need &= ~(ALIGN - 1);
    if (need < MIN_BLOCK) {
        need = MIN_BLOCK;
    }
    if (need > MAX_BLOCK) {
        return nullptr;
    }
    block_t *b = find_block(pool, need);
    if (b == nullptr) {
        return nullptr;
    }
    list_remove(pool, b);
    size_t have = block_size(b);
    if (have - need >= MIN_BLOCK) {
        block_t *rest = reinterpret_cast<block_t *>(reinterpret_cast<uintptr_t>(b) + need);
        rest->prev_phys = b;
        rest->size_flags = (have - need) | FREE_BIT;
        next_phys(rest)->prev_phys = rest;
        b->size_flags = need;
        list_insert(pool, rest);
    } else {
        b->size_flags = have;
    }
    return block_data(b);
}

void tlsf_free(tlsf_t pool, void *ptr) {
    if (pool == nullptr || ptr == nullptr) {
        return;
    }
    block_t *b = block_from_data(ptr);
    if (block_is_free(b)) {
        return;  // already free: merging it again would corrupt the lists
    }
    b->size_flags |= FREE_BIT;
    block_t *next = next_phys(b);
    if (block_is_free(next)) {
        list_remove(pool, next);
        b->size_flags = (block_size(b) + block_size(next)) | FREE_BIT;
        next_phys(b)->prev_phys = b;
    }
    block_t *prev = b->prev_phys;
    if (prev != nullptr && block_is_free(prev)) {
        list_remove(pool, prev);
        prev->size_flags = (block_size(prev) + block_size(b)) | FREE_BIT;
        next_phys(prev)->prev_phys = prev;
        b = prev;
    }
    list_insert(pool, b);
}

size_t tlsf_block_size(const void *ptr) { return ptr == nullptr ? 0 : block_size(block_from_data(ptr)) - HDR; }

size_t tlsf_largest_free(tlsf_t pool) {
    if (pool == nullptr || pool->fl_bitmap == 0) {
        return 0;
    }
    // The largest block is in the highest non-empty class; that class may
    // hold several sizes, so its list is searched.
    unsigned fl = msb32(pool->fl_bitmap);
    unsigned sl = msb32(pool->sl_bitmap[fl]);
    size_t largest = 0;
    for (block_t *b = pool->heads[fl][sl]; b != nullptr; b = b->next_free) {
        if (block_size(b) > largest) {
            largest = block_size(b);
        }
    }
    return largest - HDR;
}

void tlsf_stats(tlsf_t pool, tlsf_stats_t *stats) {
    memset(stats, 0, sizeof(*stats));
    if (pool == nullptr) {
        return;
    }
    for (block_t *b = pool->first; b != pool->end_marker; b = next_phys(b)) {
        if (block_is_free(b)) {
            stats->free_blocks++;
            stats->free_bytes += block_size(b);
        } else {
            stats->used_blocks++;
            stats->used_bytes += block_size(b);
        }
    }
    stats->pool_bytes = reinterpret_cast<uintptr_t>(pool->end_marker) - reinterpret_cast<uintptr_t>(pool->first);
}

bool tlsf_check(tlsf_t pool) {
    if (pool == nullptr) {
        return false;
    }
    uintptr_t lo = reinterpret_cast<uintptr_t>(pool->first);
    uintptr_t hi = reinterpret_cast<uintptr_t>(pool->end_marker);
    size_t n_free = 0;
    bool prev_free = false;
    block_t *prev = nullptr;
    for (block_t *b = pool->first; b != pool->end_marker; b = next_phys(b)) {
        uintptr_t a = reinterpret_cast<uintptr_t>(b);
        size_t size = block_size(b);
        if (a % ALIGN != 0 || b->prev_phys != prev || size < MIN_BLOCK || size > hi - a) {
            return false;
        }
        if (block_is_free(b)) {
            if (prev_free) {
                return false;  // two free neighbours should have merged
            }
            n_free++;
        }
        prev_free = block_is_free(b);
        prev = b;
    }
    if (pool->end_marker->prev_phys != prev || pool->end_marker->size_flags != 0) {
        return false;
    }
    size_t n_listed = 0;
    for (unsigned fl = 0; fl < FL_COUNT; fl++) {
        if (((pool->fl_bitmap >> fl) & 1) != (pool->sl_bitmap[fl] != 0)) {
            return false;
        }
        for (unsigned sl = 0; sl < SL_COUNT; sl++) {
            block_t *head = pool->heads[fl][sl];
            if (((pool->sl_bitmap[fl] >> sl) & 1) != (head != nullptr)) {
                return false;
            }
            block_t *back = nullptr;
            for (block_t *b = head; b != nullptr; b = b->next_free) {
                uintptr_t a = reinterpret_cast<uintptr_t>(b);
                if (a < lo || a >= hi || !block_is_free(b) || b->prev_free != back || ++n_listed > n_free) {
                    return false;
                }
                unsigned bfl, bsl;
                mapping(block_size(b), &bfl, &bsl);
                if (bfl != fl || bsl != sl) {
                    return false;
                }
                back = b;
            }
        }
    }
    return n_listed == n_free;
}
