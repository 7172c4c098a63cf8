// hostname: show or set the host name.
#include "util/util.hpp"
#include "lib/option.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <netdb.h>
#include <unistd.h>

namespace {

constexpr char usage_lines[][37] = {
    "Usage: hostname [NAME]\n",
    "Show or set the system's host name.\n",
};

// A host name has at most 64 bytes; one more keeps room for its end.
constexpr size_t NAME_BUFFER = 65;

int print_name(const char *name, int form);

} // namespace

int qx_hostname(int argc, char **argv)
{
    int form = 0; // 's' short, 'f' full; the last one given counts
    e_option_state st;
    e_initoption(&st, &argc, &argv, 1);
    for (int code; (code = e_getoption(&st)) != E_OPT_END;) {
        if (code == E_OPT_HELP)
            return qx_print_lines(usage_lines);
        if (code == 's' || code == 'f') {
            form = code;
            continue;
        }
        // Its unknown switch fails with 1; --version (0) is no failure.
        return qx_unknown_switch("hostname", code, qx_switch_msg::named) ? 1 : 0;
    }
    if (argc > 1 || (form && argc == 1)) {
        // A name is shown in one form but never set in one.
        qx_warn("hostname", 0, "extra operand \"%s\"", argv[form ? 0 : 1]);
        return 2;
    }
    if (argc == 1)
        return sethostname(argv[0], strlen(argv[0])) == 0 ? 0 : 1;
    char name[NAME_BUFFER];
    if (gethostname(name, sizeof name) != 0)
        return 1;
    name[sizeof name - 1] = '\0';
    return print_name(name, form);
}

namespace {

// -f: the canonical name the resolver gives for the host name; -s: the name up to its
// first dot.
int print_name(const char *name, int form)
{
    if (form == 'f') {
        struct addrinfo hints = {};
        hints.ai_flags = AI_CANONNAME;
        struct addrinfo *found = nullptr;
        int rc = getaddrinfo(name, nullptr, &hints, &found);
        if (rc != 0) {
            qx_warn("hostname", 0, "%s", rc == EAI_SYSTEM ? strerror(errno) : gai_strerror(rc));
            return 1;
        }
        // The resolver's sources speak here: shown through the door, safe on a terminal.
        const char *canonical = found->ai_canonname ? found->ai_canonname : name;
        qx_say(stdout, nullptr, 0, "%s", canonical);
        freeaddrinfo(found);
        return 0;
    }
    if (form == 's')
        printf("%.*s\n", static_cast<int>(strcspn(name, ".")), name);
    else
        printf("%s\n", name);
    return 0;
}

} // namespace
