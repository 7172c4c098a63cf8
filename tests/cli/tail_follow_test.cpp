// tail -f and -F: what is appended, replaced or truncated shows up, and tail ends once its
// output goes away. Each step waits for tail's answer before the next change, so no step
// depends on timing; expected bytes are GNU tail's on the same steps.
#include "qx_test.hpp"
#include "pty.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>

using namespace qxt;

namespace {

// A running `qorvex tail ...` whose standard output and error are pipes read by the test
// (standard error the terminal `tty` when one is given).
class Follower {
public:
    Follower(const std::vector<std::string> &args, const std::string &cwd, bool ignore_sigpipe = false,
             const Pty *tty = nullptr)
    {
        int out[2], err[2];
        if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0)
            return;
        std::vector<std::string> words = {"qorvex", "tail"};
        words.insert(words.end(), args.begin(), args.end());
        std::vector<char *> argv;
        for (auto &w : words)
            argv.push_back(w.data());
        argv.push_back(nullptr);
        pid_ = fork();
        if (pid_ == 0) {
            dup2(out[1], 1);
            dup2(tty ? tty->slave : err[1], 2);
            int devnull = open("/dev/null", O_RDONLY);
            dup2(devnull, 0);
            signal(SIGPIPE, ignore_sigpipe ? SIG_IGN : SIG_DFL);
            if (chdir(cwd.c_str()) != 0)
                _exit(127);
            execv(qorvex_path(), argv.data());
            _exit(127);
        }
        close(out[1]);
        close(err[1]);
        out_ = out[0];
        err_ = err[0];
        if (tty) {
            close(err_);
            err_ = dup(tty->master);
        }
    }
    ~Follower()
    {
        if (pid_ > 0 && !ended_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        close_out();
        if (err_ >= 0)
            close(err_);
    }

    // Reads standard output (error) until it holds as many bytes as `want` beyond what was
    // taken before, or 10 s pass; they must be `want`.
    void expect_out(const std::string &want) { EXPECT_EQ(take(out_, out_text_, want.size()), want); }
    void expect_err(const std::string &want) { EXPECT_EQ(take(err_, err_text_, want.size()), want); }

    void close_out()
    {
        if (out_ >= 0)
            close(out_);
        out_ = -1;
    }

    // Waits for the end (10 s at most); the exit status, or 128 + the signal number.
    int wait_end()
    {
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        int ws = 0;
        while (std::chrono::steady_clock::now() < until) {
            if (waitpid(pid_, &ws, WNOHANG) == pid_) {
                ended_ = true;
                return WIFEXITED(ws) ? WEXITSTATUS(ws) : 128 + WTERMSIG(ws);
            }
            poll(nullptr, 0, 5);
        }
        return -1;
    }

    std::string rest_of_err()
    {
        std::string all = err_text_;
        char buf[4096];
        for (ssize_t k; (k = read(err_, buf, sizeof buf)) > 0;)
            all.append(buf, static_cast<size_t>(k));
        err_text_.clear();
        return all;
    }

private:
    std::string take(int fd, std::string &held, size_t n)
    {
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (held.size() < n && std::chrono::steady_clock::now() < until) {
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, 50) <= 0)
                continue;
            char buf[4096];
            ssize_t k = read(fd, buf, sizeof buf);
            if (k <= 0)
                break;
            held.append(buf, static_cast<size_t>(k));
        }
        std::string got = held.substr(0, n);
        held.erase(0, got.size());
        return got;
    }

    pid_t pid_ = -1;
    int out_ = -1, err_ = -1;
    bool ended_ = false;
    std::string out_text_, err_text_;
};

void append(const std::string &path, const std::string &text)
{
    FILE *f = fopen(path.c_str(), "a");
    ASSERT_NE(f, nullptr);
    fputs(text.c_str(), f);
    fclose(f);
}

class TailFollow : public TempDirTest {};

// The same steps by inotify and by polling (forced with the hidden ---disable-inotify).
const std::vector<std::vector<std::string>> ways = {{"-f"}, {"---disable-inotify", "-s", "0.05", "-f"}};

} // namespace

TEST_F(TailFollow, AppendedLinesAreShown)
{
    for (const auto &way : ways) {
        SCOPED_TRACE(way[0]);
        write_file(path("log"), "1\n2\n3\n");
        std::vector<std::string> args = way;
        args.insert(args.end(), {"-n", "2", "log"});
        Follower t(args, dir);
        t.expect_out("2\n3\n");
        append(path("log"), "4\n");
        t.expect_out("4\n");
        append(path("log"), "5\n6");
        t.expect_out("5\n6"); // a partial line is not held back
        append(path("log"), "7\n");
        t.expect_out("7\n");
        t.close_out();
        EXPECT_EQ(t.wait_end(), 128 + SIGPIPE);
        EXPECT_EQ(t.rest_of_err(), "");
    }
}

TEST_F(TailFollow, CountZeroFollowsFromTheEnd)
{
    // The second header shows that the first file has been passed over.
    write_file(path("log"), "old\n");
    write_file(path("other"), "");
    Follower t({"-n", "0", "-f", "log", "other"}, dir);
    t.expect_out("==> log <==\n\n==> other <==\n");
    append(path("log"), "new\n");
    t.expect_out("\n==> log <==\nnew\n");
}

TEST_F(TailFollow, HeaderWhenAnotherFileGrows)
{
    write_file(path("a"), "1\n");
    write_file(path("b"), "2\n");
    Follower t({"-f", "a", "b"}, dir);
    t.expect_out("==> a <==\n1\n\n==> b <==\n2\n");
    append(path("a"), "3\n");
    t.expect_out("\n==> a <==\n3\n");
    append(path("a"), "4\n");
    t.expect_out("4\n");
    append(path("b"), "5\n");
    t.expect_out("\n==> b <==\n5\n");
}

TEST_F(TailFollow, TruncatedFileIsReadAgainFromItsStart)
{
    write_file(path("log"), "abcdefgh\n");
    Follower t({"-f", "log"}, dir);
    t.expect_out("abcdefgh\n");
    write_file(path("log"), "x\n");
    t.expect_err("tail: log: file truncated\n");
    t.expect_out("x\n");
}

TEST_F(TailFollow, ByNameFollowsTheFileThatNowHasTheName)
{
    for (const auto &way : ways) {
        SCOPED_TRACE(way[0]);
        std::vector<std::string> args = way;
        args.back() = "-F";
        args.push_back("log");
        write_file(path("log"), "x\n");
        Follower t(args, dir);
        t.expect_out("x\n");
        ASSERT_EQ(rename(path("log").c_str(), path("old").c_str()), 0);
        const std::string gone = "tail: 'log' has become inaccessible: No such file or directory\n";
        t.expect_err(gone);
        write_file(path("log"), "y\n");
        const std::string back = "tail: 'log' has appeared;  following new file\n";
        t.expect_err(back);
        t.expect_out("y\n");
        append(path("old"), "not shown\n"); // by name, the old file is no longer followed
        write_file(path("new"), "z\n");
        ASSERT_EQ(rename(path("new").c_str(), path("log").c_str()), 0);
        const std::string replaced = "tail: 'log' has been replaced;  following new file\n";
        t.expect_err(replaced);
        t.expect_out("z\n");
        unlink(path("old").c_str());
    }
}

TEST_F(TailFollow, ByNameWaitsForAMissingFile)
{
    Follower t({"-F", "later"}, dir);
    const std::string missing = "tail: later: No such file or directory\n";
    t.expect_err(missing);
    write_file(path("later"), "here\n");
    const std::string back = "tail: 'later' has appeared;  following new file\n";
    t.expect_err(back);
    t.expect_out("here\n");
}

// -F's reports go through the diagnostic door: on a terminal a name's control bytes show as '?'.
TEST_F(TailFollow, ByNameReportsAreSafeOnATerminal)
{
    const std::string name = "a\x1b[2Jb\nc", shown = "'a?[2Jb?c'";
    write_file(path(name), "1\n");
    Pty tty;
    termios raw = tty.attrs();
    cfmakeraw(&raw);
    tty.set_attrs(raw);
    Follower t({"-F", name}, dir, false, &tty);
    t.expect_out("1\n");
    ASSERT_EQ(unlink(path(name).c_str()), 0);
    t.expect_err("tail: " + shown + " has become inaccessible: No such file or directory\n");
    write_file(path(name), "2\n");
    t.expect_err("tail: " + shown + " has appeared;  following new file\n");
    t.expect_out("2\n");
    write_file(path(name), "");
    t.expect_err("tail: a?[2Jb?c: file truncated\n");
}

// With SIGPIPE ignored, the reader going away is the write error it would have been.
TEST_F(TailFollow, OutputGoneWhileSigpipeIsIgnored)
{
    write_file(path("log"), "1\n");
    Follower t({"-f", "log"}, dir, true);
    t.expect_out("1\n");
    t.close_out();
    EXPECT_EQ(t.wait_end(), 1);
    EXPECT_EQ(t.rest_of_err(), "tail: write error: Broken pipe\n");
}

// An output that fails with the last lines ends tail at once, as without -f, not when an
// input grows: one report, status 1 (or SIGPIPE where it is not ignored).
TEST_F(TailFollow, FailedOutputEndsFollowingAtOnce)
{
    write_file(path("log"), "1\n2\n");
    for (std::vector<std::string> way : {std::vector<std::string>{"-f"}, {"-F"}, {"---disable-inotify", "-f"}}) {
        way.push_back("log");
        std::vector<std::string> args = {"tail"};
        args.insert(args.end(), way.begin(), way.end());
        for (bool closed : {false, true}) {
            Proc p;
            p.args = args;
            p.stdout_file = closed ? "" : "/dev/full";
            p.close_stdout = closed;
            p.timeout_s = 10;
            Result r = run_in(p);
            EXPECT_EQ(r.err, closed ? "tail: write error: Bad file descriptor\n"
                                    : "tail: write error: No space left on device\n")
                << way[0] << closed;
            EXPECT_EQ(r.status, 1) << way[0] << closed;
        }
        EXPECT_EQ(read_file(path("log")), "1\n2\n");
        // A pipe whose reader is gone before anything is written.
        for (bool ignore : {true, false}) {
            Follower t(way, dir, ignore);
            t.close_out();
            EXPECT_EQ(t.wait_end(), ignore ? 1 : 128 + SIGPIPE) << way[0];
            EXPECT_EQ(t.rest_of_err(), ignore ? "tail: write error: Broken pipe\n" : "") << way[0];
        }
    }
}

TEST(TailFollowTest, PipeAndBadIntervals)
{
    // A pipe is not followed: its end is the end, as with GNU tail.
    Result r = qx({"tail", "-f", "-n", "1"}, "a\nb\n");
    EXPECT_EQ(r.out, "b\n");
    EXPECT_EQ(r.status, 0);
    struct {
        std::string value, err;
    } bad[] = {
        {"x", "tail: invalid number of seconds: 'x'\n"},
        {"-1", "tail: invalid number of seconds: '-1'\n"},
        {"1s", "tail: invalid number of seconds: '1s'\n"},
    };
    for (const auto &c : bad) {
        r = qx({"tail", "-f", "-s", c.value, "/dev/null"});
        EXPECT_EQ(r.out, "") << c.value;
        EXPECT_EQ(r.err, c.err) << c.value;
        EXPECT_EQ(r.status, 1) << c.value;
    }
    EXPECT_EQ(qx({"tail", "-f", "-s"}).status, 1); // a missing value: the usage text, as for -n
    // Fractions and huge intervals are taken (a character device is not followed).
    for (const char *value : {"0.25", "1e12", "3"}) {
        r = qx({"tail", "-f", "-s", value, "/dev/null"});
        EXPECT_EQ(r.err, "") << value;
        EXPECT_EQ(r.status, 0) << value;
    }
}
