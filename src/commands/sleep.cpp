// sleep: wait for the sum of the given numbers of seconds (or other units), fractions too.
#include "host/host.hpp"
#include "lib/option.hpp"
#include "util/util.hpp"

#include <cmath>
#include <cstdlib>

namespace {

constexpr char usage_lines[][50] = {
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

bool read_interval(const char *text, long long unit, long double *ms);

} // namespace

int qx_sleep(int argc, char **argv)
{
    long long unit = 1000;
    bool verbose = false;
    e_option_state st;
    e_initoption(&st, &argc, &argv, 1);
    // No long options of its own: --help and --version still go by a prefix.
    e_setlongoption(&st, e_standard_options);
    for (int c; (c = e_getoption(&st)) != E_OPT_END;) {
        switch (c) {
        case E_OPT_HELP: return qx_print_lines(usage_lines);
        case 'd': unit = 86400000; break;
        case 'h': unit = 3600000; break;
        case 'm': unit = 60000; break;
        case 's': unit = 1000; break;
        case 't': unit = 100; break;
        case 'v': verbose = true; break;
        default: return qx_unknown_switch(nullptr, c, qx_switch_msg::bare_stdout, &st);
        }
    }
    if (argc == 0)
        return qx_usage_error(usage_lines);

    // Summed in milliseconds, wide enough that no count of large numbers wraps round to a
    // short wait. Every word is read before anything is waited for.
    long double total = 0;
    int status = 0;
    for (int i = 0; i < argc; ++i) {
        long double ms;
        if (!read_interval(argv[i], unit, &ms)) {
            qx_warn("sleep", 0, "invalid time interval '%s'", argv[i]);
            status = 1;
        }
        total += ms;
    }
    if (status != 0)
        return status;
    if (total < 0)
        return 0;
    if (!(total <= max_sleep_ms)) {
        if (verbose)
            qx_say(stdout, "sleep", 0, "interval too long");
        return 1;
    }
    // Rounded up, so that a short wait is never none at all.
    TickSleep(static_cast<uint32_t>(ceill(total)));
    return 0;
}

namespace {

// NUMBER in milliseconds: a number with a fraction if need be, in `unit` milliseconds or in
// those of its suffix, s, m, h or d. False for any other word.
bool read_interval(const char *text, long long unit, long double *ms)
{
    *ms = 0;
    char *end = nullptr;
    long double value = strtold(text, &end);
    if (end == text || std::isnan(value))
        return false;
    switch (*end) {
    case '\0': break;
    case 's': unit = 1000; ++end; break;
    case 'm': unit = 60000; ++end; break;
    case 'h': unit = 3600000; ++end; break;
    case 'd': unit = 86400000; ++end; break;
    default: return false;
    }
    if (*end != '\0')
        return false;
    *ms = value * unit;
    return true;
}

} // namespace
