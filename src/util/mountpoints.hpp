// Mount points: the sorted mount list, which of them lie inside another, and whether a
// directory is one.
#pragma once

#include "lib/deque.hpp"

#include <sys/stat.h>

// Mount points as heap texts (8-byte elements), in ascending byte order; null with errno on failure.
deque *qx_mntlist();
void qx_free_mntlist(deque *list);
// strcmp of the texts whose addresses the two elements hold.
int cmp_SZ(const void *a, const void *b);

// Whether the mount point `entry` lies inside the mount point `mount`: its path continues
// after `mount`'s with a '/' (any path but "/" itself when `mount` is "/"). A sibling whose
// name only begins with the same letters (/mnt/a2 beside /mnt/a) is not inside.
bool qx_mount_contains(const char *mount, const char *entry);

// True when the directory `path` is where a file system is mounted (also a bind mount).
bool qx_is_mount_point(const char *path, const struct stat *st);
// The same for the entry `name` of the open directory `dirfd`.
bool qx_is_mount_point_at(int dirfd, const char *name, const struct stat *st);
