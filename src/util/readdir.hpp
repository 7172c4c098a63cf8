// Whole-directory reads into deques of entry records, optionally sorted.
#pragma once

#include "lib/btree.hpp"
#include "lib/deque.hpp"

#include <cstdint>
#include <ctime>
#include <sys/stat.h>

// One directory entry as `lstat` describes it (a symbolic link itself, not its target).
struct qx_dirent {
    int64_t dev;
    int64_t ino;
    uint32_t mode;
    int32_t nlink;
    int64_t uid;
    int64_t gid;
    int64_t rdev;
    int64_t size;
    int32_t blksize;
    int64_t blocks;
    struct timespec atime;
    struct timespec ctime;
    struct timespec mtime;
    struct timespec btime; // zero where the file system keeps no birth time
    char name[256];
};
static_assert(sizeof(struct timespec) == 16);
static_assert(sizeof(qx_dirent) == 392);

// Sort orders of qx_readdir.
enum {
    QX_SORT_NONE = 0, // directory order
    QX_SORT_NAME = 1,
    QX_SORT_DATE = 2, // modification time, then name
    QX_SORT_SIZE = 3, // size, then name
};

// How much of each entry a listing needs.
enum {
    QX_DETAILS_ALL = 0,  // every field, from lstat
    QX_DETAILS_TYPE = 1, // name, inode and file type only (the rest zero) where the directory
                         // entry tells the type; entries of unknown type and sorts by date or
                         // size are examined as with QX_DETAILS_ALL
    QX_DETAILS_DIRS = 2, // as QX_DETAILS_TYPE, but directories are examined in full
};

// How qx_readdirat reads a directory. Zero for every field: directory order, no "." and "..",
// every entry examined, blocks from malloc.
struct qx_readdir_opts {
    int order;       // QX_SORT_*
    bool reverse;    // sorted orders descending
    bool all;        // "." and ".." too
    int details;     // QX_DETAILS_*
    bool fresh;      // the descriptor was just opened: read where it stands, no rewind
    void *alloc_ctx; // the allocator the list (and the map sorting it) take their blocks from;
    qx_alloc_fn alloc_fn; // null for malloc and free
    qx_free_fn free_fn;
};

// A new deque of qx_dirent records of `path`, without "." and ".." unless `all` is set; sorted
// orders come ascending, descending with `reverse`. Null with errno on failure (EINVAL for an
// unknown order).
deque *qx_readdir(const char *path, int order, int reverse, int all);
// The same for the open directory `dfd`, read from its start (unless `fresh`); `dfd` stays
// open. Entries are examined relative to it, so walks need not form paths.
deque *qx_readdirat(int dfd, const qx_readdir_opts &opts);

// Being replaced by the walk engine; kept until every walker is ported.
deque *qx_readdirat(int dfd, int order, int reverse, int all);
deque *qx_readdirat_ex(int dfd, int order, int reverse, int all, int details);
// The same with the allocator the list (and the map sorting it) take their blocks from.
deque *qx_readdirat_alloc(int dfd, int order, int reverse, int all, int details, void *ctx, qx_alloc_fn alloc_fn,
                          qx_free_fn free_fn);

// Opens the entry `name` of the open directory `parent` for a tree walk: never through a
// symbolic link nor anything but a directory (ENOTDIR or ELOOP), and, when `seen` is given, only the
// directory the listing saw there (same device and inode; ESTALE when another took its
// place). A descriptor, or -1 with errno.
int qx_walk_open(int parent, const char *name, const qx_dirent *seen);
// Deep walks with few descriptors. The first QX_WALK_HOLD levels of the current path stay open;
// deeper, a directory lets go of its descriptor while one of its
// sub-directories is walked and gets it back through that sub-directory's "..", checked to be
// the same directory. So a walk needs a handful of descriptors however deep the tree is.
constexpr int QX_WALK_HOLD = 3;
struct qx_walk_dir {
    int fd; // -1 while let go
    int64_t dev;
    int64_t ino;
};
// Holds the open directory `fd`. 0, or -1 with errno (`fd` is then closed).
int qx_walk_hold(qx_walk_dir *d, int fd);
// Lets go of the descriptor of a directory `depth` levels below the start (0 for the start)
// when it is one of the deeper ones.
void qx_walk_let_go(qx_walk_dir *d, int depth);
// Gets the descriptor back through the ".." of its open sub-directory `child_fd`, when it was
// let go. 0, or -1 with errno (ESTALE: what lies above `child_fd` is another directory now).
int qx_walk_regain(qx_walk_dir *d, int child_fd);

// The path of the entry a walk is at, for messages only (never handed to the system, so it may
// be longer than PATH_MAX). Starts zeroed; the caller frees `text`.
struct qx_walk_path {
    char *text;
    size_t len;
    size_t cap;
};
// Appends "/" and `name` (no '/' after an empty text or one ending in '/'). Returns the length to
// cut back to. Without memory the text stays as it was: messages then name the deepest
// directory that could be spelt out.
size_t qx_walk_path_push(qx_walk_path *p, const char *name);
void qx_walk_path_cut(qx_walk_path *p, size_t len);
// The text, "" while it is empty.
const char *qx_walk_path_text(const qx_walk_path *p);

// A new deque of the map's keys in ascending (or descending) order; the map is released in every case.
deque *qx_readdir_flatten(btree *map, int reverse);
void qx_stat_to_qx_dirent(const struct stat *st, const char *name, qx_dirent *rec);

// Ordering and equality of records for the B-tree map: 1 when true, 0 otherwise.
int qx_direntsort_name_lt(const void *a, const void *b);
int qx_direntsort_name_eq(const void *a, const void *b);
int qx_direntsort_date_lt(const void *a, const void *b);
int qx_direntsort_date_eq(const void *a, const void *b);
int qx_direntsort_size_lt(const void *a, const void *b);
int qx_direntsort_size_eq(const void *a, const void *b);
