// truncate: shrink or extend files to a given size or to the size of a reference file.
#include "lib/option.hpp"
#include "util/util.hpp"

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr char usage_lines[][58] = {
    "Usage: truncate [OPTION]... FILE...\n",
    "Shrink the size of each FILE to the specified size.\n",
    "\n",
    "    -c    do not create any files\n",
    "    -r    use this FILE's size (can not be used with -s)\n",
    "    -s    use this SIZE (can not be used with -r)\n",
};

// GNU's long options for these letters, in GNU's order (an ambiguity report lists them so).
constexpr e_longoption long_options[] = {
    {"--no-create", 'c'},
    {"--io-blocks", 'o'},
    {"--reference", 'r'},
    {"--size", 's'},
    {},
};

constexpr size_t zero_block = 65536;

// The size asked for: `op` '=' for N itself, or one of "+-<>/%" for a size worked out from
// each file's own.
struct size_change {
    char op;
    int64_t n;
};

bool read_size_change(const char *text, size_change *out);
bool target_size(size_change want, int64_t size, int64_t *target);
int resize_one(const char *path, size_change want, bool no_create, bool io_blocks, const char *zeros);
int fill_zeros(int fd, const char *path, int64_t at, int64_t count, const char *zeros);

} // namespace

int qx_truncate(int argc, char **argv)
{
    char *zeros = static_cast<char *>(calloc(1, zero_block));
    if (!zeros) {
        qx_warn("truncate", 0, "out of memory");
        return 101;
    }
    bool no_create = false, relative = false, io_blocks = false, sized = false;
    size_change want{'=', 0};
    int status = -1;
    e_option_state opts;
    e_initoption(&opts, &argc, &argv, 1);
    e_setlongoption(&opts, long_options);
    for (int c; status < 0 && (c = e_getoption(&opts)) != E_OPT_END;) {
        switch (c) {
        case 'c':
            no_create = true;
            break;
        case 'o':
            io_blocks = true;
            break;
        case 'r':
        case 's': {
            if (relative) {
                qx_warn("truncate", 0, "only 1 relative must be specified");
                status = 1;
                break;
            }
            relative = true;
            if (c == 'r') {
                const char *ref = e_opt_getstr(&opts);
                struct stat st;
                if (!ref) {
                    qx_warn("truncate", 0, "missing -%c operand", c);
                    status = 1;
                } else if (stat(ref, &st) != 0) {
                    qx_warn("truncate", errno, "'%s'", ref);
                    status = 1;
                } else {
                    want.n = st.st_size;
                }
                break;
            }
            sized = true;
            const char *text = e_opt_getstr(&opts);
            if (!text) {
                qx_warn("truncate", 0, "missing -%c operand", c);
                status = 1;
            } else if (!read_size_change(text, &want)) {
                qx_warn("truncate", 0, "invalid -%c operand", c);
                status = 1;
            }
            break;
        }
        case E_OPT_HELP:
            status = qx_print_lines(usage_lines);
            break;
        default:
            status = qx_unknown_switch("truncate", c, qx_switch_msg::named_capital, &opts);
            break;
        }
    }
    if (status < 0 && !relative) {
        qx_warn("truncate", 0, "only 1 relative must be specified");
        status = 1;
    }
    if (status < 0 && io_blocks && !sized) {
        qx_warn("truncate", 0, "'--io-blocks' was specified but '--size' was not");
        status = 1;
    }
    if (status < 0 && argc == 0) {
        qx_warn("truncate", 0, "missing file operand");
        status = 1;
    }
    if (status < 0) {
        status = 0;
        for (int i = 0; i < argc; ++i)
            status |= resize_one(argv[i], want, no_create, io_blocks, zeros);
    }
    free(zeros);
    return status;
}

namespace {

// SIZE is N, or N after one of "+-<>/%"; N is read by the size reader and must be an
// off_t. "" and "K" have no digits and are no size (they used to empty the file).
bool read_size_change(const char *text, size_change *out)
{
    while (isspace(static_cast<unsigned char>(*text)))
        ++text;
    char op = '=';
    if (*text && strchr("+-<>/%", *text))
        op = *text++;
    uint64_t n = 0;
    if (!isdigit(static_cast<unsigned char>(*text)) || !qx_parse_size(text, &n, 0) || n > INT64_MAX)
        return false;
    if ((op == '/' || op == '%') && n == 0)
        return false;
    *out = {op, static_cast<int64_t>(n)};
    return true;
}

// The size a file of `size` bytes is to get; false when it is past what an off_t holds.
bool target_size(size_change want, int64_t size, int64_t *target)
{
    int64_t n = want.n;
    switch (want.op) {
    case '+':
        return !__builtin_add_overflow(size, n, target);
    case '-':
        *target = size > n ? size - n : 0;
        return true;
    case '<':
        *target = size < n ? size : n;
        return true;
    case '>':
        *target = size > n ? size : n;
        return true;
    case '/':
        *target = size / n * n;
        return true;
    case '%':
        return !__builtin_mul_overflow(size / n + (size % n != 0), n, target);
    default:
        *target = n;
        return true;
    }
}

// With `io_blocks` (-o) the size counts blocks of the file's own I/O size (GNU's -o).
int resize_one(const char *path, size_change want, bool no_create, bool io_blocks, const char *zeros)
{
    // Not O_APPEND: on a device its size reads as 0 and zeros would land at its start. With
    // O_NONBLOCK a FIFO without a reader fails at once instead of blocking.
    int flags = O_WRONLY | O_NONBLOCK | O_CLOEXEC | (no_create ? 0 : O_CREAT);
    int fd = open(path, flags, 0600);
    if (fd < 0) {
        // -c leaves out only what is missing; without it a file that could not be made (a
        // directory on the way is missing) is a failure like any other.
        if (no_create && errno == ENOENT)
            return 0;
        qx_warn("truncate", errno, "'%s'", path);
        return 1;
    }
    int status = 0;
    struct stat st;
    int64_t length = 0;
    if (fstat(fd, &st) != 0) {
        qx_warn("truncate", errno, "'%s'", path);
        status = 1;
    } else if (!S_ISREG(st.st_mode)) {
        // What ftruncate says of anything but a regular file; nothing is written to it.
        qx_warn("truncate", EINVAL, "'%s'", path);
        status = 1;
    } else if ((io_blocks && __builtin_mul_overflow(want.n, static_cast<int64_t>(st.st_blksize), &want.n)) ||
               !target_size(want, st.st_size, &length)) {
        qx_warn("truncate", EFBIG, "'%s'", path);
        status = 1;
    } else if (ftruncate(fd, length) != 0) {
        // A file system that cannot extend in place gets zeros written at the file's end,
        // unless the size itself is what it refuses.
        if (st.st_size > length || errno == EFBIG) {
            qx_warn("truncate", errno, "'%s'", path);
            status = 1;
        } else {
            status = fill_zeros(fd, path, st.st_size, length - st.st_size, zeros);
        }
    }
    close(fd);
    return status;
}

int fill_zeros(int fd, const char *path, int64_t at, int64_t count, const char *zeros)
{
    while (count > 0) {
        size_t n = count < static_cast<int64_t>(zero_block) ? static_cast<size_t>(count) : zero_block;
        ssize_t w = pwrite(fd, zeros, n, at);
        if (w < 0 && errno == EINTR)
            continue;
        if (w < 0) {
            qx_warn("truncate", errno, "'%s'", path);
            return 1;
        }
        if (w == 0)
            return 0;
        at += w;
        count -= w;
    }
    return 0;
}

} // namespace
