// Reading link texts whole.
#include "util/linktext.hpp"

#include <cerrno>
#include <cstdlib>
#include <unistd.h>

char *qx_read_link(int dirfd, const char *path, size_t size_hint)
{
    size_t cap = size_hint + 2 < 64 ? 64 : size_hint + 2;
    for (;;) {
        char *buf = static_cast<char *>(malloc(cap));
        if (!buf) {
            errno = ENOMEM;
            return nullptr;
        }
        ssize_t n = readlinkat(dirfd, path, buf, cap);
        if (n < 0) {
            int e = errno;
            free(buf);
            errno = e;
            return nullptr;
        }
        // A full buffer may mean the text was cut: try again with twice the room.
        if (static_cast<size_t>(n) < cap) {
            buf[n] = '\0';
            return buf;
        }
        free(buf);
        if (cap > (static_cast<size_t>(-1) >> 2)) {
            errno = ENOMEM;
            return nullptr;
        }
        cap *= 2;
    }
}
