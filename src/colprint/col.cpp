// Column printer: building the header, one column after another.
#include "colprint/colprint.hpp"

#include <cstddef>
#include <cstdlib>
#include <cstring>

namespace {

// The checks every colp_setcolumn_* makes first.
int32_t check_open_column(colp *c)
{
    // The null test must come first because the later ones read through c. Once the header has
    // ended, that code is reported rather than the missing column.
    if (!c)
        return COLP_EINVAL;
    if (c->header_ended)
        return COLP_EHEADERENDED;
    if (!c->open_column)
        return COLP_ENOCOLUMN;
    return COLP_SUCCESS;
}

// Stores a value into a field of the open column; `invalid` is the code for a bad value, or 0.
int32_t store(colp *c, uint32_t colp_column::*field, uint32_t value, int32_t invalid)
{
    int32_t err = check_open_column(c);
    if (err)
        return err;
    // The column state is tested before the value, so a bad value with no open column reports the
    // state error. Either way the field keeps its old value.
    if (invalid)
        return invalid;
    c->open_column->*field = value;
    return COLP_SUCCESS;
}

int32_t check_just(uint32_t just)
{
    return just >= COLP_LEFT && just <= COLP_CHAR_LAST ? COLP_SUCCESS : COLP_EJUST;
}

} // namespace

// The default title callback: the data pointer is itself the title text, and the second argument
// is ignored.
const char *title_ident(const void *data, uint32_t)
{
    return static_cast<const char *>(data);
}

int32_t colp_begincolumn_columnid(colp *c, uint32_t type, int32_t *id)
{
    // A null id is refused before the column is created, so a failed call cannot leave one open.
    if (!c || !id)
        return COLP_EINVAL;
    int32_t err = colp_begincolumn(c, type);
    if (err == COLP_SUCCESS)
        *id = c->open_column->id;
    return err;
}

int32_t colp_begincolumn(colp *c, uint32_t type)
{
    if (!c)
        return COLP_EINVAL;
    if (c->header_ended)
        return COLP_EHEADERENDED;
    if (c->open_column)
        return COLP_ECOLUMNOPEN;
    if (type < COLP_STRING || type > COLP_HEX)
        return COLP_ECOLTYPE;
    // Nothing in c has changed up to here, so a failed allocation leaves the column list, the next
    // id and the open column as they were.
    colp_column *col = static_cast<colp_column *>(c->alloc_fn(c->alloc_ctx, sizeof(colp_column)));
    if (!col)
        return COLP_ENOMEM;
    memset(col, 0, sizeof *col);
    col->type = type;
    col->title_fn = title_ident;
    col->title_data = "";
    // The memcpy below fills the fields from title_just to sort_mode as one block. Inserting a
    // field between them would shift the defaults, and this assertion stops the build instead.
    static_assert(offsetof(colp_column, sort_mode) - offsetof(colp_column, title_just) ==
                  3 * sizeof(uint32_t));
    memcpy(&col->title_just, c->column_defaults, sizeof c->column_defaults);
    col->suffix = "";
    // The id is taken only after the allocation succeeded, so a failed call uses up no number.
    col->id = c->next_id++;
    col->justchar = c->default_justchar;
    if (c->columns_tail)
        c->columns_tail->next = col;
    else
        c->columns = col;
    c->columns_tail = col;
    // The column is already linked into the list while it is being set up; the setters reach it
    // through this pointer.
    c->open_column = col;
    return COLP_SUCCESS;
}

int32_t colp_setcolumn_title(colp *c, const char *title)
{
    return colp_setcolumn_titlefunc(c, title_ident, title);
}

int32_t colp_setcolumn_titlefunc(colp *c, colp_title_fn fn, const void *data)
{
    int32_t err = check_open_column(c);
    if (err)
        return err;
    if (!fn)
        return COLP_EINVAL;
    c->open_column->title_fn = fn;
    // Only the pointer is stored, so the caller must keep the data alive for as long as the title
    // may be read.
    c->open_column->title_data = data;
    return COLP_SUCCESS;
}

int32_t colp_setcolumn_titlejust(colp *c, uint32_t just)
{
    return store(c, &colp_column::title_just, just, check_just(just));
}

int32_t colp_setcolumn_celljust(colp *c, uint32_t just)
{
    return store(c, &colp_column::cell_just, just, check_just(just));
}

int32_t colp_setcolumn_minwidth(colp *c, int32_t width)
{
    int32_t err = check_open_column(c);
    if (err)
        return err;
    // Negative widths become 0 instead of turning into huge unsigned values: -5 stores 0, 12
    // stores 12.
    c->open_column->minwidth = width < 0 ? 0 : uint64_t(width);
    return COLP_SUCCESS;
}

int32_t colp_setcolumn_summarize(colp *c, uint32_t flag)
{
    int32_t err = check_open_column(c);
    if (err)
        return err;
    // A string column stores 0 whatever the flag, and the call still succeeds.
    c->open_column->summarize = c->open_column->type == COLP_STRING ? 0 : flag;
    return COLP_SUCCESS;
}

int32_t colp_setcolumn_hexcase(colp *c, uint32_t hexcase)
{
    bool valid = hexcase == COLP_LOWER || hexcase == COLP_UPPER;
    return store(c, &colp_column::hex_case, hexcase, valid ? COLP_SUCCESS : COLP_ECASE);
}

int32_t colp_setcolumn_leadingzero(colp *c, uint32_t flag)
{
    int32_t err = check_open_column(c);
    if (err)
        return err;
    // For types other than COLP_HEX the flag is dropped and 0 is stored, without an error.
    c->open_column->leading_zero = c->open_column->type == COLP_HEX ? flag : 0;
    return COLP_SUCCESS;
}

int32_t colp_setcolumn_suffix(colp *c, const char *suffix)
{
    int32_t err = check_open_column(c);
    if (err)
        return err;
    // The text is borrowed, not copied, and its length is measured once here, so it must stay
    // alive and unchanged. Null becomes an empty suffix.
    c->open_column->suffix = suffix ? suffix : "";
    c->open_column->suffix_len = suffix ? strlen(suffix) : 0;
    return COLP_SUCCESS;
}

int32_t colp_setcolumn_sortmode(colp *c, uint32_t mode)
{
    // Passing COLP_SUCCESS as the invalid code means any mode is stored unchecked.
    return store(c, &colp_column::sort_mode, mode, COLP_SUCCESS);
}

int32_t colp_setcolumn_justchar(colp *c, char ch)
{
    int32_t err = check_open_column(c);
    if (err)
        return err;
    c->open_column->justchar = ch;
    return COLP_SUCCESS;
}

int32_t colp_endcolumn(colp *c)
{
    int32_t err = check_open_column(c);
    if (err)
        return err;
    // Closing only clears the pointer; the column stays in the list, and a new one may now begin.
    c->open_column = nullptr;
    return COLP_SUCCESS;
}

int32_t colp_endheader(colp *c)
{
    if (!c)
        return COLP_EINVAL;
    if (c->header_ended)
        return COLP_EHEADERENDED;
    if (c->open_column)
        return COLP_ECOLUMNOPEN;
    // From here on, beginning a column and every setter return COLP_EHEADERENDED. A header without
    // columns is accepted too.
    c->header_ended = 1;
    c->dirty = 1;
    return COLP_SUCCESS;
}

int32_t colp_getcolumnid(colp *c, uint64_t position, int32_t *id)
{
    if (!c || !id)
        return COLP_EINVAL;
    if (!c->header_ended)
        return COLP_ENOHEADER;
    colp_column *col = c->columns;
    // Positions count from 0 in creation order. With three columns, position 3 runs off the list,
    // leaves col null and gives COLP_ENOSUCHID with *id untouched.
    for (; col && position; position--)
        col = col->next;
    if (!col)
        return COLP_ENOSUCHID;
    *id = col->id;
    return COLP_SUCCESS;
}
