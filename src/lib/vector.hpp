// A growable array of fixed-size elements stored by value, with a pluggable allocator.
#pragma once

#include "lib/alloc.hpp"

#include <cstddef>
#include <cstdint>
#include <type_traits>

struct vector {
    size_t elem_size;  // bytes per element, never 0
    size_t capacity;   // elements that fit in `data`; a power of two, at least 1
    size_t count;      // elements in use
    void *data;        // capacity * elem_size bytes
    void *alloc_ctx;   // passed to both functions
    qx_alloc_fn alloc_fn;
    qx_free_fn free_fn;
};

// Capacities stay within 32-bit arithmetic: asking for more fails like exhausted memory.
constexpr size_t VECTOR_MAX_CAPACITY = size_t(1) << 30;

// Null when a function is missing, elem_size is 0, or memory is exhausted.
vector *vector_new_ex(size_t elem_size, size_t capacity_wish, void *ctx, qx_alloc_fn alloc_fn,
                      qx_free_fn free_fn);
vector *vector_new(size_t elem_size, size_t capacity_wish);

// 0; -1 null vector or element; -2 damaged record (count above capacity); -3 no memory.
int vector_pushback(vector *v, const void *elem);
// 0 (an empty vector stays empty); -1 null vector.
int vector_popback(vector *v);
// Element addresses stay valid until the next push or resize.
void *vector_at(const vector *v, size_t index);
void *vector_back(const vector *v);
// 0; -1 null vector; -2 no memory. Growth leaves the new elements uninitialised.
int vector_resize(vector *v, size_t new_count);
// 0 (always for n == 0); -1 null vector or elements; -2 no memory.
int vector_pushmulti(vector *v, const void *elems, size_t n);
// Index of the first element with the same bytes, or -1.
int64_t vector_find(const vector *v, const void *elem);
// 0; -1 null vector. Keeps the storage.
int vector_clear(vector *v);
// 0; -1 null vector. Returns storage and record to the allocator.
int vector_release(vector *v);

// Typed views for vectors whose element size is sizeof(T).
template <typename T>
vector *vector_new_as(size_t capacity_wish = 1)
{
    static_assert(std::is_trivially_copyable_v<T>);
    return vector_new(sizeof(T), capacity_wish);
}

template <typename T>
T *vector_at_as(const vector *v, size_t index)
{
    return static_cast<T *>(vector_at(v, index));
}

template <typename T>
T *vector_back_as(const vector *v)
{
    return static_cast<T *>(vector_back(v));
}

template <typename T>
int vector_pushback_as(vector *v, const T &value)
{
    static_assert(std::is_trivially_copyable_v<T>);
    if (v && v->elem_size != sizeof(T))
        return -1;
    return vector_pushback(v, &value);
}
