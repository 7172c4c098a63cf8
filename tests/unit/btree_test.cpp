// B-tree map: structure after splits, ordered iteration, lookups, clearing and failed allocations.
#include "lib/btree.hpp"

#include "counting_alloc.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <map>
#include <numeric>
#include <random>
#include <vector>

using qxt::CountingAlloc;

namespace {

// The bytes are copied out with memcpy, so the pointer may have any alignment. It reads exactly 8
// bytes, which makes it usable only on keys and values of that size.
int64_t k64(const void *p)
{
    int64_t v;
    memcpy(&v, p, sizeof v);
    return v;
}
int less64(const void *a, const void *b) { return k64(a) < k64(b); }
int equal64(const void *a, const void *b) { return k64(a) == k64(b); }

// Keys sit directly behind the node header, key_size bytes apart: with 8-byte keys, key 3 starts
// 24 bytes past the end of the header. The tests depend on this layout, so a change to it must be
// repeated here.
const unsigned char *node_key(const btree *t, btree_node *n, size_t i)
{
    return reinterpret_cast<const unsigned char *>(n + 1) + i * t->key_size;
}

// Checks every structural rule of the map; returns the depth of its leaves.
struct Checker {
    const btree *t;
    // levels[d] holds the nodes of depth d from left to right, because walk visits children in
    // link order. run() compares the sibling pointers against this order.
    std::vector<std::vector<btree_node *>> levels;
    // Only keys in leaves are added up. Separators in internal nodes are copies, and counting them
    // would exceed t->count.
    size_t entries = 0;

    // Visits a node before its children and descends by recursion. The parent and depth passed
    // down are what the node's own fields and its place in the levels are judged by.
    void walk(btree_node *n, btree_node *parent, size_t depth)
    {
        EXPECT_EQ(n->tree, t);
        EXPECT_EQ(n->parent, parent);
        EXPECT_LE(n->nkeys, 16u);
        if (levels.size() <= depth)
            levels.resize(depth + 1);
        levels[depth].push_back(n);
        // The comparison is strict, so two equal keys side by side fail as well. An empty root
        // leaf passes because the loop starts at 1.
        for (size_t i = 1; i < n->nkeys; i++)
            EXPECT_TRUE(t->less(node_key(t, n, i - 1), node_key(t, n, i))) << "keys out of order";
        // A non-null leaf pointer marks a leaf and addresses its value block. All 16 links must
        // point at their slots, including those beyond nkeys; with a value size of 0 they all
        // equal the block's start.
        if (n->leaf) {
            for (size_t i = 0; i < 16; i++)
                EXPECT_EQ(n->links[i], static_cast<unsigned char *>(n->leaf) + i * t->value_size);
            entries += n->nkeys;
            return;
        }
        // An internal node has one key per child, so two keys mean two children. This holds for
        // the root too, which is exempt only from the half-full rule in run().
        EXPECT_GE(n->nkeys, 2u);
        for (size_t i = 0; i < n->nkeys; i++) {
            auto *c = static_cast<btree_node *>(n->links[i]);
            // A separator is a copy of the smallest key of its child's subtree.
            btree_node *low = c;
            while (!low->leaf)
                low = static_cast<btree_node *>(low->links[0]);
            // Both comparisons work on raw bytes, not through t->equal, so a separator that merely
            // compares equal is not enough. The second one also ties the separator to key 0 of the
            // direct child, whether that is a leaf or not.
            EXPECT_EQ(memcmp(node_key(t, n, i), node_key(t, low, 0), t->key_size), 0);
            EXPECT_EQ(memcmp(node_key(t, n, i), node_key(t, c, 0), t->key_size), 0);
            walk(c, n, depth + 1);
        }
    }

    // walk must finish first, since the sibling and depth checks need complete levels.
    void run()
    {
        walk(t->root, nullptr, 0);
        EXPECT_EQ(entries, t->count);
        for (size_t d = 0; d < levels.size(); d++) {
            auto &lv = levels[d];
            for (size_t i = 0; i < lv.size(); i++) {
                EXPECT_EQ(lv[i]->prev, i ? lv[i - 1] : nullptr) << "level " << d;
                EXPECT_EQ(lv[i]->next, i + 1 < lv.size() ? lv[i + 1] : nullptr) << "level " << d;
                // Every level but the deepest must consist of internal nodes. A leaf that ended
                // too early would sit on a level with another below it and be reported here.
                if (d + 1 < levels.size()) {
                    EXPECT_EQ(lv[i]->leaf, nullptr) << "leaves at different depths";
                } else {
                    EXPECT_NE(lv[i]->leaf, nullptr);
                }
                // The minimum of 8 is half of the 16 slots. A level with a single node is exempt,
                // which lets the root hold fewer.
                if (lv.size() > 1) {
                    EXPECT_GE(lv[i]->nkeys, 8u) << "underfull node";
                }
            }
        }
    }
};

void check(const btree *t)
{
    // Each call starts with empty levels and a zero count; a reused Checker would add to the
    // previous totals.
    Checker c{t, {}, 0};
    c.run();
}

// The map keeps &a as its allocator context, so the CountingAlloc must outlive the map.
btree *new_counted(CountingAlloc &a, size_t vsize = 8)
{
    return btree_new_ex(8, vsize, less64, equal64, &a, CountingAlloc::alloc, CountingAlloc::release);
}

// Everything iteration yields, as (key, value) pairs.
std::vector<std::pair<int64_t, int64_t>> entries(btree *t)
{
    std::vector<std::pair<int64_t, int64_t>> out;
    // Every pair is read before btree_next moves the iterator on. For a map without values the
    // second half is 0 and the value pointer is not read.
    for (btree_it it = btree_begin(t); it.valid; btree_next(&it))
        out.push_back({k64(it.key), t->value_size ? k64(it.value) : 0});
    return out;
}

// Returns 1 when the value was stored, whether under a new key or as a replacement, and 0 when an
// existing key was kept. The map must have 8-byte keys, and v is passed by address for the map to
// copy value_size bytes.
int insert64(btree *t, int64_t k, int64_t v, int replace = 0)
{
    return btree_insert(t, &k, &v, replace);
}

} // namespace

TEST(BtreeBasics, NewMapIsEmpty)
{
    CountingAlloc a;
    btree *t = new_counted(a);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(a.live.size(), 2u); // the record and its empty root leaf
    EXPECT_EQ(t->count, 0u);
    ASSERT_NE(t->root, nullptr);
    EXPECT_NE(t->root->leaf, nullptr);
    EXPECT_EQ(t->root->nkeys, 0u);
    // An iterator on an empty map starts out invalid, and advancing it is allowed and reports 0.
    btree_it it = btree_begin(t);
    EXPECT_EQ(it.valid, 0);
    EXPECT_EQ(btree_next(&it), 0);
    int64_t k = 5;
    EXPECT_EQ(btree_find(t, &k), nullptr);
    btree_release(t);
    EXPECT_TRUE(a.live.empty());
    // Releasing a null map is accepted.
    btree_release(nullptr);
}

TEST(BtreeBasics, RefusesMissingAllocatorOrMemory)
{
    CountingAlloc a;
    EXPECT_EQ(btree_new_ex(8, 8, less64, equal64, &a, nullptr, CountingAlloc::release), nullptr);
    EXPECT_EQ(btree_new_ex(8, 8, less64, equal64, &a, CountingAlloc::alloc, nullptr), nullptr);
    for (long n : {0L, 1L}) { // the record, then the root leaf
        // fail_after grants that many allocations and refuses the next. With 1 the record is
        // obtained and the leaf is not, so the record has to be given back for the live set to be
        // empty.
        a.fail_after = n;
        EXPECT_EQ(new_counted(a), nullptr);
        EXPECT_TRUE(a.live.empty());
    }
}

TEST(BtreeBasics, DuplicateKeysAndReplace)
{
    btree *t = btree_new(8, 8, less64, equal64);
    // The refused second insertion must leave 30 in place. With replace set the result is 1
    // although the count stays at 1, so the return value does not tell a new key from an
    // overwritten one.
    EXPECT_EQ(insert64(t, 3, 30), 1);
    EXPECT_EQ(insert64(t, 3, 31), 0);
    EXPECT_EQ(t->count, 1u);
    int64_t k = 3;
    EXPECT_EQ(*btree_find_as<int64_t>(t, &k), 30);
    EXPECT_EQ(insert64(t, 3, 32, 1), 1);
    EXPECT_EQ(t->count, 1u);
    EXPECT_EQ(*btree_find_as<int64_t>(t, &k), 32);
    btree_release(t);
}

TEST(BtreeBasics, ValueSizeZeroIsASet)
{
    btree *t = btree_new(8, 0, less64, equal64);
    // The repeated 5 is refused, which leaves three keys. With a value size of 0 a null value
    // pointer is accepted, also for the replacement further down.
    for (int64_t k : {5, 1, 9, 5})
        btree_insert(t, &k, nullptr, 0);
    EXPECT_EQ(t->count, 3u);
    int64_t k = 9;
    EXPECT_NE(btree_find(t, &k), nullptr);
    k = 2;
    EXPECT_EQ(btree_find(t, &k), nullptr);
    k = 1;
    EXPECT_EQ(btree_insert(t, &k, nullptr, 1), 1);
    EXPECT_EQ(entries(t), (std::vector<std::pair<int64_t, int64_t>>{{1, 0}, {5, 0}, {9, 0}}));
    btree_release(t);
}

TEST(BtreeSplit, SeventeenthKeySplitsTheRootLeaf)
{
    CountingAlloc a;
    btree *t = new_counted(a);
    // Keys 10 to 160 fill the root leaf exactly, and it must still be a leaf at that point.
    for (int64_t k = 1; k <= 16; k++)
        insert64(t, k * 10, k);
    EXPECT_NE(t->root->leaf, nullptr);
    EXPECT_EQ(t->root->nkeys, 16u);
    btree_node *old_root = t->root;
    // 170 belongs in the upper half, so 90 to 160 move to a new leaf and 170 joins them. That
    // leaves 8 keys below and 9 above, with 90 as the separator.
    insert64(t, 170, 17);
    btree_node *r = t->root;
    ASSERT_EQ(r->leaf, nullptr);
    ASSERT_EQ(r->nkeys, 2u);
    auto *lo = static_cast<btree_node *>(r->links[0]);
    auto *hi = static_cast<btree_node *>(r->links[1]);
    // The old root stays as the lower leaf; the new leaf and the new root are the two added
    // allocations. Together with the record that makes 4 live blocks.
    EXPECT_EQ(lo, old_root);
    EXPECT_EQ(lo->nkeys, 8u);
    EXPECT_EQ(hi->nkeys, 9u);
    EXPECT_EQ(k64(node_key(t, r, 1)), 90);
    EXPECT_EQ(a.live.size(), 4u);
    check(t);
    auto got = entries(t);
    ASSERT_EQ(got.size(), 17u);
    for (int64_t k = 1; k <= 17; k++)
        EXPECT_EQ(got[k - 1], std::make_pair(k * 10, k));
    btree_release(t);
    EXPECT_TRUE(a.live.empty());
}

TEST(BtreeSplit, LowInsertionKeepsNineInTheUpperNode)
{
    // Into a full leaf below its middle: entries 7..15 move up, the new one joins the lower 7.
    struct Case {
        int64_t key;
        uint64_t lower, upper;
        int64_t separator;
    } cases[] = {{5, 8, 9, 80}, {75, 8, 9, 80}, {85, 8, 9, 85}, {200, 8, 9, 90}};
    // 5 and 75 both land among the lower keys, so 80 begins the upper leaf. 85 falls between 80
    // and 90: only 90 to 160 move up, 85 becomes the smallest key there and hence the separator.
    // 200 is appended above and leaves 90 as separator.
    for (const Case &c : cases) {
        btree *t = btree_new(8, 8, less64, equal64);
        for (int64_t k = 1; k <= 16; k++)
            insert64(t, k * 10, k);
        insert64(t, c.key, -1);
        btree_node *r = t->root;
        ASSERT_EQ(r->nkeys, 2u);
        EXPECT_EQ(static_cast<btree_node *>(r->links[0])->nkeys, c.lower) << c.key;
        EXPECT_EQ(static_cast<btree_node *>(r->links[1])->nkeys, c.upper) << c.key;
        EXPECT_EQ(k64(node_key(t, r, 1)), c.separator) << c.key;
        check(t);
        btree_release(t);
    }
}

TEST(BtreeOrder, DescendingAscendingAndRandomInsertion)
{
    std::vector<int64_t> keys(3000);
    std::iota(keys.begin(), keys.end(), -1500);
    std::vector<std::vector<int64_t>> orders;
    orders.push_back(std::vector<int64_t>(keys.rbegin(), keys.rend()));
    orders.push_back(keys);
    // The fixed seed repeats the same shuffled order on each run with a given standard library.
    std::mt19937 rng(42);
    std::shuffle(keys.begin(), keys.end(), rng);
    orders.push_back(keys);
    for (const auto &order : orders) {
        CountingAlloc a;
        btree *t = new_counted(a);
        // Keys are multiples of 3, which leaves gaps for the failed lookups below: 2 is stored as
        // 6, and 7 is never inserted.
        for (int64_t k : order)
            ASSERT_EQ(insert64(t, k * 3, k), 1);
        check(t);
        // The smallest key reaches every key 0 on the leftmost path.
        for (btree_node *n = t->root; !n->leaf; n = static_cast<btree_node *>(n->links[0]))
            EXPECT_EQ(k64(node_key(t, n, 0)), -4500);
        auto got = entries(t);
        ASSERT_EQ(got.size(), order.size());
        for (size_t i = 0; i < got.size(); i++)
            ASSERT_EQ(got[i], std::make_pair((int64_t(i) - 1500) * 3, int64_t(i) - 1500));
        for (int64_t k : order) {
            int64_t key = k * 3;
            auto *v = btree_find_as<int64_t>(t, &key);
            ASSERT_NE(v, nullptr) << key;
            EXPECT_EQ(*v, k);
            // One past a stored key falls between two stored keys or past the last one, so the
            // search ends in a leaf without a match.
            key += 1;
            EXPECT_EQ(btree_find(t, &key), nullptr);
        }
        btree_release(t);
        EXPECT_TRUE(a.live.empty());
        EXPECT_EQ(a.bad_frees, 0u);
    }
}

// Keys and values of sizes that are not multiples of 8, against std::map.
TEST(BtreeModel, RandomOperationsMatchStdMap)
{
    struct Key {
        uint32_t hi;
        char name[19];
    };
    auto to_key = [](uint32_t v) {
        Key k{};
        // hi is compared before the name, so map order differs from numeric order: 97 has hi 0 and
        // sorts ahead of 1. The zero-padded name makes text order agree with numeric order among
        // keys that share hi.
        k.hi = v % 97;
        snprintf(k.name, sizeof k.name, "%010u", v);
        return k;
    };
    auto less = [](const void *a, const void *b) -> int {
        auto *x = static_cast<const Key *>(a), *y = static_cast<const Key *>(b);
        return x->hi != y->hi ? x->hi < y->hi : strcmp(x->name, y->name) < 0;
    };
    auto equal = [](const void *a, const void *b) -> int {
        auto *x = static_cast<const Key *>(a), *y = static_cast<const Key *>(b);
        return x->hi == y->hi && strcmp(x->name, y->name) == 0;
    };
    CountingAlloc a;
    // The unary plus turns the captureless lambdas into the plain function pointers the map takes.
    btree *t = btree_new_ex(sizeof(Key), 12, +less, +equal, &a, CountingAlloc::alloc, CountingAlloc::release);
    std::map<std::pair<uint32_t, std::string>, std::array<char, 12>> model;
    std::mt19937 rng(2024);
    for (int step = 0; step < 20000; step++) {
        uint32_t v = rng() % 8000;
        Key k = to_key(v);
        // Zero-filling defines the bytes behind the text, so the later comparison of all 12 bytes
        // is exact.
        std::array<char, 12> val{};
        snprintf(val.data(), val.size(), "v%d", step);
        int replace = rng() % 4 == 0;
        auto mk = std::make_pair(k.hi, std::string(k.name));
        bool present = model.count(mk);
        int r = btree_insert(t, &k, val.data(), replace);
        // Only a present key without replace yields 0. The model is updated under the opposite
        // condition, so both sides keep the same value.
        ASSERT_EQ(r, present && !replace ? 0 : 1) << step;
        if (!present || replace)
            model[mk] = val;
        Key probe = to_key(rng() % 8000);
        void *found = btree_find(t, &probe);
        auto it = model.find(std::make_pair(probe.hi, std::string(probe.name)));
        ASSERT_EQ(found != nullptr, it != model.end());
        if (found) {
            ASSERT_EQ(memcmp(found, it->second.data(), 12), 0);
        }
    }
    EXPECT_EQ(t->count, model.size());
    check(t);
    // std::pair orders by hi and then by name, just as less does, so the map and the model can be
    // walked in step.
    auto it = btree_begin(t);
    for (const auto &[mk, val] : model) {
        ASSERT_TRUE(it.valid);
        auto *k = static_cast<Key *>(it.key);
        ASSERT_EQ(k->hi, mk.first);
        ASSERT_EQ(k->name, mk.second);
        ASSERT_EQ(memcmp(it.value, val.data(), 12), 0);
        btree_next(&it);
    }
    EXPECT_FALSE(it.valid);
    btree_release(t);
    EXPECT_TRUE(a.live.empty());
}

TEST(BtreeClear, KeepsTheLeftmostLeafAndStaysUsable)
{
    CountingAlloc a;
    btree *t = new_counted(a);
    for (int64_t k = 0; k < 2000; k++)
        insert64(t, k, k);
    // The leaf is looked up before the clear, since the internal nodes leading to it are released
    // by it.
    btree_node *leftmost = t->root;
    while (!leftmost->leaf)
        leftmost = static_cast<btree_node *>(leftmost->links[0]);
    btree_clear(t);
    EXPECT_EQ(t->root, leftmost);
    EXPECT_EQ(t->count, 0u);
    EXPECT_EQ(t->root->nkeys, 0u);
    EXPECT_EQ(t->root->parent, nullptr);
    EXPECT_EQ(t->root->next, nullptr);
    EXPECT_EQ(a.live.size(), 2u);
    EXPECT_EQ(btree_begin(t).valid, 0);
    int64_t k = 7;
    EXPECT_EQ(btree_find(t, &k), nullptr);
    // The retained leaf has to split again as the root, which would expose stale parent, sibling
    // or link fields.
    for (int64_t j = 100; j > 0; j--)
        insert64(t, j, -j);
    check(t);
    EXPECT_EQ(*btree_find_as<int64_t>(t, &k), -7);
    EXPECT_EQ(entries(t).size(), 100u);
    btree_release(t);
    EXPECT_TRUE(a.live.empty());
    EXPECT_EQ(a.bad_frees, 0u);
}

// Every insertion that needs nodes is first tried with each possible shortfall: it must fail
// with the map exactly as it was, then succeed once memory is back.
TEST(BtreeFailure, FailedInsertionLeavesTheMapUnchanged)
{
    for (bool random : {false, true}) {
        CountingAlloc a;
        btree *t = new_counted(a);
        std::vector<int64_t> keys(2500);
        std::iota(keys.begin(), keys.end(), 0);
        if (random)
            std::shuffle(keys.begin(), keys.end(), std::mt19937(9));
        size_t longest_chain = 0;
        for (int64_t k : keys) {
            auto before = entries(t);
            btree_node *root = t->root;
            size_t live = a.live.size();
            size_t need = 0;
            // need grows until the insertion gets through, so it ends as the number of allocations
            // that insertion took. A key that fits into its leaf succeeds at 0; the 17th ascending
            // key needs a leaf and a root and succeeds at 2.
            for (;; need++) {
                a.fail_after = static_cast<long>(need);
                if (insert64(t, k, k * 2) == 1)
                    break;
                ASSERT_EQ(a.live.size(), live);
                ASSERT_EQ(t->root, root);
                ASSERT_EQ(entries(t), before);
                ASSERT_EQ(t->count, before.size());
            }
            // -1 lifts the limit, so the calls after this are not refused.
            a.fail_after = -1;
            // Each block obtained must now belong to the map; a surplus would be a leftover from
            // the insertion.
            EXPECT_EQ(a.live.size(), live + need);
            longest_chain = std::max(longest_chain, need);
        }
        // Leaf, internal node and new root all had to be obtained at least once.
        EXPECT_GE(longest_chain, 3u);
        check(t);
        EXPECT_EQ(entries(t).size(), keys.size());
        btree_release(t);
        EXPECT_TRUE(a.live.empty());
    }
}

// Draining hands out every entry in order while the map's storage shrinks behind it, and
// a refusal stops it with everything released.
TEST(BtreeDrain, TakesEntriesInOrderAndReleasesTheMapAsItGoes)
{
    struct seen {
        CountingAlloc *alloc;
        std::vector<std::pair<int64_t, int64_t>> got;
        size_t live_at_first = 0, live_at_middle = 0;
        size_t stop_after = SIZE_MAX;
    };
    auto take = [](void *ctx, const void *key, const void *value) {
        auto *s = static_cast<seen *>(ctx);
        // The refusal comes before anything is recorded, so got ends with exactly stop_after
        // entries. With 0 the very first entry is refused; with SIZE_MAX the limit is not reached.
        if (s->got.size() == s->stop_after)
            return false;
        if (s->got.empty())
            s->live_at_first = s->alloc->live.size();
        if (s->got.size() == 1500)
            s->live_at_middle = s->alloc->live.size();
        s->got.emplace_back(k64(key), k64(value));
        return true;
    };
    for (size_t stop : {SIZE_MAX, size_t{0}, size_t{1000}}) {
        CountingAlloc a;
        btree *t = new_counted(a);
        for (int64_t k = 2999; k >= 0; k--)
            insert64(t, k, -k);
        seen s{&a, {}, 0, 0, stop};
        // btree_drain releases the map in both outcomes, so no btree_release follows and t must
        // not be used again.
        EXPECT_EQ(btree_drain(t, take, &s), stop == SIZE_MAX ? 1 : 0);
        EXPECT_TRUE(a.live.empty());
        EXPECT_EQ(a.bad_frees, 0u);
        size_t want = stop == SIZE_MAX ? 3000 : stop;
        ASSERT_EQ(s.got.size(), want);
        for (size_t i = 0; i < want; i++)
            EXPECT_EQ(s.got[i], std::make_pair(static_cast<int64_t>(i), -static_cast<int64_t>(i)));
        // Entry 1500 is the midpoint of 3000. By then about half of the blocks must be gone, with
        // a small allowance for those still in use.
        if (stop == SIZE_MAX) { // the leaves already passed are gone
            EXPECT_LT(s.live_at_middle, s.live_at_first / 2 + 2);
        }
    }
}
