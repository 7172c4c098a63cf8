// Vector: capacities, growth, result codes, and that a failed growth changes nothing.
#include "lib/vector.hpp"

#include "counting_alloc.hpp"

#include <gtest/gtest.h>

#include <cstring>

using qxt::CountingAlloc;

namespace {

// Both the record and its storage come from the given CountingAlloc, which the vector keeps as its
// allocation context. The allocator must therefore outlive the vector, so tests declare it first
// and release the vector before it goes out of scope.
vector *counted(CountingAlloc &a, size_t elem_size, size_t wish)
{
    return vector_new_ex(elem_size, wish, &a, CountingAlloc::alloc, CountingAlloc::release);
}

TEST(VectorTest, CapacityWishesRoundUpToPowersOfTwo)
{
    struct {
        size_t wish, capacity;
    } cases[] = {{0, 1}, {1, 1}, {2, 2}, {3, 4}, {5, 8}, {16, 16}, {17, 32}, {1000, 1024}};
    // A fresh allocator per case lets the live counts start from empty.
    for (const auto &c : cases) {
        CountingAlloc a;
        vector *v = counted(a, 4, c.wish);
        ASSERT_NE(v, nullptr);
        EXPECT_EQ(v->capacity, c.capacity) << c.wish;
        EXPECT_EQ(v->count, 0u);
        EXPECT_EQ(v->elem_size, 4u);
        EXPECT_EQ(a.live.size(), 2u);               // the record and its storage
        // For a wish of 5 this is the record plus 8 * 4 = 32 bytes, so the storage is sized by the
        // rounded capacity and not by the wish.
        EXPECT_EQ(a.live_bytes(), sizeof(vector) + c.capacity * 4);
        EXPECT_EQ(vector_release(v), 0);
        EXPECT_TRUE(a.live.empty());
        EXPECT_EQ(a.bad_frees, 0u);
    }
}

TEST(VectorTest, CreationFailures)
{
    CountingAlloc a;
    EXPECT_EQ(vector_new_ex(0, 4, &a, CountingAlloc::alloc, CountingAlloc::release), nullptr);
    EXPECT_EQ(vector_new_ex(4, 4, &a, nullptr, CountingAlloc::release), nullptr);
    EXPECT_EQ(vector_new_ex(4, 4, &a, CountingAlloc::alloc, nullptr), nullptr);
    EXPECT_EQ(vector_new_ex(1, VECTOR_MAX_CAPACITY + 1, &a, CountingAlloc::alloc, CountingAlloc::release), nullptr);
    // The byte size, SIZE_MAX / 2 times 4, does not fit in size_t. A wrapped product would give
    // storage far too small for the capacity.
    EXPECT_EQ(vector_new_ex(SIZE_MAX / 2, 4, &a, CountingAlloc::alloc, CountingAlloc::release), nullptr);
    // All five calls are refused before the allocator is asked for anything.
    EXPECT_EQ(a.allocs, 0u);

    // With 0 the next allocation fails; with 1 one succeeds first.
    a.fail_after = 0; // the record
    EXPECT_EQ(counted(a, 4, 4), nullptr);
    a.fail_after = 1; // the storage: the record goes back
    EXPECT_EQ(counted(a, 4, 4), nullptr);
    // Only successful allocations count here: the single one is the record of the second attempt,
    // matched by the single free.
    EXPECT_EQ(a.allocs, 1u);
    EXPECT_EQ(a.frees, 1u);
    EXPECT_TRUE(a.live.empty());

    // Without an explicit allocator the vector falls back to the malloc wrappers and a null
    // context.
    vector *v = vector_new(8, 3);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->alloc_fn, wrap_malloc);
    EXPECT_EQ(v->free_fn, wrap_free);
    EXPECT_EQ(v->alloc_ctx, nullptr);
    EXPECT_EQ(v->capacity, 4u);
    vector_release(v);
}

TEST(VectorTest, PushingPastCapacityDoublesAndKeepsOrder)
{
    CountingAlloc a;
    vector *v = counted(a, sizeof(int), 16);
    for (int i = 0; i < 17; ++i)
        ASSERT_EQ(vector_pushback_as(v, i * 3), 0);
    // The 17th push finds all 16 slots taken and doubles the capacity.
    EXPECT_EQ(v->capacity, 32u);
    EXPECT_EQ(v->count, 17u);
    for (int i = 0; i < 17; ++i)
        EXPECT_EQ(*vector_at_as<int>(v, i), i * 3);
    EXPECT_EQ(*vector_back_as<int>(v), 48);
    EXPECT_EQ(a.live.size(), 2u); // old storage went back
    EXPECT_EQ(a.live_bytes(), sizeof(vector) + 32 * sizeof(int));
    vector_release(v);
    EXPECT_TRUE(a.live.empty());
}

TEST(VectorTest, FailedGrowthLeavesTheVectorUnchanged)
{
    CountingAlloc a;
    vector *v = counted(a, sizeof(int), 4);
    for (int i = 0; i < 4; ++i)
        vector_pushback_as(v, i);
    // This copies the record only, not the elements. The comparison below thus covers the data
    // pointer, count and capacity, and the elements need their own loop.
    const vector before = *v;
    a.fail_after = 0;
    int five = 5;
    // A failed growth is -3 from a single push, but -2 from resize and pushmulti.
    EXPECT_EQ(vector_pushback(v, &five), -3);
    EXPECT_EQ(vector_resize(v, 9), -2);
    int many[8] = {};
    EXPECT_EQ(vector_pushmulti(v, many, 8), -2);
    // One failure per call shows that each of them did reach the allocator.
    EXPECT_EQ(a.failures, 3u);
    EXPECT_EQ(memcmp(v, &before, sizeof before), 0);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(*vector_at_as<int>(v, i), i);
    // Still usable once memory comes back.
    a.fail_after = -1;
    EXPECT_EQ(vector_pushback(v, &five), 0);
    EXPECT_EQ(v->capacity, 8u);
    EXPECT_EQ(*vector_back_as<int>(v), 5);
    vector_release(v);
    EXPECT_TRUE(a.live.empty());
}

TEST(VectorTest, CapacityLimit)
{
    CountingAlloc a;
    vector *v = counted(a, 1, 1);
    EXPECT_EQ(vector_resize(v, VECTOR_MAX_CAPACITY + 1), -2);
    EXPECT_EQ(vector_resize(v, SIZE_MAX), -2);
    // The source holds just two bytes, so the count has to be refused before anything is copied.
    EXPECT_EQ(vector_pushmulti(v, "x", SIZE_MAX), -2);
    EXPECT_EQ(v->count, 0u);
    EXPECT_EQ(v->capacity, 1u);
    // Both allocations date from creation; the oversized requests made none.
    EXPECT_EQ(a.allocs, 2u);
    // A record at the limit cannot double.
    v->capacity = VECTOR_MAX_CAPACITY;
    // The real storage is still one byte, so the push must fail without writing. The true values
    // are put back before release.
    v->count = VECTOR_MAX_CAPACITY;
    EXPECT_EQ(vector_pushback(v, "x"), -3);
    v->capacity = 1;
    v->count = 0;
    vector_release(v);
}

TEST(VectorTest, NullAndDamagedArguments)
{
    int x = 1;
    EXPECT_EQ(vector_pushback(nullptr, &x), -1);
    EXPECT_EQ(vector_popback(nullptr), -1);
    EXPECT_EQ(vector_at(nullptr, 0), nullptr);
    EXPECT_EQ(vector_back(nullptr), nullptr);
    EXPECT_EQ(vector_resize(nullptr, 3), -1);
    EXPECT_EQ(vector_pushmulti(nullptr, &x, 1), -1);
    // A count of zero succeeds even with a null vector, unlike the call above with one element.
    EXPECT_EQ(vector_pushmulti(nullptr, nullptr, 0), 0);
    EXPECT_EQ(vector_find(nullptr, &x), -1);
    EXPECT_EQ(vector_clear(nullptr), -1);
    EXPECT_EQ(vector_release(nullptr), -1);

    vector *v = vector_new(sizeof(int), 2);
    EXPECT_EQ(vector_pushback(v, nullptr), -1);
    EXPECT_EQ(vector_pushmulti(v, nullptr, 2), -1);
    EXPECT_EQ(vector_pushmulti(v, nullptr, 0), 0);
    EXPECT_EQ(vector_pushback_as(v, 'c'), -1); // wrong element size
    // An inconsistent record gets -2, distinct from -1 for bad arguments and -3 for failed growth.
    v->count = 3; // damaged: above capacity
    EXPECT_EQ(vector_pushback(v, &x), -2);
    v->count = 0;
    vector_release(v);
}

TEST(VectorTest, PopAtBackAndClear)
{
    vector *v = vector_new(sizeof(int), 1);
    // Popping an empty vector succeeds and leaves the count at 0; an unsigned count would
    // otherwise wrap.
    EXPECT_EQ(vector_popback(v), 0);
    EXPECT_EQ(v->count, 0u);
    EXPECT_EQ(vector_back(v), nullptr);
    EXPECT_EQ(vector_at(v, 0), nullptr);
    vector_pushback_as(v, 7);
    vector_pushback_as(v, 8);
    // Index 2 equals the count, the first position out of range.
    EXPECT_EQ(vector_at(v, 2), nullptr);
    EXPECT_EQ(vector_popback(v), 0);
    EXPECT_EQ(*vector_back_as<int>(v), 7);
    size_t cap = v->capacity;
    void *data = v->data;
    EXPECT_EQ(vector_clear(v), 0);
    EXPECT_EQ(v->count, 0u);
    EXPECT_EQ(v->capacity, cap);
    // Clearing resets the count alone, so the same storage can be refilled without allocating.
    EXPECT_EQ(v->data, data);
    vector_release(v);
}

TEST(VectorTest, ResizeKeepsStorageWhenShrinking)
{
    CountingAlloc a;
    vector *v = counted(a, sizeof(int), 4);
    for (int i : {10, 11, 12})
        vector_pushback_as(v, i);
    EXPECT_EQ(vector_resize(v, 1), 0);
    EXPECT_EQ(v->capacity, 4u);
    EXPECT_EQ(*vector_at_as<int>(v, 0), 10);
    // Access is bounded by the count, not the capacity: 11 is still stored but out of reach until
    // the vector grows again.
    EXPECT_EQ(vector_at(v, 1), nullptr);
    EXPECT_EQ(vector_resize(v, 3), 0);
    EXPECT_EQ(*vector_at_as<int>(v, 2), 12); // the storage still held it
    // Five elements exceed the capacity of 4, so this one reallocates. The values of the two new
    // elements are not checked.
    EXPECT_EQ(vector_resize(v, 5), 0);
    EXPECT_EQ(v->capacity, 8u);
    EXPECT_EQ(v->count, 5u);
    EXPECT_EQ(*vector_at_as<int>(v, 1), 11);
    EXPECT_EQ(vector_resize(v, 16), 0);
    EXPECT_EQ(v->capacity, 16u);
    EXPECT_EQ(vector_resize(v, 0), 0);
    EXPECT_EQ(v->capacity, 16u);
    vector_release(v);
    EXPECT_TRUE(a.live.empty());
}

TEST(VectorTest, PushMultiAndFind)
{
    vector *v = vector_new(sizeof(int), 1);
    int first[] = {1, 2, 3};
    EXPECT_EQ(vector_pushmulti(v, first, 3), 0);
    int second[] = {2, 9};
    EXPECT_EQ(vector_pushmulti(v, second, 2), 0);
    EXPECT_EQ(v->count, 5u);
    // The second call needs 3 + 2 = 5 slots, which rounds up to 8.
    EXPECT_EQ(v->capacity, 8u);
    int want[] = {1, 2, 3, 2, 9};
    EXPECT_EQ(memcmp(v->data, want, sizeof want), 0);
    int two = 2, nine = 9, none = 4;
    EXPECT_EQ(vector_find(v, &two), 1); // the lower index of two equal elements
    EXPECT_EQ(vector_find(v, &nine), 4);
    EXPECT_EQ(vector_find(v, &none), -1);
    vector_release(v);
}

TEST(VectorTest, ElementsFromTheVectorItselfSurviveGrowth)
{
    CountingAlloc a;
    vector *v = counted(a, sizeof(int), 2);
    vector_pushback_as(v, 4);
    vector_pushback_as(v, 5);
    // Growth releases the storage these point into.
    EXPECT_EQ(vector_pushback(v, vector_at(v, 0)), 0);
    // The previous push doubled the capacity to 4 and left 4, 5, 4. Three more make 6, so this
    // call grows too while its source lies in the old storage, which must stay readable until the
    // copy is done.
    EXPECT_EQ(vector_pushmulti(v, vector_at(v, 0), 3), 0);
    int want[] = {4, 5, 4, 4, 5, 4};
    ASSERT_EQ(v->count, 6u);
    EXPECT_EQ(memcmp(v->data, want, sizeof want), 0);
    vector_release(v);
    EXPECT_TRUE(a.live.empty());
    EXPECT_EQ(a.bad_frees, 0u);
}

} // namespace
