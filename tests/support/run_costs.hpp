// What one run of qorvex costs beyond its output: its peak memory, and the system calls it
// makes on one path.
#pragma once

#include "qx_test.hpp"

#include <signal.h>
#include <spawn.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace qxt {

// The argument vector of `qorvex ARGS`, over copies of the texts.
struct QxArgv {
    std::vector<std::string> all;
    std::vector<char *> argv;
    explicit QxArgv(const std::vector<std::string> &args) : all{"qorvex"}
    {
        all.insert(all.end(), args.begin(), args.end());
        for (std::string &a : all)
            argv.push_back(a.data());
        argv.push_back(nullptr);
    }
};

// Peak resident memory in KiB of `qorvex ARGS` run with standard output on `out` (-1 when it
// could not be run); its exit status in *status. Started by fork, not posix_spawn: a child
// that shares the test's memory until exec inherits the test's own peak as its start.
inline long peak_kib(const std::vector<std::string> &args, const std::string &out, int *status)
{
    QxArgv a(args);
    pid_t pid = fork();
    if (pid < 0)
        return -1;
    if (pid == 0) {
        int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0 || dup2(fd, 1) < 0)
            _exit(127);
        execv(qorvex_path(), a.argv.data());
        _exit(127);
    }
    int st = 0;
    struct rusage ru {};
    if (wait4(pid, &st, 0, &ru) != pid)
        return -1;
    *status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    return ru.ru_maxrss;
}

struct CallCount {
    int calls = -1; // -1: the run could not be traced
    int status = -1;
};

// Which argument of call `nr` is a path: 0 or 1, or -1 for a call that takes none (its unused
// argument registers hold whatever was left there, so only the path's place is looked at).
inline int path_argument(unsigned long long nr)
{
    struct Takes {
        long nr;
        int arg;
    };
    static const Takes calls[] = {
#ifdef SYS_open
        {SYS_open, 0}, {SYS_creat, 0}, {SYS_stat, 0}, {SYS_lstat, 0}, {SYS_access, 0},
        {SYS_utime, 0}, {SYS_utimes, 0}, {SYS_futimesat, 1}, {SYS_chmod, 0}, {SYS_chown, 0},
        {SYS_lchown, 0}, {SYS_unlink, 0}, {SYS_mkdir, 0}, {SYS_readlink, 0},
#endif
        {SYS_openat, 1}, {SYS_newfstatat, 1}, {SYS_statx, 1}, {SYS_utimensat, 1}, {SYS_faccessat, 1},
        {SYS_fchmodat, 1}, {SYS_fchownat, 1}, {SYS_unlinkat, 1}, {SYS_mkdirat, 1}, {SYS_readlinkat, 1},
        {SYS_truncate, 0}, {SYS_openat2, 1},
    };
    for (const Takes &t : calls)
        if (static_cast<unsigned long long>(t.nr) == nr)
            return t.arg;
    return -1;
}

// Whether the text `want` (with its zero) lies at `addr` in the traced process.
inline bool names_text(pid_t pid, unsigned long long addr, const std::string &want)
{
    std::string got(want.size() + 1, '\x01');
    struct iovec local = {got.data(), got.size()};
    struct iovec remote = {reinterpret_cast<void *>(addr), got.size()};
    if (addr == 0 || process_vm_readv(pid, &local, 1, &remote, 1, 0) != static_cast<ssize_t>(got.size()))
        return false;
    return got.compare(0, want.size(), want) == 0 && got.back() == '\0';
}

// `qorvex ARGS` in `cwd` with its output discarded (on /dev/null), traced: the calls for which
// `want(pid, call number, arguments)` holds.
template <class Want>
CallCount count_calls(const std::vector<std::string> &args, const std::string &cwd, Want want)
{
    QxArgv a(args);
    CallCount result;
    pid_t pid = fork();
    if (pid < 0)
        return result;
    if (pid == 0) {
        int null = open("/dev/null", O_RDWR);
        if (null < 0 || chdir(cwd.c_str()) != 0)
            _exit(126);
        dup2(null, 1);
        dup2(null, 2);
        // The leak checker refuses to run under a tracer, and fails the run.
        std::string asan = getenv("ASAN_OPTIONS") ? getenv("ASAN_OPTIONS") : "";
        setenv("ASAN_OPTIONS", (asan + (asan.empty() ? "" : ":") + "detect_leaks=0").c_str(), 1);
        ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
        raise(SIGSTOP);
        execv(qorvex_path(), a.argv.data());
        _exit(127);
    }
    int st = 0;
    if (waitpid(pid, &st, 0) != pid || !WIFSTOPPED(st))
        return result;
    ptrace(PTRACE_SETOPTIONS, pid, nullptr,
           reinterpret_cast<void *>(PTRACE_O_TRACESYSGOOD | PTRACE_O_TRACEEXEC | PTRACE_O_EXITKILL));
    int calls = 0, pass = 0;
    bool exec_seen = false;
    for (;;) {
        if (ptrace(PTRACE_SYSCALL, pid, nullptr, reinterpret_cast<void *>(static_cast<long>(pass))) != 0)
            return result;
        pass = 0;
        if (waitpid(pid, &st, 0) != pid)
            return result;
        if (WIFEXITED(st) || WIFSIGNALED(st)) {
            result.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
            break;
        }
        if (st >> 8 == (SIGTRAP | (PTRACE_EVENT_EXEC << 8))) {
            exec_seen = true;
            continue;
        }
        if (WSTOPSIG(st) != (SIGTRAP | 0x80)) {
            pass = WSTOPSIG(st); // a signal of the run's own: delivered
            continue;
        }
        struct __ptrace_syscall_info info {};
        if (ptrace(PTRACE_GET_SYSCALL_INFO, pid, reinterpret_cast<void *>(sizeof info), &info) <= 0)
            return result;
        if (!exec_seen || info.op != PTRACE_SYSCALL_INFO_ENTRY)
            continue;
        if (want(pid, info.entry.nr, info.entry.args))
            ++calls;
    }
    result.calls = calls;
    return result;
}

// The calls that take a path (open, stat, utimensat and their kin) and are given `path`.
inline CallCount count_calls_naming(const std::vector<std::string> &args, const std::string &cwd,
                                    const std::string &path)
{
    return count_calls(args, cwd, [&](pid_t pid, uint64_t nr, const uint64_t *arg) {
        int at = path_argument(nr);
        return at >= 0 && names_text(pid, arg[at], path);
    });
}

} // namespace qxt
