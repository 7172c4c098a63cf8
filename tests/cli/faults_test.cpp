// Output that fails, across the command table: a full disk, a closed descriptor and a pipe
// whose reader has gone (SIGPIPE ignored and default). Every command reports the failure,
// exits nonzero and ends promptly instead of producing output nobody reads.
#include "bytetools.hpp"
#include "cpio_builder.hpp"
#include "qx_test.hpp"

#include <sys/stat.h>
#include <unistd.h>

using namespace qxt;

namespace {

struct Row {
    std::vector<std::string> args;
    std::string in;
    bool lots;         // writes far more than a pipe holds, so a gone reader must be noticed
    std::string fixed = {}; // the command's own text for a failed write, where it has no error text
};

class Faults : public TempDirTest {
protected:
    void SetUp() override
    {
        TempDirTest::SetUp();
        std::string big;
        for (int i = 0; i < 60000; ++i)
            big += "line " + std::to_string(i * 7919 % 60000) + "\n";
        write_file(path("big"), big);
        write_file(path("other"), std::string(big.size(), 'x'));
        write_file(path("small"), "b\na\n");
        mkdir(path("d").c_str(), 0755);
        for (int i = 0; i < 3000; ++i)
            write_file(path("d/entry_with_a_long_name_" + std::to_string(i)), "");
        // For the commands whose report lines are their only output.
        write_file(path("victim"), "");
        write_file(path("movable"), "");
        mkdir(path("empty").c_str(), 0755);
        cpiob::Entry e;
        e.name = "entry";
        e.data = big;
        write_file(path("a.cpio"), cpiob::archive(cpiob::Format::newc, {e}));
    }

    std::vector<Row> rows() const
    {
        return {
            {{"cat", "big"}, "", true},
            {{"cmp", "-l", "big", "other"}, "", true},
            {{"dd", "if=big"}, "", true},
            {{"echo", "hello"}, "", false},
            {{"hd", "big"}, "", true},
            {{"head", "-n", "100000", "big"}, "", true},
            {{"head", "-c", "3", "big"}, "", true},
            {{"ls", "d"}, "", true},
            {{"ls", "-l", "d"}, "", true},
            {{"ls", "-R", "."}, "", true},
            {{"seq", "1", "1000000"}, "", true},
            {{"sort", "big"}, "", true, "sort: -: I/O error"},
            {{"tail", "-n", "100000", "big"}, "", true},
            {{"tee"}, std::string(1 << 20, 'y'), true},
            {{"wc", "big", "small"}, "", false},
            {{"yes"}, "", true},
            {{"stat", "big", "small", "d"}, "", false},
            {{"tree", "d"}, "", true},
            {{"df"}, "", false},
            {{"df", "-a"}, "", false},
            {{"uname", "-a"}, "", false},
            {{"arch"}, "", false},
            {{"hostname"}, "", false},
            {{"pwd"}, "", false},
            {{"readlink", "-f", "big"}, "", false},
            {{"realpath", "big"}, "", false},
            {{"mktemp", "-u"}, "", false},
            {{"env"}, "", false},
            {{"which", "sh"}, "", false},
            {{"cpio2", "list", "-l", "a.cpio"}, "", false},
            {{"cpio2", "cat", "a.cpio", "entry"}, "", true},
            {{"tty"}, "", false},
            {{"watch", "-t", "-n", "0.1", "echo x"}, "", false},
            {{"chmod", "-v", "600", "small"}, "", false},
            {{"chown", "-v", std::to_string(getuid()), "small"}, "", false},
            {{"chgrp", "-v", std::to_string(getgid()), "small"}, "", false},
            {{"mkdir", "-v", "-p", "new/sub"}, "", false},
            {{"rmdir", "-v", "empty"}, "", false},
            {{"rm", "-v", "victim"}, "", false},
            {{"cp", "-v", "small", "copied"}, "", false},
            {{"mv", "-v", "movable", "moved"}, "", false},
        };
    }

    Result run_row(const Row &r, const std::string &stdout_file, bool close_stdout)
    {
        Proc p;
        p.args = r.args;
        p.in = r.in;
        p.cwd = dir;
        p.stdout_file = stdout_file;
        p.close_stdout = close_stdout;
        p.timeout_s = 20;
        return run(p);
    }

    static std::string line(const Row &r)
    {
        std::string s;
        for (const std::string &a : r.args)
            s += a + " ";
        return s;
    }
};

} // namespace

TEST_F(Faults, FullDiskIsReportedWithItsOwnText)
{
    for (const Row &r : rows()) {
        Result got = run_row(r, "/dev/full", false);
        EXPECT_NE(got.status, 0) << line(r);
        EXPECT_NE(got.status, 128 + 9) << line(r) << "did not end";
        std::string want = r.fixed.empty() ? "No space left on device" : r.fixed;
        EXPECT_NE(got.err.find(want), std::string::npos) << line(r) << got.err;
    }
}

TEST_F(Faults, ClosedStandardOutputIsAWriteError)
{
    for (const Row &r : rows()) {
        Result got = run_row(r, "", true);
        EXPECT_NE(got.status, 0) << line(r);
        EXPECT_NE(got.status, 128 + 9) << line(r) << "did not end";
        EXPECT_FALSE(got.err.empty()) << line(r);
    }
}

// The reader of the pipe is gone before the command writes: with SIGPIPE ignored the
// command sees EPIPE and must stop; by default the signal ends it.
TEST_F(Faults, GoneReaderEndsTheCommand)
{
    for (bool ignored : {true, false}) {
        for (const Row &r : rows()) {
            if (!r.lots)
                continue;
            std::string cmd = "\"$QX\"";
            for (const std::string &a : r.args)
                cmd += " '" + a + "'";
            std::string input = r.in.empty() ? "/dev/null" : "'" + path("input") + "'";
            if (!r.in.empty())
                write_file(path("input"), r.in);
            // A FIFO opened for reading and writing, then for writing, then left by its only
            // reader: descriptor 4 is a pipe nobody reads, without any timing.
            std::string script = std::string(ignored ? "trap '' PIPE; " : "") + "cd '" + dir +
                                 "' && mkfifo gone && exec 5<>gone 4>gone && exec 5<&- && rm gone && " + cmd + " <" +
                                 input + " >&4 4>&-; echo $?";
            Result got = sh(script);
            std::string status = got.out;
            EXPECT_NE(status, "0\n") << line(r) << (ignored ? "(SIGPIPE ignored)" : "");
            EXPECT_NE(status, "") << line(r) << "did not end";
            if (ignored) {
                std::string want = r.fixed.empty() ? "Broken pipe" : r.fixed;
                EXPECT_NE(got.err.find(want), std::string::npos) << line(r) << got.err;
            }
        }
    }
}
