// cmp: compare two inputs byte by byte after optional skips; report the first or every difference.
#include "util/util.hpp"
#include "lib/io.hpp"
#include "lib/option.hpp"
#include "lib/posix_mode.hpp"

#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr char usage_lines[][65] = {
    "Usage: cmp [OPTION]... FILE1 [FILE2 [SKIP1 [SKIP2]]]\n",
    "Compare two files byte by byte. FILE2 can be -.\n",
    "\n",
    "    -b    print differing bytes\n",
    "    -l    output byte numbers and values of all differing bytes\n",
    "    -n    LIMIT -- compare at most LIMIT bytes\n",
    "    -s    output nothing; yield exit status only\n",
};

// GNU's long options for these letters, in GNU's order (an ambiguity report lists them so).
constexpr e_longoption long_options[] = {
    {"--print-bytes", 'b'},
    {"--ignore-initial", 'i'},
    {"--verbose", 'l'},
    {"--bytes", 'n'},
    {"--silent", 's'},
    {"--quiet", 's'},
    {},
};

enum report_mode { REPORT_FIRST, REPORT_BYTES, REPORT_LIST, REPORT_SILENT };

// Byte-wise semantics, block-wise work: inputs are read in large blocks, compared with
// memcmp, and only a block that differs is searched for the byte.
constexpr size_t block_size = 128 * 1024;

struct input_side {
    const char *name;
    int fd;
    unsigned char *buf;
    size_t pos;
    size_t len;
    bool ended; // end of input, or a read error
    int error;  // errno of a failed read: trouble, never the end of an equal input
};

struct comparison {
    report_mode mode;
    uint64_t limit; // bytes left to compare after the skips
    input_side in[2];
    bool show_bytes;  // -b, also beside -l
    int offset_width; // POSIX mode's -l: digits of the largest byte number there can be
};

// Status for trouble: an input that cannot be opened or read, an output that fails.
constexpr int status_trouble = 2;

bool ignore_initial(const char *text, uint64_t skip[2], const char **bad);
int compare_inputs(comparison *job);
int open_and_compare(comparison *job, const uint64_t skip[2]);
int read_failed(const input_side *in);
bool fill(input_side *in);
void skip_bytes(input_side *in, uint64_t count);
size_t first_diff(const unsigned char *a, const unsigned char *b, size_t n);
uint64_t newlines(const unsigned char *p, size_t n);
int offset_width(const comparison *job);
void report_eof(const comparison *job, const input_side *ended, uint64_t compared, uint64_t line);
void shown_byte(unsigned c, char out[5]);

} // namespace

int qx_cmp(int argc, char **argv)
{
    bool bytes = false, list = false, silent = false;
    uint64_t limit = UINT64_MAX;
    uint64_t ignore[2] = {0, 0};
    e_option_state st;
    e_initoption(&st, &argc, &argv, 1);
    e_setlongoption(&st, long_options);
    for (int c; (c = e_getoption(&st)) != E_OPT_END;) {
        switch (c) {
        case E_OPT_HELP:
            return qx_print_lines(usage_lines);
        case 'b':
            bytes = true;
            break;
        case 'l':
            list = true;
            break;
        case 's':
            silent = true;
            break;
        case 'i': {
            const char *value = e_opt_getstr(&st), *bad = nullptr;
            if (!value)
                return qx_usage_error(usage_lines);
            if (!ignore_initial(value, ignore, &bad)) {
                qx_warn("cmp", 0, "invalid --ignore-initial value '%s'", bad);
                return 2;
            }
            break;
        }
        case 'n': {
            const char *value = e_opt_getstr(&st);
            if (!value || !qx_parse_size(value, &limit, 0))
                return qx_usage_error(usage_lines);
            break;
        }
        default:
            return qx_unknown_switch(nullptr, c, qx_switch_msg::bare_stderr, &st);
        }
    }

    if (list && silent) {
        qx_warn("cmp", 0, "options -l and -s are incompatible");
        return 2;
    }
    if (argc == 0) {
        qx_warn("cmp", 0, "missing operand");
        return 2;
    }
    uint64_t skip[2] = {0, 0};
    if (argc > 2 && !qx_parse_size(argv[2], &skip[0], 0)) {
        qx_warn("cmp", 0, "failed to parse SKIP1");
        return 2;
    }
    if (argc > 3 && !qx_parse_size(argv[3], &skip[1], 0)) {
        qx_warn("cmp", 0, "failed to parse SKIP2");
        return 2;
    }
    if (argc > 4) {
        qx_warn("cmp", 0, "extra operand found");
        return 2;
    }
    // -i beside SKIP operands: the larger of the two counts for each input, as in GNU cmp.
    for (int i = 0; i < 2; ++i)
        if (ignore[i] > skip[i])
            skip[i] = ignore[i];

    comparison job{};
    job.mode = silent ? REPORT_SILENT : list ? REPORT_LIST : bytes ? REPORT_BYTES : REPORT_FIRST;
    job.limit = limit;
    job.show_bytes = bytes;
    // Both blocks are taken only for a comparison that runs: in static storage they would
    // lie between the variables every command's start writes.
    unsigned char *blocks = reinterpret_cast<unsigned char *>(qx_io_buffer(2 * block_size));
    if (!blocks) {
        qx_warn("cmp", 0, "memory exhausted");
        return status_trouble;
    }
    job.in[0] = {argv[0], -1, blocks, 0, 0, false, 0};
    job.in[1] = {argc > 1 ? argv[1] : "-", 0, blocks + block_size, 0, 0, false, 0};
    int status = open_and_compare(&job, skip);
    free(blocks);
    return status;
}

namespace {

// Opens both inputs, skips, compares, closes: the command's status.
int open_and_compare(comparison *job_ptr, const uint64_t skip[2])
{
    comparison &job = *job_ptr;
    for (int i = 0; i < 2; ++i) {
        input_side *in = &job.in[i];
        // POSIX mode: "-" is standard input as either operand.
        if ((i == 1 || qx_posix_mode) && strcmp(in->name, "-") == 0) {
            in->fd = 0;
            continue;
        }
        in->fd = open(in->name, O_RDONLY | O_CLOEXEC);
        if (in->fd < 0) {
            qx_warn("cmp", errno, "Could not open '%s' for read", in->name);
            if (i == 1 && job.in[0].fd != 0)
                close(job.in[0].fd);
            return status_trouble;
        }
    }
    // POSIX mode's "cmp - -": one input compared with itself, equal (as GNU's cmp finds).
    if (job.in[0].fd == 0 && job.in[1].fd == 0 && skip[0] == skip[1])
        return 0;
    // The skips come before anything else, so inputs that end while skipping are simply empty.
    skip_bytes(&job.in[0], skip[0]);
    skip_bytes(&job.in[1], skip[1]);
    if (qx_posix_mode && job.mode == REPORT_LIST)
        job.offset_width = offset_width(&job);
    int status = job.in[0].error ? read_failed(&job.in[0])
                 : job.in[1].error ? read_failed(&job.in[1])
                                   : compare_inputs(&job);
    for (input_side &in : job.in)
        if (in.fd != 0)
            close(in.fd);
    return status;
}

// -i SKIP or SKIP1:SKIP2, each read as the SKIP operands are; *bad is the part that is no
// count (the text after the colon from its first character on, as GNU cmp names it).
bool ignore_initial(const char *text, uint64_t skip[2], const char **bad)
{
    const char *colon = strchr(text, ':');
    *bad = text;
    if (!colon)
        return qx_parse_size(text, &skip[0], 0) && qx_parse_size(text, &skip[1], 0);
    char *first = strndup(text, static_cast<size_t>(colon - text));
    uint64_t a = 0, b = 0;
    bool good = first && qx_parse_size(first, &a, 0);
    free(first);
    if (!good)
        return false;
    *bad = colon + 1;
    if (!qx_parse_size(colon + 1, &b, 0))
        return false;
    skip[0] = a;
    skip[1] = b;
    return true;
}

// "A B" of a report line, the names shown safely on a terminal.
void put_names(const input_side *a, const input_side *b)
{
    qx_put_name(stdout, a->name);
    fputc_unlocked(' ', stdout);
    qx_put_name(stdout, b->name);
}

int compare_inputs(comparison *job)
{
    input_side *a = &job->in[0], *b = &job->in[1];
    uint64_t byte = 1, line = 1;
    bool differed = false;
    while (job->limit > 0) {
        bool have_a = fill(a), have_b = fill(b);
        if (a->error || b->error)
            return read_failed(a->error ? a : b);
        if (!have_a || !have_b) {
            if (!have_a && !have_b)
                break;
            if (job->mode != REPORT_SILENT && qx_posix_mode)
                report_eof(job, have_a ? b : a, byte - 1, line);
            else if (job->mode != REPORT_SILENT)
                qx_say(stdout, "cmp", 0, "EOF on %s", (have_a ? b : a)->name);
            return 1;
        }
        size_t n = a->len - a->pos;
        if (b->len - b->pos < n)
            n = b->len - b->pos;
        if (job->limit < n)
            n = static_cast<size_t>(job->limit);
        const unsigned char *p = a->buf + a->pos, *q = b->buf + b->pos;
        for (size_t i = 0; i < n;) {
            size_t same = first_diff(p + i, q + i, n - i);
            if (job->mode == REPORT_FIRST || job->mode == REPORT_BYTES)
                line += newlines(p + i, same);
            i += same;
            if (i == n)
                break;
            unsigned x = p[i], y = q[i];
            unsigned long long at = byte + i;
            switch (job->mode) {
            case REPORT_SILENT:
                return 1;
            case REPORT_LIST:
                if (qx_posix_mode && job->show_bytes) {
                    char sx[5], sy[5];
                    shown_byte(x, sx);
                    shown_byte(y, sy);
                    printf("%*llu %3o %-4s %3o %s\n", job->offset_width, at, x, sx, y, sy);
                } else if (qx_posix_mode) {
                    printf("%*llu %3o %3o\n", job->offset_width, at, x, y);
                } else {
                    printf("%llu %u %u\n", at, x, y);
                }
                if (qx_stdout_failed()) // nobody reads the rest; the front end reports the error
                    return status_trouble;
                differed = true;
                ++i;
                continue;
            case REPORT_BYTES:
                if (qx_posix_mode) {
                    char sx[5], sy[5];
                    shown_byte(x, sx);
                    shown_byte(y, sy);
                    put_names(a, b);
                    printf(" differ: byte %llu, line %llu is %3o %s %3o %s\n", at,
                           static_cast<unsigned long long>(line), x, sx, y, sy);
                    return 1;
                }
                put_names(a, b);
                printf(" differ: byte %lli, line %lli is %u %c %u %c\n",
                       static_cast<long long>(at), static_cast<long long>(line), x, x, y, y);
                return 1;
            case REPORT_FIRST:
                put_names(a, b);
                printf(qx_posix_mode ? " differ: char %lli, line %lli\n" : " differ: byte %lli, line %lli\n",
                       static_cast<long long>(at), static_cast<long long>(line));
                return 1;
            }
        }
        byte += n;
        a->pos += n;
        b->pos += n;
        job->limit -= n;
    }
    return differed ? 1 : 0;
}

// POSIX mode's -l: the byte numbers are as wide as the largest one the inputs allow, as in
// GNU's cmp: the limit, or what a regular file holds past its skip.
int offset_width(const comparison *job)
{
    uint64_t most = job->limit < static_cast<uint64_t>(INT64_MAX) ? job->limit : static_cast<uint64_t>(INT64_MAX);
    for (const input_side &in : job->in) {
        struct stat st;
        off_t at = lseek(in.fd, 0, SEEK_CUR);
        if (fstat(in.fd, &st) == 0 && S_ISREG(st.st_mode) && at >= 0) {
            uint64_t left = st.st_size > at ? static_cast<uint64_t>(st.st_size - at) : 0;
            if (left < most)
                most = left;
        }
    }
    int width = 1;
    for (; most >= 10; most /= 10)
        ++width;
    return width;
}

// POSIX mode's end of one input before the other, on standard error as GNU's cmp words it.
void report_eof(const comparison *job, const input_side *ended, uint64_t compared, uint64_t line)
{
    unsigned long long n = compared;
    if (compared == 0)
        qx_warn("cmp", 0, "EOF on %s which is empty", ended->name);
    else if (job->mode == REPORT_LIST)
        qx_warn("cmp", 0, "EOF on %s after byte %llu", ended->name, n);
    else
        qx_warn("cmp", 0, "EOF on %s after byte %llu, in line %llu", ended->name, n,
                static_cast<unsigned long long>(line));
}

// A byte as GNU's cmp -b shows it: itself when printable, ^X for a control byte, ^? for
// DEL, and M- before the same for a byte above 127.
void shown_byte(unsigned c, char out[5])
{
    char *p = out;
    if (c >= 128) {
        *p++ = 'M';
        *p++ = '-';
        c -= 128;
    }
    if (c < 32 || c == 127) {
        *p++ = '^';
        c = c == 127 ? '?' : c + 64;
    }
    *p++ = static_cast<char>(c);
    *p = '\0';
}

int read_failed(const input_side *in)
{
    qx_warn("cmp", in->error, "Could not read '%s'", in->name);
    return status_trouble;
}

// True when bytes are waiting in the buffer, refilling it when it is empty.
bool fill(input_side *in)
{
    if (in->pos < in->len)
        return true;
    if (in->ended)
        return false;
    ssize_t n;
    do
        n = read(in->fd, in->buf, block_size);
    while (n < 0 && errno == EINTR);
    in->pos = 0;
    in->len = n > 0 ? static_cast<size_t>(n) : 0;
    in->ended = n <= 0;
    if (n < 0)
        in->error = errno;
    return n > 0;
}

// Seekable inputs skip with lseek; pipes and terminals read and drop the bytes.
void skip_bytes(input_side *in, uint64_t count)
{
    if (count == 0)
        return;
    if (count <= static_cast<uint64_t>(INT64_MAX) &&
        lseek(in->fd, static_cast<off_t>(count), SEEK_CUR) >= 0)
        return;
    while (count > 0 && fill(in)) {
        size_t n = in->len - in->pos;
        if (count < n)
            n = static_cast<size_t>(count);
        in->pos += n;
        count -= n;
    }
}

// Number of leading bytes that are equal in a and b (n when all are).
size_t first_diff(const unsigned char *a, const unsigned char *b, size_t n)
{
    constexpr size_t CHUNK = 4096;
    size_t i = 0;
    while (n - i >= CHUNK && memcmp(a + i, b + i, CHUNK) == 0)
        i += CHUNK;
    if constexpr (std::endian::native == std::endian::little) {
        for (; n - i >= 8; i += 8) {
            uint64_t x, y;
            memcpy(&x, a + i, 8);
            memcpy(&y, b + i, 8);
            if (x != y)
                return i + std::countr_zero(x ^ y) / 8;
        }
    }
    while (i < n && a[i] == b[i])
        ++i;
    return i;
}

// Newlines in p[0..n), sixteen bytes at a time: each lane of the compare is 0 or -1, and
// subtracting it counts in that lane; lanes are summed before they can overflow.
uint64_t newlines(const unsigned char *p, size_t n)
{
    typedef unsigned char lanes __attribute__((vector_size(16)));
    constexpr size_t ROUNDS = 255;
    uint64_t count = 0;
    size_t i = 0;
    while (n - i >= sizeof(lanes)) {
        lanes acc = {};
        size_t rounds = (n - i) / sizeof(lanes);
        if (rounds > ROUNDS)
            rounds = ROUNDS;
        for (size_t r = 0; r < rounds; ++r, i += sizeof(lanes)) {
            lanes v;
            memcpy(&v, p + i, sizeof v);
            acc -= reinterpret_cast<lanes>(v == '\n');
        }
        for (size_t k = 0; k < sizeof(lanes); ++k)
            count += acc[k];
    }
    for (; i < n; ++i)
        count += p[i] == '\n';
    return count;
}

} // namespace
