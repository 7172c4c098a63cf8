// lstat with the birth time, for the commands that show it.
#pragma once

#include <ctime>
#include <sys/stat.h>

// lstat of `name` relative to the open directory `dirfd` (or AT_FDCWD), and the time of
// creation where the file system keeps one ({0, 0} otherwise). 0, or -1 with errno.
int qx_lstat_birth(int dirfd, const char *name, struct stat *st, struct timespec *birth);
