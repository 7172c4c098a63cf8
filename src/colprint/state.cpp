// Column printer: creating, emptying and deleting the handle.
#include "colprint/colprint.hpp"

#include <cstdlib>

colp *colp_new()
{
    colp *c = static_cast<colp *>(calloc(1, sizeof(colp)));
    if (!c)
        return nullptr;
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

int32_t colp_clean(colp *c)
{
    if (!c)
        return COLP_EINVAL;
    colp_removerows(c);
    for (colp_column *col = c->columns; col;) {
        colp_column *next = col->next;
        free(col);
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
    free(c->buf);
    free(c);
}
