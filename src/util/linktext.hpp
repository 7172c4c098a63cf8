// Reading the text of a symbolic link whole, whatever its length.
#pragma once

#include <cstddef>

// The text of the link `path` (relative to the open directory `dirfd`, or AT_FDCWD) as a new
// heap text, or null with errno set (ENOMEM when memory runs out). `size_hint` is the size
// lstat gave for the link; the text is read whole even where that size is wrong (links in
// /proc report 0) or the link changed since.
char *qx_read_link(int dirfd, const char *path, size_t size_hint);
