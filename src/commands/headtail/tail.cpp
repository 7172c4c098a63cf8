// tail: the last lines of each input.
#include "commands/headtail/tail.hpp"
#include "lib/bytescan.hpp"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr const char *usage_lines[] = {
    "Usage: tail [OPTION]... [FILE]...\n",
    "Print the last 10 lines of each FILE to standard output.\n",
    "\n",
    "    -c    output the last K bytes; with the leading '-', print from the Kth bytes of each file\n",
    "    -n    output the last K lines instead of the last 10; with the leading '-', print from the Kth lines of each file\n",
    "    -q    never print tailers giving file names\n",
    "    -v    always print tailers giving file names\n",
};

int qx_tail_tail(qx_headtail_settings *s, int fd, const char *name);

// GNU's long options for these letters, in GNU's order (an ambiguity report lists them so).
// Not --bytes: -c cuts each line, where GNU's counts the bytes of the whole input. Not in the
// usage text: "---disable-inotify", the polling path of -f, which inotify otherwise hides.
constexpr e_longoption long_options[] = {
    {"--follow", QX_FOLLOW},       {"--lines", QX_UNSIGNED_LINES}, {"---disable-inotify", QX_NO_INOTIFY},
    {"--quiet", 'q'},              {"--silent", 'q'},              {"--sleep-interval", 's'},
    {"--verbose", 'v'},            {"--zero-terminated", 'z'},     {},
};

// POSIX mode's: --bytes too, and --lines takes a sign, as -n does there. Sized, so the
// pages, which list the default's rows, leave it to the POSIX mode's table.
constexpr e_longoption posix_long_options[10] = {
    {"--bytes", 'c'},   {"--follow", QX_FOLLOW}, {"--lines", 'n'},   {"---disable-inotify", QX_NO_INOTIFY},
    {"--quiet", 'q'},   {"--silent", 'q'},       {"--sleep-interval", 's'},
    {"--verbose", 'v'}, {"--zero-terminated", 'z'}, {},
};

constexpr qx_headtail_cmd tail_cmd = {"tail",          usage_lines, sizeof usage_lines / sizeof *usage_lines,
                                      qx_tail_tail,    true,        qx_tail_follow,
                                      long_options,    posix_long_options};

constexpr size_t BACK_BLOCK = 16 * 1024;

constexpr off_t BACK_SHORT = -2;

// Where the last n lines of a seekable file begin, found by reading backwards from its end;
// -1 with errno on a read error, BACK_SHORT when the file holds less than its size says.
off_t backstart(int fd, off_t from, off_t size, uint64_t n, char *block, char eol)
{
    off_t end = size;
    bool first = true;
    uint64_t need = n;
    while (end > from) {
        off_t begin = end - from > static_cast<off_t>(BACK_BLOCK) ? end - static_cast<off_t>(BACK_BLOCK) : from;
        size_t want = static_cast<size_t>(end - begin), got = 0;
        while (got < want) {
            ssize_t k = pread(fd, block + got, want - got, begin + static_cast<off_t>(got));
            if (k < 0 && errno == EINTR)
                continue;
            if (k < 0)
                return -1;
            if (k == 0)
                break;
            got += static_cast<size_t>(k);
        }
        // Shorter than its size (sysfs files report 4096) or shrunk: the blocks say nothing.
        if (got < want)
            return BACK_SHORT;
        // The newline that ends the last line is not a line boundary to count.
        if (first && block[want - 1] == eol)
            ++need;
        first = false;
        uint64_t seen = 0;
        const char *nl = qx_rfind_nth_byte(block, want, eol, need, &seen);
        if (nl)
            return begin + (nl - block) + 1;
        need -= seen;
        end = begin;
    }
    return from;
}

// A pipe is read in large pieces from a larger pipe: a writer that fills the usual 64 KiB
// would otherwise wait for tail, and wake it, every 64 KiB.
constexpr int PIPE_SIZE = 1 << 20;

// The last n lines (or bytes) of a stream that cannot be read backwards.
int window(const qx_linereader *r, uint64_t n, bool bytes, char eol)
{
    qx_linewindow w{};
    w.eol = eol;
    struct stat sb;
    if (fstat(r->fd, &sb) == 0 && S_ISFIFO(sb.st_mode)) {
        // Grown only: a pipe made larger by someone else stays as it is.
        int size = fcntl(r->fd, F_GETPIPE_SZ);
        if (size > 0 && size < PIPE_SIZE)
            size = fcntl(r->fd, F_SETPIPE_SZ, PIPE_SIZE);
        if (size > 0)
            w.read_size = static_cast<size_t>(size);
    }
    int rc;
    while ((rc = qx_linewindow_read(&w, r)) > 0) {
        if (!bytes)
            qx_linewindow_keep_last(&w, n);
        else if (w.end - w.start > n)
            w.start = w.end - static_cast<size_t>(n);
    }
    // After a read error the lines seen so far still go out; the error is reported after them.
    if (rc != -2 && qx_headtail_emit(w.buf + w.start, w.end - w.start) != 0)
        rc = -3;
    int err = errno;
    qx_linewindow_free(&w);
    errno = err;
    return rc;
}

// POSIX mode's -c N: the last n bytes, seeked to in a regular file.
int last_bytes(qx_linereader *r, int fd, uint64_t n)
{
    struct stat sb;
    off_t here = fstat(fd, &sb) == 0 && S_ISREG(sb.st_mode) && sb.st_size > 0 ? lseek(fd, 0, SEEK_CUR) : -1;
    if (here < 0 || here > sb.st_size)
        return window(r, n, true, '\n');
    uint64_t left = static_cast<uint64_t>(sb.st_size - here);
    if (left > n && lseek(fd, sb.st_size - static_cast<off_t>(n), SEEK_SET) < 0)
        return -1;
    return qx_headtail_rest(r);
}

int qx_tail_tail(qx_headtail_settings *s, int fd, const char * /*name*/)
{
    qx_linereader *r = &s->in;
    if (s->from_start) {
        // From line or byte N: N - 1 skipped (+0 is +1).
        uint64_t skip = s->lines > 0 ? static_cast<uint64_t>(s->lines) - 1 : 0;
        int rc = qx_headtail_take(r, skip, false, s->posix_bytes, s->eol);
        return rc <= 0 ? rc : qx_headtail_rest(r);
    }
    if (s->posix_bytes)
        return s->lines == 0 ? 0 : last_bytes(r, fd, static_cast<uint64_t>(s->lines));
    if (s->lines < 0) {
        int rc = qx_headtail_lines(r, qx_count_abs(s->lines), false, s->eol);
        return rc <= 0 ? rc : qx_headtail_rest(r);
    }
    uint64_t n = static_cast<uint64_t>(s->lines);
    struct stat sb;
    bool regular = fstat(fd, &sb) == 0 && S_ISREG(sb.st_mode);
    if (n == 0) {
        if (regular)
            return 0;
        return qx_headtail_lines(r, UINT64_MAX, false, s->eol) < 0 ? -1 : 0;
    }
    // Files that report no size (such as /proc files) are read from the start.
    off_t here = regular && sb.st_size > 0 ? lseek(fd, 0, SEEK_CUR) : -1;
    if (here < 0 || here > sb.st_size)
        return window(r, n, false, s->eol);
    off_t start = backstart(fd, here, sb.st_size, n, r->buf, s->eol);
    if (start == BACK_SHORT)
        return lseek(fd, here, SEEK_SET) < 0 ? -1 : window(r, n, false, s->eol);
    if (start < 0 || lseek(fd, start, SEEK_SET) < 0)
        return -1;
    return qx_headtail_rest(r);
}

} // namespace

int qx_tail(int argc, char **argv)
{
    return qx_headtail_main(argc, argv, &tail_cmd);
}
