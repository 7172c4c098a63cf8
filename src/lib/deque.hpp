// Double-ended sequence of fixed-size elements kept by value in a chain of ~2 KiB blocks.
#pragma once

#include <cstddef>
#include <cstdint>

#include "lib/alloc.hpp"

struct deque_block {
    deque_block *next;
    deque_block *prev;
    uint64_t start; // slot of the block's first element
    uint64_t used;  // elements in the block
    // per_block slots of elem_size bytes follow
};
static_assert(sizeof(deque_block) == 32);

struct deque {
    size_t count;
    size_t elem_size;
    size_t block_bytes; // elem_size * per_block + the 32-byte header
    size_t per_block;   // 2016 / elem_size, at least 4
    deque_block *first;
    deque_block *last;
    void *alloc_ctx;
    qx_alloc_fn alloc_fn;
    qx_free_fn free_fn;

    // Position index, kept so that positional access does not walk the chain: the blocks in
    // order with a Fenwick tree of their element counts. Rebuilt lazily after the chain changes;
    // when it cannot be allocated, positional access walks the chain instead.
    deque_block **ix_blocks;
    uint64_t *ix_tree;
    size_t ix_nblocks;
    size_t ix_cap;
    bool ix_valid;
    // The block of the last positional access and the position of its first element.
    deque_block *cur_block;
    size_t cur_base;
    size_t cur_slot; // index of cur_block in ix_blocks
};

using deque_cmp_fn = int (*)(const void *a, const void *b);

deque *deque_new_ex(size_t elem_size, void *ctx, qx_alloc_fn alloc_fn, qx_free_fn free_fn);
deque *deque_new(size_t elem_size);
void *deque_push_back(deque *d, const void *elem);
void *deque_push_front(deque *d, const void *elem);
void deque_pop_front(deque *d);
void deque_pop_back(deque *d);
void *deque_front(deque *d);
void *deque_back(deque *d);
void *deque_at(deque *d, size_t index);
void *deque_insert(deque *d, size_t index, const void *elem);
void deque_sort(deque *d, deque_cmp_fn compare);
void deque_clear(deque *d);
void deque_release(deque *d);

// Typed access for callers that know the element type.
template <class T> T *deque_at_as(deque *d, size_t index)
{
    return static_cast<T *>(deque_at(d, index));
}
