// execve along a PATH value.
#include "util/pathexec.hpp"

#include "lib/pathsearch.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace {

// Where a command is looked for when there is no PATH.
constexpr const char *default_path = "/usr/bin:/bin";

} // namespace

// A successful execve never comes back, so each pass after one is a failure whose errno decides
// between trying the next element and stopping.
void qx_exec_search(const char *file, char *const argv[], char *const envp[], const char *path_value)
{
    if (strchr(file, '/') || !*file) {
        if (!*file)
            errno = ENOENT;
        else
            execve(file, argv, envp);
        return;
    }
    if (!path_value)
        path_value = default_path;
    bool denied = false;
    // Reported as it stands when the walk yields no element.
    int last = ENOENT;
    qx_path_walk walk{path_value};
    const char *elem;
    size_t len;
    while (qx_path_next(&qx_path_exec, &walk, &elem, &len)) {
        char *candidate = qx_path_candidate(&qx_path_exec, nullptr, elem, len, file);
        if (!candidate) {
            errno = ENOMEM;
            return;
        }
        execve(candidate, argv, envp);
        // Saved before free, which may change errno.
        int err = errno;
        free(candidate);
        switch (err) {
        // Remembered apart from `last`: with "/a:/b", a forbidden /a/x and a missing /b/x, the
        // caller gets EACCES and not the later ENOENT.
        case EACCES: denied = true; break;
        case ENOENT: case ENOTDIR: case ELOOP: case ENAMETOOLONG: case ESTALE: case ENODEV: case ETIMEDOUT:
            break;
        default:
            errno = err; // found, but it cannot be run: say why
            return;
        }
        last = err;
    }
    errno = denied ? EACCES : last;
}
