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
    QX_SORT_LARGEST = 4, // size from the largest, then name (reversed: from the smallest, names descending)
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
    // Entries `keep` says no to are left out, so the order and the last entry are those of
    // the rest; null keeps every entry.
    bool (*keep)(const qx_dirent *entry, void *ctx) = nullptr;
    void *keep_ctx = nullptr;
};

// A new deque of qx_dirent records of `path`, without "." and ".." unless `all` is set; sorted
// orders come ascending, descending with `reverse`. Null with errno on failure (EINVAL for an
// unknown order).
deque *qx_readdir(const char *path, int order, int reverse, int all);
// The same for the open directory `dfd`, read from its start (unless `fresh`); `dfd` stays
// open. Entries are examined relative to it, so walks need not form paths.
deque *qx_readdirat(int dfd, const qx_readdir_opts &opts);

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
int qx_direntsort_largest_lt(const void *a, const void *b);
