// Whole-line reader: one buffer that grows only for a line longer than itself.
#include "lib/linereader.hpp"

#include "lib/io.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <unistd.h>

namespace {
constexpr size_t first_read = 16 * 1024;
}

long qx_read_some(int fd, char *buf, size_t len)
{
    for (;;) {
        ssize_t n = read(fd, buf, len);
        if (n >= 0)
            return static_cast<long>(n);
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            if (qx_wait_ready(fd, POLLIN) != 0)
                return -1;
        } else if (errno != EINTR) {
            return -1;
        }
    }
}

int qx_lr_open(qx_linereader *r, int fd, size_t bufsize)
{
    *r = qx_linereader{fd, qx_io_buffer(bufsize), bufsize, 0, 0, 0, 0, nullptr, nullptr, first_read};
    return r->buf ? 0 : -1;
}

void qx_lr_aim(qx_linereader *r, int fd)
{
    r->fd = fd;
    r->pos = r->end = 0;
    r->eof = r->err = 0;
    r->source = nullptr;
    r->ask = first_read;
}

long qx_lr_read(const qx_linereader *r, char *buf, size_t len)
{
    return r->source ? r->source(r->source_ctx, buf, len) : qx_read_some(r->fd, buf, len);
}

void qx_lr_close(qx_linereader *r)
{
    free(r->buf);
    r->buf = nullptr;
}

namespace {

// Appends one read to the held bytes: 1 read something, 0 end, -1 error.
int read_more(qx_linereader *r)
{
    if (r->eof)
        return 0;
    if (r->err)
        return -1;
    size_t room = r->cap - r->end;
    size_t len = r->ask < room ? r->ask : room;
    r->ask = len < r->cap / 2 ? len * 2 : r->cap;
    long n = qx_lr_read(r, r->buf + r->end, len);
    if (n < 0) {
        r->err = errno;
        return -1;
    }
    if (n == 0) {
        r->eof = 1;
        return 0;
    }
    r->end += static_cast<size_t>(n);
    return 1;
}

// Makes room after the held bytes: moves them to the front, or doubles the buffer.
int make_room(qx_linereader *r)
{
    if (r->pos > 0) {
        memmove(r->buf, r->buf + r->pos, r->end - r->pos);
        r->end -= r->pos;
        r->pos = 0;
    }
    if (r->end < r->cap)
        return 0;
    char *bigger = qx_io_buffer(r->cap * 2);
    if (!bigger)
        return -1;
    memcpy(bigger, r->buf, r->end);
    free(r->buf);
    r->buf = bigger;
    r->cap *= 2;
    return 0;
}

} // namespace

int qx_lr_line(qx_linereader *r, const char **line, size_t *len)
{
    size_t searched = r->pos;
    for (;;) {
        const char *nl = static_cast<const char *>(memchr(r->buf + searched, '\n', r->end - searched));
        if (nl) {
            *line = r->buf + r->pos;
            *len = static_cast<size_t>(nl + 1 - *line);
            r->pos += *len;
            return 1;
        }
        searched = r->end - r->pos;
        // Keep reads large: compact once the free tail gets short, grow only when full.
        bool short_tail = r->pos > 0 && r->cap - r->end < r->cap / 4;
        if ((r->end == r->cap || short_tail) && make_room(r) < 0)
            return -2;
        searched += r->pos;
        int got = read_more(r);
        if (got > 0)
            continue;
        if (r->end == r->pos)
            return got;
        // A last line without a newline; a read error is reported on the next call.
        *line = r->buf + r->pos;
        *len = r->end - r->pos;
        r->pos = r->end;
        return 1;
    }
}

int qx_lr_fill(qx_linereader *r, const char **data, size_t *len)
{
    if (r->pos == r->end) {
        r->pos = r->end = 0;
        int got = read_more(r);
        if (got <= 0)
            return got;
    }
    *data = r->buf + r->pos;
    *len = r->end - r->pos;
    return 1;
}

void qx_lr_consume(qx_linereader *r, size_t n)
{
    r->pos += n;
}
