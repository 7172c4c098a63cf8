// Tasks: a task is a forked child in a process group of its own that waits on a socket for
// the program a spawn loads into it (path, arguments, environment, standard-file names),
// then execve's it. The socket also carries back the error of a failed execve.
#include "host/host.hpp"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/auxv.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

struct SysSvc {
    int unused;
};

namespace {

constexpr uint8_t max_priority = 32;
constexpr size_t max_tasks = 8;

struct task_slot {
    bool used;
    bool started; // the child exists
    bool loaded;  // its program has been handed over
    pid_t pid;
    int fd; // our end of the hand-over socket, -1 once closed
};

// Plain data: zero at start, nothing runs before main.
task_slot tasks[max_tasks];
SysSvc system_service;

task_slot *slot_of(int64_t handle)
{
    if (handle < 1 || handle > static_cast<int64_t>(max_tasks) || !tasks[handle - 1].used)
        return nullptr;
    return &tasks[handle - 1];
}

void close_fd(task_slot *t)
{
    if (t->fd >= 0)
        close(t->fd);
    t->fd = -1;
}

// Reaps the child if it has ended; kills and reaps it if it still runs. A child that a
// spawn has already waited for is no longer ours, and its pid is left alone.
void end_child(task_slot *t)
{
    if (!t->started || t->pid <= 0)
        return;
    pid_t r;
    while ((r = waitpid(t->pid, nullptr, WNOHANG)) < 0 && errno == EINTR) {
    }
    if (r == 0) {
        kill(t->pid, SIGKILL);
        while (waitpid(t->pid, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
    t->pid = 0;
}

bool full_send(int fd, const char *p, size_t n)
{
    while (n > 0) {
        ssize_t w = send(fd, p, n, MSG_NOSIGNAL);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            return false;
        p += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

// --- In the child ---

// Everything the parent sends, up to its end of the hand-over; null when nothing came.
char *receive_program(int fd, size_t *len)
{
    size_t cap = 4096, n = 0;
    char *buf = static_cast<char *>(malloc(cap));
    while (buf) {
        if (n == cap) {
            char *grown = static_cast<char *>(realloc(buf, cap * 2));
            if (!grown)
                break;
            buf = grown;
            cap *= 2;
        }
        ssize_t got = read(fd, buf + n, cap - n);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            break;
        if (got == 0 && n > 0) {
            *len = n;
            return buf;
        }
        if (got == 0)
            break;
        n += static_cast<size_t>(got);
    }
    free(buf);
    return nullptr;
}

// The next NUL-terminated text of the message, or null when it runs past the end.
const char *next_text(const char **p, const char *end)
{
    const char *text = *p;
    const char *nul = static_cast<const char *>(memchr(text, '\0', end - text));
    if (!nul)
        return nullptr;
    *p = nul + 1;
    return text;
}

// Message: argc and envc (u32 each), a mask of the standard-file names present, then the
// path, the names, the arguments and the variables, each ending in NUL.
[[noreturn]] void run_loaded_program(int fd)
{
    size_t len = 0;
    char *msg = receive_program(fd, &len);
    if (!msg || len < 9)
        _exit(127);
    uint32_t argc, envc;
    memcpy(&argc, msg, 4);
    memcpy(&envc, msg + 4, 4);
    uint8_t mask = static_cast<uint8_t>(msg[8]);
    const char *p = msg + 9, *end = msg + len;
    if (argc > len || envc > len)
        _exit(127);
    char **argv = static_cast<char **>(calloc(argc + 1, sizeof(char *)));
    char **envp = static_cast<char **>(calloc(envc + 1, sizeof(char *)));
    const char *path = next_text(&p, end);
    if (!argv || !envp || !path)
        _exit(127);
    int err = 0;
    for (int std_fd = 0; std_fd < 3 && !err; ++std_fd) {
        if (!(mask & (1u << std_fd)))
            continue;
        const char *name = next_text(&p, end);
        if (!name)
            _exit(127);
        int fd_new = open(name, std_fd == 0 ? O_RDONLY : O_WRONLY | O_CREAT | O_TRUNC, 0666);
        if (fd_new < 0 || (fd_new != std_fd && dup2(fd_new, std_fd) < 0))
            err = errno;
        else if (fd_new != std_fd)
            close(fd_new);
    }
    for (uint32_t i = 0; i < argc; ++i)
        if (!(argv[i] = const_cast<char *>(next_text(&p, end))))
            _exit(127);
    for (uint32_t i = 0; i < envc; ++i)
        if (!(envp[i] = const_cast<char *>(next_text(&p, end))))
            _exit(127);
    // A message cut short or padded is not the program that was sent.
    if (p != end)
        _exit(127);
    if (!err) {
        execve(path, argv, envp);
        err = errno;
    }
    (void)!write(fd, &err, sizeof err);
    _exit(127);
}

size_t count_texts(char *const texts[])
{
    size_t n = 0;
    while (texts[n])
        ++n;
    return n;
}

char *append_text(char *to, const char *text)
{
    size_t n = strlen(text) + 1;
    memcpy(to, text, n);
    return to + n;
}

} // namespace

bool IsCurrentTaskSuper()
{
    return geteuid() == 0;
}

bool IsSetIdStart()
{
    return getauxval(AT_SECURE) != 0;
}

int64_t _SL_CreateTask(uint64_t, uint8_t priority, uint32_t)
{
    // A set-id process holds rights its caller does not have; its tasks would hand them on.
    if (IsSetIdStart() || getuid() != geteuid() || getgid() != getegid()) {
        errno = EPERM;
        return -1;
    }
    if (priority >= max_priority) {
        errno = EINVAL;
        return -1;
    }
    for (size_t i = 0; i < max_tasks; ++i) {
        if (!tasks[i].used) {
            tasks[i] = {true, false, false, 0, -1};
            return static_cast<int64_t>(i + 1);
        }
    }
    errno = EAGAIN;
    return -1;
}

int64_t _SL_ControlObject(int64_t object, uint32_t command, uint64_t, uint64_t, uint64_t, uint64_t)
{
    task_slot *t = slot_of(object);
    if (!t || command != TASK_CONTROL_START || t->started) {
        errno = EINVAL;
        return -1;
    }
    int sv[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0)
        return -1;
    pid_t pid = fork();
    if (pid < 0) {
        int err = errno;
        close(sv[0]);
        close(sv[1]);
        errno = err;
        return -1;
    }
    if (pid == 0) {
        close(sv[0]);
        setpgid(0, 0);
        run_loaded_program(sv[1]);
    }
    close(sv[1]);
    // Both sides set the group, so it exists whichever runs first.
    setpgid(pid, pid);
    t->started = true;
    t->pid = pid;
    t->fd = sv[0];
    return 0;
}

int64_t AdminCreateTask(Device *, uint64_t, uint8_t, uint32_t)
{
    errno = ENOSYS;
    return -1;
}

SysSvc *GetSystemService()
{
    return &system_service;
}

int SysvcGetPid(SysSvc *svc, int64_t task, int64_t *pid)
{
    if (!svc || !pid)
        return EINVAL;
    task_slot *t = slot_of(task);
    if (!t || !t->started || t->pid <= 0)
        return ESRCH;
    *pid = t->pid;
    return 0;
}

int DeleteTask(int64_t task)
{
    task_slot *t = slot_of(task);
    if (!t) {
        errno = EINVAL;
        return -1;
    }
    close_fd(t);
    end_child(t);
    *t = {};
    return 0;
}

int task_load_program(const spawnconfig *cfg, const char *path, char *const argv[], char *const envp[],
                      int64_t *pid)
{
    task_slot *t = cfg ? slot_of(static_cast<int64_t>(cfg->target_task)) : nullptr;
    if (!t || !t->started || t->loaded || t->fd < 0 || !path || !argv || !envp || !pid) {
        errno = EINVAL;
        return -1;
    }
    const char *names[3] = {cfg->stdin_name, cfg->stdout_name, cfg->stderr_name};
    uint32_t argc = static_cast<uint32_t>(count_texts(argv));
    uint32_t envc = static_cast<uint32_t>(count_texts(envp));
    size_t len = 9 + strlen(path) + 1;
    uint8_t mask = 0;
    for (int i = 0; i < 3; ++i) {
        if (names[i]) {
            mask |= static_cast<uint8_t>(1u << i);
            len += strlen(names[i]) + 1;
        }
    }
    for (uint32_t i = 0; i < argc; ++i)
        len += strlen(argv[i]) + 1;
    for (uint32_t i = 0; i < envc; ++i)
        len += strlen(envp[i]) + 1;
    char *msg = static_cast<char *>(malloc(len));
    if (!msg)
        return -1;
    memcpy(msg, &argc, 4);
    memcpy(msg + 4, &envc, 4);
    msg[8] = static_cast<char>(mask);
    char *p = append_text(msg + 9, path);
    for (const char *name : names)
        if (name)
            p = append_text(p, name);
    for (uint32_t i = 0; i < argc; ++i)
        p = append_text(p, argv[i]);
    for (uint32_t i = 0; i < envc; ++i)
        p = append_text(p, envp[i]);
    bool sent = full_send(t->fd, msg, len) && shutdown(t->fd, SHUT_WR) == 0;
    int err = errno;
    free(msg);
    t->loaded = true;
    // The child's end closes at its exec; an error number means the program did not start.
    int child_err = 0;
    ssize_t n = 0;
    if (sent) {
        while ((n = read(t->fd, &child_err, sizeof child_err)) < 0 && errno == EINTR) {
        }
    }
    close_fd(t);
    if (!sent || n == static_cast<ssize_t>(sizeof child_err)) {
        end_child(t);
        errno = sent ? child_err : err;
        return -1;
    }
    *pid = t->pid;
    return 0;
}

namespace host {

int executable_path(char *buf, size_t len)
{
    ssize_t n = readlink("/proc/self/exe", buf, len);
    if (n < 0)
        return -1;
    if (static_cast<size_t>(n) >= len) {
        errno = ERANGE;
        return -1;
    }
    buf[n] = '\0';
    return 0;
}

} // namespace host
