// Copying file contents and the guards that keep cp and mv from destroying what they copy.
#include "util/copy.hpp"

#include <fcntl.h>
#include <sys/sendfile.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "util/util.hpp"

namespace {

// Below this size one read and one write do the job; the kernel copy would only add calls.
constexpr off_t kernel_copy_min = 64 * 1024;
// The most asked of the kernel in one call (sendfile's own limit is a little above 2 GiB).
constexpr size_t kernel_chunk = 1u << 30;

// Lets the kernel copy up to `limit` bytes (SIZE_MAX: to the end of `in`). Any failure just ends this:
// the buffer loop then goes on from the same offsets and meets a real error again, on the side
// where it lies. Returns how much of `limit` is left.
off_t copy_kernel(int in, int out, size_t limit)
{
    bool ranges = true;
    while (limit > 0) {
        size_t ask = limit < kernel_chunk ? limit : kernel_chunk;
        ssize_t n = ranges ? copy_file_range(in, nullptr, out, nullptr, ask, 0) : sendfile(out, in, nullptr, ask);
        if (n > 0) {
            if (limit != SIZE_MAX)
                limit -= static_cast<size_t>(n);
            continue;
        }
        if (n == 0)
            break;
        if (errno == EINTR)
            continue;
        if (ranges && (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP)) {
            ranges = false;
            continue;
        }
        break;
    }
    return static_cast<off_t>(limit);
}

// Copies through the buffer until the end of `in`, or `limit` bytes when it is not negative.
int buffered(int in, int out, char *buf, size_t size, off_t limit)
{
    for (;;) {
        size_t want = limit >= 0 && static_cast<size_t>(limit) < size ? static_cast<size_t>(limit) : size;
        if (want == 0)
            return QX_COPY_DONE;
        int eof = 0;
        size_t n = qx_full_read(in, buf, want, &eof);
        if (n < want && !eof)
            return QX_COPY_READ_FAILED;
        if (n == 0)
            return QX_COPY_DONE;
        if (qx_full_write(out, buf, n) != n) {
            if (errno == 0)
                errno = EIO;
            return QX_COPY_WRITE_FAILED;
        }
        if (eof)
            return QX_COPY_DONE;
        if (limit >= 0)
            limit -= static_cast<off_t>(n);
    }
}

// A regular file with fewer blocks than its size has holes; they stay holes when the output is
// a regular file too.
bool has_holes(int out, const struct stat *in_st)
{
    struct stat ost;
    return S_ISREG(in_st->st_mode) && in_st->st_blocks * 512 < in_st->st_size && fstat(out, &ost) == 0 &&
           S_ISREG(ost.st_mode);
}

// Copies only the data of a file with holes, seeking over the holes on both sides, then sets
// the output's length and leaves both offsets at the end for whatever the file has gained.
int sparse(int in, int out, char *buf, size_t size)
{
    off_t pos = 0;
    for (;;) {
        off_t data = lseek(in, pos, SEEK_DATA);
        if (data < 0 && errno == ENXIO) // only a hole from here on
            break;
        off_t hole = data < 0 ? -1 : lseek(in, data, SEEK_HOLE);
        if (hole < 0 || lseek(in, data, SEEK_SET) < 0)
            return QX_COPY_READ_FAILED;
        if (lseek(out, data, SEEK_SET) < 0)
            return QX_COPY_WRITE_FAILED;
        off_t left = copy_kernel(in, out, static_cast<size_t>(hole - data));
        int result = buffered(in, out, buf, size, left);
        if (result != QX_COPY_DONE)
            return result;
        pos = lseek(in, 0, SEEK_CUR);
        if (pos < hole) // the file shrank: what is left of it follows as usual
            return QX_COPY_DONE;
    }
    off_t end = lseek(in, 0, SEEK_END);
    if (end < 0)
        return QX_COPY_READ_FAILED;
    if (ftruncate(out, end) != 0 || lseek(out, end, SEEK_SET) < 0)
        return QX_COPY_WRITE_FAILED;
    return QX_COPY_DONE;
}

} // namespace

size_t qx_copy_bufsize(const struct stat *src)
{
    return 2 * static_cast<size_t>(qx_safe_st_blksize(src));
}

int qx_copy_data(int in, int out, const struct stat *in_st, char *buf, size_t size)
{
    if (has_holes(out, in_st)) {
        int result = sparse(in, out, buf, size);
        if (result != QX_COPY_DONE)
            return result;
    } else if (S_ISREG(in_st->st_mode) && in_st->st_size >= kernel_copy_min) {
        copy_kernel(in, out, SIZE_MAX);
    }
    return buffered(in, out, buf, size, -1);
}

struct stat *qx_copy_stat_of(const qx_dirent *rec, struct stat *st)
{
    *st = {};
    st->st_dev = static_cast<dev_t>(rec->dev);
    st->st_ino = static_cast<ino_t>(rec->ino);
    st->st_mode = rec->mode;
    st->st_nlink = static_cast<nlink_t>(rec->nlink);
    st->st_uid = static_cast<uid_t>(rec->uid);
    st->st_gid = static_cast<gid_t>(rec->gid);
    st->st_rdev = static_cast<dev_t>(rec->rdev);
    st->st_size = rec->size;
    st->st_blksize = rec->blksize;
    st->st_blocks = rec->blocks;
    st->st_atim = rec->atime;
    st->st_mtim = rec->mtime;
    st->st_ctim = rec->ctime;
    return st;
}

mode_t qx_copy_create_mode(const struct stat *src)
{
    return src->st_mode & 01777;
}

void qx_copy_setid(int fd, const struct stat *src)
{
    struct stat st;
    if (!(src->st_mode & (S_ISUID | S_ISGID)) || fstat(fd, &st) != 0)
        return;
    mode_t bits = 0;
    if ((src->st_mode & S_ISUID) && st.st_uid == src->st_uid)
        bits |= S_ISUID;
    if ((src->st_mode & S_ISGID) && st.st_gid == src->st_gid)
        bits |= S_ISGID;
    // Without the bits the copy is still whole; it just does not run with other rights.
    if (bits)
        (void)fchmod(fd, (st.st_mode & 07777) | bits);
}

namespace {

// The source's mode for a copy whose owner and group are now `made`'s.
mode_t mode_for(const struct stat *made, const struct stat *src)
{
    mode_t mode = src->st_mode & 01777;
    if ((src->st_mode & S_ISUID) && made->st_uid == src->st_uid)
        mode |= S_ISUID;
    if ((src->st_mode & S_ISGID) && made->st_gid == src->st_gid)
        mode |= S_ISGID;
    return mode;
}

} // namespace

void qx_copy_restore(int fd, const struct stat *src)
{
    // The owner first: changing it clears set-ID bits, which the mode then sets as allowed.
    (void)fchown(fd, src->st_uid, src->st_gid);
    struct stat made;
    if (fstat(fd, &made) == 0)
        (void)fchmod(fd, mode_for(&made, src));
    const struct timespec times[2] = {src->st_atim, src->st_mtim};
    (void)futimens(fd, times);
}

void qx_copy_restore_path(const char *path, const struct stat *src)
{
    (void)lchown(path, src->st_uid, src->st_gid);
    struct stat made;
    if (!S_ISLNK(src->st_mode) && lstat(path, &made) == 0)
        (void)chmod(path, mode_for(&made, src));
    const struct timespec times[2] = {src->st_atim, src->st_mtim};
    (void)utimensat(AT_FDCWD, path, times, AT_SYMLINK_NOFOLLOW);
}

bool qx_same_file(const struct stat *a, const struct stat *b)
{
    return a->st_dev == b->st_dev && a->st_ino == b->st_ino;
}

int qx_path_inside(const struct stat *dir, const char *path)
{
    // Walk up by ".." from the directory itself, so links and "." in the path do not matter.
    int fd = open(path, O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    struct stat cur;
    if (fstat(fd, &cur) != 0) {
        close(fd);
        return 0;
    }
    for (;;) {
        if (qx_same_file(&cur, dir)) {
            close(fd);
            return 1;
        }
        int up = openat(fd, "..", O_PATH | O_DIRECTORY | O_CLOEXEC);
        close(fd);
        if (up < 0)
            return 0;
        struct stat parent;
        if (fstat(up, &parent) != 0 || qx_same_file(&parent, &cur)) { // the root is its own parent
            close(up);
            return 0;
        }
        fd = up;
        cur = parent;
    }
}

char *qx_parent_path(const char *path)
{
    size_t len = strlen(path);
    while (len > 1 && path[len - 1] == '/')
        len--;
    size_t cut = len;
    while (cut > 0 && path[cut - 1] != '/')
        cut--;
    if (cut == 0)
        return strdup(".");
    while (cut > 1 && path[cut - 1] == '/')
        cut--;
    return qorvex_strndup(path, cut);
}

char *qx_copy_name(const char *path)
{
    size_t len = strlen(path);
    while (len > 0 && path[len - 1] == '/')
        len--;
    char *trimmed = qorvex_strndup(path, len);
    if (!trimmed)
        return nullptr;
    char *name = strdup(qx_basename(trimmed));
    free(trimmed);
    return name;
}
