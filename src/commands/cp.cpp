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

constexpr const char *usage_lines[] = {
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

int qx_cp_copy(const char *source, const char *destination, unsigned flags, const qx_cp_level *up,
               const struct stat *known = nullptr);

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
        return qx_print_lines(usage_lines);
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
        int ok = qx_cp_copy(argv[0], dest, flags | cp_exact, nullptr);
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
        if (!qx_cp_copy(argv[i], dest, flags, nullptr))
            status = 1;
        free(dest);
    }
    return status;
}

namespace {

// Creates the copy of a directory and copies its entries into it. 1 on success, 0 on failure.
int qx_cp_dircopy(const char *source, const char *destination, unsigned flags, const struct stat *st,
                  const qx_cp_level *up)
{
    char *newdir = (flags & cp_exact) ? strdup(destination) : cp_into(destination, source);
    if (!newdir)
        return 0;
    if (!up) {
        // Below the top, the copy lies beside its source, never in it.
        char *parent = qx_parent_path(newdir);
        int inside = parent ? qx_path_inside(st, parent) : 0;
        free(parent);
        if (inside) {
            qx_report("cp", source, "cannot copy a directory into itself");
            free(newdir);
            return 0;
        }
    }
    deque *list = qx_readdir(source, 0, 0, 0);
    if (!list) {
        qx_report_errno("cp", source);
        free(newdir);
        return 0;
    }
    // Never wider than the source, so the files of a private directory stay private. The owner
    // may write while the entries go in; owner bits the source lacks go at the end.
    const mode_t want = 0755 & st->st_mode;
    if (mkdir(newdir, want | 0700) != 0) {
        qx_report_errno("cp", newdir); // never merged into a directory that exists
        deque_release(list);
        free(newdir);
        return 0;
    }
    struct stat made;
    if (stat(newdir, &made) != 0)
        made = *st;
    const qx_cp_level level = {st->st_dev, st->st_ino, made.st_dev, made.st_ino, up};
    int failed = 0;
    for (size_t i = 0; i < list->count; i++) {
        const qx_dirent *rec = deque_at_as<qx_dirent>(list, i);
        const char *name = rec->name;
        if (!strcmp(name, ".") || !strcmp(name, ".."))
            continue;
        char *from = qx_joinpath(source, name);
        char *to = from ? qx_joinpath(newdir, name) : nullptr;
        // What the listing saw of an entry that is not a link is what stat would say.
        struct stat entry;
        const struct stat *known = S_ISLNK(rec->mode) ? nullptr : qx_copy_stat_of(rec, &entry);
        if (!to || !qx_cp_copy(from, to, flags, &level, known))
            failed = 1;
        free(from);
        free(to);
    }
    deque_release(list);
    if ((want & 0700) != 0700)
        (void)chmod(newdir, (made.st_mode & 07777) & ~(0700 & ~want));
    free(newdir);
    return !failed;
}

// Copies the contents of one regular file. 1 on success, 0 on failure (reported).
int cp_file(const char *source, const char *destination, const struct stat *st, char *buf, size_t size)
{
    int in = open(source, O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        qx_report_errno("cp", source);
        return 0;
    }
    // A file made here is new; one that exists is truncated only once it is known not to be
    // the source itself.
    struct stat ost = {};
    ost.st_mode = S_IFREG;
    int out = open(destination, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, qx_copy_create_mode(st));
    const bool existed = out < 0 && errno == EEXIST;
    if (existed) {
        // Not created again: a name that exists with nothing behind it is a dangling link,
        // which must not make cp create a file wherever it points.
        out = open(destination, O_WRONLY | O_CLOEXEC);
        if (out < 0 && errno == ENOENT) {
            qx_report("cp", destination, "not writing through a dangling link");
            close(in);
            return 0;
        }
    }
    if (out < 0 || (existed && fstat(out, &ost) != 0)) {
        qx_report_errno("cp", destination);
        if (out >= 0)
            close(out);
        close(in);
        return 0;
    }
    if (existed && qx_same_file(st, &ost)) {
        qx_warn("cp", 0, "'%s' and '%s' are the same file", source, destination);
        close(out);
        close(in);
        return 0;
    }
    if (existed && S_ISREG(ost.st_mode) && ost.st_size > 0 && ftruncate(out, 0) != 0) {
        qx_report_errno("cp", destination);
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
        qx_report("cp", source, strerror(err ? err : EIO));
        // Only a file this copy made goes: one that was there (or that a link led to) stays.
        if (!existed)
            unlink(destination);
    }
    close(in);
    return result == QX_COPY_DONE;
}

// Copies one path: a regular file, or with -r a directory tree. Non-zero on success. `known`
// is what stat says of the source, when that is known already.
int qx_cp_copy(const char *source, const char *destination, unsigned flags, const qx_cp_level *up,
               const struct stat *known)
{
    if (flags & cp_verbose)
        qx_say(stdout, nullptr, 0, "'%s' -> '%s'", source, destination);
    struct stat st;
    if (known) {
        st = *known;
    } else if (stat(source, &st) != 0) {
        qx_report_errno("cp", source);
        return 0;
    }
    if (S_ISDIR(st.st_mode) && (flags & cp_recursive)) {
        for (const qx_cp_level *l = up; l; l = l->up) {
            if ((st.st_dev == l->src_dev && st.st_ino == l->src_ino) ||
                (st.st_dev == l->dst_dev && st.st_ino == l->dst_ino)) {
                qx_report("cp", source, "directory loop, not copied");
                return 0;
            }
        }
        if (flags & cp_exact)
            return qx_cp_dircopy(source, destination, flags, &st, up);
        // The parent of "/x" is "/", not the empty (current) directory.
        const char *slash = strrchr(destination, '/');
        size_t keep = slash ? static_cast<size_t>(slash - destination) : strlen(destination);
        char *parent = qorvex_strndup(destination, keep ? keep : 1);
        if (!parent)
            return 0;
        int ok = qx_cp_dircopy(source, parent, flags, &st, up);
        free(parent);
        return ok;
    }
    size_t size = qx_copy_bufsize(&st);
    char *buf = static_cast<char *>(malloc(size));
    if (!buf) {
        qx_report("cp", source, "Failed to create copy buffer.");
        return 0;
    }
    int ok = 0;
    if (!S_ISREG(st.st_mode))
        qx_report("cp", source, qx_strerror_ENOTFILE());
    else
        ok = cp_file(source, destination, &st, buf, size);
    free(buf);
    return ok;
}

} // namespace
