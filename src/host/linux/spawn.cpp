// Spawn service: posix_spawn (a vfork-class start) for files, a memory file for images.
#include "host/host.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

// Starts programs either from a path, with posix_spawn, or from bytes in memory, by forking and
// executing a memory file. spawn_simple hands the work to task_load_program when the config names
// a target task; spawni_simple accepts new tasks only. Both report a failed start as -1 with
// errno, and with SPAWN_WAIT they return the child's exit status instead of 0. New processes get
// their standard files from the config's names, opened as std_files lays down.
extern char **environ;

namespace {

constexpr uint8_t max_priority = 32;

bool is_new_task(uint64_t task)
{
    return task == 0 || task == UINT64_MAX;
}

// Exit status of an ended child; 128 + signal number for one killed by a signal.
int64_t wait_status(pid_t pid)
{
    int st = 0;
    while (waitpid(pid, &st, 0) < 0) {
        if (errno != EINTR)
            return -1;
    }
    // Signal 9 gives 137, and a normal exit gives 0 to 255, so -1 can only mean that waiting
    // failed.
    if (WIFSIGNALED(st))
        return 128 + WTERMSIG(st);
    return WEXITSTATUS(st);
}

struct std_file {
    int fd;
    int flags;
};

const char *std_name(const spawnconfig *cfg, int fd)
{
    return fd == 0 ? cfg->stdin_name : fd == 1 ? cfg->stdout_name : cfg->stderr_name;
}

constexpr std_file std_files[] = {
    {0, O_RDONLY},
    {1, O_WRONLY | O_CREAT | O_TRUNC},
    {2, O_WRONLY | O_CREAT | O_TRUNC},
};

int spawn_file(pid_t *pid, const char *path, const spawnconfig *cfg, char *const argv[], char *const envp[])
{
    posix_spawn_file_actions_t actions;
    // Stays null when nothing is redirected; actions is then never initialised and must not be
    // destroyed.
    posix_spawn_file_actions_t *use = nullptr;
    if (cfg->stdin_name || cfg->stdout_name || cfg->stderr_name) {
        int rc = posix_spawn_file_actions_init(&actions);
        if (rc != 0)
            return rc;
        use = &actions;
        for (const std_file &f : std_files) {
            const char *name = std_name(cfg, f.fd);
            if (name && (rc = posix_spawn_file_actions_addopen(&actions, f.fd, name, f.flags, 0666)) != 0) {
                posix_spawn_file_actions_destroy(&actions);
                return rc;
            }
        }
    }
    // The result is an error number, not -1 with errno; spawn_simple does the conversion.
    int rc = posix_spawn(pid, path, use, nullptr, argv, envp);
    if (use)
        posix_spawn_file_actions_destroy(use);
    return rc;
}

// In the child of an image start: the standard files, then the image itself.
[[noreturn]] void run_image(int image_fd, int report_fd, const spawnconfig *cfg, char *const argv[],
                            char *const envp[])
{
    for (const std_file &f : std_files) {
        const char *name = std_name(cfg, f.fd);
        if (!name)
            continue;
        int fd = open(name, f.flags, 0666);
        // If the parent runs with descriptor 0 closed, open can return 0 itself; the file is then
        // already in place, and closing it would undo the redirection.
        if (fd < 0 || (fd != f.fd && dup2(fd, f.fd) < 0))
            goto failed;
        if (fd != f.fd)
            close(fd);
    }
    fexecve(image_fd, argv, envp);
failed:
    int err = errno;
    (void)!write(report_fd, &err, sizeof err);
    // _exit skips the exit handlers and stdio buffers copied from the parent, which exit would run
    // and flush a second time.
    _exit(127);
}

// A memory file holding the image; -1 with errno set. A script keeps its descriptor across
// the exec, since its interpreter opens the script by that descriptor's name.
int image_file(const void *image, size_t length)
{
    bool script = length >= 2 && memcmp(image, "#!", 2) == 0;
    int fd = memfd_create("qorvex-image", script ? 0 : MFD_CLOEXEC);
    if (fd < 0)
        return -1;
    const char *p = static_cast<const char *>(image);
    for (size_t done = 0; done < length;) {
        ssize_t n = write(fd, p + done, length - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // A write that returns 0 sets no errno, so EIO stands in for it.
            int err = n < 0 ? errno : EIO;
            close(fd);
            errno = err;
            return -1;
        }
        done += static_cast<size_t>(n);
    }
    return fd;
}

} // namespace

char **getenvp()
{
    return environ;
}

void spawnconfig_default(spawnconfig *cfg)
{
    // Zeroing also gives target_task 0, a new task, and null names, which leave the parent's
    // standard files in place.
    memset(cfg, 0, sizeof *cfg);
    cfg->loader_port = UINT64_MAX;
    cfg->priority = 10;
    cfg->flags = SPAWN_WAITABLE;
}

int64_t spawn_simple(int64_t *pid, const char *path, const spawnconfig *cfg, char *const argv[],
                     char *const envp[])
{
    if (!pid || !path || !cfg || !argv || !envp) {
        errno = EINVAL;
        return -1;
    }
    if (cfg->priority >= max_priority) {
        errno = EINVAL;
        return -1;
    }
    if (!is_new_task(cfg->target_task)) {
        if (task_load_program(cfg, path, argv, envp, pid) < 0)
            return -1;
    } else {
        pid_t child = 0;
        int rc = spawn_file(&child, path, cfg, argv, envp);
        if (rc != 0) {
            errno = rc;
            return -1;
        }
        *pid = child;
    }
    if (!(cfg->flags & SPAWN_WAIT))
        return 0;
    return wait_status(static_cast<pid_t>(*pid));
}

int64_t spawni_simple(int64_t *task, uint64_t *image_out, const void *image, size_t length,
                      const spawnconfig *cfg, char *const argv[], char *const envp[])
{
    // Set before the checks, so that a failure at any later step leaves -1 here.
    if (task)
        *task = -1;
    if (image_out)
        *image_out = 0;
    if (!task || !image || !cfg || !argv || !envp || cfg->priority >= max_priority || !is_new_task(cfg->target_task)) {
        errno = EINVAL;
        return -1;
    }
    int image_fd = image_file(image, length);
    if (image_fd < 0)
        return -1;
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) {
        int err = errno;
        close(image_fd);
        errno = err;
        return -1;
    }
    pid_t child = fork();
    if (child == 0) {
        close(report[0]);
        run_image(image_fd, report[1], cfg, argv, envp);
    }
    // Saved at once, as the closes below may change it before a failed fork is reported.
    int err = errno;
    // The parent's write end has to go before the read, or the pipe would never reach its end and
    // a successful start would block here.
    close(report[1]);
    close(image_fd);
    if (child < 0) {
        close(report[0]);
        errno = err;
        return -1;
    }
    // The report pipe closes at the exec; an error number on it means the start failed.
    int child_err = 0;
    ssize_t n;
    while ((n = read(report[0], &child_err, sizeof child_err)) < 0 && errno == EINTR) {
    }
    close(report[0]);
    // A whole int is the child's errno, for example 2 for ENOENT; after a successful exec the read
    // gives 0 bytes. The failed child is reaped here because its pid is never handed out.
    if (n == static_cast<ssize_t>(sizeof child_err)) {
        waitpid(child, nullptr, 0);
        errno = child_err;
        return -1;
    }
    *task = child;
    if (!(cfg->flags & SPAWN_WAIT))
        return 0;
    return wait_status(child);
}
