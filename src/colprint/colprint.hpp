// Column printer: a table of typed columns and cells, printed aligned in one of four styles.
#pragma once

#include "lib/alloc.hpp"

#include <cstdint>
#include <cstdio>

// Column types.
enum : uint32_t { COLP_STRING = 1, COLP_INT = 2, COLP_UINT = 3, COLP_HEX = 4 };
// Justifications of titles and cells.
enum : uint32_t { COLP_LEFT = 1, COLP_RIGHT = 2, COLP_CENTER = 3, COLP_CHAR_FIRST = 4, COLP_CHAR_LAST = 5 };
// Styles.
enum : uint32_t { COLP_SIMPLE = 0, COLP_RAW = 1, COLP_FANCY = 2, COLP_FANCYW = 3 };
// Letter case of hexadecimal digits.
enum : uint32_t { COLP_LOWER = 1, COLP_UPPER = 2 };
// Sort mode bits of a column.
enum : uint32_t { COLP_SORT_BY_LENGTH = 2 };
// Sections of colp_print.
enum : uint32_t {
    COLP_PRINT_TITLE = 1,
    COLP_PRINT_TITLE_LINE = 2,
    COLP_PRINT_ROWS = 4,
    COLP_PRINT_SUM_LINE = 8,
    COLP_PRINT_SUM = 16,
};

// Error codes; colp_strerror gives their messages.
enum : int32_t {
    COLP_SUCCESS = 0,
    COLP_EINVAL = 1,
    COLP_ENOMEM = 2,
    COLP_EPARSE = 3,
    COLP_ESTYLE = 4,
    COLP_ECOLTYPE = 5,
    COLP_ECASE = 6,
    COLP_EJUST = 7,
    COLP_EMISMATCH = 8,
    COLP_ENOHEADER = 9,
    COLP_EHEADERENDED = 10,
    COLP_ENOCOLUMN = 11,
    COLP_ECOLUMNOPEN = 12,
    COLP_ENOMORECOLUMNS = 13,
    COLP_ENOROW = 14,
    COLP_EROWOPEN = 15,
    COLP_ENOSUCHID = 16,
    COLP_ECOMPARE = 17,
    COLP_ESORTORDER = 18,
};

// Produces a column's title from its data; width is the column width at the time of the call.
typedef const char *(*colp_title_fn)(const void *data, uint32_t width);

struct colp_column {
    colp_column *next;
    uint32_t type;
    uint64_t minwidth;
    uint64_t left_width;  // up to and including the justification character
    uint64_t right_width; // after the justification character
    colp_title_fn title_fn;
    const void *title_data;
    // These four are filled as one block from colp::column_defaults.
    uint32_t title_just;
    uint32_t cell_just;
    uint32_t hex_case;
    uint32_t sort_mode;
    const char *suffix;
    uint64_t suffix_len;
    uint32_t leading_zero;
    uint32_t summarize;
    uint64_t sum; // wraps; read as signed for COLP_INT
    int32_t id;
    char justchar;
};

struct colp_cell {
    colp_cell *next;
    union {
        int64_t i;
        uint64_t u;
        const char *s; // text cells: the copy stored right behind the record
    } value;
    uint64_t length; // text cells: strlen of the text
};

struct colp_row {
    colp_row *next;
    colp_cell *cells;
};

// A block that rows and cells are carved from; all of them go when the rows are removed.
struct colp_block {
    colp_block *next;
    size_t size; // bytes behind the header
};

struct colp {
    uint8_t header_ended;
    uint8_t dirty;
    uint8_t fancy;
    uint32_t style;
    colp_column *columns, *columns_tail;
    colp_column *open_column;
    colp_row *rows, *rows_tail;
    colp_row *open_row;
    colp_column *next_column;
    colp_cell **cell_tail;
    int32_t next_id;
    uint64_t row_count;
    char *buf;
    const char *separator;
    const char *cross;
    char sumreplace_raw[2];
    char sumreplace_simple[2];
    char sumreplace_fancy[2];
    char default_justchar;
    uint32_t column_defaults[4];
    // Storage of rows and cells: a chain of blocks, the newest first, and its free part.
    colp_block *blocks;
    char *block_free;
    size_t block_left;
    // Where the handle, its columns, blocks and print buffer come from.
    void *alloc_ctx;
    qx_alloc_fn alloc_fn;
    qx_free_fn free_fn;
};

// Handle life.
colp *colp_new();
// The same with an allocator for every block the handle takes (tests count and fail them).
colp *colp_new_ex(void *ctx, qx_alloc_fn alloc_fn, qx_free_fn free_fn);
void colp_delete(colp *c);
int32_t colp_clean(colp *c);

// Styles and summary fillers.
int32_t colp_setstyle(colp *c, uint32_t style);
int32_t colp_setstylestr(colp *c, const char *name);
const char *const *colp_getstylelist();
int colp_isfancy(const colp *c);
int32_t colp_setsumreplace(colp *c, uint32_t style, char ch);

// Header building.
int32_t colp_begincolumn(colp *c, uint32_t type);
int32_t colp_begincolumn_columnid(colp *c, uint32_t type, int32_t *id);
int32_t colp_setcolumn_title(colp *c, const char *title);
int32_t colp_setcolumn_titlefunc(colp *c, colp_title_fn fn, const void *data);
int32_t colp_setcolumn_titlejust(colp *c, uint32_t just);
int32_t colp_setcolumn_celljust(colp *c, uint32_t just);
int32_t colp_setcolumn_minwidth(colp *c, int32_t width);
int32_t colp_setcolumn_summarize(colp *c, uint32_t flag);
int32_t colp_setcolumn_hexcase(colp *c, uint32_t hexcase);
int32_t colp_setcolumn_leadingzero(colp *c, uint32_t flag);
int32_t colp_setcolumn_suffix(colp *c, const char *suffix);
int32_t colp_setcolumn_sortmode(colp *c, uint32_t mode);
int32_t colp_setcolumn_justchar(colp *c, char ch);
int32_t colp_endcolumn(colp *c);
int32_t colp_endheader(colp *c);
int32_t colp_getcolumnid(colp *c, uint64_t position, int32_t *id);
const char *title_ident(const void *data, uint32_t width);

// Rows and cells.
int32_t colp_beginrow(colp *c);
int32_t colp_endrow(colp *c);
int32_t colp_removerows(colp *c);
uint64_t colp_getrowcount(const colp *c);
int32_t colp_addcell_string(colp *c, const char *text);
int32_t colp_addcell_int(colp *c, int64_t value);
int32_t colp_addcell_uint(colp *c, uint64_t value);
int32_t colp_addcell_hex(colp *c, uint64_t value);

// Cell comparisons (-1, 0, 1) and the search used for COLP_CHAR_LAST.
int cell_cmp_int(const colp_cell *a, const colp_cell *b);
int cell_cmp_uint(const colp_cell *a, const colp_cell *b);
int cell_cmp_str(const colp_cell *a, const colp_cell *b);
int cell_cmp_str_len(const colp_cell *a, const colp_cell *b);
const char *colp_memrchr__(const char *text, int ch, uint64_t length);
// Room for a row or a cell, carved from the handle's blocks; null when memory runs out.
void *colp_alloc__(colp *c, size_t bytes);

// Messages.
const char *colp_strerror(int32_t code);

// Output.
int32_t colp_print(colp *c, uint32_t sections, FILE *out);
int32_t colp_print_all(colp *c, FILE *out);
int32_t colp_print_except(colp *c, uint32_t leave_out, FILE *out);
