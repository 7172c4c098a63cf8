// cp: copy files, or with -r whole directory trees; links are followed unless -P, -d or -a.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "util/copy.hpp"
#include "util/walk.hpp"
#include "util/sigclean.hpp"
#include "util/util.hpp"
#include "lib/option.hpp"
#include "lib/posix_mode.hpp"

namespace {

constexpr char usage_lines[][58] = {
    "Usage: cp [OPTION]... SOURCE DESTINATION\n",
    "  or:  cp [OPTION]... SOURCE... DIRECTORY\n",
    "Copy SOURCE to DEST, or multiple SOURCE(s) to DIRECTORY.\n",
    "\n",
    "    -r    copy directories recursively\n",
    "    -v    explain what is being done\n",
};

constexpr int opt_preserve = 1000;

// GNU's long options for these letters, in GNU's order (an ambiguity report lists them so).
constexpr e_longoption long_options[] = {
    {"--archive", 'a'},
    {"--dereference", 'L'},
    {"--force", 'f'},
    {"--interactive", 'i'},
    {"--link", 'l'},
    {"--no-clobber", 'n'},
    {"--no-dereference", 'P'},
    {"--no-target-directory", 'T'},
    {"--preserve", opt_preserve},
    {"--recursive", 'r'},
    {"--symbolic-link", 's'},
    {"--target-directory", 't'},
    {"--update", 'u'},
    {"--verbose", 'v'},
    {},
};

// The words of --preserve, in the order GNU lists them.
constexpr struct {
    char word[12];
    unsigned keep;
} preserve_words[] = {
    {"mode", QX_KEEP_MODE},
    {"timestamps", QX_KEEP_TIMES},
    {"ownership", QX_KEEP_OWNER},
    {"links", 0},
    {"all", QX_KEEP_MODE | QX_KEEP_TIMES | QX_KEEP_OWNER},
};

constexpr unsigned flag_verbose = 1;
constexpr unsigned flag_recursive = 2;
constexpr unsigned flag_exact = 8; // the destination names the copy itself, not its parent

enum deref_mode { deref_always, deref_args, deref_never };
enum clobber_mode { clobber_yes, clobber_no, clobber_ask };
enum make_mode { make_copy, make_hard, make_symbolic };

// Everything one run copies by.
struct copy_run {
    unsigned flags;   // flag_verbose, flag_recursive
    int deref;        // deref_mode: which links are followed
    unsigned keep;    // QX_KEEP_*: what of the source each copy gets besides its data
    bool keep_links;  // files with several links inside what is copied stay linked
    int clobber;      // clobber_mode: an existing destination is written, left, or asked about
    bool force;       // a destination that cannot be opened is removed and made again
    bool update;      // an existing destination no older than the source is left
    int make;         // make_mode
    qx_linkmap *links;
    bool *made;       // by depth: the directory being filled was made by this copy
    int made_cap;
};

// Where one file is read from and written to: an entry of an open directory on each side
// (AT_FDCWD and the whole path at the top).
struct copy_ends {
    int src_dir;
    const char *src_name;
    bool follow; // the source may be a link, to be followed
    int dst_dir;
    const char *dst_name;
    const char *src_path; // for messages
    const char *dst_path;
};

int qx_cp_copy(copy_run *run, const char *source, const char *destination, unsigned flags);
int copy_nondir(copy_run *run, const copy_ends *e, const struct stat *st);
int copy_regular(copy_run *run, const copy_ends *e, const struct stat *st);
qx_walk_step copy_entry(void *ctx, const qx_walk_node *node);
int copy_subdir(void *ctx, const qx_walk_node *node, int err);
bool finish_subdir(void *ctx, const qx_walk_node *node);
void cannot_list(void *ctx, const char *path, int err);
int copy_one_file(copy_run *run, const copy_ends *e, const struct stat *st, char *buf, size_t size);

// Where a copy of `source` goes inside `dir`: dir joined with its name ("d/" counts as "d").
char *path_into(const char *dir, const char *source)
{
    char *name = qx_copy_name(source);
    char *path = name ? qx_joinpath(dir, name) : nullptr;
    free(name);
    return path;
}

// The comma-separated words of --preserve[=LIST], whole or by an unambiguous prefix, as GNU
// reads them. False after GNU's report of a word it does not know.
bool read_preserve(const char *list, copy_run *run)
{
    if (!list) {
        run->keep |= QX_KEEP_MODE | QX_KEEP_OWNER | QX_KEEP_TIMES;
        return true;
    }
    for (const char *word = list;;) {
        const char *end = strchr(word, ',');
        size_t len = end ? static_cast<size_t>(end - word) : strlen(word);
        int found = -1, matches = 0;
        for (int i = 0; i < static_cast<int>(sizeof preserve_words / sizeof preserve_words[0]); i++) {
            if (strncmp(preserve_words[i].word, word, len) != 0)
                continue;
            if (preserve_words[i].word[len] == '\0') { // a whole word wins over longer ones
                found = i;
                matches = 1;
                break;
            }
            found = i;
            matches++;
        }
        if (matches != 1 || len == 0) {
            char *bad = qorvex_strndup(word, len);
            qx_warn("cp", 0, "%s argument '%s' for '--preserve'", matches > 1 || len == 0 ? "ambiguous" : "invalid",
                    bad ? bad : "");
            free(bad);
            qx_warn(nullptr, 0, "Valid arguments are:");
            for (const auto &w : preserve_words)
                qx_warn(nullptr, 0, "  - '%s'", w.word);
            qx_warn(nullptr, 0, "Try 'cp --help' for more information.");
            return false;
        }
        run->keep |= preserve_words[found].keep;
        if (preserve_words[found].keep == 0 || strcmp(preserve_words[found].word, "all") == 0)
            run->keep_links = true;
        if (!end)
            return true;
        word = end + 1;
    }
}

// The verbose line of one copy. With -n, -i or -u it comes once the copy is going ahead, as
// GNU prints it; otherwise before every attempt.
bool says_late(const copy_run *run)
{
    return run->clobber != clobber_yes || run->update;
}

void announce(const copy_run *run, const char *from, const char *to)
{
    if (run->flags & flag_verbose)
        qx_say(stdout, nullptr, 0, "'%s' -> '%s'", from, to);
}

} // namespace

int qx_cp(int argc, char **argv)
{
    e_option_state opts;
    e_initoption(&opts, &argc, &argv, 1);
    e_setlongoption(&opts, long_options);
    copy_run run{};
    const char *target_dir = nullptr;
    bool no_target = false, deref_given = false;
    for (int c; (c = e_getoption(&opts)) != E_OPT_END;) {
        switch (c) {
        case 'r':
        case 'R':
            run.flags |= flag_recursive;
            break;
        case 'v':
            run.flags |= flag_verbose;
            break;
        case 'a':
            run.flags |= flag_recursive;
            run.deref = deref_never;
            run.keep |= QX_KEEP_MODE | QX_KEEP_OWNER | QX_KEEP_TIMES;
            run.keep_links = true;
            break;
        case 'd':
            run.deref = deref_never;
            run.keep_links = true;
            break;
        case 'P':
            deref_given = true;
            run.deref = deref_never;
            break;
        case 'L':
            deref_given = true;
            run.deref = deref_always;
            break;
        case 'H':
            deref_given = true;
            run.deref = deref_args;
            break;
        case 'p':
            run.keep |= QX_KEEP_MODE | QX_KEEP_OWNER | QX_KEEP_TIMES;
            break;
        case opt_preserve:
            if (!read_preserve(e_opt_getattached(&opts), &run))
                return 1;
            break;
        case 'n':
            run.clobber = clobber_no;
            break;
        case 'i':
            run.clobber = clobber_ask;
            break;
        case 'f':
            run.force = true;
            break;
        case 'u':
            run.update = true;
            break;
        case 'l':
            run.make = run.make == make_symbolic ? -1 : make_hard;
            break;
        case 's':
            run.make = run.make == make_hard ? -1 : make_symbolic;
            break;
        case 't':
            if (!(target_dir = e_opt_getstr(&opts)))
                return qx_usage_error(usage_lines);
            break;
        case 'T':
            no_target = true;
            break;
        case E_OPT_HELP:
            return qx_print_lines(usage_lines);
        default:
            return qx_unknown_switch(nullptr, c, qx_switch_msg::bare_stdout, &opts);
        }
    }
    // POSIX: -R copies the links it meets as links unless -H or -L says otherwise.
    if (qx_posix_mode && (run.flags & flag_recursive) && !deref_given)
        run.deref = deref_never;
    if (run.make < 0) {
        qx_warn("cp", 0, "cannot make both hard and symbolic links");
        qx_warn(nullptr, 0, "Try 'cp --help' for more information.");
        return 1;
    }
    if (target_dir && no_target) {
        qx_warn("cp", 0, "cannot combine --target-directory (-t) and --no-target-directory (-T)");
        return 1;
    }
    if (target_dir ? argc < 1 : argc < 2 || (no_target && argc > 2)) {
        return qx_usage_error(usage_lines);
    }
    if (run.keep_links)
        run.links = qx_linkmap_new();

    struct stat st;
    int status = 0;
    if (argc == 2 && !target_dir) {
        char *dest = argv[1];
        if (!no_target && stat(argv[1], &st) == 0 && S_ISDIR(st.st_mode)) {
            dest = path_into(argv[1], argv[0]);
            if (!dest) {
                qx_report("cp", argv[0], "out of memory");
                return 2;
            }
        }
        status = qx_cp_copy(&run, argv[0], dest, run.flags | flag_exact) ? 0 : 1;
        if (dest != argv[1])
            free(dest);
    } else {
        const char *target = target_dir ? target_dir : argv[--argc];
        if (stat(target, &st) != 0) {
            qx_report("cp", target, "failed to stat");
            return 2;
        }
        if (!S_ISDIR(st.st_mode)) {
            qx_report("cp", target, "target is not a directory");
            return 2;
        }
        for (int i = 0; i < argc; i++) {
            char *dest = path_into(target, argv[i]);
            if (!dest) {
                qx_report("cp", argv[i], "out of memory");
                status = 1;
                continue;
            }
            if (!qx_cp_copy(&run, argv[i], dest, run.flags))
                status = 1;
            free(dest);
        }
    }
    qx_linkmap_release(run.links);
    free(run.made);
    return status;
}

namespace {

// Directory of the given mode made at `name` in `dir` and opened (never through a link).
// Never wider than the source, so the files of a private directory stay private; the owner
// may write while the entries go in. A directory that is there takes the entries only with
// -n, -u or -i, which say what becomes of the files in it; otherwise the copy never merges.
// A descriptor, or -1 with errno; *made tells which.
int make_copy_dir(const copy_run *run, int dir, const char *name, mode_t want, bool *made)
{
    *made = mkdirat(dir, name, (want & 0777) | 0700) == 0;
    if (!*made) {
        struct stat there;
        int err = errno;
        if (err != EEXIST || !says_late(run) || fstatat(dir, name, &there, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISDIR(there.st_mode)) {
            errno = err;
            return -1;
        }
    }
    return qx_walk_open(dir, name, nullptr);
}

// The mode a directory copy ends with: the source's with -p, else never wider than 0755.
mode_t dir_mode(const copy_run *run, const struct stat *src)
{
    return run->keep & QX_KEEP_MODE ? src->st_mode & 07777 : 0755 & src->st_mode;
}

void keep_failed(unsigned which, const char *path)
{
    qx_warn("cp", errno, "preserving %s for '%s'", which == QX_KEEP_MODE ? "permissions" : "times", path);
}

// Once its entries are in: a directory made here takes back the owner bits the source lacked;
// with -p any copy gets the source's owner, mode and times (after the entries, which would
// have changed them). False when one of those failed (reported).
bool finish_copy_dir(const copy_run *run, int fd, bool made, const struct stat *src, const char *path)
{
    if (run->keep) {
        unsigned failed = qx_copy_keep(fd, -1, nullptr, src, run->keep);
        if (failed)
            keep_failed(failed, path);
        return !failed;
    }
    const mode_t want = dir_mode(run, src);
    struct stat now;
    if (made && (want & 0700) != 0700 && fstat(fd, &now) == 0)
        (void)fchmod(fd, (now.st_mode & 07777) & ~(0700 & ~want));
    return true;
}

// Notes whether the directory being filled at `depth` was made here. False without memory.
bool note_made(copy_run *run, int depth, bool made)
{
    if (depth >= run->made_cap) {
        int cap = depth * 2 + 16;
        auto *grown = static_cast<bool *>(realloc(run->made, static_cast<size_t>(cap) * sizeof(bool)));
        if (!grown)
            return false;
        run->made = grown;
        run->made_cap = cap;
    }
    run->made[depth] = made;
    return true;
}

// Creates the copy of a directory and copies its entries into it. 1 on success, 0 on failure.
int qx_cp_dircopy(copy_run *run, const char *source, const char *destination, unsigned flags, const struct stat *st)
{
    char *newdir = (flags & flag_exact) ? strdup(destination) : path_into(destination, source);
    if (!newdir)
        return 0;
    // The copy lies beside its source, never in it.
    char *parent = qx_parent_path(newdir);
    int inside = parent ? qx_path_inside(st, parent) : 0;
    free(parent);
    if (inside) {
        qx_report("cp", source, "cannot copy a directory into itself");
        free(newdir);
        return 0;
    }
    // Links are followed, but only to the directory that was examined.
    int src = qx_walk_open_path(source, run->deref != deref_never, st);
    if (src < 0) {
        qx_report_errno("cp", source);
        free(newdir);
        return 0;
    }
    bool made;
    int dst = make_copy_dir(run, AT_FDCWD, newdir, dir_mode(run, st), &made);
    if (dst < 0) {
        qx_report_errno("cp", newdir);
        close(src);
        free(newdir);
        return 0;
    }
    static constexpr qx_walk_ops ops = {copy_entry, copy_subdir, finish_subdir, cannot_list};
    qx_walk_opts opts{};
    opts.read.fresh = true;
    opts.flags = QX_WALK_MIRROR | (run->deref == deref_always ? unsigned{QX_WALK_STAT_LINKS} : 0u);
    opts.path = source;
    opts.dst_path = newdir;
    int ok = qx_walk_tree(src, dst, &opts, &ops, run) == 0;
    if (!finish_copy_dir(run, dst, made, st, newdir))
        ok = 0;
    close(src);
    close(dst);
    free(newdir);
    return ok;
}

// Copies one listed entry to the same name in the copy of its directory; a directory (or,
// where links are followed, a link to one) is entered.
qx_walk_step copy_entry(void *ctx, const qx_walk_node *node)
{
    auto *run = static_cast<copy_run *>(ctx);
    const char *from = node->path, *to = node->dst_path;
    if (!says_late(run))
        announce(run, from, to);
    // What the listing saw of an entry that is not a link is what stat would say.
    struct stat st;
    const bool follow = S_ISLNK(node->ent->mode) && run->deref == deref_always;
    if (follow && !node->target) {
        qx_report("cp", from, strerror(node->target_err));
        return QX_WALK_FAILED;
    }
    if (follow)
        st = *node->target;
    else
        qx_copy_stat_of(node->ent, &st);
    if (S_ISDIR(st.st_mode)) {
        if (says_late(run))
            announce(run, from, to);
        return QX_WALK_DESCEND;
    }
    const copy_ends e = {node->dirfd, node->name, follow, node->dst_dirfd, node->name, from, to};
    return copy_nondir(run, &e, &st) ? QX_WALK_NEXT : QX_WALK_FAILED;
}

// A sub-directory entered only if it is still the directory examined, and never one already
// being copied (a link back up the tree, or into the copy): its copy is made.
int copy_subdir(void *ctx, const qx_walk_node *node, int err)
{
    auto *run = static_cast<copy_run *>(ctx);
    if (err == ELOOP)
        qx_report("cp", node->path, "directory loop, not copied");
    else if (err == ESTALE)
        qx_report("cp", node->path, QX_WALK_CHANGED);
    else if (err)
        qx_report("cp", node->path, strerror(err));
    if (err)
        return 1;
    bool made;
    int out = make_copy_dir(run, node->dst_dirfd, node->name, dir_mode(run, node->dir), &made);
    if (out < 0) {
        qx_report_errno("cp", node->dst_path);
        return -1;
    }
    if (!note_made(run, node->depth, made)) {
        qx_report("cp", node->path, "out of memory");
        close(out);
        return -1;
    }
    return out;
}

bool finish_subdir(void *ctx, const qx_walk_node *node)
{
    auto *run = static_cast<copy_run *>(ctx);
    if (node->dst_fd < 0)
        return true;
    return finish_copy_dir(run, node->dst_fd, run->made[node->depth], node->dir, node->dst_path);
}

void cannot_list(void *, const char *path, int err)
{
    qx_report("cp", path, err == ESTALE ? QX_WALK_CHANGED : strerror(err));
}

// --- What becomes of a destination that is there ---

enum { go_ahead, leave_it, refused };

// -n, -u and -i on a destination that exists (`dst`, as lstat saw it, or the file a link
// there leads to for a copy written through it). The verbose line comes once the copy goes.
int about_existing(const copy_run *run, const copy_ends *e, const struct stat *src, const struct stat *dst)
{
    if (run->clobber == clobber_no)
        return leave_it;
    if (run->update && (dst->st_mtim.tv_sec > src->st_mtim.tv_sec ||
                        (dst->st_mtim.tv_sec == src->st_mtim.tv_sec && dst->st_mtim.tv_nsec >= src->st_mtim.tv_nsec)))
        return leave_it;
    if (run->clobber == clobber_ask &&
        !qx_copy_ask_overwrite("cp", e->dst_dir, e->dst_name, e->dst_path, dst, run->force))
        return leave_it;
    return go_ahead;
}

// --- Files that are not copied by their data: links, nodes, hard links ---

// Makes the destination with make(dst_dir, name, ctx): at its name when nothing is there, else
// (when `replace`, and the user's -n, -u or -i let it) under a temporary name renamed over the
// old one, so the old one goes only once the new one is whole. `what` names the new file in
// GNU's report of a failure, or null for the plain "cp: DEST: error". 1 done, 2 left alone,
// 0 failed (reported).
int place(copy_run *run, const copy_ends *e, const struct stat *st, bool replace, const char *what,
          int (*make)(int dir, const char *name, void *ctx), void *ctx)
{
    // A link made to the source names it, as GNU does.
    const bool to_source = run->make != make_copy && what;
    auto failed = [&](int err) {
        if (to_source)
            qx_warn("cp", err, "cannot create %s '%s' to '%s'", what, e->dst_path, e->src_path);
        else if (what)
            qx_warn("cp", err, "cannot create %s '%s'", what, e->dst_path);
        else
            qx_warn("cp", err, "%s", e->dst_path);
        return 0;
    };
    struct stat there;
    bool exists = fstatat(e->dst_dir, e->dst_name, &there, AT_SYMLINK_NOFOLLOW) == 0;
    if (!exists) {
        if (says_late(run))
            announce(run, e->src_path, e->dst_path);
        return make(e->dst_dir, e->dst_name, ctx) == 0 ? 1 : failed(errno);
    }
    if (S_ISDIR(there.st_mode)) {
        qx_warn("cp", 0, "cannot overwrite directory '%s' with non-directory", e->dst_path);
        return 0;
    }
    // Nor over the source itself, nor over the file a link copied as the link leads to, which
    // would go for a link to itself.
    struct stat src_itself, behind;
    const int at = e->follow ? 0 : AT_SYMLINK_NOFOLLOW;
    const bool got = fstatat(e->src_dir, e->src_name, &src_itself, at) == 0;
    if (got && run->make == make_hard && to_source && qx_same_file(&src_itself, &there))
        return 2; // already a link to the source
    if (got && run->make != make_hard &&
        (qx_same_file(&src_itself, &there) ||
         (S_ISLNK(src_itself.st_mode) && fstatat(e->src_dir, e->src_name, &behind, 0) == 0 &&
          qx_same_file(&behind, &there)))) {
        qx_warn("cp", 0, "'%s' and '%s' are the same file", e->src_path, e->dst_path);
        return 0;
    }
    if (about_existing(run, e, st, &there) != go_ahead)
        return 2;
    if (says_late(run))
        announce(run, e->src_path, e->dst_path);
    if (!replace)
        return failed(EEXIST);
    char *temp = qx_copy_at_temp(e->dst_dir, e->dst_name, make, ctx);
    if (!temp)
        return failed(errno);
    int ok = renameat(e->dst_dir, temp, e->dst_dir, e->dst_name) == 0;
    int err = errno;
    if (!ok)
        unlinkat(e->dst_dir, temp, 0);
    qx_temp_guard_clear();
    free(temp);
    return ok ? 1 : failed(err);
}

struct link_text {
    const char *target;
};

int make_symlink(int dir, const char *name, void *ctx)
{
    return symlinkat(static_cast<link_text *>(ctx)->target, dir, name);
}

struct node_spec {
    mode_t mode;
    dev_t rdev;
};

int make_node(int dir, const char *name, void *ctx)
{
    auto *n = static_cast<node_spec *>(ctx);
    return mknodat(dir, name, n->mode, n->rdev);
}

struct link_from {
    int dir;
    const char *name;
    int flags;
};

int make_hardlink(int dir, const char *name, void *ctx)
{
    auto *l = static_cast<link_from *>(ctx);
    return linkat(l->dir, l->name, dir, name, l->flags);
}

// What -p asks for a copy made by name (a link, a node): reported as GNU reports it.
int keep_named(const copy_run *run, const copy_ends *e, const struct stat *st)
{
    unsigned failed = run->keep ? qx_copy_keep(-1, e->dst_dir, e->dst_name, st, run->keep) : 0;
    if (failed)
        keep_failed(failed, e->dst_path);
    return !failed;
}

// A link copied as the link.
int copy_symlink(copy_run *run, const copy_ends *e, const struct stat *st)
{
    char target[PATH_MAX + 1];
    ssize_t n = readlinkat(e->src_dir, e->src_name, target, sizeof target);
    if (n < 0 || n == static_cast<ssize_t>(sizeof target)) {
        qx_warn("cp", n < 0 ? errno : ENAMETOOLONG, "cannot read symbolic link '%s'", e->src_path);
        return 0;
    }
    target[n] = '\0';
    link_text t = {target};
    int done = place(run, e, st, true, "symbolic link", make_symlink, &t);
    return done == 1 ? keep_named(run, e, st) : done;
}

// A FIFO, device or socket in a tree copied as it is: made anew.
int copy_node(copy_run *run, const copy_ends *e, const struct stat *st)
{
    node_spec n = {st->st_mode & (S_IFMT | 0777), st->st_rdev};
    int done = place(run, e, st, true, S_ISFIFO(st->st_mode) ? "fifo" : "special file", make_node, &n);
    return done == 1 ? keep_named(run, e, st) : done;
}

// A later link of a file whose first copy this run made: linked to that copy again. -1 when
// there is no such copy (or it cannot be linked to), else the result of placing the link.
int link_again(copy_run *run, const copy_ends *e, const struct stat *st)
{
    const char *first = st->st_nlink > 1 ? qx_linkmap_find(run->links, static_cast<int64_t>(st->st_dev),
                                                           static_cast<int64_t>(st->st_ino))
                                         : nullptr;
    if (!first)
        return -1;
    struct stat copy;
    if (fstatat(AT_FDCWD, first, &copy, AT_SYMLINK_NOFOLLOW) != 0)
        return -1; // a first copy deeper than a path may be long: copied again then
    struct stat there;
    int done = 1; // already that link
    if (fstatat(e->dst_dir, e->dst_name, &there, AT_SYMLINK_NOFOLLOW) != 0 || !qx_same_file(&there, &copy)) {
        link_from from = {AT_FDCWD, first, 0};
        copy_run plain = *run;
        plain.make = make_hard; // the first copy is no source the destination could be
        done = place(&plain, e, st, true, nullptr, make_hardlink, &from);
    }
    qx_linkmap_met(run->links, static_cast<int64_t>(st->st_dev), static_cast<int64_t>(st->st_ino)); // `first` may go
    return done;
}

// Whether a relative -s target can name the source from where the link is made: only in the
// working directory, as GNU allows it.
bool in_working_dir(const char *dst_path)
{
    if (!strchr(dst_path, '/'))
        return true;
    char *parent = qx_parent_path(dst_path);
    struct stat here, there;
    bool same = parent && stat(".", &here) == 0 && stat(parent, &there) == 0 && qx_same_file(&here, &there);
    free(parent);
    return same;
}

// Copies anything but a directory: as a hard link (-l) or a symbolic link (-s) to the source;
// as a link again to a copy already made (-d, -a); a link as the link where links are not
// followed; a regular file by its data; a FIFO, device or socket in a tree copied as it is.
// 1 done, 2 left alone (-n, -u, -i), 0 failed (reported).
int copy_nondir(copy_run *run, const copy_ends *e, const struct stat *st)
{
    if (run->keep_links) {
        int again = link_again(run, e, st);
        if (again >= 0)
            return again;
    }
    int ok;
    if (run->make == make_hard) {
        link_from from = {e->src_dir, e->src_name, e->follow ? AT_SYMLINK_FOLLOW : 0};
        ok = place(run, e, st, run->force || run->clobber == clobber_ask, "hard link", make_hardlink, &from);
    } else if (run->make == make_symbolic) {
        if (e->src_path[0] != '/' && !in_working_dir(e->dst_path)) {
            qx_warn("cp", 0, "%s: can make relative symbolic links only in current directory", e->dst_path);
            return 0;
        }
        link_text t = {e->src_path};
        ok = place(run, e, st, run->force || run->clobber == clobber_ask, "symbolic link", make_symlink, &t);
    } else if (S_ISLNK(st->st_mode)) {
        ok = copy_symlink(run, e, st);
    } else if (!S_ISREG(st->st_mode) && (run->flags & flag_recursive) && (run->deref != deref_always || qx_posix_mode)) {
        ok = copy_node(run, e, st);
    } else {
        ok = copy_regular(run, e, st);
    }
    if (ok == 1 && run->keep_links && run->make == make_copy)
        qx_linkmap_note(run->links, static_cast<int64_t>(st->st_dev), static_cast<int64_t>(st->st_ino),
                        static_cast<int64_t>(st->st_nlink), e->dst_path);
    return ok;
}

// --- Regular files, by their data ---

// Copies a regular file with a buffer of its own. 1 done, 2 left alone, 0 failed (reported).
int copy_regular(copy_run *run, const copy_ends *e, const struct stat *st)
{
    if (!S_ISREG(st->st_mode)) {
        qx_report("cp", e->src_path, qx_strerror_ENOTFILE());
        return 0;
    }
    size_t size = qx_copy_bufsize(st);
    char *buf = qx_io_buffer(size);
    if (!buf) {
        qx_report("cp", e->src_path, "Failed to create copy buffer.");
        return 0;
    }
    int ok = copy_one_file(run, e, st, buf, size);
    free(buf);
    return ok;
}

// Opens the source of a copy: only the file that was examined, never a FIFO that took its
// place (which would block the open). A descriptor, or -1 after a message.
int open_source(const copy_ends *e, const struct stat *st)
{
    int in = openat(e->src_dir, e->src_name, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | (e->follow ? 0 : O_NOFOLLOW));
    if (in < 0) {
        if (errno == ELOOP && !e->follow)
            qx_report("cp", e->src_path, "changed during the walk, not copied");
        else
            qx_report_errno("cp", e->src_path);
        return -1;
    }
    struct stat now;
    if (fstat(in, &now) != 0 || !qx_same_file(&now, st) || !S_ISREG(now.st_mode)) {
        qx_report("cp", e->src_path, "changed during the walk, not copied");
        close(in);
        return -1;
    }
    return in; // O_NONBLOCK does nothing to a regular file's reads: it may stay
}

// Opens the destination file of a copy: made new when nothing is there; one that is there is
// written through (once -n, -u and -i let it), or with -f removed and made new when it cannot
// be opened. A descriptor, -1 after a message, or -2 when it is left alone. *existed tells
// whether the file written was there before.
int open_destination(const copy_run *run, const copy_ends *e, const struct stat *st, bool *existed)
{
    const int create = O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC;
    int out = openat(e->dst_dir, e->dst_name, create, qx_copy_create_mode(st));
    *existed = out < 0 && errno == EEXIST;
    if (!*existed) {
        if (out < 0)
            qx_report_errno("cp", e->dst_path);
        else if (says_late(run))
            announce(run, e->src_path, e->dst_path);
        return out;
    }
    struct stat there;
    if (says_late(run)) {
        // Judged by the file a link there leads to, which is what would be written.
        if (fstatat(e->dst_dir, e->dst_name, &there, 0) != 0 &&
            fstatat(e->dst_dir, e->dst_name, &there, AT_SYMLINK_NOFOLLOW) != 0) {
            qx_report_errno("cp", e->dst_path);
            return -1;
        }
        if (about_existing(run, e, st, &there) != go_ahead)
            return -2;
        announce(run, e->src_path, e->dst_path);
    }
    // Not created again: a name that exists with nothing behind it is a dangling link,
    // which must not make cp create a file wherever it points.
    out = openat(e->dst_dir, e->dst_name, O_WRONLY | O_CLOEXEC | O_NOCTTY);
    if (out < 0 && errno == ENOENT) {
        qx_report("cp", e->dst_path, "not writing through a dangling link");
        return -1;
    }
    if (out < 0 && run->force && errno != EISDIR) {
        int err = errno;
        if (unlinkat(e->dst_dir, e->dst_name, 0) != 0) {
            qx_warn("cp", errno == ENOENT ? err : errno, "cannot remove '%s'", e->dst_path);
            return -1;
        }
        if (run->flags & flag_verbose)
            qx_say(stdout, nullptr, 0, "removed '%s'", e->dst_path);
        *existed = false;
        out = openat(e->dst_dir, e->dst_name, create, qx_copy_create_mode(st));
    }
    if (out < 0)
        qx_report_errno("cp", e->dst_path);
    return out;
}

// Copies the contents of one regular file. 1 done, 2 left alone, 0 failed (reported).
int copy_one_file(copy_run *run, const copy_ends *e, const struct stat *st, char *buf, size_t size)
{
    int in = open_source(e, st);
    if (in < 0)
        return 0;
    // A file made here is new; one that exists is truncated only once it is known not to be
    // the source itself.
    bool existed;
    int out = open_destination(run, e, st, &existed);
    if (out < 0) {
        close(in);
        return out == -2 ? 2 : 0;
    }
    struct stat ost = {};
    ost.st_mode = S_IFREG;
    if (existed && fstat(out, &ost) != 0) {
        qx_report_errno("cp", e->dst_path);
        close(out);
        close(in);
        return 0;
    }
    if (existed && qx_same_file(st, &ost)) {
        qx_warn("cp", 0, "'%s' and '%s' are the same file", e->src_path, e->dst_path);
        close(out);
        close(in);
        return 0;
    }
    if (existed && S_ISREG(ost.st_mode) && ost.st_size > 0 && ftruncate(out, 0) != 0) {
        qx_report_errno("cp", e->dst_path);
        close(out);
        close(in);
        return 0;
    }
    int result = qx_copy_data(in, out, st, buf, size);
    int err = errno; // of the first failure: "No space left on device", not a later one
    unsigned kept = 0;
    if (result == QX_COPY_DONE && run->keep)
        kept = qx_copy_keep(out, -1, nullptr, st, run->keep);
    int keep_err = errno;
    if (result == QX_COPY_DONE && !existed && !(run->keep & QX_KEEP_MODE))
        qx_copy_setid(out, st);
    if (result == QX_COPY_DONE && close(out) != 0) {
        result = QX_COPY_WRITE_FAILED;
        err = errno;
    } else if (result != QX_COPY_DONE) {
        close(out);
    }
    if (result != QX_COPY_DONE) {
        qx_report("cp", e->src_path, strerror(err ? err : EIO));
        // Only a file this copy made goes: one that was there (or that a link led to) stays.
        if (!existed)
            unlinkat(e->dst_dir, e->dst_name, 0);
    } else if (kept) {
        errno = keep_err;
        keep_failed(kept, e->dst_path);
    }
    close(in);
    return result == QX_COPY_DONE && !kept ? 1 : 0;
}

// Copies one operand: a regular file, a link or node (as it is, where links are not
// followed), or with -r a directory tree. Non-zero on success.
int qx_cp_copy(copy_run *run, const char *source, const char *destination, unsigned flags)
{
    if (!says_late(run))
        announce(run, source, destination);
    struct stat st;
    if ((run->deref == deref_never ? lstat(source, &st) : stat(source, &st)) != 0) {
        qx_report_errno("cp", source);
        return 0;
    }
    if (S_ISDIR(st.st_mode) && (flags & flag_recursive)) {
        if (says_late(run))
            announce(run, source, destination);
        if (flags & flag_exact)
            return qx_cp_dircopy(run, source, destination, flags, &st);
        // The parent of "/x" is "/", not the empty (current) directory.
        const char *slash = strrchr(destination, '/');
        size_t keep = slash ? static_cast<size_t>(slash - destination) : strlen(destination);
        char *parent = qorvex_strndup(destination, keep ? keep : 1);
        if (!parent)
            return 0;
        int ok = qx_cp_dircopy(run, source, parent, flags, &st);
        free(parent);
        return ok;
    }
    if (S_ISDIR(st.st_mode) && run->make != make_copy) {
        qx_report("cp", source, qx_strerror_ENOTFILE());
        return 0;
    }
    const copy_ends e = {AT_FDCWD, source, run->deref != deref_never, AT_FDCWD, destination, source, destination};
    return copy_nondir(run, &e, &st);
}

} // namespace
