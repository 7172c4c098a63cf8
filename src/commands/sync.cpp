// sync: write every changed block of every file system to its storage.
#include "util/util.hpp"
#include "lib/option.hpp"

#include <unistd.h>

namespace {

constexpr char usage_lines[][31] = {
    "Usage: sync [OPTION]...\n",
    "Force changed blocks to disk.\n",
};

} // namespace

int qx_sync(int argc, char **argv)
{
    e_option_state st;
    e_initoption(&st, &argc, &argv, 1);
    for (int code; (code = e_getoption(&st)) != E_OPT_END;) {
        if (code == E_OPT_HELP)
            return qx_print_lines(usage_lines);
        return qx_unknown_switch("sync", code, qx_switch_msg::named);
    }
    if (argc > 0) {
        qx_warn("sync", 0, "extra operand '%s'", argv[0]);
        return 1;
    }
    ::sync();
    return 0;
}
