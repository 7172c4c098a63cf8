// Column printer: measuring the columns and writing the table.
#include "colprint/colprint.hpp"

#include <cstdlib>
#include <cstring>

namespace {

constexpr char u_colp_spaces[] = "                                ";
constexpr char u_colp_dashes[] = "--------------------------------";
static_assert(sizeof u_colp_spaces == 33 && sizeof u_colp_dashes == 33);

// n characters from a 32-character run, in whole pieces and one tail.
void _colp_run(FILE *out, const char *run, uint64_t n)
{
    if (n == 0)
        return;
    for (uint64_t k = (n - 1) / 32; k; k--)
        fputs(run, out);
    fputs(run + 32 - ((n - 1) % 32 + 1), out);
}

void _colp_spaces(FILE *out, uint64_t n)
{
    _colp_run(out, u_colp_spaces, n);
}

uint64_t _colp_width(const colp_column *col)
{
    return col->left_width + col->right_width;
}

bool _colp_char_just(uint32_t just)
{
    return just == COLP_CHAR_FIRST || just == COLP_CHAR_LAST;
}

const char *_colp_find(uint32_t just, const char *s, char ch, uint64_t len)
{
    if (just == COLP_CHAR_FIRST)
        return static_cast<const char *>(memchr(s, ch, len));
    return colp_memrchr__(s, ch, len);
}

// Printed length of a number of the column, without its suffix; negative on failure.
int _colp_number_len(const colp_column *col, uint64_t v)
{
    switch (col->type) {
    case COLP_INT:
        return snprintf(nullptr, 0, "%lli", static_cast<long long>(int64_t(v)));
    case COLP_UINT:
        return snprintf(nullptr, 0, "%llu", static_cast<unsigned long long>(v));
    default:
        return snprintf(nullptr, 0, "0x%llx", static_cast<unsigned long long>(v));
    }
}

void _colp_widen(colp_column *col, uint64_t left, uint64_t right)
{
    if (left > col->left_width)
        col->left_width = left;
    if (right > col->right_width)
        col->right_width = right;
}

// Widens the column for a text justified with `just` (split on the column's character).
void _colp_widen_text(colp_column *col, const char *s, uint64_t len, uint32_t just)
{
    if (!_colp_char_just(just)) {
        _colp_widen(col, len, 0);
        return;
    }
    const char *p = _colp_find(just, s, col->justchar, len);
    if (p) {
        uint64_t i = uint64_t(p - s);
        _colp_widen(col, i + 1, len - i - 1);
    } else {
        _colp_widen(col, len + 1, 0);
    }
}

void _colp_widen_number(colp_column *col, uint64_t v)
{
    int n = _colp_number_len(col, v);
    if (n >= 0)
        _colp_widen(col, uint64_t(n) + col->suffix_len, 0);
}

// Column widths and sums from every cell; sizes the format buffer.
int32_t _colp_measure(colp *c)
{
    for (colp_column *col = c->columns; col; col = col->next)
        col->sum = col->left_width = col->right_width = 0;
    for (colp_row *row = c->rows; row; row = row->next) {
        colp_column *col = c->columns;
        for (colp_cell *cell = row->cells; col && cell; col = col->next, cell = cell->next) {
            if (col->summarize)
                col->sum += cell->value.u;
            if (col->type == COLP_STRING)
                _colp_widen_text(col, cell->value.s, cell->length, col->cell_just);
            else
                _colp_widen_number(col, cell->value.u);
        }
    }
    uint64_t widest = 0;
    for (colp_column *col = c->columns; col; col = col->next) {
        if (col->type == COLP_STRING)
            _colp_widen_text(col, "", 0, col->cell_just);
        else if (col->summarize)
            _colp_widen_number(col, col->sum);
        if (_colp_char_just(col->title_just)) {
            const char *t = col->title_fn(col->title_data, uint32_t(_colp_width(col)));
            if (!t)
                t = "";
            _colp_widen_text(col, t, strlen(t), col->title_just);
        }
        if (_colp_width(col) < col->minwidth)
            col->left_width = col->minwidth - col->right_width;
        if (_colp_width(col) > widest)
            widest = _colp_width(col);
    }
    char *buf = static_cast<char *>(realloc(c->buf, widest + 5));
    if (!buf)
        return COLP_ENOMEM;
    c->buf = buf;
    c->dirty = 0;
    return COLP_SUCCESS;
}

void print_justified(FILE *out, uint32_t just, const char *s, uint64_t len, uint64_t left, uint64_t right,
                     char ch, bool fill)
{
    uint64_t w = left + right;
    switch (just) {
    case COLP_LEFT:
        fputs(s, out);
        if (fill && w > len)
            _colp_spaces(out, w - len);
        return;
    case COLP_RIGHT:
        if (w > len)
            _colp_spaces(out, w - len);
        fputs(s, out);
        return;
    case COLP_CENTER: {
        if (w <= len) {
            fputs(s, out);
            return;
        }
        uint64_t n = w - len;
        _colp_spaces(out, n / 2);
        fputs(s, out);
        if (fill)
            _colp_spaces(out, n - n / 2);
        return;
    }
    case COLP_CHAR_FIRST:
    case COLP_CHAR_LAST: {
        const char *p = _colp_find(just, s, ch, len);
        if (p) {
            uint64_t a = uint64_t(p - s) + 1;
            if (a < left)
                _colp_spaces(out, left - a);
            fputs(s, out);
            uint64_t b = len - a;
            if (fill && b < right)
                _colp_spaces(out, right - b);
        } else {
            if (left > 0 && len < left - 1)
                _colp_spaces(out, left - 1 - len);
            fputs(s, out);
            if (fill)
                _colp_spaces(out, right + 1);
        }
        return;
    }
    default:
        abort(); // the building operations never store another value
    }
}

// Formats a number cell (or the column's sum when cell is null) into buf; its length, or -1.
int _colp_format(colp *c, const colp_column *col, const colp_cell *cell)
{
    uint64_t v = cell ? cell->value.u : col->sum;
    int32_t w = int32_t(_colp_width(col));
    int32_t slen = int32_t(col->suffix_len);
    // The width pass sized buf to the widest column + 5, and every number fits its column.
    size_t cap = size_t(_colp_width(col)) + 5;
    bool raw = c->style == COLP_RAW;
    int n;
    if (col->type == COLP_HEX) {
        bool upper = col->hex_case == COLP_UPPER;
        auto x = static_cast<unsigned long long>(v);
        if (col->leading_zero && !raw)
            n = snprintf(c->buf, cap, upper ? "0x%0*llX%s" : "0x%0*llx%s", w - slen - 2, x, col->suffix);
        else
            n = snprintf(c->buf, cap, upper ? "0x%llX%s" : "0x%llx%s", x, col->suffix);
    } else {
        int32_t field = 0;
        if (!raw && col->cell_just == COLP_RIGHT)
            field = w - slen;
        else if (!raw && col->cell_just == COLP_LEFT)
            field = slen - w;
        if (col->type == COLP_INT)
            n = snprintf(c->buf, cap, "%*lli%s", field, static_cast<long long>(int64_t(v)), col->suffix);
        else
            n = snprintf(c->buf, cap, "%*llu%s", field, static_cast<unsigned long long>(v), col->suffix);
    }
    if (n >= 0 && size_t(n) >= cap)
        n = int(cap - 1);
    return n;
}

// Writes one cell, or the column's sum when cell is null.
void render(colp *c, FILE *out, const colp_column *col, const colp_cell *cell, bool fill)
{
    const char *s;
    uint64_t len;
    if (col->type == COLP_STRING) {
        s = cell ? cell->value.s : "";
        len = cell ? cell->length : 0;
    } else {
        int n = _colp_format(c, col, cell);
        if (n < 0)
            return;
        s = c->buf;
        len = uint64_t(n);
    }
    if (c->style == COLP_RAW || len >= _colp_width(col))
        fputs(s, out);
    else
        print_justified(out, col->cell_just, s, len, col->left_width, col->right_width, col->justchar, fill);
}

void _colp_print_titles(colp *c, FILE *out, const char *sep)
{
    for (colp_column *col = c->columns; col; col = col->next) {
        if (col != c->columns)
            fputs(sep, out);
        if (c->style == COLP_RAW) {
            const char *t = col->title_fn(col->title_data, uint32_t(col->minwidth));
            fputs(t ? t : "", out);
            continue;
        }
        const char *t = col->title_fn(col->title_data, uint32_t(_colp_width(col)));
        if (t && *t)
            print_justified(out, col->title_just, t, strlen(t), col->left_width, col->right_width, col->justchar,
                            col->next != nullptr);
        else
            _colp_spaces(out, _colp_width(col));
    }
    fputs("\n", out);
}

void _colp_print_line(colp *c, FILE *out)
{
    if (!c->fancy)
        return;
    for (colp_column *col = c->columns; col; col = col->next) {
        if (col != c->columns)
            fputs(c->cross, out);
        _colp_run(out, u_colp_dashes, _colp_width(col));
    }
    fputs("\n", out);
}

void _colp_print_rows(colp *c, FILE *out, const char *sep)
{
    for (colp_row *row = c->rows; row; row = row->next) {
        colp_cell *cell = row->cells;
        for (colp_column *col = c->columns; col; col = col->next) {
            if (cell) {
                if (col != c->columns)
                    fputs(sep, out);
                render(c, out, col, cell, col->next && (c->fancy || cell->next));
                cell = cell->next;
            } else if (c->fancy) {
                // Missing cells keep the separators of a fancy table in place.
                fputs(sep, out);
                if (col->next)
                    _colp_spaces(out, _colp_width(col));
            } else {
                break;
            }
        }
        fputs("\n", out);
    }
}

void _colp_print_sum(colp *c, FILE *out, const char *sep)
{
    const char *filler = c->style == COLP_SIMPLE ? c->sumreplace_simple : c->sumreplace_fancy;
    for (colp_column *col = c->columns; col; col = col->next) {
        if (col != c->columns)
            fputs(sep, out);
        bool fill = col->next != nullptr;
        if (col->summarize)
            render(c, out, col, nullptr, fill);
        else if (c->style == COLP_RAW)
            fputs(c->sumreplace_raw, out);
        else
            print_justified(out, col->cell_just, filler, 1, col->left_width, col->right_width, col->justchar, fill);
    }
    fputs("\n", out);
}

} // namespace

int32_t colp_print(colp *c, uint32_t sections, FILE *out)
{
    if (!c || !out)
        return COLP_EINVAL;
    if (!c->header_ended)
        return COLP_ENOHEADER;
    if (c->open_row)
        return COLP_EROWOPEN;
    if (c->dirty) {
        int32_t err = _colp_measure(c);
        if (err)
            return err;
    }
    const char *sep = c->fancy ? c->separator : " ";
    if (sections & COLP_PRINT_TITLE)
        _colp_print_titles(c, out, sep);
    if (sections & COLP_PRINT_TITLE_LINE)
        _colp_print_line(c, out);
    if (sections & COLP_PRINT_ROWS)
        _colp_print_rows(c, out, sep);
    if (sections & COLP_PRINT_SUM_LINE)
        _colp_print_line(c, out);
    if (sections & COLP_PRINT_SUM)
        _colp_print_sum(c, out, sep);
    fflush(out);
    return COLP_SUCCESS;
}

int32_t colp_print_all(colp *c, FILE *out)
{
    return colp_print(c, 31, out);
}

int32_t colp_print_except(colp *c, uint32_t leave_out, FILE *out)
{
    return colp_print(c, 31 - leave_out, out);
}
