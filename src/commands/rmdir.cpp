// rmdir: remove empty directories and, with -p, the ancestors named in each operand.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "util/util.hpp"
#include "lib/option.hpp"

namespace {

constexpr char usage_lines[][79] = {
    "Usage: rmdir [OPTION]... DIRECTORY...\n",
    "Remove the DIRECTORY(ies), if they are empty.\n",
    "\n",
    "    -i    ignore each failure that is solely because a directory is non-empty\n",
    "    -p    remove DIRECTORY and its ancestors\n",
    "    -v    output a diagnostic for every directory processed\n",
};

// GNU's long options for these letters, in GNU's order (an ambiguity report lists them so).
constexpr e_longoption long_options[] = {
    {"--parents", 'p'},
    {"--verbose", 'v'},
    {},
};

int qx_rmdir_rmdir(const char *path, int ignore, int verbose);
int remove_with_parents(const char *operand, int ignore, int verbose);

} // namespace

int qx_rmdir(int argc, char **argv)
{
    e_option_state opts;
    e_initoption(&opts, &argc, &argv, 1);
    e_setlongoption(&opts, long_options);
    int ignore = 0, verbose = 0, parents = 0;
    for (int c; (c = e_getoption(&opts)) != E_OPT_END;) {
        switch (c) {
        case 'i':
            ignore = 1;
            break;
        case 'p':
            parents = 1;
            break;
        case 'v':
            verbose = 1;
            break;
        case E_OPT_HELP:
            return qx_print_lines(usage_lines);
        default:
            return qx_unknown_switch("rmdir", c, qx_switch_msg::named, &opts);
        }
    }
    if (argc == 0) {
        qx_warn("rmdir", 0, "missing operand");
        return 1;
    }
    int status = 0;
    for (int i = 0; i < argc && status == 0; i++)
        status = parents ? remove_with_parents(argv[i], ignore, verbose) : qx_rmdir_rmdir(argv[i], ignore, verbose);
    return status;
}

namespace {

// Removes one directory: 0 on success or an ignored failure, 1 otherwise.
int qx_rmdir_rmdir(const char *path, int ignore, int verbose)
{
    if (rmdir(path) == 0) {
        if (verbose)
            qx_say(stdout, nullptr, 0, "'%s': directory removed", path);
        return 0;
    }
    qx_warn("rmdir", errno, "failed to remove '%s'", path);
    return ignore ? 0 : 1;
}

// Removes a/b/c, then a/b, then a. Trailing separators are dropped first, and a leading
// root is never cut down to the empty path.
int remove_with_parents(const char *operand, int ignore, int verbose)
{
    char *path = strdup(operand);
    if (!path) {
        qx_warn("rmdir", 0, "'%s': out of memory", operand);
        return 1;
    }
    size_t len = strlen(path);
    while (len > 1 && qx_is_separator(path[len - 1]))
        len--;
    path[len] = '\0';
    int status = qx_rmdir_rmdir(path, ignore, verbose);
    while (status == 0) {
        char *sep = strrchr(path, '/');
        if (!sep)
            break;
        while (sep > path && qx_is_separator(sep[-1]))
            sep--;
        if (sep == path)
            break;
        *sep = '\0';
        status = qx_rmdir_rmdir(path, ignore, verbose);
    }
    free(path);
    return status;
}

} // namespace
