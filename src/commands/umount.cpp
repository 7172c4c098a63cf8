// umount: take mounted file systems out of the tree, optionally with those mounted below
// them and their mount directories.
#include "host/host.hpp"
#include "lib/deque.hpp"
#include "lib/option.hpp"
#include "util/mountpoints.hpp"
#include "util/util.hpp"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace {

constexpr char usage_lines[][41] = {
    "Usage: umount [OPTION]... MOUNTPOINT...\n",
    "Unmount or cleanup filesystems.\n",
    "\n",
    "    -D    delete mountpoint directory\n",
    "    -f    force unmount\n",
    "    -R    recursive\n",
    "    -v    verbose mode\n",
};

// util-linux umount's long options for these letters, in its order (an ambiguity report lists them so).
constexpr e_longoption long_options[] = {
    {"--force", 'f'},
    {"--lazy", 'l'},
    {"--recursive", 'R'},
    {"--verbose", 'v'},
    {},
};

enum : int {
    OPT_VERBOSE = 1,
    OPT_KEEP_DIR = 2, // set unless -D
    OPT_RECURSIVE = 4,
    OPT_FORCE = 8,
    OPT_LAZY = 16,
};

constexpr size_t path_buffer_size = 4096;

// Declared ahead because it and umount_contained call each other.
int qx_umount_umount(const char *path, int flags);

} // namespace

int qx_umount(int argc, char **argv)
{
    e_option_state opts;
    e_initoption(&opts, &argc, &argv, 1);
    e_setlongoption(&opts, long_options);
    int flags = OPT_KEEP_DIR;
    for (int c; (c = e_getoption(&opts)) != E_OPT_END;) {
        switch (c) {
        case 'D':
            flags &= ~OPT_KEEP_DIR;
            break;
        case 'f':
            flags |= OPT_FORCE;
            break;
        case 'R':
            flags |= OPT_RECURSIVE;
            break;
        case 'l':
            flags |= OPT_LAZY;
            break;
        case 'v':
            flags |= OPT_VERBOSE;
            break;
        case E_OPT_HELP:
            return qx_print_lines(usage_lines);
        default:
            return qx_unknown_switch("umount", c, qx_switch_msg::named, &opts);
        }
    }
    if (argc == 0) {
        qx_warn("umount", 0, "missing operand");
        return 1;
    }
    host::sync();
    static_assert(path_buffer_size >= PATH_MAX);
    char *path = static_cast<char *>(malloc(path_buffer_size));
    if (!path) {
        qx_warn("umount", 0, "out of memory");
        return 1;
    }
    int status = 0;
    for (int i = 0; i < argc; i++) {
        if (!realpath(argv[i], path)) {
            qx_warn("umount", errno, "%s", argv[i]);
            status = 1;
            continue;
        }
        if (qx_umount_umount(path, flags) != 0)
            status = 1;
    }
    free(path);
    return status;
}

namespace {

void say(int flags, const char *path, const char *what)
{
    if (flags & OPT_VERBOSE)
        qx_say(stdout, "umount", 0, "%s: %s", path, what);
}

// The mount points inside `mount`, deepest-sorting first, unmounted one by one with -R;
// without it the first found refuses the unmount (8). Another failure's result is passed on.
int unmount_contained(const char *mount, deque *list, int flags)
{
    for (size_t i = list->count; i-- > 0;) {
        const char *entry = *deque_at_as<char *>(list, i);
        if (!qx_mount_contains(mount, entry))
            continue;
        if (!(flags & OPT_RECURSIVE)) {
            qx_say(stdout, "umount", 0, "%s: this mountpoint contains mountpoints.", mount);
            return 8;
        }
        int r = qx_umount_umount(entry, flags);
        if (r != 0)
            return r;
    }
    return 0;
}

int unmount_checked(const char *path, deque *list, int flags)
{
    say(flags, path, "stat filesystem");
    struct host::statfs rec;
    char mount[1024];
    if (!host::statfsmnt(path, &rec, mount, sizeof mount - 1)) {
        qx_warn("umount", 0, "%s: failed to stat filesystem", path);
        return 1;
    }
    if (strcmp(mount, path) != 0) {
        qx_warn("umount", 0, "%s: not mounted", path);
        return 1;
    }
    if (flags & OPT_VERBOSE)
        qx_say(stdout, "umount", 0, "%s: filesystem=%s, unit=%i", path, rec.f_fsname, static_cast<int>(rec.f_fsunit));
    int r = unmount_contained(path, list, flags);
    if (r != 0)
        return r;
    say(flags, path, "umount from vfs");
    if (host::umount(path, ((flags & OPT_FORCE) ? 1 : 0) | ((flags & OPT_LAZY) ? 2 : 0)) != 0) {
        qx_say(stdout, "umount", 0, "%s: failed to umount from vfs", path);
        return 6;
    }
    if (flags & OPT_KEEP_DIR) {
        say(flags, path, "umounted from vfs");
        return 0;
    }
    say(flags, path, "umounted from vfs, removing mount directory");
    if (rmdir(path) != 0)
        say(flags, path, "failed to remove mount directory");
    return 0;
}

// Unmounts the mount point `path` (an absolute path without links): 0, or 1 not a mount
// point, 2 no mount list, 6 the unmount failed, 8 mount points inside it (without -R).
int qx_umount_umount(const char *path, int flags)
{
    deque *list = qx_mntlist();
    if (!list) {
        qx_warn("umount", 0, "%s: failed to get mount list", path);
        return 2;
    }
    int r = unmount_checked(path, list, flags);
    qx_free_mntlist(list);
    return r;
}

} // namespace
