// The one tree walk: depth-first by directory descriptor, every entry met relative to its open
// directory, so a name swapped for a link during the walk cannot lead elsewhere, and only a
// few descriptors are open however deep the tree is. rm -r, cp -r, mv across file systems,
// chmod/chown/chgrp -R, ls -R and tree all walk with it.
#pragma once

#include "util/readdir.hpp"

#include <sys/stat.h>

// The most descriptors of directories a walk opens itself and holds at once, both sides of a
// mirrored walk together (the walked directory and its destination are the caller's). Deeper
// directories let go of theirs and get them back through the ".." of the sub-directory they
// were left for, or down from the nearest one still open, each checked to be the same
// directory.
constexpr int QX_WALK_FDS = 4;

// What a directory changed during the walk is reported as, by every walker.
constexpr const char *QX_WALK_CHANGED = "changed during the walk, not entered";

// One entry met by the walk, or (in the enter and leave steps) one directory.
struct qx_walk_node {
    int dirfd;                 // the open directory holding the entry; -1 in a leave step when
                               // it could not be got back
    int64_t dir_dev;           // its device
    const char *name;          // the entry's name there
    const qx_dirent *ent;      // the entry as listed (lstat: a link itself)
    const struct stat *target; // with QX_WALK_STAT_LINKS, for a link: what it points to; else null
    int target_err;            // errno when that target could not be examined, else 0
    const char *path;          // the walk's path joined with the names down to the entry, for messages
    int depth;                 // 1 for the entries of the walked directory
    bool last;                 // the last entry of its directory's listing
    // A mirrored walk: the destination directory beside `dirfd` and the entry's path there.
    int dst_dirfd;
    int64_t dst_dir_dev;
    const char *dst_path;
    // The enter and leave steps: the directory itself as the walk checked it (fstat), open in
    // the enter step (in the leave step it is closed already, so removing it costs no more
    // than removing any directory), and in a mirrored walk the destination made for it.
    int fd;
    const struct stat *dir;
    int dst_fd;
    bool failed; // leave: something below it failed
    bool lost;   // leave: the walk could not get back into it, so the rest of it was left
};

enum qx_walk_step {
    QX_WALK_NEXT,    // go on with the next entry
    QX_WALK_DESCEND, // enter this directory (or the directory a link points to)
    QX_WALK_FAILED,  // go on, but this entry failed: the directories above it did not succeed
    QX_WALK_STOP,    // end the walk; no further step is called
};

struct qx_walk_ops {
    // Every entry, in listing order; a directory before anything below it.
    qx_walk_step (*visit)(void *ctx, const qx_walk_node *node);
    // Optional. A directory the visit asked to enter, opened and checked (err 0), or not
    // entered (err: ESTALE when it changed since it was listed, ELOOP when it is already on
    // the current path, on either side, else the errno of opening it). For err 0 the result is
    // -1 to leave it out (a failure), else 0, or in a mirrored walk the descriptor of the
    // destination directory made for it, which the walk holds from then on. For any other err,
    // non-zero when that counts as a failure. Without this step a directory is entered when
    // it can be, a loop is passed over and other errors go to `fail`.
    int (*enter)(void *ctx, const qx_walk_node *node, int err);
    // Optional. A directory after its entries (also when they could not be listed), before
    // its descriptors are let go. False counts as a failure.
    bool (*leave)(void *ctx, const qx_walk_node *node);
    // A directory that could not be listed, or that the walk could not get back to (ESTALE):
    // the walk goes on with what it can still reach. ENOMEM ends the walk.
    void (*fail)(void *ctx, const char *path, int err);
};

enum : unsigned {
    QX_WALK_STAT_LINKS = 1,   // examine the target of every link entry (node.target)
    QX_WALK_MIRROR = 2,       // a destination directory goes along (made by the enter step)
    QX_WALK_SUBDIRS_LAST = 4, // a directory's sub-directories are entered after all its entries
                              // were visited, the last listed first
};

struct qx_walk_opts {
    qx_readdir_opts read; // how each directory is listed
    unsigned flags;
    const char *path;     // of the walked directory, for messages
    const char *dst_path; // of its destination in a mirrored walk
};

// Walks everything below the open directory `dirfd` (and, mirrored, `dst_fd` beside it). Both
// stay the caller's: never closed, never let go. 0 when every step succeeded, -1 after a
// failure (reported by the walk through ops->fail or by the steps themselves) or a stop.
int qx_walk_tree(int dirfd, int dst_fd, const qx_walk_opts *opts, const qx_walk_ops *ops, void *ctx);

// Opens the entry `name` of the open directory `parent` for a walk: never through a symbolic
// link nor anything but a directory (ENOTDIR or ELOOP), and, when `seen` is given, only the
// directory it describes (same device and inode; ESTALE when another took its place). A
// descriptor, or -1 with errno.
int qx_walk_open(int parent, const char *name, const qx_dirent *seen);
// Opens `path` as a directory for a walk, following a final link only with `follow`, and only
// when it is the object `seen` describes (ESTALE otherwise). A descriptor, or -1 with errno.
int qx_walk_open_path(const char *path, bool follow, const struct stat *seen);
