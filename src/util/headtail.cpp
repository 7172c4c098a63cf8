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

// Runs the whole of a head or tail command: it scans the options, opens each operand in turn, aims
// one shared reader at it and hands it to the command's own per-input routine. Return codes carry
// the control flow: 0 for done, -1 for a read error with errno set, -2 for no memory and -3 for
// failed output, which run_input turns into going on or stopping. The cut functions, the copy of
// the remaining input and the line window are building blocks for such routines. A window is read
// into, counted and taken from in turn, and freed at the end.
constexpr size_t READ_SIZE = 128 * 1024;

int usage(const qx_headtail_cmd *cmd)
{
    return qx_print_lines(cmd->usage, cmd->usage_count);
}

// Steers the operand loop and is apart from the exit status: a failed operand sets `status` to 1
// while the loop goes on.
enum { GO_ON = 0, STOP_OUTPUT = 1, STOP_MEMORY = 2 };

int out_of_memory(const qx_headtail_cmd *cmd)
{
    qx_warn(cmd->name, 0, "out of memory");
    return STOP_MEMORY;
}

// Runs the per-input routine and reports what it could not do: GO_ON, STOP_OUTPUT (standard
// output failed; reported at the end) or STOP_MEMORY (reported).
int run_input(const qx_headtail_cmd *cmd, qx_headtail_settings *s, int fd, const char *name)
{
    if (s->print_headers && (printf("==> %s <==\n", name), qx_stdout_failed()))
        return STOP_OUTPUT;
    // Re-aims the reader and drops what the previous input left in it; the buffer from qx_lr_open
    // is kept for all inputs.
    s->in.fd = fd;
    s->in.pos = s->in.end = 0;
    s->in.eof = s->in.err = 0;
    s->in.source = nullptr;
    if (s->bytes != 0) {
        if (qx_linecut_start(&s->cut, fd, s->bytes, cmd->tail_cut) < 0)
            return out_of_memory(cmd);
        s->in.source = qx_linecut_read;
        s->in.source_ctx = &s->cut;
    }
    int rc = cmd->per_input(s, fd, name);
    // With a byte cut active, the reader reports the cutter's lack of memory as -1 as well;
    // `nomem` tells it from a real read error.
    if (rc == -2 || (rc == -1 && s->bytes != 0 && s->cut.nomem))
        return out_of_memory(cmd);
    if (rc == -3)
        return STOP_OUTPUT;
    if (rc == -1) {
        // Saved at once, because the flush below can change errno.
        int err = errno;
        if (fflush(stdout) != 0) // what was printed comes before the message
            qx_stdout_failed();
        qx_report(cmd->name, name, strerror(err));
        s->status = 1;
    }
    return qx_stdout_failed() ? STOP_OUTPUT : GO_ON;
}

// Directories, block devices and sockets are refused. The mode comes from stat, so a symbolic link
// is judged by its target.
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
    // Automatic (-1) prints headers for two or more operands; -v (0) prints them even for one, and
    // -q (1) never. When both are given, the last one wins.
    s.print_headers = (argc > 1 || s.header == 0) && s.header <= 0;
    // Descriptor 0 only serves to set up the buffer; run_input sets the real one for each input.
    if (qx_lr_open(&s.in, 0, READ_SIZE) < 0) {
        qx_warn(cmd->name, 0, "out of memory");
        return 2;
    }
    int rc = GO_ON;
    if (argc == 0) {
        rc = run_input(cmd, &s, 0, "-");
    } else {
        for (int i = 0; i < argc && rc == GO_ON; ++i) {
            const char *path = argv[i];
            struct stat sb;
            const char *why = nullptr;
            if (stat(path, &sb) != 0)
                why = strerror(errno);
            else if (!is_readable_kind(sb.st_mode))
                why = qx_strerror_ENOTFILE();
            // Opened only after the kind check, so a refused operand is never opened.
            int fd = why ? -1 : open(path, O_RDONLY | O_CLOEXEC);
            if (!why && fd < 0)
                why = strerror(errno);
            if (why) {
                if (fflush(stdout) != 0) {
                    qx_stdout_failed();
                    rc = STOP_OUTPUT;
                }
                qx_report(cmd->name, path, why);
                s.status = 1;
                continue;
            }
            // The separator goes by position: an operand after the first gets the blank line once
            // it is open, even if the earlier ones failed.
            if (i > 0 && (fputs("\n", stdout), qx_stdout_failed()))
                rc = STOP_OUTPUT;
            else
                rc = run_input(cmd, &s, fd, path);
            close(fd);
        }
    }
    qx_lr_close(&s.in);
    qx_linecut_free(&s.cut);
    return rc == STOP_MEMORY ? 2 : s.status;
}

// For a text of 10 bytes, k = 3 keeps [0, 3) and k = -3 keeps [0, 7). A magnitude of textlen or
// more leaves the whole text.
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

// For a text of 10 bytes, k = 3 keeps [7, 10) and k = -3 keeps [3, 10).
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

int qx_headtail_emit(const char *data, size_t len)
{
    fwrite_unlocked(data, 1, len, stdout);
    return qx_stdout_failed() ? -3 : 0;
}

int qx_headtail_rest(qx_linereader *r)
{
    for (;;) {
        const char *data;
        size_t len;
        int got = qx_lr_fill(r, &data, &len);
        if (got <= 0) {
            // run_input builds its message from errno, so the reader's stored error is put back
            // there.
            if (got == -1)
                errno = r->err;
            return got;
        }
        qx_lr_consume(r, len);
        if (qx_headtail_emit(data, len) != 0)
            return -3;
    }
}

int qx_linewindow_read(qx_linewindow *w, const qx_linereader *src)
{
    // Moves the held bytes to the front when at least half the buffer is spent or a full read no
    // longer fits. Pointers given out by qx_linewindow_take are invalid from here on.
    if (w->start > 0 && (w->start >= w->cap / 2 || w->cap - w->end < READ_SIZE)) {
        memmove(w->buf, w->buf + w->start, w->end - w->start);
        w->end -= w->start;
        w->start = 0;
    }
    if (w->cap - w->end < READ_SIZE) {
        // Starts at 256 KiB and doubles: with 200 KiB held from offset 0, only 56 KiB are free, so
        // the buffer grows to 512 KiB.
        size_t cap = w->cap ? w->cap * 2 : 2 * READ_SIZE;
        while (cap - w->end < READ_SIZE)
            cap *= 2;
        char *bigger = qx_io_buffer(cap);
        if (!bigger)
            return -2;
        // `start` is 0 whenever this is reached, thanks to the move above, so `end` is the number
        // of held bytes. If the allocation fails, the old window stays intact.
        if (w->buf)
            memcpy(bigger, w->buf, w->end);
        free(w->buf);
        w->buf = bigger;
        w->cap = cap;
    }
    long n = qx_lr_read(src, w->buf + w->end, w->cap - w->end);
    if (n <= 0)
        return n < 0 ? -1 : 0;
    // Only the new bytes are counted, and before `end` moves past them; this keeps `lines` equal
    // to the newlines in [start, end).
    w->lines += qx_count_byte(w->buf + w->end, static_cast<size_t>(n), '\n');
    w->end += static_cast<size_t>(n);
    return 1;
}

uint64_t qx_linewindow_count(const qx_linewindow *w)
{
    // "a\nb" holds one newline and an open line, so it counts as 2; "a\nb\n" is 2 as well.
    bool partial = w->end > w->start && w->buf[w->end - 1] != '\n';
    return w->lines + partial;
}

void qx_linewindow_take(qx_linewindow *w, uint64_t n, const char **data, size_t *len)
{
    *data = w->buf + w->start;
    *len = 0;
    if (n == 0)
        return;
    // `n` must not exceed `lines`, or the subtraction below wraps around. From "a\nb\nc", n = 2
    // gives the 4 bytes "a\nb\n" and leaves "c" with `lines` at 0.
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
