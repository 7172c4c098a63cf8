// uname: print the system name, node name, release, version and machine of the host.
#include "util/util.hpp"
#include "lib/option.hpp"

#include <cerrno>
#include <cstdio>
#include <sys/utsname.h>

namespace {

constexpr char usage_lines[][43] = {
    "Usage: uname [OPTION]...\n",
    "Print certain system information.\n",
    "With no OPTION, same as -s\n",
    "\n",
    "    -a    print all information\n",
    "    -s    print the kernel name\n",
    "    -n    print the node name\n",
    "    -r    print the kernel release\n",
    "    -v    print the kernel version\n",
    "    -m    print the machine hardware name\n",
};

// GNU's long options for these letters, in GNU's order (an ambiguity report lists them so).
constexpr e_longoption long_options[] = {
    {"--all", 'a'},
    {"--kernel-name", 's'},
    {"--sysname", 's'},
    {"--nodename", 'n'},
    {"--kernel-release", 'r'},
    {"--release", 'r'},
    {"--kernel-version", 'v'},
    {"--machine", 'm'},
    {"--processor", 'p'},
    {"--hardware-platform", 'i'},
    {"--operating-system", 'o'},
    {},
};

// Fields in the order they are printed; -a keeps to the first five.
enum : unsigned {
    SYSNAME = 1, NODENAME = 2, RELEASE = 4, VERSION = 8, MACHINE = 16, ALL = 31,
    PROCESSOR = 32, PLATFORM = 64, SYSTEM = 128
};

// -p and -i: the kernel names neither the processor nor the hardware platform; GNU uname
// says so in these words.
constexpr const char *not_known = "unknown";

// -o: the operating system as a whole, which the kernel does not report.
#if defined(__linux__) && defined(__GLIBC__)
constexpr const char *operating_system = "GNU/Linux";
#elif defined(__linux__)
constexpr const char *operating_system = "Linux";
#else
constexpr const char *operating_system = "";
#endif

unsigned field_of(int letter)
{
    switch (letter) {
    case 'a': return ALL;
    case 's': return SYSNAME;
    case 'n': return NODENAME;
    case 'r': return RELEASE;
    case 'v': return VERSION;
    case 'm': return MACHINE;
    case 'p': return PROCESSOR;
    case 'i': return PLATFORM;
    case 'o': return SYSTEM;
    default: return 0;
    }
}

void print_fields(const struct utsname &u, unsigned fields)
{
    const char *texts[] = {u.sysname, u.nodename, u.release, u.version, u.machine, not_known, not_known,
                           operating_system};
    bool first = true;
    for (unsigned i = 0; i < sizeof texts / sizeof texts[0]; ++i) {
        if (!(fields & (1u << i)))
            continue;
        if (!first)
            fputc(' ', stdout);
        fputs(texts[i], stdout);
        first = false;
    }
    fputc('\n', stdout);
}

} // namespace

int qx_uname(int argc, char **argv)
{
    unsigned fields = 0;
    e_option_state st;
    e_initoption(&st, &argc, &argv, 0);
    e_setlongoption(&st, long_options);
    for (int code; (code = e_getoption(&st)) != E_OPT_END;) {
        if (code == E_OPT_HELP)
            return qx_print_lines(usage_lines);
        unsigned f = field_of(code);
        if (!f)
            return qx_unknown_switch("uname", code, qx_switch_msg::named, &st);
        fields |= f;
    }
    if (argc > 0) {
        qx_warn("uname", 0, "excess argument: \"%s\"", argv[0]);
        return 1;
    }
    struct utsname u;
    if (::uname(&u) != 0) {
        qx_warn("uname", errno, "Could not get info");
        return 1;
    }
    print_fields(u, fields ? fields : SYSNAME);
    return 0;
}
