// rm: remove files and, with -r, whole trees; links are removed themselves, never followed.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "util/paths.hpp"
#include "util/readdir.hpp"
#include "util/util.hpp"
#include "lib/deque.hpp"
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

// A tree removal: the flags and the path of the entry at hand, for messages.
struct rm_walk {
    unsigned flags;
    qx_walk_path path;
};

int remove_tree(const char *path, const struct stat *st, unsigned flags);
int remove_entries(rm_walk *w, qx_walk_dir *dir, int depth);
int remove_entry(rm_walk *w, qx_walk_dir *dir, const qx_dirent *ent, int depth);
int remove_subdir(rm_walk *w, qx_walk_dir *dir, const qx_dirent *ent, int depth);
int cannot_enter(const rm_walk *w, int err);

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

// Empties the directory `path` (as lstat saw it) entry by entry relative to its descriptor,
// then removes it.
int remove_tree(const char *path, const struct stat *st, unsigned flags)
{
    rm_walk w = {flags, {}};
    qx_walk_path_push(&w.path, path);
    qx_dirent seen;
    qx_stat_to_qx_dirent(st, "", &seen);
    qx_walk_dir top;
    int fd = qx_walk_open(AT_FDCWD, path, &seen);
    if (fd < 0 || qx_walk_hold(&top, fd) != 0) {
        int status = cannot_enter(&w, errno);
        free(w.path.text);
        return status;
    }
    remove_entries(&w, &top, 0);
    close(top.fd);
    free(w.path.text);
    // Whatever could not be removed inside shows here too, as the directory not being empty.
    if (rmdir(path) != 0) {
        qx_warn("rm", errno, "cannot remove directory '%s'", path);
        return 4;
    }
    if (flags & rm_verbose)
        qx_say(stdout, nullptr, 0, "'%s' directory removed", path);
    return 0;
}

// Removes every entry of the open directory `dir`. 0, or the code of the last failure.
int remove_entries(rm_walk *w, qx_walk_dir *dir, int depth)
{
    // Only "is it a directory" is needed, which the entries themselves tell.
    deque *list = qx_readdirat_ex(dir->fd, QX_SORT_NONE, 0, 0, QX_DETAILS_TYPE);
    if (!list) {
        if (errno == ENOMEM)
            qx_warn("rm", 0, "'%s': out of memory", qx_walk_path_text(&w->path));
        else
            qx_warn("rm", 0, "'%s': failed to open directory", qx_walk_path_text(&w->path));
        return errno == ENOMEM ? 6 : 5;
    }
    int status = 0;
    for (size_t i = 0; i < list->count; i++) {
        const qx_dirent *ent = deque_at_as<qx_dirent>(list, i);
        size_t mark = qx_walk_path_push(&w->path, ent->name);
        if (int r = remove_entry(w, dir, ent, depth))
            status = r;
        qx_walk_path_cut(&w->path, mark);
        if (dir->fd < 0) { // moved away while a sub-directory was emptied: the rest is out of reach
            status = cannot_enter(w, ESTALE);
            break;
        }
    }
    deque_release(list);
    return status;
}

// Removes one listed entry of `dir`: a file (or link) at once, a directory after its entries.
int remove_entry(rm_walk *w, qx_walk_dir *dir, const qx_dirent *ent, int depth)
{
    const char *path = qx_walk_path_text(&w->path);
    if (S_ISDIR(ent->mode))
        return remove_subdir(w, dir, ent, depth);
    if (unlinkat(dir->fd, ent->name, 0) == 0) {
        if (w->flags & rm_verbose)
            qx_say(stdout, nullptr, 0, "'%s' removed", path);
        return 0;
    }
    int err = errno;
    struct stat st;
    if (err == EISDIR && fstatat(dir->fd, ent->name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode)) {
        qx_dirent now; // a directory took the file's place since the listing
        qx_stat_to_qx_dirent(&st, ent->name, &now);
        return remove_subdir(w, dir, &now, depth);
    }
    if (err == ENOENT) { // gone since the listing
        if (w->flags & rm_force)
            return 0;
        qx_warn("rm", err, "cannot stat '%s'", path);
        return 1;
    }
    qx_warn("rm", err, "cannot remove '%s'", path);
    return 2;
}

// Empties and removes the sub-directory `ent` of `dir`, entering it only if it is still the
// directory the listing saw (never a link put in its place).
int remove_subdir(rm_walk *w, qx_walk_dir *dir, const qx_dirent *ent, int depth)
{
    // A listing of names and types alone holds no device: the directory is examined now, and
    // entered only if it is still the one examined.
    qx_dirent now;
    if (ent->dev == 0) {
        struct stat st;
        if (fstatat(dir->fd, ent->name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno == ENOENT && (w->flags & rm_force))
                return 0;
            return cannot_enter(w, errno);
        }
        qx_stat_to_qx_dirent(&st, ent->name, &now);
        ent = &now;
    }
    int fd = qx_walk_open(dir->fd, ent->name, ent);
    qx_walk_dir sub;
    if (fd < 0 || qx_walk_hold(&sub, fd) != 0) {
        if (errno == ENOENT && (w->flags & rm_force))
            return 0;
        return cannot_enter(w, errno);
    }
    qx_walk_let_go(dir, depth);
    remove_entries(w, &sub, depth + 1);
    int regained = qx_walk_regain(dir, sub.fd);
    close(sub.fd);
    if (regained != 0)
        return 5; // the caller reports its own directory
    const char *path = qx_walk_path_text(&w->path);
    if (unlinkat(dir->fd, ent->name, AT_REMOVEDIR) != 0) {
        qx_warn("rm", errno, "cannot remove directory '%s'", path);
        return 4;
    }
    if (w->flags & rm_verbose)
        qx_say(stdout, nullptr, 0, "'%s' directory removed", path);
    return 0;
}

// A directory that cannot be opened or that is no longer the one listed (a link or another
// directory in its place): reported and not entered.
int cannot_enter(const rm_walk *w, int err)
{
    const char *path = qx_walk_path_text(&w->path);
    if (err == ESTALE || err == ELOOP || err == ENOTDIR) {
        qx_warn("rm", 0, "'%s': changed during the walk, not entered", path);
        return 5;
    }
    if (err == ENOENT) {
        qx_warn("rm", err, "cannot stat '%s'", path);
        return 1;
    }
    qx_warn("rm", 0, "'%s': failed to open directory", path);
    return 5;
}

} // namespace
