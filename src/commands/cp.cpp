// cp: copy files, or with -r whole directory trees; links are followed everywhere.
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

constexpr char usage_lines[][58] = {
    "Usage: cp [OPTION]... SOURCE DESTINATION\n",
    "  or:  cp [OPTION]... SOURCE... DIRECTORY\n",
    "Copy SOURCE to DEST, or multiple SOURCE(s) to DIRECTORY.\n",
    "\n",
    "    -r    copy directories recursively\n",
    "    -v    explain what is being done\n",
};

constexpr unsigned cp_verbose = 1;
constexpr unsigned cp_recursive = 2;
constexpr unsigned cp_exact = 8; // the destination names the copy itself, not its parent

// One directory on the current path of a tree copy, and the copy made of it. Neither is
// entered again as a source: a link back up the tree, or into the copy, would never end.
struct qx_cp_level {
    dev_t src_dev;
    ino_t src_ino;
    dev_t dst_dev;
    ino_t dst_ino;
    const qx_cp_level *up;
};

// The paths of the entry a tree copy is at, on both sides, for messages.
struct cp_walk {
    unsigned flags;
    qx_walk_path from;
    qx_walk_path to;
};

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
int copy_entries(cp_walk *w, qx_walk_dir *src, qx_walk_dir *dst, const qx_cp_level *up, int depth);
int copy_entry(cp_walk *w, qx_walk_dir *src, qx_walk_dir *dst, const qx_dirent *ent, const qx_cp_level *up,
               int depth);
int copy_subdir(cp_walk *w, qx_walk_dir *src, qx_walk_dir *dst, const qx_dirent *ent, const struct stat *st,
                const qx_cp_level *up, int depth);
int cp_regular(const cp_ends *e, const struct stat *st);
int cp_file(const cp_ends *e, const struct stat *st, char *buf, size_t size);
bool is_loop(const struct stat *st, const qx_cp_level *up);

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
            return qx_unknown_switch(nullptr, c, qx_switch_msg::bare_stdout);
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
    qx_walk_dir src, dst;
    int fd = open(source, O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY);
    struct stat now;
    if (fd >= 0 && (fstat(fd, &now) != 0 || !qx_same_file(&now, st))) {
        close(fd);
        fd = -1;
        errno = ESTALE;
    }
    if (fd < 0 || qx_walk_hold(&src, fd) != 0) {
        qx_report_errno("cp", source);
        free(newdir);
        return 0;
    }
    const mode_t want = 0755 & st->st_mode;
    int out = make_copy_dir(AT_FDCWD, newdir, want);
    if (out < 0 || qx_walk_hold(&dst, out) != 0) {
        qx_report_errno("cp", newdir);
        close(src.fd);
        free(newdir);
        return 0;
    }
    cp_walk w = {flags, {}, {}};
    qx_walk_path_push(&w.from, source);
    qx_walk_path_push(&w.to, newdir);
    const qx_cp_level level = {st->st_dev, st->st_ino, static_cast<dev_t>(dst.dev), static_cast<ino_t>(dst.ino),
                               nullptr};
    int ok = copy_entries(&w, &src, &dst, &level, 0);
    finish_copy_dir(dst.fd, want);
    close(src.fd);
    close(dst.fd);
    free(w.from.text);
    free(w.to.text);
    free(newdir);
    return ok;
}

// Copies every entry of the open directory `src` into `dst`. 1 when all were copied.
int copy_entries(cp_walk *w, qx_walk_dir *src, qx_walk_dir *dst, const qx_cp_level *up, int depth)
{
    deque *list = qx_readdirat(src->fd, QX_SORT_NONE, 0, 0);
    if (!list) {
        qx_report_errno("cp", qx_walk_path_text(&w->from));
        return 0;
    }
    int ok = 1;
    for (size_t i = 0; i < list->count; i++) {
        const qx_dirent *ent = deque_at_as<qx_dirent>(list, i);
        size_t from_mark = qx_walk_path_push(&w->from, ent->name);
        size_t to_mark = qx_walk_path_push(&w->to, ent->name);
        if (!copy_entry(w, src, dst, ent, up, depth))
            ok = 0;
        qx_walk_path_cut(&w->from, from_mark);
        qx_walk_path_cut(&w->to, to_mark);
        if (src->fd < 0 || dst->fd < 0) { // moved away meanwhile: the rest is out of reach
            qx_report("cp", qx_walk_path_text(&w->from), "changed during the walk, not entered");
            ok = 0;
            break;
        }
    }
    deque_release(list);
    return ok;
}

// Copies one listed entry of `src` to the same name in `dst`.
int copy_entry(cp_walk *w, qx_walk_dir *src, qx_walk_dir *dst, const qx_dirent *ent, const qx_cp_level *up,
               int depth)
{
    const char *from = qx_walk_path_text(&w->from), *to = qx_walk_path_text(&w->to);
    if (w->flags & cp_verbose)
        qx_say(stdout, nullptr, 0, "'%s' -> '%s'", from, to);
    // What the listing saw of an entry that is not a link is what stat would say.
    struct stat st;
    const bool link = S_ISLNK(ent->mode);
    if (link) {
        if (fstatat(src->fd, ent->name, &st, 0) != 0) {
            qx_report_errno("cp", from);
            return 0;
        }
    } else {
        qx_copy_stat_of(ent, &st);
    }
    if (S_ISDIR(st.st_mode))
        return copy_subdir(w, src, dst, ent, &st, up, depth);
    const cp_ends e = {src->fd, ent->name, link, dst->fd, ent->name, from, to};
    return cp_regular(&e, &st);
}

// Copies the sub-directory `ent` of `src` (or the directory a link there leads to) as a new
// directory of `dst`, entering it only if it is still the directory examined.
int copy_subdir(cp_walk *w, qx_walk_dir *src, qx_walk_dir *dst, const qx_dirent *ent, const struct stat *st,
                const qx_cp_level *up, int depth)
{
    const char *from = qx_walk_path_text(&w->from), *to = qx_walk_path_text(&w->to);
    if (is_loop(st, up)) {
        qx_report("cp", from, "directory loop, not copied");
        return 0;
    }
    const bool link = S_ISLNK(ent->mode); // else `st` is what the listing saw
    int fd = link ? openat(src->fd, ent->name, O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY)
                  : qx_walk_open(src->fd, ent->name, ent);
    struct stat now;
    if (fd >= 0 && link && (fstat(fd, &now) != 0 || !qx_same_file(&now, st))) {
        close(fd);
        fd = -1;
        errno = ESTALE;
    }
    qx_walk_dir sub_src, sub_dst;
    if (fd < 0 || qx_walk_hold(&sub_src, fd) != 0) {
        if (errno == ESTALE || errno == ELOOP || errno == ENOTDIR)
            qx_report("cp", from, "changed during the walk, not entered");
        else
            qx_report_errno("cp", from);
        return 0;
    }
    const mode_t want = 0755 & st->st_mode;
    int out = make_copy_dir(dst->fd, ent->name, want);
    if (out < 0 || qx_walk_hold(&sub_dst, out) != 0) {
        qx_report_errno("cp", to);
        close(sub_src.fd);
        return 0;
    }
    const qx_cp_level level = {st->st_dev, st->st_ino, static_cast<dev_t>(sub_dst.dev),
                               static_cast<ino_t>(sub_dst.ino), up};
    if (!link) // ".." of a directory reached through a link is not `src`
        qx_walk_let_go(src, depth);
    qx_walk_let_go(dst, depth);
    int ok = copy_entries(w, &sub_src, &sub_dst, &level, depth + 1);
    finish_copy_dir(sub_dst.fd, want);
    qx_walk_regain(src, sub_src.fd);
    qx_walk_regain(dst, sub_dst.fd);
    close(sub_src.fd);
    close(sub_dst.fd);
    return ok;
}

bool is_loop(const struct stat *st, const qx_cp_level *up)
{
    for (const qx_cp_level *l = up; l; l = l->up)
        if ((st->st_dev == l->src_dev && st->st_ino == l->src_ino) ||
            (st->st_dev == l->dst_dev && st->st_ino == l->dst_ino))
            return true;
    return false;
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
