// Tree walks by descriptor.
#include "util/walk.hpp"

#include <cerrno>
#include <cstdlib>
#include <dirent.h>
#include <cstring>
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#ifndef SYS_fchmodat2
#define SYS_fchmodat2 452
#endif

namespace {

// Directories held open below the walked one; deeper trees reopen their ancestors on the way
// back, so the walk works under a small descriptor limit.
constexpr int max_open_levels = 8;

struct level {
    deque *list;
    size_t next;    // next entry of `list` to visit
    int fd;         // -1 while closed to save descriptors
    bool via_link;  // entered through a link: ".." of it is not the level above
    size_t path_len;
    qx_dirent self; // its entry in the level above; dev and ino are the directory's own
};

// The entries of `dfd` as qx_readdirat gives them, or with QX_WALK_TYPES_ONLY only their
// names and types where the directory says them; null with errno when the listing failed.
deque *list_dir(int dfd, unsigned flags)
{
    if (!(flags & QX_WALK_TYPES_ONLY))
        return qx_readdirat(dfd, QX_SORT_NONE, 0, 0);
    deque *list = deque_new(sizeof(qx_dirent));
    int own = list ? fcntl(dfd, F_DUPFD_CLOEXEC, 3) : -1;
    DIR *dir = own < 0 ? nullptr : fdopendir(own);
    if (!dir) {
        int e = list ? errno : ENOMEM;
        if (own >= 0)
            close(own);
        if (list)
            deque_release(list);
        errno = e;
        return nullptr;
    }
    int failure = 0;
    qx_dirent r;
    for (;;) {
        errno = 0;
        struct dirent *de = readdir(dir);
        if (!de) {
            failure = errno;
            break;
        }
        const char *n = de->d_name;
        if (n[0] == '.' && (n[1] == 0 || (n[1] == '.' && n[2] == 0)))
            continue;
        if (de->d_type == DT_DIR || de->d_type == DT_UNKNOWN) {
            struct stat st;
            if (fstatat(dfd, n, &st, AT_SYMLINK_NOFOLLOW) != 0) {
                if (errno == ENOENT)
                    continue; // gone since it was read
                failure = errno;
                break;
            }
            qx_stat_to_qx_dirent(&st, n, &r);
        } else {
            struct stat st {};
            st.st_mode = DTTOIF(de->d_type);
            st.st_ino = de->d_ino;
            qx_stat_to_qx_dirent(&st, n, &r);
        }
        if (!deque_push_back(list, &r)) {
            failure = ENOMEM;
            break;
        }
    }
    closedir(dir);
    if (failure) {
        deque_release(list);
        errno = failure;
        return nullptr;
    }
    return list;
}

struct walker {
    level *levels = nullptr;
    int count = 0, capacity = 0;
    int open_levels = 0; // below level 0, which stays open
    char *path = nullptr;
    size_t path_len = 0, path_cap = 0;
    unsigned flags = 0;
    const qx_walk_ops *ops = nullptr;
    void *ctx = nullptr;
    int status = 0;
};

bool same_object(const struct stat &st, const qx_dirent &d)
{
    return static_cast<int64_t>(st.st_dev) == d.dev && static_cast<int64_t>(st.st_ino) == d.ino;
}

// Opens `name` of `parent` as the directory `self` describes, through a link when `via_link`.
int open_level(int parent, const qx_dirent &self, bool via_link)
{
    if (!via_link)
        return qx_walk_open(parent, self.name, &self);
    int fd = openat(parent, self.name, O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return -1;
    struct stat st;
    if (fstat(fd, &st) != 0 || !same_object(st, self)) {
        close(fd);
        errno = ESTALE;
        return -1;
    }
    return fd;
}

void report(walker &w, size_t len, int err)
{
    char saved = w.path[len];
    w.path[len] = 0;
    w.ops->fail(w.ctx, w.path, err);
    w.path[len] = saved;
    w.status = -1;
}

bool append_name(walker &w, size_t dir_len, const char *name)
{
    size_t n = strlen(name);
    bool slash = dir_len > 0 && w.path[dir_len - 1] != '/';
    size_t need = dir_len + slash + n + 1;
    if (need > w.path_cap) {
        size_t cap = need * 2;
        char *p = static_cast<char *>(realloc(w.path, cap));
        if (!p)
            return false;
        w.path = p;
        w.path_cap = cap;
    }
    if (slash)
        w.path[dir_len] = '/';
    memcpy(w.path + dir_len + slash, name, n + 1);
    w.path_len = dir_len + slash + n;
    return true;
}

void close_level(walker &w, level &l)
{
    if (l.fd >= 0) {
        close(l.fd);
        l.fd = -1;
        if (&l != w.levels)
            w.open_levels--;
    }
}

// Keeps the number of open levels bounded: the shallowest open one below level 0 is closed.
void limit_open(walker &w)
{
    for (int i = 1; w.open_levels > max_open_levels && i < w.count - 1; i++)
        close_level(w, w.levels[i]);
}

// Opens level `k` again: from its open child through "..", or else down from the deepest open
// ancestor, by name, checking each directory is still the one walked.
bool reopen(walker &w, int k, int child_fd, bool child_via_link)
{
    level &l = w.levels[k];
    if (child_fd >= 0 && !child_via_link) {
        int fd = openat(child_fd, "..", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        struct stat st;
        if (fd >= 0 && fstat(fd, &st) == 0 && same_object(st, l.self)) {
            l.fd = fd;
            w.open_levels++;
            return true;
        }
        if (fd >= 0)
            close(fd);
    }
    int j = k - 1;
    while (w.levels[j].fd < 0)
        j--;
    for (int i = j + 1; i <= k; i++) {
        level &down = w.levels[i];
        down.fd = open_level(w.levels[i - 1].fd, down.self, down.via_link);
        if (down.fd < 0)
            return false;
        w.open_levels++;
    }
    limit_open(w);
    return true;
}

bool on_current_path(const walker &w, const qx_dirent &d)
{
    for (int i = 0; i < w.count; i++)
        if (w.levels[i].self.dev == d.dev && w.levels[i].self.ino == d.ino)
            return true;
    return false;
}

bool push_level(walker &w, int fd, deque *list, const qx_dirent &self, bool via_link)
{
    if (w.count == w.capacity) {
        int cap = w.capacity ? w.capacity * 2 : 16;
        auto *p = static_cast<level *>(realloc(w.levels, sizeof(level) * static_cast<size_t>(cap)));
        if (!p)
            return false;
        w.levels = p;
        w.capacity = cap;
    }
    w.levels[w.count++] = {list, 0, fd, via_link, w.path_len, self};
    if (w.count > 1) {
        w.open_levels++;
        limit_open(w);
    }
    return true;
}

// Enters the directory the current node names (a link's target when `target` is given).
void descend(walker &w, level &parent, const qx_dirent *ent, const struct stat *target)
{
    qx_dirent self = *ent;
    if (target) {
        self.dev = static_cast<int64_t>(target->st_dev);
        self.ino = static_cast<int64_t>(target->st_ino);
    }
    if (on_current_path(w, self))
        return; // a loop back up the tree
    int fd = open_level(parent.fd, self, target != nullptr);
    if (fd < 0) {
        report(w, w.path_len, errno);
        return;
    }
    deque *list = list_dir(fd, w.flags);
    if (!list) {
        report(w, w.path_len, errno);
        close(fd);
        return;
    }
    if (!push_level(w, fd, list, self, target != nullptr)) {
        report(w, w.path_len, ENOMEM);
        deque_release(list);
        close(fd);
    }
}

// Leaves the deepest level; its parent is opened again when it had been closed and the walk
// goes on.
void ascend(walker &w, bool stopped)
{
    level &child = w.levels[w.count - 1];
    deque_release(child.list);
    if (w.count > 1 && !stopped) {
        level &parent = w.levels[w.count - 2];
        if (parent.fd < 0 && !reopen(w, w.count - 2, child.fd, child.via_link)) {
            report(w, parent.path_len, errno == 0 ? ESTALE : errno);
            parent.next = parent.list->count; // the rest of it cannot be reached
        }
    }
    close_level(w, child);
    w.count--;
}

} // namespace

int qx_walk_open_path(const char *path, bool follow, const struct stat *seen)
{
    int fd = open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY | (follow ? 0 : O_NOFOLLOW));
    if (fd < 0)
        return -1;
    struct stat st;
    int err = fstat(fd, &st) != 0 ? errno : 0;
    if (!err && seen && (st.st_dev != seen->st_dev || st.st_ino != seen->st_ino))
        err = ESTALE; // not the object that was examined
    if (err) {
        close(fd);
        errno = err;
        return -1;
    }
    return fd;
}

int qx_walk_tree(int dirfd, const char *path, unsigned flags, const qx_walk_ops *ops, void *ctx)
{
    walker w;
    w.flags = flags;
    w.ops = ops;
    w.ctx = ctx;
    struct stat st;
    qx_dirent top{};
    deque *list = nullptr;
    if (!append_name(w, 0, path)) {
        ops->fail(ctx, path, ENOMEM);
        close(dirfd);
        return -1;
    }
    if (fstat(dirfd, &st) != 0 || !(list = list_dir(dirfd, flags))) {
        report(w, w.path_len, errno);
        close(dirfd);
        free(w.path);
        return -1;
    }
    qx_stat_to_qx_dirent(&st, "", &top);
    if (!push_level(w, dirfd, list, top, false)) {
        report(w, w.path_len, ENOMEM);
        deque_release(list);
        close(dirfd);
        free(w.path);
        return -1;
    }
    bool stopped = false;
    while (w.count > 0) {
        level &l = w.levels[w.count - 1];
        if (stopped || l.next == l.list->count) {
            ascend(w, stopped);
            continue;
        }
        const qx_dirent *ent = deque_at_as<qx_dirent>(l.list, l.next++);
        if (!append_name(w, l.path_len, ent->name)) {
            report(w, l.path_len, ENOMEM);
            stopped = true;
            continue;
        }
        struct stat target;
        qx_walk_node node{l.fd, ent->name, ent, nullptr, 0, w.path, w.count};
        if (S_ISLNK(ent->mode) && (flags & QX_WALK_STAT_LINKS)) {
            if (fstatat(l.fd, ent->name, &target, 0) == 0)
                node.target = &target;
            else
                node.target_err = errno;
        }
        qx_walk_step step = ops->visit(ctx, &node);
        if (step == QX_WALK_STOP) {
            w.status = -1;
            stopped = true;
        } else if (step == QX_WALK_DESCEND) {
            if (S_ISDIR(ent->mode))
                descend(w, l, ent, nullptr);
            else if (node.target && S_ISDIR(node.target->st_mode))
                descend(w, l, ent, node.target);
        }
    }
    free(w.levels);
    free(w.path);
    return w.status;
}

int qx_chmod_entry(int dirfd, const char *name, mode_t mode)
{
    // The kernel's own no-follow chmod where it has one; the C library's way round otherwise.
    static bool no_fchmodat2 = false;
    if (!no_fchmodat2) {
        long r = syscall(SYS_fchmodat2, dirfd, name, mode, AT_SYMLINK_NOFOLLOW);
        if (r == 0)
            return 0;
        if (errno != ENOSYS)
            return -1;
        no_fchmodat2 = true;
    }
    return fchmodat(dirfd, name, mode, AT_SYMLINK_NOFOLLOW);
}
