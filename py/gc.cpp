// The collected heap: areas of 16-byte blocks with their allocation,
// finaliser and collect tables; first-fit allocation with per-area search
// hints; growth from and return to the outer heap; the conservative
// mark-and-sweep collector with its fixed mark stack and finalisers.
#include "py/gc.h"

#include <cstring>

#include "py/nlr.h"
#include "py/oxhal.h"
#include "py/oxprint.h"
#include "py/runtime.h"
#include "py/state.h"

#define WORDS_PER_BLOCK (BYTES_PER_BLOCK / sizeof(void *))
static_assert(BYTES_PER_BLOCK == 16 && BLOCKS_PER_ATB == 4 && BLOCKS_PER_FTB == 8 && BLOCKS_PER_CTB == 8);

// The board's collection scans four words from vfs_mount_table on: the
// mount list and the current interned-text chunk with its two sizes.
static_assert(offsetof(ox_state_vm_t, qstr_last_chunk) == offsetof(ox_state_vm_t, vfs_mount_table) + sizeof(void *));
static_assert(offsetof(ox_state_vm_t, qstr_last_used) == offsetof(ox_state_vm_t, vfs_mount_table) + 3 * sizeof(void *));

#define GC_LOCK_UNIT (1u << GC_LOCK_DEPTH_SHIFT)

// What the allocation search has learnt (see Allocation below) no longer holds.
static void forget_search_facts();

// ---- Tables ------------------------------------------------------------------

static inline size_t area_blocks(const ox_state_mem_area_t *area) {
    return area->gc_alloc_table_byte_len * BLOCKS_PER_ATB;
}

static inline unsigned atb_get_kind(const ox_state_mem_area_t *area, size_t block) {
    return (area->gc_alloc_table_start[block / BLOCKS_PER_ATB] >> (2 * (block % BLOCKS_PER_ATB))) & 3u;
}

static inline void atb_set_kind(ox_state_mem_area_t *area, size_t block, unsigned kind) {
    uint8_t *p = &area->gc_alloc_table_start[block / BLOCKS_PER_ATB];
    unsigned shift = 2 * (block % BLOCKS_PER_ATB);
    *p = static_cast<uint8_t>((*p & ~(3u << shift)) | (kind << shift));
}

static inline bool bit_get(const uint8_t *table, size_t block) { return ((table[block / 8] >> (block % 8)) & 1) != 0; }
static inline void bit_set(uint8_t *table, size_t block) {
    table[block / 8] = static_cast<uint8_t>(table[block / 8] | (1u << (block % 8)));
}
static inline void bit_clear(uint8_t *table, size_t block) {
    table[block / 8] = static_cast<uint8_t>(table[block / 8] & ~(1u << (block % 8)));
}

static inline uint8_t *block_ptr(const ox_state_mem_area_t *area, size_t block) {
    return area->gc_pool_start + block * BYTES_PER_BLOCK;
}

static inline uintptr_t addr(const void *p) { return reinterpret_cast<uintptr_t>(p); }

// The blocks of the allocation whose head is block (never past the area).
static size_t allocation_blocks(const ox_state_mem_area_t *area, size_t block) {
    size_t n_total = area_blocks(area);
    size_t end = block + 1;
    while (end < n_total && atb_get_kind(area, end) == AT_TAIL) {
        end++;
    }
    return end - block;
}

static ox_state_mem_area_t *area_of(uintptr_t p) {
    for (ox_state_mem_area_t *area = &OX_STATE_MEM(area); area != nullptr; area = area->next) {
        if (p >= addr(area->gc_pool_start) && p < addr(area->gc_pool_end)) {
            return area;
        }
    }
    return nullptr;
}

// The area and block of the allocation that ptr starts, or NULL when ptr
// is not the start of one (free, tail, or not on the heap at all).
static ox_state_mem_area_t *find_allocation(const void *ptr, size_t *block_out) {
    uintptr_t p = addr(ptr);
    if (p % BYTES_PER_BLOCK != 0) {
        return nullptr;
    }
    ox_state_mem_area_t *area = area_of(p);
    if (area == nullptr) {
        return nullptr;
    }
    size_t block = (p - addr(area->gc_pool_start)) / BYTES_PER_BLOCK;
    unsigned kind = atb_get_kind(area, block);
    if (kind != AT_HEAD && kind != AT_MARK) {
        return nullptr;
    }
    *block_out = block;
    return area;
}

// ---- Areas -------------------------------------------------------------------

// Bytes that A allocation-table bytes need: the table, the gap byte, the
// finaliser and collect tables and 4·A blocks.
static size_t area_layout_bytes(size_t atb_len) {
    size_t bit_table_len = (atb_len * BLOCKS_PER_ATB + BLOCKS_PER_FTB - 1) / BLOCKS_PER_FTB;
    return atb_len + ALLOC_TABLE_GAP_BYTE + 2 * bit_table_len + atb_len * BLOCKS_PER_ATB * BYTES_PER_BLOCK;
}

// Sets up an area over [start, end): the tables from start on, the pool
// as the last 64·A bytes before end rounded down to a block, all tables
// zeroed.
static void area_setup(ox_state_mem_area_t *area, uint8_t *start, uint8_t *end) {
    uintptr_t s = addr(start);
    uintptr_t e = addr(end) & ~uintptr_t{BYTES_PER_BLOCK - 1};
    size_t total = e > s ? e - s : 0;
    // 66 bytes (528 bits) per allocation-table byte: 8 bits of allocation
    // table, 4 + 4 bits of finaliser and collect tables, 4 blocks of 16
    // bytes. The estimate can miss the rounding of the two bit tables and
    // the gap byte by one byte, so it is lowered until the tables end
    // before the pool starts.
    size_t atb_len = total > 0 ? (total - 1) / 66 : 0;
    while (atb_len > 0 && area_layout_bytes(atb_len) > total) {
        atb_len--;
    }
    size_t bit_table_len = (atb_len * BLOCKS_PER_ATB + BLOCKS_PER_FTB - 1) / BLOCKS_PER_FTB;
    uint8_t *pool_end = reinterpret_cast<uint8_t *>(e);
    area->next = nullptr;
    area->gc_alloc_table_start = start;
    area->gc_alloc_table_byte_len = atb_len;
    area->gc_finaliser_table_start = start + atb_len + ALLOC_TABLE_GAP_BYTE;
    area->gc_collect_table_start = area->gc_finaliser_table_start + bit_table_len;
    area->gc_pool_end = pool_end;
    area->gc_pool_start = pool_end - atb_len * BLOCKS_PER_ATB * BYTES_PER_BLOCK;
    area->gc_last_free_atb_index = 0;
    area->gc_last_used_block = 0;
    if (atb_len > 0) {
        memset(start, 0, atb_len + ALLOC_TABLE_GAP_BYTE + 2 * bit_table_len);
    }
}

static void update_pool_bounds() {
    uint8_t *lo = nullptr;
    uint8_t *hi = nullptr;
    for (ox_state_mem_area_t *area = &OX_STATE_MEM(area); area != nullptr; area = area->next) {
        if (lo == nullptr || addr(area->gc_pool_start) < addr(lo)) {
            lo = area->gc_pool_start;
        }
        if (hi == nullptr || addr(area->gc_pool_end) > addr(hi)) {
            hi = area->gc_pool_end;
        }
    }
    OX_STATE_MEM(area_pool_min) = lo;
    OX_STATE_MEM(area_pool_max) = hi;
}

// Z(b): the bytes of an added area (record and tables included) that holds
// b blocks, b rounded up to a multiple of 4, the result rounded down to 16.
// Computed in 64 bits so that no block count can wrap it.
static uint64_t added_area_bytes(uint64_t n_blocks) {
    uint64_t b = (n_blocks + 3) & ~uint64_t{3};
    uint64_t z = 16 * b + b / 4 + 2 * ((b + 7) / 8) + 68;
    return z & ~uint64_t{15};
}

// Adds an area from the outer heap that holds at least n_blocks and, when
// the outer heap allows, as many blocks as the heap has already. Kept out of
// line: the sizes it works out are only wanted when the heap is full.
__attribute__((noinline)) static bool add_area(size_t n_blocks) {
    uint64_t needed = added_area_bytes(n_blocks);
    uint64_t avail = gc_get_max_new_split();
    if (avail < needed) {
        return false;
    }
    uint64_t total_blocks = 0;
    ox_state_mem_area_t *last = &OX_STATE_MEM(area);
    for (ox_state_mem_area_t *area = last; area != nullptr; area = area->next) {
        total_blocks += area_blocks(area);
        last = area;
    }
    uint64_t size = added_area_bytes(total_blocks);
    if (size < needed) {
        size = needed;
    }
    if (size > avail) {
        size = avail;
    }
    uint8_t *mem = static_cast<uint8_t *>(port_malloc(static_cast<size_t>(size), false));
    if (mem == nullptr) {
        return false;
    }
    ox_state_mem_area_t *area = reinterpret_cast<ox_state_mem_area_t *>(mem);
    area_setup(area, mem + sizeof(ox_state_mem_area_t), mem + size);
    last->next = area;
    update_pool_bounds();
    return true;
}

// ---- Set-up and locking ------------------------------------------------------

void gc_init(void *start, void *end) {
    area_setup(&OX_STATE_MEM(area), static_cast<uint8_t *>(start), static_cast<uint8_t *>(end));
    update_pool_bounds();
    OX_STATE_MEM(gc_stack_overflow) = 0;
    OX_STATE_MEM(gc_auto_collect_enabled) = 1;
    OX_STATE_MEM(gc_last_free_area) = &OX_STATE_MEM(area);
    OX_STATE_THREAD(gc_lock_depth) = 0;
    forget_search_facts();
}

void gc_deinit() {
    ox_assert(!(OX_STATE_THREAD(gc_lock_depth) & GC_COLLECT_FLAG));
    // A collection that marks nothing: every finaliser runs and every added
    // area goes back to the outer heap.
    OX_STATE_MEM(gc_stack_overflow) = 0;
    OX_STATE_THREAD(gc_lock_depth) |= GC_COLLECT_FLAG;
    gc_collect_end();
    memset(&OX_STATE_MEM(area), 0, sizeof(ox_state_mem_area_t));
    OX_STATE_MEM(area_pool_min) = nullptr;
    OX_STATE_MEM(area_pool_max) = nullptr;
}

void gc_lock() { OX_STATE_THREAD(gc_lock_depth) = static_cast<uint16_t>(OX_STATE_THREAD(gc_lock_depth) + GC_LOCK_UNIT); }

void gc_unlock() {
    ox_assert((OX_STATE_THREAD(gc_lock_depth) >> GC_LOCK_DEPTH_SHIFT) != 0);
    OX_STATE_THREAD(gc_lock_depth) = static_cast<uint16_t>(OX_STATE_THREAD(gc_lock_depth) - GC_LOCK_UNIT);
}

bool gc_is_locked() { return OX_STATE_THREAD(gc_lock_depth) != 0; }

bool gc_alloc_possible() { return OX_STATE_MEM(area).gc_pool_start != nullptr; }

bool gc_ptr_on_heap(const void *ptr) { return area_of(addr(ptr)) != nullptr; }

// ---- Marking -----------------------------------------------------------------

// The candidate test: a word counts when it addresses the head block of an
// allocation that is not yet marked. Pointers into the middle of an
// allocation do not count.
static inline ox_state_mem_area_t *unmarked_head(const void *ptr, size_t *block_out) {
    uintptr_t p = addr(ptr);
    if (p < addr(OX_STATE_MEM(area_pool_min)) || p > addr(OX_STATE_MEM(area_pool_max)) ||
        p % BYTES_PER_BLOCK != 0) {
        return nullptr;
    }
    ox_state_mem_area_t *area = area_of(p);
    if (area == nullptr) {
        return nullptr;
    }
    size_t block = (p - addr(area->gc_pool_start)) / BYTES_PER_BLOCK;
    if (atb_get_kind(area, block) != AT_HEAD) {
        return nullptr;
    }
    *block_out = block;
    return area;
}

// Marks everything reachable from an already marked allocation, depth
// first over the fixed mark stack. When the stack is full a child stays
// marked but unvisited and the overflow flag asks for a rescan.
static void gc_mark_subtree(ox_state_mem_area_t *area, size_t block) {
    size_t sp = 0;
    for (;;) {
        if (bit_get(area->gc_collect_table_start, block)) {
            size_t n_words = allocation_blocks(area, block) * WORDS_PER_BLOCK;
            void *const *words = reinterpret_cast<void *const *>(block_ptr(area, block));
            for (size_t i = 0; i < n_words; i++) {
                size_t child;
                ox_state_mem_area_t *child_area = unmarked_head(words[i], &child);
                if (child_area == nullptr) {
                    continue;
                }
                atb_set_kind(child_area, child, AT_MARK);
                if (sp < OXBOW_ALLOC_GC_STACK_SIZE) {
                    OX_STATE_MEM(gc_block_stack)[sp] = child;
                    OX_STATE_MEM(gc_area_stack)[sp] = child_area;
                    sp++;
                } else {
                    OX_STATE_MEM(gc_stack_overflow) = 1;
                }
            }
        }
        if (sp == 0) {
            return;
        }
        sp--;
        block = OX_STATE_MEM(gc_block_stack)[sp];
        area = OX_STATE_MEM(gc_area_stack)[sp];
    }
}

void gc_collect_ptr(void *ptr) {
    size_t block;
    ox_state_mem_area_t *area = unmarked_head(ptr, &block);
    if (area != nullptr) {
        atb_set_kind(area, block, AT_MARK);
        gc_mark_subtree(area, block);
    }
}

void gc_collect_root(void **ptrs, size_t len) {
    for (size_t i = 0; i < len; i++) {
        gc_collect_ptr(ptrs[i]);
    }
}

// Scans every aligned word of [from, to) as a root. The range is the C
// stack, whose words belong to frames the sanitizer knows nothing about,
// so the loads here are not instrumented; addresses are plain integers so
// that no object bounds apply.
__attribute__((noinline, no_sanitize_address)) static void collect_words_unchecked(uintptr_t from, uintptr_t to) {
    from = (from + (sizeof(void *) - 1)) & ~uintptr_t{sizeof(void *) - 1};
    for (uintptr_t a = from; a < to && to - a >= sizeof(void *); a += sizeof(void *)) {
        gc_collect_ptr(*reinterpret_cast<void *const *>(a));
    }
}

// The callee-saved registers may hold the only reference to an object, so
// they are stored on the stack (here, in a buffer, and by the forced
// register save in this frame's prologue) and the stack is scanned from
// the buffer up to the recorded top.
__attribute__((noinline, no_sanitize_address)) void gc_helper_collect_regs_and_stack() {
    uintptr_t regs[10] = {};
    __builtin_unwind_init();
#if defined(__i386__)
    __asm__ volatile(
        "movl %%ebx, 0(%0)\n\t"
        "movl %%esi, 4(%0)\n\t"
        "movl %%edi, 8(%0)\n\t"
        "movl %%ebp, 12(%0)\n\t"
        "movl %%esp, 16(%0)\n\t"
        :
        : "r"(regs)
        : "memory");
    uintptr_t sp = regs[4];
#elif defined(__arm__)
    __asm__ volatile(
        "str r4, [%0, #0]\n\t"
        "str r5, [%0, #4]\n\t"
        "str r6, [%0, #8]\n\t"
        "str r7, [%0, #12]\n\t"
        "str r8, [%0, #16]\n\t"
        "str r9, [%0, #20]\n\t"
        "str r10, [%0, #24]\n\t"
        "str r11, [%0, #28]\n\t"
        "str r12, [%0, #32]\n\t"
        "mov r12, sp\n\t"
        "str r12, [%0, #36]\n\t"
        :
        : "r"(regs)
        : "r12", "memory");
    uintptr_t sp = regs[9];
#else
    uintptr_t sp = addr(regs);
#endif
    uintptr_t from = addr(regs);
    if (sp != 0 && sp < from) {
        from = sp;
    }
    uintptr_t top = addr(OX_STATE_THREAD(stack_top));
    if (top > from) {
        collect_words_unchecked(from, top);
    }
}

void gc_collect_start() {
    ox_assert(!(OX_STATE_THREAD(gc_lock_depth) & GC_COLLECT_FLAG));
    OX_STATE_THREAD(gc_lock_depth) |= GC_COLLECT_FLAG;
    OX_STATE_MEM(gc_stack_overflow) = 0;
    // The state record's roots: dict_locals through vfs_mount_table.
    void **roots = ox_state_root_start();
    gc_collect_root(roots, (addr(ox_state_root_end()) - addr(roots)) / sizeof(void *));
    // The live part of the Python frame stack.
    uint8_t *ps = OX_STATE_THREAD(pystack_start);
    if (ps != nullptr && addr(OX_STATE_THREAD(pystack_cur)) > addr(ps)) {
        gc_collect_root(reinterpret_cast<void **>(ps), (addr(OX_STATE_THREAD(pystack_cur)) - addr(ps)) / sizeof(void *));
    }
}

void gc_collect() {
    // A collection asked for while one runs (a finaliser calling
    // gc.collect()) has nothing to add; without a heap there is nothing to do.
    if (!gc_alloc_possible() || (OX_STATE_THREAD(gc_lock_depth) & GC_COLLECT_FLAG)) {
        return;
    }
    gc_collect_start();
    gc_helper_collect_regs_and_stack();
    gc_collect_root(reinterpret_cast<void **>(&OX_STATE_VM(vfs_mount_table)), 4);
    // Subsystems with roots outside the state record add them here.
    port_gc_collect();
    gc_collect_end();
}

// ---- End of collection ---------------------------------------------------------

// Looks up and runs the finaliser of one unreachable object. Errors of the
// finaliser itself are reported by the protected call; a raise from the
// lookup or from that report ends this finaliser only, so the collection
// always completes and the heap never stays locked.
static void run_finaliser(ox_obj_t obj) {
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        ox_obj_t dest[2];
        ox_load_method_maybe(obj, OX_QSTR___del__, dest);
        if (dest[0] != OX_OBJ_NULL) {
            if (dest[1] != OX_OBJ_NULL) {
                ox_call_function_1_protected(dest[0], dest[1]);
            } else {
                // A finaliser that does not bind the object takes no argument.
                nlr_buf_t inner;
                if (nlr_push(&inner) == 0) {
                    ox_call_function_0(dest[0]);
                    nlr_pop();
                } else {
                    ox_obj_print_exception(&ox_plat_print, static_cast<ox_obj_t>(inner.ret_val));
                }
            }
        }
        nlr_pop();
    }
}

static void run_finalisers() {
    for (ox_state_mem_area_t *area = &OX_STATE_MEM(area); area != nullptr; area = area->next) {
        // Whole finaliser-table bytes up to the one of the last used block.
        size_t n_total = area_blocks(area);
        size_t limit = (area->gc_last_used_block / BLOCKS_PER_FTB + 1) * BLOCKS_PER_FTB;
        if (limit > n_total) {
            limit = n_total;
        }
        for (size_t block = 0; block < limit; block++) {
            if (block % BLOCKS_PER_FTB == 0 && area->gc_finaliser_table_start[block / BLOCKS_PER_FTB] == 0) {
                block += BLOCKS_PER_FTB - 1;
                continue;
            }
            if (!bit_get(area->gc_finaliser_table_start, block) || atb_get_kind(area, block) != AT_HEAD) {
                continue;
            }
            // Cleared first, so that whatever the finaliser does it runs once.
            bit_clear(area->gc_finaliser_table_start, block);
            ox_obj_base_t *obj = reinterpret_cast<ox_obj_base_t *>(block_ptr(area, block));
            if (obj->type != nullptr) {
                run_finaliser(OX_OBJ_FROM_PTR(obj));
            }
        }
    }
}

// The sweep of one allocation-table byte (4 blocks), for each byte value and
// whether the block before it belongs to an allocation being freed: the new
// byte (heads and their tails freed, marks turned back into heads), whether
// the last of its blocks still belongs to one being freed, whether it holds
// a mark, and the last block of it that is kept (a mark or the tail of
// one), if any.
struct sweep_step_t {
    uint8_t byte;
    uint8_t freeing : 1;
    uint8_t has_mark : 1;
    uint8_t has_kept : 1;
    uint8_t last_kept : 2;
};

struct sweep_table_t {
    sweep_step_t steps[2][256];
};

static constexpr sweep_table_t make_sweep_table() {
    sweep_table_t t{};
    for (unsigned freeing_in = 0; freeing_in < 2; freeing_in++) {
        for (unsigned a = 0; a < 256; a++) {
            bool freeing = freeing_in != 0;
            unsigned out = 0;
            sweep_step_t step{};
            for (unsigned j = 0; j < BLOCKS_PER_ATB; j++) {
                unsigned kind = (a >> (2 * j)) & 3u;
                unsigned new_kind = kind;
                bool keep = false;
                switch (kind) {
                    case AT_HEAD:
                        new_kind = AT_FREE;
                        freeing = true;
                        break;
                    case AT_TAIL:
                        if (freeing) {
                            new_kind = AT_FREE;
                        } else {
                            keep = true;
                        }
                        break;
                    case AT_MARK:
                        new_kind = AT_HEAD;
                        freeing = false;
                        keep = true;
                        step.has_mark = 1;
                        break;
                    default:
                        freeing = false;
                        break;
                }
                out |= new_kind << (2 * j);
                if (keep) {
                    step.has_kept = 1;
                    step.last_kept = j & 3u;
                }
            }
            step.byte = static_cast<uint8_t>(out);
            step.freeing = freeing ? 1 : 0;
            t.steps[freeing_in][a] = step;
        }
    }
    return t;
}

static constexpr sweep_table_t sweep_table = make_sweep_table();

// Frees every unmarked allocation, turns marks back into heads and gives
// back added areas that keep nothing. The blocks after an area's last used
// one are free, so the table is swept a whole byte at a time.
static void sweep() {
    ox_state_mem_area_t *prev = nullptr;
    ox_state_mem_area_t *area = &OX_STATE_MEM(area);
    while (area != nullptr) {
        ox_state_mem_area_t *next = area->next;
        size_t n_total = area_blocks(area);
        size_t limit = area->gc_last_used_block + 1 < n_total ? area->gc_last_used_block + 1 : n_total;
        size_t n_bytes = (limit + BLOCKS_PER_ATB - 1) / BLOCKS_PER_ATB;
        uint8_t *atb = area->gc_alloc_table_start;
        unsigned freeing = 0;
        bool kept = false;
        size_t last_kept = 0;
        for (size_t i = 0; i < n_bytes; i++) {
            unsigned a = atb[i];
            if (a == 0) {
                freeing = 0;  // four free blocks
                continue;
            }
            sweep_step_t step = sweep_table.steps[freeing][a];
            atb[i] = step.byte;
            freeing = step.freeing;
            kept |= step.has_mark != 0;
            if (step.has_kept) {
                last_kept = i * BLOCKS_PER_ATB + step.last_kept;
            }
        }
        area->gc_last_used_block = last_kept;
        if (!kept && prev != nullptr) {
            prev->next = next;
            port_free(area);
        } else {
            prev = area;
        }
        area = next;
    }
    update_pool_bounds();
}

void gc_collect_end() {
    while (OX_STATE_MEM(gc_stack_overflow)) {
        OX_STATE_MEM(gc_stack_overflow) = 0;
        for (ox_state_mem_area_t *area = &OX_STATE_MEM(area); area != nullptr; area = area->next) {
            size_t n_total = area_blocks(area);
            for (size_t block = 0; block < n_total; block++) {
                if (atb_get_kind(area, block) == AT_MARK) {
                    gc_mark_subtree(area, block);
                }
            }
        }
    }
    run_finalisers();
    sweep();
    OX_STATE_MEM(gc_last_free_area) = &OX_STATE_MEM(area);
    for (ox_state_mem_area_t *area = &OX_STATE_MEM(area); area != nullptr; area = area->next) {
        area->gc_last_free_atb_index = 0;
    }
    forget_search_facts();
    OX_STATE_THREAD(gc_lock_depth) = static_cast<uint16_t>(OX_STATE_THREAD(gc_lock_depth) & ~GC_COLLECT_FLAG);
}

// ---- Allocation ----------------------------------------------------------------

// The search for free blocks. The rule is first fit: the lowest run of n
// free blocks that starts at or after the area's hint. Two things keep its
// cost from growing with the blocks in use:
//
// - The table is read a word (16 blocks) or a byte (4 blocks) at a time
//   wherever that settles the answer: a stretch with no free block ends the
//   run at once, a wholly free one adds to it.
// - Facts learnt by earlier searches. For each area and class of request
//   size a fact says that no run of at least `lo` free blocks (the class's
//   smallest size) lies wholly within blocks [from, upto). A search that may
//   use one starts at upto - lo + 1 instead of at the hint: any run of n >= lo
//   blocks that starts at or after the hint ends at or after upto, so it
//   starts no lower than that. Allocating only takes free blocks, so it never
//   breaks a fact; freeing lowers upto to the first freed block for every
//   class whose smallest run now fits in the free run around the freed
//   blocks; a collection forgets every fact. The block a search returns is
//   therefore the one the plain scan from the hint would find.
//
// Small sizes have a class each; larger ones share a class per power of two
// (a search learns where the first run of the class's smallest size ends,
// which serves every size of the class).

// Request sizes 2..EXACT_CLASS_MAX have a class of their own.
#define EXACT_CLASS_MAX (17)
#define SEARCH_CLASSES ((EXACT_CLASS_MAX - 1) + (32 - 4))
// Areas that keep facts; further areas are searched without them.
#define SEARCH_AREAS (6)
// How far a free looks on each side of the freed blocks for the free run
// they join; a longer run counts as large enough for every class.
#define FREE_RUN_LOOK (64)

struct run_fact_t {
    size_t from;
    size_t upto;  // from == upto: nothing known
};

struct area_facts_t {
    const ox_state_mem_area_t *area;
    size_t max_upto;     // no fact reaches this block
    unsigned n_classes;  // no fact is of this class or a later one
    run_fact_t facts[SEARCH_CLASSES];
};

static area_facts_t search_facts[SEARCH_AREAS];

// Collections run and heaps set up since power-on (see gc_collection_count).
static size_t collections_done;

size_t gc_collection_count() { return collections_done; }

static inline unsigned bit_width_of(size_t n) { return 32u - static_cast<unsigned>(__builtin_clz(static_cast<uint32_t>(n))); }

// The class of a request of n >= 2 blocks, and the smallest size in it.
static inline unsigned size_class(size_t n) {
    if (n <= EXACT_CLASS_MAX) {
        return static_cast<unsigned>(n - 2);
    }
    // 18..31 share the class of bit width 5, 32..63 that of width 6, ...
    return (EXACT_CLASS_MAX - 1) + (bit_width_of(n) - 5);
}

static inline size_t class_smallest(unsigned cls) {
    if (cls < EXACT_CLASS_MAX - 1) {
        return cls + 2;
    }
    unsigned width = cls - (EXACT_CLASS_MAX - 1) + 5;
    return width == 5 ? EXACT_CLASS_MAX + 1 : size_t{1} << (width - 1);
}

// A collection or a new heap: the facts no longer hold, and what others
// remember by block address neither.
static void forget_search_facts() {
    memset(search_facts, 0, sizeof(search_facts));
    collections_done++;
}

// The facts of an area, or NULL when it keeps none (a new area takes a free
// entry when one is left and create is set).
static area_facts_t *facts_of(const ox_state_mem_area_t *area, bool create) {
    // The entry found last, which a forgetting clears (its area no longer
    // matches then).
    static area_facts_t *last_found;
    if (last_found != nullptr && last_found->area == area && area != nullptr) {
        return last_found;
    }
    area_facts_t *free_entry = nullptr;
    for (area_facts_t &entry : search_facts) {
        if (entry.area == area) {
            last_found = &entry;
            return &entry;
        }
        if (entry.area == nullptr && free_entry == nullptr) {
            free_entry = &entry;
        }
    }
    if (create && free_entry != nullptr) {
        memset(free_entry, 0, sizeof(*free_entry));
        free_entry->area = area;
    }
    return create ? free_entry : nullptr;
}

// 1 in bit 2j of the result for every free block j of the 16 that a word of
// the allocation table describes.
static inline uint32_t free_blocks_of_word(uint32_t w) { return ~(w | (w >> 1)) & 0x55555555u; }

// 1 in bit 2j of the result for every free block j of the 4 that a byte of
// the allocation table describes.
static inline unsigned free_blocks_of_byte(unsigned a) { return ~(a | (a >> 1)) & 0x55u; }

// The first free block from block b on (n_total when there is none).
static size_t scan_first_free(const ox_state_mem_area_t *area, size_t b) {
    const uint8_t *atb = area->gc_alloc_table_start;
    const size_t n_total = area_blocks(area);
    for (; b < n_total && b % BLOCKS_PER_ATB != 0; b++) {
        if (atb_get_kind(area, b) == AT_FREE) {
            return b;
        }
    }
    for (size_t i = b / BLOCKS_PER_ATB; i < area->gc_alloc_table_byte_len; i++) {
        if (i % 4 == 0 && area->gc_alloc_table_byte_len - i >= 4) {
            uint32_t w;
            memcpy(&w, atb + i, sizeof(w));
            if (free_blocks_of_word(w) == 0) {
                i += 3;
                continue;
            }
        }
        unsigned f = free_blocks_of_byte(atb[i]);
        if (f != 0) {
            return i * BLOCKS_PER_ATB + static_cast<unsigned>(__builtin_ctz(f)) / 2;
        }
    }
    return n_total;
}

// Counts free runs from block b on. Returns the last block of the first run
// of n free blocks (n_total when there is none) and, in *lo_end, the block
// at which the first run of lo <= n free blocks ended (n_total when none).
// A stretch of table with no free block ends the run at once, a wholly free
// one adds to it, so only the ends of runs are looked at block by block.
static size_t scan_runs(const ox_state_mem_area_t *area, size_t b, size_t n, size_t lo, size_t *lo_end) {
    const uint8_t *atb = area->gc_alloc_table_start;
    const size_t n_total = area_blocks(area);
    const size_t n_bytes = area->gc_alloc_table_byte_len;
    size_t run = 0;
    size_t first_lo = n_total;
    // One block: the run it may complete.
    auto step = [&](size_t block, bool is_free) {
        if (!is_free) {
            run = 0;
            return false;
        }
        run++;
        if (run == lo && first_lo == n_total) {
            first_lo = block;
        }
        return run == n;
    };
    for (; b < n_total && b % BLOCKS_PER_ATB != 0; b++) {
        if (step(b, atb_get_kind(area, b) == AT_FREE)) {
            *lo_end = first_lo;
            return b;
        }
    }
    for (size_t i = b / BLOCKS_PER_ATB; i < n_bytes; i++) {
        if (i % 4 == 0 && n_bytes - i >= 4) {
            uint32_t w;
            memcpy(&w, atb + i, sizeof(w));
            if (free_blocks_of_word(w) == 0) {
                run = 0;
                i += 3;
                continue;
            }
            if (w == 0 && run + 16 < lo) {
                run += 16;
                i += 3;
                continue;
            }
        }
        unsigned a = atb[i];
        unsigned f = free_blocks_of_byte(a);
        if (f == 0) {
            run = 0;
            continue;
        }
        if (f == 0x55u && run + BLOCKS_PER_ATB < lo) {
            run += BLOCKS_PER_ATB;
            continue;
        }
        for (unsigned j = 0; j < BLOCKS_PER_ATB; j++) {
            if (step(i * BLOCKS_PER_ATB + j, ((f >> (2 * j)) & 1u) != 0)) {
                *lo_end = first_lo;
                return i * BLOCKS_PER_ATB + j;
            }
        }
    }
    *lo_end = first_lo;
    return n_total;
}

// How many taken blocks the quick look of area_first_fit passes over.
#define QUICK_SKIP_MAX (20)

// Whether the n blocks from block b on are all free (and in the area).
static inline bool blocks_free_at(const ox_state_mem_area_t *area, size_t b, size_t n) {
    if (b + n > area_blocks(area)) {
        return false;
    }
    for (size_t i = 0; i < n; i++) {
        if (atb_get_kind(area, b + i) != AT_FREE) {
            return false;
        }
    }
    return true;
}

// First fit in one area from its hint: the last block of the lowest run of
// n_blocks free blocks, or the area's block count when there is none.
static size_t area_first_fit(const ox_state_mem_area_t *area, size_t n_blocks) {
    size_t hint = area->gc_last_free_atb_index * BLOCKS_PER_ATB;
    size_t lo_end;
    if (n_blocks == 1) {
        return scan_first_free(area, hint);
    }
    unsigned cls = size_class(n_blocks);
    size_t lo = class_smallest(cls);
    area_facts_t *entry = facts_of(area, true);
    if (entry == nullptr) {
        return scan_runs(area, hint, n_blocks, lo, &lo_end);
    }
    run_fact_t &fact = entry->facts[cls];
    size_t start = hint;
    size_t known_from = hint;
    if (fact.from <= hint && hint < fact.upto && fact.upto - hint >= lo) {
        // Nothing of lo blocks lies in [hint, upto): the run starts later.
        start = fact.upto - lo + 1;
        known_from = fact.from;
    }
    // Repeated requests of one size resume where the last one ended: past a
    // few taken blocks (no run can start among them) the run is often
    // right there. Otherwise the scan counts the runs.
    size_t end;
    size_t first = start;
    const size_t n_total = area_blocks(area);
    while (first < n_total && first - start < QUICK_SKIP_MAX && atb_get_kind(area, first) != AT_FREE) {
        first++;
    }
    if (blocks_free_at(area, first, n_blocks)) {
        end = first + n_blocks - 1;
        lo_end = first + lo - 1;
    } else {
        end = scan_runs(area, start, n_blocks, lo, &lo_end);
    }
    // The first run of lo blocks from start ends at lo_end, and none lies in
    // [known_from, start + lo - 1) by the old fact: none lies in
    // [known_from, lo_end).
    fact.from = known_from;
    fact.upto = lo_end;
    if (lo_end > entry->max_upto) {
        entry->max_upto = lo_end;
    }
    if (cls >= entry->n_classes) {
        entry->n_classes = cls + 1;
    }
    return end;
}

// Free blocks next to block b, counting up (step 1) or down (step -1) from
// it, at most limit of them; whole table bytes at a time where they can be.
static size_t free_blocks_beside(const ox_state_mem_area_t *area, size_t b, int step, size_t limit) {
    const uint8_t *atb = area->gc_alloc_table_start;
    size_t n_total = area_blocks(area);
    size_t n = 0;
    if (step > 0) {
        while (n < limit && b < n_total) {
            if (b % BLOCKS_PER_ATB == 0 && n_total - b >= BLOCKS_PER_ATB && atb[b / BLOCKS_PER_ATB] == 0) {
                n += BLOCKS_PER_ATB;
                b += BLOCKS_PER_ATB;
                continue;
            }
            if (atb_get_kind(area, b) != AT_FREE) {
                break;
            }
            n++;
            b++;
        }
    } else {
        while (n < limit && b > 0) {
            if (b % BLOCKS_PER_ATB == 0 && b >= BLOCKS_PER_ATB && atb[b / BLOCKS_PER_ATB - 1] == 0) {
                n += BLOCKS_PER_ATB;
                b -= BLOCKS_PER_ATB;
                continue;
            }
            if (atb_get_kind(area, b - 1) != AT_FREE) {
                break;
            }
            n++;
            b--;
        }
    }
    return n;
}

// Blocks [from, from + n) have just been freed in an area: every class whose
// smallest run fits in the free run around them may now find one there.
// Classes are in ascending order of their smallest run, so those are a
// prefix of them.
static void facts_note_freed(const ox_state_mem_area_t *area, size_t from, size_t n) {
    area_facts_t *entry = facts_of(area, false);
    if (entry == nullptr || from >= entry->max_upto || entry->n_classes == 0) {
        return;  // no fact reaches the freed blocks
    }
    // The free run around the freed blocks, counted as far as the largest
    // smallest run of a class with facts (a longer run is long enough for
    // all of them).
    size_t need = class_smallest(entry->n_classes - 1);
    if (need > FREE_RUN_LOOK) {
        need = FREE_RUN_LOOK;
    }
    size_t run = n;
    if (run < need) {
        run += free_blocks_beside(area, from, -1, need - run);
    }
    if (run < need) {
        run += free_blocks_beside(area, from + n, 1, need - run);
    }
    unsigned n_classes = entry->n_classes;
    if (run < need) {
        unsigned k = 0;
        while (k < n_classes && class_smallest(k) <= run) {
            k++;
        }
        n_classes = k;
    }
    for (unsigned cls = 0; cls < n_classes; cls++) {
        run_fact_t &fact = entry->facts[cls];
        if (fact.upto > from) {
            fact.upto = from;
        }
    }
}

// First fit from the hints: the lowest run of n_blocks free blocks in the
// areas from gc_last_free_area on, each searched from its own hint.
static ox_state_mem_area_t *find_free_run(size_t n_blocks, size_t *end_out) {
    for (ox_state_mem_area_t *area = OX_STATE_MEM(gc_last_free_area); area != nullptr; area = area->next) {
        size_t end = area_first_fit(area, n_blocks);
        if (end < area_blocks(area)) {
            *end_out = end;
            return area;
        }
    }
    return nullptr;
}

// Marks the allocation [start, end] of an area taken and zeroes it.
static inline uint8_t *take_blocks(ox_state_mem_area_t *area, size_t start, size_t end, unsigned alloc_flags) {
    if (end > area->gc_last_used_block) {
        area->gc_last_used_block = end;
    }
    atb_set_kind(area, start, AT_HEAD);
    for (size_t block = start + 1; block <= end; block++) {
        atb_set_kind(area, block, AT_TAIL);
    }
    uint8_t *ret = block_ptr(area, start);
    // The common sizes are zeroed without a call.
    uint32_t *w = reinterpret_cast<uint32_t *>(ret);
    switch (end - start) {
        case 3:
            w[12] = w[13] = w[14] = w[15] = 0;
            [[fallthrough]];
        case 2:
            w[8] = w[9] = w[10] = w[11] = 0;
            [[fallthrough]];
        case 1:
            w[4] = w[5] = w[6] = w[7] = 0;
            [[fallthrough]];
        case 0:
            w[0] = w[1] = w[2] = w[3] = 0;
            break;
        default:
            memset(ret, 0, (end + 1 - start) * BYTES_PER_BLOCK);
            break;
    }
    if (alloc_flags & GC_ALLOC_FLAG_HAS_FINALISER) {
        bit_set(area->gc_finaliser_table_start, start);
    } else {
        bit_clear(area->gc_finaliser_table_start, start);
    }
    if (alloc_flags & GC_ALLOC_FLAG_NO_SCAN) {
        bit_clear(area->gc_collect_table_start, start);
    } else {
        bit_set(area->gc_collect_table_start, start);
    }
    return ret;
}

void *gc_alloc(size_t n_bytes, unsigned alloc_flags) {
    // One block, when the table byte at the hint of the area searched first
    // (or the byte after it) has a free block: the first of them is where
    // the first-fit search would end.
    if (n_bytes - 1 < BYTES_PER_BLOCK && OX_STATE_THREAD(gc_lock_depth) == 0 &&
        OX_STATE_MEM(gc_last_free_area) != nullptr) {
        ox_state_mem_area_t *area = OX_STATE_MEM(gc_last_free_area);
        for (size_t i = area->gc_last_free_atb_index, k = 0; k < 2 && i < area->gc_alloc_table_byte_len; k++, i++) {
            unsigned f = free_blocks_of_byte(area->gc_alloc_table_start[i]);
            if (f == 0) {
                continue;
            }
            unsigned j = static_cast<unsigned>(__builtin_ctz(f)) / 2;
            size_t block = i * BLOCKS_PER_ATB + j;
            area->gc_last_free_atb_index = (block + 1) / BLOCKS_PER_ATB;
            if (block > area->gc_last_used_block) {
                area->gc_last_used_block = block;
            }
            area->gc_alloc_table_start[i] = static_cast<uint8_t>(area->gc_alloc_table_start[i] | (AT_HEAD << (2 * j)));
            uint32_t *w = reinterpret_cast<uint32_t *>(block_ptr(area, block));
            w[0] = w[1] = w[2] = w[3] = 0;
            uint8_t bit = static_cast<uint8_t>(1u << (block % 8));
            uint8_t *fin = &area->gc_finaliser_table_start[block / 8];
            uint8_t *scan = &area->gc_collect_table_start[block / 8];
            *fin = static_cast<uint8_t>((alloc_flags & GC_ALLOC_FLAG_HAS_FINALISER) ? (*fin | bit) : (*fin & ~bit));
            *scan = static_cast<uint8_t>((alloc_flags & GC_ALLOC_FLAG_NO_SCAN) ? (*scan & ~bit) : (*scan | bit));
            return w;
        }
    }
    // Rounded up without an intermediate sum, so no size near SIZE_MAX can
    // wrap to a small block count.
    size_t n_blocks = n_bytes / BYTES_PER_BLOCK + (n_bytes % BYTES_PER_BLOCK != 0);
    if (n_blocks == 0 || OX_STATE_THREAD(gc_lock_depth) != 0) {
        return nullptr;
    }
    if (OX_STATE_MEM(gc_last_free_area) == nullptr) {
        reset_into_safe_mode(SAFE_MODE_GC_ALLOC_OUTSIDE_VM);
    }
    // After gc_deinit the heap is gone until the next gc_init; growing an
    // area here would leak it past the next start.
    if (!gc_alloc_possible()) {
        return nullptr;
    }
    bool collected = !OX_STATE_MEM(gc_auto_collect_enabled);
    bool added = false;
    size_t end;
    ox_state_mem_area_t *area;
    while ((area = find_free_run(n_blocks, &end)) == nullptr) {
        if (!collected) {
            gc_collect();
            collected = true;
        } else if (!added && add_area(n_blocks)) {
            added = true;
        } else {
            return nullptr;
        }
    }
    size_t start = end + 1 - n_blocks;
    if (n_blocks == 1) {
        OX_STATE_MEM(gc_last_free_area) = area;
        area->gc_last_free_atb_index = (end + 1) / BLOCKS_PER_ATB;
    }
    return take_blocks(area, start, end, alloc_flags);
}

// Blocks from block "from" on have become free in an area: lower the
// search hints so that the next search sees them.
static void note_freed(ox_state_mem_area_t *area, size_t from) {
    if (from / BLOCKS_PER_ATB < area->gc_last_free_atb_index) {
        area->gc_last_free_atb_index = from / BLOCKS_PER_ATB;
    }
    if (area != OX_STATE_MEM(gc_last_free_area)) {
        OX_STATE_MEM(gc_last_free_area) = &OX_STATE_MEM(area);
    }
}

void gc_free(void *ptr) {
    // Freeing is refused while the heap is locked, but allowed while only a
    // collection runs (finalisers may free).
    if ((OX_STATE_THREAD(gc_lock_depth) >> GC_LOCK_DEPTH_SHIFT) != 0 || ptr == nullptr) {
        return;
    }
    size_t block;
    ox_state_mem_area_t *area = find_allocation(ptr, &block);
    ox_assert(area != nullptr);
    bit_clear(area->gc_finaliser_table_start, block);
    size_t n = allocation_blocks(area, block);
    for (size_t i = 0; i < n; i++) {
        atb_set_kind(area, block + i, AT_FREE);
    }
    note_freed(area, block);
    facts_note_freed(area, block, n);
}

size_t gc_nbytes(const void *ptr) {
    size_t block;
    ox_state_mem_area_t *area = find_allocation(ptr, &block);
    return area == nullptr ? 0 : allocation_blocks(area, block) * BYTES_PER_BLOCK;
}

void *gc_realloc(void *ptr, size_t n_bytes, bool allow_move) {
    if (ptr == nullptr) {
        return gc_alloc(n_bytes, 0);
    }
    if (n_bytes == 0) {
        gc_free(ptr);
        return nullptr;
    }
    if (OX_STATE_THREAD(gc_lock_depth) != 0) {
        return nullptr;
    }
    size_t block;
    ox_state_mem_area_t *area = find_allocation(ptr, &block);
    ox_assert(area != nullptr);
    size_t n_new = n_bytes / BYTES_PER_BLOCK + (n_bytes % BYTES_PER_BLOCK != 0);
    size_t n_cur = allocation_blocks(area, block);
    if (n_new == n_cur) {
        return ptr;
    }
    if (n_new < n_cur) {
        for (size_t b = block + n_new; b < block + n_cur; b++) {
            atb_set_kind(area, b, AT_FREE);
        }
        note_freed(area, block + n_new);
        facts_note_freed(area, block + n_new, n_cur - n_new);
        return ptr;
    }
    // Free blocks directly after the allocation, up to the end of the area
    // (past it lie the gap byte and the bit tables, which are not blocks).
    size_t n_total = area_blocks(area);
    size_t n_free = 0;
    for (size_t b = block + n_cur; b < n_total && n_cur + n_free < n_new; b++) {
        if (atb_get_kind(area, b) != AT_FREE) {
            break;
        }
        n_free++;
    }
    if (n_cur + n_free >= n_new) {
        for (size_t b = block + n_cur; b < block + n_new; b++) {
            atb_set_kind(area, b, AT_TAIL);
        }
        if (block + n_new - 1 > area->gc_last_used_block) {
            area->gc_last_used_block = block + n_new - 1;
        }
        memset(block_ptr(area, block + n_cur), 0, (n_new - n_cur) * BYTES_PER_BLOCK);
        return ptr;
    }
    if (!allow_move) {
        return nullptr;
    }
    unsigned flags = 0;
    if (bit_get(area->gc_finaliser_table_start, block)) {
        flags |= GC_ALLOC_FLAG_HAS_FINALISER;
    }
    if (!bit_get(area->gc_collect_table_start, block)) {
        flags |= GC_ALLOC_FLAG_NO_SCAN;
    }
    void *new_ptr = gc_alloc(n_bytes, flags);
    if (new_ptr == nullptr) {
        return nullptr;
    }
    memcpy(new_ptr, ptr, n_cur * BYTES_PER_BLOCK);
    gc_free(ptr);
    return new_ptr;
}

// ---- Statistics ------------------------------------------------------------------

void gc_info(gc_info_t *info) {
    memset(info, 0, sizeof(*info));
    for (ox_state_mem_area_t *area = &OX_STATE_MEM(area); area != nullptr; area = area->next) {
        size_t n_total = area_blocks(area);
        info->total += n_total * BYTES_PER_BLOCK;
        size_t free_run = 0;
        size_t alloc_len = 0;
        size_t n_used = 0;
        size_t n_free = 0;
        for (size_t block = 0; block <= n_total; block++) {
            unsigned kind = block < n_total ? atb_get_kind(area, block) : AT_FREE;
            if (kind == AT_TAIL) {
                n_used++;
                alloc_len++;
                continue;
            }
            // Anything but a tail ends the allocation before it.
            if (alloc_len == 1) {
                info->num_1block++;
            } else if (alloc_len == 2) {
                info->num_2block++;
            }
            if (alloc_len > info->max_block) {
                info->max_block = alloc_len;
            }
            alloc_len = 0;
            if (block == n_total) {
                break;
            }
            if (kind == AT_FREE) {
                n_free++;
                free_run++;
                continue;
            }
            n_used++;
            alloc_len = 1;
            if (free_run > info->max_free) {
                info->max_free = free_run;
            }
            free_run = 0;
        }
        if (free_run > info->max_free) {
            info->max_free = free_run;
        }
        info->used += n_used * BYTES_PER_BLOCK;
        info->free += n_free * BYTES_PER_BLOCK;
    }
    info->max_new_split = gc_get_max_new_split();
}

void gc_dump_info(const ox_print_t *print) {
    gc_info_t info;
    gc_info(&info);
    ox_printf(print, "GC: total: %u, used: %u, free: %u, max new split: %u\n", static_cast<unsigned>(info.total),
              static_cast<unsigned>(info.used), static_cast<unsigned>(info.free),
              static_cast<unsigned>(info.max_new_split));
    ox_printf(print, " No. of 1-blocks: %u, 2-blocks: %u, max blk sz: %u, max free sz: %u\n",
              static_cast<unsigned>(info.num_1block), static_cast<unsigned>(info.num_2block),
              static_cast<unsigned>(info.max_block), static_cast<unsigned>(info.max_free));
}

size_t gc_get_max_new_split() { return port_heap_get_largest_free_size(); }

void ferndrive_free_obj(void *obj) {
    if (obj == nullptr || obj == ox_const_none) {
        return;
    }
    if (gc_alloc_possible() && gc_ptr_on_heap(obj)) {
        gc_free(obj);
    } else {
        port_free(obj);
    }
}
