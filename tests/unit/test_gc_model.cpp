// The collector against a model of reachability: random object graphs with
// cycles, long chains (deeper than the mark stack) and interior pointers,
// collected repeatedly while edges are cut. Every object reachable from the
// roots must survive intact; most of the rest must be reclaimed (the scan is
// conservative, so a stray word may keep a few alive).
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "py/gc.h"
#include "py/runtime.h"
#include "tests/unit/support/vm.h"

namespace {

constexpr size_t kSlots = 4;  // slot 0: tag (a small int); slots 1..3: edges
constexpr int kNodes = 1200;
constexpr int kRoots = 100;  // wider than the mark stack: marking the root array overflows it

struct Graph {
    // Host-side bookkeeping lives in malloc'd memory, which the collector
    // never scans, so it keeps nothing alive.
    std::vector<uintptr_t *> nodes;
    std::vector<std::vector<int>> edges;  // real edges (head pointers) only
    uintptr_t *roots = nullptr;           // a heap array of kRoots pointers
};

uintptr_t tag_of(int i) { return reinterpret_cast<uintptr_t>(OX_OBJ_NEW_SMALL_INT(1000 + i)); }

__attribute__((noinline)) void build(Graph &g, std::mt19937 &rng) {
    g.nodes.assign(kNodes, nullptr);
    g.edges.assign(kNodes, {});
    for (int i = 0; i < kNodes; i++) {
        g.nodes[i] = static_cast<uintptr_t *>(gc_alloc(kSlots * sizeof(uintptr_t), 0));
        ASSERT_NE(g.nodes[i], nullptr);
        g.nodes[i][0] = tag_of(i);
    }
    // A chain through the first 150 nodes, much deeper than the mark stack.
    for (int i = 0; i + 1 < 150; i++) {
        g.nodes[i][1] = reinterpret_cast<uintptr_t>(g.nodes[i + 1]);
        g.edges[i].push_back(i + 1);
    }
    for (int i = 150; i < kNodes; i++) {
        for (size_t s = 1; s < kSlots; s++) {
            int target = static_cast<int>(rng() % kNodes);
            switch (rng() % 4) {
                case 0:  // no edge
                    break;
                case 1:  // interior pointer: does not keep the target alive
                    g.nodes[i][s] = reinterpret_cast<uintptr_t>(g.nodes[target]) + sizeof(uintptr_t);
                    break;
                default:
                    g.nodes[i][s] = reinterpret_cast<uintptr_t>(g.nodes[target]);
                    g.edges[i].push_back(target);
                    break;
            }
        }
    }
    g.roots = static_cast<uintptr_t *>(gc_alloc(kRoots * sizeof(uintptr_t), 0));
    ASSERT_NE(g.roots, nullptr);
    g.roots[0] = reinterpret_cast<uintptr_t>(g.nodes[0]);  // the head of the chain
    for (int r = 1; r < kRoots; r++) {
        g.roots[r] = reinterpret_cast<uintptr_t>(g.nodes[150 + rng() % (kNodes - 150)]);
    }
}

std::vector<bool> reachable(const Graph &g) {
    std::vector<bool> seen(kNodes, false);
    std::vector<int> todo;
    for (int r = 0; r < kRoots; r++) {
        for (int i = 0; i < kNodes; i++) {
            if (g.roots[r] == reinterpret_cast<uintptr_t>(g.nodes[i]) && !seen[i]) {
                seen[i] = true;
                todo.push_back(i);
            }
        }
    }
    while (!todo.empty()) {
        int n = todo.back();
        todo.pop_back();
        for (int t : g.edges[n]) {
            if (!seen[t]) {
                seen[t] = true;
                todo.push_back(t);
            }
        }
    }
    return seen;
}

// Collects with the only root of the graph held in the state record, so
// nothing on this function's frame decides what survives.
__attribute__((noinline)) void collect_with_root(uintptr_t *roots) {
    OX_STATE_VM(rtc_time_source) = reinterpret_cast<ox_obj_t>(roots);
    gc_collect();
}

__attribute__((noinline)) void cut_edges(Graph &g, std::mt19937 &rng, int count) {
    for (int k = 0; k < count; k++) {
        int i = 150 + static_cast<int>(rng() % (kNodes - 150));
        if (g.nodes[i] != nullptr && !g.edges[i].empty()) {
            int target = g.edges[i].back();
            g.edges[i].pop_back();
            for (size_t s = 1; s < kSlots; s++) {
                if (g.nodes[i][s] == reinterpret_cast<uintptr_t>(g.nodes[target])) {
                    g.nodes[i][s] = 0;
                    break;
                }
            }
        }
    }
}

}  // namespace

TEST(GcModel, ReachableObjectsSurviveAndGarbageIsReclaimed) {
    oxtest::vm_start(256 * 1024);
    for (unsigned seed = 1; seed <= 4; seed++) {
        SCOPED_TRACE(testing::Message() << "seed " << seed);
        std::mt19937 rng(seed);
        Graph g;
        build(g, rng);
        uintptr_t *roots = g.roots;
        g.roots = nullptr;
        for (int round = 0; round < 4; round++) {
            SCOPED_TRACE(testing::Message() << "round " << round);
            g.roots = roots;
            std::vector<bool> live = reachable(g);
            collect_with_root(roots);
            ASSERT_GT(gc_nbytes(roots), 0u);
            int freed = 0, garbage = 0;
            for (int i = 0; i < kNodes; i++) {
                if (live[i]) {
                    // A reachable object is still allocated and untouched.
                    ASSERT_GT(gc_nbytes(g.nodes[i]), 0u) << "node " << i;
                    ASSERT_EQ(g.nodes[i][0], tag_of(i)) << "node " << i;
                } else if (g.nodes[i] != nullptr) {
                    garbage++;
                    if (gc_nbytes(g.nodes[i]) == 0) {
                        freed++;
                        g.nodes[i] = nullptr;  // gone: never touch it again
                    }
                }
            }
            if (garbage > 20) {
                EXPECT_GE(freed * 10, garbage * 8) << freed << " of " << garbage << " unreachable freed";
            }
            // Cut some edges; edges into freed nodes cannot exist (they were unreachable).
            for (auto &e : g.edges) {
                e.erase(std::remove_if(e.begin(), e.end(), [&](int t) { return g.nodes[t] == nullptr; }), e.end());
            }
            cut_edges(g, rng, 60);
        }
        OX_STATE_VM(rtc_time_source) = OX_OBJ_NULL;
        gc_collect();
    }
    oxtest::vm_stop();
}
