// sleep: wait for the sum of the given numbers of seconds (or other units).
#include "host/host.hpp"
#include "lib/option.hpp"
#include "util/util.hpp"

#include <cstdlib>

namespace {

constexpr const char *usage_lines[] = {
    "Usage: sleep [OPTION]... NUMBER...\n",
    "Sleep for the specified number of seconds.\n",
    "\n",
    "    -d    Interpret NUMBER as days.\n",
    "    -h    Interpret NUMBER as hours.\n",
    "    -m    Interpret NUMBER as minutes.\n",
    "    -s    Interpret NUMBER as seconds (default).\n",
    "    -t    Interpret NUMBER as tenths of second.\n",
    "    -v    Verbosity mode (show error messages).\n",
};

// Longest wait, in milliseconds.
constexpr long long max_sleep_ms = 2147480000;

} // namespace

int qx_sleep(int argc, char **argv)
{
    long long unit = 1000;
    bool verbose = false;
    e_option_state st;
    e_initoption(&st, &argc, &argv, 1);
    for (int c; (c = e_getoption(&st)) != E_OPT_END;) {
        switch (c) {
        case E_OPT_HELP: return qx_print_lines(usage_lines);
        case 'd': unit = 86400000; break;
        case 'h': unit = 3600000; break;
        case 'm': unit = 60000; break;
        case 's': unit = 1000; break;
        case 't': unit = 100; break;
        case 'v': verbose = true; break;
        default: return qx_unknown_switch(nullptr, c, qx_switch_msg::bare_stdout);
        }
    }
    if (argc == 0)
        return qx_usage_error(usage_lines);

    // Summed wide, so no count of large numbers can wrap round to a short wait.
    __int128 total = 0;
    for (int i = 0; i < argc; ++i)
        total += atoll(argv[i]);
    if (total < 0)
        return 0;
    __int128 product = total * unit;
    if (product > max_sleep_ms) {
        if (verbose)
            qx_say(stdout, "sleep", 0, "interval too long");
        return 1;
    }
    TickSleep(static_cast<uint32_t>(product));
    return 0;
}
