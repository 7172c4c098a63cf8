// arch: print the machine hardware name. Arguments are ignored.
#include "util/util.hpp"

#include <cerrno>
#include <cstdio>
#include <sys/utsname.h>

int qx_arch(int, char **)
{
    struct utsname u;
    if (::uname(&u) != 0) {
        qx_warn("uname", errno, "Could not get info");
        return 1;
    }
    puts(u.machine);
    return 0;
}
