// Ordered map of fixed-size keys to fixed-size values in a B+ tree of 16-slot nodes; the leaves
// hold every entry and are chained in key order.
#pragma once

#include <cstddef>
#include <cstdint>

#include "lib/alloc.hpp"

using btree_cmp_fn = int (*)(const void *a, const void *b); // nonzero when true

struct btree_node;

struct btree {
    size_t key_size;
    size_t value_size; // 0: a set of keys
    size_t count;
    btree_node *root; // never null; an empty map has an empty leaf as its root
    btree_cmp_fn less;
    btree_cmp_fn equal;
    void *alloc_ctx;
    qx_alloc_fn alloc_fn;
    qx_free_fn free_fn;
};

constexpr size_t btree_order = 16;

struct btree_node {
    btree *tree;
    btree_node *parent;
    btree_node *prev, *next; // neighbours on the same level, in key order
    uint64_t nkeys;          // entries (leaf) or children (internal node)
    void *leaf;              // value storage of a leaf; null for an internal node
    void *links[btree_order]; // leaf: address of value slot i; internal: child i
    // btree_order keys of key_size bytes follow; in a leaf, then btree_order values
};

struct btree_it {
    void *key;
    void *value;
    int valid;
    btree *tree;
    btree_node *leaf;
    int32_t pos;
};

btree *btree_new_ex(size_t key_size, size_t value_size, btree_cmp_fn less, btree_cmp_fn equal, void *ctx,
                    qx_alloc_fn alloc_fn, qx_free_fn free_fn);
btree *btree_new(size_t key_size, size_t value_size, btree_cmp_fn less, btree_cmp_fn equal);
int btree_insert(btree *t, const void *key, const void *value, int replace);
void *btree_find(btree *t, const void *key);
btree_it btree_begin(btree *t);
int btree_next(btree_it *it);
void btree_clear(btree *t);
void btree_release(btree *t);
// Hands every entry to `take` in key order and releases the map as it goes: each leaf is
// freed once its entries are taken, so a copy and the map never both hold everything. A
// `take` that returns false stops the walk; the map is released in every case. 1 when every
// entry was taken, 0 otherwise.
int btree_drain(btree *t, bool (*take)(void *ctx, const void *key, const void *value), void *ctx);

// Typed lookup for callers that know the value type.
template <class V> V *btree_find_as(btree *t, const void *key)
{
    return static_cast<V *>(btree_find(t, key));
}
