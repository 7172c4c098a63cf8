// hostname: show or set the host name.
#include "util/util.hpp"
#include "lib/option.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <unistd.h>

namespace {

constexpr char usage_lines[][37] = {
    "Usage: hostname [NAME]\n",
    "Show or set the system's host name.\n",
};

// net-tools hostname's long options for these letters, in its order (an ambiguity report lists them so).
constexpr e_longoption long_options[] = {
    {"--domain", 'd'},
    {"--fqdn", 'f'},
    {"--long", 'f'},
    {"--short", 's'},
    {"--ip-address", 'i'},
    {"--all-ip-addresses", 'I'},
    {},
};

// A host name has at most 64 bytes; one more keeps room for its end.
constexpr size_t NAME_BUFFER = 65;

int print_name(const char *name, int form);
int print_interface_addresses();

} // namespace

int qx_hostname(int argc, char **argv)
{
    int form = 0; // 's' short, 'f' full, 'd' domain, 'i' addresses, 'I' all addresses; the last counts
    e_option_state st;
    e_initoption(&st, &argc, &argv, 1);
    e_setlongoption(&st, long_options);
    for (int code; (code = e_getoption(&st)) != E_OPT_END;) {
        if (code == E_OPT_HELP)
            return qx_print_lines(usage_lines);
        if (code && strchr("sfdiI", code)) {
            form = code;
            continue;
        }
        // Its unknown switch fails with 1; --version (0) is no failure.
        return qx_unknown_switch("hostname", code, qx_switch_msg::named, &st) ? 1 : 0;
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

// The resolver's entries for `name` (the canonical name with them); null after reporting
// the resolver's message.
struct addrinfo *resolve(const char *name)
{
    struct addrinfo hints = {};
    hints.ai_flags = AI_CANONNAME;
    hints.ai_socktype = SOCK_STREAM; // one entry for each address
    struct addrinfo *found = nullptr;
    int rc = getaddrinfo(name, nullptr, &hints, &found);
    if (rc != 0) {
        qx_warn("hostname", 0, "%s", rc == EAI_SYSTEM ? strerror(errno) : gai_strerror(rc));
        return nullptr;
    }
    return found;
}

// The address as text, "" when it has no numeric form.
void address_text(const struct sockaddr *sa, socklen_t len, char (&text)[NI_MAXHOST])
{
    if (getnameinfo(sa, len, text, sizeof text, nullptr, 0, NI_NUMERICHOST) != 0)
        text[0] = '\0';
}

// -i: the resolver's addresses for the host name, in its order, separated by blanks.
int print_host_addresses(const struct addrinfo *found)
{
    const char *gap = "";
    for (const struct addrinfo *a = found; a; a = a->ai_next) {
        char text[NI_MAXHOST];
        address_text(a->ai_addr, a->ai_addrlen, text);
        if (text[0]) {
            printf("%s%s", gap, text);
            gap = " ";
        }
    }
    putchar('\n');
    return 0;
}

// -f: the canonical name the resolver gives for the host name; -d: what follows its first
// dot (nothing at all, not even a newline, when it has none, as GNU hostname does); -i its
// addresses; -s: the name up to its first dot.
int print_name(const char *name, int form)
{
    if (form == 'I')
        return print_interface_addresses();
    if (form == 'f' || form == 'd' || form == 'i') {
        struct addrinfo *found = resolve(name);
        if (!found)
            return 1;
        if (form == 'i') {
            print_host_addresses(found);
            freeaddrinfo(found);
            return 0;
        }
        // The resolver's sources speak here: shown through the door, safe on a terminal.
        const char *canonical = found->ai_canonname ? found->ai_canonname : name;
        if (form == 'f')
            qx_say(stdout, nullptr, 0, "%s", canonical);
        else if (const char *dot = strchr(canonical, '.'); dot && dot[1])
            qx_say(stdout, nullptr, 0, "%s", dot + 1);
        freeaddrinfo(found);
        return 0;
    }
    if (form == 's')
        printf("%.*s\n", static_cast<int>(strcspn(name, ".")), name);
    else
        printf("%s\n", name);
    return 0;
}

// -I: every address of every interface that is up, but not those of the loopback interface
// nor IPv6 link-local ones; each followed by a blank, IPv4 first, as GNU hostname lists them.
int print_interface_addresses()
{
    struct ifaddrs *list = nullptr;
    if (getifaddrs(&list) != 0) {
        qx_warn("hostname", errno, "cannot list the network interfaces");
        return 1;
    }
    const int families[] = {AF_INET, AF_INET6};
    for (int family : families) {
        for (const struct ifaddrs *i = list; i; i = i->ifa_next) {
            if (!i->ifa_addr || i->ifa_addr->sa_family != family || !(i->ifa_flags & IFF_UP) ||
                (i->ifa_flags & IFF_LOOPBACK))
                continue;
            socklen_t len = sizeof(struct sockaddr_in);
            if (family == AF_INET6) {
                const auto *six = reinterpret_cast<const struct sockaddr_in6 *>(i->ifa_addr);
                if (IN6_IS_ADDR_LINKLOCAL(&six->sin6_addr))
                    continue;
                len = sizeof(struct sockaddr_in6);
            }
            char text[NI_MAXHOST];
            address_text(i->ifa_addr, len, text);
            if (text[0])
                printf("%s ", text);
        }
    }
    freeifaddrs(list);
    putchar('\n');
    return 0;
}

} // namespace
