// true: succeed, whatever the arguments.
#include "util/util.hpp"
#include "lib/option.hpp"

namespace {

// Each row holds 58 bytes, exactly the longest line (the NOTE, 57 characters with its newline)
// plus the terminating null; a longer line needs a wider row.
constexpr char usage_lines[][58] = {
    "Usage: true [--help] [ignored command line argument]...\n",
    "Exit with a status code indicating success.\n",
    "NOTE: your shell may have its own version of true, which\n",
    "usually supersedes the version described here.\n",
};

} // namespace

int qx_true(int argc, char **argv)
{
    e_option_state st;
    e_initoption(&st, &argc, &argv, 1);
    // Any code but help is dropped, so an unknown switch is no error here; only help can give
    // another status, the one from printing the usage.
    for (int code; (code = e_getoption(&st)) != E_OPT_END;)
        if (code == E_OPT_HELP)
            return qx_print_lines(usage_lines);
    return 0;
}
