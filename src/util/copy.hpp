// Copying file contents and the guards that keep cp and mv from destroying what they copy.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>

#include "util/readdir.hpp"

// Outcome of qx_copy_data; errno tells why after a failure.
enum qx_copy_status {
    QX_COPY_DONE = 0,
    QX_COPY_READ_FAILED = 1,
    QX_COPY_WRITE_FAILED = 2,
};

// Size of the copy buffer for a source: twice its clamped preferred block size.
size_t qx_copy_bufsize(const struct stat *src);

// Copies `in` from its offset to its end onto `out` at its offset. Regular files of some size
// are handed to the kernel to copy; `buf` (of `size` bytes) carries whatever it will not copy.
// `out` must not be in append mode.
int qx_copy_data(int in, int out, const struct stat *in_st, char *buf, size_t size);

// The fields of a listed entry that copying looks at (device, inode, mode, size, block size,
// owner, times), as a stat record in `st`; returns `st`.
struct stat *qx_copy_stat_of(const qx_dirent *rec, struct stat *st);

// Mode to create a copy with: the source's permission and sticky bits. Its set-ID bits come
// back only through qx_copy_setid, once the copy's owner is known.
mode_t qx_copy_create_mode(const struct stat *src);

// Gives the new copy open as `fd` the set-ID bits of the source that stay safe: set-user-ID
// only when the copy has the source's owner, set-group-ID only when it has its group (a copy
// owned by whoever copied it must not run as them).
void qx_copy_setid(int fd, const struct stat *src);

// What of the source a copy gets besides its data.
enum : unsigned {
    QX_KEEP_MODE = 1,  // its mode (set-ID bits as qx_copy_setid allows them)
    QX_KEEP_OWNER = 2, // its owner and group, or at least its group, where the system allows it
    QX_KEEP_TIMES = 4, // its access and modification times
};

// Gives the copy open as `fd` (or, when `fd` is -1, the entry `name` of the directory `dir`:
// a link itself, never what it points to, and no mode for a link) what `keep` names of the
// source: the times, then the owner, then the mode (changing the owner clears set-ID bits).
// 0 when all went, else the first of QX_KEEP_TIMES or QX_KEEP_MODE that failed (errno tells
// why), and nothing after it is tried; an owner that cannot be given is no failure.
unsigned qx_copy_keep(int fd, int dir, const char *name, const struct stat *src, unsigned keep);

// After a copying move, gives the new file open as `fd` what the source had: its owner and
// group where the system allows it, its exact mode (set-ID bits as qx_copy_setid allows them)
// and its access and modification times. Best effort: the data is what counts.
void qx_copy_restore(int fd, const struct stat *src);

// Makes a file beside the entry `name` of `dir` (AT_FDCWD and a path) under fresh names until
// one is free: make(dir, temporary name, ctx) returns 0 once made, else -1 with errno (EEXIST
// tries another name). The name is guarded against signals (sigclean) from before it exists
// until the caller clears the guard. The name made, relative to `dir`, or null with errno.
char *qx_copy_at_temp(int dir, const char *name, int (*make)(int dir, const char *name, void *ctx), void *ctx);

// -i's question before `path` (the entry `name` of `dir`, as lstat saw it in `dst`) is written
// over or replaced, in GNU's words: "CMD: overwrite 'PATH'? ", or for a file the user may not
// write "CMD: replace 'PATH', overriding mode 0444 (r--r--r--)? " (`replacing`: it is replaced
// whole) or "CMD: unwritable 'PATH' (mode 0444, r--r--r--); try anyway? ". True for yes.
bool qx_copy_ask_overwrite(const char *cmd, int dir, const char *name, const char *path, const struct stat *dst,
                           bool replacing);

// Where the first copy of each file with several links went, so that its other links become
// links to that copy again.
struct qx_linkmap;
qx_linkmap *qx_linkmap_new();
void qx_linkmap_release(qx_linkmap *map);
// The first copy's path for the file (dev, ino), or null when none is noted.
const char *qx_linkmap_find(qx_linkmap *map, int64_t dev, int64_t ino);
// One more of the file's links was met: once all of them were (its inode may then be used
// again for another file), it is forgotten.
void qx_linkmap_met(qx_linkmap *map, int64_t dev, int64_t ino);
// Notes `path` as the first copy of the file (dev, ino) that has `nlink` links. Without memory
// nothing is noted: the other links are then copied, the data is still there.
void qx_linkmap_note(qx_linkmap *map, int64_t dev, int64_t ino, int64_t nlink, const char *path);

// Same device and inode.
bool qx_same_file(const struct stat *a, const struct stat *b);

// 1 when the directory `path` is the directory `dir` or lies anywhere below it, 0 when it does
// not or cannot be examined (then nothing can be made in it either).
int qx_path_inside(const struct stat *dir, const char *path);

// The directory in which the name `path` lives ("." for a bare name, "/" for a name in the
// root); trailing separators are not counted. A new heap text, or null without memory.
char *qx_parent_path(const char *path);

// The base name of `path` with trailing '/' left out ("d/" gives "d"), the name a copy of it
// gets inside a directory. A new heap text, or null without memory.
char *qx_copy_name(const char *path);
