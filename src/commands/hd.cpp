// hd: canonical hexadecimal and character dump, sixteen bytes a line, then the end offset.
#include "util/util.hpp"
#include "lib/linereader.hpp"
#include "lib/option.hpp"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Dumps files or standard input as lines of offset, hexadecimal bytes and characters, gathered in
// one buffer that all inputs share. qx_hd parses the options, then allocates the buffers and fills
// the digit table before inputs runs, since dump_line reads that table. inputs hands one
// descriptor at a time to _qx_hd_core, which reads a block, cuts it into lines and ends with the
// final offset. Dump text reaches stdout through flush_output: when the buffer is nearly full, at
// the end of an input and before an error message. Once output fails, the failed flag stops the
// reading loops.
constexpr char usage_lines[][75] = {
    "Usage: hd [OPTION]... FILE...\n",
    "ASCII and hexadecimal dump.\n",
    "\n",
    "    -n    Interpret only length bytes of input.\n",
    "    -s    Skip offset bytes from the beginning of the input (dec or hex).\n",
};

// util-linux hexdump's long options for these letters, in its order.
constexpr e_longoption long_options[] = {
    {"--length", 'n'},
    {"--skip", 's'},
    {},
};

constexpr size_t read_size = 8192; // lines follow reads, so this size shows in the output
constexpr int line_bytes = 16;
constexpr int hex_width = 49;       // 16 × "xx " plus the blank after the eighth byte
constexpr size_t out_size = 64 * 1024;
constexpr size_t line_room = 96; // 16 offset digits + 2 + 49 + 1 + 18 + 1, rounded up

// Lines are built by hand: one printf per line would cost more than the whole dump.
struct dump_output {
    char pairs[512]; // two hexadecimal digits for every byte value
    char buf[out_size];
    // Bytes of buf waiting to go out. It is at most out_size - line_room whenever a line starts,
    // so building a line needs no bounds checks.
    size_t len;
    bool failed;     // standard output failed: nothing more is dumped
};

bool inputs(unsigned char *buffer, dump_output *o, int argc, char **argv, int64_t start,
            int64_t length);
bool _qx_hd_core(unsigned char *buffer, dump_output *o, const char *name, int fd, int64_t offset,
                 int64_t length);
bool fail(dump_output *o, const char *name);
void dump_line(dump_output *o, uint64_t offset, const unsigned char *bytes, int count);
void end_line(dump_output *o, uint64_t offset);
char *put_offset(char *p, uint64_t offset);
void flush_output(dump_output *o);

} // namespace

int qx_hd(int argc, char **argv)
{
    int64_t start = 0;
    // Without -n the limit is too large to be reached, so the read loop needs no special case for
    // it.
    int64_t length = INT64_MAX;
    e_option_state st;
    e_initoption(&st, &argc, &argv, 1);
    e_setlongoption(&st, long_options);
    for (int c; (c = e_getoption(&st)) != E_OPT_END;) {
        if (c == E_OPT_HELP)
            return qx_print_lines(usage_lines);
        if (c != 'n' && c != 's') {
            return qx_unknown_switch("hd", c, qx_switch_msg::named, &st);
        }
        const char *text = e_opt_getstr(&st);
        uint64_t value = 0;
        // A negative start or length is refused rather than quietly taken for 0.
        if (!text || !qx_parse_size(text, &value, 0) || value > static_cast<uint64_t>(INT64_MAX)) {
            qx_warn("hd", 0, "-%c: missing or invalid operand", c);
            return 1;
        }
        (c == 'n' ? length : start) = static_cast<int64_t>(value);
    }

    unsigned char *buffer = static_cast<unsigned char *>(malloc(read_size));
    dump_output *out = static_cast<dump_output *>(malloc(sizeof(dump_output)));
    int status = 0;
    if (!buffer || !out) {
        qx_warn("hd", 0, "%s", strerror(ENOMEM));
        status = 2;
    } else {
        // Byte 0x25 has its digits at pairs[74] and pairs[75].
        for (int v = 0; v < 256; ++v) {
            out->pairs[2 * v] = qx_hexchar(v >> 4);
            out->pairs[2 * v + 1] = qx_hexchar(v & 0xf);
        }
        out->len = 0;
        out->failed = false;
        status = inputs(buffer, out, argc, argv, start, length) ? 0 : 3;
    }
    // free accepts null, so this also serves when only one allocation succeeded.
    free(out);
    free(buffer);
    return status;
}

namespace {

// Without operands standard input is dumped; "-" is a file of that name.
bool inputs(unsigned char *buffer, dump_output *o, int argc, char **argv, int64_t start,
            int64_t length)
{
    if (argc == 0)
        return _qx_hd_core(buffer, o, "stdin", 0, start, length);
    bool ok = true;
    for (int i = 0; i < argc && !o->failed; ++i) {
        int fd = open(argv[i], O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            ok = fail(o, argv[i]);
            continue;
        }
        if (!_qx_hd_core(buffer, o, argv[i], fd, start, length))
            ok = false;
        close(fd);
    }
    return ok;
}

bool _qx_hd_core(unsigned char *buffer, dump_output *o, const char *name, int fd, int64_t offset,
                 int64_t length)
{
    // With no skip there is no seek, so a pipe can be dumped. A regular file may be sought past
    // its end: the first read then gives 0 and only the end offset, equal to the skip, is printed.
    if (offset > 0 && lseek(fd, offset, SEEK_SET) < 0)
        return fail(o, name);
    uint64_t current = static_cast<uint64_t>(offset);
    int64_t remaining = length;
    while (remaining > 0 && !o->failed) {
        // With a length of 10000, full reads ask for 8192 and then 1808 bytes.
        size_t want = remaining < static_cast<int64_t>(read_size) ? remaining : read_size;
        long got = qx_read_some(fd, reinterpret_cast<char *>(buffer), want);
        if (got == 0)
            break;
        if (got < 0)
            return fail(o, name);
        // A read of 20 bytes gives lines of 16 and 4; the next read starts a new line.
        for (ssize_t i = 0; i < got; i += line_bytes) {
            int count = got - i < line_bytes ? static_cast<int>(got - i) : line_bytes;
            dump_line(o, current, buffer + i, count);
            current += count;
        }
        remaining -= got;
    }
    end_line(o, current);
    return true;
}

bool fail(dump_output *o, const char *name)
{
    // Saved first, because the flushes below may change errno.
    int err = errno;
    flush_output(o);
    // What was dumped comes before the message.
    if (fflush(stdout) != 0) {
        qx_stdout_failed();
        o->failed = true;
    }
    qx_report("hd", name, strerror(err));
    return false;
}

void dump_line(dump_output *o, uint64_t offset, const unsigned char *bytes, int count)
{
    char *p = put_offset(o->buf + o->len, offset);
    *p++ = ' ';
    *p++ = ' ';
    // Start of the hexadecimal column, from which a short line is padded: 3 bytes fill 9 places
    // and 40 blanks follow, keeping the character column aligned.
    char *hex = p;
    for (int i = 0; i < count; ++i) {
        p[0] = o->pairs[2 * bytes[i]];
        p[1] = o->pairs[2 * bytes[i] + 1];
        p[2] = ' ';
        p += 3;
        if (i == 7)
            *p++ = ' ';
    }
    while (p < hex + hex_width)
        *p++ = ' ';
    *p++ = ' ';
    *p++ = '|';
    // The C locale's isprint: blank to tilde.
    for (int i = 0; i < count; ++i)
        *p++ = bytes[i] >= 0x20 && bytes[i] < 0x7f ? static_cast<char>(bytes[i]) : '.';
    *p++ = '|';
    *p++ = '\n';
    o->len = p - o->buf;
    if (o->len > out_size - line_room)
        flush_output(o);
}

void end_line(dump_output *o, uint64_t offset)
{
    char *p = put_offset(o->buf + o->len, offset);
    *p++ = '\n';
    o->len = p - o->buf;
    flush_output(o);
}

char *put_offset(char *p, uint64_t offset)
{
    int digits = 8;
    // Eight digits at least, more only when needed: 0x123456789 takes nine. The bound of 16 also
    // keeps the shift below 64, where it would be undefined.
    while (digits < 16 && (offset >> (4 * digits)) != 0)
        ++digits;
    for (int i = digits - 1; i >= 0; --i)
        *p++ = qx_hexchar((offset >> (4 * i)) & 0xf);
    return p;
}

void flush_output(dump_output *o)
{
    if (o->len && !o->failed) {
        fwrite(o->buf, 1, o->len, stdout);
        o->failed = qx_stdout_failed();
    }
    // Reset even after a failure: the bytes are dropped, and buf has room for whatever is still
    // built.
    o->len = 0;
}

} // namespace
