// mkdir: create directories, with -p also every missing ancestor.
#include "util/util.hpp"
#include "lib/option.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

namespace {

constexpr const char *usage_lines[] = {
    "Usage: mkdir [OPTION]... DIRECTORY...\n",
    "Create the DIRECTORY(ies), if they are not already exist.\n",
    "\n",
    "    -p    no error if existing, make parent directories as needed\n",
    "    -v    print a message for each created directory\n",
};

constexpr mode_t dir_mode = 0755;

int qx_mkdir_one(const char *path, bool verbose);
int qx_mkdir_parents(const char *operand, bool verbose);

} // namespace

int qx_mkdir(int argc, char **argv)
{
    bool parents = false, verbose = false;
    e_option_state st;
    e_initoption(&st, &argc, &argv, 1);
    for (int c; (c = e_getoption(&st)) != E_OPT_END;) {
        switch (c) {
        case 'p': parents = true; break;
        case 'v': verbose = true; break;
        case E_OPT_HELP: return qx_print_lines(usage_lines);
        default: return qx_unknown_switch("mkdir", c, qx_switch_msg::named);
        }
    }
    if (argc == 0)
        return qx_print_lines(usage_lines);
    int status = 0;
    for (int i = 0; i < argc; i++) {
        if (parents) {
            if (qx_mkdir_parents(argv[i], verbose) != 0)
                status = 1;
        } else if (qx_mkdir_one(argv[i], verbose) != 0) {
            return 1; // later operands are not attempted
        }
    }
    return status;
}

namespace {

// Nothing more is written once standard output has failed; the failure is kept right after
// the write that met it.
void report_created(const char *path)
{
    if (qx_stdout_failed())
        return;
    qx_say(stdout, nullptr, 0, "'%s': directory created", path);
    qx_stdout_failed();
}

int qx_mkdir_one(const char *path, bool verbose)
{
    if (mkdir(path, dir_mode) != 0) {
        qx_warn("mkdir", errno, "'%s': cannot create directory", path);
        return 1;
    }
    if (verbose)
        report_created(path);
    return 0;
}

bool is_directory(const char *path)
{
    struct stat st;
    return stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

// mkdir of one prefix. A failure other than an existing directory is kept (the first one) so
// that, should the operand not exist in the end, the reason can be told.
void make_prefix(const char *prefix, bool verbose, char **failed, int *failed_err)
{
    if (mkdir(prefix, dir_mode) == 0) {
        if (verbose)
            report_created(prefix);
        return;
    }
    int e = errno;
    if (*failed || (e == EEXIST && is_directory(prefix)))
        return;
    *failed = strdup(prefix);
    *failed_err = e;
}

// Every prefix ending before a '/' in turn, then the whole path. Existing directories are no
// error; a directory of the operand that could not be made is reported once.
int qx_mkdir_parents(const char *operand, bool verbose)
{
    char *path = strdup(operand);
    if (!path) {
        qx_warn("mkdir", 0, "'%s': out of memory", operand);
        return 1;
    }
    char *failed = nullptr;
    int failed_err = 0;
    for (char *cut = strchr(path, '/'); cut; cut = strchr(cut, '/')) {
        if (cut != path) { // the empty prefix of a leading '/' is the root
            *cut = 0;
            make_prefix(path, verbose, &failed, &failed_err);
            *cut = '/';
        }
        while (*cut == '/')
            cut++;
    }
    make_prefix(path, verbose, &failed, &failed_err);
    int status = 0;
    if (!is_directory(path)) {
        if (failed)
            qx_warn("mkdir", failed_err, "'%s': cannot create directory", failed);
        else
            qx_warn("mkdir", ENOMEM, "'%s': cannot create directory", operand);
        status = 1;
    }
    free(failed);
    free(path);
    return status;
}

} // namespace
