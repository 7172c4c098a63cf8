// Column printer: rows.
#include "colprint/colprint.hpp"

#include <cstdlib>

// Appends rows to the handle's list in begin/end pairs. Beginning needs an ended header and no
// open row; ending closes the row and only then counts it. Row memory comes from colp_alloc__, so
// rows are freed by whole blocks.
int32_t colp_beginrow(colp *c)
{
    if (!c)
        return COLP_EINVAL;
    if (!c->header_ended)
        return COLP_ENOHEADER;
    if (c->open_row)
        return COLP_EROWOPEN;
    colp_row *row = static_cast<colp_row *>(colp_alloc__(c, sizeof(colp_row)));
    if (!row)
        return COLP_ENOMEM;
    row->next = nullptr;
    row->cells = nullptr;
    if (c->rows_tail)
        c->rows_tail->next = row;
    else
        c->rows = row;
    c->rows_tail = row;
    c->open_row = row;
    c->next_column = c->columns;
    c->cell_tail = &row->cells;
    // Makes the next colp_print measure the columns again.
    c->dirty = 1;
    return COLP_SUCCESS;
}

int32_t colp_endrow(colp *c)
{
    if (!c)
        return COLP_EINVAL;
    if (!c->open_row)
        return COLP_ENOROW;
    c->open_row = nullptr;
    c->row_count++;
    return COLP_SUCCESS;
}

int32_t colp_removerows(colp *c)
{
    if (!c)
        return COLP_EINVAL;
    for (colp_block *b = c->blocks; b;) {
        // The link lies inside the block, so read it before the free.
        colp_block *next = b->next;
        c->free_fn(c->alloc_ctx, b);
        b = next;
    }
    // The rows lived in those blocks, so pointers to them must go too.
    c->blocks = nullptr;
    c->block_free = nullptr;
    c->block_left = 0;
    c->rows = nullptr;
    c->rows_tail = nullptr;
    c->open_row = nullptr;
    c->next_column = nullptr;
    c->cell_tail = nullptr;
    c->row_count = 0;
    return COLP_SUCCESS;
}

uint64_t colp_getrowcount(const colp *c)
{
    return c ? c->row_count : 0;
}
