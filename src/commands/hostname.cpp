// hostname: show or set the host name.
#include "util/util.hpp"
#include "lib/option.hpp"

#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace {

constexpr const char *usage_lines[] = {
    "Usage: hostname [NAME]\n",
    "Show or set the system's host name.\n",
};

// A host name has at most 64 bytes; one more keeps room for its end.
constexpr size_t NAME_BUFFER = 65;

} // namespace

int qx_hostname(int argc, char **argv)
{
    e_option_state st;
    e_initoption(&st, &argc, &argv, 1);
    for (int code; (code = e_getoption(&st)) != E_OPT_END;) {
        if (code == E_OPT_HELP)
            return qx_print_lines(usage_lines);
        qx_unknown_switch("hostname", code, qx_switch_msg::named);
        return 1;
    }
    if (argc > 1) {
        qx_warn("hostname", 0, "extra operand \"%s\"", argv[1]);
        return 2;
    }
    if (argc == 1)
        return sethostname(argv[0], strlen(argv[0])) == 0 ? 0 : 1;
    char name[NAME_BUFFER];
    if (gethostname(name, sizeof name) != 0)
        return 1;
    name[sizeof name - 1] = '\0';
    printf("%s\n", name);
    return 0;
}
