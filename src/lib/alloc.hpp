// The allocator the containers take: a context and a pair of functions, so tests can count
// and fail allocations and a command can hand in an arena. Shared by vector, deque and btree.
#pragma once

#include <cstddef>

using qx_alloc_fn = void *(*)(void *ctx, size_t bytes); // null when memory is exhausted
using qx_free_fn = void (*)(void *ctx, void *block);    // block may be null

// The default pair: ignore the context, call malloc and free.
void *wrap_malloc(void *ctx, size_t bytes);
void wrap_free(void *ctx, void *block);
