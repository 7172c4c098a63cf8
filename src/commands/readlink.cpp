// readlink: print the target of a symbolic link.
#include "lib/option.hpp"
#include "lib/posix_mode.hpp"
#include "util/canonical.hpp"
#include "util/linktext.hpp"
#include "util/util.hpp"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr char usage_lines[][57] = {
    "Usage: readlink [OPTION]... FILE\n",
    "Print value of a symbolic link.\n",
    "\n",
    "    -f    print canonical name if FILE is not a symlink\n",
    "    -q    quiet\n",
    "    -n    do not output the trailing newline\n",
};

// GNU's long options for these letters, in GNU's order (an ambiguity report lists them so).
constexpr e_longoption long_options[] = {
    {"--canonicalize", 'f'},
    {"--canonicalize-existing", 'e'},
    {"--canonicalize-missing", 'm'},
    {"--no-newline", 'n'},
    {"--quiet", 'q'},
    {"--silent", 'q'},
    {"--verbose", 'v'},
    {"--zero", 'z'},
    {},
};

void print_name(const char *name, int end);
int canonical_name(const char *file, bool quiet, int end);
int resolved_name(const char *file, qx_canon_exist exist, bool quiet, int end);

} // namespace

int qx_readlink(int argc, char **argv)
{
    e_option_state opts;
    e_initoption(&opts, &argc, &argv, 1);
    e_setlongoption(&opts, long_options);
    bool canonical = false, quiet = false, newline = true, zero = false;
    int resolve = 0; // 'e' or 'm': the canonical name, resolved; the last of -f, -e, -m counts
    for (int c; (c = e_getoption(&opts)) != E_OPT_END;) {
        switch (c) {
        case 'f': canonical = true; resolve = 0; break;
        case 'e':
        case 'm': resolve = c; canonical = false; break;
        case 'n': newline = false; break;
        case 'z': zero = true; break;
        case 'q': quiet = true; break;
        case 'v': quiet = false; break; // messages are on anyway; -v undoes an earlier -q
        case E_OPT_HELP: return qx_print_lines(usage_lines);
        default: return qx_unknown_switch("readlink", c, qx_switch_msg::named, &opts);
        }
    }
    if (argc == 0)
        return qx_usage_error(usage_lines);
    if (argc > 1) {
        if (!quiet)
            qx_warn("readlink", 0, "extra operand '%s'", argv[1]);
        return 1;
    }
    const char *file = argv[0];
    int end = !newline ? -1 : zero ? '\0' : '\n';
    // POSIX mode: -f gives the full canonical name (all but the last component must exist).
    if (canonical && qx_posix_mode)
        return resolved_name(file, qx_canon_exist::all_but_last, quiet, end);
    if (resolve)
        return resolved_name(file, resolve == 'e' ? qx_canon_exist::all : qx_canon_exist::none, quiet, end);
    char *text = qx_read_link(AT_FDCWD, file, 0);
    struct stat st;
    // A link in a loop of links has no canonical name.
    if (text && canonical && stat(file, &st) != 0 && errno == ELOOP) {
        free(text);
        text = nullptr;
        errno = ELOOP;
    }
    if (text) {
        print_name(text, end);
        free(text);
        return 0;
    }
    if (errno == ENOMEM) {
        if (!quiet)
            qx_warn("readlink", ENOMEM, "%s", file);
        return 2;
    }
    // A path that runs into a loop of links has no name to print.
    if (!canonical || errno == ELOOP) {
        if (!quiet)
            qx_warn("readlink", errno, "%s", file);
        return 1;
    }
    return canonical_name(file, quiet, end);
}

namespace {

// The name and its end: a newline, a NUL (-z), or nothing (-n, end < 0).
void print_name(const char *name, int end)
{
    fputs(name, stdout);
    if (end >= 0)
        putchar(end);
}

// -e and -m: every link, "." and ".." resolved, as GNU readlink -e and -m.
int resolved_name(const char *file, qx_canon_exist exist, bool quiet, int end)
{
    char *name = qx_canonicalize(file, exist, qx_canon_links::physical);
    if (!name) {
        int err = errno;
        if (!quiet)
            qx_warn("readlink", err, "%s", file[0] ? file : "''");
        return err == ENOMEM ? 2 : 1;
    }
    print_name(name, end);
    free(name);
    return 0;
}

// The working directory joined with FILE, as written: nothing in it is resolved.
int canonical_name(const char *file, bool quiet, int end)
{
    char *cwd = getcwd(nullptr, 0);
    if (!cwd) {
        if (!quiet)
            qx_warn("readlink", errno, "%s", file);
        return 2;
    }
    char *joined = qx_joinpath(cwd, file);
    free(cwd);
    if (!joined) {
        if (!quiet)
            qx_warn("readlink", ENOMEM, "%s", file);
        return 2;
    }
    print_name(joined, end);
    free(joined);
    return 0;
}

} // namespace
