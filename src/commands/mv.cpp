// mv: rename files and directories, copying them over when a rename is not possible.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "util/copy.hpp"
#include "util/mountpoints.hpp"
#include "util/paths.hpp"
#include "util/walk.hpp"
#include "util/sigclean.hpp"
#include "util/util.hpp"
#include "lib/option.hpp"
#include "lib/posix_mode.hpp"

namespace {

constexpr char usage_lines[][56] = {
    "Usage: mv [OPTION]... SOURCE DEST\n",
    "  or:  mv [OPTION]... SOURCE... DIRECTORY\n",
    "Rename SOURCE to DEST, or move SOURCE(s) to DIRECTORY.\n",
    "\n",
    "    -f    do not prompt before overwriting\n",
    "    -v    explain what is being done\n",
};

// GNU's long options for these letters, in GNU's order (an ambiguity report lists them so).
constexpr e_longoption long_options[] = {
    {"--force", 'f'},
    {"--interactive", 'i'},
    {"--no-clobber", 'n'},
    {"--no-target-directory", 'T'},
    {"--target-directory", 't'},
    {"--update", 'u'},
    {"--verbose", 'v'},
    {},
};

// What becomes of an existing regular file in the way: the last of -f, -i and -n counts.
enum clobber_mode {
    clobber_refuse, // no letter: the move fails
    clobber_yes,    // -f
    clobber_ask,    // -i: as -f when the answer is yes, else left
    clobber_no,     // -n: left, and the move counts as done
};

struct settings {
    int clobber;
    bool update;    // -u: a destination no older than the source is left
    bool verbose;
    bool exact;     // -T: the destination is the name itself, never a directory to go into
};

int qx_mv_move(const char *src, const char *dst, const settings *o);

// The common case in one call: src renamed to `name` in the directory `dir` (its path `dst`)
// when nothing is there yet. Only when that fails do the checks and messages of a full move
// run, so every outcome stays theirs; an existing destination, even with -f, goes to them.
bool renamed_at_once(const char *src, int dir, const char *name, const char *dst, bool verbose)
{
    if (!*qx_basename(src)) // "link/" and the like are for the full move to judge
        return false;
    if (renameat2(AT_FDCWD, src, dir, name, RENAME_NOREPLACE) != 0)
        return false;
    if (verbose)
        qx_say(stdout, nullptr, 0, "'%s' -> '%s'", src, dst);
    return true;
}

// Moves one operand to `dst`, which is `name` in the directory `dir`. "." and ".." cannot be
// renamed, and rebuilding them elsewhere entry by entry would empty the directory the user
// stands in; the root likewise. The kernel refuses to rename any of them, so the quick rename
// comes first and they are turned away after it.
int move_operand(const char *src, int dir, const char *name, const char *dst, const settings *o)
{
    if (renamed_at_once(src, dir, name, dst, o->verbose))
        return 1;
    if (qx_untouchable(src)) {
        qx_warn("mv", 0, "refusing to move '%s'", src);
        return 0;
    }
    return qx_mv_move(src, dst, o);
}

} // namespace

int qx_mv(int argc, char **argv)
{
    e_option_state opts;
    e_initoption(&opts, &argc, &argv, 1);
    e_setlongoption(&opts, long_options);
    settings o{};
    // POSIX replaces a file in the way unless -i says to ask.
    if (qx_posix_mode)
        o.clobber = clobber_yes;
    const char *target_dir = nullptr;
    for (int c; (c = e_getoption(&opts)) != E_OPT_END;) {
        switch (c) {
        case 'f':
            o.clobber = clobber_yes;
            break;
        case 'i':
            o.clobber = clobber_ask;
            break;
        case 'n':
            o.clobber = clobber_no;
            break;
        case 'u':
            o.update = true;
            break;
        case 'v':
            o.verbose = true;
            break;
        case 't':
            if (!(target_dir = e_opt_getstr(&opts)))
                return qx_usage_error(usage_lines);
            break;
        case 'T':
            o.exact = true;
            break;
        case E_OPT_HELP:
            return qx_print_lines(usage_lines);
        default:
            return qx_unknown_switch(nullptr, c, qx_switch_msg::bare_stdout, &opts);
        }
    }
    if (target_dir && o.exact) {
        qx_warn("mv", 0, "cannot combine --target-directory (-t) and --no-target-directory (-T)");
        return 1;
    }
    if (target_dir ? argc < 1 : argc < 2 || (o.exact && argc > 2)) {
        return qx_usage_error(usage_lines);
    }
    if (argc == 2 && !target_dir) {
        if (move_operand(argv[0], AT_FDCWD, argv[1], argv[1], &o))
            return 0;
        if (!qx_posix_mode)
            qx_report("mv", argv[0], "failed.");
        return 1;
    }

    const char *target = target_dir ? target_dir : argv[--argc];
    struct stat st;
    if (stat(target, &st) != 0 || !S_ISDIR(st.st_mode)) {
        if (!qx_posix_mode) {
            qx_report("mv", nullptr, "target is not a directory");
            return 2;
        }
        qx_warn("mv", S_ISDIR(st.st_mode) || errno == ENOENT ? errno : ENOTDIR, "target '%s'", target);
        return 1;
    }
    // POSIX: the name in the directory is the destination itself, not one more directory to go into.
    if (qx_posix_mode)
        o.exact = true;
    // Each name is placed relative to the target, not looked up along its path again.
    int dir = open(target, O_PATH | O_DIRECTORY | O_CLOEXEC);
    int failed = 0;
    for (int i = 0; i < argc; i++) {
        const char *base = qx_basename(argv[i]);
        char *dest = qx_joinpath(target, base);
        if (!dest) {
            qx_report("mv", nullptr, "out of memory");
            if (dir >= 0)
                close(dir);
            return 2;
        }
        int moved = dir >= 0 ? move_operand(argv[i], dir, base, dest, &o)
                             : move_operand(argv[i], AT_FDCWD, dest, dest, &o);
        if (!moved)
            failed++;
        free(dest);
    }
    if (dir >= 0)
        close(dir);
    if (failed) {
        if (!qx_posix_mode)
            qx_warn("mv", 0, "%i failed.", failed);
        return 1;
    }
    return 0;
}

namespace {

// One end of a copying move: an entry of an open directory (AT_FDCWD and the whole path at
// the top), with the path for messages.
struct move_end {
    int dir;
    const char *name;
    const char *path;
};

// Calls make(name) with fresh names beside `dst` until one is not taken. The name made, or null
// (errno set) when none could be made.
template <class Make> char *at_temp(const move_end *dst, Make make)
{
    auto call = [](int, const char *name, void *ctx) { return (*static_cast<Make *>(ctx))(name); };
    return qx_copy_at_temp(dst->dir, dst->name, call, &make);
}

// Creates the copy's name with make(name): dst itself, or with `replace` a fresh temporary
// beside it. The name made (relative to dst->dir), or null.
template <class Make> char *create(const move_end *dst, int replace, Make make)
{
    if (replace)
        return at_temp(dst, make);
    char *name = strdup(dst->name);
    if (name && make(name) != 0) {
        free(name);
        name = nullptr;
    }
    return name;
}

// The owner, group and times of a link made by a copying move.
void restore_link(int dir, const char *name, const struct stat *src)
{
    (void)fchownat(dir, name, src->st_uid, src->st_gid, AT_SYMLINK_NOFOLLOW);
    const struct timespec times[2] = {src->st_atim, src->st_mtim};
    (void)utimensat(dir, name, times, AT_SYMLINK_NOFOLLOW);
}

// Copies the contents of src into the new file `out` named `made` in dst->dir; a failed copy
// is removed.
int filedata(const move_end *src, const move_end *dst, const char *made, int in, int out, const struct stat *st)
{
    size_t size = qx_copy_bufsize(st);
    char *buf = qx_io_buffer(size);
    int result = buf ? qx_copy_data(in, out, st, buf, size) : QX_COPY_READ_FAILED;
    int err = buf ? errno : ENOMEM; // of the first failure: "No space left on device", not a later one
    free(buf);
    if (result == QX_COPY_DONE)
        qx_copy_restore(out, st);
    if (result == QX_COPY_DONE && close(out) != 0) {
        result = QX_COPY_WRITE_FAILED;
        err = errno;
    } else if (result != QX_COPY_DONE) {
        close(out);
    }
    if (result == QX_COPY_DONE)
        return 1;
    if (err == ENOMEM)
        qx_report("mv", src->path, "out of memory.");
    else
        qx_report("mv", src->path, strerror(err ? err : EIO));
    unlinkat(dst->dir, made, 0);
    return 0;
}

// A link is moved as the link, as rename would have moved it. Targets of any legal length.
int make_link_copy(const move_end *src, const move_end *dst, const struct stat *lst, int replace, char **made)
{
    char target[PATH_MAX + 1];
    ssize_t n = readlinkat(src->dir, src->name, target, sizeof target);
    if (n < 0 || n == static_cast<ssize_t>(sizeof target)) {
        qx_report("mv", src->path, strerror(n < 0 ? errno : ENAMETOOLONG));
        return 0;
    }
    target[n] = '\0';
    *made = create(dst, replace, [&](const char *name) { return symlinkat(target, dst->dir, name); });
    if (!*made) {
        qx_report("mv", src->path, replace ? "cannot write destination." : "failed to open destination file.");
        return 0;
    }
    restore_link(dst->dir, *made, lst);
    return 1;
}

// Opens the source file of a copying move: only the file that was examined, never a link or a
// FIFO put in its place. A descriptor, or -1.
int open_source(const move_end *src, const struct stat *lst)
{
    int in = openat(src->dir, src->name, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
    struct stat now;
    if (in >= 0 && (fstat(in, &now) != 0 || !qx_same_file(&now, lst) || !S_ISREG(now.st_mode))) {
        close(in);
        return -1;
    }
    if (in >= 0)
        fcntl(in, F_SETFL, fcntl(in, F_GETFL) & ~O_NONBLOCK);
    return in;
}

// Makes a copy of the file or link src under a new name: dst itself, or with `replace` a
// temporary beside dst (returned in *made). 1 on success, 0 on failure (reported, nothing left).
int make_copy(const move_end *src, const move_end *dst, const struct stat *lst, int replace, char **made)
{
    if (S_ISLNK(lst->st_mode))
        return make_link_copy(src, dst, lst, replace, made);
    if (!S_ISREG(lst->st_mode)) {
        // Reading a FIFO or device would hang or copy the device's data, not move the node.
        qx_report("mv", src->path, qx_strerror_ENOTFILE());
        return 0;
    }
    int in = open_source(src, lst);
    if (in < 0) {
        qx_report("mv", src->path, "failed to open source file.");
        return 0;
    }
    int out = -1;
    *made = create(dst, replace, [&](const char *name) {
        out = openat(dst->dir, name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, qx_copy_create_mode(lst));
        return out < 0 ? -1 : 0;
    });
    int ok = 0;
    if (!*made) // with `replace`, the old file's directory refuses the new one
        qx_report("mv", src->path, replace ? "cannot write destination." : "failed to open destination file.");
    else
        ok = filedata(src, dst, *made, in, out, lst);
    close(in);
    if (!ok) {
        qx_temp_guard_clear();
        free(*made);
        *made = nullptr;
    }
    return ok;
}

// Copying move of a file or link; with `replace` the old dst is swapped out only once the new
// content is complete.
int copyfile(const move_end *src, const move_end *dst, const struct stat *lst, int replace)
{
    char *made;
    if (!make_copy(src, dst, lst, replace, &made))
        return 0;
    if (replace && renameat(dst->dir, made, dst->dir, dst->name) != 0) {
        qx_report("mv", src->path, "cannot write destination.");
        unlinkat(dst->dir, made, 0);
        qx_temp_guard_clear();
        free(made);
        return 0;
    }
    qx_temp_guard_clear();
    free(made);
    if (unlinkat(src->dir, src->name, 0) != 0) {
        qx_report_errno("mv", src->path);
        return 0;
    }
    return 1;
}

} // namespace

// --- Moving a whole tree across file systems, by descriptor ---

namespace {

struct move_walk {
    const settings *o;
    size_t to_top; // length of the destination tree's own path
    int top_dst;   // the destination tree's directory
    qx_linkmap *links; // files with more than one link: where their first copy went, as a
                       // path below the top of the destination tree
    bool *made;    // by depth: the directory being filled was made by this move
    int made_cap;
    long left;     // entries left where they are (-n, -u, -i): their directories stay too
};

qx_walk_step move_entry(void *ctx, const qx_walk_node *node);
int move_subdir(void *ctx, const qx_walk_node *node, int err);
bool finish_subdir(void *ctx, const qx_walk_node *node);
void cannot_read(void *ctx, const char *path, int err);
int move_file(move_walk *w, const qx_walk_node *node, int replace);
bool link_again(move_walk *w, const qx_walk_node *node);
void note_links(move_walk *w, const qx_dirent *ent, const char *to_path);

// What -f, -i, -n and -u make of the regular file `there` (the entry `name` of `dir`) in the
// way of `src` (as lstat saw it): 1 replace it, 2 leave it (the move counts as done), 0 the
// move fails (reported).
int about_existing(const settings *o, const char *src, const struct stat *src_st, int dir, const char *name,
                   const char *path, const struct stat *there)
{
    if (o->clobber == clobber_no)
        return 2;
    if (o->update && (there->st_mtim.tv_sec > src_st->st_mtim.tv_sec ||
                      (there->st_mtim.tv_sec == src_st->st_mtim.tv_sec &&
                       there->st_mtim.tv_nsec >= src_st->st_mtim.tv_nsec)))
        return 2;
    if (o->clobber == clobber_ask)
        return qx_copy_ask_overwrite("mv", dir, name, path, there, true) ? 1 : 2;
    if (o->clobber == clobber_yes)
        return 1;
    qx_report("mv", src, "destination exists.");
    return 0;
}

// Makes the directory the tree goes to and opens it: a new one, or with -f one that is there.
int open_target_dir(const char *dst, const struct stat *lst, int force, bool *made)
{
    *made = mkdir(dst, lst->st_mode & 0777) == 0;
    if (!*made) {
        int err = errno;
        struct stat st;
        if (!force || err != EEXIST || lstat(dst, &st) != 0 || !S_ISDIR(st.st_mode)) {
            qx_warn("mv", err, "%s: failed to make directory", dst);
            return -1;
        }
    }
    int fd = qx_walk_open(AT_FDCWD, dst, nullptr);
    if (fd < 0)
        qx_warn("mv", errno, "%s: failed to make directory", dst);
    return fd;
}

// Copying move of a directory: rebuilt at dst, entry by entry relative to the open
// directories on both sides, then removed.
int copydir(const char *src, const char *dst, const struct stat *lst, const settings *o)
{
    qx_dirent seen;
    qx_stat_to_qx_dirent(lst, "", &seen);
    int from = qx_walk_open(AT_FDCWD, src, &seen);
    if (from < 0) {
        qx_report("mv", src, "failed to read directory");
        return 0;
    }
    bool made = false;
    int to = open_target_dir(dst, lst, o->clobber == clobber_yes, &made);
    if (to < 0) {
        close(from);
        return 0;
    }
    move_walk w = {o, strlen(dst), to, qx_linkmap_new(), nullptr, 0, 0};
    static constexpr qx_walk_ops ops = {move_entry, move_subdir, finish_subdir, cannot_read};
    qx_walk_opts opts{};
    opts.read.fresh = true;
    opts.flags = QX_WALK_MIRROR;
    opts.path = src;
    opts.dst_path = dst;
    int ok = qx_walk_tree(from, to, &opts, &ops, &w) == 0;
    if (ok && made) // once its entries are in: they would have changed its times
        qx_copy_restore(to, lst);
    close(from);
    close(to);
    qx_linkmap_release(w.links);
    free(w.made);
    if (ok && rmdir(src) != 0 && !(errno == ENOTEMPTY && w.left)) {
        qx_report_errno("mv", src);
        return 0;
    }
    return ok;
}

// Moves one listed entry: a rename where the system allows it, else a copy and a removal; a
// directory is entered and rebuilt.
qx_walk_step move_entry(void *ctx, const qx_walk_node *node)
{
    auto *w = static_cast<move_walk *>(ctx);
    const qx_dirent *ent = node->ent;
    const char *from = node->path;
    if (w->o->verbose)
        qx_say(stdout, nullptr, 0, "'%s' -> '%s'", from, node->dst_path);
    // Within one file system a rename does it (a mount point inside the tree is another one).
    if (ent->dev == node->dst_dir_dev &&
        renameat2(node->dirfd, ent->name, node->dst_dirfd, ent->name, RENAME_NOREPLACE) == 0)
        return QX_WALK_NEXT;
    if (S_ISDIR(ent->mode)) {
        // Rebuilt from the directory the listing saw, never a mount point.
        struct stat lst;
        qx_copy_stat_of(ent, &lst);
        if (ent->dev != node->dir_dev || qx_is_mount_point_at(node->dirfd, ent->name, &lst)) {
            qx_report("mv", from, strerror(EBUSY));
            return QX_WALK_FAILED;
        }
        return QX_WALK_DESCEND;
    }
    struct stat there;
    const int replace = fstatat(node->dst_dirfd, ent->name, &there, AT_SYMLINK_NOFOLLOW) == 0;
    if (replace && !S_ISREG(there.st_mode)) {
        qx_report("mv", from, qx_strerror_ENOTFILE());
        return QX_WALK_FAILED;
    }
    if (replace) {
        struct stat lst;
        int about = about_existing(w->o, from, qx_copy_stat_of(ent, &lst), node->dst_dirfd, ent->name,
                                   node->dst_path, &there);
        if (about == 0)
            return QX_WALK_FAILED;
        if (about == 2) {
            w->left++;
            return QX_WALK_NEXT;
        }
    }
    return move_file(w, node, replace) ? QX_WALK_NEXT : QX_WALK_FAILED;
}

// A later link of a file whose first copy this move made: linked to that copy again. True
// when that was done.
bool link_again(move_walk *w, const qx_walk_node *node)
{
    const qx_dirent *ent = node->ent;
    const char *first = S_ISREG(ent->mode) ? qx_linkmap_find(w->links, ent->dev, ent->ino) : nullptr;
    if (!first)
        return false;
    // A first copy deeper than a path may be long cannot be named: copied again then.
    bool done = linkat(w->top_dst, first, node->dst_dirfd, ent->name, 0) == 0;
    qx_linkmap_met(w->links, ent->dev, ent->ino); // its last link: the inode may be used again
    return done;
}

// Notes where the first copy of a file with several links went.
void note_links(move_walk *w, const qx_dirent *ent, const char *to_path)
{
    if (S_ISREG(ent->mode))
        qx_linkmap_note(w->links, ent->dev, ent->ino, ent->nlink, to_path + w->to_top + 1);
}

// Moves a file or link (with `replace`, over the regular file of its name in the
// destination); a file with several links whose first copy was made in this move becomes
// another link to that copy.
int move_file(move_walk *w, const qx_walk_node *node, int replace)
{
    struct stat lst;
    qx_copy_stat_of(node->ent, &lst);
    const move_end from = {node->dirfd, node->name, node->path};
    const move_end to = {node->dst_dirfd, node->name, node->dst_path};
    if (link_again(w, node)) {
        if (unlinkat(node->dirfd, node->name, 0) != 0) {
            qx_report_errno("mv", from.path);
            return 0;
        }
        return 1;
    }
    if (!copyfile(&from, &to, &lst, replace))
        return 0;
    note_links(w, node->ent, to.path);
    return 1;
}

// The source directory is open and checked: its destination is made (with -f, one that is
// there will do).
int move_subdir(void *ctx, const qx_walk_node *node, int err)
{
    auto *w = static_cast<move_walk *>(ctx);
    if (err) {
        qx_report("mv", node->path, err == ESTALE ? QX_WALK_CHANGED : "failed to read directory");
        return 1;
    }
    if (node->depth >= w->made_cap) {
        int cap = node->depth * 2 + 16;
        auto *grown = static_cast<bool *>(realloc(w->made, static_cast<size_t>(cap) * sizeof(bool)));
        if (!grown) {
            qx_report("mv", node->path, "out of memory.");
            return -1;
        }
        w->made = grown;
        w->made_cap = cap;
    }
    const bool made = mkdirat(node->dst_dirfd, node->name, node->ent->mode & 0777) == 0;
    int e = errno;
    int out = made || (w->o->clobber == clobber_yes && e == EEXIST) ? qx_walk_open(node->dst_dirfd, node->name, nullptr) : -1;
    if (out < 0) {
        qx_warn("mv", made || e == EEXIST ? errno : e, "%s: failed to make directory", node->dst_path);
        return -1;
    }
    w->made[node->depth] = made;
    return out;
}

// Once every entry moved: the new directory gets the old one's owner, mode and times, and
// the old one goes.
bool finish_subdir(void *ctx, const qx_walk_node *node)
{
    auto *w = static_cast<move_walk *>(ctx);
    if (node->failed)
        return true; // the failure below already counts
    if (w->made[node->depth] && node->dst_fd >= 0) {
        struct stat lst;
        qx_copy_restore(node->dst_fd, qx_copy_stat_of(node->ent, &lst));
    }
    if (node->dirfd >= 0 && unlinkat(node->dirfd, node->name, AT_REMOVEDIR) != 0) {
        if (errno == ENOTEMPTY && w->left)
            return true; // it holds what was left where it is
        qx_report_errno("mv", node->path);
        return false;
    }
    return true;
}

void cannot_read(void *, const char *path, int err)
{
    qx_report("mv", path, err == ESTALE ? QX_WALK_CHANGED : "failed to read directory");
}

} // namespace

// --- One operand ---

namespace {

// Moves src to the name dst, which does not exist or (with `replace`) is a regular file.
int start(const char *src, const char *dst, const struct stat *lst, const settings *o, int replace)
{
    if (S_ISDIR(lst->st_mode)) {
        if (replace && qx_posix_mode) {
            qx_warn("mv", 0, "cannot overwrite non-directory '%s' with directory '%s'", dst, src);
            return 0;
        }
        if (replace) {
            qx_report("mv", src, "cannot replace a file with a directory.");
            return 0;
        }
        char *parent = qx_parent_path(dst);
        if (!parent) {
            qx_report("mv", src, "out of memory.");
            return 0;
        }
        int inside = qx_path_inside(lst, parent);
        free(parent);
        if (inside) {
            qx_report("mv", src, "cannot move a directory into itself.");
            return 0;
        }
    }
    if (o->verbose)
        qx_say(stdout, nullptr, 0, "'%s' -> '%s'", src, dst);
    if (rename(src, dst) == 0)
        return 1;
    // A directory that is in use (a mount point) or that the kernel sees going into itself is
    // not rebuilt elsewhere: that would empty it and then fail.
    if (S_ISDIR(lst->st_mode)) {
        if (errno != EINVAL && errno != EBUSY && qx_is_mount_point(src, lst))
            errno = EBUSY;
        if (errno == EINVAL || errno == EBUSY) {
            qx_report_errno("mv", src);
            return 0;
        }
        // -T onto a directory that is not empty: rebuilding would not make it empty either.
        if (o->exact && (errno == ENOTEMPTY || errno == EEXIST)) {
            qx_warn("mv", errno, "cannot move '%s' to '%s'", src, dst);
            return 0;
        }
        return copydir(src, dst, lst, o);
    }
    const move_end from = {AT_FDCWD, src, src}, to = {AT_FDCWD, dst, dst};
    return copyfile(&from, &to, lst, replace);
}

// Moves one path; 1 on success, 0 on failure after its own message.
int qx_mv_move(const char *src, const char *dst, const settings *o)
{
    // "link/" names the directory behind the link, which a copying move would empty.
    if (char *link = qx_link_behind_slash(src)) {
        free(link);
        qx_report("mv", src, strerror(ENOTDIR));
        return 0;
    }
    struct stat st, lst;
    if (stat(src, &st) != 0) {
        int err = errno;
        if (lstat(src, &st) != 0 || !S_ISLNK(st.st_mode)) { // a dangling link still moves
            if (qx_posix_mode)
                qx_warn("mv", err, "cannot stat '%s'", src);
            else
                qx_report("mv", src, strerror(err));
            return 0;
        }
    }
    if (S_ISLNK(st.st_mode) || lstat(src, &lst) != 0)
        lst = st;
    struct stat dst_st;
    if (stat(dst, &dst_st) != 0)
        return start(src, dst, &lst, o, 0);
    if (S_ISREG(dst_st.st_mode)) {
        if (qx_same_file(&st, &dst_st)) {
            qx_warn("mv", 0, "'%s' and '%s' are the same file.", src, dst);
            return 0;
        }
        int about = about_existing(o, src, &lst, AT_FDCWD, dst, dst, &dst_st);
        return about == 1 ? start(src, dst, &lst, o, 1) : about == 2;
    }
    if (S_ISDIR(dst_st.st_mode)) {
        if (qx_same_file(&lst, &dst_st)) {
            qx_warn("mv", 0, "'%s' and '%s' are the same file.", src, dst);
            return 0;
        }
        if (o->exact) { // the name itself: a directory replaces an empty one, as rename allows
            if (S_ISDIR(lst.st_mode))
                return start(src, dst, &lst, o, 0);
            qx_warn("mv", 0, "cannot overwrite directory '%s' with non-directory", dst);
            return 0;
        }
        const char *base = qx_basename(src);
        if (!*base) { // the joined name would be dst again, forever
            qx_report("mv", src, "source name ends in a separator.");
            return 0;
        }
        char *sub = qx_joinpath(dst, base);
        if (!sub) {
            qx_report("mv", src, "out of memory.");
            return 0;
        }
        settings inner = *o;
        inner.exact = qx_posix_mode; // POSIX: DIR/NAME is the destination, whatever it is
        int ok = qx_mv_move(src, sub, &inner);
        free(sub);
        return ok;
    }
    qx_report("mv", src, qx_strerror_ENOTFILE());
    return 0;
}

} // namespace
