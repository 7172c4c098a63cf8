// Column printer: rows.
#include "colprint/colprint.hpp"

#include <cstdlib>

int32_t colp_beginrow(colp *c)
{
    if (!c)
        return COLP_EINVAL;
    if (!c->header_ended)
        return COLP_ENOHEADER;
    if (c->open_row)
        return COLP_EROWOPEN;
    colp_row *row = static_cast<colp_row *>(calloc(1, sizeof(colp_row)));
    if (!row)
        return COLP_ENOMEM;
    if (c->rows_tail)
        c->rows_tail->next = row;
    else
        c->rows = row;
    c->rows_tail = row;
    c->open_row = row;
    c->next_column = c->columns;
    c->cell_tail = &row->cells;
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
    for (colp_row *row = c->rows; row;) {
        for (colp_cell *cell = row->cells; cell;) {
            colp_cell *next = cell->next;
            free(cell);
            cell = next;
        }
        colp_row *next = row->next;
        free(row);
        row = next;
    }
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
