// nslookup: the official name, IPv4 addresses and aliases the resolver gives for a name.
#include "util/util.hpp"
#include "lib/option.hpp"

#include <arpa/inet.h>
#include <cstdio>
#include <netdb.h>
#include <netinet/in.h>
#include <cstring>

namespace {

constexpr char usage_lines[][30] = {
    "Usage: nslookup SERVER\n",
    "Query Internet name servers.\n",
};

// Counts entries up to the null pointer that ends a hostent list; a null list gives 0.
int count_of(char **list)
{
    int n = 0;
    while (list && list[n])
        ++n;
    return n;
}

const char *plural(int n)
{
    return n == 1 ? "" : "es";
}

} // namespace

int qx_nslookup(int argc, char **argv)
{
    e_option_state st;
    e_initoption(&st, &argc, &argv, 1);
    // No long options of its own: --help and --version still go by a prefix.
    e_setlongoption(&st, e_standard_options);
    for (int code; (code = e_getoption(&st)) != E_OPT_END;) {
        if (code == E_OPT_HELP)
            return qx_print_lines(usage_lines);
        return qx_unknown_switch(nullptr, code, qx_switch_msg::bare_stdout, &st);
    }
    if (argc == 0)
        return qx_usage_error(usage_lines);
    if (argc > 1) {
        qx_warn("nslookup", 0, "extra operand '%s'", argv[1]);
        return 1;
    }
    const struct hostent *h = gethostbyname(argv[0]);
    if (!h) {
        qx_warn("nslookup", 0, "no such host: '%s'", argv[0]);
        return 1;
    }
    // Names come from the resolver's sources: shown through the door, safe on a terminal.
    if (h->h_name && h->h_name[0])
        qx_say(stdout, nullptr, 0, "Name: %s", h->h_name);
    int addresses = count_of(h->h_addr_list);
    printf("The host has %i address%s.\n", addresses, plural(addresses));
    if (h->h_addrtype == AF_INET) {
        for (int i = 0; i < addresses; ++i) {
            struct in_addr a;
            memcpy(&a, h->h_addr_list[i], sizeof a);
            printf("\t%s\n", inet_ntoa(a));
        }
    } else {
        printf("\t??? unknown address family: 0x%04X\n", static_cast<unsigned>(h->h_addrtype));
    }
    int aliases = count_of(h->h_aliases);
    printf("The host has %i alias%s.\n", aliases, plural(aliases));
    for (int i = 0; i < aliases; ++i) {
        fputc('\t', stdout);
        qx_say(stdout, nullptr, 0, "%s", h->h_aliases[i]);
    }
    return 0;
}
