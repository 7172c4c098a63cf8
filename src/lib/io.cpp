// Buffers for read() and the state of standard output.
#include "lib/io.hpp"
#include "lib/startpath.hpp"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <poll.h>

namespace {
int stdout_first_error; // errno of the first failed write to standard output
}

char *qx_io_buffer(size_t size)
{
    size_t rounded = (size + 63) & ~static_cast<size_t>(63);
    return static_cast<char *>(aligned_alloc(64, rounded ? rounded : 64));
}

QX_START_PATH bool qx_stdout_failed()
{
    if (!ferror(stdout))
        return false;
    if (!stdout_first_error)
        stdout_first_error = errno ? errno : EIO;
    return true;
}

QX_START_PATH int qx_stdout_errno()
{
    return stdout_first_error;
}

int qx_wait_ready(int fd, short events)
{
    pollfd p{fd, events, 0};
    for (;;) {
        int n = poll(&p, 1, -1);
        if (n >= 0)
            return 0; // ready, or hung up or failed: the next call says which
        if (errno != EINTR)
            return -1;
    }
}
