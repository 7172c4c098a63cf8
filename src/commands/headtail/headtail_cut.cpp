// The per-line -c cut of head and tail as a stream: each line's kept bytes go out as they
// arrive and the rest is dropped as it streams, so a line of any length costs at most |K|
// held bytes and one block.
#include "commands/headtail/headtail.hpp"

#include "util/util.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

constexpr size_t RAW_SIZE = 128 * 1024;

// Room for `need` bytes in a buffer that grows by doubling; false without memory.
bool reserve(char **buf, size_t *cap, size_t need)
{
    if (need <= *cap)
        return true;
    size_t n = *cap ? *cap : 4096;
    while (n < need)
        n *= 2;
    char *bigger = static_cast<char *>(realloc(*buf, n));
    if (!bigger)
        return false;
    *buf = bigger;
    *cap = n;
    return true;
}

void give(qx_linecut *c, const char *p, size_t n)
{
    if (n == 0)
        return;
    memcpy(c->out + c->out_len, p, n);
    c->out_len += n;
}

bool hold_append(qx_linecut *c, const char *p, size_t n)
{
    if (n == 0)
        return true;
    if (!reserve(&c->hold, &c->hold_cap, c->hold_len + n))
        return false;
    memcpy(c->hold + c->hold_len, p, n);
    c->hold_len += n;
    return true;
}

// Drops the first n held bytes.
void hold_drop(qx_linecut *c, size_t n)
{
    if (n == 0)
        return;
    memmove(c->hold, c->hold + n, c->hold_len - n);
    c->hold_len -= n;
}

// One piece of a line's text (no newline in it). What is held stays below |K| + 1 bytes.
bool text_piece(qx_linecut *c, const char *p, size_t n)
{
    uint64_t m = qx_count_abs(c->k);
    uint64_t seen = c->seen;
    c->seen += n;
    if (!c->tail && c->k > 0) {
        // The first m bytes go out; nothing is held.
        if (seen < m)
            give(c, p, static_cast<size_t>(n < m - seen ? n : m - seen));
        return true;
    }
    if (!c->tail) {
        // All but the last m: the last m seen wait, whatever comes before them goes out.
        size_t total = c->hold_len + n;
        if (total <= m)
            return hold_append(c, p, n);
        size_t excess = total - static_cast<size_t>(m);
        size_t from_hold = excess < c->hold_len ? excess : c->hold_len;
        give(c, c->hold, from_hold);
        hold_drop(c, from_hold);
        give(c, p, excess - from_hold);
        return hold_append(c, p + (excess - from_hold), n - (excess - from_hold));
    }
    if (c->k > 0) {
        // The last m: only they are held.
        if (n >= m) {
            c->hold_len = 0;
            return hold_append(c, p + (n - static_cast<size_t>(m)), static_cast<size_t>(m));
        }
        size_t total = c->hold_len + n;
        if (total > m)
            hold_drop(c, total - static_cast<size_t>(m));
        return hold_append(c, p, n);
    }
    // From byte m on: the first m wait until the line proves longer than m.
    if (seen + n <= m)
        return hold_append(c, p, n);
    size_t skip = seen < m ? static_cast<size_t>(m - seen) : 0;
    c->hold_len = 0;
    give(c, p + skip, n - skip);
    return true;
}

// The end of a line: what the cut keeps of the held bytes, then the newline (if any).
void line_end(qx_linecut *c, bool newline)
{
    uint64_t m = qx_count_abs(c->k);
    bool whole = c->seen <= m; // a line not longer than |K| is printed whole
    if (c->hold_len && (c->tail ? (c->k > 0 || whole) : whole))
        give(c, c->hold, c->hold_len);
    if (newline)
        give(c, &c->eol, 1);
    c->hold_len = 0;
    c->seen = 0;
}

// Cuts one block of input into `out`.
bool cut_block(qx_linecut *c, const char *p, size_t n)
{
    // Everything that goes out comes from this block or from what was held before it.
    if (!reserve(&c->out, &c->out_cap, n + c->hold_len))
        return false;
    c->out_pos = c->out_len = 0;
    const char *end = p + n;
    while (p < end) {
        const char *nl = static_cast<const char *>(memchr(p, c->eol, static_cast<size_t>(end - p)));
        const char *stop = nl ? nl : end;
        if (!text_piece(c, p, static_cast<size_t>(stop - p)))
            return false;
        if (nl)
            line_end(c, true);
        p = nl ? nl + 1 : end;
    }
    return true;
}

} // namespace

int qx_linecut_start(qx_linecut *c, int fd, int64_t k, bool tail, char eol)
{
    if (!c->raw && !(c->raw = qx_io_buffer(RAW_SIZE)))
        return -2;
    c->fd = fd;
    c->k = k;
    c->tail = tail;
    c->eol = eol;
    c->hold_len = 0;
    c->out_pos = c->out_len = 0;
    c->seen = 0;
    c->eof = 0;
    c->nomem = 0;
    return 0;
}

long qx_linecut_read(void *cut, char *buf, size_t len)
{
    auto *c = static_cast<qx_linecut *>(cut);
    while (c->out_pos == c->out_len) {
        if (c->eof)
            return 0;
        long n = qx_read_some(c->fd, c->raw, RAW_SIZE);
        if (n < 0)
            return -1;
        bool ok;
        if (n == 0) {
            c->eof = 1;
            ok = reserve(&c->out, &c->out_cap, c->hold_len);
            c->out_pos = c->out_len = 0;
            if (ok && c->seen > 0)
                line_end(c, false); // a last line without a newline
        } else {
            ok = cut_block(c, c->raw, static_cast<size_t>(n));
        }
        if (!ok) {
            c->nomem = 1;
            errno = ENOMEM;
            return -1;
        }
    }
    size_t n = c->out_len - c->out_pos < len ? c->out_len - c->out_pos : len;
    memcpy(buf, c->out + c->out_pos, n);
    c->out_pos += n;
    return static_cast<long>(n);
}

void qx_linecut_free(qx_linecut *c)
{
    free(c->raw);
    free(c->hold);
    free(c->out);
    *c = qx_linecut{};
}
