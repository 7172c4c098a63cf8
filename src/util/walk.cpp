// The one tree walk by directory descriptor.
#include "util/walk.hpp"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr int dir_flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY;

// One side of a level: the source directory, or its destination in a mirrored walk.
struct side {
    int fd; // -1 while let go
    int64_t dev, ino;
};

struct level {
    deque *list; // the entries not yet visited, the next first; null once none are left
    side src, dst;
    bool via_link; // entered through a link: its ".." is not the level above
    bool failed;   // something in it failed
    bool lost;     // it could not be got back: the rest of it is out of reach
    size_t path_len, dst_path_len;
    size_t marks; // with QX_WALK_SUBDIRS_LAST, where its marks begin
    int chain[2]; // the next identity in the same bucket of the walker's index (src, dst)
};

// What a leave step is told of a level: its entry as listed in the level above, and the
// directory as it was opened. Kept only for walks with a leave step.
struct detail {
    qx_dirent self;
    struct stat st;
};

// A sub-directory to enter once its directory's entries are all visited.
struct mark {
    size_t name_at; // in the walker's names
    int64_t dev, ino;
    uint32_t mode;
    int64_t target_dev, target_ino; // of a link's target, with its mode
    uint32_t target_mode;
    bool has_target;
};

// A path for messages only, never handed to the system (it may be longer than PATH_MAX).
struct text {
    char *p = nullptr;
    size_t len = 0, cap = 0;
};

// Sets `t` to its first `base` bytes, "/" and `name` (no '/' after an empty text or one
// ending in '/'). False without memory.
bool put_name(text &t, size_t base, const char *name)
{
    size_t n = strlen(name);
    bool slash = base > 0 && t.p[base - 1] != '/';
    size_t need = base + slash + n + 1;
    if (need > t.cap) {
        size_t cap = need < 256 ? 256 : need * 2;
        char *grown = static_cast<char *>(realloc(t.p, cap));
        if (!grown)
            return false;
        t.p = grown;
        t.cap = cap;
    }
    if (slash)
        t.p[base] = '/';
    memcpy(t.p + base + slash, name, n + 1);
    t.len = base + slash + n;
    return true;
}

void cut(text &t, size_t len)
{
    t.len = len;
    if (t.p)
        t.p[len] = '\0';
}

struct walker {
    level *levels = nullptr;
    detail *details = nullptr; // beside `levels`, with a leave step
    int count = 0, capacity = 0;
    int open = 0; // descriptors of levels the walk opened and holds, both sides
    int low = 1;  // the levels from 1 up to this one have all let go of their descriptors
    mark *marks = nullptr;
    size_t nmarks = 0, marks_cap = 0;
    text names; // of the marks, one after another, each ended by a zero byte
    text path, dst_path;
    // The identities of the directories on the current path, both sides, hashed: bucket heads
    // as level * 2 + side, -1 for none; the loop check costs the same at any depth.
    int *buckets = nullptr;
    int nbuckets = 0;
    const qx_walk_opts *opts = nullptr;
    const qx_walk_ops *ops = nullptr;
    void *ctx = nullptr;
    bool mirror = false;
    bool stopped = false;
    bool finished = false; // nothing is left to do anywhere above
};

bool same(const struct stat &st, const side &s)
{
    return static_cast<int64_t>(st.st_dev) == s.dev && static_cast<int64_t>(st.st_ino) == s.ino;
}

void close_side(walker &w, side &s)
{
    if (s.fd >= 0) {
        close(s.fd);
        s.fd = -1;
        w.open--;
    }
}

// Keeps the walk within its budget before `need` more descriptors are opened: the
// shallowest levels below `keep` let go of theirs (the walked directory never does).
void make_room(walker &w, int need, int keep)
{
    int i = w.low > 1 ? w.low : 1;
    for (; i < keep && w.open + need > QX_WALK_FDS; i++) {
        close_side(w, w.levels[i].src);
        close_side(w, w.levels[i].dst);
    }
    w.low = i;
}

// Level `i` holds a descriptor again.
void reopened(walker &w, int i)
{
    if (i < w.low)
        w.low = i;
}

// What a failed open or a failed check means for a directory the walk knew: another object
// took its place.
int changed(int err)
{
    return err == ELOOP || err == ENOTDIR || err == ENOENT ? ESTALE : err;
}

// Opens `name` of `parent` as the directory `s` describes, through a link when `via_link`.
int open_checked(int parent, const char *name, bool via_link, const side &s)
{
    int fd = openat(parent, name, dir_flags | (via_link ? 0 : O_NOFOLLOW));
    if (fd < 0)
        return -1;
    struct stat st;
    if (fstat(fd, &st) != 0 || !same(st, s)) {
        close(fd);
        errno = ESTALE;
        return -1;
    }
    return fd;
}

// The name of level `i` (below the top) in the level above, as a text of its own: the last
// name of its path.
const char *name_of(const walker &w, int i, char (&buf)[256])
{
    size_t from = w.levels[i - 1].path_len, to = w.levels[i].path_len;
    if (from > 0 && w.path.p[from - 1] != '/')
        from++;
    size_t n = to - from < sizeof buf - 1 ? to - from : sizeof buf - 1;
    memcpy(buf, w.path.p + from, n);
    buf[n] = '\0';
    return buf;
}

// Gets one side of level `k` back: through the ".." of its open sub-directory when that was
// entered as a plain directory, else down from the deepest level still open, by name, every
// step checked to be the directory walked.
bool regain_side(walker &w, int k, side level::*which)
{
    side &s = w.levels[k].*which;
    if (k + 1 < w.count) {
        const level &child = w.levels[k + 1];
        int cfd = (child.*which).fd;
        if (cfd >= 0 && !(which == &level::src && child.via_link)) {
            int fd = openat(cfd, "..", dir_flags | O_NOFOLLOW);
            struct stat st;
            if (fd >= 0 && fstat(fd, &st) == 0 && same(st, s)) {
                s.fd = fd;
                w.open++;
                reopened(w, k);
                return true;
            }
            if (fd >= 0)
                close(fd);
        }
    }
    int j = k - 1;
    while ((w.levels[j].*which).fd < 0)
        j--;
    int fd = (w.levels[j].*which).fd;
    for (int i = j + 1; i <= k; i++) {
        const level &down = w.levels[i];
        bool link = which == &level::src && down.via_link;
        char name[256];
        int next = open_checked(fd, name_of(w, i, name), link, down.*which);
        if (i - 1 > j)
            close(fd);
        if (next < 0)
            return false;
        fd = next;
    }
    s.fd = fd;
    w.open++;
    reopened(w, k);
    return true;
}

bool regain(walker &w, int k)
{
    level &l = w.levels[k];
    int need = (l.src.fd < 0) + (w.mirror && l.dst.fd < 0);
    make_room(w, need, k);
    if (l.src.fd < 0 && !regain_side(w, k, &level::src))
        return false;
    return !w.mirror || l.dst.fd >= 0 || regain_side(w, k, &level::dst);
}

const side &side_of(const walker &w, int ref)
{
    const level &l = w.levels[ref / 2];
    return ref % 2 ? l.dst : l.src;
}

unsigned bucket_of(const walker &w, int64_t dev, int64_t ino)
{
    uint64_t h = static_cast<uint64_t>(ino) * 0x9e3779b97f4a7c15u ^ static_cast<uint64_t>(dev);
    return static_cast<unsigned>(h >> 32) & static_cast<unsigned>(w.nbuckets - 1);
}

void index_side(walker &w, int i, int which)
{
    const side &s = side_of(w, i * 2 + which);
    unsigned b = bucket_of(w, s.dev, s.ino);
    w.levels[i].chain[which] = w.buckets[b];
    w.buckets[b] = i * 2 + which;
}

// Adds the newest level `i` to the index (growing it when it fills). False without memory.
bool index_level(walker &w, int i)
{
    if (2 * (i + 1) > w.nbuckets) {
        int n = w.nbuckets ? w.nbuckets * 4 : 64;
        int *b = static_cast<int *>(malloc(sizeof(int) * static_cast<size_t>(n)));
        if (!b)
            return false;
        free(w.buckets);
        w.buckets = b;
        w.nbuckets = n;
        for (int k = 0; k < n; k++)
            b[k] = -1;
        for (int k = 0; k < i; k++) {
            index_side(w, k, 0);
            if (w.mirror)
                index_side(w, k, 1);
        }
    }
    index_side(w, i, 0);
    if (w.mirror)
        index_side(w, i, 1);
    return true;
}

// Takes the newest level `i` out of the index: its identities head their buckets.
void unindex_level(walker &w, int i)
{
    for (int which = w.mirror ? 1 : 0; which >= 0; which--) {
        const side &s = side_of(w, i * 2 + which);
        w.buckets[bucket_of(w, s.dev, s.ino)] = w.levels[i].chain[which];
    }
}

bool on_current_path(const walker &w, const struct stat &st)
{
    const int64_t dev = static_cast<int64_t>(st.st_dev), ino = static_cast<int64_t>(st.st_ino);
    for (int ref = w.buckets[bucket_of(w, dev, ino)]; ref >= 0; ref = w.levels[ref / 2].chain[ref % 2])
        if (same(st, side_of(w, ref)))
            return true;
    return false;
}

bool grow_levels(walker &w)
{
    if (w.count < w.capacity)
        return true;
    int cap = w.capacity ? w.capacity * 2 : 16;
    auto *p = static_cast<level *>(realloc(w.levels, sizeof(level) * static_cast<size_t>(cap)));
    if (!p)
        return false;
    w.levels = p;
    if (w.ops->leave) {
        auto *d = static_cast<detail *>(realloc(w.details, sizeof(detail) * static_cast<size_t>(cap)));
        if (!d)
            return false;
        w.details = d;
    }
    w.capacity = cap;
    return true;
}

void report(walker &w, text &t, size_t len, int err)
{
    size_t was = t.len;
    char saved = t.p[len];
    t.p[len] = '\0';
    w.ops->fail(w.ctx, t.p, err);
    t.p[len] = saved;
    t.len = was;
}

// A node for the entry `ent` of the deepest level, at the paths as they stand.
qx_walk_node entry_node(walker &w, const qx_dirent *ent)
{
    const level &l = w.levels[w.count - 1];
    // Every field by name, nothing cleared first: this runs for every entry of the walk.
    qx_walk_node node;
    node.dirfd = l.src.fd;
    node.dir_dev = l.src.dev;
    node.name = ent->name;
    node.ent = ent;
    node.target = nullptr;
    node.target_err = 0;
    node.path = w.path.p;
    node.depth = w.count;
    node.last = false;
    node.dst_dirfd = w.mirror ? l.dst.fd : -1;
    node.dst_dir_dev = l.dst.dev;
    node.dst_path = w.mirror ? w.dst_path.p : nullptr;
    node.fd = node.dst_fd = -1;
    node.dir = nullptr;
    node.failed = node.lost = false;
    return node;
}

// Lists the level just pushed; a listing that fails leaves it empty (and failed), so that it
// is left at once.
void list_level(walker &w, int fd, bool fresh)
{
    qx_readdir_opts read = w.opts->read;
    read.fresh = fresh;
    deque *list = qx_readdirat(fd, read);
    level &l = w.levels[w.count - 1];
    if (!list) {
        l.failed = true;
        report(w, w.path, l.path_len, errno);
        return;
    }
    if (list->count == 0) {
        deque_release(list);
        list = nullptr;
    }
    l.list = list;
}

// Enters the directory the entry `ent` of the deepest level names (the directory a link there
// points to when `target` says so).
void descend(walker &w, const qx_dirent *ent, const struct stat *target)
{
    const int parent = w.count - 1;
    const bool via_link = S_ISLNK(ent->mode) && target && S_ISDIR(target->st_mode);
    side seen{-1, 0, 0};
    if (via_link)
        seen = {-1, static_cast<int64_t>(target->st_dev), static_cast<int64_t>(target->st_ino)};
    else if (S_ISDIR(ent->mode) && ent->dev != 0)
        seen = {-1, ent->dev, ent->ino};
    make_room(w, w.mirror ? 2 : 1, parent);
    level &p = w.levels[parent];
    qx_walk_node node = entry_node(w, ent);
    node.target = target;
    struct stat st;
    int err = 0;
    int fd = openat(p.src.fd, ent->name, dir_flags | (via_link ? 0 : O_NOFOLLOW));
    if (fd < 0)
        err = errno == ELOOP || errno == ENOTDIR ? ESTALE : errno;
    else if (fstat(fd, &st) != 0)
        err = errno;
    else if (seen.dev != 0 && !same(st, seen))
        err = ESTALE; // another directory took the listed one's place
    else if (on_current_path(w, st))
        err = ELOOP; // a link or mount leading back up, or into the destination
    if (err) {
        if (fd >= 0)
            close(fd);
        bool counts;
        if (w.ops->enter)
            counts = w.ops->enter(w.ctx, &node, err) != 0;
        else if ((counts = err != ELOOP))
            w.ops->fail(w.ctx, w.path.p, err);
        if (counts)
            p.failed = true;
        return;
    }
    w.open++;
    node.fd = fd;
    node.dir = &st;
    int dst = -1;
    if (w.ops->enter) {
        int r = w.ops->enter(w.ctx, &node, 0);
        if (r < 0) {
            close(fd);
            w.open--;
            w.levels[parent].failed = true;
            return;
        }
        dst = w.mirror ? r : -1;
    }
    struct stat dst_st {};
    if (dst >= 0) {
        w.open++;
        if (fstat(dst, &dst_st) != 0) {
            close(dst);
            w.open--;
            dst = -1;
        }
    }
    if (!grow_levels(w)) {
        close(fd);
        w.open--;
        if (dst >= 0) {
            close(dst);
            w.open--;
        }
        w.levels[parent].failed = true;
        report(w, w.path, w.path.len, ENOMEM);
        return;
    }
    level &l = w.levels[w.count++];
    reopened(w, w.count - 1);
    l.list = nullptr;
    if (w.details)
        w.details[w.count - 1] = {*ent, st};
    l.src = {fd, static_cast<int64_t>(st.st_dev), static_cast<int64_t>(st.st_ino)};
    l.dst = {dst, static_cast<int64_t>(dst_st.st_dev), static_cast<int64_t>(dst_st.st_ino)};
    l.via_link = via_link;
    l.failed = l.lost = false;
    l.path_len = w.path.len;
    l.dst_path_len = w.dst_path.len;
    l.marks = w.nmarks;
    if (!index_level(w, w.count - 1)) {
        close_side(w, l.src);
        close_side(w, l.dst);
        w.count--;
        w.levels[parent].failed = true;
        report(w, w.path, w.path.len, ENOMEM);
        return;
    }
    if (w.mirror && dst < 0) {
        l.failed = true; // nowhere to put its entries
        return;
    }
    list_level(w, fd, true);
}

// Whether level `i` still has entries to visit or sub-directories to enter.
bool has_work(const walker &w, int i)
{
    const level &l = w.levels[i];
    size_t marks_end = i + 1 < w.count ? w.levels[i + 1].marks : w.nmarks;
    return !l.lost && (l.list || marks_end > l.marks);
}

// Gets level `a` back from its open descendant `from` in one step, through as many ".." as
// lie between, when none of those was entered through a link; else as regain_side does.
bool regain_from(walker &w, int a, int from)
{
    level &l = w.levels[a];
    bool links = false;
    for (int i = a + 1; i <= from; i++)
        links = links || w.levels[i].via_link;
    const int start = w.levels[from].src.fd;
    if (!links && start >= 0) {
        constexpr int max_step = 1000; // "../" that many times stays well inside a path
        char ups[3 * max_step];
        int fd = start;
        for (int left = from - a; left > 0 && fd >= 0;) {
            int n = left < max_step ? left : max_step;
            for (int i = 0; i < n; i++)
                memcpy(ups + 3 * i, i + 1 < n ? "../" : "..", 3);
            int next = openat(fd, ups, dir_flags | O_NOFOLLOW);
            if (fd != start)
                close(fd);
            fd = next;
            left -= n;
        }
        struct stat st;
        if (fd >= 0 && fstat(fd, &st) == 0 && same(st, l.src)) {
            l.src.fd = fd;
            w.open++;
            reopened(w, a);
            return true;
        }
        if (fd >= 0)
            close(fd);
    }
    return regain_side(w, a, &level::src);
}

// Leaves the deepest level of a walk without leave steps: every level above it that has
// nothing left to do is left with it, none of them got back, and the walk goes on at the
// nearest one with work left (got back when it had let go), or ends when there is none.
void ascend_to_work(walker &w)
{
    const int k = w.count - 1;
    int a = k - 1;
    while (a >= 0 && !has_work(w, a))
        a--;
    bool failed = false;
    for (int i = k; i > a && i > 0; i--) {
        level &l = w.levels[i];
        failed = failed || l.failed;
        if (l.list)
            deque_release(l.list);
        l.list = nullptr;
    }
    if (a < 0) {
        w.levels[0].failed = w.levels[0].failed || failed;
        w.finished = true;
        return;
    }
    level &top = w.levels[a];
    top.failed = top.failed || failed;
    if (top.src.fd < 0) {
        make_room(w, 1, a);
        if (!regain_from(w, a, k)) {
            int err = errno;
            top.lost = top.failed = true;
            report(w, w.path, top.path_len, changed(err));
        }
    }
    for (int i = k; i > a; i--) {
        unindex_level(w, i);
        close_side(w, w.levels[i].src);
    }
    w.count = a + 1;
}

// Leaves the deepest level: the one above is got back when it had let go, the leave step
// runs, and the level's descriptors are closed.
void ascend(walker &w)
{
    const int k = w.count - 1;
    level &c = w.levels[k];
    if (c.list)
        deque_release(c.list);
    c.list = nullptr;
    if (w.nmarks > c.marks) // marks it could not get to: their names go too
        w.names.len = w.marks[c.marks].name_at;
    w.nmarks = c.marks;
    if (k > 0 && !w.stopped && !w.ops->leave && !w.mirror) {
        ascend_to_work(w);
        return;
    }
    if (k > 0 && !w.stopped) {
        level &p = w.levels[k - 1];
        bool reached = !p.lost;
        if (reached && (p.src.fd < 0 || (w.mirror && p.dst.fd < 0)))
            reached = regain(w, k - 1);
        int err = errno;
        cut(w.path, c.path_len);
        if (w.mirror)
            cut(w.dst_path, c.dst_path_len);
        bool ok = true;
        // Closed before the leave step: a directory removed while still open would cost the
        // file system more (kept as an orphan until closed).
        const bool lost = c.src.fd < 0;
        close_side(w, c.src);
        if (w.ops->leave) {
            qx_walk_node node{};
            node.dirfd = reached ? p.src.fd : -1;
            node.dir_dev = p.src.dev;
            node.name = w.details[k].self.name;
            node.ent = &w.details[k].self;
            node.path = w.path.p;
            node.depth = k;
            node.dst_dirfd = w.mirror && reached ? p.dst.fd : -1;
            node.dst_dir_dev = p.dst.dev;
            node.dst_path = w.mirror ? w.dst_path.p : nullptr;
            node.fd = -1;
            node.lost = lost;
            node.dir = &w.details[k].st;
            node.dst_fd = c.dst.fd;
            node.failed = c.failed;
            ok = w.ops->leave(w.ctx, &node);
        }
        if (!ok || c.failed)
            p.failed = true;
        if (!reached && !p.lost) {
            p.lost = p.failed = true;
            report(w, w.path, p.path_len, changed(err));
        }
    }
    unindex_level(w, k);
    if (k > 0) {
        close_side(w, c.src);
        close_side(w, c.dst);
    }
    w.count--;
}

bool push_mark(walker &w, const qx_dirent *ent, const struct stat *target)
{
    if (w.nmarks == w.marks_cap) {
        size_t cap = w.marks_cap ? w.marks_cap * 2 : 64;
        auto *p = static_cast<mark *>(realloc(w.marks, sizeof(mark) * cap));
        if (!p)
            return false;
        w.marks = p;
        w.marks_cap = cap;
    }
    size_t at = w.names.len, n = strlen(ent->name) + 1;
    if (at + n > w.names.cap) {
        size_t cap = (at + n) * 2;
        char *grown = static_cast<char *>(realloc(w.names.p, cap));
        if (!grown)
            return false;
        w.names.p = grown;
        w.names.cap = cap;
    }
    memcpy(w.names.p + at, ent->name, n);
    w.names.len = at + n;
    mark &m = w.marks[w.nmarks++];
    m.name_at = at;
    m.dev = ent->dev;
    m.ino = ent->ino;
    m.mode = ent->mode;
    m.has_target = target != nullptr;
    if (target) {
        m.target_dev = static_cast<int64_t>(target->st_dev);
        m.target_ino = static_cast<int64_t>(target->st_ino);
        m.target_mode = target->st_mode;
    }
    return true;
}

// Enters the sub-directory the newest mark of the deepest level names.
void enter_mark(walker &w)
{
    const level &l = w.levels[w.count - 1];
    const mark m = w.marks[--w.nmarks];
    qx_dirent ent{};
    ent.dev = m.dev;
    ent.ino = m.ino;
    ent.mode = m.mode;
    snprintf(ent.name, sizeof ent.name, "%s", w.names.p + m.name_at);
    w.names.len = m.name_at;
    if (!put_name(w.path, l.path_len, ent.name) || (w.mirror && !put_name(w.dst_path, l.dst_path_len, ent.name))) {
        report(w, w.path, l.path_len, ENOMEM);
        w.stopped = true;
        return;
    }
    struct stat target {};
    target.st_dev = static_cast<dev_t>(m.target_dev);
    target.st_ino = static_cast<ino_t>(m.target_ino);
    target.st_mode = m.target_mode;
    descend(w, &ent, m.has_target ? &target : nullptr);
}

// One step of the walk at its deepest level: the next entry visited (and let go of, so a
// listing shrinks as it is walked), or the next marked sub-directory entered, or the level
// left.
void step(walker &w)
{
    const int k = w.count - 1;
    level &l = w.levels[k];
    const bool subdirs_last = w.opts->flags & QX_WALK_SUBDIRS_LAST;
    if (l.lost || !l.list) {
        if (subdirs_last && !l.lost && w.nmarks > l.marks)
            enter_mark(w);
        else
            ascend(w);
        return;
    }
    const qx_dirent *ent = static_cast<const qx_dirent *>(deque_front(l.list));
    if (!put_name(w.path, l.path_len, ent->name) ||
        (w.mirror && !put_name(w.dst_path, l.dst_path_len, ent->name))) {
        report(w, w.path, l.path_len, ENOMEM);
        w.stopped = true;
        return;
    }
    qx_walk_node node = entry_node(w, ent);
    node.last = l.list->count == 1;
    struct stat target;
    if (S_ISLNK(ent->mode) && (w.opts->flags & QX_WALK_STAT_LINKS)) {
        if (fstatat(l.src.fd, ent->name, &target, 0) == 0)
            node.target = &target;
        else
            node.target_err = errno;
    }
    switch (w.ops->visit(w.ctx, &node)) {
    case QX_WALK_NEXT: break;
    case QX_WALK_FAILED: l.failed = true; break;
    case QX_WALK_STOP: w.stopped = true; break;
    case QX_WALK_DESCEND:
        if (!subdirs_last)
            descend(w, ent, node.target);
        else if (!push_mark(w, ent, node.target)) {
            report(w, w.path, w.path.len, ENOMEM);
            w.stopped = true;
        }
        break;
    }
    // Done with: the level may have moved (a level pushed), its listing has not.
    level &here = w.levels[k];
    deque_pop_front(here.list);
    if (here.list->count == 0) {
        deque_release(here.list);
        here.list = nullptr;
    }
}

} // namespace

int qx_walk_tree(int dirfd, int dst_fd, const qx_walk_opts *opts, const qx_walk_ops *ops, void *ctx)
{
    walker w;
    w.opts = opts;
    w.ops = ops;
    w.ctx = ctx;
    w.mirror = (opts->flags & QX_WALK_MIRROR) != 0;
    struct stat st, dst_st {};
    int status = -1;
    if (!put_name(w.path, 0, opts->path) || (w.mirror && !put_name(w.dst_path, 0, opts->dst_path))) {
        ops->fail(ctx, opts->path, ENOMEM);
    } else if (fstat(dirfd, &st) != 0 || (w.mirror && fstat(dst_fd, &dst_st) != 0)) {
        ops->fail(ctx, opts->path, errno);
    } else if (!grow_levels(w)) {
        ops->fail(ctx, opts->path, ENOMEM);
    } else {
        level &top = w.levels[w.count++];
        top = {};
        if (w.details) {
            qx_stat_to_qx_dirent(&st, "", &w.details[0].self);
            w.details[0].st = st;
        }
        top.src = {dirfd, static_cast<int64_t>(st.st_dev), static_cast<int64_t>(st.st_ino)};
        top.dst = {w.mirror ? dst_fd : -1, static_cast<int64_t>(dst_st.st_dev), static_cast<int64_t>(dst_st.st_ino)};
        top.path_len = w.path.len;
        top.dst_path_len = w.dst_path.len;
        if (!index_level(w, 0)) {
            ops->fail(ctx, opts->path, ENOMEM);
            w.stopped = true;
        } else {
            list_level(w, dirfd, opts->read.fresh);
        }
        while (w.count > 0 && !w.stopped && !w.finished)
            step(w);
        status = w.stopped || w.levels[0].failed ? -1 : 0;
        for (; w.count > 0; w.count--) {
            level &l = w.levels[w.count - 1];
            if (l.list)
                deque_release(l.list);
            if (w.count > 1) {
                close_side(w, l.src);
                close_side(w, l.dst);
            }
        }
    }
    free(w.levels);
    free(w.details);
    free(w.buckets);
    free(w.marks);
    free(w.names.p);
    free(w.path.p);
    free(w.dst_path.p);
    return status;
}

int qx_walk_open(int parent, const char *name, const qx_dirent *seen)
{
    int fd = openat(parent, name, dir_flags | O_NOFOLLOW);
    if (fd < 0 || !seen)
        return fd;
    struct stat st;
    if (fstat(fd, &st) != 0) {
        int e = errno;
        close(fd);
        errno = e;
        return -1;
    }
    if (static_cast<int64_t>(st.st_dev) != seen->dev || static_cast<int64_t>(st.st_ino) != seen->ino) {
        close(fd);
        errno = ESTALE; // another directory took the listed one's place
        return -1;
    }
    return fd;
}

int qx_walk_open_path(const char *path, bool follow, const struct stat *seen)
{
    int fd = open(path, dir_flags | (follow ? 0 : O_NOFOLLOW));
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
