// The outer-heap allocator: a two-level segregated-fit pool over one memory
// range. Free blocks sit in size-class lists found through two bitmaps, so
// allocation and freeing take constant time; neighbouring free blocks are
// merged on free.
#pragma once

#include <cstddef>
#include <cstdint>

// Every block handed out starts on this boundary.
#define TLSF_ALIGN (8)

struct tlsf_pool_t;
typedef tlsf_pool_t *tlsf_t;

// Lays out a pool over [mem, mem + bytes): the control record at the start,
// the rest one free block. NULL when the range cannot hold a single block.
tlsf_t tlsf_create_with_pool(void *mem, size_t bytes);

// size bytes aligned to TLSF_ALIGN, or NULL (also for size 0).
[[nodiscard]] void *tlsf_malloc(tlsf_t tlsf, size_t size);
// Returns a block to the pool, merging it with free neighbours. NULL is
// ignored.
void tlsf_free(tlsf_t tlsf, void *ptr);
// The bytes usable in an allocated block (at least what was asked for).
size_t tlsf_block_size(const void *ptr);
// The largest size that tlsf_malloc grants right now (0 when full).
size_t tlsf_largest_free(tlsf_t tlsf);

struct tlsf_stats_t {
    size_t free_blocks;
    size_t used_blocks;
    size_t free_bytes;  // block bytes, headers included
    size_t used_bytes;
    size_t pool_bytes;  // all block bytes between the control record and the end marker
};
void tlsf_stats(tlsf_t tlsf, tlsf_stats_t *stats);
// Walks the pool and the free lists and checks every invariant: physical
// links, no two free neighbours, each free block in the list of its class,
// bitmaps matching the lists.
bool tlsf_check(tlsf_t tlsf);
