// dd: copy an input to an output in blocks, with skip, seek, a block limit and a trace.
#include "commands/dd/dd.hpp"
#include "util/util.hpp"
#include "lib/option.hpp"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr char dd_usage[][76] = {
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
struct dd_copy {
    const qx_dd_settings *set;
    int in;
    int out;
    unsigned char *ibuf;
    unsigned char *obuf;
    uint64_t blocks_left; // of the block limit, when there is one
    int error;            // errno of the I/O error that ended the copy, or 0
};

unsigned char *dd_buffer(uint64_t size);
int qx_dd_run(int argc, char **argv);
bool dd_seek(const dd_copy *c);
bool dd_skip(const dd_copy *c);
bool direct(dd_copy *c);
void reblock(dd_copy *c);
void dd_trace(char mark, uint64_t count);

} // namespace

int qx_dd(int argc, char **argv)
{
    // GNU dd's only options: --help and --version, also by a prefix ("--he", "--vers").
    auto standard = [](const char *word) {
        return strncmp(word, "--", 2) == 0 && word[2] && !strchr(word, '=') ? e_longoption_code(e_standard_options, word)
                                                                          : 0;
    };
    if (argc > 0 && standard(argv[0]) == E_OPT_HELP) {
        for (const char *line : dd_usage)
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
    for (int i = 0; i < argc; ++i) {
        if (!qx_dd_operand(&set, argv[i])) {
            qx_warn("dd", 0, "invalid argument: '%s'", argv[i]);
            return 1;
        }
    }

    dd_copy c{&set, 0, 1, nullptr, nullptr, set.count, 0};
    c.ibuf = dd_buffer(set.ibs);
    c.obuf = c.ibuf ? dd_buffer(set.obs) : nullptr;
    int status = 0;
    if (!c.obuf) {
        qx_warn("dd", 0, "no memory to allocate buffer");
        status = 1;
    } else if (set.in_path && (c.in = open(set.in_path, O_RDONLY | O_CLOEXEC)) < 0) {
        qx_report_errno("dd", set.in_path);
        status = 1;
    } else if (set.out_path &&
               (c.out = open(set.out_path, O_WRONLY | O_CREAT | O_CLOEXEC, 0600)) < 0) {
        qx_report_errno("dd", set.out_path);
        status = 1;
    } else if (set.seek && !dd_seek(&c)) {
        status = 1;
    } else if (set.skip && !dd_skip(&c)) {
        status = 1;
    } else {
        bool newline = true;
        if (!set.has_count || set.count > 0) {
            if (set.ibs % set.obs == 0)
                newline = direct(&c);
            else
                reblock(&c);
        }
        if (newline && (set.dots || set.dashes))
            dd_trace('\n', 1);
        if (c.error) {
            qx_report("dd", nullptr, strerror(c.error));
            status = 1;
        }
    }
    if (c.in > 0)
        close(c.in);
    if (c.out > 1)
        close(c.out);
    free(c.obuf);
    free(c.ibuf);
    return status;
}

// Page-aligned, so the kernel copies whole pages to and from the page cache.
unsigned char *dd_buffer(uint64_t size)
{
    void *p = nullptr;
    return posix_memalign(&p, 4096, size) == 0 ? static_cast<unsigned char *>(p) : nullptr;
}

// A count or size cannot be negative: the size reader refuses "-1" (not 2^64 - 1) and what
// does not fit in 64 bits.
bool number(const char *text, uint64_t *out)
{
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
        if (word == "none")
            return true;
        if (word == "dots" || word == "dnd")
            s->dots = true;
        if (word == "dashes" || word == "dnd")
            s->dashes = true;
        return word == "dots" || word == "dashes" || word == "dnd";
    }
    return false;
}

namespace {

// seek= is ignored by an output that cannot seek (a pipe: nothing there to overwrite), but
// an output that can seek is not written from its start when the position cannot be reached,
// since that would overwrite the data there.
bool dd_seek(const dd_copy *c)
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

bool skip_failed(const dd_copy *c, int err)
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
bool dd_skip(const dd_copy *c)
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

// Reads of ibs bytes written as they come. Returns false when the block limit ran out,
// which ends the trace without its newline.
bool direct(dd_copy *c)
{
    const qx_dd_settings *s = c->set;
    uint64_t dots_per_block = s->ibs / s->obs;
    for (;;) {
        int eof = 0;
        errno = 0;
        size_t n = qx_full_read(c->in, c->ibuf, s->ibs, &eof);
        if (n == 0) {
            if (!eof)
                c->error = errno ? errno : EIO;
            return true;
        }
        int read_errno = errno;
        if (s->dashes)
            dd_trace('-', 1);
        if (qx_full_write(c->out, c->ibuf, n) != n) {
            c->error = errno ? errno : EIO;
            return true;
        }
        if (n < s->ibs && !eof) {
            c->error = read_errno ? read_errno : EIO;
            return true;
        }
        if (s->dots)
            dd_trace('.', dots_per_block);
        if (s->has_count && --c->blocks_left == 0)
            return false;
        if (eof)
            return true;
    }
}

bool dd_flush(dd_copy *c, size_t fill)
{
    errno = 0;
    if (qx_full_write(c->out, c->obuf, fill) != fill) {
        c->error = errno ? errno : EIO;
        return false;
    }
    if (c->set->dots)
        dd_trace('.', 1);
    return true;
}

// Reads of ibs bytes gathered into writes of obs bytes; a partial block goes out last.
void reblock(dd_copy *c)
{
    const qx_dd_settings *s = c->set;
    size_t fill = 0;
    int read_error = 0;
    for (;;) {
        int eof = 0;
        errno = 0;
        size_t n = qx_full_read(c->in, c->ibuf, s->ibs, &eof);
        if (n < s->ibs && !eof)
            read_error = errno ? errno : EIO;
        if (n == 0)
            break;
        if (s->dashes)
            dd_trace('-', 1);
        for (size_t done = 0; done < n;) {
            size_t piece = n - done < s->obs - fill ? n - done : s->obs - fill;
            memcpy(c->obuf + fill, c->ibuf + done, piece);
            fill += piece;
            done += piece;
            if (fill == s->obs) {
                if (!dd_flush(c, fill))
                    return;
                fill = 0;
            }
        }
        if (read_error || eof || (s->has_count && --c->blocks_left == 0))
            break;
    }
    if (fill > 0 && !dd_flush(c, fill))
        return;
    c->error = read_error;
}

void dd_trace(char mark, uint64_t count)
{
    char marks[256];
    memset(marks, mark, sizeof marks);
    while (count > 0) {
        size_t n = count < sizeof marks ? count : sizeof marks;
        fwrite(marks, 1, n, stderr);
        count -= n;
    }
}

} // namespace
