// Deque of fixed-size elements in a chain of blocks, with a lazily built position index.
#include "lib/deque.hpp"

#include <cstring>

namespace {

constexpr size_t k_no_slot = SIZE_MAX;
// Chains this short are walked; longer ones get the position index.
constexpr size_t k_ix_min_blocks = 8;

unsigned char *slot_addr(const deque *d, deque_block *b, uint64_t slot)
{
    return reinterpret_cast<unsigned char *>(b + 1) + slot * d->elem_size;
}

// Most deques hold addresses; a fixed-size copy spares them a call to memcpy.
void copy_elem(const deque *d, void *to, const void *from)
{
    if (d->elem_size == sizeof(void *))
        memcpy(to, from, sizeof(void *));
    else
        memcpy(to, from, d->elem_size);
}

deque_block *new_block(deque *d, uint64_t start)
{
    auto *b = static_cast<deque_block *>(d->alloc_fn(d->alloc_ctx, d->block_bytes));
    if (b) {
        b->next = b->prev = nullptr;
        b->start = start;
        b->used = 0;
    }
    return b;
}

// --- position index: ix_blocks[k] is the k-th block, ix_tree a Fenwick tree (1-based) of used counts.

void ix_invalidate(deque *d)
{
    d->ix_valid = false;
    d->cur_slot = k_no_slot;
}

void ix_add(deque *d, size_t k, uint64_t delta)
{
    for (size_t j = k + 1; j <= d->ix_nblocks; j += j & (~j + 1))
        d->ix_tree[j] += delta;
}

uint64_t ix_prefix(const deque *d, size_t j)
{
    uint64_t s = 0;
    for (; j > 0; j &= j - 1)
        s += d->ix_tree[j];
    return s;
}

// Turns the plain counts in ix_tree[1..n] into the tree, in place.
void ix_build(deque *d)
{
    size_t n = d->ix_nblocks;
    for (size_t j = 1; j <= n; j++) {
        size_t p = j + (j & (~j + 1));
        if (p <= n)
            d->ix_tree[p] += d->ix_tree[j];
    }
}

bool ix_rebuild(deque *d, size_t nblocks)
{
    if (nblocks > d->ix_cap) {
        size_t cap = 16;
        while (cap < nblocks)
            cap *= 2;
        size_t bytes = cap * sizeof(deque_block *) + (cap + 1) * sizeof(uint64_t);
        void *mem = d->alloc_fn(d->alloc_ctx, bytes);
        if (!mem)
            return false;
        if (d->ix_blocks)
            d->free_fn(d->alloc_ctx, d->ix_blocks);
        d->ix_blocks = static_cast<deque_block **>(mem);
        d->ix_tree = reinterpret_cast<uint64_t *>(d->ix_blocks + cap);
        d->ix_cap = cap;
    }
    size_t k = 0;
    for (deque_block *b = d->first; b; b = b->next, k++) {
        d->ix_blocks[k] = b;
        d->ix_tree[k + 1] = b->used;
    }
    d->ix_nblocks = nblocks;
    ix_build(d);
    d->ix_valid = true;
    d->cur_block = nullptr; // its slot is unknown
    return true;
}

// Blocks in the chain, counting no further than `limit`.
size_t count_blocks(const deque *d, size_t limit = SIZE_MAX)
{
    size_t n = 0;
    for (deque_block *b = d->first; b && n < limit; b = b->next)
        n++;
    return n;
}

// A new block was linked after the last one: extend the tree in place when there is room.
void ix_appended(deque *d)
{
    if (!d->ix_valid)
        return;
    size_t j = d->ix_nblocks + 1;
    if (j > d->ix_cap) {
        ix_invalidate(d);
        return;
    }
    size_t low = j & (~j + 1);
    d->ix_blocks[j - 1] = d->last;
    d->ix_tree[j] = d->last->used + ix_prefix(d, j - 1) - ix_prefix(d, j - low);
    d->ix_nblocks = j;
}

// The block at index k was split and `added` linked after it: put it in at k + 1 without walking
// the chain. False when the index cannot take it (then it must be rebuilt).
bool ix_split(deque *d, size_t k, deque_block *added)
{
    size_t n = d->ix_nblocks;
    if (!d->ix_valid || k == k_no_slot || n + 1 > d->ix_cap)
        return false;
    uint64_t *t = d->ix_tree;
    // Back to plain counts (block i at t[i + 1]), undoing the build in reverse.
    for (size_t j = n; j >= 1; j--) {
        size_t p = j + (j & (~j + 1));
        if (p <= n)
            t[p] -= t[j];
    }
    memmove(&t[k + 3], &t[k + 2], (n - k - 1) * sizeof t[0]);
    memmove(&d->ix_blocks[k + 2], &d->ix_blocks[k + 1], (n - k - 1) * sizeof d->ix_blocks[0]);
    d->ix_blocks[k + 1] = added;
    t[k + 1] = d->ix_blocks[k]->used;
    t[k + 2] = added->used;
    d->ix_nblocks = n + 1;
    ix_build(d);
    return true;
}

struct locus {
    deque_block *block;
    size_t off;  // position inside the block
    size_t slot; // block's index in ix_blocks, or k_no_slot
};

// Finds the block holding position i (< count) and remembers it for the next access.
locus locate(deque *d, size_t i)
{
    deque_block *b = d->cur_block;
    if (b) {
        size_t base = d->cur_base;
        if (i >= base && i - base < b->used)
            return {b, i - base, d->cur_slot};
        size_t slot = d->cur_slot;
        if (i >= base + b->used && b->next && i - base - b->used < b->next->used) {
            d->cur_base = base + b->used;
            d->cur_block = b->next;
            d->cur_slot = slot == k_no_slot ? k_no_slot : slot + 1;
            return {d->cur_block, i - d->cur_base, d->cur_slot};
        }
        if (i < base && b->prev && base - i <= b->prev->used) {
            d->cur_block = b->prev;
            d->cur_base = base - b->prev->used;
            d->cur_slot = slot == k_no_slot ? k_no_slot : slot - 1;
            return {d->cur_block, i - d->cur_base, d->cur_slot};
        }
    }
    if (d->ix_valid ||
        (count_blocks(d, k_ix_min_blocks + 1) > k_ix_min_blocks && ix_rebuild(d, count_blocks(d)))) {
        size_t pos = 0;
        uint64_t rem = i;
        size_t step = 1;
        while (step * 2 <= d->ix_nblocks)
            step *= 2;
        for (; step; step /= 2) {
            if (pos + step <= d->ix_nblocks && d->ix_tree[pos + step] <= rem) {
                pos += step;
                rem -= d->ix_tree[pos];
            }
        }
        d->cur_block = d->ix_blocks[pos];
        d->cur_base = i - rem;
        d->cur_slot = pos;
        return {d->cur_block, static_cast<size_t>(rem), pos};
    }
    // A short chain, or no memory for the index: walk from the nearer end.
    size_t base;
    if (i < d->count / 2) {
        b = d->first;
        base = 0;
        while (i - base >= b->used) {
            base += b->used;
            b = b->next;
        }
    } else {
        b = d->last;
        base = d->count - b->used;
        while (i < base) {
            b = b->prev;
            base -= b->used;
        }
    }
    d->cur_block = b;
    d->cur_base = base;
    d->cur_slot = k_no_slot;
    return {b, i - base, k_no_slot};
}

// Counts one element added to or removed from the block at index slot of the index.
void ix_count(deque *d, size_t slot, uint64_t delta)
{
    if (!d->ix_valid)
        return;
    if (slot == k_no_slot)
        ix_invalidate(d);
    else
        ix_add(d, slot, delta);
}

// Walks elements in order without positional lookups (used by the sort).
struct cursor {
    deque_block *b;
    uint64_t off;
};

unsigned char *cursor_elem(const deque *d, cursor c)
{
    return slot_addr(d, c.b, c.b->start + c.off);
}

void cursor_next(cursor &c)
{
    if (++c.off == c.b->used) {
        c.b = c.b->next;
        c.off = 0;
    }
}

void swap_bytes(unsigned char *a, unsigned char *b, size_t n)
{
    unsigned char tmp[256];
    while (n) {
        size_t k = n < sizeof tmp ? n : sizeof tmp;
        memcpy(tmp, a, k);
        memcpy(a, b, k);
        memcpy(b, tmp, k);
        a += k;
        b += k;
        n -= k;
    }
}

} // namespace

deque *deque_new_ex(size_t elem_size, void *ctx, qx_alloc_fn alloc_fn, qx_free_fn free_fn)
{
    if (elem_size == 0 || !alloc_fn || !free_fn)
        return nullptr;
    size_t per_block = 2016 / elem_size;
    if (per_block < 4)
        per_block = 4;
    if (elem_size > (SIZE_MAX - sizeof(deque_block)) / per_block)
        return nullptr;
    auto *d = static_cast<deque *>(alloc_fn(ctx, sizeof(deque)));
    if (!d)
        return nullptr;
    memset(d, 0, sizeof *d);
    d->elem_size = elem_size;
    d->per_block = per_block;
    d->block_bytes = elem_size * per_block + sizeof(deque_block);
    d->alloc_ctx = ctx;
    d->alloc_fn = alloc_fn;
    d->free_fn = free_fn;
    d->cur_slot = k_no_slot;
    return d;
}

deque *deque_new(size_t elem_size)
{
    return deque_new_ex(elem_size, nullptr, wrap_malloc, wrap_free);
}

void *deque_push_back(deque *d, const void *elem)
{
    deque_block *b = d->last;
    if (!b || b->start + b->used >= d->per_block) {
        deque_block *nb = new_block(d, 0);
        if (!nb)
            return nullptr;
        nb->prev = b;
        if (b)
            b->next = nb;
        else
            d->first = nb;
        d->last = nb;
        b = nb;
        if (d->first == nb)
            ix_invalidate(d);
        else
            ix_appended(d); // counts the block with used 0; the element is added below
    }
    unsigned char *p = slot_addr(d, b, b->start + b->used);
    copy_elem(d, p, elem);
    b->used++;
    d->count++;
    if (d->ix_valid)
        ix_add(d, d->ix_nblocks - 1, 1);
    return p;
}

void *deque_push_front(deque *d, const void *elem)
{
    deque_block *b = d->first;
    if (b && b->start > 0) {
        b->start--;
        ix_count(d, 0, 1);
    } else {
        deque_block *nb = new_block(d, d->per_block - 1);
        if (!nb)
            return nullptr;
        nb->next = b;
        if (b)
            b->prev = nb;
        else
            d->last = nb;
        d->first = nb;
        b = nb;
        ix_invalidate(d);
    }
    if (d->cur_block && d->cur_block != b)
        d->cur_base++;
    unsigned char *p = slot_addr(d, b, b->start);
    copy_elem(d, p, elem);
    b->used++;
    d->count++;
    return p;
}

void deque_pop_front(deque *d)
{
    deque_block *b = d->first;
    if (!b)
        return;
    d->count--;
    b->start++;
    b->used--;
    if (d->cur_block && d->cur_block != b)
        d->cur_base--;
    if (b->used > 0) {
        ix_count(d, 0, static_cast<uint64_t>(-1));
        return;
    }
    d->first = b->next;
    if (d->first)
        d->first->prev = nullptr;
    else
        d->last = nullptr;
    if (d->cur_block == b)
        d->cur_block = nullptr;
    ix_invalidate(d);
    d->free_fn(d->alloc_ctx, b);
}

void deque_pop_back(deque *d)
{
    deque_block *b = d->last;
    if (!b)
        return;
    d->count--;
    b->used--;
    if (d->ix_valid)
        ix_add(d, d->ix_nblocks - 1, static_cast<uint64_t>(-1));
    if (b->used > 0)
        return;
    d->last = b->prev;
    if (d->last)
        d->last->next = nullptr;
    else
        d->first = nullptr;
    if (d->cur_block == b)
        d->cur_block = nullptr;
    if (d->ix_valid)
        d->ix_nblocks--; // the entries below it do not depend on it
    d->free_fn(d->alloc_ctx, b);
}

void *deque_front(deque *d)
{
    return d->first ? slot_addr(d, d->first, d->first->start) : nullptr;
}

void *deque_back(deque *d)
{
    deque_block *b = d->last;
    return b ? slot_addr(d, b, b->start + b->used - 1) : nullptr;
}

void *deque_at(deque *d, size_t index)
{
    if (index >= d->count)
        return nullptr;
    locus l = locate(d, index);
    return slot_addr(d, l.block, l.block->start + l.off);
}

void *deque_insert(deque *d, size_t index, const void *elem)
{
    if (index >= d->count)
        return deque_push_back(d, elem);
    locus l = locate(d, index);
    deque_block *b = l.block;
    size_t off = l.off;
    size_t es = d->elem_size;
    if (b->used == d->per_block) {
        // A full block always starts at slot 0.
        deque_block *nb = new_block(d, 0);
        if (!nb)
            return nullptr;
        uint64_t h = b->used / 2;
        memcpy(slot_addr(d, nb, 0), slot_addr(d, b, b->start + h), (b->used - h) * es);
        nb->used = b->used - h;
        b->used = h;
        nb->prev = b;
        nb->next = b->next;
        if (b->next)
            b->next->prev = nb;
        else
            d->last = nb;
        b->next = nb;
        bool indexed = ix_split(d, l.slot, nb);
        if (!indexed)
            ix_invalidate(d);
        if (off > h) {
            b = nb;
            off -= h;
            l.slot++;
        }
        if (!indexed)
            l.slot = k_no_slot;
    }
    unsigned char *p;
    if (b->start + b->used < d->per_block) {
        p = slot_addr(d, b, b->start + off);
        memmove(p + es, p, (b->used - off) * es);
    } else {
        // Free slots lie below the elements (a block grown at the front): move the lower part down.
        b->start--;
        p = slot_addr(d, b, b->start + off);
        memmove(slot_addr(d, b, b->start), slot_addr(d, b, b->start + 1), off * es);
    }
    copy_elem(d, p, elem);
    b->used++;
    d->count++;
    ix_count(d, l.slot, 1);
    d->cur_block = b;
    d->cur_base = index - off;
    d->cur_slot = d->ix_valid ? l.slot : k_no_slot;
    return p;
}

void deque_sort(deque *d, deque_cmp_fn compare)
{
    // Selection sort choosing the first of equal largest elements; the position i walks down the
    // chain from the back, the scan walks up from the front.
    if (d->count < 2)
        return;
    deque_block *ib = d->last;
    uint64_t ioff = ib->used - 1;
    for (size_t i = d->count - 1; i >= 1; i--) {
        cursor m{d->first, 0};
        cursor j = m;
        for (size_t k = 1; k <= i; k++) {
            cursor_next(j);
            if (compare(cursor_elem(d, m), cursor_elem(d, j)) < 0)
                m = j;
        }
        unsigned char *pi = slot_addr(d, ib, ib->start + ioff);
        unsigned char *pm = cursor_elem(d, m);
        if (pi != pm)
            swap_bytes(pi, pm, d->elem_size);
        if (ioff == 0) {
            ib = ib->prev;
            ioff = ib ? ib->used : 0;
        }
        ioff--;
    }
}

void deque_clear(deque *d)
{
    deque_block *b = d->first;
    while (b) {
        deque_block *next = b->next;
        d->free_fn(d->alloc_ctx, b);
        b = next;
    }
    d->first = d->last = nullptr;
    d->count = 0;
    d->cur_block = nullptr;
    ix_invalidate(d);
}

void deque_release(deque *d)
{
    if (!d)
        return;
    deque_clear(d);
    if (d->ix_blocks)
        d->free_fn(d->alloc_ctx, d->ix_blocks);
    d->free_fn(d->alloc_ctx, d);
}
