// cat: copy files or standard input to standard output, optionally numbering lines or
// showing line ends, tabs and unprintable bytes.
#include "util/util.hpp"
#include "lib/bytescan.hpp"
#include "lib/linereader.hpp"
#include "lib/option.hpp"
#include "lib/posix_mode.hpp"

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr char usage_lines[][61] = {
    "Usage: cat [OPTION]... [FILE]...\n",
    "Concatenate FILE(s), or standard input, to standard output.\n",
    "\n",
    "    -n    number all output lines\n",
    "    -N    newline after last character\n",
};

// GNU's long options for these letters, in GNU's order (an ambiguity report lists them so).
constexpr e_longoption long_options[] = {
    {"--number-nonblank", 'b'},
    {"--number", 'n'},
    {"--squeeze-blank", 's'},
    {"--show-nonprinting", 'v'},
    {"--show-ends", 'E'},
    {"--show-tabs", 'T'},
    {"--show-all", 'A'},
    {},
};

// Large blocks: one system call per 128 KiB, as fast as the kernel lets a copy go.
constexpr size_t block_size = 128 * 1024;

// The "%6llu  " prefix of the next line ("%6llu\t" in POSIX mode, as GNU's), kept as text
// and counted up in place: cheaper than formatting a number for every line.
struct line_prefix {
    char text[32]; // the prefix is text[begin..32)
    int begin;
    int first_digit;
    int last_digit;
};

// What a byte other than a newline becomes under -v and -T.
struct shown_byte {
    char text[4];
    uint8_t len;
};

struct run_state {
    size_t out_len;        // bytes waiting in `out` (numbered output only)
    line_prefix prefix;    // number of the next line, as printed; runs on across files
    uint8_t numbering;     // -n (or -b)
    uint8_t nonblank;      // -b: empty lines get no number
    uint8_t squeeze;       // -s
    uint8_t show_ends;     // -E
    uint8_t show_tabs;     // -T
    uint8_t show_other;    // -v
    uint8_t rewriting;     // any of -b -s -E -T -v: bytes go through show_block
    shown_byte shown[256]; // -v -T: what each byte becomes
    uint8_t at_line_start; // the next byte begins a line; carried from file to file
    uint8_t held_cr;       // -E: a '\r' that ended the input so far, "^M" if a newline follows
    uint8_t blank_before;  // the line before was empty (-s); carried from file to file
    uint8_t write_failed;  // output is gone: stop at once
    uint8_t out_regular;   // standard output is a regular file, out_dev/out_ino say which
    dev_t out_dev;
    ino_t out_ino;
    alignas(64) char buf[block_size]; // read buffer
    char out[block_size];             // numbered output gathers here
};

bool write_out(run_state *c, const char *data, size_t len)
{
    if (qx_full_write(1, data, len) == len)
        return true;
    qx_report("cat", "write error", strerror(errno));
    c->write_failed = 1;
    return false;
}

bool flush_out(run_state *c)
{
    size_t len = c->out_len;
    c->out_len = 0;
    return len == 0 || write_out(c, c->out, len);
}

bool put_out(run_state *c, const char *data, size_t len)
{
    if (c->out_len + len > sizeof c->out && !flush_out(c))
        return false;
    if (len > sizeof c->out)
        return write_out(c, data, len);
    memcpy(c->out + c->out_len, data, len);
    c->out_len += len;
    return true;
}

void prefix_init(line_prefix *p)
{
    memset(p->text, ' ', sizeof p->text);
    p->last_digit = qx_posix_mode ? 30 : 29;
    if (qx_posix_mode)
        p->text[31] = '\t';
    p->text[p->last_digit] = '1';
    p->first_digit = p->last_digit;
    p->begin = p->last_digit - 5;
}

void prefix_next(line_prefix *p)
{
    int i = p->last_digit;
    while (i >= p->first_digit && p->text[i] == '9')
        p->text[i--] = '0';
    if (i < p->first_digit) {
        p->text[i] = '1';
        p->first_digit = i;
        if (i < p->begin)
            p->begin = i;
    } else {
        ++p->text[i];
    }
}

bool number_block(run_state *c, const char *p, size_t len)
{
    const char *end = p + len;
    while (p < end) {
        if (c->at_line_start) {
            line_prefix *lp = &c->prefix;
            if (!put_out(c, lp->text + lp->begin, sizeof lp->text - static_cast<size_t>(lp->begin)))
                return false;
            prefix_next(lp);
            c->at_line_start = 0;
        }
        const char *nl = static_cast<const char *>(memchr(p, '\n', static_cast<size_t>(end - p)));
        const char *stop = nl ? nl + 1 : end;
        if (!put_out(c, p, static_cast<size_t>(stop - p)))
            return false;
        c->at_line_start = nl != nullptr;
        p = stop;
    }
    return true;
}

void build_shown(shown_byte *table, bool tabs, bool other)
{
    for (int b = 0; b < 256; ++b) {
        shown_byte *e = &table[b];
        int v = b;
        e->len = 0;
        if (b == '\t') {
            memcpy(e->text, tabs ? "^I" : "\t", 2);
            e->len = tabs ? 2 : 1;
            continue;
        }
        if (!other || (b >= 32 && b < 127)) {
            e->text[e->len++] = static_cast<char>(b);
            continue;
        }
        if (v >= 128) {
            e->text[e->len++] = 'M';
            e->text[e->len++] = '-';
            v -= 128;
        }
        if (v < 32 || v == 127) {
            e->text[e->len++] = '^';
            e->text[e->len++] = static_cast<char>(v == 127 ? '?' : v + 64);
        } else {
            e->text[e->len++] = static_cast<char>(v);
        }
    }
}

// A line's bytes (no newline among them) as -v and -T show them.
bool show_bytes(run_state *c, const unsigned char *p, size_t len)
{
    while (len > 0) {
        size_t room = (sizeof c->out - c->out_len) / 4;
        if (room == 0) {
            if (!flush_out(c))
                return false;
            continue;
        }
        size_t n = len < room ? len : room;
        char *o = c->out + c->out_len;
        for (size_t i = 0; i < n; ++i) {
            const shown_byte &e = c->shown[p[i]];
            memcpy(o, e.text, 4);
            o += e.len;
        }
        c->out_len = static_cast<size_t>(o - c->out);
        p += n;
        len -= n;
    }
    return true;
}

// Offset of the first "\n\n" in p[0, len) (a newline that an empty line follows), else len.
size_t find_newline_pair(const char *p, size_t len)
{
    size_t i = 0;
    for (; i + 64 <= len; i += 64) {
        uint64_t nl = qx_byte_mask64(p + i, '\n');
        uint64_t pairs = nl & (nl >> 1);
        if ((nl >> 63) && i + 64 < len && p[i + 64] == '\n')
            pairs |= uint64_t(1) << 63;
        if (pairs)
            return i + static_cast<size_t>(__builtin_ctzll(pairs));
    }
    for (; i + 1 < len; ++i)
        if (p[i] == '\n' && p[i + 1] == '\n')
            return i;
    return len;
}

// -s alone: everything between empty lines goes out as it came, in spans; of a run of
// empty lines only the first.
bool squeeze_block(run_state *c, const char *p, size_t len)
{
    const char *end = p + len;
    while (p < end) {
        if (c->at_line_start) {
            if (*p == '\n') {
                if (!c->blank_before && !put_out(c, "\n", 1))
                    return false;
                c->blank_before = 1;
                ++p;
                continue;
            }
            c->blank_before = 0;
            c->at_line_start = 0;
        }
        size_t pair = find_newline_pair(p, static_cast<size_t>(end - p));
        size_t n = pair < static_cast<size_t>(end - p) ? pair + 1 : static_cast<size_t>(end - p);
        if (!put_out(c, p, n))
            return false;
        p += n;
        c->at_line_start = p[-1] == '\n';
    }
    return true;
}

// -b -s -E -T -v (with -n too), the way GNU cat shows and squeezes lines.
bool show_block(run_state *c, const unsigned char *p, size_t len)
{
    if (c->squeeze && !c->numbering && !c->show_ends && !c->show_tabs && !c->show_other)
        return squeeze_block(c, reinterpret_cast<const char *>(p), len);
    // Room for a line's number and its end, so that short lines go straight into `out`.
    constexpr size_t line_room = sizeof(line_prefix::text) + 2;
    const unsigned char *end = p + len;
    bool per_byte = c->show_tabs || c->show_other;
    if (c->held_cr && p < end) {
        c->held_cr = 0;
        if (!(*p == '\n' ? put_out(c, "^M", 2) : put_out(c, "\r", 1)))
            return false;
    }
    while (p < end) {
        if (c->out_len + line_room > sizeof c->out && !flush_out(c))
            return false;
        if (c->at_line_start) {
            bool empty = *p == '\n';
            if (empty && c->squeeze && c->blank_before) {
                ++p; // a repeated empty line goes, unnumbered
                continue;
            }
            c->blank_before = empty;
            if (c->numbering && !(empty && c->nonblank)) {
                line_prefix *lp = &c->prefix;
                size_t n = sizeof lp->text - static_cast<size_t>(lp->begin);
                memcpy(c->out + c->out_len, lp->text + lp->begin, n);
                c->out_len += n;
                prefix_next(lp);
            }
            c->at_line_start = 0;
        }
        const auto *nl = static_cast<const unsigned char *>(memchr(p, '\n', static_cast<size_t>(end - p)));
        size_t n = static_cast<size_t>((nl ? nl : end) - p);
        // -E shows the '\r' of a CRLF line end as "^M", as GNU cat does; one at the end of
        // the block waits for the next byte.
        bool cr_end = c->show_ends && !c->show_other && n > 0 && p[n - 1] == '\r';
        size_t body = n - cr_end;
        if (per_byte) {
            if (!show_bytes(c, p, body))
                return false;
        } else if (c->out_len + body + 2 <= sizeof c->out) {
            memcpy(c->out + c->out_len, p, body);
            c->out_len += body;
        } else if (!put_out(c, reinterpret_cast<const char *>(p), body)) {
            return false;
        }
        p += n;
        c->held_cr = cr_end && !nl;
        if (nl) {
            if (c->out_len + 4 > sizeof c->out && !flush_out(c))
                return false;
            if (cr_end) {
                memcpy(c->out + c->out_len, "^M", 2);
                c->out_len += 2;
            }
            if (c->show_ends)
                c->out[c->out_len++] = '$';
            c->out[c->out_len++] = '\n';
            c->at_line_start = 1;
            ++p;
        }
    }
    return true;
}

// Lets the kernel move a regular file's bytes. Any failure leaves the rest (from the
// current offset) to read and write, which then report the error on the right side.
void copy_in_kernel(int fd)
{
    while (sendfile(1, fd, nullptr, size_t(1) << 30) > 0) {
    }
}

// Whether copying the regular file `fd` (standard output itself) would read back what it
// writes, and so grow the file until the disk is full: appending, writing before its end, or
// reading from before where the writing goes on.
bool feeds_on_itself(int fd)
{
    struct stat st;
    if (fstat(fd, &st) != 0)
        return false;
    off_t in_at = lseek(fd, 0, SEEK_CUR);
    if (in_at >= 0 && in_at >= st.st_size)
        return false; // nothing left to read: nothing can come back
    int flags = fcntl(1, F_GETFL);
    if (flags >= 0 && (flags & O_APPEND))
        return true;
    off_t out_at = lseek(1, 0, SEEK_CUR);
    return out_at >= 0 && (out_at < st.st_size || (in_at >= 0 && in_at < out_at));
}

// Copies one input; 1 when reading it failed or it is the output itself, 0 otherwise (a
// write failure sets write_failed).
int _qx_cat_doit(run_state *c, int fd, const char *name)
{
    struct stat st;
    bool regular = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    if (regular && c->out_regular && st.st_dev == c->out_dev && st.st_ino == c->out_ino) {
        // Numbered output still held here belongs before the offsets are looked at.
        if (!flush_out(c))
            return 0;
        if (feeds_on_itself(fd)) {
            qx_report("cat", name, "input file is output file");
            return 1;
        }
    }
    if (!c->numbering && !c->rewriting && regular) {
        qx_widen_pipe(1, static_cast<uint64_t>(st.st_size));
        copy_in_kernel(fd);
    }
    for (;;) {
        long n = qx_read_some(fd, c->buf, sizeof c->buf);
        if (n == 0)
            return 0;
        if (n < 0) {
            qx_report_errno("cat", name);
            return 1;
        }
        size_t got = static_cast<size_t>(n);
        bool ok = c->rewriting   ? show_block(c, reinterpret_cast<const unsigned char *>(c->buf), got)
                  : c->numbering ? number_block(c, c->buf, got)
                                 : write_out(c, c->buf, got);
        if (!ok)
            return 0;
    }
}

int copy_operand(run_state *c, const char *name)
{
    if (strcmp(name, "-") == 0)
        return _qx_cat_doit(c, 0, name);
    int fd = open(name, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        qx_report_errno("cat", name);
        return 1;
    }
    // The type of what was opened, not of whatever the name means by now.
    struct stat st;
    int status = 0;
    if (fstat(fd, &st) != 0) {
        qx_report_errno("cat", name);
        status = 1;
    } else if (S_ISREG(st.st_mode) || S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode)) {
        status = _qx_cat_doit(c, fd, name);
    } else {
        qx_report("cat", name, "Not a regular file nor a character device");
        status = 1;
    }
    close(fd);
    return status;
}

} // namespace

int qx_cat(int argc, char **argv)
{
    bool numbering = false, final_newline = false;
    bool nonblank = false, squeeze = false, ends = false, tabs = false, other = false;
    e_option_state st;
    e_initoption(&st, &argc, &argv, 1);
    e_setlongoption(&st, long_options);
    for (int code; (code = e_getoption(&st)) != E_OPT_END;) {
        switch (code) {
        case 'n': numbering = true; break;
        case 'N': final_newline = true; break;
        case 'b': nonblank = true; break;
        case 's': squeeze = true; break;
        case 'E': ends = true; break;
        case 'T': tabs = true; break;
        case 'v': other = true; break;
        case 'A': other = ends = tabs = true; break;
        case 'u': break; // POSIX's unbuffered output; ignored, as GNU cat ignores it
        case E_OPT_HELP: return qx_print_lines(usage_lines);
        default: return qx_unknown_switch("cat", code, qx_switch_msg::named_capital, &st);
        }
    }

    // Aligned as a read buffer must be; the settings zero-filled as the context starts, the
    // two blocks not (zeroing them would touch 64 pages that a small file never reaches).
    auto *c = reinterpret_cast<run_state *>(qx_io_buffer(sizeof(run_state)));
    if (c)
        memset(static_cast<void *>(c), 0, offsetof(run_state, buf));
    if (!c) {
        qx_report("cat", nullptr, strerror(ENOMEM));
        return 1;
    }
    prefix_init(&c->prefix);
    c->at_line_start = 1;
    c->numbering = numbering || nonblank;
    c->nonblank = nonblank;
    c->squeeze = squeeze;
    c->show_ends = ends;
    c->show_tabs = tabs;
    c->show_other = other;
    c->rewriting = nonblank || squeeze || ends || tabs || other;
    build_shown(c->shown, tabs, other);
    struct stat out;
    if (fstat(1, &out) == 0 && S_ISREG(out.st_mode)) {
        c->out_regular = 1;
        c->out_dev = out.st_dev;
        c->out_ino = out.st_ino;
    }

    int status = 0;
    if (argc == 0)
        status = _qx_cat_doit(c, 0, "-");
    for (int i = 0; i < argc && !c->write_failed; ++i)
        status |= copy_operand(c, argv[i]);
    if (c->held_cr && !c->write_failed)
        put_out(c, "\r", 1); // no newline came after it
    if (!c->write_failed && flush_out(c) && final_newline)
        write_out(c, "\n", 1);
    if (c->write_failed)
        status = 1;
    free(c);
    return status;
}
