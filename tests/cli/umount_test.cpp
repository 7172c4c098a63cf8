// umount: mount points resolved first, "not mounted", mount points inside others with and
// without -R, -D, the verbose lines and their streams.
#include "cases.hpp"
#include "mounts.hpp"
#include "qx_test.hpp"
#include "usage_letters.hpp"

#include <sys/stat.h>
#include <unistd.h>

using namespace qxt;

namespace {

// Runs umount against real tmpfs mounts made under the fixture's temporary directory and compares
// standard output, standard error and exit status with exact text. What really happened is then
// read back from the mount table and the directories, so a command that only claims success is
// caught. Usage and operand errors use no mount and therefore run without root, while the fixture
// skips its tests for other users. Progress lines and some refusals are expected on standard
// output, other errors on standard error, which is why both streams are checked.
const std::string umount_usage = "Usage: umount [OPTION]... MOUNTPOINT...\n"
                                 "Unmount or cleanup filesystems.\n"
                                 "\n"
                                 "    -D    delete mountpoint directory\n"
                                 "    -f    force unmount\n"
                                 "    -R    recursive\n"
                                 "    -v    verbose mode\n";

class Umount : public TempDirTest {
protected:
    void SetUp() override
    {
        TempDirTest::SetUp();
        // A skip raised in SetUp also keeps the test body from running, so the bodies can mount
        // without checking for root themselves.
        if (!is_root())
            GTEST_SKIP() << "needs root to mount";
    }
    // Returns the full path, because the messages and the mount table are compared by it. ASSERT
    // macros need a void function, so a failed mount is recorded with EXPECT and the body goes on.
    std::string mount(const std::string &name)
    {
        std::string p = path(name);
        EXPECT_TRUE(mount_tmpfs(p, "size=64k")) << p;
        return p;
    }
};

// Builds one line for each pair in order: prefix "umount: " with {"/a", "umount from vfs"} gives
// "umount: /a: umount from vfs\n".
std::string lines(const std::string &prefix, const std::vector<std::pair<std::string, std::string>> &said)
{
    std::string out;
    for (const auto &[p, what] : said)
        out += prefix + p + ": " + what + "\n";
    return out;
}

} // namespace

TEST(UmountUsage, Messages)
{
    const std::vector<CmdCase> cases = {
        {{"umount", "--help"}, umount_usage, "", 0},
        {{"umount", "-x", "/"}, "", "umount: unknown switch: -x\n", 100},
        {{"umount"}, "", "umount: missing operand\n", 1},
        {{"umount", "-R", "-v"}, "", "umount: missing operand\n", 1},
        {{"umount", "/nonexistent"}, "", "umount: /nonexistent: No such file or directory\n", 1},
    };
    check_cases(cases, [&](const std::vector<std::string> &args) { return qx(args); });
    // The probe passes a switch and no operand, so nothing can be unmounted. An unknown letter
    // exits with 100, while a known one gets as far as the missing operand and exits with 1.
    std::set<char> accepted =
        accepted_letters([](char l) { return qx({"umount", std::string("-") + l}).status == 100; });
    std::set<char> want = usage_letters(umount_usage);
    want.insert('l'); // extension: lazy unmount
    EXPECT_EQ(letters_text(want), letters_text(accepted));
}

TEST_F(Umount, NotMountedAndRelative)
{
    std::string m = mount("m");
    mkdir(path("d").c_str(), 0755);
    // A directory that is no mount point, and one below a mount point, are refused.
    mkdir((m + "/sub").c_str(), 0755);
    // The one good operand comes last, so it is reached only if the three failures before it do
    // not end the run.
    Result r = qx_in({"umount", "d", "m/sub", "nosuch", "m"});
    EXPECT_EQ(r.out, "");
    // Operands that resolve are named by their full path; "nosuch" cannot be resolved and is named
    // as typed.
    EXPECT_EQ(r.err, "umount: " + path("d") + ": not mounted\numount: " + m +
                         "/sub: not mounted\numount: nosuch: No such file or directory\n");
    EXPECT_EQ(r.status, 1);
    // The relative operand was resolved and unmounted all the same; its directory stays.
    EXPECT_FALSE(is_mounted(m));
    EXPECT_TRUE(exists(m));
}

TEST_F(Umount, Nested)
{
    std::string m = mount("m"), in = m + "/in", deep = in + "/deep", sibling = mount("m2");
    ASSERT_TRUE(mount_tmpfs(in, "size=64k"));
    ASSERT_TRUE(mount_tmpfs(deep, "size=64k"));

    Result r = qx({"umount", m});
    EXPECT_EQ(r.out, "umount: " + m + ": this mountpoint contains mountpoints.\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 1);
    // The refusal left all four mounts in place. They are listed in the order they were mounted: m
    // and m2 in the declaration above, then in and deep.
    EXPECT_EQ(mounts_below(dir), (std::vector<std::string>{m, sibling, in, deep}));

    r = qx({"umount", "-R", "-v", m});
    // A file system with another mounted inside it cannot be detached, so the innermost goes
    // first. Each mount is examined on the way down and unmounted on the way back: m is looked at
    // first but leaves last, after deep and in.
    EXPECT_EQ(r.out, lines("umount: ", {{m, "stat filesystem"},
                                        {m, "filesystem=tmpfs, unit=0"},
                                        {deep, "stat filesystem"},
                                        {deep, "filesystem=tmpfs, unit=0"},
                                        {deep, "umount from vfs"},
                                        {deep, "umounted from vfs"},
                                        {in, "stat filesystem"},
                                        {in, "filesystem=tmpfs, unit=0"},
                                        {in, "umount from vfs"},
                                        {in, "umounted from vfs"},
                                        {m, "umount from vfs"},
                                        {m, "umounted from vfs"}}));
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    // m2 only begins with the same letters: it is not inside m and stays.
    EXPECT_EQ(mounts_below(dir), (std::vector<std::string>{sibling}));
}

TEST_F(Umount, DeleteDirectory)
{
    std::string a = mount("a"), b = path("b");
    mkdir(b.c_str(), 0755);
    write_file(b + "/under", "x"); // hidden by the mount, keeps the directory from going
    ASSERT_TRUE(mount_tmpfs(b, "size=64k"));

    Result r = qx({"umount", "-D", a});
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.status, 0);
    EXPECT_FALSE(exists(a));

    // The unmount succeeds but the directory cannot be removed, since "under" shows again once the
    // mount is gone. That is told in the verbose lines and does not change the exit status.
    r = qx({"umount", "-D", "-v", b});
    EXPECT_EQ(r.out, lines("umount: ", {{b, "stat filesystem"},
                                        {b, "filesystem=tmpfs, unit=0"},
                                        {b, "umount from vfs"},
                                        {b, "umounted from vfs, removing mount directory"},
                                        {b, "failed to remove mount directory"}}));
    EXPECT_EQ(r.status, 0);
    EXPECT_FALSE(is_mounted(b));
    // The file survives, which shows that -D removes just an empty directory and never its
    // contents.
    EXPECT_EQ(read_file(b + "/under"), "x");
}

TEST_F(Umount, BusyFails)
{
    std::string m = mount("m");
    // A process with its working directory inside keeps the file system busy.
    Result r = sh("cd '" + m + "' && \"$QX\" umount -f '" + m + "'");
    // Force does not help here: the shell and the umount it starts both have their working
    // directory in m. The message goes to standard output.
    EXPECT_EQ(r.out, "umount: " + m + ": failed to umount from vfs\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(is_mounted(m));
}

// -l detaches a busy file system at once; the kernel finishes once nothing holds it.
TEST_F(Umount, LazyDetachesABusyFileSystem)
{
    std::string m = mount("m");
    Result r = sh("cd '" + m + "' && \"$QX\" umount -l '" + m + "' && echo still-inside");
    // The echo follows &&, so it appears only if umount returned 0 while the shell still stood
    // inside m, the situation in which BusyFails expects a failure.
    EXPECT_EQ(r.out, "still-inside\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_FALSE(is_mounted(m));
}
