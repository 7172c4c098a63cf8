// The test runner itself: terminal output must arrive byte for byte.
#include "deeptree.hpp"
#include "qx_test.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

using namespace qxt;

TEST(SupportTest, TerminalOutputIsRaw)
{
    Proc p;
    p.args = {"--version"};
    // A terminal normally turns "\n" into "\r\n" on output, so the exact match below fails unless
    // that processing is off.
    p.tty = true;
    Result r = run(p);
    EXPECT_EQ(r.out, "qorvex v0.2.3\n");
    EXPECT_EQ(r.status, 0);
}

TEST(SupportTest, EnvironmentAndWorkingDirectory)
{
    Proc p;
    p.exe = "/bin/sh";
    p.args = {"-c", "printf '%s|%s|%s' \"$QXT_A\" \"${QXT_B-unset}\" \"$(pwd)\"; exit 3"};
    // A nullopt value must remove the variable, not empty it: the shell's ${QXT_B-unset} falls
    // back only when the name is unset. The setenv below gives the child something to inherit
    // otherwise.
    p.env = {{"QXT_A", "a"}, {"QXT_B", std::nullopt}};
    p.cwd = "/";
    setenv("QXT_B", "b", 1);
    Result r = run(p);
    EXPECT_EQ(r.out, "a|unset|/");
    EXPECT_EQ(r.status, 3);
}

class SupportDir : public TempDirTest {};

TEST_F(SupportDir, MountWithBlankInNameIsUnmountedAtTeardown)
{
    if (!is_root())
        GTEST_SKIP() << "needs root";
    std::string point = path("a b");
    ASSERT_EQ(mkdir(point.c_str(), 0755), 0);
    ASSERT_EQ(system(("mount -t tmpfs none '" + point + "'").c_str()), 0);
    // TearDown is called by hand so its effect can be checked; clearing dir leaves the fixture's
    // own later call no directory name to work on.
    TearDown();
    EXPECT_FALSE(exists(point));
    dir.clear();
}

// The clean-up reaches trees deeper than a path may be long, and directories a test made
// unreadable.
TEST_F(SupportDir, TeardownRemovesDeepAndClosedTrees)
{
    // At two bytes a level, 2100 levels make a path of over 4200 bytes, beyond Linux's PATH_MAX of
    // 4096.
    ASSERT_TRUE(make_deep(path("t"), 2100, "d", 700));
    ASSERT_EQ(mkdir(path("closed").c_str(), 0755), 0);
    ASSERT_EQ(mkdir(path("closed/inner").c_str(), 0755), 0);
    // The inner directory is closed first, because an ordinary user cannot reach it once its
    // parent has mode 0.
    ASSERT_EQ(chmod(path("closed/inner").c_str(), 0), 0);
    ASSERT_EQ(chmod(path("closed").c_str(), 0), 0);
    std::string top = dir;
    TearDown();
    EXPECT_FALSE(exists(top));
    dir.clear();
}

TEST(SupportTest, LargeInputAndOutputDoNotDeadlock)
{
    Proc p;
    p.exe = "/bin/cat";
    // Eight MiB is far more than a pipe holds, so output must be drained while input is still
    // being written, or both sides would block.
    p.in = std::string(8 << 20, 'x');
    Result r = run(p);
    EXPECT_EQ(r.out.size(), p.in.size());
    EXPECT_EQ(r.status, 0);
}
