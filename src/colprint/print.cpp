// Column printer: measuring the columns and writing the table.
#include "colprint/colprint.hpp"

#include "lib/io.hpp"

#include <cstdlib>
#include <cstring>

namespace {

constexpr char blank_run[] = "                                ";
constexpr char dash_run[] = "--------------------------------";
static_assert(sizeof blank_run == 33 && sizeof dash_run == 33);

// Output gathered into blocks, so that a table costs a few stdio calls rather than several
// per cell. colp_print empties it before it returns. Once the stream has failed nothing more
// is written: the first failure's error number is what the caller gets to report.
struct out_buffer {
    FILE *f;
    size_t len;
    bool failed;
    char data[8192];
};

// For standard output the first failure's error is kept (see qx_stdout_failed).
bool stream_ok(FILE *f)
{
    return f == stdout ? !qx_stdout_failed() : !ferror(f);
}

void write_out(out_buffer *o, const char *s, size_t n)
{
    if (n && !o->failed) {
        fwrite(s, 1, n, o->f);
        o->failed = !stream_ok(o->f);
    }
}

void flush_out(out_buffer *o)
{
    write_out(o, o->data, o->len);
    o->len = 0;
}

void put_bytes(out_buffer *o, const char *s, size_t n)
{
    if (n > sizeof o->data - o->len) {
        flush_out(o);
        if (n > sizeof o->data) {
            write_out(o, s, n);
            return;
        }
    }
    memcpy(o->data + o->len, s, n);
    o->len += n;
}

void put_text(out_buffer *o, const char *s)
{
    put_bytes(o, s, strlen(s));
}

// n characters from a 32-character run, in whole pieces and one tail.
void put_run(out_buffer *o, const char *run, uint64_t n)
{
    if (n == 0)
        return;
    for (uint64_t k = (n - 1) / 32; k; k--)
        put_bytes(o, run, 32);
    put_bytes(o, run, (n - 1) % 32 + 1);
}

void put_spaces(out_buffer *o, uint64_t n)
{
    put_run(o, blank_run, n);
}

uint64_t column_width(const colp_column *col)
{
    return col->left_width + col->right_width;
}

bool char_just(uint32_t just)
{
    return just == COLP_CHAR_FIRST || just == COLP_CHAR_LAST;
}

const char *find_char(uint32_t just, const char *s, char ch, uint64_t len)
{
    if (just == COLP_CHAR_FIRST)
        return static_cast<const char *>(memchr(s, ch, len));
    return colp_memrchr__(s, ch, len);
}

// Digits of v in base 10 or 16, written backwards from `end`; their count.
size_t format_digits(char *end, uint64_t v, bool hex, bool upper)
{
    const char *set = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    unsigned base = hex ? 16 : 10;
    size_t n = 0;
    do {
        *--end = set[v % base];
        v /= base;
        n++;
    } while (v);
    return n;
}

// Printed length of a number of the column ("%lli", "%llu" or "0x%llx"), without its suffix.
// Counted rather than formatted: measuring builds no text.
int number_len(const colp_column *col, uint64_t v)
{
    bool negative = col->type == COLP_INT && int64_t(v) < 0;
    if (negative)
        v = 0 - v;
    unsigned base = col->type == COLP_HEX ? 16 : 10;
    int n = 1;
    for (; v >= base; v /= base)
        n++;
    return n + (negative ? 1 : 0) + (col->type == COLP_HEX ? 2 : 0);
}

void widen(colp_column *col, uint64_t left, uint64_t right)
{
    if (left > col->left_width)
        col->left_width = left;
    if (right > col->right_width)
        col->right_width = right;
}

// Widens the column for a text justified with `just` (split on the column's character).
void widen_text(colp_column *col, const char *s, uint64_t len, uint32_t just)
{
    if (!char_just(just)) {
        widen(col, len, 0);
        return;
    }
    const char *p = find_char(just, s, col->justchar, len);
    if (p) {
        uint64_t i = uint64_t(p - s);
        widen(col, i + 1, len - i - 1);
    } else {
        widen(col, len + 1, 0);
    }
}

void widen_number(colp_column *col, uint64_t v)
{
    int n = number_len(col, v);
    if (n >= 0)
        widen(col, uint64_t(n) + col->suffix_len, 0);
}

// Column widths and sums from every cell; sizes the format buffer.
int32_t measure_columns(colp *c)
{
    for (colp_column *col = c->columns; col; col = col->next)
        col->sum = col->left_width = col->right_width = 0;
    for (colp_row *row = c->rows; row; row = row->next) {
        colp_column *col = c->columns;
        for (colp_cell *cell = row->cells; col && cell; col = col->next, cell = cell->next) {
            if (col->summarize)
                col->sum += cell->value.u;
            if (col->type == COLP_STRING)
                widen_text(col, cell->value.s, cell->length, col->cell_just);
            else
                widen_number(col, cell->value.u);
        }
    }
    uint64_t widest = 0;
    for (colp_column *col = c->columns; col; col = col->next) {
        if (col->type == COLP_STRING)
            widen_text(col, "", 0, col->cell_just);
        else if (col->summarize)
            widen_number(col, col->sum);
        if (char_just(col->title_just)) {
            const char *t = col->title_fn(col->title_data, uint32_t(column_width(col)));
            if (!t)
                t = "";
            widen_text(col, t, strlen(t), col->title_just);
        }
        if (column_width(col) < col->minwidth)
            col->left_width = col->minwidth - col->right_width;
        if (column_width(col) > widest)
            widest = column_width(col);
    }
    // Scratch for one cell: nothing in the old buffer is kept.
    char *buf = static_cast<char *>(c->alloc_fn(c->alloc_ctx, widest + 5));
    if (!buf)
        return COLP_ENOMEM;
    c->free_fn(c->alloc_ctx, c->buf);
    c->buf = buf;
    c->dirty = 0;
    return COLP_SUCCESS;
}

void print_justified(out_buffer *out, uint32_t just, const char *s, uint64_t len, uint64_t left, uint64_t right,
                     char ch, bool fill)
{
    uint64_t w = left + right;
    switch (just) {
    case COLP_LEFT:
        put_bytes(out, s, len);
        if (fill && w > len)
            put_spaces(out, w - len);
        return;
    case COLP_RIGHT:
        if (w > len)
            put_spaces(out, w - len);
        put_bytes(out, s, len);
        return;
    case COLP_CENTER: {
        if (w <= len) {
            put_bytes(out, s, len);
            return;
        }
        uint64_t n = w - len;
        put_spaces(out, n / 2);
        put_bytes(out, s, len);
        if (fill)
            put_spaces(out, n - n / 2);
        return;
    }
    case COLP_CHAR_FIRST:
    case COLP_CHAR_LAST: {
        const char *p = find_char(just, s, ch, len);
        if (p) {
            uint64_t a = uint64_t(p - s) + 1;
            if (a < left)
                put_spaces(out, left - a);
            put_bytes(out, s, len);
            uint64_t b = len - a;
            if (fill && b < right)
                put_spaces(out, right - b);
        } else {
            if (left > 0 && len < left - 1)
                put_spaces(out, left - 1 - len);
            put_bytes(out, s, len);
            if (fill)
                put_spaces(out, right + 1);
        }
        return;
    }
    default:
        abort(); // the building operations never store another value
    }
}

// Formats a number cell (or the column's sum when cell is null) into buf, as "%*lli%s",
// "%*llu%s", "0x%0*llx%s" or "0x%llx%s" would; its length.
int format_cell(colp *c, const colp_column *col, const colp_cell *cell)
{
    uint64_t v = cell ? cell->value.u : col->sum;
    int32_t w = int32_t(column_width(col));
    int32_t slen = int32_t(col->suffix_len);
    bool raw = c->style == COLP_RAW;
    char digits[24];
    char *end = digits + sizeof digits;
    const char *prefix = "";
    size_t plen = 0, ndig;
    int64_t field = 0; // > 0: pad on the left to this width; < 0: on the right
    char pad = ' ';
    if (col->type == COLP_HEX) {
        ndig = format_digits(end, v, true, col->hex_case == COLP_UPPER);
        prefix = "0x";
        plen = 2;
        if (col->leading_zero && !raw) {
            field = int64_t(w) - slen - 2;
            pad = '0';
        }
    } else {
        bool negative = col->type == COLP_INT && int64_t(v) < 0;
        ndig = format_digits(end, negative ? 0 - v : v, false, false);
        if (negative) {
            prefix = "-";
            plen = 1;
        }
        if (!raw && col->cell_just == COLP_RIGHT)
            field = int64_t(w) - slen;
        else if (!raw && col->cell_just == COLP_LEFT)
            field = int64_t(slen) - w;
    }
    // The field covers the sign and digits of a decimal number, the digits alone of a
    // hexadecimal one; a negative field pads with spaces on the right.
    if (field < 0)
        pad = ' ';
    size_t body = col->type == COLP_HEX ? ndig : plen + ndig;
    size_t width = size_t(field < 0 ? -field : field);
    size_t fill = width > body ? width - body : 0;
    size_t total = plen + ndig + fill + col->suffix_len;
    // The width pass sized buf to the widest column + 5, and every number fits its column.
    if (total + 1 > size_t(column_width(col)) + 5)
        return -1;
    char *p = c->buf;
    if (field > 0 && pad == ' ') {
        memset(p, ' ', fill);
        p += fill;
    }
    memcpy(p, prefix, plen);
    p += plen;
    if (pad == '0') {
        memset(p, '0', fill);
        p += fill;
    }
    memcpy(p, end - ndig, ndig);
    p += ndig;
    if (field < 0) {
        memset(p, ' ', fill);
        p += fill;
    }
    memcpy(p, col->suffix, col->suffix_len);
    p += col->suffix_len;
    *p = '\0';
    return int(p - c->buf);
}

// Writes one cell, or the column's sum when cell is null.
void render(colp *c, out_buffer *out, const colp_column *col, const colp_cell *cell, bool fill)
{
    const char *s;
    uint64_t len;
    if (col->type == COLP_STRING) {
        s = cell ? cell->value.s : "";
        len = cell ? cell->length : 0;
    } else {
        int n = format_cell(c, col, cell);
        if (n < 0)
            return;
        s = c->buf;
        len = uint64_t(n);
    }
    if (c->style == COLP_RAW || len >= column_width(col))
        put_bytes(out, s, len);
    else
        print_justified(out, col->cell_just, s, len, col->left_width, col->right_width, col->justchar, fill);
}

void print_titles(colp *c, out_buffer *out, const char *sep)
{
    for (colp_column *col = c->columns; col; col = col->next) {
        if (col != c->columns)
            put_text(out, sep);
        if (c->style == COLP_RAW) {
            const char *t = col->title_fn(col->title_data, uint32_t(col->minwidth));
            put_text(out, t ? t : "");
            continue;
        }
        const char *t = col->title_fn(col->title_data, uint32_t(column_width(col)));
        if (t && *t)
            print_justified(out, col->title_just, t, strlen(t), col->left_width, col->right_width, col->justchar,
                            col->next != nullptr);
        else
            put_spaces(out, column_width(col));
    }
    put_bytes(out, "\n", 1);
}

void print_line(colp *c, out_buffer *out)
{
    if (!c->fancy)
        return;
    for (colp_column *col = c->columns; col; col = col->next) {
        if (col != c->columns)
            put_text(out, c->cross);
        put_run(out, dash_run, column_width(col));
    }
    put_bytes(out, "\n", 1);
}

void print_rows(colp *c, out_buffer *out, const char *sep)
{
    for (colp_row *row = c->rows; row; row = row->next) {
        colp_cell *cell = row->cells;
        for (colp_column *col = c->columns; col; col = col->next) {
            if (cell) {
                if (col != c->columns)
                    put_text(out, sep);
                render(c, out, col, cell, col->next && (c->fancy || cell->next));
                cell = cell->next;
            } else if (c->fancy) {
                // Missing cells keep the separators of a fancy table in place.
                put_text(out, sep);
                if (col->next)
                    put_spaces(out, column_width(col));
            } else {
                break;
            }
        }
        put_bytes(out, "\n", 1);
    }
}

void print_sum(colp *c, out_buffer *out, const char *sep)
{
    const char *filler = c->style == COLP_SIMPLE ? c->sumreplace_simple : c->sumreplace_fancy;
    for (colp_column *col = c->columns; col; col = col->next) {
        if (col != c->columns)
            put_text(out, sep);
        bool fill = col->next != nullptr;
        if (col->summarize)
            render(c, out, col, nullptr, fill);
        else if (c->style == COLP_RAW)
            put_bytes(out, c->sumreplace_raw, 1);
        else
            print_justified(out, col->cell_just, filler, 1, col->left_width, col->right_width, col->justchar, fill);
    }
    put_bytes(out, "\n", 1);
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
        int32_t err = measure_columns(c);
        if (err)
            return err;
    }
    const char *sep = c->fancy ? c->separator : " ";
    out_buffer o;
    o.f = out;
    o.len = 0;
    o.failed = !stream_ok(out);
    if (sections & COLP_PRINT_TITLE)
        print_titles(c, &o, sep);
    if (sections & COLP_PRINT_TITLE_LINE)
        print_line(c, &o);
    if (sections & COLP_PRINT_ROWS)
        print_rows(c, &o, sep);
    if (sections & COLP_PRINT_SUM_LINE)
        print_line(c, &o);
    if (sections & COLP_PRINT_SUM)
        print_sum(c, &o, sep);
    flush_out(&o); // into the stream's buffer: the caller flushes when it needs to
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
