// Column printer: creating, emptying and deleting the handle.
#include "colprint/colprint.hpp"

#include <cstddef>
#include <cstdlib>
#include <cstring>

// Creates, empties and deletes the handle, and hands out the block memory that rows live in. The
// allocator pair given at creation is stored in the handle and serves everything later, including
// freeing the handle itself. Emptying drops rows and columns but keeps the style and defaults.
colp *colp_new()
{
    return colp_new_ex(nullptr, wrap_malloc, wrap_free);
}

colp *colp_new_ex(void *ctx, qx_alloc_fn alloc_fn, qx_free_fn free_fn)
{
    colp *c = static_cast<colp *>(alloc_fn(ctx, sizeof(colp)));
    if (!c)
        return nullptr;
    memset(c, 0, sizeof *c);
    c->alloc_ctx = ctx;
    c->alloc_fn = alloc_fn;
    c->free_fn = free_fn;
    c->next_id = 1;
    c->style = COLP_SIMPLE;
    c->sumreplace_raw[0] = '-';
    c->sumreplace_simple[0] = ' ';
    c->sumreplace_fancy[0] = ' ';
    c->default_justchar = '.';
    c->column_defaults[0] = COLP_LEFT; // title_just
    c->column_defaults[1] = COLP_LEFT; // cell_just
    c->column_defaults[2] = COLP_LOWER;
    c->column_defaults[3] = 0; // sort_mode
    return c;
}

void *colp_alloc__(colp *c, size_t bytes)
{
    // One malloc per table block rather than per cell: a listing adds several cells per line.
    constexpr size_t block_bytes = 64 * 1024;
    // Rounds up to keep the next piece aligned: with an alignment of 16, 20 bytes take 32.
    bytes = (bytes + alignof(max_align_t) - 1) & ~(alignof(max_align_t) - 1);
    if (bytes > c->block_left) {
        // A request above 64 KiB gets a block of its own size.
        size_t size = bytes > block_bytes ? bytes : block_bytes;
        colp_block *b = static_cast<colp_block *>(c->alloc_fn(c->alloc_ctx, sizeof(colp_block) + size));
        if (!b)
            return nullptr;
        b->next = c->blocks;
        b->size = size;
        c->blocks = b;
        // Whatever was left in the previous block stays unused until the blocks are freed.
        c->block_free = reinterpret_cast<char *>(b + 1);
        c->block_left = size;
    }
    void *p = c->block_free;
    c->block_free += bytes;
    c->block_left -= bytes;
    return p;
}

int32_t colp_clean(colp *c)
{
    if (!c)
        return COLP_EINVAL;
    colp_removerows(c);
    for (colp_column *col = c->columns; col;) {
        colp_column *next = col->next;
        // Columns are freed one by one, unlike rows.
        c->free_fn(c->alloc_ctx, col);
        col = next;
    }
    c->columns = nullptr;
    c->columns_tail = nullptr;
    c->open_column = nullptr;
    c->header_ended = 0;
    return COLP_SUCCESS;
}

void colp_delete(colp *c)
{
    if (!c)
        return;
    colp_clean(c);
    // Still null if nothing was ever measured, so free_fn must accept null.
    c->free_fn(c->alloc_ctx, c->buf);
    // Goes last, because free_fn and alloc_ctx are read from the handle.
    c->free_fn(c->alloc_ctx, c);
}
