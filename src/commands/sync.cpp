// sync: write every changed block of every file system, or of the named files, to storage.
#include "util/util.hpp"
#include "lib/option.hpp"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr char usage_lines[][31] = {
    "Usage: sync [OPTION]...\n",
    "Force changed blocks to disk.\n",
};

// GNU's long options for these letters, in GNU's order (an ambiguity report lists them so).
constexpr e_longoption long_options[] = {
    {"--data", 'd'},
    {"--file-system", 'f'},
    {},
};

int flush_file(const char *path, int how);

} // namespace

int qx_sync(int argc, char **argv)
{
    int how = 0; // 'd' the data only, 'f' the whole file system of each file
    bool data = false, file_system = false;
    e_option_state st;
    e_initoption(&st, &argc, &argv, 1);
    e_setlongoption(&st, long_options);
    for (int code; (code = e_getoption(&st)) != E_OPT_END;) {
        if (code == E_OPT_HELP)
            return qx_print_lines(usage_lines);
        if (code == 'd' || code == 'f') {
            (code == 'd' ? data : file_system) = true;
            how = code;
            continue;
        }
        return qx_unknown_switch("sync", code, qx_switch_msg::named, &st);
    }
    if (data && file_system) {
        qx_warn("sync", 0, "cannot specify both --data and --file-system");
        return 1;
    }
    if (data && argc == 0) {
        qx_warn("sync", 0, "--data needs at least one argument");
        return 1;
    }
    if (argc == 0) {
        ::sync();
        return 0;
    }
    int status = 0;
    for (int i = 0; i < argc; ++i)
        status |= flush_file(argv[i], how);
    return status;
}

namespace {

// As GNU sync: opened without waiting (a FIFO must not block), for writing when it cannot
// be read; fsync, fdatasync (-d) or syncfs (-f) of what was opened.
int flush_file(const char *path, int how)
{
    int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        int first = errno;
        fd = open(path, O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) {
            qx_warn("sync", first, "error opening '%s'", path);
            return 1;
        }
    }
    int rc = how == 'd' ? fdatasync(fd) : how == 'f' ? syncfs(fd) : fsync(fd);
    int status = 0;
    if (rc != 0) {
        qx_warn("sync", errno, "error syncing '%s'", path);
        status = 1;
    }
    close(fd);
    return status;
}

} // namespace
