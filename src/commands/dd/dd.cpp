// dd: copy an input to an output in blocks, with skip, seek, a block limit and a trace.
#include "commands/dd/dd.hpp"
#include "lib/posix_mode.hpp"
#include "util/util.hpp"
#include "lib/option.hpp"

#include <cctype>
#include <cerrno>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string_view>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

namespace {

constexpr char usage_lines[][76] = {
    "Usage: dd [OPERAND]...\n",
    "  or:  dd --help\n",
    "Copy a file and formatting according to the operands.\n",
    "\n",
    "  bs=BYTES      read and write up to BYTES bytes at a time\n",
    "  count=N       copy only N input blocks\n",
    "  ibs=BYTES     read up to BYTES bytes at a time (default: %u)\n",
    "  if=FILE       read from FILE instead of stdin\n",
    "  obs=BYTES     write up to BYTES bytes at a time (default: %u)\n",
    "  of=FILE       write to FILE instead of stdout\n",
    "  seek=N        skip N obs-sized blocks at start of output\n",
    "  skip=N        skip N ibs-sized blocks at start of input\n",
    "  status=LEVEL  the LEVEL of information to print to stderr\n",
    "                'none': suppress all status message (default)\n",
    "                'dots': print a dot after every output blocks\n",
    "                'dashes': print a dash after every input blocks\n",
    "                'dnd': 'dots' and 'dashes'\n",
    "\n",
    "N and BYTES may be followed by the following multiplicative suffixes:\n",
    "c =1, w =2, b =512, kB =1000, K =1024, MB =1000*1000, M =1024*1024, MiB =M\n",
    "GB =1000*1000*1000, G =1024*1024*1024, and so on for T, P, E, Z, Y.\n",
};

// One copy in progress.
struct copy_job {
    const qx_dd_settings *set;
    int in;
    int out;
    unsigned char *ibuf;
    unsigned char *obuf;
    uint64_t blocks_left; // of the block limit, when there is one
    int error;            // errno of the I/O error that ended the copy, or 0
    bool sought_last;     // conv=sparse: the last output block was sought over, not written
    off_t out_end;        // conv=sparse: the output's size at the start (0 when it has none)
    // For status=noxfer and status=progress.
    uint64_t in_full, in_partial, out_full, out_partial, bytes;
    struct timespec start, next_progress;
    int progress_len; // of the progress line on the screen, 0 when there is none
    int swab_held;    // conv=swab: the odd last byte of a block, swapped with the next one's first; -1 none
    // conv=block and unblock: the output's place in its record, the spaces not yet written
    // (unblock), the records cut (block), and the fill of obuf.
    uint64_t column, spaces, truncated;
    size_t fill;
};

unsigned char *block_buffer(uint64_t size);
int qx_dd_run(int argc, char **argv);
int open_files(copy_job *c);
bool truncate_output(const copy_job *c);
bool seek_output(const copy_job *c);
bool skip_input(const copy_job *c);
bool direct(copy_job *c);
void reblock(copy_job *c);
bool finish_output(copy_job *c);
void put_trace(char mark, uint64_t count);
void progress(copy_job *c);
void statistics(copy_job *c);

} // namespace

int qx_dd(int argc, char **argv)
{
    // GNU dd's only options: --help and --version, also by a prefix ("--he", "--vers").
    auto standard = [](const char *word) {
        return strncmp(word, "--", 2) == 0 && word[2] && !strchr(word, '=') ? e_longoption_code(e_standard_options, word)
                                                                          : 0;
    };
    if (argc > 0 && standard(argv[0]) == E_OPT_HELP) {
        for (const char *line : usage_lines)
            printf(line, DD_DEFAULT_BS);
        return 0;
    }
    // dd has no options, but the first "--" is the end of them, dropped as other commands
    // drop it; any later one is an operand like any other. Before it, "--version" is known.
    for (int i = 0; i < argc; ++i) {
        if (standard(argv[i]) == E_OPT_VERSION)
            return qx_print_version("dd");
        if (strcmp(argv[i], "--") == 0) {
            for (; i + 1 < argc; ++i)
                argv[i] = argv[i + 1];
            argv[--argc] = nullptr;
            break;
        }
    }
    return qx_dd_run(argc, argv);
}

namespace {

int qx_dd_run(int argc, char **argv)
{
    qx_dd_settings set;
    if (qx_posix_mode)
        set.report = dd_report::transfer; // the statistics at the end, as GNU's dd prints them
    for (int i = 0; i < argc; ++i) {
        if (!qx_dd_operand(&set, argv[i])) {
            qx_warn("dd", 0, "invalid argument: '%s'", argv[i]);
            return 1;
        }
    }
    if ((set.conv & DD_CONV_EXCL) && (set.conv & DD_CONV_NOCREAT)) {
        qx_warn("dd", 0, "cannot combine excl and nocreat");
        return 1;
    }
    if ((set.conv & DD_CONV_LCASE) && (set.conv & DD_CONV_UCASE)) {
        qx_warn("dd", 0, "cannot combine lcase and ucase");
        return 1;
    }
    if ((set.conv & DD_CONV_BLOCK) && (set.conv & DD_CONV_UNBLOCK)) {
        qx_warn("dd", 0, "cannot combine block and unblock");
        return 1;
    }
    if (!set.cbs) // without a record size they do nothing, as in GNU's dd
        set.conv &= ~(DD_CONV_BLOCK | DD_CONV_UNBLOCK);

    copy_job c{};
    c.set = &set;
    c.out = 1;
    c.blocks_left = set.count;
    c.swab_held = -1;
    c.ibuf = block_buffer(set.ibs + 1); // a byte more for conv=swab's held byte
    c.obuf = c.ibuf ? block_buffer(set.obs) : nullptr;
    int status = 0;
    if (!c.obuf) {
        qx_warn("dd", 0, "no memory to allocate buffer");
        status = 1;
    } else if ((status = open_files(&c)) != 0) {
    } else if (qx_posix_mode && !truncate_output(&c)) {
        status = 1;
    } else if (set.seek && !seek_output(&c)) {
        status = 1;
    } else if (set.skip && !skip_input(&c)) {
        status = 1;
    } else {
        struct stat st;
        c.out_end = (set.conv & DD_CONV_SPARSE) && fstat(c.out, &st) == 0 && S_ISREG(st.st_mode) ? st.st_size : 0;
        clock_gettime(CLOCK_MONOTONIC, &c.start);
        c.next_progress = {c.start.tv_sec + 1, c.start.tv_nsec};
        bool newline = true;
        if (!set.has_count || set.count > 0) {
            if (set.ibs % set.obs == 0 && !(set.conv & DD_CONVERTING))
                newline = direct(&c);
            else
                reblock(&c);
        }
        if (!c.error && !finish_output(&c))
            status = 1;
        if (newline && (set.dots || set.dashes))
            put_trace('\n', 1);
        if (c.error) {
            qx_report("dd", nullptr, strerror(c.error));
            status = 1;
        }
        statistics(&c);
    }
    if (c.in > 0)
        close(c.in);
    if (c.out > 1)
        close(c.out);
    free(c.obuf);
    free(c.ibuf);
    return status;
}

// POSIX mode: a regular output file is cut to the blocks sought over (to nothing without
// seek=) unless conv=notrunc keeps it; false after the message.
bool truncate_output(const copy_job *c)
{
    const qx_dd_settings *s = c->set;
    struct stat st;
    uint64_t keep = 0;
    if (!s->out_path || (s->conv & DD_CONV_NOTRUNC) || fstat(c->out, &st) != 0 || !S_ISREG(st.st_mode))
        return true;
    if (__builtin_mul_overflow(s->seek, s->obs, &keep) || keep > static_cast<uint64_t>(INT64_MAX) ||
        ftruncate(c->out, static_cast<off_t>(keep)) != 0) {
        qx_report("dd", s->out_path, "cannot truncate");
        return false;
    }
    return true;
}

// The input and output with the flags asked for; 0, or 1 after the message.
int open_files(copy_job *c)
{
    const qx_dd_settings *s = c->set;
    int iflags = (s->iflags & DD_FLAG_DIRECT ? O_DIRECT : 0) | (s->iflags & DD_FLAG_NOFOLLOW ? O_NOFOLLOW : 0);
    int oflags = (s->oflags & DD_FLAG_DIRECT ? O_DIRECT : 0) | (s->oflags & DD_FLAG_NOFOLLOW ? O_NOFOLLOW : 0) |
                 (s->oflags & DD_FLAG_APPEND ? O_APPEND : 0);
    if (s->in_path && (c->in = open(s->in_path, O_RDONLY | O_CLOEXEC | iflags)) < 0) {
        qx_report_errno("dd", s->in_path);
        return 1;
    }
    int create = s->conv & DD_CONV_NOCREAT ? 0 : O_CREAT | (s->conv & DD_CONV_EXCL ? O_EXCL : 0);
    if (s->out_path && (c->out = open(s->out_path, O_WRONLY | O_CLOEXEC | create | oflags, qx_posix_mode ? 0666 : 0600)) < 0) {
        qx_report_errno("dd", s->out_path);
        return 1;
    }
    // Standard input and output get the flags that can be set on an open descriptor.
    iflags &= O_DIRECT;
    oflags &= O_DIRECT | O_APPEND;
    const struct {
        bool named;
        int fd, add;
        const char *name;
    } standard[] = {{s->in_path != nullptr, c->in, iflags, "stdin"}, {s->out_path != nullptr, c->out, oflags, "stdout"}};
    for (const auto &std_fd : standard) {
        if (std_fd.named || !std_fd.add)
            continue;
        int now = fcntl(std_fd.fd, F_GETFL);
        if (now < 0 || fcntl(std_fd.fd, F_SETFL, now | std_fd.add) != 0) {
            qx_report_errno("dd", std_fd.name);
            return 1;
        }
    }
    return 0;
}

// Page-aligned, so the kernel copies whole pages to and from the page cache (and O_DIRECT
// can use them).
unsigned char *block_buffer(uint64_t size)
{
    void *p = nullptr;
    return posix_memalign(&p, 4096, size) == 0 ? static_cast<unsigned char *>(p) : nullptr;
}

// POSIX mode's factor: decimal digits (a leading 0 is no octal, "0x" no hexadecimal) and a
// suffix of the size reader.
bool posix_factor(const char *text, size_t len, uint64_t *out)
{
    char buf[64];
    size_t zeros = 0;
    while (zeros + 1 < len && text[zeros] == '0' && text[zeros + 1] >= '0' && text[zeros + 1] <= '9')
        ++zeros;
    if (len == 0 || len - zeros >= sizeof buf || text[zeros] < '0' || text[zeros] > '9')
        return false;
    memcpy(buf, text + zeros, len - zeros);
    buf[len - zeros] = '\0';
    return qx_parse_size(buf, out, 1) != 0;
}

// POSIX mode's numbers, as GNU's dd reads them: a factor, or two joined by 'x' for their
// product ("2x512").
bool posix_number(const char *text, uint64_t *out)
{
    const char *x = strchr(text, 'x');
    uint64_t a = 0, b = 1;
    if (!x)
        return posix_factor(text, strlen(text), out);
    if (!posix_factor(text, static_cast<size_t>(x - text), &a) || !posix_factor(x + 1, strlen(x + 1), &b) ||
        __builtin_mul_overflow(a, b, out))
        return false;
    return true;
}

// A count or size cannot be negative: the size reader refuses "-1" (not 2^64 - 1) and what
// does not fit in 64 bits.
bool number(const char *text, uint64_t *out)
{
    if (qx_posix_mode)
        return posix_number(text, out);
    return qx_parse_size(text, out, 1) != 0;
}

// Block sizes of zero would divide by zero; sizes with the top bit set are not sizes.
bool block_size(const char *text, uint64_t *out)
{
    uint64_t v = 0;
    if (!number(text, &v) || v == 0 || (v >> 63) != 0)
        return false;
    *out = v;
    return true;
}

struct word_bit {
    char word[12];
    unsigned bit;
};

constexpr word_bit conv_words[] = {
    {"notrunc", DD_CONV_NOTRUNC}, {"fsync", DD_CONV_FSYNC}, {"fdatasync", DD_CONV_FDATASYNC},
    {"sync", DD_CONV_SYNC},       {"noerror", DD_CONV_NOERROR}, {"excl", DD_CONV_EXCL},
    {"nocreat", DD_CONV_NOCREAT}, {"sparse", DD_CONV_SPARSE},
};
constexpr word_bit posix_conv_words[] = {
    {"notrunc", DD_CONV_NOTRUNC}, {"fsync", DD_CONV_FSYNC}, {"fdatasync", DD_CONV_FDATASYNC},
    {"sync", DD_CONV_SYNC},       {"noerror", DD_CONV_NOERROR}, {"excl", DD_CONV_EXCL},
    {"nocreat", DD_CONV_NOCREAT}, {"sparse", DD_CONV_SPARSE},   {"lcase", DD_CONV_LCASE},
    {"ucase", DD_CONV_UCASE},     {"swab", DD_CONV_SWAB},         {"block", DD_CONV_BLOCK},
    {"unblock", DD_CONV_UNBLOCK},
};
// As GNU's: fullblock is for input only; append is taken for input too, where it does nothing.
constexpr word_bit iflag_words[] = {{"fullblock", DD_FLAG_FULLBLOCK},
                                    {"direct", DD_FLAG_DIRECT},
                                    {"append", DD_FLAG_APPEND},
                                    {"nofollow", DD_FLAG_NOFOLLOW}};
constexpr word_bit oflag_words[] = {
    {"direct", DD_FLAG_DIRECT}, {"append", DD_FLAG_APPEND}, {"nofollow", DD_FLAG_NOFOLLOW}};

// A comma-separated list of words, each of `table`; false for an empty or unknown one.
template <size_t N>
bool word_list(const char *value, const word_bit (&table)[N], unsigned *bits)
{
    unsigned got = 0;
    for (const char *p = value;; ++p) {
        const char *end = strchr(p, ',');
        std::string_view word(p, end ? static_cast<size_t>(end - p) : strlen(p));
        const word_bit *hit = nullptr;
        for (const word_bit &row : table)
            if (word == row.word)
                hit = &row;
        if (!hit)
            return false;
        got |= hit->bit;
        if (!end)
            break;
        p = end;
    }
    *bits |= got;
    return true;
}

} // namespace

bool qx_dd_operand(qx_dd_settings *s, const char *arg)
{
    const char *eq = strchr(arg, '=');
    if (!eq)
        return false;
    std::string_view key(arg, eq - arg);
    const char *value = eq + 1;
    if (key == "bs") {
        if (!block_size(value, &s->ibs))
            return false;
        s->obs = s->ibs;
        return true;
    }
    if (key == "count") {
        s->has_count = true;
        return number(value, &s->count);
    }
    if (key == "ibs")
        return block_size(value, &s->ibs);
    if (key == "obs")
        return block_size(value, &s->obs);
    if (key == "seek")
        return number(value, &s->seek);
    if (key == "skip")
        return number(value, &s->skip);
    if (key == "if") {
        s->in_path = value;
        return true;
    }
    if (key == "of") {
        s->out_path = value;
        return true;
    }
    if (key == "status") {
        std::string_view word(value);
        if (word == "none") {
            s->report = dd_report::none;
            return true;
        }
        if (word == "noxfer" || word == "progress") {
            s->report = word == "noxfer" ? dd_report::noxfer : dd_report::progress;
            return true;
        }
        if (word == "dots" || word == "dnd")
            s->dots = true;
        if (word == "dashes" || word == "dnd")
            s->dashes = true;
        return word == "dots" || word == "dashes" || word == "dnd";
    }
    if (key == "conv")
        return qx_posix_mode ? word_list(value, posix_conv_words, &s->conv) : word_list(value, conv_words, &s->conv);
    if (key == "cbs" && qx_posix_mode)
        return block_size(value, &s->cbs);
    if (key == "iflag")
        return word_list(value, iflag_words, &s->iflags);
    if (key == "oflag")
        return word_list(value, oflag_words, &s->oflags);
    return false;
}

namespace {

// seek= is ignored by an output that cannot seek (a pipe: nothing there to overwrite), but
// an output that can seek is not written from its start when the position cannot be reached,
// since that would overwrite the data there.
bool seek_output(const copy_job *c)
{
    const qx_dd_settings *s = c->set;
    uint64_t bytes = 0;
    int err = EINVAL;
    if (!__builtin_mul_overflow(s->seek, s->obs, &bytes) && bytes <= INT64_MAX) {
        if (lseek(c->out, static_cast<off_t>(bytes), SEEK_SET) >= 0)
            return true;
        err = errno;
    }
    if (err == ESPIPE || lseek(c->out, 0, SEEK_CUR) < 0)
        return true;
    qx_report("dd", s->out_path ? s->out_path : "stdout", strerror(err));
    return false;
}

bool skip_failed(const copy_job *c, int err)
{
    const char *name = c->set->in_path ? c->set->in_path : "stdin";
    if (err)
        qx_report("dd", name, strerror(err));
    else
        qx_report("dd", name, "cannot skip to specified offset");
    return false;
}

// Skipped blocks that lseek cannot pass (a pipe, or an offset past what lseek takes) are
// read and dropped, so the copy never starts at the wrong place. An input that ends before
// the offset, or fails while skipping, is reported: nothing would be copied from where it
// was asked.
bool skip_input(const copy_job *c)
{
    const qx_dd_settings *s = c->set;
    uint64_t bytes = 0;
    struct stat st;
    bool sized = fstat(c->in, &st) == 0 && S_ISREG(st.st_mode);
    if (!__builtin_mul_overflow(s->skip, s->ibs, &bytes) && bytes <= INT64_MAX &&
        lseek(c->in, static_cast<off_t>(bytes), SEEK_SET) >= 0) {
        if (sized && bytes > static_cast<uint64_t>(st.st_size))
            return skip_failed(c, 0);
        return true;
    }
    for (uint64_t n = s->skip; n > 0; --n) {
        int eof = 0;
        errno = 0;
        if (qx_full_read(c->in, c->ibuf, s->ibs, &eof) < s->ibs)
            return skip_failed(c, eof ? 0 : (errno ? errno : EIO));
    }
    return true;
}

// POSIX mode's conv=lcase or ucase, then swab, on one input block; the block's
// new length. swab pairs the bytes of the whole input: an odd block's last byte is held and
// goes before the next block (p has room for one byte more than a block).
size_t convert(copy_job *c, unsigned char *p, size_t n)
{
    unsigned conv = c->set->conv;
    if (conv & (DD_CONV_LCASE | DD_CONV_UCASE))
        for (size_t i = 0; i < n; ++i)
            p[i] = static_cast<unsigned char>(conv & DD_CONV_UCASE ? toupper(p[i]) : tolower(p[i]));
    if (conv & DD_CONV_SWAB) {
        if (c->swab_held >= 0) {
            memmove(p + 1, p, n);
            p[0] = static_cast<unsigned char>(c->swab_held);
            c->swab_held = -1;
            ++n;
        }
        if (n % 2) {
            c->swab_held = p[n - 1];
            --n;
        }
        for (size_t i = 0; i + 1 < n; i += 2) {
            unsigned char t = p[i];
            p[i] = p[i + 1];
            p[i + 1] = t;
        }
    }
    return n;
}

// One input block into ibuf: its length, 0 at the end of input. With conv=sync a short
// block is padded with NULs to ibs. A read error without conv=noerror ends the copy after the
// bytes read before it (c->error); with it, the error is reported, the input moves past the
// block where it can, and the copy goes on: with conv=sync the block is all NULs where it
// failed, without, what was read of it, or the next block when nothing was.
size_t read_block(copy_job *c, bool *last)
{
    const qx_dd_settings *s = c->set;
    bool pad = s->conv & DD_CONV_SYNC;
    for (;;) {
        int eof = 0;
        errno = 0;
        size_t n;
        int err;
        if (qx_posix_mode && !(s->iflags & DD_FLAG_FULLBLOCK)) {
            // POSIX mode: a block is what one read gives, as in GNU's dd (a pipe's short
            // reads are partial records).
            ssize_t got;
            do
                got = read(c->in, c->ibuf, s->ibs);
            while (got < 0 && errno == EINTR);
            n = got > 0 ? static_cast<size_t>(got) : 0;
            eof = got == 0;
            err = got < 0 ? errno : 0;
        } else {
            n = qx_full_read(c->in, c->ibuf, s->ibs, &eof);
            err = n < s->ibs && !eof ? (errno ? errno : EIO) : 0;
        }
        *last = eof || (err && !(s->conv & DD_CONV_NOERROR));
        if (err && !(s->conv & DD_CONV_NOERROR))
            c->error = err;
        if (err && (s->conv & DD_CONV_NOERROR)) {
            qx_report("dd", nullptr, strerror(err)); // reported now: the copy goes on
            statistics(c);
            (void)lseek(c->in, static_cast<off_t>(s->ibs - n), SEEK_CUR);
            if (n == 0 && !pad)
                continue;
        }
        bool passed_over = err && (s->conv & DD_CONV_NOERROR);
        if (n == 0 && !(passed_over && pad))
            return 0;
        (n == s->ibs ? c->in_full : c->in_partial)++;
        if (pad && n < s->ibs) {
            memset(c->ibuf + n, s->conv & (DD_CONV_BLOCK | DD_CONV_UNBLOCK) ? ' ' : 0, s->ibs - n);
            n = s->ibs;
        }
        return n;
    }
}

bool all_zeros(const unsigned char *p, size_t n)
{
    return n == 0 || (p[0] == 0 && memcmp(p, p + 1, n - 1) == 0);
}

// A short last record that O_DIRECT refuses (the device takes only whole blocks directly) is
// written again without it, as GNU dd does; a whole record it refuses is an error.
size_t write_all(copy_job *c, const unsigned char *p, size_t n)
{
    errno = 0;
    size_t done = qx_full_write(c->out, p, n);
    if (done < n && errno == EINVAL && (c->set->oflags & DD_FLAG_DIRECT) && n % c->set->obs != 0) {
        int flags = fcntl(c->out, F_GETFL);
        if (flags >= 0 && (flags & O_DIRECT) && fcntl(c->out, F_SETFL, flags & ~O_DIRECT) == 0) {
            errno = 0;
            done += qx_full_write(c->out, p + done, n - done);
        }
    }
    return done;
}

void count_out(copy_job *c, size_t n)
{
    c->out_full += n / c->set->obs;
    c->out_partial += n % c->set->obs != 0;
    c->bytes += n;
}

// Writes n bytes; with conv=sparse each obs-sized piece of NULs is sought over instead, where
// the output can seek and the piece lies past the output's first end. The output is never
// truncated here, so a hole inside its old data would leave the old bytes where the input has
// NULs (GNU truncates first). False (c->error set) when a write fails.
bool write_block(copy_job *c, const unsigned char *p, size_t n)
{
    const qx_dd_settings *s = c->set;
    if (!(s->conv & DD_CONV_SPARSE)) {
        size_t done = write_all(c, p, n);
        count_out(c, done);
        if (done != n) {
            c->error = errno ? errno : EIO;
            return false;
        }
        return true;
    }
    for (size_t at = 0; at < n;) {
        size_t piece = n - at < s->obs ? n - at : s->obs;
        off_t here = lseek(c->out, 0, SEEK_CUR);
        if (here >= c->out_end && all_zeros(p + at, piece) &&
            lseek(c->out, static_cast<off_t>(piece), SEEK_CUR) >= 0) {
            c->sought_last = true;
            count_out(c, piece);
        } else {
            size_t done = write_all(c, p + at, piece);
            count_out(c, done);
            if (done != piece) {
                c->error = errno ? errno : EIO;
                return false;
            }
            c->sought_last = false;
        }
        at += piece;
    }
    return true;
}

// Reads of ibs bytes written as they come. Returns false when the block limit ran out,
// which ends the trace without its newline.
bool direct(copy_job *c)
{
    const qx_dd_settings *s = c->set;
    uint64_t dots_per_block = s->ibs / s->obs;
    for (;;) {
        bool last = false;
        size_t n = read_block(c, &last);
        if (n == 0)
            return true;
        if (s->dashes)
            put_trace('-', 1);
        if (!write_block(c, c->ibuf, n) || c->error)
            return true;
        if (s->dots)
            put_trace('.', dots_per_block);
        progress(c);
        if (s->has_count && --c->blocks_left == 0)
            return false;
        if (last)
            return true;
    }
}

bool flush_output(copy_job *c, size_t fill)
{
    if (!write_block(c, c->obuf, fill))
        return false;
    if (c->set->dots)
        put_trace('.', 1);
    return true;
}

// Bytes into obuf, each full one written: false when a write failed.
bool put(copy_job *c, const unsigned char *p, size_t n)
{
    const qx_dd_settings *s = c->set;
    for (size_t done = 0; done < n;) {
        size_t piece = n - done < s->obs - c->fill ? n - done : s->obs - c->fill;
        memcpy(c->obuf + c->fill, p + done, piece);
        c->fill += piece;
        done += piece;
        if (c->fill == s->obs) {
            if (!flush_output(c, c->fill))
                return false;
            c->fill = 0;
        }
    }
    return true;
}

bool put_spaces(copy_job *c, uint64_t n)
{
    static const unsigned char spaces[64] = {' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ',
                                             ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ',
                                             ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ',
                                             ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
    for (; n > 0; n -= n < sizeof spaces ? n : sizeof spaces)
        if (!put(c, spaces, n < sizeof spaces ? static_cast<size_t>(n) : sizeof spaces))
            return false;
    return true;
}

// POSIX mode's conv=block: each line becomes a record of cbs bytes, padded with spaces or
// cut (counted); conv=unblock: each record of cbs bytes a line without its trailing spaces.
// `end`: the input is over, so a record begun is finished.
bool put_records(copy_job *c, const unsigned char *p, size_t n, bool end)
{
    const uint64_t cbs = c->set->cbs;
    bool block = c->set->conv & DD_CONV_BLOCK;
    for (size_t i = 0; i < n; ++i) {
        unsigned char b = p[i];
        if (block && b == '\n') {
            if (!put_spaces(c, cbs > c->column ? cbs - c->column : 0))
                return false;
            c->column = 0;
        } else if (block) {
            if (c->column < cbs && !put(c, &b, 1))
                return false;
            if (c->column++ == cbs)
                ++c->truncated;
        } else {
            if (b == ' ') {
                ++c->spaces;
            } else if (!put_spaces(c, c->spaces) || !put(c, &b, 1)) {
                return false;
            } else {
                c->spaces = 0;
            }
            if (++c->column == cbs) {
                static const unsigned char nl = '\n';
                if (!put(c, &nl, 1))
                    return false;
                c->column = c->spaces = 0;
            }
        }
    }
    if (end && c->column > 0) {
        static const unsigned char nl = '\n';
        if (!(block ? put_spaces(c, cbs > c->column ? cbs - c->column : 0) : put(c, &nl, 1)))
            return false;
        c->column = c->spaces = 0;
    }
    return true;
}

// Reads of ibs bytes gathered into writes of obs bytes; a partial block goes out last.
void reblock(copy_job *c)
{
    const qx_dd_settings *s = c->set;
    bool records = s->conv & (DD_CONV_BLOCK | DD_CONV_UNBLOCK);
    for (;;) {
        bool last = false;
        size_t n = read_block(c, &last);
        if (n == 0)
            break;
        if (s->dashes)
            put_trace('-', 1);
        if (s->conv & (DD_CONV_SWAB | DD_CONV_LCASE | DD_CONV_UCASE))
            n = convert(c, c->ibuf, n);
        if (!(records ? put_records(c, c->ibuf, n, false) : put(c, c->ibuf, n)))
            return;
        progress(c);
        if (last || (s->has_count && --c->blocks_left == 0))
            break;
    }
    unsigned char held = static_cast<unsigned char>(c->swab_held);
    if (c->swab_held >= 0 && !(records ? put_records(c, &held, 1, false) : put(c, &held, 1)))
        return; // the odd last byte of the input, unswapped
    if (records && !put_records(c, nullptr, 0, true))
        return;
    if (c->fill > 0)
        flush_output(c, c->fill);
}

// conv=sparse that sought over the last blocks leaves the file short of them: it is
// extended to where the output stands. conv=fdatasync and conv=fsync then sync it.
bool finish_output(copy_job *c)
{
    const qx_dd_settings *s = c->set;
    const char *name = s->out_path ? s->out_path : "stdout";
    if (c->sought_last) {
        struct stat st;
        off_t at = lseek(c->out, 0, SEEK_CUR);
        if (at >= 0 && fstat(c->out, &st) == 0 && S_ISREG(st.st_mode) && st.st_size < at &&
            ftruncate(c->out, at) != 0) {
            qx_report_errno("dd", name);
            return false;
        }
    }
    if ((s->conv & DD_CONV_FDATASYNC) && fdatasync(c->out) != 0) {
        qx_warn("dd", errno, "fdatasync failed for '%s'", name);
        return false;
    }
    if ((s->conv & DD_CONV_FSYNC) && fsync(c->out) != 0) {
        qx_warn("dd", errno, "fsync failed for '%s'", name);
        return false;
    }
    return true;
}

void put_trace(char mark, uint64_t count)
{
    char marks[256];
    memset(marks, mark, sizeof marks);
    while (count > 0) {
        size_t n = count < sizeof marks ? count : sizeof marks;
        fwrite(marks, 1, n, stderr);
        count -= n;
    }
}

// "1.0 kB" or "1.0 KiB": `n` in the largest unit of `base` (1000 or 1024) it reaches, one
// decimal below 10, none from 10 on, rounded to the nearest with ties to even, as GNU dd
// shows sizes.
void size_text(uint64_t n, unsigned base, char *buf, size_t len)
{
    static constexpr const char *si[] = {"kB", "MB", "GB", "TB", "PB", "EB"};
    static constexpr const char *iec[] = {"KiB", "MiB", "GiB", "TiB", "PiB", "EiB"};
    unsigned e = 1;
    unsigned __int128 d = base;
    while (e < 6 && n / d >= base) {
        d *= base;
        ++e;
    }
    for (;; d *= base, ++e) {
        bool tenths = n / d < 10;
        unsigned __int128 scaled = static_cast<unsigned __int128>(n) * (tenths ? 10 : 1);
        uint64_t q = static_cast<uint64_t>(scaled / d);
        unsigned __int128 r = scaled % d;
        if (2 * r > d || (2 * r == d && (q & 1)))
            ++q;
        const char *unit = (base == 1000 ? si : iec)[e - 1];
        if (tenths && q < 100) {
            snprintf(buf, len, "%" PRIu64 ".%" PRIu64 " %s", q / 10, q % 10, unit);
            return;
        }
        uint64_t whole = tenths ? q / 10 : q;
        if (whole < base || e == 6) {
            snprintf(buf, len, "%" PRIu64 " %s", whole, unit);
            return;
        }
    }
}

// The rate in SI units from kB/s on: one decimal below 100, as GNU dd shows it.
void rate_text(double bytes_per_second, char *buf, size_t len)
{
    static constexpr const char *units[] = {"kB", "MB", "GB", "TB", "PB", "EB", "ZB", "YB"};
    if (bytes_per_second > 1e300) {
        snprintf(buf, len, "Infinity B");
        return;
    }
    double v = bytes_per_second / 1000;
    size_t u = 0;
    while (v >= 999.95 && u + 1 < sizeof units / sizeof units[0]) {
        v /= 1000;
        ++u;
    }
    snprintf(buf, len, v < 99.95 ? "%.1f %s" : "%.0f %s", v, units[u]);
}

double seconds_since(const struct timespec &start)
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec - start.tv_sec) + static_cast<double>(now.tv_nsec - start.tv_nsec) / 1e9;
}

// "N bytes (SI, IEC) copied, S s, R/s"; S as %g, or in whole seconds for a progress line.
int transfer_text(const copy_job *c, bool whole_seconds, char *buf, size_t len)
{
    double secs = seconds_since(c->start);
    char si[32], iec[32], rate[32];
    size_text(c->bytes, 1000, si, sizeof si);
    size_text(c->bytes, 1024, iec, sizeof iec);
    rate_text(secs > 0 ? static_cast<double>(c->bytes) / secs : 1e308, rate, sizeof rate);
    char amount[96];
    if (c->bytes == 1)
        snprintf(amount, sizeof amount, "1 byte");
    else if (c->bytes < 1000)
        snprintf(amount, sizeof amount, "%" PRIu64 " bytes", c->bytes);
    else if (c->bytes < 1024)
        snprintf(amount, sizeof amount, "%" PRIu64 " bytes (%s)", c->bytes, si);
    else
        snprintf(amount, sizeof amount, "%" PRIu64 " bytes (%s, %s)", c->bytes, si, iec);
    if (whole_seconds)
        return snprintf(buf, len, "%s copied, %.0f s, %s/s", amount, secs, rate);
    return snprintf(buf, len, "%s copied, %g s, %s/s", amount, secs, rate);
}

// status=progress: the line rewritten in place, at most once a second, padded with blanks
// where the one before it was longer.
void progress(copy_job *c)
{
    if (c->set->report != dd_report::progress)
        return;
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    if (now.tv_sec < c->next_progress.tv_sec ||
        (now.tv_sec == c->next_progress.tv_sec && now.tv_nsec < c->next_progress.tv_nsec))
        return;
    c->next_progress = {now.tv_sec + 1, now.tv_nsec};
    char line[256];
    int n = transfer_text(c, true, line, sizeof line);
    if (n < 0)
        return;
    c->progress_len = qx_rewrite_line(c->progress_len, "%s", line);
}

// status=noxfer: the records read and written, whole and partial; status=progress adds the
// bytes, seconds and rate, after ending the progress line.
void statistics(copy_job *c)
{
    if (c->set->report == dd_report::none)
        return;
    if (c->progress_len) {
        qx_say(stderr, nullptr, 0, "%s", ""); // ends the progress line
        c->progress_len = 0;
    }
    qx_say(stderr, nullptr, 0, "%" PRIu64 "+%" PRIu64 " records in", c->in_full, c->in_partial);
    qx_say(stderr, nullptr, 0, "%" PRIu64 "+%" PRIu64 " records out", c->out_full, c->out_partial);
    if (c->truncated)
        qx_say(stderr, nullptr, 0, "%" PRIu64 " truncated record%s", c->truncated, c->truncated == 1 ? "" : "s");
    if (c->set->report != dd_report::progress && c->set->report != dd_report::transfer)
        return;
    char line[256];
    if (transfer_text(c, false, line, sizeof line) >= 0)
        qx_say(stderr, nullptr, 0, "%s", line);
}

} // namespace
