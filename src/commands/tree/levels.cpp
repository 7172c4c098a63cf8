// tree: the directories on the path being listed, kept open or found again by descriptor.
#include "commands/tree/tree.hpp"
#include "util/readdir.hpp"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Opens `child` below `parent` (whose descriptor is open) and checks it is the directory
// seen there. -1 with errno on failure.
int open_below(int parentfd, const dir_level *child)
{
    int fd = child->via_link ? openat(parentfd, child->name, O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY)
                             : qx_walk_open(parentfd, child->name, nullptr);
    if (fd < 0)
        return -1;
    struct stat st;
    if (fstat(fd, &st) != 0 || static_cast<int64_t>(st.st_dev) != child->dev ||
        static_cast<int64_t>(st.st_ino) != child->ino) {
        close(fd);
        errno = ESTALE;
        return -1;
    }
    return fd;
}

} // namespace

bool tree_on_path(const dir_level *here, int64_t dev, int64_t ino)
{
    for (const dir_level *l = here; l; l = l->up)
        if (l->dev == dev && l->ino == ino)
            return true;
    return false;
}

// Back through the sub-directory's "..", when it was entered as a plain directory, else down
// again from the nearest directory that kept its descriptor, each step checked by device and
// inode.
int tree_reopen(dir_level *here, const dir_level *child)
{
    if (child && !child->via_link && child->fd >= 0) {
        int fd = openat(child->fd, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY);
        struct stat st;
        if (fd >= 0 && fstat(fd, &st) == 0 && static_cast<int64_t>(st.st_dev) == here->dev &&
            static_cast<int64_t>(st.st_ino) == here->ino) {
            here->fd = fd;
            return 0;
        }
        if (fd >= 0)
            close(fd);
    }
    dir_level *chain[64];
    size_t n = 0;
    dir_level *top = here;
    for (; top && top->fd < 0; top = top->up) {
        if (n == sizeof chain / sizeof chain[0]) {
            // Too far from any open directory: step up one level and come back down from there.
            if (tree_reopen(top, nullptr) != 0)
                return -1;
            break;
        }
        chain[n++] = top;
    }
    if (!top) {
        errno = EBADF;
        return -1;
    }
    int fd = top->fd;
    while (n > 0) {
        dir_level *next = chain[--n];
        int nfd = open_below(fd, next);
        if (fd != top->fd)
            close(fd);
        if (nfd < 0)
            return -1;
        fd = nfd;
    }
    here->fd = fd;
    return 0;
}
