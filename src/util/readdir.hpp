// Whole-directory reads into deques of entry records, optionally sorted; the sorted mount list.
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

// A new deque of qx_dirent records of `path`, without "." and ".." unless `all` is set; sorted
// orders come ascending, descending with `reverse`. Null with errno on failure (EINVAL for an
// unknown order).
deque *qx_readdir(const char *path, int order, int reverse, int all);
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

// Mount points as heap texts (8-byte elements), in ascending byte order; null with errno on failure.
deque *qx_mntlist();
void qx_free_mntlist(deque *list);
// strcmp of the texts whose addresses the two elements hold.
int cmp_SZ(const void *a, const void *b);
