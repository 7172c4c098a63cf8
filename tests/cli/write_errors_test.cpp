// Failed standard output: every command stops at the first failed write, reports the error
// of that write and exits nonzero (or dies of SIGPIPE when it is not ignored).
#include "qx_test.hpp"
#include "fstree.hpp"

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace qxt;

namespace {

// Both pipe kinds write to a pipe without a reader and differ only in how SIGPIPE is set: ignored,
// the write returns EPIPE; at its default, the signal ends the process.
enum class Out { full, pipe_ignored, pipe_default, closed };

// Runs qorvex with stdin from `in_path` and standard output failing as `how` says; stderr
// and the status come back. A run that does not end in `timeout_s` is killed (status 137).
Result run_failing(const std::vector<std::string> &args, const std::string &in_path, Out how,
                   const std::string &cwd, int timeout_s = 20)
{
    Result res;
    // The -1 values mark an output pipe that was never made, so the later tests for >= 0 skip
    // closing it.
    int err_pipe[2], out_pipe[2] = {-1, -1};
    bool piped = how == Out::pipe_ignored || how == Out::pipe_default;
    if (pipe(err_pipe) != 0 || (piped && pipe(out_pipe) != 0)) {
        ADD_FAILURE() << "pipe: " << strerror(errno);
        return res;
    }
    // Closed before the fork, so that neither process holds a read end. A copy left open in either
    // one would let writes succeed until the pipe filled up.
    if (out_pipe[0] >= 0)
        close(out_pipe[0]); // nobody reads: every write fails
    pid_t pid = fork();
    if (pid == 0) {
        // Opened before the chdir below, so a relative in_path would be looked up in the test's
        // own directory and not in cwd. Callers pass absolute paths.
        int in = open(in_path.c_str(), O_RDONLY);
        dup2(in, 0);
        close(in);
        if (how == Out::full) {
            int fd = open("/dev/full", O_WRONLY);
            dup2(fd, 1);
            close(fd);
        } else if (how == Out::closed) {
            close(1);
        } else {
            dup2(out_pipe[1], 1);
            close(out_pipe[1]);
        }
        dup2(err_pipe[1], 2);
        close(err_pipe[0]);
        close(err_pipe[1]);
        // An ignored signal stays ignored across execv, which is how the setting reaches the
        // command. The default is set explicitly too, in case the test process itself inherited an
        // ignored SIGPIPE.
        signal(SIGPIPE, how == Out::pipe_ignored ? SIG_IGN : SIG_DFL);
        if (!cwd.empty() && chdir(cwd.c_str()) != 0)
            _exit(126);
        // The final 0 keeps a value that is already set in the environment.
        setenv("ASAN_OPTIONS", "detect_leaks=0", 0);
        // The command name from args follows "qorvex" as the first argument. The pointers borrow
        // the strings in args, which live until execv replaces the process.
        std::vector<char *> argv{const_cast<char *>("qorvex")};
        for (const std::string &a : args)
            argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        execv(qorvex_path(), argv.data());
        // Reached only if execv failed. _exit leaves without running the exit handlers or flushing
        // the buffers copied from the test process.
        _exit(127);
    }
    // The parent must drop its write end, or the read below would never see end of file after the
    // child is gone.
    close(err_pipe[1]);
    if (out_pipe[1] >= 0)
        close(out_pipe[1]);
    pollfd p{err_pipe[0], POLLIN, 0};
    // Only polls that pass 100 ms without data are counted, so the limit measures silence: 20
    // seconds are 200 empty polls. Standard error is drained before waitpid, so a child with much
    // to say cannot block on a full pipe.
    for (int waited = 0;;) {
        int n = poll(&p, 1, 100);
        if (n > 0) {
            char buf[4096];
            ssize_t got = read(err_pipe[0], buf, sizeof buf);
            // End of file comes when the child's last copy of the write end is closed, normally at
            // its exit.
            if (got <= 0)
                break;
            res.err.append(buf, static_cast<size_t>(got));
        } else if ((waited += 100) >= timeout_s * 1000) {
            kill(pid, SIGKILL);
            break;
        }
    }
    close(err_pipe[0]);
    int ws = 0;
    waitpid(pid, &ws, 0);
    // A death by signal is mapped as shells do it: SIGKILL, 9, gives 137, and SIGPIPE, 13, gives
    // 141.
    res.status = WIFEXITED(ws) ? WEXITSTATUS(ws) : 128 + WTERMSIG(ws);
    return res;
}

class WriteErrors : public TempDirTest {
protected:
    void SetUp() override
    {
        TempDirTest::SetUp();
        std::string lines;
        // 7919 shares no factor with 200000, so each number from 0 to 199999 appears once, in
        // scattered order: 0, 7919, 15838 and so on. The largest product, 199999 * 7919 =
        // 1583792081, still fits in a 32-bit int. The text comes to about 1.3 MB.
        for (int i = 0; i < 200000; ++i)
            lines += std::to_string(i * 7919 % 200000) + "\n";
        write_file(path("lines"), lines);
        for (int d = 0; d < 30; ++d) {
            std::string sub = path("tree/d" + std::to_string(100 + d));
            // Only the first pass creates tree; the later ones find it there and accept EEXIST.
            ASSERT_EQ(mkdir(path("tree").c_str(), 0755) == 0 || errno == EEXIST, true);
            ASSERT_EQ(mkdir(sub.c_str(), 0755), 0);
            for (int f = 0; f < 20; ++f)
                write_file(sub + "/f" + std::to_string(f), "");
        }
    }
};

struct Case {
    std::vector<std::string> args;
    const char *in;  // file name in the test directory, or a device
    // Used as a snprintf format, so it may hold one %s at most. A message without it is valid too,
    // as the extra argument is then ignored.
    const char *err; // the message, %s standing for the error's text
    int status = 1;
};

TEST_F(WriteErrors, EveryCommandStopsAndSaysWhy)
{
    // Several rows would never end by themselves, such as those reading /dev/zero or running yes.
    // They finish only if the command stops at the failed write; otherwise run_failing kills them
    // and the status is 137.
    const Case cases[] = {
        {{"head", "-n", "999999999", "/dev/zero"}, "/dev/null", "head: write error: %s\n"},
        {{"head", "-c", "3", "-n", "999999"}, "lines", "head: write error: %s\n"},
        {{"head", "-n", "-5"}, "lines", "head: write error: %s\n"},
        {{"tail", "-n", "100000"}, "lines", "tail: write error: %s\n"},
        {{"tail", "-c", "2", "-n", "-1"}, "lines", "tail: write error: %s\n"},
        {{"cat"}, "/dev/zero", "cat: write error: %s\n"},
        {{"cat", "-n"}, "/dev/zero", "cat: write error: %s\n"},
        {{"tee"}, "/dev/zero", "tee: stdout: %s\n"},
        {{"yes"}, "/dev/null", "yes: write error: %s\n"},
        {{"seq", "18446744073709551615"}, "/dev/null", "seq: write error: %s\n"},
        {{"seq", "-f", "%llx", "18446744073709551615"}, "/dev/null", "seq: write error: %s\n"},
        {{"hd"}, "/dev/zero", "hd: write error: %s\n"},
        {{"dd"}, "/dev/zero", "dd: %s\n"},
        {{"dd", "ibs=1000", "obs=300"}, "/dev/zero", "dd: %s\n"},
        {{"wc", "-l"}, "lines", "wc: write error: %s\n"},
        {{"echo", "hello"}, "/dev/null", "echo: write error: %s\n"},
        {{"echo", "-e", "a\\tb"}, "/dev/null", "echo: write error: %s\n"},
        {{"sort"}, "lines", "sort: -: I/O error\n", 2}, // a text of its own, without the error's
        {{"sort", "-S", "64k"}, "lines", "sort: -: I/O error\n", 2}, // merged from temporary runs
        {{"ls", "-R", "tree"}, "/dev/null", "ls: write error: %s\n"},
        {{"ls", "-l", "tree/d100"}, "/dev/null", "ls: write error: %s\n"},
    };
    // Pairs each kind of broken output with the errno its writes give, from which the expected
    // text is made.
    const struct {
        Out how;
        int err;
        const char *name;
    } outs[] = {
        {Out::full, ENOSPC, "/dev/full"},
        {Out::pipe_ignored, EPIPE, "closed pipe, SIGPIPE ignored"},
        {Out::closed, EBADF, "closed descriptor"},
    };
    for (const Case &c : cases) {
        // Names without a leading slash become absolute here, because run_failing opens the input
        // before it changes directory.
        std::string in = c.in[0] == '/' ? c.in : path(c.in);
        for (const auto &o : outs) {
            Result r = run_failing(c.args, in, o.how, dir);
            char want[256];
            snprintf(want, sizeof want, c.err, strerror(o.err));
            EXPECT_EQ(r.err, want) << c.args[0] << " " << c.args.back() << ", " << o.name;
            EXPECT_EQ(r.status, c.status) << c.args[0] << " " << c.args.back() << ", " << o.name;
        }
        // With the default action the signal ends the process inside the write, so there is no
        // chance to print a message and standard error stays empty.
        Result r = run_failing(c.args, in, Out::pipe_default, dir);
        EXPECT_EQ(r.err, "") << c.args[0] << " " << c.args.back();
        EXPECT_EQ(r.status, 128 + SIGPIPE) << c.args[0] << " " << c.args.back();
    }
}

// tee goes on while some output still takes the data, and stops once none does.
TEST_F(WriteErrors, TeeKeepsCopyingToTheOutputsThatWork)
{
    write_file(path("in"), std::string(300000, 'x'));
    // Standard output fails, but the file must still receive all 300000 bytes. The failure shows
    // only in the message and the status.
    Result r = run_failing({"tee", "copy"}, path("in"), Out::full, dir);
    EXPECT_EQ(r.err, "tee: stdout: No space left on device\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(read_file(path("copy")), std::string(300000, 'x'));

    // Now both outputs fail while the input is endless, so the run can end only if tee gives up by
    // itself.
    r = run_failing({"tee", "/dev/full"}, "/dev/zero", Out::full, dir);
    EXPECT_EQ(r.err, "tee: /dev/full: No space left on device\ntee: stdout: No space left on device\n");
    EXPECT_EQ(r.status, 1);
}

// ls -R lists nothing more once its output failed: a directory it would reach later and
// could not read is never tried.
TEST_F(WriteErrors, ListingStopsAtTheFailedWrite)
{
    // Mode 0 makes the directory unreadable, and its name sorts after the d100 to d129
    // directories, so the listing reaches it last.
    ASSERT_EQ(mkdir(path("tree/zz").c_str(), 0), 0);
    // The listing may run as another user, who has to be able to enter the test directory.
    chmod(dir.c_str(), 0755);
    std::vector<std::string> args = {"ls", "-R", "tree"};
    Proc p;
    p.args = args;
    p.cwd = dir;
    // Root is not held back by mode bits, so the unreadable directory only has an effect under
    // another user.
    if (is_root())
        p.as_uid = 65534;
    Result listed = run(p);
    ASSERT_EQ(listed.err, "ls: cannot access tree/zz: Permission denied\n"); // the fixture works

    p.stdout_file = "/dev/full";
    // Same command and user as the control run, with only the output changed. A "cannot access"
    // line here would mean the walk went on after the failed write.
    Result r = run(p);
    EXPECT_EQ(r.err, "ls: write error: No space left on device\n");
    EXPECT_EQ(r.status, 1);
}

} // namespace

namespace {

// A real full disk: a small tmpfs inside the test directory (needs root to mount).
TEST_F(WriteErrors, FullFileSystemIsNamedAsSuch)
{
    if (!is_root())
        GTEST_SKIP() << "needs root to mount a tmpfs";
    ASSERT_EQ(mkdir(path("small").c_str(), 0755), 0);
    // The limit of 64k is far below what each command below writes, so the disk fills up in the
    // middle of the output.
    ASSERT_EQ(system(("mount -t tmpfs -o size=64k tmpfs '" + path("small") + "'").c_str()), 0);
    const struct {
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {{"hd", "lines"}, "hd: write error: No space left on device\n"},
        {{"seq", "1000000"}, "seq: write error: No space left on device\n"},
        {{"head", "-n", "100000", "lines"}, "head: write error: No space left on device\n"},
        {{"tail", "-c", "-1", "-n", "100000", "lines"}, "tail: write error: No space left on device\n"},
        {{"cat", "lines"}, "cat: write error: No space left on device\n"},
        {{"dd", "if=lines"}, "dd: No space left on device\n"},
        {{"tee", "copy"}, "tee: stdout: No space left on device\n"},
    };
    for (const auto &c : cases) {
        Proc p;
        p.args = c.args;
        p.cwd = dir;
        // This input matters to tee, the one command in the table that reads standard input. Its
        // 200000 bytes exceed the 65536 the disk can hold.
        p.in = std::string(200000, 'x');
        p.stdout_file = path("small/out");
        Result r = run(p);
        EXPECT_EQ(r.err, c.err) << c.args[0];
        EXPECT_EQ(r.status, 1) << c.args[0];
        // Frees the space again, so that the next command starts on an empty disk.
        unlink(path("small/out").c_str());
        unlink(path("copy").c_str());
    }
}

} // namespace
