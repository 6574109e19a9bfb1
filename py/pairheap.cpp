// The pairing heap: meld, one-pass pairing of a child list, and deletion of
// any member (the root's deletion is pop).
//
// Each node's children form a list through `next`; the last child's `next`
// points back to the parent with bit 0 set, so that a node can find its
// parent without a parent field.
#include "py/pairheap.h"

static inline bool next_is_parent(const ox_pairheap_t *next) { return (reinterpret_cast<uintptr_t>(next) & 1) != 0; }
static inline ox_pairheap_t *tag_parent(ox_pairheap_t *parent) {
    return reinterpret_cast<ox_pairheap_t *>(reinterpret_cast<uintptr_t>(parent) | 1);
}
static inline ox_pairheap_t *untag_parent(ox_pairheap_t *next) {
    return reinterpret_cast<ox_pairheap_t *>(reinterpret_cast<uintptr_t>(next) & ~uintptr_t{1});
}

ox_pairheap_t *ox_pairheap_meld(ox_pairheap_lt_t lt, ox_pairheap_t *heap1, ox_pairheap_t *heap2) {
    if (heap1 == nullptr) {
        return heap2;
    }
    if (heap2 == nullptr) {
        return heap1;
    }
    if (lt(heap1, heap2)) {
        // heap2 becomes the last child of heap1.
        if (heap1->child == nullptr) {
            heap1->child = heap2;
        } else {
            heap1->child_last->next = heap2;
        }
        heap1->child_last = heap2;
        heap2->next = tag_parent(heap1);
        return heap1;
    }
    // heap1 becomes the first child of heap2.
    heap1->next = heap2->child;
    heap2->child = heap1;
    if (heap1->next == nullptr) {
        heap2->child_last = heap1;
        heap1->next = tag_parent(heap2);
    }
    return heap2;
}

ox_pairheap_t *ox_pairheap_pairing(ox_pairheap_lt_t lt, ox_pairheap_t *child) {
    if (child == nullptr) {
        return nullptr;
    }
    // The list ends at the tagged parent; a list handed in without one (a
    // lone node whose next is NULL) ends at NULL instead of being overrun.
    ox_pairheap_t *heap = nullptr;
    while (child != nullptr && !next_is_parent(child)) {
        ox_pairheap_t *n1 = child;
        child = child->next;
        n1->next = nullptr;
        if (child != nullptr && !next_is_parent(child)) {
            ox_pairheap_t *n2 = child;
            child = child->next;
            n2->next = nullptr;
            n1 = ox_pairheap_meld(lt, n1, n2);
        }
        heap = ox_pairheap_meld(lt, heap, n1);
    }
    heap->next = nullptr;
    return heap;
}

ox_pairheap_t *ox_pairheap_delete(ox_pairheap_lt_t lt, ox_pairheap_t *heap, ox_pairheap_t *node) {
    if (node == nullptr) {
        // Popping an empty heap.
        return heap;
    }
    if (node == heap) {
        // Pop: the children, paired, are the new heap.
        ox_pairheap_t *child = heap->child;
        heap->child = nullptr;
        heap->child_last = nullptr;
        return ox_pairheap_pairing(lt, child);
    }
    if (node->next == nullptr) {
        // Not in this heap (nor in any).
        return heap;
    }

    // The parent is at the tagged end of the node's sibling list.
    ox_pairheap_t *parent = node;
    while (!next_is_parent(parent->next)) {
        parent = parent->next;
    }
    parent = untag_parent(parent->next);

    ox_pairheap_t *prev = nullptr;
    if (parent->child != node) {
        prev = parent->child;
        while (prev->next != node) {
            prev = prev->next;
        }
    }

    ox_pairheap_t *after = node->next;  // next sibling, or the tagged parent
    const bool was_last = next_is_parent(after);
    ox_pairheap_t *subtree = ox_pairheap_pairing(lt, node->child);
    ox_pairheap_t *replacement;
    if (subtree != nullptr) {
        subtree->next = after;
        replacement = subtree;
    } else {
        replacement = was_last && prev == nullptr ? nullptr : after;
    }
    if (prev == nullptr) {
        parent->child = replacement;
    } else {
        prev->next = replacement;
    }
    if (was_last) {
        parent->child_last = subtree != nullptr ? subtree : prev;
    }

    node->next = nullptr;
    node->child = nullptr;
    node->child_last = nullptr;
    return heap;
}
