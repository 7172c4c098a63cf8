// Copying file contents and the guards that keep cp and mv from destroying what they copy.
#include "util/copy.hpp"

#include <fcntl.h>
#include <sys/sendfile.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "lib/btree.hpp"
#include "util/diag.hpp"
#include "util/paths.hpp"
#include "util/sigclean.hpp"
#include "util/util.hpp"

namespace {

// Below this size one read and one write do the job; the kernel copy would only add calls.
constexpr off_t kernel_copy_min = 64 * 1024;
// The most asked of the kernel in one call (sendfile's own limit is a little above 2 GiB).
constexpr size_t kernel_chunk = 1u << 30;
// Attempts at a free temporary name before giving up.
constexpr int temp_attempts = 100;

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

namespace {

// The system calls of qx_copy_keep, on a descriptor or (fd -1) on the entry `name` of `dir`.
struct copy_target {
    int fd, dir;
    const char *name;
    int chown(uid_t uid, gid_t gid) const
    {
        return fd >= 0 ? fchown(fd, uid, gid) : fchownat(dir, name, uid, gid, AT_SYMLINK_NOFOLLOW);
    }
    int stat(struct stat *st) const { return fd >= 0 ? fstat(fd, st) : fstatat(dir, name, st, AT_SYMLINK_NOFOLLOW); }
    int chmod(mode_t mode) const { return fd >= 0 ? fchmod(fd, mode) : fchmodat(dir, name, mode, 0); }
    int times(const struct timespec *t) const
    {
        return fd >= 0 ? futimens(fd, t) : utimensat(dir, name, t, AT_SYMLINK_NOFOLLOW);
    }
};

} // namespace

unsigned qx_copy_keep(int fd, int dir, const char *name, const struct stat *src, unsigned keep)
{
    const copy_target to = {fd, dir, name ? name : ""};
    if (keep & QX_KEEP_TIMES) {
        const struct timespec times[2] = {src->st_atim, src->st_mtim};
        if (to.times(times) != 0)
            return QX_KEEP_TIMES;
    }
    // Whoever may not give a file away may still give it a group they are in.
    if ((keep & QX_KEEP_OWNER) && to.chown(src->st_uid, src->st_gid) != 0)
        (void)to.chown(static_cast<uid_t>(-1), src->st_gid);
    if ((keep & QX_KEEP_MODE) && !S_ISLNK(src->st_mode)) {
        struct stat made;
        if (to.stat(&made) != 0)
            return QX_KEEP_MODE;
        const mode_t mode = mode_for(&made, src);
        if ((made.st_mode & 07777) != mode && to.chmod(mode) != 0)
            return QX_KEEP_MODE;
    }
    return 0;
}

void qx_copy_restore(int fd, const struct stat *src)
{
    (void)qx_copy_keep(fd, -1, nullptr, src, QX_KEEP_MODE | QX_KEEP_OWNER | QX_KEEP_TIMES);
}

char *qx_copy_at_temp(int dir, const char *name, int (*make)(int dir, const char *name, void *ctx), void *ctx)
{
    for (int i = 0; i < temp_attempts; i++) {
        char *temp = qx_sibling_tempname(name);
        if (!temp) {
            errno = ENOMEM;
            return nullptr;
        }
        qx_temp_guard_set(dir, temp); // before it exists: a signal never leaves it behind
        if (make(dir, temp, ctx) == 0)
            return temp;
        int err = errno;
        qx_temp_guard_clear();
        free(temp);
        if (err != EEXIST) {
            errno = err;
            return nullptr;
        }
    }
    errno = EEXIST;
    return nullptr;
}

namespace {

// "rwxr-xr-x" for the permission and special bits of `mode`, as ls shows them.
void mode_letters(mode_t mode, char (&out)[10])
{
    static constexpr char rwx[] = "rwxrwxrwx";
    for (int i = 0; i < 9; i++)
        out[i] = (mode & (0400u >> i)) ? rwx[i] : '-';
    if (mode & S_ISUID)
        out[2] = out[2] == 'x' ? 's' : 'S';
    if (mode & S_ISGID)
        out[5] = out[5] == 'x' ? 's' : 'S';
    if (mode & S_ISVTX)
        out[8] = out[8] == 'x' ? 't' : 'T';
    out[9] = '\0';
}

} // namespace

bool qx_copy_ask_overwrite(const char *cmd, int dir, const char *name, const char *path, const struct stat *dst,
                           bool replacing)
{
    if (S_ISLNK(dst->st_mode) || faccessat(dir, name, W_OK, AT_EACCESS) == 0)
        return qx_ask(cmd, "overwrite '%s'? ", path);
    char letters[10];
    mode_letters(dst->st_mode, letters);
    const unsigned mode = dst->st_mode & 07777;
    if (replacing)
        return qx_ask(cmd, "replace '%s', overriding mode %04o (%s)? ", path, mode, letters);
    return qx_ask(cmd, "unwritable '%s' (mode %04o, %s); try anyway? ", path, mode, letters);
}

namespace {

struct linkkey {
    int64_t dev;
    int64_t ino;
};
struct linked {
    char *first; // null once every link the file had is accounted for
    int64_t left; // links not yet met
};

int linkkey_less(const void *a, const void *b)
{
    const auto *x = static_cast<const linkkey *>(a), *y = static_cast<const linkkey *>(b);
    return x->dev != y->dev ? x->dev < y->dev : x->ino < y->ino;
}

int linkkey_equal(const void *a, const void *b)
{
    const auto *x = static_cast<const linkkey *>(a), *y = static_cast<const linkkey *>(b);
    return x->dev == y->dev && x->ino == y->ino;
}

} // namespace

struct qx_linkmap {
    btree *files; // linkkey -> linked, made when the first file is noted
};

qx_linkmap *qx_linkmap_new()
{
    return static_cast<qx_linkmap *>(calloc(1, sizeof(qx_linkmap)));
}

void qx_linkmap_release(qx_linkmap *map)
{
    if (!map)
        return;
    if (map->files) {
        for (btree_it it = btree_begin(map->files); it.valid; btree_next(&it))
            free(static_cast<linked *>(it.value)->first);
        btree_release(map->files);
    }
    free(map);
}

const char *qx_linkmap_find(qx_linkmap *map, int64_t dev, int64_t ino)
{
    const linkkey key = {dev, ino};
    linked *seen = map && map->files ? btree_find_as<linked>(map->files, &key) : nullptr;
    return seen ? seen->first : nullptr;
}

void qx_linkmap_met(qx_linkmap *map, int64_t dev, int64_t ino)
{
    const linkkey key = {dev, ino};
    linked *seen = map && map->files ? btree_find_as<linked>(map->files, &key) : nullptr;
    if (seen && --seen->left <= 0) {
        free(seen->first);
        seen->first = nullptr;
    }
}

void qx_linkmap_note(qx_linkmap *map, int64_t dev, int64_t ino, int64_t nlink, const char *path)
{
    if (!map || nlink < 2)
        return;
    if (!map->files)
        map->files = btree_new(sizeof(linkkey), sizeof(linked), linkkey_less, linkkey_equal);
    const linkkey key = {dev, ino};
    linked value = {strdup(path), nlink - 1};
    if (!map->files || !value.first || !btree_insert(map->files, &key, &value, 0))
        free(value.first);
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
