// The collected heap: 16-byte blocks in one or more areas, a 2-bit
// allocation table per block, finaliser and collect bit tables, a
// conservative mark-and-sweep collector with an explicit mark stack.
#pragma once

#include <cstddef>
#include <cstdint>

#include "py/oxconfig.h"

#define BYTES_PER_BLOCK (OXBOW_BYTES_PER_GC_BLOCK)
#define BLOCKS_PER_ATB (4)
#define BLOCKS_PER_FTB (8)
#define BLOCKS_PER_CTB (8)
#define ALLOC_TABLE_GAP_BYTE (1)

enum : unsigned {
    AT_FREE = 0,
    AT_HEAD = 1,
    AT_TAIL = 2,
    AT_MARK = 3,
};

enum : unsigned {
    GC_ALLOC_FLAG_HAS_FINALISER = 1,
    GC_ALLOC_FLAG_NO_SCAN = 2,
};

// The lock word: bit 0 marks a running collection, the rest count locks.
#define GC_COLLECT_FLAG (1)
#define GC_LOCK_DEPTH_SHIFT (1)

struct ox_state_mem_area_t {
    ox_state_mem_area_t *next;
    uint8_t *gc_alloc_table_start;
    size_t gc_alloc_table_byte_len;
    uint8_t *gc_finaliser_table_start;
    uint8_t *gc_collect_table_start;
    uint8_t *gc_pool_start;
    uint8_t *gc_pool_end;
    size_t gc_last_free_atb_index;
    size_t gc_last_used_block;
};

struct gc_info_t {
    size_t total;
    size_t used;
    size_t free;
    size_t max_free;
    size_t num_1block;
    size_t num_2block;
    size_t max_block;
    size_t max_new_split;
};

// Sets up the first area over [start, end) and resets all heap state.
void gc_init(void *start, void *end);
// Finalises and frees everything, returns added areas to the outer heap and
// forgets the first area; allocation then gives NULL until the next gc_init.
void gc_deinit();
void gc_lock();
void gc_unlock();
bool gc_is_locked();
bool gc_alloc_possible();
bool gc_ptr_on_heap(const void *ptr);

// A full collection with the board's roots; does nothing while a
// collection runs (a finaliser asking for one) or without a heap.
void gc_collect();
void gc_collect_start();
void gc_collect_root(void **ptrs, size_t len);
void gc_collect_ptr(void *ptr);
void gc_collect_end();
// Captures the callee-saved registers and scans the C stack (part of
// gc_collect; exposed so that front ends can build their own collection).
void gc_helper_collect_regs_and_stack();

// Zeroed memory of whole blocks, or NULL (0 bytes, heap locked or
// collecting, or no room after one collection and one added area). Before
// any heap has been set up the board restarts into safe mode.
void *gc_alloc(size_t n_bytes, unsigned alloc_flags);
void gc_free(void *ptr);
size_t gc_nbytes(const void *ptr);
void *gc_realloc(void *ptr, size_t n_bytes, bool allow_move);

// How many collections have run (and heaps have been set up) since power-on:
// whatever a caller remembers about a block, keyed by its address, holds
// while this number stays the same, since only a collection or a new heap
// can put another object where an unreachable one was.
size_t gc_collection_count();

void gc_info(gc_info_t *info);
void gc_dump_info(const struct ox_print_t *print);
size_t gc_get_max_new_split();

// Frees a supervisor-owned object wherever it lives (None: nothing; GC
// heap: gc_free; otherwise the outer heap).
void ferndrive_free_obj(void *obj);
