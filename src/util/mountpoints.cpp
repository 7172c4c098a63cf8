// Mount points inside other mount points.
#include "util/mountpoints.hpp"

#include <cstring>

bool qx_mount_contains(const char *mount, const char *entry)
{
    size_t n = strlen(mount);
    // After the prefix matches, strcmp gives 0 only for the same path, which is not inside itself.
    if (strncmp(mount, entry, n) != 0 || strcmp(mount, entry) >= 0)
        return false;
    return (n > 0 && mount[n - 1] == '/') || entry[n] == '/';
}
