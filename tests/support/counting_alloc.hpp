// A container allocator for tests: counts blocks, checks every release, and can be told to
// fail, so a test can prove that a failed allocation leaves a container as it was.
#pragma once

#include "lib/alloc.hpp"

#include <cstdlib>
#include <map>

namespace qxt {

struct CountingAlloc {
    long fail_after = -1;            // allocations still granted before they fail; -1 never fails
    size_t allocs = 0;               // granted allocations
    size_t frees = 0;                // releases of granted blocks
    size_t failures = 0;             // refused allocations
    size_t bad_frees = 0;            // releases of blocks this allocator never gave out
    std::map<void *, size_t> live;   // block → size

    // Pass these with `this` as the context.
    static void *alloc(void *ctx, size_t bytes)
    {
        auto *a = static_cast<CountingAlloc *>(ctx);
        if (a->fail_after == 0) {
            ++a->failures;
            return nullptr;
        }
        if (a->fail_after > 0)
            --a->fail_after;
        void *p = malloc(bytes ? bytes : 1);
        if (!p)
            return nullptr;
        ++a->allocs;
        a->live[p] = bytes;
        return p;
    }
    static void release(void *ctx, void *block)
    {
        if (!block)
            return;
        auto *a = static_cast<CountingAlloc *>(ctx);
        auto it = a->live.find(block);
        if (it == a->live.end()) {
            ++a->bad_frees;
            return;
        }
        a->live.erase(it);
        ++a->frees;
        free(block);
    }
    size_t live_bytes() const
    {
        size_t n = 0;
        for (const auto &b : live)
            n += b.second;
        return n;
    }
    ~CountingAlloc()
    {
        for (const auto &b : live)
            free(b.first);
    }
};

} // namespace qxt
