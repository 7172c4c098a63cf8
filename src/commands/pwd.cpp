// pwd: print the working directory.
#include "lib/option.hpp"
#include "lib/posix_mode.hpp"
#include "util/util.hpp"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr char usage_lines[][59] = {
    "Usage: pwd [OPTION]...\n",
    "Print the full filename of the current working directory.\n",
    "\n",
    "    -P    avoid all symlinks\n",
};

// GNU's long options for these letters, in GNU's order (an ambiguity report lists them so).
constexpr e_longoption long_options[] = {
    {"--physical", 'P'},
    {},
};

// POSIX mode: -L prints PWD when it is absolute, holds no "." or ".." component and names
// the working directory.
bool logical_name_ok(const char *pwd)
{
    if (!pwd || pwd[0] != '/')
        return false;
    for (const char *p = pwd; *p;) {
        while (*p == '/')
            ++p;
        const char *end = strchr(p, '/');
        size_t n = end ? size_t(end - p) : strlen(p);
        if ((n == 1 && p[0] == '.') || (n == 2 && p[0] == '.' && p[1] == '.'))
            return false;
        p += n;
    }
    struct stat a, b;
    return stat(pwd, &a) == 0 && stat(".", &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

} // namespace

int qx_pwd(int argc, char **argv)
{
    e_option_state opts;
    e_initoption(&opts, &argc, &argv, 1);
    e_setlongoption(&opts, long_options);
    bool physical = false;
    for (int c; (c = e_getoption(&opts)) != E_OPT_END;) {
        if (c == E_OPT_HELP)
            return qx_print_lines(usage_lines);
        if (c == 'L' && qx_posix_mode) {
            physical = false;
            continue;
        }
        if (c != 'P')
            return qx_unknown_switch("pwd", c, qx_switch_msg::bare_stdout, &opts);
        physical = true;
    }
    if (qx_posix_mode && !physical) {
        const char *pwd = getenv("PWD");
        if (logical_name_ok(pwd)) {
            fputs(pwd, stdout);
            fputc('\n', stdout);
            return 0;
        }
    }
    // Sized by the C library, so a working directory longer than PATH_MAX is printed whole.
    char *cwd = getcwd(nullptr, 0);
    if (!cwd) {
        if (errno == ENOMEM) {
            qx_warn("pwd", 0, "%s", strerror(ENOMEM));
            return 101;
        }
        qx_say(stdout, "pwd", 0, "failed to get current working directory");
        return 1;
    }
    // The kernel's answer never runs through a link; resolving it again only matters where
    // realpath can take it at all.
    if (physical && strlen(cwd) < PATH_MAX) {
        char *resolved = realpath_wrap(cwd, nullptr);
        if (!resolved) {
            qx_warn("pwd", 0, "%s", strerror(errno));
            free(cwd);
            return 1;
        }
        free(cwd);
        cwd = resolved;
    }
    fputs(cwd, stdout);
    fputc('\n', stdout);
    free(cwd);
    return 0;
}
