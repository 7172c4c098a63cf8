// B+ tree map. Searches inside a node are binary: keys in a node are strictly ascending, so the
// first key above the searched one is found with a few calls of `less`.
#include "lib/btree.hpp"

#include <cstring>

namespace {

constexpr size_t k_order = btree_order;
constexpr size_t k_half = k_order / 2;
// Deep enough for any tree that fits in memory: every node but the root holds at least 8 entries.
constexpr size_t k_max_depth = 40;

unsigned char *key_at(const btree *t, btree_node *n, size_t i)
{
    return reinterpret_cast<unsigned char *>(n + 1) + i * t->key_size;
}

bool is_leaf(const btree_node *n)
{
    return n->leaf != nullptr;
}

size_t values_offset(size_t key_size)
{
    size_t off = sizeof(btree_node) + k_order * key_size;
    return (off + 15) & ~size_t(15);
}

btree_node *new_node(btree *t, bool leaf)
{
    size_t bytes = leaf ? values_offset(t->key_size) + k_order * t->value_size
                        : sizeof(btree_node) + k_order * t->key_size;
    auto *n = static_cast<btree_node *>(t->alloc_fn(t->alloc_ctx, bytes));
    if (!n)
        return nullptr;
    n->tree = t;
    n->parent = n->prev = n->next = nullptr;
    n->nkeys = 0;
    if (leaf) {
        auto *values = reinterpret_cast<unsigned char *>(n) + values_offset(t->key_size);
        n->leaf = values;
        for (size_t i = 0; i < k_order; i++)
            n->links[i] = values + i * t->value_size;
    } else {
        n->leaf = nullptr;
        memset(n->links, 0, sizeof n->links);
    }
    return n;
}

// First position i in [lo, n) whose key is above `key`; n when there is none.
size_t first_above(const btree *t, btree_node *node, size_t lo, const void *key)
{
    size_t hi = node->nkeys;
    while (lo < hi) {
        size_t mid = lo + (hi - lo) / 2;
        if (t->less(key, key_at(t, node, mid)))
            hi = mid;
        else
            lo = mid + 1;
    }
    return lo;
}

// A key below every separator goes to child 0, otherwise to the child before the first key above it.
btree_node *descend(const btree *t, const void *key)
{
    btree_node *n = t->root;
    while (!is_leaf(n)) {
        size_t c = n->nkeys < 2 ? 0 : first_above(t, n, 1, key) - 1;
        n = static_cast<btree_node *>(n->links[c]);
    }
    return n;
}

size_t index_in_parent(const btree_node *n)
{
    const btree_node *p = n->parent;
    size_t j = 0;
    while (p->links[j] != n)
        j++;
    return j;
}

// Nodes a split chain needs, obtained before anything moves.
struct node_pool {
    btree_node *nodes[k_max_depth + 1];
    size_t n = 0, taken = 0;
    btree_node *take() { return nodes[taken++]; }
};

// Moves entries from..15 of n to positions 0.. of m.
void move_upper(btree *t, btree_node *n, size_t from, btree_node *m)
{
    size_t k = n->nkeys - from;
    memcpy(key_at(t, m, 0), key_at(t, n, from), k * t->key_size);
    if (is_leaf(n)) {
        if (t->value_size)
            memcpy(m->links[0], n->links[from], k * t->value_size);
    } else {
        for (size_t i = 0; i < k; i++) {
            auto *child = static_cast<btree_node *>(n->links[from + i]);
            m->links[i] = child;
            child->parent = m;
        }
    }
    m->nkeys = k;
    n->nkeys = from;
}

// Puts the entry at position p of a node with room: a value for a leaf, a child otherwise.
void place(btree *t, btree_node *n, size_t p, const void *key, const void *value, btree_node *child)
{
    size_t tail = n->nkeys - p;
    memmove(key_at(t, n, p + 1), key_at(t, n, p), tail * t->key_size);
    memcpy(key_at(t, n, p), key, t->key_size);
    if (is_leaf(n)) {
        if (t->value_size) {
            auto *slot = static_cast<unsigned char *>(n->links[p]);
            memmove(slot + t->value_size, slot, tail * t->value_size);
            if (value)
                memcpy(slot, value, t->value_size);
            else
                memset(slot, 0, t->value_size);
        }
    } else {
        memmove(&n->links[p + 1], &n->links[p], tail * sizeof n->links[0]);
        n->links[p] = child;
        child->parent = n;
    }
    n->nkeys++;
}

// The smallest key below some ancestors changed: copy it up to where it separates.
void propagate_first(btree *t, btree_node *n)
{
    const unsigned char *key = key_at(t, n, 0);
    while (n->parent) {
        btree_node *p = n->parent;
        size_t j = index_in_parent(n);
        memcpy(key_at(t, p, j), key, t->key_size);
        if (j > 0)
            break;
        n = p;
    }
}

void node_insert(btree *t, btree_node *n, size_t p, const void *key, const void *value, btree_node *child,
                 node_pool &pool)
{
    btree_node *target = n;
    size_t pos = p;
    if (n->nkeys == k_order) {
        btree_node *m = pool.take();
        move_upper(t, n, p < k_half ? k_half - 1 : k_half, m);
        m->prev = n;
        m->next = n->next;
        if (n->next)
            n->next->prev = m;
        n->next = m;
        if (!n->parent) {
            btree_node *root = pool.take();
            root->nkeys = 2;
            root->links[0] = n;
            root->links[1] = m;
            memcpy(key_at(t, root, 0), key_at(t, n, 0), t->key_size);
            memcpy(key_at(t, root, 1), key_at(t, m, 0), t->key_size);
            n->parent = m->parent = root;
            t->root = root;
        } else {
            // m's smallest key lies between n's and its right neighbour's separators.
            node_insert(t, n->parent, index_in_parent(n) + 1, key_at(t, m, 0), nullptr, m, pool);
        }
        if (p >= k_half) {
            target = m;
            pos = p - k_half;
        }
    }
    place(t, target, pos, key, value, child);
    if (pos == 0)
        propagate_first(t, target);
}

// Frees every node, level by level from the root, except the leftmost leaf, which becomes the root.
void free_all_but_leftmost_leaf(btree *t)
{
    btree_node *level = t->root;
    while (level) {
        btree_node *down = is_leaf(level) ? nullptr : static_cast<btree_node *>(level->links[0]);
        btree_node *n = is_leaf(level) ? level->next : level;
        while (n) {
            btree_node *next = n->next;
            t->free_fn(t->alloc_ctx, n);
            n = next;
        }
        if (!down) {
            t->root = level;
            break;
        }
        level = down;
    }
}

} // namespace

btree *btree_new_ex(size_t key_size, size_t value_size, btree_cmp_fn less, btree_cmp_fn equal, void *ctx,
                    qx_alloc_fn alloc_fn, qx_free_fn free_fn)
{
    if (!alloc_fn || !free_fn)
        return nullptr;
    // Node sizes must be representable.
    constexpr size_t limit = SIZE_MAX / (4 * k_order);
    if (key_size > limit || value_size > limit)
        return nullptr;
    auto *t = static_cast<btree *>(alloc_fn(ctx, sizeof(btree)));
    if (!t)
        return nullptr;
    t->key_size = key_size;
    t->value_size = value_size;
    t->count = 0;
    t->less = less;
    t->equal = equal;
    t->alloc_ctx = ctx;
    t->alloc_fn = alloc_fn;
    t->free_fn = free_fn;
    t->root = new_node(t, true);
    if (!t->root) {
        free_fn(ctx, t);
        return nullptr;
    }
    return t;
}

btree *btree_new(size_t key_size, size_t value_size, btree_cmp_fn less, btree_cmp_fn equal)
{
    return btree_new_ex(key_size, value_size, less, equal, nullptr, wrap_malloc, wrap_free);
}

int btree_insert(btree *t, const void *key, const void *value, int replace)
{
    btree_node *leaf = descend(t, key);
    size_t p = first_above(t, leaf, 0, key);
    if (p > 0 && t->equal(key, key_at(t, leaf, p - 1))) {
        if (!replace)
            return 0;
        if (t->value_size) {
            if (value)
                memcpy(leaf->links[p - 1], value, t->value_size);
            else
                memset(leaf->links[p - 1], 0, t->value_size);
        }
        return 1;
    }

    // One node for each full node from the leaf up, and a new root when the root is full too.
    node_pool pool;
    btree_node *n = leaf;
    for (; n && n->nkeys == k_order; n = n->parent)
        pool.n++;
    if (!n)
        pool.n++;
    for (size_t i = 0; i < pool.n; i++) {
        pool.nodes[i] = new_node(t, i == 0); // the first one splits the leaf
        if (!pool.nodes[i]) {
            while (i > 0)
                t->free_fn(t->alloc_ctx, pool.nodes[--i]);
            return 0;
        }
    }
    node_insert(t, leaf, p, key, value, nullptr, pool);
    t->count++;
    return 1;
}

void *btree_find(btree *t, const void *key)
{
    btree_node *leaf = descend(t, key);
    size_t p = first_above(t, leaf, 0, key);
    if (p > 0 && t->equal(key, key_at(t, leaf, p - 1)))
        return leaf->links[p - 1];
    return nullptr;
}

btree_it btree_begin(btree *t)
{
    btree_node *n = t->root;
    while (!is_leaf(n))
        n = static_cast<btree_node *>(n->links[0]);
    btree_it it{};
    it.tree = t;
    it.leaf = n;
    it.pos = 0;
    it.valid = t->count > 0;
    if (it.valid) {
        it.key = key_at(t, n, 0);
        it.value = n->links[0];
    }
    return it;
}

int btree_next(btree_it *it)
{
    if (!it->valid)
        return 0;
    btree_node *n = it->leaf;
    size_t pos = static_cast<size_t>(it->pos) + 1;
    if (pos >= n->nkeys) {
        n = n->next;
        pos = 0;
    }
    if (!n || n->nkeys == 0) {
        it->valid = 0;
        it->key = it->value = nullptr;
        return 0;
    }
    it->leaf = n;
    it->pos = static_cast<int32_t>(pos);
    it->key = key_at(it->tree, n, pos);
    it->value = n->links[pos];
    return 1;
}

void btree_clear(btree *t)
{
    free_all_but_leftmost_leaf(t);
    btree_node *r = t->root;
    r->parent = r->prev = r->next = nullptr;
    r->nkeys = 0;
    t->count = 0;
}

void btree_release(btree *t)
{
    if (!t)
        return;
    btree_clear(t);
    t->free_fn(t->alloc_ctx, t->root);
    t->free_fn(t->alloc_ctx, t);
}

int btree_drain(btree *t, bool (*take)(void *ctx, const void *key, const void *value), void *ctx)
{
    if (!t)
        return 0;
    // Internal nodes first, level by level; the leaves stay chained in key order.
    btree_node *leaf = t->root;
    while (!is_leaf(leaf)) {
        btree_node *down = static_cast<btree_node *>(leaf->links[0]);
        for (btree_node *n = leaf; n;) {
            btree_node *next = n->next;
            t->free_fn(t->alloc_ctx, n);
            n = next;
        }
        leaf = down;
    }
    bool ok = true;
    while (leaf) {
        for (size_t i = 0; ok && i < leaf->nkeys; i++)
            ok = take(ctx, key_at(t, leaf, i), leaf->links[i]);
        btree_node *next = leaf->next;
        t->free_fn(t->alloc_ctx, leaf);
        leaf = next;
    }
    t->free_fn(t->alloc_ctx, t);
    return ok ? 1 : 0;
}
