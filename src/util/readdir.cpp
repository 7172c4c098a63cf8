// Directory reader and entry orders.
#include "util/readdir.hpp"

#include "util/lstatx.hpp"
#include "util/util.hpp"

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const qx_dirent *rec(const void *p)
{
    return static_cast<const qx_dirent *>(p);
}

// lstat of the entry `name` of the open directory `dfd`, with the birth time where the file
// system keeps one. Relative to the directory, so no path is walked again for every entry and
// no entry is lost because directory and name together would be too long a path.
int describe(int dfd, const char *name, qx_dirent *out)
{
    struct stat st;
    struct timespec birth;
    if (qx_lstat_birth(dfd, name, &st, &birth) != 0)
        return -1;
    qx_stat_to_qx_dirent(&st, name, out);
    out->btime = birth;
    return 0;
}

int ts_cmp(const struct timespec &a, const struct timespec &b)
{
    if (a.tv_sec != b.tv_sec)
        return a.tv_sec < b.tv_sec ? -1 : 1;
    if (a.tv_nsec != b.tv_nsec)
        return a.tv_nsec < b.tv_nsec ? -1 : 1;
    return 0;
}

// A record that holds only the name and the file type (the other fields zero), from the
// directory entry itself: no system call per entry.
void name_and_type(const struct dirent64 *de, qx_dirent *r)
{
    memset(r, 0, offsetof(qx_dirent, name));
    r->ino = static_cast<int64_t>(de->d_ino);
    switch (de->d_type) {
    case DT_FIFO: r->mode = S_IFIFO; break;
    case DT_CHR: r->mode = S_IFCHR; break;
    case DT_DIR: r->mode = S_IFDIR; break;
    case DT_BLK: r->mode = S_IFBLK; break;
    case DT_REG: r->mode = S_IFREG; break;
    case DT_LNK: r->mode = S_IFLNK; break;
    case DT_SOCK: r->mode = S_IFSOCK; break;
    default: r->mode = 0; break;
    }
    size_t n = strnlen(de->d_name, sizeof r->name - 1);
    memcpy(r->name, de->d_name, n);
    memset(r->name + n, 0, sizeof r->name - n);
}

bool is_dot_or_dotdot(const char *name)
{
    return name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0));
}

// Where entries go while the directory is read: a deque directly, or a map for the sorted orders.
struct sink {
    deque *list = nullptr;
    btree *map = nullptr;

    // 0 stored (or a duplicate name seen again), -1 out of memory.
    int add(const qx_dirent *r)
    {
        if (list)
            return deque_push_back(list, r) ? 0 : -1;
        if (btree_insert(map, r, nullptr, 0))
            return 0;
        return btree_find(map, r) ? 0 : -1;
    }
    void release()
    {
        if (list)
            deque_release(list);
        btree_release(map);
    }
};

} // namespace

void qx_stat_to_qx_dirent(const struct stat *st, const char *name, qx_dirent *r)
{
    r->dev = static_cast<int64_t>(st->st_dev);
    r->ino = static_cast<int64_t>(st->st_ino);
    r->mode = st->st_mode;
    r->nlink = static_cast<int32_t>(st->st_nlink);
    r->uid = st->st_uid;
    r->gid = st->st_gid;
    r->rdev = static_cast<int64_t>(st->st_rdev);
    r->size = st->st_size;
    r->blksize = static_cast<int32_t>(st->st_blksize);
    r->blocks = st->st_blocks;
    r->atime = st->st_atim;
    r->ctime = st->st_ctim;
    r->mtime = st->st_mtim;
    r->btime = {0, 0};
    size_t n = strnlen(name, sizeof r->name - 1);
    memcpy(r->name, name, n);
    memset(r->name + n, 0, sizeof r->name - n);
}

int qx_direntsort_name_lt(const void *a, const void *b)
{
    return strcmp(rec(a)->name, rec(b)->name) < 0;
}

int qx_direntsort_name_eq(const void *a, const void *b)
{
    return strcmp(rec(a)->name, rec(b)->name) == 0;
}

int qx_direntsort_date_lt(const void *a, const void *b)
{
    int c = ts_cmp(rec(a)->mtime, rec(b)->mtime);
    return c ? c < 0 : qx_direntsort_name_lt(a, b);
}

int qx_direntsort_date_eq(const void *a, const void *b)
{
    return ts_cmp(rec(a)->mtime, rec(b)->mtime) == 0 && qx_direntsort_name_eq(a, b);
}

int qx_direntsort_size_lt(const void *a, const void *b)
{
    if (rec(a)->size != rec(b)->size)
        return rec(a)->size < rec(b)->size;
    return qx_direntsort_name_lt(a, b);
}

int qx_direntsort_size_eq(const void *a, const void *b)
{
    return rec(a)->size == rec(b)->size && qx_direntsort_name_eq(a, b);
}

int qx_direntsort_largest_lt(const void *a, const void *b)
{
    if (rec(a)->size != rec(b)->size)
        return rec(a)->size > rec(b)->size;
    return qx_direntsort_name_lt(a, b);
}

deque *qx_readdir(const char *path, int order, int reverse, int all)
{
    int dfd = open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd < 0)
        return nullptr;
    qx_readdir_opts opts{};
    opts.order = order;
    opts.reverse = reverse != 0;
    opts.all = all != 0;
    deque *d = qx_readdirat(dfd, opts);
    int e = errno;
    close(dfd);
    errno = e;
    return d;
}

deque *qx_readdirat(int dfd, const qx_readdir_opts &opts)
{
    static constexpr btree_cmp_fn k_less[] = {qx_direntsort_name_lt, qx_direntsort_date_lt, qx_direntsort_size_lt,
                                              qx_direntsort_largest_lt};
    static constexpr btree_cmp_fn k_equal[] = {qx_direntsort_name_eq, qx_direntsort_date_eq, qx_direntsort_size_eq,
                                               qx_direntsort_size_eq};
    const int order = opts.order;
    if (order < QX_SORT_NONE || order > QX_SORT_LARGEST) {
        errno = EINVAL;
        return nullptr;
    }
    void *ctx = opts.alloc_ctx;
    qx_alloc_fn alloc_fn = opts.alloc_fn ? opts.alloc_fn : wrap_malloc;
    qx_free_fn free_fn = opts.alloc_fn ? opts.free_fn : wrap_free;
    sink out;
    if (order == QX_SORT_NONE)
        out.list = deque_new_ex(sizeof(qx_dirent), ctx, alloc_fn, free_fn);
    else
        out.map = btree_new_ex(sizeof(qx_dirent), 0, k_less[order - 1], k_equal[order - 1], ctx, alloc_fn, free_fn);
    if (!out.list && !out.map) {
        errno = ENOMEM;
        return nullptr;
    }
    // Read straight from `dfd`, from its start: no stream of its own to set up and take down
    // for every directory of a walk.
    constexpr size_t chunk = 32768;
    int e = opts.fresh || lseek(dfd, 0, SEEK_SET) == 0 ? 0 : errno;
    char *buf = e ? nullptr : qx_io_buffer(chunk);
    if (!buf) {
        out.release();
        errno = e ? e : ENOMEM;
        return nullptr;
    }
    // Sorting by date or size needs the details; a name and a type alone do not.
    const bool brief = opts.details != QX_DETAILS_ALL && order < QX_SORT_DATE;
    qx_dirent r;
    int failure = 0;
    for (ssize_t got; failure == 0 && (got = getdents64(dfd, buf, chunk)) != 0;) {
        if (got < 0) {
            failure = errno;
            break;
        }
        for (ssize_t at = 0; at < got;) {
            const struct dirent64 *de = reinterpret_cast<const struct dirent64 *>(buf + at);
            at += de->d_reclen;
            if (!opts.all && is_dot_or_dotdot(de->d_name))
                continue;
            if (brief && de->d_type != DT_UNKNOWN && (de->d_type != DT_DIR || opts.details == QX_DETAILS_TYPE)) {
                name_and_type(de, &r);
            } else if (describe(dfd, de->d_name, &r) != 0) {
                // An entry that vanished since it was read is simply gone. One that is there but
                // cannot be examined (a directory that can be read but not searched) would leave
                // the listing short without anyone knowing, and a tree copy incomplete: the
                // listing fails.
                if (errno == ENOENT)
                    continue;
                failure = errno;
                break;
            }
            if (opts.keep && !opts.keep(&r, opts.keep_ctx))
                continue;
            if (out.add(&r) != 0) {
                failure = ENOMEM;
                break;
            }
        }
    }
    free(buf);
    if (failure) {
        out.release();
        errno = failure;
        return nullptr;
    }
    if (out.list)
        return out.list;
    return qx_readdir_flatten(out.map, opts.reverse);
}

deque *qx_readdir_flatten(btree *map, int reverse)
{
    struct target {
        deque *d;
        int reverse;
    } to{deque_new_ex(map->key_size, map->alloc_ctx, map->alloc_fn, map->free_fn), reverse};
    if (!to.d) {
        btree_release(map);
        errno = ENOMEM;
        return nullptr;
    }
    auto push = [](void *ctx, const void *key, const void *) {
        auto *t = static_cast<target *>(ctx);
        return (t->reverse ? deque_push_front(t->d, key) : deque_push_back(t->d, key)) != nullptr;
    };
    if (!btree_drain(map, push, &to)) {
        deque_release(to.d);
        errno = ENOMEM;
        return nullptr;
    }
    return to.d;
}
