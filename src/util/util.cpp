// Helpers shared by the commands.
#include "util/util.hpp"

#include "lib/option.hpp"
#include "lib/posix_mode.hpp"
#include "util/diag.hpp"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace {

// a + b + c as one new heap text.
char *concat3(const char *a, size_t alen, const char *b, size_t blen, const char *c, size_t clen)
{
    // The lengths come from the caller, so the parts need no terminating null of their own; only
    // the result gets one.
    char *out = static_cast<char *>(malloc(alen + blen + clen + 1));
    if (!out)
        return nullptr;
    memcpy(out, a, alen);
    memcpy(out + alen, b, blen);
    memcpy(out + alen + blen, c, clen);
    out[alen + blen + clen] = '\0';
    return out;
}

char *copy(const char *text)
{
    return concat3(text, strlen(text), "", 0, "", 0);
}

} // namespace

bool qx_is_separator(char c)
{
    return c == '/';
}

// Points into `path`, so nothing is to be freed; a path ending in '/' gives an empty name.
const char *qx_basename(const char *path)
{
    const char *sep = strrchr(path, '/');
    return sep ? sep + 1 : path;
}

// An absolute `name` replaces `dir` entirely. Otherwise "a" and "a/" both join with "b" to "a/b",
// and an empty `dir` adds no slash, which would turn a relative name into an absolute one. The
// caller frees the result.
char *qx_joinpath(const char *dir, const char *name)
{
    if (qx_is_separator(name[0]))
        return copy(name);
    size_t dlen = strlen(dir);
    bool need_sep = dlen > 0 && !qx_is_separator(dir[dlen - 1]);
    return concat3(dir, dlen, "/", need_sep ? 1 : 0, name, strlen(name));
}

// A relative link target counts from the directory holding the link, not from the current one:
// link "a/b/l" with target "../c" gives "a/b/../c". The ".." is left in place, and the caller
// frees the result.
char *qx_substlink(const char *link_path, const char *target)
{
    if (qx_is_separator(target[0]))
        return copy(target);
    const char *sep = strrchr(link_path, '/');
    if (!sep)
        return copy(target);
    return concat3(link_path, static_cast<size_t>(sep - link_path) + 1, target, strlen(target), "", 0);
}

char *qx_strcata(const char *a, const char *b)
{
    return concat3(a, strlen(a), b, strlen(b), "", 0);
}

// strnlen looks at no more than `max` bytes, so `text` may be a slice of a longer string, as in
// qx_link_behind_slash.
char *qorvex_strndup(const char *text, size_t max)
{
    return concat3(text, strnlen(text, max), "", 0, "", 0);
}


// Gives 1 and sets `*out` on success; on 0 `*out` is left untouched. Base 0 lets the prefix choose
// the base, so "0x10" is 16 and "010" is 8.
int qx_parse_size(const char *text, uint64_t *out, int block_units)
{
    // Only a number with digits and no minus sign is a size: strtoull would take "-1" as
    // 2^64 - 1 and "" or "K" as 0. A size beyond 64 bits is refused rather than wrapped
    // (16E would otherwise read as 0, and truncate a file to nothing).
    const char *p = text;
    // Only `p` moves here; strtoull below starts again from `text` and skips the same blanks and
    // plus sign itself.
    while (isspace(static_cast<unsigned char>(*p)))
        ++p;
    if (*p == '+')
        ++p;
    if (!isdigit(static_cast<unsigned char>(*p)))
        return 0;
    char *end = nullptr;
    // Cleared first because strtoull leaves errno alone on success, and its overflow value, 2^64 -
    // 1, is also a valid number.
    errno = 0;
    uint64_t number = strtoull(text, &end, 0);
    if (errno == ERANGE)
        return 0;
    uint64_t multiplier = 1;
    // Compared before the general suffixes, so with `block_units` these three letters take the
    // meanings given here: "3b" is 3 * 512 = 1536.
    if (block_units && (strcmp(end, "c") == 0 || strcmp(end, "w") == 0 || strcmp(end, "b") == 0))
        multiplier = end[0] == 'c' ? 1 : end[0] == 'w' ? 2 : 512;
    else if (!e_size_suffix(end, &multiplier))
        return 0;
    uint64_t product = 0;
    if (__builtin_mul_overflow(number, multiplier, &product))
        return 0;
    *out = product;
    return 1;
}

// Picks the smallest unit whose rounded-down number fits in `width` digits. With width 4 the limit
// is 9999: 20480000 is 20000k, too long, so it prints as "  19M". Values below 1024 show as 0k.
// The letter comes on top of `width`, and the result is printf's character count.
int qx_printsize(int width, uint64_t value)
{
    if (width <= 0)
        return printf("??");
    uint64_t limit = UINT64_MAX;
    // 10^19 still fits in 64 bits but 10^20 does not; from 20 digits on, every 64-bit value fits
    // anyway.
    if (width < 20) {
        limit = 1;
        for (int i = 0; i < width; ++i)
            limit *= 10;
        --limit;
    }
    static constexpr struct {
        int shift;
        char letter;
    } units[] = {{10, 'k'}, {20, 'M'}, {30, 'G'}, {40, 'T'}};
    for (const auto &u : units)
        if ((value >> u.shift) <= limit)
            return printf("%*llu%c", width, static_cast<unsigned long long>(value >> u.shift), u.letter);
    // The last resort, printed even when the number is wider than `width`; printf then widens the
    // field and cuts nothing off.
    return printf("%*llu%c", width, static_cast<unsigned long long>(value >> 50), 'P');
}

// Values of 16 and above give '0', so callers must mask to four bits first.
char qx_hexchar(unsigned value)
{
    if (value < 10)
        return static_cast<char>('0' + value);
    if (value < 16)
        return static_cast<char>('a' + value - 10);
    return '0';
}

// Keeps the result between 512 and 262144, so it is never zero: a reported 0 becomes 512 and 1 MiB
// becomes 262144.
unsigned qx_safe_st_blksize(const struct stat *st)
{
    if (st->st_blksize < 512)
        return 512;
    if (st->st_blksize > 262144)
        return 262144;
    return static_cast<unsigned>(st->st_blksize);
}

blkcnt_t qx_safe_st_blocks(const struct stat *st)
{
    return st->st_blocks;
}

// Indexed by the file type bits shifted down by 12, so a directory (0x4000) is entry 4; entry 16
// lies beyond those four bits and is chosen separately. The number is the length of the sequence
// in bytes, which must be changed along with it.
const qx_color_indicator qx_color_indicators[17] = {
    {4, "\033[0m"},     // no type bits
    {5, "\033[33m"},    // FIFO
    {8, "\033[01;33m"}, // character device
    {0, nullptr},
    {8, "\033[01;34m"}, // directory
    {0, nullptr},
    {8, "\033[01;33m"}, // block device
    {0, nullptr},
    {0, nullptr},       // regular file
    {0, nullptr},
    {8, "\033[01;36m"}, // symbolic link
    {0, nullptr},
    {8, "\033[01;35m"}, // socket
    {0, nullptr},
    {0, nullptr},
    {0, nullptr},
    {8, "\033[01;32m"}, // executable regular file
};

const char *qx_begin_color(unsigned mode)
{
    // 0x40 is the owner's execute bit; execute permission for group or others alone does not
    // count.
    if ((mode & 0xF040) == 0x8040)
        return qx_color_indicators[16].seq;
    // Types without a colour yield an empty text, so the result can be printed without a null
    // check.
    const char *seq = qx_color_indicators[(mode & 0xF000) >> 12].seq;
    return seq ? seq : "";
}

const char *qx_end_color()
{
    return "\033[0m";
}

const char *qx_getprintfiletype(unsigned mode)
{
    switch (mode & 0xF000) {
    case 0x4000: return "/";
    case 0xA000: return "@";
    case 0x1000: return "|";
    case 0xC000: return "=";
    case 0x8000: return (mode & 0x40) ? "*" : "";
    default: return "";
    }
}

// Fills ten characters and a final null, so `out` needs all 11 bytes.
void qx_mode_text(unsigned mode, char out[11])
{
    switch (mode & S_IFMT) {
    case S_IFREG: out[0] = '-'; break;
    case S_IFDIR: out[0] = 'd'; break;
    case S_IFLNK: out[0] = 'l'; break;
    case S_IFIFO: out[0] = 'p'; break;
    case S_IFSOCK: out[0] = 's'; break;
    case S_IFCHR: out[0] = 'c'; break;
    case S_IFBLK: out[0] = 'b'; break;
    default: out[0] = '?'; break;
    }
    static constexpr char rwx[] = "rwxrwxrwx";
    // The mask starts at the owner's read bit and moves down one bit per column, ending at execute
    // for others.
    for (int i = 0; i < 9; ++i)
        out[1 + i] = (mode & (0400u >> i)) ? rwx[i] : '-';
    const struct {
        unsigned bit;
        int pos;
        char with_x, without_x;
    } special[] = {{S_ISUID, 3, 's', 'S'}, {S_ISGID, 6, 's', 'S'}, {S_ISVTX, 9, 't', 'T'}};
    // Must follow the loop above, because these bits share the execute columns and the letter's
    // case depends on what is already there: 04755 gives "rws" for the owner, 04644 gives "rwS".
    for (const auto &b : special)
        if (mode & b.bit)
            out[b.pos] = out[b.pos] == '-' ? b.without_x : b.with_x;
    out[10] = '\0';
}

int qx_print_timespec(FILE *out, struct timespec ts, int utc)
{
    // Zero seconds stand for a time that is not known, such as the birth time qx_stat_to_qx_dirent
    // sets to zero.
    if (ts.tv_sec == 0)
        return fprintf(out, "-");
    struct tm tm {};
    if ((utc ? gmtime_wrap(&ts.tv_sec, &tm) : localtime_wrap(&ts.tv_sec, &tm)) != 0)
        return -1;
    return fprintf(out, "%4u-%02u-%02u %02u:%02u:%02u.%09llu", static_cast<unsigned>(tm.tm_year + 1900),
                   static_cast<unsigned>(tm.tm_mon + 1), static_cast<unsigned>(tm.tm_mday),
                   static_cast<unsigned>(tm.tm_hour), static_cast<unsigned>(tm.tm_min),
                   static_cast<unsigned>(tm.tm_sec), static_cast<unsigned long long>(ts.tv_nsec));
}

// Repeats read until `count` bytes are in. A short result means end of file or an error, and
// `*eof` tells which: 1 only when read returned 0. It stays 0 when the buffer fills exactly at the
// end of the file.
size_t qx_full_read(int fd, void *buf, size_t count, int *eof)
{
    if (eof)
        *eof = 0;
    size_t done = 0;
    while (done < count) {
        ssize_t n = read(fd, static_cast<char *>(buf) + done, count - done);
        if (n > 0) {
            done += static_cast<size_t>(n);
            continue;
        }
        // An interrupted read is simply repeated; on a non-blocking descriptor the loop waits for
        // data first instead of spinning.
        if (n < 0 && (errno == EINTR || ((errno == EAGAIN || errno == EWOULDBLOCK) && qx_wait_ready(fd, POLLIN) == 0)))
            continue;
        if (eof)
            *eof = n == 0 ? 1 : 0;
        break;
    }
    return done;
}

// Anything less than `count` means the write failed part way; the bytes counted have already gone
// out and must not be sent again.
size_t qx_full_write(int fd, const void *data, size_t count)
{
    size_t done = 0;
    while (done < count) {
        ssize_t n = write(fd, static_cast<const char *>(data) + done, count - done);
        if (n > 0) {
            done += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && (errno == EINTR || ((errno == EAGAIN || errno == EWOULDBLOCK) && qx_wait_ready(fd, POLLOUT) == 0)))
            continue;
        // Also reached when write returns 0, which would otherwise loop forever.
        break;
    }
    return done;
}

void qx_widen_pipe(int fd, uint64_t bytes)
{
    constexpr int wide = 256 * 1024;
    if (bytes <= static_cast<uint64_t>(wide))
        return;
    // Fails with -1 on a descriptor that is not a pipe, which is then left alone; a pipe already
    // this wide is not shrunk.
    int now = fcntl(fd, F_GETPIPE_SZ);
    if (now > 0 && now < wide)
        fcntl(fd, F_SETPIPE_SZ, wide); // refused past the user's pipe allowance: kept as it is
}

const char *qx_strerror_ENOTFILE()
{
    // Linux has no error number for "not a file"; the text is fixed.
    return "Not a file";
}

const char *qx_strerror_EIO()
{
    return strerror(EIO);
}

// The vector owns its strings, which must come from malloc. Each is freed before its slot is
// popped, since `last` points into the vector's own storage.
int qx_vector_release_charptr(vector *v)
{
    if (!v)
        return -1;
    while (char **last = vector_back_as<char *>(v)) {
        free(*last);
        vector_popback(v);
    }
    return vector_release(v);
}

int symlink_wrap(const char *target, const char *link_path)
{
    return symlink(target, link_path);
}

int link_wrap(const char *existing, const char *new_path)
{
    return link(existing, new_path);
}

// With a null `resolved`, realpath allocates the result and the caller frees it.
char *realpath_wrap(const char *path, char *resolved)
{
    return realpath(path, resolved);
}

// Turns the pointer result into 0 or -1, the form qx_print_timespec tests.
int gmtime_wrap(const time_t *seconds, struct tm *out)
{
    return gmtime_r(seconds, out) ? 0 : -1;
}

int localtime_wrap(const time_t *seconds, struct tm *out)
{
    return localtime_r(seconds, out) ? 0 : -1;
}

size_t qorvex_strnlen(const char *text, size_t max)
{
    return strnlen(text, max);
}

// fputs adds no newline, so each line must bring its own.
int qx_print_lines(const char *const *lines, size_t count)
{
    for (size_t i = 0; i < count; ++i)
        fputs(lines[i], stdout);
    return 0;
}

// The result serves as the command's exit status. In POSIX mode the usage lines are not printed
// and qx_posix_usage_error decides the status.
int qx_usage_error(const char *const *lines, size_t count)
{
    if (qx_posix_mode)
        return qx_posix_usage_error();
    qx_print_lines(lines, count);
    return 1;
}

int qx_usage_error_rows(const char *rows, size_t count, size_t width)
{
    if (qx_posix_mode)
        return qx_posix_usage_error();
    qx_print_rows(rows, count, width);
    return 1;
}

// The rows lie in one block, row i starting at i * width: with width 80 they begin at 0, 80 and
// 160. Each needs its null within its own width, or fputs would run on into the next.
int qx_print_rows(const char *rows, size_t count, size_t width)
{
    for (size_t i = 0; i < count; ++i)
        fputs(rows + i * width, stdout);
    return 0;
}
