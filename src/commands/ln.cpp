// ln: make a hard or symbolic link.
#include "lib/option.hpp"
#include "util/util.hpp"

#include <cerrno>
#include <cstring>

namespace {

constexpr const char *usage_lines[] = {
    "Usage: ln TARGET [LINKNAME]\n",
    "Create a link to TARGET with the name LINKNAME.\n",
    "\n",
    "    -s    make symbolic links instead of hard links\n",
};

} // namespace

int qx_ln(int argc, char **argv)
{
    e_option_state opts;
    e_initoption(&opts, &argc, &argv, 1);
    bool symbolic = false;
    for (int c; (c = e_getoption(&opts)) != E_OPT_END;) {
        if (c == E_OPT_HELP)
            return qx_print_lines(usage_lines);
        if (c != 's')
            return qx_unknown_switch("ln", c, qx_switch_msg::named);
        symbolic = true;
    }
    if (argc != 1 && argc != 2)
        return qx_print_lines(usage_lines);
    const char *target = argv[0];
    // One operand: the link goes into the working directory under TARGET's last component
    // (only '/' separates; '\' is part of the name).
    const char *name = argc == 2 ? argv[1] : qx_basename(target);
    int r = symbolic ? symlink_wrap(target, name) : link_wrap(target, name);
    if (r != 0) {
        qx_warn("ln", errno, "failed to create %s link", symbolic ? "symbolic" : "hard");
        return 1;
    }
    return 0;
}
