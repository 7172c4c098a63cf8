// Copying file contents and the guards that keep cp and mv from destroying what they copy.
#pragma once

#include <sys/stat.h>

#include <cstddef>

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

// After a copying move, gives the new file open as `fd` what the source had: its owner and
// group where the system allows it, its exact mode (set-ID bits as qx_copy_setid allows them)
// and its access and modification times. Best effort: the data is what counts.
void qx_copy_restore(int fd, const struct stat *src);
// The same for a directory or a symbolic link made by a copying move, by name (a link itself,
// never what it points to, and no mode for a link).
void qx_copy_restore_path(const char *path, const struct stat *src);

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
