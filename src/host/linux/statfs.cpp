// File-system statistics and the mount that holds a path, from statfs(2), statx and the
// mount table.
#include "host/host.hpp"
#include "host/linux/mounts.hpp"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>

namespace {

// statfs(2) marks its f_flags as filled with this bit; it is no mount flag.
constexpr uint32_t flags_valid = 0x20;

const mi_entry *entry_by_id(const mi_table *t, uint64_t id)
{
    for (size_t i = 0; i < t->count; i++)
        if (static_cast<uint64_t>(t->entries[i].id) == id)
            return &t->entries[i];
    return nullptr;
}

// `point` is `path` itself or a directory above it.
bool holds(const char *point, const char *path)
{
    if (strcmp(point, "/") == 0)
        return true;
    size_t n = strlen(point);
    return strncmp(point, path, n) == 0 && (path[n] == 0 || path[n] == '/');
}

// Where the kernel gives no mount id: the longest mount point above the path on the path's
// own device; of equal ones the last mounted, which covers the others.
const mi_entry *entry_by_prefix(const mi_table *t, const char *path, dev_t dev)
{
    char *real = realpath(path, nullptr);
    if (!real)
        return nullptr;
    const mi_entry *best = nullptr;
    size_t best_len = 0;
    for (size_t i = 0; i < t->count; i++) {
        const mi_entry *e = &t->entries[i];
        size_t n = strlen(e->point);
        if (e->dev == dev && holds(e->point, real) && (!best || n >= best_len)) {
            best = e;
            best_len = n;
        }
    }
    free(real);
    return best;
}

} // namespace

const mi_entry *mi_entry_of(const char *path)
{
    struct statx sx;
    if (statx(AT_FDCWD, path, 0, STATX_MNT_ID | STATX_INO, &sx) != 0)
        return nullptr;
    for (int attempt = 0; attempt < 2; attempt++) {
        const mi_table *t = mi_current();
        if (!t)
            return nullptr;
        const mi_entry *e = (sx.stx_mask & STATX_MNT_ID) ? entry_by_id(t, sx.stx_mnt_id)
                                                          : entry_by_prefix(t, path, makedev(sx.stx_dev_major, sx.stx_dev_minor));
        if (e)
            return e;
        mi_forget();
    }
    errno = ENOENT;
    return nullptr;
}

namespace {

void copy_name(char (&to)[32], const char *from)
{
    size_t n = strnlen(from, sizeof to - 1);
    memcpy(to, from, n);
    to[n] = 0;
}

// The block device behind a mount: by its device number, else by a /dev source (btrfs and
// others give their mounts numbers of their own).
bool block_device_of(const mi_entry *e, char (&name)[32])
{
    if (block_name_of(e->dev, name, sizeof name))
        return true;
    struct stat st;
    return strncmp(e->source, "/dev/", 5) == 0 && stat(e->source, &st) == 0 && S_ISBLK(st.st_mode) &&
           block_name_of(st.st_rdev, name, sizeof name);
}

void fill_device(const mi_entry *e, struct host::statfs *rec, bool extent)
{
    char name[32];
    if (!block_device_of(e, name))
        return;
    copy_name(rec->f_devname, name);
    if (!extent)
        return;
    if (!block_number(name, "start", &rec->f_bfirst))
        rec->f_bfirst = 0; // a whole device
    if (!block_number(name, "size", &rec->f_bcount))
        rec->f_bcount = 0;
}

const mi_entry *fill(const char *path, struct host::statfs *rec, bool extent = true)
{
    memset(rec, 0, sizeof *rec);
    const mi_entry *e = mi_entry_of(path);
    if (!e)
        return nullptr;
    struct ::statfs st;
    if (::statfs(path, &st) != 0)
        return nullptr;
    rec->f_type = static_cast<uint32_t>(st.f_type);
    rec->f_bsize = static_cast<uint32_t>(st.f_frsize ? st.f_frsize : st.f_bsize);
    rec->f_blocks = st.f_blocks;
    rec->f_bfree = st.f_bfree;
    rec->f_bavail = st.f_bavail;
    rec->f_files = st.f_files;
    rec->f_ffree = st.f_ffree;
    rec->f_fsid = e->dev;
    rec->f_flags = static_cast<uint32_t>(st.f_flags) & ~flags_valid;
    copy_name(rec->f_fsname, e->fstype);
    snprintf(rec->f_source, sizeof rec->f_source, "%s", e->source);
    fill_device(e, rec, extent);
    return e;
}

} // namespace

namespace host {

int statfs(const char *path, struct statfs *rec)
{
    return fill(path, rec) ? 0 : -1;
}

int statfs_usage(const char *path, struct statfs *rec)
{
    return fill(path, rec, false) ? 0 : -1;
}

char *statfsmnt(const char *path, struct statfs *rec, char *buf, size_t len)
{
    const mi_entry *e = fill(path, rec);
    if (!e)
        return nullptr;
    size_t n = strlen(e->point);
    if (n >= len) {
        errno = ERANGE;
        return nullptr;
    }
    memcpy(buf, e->point, n + 1);
    return buf;
}

int mounted_elsewhere(const struct statfs &rec, const char *point, char *buf, size_t len)
{
    const mi_table *t = mi_current();
    if (!t)
        return -1;
    int at_point = 0;
    for (size_t i = 0; i < t->count; i++) {
        const mi_entry *e = &t->entries[i];
        char name[32];
        bool same = e->dev == rec.f_fsid ||
                    (*rec.f_devname && block_device_of(e, name) && strcmp(name, rec.f_devname) == 0);
        if (!same)
            continue;
        bool here = strcmp(e->point, point) == 0;
        if (!here || ++at_point > 1) {
            snprintf(buf, len, "%s", e->point);
            return 1;
        }
    }
    return 0;
}

} // namespace host
