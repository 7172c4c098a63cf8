// System calls per operand where they set the speed: what a run asks of the kernel about
// each file it is given.
#include "cpio_builder.hpp"
#include "qx_test.hpp"
#include "run_costs.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace qxt;

namespace {

class Calls : public TempDirTest {};

// What a run left in the pipe it wrote to: the bytes, and the pipe's buffer size.
struct PipeRun {
    std::string out;
    int pipe_size = -1;
};

PipeRun run_into_pipe(const std::vector<std::string> &args, const std::string &cwd)
{
    PipeRun r;
    int p[2];
    if (pipe(p) != 0)
        return r;
    QxArgv a(args);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addchdir_np(&fa, cwd.c_str());
    posix_spawn_file_actions_adddup2(&fa, p[1], 1);
    posix_spawn_file_actions_addclose(&fa, p[0]);
    pid_t pid;
    int rc = posix_spawn(&pid, qorvex_path(), &fa, nullptr, a.argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    close(p[1]);
    if (rc == 0) {
        char buf[65536];
        for (ssize_t n; (n = read(p[0], buf, sizeof buf)) > 0;)
            r.out.append(buf, static_cast<size_t>(n));
        waitpid(pid, nullptr, 0);
        r.pipe_size = fcntl(p[0], F_GETPIPE_SZ);
    }
    close(p[0]);
    return r;
}

} // namespace

// An existing file is stamped with one call whatever the time's source; so is a new one among
// new ones (the exclusive create), while a file of the other kind than the one before it
// costs the call that missed too; -c of a missing name only the stamp.
TEST_F(Calls, TouchStampsAnExistingFileInOneCall)
{
    write_file(path("ref"), "");
    struct Case {
        std::vector<std::string> args;
        std::string name;
        int calls;
        bool made;
    } cases[] = {
        {{"touch", "f"}, "f", 1, true},
        {{"touch", "-m", "f"}, "f", 1, true},
        {{"touch", "-a", "-t", "202401021530", "f"}, "f", 1, true},
        {{"touch", "-d", "2024-01-02 03:04:05", "f"}, "f", 1, true},
        {{"touch", "-r", "ref", "f"}, "f", 1, true},
        {{"touch", "-c", "f"}, "f", 1, true},
        {{"touch", "f", "g"}, "g", 1, true},
        {{"touch", "new"}, "new", 2, true},
        {{"touch", "n1", "n2"}, "n2", 1, true},
        {{"touch", "-d", "2024-01-02", "n3", "n4"}, "n4", 1, true}, // then stamped by descriptor
        {{"touch", "n5", "f"}, "f", 2, true},
        {{"touch", "-c", "missing"}, "missing", 1, false},
        {{"touch", "-c", "n6", "n7"}, "n7", 1, false},
    };
    write_file(path("f"), "keep");
    write_file(path("g"), "keep");
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        CallCount n = count_calls_naming(c.args, dir, c.name);
        if (n.calls < 0)
            GTEST_SKIP() << "the run cannot be traced here";
        EXPECT_EQ(n.status, 0);
        EXPECT_EQ(n.calls, c.calls);
        EXPECT_EQ(exists(path(c.name)), c.made);
    }
    EXPECT_EQ(read_file(path("f")), "keep");
    EXPECT_EQ(read_file(path("g")), "keep");
}

// A copy of more than 256 KiB that the kernel makes into a pipe widens the pipe to 256 KiB
// first (a quarter of the reader's wake-ups); a small one leaves it as it was.
TEST_F(Calls, LargeCopiesWidenThePipe)
{
    std::string big(300000, 'x');
    for (size_t i = 0; i < big.size(); i += 7)
        big[i] = static_cast<char>('a' + i % 26);
    write_file(path("big"), big);
    write_file(path("small"), "small\n");
    cpiob::Entry big_entry, small_entry;
    big_entry.name = "big";
    big_entry.data = big;
    small_entry.name = "small";
    small_entry.data = "small\n";
    write_file(path("a.cpio"), cpiob::archive(cpiob::Format::newc, {big_entry, small_entry}));
    struct Case {
        std::vector<std::string> args;
        std::string out;
        int pipe_size;
    } cases[] = {
        {{"cat", "big"}, big, 256 * 1024},
        {{"cat", "small"}, "small\n", 64 * 1024},
        {{"cpio2", "cat", "a.cpio", "big"}, big, 256 * 1024},
        {{"cpio2", "cat", "a.cpio", "small"}, "small\n", 64 * 1024},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        PipeRun r = run_into_pipe(c.args, dir);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.pipe_size, c.pipe_size);
    }
}

// A recursive listing is written a buffer at a time, not once for every directory: 40
// directories of short names fit in one write to /dev/null.
TEST_F(Calls, RecursiveListingIsWrittenABufferAtATime)
{
    ASSERT_EQ(mkdir(path("t").c_str(), 0755), 0);
    for (int d = 0; d < 40; ++d) {
        std::string sub = path("t/d" + std::to_string(d));
        ASSERT_EQ(mkdir(sub.c_str(), 0755), 0);
        write_file(sub + "/f", "");
    }
    CallCount n = count_calls({"ls", "-R", "t"}, dir, [](pid_t, uint64_t nr, const uint64_t *arg) {
        return nr == SYS_write && arg[0] == 1;
    });
    if (n.calls < 0)
        GTEST_SKIP() << "the run cannot be traced here";
    EXPECT_EQ(n.status, 0);
    EXPECT_EQ(n.calls, 1);
}

// Before a command runs the front end asks the kernel one thing: whether a standard
// descriptor is closed, for all three at once. The ids of an ordinary start are equal and
// not asked for.
TEST_F(Calls, StartAsksOneQuestion)
{
    CallCount n = count_calls({"true"}, dir, [](pid_t, uint64_t nr, const uint64_t *) {
        return nr == SYS_getresuid || nr == SYS_getresgid || nr == SYS_fcntl || nr == SYS_poll;
    });
    if (n.calls < 0)
        GTEST_SKIP() << "the run cannot be traced here";
    EXPECT_EQ(n.status, 0);
    EXPECT_EQ(n.calls, 1);
}

// A few lines from a large file cost a few pages of reading: reads start at 16 KiB and
// double up to the reader's block, so a long run still reads in large blocks.
TEST_F(Calls, ReadsGrowFromAFewPages)
{
    std::string text;
    for (int i = 0; i < 200000; ++i)
        text += std::to_string(i) + "\n";
    write_file(path("big"), text);
    struct Case {
        std::vector<std::string> args;
        int largest; // the largest read asked of the file
    } cases[] = {
        {{"head", "-n", "5", "big"}, 16 * 1024},
        {{"head", "-n", "150000", "big"}, 128 * 1024},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        int largest = 0;
        CallCount n = count_calls(c.args, dir, [&](pid_t, uint64_t nr, const uint64_t *arg) {
            if (nr == SYS_read && arg[0] > 2 && static_cast<int>(arg[2]) > largest)
                largest = static_cast<int>(arg[2]);
            return nr == SYS_read && arg[0] > 2;
        });
        if (n.calls < 0)
            GTEST_SKIP() << "the run cannot be traced here";
        EXPECT_EQ(n.status, 0);
        EXPECT_EQ(largest, c.largest);
    }
}
