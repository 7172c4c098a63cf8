// pwd: print the working directory.
#include "lib/option.hpp"
#include "util/util.hpp"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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
        if (c != 'P')
            return qx_unknown_switch("pwd", c, qx_switch_msg::bare_stdout, &opts);
        physical = true;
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
