// Deque: block layout, both ends, positional insertion with splits, sort, and failed allocations.
#include "lib/deque.hpp"

#include "counting_alloc.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <random>
#include <string>
#include <vector>

using qxt::CountingAlloc;

namespace {

// The deque gets `a` as the context for both callbacks, so each allocation and release is counted
// there. The allocator has to outlive the deque, because deque_release gives the memory back
// through it.
deque *new_counted(size_t elem_size, CountingAlloc &a)
{
    return deque_new_ex(elem_size, &a, CountingAlloc::alloc, CountingAlloc::release);
}

// The chain must satisfy the record's invariants; returns the elements' used counts by block.
std::vector<uint64_t> check_chain(const deque *d)
{
    // The checks here are EXPECT and not ASSERT because gtest's fatal macros can only be used in
    // functions returning void. A broken chain is reported, and the walk goes on.
    std::vector<uint64_t> used;
    size_t total = 0;
    const deque_block *prev = nullptr;
    for (const deque_block *b = d->first; b; b = b->next) {
        EXPECT_EQ(b->prev, prev);
        EXPECT_GT(b->used, 0u) << "empty block in the chain";
        // Elements lie side by side from slot `start`, so the slot after the last one may equal
        // per_block but not pass it. With 252 slots, start 251 and used 1 is just within range.
        EXPECT_LE(b->start + b->used, d->per_block);
        used.push_back(b->used);
        total += b->used;
        prev = b;
    }
    // After the walk `prev` is the final block, or null if there was none, so one comparison
    // covers both the filled and the empty deque.
    EXPECT_EQ(d->last, prev);
    EXPECT_EQ(total, d->count);
    EXPECT_EQ(d->first == nullptr, d->count == 0);
    return used;
}

uint64_t u64_at(deque *d, size_t i)
{
    // Needs i < count: past the end deque_at gives null, which memcpy must not be handed. Only for
    // deques of 8-byte elements.
    uint64_t v;
    memcpy(&v, deque_at(d, i), sizeof v);
    return v;
}

std::vector<uint64_t> contents(deque *d)
{
    std::vector<uint64_t> out;
    for (size_t i = 0; i < d->count; i++)
        out.push_back(u64_at(d, i));
    return out;
}

// Elements of any size whose bytes all derive from one number, so the whole element is checked.
struct Elem {
    size_t size;
    std::vector<unsigned char> make(uint64_t v) const
    {
        // Each byte depends on both the number and its position, so shifted or partly copied
        // elements show up. The v >> 8 term matters because v * 131 repeats in the low byte every
        // 256 values. For v = 1, byte 8 is 131 + 56 + 0 = 187.
        std::vector<unsigned char> e(size);
        for (size_t i = 0; i < size; i++)
            e[i] = static_cast<unsigned char>(v * 131 + i * 7 + (v >> 8));
        // With room for it, the number itself replaces the first eight bytes, so two different
        // numbers can't produce the same element.
        if (size >= 8)
            memcpy(e.data(), &v, 8);
        return e;
    }
};

int cmp_u64(const void *a, const void *b)
{
    uint64_t x, y;
    memcpy(&x, a, 8);
    memcpy(&y, b, 8);
    // Compares instead of subtracting: a 64-bit difference cut down to int could lose its sign or
    // become 0 for unequal values.
    return x < y ? -1 : x > y;
}

} // namespace

// The table follows one rule: a block holds 2016 / elem_size elements, but at least 4, and takes
// 32 bytes more than its elements. For 392 that is 5 elements and 5 * 392 + 32 = 1992 bytes. For
// 505 the division gives 3, so the minimum of 4 applies and the block grows to 4 * 505 + 32 =
// 2052.
TEST(DequeLayout, BlockArithmeticBySize)
{
    struct Case {
        size_t elem_size, per_block, block_bytes;
    } cases[] = {
        {1, 2016, 2048},    {8, 252, 2048},     {24, 84, 2048},   {392, 5, 1992},
        {500, 4, 2032},     {504, 4, 2048},     {505, 4, 2052},   {1000, 4, 4032},
        {2016, 4, 8096},    {3000, 4, 12032},
    };
    for (const Case &c : cases) {
        // A new allocator for each size, so the absolute counts below start from zero.
        CountingAlloc a;
        deque *d = new_counted(c.elem_size, a);
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->per_block, c.per_block) << c.elem_size;
        EXPECT_EQ(d->block_bytes, c.block_bytes) << c.elem_size;
        EXPECT_EQ(d->elem_size, c.elem_size);
        EXPECT_EQ(d->count, 0u);
        EXPECT_EQ(d->first, nullptr);
        // The record came from the allocator; the first push obtains exactly one block.
        EXPECT_EQ(a.allocs, 1u);
        std::vector<unsigned char> e = Elem{c.elem_size}.make(7);
        ASSERT_NE(deque_push_back(d, e.data()), nullptr);
        EXPECT_EQ(a.allocs, 2u);
        // `live` is looked up by the block's address and gives the size that was requested for it,
        // which ties block_bytes to the real allocation.
        EXPECT_EQ(a.live.at(d->first), c.block_bytes);
        deque_release(d);
        EXPECT_TRUE(a.live.empty());
        EXPECT_EQ(a.bad_frees, 0u);
    }
}

TEST(DequeLayout, RefusesBadArguments)
{
    CountingAlloc a;
    // A zero element size or a missing callback must be refused before any memory is requested,
    // which the allocation count of 0 confirms.
    EXPECT_EQ(deque_new_ex(0, &a, CountingAlloc::alloc, CountingAlloc::release), nullptr);
    EXPECT_EQ(deque_new_ex(8, &a, nullptr, CountingAlloc::release), nullptr);
    EXPECT_EQ(deque_new_ex(8, &a, CountingAlloc::alloc, nullptr), nullptr);
    EXPECT_EQ(a.allocs, 0u);
    // From here the next request fails, so the record itself can't be obtained and creation has to
    // return null with nothing left behind.
    a.fail_after = 0;
    EXPECT_EQ(new_counted(8, a), nullptr);
    EXPECT_TRUE(a.live.empty());
    deque *d = deque_new(16);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->per_block, 126u);
    deque_release(d);
}

TEST(DequeEnds, BackPushesFillBlocksUpwards)
{
    CountingAlloc a;
    deque *d = new_counted(8, a);
    for (uint64_t v = 0; v < 253; v++) {
        // A push returns the address of the stored copy, not of `v`, so the loop can reuse `v` for
        // the next value.
        auto *p = static_cast<uint64_t *>(deque_push_back(d, &v));
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(*p, v);
    }
    // The 252 slots of the first block fill up completely before the 253rd value opens a second
    // one.
    EXPECT_EQ(check_chain(d), (std::vector<uint64_t>{252, 1}));
    EXPECT_EQ(d->first->start, 0u);
    EXPECT_EQ(d->last->start, 0u);
    EXPECT_EQ(*static_cast<uint64_t *>(deque_front(d)), 0u);
    EXPECT_EQ(*static_cast<uint64_t *>(deque_back(d)), 252u);
    for (uint64_t v = 0; v < 253; v++)
        EXPECT_EQ(u64_at(d, v), v);
    // Index 253 equals the count, the first position that is out of range.
    EXPECT_EQ(deque_at(d, 253), nullptr);
    deque_release(d);
    EXPECT_TRUE(a.live.empty());
}

TEST(DequeEnds, FrontPushFillsDownwardsFromTheLastSlot)
{
    deque *d = deque_new(8);
    uint64_t v = 42;
    void *p = deque_push_front(d, &v);
    ASSERT_NE(p, nullptr);
    // A block opened by a front push starts at its last slot, per_block - 1 = 251, which leaves
    // room for later front pushes below it.
    EXPECT_EQ(d->first->start, 251u);
    EXPECT_EQ(d->first->used, 1u);
    EXPECT_EQ(deque_at(d, 0), p);
    // The slots follow the block header directly: `first + 1` is the address just past the header,
    // and slot 251 lies 251 * 8 bytes further on.
    EXPECT_EQ(p, reinterpret_cast<unsigned char *>(d->first + 1) + 251 * 8);
    // The values 0 to 250 take slots 250 down to 0 of the block holding 42. The value 251 finds no
    // slot below and opens a new first block, again at slot 251.
    for (v = 0; v < 252; v++)
        deque_push_front(d, &v);
    EXPECT_EQ(check_chain(d), (std::vector<uint64_t>{1, 252}));
    EXPECT_EQ(d->first->start, 251u);
    EXPECT_EQ(d->last->start, 0u);
    EXPECT_EQ(u64_at(d, 0), 251u);
    EXPECT_EQ(u64_at(d, 252), 42u);
    deque_release(d);
}

TEST(DequeEnds, MixedPushesKeepPositionalOrder)
{
    deque *d = deque_new(8);
    uint64_t a = 'a', b = 'b', c = 'c';
    deque_push_back(d, &a);
    deque_push_front(d, &b);
    deque_push_back(d, &c);
    EXPECT_EQ(contents(d), (std::vector<uint64_t>{'b', 'a', 'c'}));
    deque_release(d);
}

TEST(DequeEnds, PopsReleaseEmptiedBlocks)
{
    CountingAlloc a;
    deque *d = new_counted(8, a);
    uint64_t v = 1;
    deque_push_back(d, &v);
    deque_pop_back(d);
    EXPECT_EQ(d->count, 0u);
    // Both end pointers must be cleared when the last block goes, or the next push would link to
    // released memory.
    EXPECT_EQ(d->first, nullptr);
    EXPECT_EQ(d->last, nullptr);
    EXPECT_EQ(a.live.size(), 1u); // the record alone
    deque_pop_back(d);            // empty: nothing happens
    deque_pop_front(d);
    EXPECT_EQ(d->count, 0u);
    v = 2;
    deque_push_front(d, &v);
    EXPECT_EQ(u64_at(d, 0), 2u);
    deque_pop_front(d);
    EXPECT_EQ(d->first, nullptr);
    EXPECT_EQ(a.live.size(), 1u);

    // 600 elements make blocks of 252, 252 and 96. The pop counts below match whole blocks, so the
    // first block and then the last one become empty exactly, leaving the values 252 to 503.
    for (v = 0; v < 600; v++)
        deque_push_back(d, &v);
    EXPECT_EQ(check_chain(d).size(), 3u);
    for (int i = 0; i < 252; i++)
        deque_pop_front(d);
    EXPECT_EQ(check_chain(d), (std::vector<uint64_t>{252, 96}));
    EXPECT_EQ(u64_at(d, 0), 252u);
    for (int i = 0; i < 96; i++)
        deque_pop_back(d);
    EXPECT_EQ(check_chain(d), (std::vector<uint64_t>{252}));
    EXPECT_EQ(*static_cast<uint64_t *>(deque_back(d)), 503u);
    // The record and the one remaining block.
    EXPECT_EQ(a.live.size(), 2u);
    // Clearing drops the elements but keeps the record, so the deque can be pushed to again
    // without creating a new one.
    deque_clear(d);
    EXPECT_EQ(d->count, 0u);
    EXPECT_EQ(d->first, nullptr);
    EXPECT_EQ(deque_front(d), nullptr);
    EXPECT_EQ(deque_back(d), nullptr);
    v = 9;
    deque_push_back(d, &v);
    EXPECT_EQ(contents(d), (std::vector<uint64_t>{9}));
    deque_release(d);
    EXPECT_TRUE(a.live.empty());
    EXPECT_EQ(a.bad_frees, 0u);
}

// A full block of 252 is cut at h = 126, and both halves hold 126 before the new element is added.
// An index up to and including 126 makes the old block 127 long; a higher one goes to the new
// block, so index 127 lands in its slot 1.
TEST(DequeInsert, SplitsAFullBlockAtItsMiddle)
{
    struct Case {
        size_t index;
        std::vector<uint64_t> blocks; // used counts afterwards
    } cases[] = {
        {0, {127, 126}},   // stays in the old block
        {126, {127, 126}}, // i == h: end of the old block
        {127, {126, 127}}, // i > h: into the new block at i - h
        {251, {126, 127}},
    };
    for (const Case &c : cases) {
        CountingAlloc a;
        deque *d = new_counted(8, a);
        std::vector<uint64_t> model;
        // Each value is pushed and then overwritten in place with ten times itself through
        // deque_back, so stored values differ from their indexes and the returned pointer is shown
        // to be writable.
        for (uint64_t v = 0; v < 252; v++) {
            deque_push_back(d, &v);
            model.push_back(v * 10);
            *static_cast<uint64_t *>(deque_back(d)) = v * 10;
        }
        uint64_t x = 7777;
        auto *p = static_cast<uint64_t *>(deque_insert(d, c.index, &x));
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(*p, x);
        EXPECT_EQ(deque_at(d, c.index), p);
        model.insert(model.begin() + static_cast<long>(c.index), x);
        EXPECT_EQ(check_chain(d), c.blocks) << c.index;
        // The upper half is placed from slot 0 of the new block, whichever half takes the new
        // element.
        EXPECT_EQ(d->last->start, 0u);
        EXPECT_EQ(contents(d), model) << c.index;
        deque_release(d);
        EXPECT_TRUE(a.live.empty());
    }
}

TEST(DequeInsert, SplitRelinksTheFollowingBlock)
{
    deque *d = deque_new(8);
    for (uint64_t v = 0; v < 300; v++)
        deque_push_back(d, &v);
    // Blocks are 252 and 48 long here. The split puts a new block between them, so this one must
    // stay last, keep its 48 elements and have its back link moved to the new block.
    deque_block *second = d->last;
    uint64_t x = 1000;
    deque_insert(d, 10, &x);
    EXPECT_EQ(check_chain(d), (std::vector<uint64_t>{127, 126, 48}));
    EXPECT_EQ(d->last, second);
    EXPECT_EQ(second->prev, d->first->next);
    EXPECT_EQ(u64_at(d, 10), 1000u);
    EXPECT_EQ(u64_at(d, 11), 10u);
    EXPECT_EQ(u64_at(d, 300), 299u);
    deque_release(d);
}

TEST(DequeInsert, AtOrPastTheEndAppends)
{
    deque *d = deque_new(8);
    uint64_t v = 1;
    EXPECT_NE(deque_insert(d, 0, &v), nullptr); // empty deque
    v = 2;
    deque_insert(d, 1, &v);
    v = 3;
    // With two elements present, 99 is far out of range and is treated as an append, not refused.
    deque_insert(d, 99, &v);
    v = 0;
    deque_insert(d, 0, &v);
    EXPECT_EQ(contents(d), (std::vector<uint64_t>{0, 1, 2, 3}));
    deque_release(d);
}

TEST(DequeInsert, IntoABlockGrownAtTheFront)
{
    deque *d = deque_new(8);
    std::vector<uint64_t> model;
    // Ten front pushes occupy slots 242 to 251, so no slot above them is free and an insertion has
    // to make room below.
    for (uint64_t v = 0; v < 10; v++) {
        deque_push_front(d, &v);
        model.insert(model.begin(), v);
    }
    // Its free slots lie below the elements.
    uint64_t x = 500;
    deque_insert(d, 4, &x);
    model.insert(model.begin() + 4, x);
    x = 501;
    deque_insert(d, 0, &x);
    model.insert(model.begin(), x);
    x = 502;
    // There are 12 elements by now, so index 11 is just before the last one and not an append.
    deque_insert(d, 11, &x);
    model.insert(model.begin() + 11, x);
    EXPECT_EQ(contents(d), model);
    check_chain(d);
    deque_release(d);
}

// Random operations on deques of several element sizes, checked against std::deque.
TEST(DequeModel, RandomOperationsMatchStdDeque)
{
    // These sizes give 252, 84, 5 and 4 elements per block. The small blocks make splits and
    // emptied blocks frequent, the large ones make long shifts within a block.
    for (size_t size : {8u, 24u, 392u, 1000u}) {
        CountingAlloc a;
        deque *d = new_counted(size, a);
        Elem el{size};
        std::deque<uint64_t> model;
        // The seed is fixed for each size, so a failing step can be reproduced.
        std::mt19937_64 rng(1234 + size);
        // Advances only when an element is added, so no number occurs twice and an element in the
        // wrong place can't pass for the right one.
        uint64_t next = 1;
        for (int step = 0; step < 20000; step++) {
            unsigned op = rng() % 100;
            // Of 100 operations about 70 add, 16 remove and 14 read, so the deque tends to grow
            // through the run.
            if (op < 30) {
                auto e = el.make(next);
                ASSERT_NE(deque_push_back(d, e.data()), nullptr);
                model.push_back(next++);
            } else if (op < 50) {
                auto e = el.make(next);
                ASSERT_NE(deque_push_front(d, e.data()), nullptr);
                model.push_front(next++);
            } else if (op < 70) {
                // The range includes model.size(), so insertion at the very end is drawn too.
                size_t i = model.empty() ? 0 : rng() % (model.size() + 1);
                auto e = el.make(next);
                void *p = deque_insert(d, i, e.data());
                ASSERT_NE(p, nullptr);
                ASSERT_EQ(memcmp(p, e.data(), size), 0);
                model.insert(model.begin() + static_cast<long>(i), next++);
            } else if (op < 78) {
                // Popping an empty deque does nothing, while it is undefined for std::deque, so
                // only the model needs the guard.
                deque_pop_front(d);
                if (!model.empty())
                    model.pop_front();
            } else if (op < 86) {
                deque_pop_back(d);
                if (!model.empty())
                    model.pop_back();
            } else if (!model.empty()) {
                size_t i = rng() % model.size();
                void *p = deque_at(d, i);
                ASSERT_NE(p, nullptr);
                ASSERT_EQ(memcmp(p, el.make(model[i]).data(), size), 0) << "size " << size << " step " << step;
            }
            ASSERT_EQ(d->count, model.size());
            // Comparing all elements is costly, so it is done at step 0 and each 997th step after
            // it; the count is compared at each step.
            if (step % 997 == 0) {
                check_chain(d);
                for (size_t i = 0; i < model.size(); i++)
                    ASSERT_EQ(memcmp(deque_at(d, i), el.make(model[i]).data(), size), 0);
                // Backwards as well: positional access must not depend on the direction.
                for (size_t i = model.size(); i-- > 0;)
                    ASSERT_EQ(memcmp(deque_at(d, i), el.make(model[i]).data(), size), 0);
            }
        }
        check_chain(d);
        if (!model.empty()) {
            EXPECT_EQ(memcmp(deque_front(d), el.make(model.front()).data(), size), 0);
            EXPECT_EQ(memcmp(deque_back(d), el.make(model.back()).data(), size), 0);
        }
        deque_release(d);
        EXPECT_TRUE(a.live.empty());
        EXPECT_EQ(a.bad_frees, 0u);
    }
}

TEST(DequeFailure, FailedBlockChangesNothing)
{
    CountingAlloc a;
    deque *d = new_counted(8, a);
    for (uint64_t v = 0; v < 252; v++)
        deque_push_back(d, &v);
    for (uint64_t v = 0; v < 252; v++)
        u64_at(d, v); // let positional access set itself up before memory runs out
    std::vector<uint64_t> before = contents(d);
    size_t live = a.live.size();
    a.fail_after = 0;
    uint64_t x = 99;
    EXPECT_EQ(deque_push_back(d, &x), nullptr);  // needs a second block
    EXPECT_EQ(deque_push_front(d, &x), nullptr); // the only block starts at slot 0
    EXPECT_EQ(deque_insert(d, 5, &x), nullptr);  // full: needs a split
    // Each of the three refused operations asked for memory once, so none of them was turned down
    // before reaching the allocator.
    EXPECT_EQ(a.failures, 3u);
    EXPECT_EQ(a.live.size(), live);
    EXPECT_EQ(check_chain(d), (std::vector<uint64_t>{252}));
    EXPECT_EQ(contents(d), before);
    // Once memory is back, the same deque works.
    a.fail_after = -1;
    EXPECT_NE(deque_insert(d, 5, &x), nullptr);
    before.insert(before.begin() + 5, x);
    EXPECT_EQ(contents(d), before);
    deque_release(d);
    EXPECT_TRUE(a.live.empty());
}

TEST(DequeFailure, PositionalAccessWorksWithoutSpareMemory)
{
    // Positional access keeps an index when it can; with no memory at all it still answers.
    CountingAlloc a;
    // Five elements of 392 bytes fit a block, so the 300 elements spread over 60 blocks and
    // finding a position means crossing many of them.
    deque *d = new_counted(392, a);
    Elem el{392};
    for (uint64_t v = 0; v < 300; v++) {
        auto e = el.make(v);
        deque_push_back(d, e.data());
    }
    // Set before the first deque_at call, so nothing positional access might want to allocate can
    // have been obtained earlier.
    a.fail_after = 0;
    std::mt19937 rng(5);
    for (int k = 0; k < 2000; k++) {
        size_t i = rng() % 300;
        ASSERT_EQ(memcmp(deque_at(d, i), el.make(i).data(), 392), 0) << i;
    }
    for (uint64_t v = 0; v < 300; v++) {
        ASSERT_EQ(memcmp(deque_at(d, v), el.make(v).data(), 392), 0);
    }
    // Removing the front element moves each position down by one and leaves the first block with
    // four elements, so positions worked out before the pop no longer hold.
    deque_pop_front(d);
    EXPECT_EQ(memcmp(deque_at(d, 0), el.make(1).data(), 392), 0);
    EXPECT_EQ(memcmp(deque_at(d, 298), el.make(299).data(), 392), 0);
    a.fail_after = -1;
    deque_release(d);
    EXPECT_TRUE(a.live.empty());
}

TEST(DequeSort, SelectionSortOrders)
{
    deque *d = deque_new(8);
    uint64_t a = 1, b = 2;
    deque_push_back(d, &a);
    deque_push_back(d, &b);
    deque_sort(d, cmp_u64);
    EXPECT_EQ(contents(d), (std::vector<uint64_t>{1, 2}));
    deque_clear(d);
    deque_sort(d, cmp_u64); // empty
    deque_push_back(d, &b);
    deque_sort(d, cmp_u64); // one element
    EXPECT_EQ(contents(d), (std::vector<uint64_t>{2}));
    deque_release(d);

    // Strings through their addresses, across several blocks of a front- and back-grown deque.
    std::vector<std::string> words;
    // The suffix with `i` makes all words different, so there is only one sorted order and the
    // result can be compared position by position.
    std::mt19937 rng(77);
    for (int i = 0; i < 700; i++)
        words.push_back(std::to_string(rng() % 100000) + "w" + std::to_string(i));
    d = deque_new(sizeof(const char *));
    for (size_t i = 0; i < words.size(); i++) {
        const char *s = words[i].c_str();
        if (i % 3)
            deque_push_back(d, &s);
        else
            deque_push_front(d, &s);
    }
    // The comparator receives the addresses of slots, and each slot holds a char pointer, hence
    // the extra dereference before strcmp.
    deque_sort(d, [](const void *x, const void *y) {
        return strcmp(*static_cast<const char *const *>(x), *static_cast<const char *const *>(y));
    });
    // A copy is sorted because the deque holds pointers into `words`; reordering or changing those
    // strings would alter what the pointers refer to.
    std::vector<std::string> sorted = words;
    std::sort(sorted.begin(), sorted.end());
    for (size_t i = 0; i < sorted.size(); i++)
        ASSERT_EQ(*deque_at_as<const char *>(d, i), sorted[i]) << i;
    check_chain(d);
    deque_release(d);
}

TEST(DequeSort, FirstOfEqualLargestIsChosen)
{
    // Elements compare by their first byte only; the second byte tells them apart.
    struct Rec {
        char key, tag;
    };
    auto cmp = [](const void *x, const void *y) {
        return static_cast<const Rec *>(x)->key - static_cast<const Rec *>(y)->key;
    };
    struct Case {
        const char *in, *out; // pairs key,tag
    } cases[] = {
        {"1a1b", "1b1a"},
        {"2a1x2b", "1x2b2a"},
        {"3a3b3c", "3b3c3a"}, // a goes last, then c (now first) goes before it
    };
    // The sort takes the first of the largest elements and swaps it with the last unsorted one, so
    // equal keys don't keep their order. For 2a1x2b, 2a swaps with 2b to give 2b1x2a, then 2b
    // swaps with 1x to give 1x2b2a.
    for (const Case &c : cases) {
        deque *d = deque_new(sizeof(Rec));
        // Reads two characters per record and stops at the terminator, so each input string needs
        // an even length.
        for (const char *p = c.in; *p; p += 2) {
            Rec r{p[0], p[1]};
            deque_push_back(d, &r);
        }
        deque_sort(d, cmp);
        std::string got;
        for (size_t i = 0; i < d->count; i++) {
            Rec *r = deque_at_as<Rec>(d, i);
            got += r->key;
            got += r->tag;
        }
        EXPECT_EQ(got, c.out) << c.in;
        deque_release(d);
    }
}
