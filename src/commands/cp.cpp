// cp: copy files, or with -r whole directory trees; links are followed everywhere.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "util/copy.hpp"
#include "util/walk.hpp"
#include "util/util.hpp"
#include "lib/option.hpp"

namespace {

constexpr char usage_lines[][58] = {
    "Usage: cp [OPTION]... SOURCE DESTINATION\n",
    "  or:  cp [OPTION]... SOURCE... DIRECTORY\n",
    "Copy SOURCE to DEST, or multiple SOURCE(s) to DIRECTORY.\n",
    "\n",
    "    -r    copy directories recursively\n",
    "    -v    explain what is being done\n",
};

// GNU's long options for these letters, in GNU's order (an ambiguity report lists them so).
constexpr e_longoption long_options[] = {
    {"--recursive", 'r'},
    {"--verbose", 'v'},
    {},
};

constexpr unsigned cp_verbose = 1;
constexpr unsigned cp_recursive = 2;
constexpr unsigned cp_exact = 8; // the destination names the copy itself, not its parent

// Where one file is read from and written to: an entry of an open directory on each side
// (AT_FDCWD and the whole path at the top).
struct cp_ends {
    int src_dir;
    const char *src_name;
    bool follow; // the source may be a link, to be followed
    int dst_dir;
    const char *dst_name;
    const char *src_path; // for messages
    const char *dst_path;
};

int qx_cp_copy(const char *source, const char *destination, unsigned flags);
int cp_regular(const cp_ends *e, const struct stat *st);
qx_walk_step copy_entry(void *ctx, const qx_walk_node *node);
int copy_subdir(void *ctx, const qx_walk_node *node, int err);
bool finish_subdir(void *ctx, const qx_walk_node *node);
void cannot_list(void *ctx, const char *path, int err);
int cp_file(const cp_ends *e, const struct stat *st, char *buf, size_t size);

// Where a copy of `source` goes inside `dir`: dir joined with its name ("d/" counts as "d").
char *cp_into(const char *dir, const char *source)
{
    char *name = qx_copy_name(source);
    char *path = name ? qx_joinpath(dir, name) : nullptr;
    free(name);
    return path;
}

} // namespace

int qx_cp(int argc, char **argv)
{
    e_option_state opts;
    e_initoption(&opts, &argc, &argv, 1);
    e_setlongoption(&opts, long_options);
    unsigned flags = 0;
    for (int c; (c = e_getoption(&opts)) != E_OPT_END;) {
        switch (c) {
        case 'r':
            flags |= cp_recursive;
            break;
        case 'v':
            flags |= cp_verbose;
            break;
        case E_OPT_HELP:
            return qx_print_lines(usage_lines);
        default:
            return qx_unknown_switch(nullptr, c, qx_switch_msg::bare_stdout, &opts);
        }
    }
    if (argc < 2) {
        return qx_usage_error(usage_lines);
    }

    struct stat st;
    if (argc == 2) {
        char *dest = argv[1];
        if (stat(argv[1], &st) == 0 && S_ISDIR(st.st_mode)) {
            dest = cp_into(argv[1], argv[0]);
            if (!dest) {
                qx_report("cp", argv[0], "out of memory");
                return 2;
            }
        }
        int ok = qx_cp_copy(argv[0], dest, flags | cp_exact);
        if (dest != argv[1])
            free(dest);
        return ok ? 0 : 1;
    }

    const char *target = argv[argc - 1];
    if (stat(target, &st) != 0) {
        qx_report("cp", target, "failed to stat");
        return 2;
    }
    if (!S_ISDIR(st.st_mode)) {
        qx_report("cp", target, "target is not a directory");
        return 2;
    }
    int status = 0;
    for (int i = 0; i < argc - 1; i++) {
        char *dest = cp_into(target, argv[i]);
        if (!dest) {
            qx_report("cp", argv[i], "out of memory");
            status = 1;
            continue;
        }
        if (!qx_cp_copy(argv[i], dest, flags))
            status = 1;
        free(dest);
    }
    return status;
}

namespace {

// Directory of the given mode made at `name` in `dir` and opened (never through a link).
// Never wider than the source, so the files of a private directory stay private; the owner
// may write while the entries go in. A descriptor, or -1 with errno.
int make_copy_dir(int dir, const char *name, mode_t want)
{
    if (mkdirat(dir, name, want | 0700) != 0) // never merged into a directory that exists
        return -1;
    return qx_walk_open(dir, name, nullptr);
}

// Takes back the owner bits the source lacked, once the entries are in.
void finish_copy_dir(int fd, mode_t want)
{
    struct stat made;
    if ((want & 0700) != 0700 && fstat(fd, &made) == 0)
        (void)fchmod(fd, (made.st_mode & 07777) & ~(0700 & ~want));
}

// Creates the copy of a directory and copies its entries into it. 1 on success, 0 on failure.
int qx_cp_dircopy(const char *source, const char *destination, unsigned flags, const struct stat *st)
{
    char *newdir = (flags & cp_exact) ? strdup(destination) : cp_into(destination, source);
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
    int src = qx_walk_open_path(source, true, st);
    if (src < 0) {
        qx_report_errno("cp", source);
        free(newdir);
        return 0;
    }
    const mode_t want = 0755 & st->st_mode;
    int dst = make_copy_dir(AT_FDCWD, newdir, want);
    if (dst < 0) {
        qx_report_errno("cp", newdir);
        close(src);
        free(newdir);
        return 0;
    }
    static constexpr qx_walk_ops ops = {copy_entry, copy_subdir, finish_subdir, cannot_list};
    qx_walk_opts opts{};
    opts.read.fresh = true;
    opts.flags = QX_WALK_MIRROR | QX_WALK_STAT_LINKS;
    opts.path = source;
    opts.dst_path = newdir;
    int ok = qx_walk_tree(src, dst, &opts, &ops, &flags) == 0;
    finish_copy_dir(dst, want);
    close(src);
    close(dst);
    free(newdir);
    return ok;
}

// Copies one listed entry to the same name in the copy of its directory; a directory (or a
// link to one) is entered.
qx_walk_step copy_entry(void *ctx, const qx_walk_node *node)
{
    unsigned flags = *static_cast<const unsigned *>(ctx);
    const char *from = node->path, *to = node->dst_path;
    if (flags & cp_verbose)
        qx_say(stdout, nullptr, 0, "'%s' -> '%s'", from, to);
    // What the listing saw of an entry that is not a link is what stat would say.
    struct stat st;
    const bool link = S_ISLNK(node->ent->mode);
    if (link && !node->target) {
        qx_report("cp", from, strerror(node->target_err));
        return QX_WALK_FAILED;
    }
    if (link)
        st = *node->target;
    else
        qx_copy_stat_of(node->ent, &st);
    if (S_ISDIR(st.st_mode))
        return QX_WALK_DESCEND;
    const cp_ends e = {node->dirfd, node->name, link, node->dst_dirfd, node->name, from, to};
    return cp_regular(&e, &st) ? QX_WALK_NEXT : QX_WALK_FAILED;
}

// A sub-directory entered only if it is still the directory examined, and never one already
// being copied (a link back up the tree, or into the copy): its copy is made.
int copy_subdir(void *, const qx_walk_node *node, int err)
{
    if (err == ELOOP)
        qx_report("cp", node->path, "directory loop, not copied");
    else if (err == ESTALE)
        qx_report("cp", node->path, QX_WALK_CHANGED);
    else if (err)
        qx_report("cp", node->path, strerror(err));
    if (err)
        return 1;
    int out = make_copy_dir(node->dst_dirfd, node->name, 0755 & node->dir->st_mode);
    if (out < 0)
        qx_report_errno("cp", node->dst_path);
    return out;
}

bool finish_subdir(void *, const qx_walk_node *node)
{
    if (node->dst_fd >= 0)
        finish_copy_dir(node->dst_fd, 0755 & node->dir->st_mode);
    return true;
}

void cannot_list(void *, const char *path, int err)
{
    qx_report("cp", path, err == ESTALE ? QX_WALK_CHANGED : strerror(err));
}

// Copies a regular file with a buffer of its own. 1 on success, 0 on failure (reported).
int cp_regular(const cp_ends *e, const struct stat *st)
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
    int ok = cp_file(e, st, buf, size);
    free(buf);
    return ok;
}

// Opens the source of a copy: only the file that was examined, never a FIFO that took its
// place (which would block the open). A descriptor, or -1 after a message.
int open_source(const cp_ends *e, const struct stat *st)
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
    fcntl(in, F_SETFL, fcntl(in, F_GETFL) & ~O_NONBLOCK);
    return in;
}

// Copies the contents of one regular file. 1 on success, 0 on failure (reported).
int cp_file(const cp_ends *e, const struct stat *st, char *buf, size_t size)
{
    int in = open_source(e, st);
    if (in < 0)
        return 0;
    // A file made here is new; one that exists is truncated only once it is known not to be
    // the source itself.
    struct stat ost = {};
    ost.st_mode = S_IFREG;
    int out = openat(e->dst_dir, e->dst_name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, qx_copy_create_mode(st));
    const bool existed = out < 0 && errno == EEXIST;
    if (existed) {
        // Not created again: a name that exists with nothing behind it is a dangling link,
        // which must not make cp create a file wherever it points.
        out = openat(e->dst_dir, e->dst_name, O_WRONLY | O_CLOEXEC);
        if (out < 0 && errno == ENOENT) {
            qx_report("cp", e->dst_path, "not writing through a dangling link");
            close(in);
            return 0;
        }
    }
    if (out < 0 || (existed && fstat(out, &ost) != 0)) {
        qx_report_errno("cp", e->dst_path);
        if (out >= 0)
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
    if (result == QX_COPY_DONE && !existed)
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
    }
    close(in);
    return result == QX_COPY_DONE;
}

// Copies one operand: a regular file, or with -r a directory tree. Non-zero on success.
int qx_cp_copy(const char *source, const char *destination, unsigned flags)
{
    if (flags & cp_verbose)
        qx_say(stdout, nullptr, 0, "'%s' -> '%s'", source, destination);
    struct stat st;
    if (stat(source, &st) != 0) {
        qx_report_errno("cp", source);
        return 0;
    }
    if (S_ISDIR(st.st_mode) && (flags & cp_recursive)) {
        if (flags & cp_exact)
            return qx_cp_dircopy(source, destination, flags, &st);
        // The parent of "/x" is "/", not the empty (current) directory.
        const char *slash = strrchr(destination, '/');
        size_t keep = slash ? static_cast<size_t>(slash - destination) : strlen(destination);
        char *parent = qorvex_strndup(destination, keep ? keep : 1);
        if (!parent)
            return 0;
        int ok = qx_cp_dircopy(source, parent, flags, &st);
        free(parent);
        return ok;
    }
    const cp_ends e = {AT_FDCWD, source, true, AT_FDCWD, destination, source, destination};
    return cp_regular(&e, &st);
}

} // namespace
