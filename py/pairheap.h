// A pairing heap of Python objects (the asyncio task queue), ordered by a
// caller-supplied less-than function.
#pragma once

#include "py/obj.h"

struct ox_pairheap_t {
    ox_obj_base_t base;
    ox_pairheap_t *child;
    ox_pairheap_t *child_last;
    // Next sibling; in the last child, the parent with bit 0 set; NULL when
    // the node is in no heap.
    ox_pairheap_t *next;
};

typedef bool (*ox_pairheap_lt_t)(ox_pairheap_t *a, ox_pairheap_t *b);

static inline void ox_pairheap_init_node(ox_pairheap_lt_t, ox_pairheap_t *node) {
    node->child = nullptr;
    node->child_last = nullptr;
    node->next = nullptr;
}
ox_pairheap_t *ox_pairheap_meld(ox_pairheap_lt_t lt, ox_pairheap_t *heap1, ox_pairheap_t *heap2);
ox_pairheap_t *ox_pairheap_pairing(ox_pairheap_lt_t lt, ox_pairheap_t *child);
ox_pairheap_t *ox_pairheap_delete(ox_pairheap_lt_t lt, ox_pairheap_t *heap, ox_pairheap_t *node);
static inline ox_pairheap_t *ox_pairheap_push(ox_pairheap_lt_t lt, ox_pairheap_t *heap, ox_pairheap_t *node) {
    ox_pairheap_init_node(lt, node);
    return ox_pairheap_meld(lt, node, heap);
}
static inline ox_pairheap_t *ox_pairheap_pop(ox_pairheap_lt_t lt, ox_pairheap_t *heap) {
    return ox_pairheap_delete(lt, heap, heap);
}
static inline ox_pairheap_t *ox_pairheap_peek(ox_pairheap_lt_t, ox_pairheap_t *heap) { return heap; }
