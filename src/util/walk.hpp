// Depth-first walks of directory trees by descriptor: every entry is visited relative to its
// open directory, so a name swapped for a link during the walk cannot lead elsewhere, and
// only a few descriptors are open however deep the tree is.
#pragma once

#include "util/readdir.hpp"

#include <sys/stat.h>

// One entry met by the walk.
struct qx_walk_node {
    int dirfd;                 // the open directory holding the entry
    const char *name;          // its name there
    const qx_dirent *ent;      // the entry as listed (lstat: a link itself)
    const struct stat *target; // for a link with QX_WALK_STAT_LINKS: what it points to; else null
    int target_err;            // errno when that target could not be examined, else 0
    const char *path;          // the walk's path joined with the names down to the entry, for reports
    int depth;                 // 1 for the entries of the walked directory
};

enum qx_walk_step {
    QX_WALK_NEXT,    // go on with the next entry
    QX_WALK_DESCEND, // enter this directory (or the directory a link points to) first
    QX_WALK_STOP,    // end the walk
};

struct qx_walk_ops {
    // Called for every entry, a directory before its own entries.
    qx_walk_step (*visit)(void *ctx, const qx_walk_node *node);
    // A directory that could not be opened or listed, or that the walk could not get back to
    // (errno-style code); the walk goes on with what it can still reach.
    void (*fail)(void *ctx, const char *path, int err);
};

enum : unsigned {
    QX_WALK_STAT_LINKS = 1, // examine the target of every link entry (node.target)
    QX_WALK_TYPES_ONLY = 2, // entries other than directories carry only name, type and inode
                            // number (one look at each file saved); directories are examined
                            // in full, so they are still opened only as listed
};

// Opens `path` for a walk as a directory, following a final link only with `follow`, and only
// when it is the object `seen` describes (same device and inode; ESTALE otherwise). A
// descriptor, or -1 with errno.
int qx_walk_open_path(const char *path, bool follow, const struct stat *seen);

// Walks everything below the open directory `dirfd` (which the walk closes), naming entries
// `path`/NAME... in reports. A directory already on the current path (a link or mount leading
// back up) is not entered again. 0 when every directory was read, -1 after a failure reported
// through ops->fail or a QX_WALK_STOP.
int qx_walk_tree(int dirfd, const char *path, unsigned flags, const qx_walk_ops *ops, void *ctx);

// chmod of the entry `name` of `dirfd` itself, never of what a link there points to (a link
// gives EOPNOTSUPP). 0 or -1 with errno.
int qx_chmod_entry(int dirfd, const char *name, mode_t mode);
