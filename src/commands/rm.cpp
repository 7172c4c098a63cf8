// rm: remove files and, with -r, whole trees; links are removed themselves, never followed.
#include <dirent.h>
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
#include "lib/posix_mode.hpp"

namespace {

constexpr char usage_lines[][61] = {
    "Usage: rm [OPTION]... FILE...\n",
    "Remove files or directories.\n",
    "\n",
    "    -f    ignore nonexistent files\n",
    "    -r    remove directories and their contents recursively\n",
    "    -v    explain what is being done\n",
};

constexpr int opt_interactive = 1000;

// GNU's long options for these letters, in GNU's order (an ambiguity report lists them so).
constexpr e_longoption long_options[] = {
    {"--dir", 'd'},
    {"--force", 'f'},
    {"--interactive", opt_interactive},
    {"--recursive", 'r'},
    {"--verbose", 'v'},
    {},
};

constexpr unsigned flag_verbose = 1;
constexpr unsigned flag_recursive = 2;
constexpr unsigned flag_force = 4;
constexpr unsigned flag_dirs = 8; // -d: empty directories go too

// When rm asks: the last of -f, -i and -I (and --interactive=WHEN) counts.
enum ask_mode { ask_never, ask_once, ask_always };

// The words of --interactive=WHEN, in GNU's order.
constexpr struct {
    char word[8];
    int ask;
} when_words[] = {
    {"never", ask_never}, {"no", ask_never},     {"none", ask_never},
    {"once", ask_once},   {"always", ask_always}, {"yes", ask_always},
};

struct remove_run {
    unsigned flags;
    int ask;
    bool *kept; // by level of a walk: the directory keeps an entry the user chose to keep
    int kept_cap;
};

int qx_rm_remove(remove_run *run, const char *path);

// --interactive[=WHEN], whole words or unambiguous prefixes as GNU reads them; -1 after GNU's
// report of a word it does not know.
int read_when(const char *when)
{
    if (!when)
        return ask_always;
    int found = -1;
    bool ambiguous = false;
    for (const auto &w : when_words) {
        if (strncmp(w.word, when, strlen(when)) != 0)
            continue;
        if (strcmp(w.word, when) == 0)
            return w.ask;
        ambiguous = ambiguous || (found >= 0 && found != w.ask);
        found = w.ask;
    }
    if (found >= 0 && !ambiguous)
        return found;
    qx_warn("rm", 0, "%s argument '%s' for '--interactive'", ambiguous ? "ambiguous" : "invalid", when);
    qx_warn(nullptr, 0, "Valid arguments are:");
    qx_warn(nullptr, 0, "  - 'never', 'no', 'none'");
    qx_warn(nullptr, 0, "  - 'once'");
    qx_warn(nullptr, 0, "  - 'always', 'yes'");
    qx_warn(nullptr, 0, "Try 'rm --help' for more information.");
    return -1;
}

// -I's one question before anything goes, in GNU's words; true to go on.
bool asked_once(const remove_run *run, int count)
{
    if (run->ask != ask_once || (!(run->flags & flag_recursive) && count <= 3))
        return true;
    return qx_ask("rm", "remove %d argument%s%s? ", count, count == 1 ? "" : "s",
                  run->flags & flag_recursive ? " recursively" : "");
}

} // namespace

namespace {

int is_empty(int dir, const char *name);

// True when the last component of `path` is "." or "..".
bool names_dot(const char *path)
{
    size_t len = strlen(path);
    while (len > 1 && path[len - 1] == '/')
        len--;
    size_t start = len;
    while (start > 0 && path[start - 1] != '/')
        start--;
    return (len - start == 1 || len - start == 2) && path[start] == '.' && (len - start == 1 || path[start + 1] == '.');
}

// "." , ".." or the root as an operand in the POSIX mode, in GNU's words: without -r or -d a
// directory is simply not removed. Always 1.
int refuse_as_gnu(remove_run *run, const char *path)
{
    if (!(run->flags & flag_recursive)) {
        struct stat st;
        if (lstat(path, &st) == 0 && S_ISDIR(st.st_mode) && !(run->flags & flag_dirs)) {
            qx_warn("rm", EISDIR, "cannot remove '%s'", path);
            return 1;
        }
        if ((run->flags & flag_dirs) && is_empty(AT_FDCWD, path) == 0) {
            qx_warn("rm", ENOTEMPTY, "cannot remove '%s'", path);
            return 1;
        }
    }
    if (names_dot(path)) {
        qx_warn("rm", 0, "refusing to remove '.' or '..' directory: skipping '%s'", path);
        return 1;
    }
    qx_warn("rm", 0, "it is dangerous to operate recursively on '%s'", path);
    qx_warn("rm", 0, "use --no-preserve-root to override this failsafe");
    return 1;
}

} // namespace

int qx_rm(int argc, char **argv)
{
    e_option_state opts;
    e_initoption(&opts, &argc, &argv, 1);
    e_setlongoption(&opts, long_options);
    remove_run run{};
    for (int c; (c = e_getoption(&opts)) != E_OPT_END;) {
        switch (c) {
        case 'f':
            run.flags |= flag_force;
            run.ask = ask_never;
            break;
        case 'r':
        case 'R':
            run.flags |= flag_recursive;
            break;
        case 'v':
            run.flags |= flag_verbose;
            break;
        case 'd':
            run.flags |= flag_dirs;
            break;
        // Asking undoes -f's silence about missing files, as in GNU.
        case 'i':
            run.ask = ask_always;
            run.flags &= ~flag_force;
            break;
        case 'I':
            run.ask = ask_once;
            run.flags &= ~flag_force;
            break;
        case opt_interactive:
            if ((run.ask = read_when(e_opt_getattached(&opts))) < 0)
                return 1;
            if (run.ask != ask_never)
                run.flags &= ~flag_force;
            break;
        case E_OPT_HELP:
            return qx_print_lines(usage_lines);
        default:
            return qx_unknown_switch(nullptr, c, qx_switch_msg::bare_stdout, &opts);
        }
    }
    if (argc == 0) {
        if (run.flags & flag_force)
            return 0;
        qx_report("rm", nullptr, "missing operand");
        return 1;
    }
    if (!asked_once(&run, argc))
        return 0;
    int status = 0;
    for (int i = 0; i < argc; i++) {
        if (qx_posix_mode && qx_untouchable(argv[i])) {
            status |= refuse_as_gnu(&run, argv[i]);
        } else if (qx_untouchable(argv[i])) {
            qx_warn("rm", 0, "refusing to remove '%s'", argv[i]);
            status = 1;
        } else if (qx_rm_remove(&run, argv[i]) != 0) {
            status = 1;
        }
    }
    free(run.kept);
    return status;
}

namespace {

int remove_tree(remove_run *run, const char *path, const struct stat *st);

// -i's questions, in GNU's words: "remove regular file 'x'?", "remove write-protected
// directory 'd'?", "descend into directory 'd'?". The entry `name` of `dir` is `path`.
bool ask(const char *verb, int dir, const char *name, const char *path, mode_t mode, off_t size)
{
    const char *type = S_ISREG(mode)    ? (size == 0 ? "regular empty file" : "regular file")
                       : S_ISDIR(mode)  ? "directory"
                       : S_ISLNK(mode)  ? "symbolic link"
                       : S_ISFIFO(mode) ? "fifo"
                       : S_ISSOCK(mode) ? "socket"
                       : S_ISCHR(mode)  ? "character special file"
                       : S_ISBLK(mode)  ? "block special file"
                                        : "weird file";
    const bool protected_ = !S_ISLNK(mode) && faccessat(dir, name, W_OK, AT_EACCESS) != 0;
    return qx_ask("rm", "%s %s%s '%s'? ", verb, protected_ ? "write-protected " : "", type, path);
}

// Whether the directory `name` of `dir` holds nothing (-1 when it cannot be read).
int is_empty(int dir, const char *name)
{
    int fd = qx_walk_open(dir, name, nullptr);
    DIR *d = fd >= 0 ? fdopendir(fd) : nullptr;
    if (!d) {
        if (fd >= 0)
            close(fd);
        return -1;
    }
    int empty = 1;
    while (struct dirent *e = readdir(d)) {
        if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0) {
            empty = 0;
            break;
        }
    }
    closedir(d);
    return empty;
}

void say_removed(const remove_run *run, const char *path, bool dir)
{
    if (run->flags & flag_verbose)
        qx_say(stdout, nullptr, 0, dir ? "'%s' directory removed" : "'%s' removed", path);
}

// Removes one path. 0 on success (or kept, as the user answered); 1 cannot examine, 2 cannot
// unlink, 3 directory without -r, 4 cannot remove the directory itself, 5 cannot list it,
// 6 out of memory.
int qx_rm_remove(remove_run *run, const char *path)
{
    const unsigned flags = run->flags;
    const bool asking = run->ask == ask_always;
    // "link/" would lead into the directory the link points to: the link itself goes.
    if (char *link = qx_link_behind_slash(path)) {
        int failed = 0;
        if (!asking || ask("remove", AT_FDCWD, link, path, S_IFLNK, 0)) {
            failed = unlink(link) != 0;
            if (failed)
                qx_warn("rm", errno, "cannot remove '%s'", path);
            else
                say_removed(run, path, false);
        }
        free(link);
        return failed ? 2 : 0;
    }
    struct stat st;
    if (lstat(path, &st) != 0) {
        if (flags & flag_force)
            return 0;
        qx_warn("rm", errno, qx_posix_mode ? "cannot remove '%s'" : "cannot stat '%s'", path);
        return 1;
    }
    if (!S_ISDIR(st.st_mode)) {
        if (asking && !ask("remove", AT_FDCWD, path, path, st.st_mode, st.st_size))
            return 0;
        if (unlink(path) != 0) {
            qx_warn("rm", errno, "cannot remove '%s'", path);
            return 2;
        }
        say_removed(run, path, false);
        return 0;
    }
    if (flags & flag_recursive)
        return remove_tree(run, path, &st);
    if (!(flags & flag_dirs)) {
        qx_warn("rm", EISDIR, "cannot remove '%s'", path);
        return 3;
    }
    // -d: an empty directory goes as a file would; one that is not empty is not asked about.
    if (asking && is_empty(AT_FDCWD, path) == 1 && !ask("remove", AT_FDCWD, path, path, st.st_mode, 0))
        return 0;
    if (rmdir(path) != 0) {
        qx_warn("rm", errno, "cannot remove '%s'", path);
        return 4;
    }
    say_removed(run, path, true);
    return 0;
}

// Level `level` of the walk keeps something, so it stays. False without memory.
bool keep_at(remove_run *run, int level, bool kept)
{
    if (level >= run->kept_cap) {
        int cap = level * 2 + 16;
        auto *grown = static_cast<bool *>(realloc(run->kept, static_cast<size_t>(cap) * sizeof(bool)));
        if (!grown)
            return false;
        for (int i = run->kept_cap; i < cap; i++)
            grown[i] = false;
        run->kept = grown;
        run->kept_cap = cap;
    }
    run->kept[level] = kept;
    return true;
}

bool keeps(const remove_run *run, int level)
{
    return level < run->kept_cap && run->kept[level];
}

// A directory that cannot be opened or that is no longer the one listed (a link or another
// directory in its place): reported and not entered. 0 when that is no failure (gone, with -f).
int cannot_enter(const char *path, int err, unsigned flags)
{
    if (err == ENOENT && (flags & flag_force))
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

// What -i makes of a directory entry before it is entered: an empty one is asked about and
// removed at once, another is entered only when the user says so. QX_WALK_DESCEND to enter it.
qx_walk_step ask_about_dir(remove_run *run, const qx_walk_node *node)
{
    const qx_dirent *ent = node->ent;
    if (is_empty(node->dirfd, node->name) != 1) {
        if (ask("descend into", node->dirfd, node->name, node->path, ent->mode, 0))
            return QX_WALK_DESCEND;
    } else if (ask("remove", node->dirfd, node->name, node->path, ent->mode, 0)) {
        if (unlinkat(node->dirfd, node->name, AT_REMOVEDIR) != 0) {
            qx_warn("rm", errno, "cannot remove directory '%s'", node->path);
            return QX_WALK_FAILED;
        }
        say_removed(run, node->path, true);
        return QX_WALK_NEXT;
    }
    keep_at(run, node->depth - 1, true);
    return QX_WALK_NEXT;
}

// A file (or link) goes at once; a directory is entered, and removed when it is left.
qx_walk_step remove_entry(void *ctx, const qx_walk_node *node)
{
    auto *run = static_cast<remove_run *>(ctx);
    const unsigned flags = run->flags;
    if (S_ISDIR(node->ent->mode))
        return run->ask == ask_always ? ask_about_dir(run, node) : QX_WALK_DESCEND;
    // A file kept does not keep its directory from being asked about, as in GNU: removing it
    // then fails as not empty.
    if (run->ask == ask_always && !ask("remove", node->dirfd, node->name, node->path, node->ent->mode, node->ent->size))
        return QX_WALK_NEXT;
    if (unlinkat(node->dirfd, node->name, 0) == 0) {
        say_removed(run, node->path, false);
        return QX_WALK_NEXT;
    }
    int err = errno;
    struct stat st;
    if (err == EISDIR && fstatat(node->dirfd, node->name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode))
        return QX_WALK_DESCEND; // a directory took the file's place since the listing
    if (err == ENOENT) { // gone since the listing
        if (flags & flag_force)
            return QX_WALK_NEXT;
        qx_warn("rm", err, "cannot stat '%s'", node->path);
        return QX_WALK_FAILED;
    }
    qx_warn("rm", err, "cannot remove '%s'", node->path);
    return QX_WALK_FAILED;
}

int enter_dir(void *ctx, const qx_walk_node *node, int err)
{
    auto *run = static_cast<remove_run *>(ctx);
    if (err)
        return cannot_enter(node->path, err, run->flags);
    if (!keep_at(run, node->depth, false)) {
        qx_warn("rm", 0, "'%s': out of memory", node->path);
        return -1;
    }
    return 0;
}

// A directory emptied: removed from the directory holding it. Not when the walk lost either
// of them (already reported), nor when it keeps a directory the user chose not to enter (nor
// then the directories above it, which are not asked about): what is left of it stays. With
// -i one that holds what failed is not asked about, just reported; one the user keeps at the
// last question leaves those above it to be asked about (and to fail), as in GNU.
bool remove_dir(void *ctx, const qx_walk_node *node)
{
    auto *run = static_cast<remove_run *>(ctx);
    if (node->lost || node->dirfd < 0)
        return false;
    if (keeps(run, node->depth)) {
        keep_at(run, node->depth - 1, true);
        return true;
    }
    if (run->ask == ask_always && !node->failed && !ask("remove", node->dirfd, node->name, node->path, node->ent->mode, 0))
        return true;
    if (unlinkat(node->dirfd, node->name, AT_REMOVEDIR) != 0) {
        qx_warn("rm", errno, "cannot remove directory '%s'", node->path);
        return false;
    }
    say_removed(run, node->path, true);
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
// then removes it. With -i an empty one is only asked about, another is entered only when the
// user says so.
int remove_tree(remove_run *run, const char *path, const struct stat *st)
{
    const bool asking = run->ask == ask_always;
    if (asking && is_empty(AT_FDCWD, path) == 1) {
        if (!ask("remove", AT_FDCWD, path, path, st->st_mode, 0))
            return 0;
    } else if (asking && !ask("descend into", AT_FDCWD, path, path, st->st_mode, 0)) {
        return 0;
    } else {
        qx_dirent seen;
        qx_stat_to_qx_dirent(st, "", &seen);
        int fd = qx_walk_open(AT_FDCWD, path, &seen);
        if (fd < 0) {
            int err = errno == ELOOP || errno == ENOTDIR ? ESTALE : errno;
            return cannot_enter(path, err, run->flags & ~flag_force) ? 5 : 0;
        }
        if (!keep_at(run, 0, false)) {
            close(fd);
            qx_warn("rm", 0, "'%s': out of memory", path);
            return 6;
        }
        static constexpr qx_walk_ops ops = {remove_entry, enter_dir, remove_dir, cannot_list};
        qx_walk_opts opts{};
        // Only "is it a directory" is needed, which the entries tell; -i names a file's kind
        // (an empty one too).
        opts.read.details = asking ? QX_DETAILS_ALL : QX_DETAILS_TYPE;
        opts.read.fresh = true;
        opts.path = path;
        bool failed = qx_walk_tree(fd, -1, &opts, &ops, run) != 0;
        close(fd);
        if (keeps(run, 0) || (asking && !failed && !ask("remove", AT_FDCWD, path, path, st->st_mode, 0)))
            return 0;
    }
    // Whatever could not be removed inside shows here too, as the directory not being empty.
    if (rmdir(path) != 0) {
        qx_warn("rm", errno, "cannot remove directory '%s'", path);
        return 4;
    }
    say_removed(run, path, true);
    return 0;
}

} // namespace
