// rm: remove files and, with -r, whole trees; links are removed themselves, never followed.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "util/paths.hpp"
#include "util/walk.hpp"
#include "util/util.hpp"
#include "lib/option.hpp"

namespace {

constexpr char usage_lines[][61] = {
    "Usage: rm [OPTION]... FILE...\n",
    "Remove files or directories.\n",
    "\n",
    "    -f    ignore nonexistent files\n",
    "    -r    remove directories and their contents recursively\n",
    "    -v    explain what is being done\n",
};

// GNU's long options for these letters, in GNU's order (an ambiguity report lists them so).
constexpr e_longoption long_options[] = {
    {"--force", 'f'},
    {"--recursive", 'r'},
    {"--verbose", 'v'},
    {},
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
    e_setlongoption(&opts, long_options);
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
            return qx_unknown_switch(nullptr, c, qx_switch_msg::bare_stdout, &opts);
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

int remove_tree(const char *path, const struct stat *st, unsigned flags);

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
    return remove_tree(path, &st, flags);
}

// A directory that cannot be opened or that is no longer the one listed (a link or another
// directory in its place): reported and not entered. 0 when that is no failure (gone, with -f).
int cannot_enter(const char *path, int err, unsigned flags)
{
    if (err == ENOENT && (flags & rm_force))
        return 0;
    if (err == ESTALE)
        qx_warn("rm", 0, "'%s': %s", path, QX_WALK_CHANGED);
    else if (err == ELOOP)
        qx_warn("rm", 0, "'%s': directory loop, not entered", path);
    else if (err == ENOENT)
        qx_warn("rm", err, "cannot stat '%s'", path);
    else
        qx_warn("rm", 0, "'%s': failed to open directory", path);
    return 1;
}

// A file (or link) goes at once; a directory is entered, and removed when it is left.
qx_walk_step remove_entry(void *ctx, const qx_walk_node *node)
{
    unsigned flags = *static_cast<const unsigned *>(ctx);
    if (S_ISDIR(node->ent->mode))
        return QX_WALK_DESCEND;
    if (unlinkat(node->dirfd, node->name, 0) == 0) {
        if (flags & rm_verbose)
            qx_say(stdout, nullptr, 0, "'%s' removed", node->path);
        return QX_WALK_NEXT;
    }
    int err = errno;
    struct stat st;
    if (err == EISDIR && fstatat(node->dirfd, node->name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode))
        return QX_WALK_DESCEND; // a directory took the file's place since the listing
    if (err == ENOENT) { // gone since the listing
        if (flags & rm_force)
            return QX_WALK_NEXT;
        qx_warn("rm", err, "cannot stat '%s'", node->path);
        return QX_WALK_FAILED;
    }
    qx_warn("rm", err, "cannot remove '%s'", node->path);
    return QX_WALK_FAILED;
}

int enter_dir(void *ctx, const qx_walk_node *node, int err)
{
    return err ? cannot_enter(node->path, err, *static_cast<const unsigned *>(ctx)) : 0;
}

// A directory emptied: removed from the directory holding it. Not when the walk lost either
// of them (already reported): what is left of it stays.
bool remove_dir(void *ctx, const qx_walk_node *node)
{
    unsigned flags = *static_cast<const unsigned *>(ctx);
    if (node->lost || node->dirfd < 0)
        return false;
    if (unlinkat(node->dirfd, node->name, AT_REMOVEDIR) != 0) {
        qx_warn("rm", errno, "cannot remove directory '%s'", node->path);
        return false;
    }
    if (flags & rm_verbose)
        qx_say(stdout, nullptr, 0, "'%s' directory removed", node->path);
    return true;
}

void cannot_list(void *, const char *path, int err)
{
    if (err == ENOMEM)
        qx_warn("rm", 0, "'%s': out of memory", path);
    else if (err == ESTALE)
        qx_warn("rm", 0, "'%s': %s", path, QX_WALK_CHANGED);
    else
        qx_warn("rm", 0, "'%s': failed to open directory", path);
}

// Empties the directory `path` (as lstat saw it) entry by entry relative to its descriptor,
// then removes it.
int remove_tree(const char *path, const struct stat *st, unsigned flags)
{
    qx_dirent seen;
    qx_stat_to_qx_dirent(st, "", &seen);
    int fd = qx_walk_open(AT_FDCWD, path, &seen);
    if (fd < 0) {
        int err = errno == ELOOP || errno == ENOTDIR ? ESTALE : errno;
        return cannot_enter(path, err, flags & ~rm_force) ? 5 : 0;
    }
    static constexpr qx_walk_ops ops = {remove_entry, enter_dir, remove_dir, cannot_list};
    qx_walk_opts opts{};
    opts.read.details = QX_DETAILS_TYPE; // only "is it a directory" is needed, which the entries tell
    opts.read.fresh = true;
    opts.path = path;
    qx_walk_tree(fd, -1, &opts, &ops, &flags);
    close(fd);
    // Whatever could not be removed inside shows here too, as the directory not being empty.
    if (rmdir(path) != 0) {
        qx_warn("rm", errno, "cannot remove directory '%s'", path);
        return 4;
    }
    if (flags & rm_verbose)
        qx_say(stdout, nullptr, 0, "'%s' directory removed", path);
    return 0;
}

} // namespace
