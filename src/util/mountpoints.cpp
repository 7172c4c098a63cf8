// Mount points.
#include "util/mountpoints.hpp"

#include "host/host.hpp"
#include "util/util.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>

// Lists the mount points of the system in byte order, tells whether one lies inside another, and
// tells whether a directory is itself a mount point. The list owns a heap copy of each path, so it
// has to be released with qx_free_mntlist and not with deque_release alone. The two
// single-directory checks do not use the list: they ask statx first and fall back to comparing
// device numbers.
bool qx_mount_contains(const char *mount, const char *entry)
{
    size_t n = strlen(mount);
    if (strncmp(mount, entry, n) != 0 || strcmp(mount, entry) >= 0)
        return false;
    return (n > 0 && mount[n - 1] == '/') || entry[n] == '/';
}

int cmp_SZ(const void *a, const void *b)
{
    return strcmp(*static_cast<char *const *>(a), *static_cast<char *const *>(b));
}

deque *qx_mntlist()
{
    deque *list = deque_new(sizeof(char *));
    if (!list) {
        errno = ENOMEM;
        return nullptr;
    }
    int h = e_openmnt();
    if (h == 0) {
        // Kept aside because the cleanup may change errno before the caller reads it.
        int e = errno;
        deque_release(list);
        errno = e;
        return nullptr;
    }
    char buf[1024];
    for (;;) {
        // A false return from e_readmnt means both end and failure; errno, cleared before each
        // call, tells them apart.
        errno = 0;
        if (!e_readmnt(h, buf, sizeof buf)) {
            if (errno == 0)
                break;
            // A mount point that cannot be read would be missing from the list: fail instead.
            int e = errno;
            e_closemnt(h);
            qx_free_mntlist(list);
            errno = e;
            return nullptr;
        }
        // `buf` is overwritten by the next entry, so the list needs its own copy.
        char *copy = strdup(buf);
        if (!copy || !deque_push_back(list, &copy)) {
            free(copy);
            e_closemnt(h);
            qx_free_mntlist(list);
            errno = ENOMEM;
            return nullptr;
        }
    }
    e_closemnt(h);
    deque_sort(list, cmp_SZ);
    return list;
}

void qx_free_mntlist(deque *list)
{
    if (!list)
        return;
    while (list->count) {
        free(*static_cast<char **>(deque_back(list)));
        deque_pop_back(list);
    }
    deque_release(list);
}

bool qx_is_mount_point_at(int dirfd, const char *name, const struct stat *st)
{
    struct statx sx;
    // The mask says whether the attribute was reported at all; without that check, a missing
    // answer would read as "not a mount point".
    if (statx(dirfd, name, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, 0, &sx) == 0 &&
        (sx.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT))
        return (sx.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
    // Without the attribute: another device than the directory it lies in.
    struct stat parent;
    return fstat(dirfd, &parent) == 0 && parent.st_dev != st->st_dev;
}

bool qx_is_mount_point(const char *path, const struct stat *st)
{
    struct statx sx;
    if (statx(AT_FDCWD, path, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, 0, &sx) == 0 &&
        (sx.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT))
        return (sx.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
    // Without the attribute: another device than the directory it lies in.
    char *up = qx_joinpath(path, "..");
    struct stat parent;
    // A bind mount from the same file system has its parent's device number, so only the attribute
    // above can reveal it. If the parent cannot be examined, the answer is no.
    bool mounted = up && stat(up, &parent) == 0 && parent.st_dev != st->st_dev;
    free(up);
    return mounted;
}
