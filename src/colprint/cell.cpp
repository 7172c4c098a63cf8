// Column printer: cells, their comparisons and the backward character search.
#include "colprint/colprint.hpp"

#include <cstring>

namespace {

// The checks shared by every colp_addcell_*. A row ended before all its columns were
// filled leaves next_column set; the cell is refused rather than appended to that row.
int32_t cell_slot(colp *c, uint32_t type)
{
    // The order of the tests picks the code: with next_column null the answer is
    // COLP_ENOMORECOLUMNS, even if no row is open.
    if (!c->next_column)
        return COLP_ENOMORECOLUMNS;
    if (!c->open_row)
        return COLP_ENOROW;
    if (c->next_column->type != type)
        return COLP_EMISMATCH;
    return COLP_SUCCESS;
}

// cell_tail holds the address of the link to fill, so appending needs no walk through the row.
// Advancing next_column makes the next cell answer to the next column's type.
void link_cell(colp *c, colp_cell *cell)
{
    *c->cell_tail = cell;
    c->cell_tail = &cell->next;
    c->next_column = c->next_column->next;
}

int32_t addcell_number(colp *c, uint32_t type, uint64_t value)
{
    if (!c)
        return COLP_EINVAL;
    int32_t err = cell_slot(c, type);
    if (err)
        return err;
    colp_cell *cell = static_cast<colp_cell *>(colp_alloc__(c, sizeof(colp_cell)));
    if (!cell)
        return COLP_ENOMEM;
    // The cell is linked only once it is complete; a failed allocation leaves the row and
    // next_column as they were.
    cell->next = nullptr;
    cell->value.u = value;
    cell->length = 0;
    link_cell(c, cell);
    return COLP_SUCCESS;
}

int sign(int v)
{
    return (v > 0) - (v < 0);
}

} // namespace

int32_t colp_addcell_string(colp *c, const char *text)
{
    if (!c || !text)
        return COLP_EINVAL;
    int32_t err = cell_slot(c, COLP_STRING);
    if (err)
        return err;
    size_t len = strlen(text);
    // Record and text share one allocation, so the caller's string is not needed afterwards. "abc"
    // takes sizeof(colp_cell) + 4 bytes.
    colp_cell *cell = static_cast<colp_cell *>(colp_alloc__(c, sizeof(colp_cell) + len + 1));
    if (!cell)
        return COLP_ENOMEM;
    char *copy = reinterpret_cast<char *>(cell + 1);
    memcpy(copy, text, len + 1);
    cell->next = nullptr;
    cell->value.s = copy;
    cell->length = len;
    link_cell(c, cell);
    return COLP_SUCCESS;
}

int32_t colp_addcell_int(colp *c, int64_t value)
{
    // The cast keeps the bits: -1 is stored as all ones and reads back as -1 through value.i.
    return addcell_number(c, COLP_INT, uint64_t(value));
}

int32_t colp_addcell_uint(colp *c, uint64_t value)
{
    return addcell_number(c, COLP_UINT, value);
}

int32_t colp_addcell_hex(colp *c, uint64_t value)
{
    return addcell_number(c, COLP_HEX, value);
}

int cell_cmp_int(const colp_cell *a, const colp_cell *b)
{
    return (a->value.i > b->value.i) - (a->value.i < b->value.i);
}

int cell_cmp_uint(const colp_cell *a, const colp_cell *b)
{
    return (a->value.u > b->value.u) - (a->value.u < b->value.u);
}

int cell_cmp_str(const colp_cell *a, const colp_cell *b)
{
    // strcmp promises only a sign, so it is reduced to -1, 0 or 1.
    return sign(strcmp(a->value.s, b->value.s));
}

// Shorter texts come first, so "b" precedes "aa"; only equal lengths are compared by content.
int cell_cmp_str_len(const colp_cell *a, const colp_cell *b)
{
    if (a->length != b->length)
        return a->length < b->length ? -1 : 1;
    return cell_cmp_str(a, b);
}

const char *colp_memrchr__(const char *text, int ch, uint64_t length)
{
    // The index is already one lower in the body, so the search runs from length - 1 down to 0 and
    // reads nothing for length 0.
    while (length--)
        if (text[length] == char(ch))
            return text + length;
    return nullptr;
}
