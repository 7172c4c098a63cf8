// lstat with the birth time, through statx where the kernel has it.
#include "util/lstatx.hpp"

#include <cerrno>
#include <fcntl.h>
#include <sys/sysmacros.h>

int qx_lstat_birth(int dirfd, const char *name, struct stat *st, struct timespec *birth)
{
    *birth = {0, 0};
    struct statx sx;
    // Like lstat, this describes a link itself and does not trigger an automount.
    if (statx(dirfd, name, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, STATX_BASIC_STATS | STATX_BTIME, &sx) != 0) {
        // Only a kernel without statx leads to the fallback, which leaves the birth time at {0,
        // 0}; other errors go to the caller with errno intact.
        if (errno != ENOSYS)
            return -1;
        return fstatat(dirfd, name, st, AT_SYMLINK_NOFOLLOW);
    }
    *st = {};
    st->st_dev = makedev(sx.stx_dev_major, sx.stx_dev_minor);
    st->st_ino = sx.stx_ino;
    st->st_mode = sx.stx_mode;
    st->st_nlink = sx.stx_nlink;
    st->st_uid = sx.stx_uid;
    st->st_gid = sx.stx_gid;
    st->st_rdev = makedev(sx.stx_rdev_major, sx.stx_rdev_minor);
    st->st_size = static_cast<off_t>(sx.stx_size);
    st->st_blksize = static_cast<blksize_t>(sx.stx_blksize);
    st->st_blocks = static_cast<blkcnt_t>(sx.stx_blocks);
    st->st_atim = {sx.stx_atime.tv_sec, sx.stx_atime.tv_nsec};
    st->st_mtim = {sx.stx_mtime.tv_sec, sx.stx_mtime.tv_nsec};
    st->st_ctim = {sx.stx_ctime.tv_sec, sx.stx_ctime.tv_nsec};
    // A successful call may still lack the birth time; the mask tells whether the field was filled
    // in.
    if (sx.stx_mask & STATX_BTIME)
        *birth = {sx.stx_btime.tv_sec, sx.stx_btime.tv_nsec};
    return 0;
}
