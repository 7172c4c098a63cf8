// Mount-table walk over /proc/self/mountinfo, in the kernel's order.
#include "host/host.hpp"
#include "host/linux/mounts.hpp"

#include <cerrno>
#include <cstring>

namespace {

struct mnt_walk {
    const mi_table *table; // null: the slot is free
    size_t next;
};

// Open walks; a handle is its index + 1, so that 0 can mean failure.
mnt_walk g_walks[16];

mnt_walk *walk_of(int handle)
{
    if (handle < 1 || handle > static_cast<int>(sizeof g_walks / sizeof g_walks[0]))
        return nullptr;
    mnt_walk *w = &g_walks[handle - 1];
    return w->table ? w : nullptr;
}

} // namespace

// Each walk reads the table afresh; statfs and statfsmnt during the walk use that reading.
int e_openmnt()
{
    for (size_t i = 0; i < sizeof g_walks / sizeof g_walks[0]; i++) {
        if (g_walks[i].table)
            continue;
        const mi_table *t = mi_hold();
        if (!t)
            return 0;
        g_walks[i] = {t, 0};
        return static_cast<int>(i) + 1;
    }
    errno = EMFILE;
    return 0;
}

char *e_readmnt(int handle, char *buf, size_t len)
{
    mnt_walk *w = walk_of(handle);
    if (!w) {
        errno = EBADF;
        return nullptr;
    }
    if (w->next >= w->table->count)
        return nullptr; // the end of the table; errno as it was
    const char *point = w->table->entries[w->next++].point;
    size_t n = strlen(point);
    if (n >= len) {
        errno = ERANGE; // only this entry; the walk goes on after it
        return nullptr;
    }
    memcpy(buf, point, n + 1);
    return buf;
}

int e_closemnt(int handle)
{
    mnt_walk *w = walk_of(handle);
    if (!w) {
        errno = EBADF;
        return -1;
    }
    mi_release(w->table);
    *w = {nullptr, 0};
    return 0;
}
