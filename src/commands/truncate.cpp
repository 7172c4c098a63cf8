// truncate: shrink or extend files to a given size or to the size of a reference file.
#include "lib/option.hpp"
#include "util/util.hpp"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Sets each named file to one length, taken either from an option's number or from the size of a
// reference file. The options are parsed first and must yield exactly one such length before a
// file is opened. Each operand then goes through truncate_one, which tries ftruncate and falls
// back on fill_zeros where writing can still make up the length. One zeroed block is allocated up
// front and shared by all the operands.
constexpr const char *usage_lines[] = {
    "Usage: truncate [OPTION]... FILE...\n",
    "Shrink the size of each FILE to the specified size.\n",
    "\n",
    "    -c    do not create any files\n",
    "    -r    use this FILE's size (can not be used with -s)\n",
    "    -s    use this SIZE (can not be used with -r)\n",
};

constexpr size_t zero_block = 65536;

int truncate_one(const char *path, int64_t length, bool no_create, const char *zeros);
int fill_zeros(int fd, const char *path, int64_t count, const char *zeros);

} // namespace

int qx_truncate(int argc, char **argv)
{
    char *zeros = static_cast<char *>(calloc(1, zero_block));
    if (!zeros) {
        qx_warn("truncate", 0, "out of memory");
        return 101;
    }
    bool no_create = false, relative = false;
    int64_t length = 0;
    // -1 means that nothing has settled the result yet. A value of 0 or more ends the option loop
    // and skips the later checks and the files, so the single free at the end serves these paths
    // too.
    int status = -1;
    e_option_state opts;
    e_initoption(&opts, &argc, &argv, 1);
    for (int c; status < 0 && (c = e_getoption(&opts)) != E_OPT_END;) {
        switch (c) {
        case 'c':
            no_create = true;
            break;
        case 'r':
        case 's': {
            // Set by the first -r or -s, so a second one is refused even if it repeats the same
            // letter.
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
                    length = st.st_size;
                }
            } else if (e_opt_getsize(&opts, &length) != 0) {
                qx_warn("truncate", 0, "missing -%c operand", c);
                status = 1;
            } else if (length < 0) {
                qx_warn("truncate", 0, "invalid -%c operand", c);
                status = 1;
            }
            break;
        }
        case E_OPT_HELP:
            status = qx_print_lines(usage_lines);
            break;
        default:
            status = qx_unknown_switch("truncate", c, qx_switch_msg::named_capital);
            break;
        }
    }
    if (status < 0 && !relative) {
        qx_warn("truncate", 0, "only 1 relative must be specified");
        status = 1;
    }
    if (status < 0 && argc == 0) {
        qx_warn("truncate", 0, "missing file operand");
        status = 1;
    }
    if (status < 0) {
        status = 0;
        // A failing file does not stop the ones after it; the results are 0 or 1, so OR-ing them
        // leaves 1 if one failed.
        for (int i = 0; i < argc; ++i)
            status |= truncate_one(argv[i], length, no_create, zeros);
    }
    free(zeros);
    return status;
}

namespace {

int truncate_one(const char *path, int64_t length, bool no_create, const char *zeros)
{
    // O_APPEND matters to the fallback: on a regular file the zeros land after the existing data
    // instead of over its start.
    int flags = O_WRONLY | O_APPEND | O_CLOEXEC | (no_create ? 0 : O_CREAT);
    int fd = open(path, flags, 0600);
    if (fd < 0) {
        // Without -c a file that could not be made (a directory on the way is missing) is a
        // failure like any other, not a file left out.
        if (no_create)
            return 0;
        qx_warn("truncate", errno, "'%s'", path);
        return 1;
    }
    int status = 0;
    struct stat st;
    if (fstat(fd, &st) != 0) {
        qx_warn("truncate", errno, "'%s'", path);
        status = 1;
    } else if (ftruncate(fd, length) != 0) {
        // What cannot be cut or extended in place (a device, a pipe) is written zeros to,
        // unless the size itself is what the file system refuses.
        if (st.st_size > length || errno == EFBIG) {
            qx_warn("truncate", errno, "'%s'", path);
            status = 1;
        } else {
            // The count is only the missing part: with a reported size of 0 and a length of 10,
            // ten zeros are written. Equal sizes give 0, and nothing is written.
            status = fill_zeros(fd, path, length - st.st_size, zeros);
        }
    }
    close(fd);
    return status;
}

int fill_zeros(int fd, const char *path, int64_t count, const char *zeros)
{
    while (count > 0) {
        // Capped at the size of the shared block: a count of 100000 asks for 65536 bytes, then for
        // 34464 if the first write was complete.
        size_t n = count < static_cast<int64_t>(zero_block) ? static_cast<size_t>(count) : zero_block;
        ssize_t w = write(fd, zeros, n);
        if (w < 0 && errno == EINTR)
            continue;
        if (w < 0) {
            qx_warn("truncate", errno, "'%s'", path);
            return 1;
        }
        if (w == 0)
            return 0;
        // A write may take fewer bytes than asked, so only what was really written is taken off.
        count -= w;
    }
    return 0;
}

} // namespace
