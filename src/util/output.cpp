// Standard output's first failed write: kept, reported once with its own error text.
#include "util/output.hpp"

#include "util/diag.hpp"

#include <cerrno>
#include <fcntl.h>
#include <stdio_ext.h>
#include <unistd.h>

namespace {

int first_error; // errno of standard output's first failed write, 0 while it works

} // namespace

void qx_out_failed(int err)
{
    if (first_error == 0)
        first_error = err ? err : EIO;
}

bool qx_out_ok(FILE *f)
{
    if (!ferror_unlocked(f))
        return true;
    if (f == stdout)
        qx_out_failed(errno);
    return false;
}

int qx_out_error()
{
    return first_error;
}

int qx_out_finish(const char *cmd, int status)
{
    if (!ferror_unlocked(stdout) && fflush(stdout) != 0)
        qx_out_failed(errno);
    else
        qx_out_ok(stdout);
    if (first_error == 0)
        return status;
    qx_warn(cmd, first_error, "write error");
    __fpurge(stdout);
    clearerr(stdout);
    first_error = 0;
    return status == 0 ? 1 : status;
}

void qx_hold_std_descriptors()
{
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) >= 0 || errno != EBADF)
            continue;
        int got = open("/dev/null", O_RDONLY);
        if (got >= 0 && got != fd) {
            dup2(got, fd);
            close(got);
        }
    }
}
