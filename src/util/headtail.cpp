// Shared shape of head and tail: option scan, header rule, operand checks and messages,
// the per-line byte cut, and the line window used where the last lines must be held.
#include "util/headtail.hpp"

#include "util/util.hpp"
#include "lib/bytescan.hpp"
#include "lib/option.hpp"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr size_t READ_SIZE = 128 * 1024;

int usage(const qx_headtail_cmd *cmd)
{
    return qx_print_lines(cmd->usage, cmd->usage_count);
}

// Runs the per-input routine and reports what it could not do: 0, 1 (reported), 2 (memory).
int run_input(const qx_headtail_cmd *cmd, qx_headtail_settings *s, int fd, const char *name)
{
    if (s->print_headers)
        printf("==> %s <==\n", name);
    s->in.fd = fd;
    s->in.pos = s->in.end = 0;
    s->in.eof = s->in.err = 0;
    int rc = cmd->per_input(s, fd, name);
    if (rc == -2) {
        qx_warn(cmd->name, 0, "out of memory");
        return 2;
    }
    if (rc == -1) {
        int err = errno;
        fflush(stdout);
        qx_report(cmd->name, name, strerror(err));
        s->status = 1;
    }
    return 0;
}

bool is_readable_kind(mode_t mode)
{
    return S_ISREG(mode) || S_ISFIFO(mode) || S_ISCHR(mode);
}

} // namespace

int qx_headtail_main(int argc, char **argv, const qx_headtail_cmd *cmd)
{
    qx_headtail_settings s{};
    s.lines = 10;
    s.header = -1;
    e_option_state st;
    e_initoption(&st, &argc, &argv, 1);
    for (;;) {
        int opt = e_getoption(&st);
        if (opt == E_OPT_END)
            break;
        if (opt == E_OPT_HELP)
            return usage(cmd);
        switch (opt) {
        case 'c':
            if (e_opt_getsize(&st, &s.bytes) != 0)
                return usage(cmd);
            break;
        case 'n':
            if (e_opt_getsize(&st, &s.lines) != 0)
                return usage(cmd);
            break;
        case 'q':
            s.header = 1;
            break;
        case 'v':
            s.header = 0;
            break;
        default:
            return qx_unknown_switch(cmd->name, opt, qx_switch_msg::named);
        }
    }
    s.print_headers = (argc > 1 || s.header == 0) && s.header <= 0;
    if (qx_lr_open(&s.in, 0, READ_SIZE) < 0) {
        qx_warn(cmd->name, 0, "out of memory");
        return 2;
    }
    int rc = 0;
    if (argc == 0) {
        rc = run_input(cmd, &s, 0, "-");
    } else {
        for (int i = 0; i < argc && rc == 0; ++i) {
            const char *path = argv[i];
            struct stat sb;
            const char *why = nullptr;
            if (stat(path, &sb) != 0)
                why = strerror(errno);
            else if (!is_readable_kind(sb.st_mode))
                why = qx_strerror_ENOTFILE();
            int fd = why ? -1 : open(path, O_RDONLY | O_CLOEXEC);
            if (!why && fd < 0)
                why = strerror(errno);
            if (why) {
                fflush(stdout);
                qx_report(cmd->name, path, why);
                s.status = 1;
                continue;
            }
            if (i > 0)
                fputs("\n", stdout);
            rc = run_input(cmd, &s, fd, path);
            close(fd);
        }
    }
    qx_lr_close(&s.in);
    return rc ? rc : s.status;
}

void qx_head_cut(size_t textlen, int64_t k, size_t *from, size_t *count)
{
    uint64_t mag = qx_count_abs(k);
    *from = 0;
    *count = textlen;
    if (k > 0 && mag < textlen)
        *count = static_cast<size_t>(mag);
    else if (k < 0 && mag < textlen)
        *count = textlen - static_cast<size_t>(mag);
}

void qx_tail_cut(size_t textlen, int64_t k, size_t *from, size_t *count)
{
    uint64_t mag = qx_count_abs(k);
    *from = 0;
    if (k > 0 && mag < textlen)
        *from = textlen - static_cast<size_t>(mag);
    else if (k < 0 && mag < textlen)
        *from = static_cast<size_t>(mag);
    *count = textlen - *from;
}

void qx_headtail_print(const char *line, size_t len, int64_t k, qx_cut_fn cut)
{
    bool newline = len > 0 && line[len - 1] == '\n';
    size_t from = 0, count = 0;
    cut(len - newline, k, &from, &count);
    fwrite_unlocked(line + from, 1, count, stdout);
    if (newline)
        putc_unlocked('\n', stdout);
}

void qx_headtail_emit(const char *data, size_t len, int64_t k, qx_cut_fn cut)
{
    if (k == 0) {
        fwrite_unlocked(data, 1, len, stdout);
        return;
    }
    while (len > 0) {
        const char *nl = static_cast<const char *>(memchr(data, '\n', len));
        size_t n = nl ? static_cast<size_t>(nl + 1 - data) : len;
        qx_headtail_print(data, n, k, cut);
        data += n;
        len -= n;
    }
}

int qx_headtail_rest(qx_linereader *r, int64_t k, qx_cut_fn cut)
{
    for (;;) {
        const char *data;
        size_t len;
        int got = k == 0 ? qx_lr_fill(r, &data, &len) : qx_lr_line(r, &data, &len);
        if (got <= 0) {
            if (got == -1)
                errno = r->err;
            return got;
        }
        if (k == 0) {
            fwrite_unlocked(data, 1, len, stdout);
            qx_lr_consume(r, len);
        } else {
            qx_headtail_print(data, len, k, cut);
        }
        // Once output has failed there is no point reading on; the front end reports it.
        if (ferror_unlocked(stdout))
            return 0;
    }
}

int qx_linewindow_read(qx_linewindow *w, int fd)
{
    if (w->start > 0 && (w->start >= w->cap / 2 || w->cap - w->end < READ_SIZE)) {
        memmove(w->buf, w->buf + w->start, w->end - w->start);
        w->end -= w->start;
        w->start = 0;
    }
    if (w->cap - w->end < READ_SIZE) {
        size_t cap = w->cap ? w->cap * 2 : 2 * READ_SIZE;
        while (cap - w->end < READ_SIZE)
            cap *= 2;
        char *bigger = static_cast<char *>(realloc(w->buf, cap));
        if (!bigger)
            return -2;
        w->buf = bigger;
        w->cap = cap;
    }
    long n = qx_read_some(fd, w->buf + w->end, w->cap - w->end);
    if (n <= 0)
        return n < 0 ? -1 : 0;
    w->lines += qx_count_byte(w->buf + w->end, static_cast<size_t>(n), '\n');
    w->end += static_cast<size_t>(n);
    return 1;
}

uint64_t qx_linewindow_count(const qx_linewindow *w)
{
    bool partial = w->end > w->start && w->buf[w->end - 1] != '\n';
    return w->lines + partial;
}

void qx_linewindow_take(qx_linewindow *w, uint64_t n, const char **data, size_t *len)
{
    *data = w->buf + w->start;
    *len = 0;
    if (n == 0)
        return;
    const char *stop = qx_find_nth_byte(*data, w->end - w->start, '\n', n, nullptr);
    *len = static_cast<size_t>(stop - *data);
    w->start += *len;
    w->lines -= n;
}

void qx_linewindow_free(qx_linewindow *w)
{
    free(w->buf);
    *w = qx_linewindow{};
}
