// Growable array: storage is always replaced by obtain-copy-release, so a failed growth
// leaves the vector exactly as it was.
#include "lib/vector.hpp"

#include <cstring>

namespace {

// The smallest power of two not below n, or 0 when that exceeds the capacity limit.
size_t round_up_pow2(size_t n)
{
    if (n > VECTOR_MAX_CAPACITY)
        return 0;
    // The limit above makes the narrowing lossless. Zero also passes the next test and comes back
    // as 0, which callers treat as failure.
    uint32_t v = static_cast<uint32_t>(n);
    if ((v & (v - 1)) == 0)
        return v;
    // For 5 there are 29 leading zeros, so the result is 1 << 3 = 8.
    return size_t(1) << (32 - __builtin_clz(v));
}

// Rejects capacity 0, the failure value of round_up_pow2, along with products that overflow, so
// grow can take a rounded capacity unchecked.
bool storage_bytes(const vector *v, size_t capacity, size_t *bytes)
{
    return capacity != 0 && !__builtin_mul_overflow(capacity, v->elem_size, bytes);
}

bool grow(vector *v, size_t new_capacity)
{
    size_t bytes;
    if (!storage_bytes(v, new_capacity, &bytes))
        return false;
    void *fresh = v->alloc_fn(v->alloc_ctx, bytes);
    if (!fresh)
        return false;
    // Copies the whole old capacity, not just the elements in use, so an offset anywhere in the
    // old storage finds the same bytes in the new. The new capacity must therefore not be smaller
    // than the old.
    memcpy(fresh, v->data, v->capacity * v->elem_size);
    v->free_fn(v->alloc_ctx, v->data);
    v->data = fresh;
    v->capacity = new_capacity;
    return true;
}

// A source inside the vector's own storage must be read from where growth moved it.
ptrdiff_t offset_in_storage(const vector *v, const void *p)
{
    auto *base = static_cast<const unsigned char *>(v->data);
    auto *q = static_cast<const unsigned char *>(p);
    if (q >= base && q < base + v->capacity * v->elem_size)
        return q - base;
    return -1;
}

// Does no bounds check; callers keep index below the capacity. An index equal to count is the
// place for the next element.
unsigned char *slot(const vector *v, size_t index)
{
    return static_cast<unsigned char *>(v->data) + index * v->elem_size;
}

// Element copy; the common small sizes get a fixed-size copy instead of a memcpy call.
void copy_elem(void *to, const void *from, size_t size)
{
    switch (size) {
    case 4: memcpy(to, from, 4); break;
    case 8: memcpy(to, from, 8); break;
    case 16: memcpy(to, from, 16); break;
    default: memcpy(to, from, size); break;
    }
}

} // namespace

vector *vector_new_ex(size_t elem_size, size_t capacity_wish, void *ctx, qx_alloc_fn alloc_fn,
                      qx_free_fn free_fn)
{
    if (!alloc_fn || !free_fn || elem_size == 0)
        return nullptr;
    // A wish of 0 becomes 1, which keeps the capacity a nonzero power of two; doubling from 0
    // would never grow.
    size_t capacity = round_up_pow2(capacity_wish ? capacity_wish : 1);
    size_t bytes;
    if (capacity == 0 || __builtin_mul_overflow(capacity, elem_size, &bytes))
        return nullptr;
    auto *v = static_cast<vector *>(alloc_fn(ctx, sizeof(vector)));
    if (!v)
        return nullptr;
    memset(v, 0, sizeof *v);
    v->data = alloc_fn(ctx, bytes);
    if (!v->data) {
        // The record was obtained first, so it has to go back when its storage cannot be had.
        free_fn(ctx, v);
        return nullptr;
    }
    v->elem_size = elem_size;
    v->capacity = capacity;
    v->alloc_ctx = ctx;
    v->alloc_fn = alloc_fn;
    v->free_fn = free_fn;
    return v;
}

vector *vector_new(size_t elem_size, size_t capacity_wish)
{
    return vector_new_ex(elem_size, capacity_wish, nullptr, wrap_malloc, wrap_free);
}

int vector_pushback(vector *v, const void *elem)
{
    if (!v || !elem)
        return -1;
    if (v->count > v->capacity)
        return -2;
    if (v->count == v->capacity) {
        // Taken before growing, because grow releases the storage that elem may point into.
        ptrdiff_t inside = offset_in_storage(v, elem);
        // Doubling keeps the cost of repeated pushes low on average. At the limit of 2^30 the
        // doubled value rounds to 0 and grow fails, leaving the vector unchanged.
        if (!grow(v, round_up_pow2(v->capacity * 2)))
            return -3;
        if (inside >= 0)
            elem = static_cast<unsigned char *>(v->data) + inside;
    }
    copy_elem(slot(v, v->count), elem, v->elem_size);
    ++v->count;
    return 0;
}

int vector_popback(vector *v)
{
    if (!v)
        return -1;
    if (v->count > 0)
        --v->count;
    return 0;
}

void *vector_at(const vector *v, size_t index)
{
    if (!v || index >= v->count)
        return nullptr;
    return slot(v, index);
}

void *vector_back(const vector *v)
{
    if (!v || v->count == 0)
        return nullptr;
    return slot(v, v->count - 1);
}

int vector_resize(vector *v, size_t new_count)
{
    if (!v)
        return -1;
    // Within the capacity only the count changes, and shrinking keeps the storage. Beyond it the
    // capacity goes straight to the next power of two: 9 elements get room for 16.
    if (new_count > v->capacity) {
        size_t capacity = round_up_pow2(new_count);
        if (capacity == 0 || !grow(v, capacity))
            return -2;
    }
    v->count = new_count;
    return 0;
}

int vector_pushmulti(vector *v, const void *elems, size_t n)
{
    if (n == 0)
        return 0;
    if (!v || !elems)
        return -1;
    size_t old = v->count;
    // An unsigned sum that wrapped would look like a small new count and shrink the vector.
    if (old + n < old)
        return -2;
    ptrdiff_t inside = offset_in_storage(v, elems);
    if (vector_resize(v, old + n) != 0)
        return -2;
    if (inside >= 0)
        elems = static_cast<unsigned char *>(v->data) + inside;
    // The source may lie in this same storage and overlap the new slots, hence memmove. The resize
    // has shown that old + n fits the capacity, so the byte count cannot overflow.
    memmove(slot(v, old), elems, n * v->elem_size);
    return 0;
}

int64_t vector_find(const vector *v, const void *elem)
{
    if (!v || !elem)
        return -1;
    // Compares raw bytes from the front, so padding counts, and floating-point 0.0 and -0.0
    // differ.
    for (size_t i = 0; i < v->count; ++i)
        if (memcmp(slot(v, i), elem, v->elem_size) == 0)
            return static_cast<int64_t>(i);
    return -1;
}

int vector_clear(vector *v)
{
    if (!v)
        return -1;
    v->count = 0;
    return 0;
}

int vector_release(vector *v)
{
    if (!v)
        return -1;
    // Both values live in the record that the second call releases, so they are read out first.
    // The storage goes before the record that points to it.
    qx_free_fn release = v->free_fn;
    void *ctx = v->alloc_ctx;
    release(ctx, v->data);
    release(ctx, v);
    return 0;
}
