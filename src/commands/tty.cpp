// tty: print the name of the terminal on standard input, or only tell by the status.
#include "util/util.hpp"
#include "lib/option.hpp"

#include <cerrno>
#include <cstdio>
#include <unistd.h>

namespace {

constexpr char usage_lines[][75] = {
    "Usage: tty [OPTION]...\n",
    "Print the file name of the terminal connected to standard input\n",
    "\n",
    "    -s    --silent, --quiet     print nothing, only return an exit status\n",
};

constexpr e_longoption _qx_tty_longs[] = {
    {"--silent", 's'},
    {"--quiet", 's'},
    {},
};

// 0 a terminal, 1 not one, 4 when that could not be told.
int silent_status()
{
    if (isatty(0))
        return 0;
    return errno == ENOTTY ? 1 : 4;
}

} // namespace

int qx_tty(int argc, char **argv)
{
    bool silent = false;
    e_option_state st;
    e_initoption(&st, &argc, &argv, 1);
    e_setlongoption(&st, _qx_tty_longs);
    for (int code; (code = e_getoption(&st)) != E_OPT_END;) {
        switch (code) {
        case 's': silent = true; break;
        case E_OPT_HELP: return qx_print_lines(usage_lines);
        default: return qx_unknown_switch("tty", code, qx_switch_msg::named, &st);
        }
    }
    if (silent)
        return silent_status();
    errno = 0;
    if (const char *name = ttyname(0)) {
        printf("%s\n", name);
        return 0;
    }
    if (errno != ENOTTY)
        qx_warn("tty", errno, "standard input");
    fputs("not a tty\n", stdout);
    return 1;
}
