// execve along a PATH value.
#include "util/pathexec.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

// Turns each element of the list into one full path and hands it to execve, which comes back only
// on failure, so the errno it leaves decides whether the search goes on or ends. A name that is
// empty or holds a slash never reaches the list.
void qx_exec_search(const char *file, char *const argv[], char *const envp[], const char *path_value)
{
    if (strchr(file, '/') || !*file) {
        if (!*file)
            errno = ENOENT;
        else
            execve(file, argv, envp);
        return;
    }
    size_t file_len = strlen(file);
    bool denied = false;
    int last = ENOENT;
    for (const char *p = path_value;;) {
        const char *colon = strchr(p, ':');
        size_t len = colon ? static_cast<size_t>(colon - p) : strlen(p);
        // Built at its own length, so an element of any size is tried whole.
        char *candidate = static_cast<char *>(malloc(len + file_len + 3));
        if (!candidate) {
            errno = ENOMEM;
            return;
        }
        char *q = candidate;
        if (len == 0) {
            *q++ = '.';
        } else {
            memcpy(q, p, len);
            q += len;
        }
        *q++ = '/';
        memcpy(q, file, file_len + 1);
        execve(candidate, argv, envp);
        // Taken before free, which could change errno.
        int err = errno;
        free(candidate);
        switch (err) {
        case EACCES: denied = true; break;
        case ENOENT: case ENOTDIR: case ELOOP: case ENAMETOOLONG: case ESTALE: case ENODEV: case ETIMEDOUT:
            break;
        default:
            errno = err; // found, but it cannot be run: say why
            return;
        }
        last = err;
        if (!colon)
            break;
        p = colon + 1;
    }
    // A refusal outranks later misses: EACCES from the first element and ENOENT from the second
    // give EACCES.
    errno = denied ? EACCES : last;
}
