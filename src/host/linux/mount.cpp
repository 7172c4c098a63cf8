// Mounting, unmounting and flushing: mount(2), umount2(2) and sync(2).
#include "host/host.hpp"
#include "host/linux/mounts.hpp"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/mount.h>
#include <unistd.h>

namespace {

// statfs(2) reports mount flags as ST_* bits; mount(2) takes MS_* bits.
struct flag_pair {
    uint32_t st;
    unsigned long ms;
};
constexpr flag_pair flag_map[] = {
    {0x0001, MS_RDONLY},      {0x0002, MS_NOSUID},     {0x0004, MS_NODEV},
    {0x0008, MS_NOEXEC},      {0x0010, MS_SYNCHRONOUS}, {0x0040, MS_MANDLOCK},
    {0x0400, MS_NOATIME},     {0x0800, MS_NODIRATIME}, {0x1000, MS_RELATIME},
    {0x2000, MS_NOSYMFOLLOW},
};

unsigned long mount_flags(uint32_t st_flags)
{
    unsigned long ms = 0;
    for (const flag_pair &f : flag_map)
        if (st_flags & f.st)
            ms |= f.ms;
    return ms;
}

// A tmpfs unmounted by this process and its settings (size, nodes, mode, owner), so that
// mounting a tmpfs there again gives the same, only empty. On the heap, made by the first
// unmount: static storage is touched by every command's start.
struct tmpfs_memo {
    bool set;
    char point[4096];
    char options[1024];
};
tmpfs_memo *g_memo;

void remember_tmpfs(const char *point)
{
    if (g_memo)
        g_memo->set = false;
    const mi_entry *e = mi_entry_of(point);
    if (!e || strcmp(e->fstype, "tmpfs") != 0 || strcmp(e->point, point) != 0 || strlen(point) >= sizeof g_memo->point)
        return;
    if (!g_memo && !(g_memo = static_cast<tmpfs_memo *>(calloc(1, sizeof *g_memo))))
        return;
    tmpfs_memo &memo = *g_memo;
    // Read-only or not is a mount flag, passed as such.
    size_t n = 0;
    for (const char *p = e->options; *p;) {
        size_t len = strcspn(p, ",");
        bool flag = (len == 2 && (!strncmp(p, "rw", 2) || !strncmp(p, "ro", 2)));
        if (!flag) {
            if (n + len + 2 > sizeof memo.options)
                return;
            if (n)
                memo.options[n++] = ',';
            memcpy(memo.options + n, p, len);
            n += len;
        }
        p += len + (p[len] == ',');
    }
    memo.options[n] = 0;
    strcpy(memo.point, point);
    memo.set = true;
}

} // namespace

namespace host {

int mount(const char *point, uint32_t type, const char *devname, uint32_t, uint64_t, uint64_t, uint32_t flags)
{
    const char *name = fs_mount_name(type, devname);
    if (!name) {
        errno = ENODEV;
        return -1;
    }
    char source[64];
    if (*devname)
        snprintf(source, sizeof source, "/dev/%s", devname);
    else
        snprintf(source, sizeof source, "%s", name);
    const char *data = nullptr;
    if (!*devname && g_memo && g_memo->set && strcmp(g_memo->point, point) == 0 &&
        strcmp(name, "tmpfs") == 0)
        data = g_memo->options;
    mi_forget();
    int rc = ::mount(source, point, name, mount_flags(flags), data);
    if (data)
        g_memo->set = false;
    // Kernels without a driver of that name serve the older ext variants with ext4's.
    if (rc != 0 && errno == ENODEV && type == 0xef53)
        rc = ::mount(source, point, "ext4", mount_flags(flags), nullptr);
    return rc == 0 ? 0 : -1;
}

int umount(const char *point, uint32_t flags)
{
    remember_tmpfs(point);
    mi_forget();
    int how = ((flags & 1) ? MNT_FORCE : 0) | ((flags & 2) ? MNT_DETACH : 0);
    return umount2(point, how) == 0 ? 0 : -1;
}

int sync()
{
    ::sync();
    return 0;
}

} // namespace host
