// The stable sort, with scratch space and without (in place), against std::stable_sort.
#include "lib/stablesort.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

namespace {

struct Item {
    int key;
    int seq; // position before sorting: tells whether equal keys kept their order
};

// Compares seq as well as key: with key alone, a result that swapped two equal keys would still
// pass.
bool operator==(const Item &a, const Item &b)
{
    return a.key == b.key && a.seq == b.seq;
}

} // namespace

TEST(StableSort, MatchesTheStandardStableSortWithAndWithoutScratch)
{
    std::mt19937 rng(7);
    // Leaves seq out, so items with equal keys are ties that must stay in input order.
    auto by_key = [](const Item &a, const Item &b) { return a.key < b.key; };
    for (size_t n : {0, 1, 2, 3, 23, 24, 25, 48, 97, 1000, 4099}) {
        // With 1 key every item ties and the output must equal the input; 3 keys give long runs of
        // ties, and 1000000 gives few.
        for (int keys : {1, 3, 1000000}) {
            std::vector<Item> in(n);
            for (size_t i = 0; i < n; ++i)
                in[i] = {static_cast<int>(rng() % static_cast<unsigned>(keys)), static_cast<int>(i)};
            std::vector<Item> want = in;
            std::stable_sort(want.begin(), want.end(), by_key);

            std::vector<Item> with = in, scratch(n);
            qx_stable_sort(with.data(), n, scratch.data(), by_key);
            EXPECT_EQ(with, want) << n << " items, " << keys << " keys, with scratch";

            std::vector<Item> without = in;
            // A null scratch pointer selects the in-place sort, which must give the same order.
            qx_stable_sort(without.data(), n, static_cast<Item *>(nullptr), by_key);
            EXPECT_EQ(without, want) << n << " items, " << keys << " keys, in place";
        }
    }
}
