// arch: print the machine hardware name. Arguments are ignored, except in POSIX mode.
#include "lib/posix_mode.hpp"
#include "util/diag.hpp"
#include "util/util.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/utsname.h>

int qx_arch(int argc, char **argv)
{
    // POSIX mode takes no argument, as GNU's arch: an option or an operand is a usage error.
    int first = qx_posix_mode && argc > 0 && strcmp(argv[0], "--") == 0 ? 1 : 0;
    if (qx_posix_mode && argc > first) {
        const char *w = argv[first];
        if (first == 0 && w[0] == '-' && w[1])
            return qx_unknown_switch("arch", static_cast<unsigned char>(w[1]), qx_switch_msg::named, nullptr);
        qx_warn("arch", 0, "extra operand '%s'", w);
        return 1;
    }
    struct utsname u;
    if (::uname(&u) != 0) {
        qx_warn("uname", errno, "Could not get info");
        return 1;
    }
    puts(u.machine);
    return 0;
}
