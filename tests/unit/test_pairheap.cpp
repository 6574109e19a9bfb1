// The pairing heap against a sorted model: random pushes, pops and deletes,
// with the structure (heap order, child lists, parent tags) checked after
// every step.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "py/pairheap.h"

namespace {

struct Node {
    ox_pairheap_t ph;  // first: the heap works on this part
    int key;
};

bool node_lt(ox_pairheap_t *a, ox_pairheap_t *b) {
    return reinterpret_cast<Node *>(a)->key < reinterpret_cast<Node *>(b)->key;
}
int key_of(ox_pairheap_t *n) { return reinterpret_cast<Node *>(n)->key; }

bool is_tagged(ox_pairheap_t *p) { return (reinterpret_cast<uintptr_t>(p) & 1) != 0; }
ox_pairheap_t *tagged(ox_pairheap_t *p) { return reinterpret_cast<ox_pairheap_t *>(reinterpret_cast<uintptr_t>(p) | 1); }

// Checks the subtree under node and counts its nodes.
size_t check_subtree(ox_pairheap_t *node) {
    size_t n = 1;
    if (node->child == nullptr) {
        return n;
    }
    ox_pairheap_t *c = node->child;
    for (;;) {
        EXPECT_FALSE(is_tagged(c));
        EXPECT_FALSE(node_lt(c, node)) << "child " << key_of(c) << " before parent " << key_of(node);
        n += check_subtree(c);
        if (is_tagged(c->next)) {
            EXPECT_EQ(c->next, tagged(node)) << "the last child names its parent";
            EXPECT_EQ(node->child_last, c);
            break;
        }
        EXPECT_NE(c->next, nullptr);
        c = c->next;
    }
    return n;
}

void check_heap(ox_pairheap_t *heap, const std::vector<int> &model) {
    if (heap == nullptr) {
        EXPECT_TRUE(model.empty());
        return;
    }
    EXPECT_EQ(heap->next, nullptr);
    EXPECT_EQ(check_subtree(heap), model.size());
    EXPECT_EQ(key_of(heap), *std::min_element(model.begin(), model.end()));
}

class PairheapTest : public ::testing::Test {
   protected:
    std::vector<Node> nodes = std::vector<Node>(200);
    std::vector<bool> member = std::vector<bool>(200);
    std::vector<int> model;  // keys of the members
    ox_pairheap_t *heap = nullptr;

    void push(size_t i) {
        heap = ox_pairheap_push(node_lt, heap, &nodes[i].ph);
        member[i] = true;
        model.push_back(nodes[i].key);
    }
    void remove(size_t i) {
        heap = ox_pairheap_delete(node_lt, heap, &nodes[i].ph);
        member[i] = false;
        model.erase(std::find(model.begin(), model.end(), nodes[i].key));
        EXPECT_EQ(nodes[i].ph.next, nullptr);
        EXPECT_EQ(nodes[i].ph.child, nullptr);
    }
    int pop() {
        ox_pairheap_t *top = ox_pairheap_peek(node_lt, heap);
        int key = key_of(top);
        size_t i = reinterpret_cast<Node *>(top) - nodes.data();
        heap = ox_pairheap_pop(node_lt, heap);
        member[i] = false;
        model.erase(std::find(model.begin(), model.end(), key));
        return key;
    }
};

TEST_F(PairheapTest, RandomOperationsMatchSortedModel) {
    std::mt19937 rng(12345);
    for (size_t i = 0; i < nodes.size(); i++) {
        nodes[i].key = static_cast<int>(rng() % 50);  // many equal keys
    }
    for (int step = 0; step < 4000; step++) {
        size_t i = rng() % nodes.size();
        unsigned op = rng() % 10;
        if (!member[i] && op < 5) {
            push(i);
        } else if (op < 8 && !model.empty()) {
            int want = *std::min_element(model.begin(), model.end());
            ASSERT_EQ(pop(), want);
        } else if (member[i]) {
            remove(i);  // anywhere in the heap, root or not
        } else {
            // Not a member: nothing changes.
            ox_pairheap_t *before = heap;
            heap = ox_pairheap_delete(node_lt, heap, &nodes[i].ph);
            ASSERT_EQ(heap, before);
        }
        check_heap(heap, model);
        if (HasFailure()) {
            FAIL() << "at step " << step;
        }
    }
    // Drain in order.
    std::vector<int> sorted = model;
    std::sort(sorted.begin(), sorted.end());
    for (int want : sorted) {
        ASSERT_EQ(pop(), want);
    }
    EXPECT_EQ(heap, nullptr);
}

// Deleting every member in an arbitrary order keeps the heap ordered.
TEST_F(PairheapTest, DeleteArbitraryMembers) {
    std::mt19937 rng(7);
    std::vector<size_t> order;
    for (size_t i = 0; i < 60; i++) {
        nodes[i].key = static_cast<int>((i * 37) % 61);
        push(i);
        order.push_back(i);
    }
    // Pops give the heap depth before the deletes.
    for (int k = 0; k < 5; k++) {
        pop();
    }
    std::shuffle(order.begin(), order.end(), rng);
    for (size_t i : order) {
        if (!member[i]) {
            continue;
        }
        remove(i);
        check_heap(heap, model);
        ASSERT_FALSE(HasFailure());
    }
    EXPECT_EQ(heap, nullptr);
}

TEST_F(PairheapTest, EdgeCases) {
    // Popping a root without children empties the heap.
    nodes[0].key = 1;
    push(0);
    EXPECT_EQ(ox_pairheap_pop(node_lt, heap), nullptr);
    heap = nullptr;
    model.clear();
    EXPECT_EQ(ox_pairheap_pop(node_lt, nullptr), nullptr);
    EXPECT_EQ(ox_pairheap_pairing(node_lt, nullptr), nullptr);
    EXPECT_EQ(ox_pairheap_meld(node_lt, nullptr, nullptr), nullptr);

    // A node that is the root of another heap is not a member of this one.
    nodes[1].key = 5;
    nodes[2].key = 6;
    nodes[3].key = 2;
    push(1);
    push(2);
    ox_pairheap_t *other = ox_pairheap_push(node_lt, nullptr, &nodes[3].ph);
    EXPECT_EQ(ox_pairheap_delete(node_lt, heap, other), heap);
    check_heap(heap, model);
    // Deleting the only child of the root, then the root.
    remove(2);
    check_heap(heap, model);
    EXPECT_EQ(heap->child, nullptr);
    EXPECT_EQ(pop(), 5);
    EXPECT_EQ(heap, nullptr);

    // Pairing a lone detached node (its next is NULL, not a tagged parent)
    // gives that node back instead of running off the list.
    ox_pairheap_init_node(node_lt, &nodes[4].ph);
    EXPECT_EQ(ox_pairheap_pairing(node_lt, &nodes[4].ph), &nodes[4].ph);
    EXPECT_EQ(nodes[4].ph.next, nullptr);
}

// Meld puts the loser last under a winning first heap, and first under a
// winning second heap.
TEST_F(PairheapTest, MeldLinksChildrenAsDescribed) {
    for (int i = 0; i < 4; i++) {
        nodes[i].key = i;
        ox_pairheap_init_node(node_lt, &nodes[i].ph);
    }
    ox_pairheap_t *n0 = &nodes[0].ph, *n1 = &nodes[1].ph, *n2 = &nodes[2].ph, *n3 = &nodes[3].ph;
    ox_pairheap_t *h = ox_pairheap_meld(node_lt, n0, n2);  // 0 < 2: n2 is n0's last child
    ASSERT_EQ(h, n0);
    EXPECT_EQ(n0->child, n2);
    EXPECT_EQ(n0->child_last, n2);
    EXPECT_EQ(n2->next, tagged(n0));
    h = ox_pairheap_meld(node_lt, h, n3);  // appended after n2
    EXPECT_EQ(n0->child, n2);
    EXPECT_EQ(n2->next, n3);
    EXPECT_EQ(n0->child_last, n3);
    EXPECT_EQ(n3->next, tagged(n0));
    // 1 is not before 0: the heap n1 becomes the first child of n0.
    h = ox_pairheap_meld(node_lt, n1, h);
    ASSERT_EQ(h, n0);
    EXPECT_EQ(n0->child, n1);
    EXPECT_EQ(n1->next, n2);
    EXPECT_EQ(n0->child_last, n3);
}

}  // namespace
