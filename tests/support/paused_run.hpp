// Runs qorvex so that it stops at a known point: its standard output is a pipe that is already
// full, so the first write of output blocks. The test changes the file system while the
// command waits there, then lets it go on. Races become deterministic.
#pragma once

#include "qx_test.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace qxt {

struct PausedResult {
    std::string out; // what the command wrote, without the bytes that filled the pipe
    std::string err;
    int status = -1;
    bool paused = false; // the command was seen blocked in its write and `meanwhile` ran
};

namespace paused_detail {

// True while `pid` waits in a write to descriptor 1.
inline bool blocked_in_write(pid_t pid)
{
    FILE *f = fopen(("/proc/" + std::to_string(pid) + "/syscall").c_str(), "r");
    if (!f)
        return false;
    long nr = -1;
    unsigned long fd = 99;
    bool blocked = fscanf(f, "%ld 0x%lx", &nr, &fd) == 2 && nr == SYS_write && fd == 1;
    fclose(f);
    return blocked;
}

inline std::string drain(int fd)
{
    std::string s;
    char buf[65536];
    for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;)
        s.append(buf, static_cast<size_t>(n));
    return s;
}

} // namespace paused_detail

// Runs `qorvex ARGS...` in `cwd` (SIGPIPE and the rest as the test has them).
inline PausedResult run_paused(const std::vector<std::string> &args, const std::string &cwd,
                               const std::function<void()> &meanwhile)
{
    PausedResult r;
    int p[2];
    if (pipe2(p, O_CLOEXEC) != 0)
        return r;
    int cap = fcntl(p[1], F_SETPIPE_SZ, 4096);
    if (cap < 0)
        cap = fcntl(p[1], F_GETPIPE_SZ);
    std::string fill(static_cast<size_t>(cap), 'F');
    int errfd = memfd_create("stderr", MFD_CLOEXEC);
    if (cap <= 0 || errfd < 0 || write(p[1], fill.data(), fill.size()) != cap) {
        close(p[0]);
        close(p[1]);
        return r;
    }
    std::vector<std::string> argv_s = {"qorvex"};
    argv_s.insert(argv_s.end(), args.begin(), args.end());
    std::vector<char *> argv;
    for (auto &a : argv_s)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        dup2(p[1], 1);
        dup2(errfd, 2);
        if (chdir(cwd.c_str()) != 0)
            _exit(127);
        execv(qorvex_path(), argv.data());
        _exit(127);
    }
    close(p[1]);
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    int wstatus = 0;
    bool ended = false;
    while (std::chrono::steady_clock::now() < until) {
        if (paused_detail::blocked_in_write(pid)) {
            r.paused = true;
            break;
        }
        if (waitpid(pid, &wstatus, WNOHANG) == pid) {
            ended = true;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    if (r.paused)
        meanwhile();
    std::string all = paused_detail::drain(p[0]);
    close(p[0]);
    if (!ended)
        waitpid(pid, &wstatus, 0);
    r.out = all.size() >= fill.size() ? all.substr(fill.size()) : all;
    lseek(errfd, 0, SEEK_SET);
    r.err = paused_detail::drain(errfd);
    close(errfd);
    r.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
    return r;
}

// Which of the entries `a` and `b` of `dir` a walk meets first (directory order).
inline std::string first_listed(const std::string &dir, const std::string &a, const std::string &b)
{
    DIR *d = opendir(dir.c_str());
    std::string first;
    while (struct dirent *e = d ? readdir(d) : nullptr) {
        if (a == e->d_name || b == e->d_name) {
            first = e->d_name;
            break;
        }
    }
    if (d)
        closedir(d);
    return first;
}

} // namespace qxt

namespace qxt {

// The scene of the swap tests, in `root`: P/S holding the directories A and B. The one a walk
// meets first gets `fill` files with long names (enough -v output to fill the command's
// first write, so it waits there); the other holds f = "inside". outside/SECOND/f holds
// "outside", which no walk of P may touch.
struct SwapScene {
    std::string root, first, second;

    void build(int fill)
    {
        for (const char *d : {"/P", "/P/S", "/P/S/A", "/P/S/B", "/outside"})
            ASSERT_EQ(mkdir((root + d).c_str(), 0755), 0) << d;
        first = first_listed(root + "/P/S", "A", "B");
        second = first == "A" ? "B" : "A";
        for (int i = 0; i < fill; i++)
            write_file(root + "/P/S/" + first + "/" + std::string(50, 'x') + std::to_string(i), "");
        write_file(root + "/P/S/" + second + "/f", "inside");
        ASSERT_EQ(mkdir((root + "/outside/" + second).c_str(), 0755), 0);
        write_file(root + "/outside/" + second + "/f", "outside");
    }
    // The directory being walked (P/S) or the entry not yet entered (P/S/SECOND) is moved
    // aside and a link to outside takes its place.
    void swap(bool parent) const
    {
        if (parent) {
            ASSERT_EQ(rename((root + "/P/S").c_str(), (root + "/P/S.real").c_str()), 0);
            ASSERT_EQ(symlink("../outside", (root + "/P/S").c_str()), 0);
        } else {
            ASSERT_EQ(rename((root + "/P/S/" + second).c_str(), (root + "/P/S/moved").c_str()), 0);
            ASSERT_EQ(symlink(("../../outside/" + second).c_str(), (root + "/P/S/" + second).c_str()), 0);
        }
    }
    // `text` with every SECOND spelt as the second directory's name.
    std::string named(std::string text) const
    {
        for (size_t at; (at = text.find("SECOND")) != std::string::npos;)
            text.replace(at, 6, second);
        return text;
    }
};

} // namespace qxt
