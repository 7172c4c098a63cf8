// rm: remove files and, with -r, whole trees; links are removed themselves, never followed.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "util/copy.hpp"
#include "util/readdir.hpp"
#include "util/util.hpp"
#include "lib/deque.hpp"
#include "lib/option.hpp"

namespace {

constexpr const char *usage_lines[] = {
    "Usage: rm [OPTION]... FILE...\n",
    "Remove files or directories.\n",
    "\n",
    "    -f    ignore nonexistent files\n",
    "    -r    remove directories and their contents recursively\n",
    "    -v    explain what is being done\n",
};

constexpr unsigned rm_verbose = 1;
constexpr unsigned rm_recursive = 2;
constexpr unsigned rm_force = 4;

int qx_rm_remove(const char *path, unsigned flags);


} // namespace

int qx_rm(int argc, char **argv)
{
    e_option_state opts;
    e_initoption(&opts, &argc, &argv, 1);
    unsigned flags = 0;
    for (int c; (c = e_getoption(&opts)) != E_OPT_END;) {
        switch (c) {
        case 'f':
            flags |= rm_force;
            break;
        case 'r':
            flags |= rm_recursive;
            break;
        case 'v':
            flags |= rm_verbose;
            break;
        case E_OPT_HELP:
            return qx_print_lines(usage_lines);
        default:
            return qx_unknown_switch(nullptr, c, qx_switch_msg::bare_stdout);
        }
    }
    if (argc == 0) {
        if (flags & rm_force)
            return 0;
        qx_report("rm", nullptr, "missing operand");
        return 1;
    }
    int status = 0;
    for (int i = 0; i < argc; i++) {
        if (qx_untouchable(argv[i])) {
            qx_warn("rm", 0, "refusing to remove '%s'", argv[i]);
            status = 1;
        } else if (qx_rm_remove(argv[i], flags) != 0) {
            status = 1;
        }
    }
    return status;
}

namespace {

// Removes one path. 0 on success; 1 cannot examine, 2 cannot unlink, 3 directory without -r,
// 4 cannot remove the directory itself, 5 cannot list it, 6 out of memory.
int qx_rm_remove(const char *path, unsigned flags)
{
    // "link/" would lead into the directory the link points to: the link itself goes.
    if (char *link = qx_link_behind_slash(path)) {
        int failed = unlink(link) != 0;
        if (failed)
            qx_warn("rm", errno, "cannot remove '%s'", path);
        else if (flags & rm_verbose)
            qx_say(stdout, nullptr, 0, "'%s' removed", path);
        free(link);
        return failed ? 2 : 0;
    }
    struct stat st;
    if (lstat(path, &st) != 0) {
        if (flags & rm_force)
            return 0;
        qx_warn("rm", errno, "cannot stat '%s'", path);
        return 1;
    }
    if (!S_ISDIR(st.st_mode)) {
        if (unlink(path) != 0) {
            qx_warn("rm", errno, "cannot remove '%s'", path);
            return 2;
        }
        if (flags & rm_verbose)
            qx_say(stdout, nullptr, 0, "'%s' removed", path);
        return 0;
    }
    if (!(flags & rm_recursive)) {
        qx_warn("rm", EISDIR, "cannot remove '%s'", path);
        return 3;
    }
    deque *list = qx_readdir(path, 0, 0, 0);
    if (!list) {
        qx_warn("rm", 0, "'%s': failed to open directory", path);
        return 5;
    }
    // Files, already examined by the listing, go at once and relative to the directory; the
    // full procedure is left for directories and for entries that changed since the listing.
    // The directory is held open only between sub-directories, so that deep trees do not run
    // out of descriptors.
    int dfd = -1;
    for (size_t i = 0; i < list->count; i++) {
        const qx_dirent *ent = deque_at_as<qx_dirent>(list, i);
        const char *name = ent->name;
        if (!strcmp(name, ".") || !strcmp(name, ".."))
            continue;
        const bool dir = S_ISDIR(ent->mode);
        if (dir && dfd >= 0) {
            close(dfd);
            dfd = -1;
        } else if (!dir && dfd < 0) {
            dfd = open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        }
        int gone = 0, err = 0;
        if (!dir && dfd >= 0) {
            gone = unlinkat(dfd, name, 0) == 0;
            err = gone ? 0 : errno;
            if (gone && !(flags & rm_verbose))
                continue;
        }
        char *entry = qx_joinpath(path, name);
        if (!entry) {
            qx_warn("rm", 0, "'%s': out of memory", path);
            if (dfd >= 0)
                close(dfd);
            deque_release(list);
            return 6;
        }
        if (gone)
            qx_say(stdout, nullptr, 0, "'%s' removed", entry);
        else if (err && err != ENOENT && err != EISDIR)
            qx_warn("rm", err, "cannot remove '%s'", entry);
        else
            qx_rm_remove(entry, flags);
        free(entry);
    }
    if (dfd >= 0)
        close(dfd);
    deque_release(list);
    if (rmdir(path) != 0) {
        qx_warn("rm", errno, "cannot remove directory '%s'", path);
        return 4;
    }
    if (flags & rm_verbose)
        qx_say(stdout, nullptr, 0, "'%s' directory removed", path);
    return 0;
}

} // namespace
