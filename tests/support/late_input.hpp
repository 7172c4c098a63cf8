// Running qorvex on a non-blocking pipe that stays empty (or, as its output, full) for a while:
// a command that retries EAGAIN at once burns the whole wait as CPU time, one that waits for
// the pipe burns almost none.
#pragma once

#include "qx_test.hpp"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace qxt {

struct LateResult {
    Result r;
    double cpu_s = -1; // user + system time of the command
};

enum class Late { input, output };

// `qorvex ARGS...` with standard input a non-blocking pipe that gets `data` (then its end)
// only after `delay_ms`; or, with Late::output, `data` at once and standard output a
// non-blocking pipe that is read only after `delay_ms`.
inline LateResult run_late(const std::vector<std::string> &args, const std::string &data, int delay_ms = 400,
                           const std::string &cwd = "", Late late = Late::input)
{
    LateResult res;
    int in[2], out[2], err[2];
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "pipe";
        return res;
    }
    int nb = late == Late::input ? in[0] : out[1];
    fcntl(nb, F_SETFL, fcntl(nb, F_GETFL) | O_NONBLOCK);
    std::vector<std::string> words = {"qorvex"};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char *> argv;
    for (auto &w : words)
        argv.push_back(w.data());
    argv.push_back(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        dup2(in[0], 0);
        dup2(out[1], 1);
        dup2(err[1], 2);
        if (!cwd.empty() && chdir(cwd.c_str()) != 0)
            _exit(127);
        execv(qorvex_path(), argv.data());
        _exit(127);
    }
    close(in[0]);
    close(out[1]);
    close(err[1]);
    if (late == Late::input)
        std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
    // A command that already gave up has no reader left: its result tells, not a SIGPIPE here.
    auto old_pipe = signal(SIGPIPE, SIG_IGN);
    if (write(in[1], data.data(), data.size()) < 0 && errno != EPIPE)
        ADD_FAILURE() << "write to the command's input";
    signal(SIGPIPE, old_pipe);
    close(in[1]);
    if (late == Late::output)
        std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
    pollfd p[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    std::string *text[2] = {&res.r.out, &res.r.err};
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (int open = 2; open > 0 && std::chrono::steady_clock::now() < until;) {
        if (poll(p, 2, 100) <= 0)
            continue;
        for (int i = 0; i < 2; ++i) {
            if (p[i].fd < 0 || !p[i].revents)
                continue;
            char buf[4096];
            ssize_t k = read(p[i].fd, buf, sizeof buf);
            if (k > 0) {
                text[i]->append(buf, static_cast<size_t>(k));
            } else {
                close(p[i].fd);
                p[i].fd = -1;
                --open;
            }
        }
    }
    for (auto &q : p)
        if (q.fd >= 0) {
            kill(pid, SIGKILL);
            close(q.fd);
        }
    int ws = 0;
    rusage ru{};
    if (wait4(pid, &ws, 0, &ru) == pid) {
        res.r.status = WIFEXITED(ws) ? WEXITSTATUS(ws) : 128 + WTERMSIG(ws);
        res.cpu_s = static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
                    static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
    }
    return res;
}

} // namespace qxt
