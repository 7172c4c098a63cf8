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
#include "util/readdir.hpp"
#include "util/util.hpp"
#include "lib/deque.hpp"
#include "lib/option.hpp"

namespace {

constexpr const char *usage_lines[] = {
    "Usage: mv [OPTION]... SOURCE DEST\n",
    "  or:  mv [OPTION]... SOURCE... DIRECTORY\n",
    "Rename SOURCE to DEST, or move SOURCE(s) to DIRECTORY.\n",
    "\n",
    "    -f    do not prompt before overwriting\n",
    "    -v    explain what is being done\n",
};

// Attempts at a free temporary name before giving up.
constexpr int temp_attempts = 100;

int qx_mv_move(const char *src, const char *dst, int force, int verbose);

// Moves one operand. "." and ".." cannot be renamed, and rebuilding them elsewhere entry by
// entry would empty the directory the user stands in; the root likewise.
int mv_operand(const char *src, const char *dst, int force, int verbose)
{
    if (qx_untouchable(src)) {
        qx_warn("mv", 0, "refusing to move '%s'", src);
        return 0;
    }
    return qx_mv_move(src, dst, force, verbose);
}

} // namespace

int qx_mv(int argc, char **argv)
{
    e_option_state opts;
    e_initoption(&opts, &argc, &argv, 1);
    int force = 0, verbose = 0;
    for (int c; (c = e_getoption(&opts)) != E_OPT_END;) {
        switch (c) {
        case 'f':
            force = 1;
            break;
        case 'v':
            verbose = 1;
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
    if (argc == 2) {
        if (mv_operand(argv[0], argv[1], force, verbose))
            return 0;
        qx_report("mv", argv[0], "failed.");
        return 1;
    }

    const char *target = argv[argc - 1];
    struct stat st;
    if (stat(target, &st) != 0 || !S_ISDIR(st.st_mode)) {
        qx_report("mv", nullptr, "target is not a directory");
        return 2;
    }
    int failed = 0;
    for (int i = 0; i < argc - 1; i++) {
        char *dest = qx_joinpath(target, qx_basename(argv[i]));
        if (!dest) {
            qx_report("mv", nullptr, "out of memory");
            return 2;
        }
        if (!mv_operand(argv[i], dest, force, verbose))
            failed++;
        free(dest);
    }
    if (failed) {
        qx_warn("mv", 0, "%i failed.", failed);
        return 1;
    }
    return 0;
}

namespace {

// Calls make(name) with fresh names beside `dst` until one is not taken. The name made, or null
// (errno set) when none could be made.
template <class Make> char *at_temp(const char *dst, Make make)
{
    for (int i = 0; i < temp_attempts; i++) {
        char *name = qx_sibling_tempname(dst);
        if (!name) {
            errno = ENOMEM;
            return nullptr;
        }
        if (make(name) == 0)
            return name;
        int err = errno;
        free(name);
        if (err != EEXIST) {
            errno = err;
            return nullptr;
        }
    }
    errno = EEXIST;
    return nullptr;
}

// Creates the copy's name with make(name): dst itself, or with `replace` a fresh temporary
// beside it. The name made, or null.
template <class Make> char *create(const char *dst, int replace, Make make)
{
    if (replace)
        return at_temp(dst, make);
    char *name = strdup(dst);
    if (name && make(name) != 0) {
        free(name);
        name = nullptr;
    }
    return name;
}

// Copies the contents of src into the new file `out` at out_path; a failed copy is removed.
int filedata(const char *src, const char *out_path, int in, int out, const struct stat *st, char *buf,
                    size_t size)
{
    int result = qx_copy_data(in, out, st, buf, size);
    int err = errno; // of the first failure: "No space left on device", not a later one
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
    qx_report("mv", src, strerror(err ? err : EIO));
    unlink(out_path);
    return 0;
}

// Makes a copy of the file or link src under a new name: dst itself, or with `replace` a
// temporary beside dst (returned in *made). 1 on success, 0 on failure (reported, nothing left).
int make_copy(const char *src, const char *dst, const struct stat *lst, int replace, char **made)
{
    if (S_ISLNK(lst->st_mode)) {
        // A link is moved as the link, as rename would have moved it.
        char target[PATH_MAX];
        ssize_t n = readlink(src, target, sizeof target - 1);
        if (n < 0 || n == static_cast<ssize_t>(sizeof target - 1)) {
            qx_report("mv", src, strerror(n < 0 ? errno : ENAMETOOLONG));
            return 0;
        }
        target[n] = '\0';
        *made = create(dst, replace, [&](const char *name) { return symlink(target, name); });
        if (!*made) {
            qx_report("mv", src, replace ? "cannot write destination." : "failed to open destination file.");
            return 0;
        }
        qx_copy_restore_path(*made, lst);
        return 1;
    }
    if (!S_ISREG(lst->st_mode)) {
        // Reading a FIFO or device would hang or copy the device's data, not move the node.
        qx_report("mv", src, qx_strerror_ENOTFILE());
        return 0;
    }
    size_t size = qx_copy_bufsize(lst);
    char *buf = static_cast<char *>(malloc(size));
    if (!buf) {
        qx_report("mv", src, "out of memory.");
        return 0;
    }
    int in = open(src, O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        qx_report("mv", src, "failed to open source file.");
        free(buf);
        return 0;
    }
    int out = -1;
    *made = create(dst, replace, [&](const char *name) {
        out = open(name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, qx_copy_create_mode(lst));
        return out < 0 ? -1 : 0;
    });
    int ok = 0;
    if (!*made) // with `replace`, the old file's directory refuses the new one
        qx_report("mv", src, replace ? "cannot write destination." : "failed to open destination file.");
    else
        ok = filedata(src, *made, in, out, lst, buf, size);
    close(in);
    free(buf);
    if (!ok) {
        free(*made);
        *made = nullptr;
    }
    return ok;
}

// Copying move of a file or link; with `replace` the old dst is swapped out only once the new
// content is complete.
int copyfile(const char *src, const char *dst, const struct stat *lst, int replace)
{
    char *made;
    if (!make_copy(src, dst, lst, replace, &made))
        return 0;
    if (replace && rename(made, dst) != 0) {
        qx_report("mv", src, "cannot write destination.");
        unlink(made);
        free(made);
        return 0;
    }
    free(made);
    if (unlink(src) != 0) {
        qx_report_errno("mv", src);
        return 0;
    }
    return 1;
}

// Copying move of a directory: rebuilt at dst, entry by entry, then removed.
int copydir(const char *src, const char *dst, const struct stat *lst, int force, int verbose)
{
    deque *list = qx_readdir(src, 0, 0, 0);
    if (!list) {
        qx_report("mv", src, "failed to read directory");
        return 0;
    }
    const bool made = mkdir(dst, lst->st_mode & 0777) == 0;
    if (!made && !force) {
        qx_warn("mv", errno, "%s: failed to make directory", dst);
        deque_release(list);
        return 0;
    }
    int failed = 0;
    for (size_t i = 0; i < list->count; i++) {
        const char *name = deque_at_as<qx_dirent>(list, i)->name;
        if (!strcmp(name, ".") || !strcmp(name, ".."))
            continue;
        char *from = qx_joinpath(src, name);
        char *to = from ? qx_joinpath(dst, name) : nullptr;
        if (!to) {
            qx_report("mv", src, "out of memory");
            failed = 1;
        } else if (!qx_mv_move(from, to, force, verbose)) {
            failed = 1;
        }
        free(from);
        free(to);
    }
    deque_release(list);
    if (failed)
        return 0;
    if (made) // once its entries are in: they would have changed its times
        qx_copy_restore_path(dst, lst);
    if (rmdir(src) != 0) {
        qx_report_errno("mv", src);
        return 0;
    }
    return 1;
}

// Moves src to the name dst, which does not exist or (with `replace`) is a regular file.
int start(const char *src, const char *dst, const struct stat *lst, int force, int verbose, int replace)
{
    if (S_ISDIR(lst->st_mode)) {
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
    if (verbose)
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
        return copydir(src, dst, lst, force, verbose);
    }
    return copyfile(src, dst, lst, replace);
}

// Moves one path; 1 on success, 0 on failure after its own message.
int qx_mv_move(const char *src, const char *dst, int force, int verbose)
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
            qx_report("mv", src, strerror(err));
            return 0;
        }
    }
    if (S_ISLNK(st.st_mode) || lstat(src, &lst) != 0)
        lst = st;
    struct stat dst_st;
    if (stat(dst, &dst_st) != 0)
        return start(src, dst, &lst, force, verbose, 0);
    if (S_ISREG(dst_st.st_mode)) {
        if (qx_same_file(&st, &dst_st)) {
            qx_warn("mv", 0, "'%s' and '%s' are the same file.", src, dst);
            return 0;
        }
        if (!force) {
            qx_report("mv", src, "destination exists.");
            return 0;
        }
        return start(src, dst, &lst, force, verbose, 1);
    }
    if (S_ISDIR(dst_st.st_mode)) {
        if (qx_same_file(&lst, &dst_st)) {
            qx_warn("mv", 0, "'%s' and '%s' are the same file.", src, dst);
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
        int ok = qx_mv_move(src, sub, force, verbose);
        free(sub);
        return ok;
    }
    qx_report("mv", src, qx_strerror_ENOTFILE());
    return 0;
}

} // namespace
