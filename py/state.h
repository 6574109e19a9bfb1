// The VM state record: one global holding all interpreter state, in three
// parts (thread, VM, memory). The collector scans the words from
// dict_locals through vfs_mount_table as roots, so every heap pointer that
// must survive a collection lives in that range.
#pragma once

#include "py/gc.h"
#include "py/map.h"
#include "py/nlr.h"
#include "py/objdict.h"
#include "py/objexcept.h"
#include "py/objlist.h"
#include "py/qstr.h"

enum warnings_action_t {
    WARNINGS_DEFAULT = 0,
    WARNINGS_ERROR = 1,
    WARNINGS_IGNORE = 2,
    WARNINGS_ALWAYS = 3,
    WARNINGS_MODULE = 4,
    WARNINGS_ONCE = 5,
};

#define OXBOW_READLINE_HISTORY_SIZE (8)
#define OX_MAP_LOOKUP_CACHE_SIZE (128)
#define OXBOW_RE_PATTERN_CACHE_SIZE (4)

struct ox_state_thread_t {
    char *stack_top;
    size_t stack_limit;
    uint8_t *pystack_start;
    uint8_t *pystack_end;
    uint8_t *pystack_cur;
    uint16_t gc_lock_depth;

    // ---- Root range starts here ----
    ox_obj_dict_t *dict_locals;
    ox_obj_dict_t *dict_globals;
    nlr_buf_t *nlr_top;
    nlr_jump_callback_node_t *nlr_jump_callback_top;
    volatile ox_obj_t ox_pending_exception;
    ox_obj_t stop_iteration_arg;
    warnings_action_t warnings_action;
};

struct ox_state_vm_t {
    qstr_pool_t *last_pool;
    ox_obj_traceback_t ox_emergency_traceback_obj;
    ox_obj_exception_t ox_emergency_exception_obj;
    ox_obj_exception_t ox_kbd_exception;
    ox_obj_exception_t ox_reload_exception;
    // The GeneratorExit that close() throws in (user code can store heap
    // objects into it, so it lies in the root range).
    ox_obj_exception_t ox_generator_exit_obj;
    ox_obj_dict_t ox_loaded_modules_dict;
    ox_obj_dict_t dict_main;
    ox_obj_dict_t *ox_module_builtins_override_dict;
    const char *cwd_path;
    const char *readline_hist[OXBOW_READLINE_HISTORY_SIZE];
    ox_obj_list_t ox_sys_argv_obj;
    ox_obj_t rtc_time_source;
    ox_obj_t sys_mutable[1];
    // The patterns the re module compiled last from text: (text, compiled
    // pattern) pairs, most recent first.
    ox_obj_t re_pattern_cache[2 * OXBOW_RE_PATTERN_CACHE_SIZE];
    struct ox_vfs_mount_t *vfs_cur;
    struct ox_vfs_mount_t *vfs_mount_table;
    // ---- Root range ends with vfs_mount_table ----
    char *qstr_last_chunk;
    size_t qstr_last_alloc;
    size_t qstr_last_used;
    size_t ox_optimise_value;
    uint8_t map_lookup_cache[OX_MAP_LOOKUP_CACHE_SIZE];
    uint32_t qstr_runtime_filter[QSTR_RUNTIME_FILTER_WORDS];
};

struct ox_state_mem_t {
    ox_state_mem_area_t area;
    uint8_t *area_pool_min;
    uint8_t *area_pool_max;
    int gc_stack_overflow;
    size_t gc_block_stack[OXBOW_ALLOC_GC_STACK_SIZE];
    ox_state_mem_area_t *gc_area_stack[OXBOW_ALLOC_GC_STACK_SIZE];
    uint16_t gc_auto_collect_enabled;
    ox_state_mem_area_t *gc_last_free_area;
};

struct ox_state_ctx_t {
    ox_state_thread_t thread;
    ox_state_vm_t vm;
    ox_state_mem_t mem;
};

// The three parts are laid out back to back, so the root range may run
// from the thread part into the VM part.
static_assert(offsetof(ox_state_ctx_t, vm) == sizeof(ox_state_thread_t));

extern ox_state_ctx_t ox_state_ctx;

#define OX_STATE_THREAD(x) (ox_state_ctx.thread.x)
#define OX_STATE_VM(x) (ox_state_ctx.vm.x)
#define OX_STATE_MEM(x) (ox_state_ctx.mem.x)
#define OX_STATE_PORT OX_STATE_VM

// The lookup cache's entry for a key: the position at which a key with
// these bits was last found in any map. A qstr's number and a heap
// object's block both begin at bit 4 of the word, so those bits are folded
// onto the low ones: every entry of the cache is used.
static inline uint8_t *ox_map_cache_entry(ox_obj_t index) {
    ox_uint_t w = ox_obj_word(index);
    return &OX_STATE_VM(map_lookup_cache)[(w ^ (w >> 4)) & (OX_MAP_LOOKUP_CACHE_SIZE - 1)];
}

// The slot at the cached position of index when it holds the very key,
// else NULL: the first step of every lookup that is not a remove.
static inline ox_map_elem_t *ox_map_cache_probe(ox_map_t *map, ox_obj_t index) {
    if (map->alloc > 0) {
        size_t pos = *ox_map_cache_entry(index) % map->alloc;
        if ((!map->is_ordered || pos < map->used) && map->table[pos].key == index) {
            return &map->table[pos];
        }
    }
    return nullptr;
}

// ox_map_lookup(map, index, OX_MAP_LOOKUP) with the cache probe in line, for
// the name and attribute lookups of the interpreter.
static inline ox_map_elem_t *ox_map_lookup_cached(ox_map_t *map, ox_obj_t index) {
    if (ox_map_elem_t *elem = ox_map_cache_probe(map, index)) {
        return elem;
    }
    return ox_map_lookup(map, index, OX_MAP_LOOKUP);
}

// The first and one-past-last words of the collector's root range.
static inline void **ox_state_root_start() { return reinterpret_cast<void **>(&ox_state_ctx.thread.dict_locals); }
static inline void **ox_state_root_end() {
    return reinterpret_cast<void **>(&ox_state_ctx.vm.vfs_mount_table + 1);
}
