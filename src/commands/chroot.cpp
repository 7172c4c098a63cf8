// chroot: run a command or an interactive shell with another root directory.
#include "host/host.hpp"
#include "lib/option.hpp"
#include "util/pathexec.hpp"
#include "util/util.hpp"

#include <cerrno>
#include <cstdlib>
#include <unistd.h>

namespace {

constexpr char usage_lines[][63] = {
    "Usage: chroot NEWROOT [COMMAND [ARG...]\n",
    "Run command or interactive shell with special root directory.\n",
};

} // namespace

int qx_chroot(int argc, char **argv)
{
    e_option_state st;
    e_initoption(&st, &argc, &argv, 0);
    // No long options of its own: --help and --version still go by a prefix.
    e_setlongoption(&st, e_standard_options);
    for (int c; (c = e_getoption(&st)) != E_OPT_END;) {
        if (c == E_OPT_HELP)
            return qx_print_lines(usage_lines);
        return qx_unknown_switch("chroot", c, qx_switch_msg::named, &st);
    }
    if (argc == 0) {
        qx_warn("chroot", 0, "missing operand");
        return 1;
    }
    if (chroot(argv[0]) != 0) {
        qx_warn("chroot", errno, "%s", argv[0]);
        return 1;
    }
    (void)!chdir("/");

    const char *run;
    if (argc > 1) {
        run = argv[1];
        qx_exec_search(run, argv + 1, getenvp(), getenv("PATH"));
    } else {
        const char *shell = getenv("SHELL");
        run = shell && *shell ? shell : "/bin/sh";
        execl(run, run, "-i", static_cast<char *>(nullptr));
    }
    qx_warn("chroot", errno, "failed to run command '%s'", run);
    return 1;
}
