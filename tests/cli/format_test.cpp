// format: each step in order, the file system made afresh and mounted again in place, and
// every refusal before anything is unmounted.
#include "mounts.hpp"
#include "qx_test.hpp"
#include "usage_letters.hpp"

#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

using namespace qxt;

namespace {

// Serves both as the expected output and as the source of the documented letters, so a new switch
// has to be added here and in the command together.
const std::string format_usage = "Usage: format [OPTION]... MOUNTPOINT...\n"
                                 "Unmount file systems and reformat them.\n"
                                 "\n"
                                 "    -v    verbose mode\n";

// Builds the expected output with one line per step: operand "m/f" and step "formatted" give
// "format: m/f: formatted". The operand has to be spelled as on the command line, not as the mount
// point it belongs to.
std::string said(const std::string &operand, const std::vector<std::string> &what)
{
    std::string out;
    for (const std::string &w : what)
        out += "format: " + operand + ": " + w + "\n";
    return out;
}

// The lines printed between the "filesystem=" line and the result of the format. The successful
// tmpfs run and the refused ext4 run share them, and their order counts because the whole output
// is compared.
const std::vector<std::string> steps_before_format = {
    "umount filesystem", "filesystem umounted", "umount from vfs", "umounted from vfs", "formatting...",
};

class Format : public TempDirTest {
protected:
    // The base class is set up before the root check because googletest still calls TearDown after
    // a skip in SetUp. The test body itself is not run then.
    void SetUp() override
    {
        TempDirTest::SetUp();
        if (!is_root())
            GTEST_SKIP() << "needs root to mount";
    }
};

} // namespace

TEST(FormatUsage, Messages)
{
    struct Case {
        std::vector<std::string> args;
        std::string out;
        int status;
    } cases[] = {
        {{"format", "--help"}, format_usage, 0},
        {{"format"}, format_usage, 1},
        {{"format", "-v"}, format_usage, 1},
        {{"format", "-x", "/nonexistent"}, "Unknown switch: -x\n", 100},
        {{"format", "/nonexistent"}, "format: /nonexistent: failed to stat filesystem.\n", 1},
    };
    for (const auto &c : cases) {
        Result r = qx(c.args);
        EXPECT_EQ(r.out, c.out) << c.args.back();
        EXPECT_EQ(r.err, "") << c.args.back();
        EXPECT_EQ(r.status, c.status) << c.args.back();
    }
    std::set<char> accepted =
        accepted_letters([](char l) { return qx({"format", std::string("-") + l}).status == 100; });
    EXPECT_EQ(letters_text(usage_letters(format_usage)), letters_text(accepted));
}

TEST_F(Format, TmpfsComesBackEmptyWithItsFlagsAndSettings)
{
    std::string m = path("m");
    mkdir(m.c_str(), 0755);
    // The size, node count, mode and flags are all given explicitly, so that a remount with plain
    // defaults would fail the checks below.
    ASSERT_EQ(::mount("tmpfs", m.c_str(), "tmpfs", MS_NOSUID | MS_NODEV | MS_NOEXEC, "size=64k,nr_inodes=10,mode=700"), 0);
    write_file(m + "/f", "data");
    mkdir((m + "/d").c_str(), 0755);

    // The operand is a file inside the mount, not the mount point. The file system holding it is
    // reformatted, while the messages keep the name as given.
    Result r = qx_in({"format", "-v", "m/f"});
    std::vector<std::string> steps = {"stat filesystem", "filesystem=tmpfs, unit=0"};
    steps.insert(steps.end(), steps_before_format.begin(), steps_before_format.end());
    steps.insert(steps.end(), {"formatted", "mounting into vfs...", "filesystem mounted into vfs"});
    EXPECT_EQ(r.out, said("m/f", steps));
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(mounts_below(dir), std::vector<std::string>{m});
    EXPECT_EQ(type_at(m), "tmpfs");
    EXPECT_FALSE(exists(m + "/f"));
    EXPECT_FALSE(exists(m + "/d"));
    struct statvfs sv;
    ASSERT_EQ(statvfs(m.c_str(), &sv), 0);
    // ST_RDONLY is in the mask but not in the expected value, so this also proves that the new
    // mount is writable.
    EXPECT_EQ(sv.f_flag & (ST_NOSUID | ST_NODEV | ST_NOEXEC | ST_RDONLY), ST_NOSUID | ST_NODEV | ST_NOEXEC);
    // Its size, node count and the mode of its root as before.
    EXPECT_EQ(sv.f_blocks * sv.f_frsize, 65536u);
    // The root directory takes one of these nodes as well. The size above is compared as blocks
    // times block size, 64 * 1024 = 65536, so it holds for any block size.
    EXPECT_EQ(sv.f_files, 10u);
    struct stat st;
    ASSERT_EQ(stat(m.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
}

TEST_F(Format, ExtOnALoopDevice)
{
    // ext2, ext3 and ext4 share one type code: each comes back as what it was.
    for (const std::string type : {"ext4", "ext3", "ext2"}) {
        LoopImage loop(path("img"), 8, type);
        if (loop.dev.empty())
            GTEST_SKIP() << loop.skip_reason();
        std::string x = path("x");
        mkdir(x.c_str(), 0755);
        ASSERT_EQ(::mount(loop.dev.c_str(), x.c_str(), type.c_str(), MS_NOATIME, nullptr), 0) << strerror(errno);
        write_file(x + "/keep?", "old");

        Result r = qx({"format", x});
        EXPECT_EQ(r.out, "") << type;
        EXPECT_EQ(r.err, "") << type;
        EXPECT_EQ(r.status, 0) << type;
        // The same device mounted at the same place, with the same type and flags, and empty.
        std::vector<MountLine> now;
        for (const MountLine &m : mount_table())
            if (m.point == x)
                now.push_back(m);
        ASSERT_EQ(now.size(), 1u) << type;
        EXPECT_EQ(now[0].type, type);
        EXPECT_EQ(now[0].source, loop.dev);
        EXPECT_FALSE(exists(x + "/keep?")) << type;
        EXPECT_TRUE(exists(x + "/lost+found")) << type;
        struct statvfs sv;
        ASSERT_EQ(statvfs(x.c_str(), &sv), 0);
        EXPECT_TRUE(sv.f_flag & ST_NOATIME) << type;
    }
}

TEST_F(Format, RefusedBeforeAnythingIsUnmounted)
{
    std::string ram = path("ram"), m = path("m"), in = m + "/in";
    mkdir(ram.c_str(), 0755);
    ASSERT_EQ(::mount("ramfs", ram.c_str(), "ramfs", 0, nullptr), 0);
    write_file(ram + "/f", "kept");
    // m has to be mounted before `in`, which lies inside it; mounted later, m would hide `in`.
    ASSERT_TRUE(mount_tmpfs(m, "size=64k"));
    ASSERT_TRUE(mount_tmpfs(in, "size=64k"));
    write_file(m + "/f", "kept");

    // ramfs cannot be made afresh; m holds another mount point; the second operand still runs.
    Result r = qx({"format", "-v", ram, m});
    // Neither list contains "umount filesystem", so both refusals come before the first unmount.
    // The failure of the first operand does not stop the second, but it still makes the status 1.
    EXPECT_EQ(r.out, said(ram, {"stat filesystem", "filesystem=ramfs, unit=0", "failed to open filesystem device"}) +
                         said(m, {"stat filesystem", "filesystem=tmpfs, unit=0", "this mountpoint contains mountpoints."}));
    EXPECT_EQ(r.status, 1);
    // The extra parentheses keep the commas of the braced list from splitting the macro's
    // arguments.
    EXPECT_EQ(mounts_below(dir), (std::vector<std::string>{ram, m, in}));
    EXPECT_EQ(read_file(ram + "/f"), "kept");
    EXPECT_EQ(read_file(m + "/f"), "kept");
}

TEST_F(Format, FileSystemMountedElsewhereIsRefusedBeforeAnythingIsUnmounted)
{
    // Its files would survive in the other mount: a tmpfs or a device's file system also
    // reached through a bind mount, or stacked on its own mount point, stays as it was.
    LoopImage loop(path("img"), 8);
    std::string t = path("t"), b = path("b"), x = path("x"), y = path("y");
    ASSERT_TRUE(mount_tmpfs(t, "size=64k"));
    write_file(t + "/f", "kept");
    mkdir(b.c_str(), 0755);
    ASSERT_EQ(::mount(t.c_str(), b.c_str(), nullptr, MS_BIND, nullptr), 0);
    struct Case {
        std::string operand, other;
    } cases[] = {{t, b}, {b + "/f", t}};
    for (const Case &c : cases) {
        Result r = qx({"format", "-v", c.operand});
        EXPECT_EQ(r.out, said(c.operand, {"stat filesystem", "filesystem=tmpfs, unit=0",
                                          "filesystem is also mounted at " + c.other}));
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(mounts_below(dir), (std::vector<std::string>{t, b}));
        EXPECT_EQ(read_file(t + "/f"), "kept");
    }
    // The same tmpfs stacked on its own mount point: the lower mount keeps the files.
    ASSERT_EQ(umount2(b.c_str(), 0), 0);
    ASSERT_EQ(::mount(t.c_str(), t.c_str(), nullptr, MS_BIND, nullptr), 0);
    Result r = qx({"format", t});
    EXPECT_EQ(r.out, "format: " + t + ": filesystem is also mounted at " + t + "\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(mounts_below(dir), (std::vector<std::string>{t, t}));
    EXPECT_EQ(read_file(t + "/f"), "kept");

    if (loop.dev.empty())
        GTEST_SKIP() << loop.skip_reason();
    mkdir(x.c_str(), 0755);
    mkdir(y.c_str(), 0755);
    ASSERT_EQ(::mount(loop.dev.c_str(), x.c_str(), "ext4", 0, nullptr), 0) << strerror(errno);
    write_file(x + "/f", "kept");
    for (bool bind : {true, false}) {
        // A bind mount, then a second mount of the device itself.
        ASSERT_EQ(::mount(bind ? x.c_str() : loop.dev.c_str(), y.c_str(), bind ? nullptr : "ext4",
                          bind ? MS_BIND : 0, nullptr), 0) << strerror(errno);
        r = qx({"format", x});
        EXPECT_EQ(r.out, "format: " + x + ": filesystem is also mounted at " + y + "\n") << bind;
        EXPECT_EQ(r.err, "") << bind;
        EXPECT_EQ(r.status, 1) << bind;
        EXPECT_EQ(mounts_below(x), std::vector<std::string>{x}) << bind;
        EXPECT_EQ(read_file(x + "/f"), "kept") << bind;
        ASSERT_EQ(umount2(y.c_str(), 0), 0);
    }
}

TEST_F(Format, DeviceHeldWhereTheTableDoesNotShowItIsMountedBack)
{
    // A mount in another namespace holds the device; this namespace's table shows only x. The
    // device refuses to be opened exclusively, so mkfs never runs, and x is mounted again.
    LoopImage loop(path("img"), 8);
    if (loop.dev.empty())
        GTEST_SKIP() << loop.skip_reason();
    if (std::string tool = missing_tool({"unshare", "umount"}); !tool.empty())
        QX_SKIP_MISSING_TOOL(tool);
    std::string x = path("x"), y = path("y");
    mkdir(x.c_str(), 0755);
    mkdir(y.c_str(), 0755);
    ASSERT_EQ(::mount(loop.dev.c_str(), x.c_str(), "ext4", MS_NOATIME, nullptr), 0) << strerror(errno);
    ASSERT_EQ(::mount(loop.dev.c_str(), y.c_str(), "ext4", 0, nullptr), 0) << strerror(errno);
    write_file(x + "/f", "kept");
    // The format runs in a namespace of its own from which y is gone; y stays here.
    Result r = sh("unshare -m --propagation private sh -c 'umount " + y + " && \"$QX\" format -v " + x +
                  "; s=$?; grep -c \" " + x + " \" /proc/self/mountinfo; cat " + x + "/f; exit $s'");
    if (r.err.find("unshare:") != std::string::npos)
        GTEST_SKIP() << "unshare fails here: " << r.err;
    std::vector<std::string> steps = {"stat filesystem", "filesystem=ext4, unit=0"};
    steps.insert(steps.end(), steps_before_format.begin(), steps_before_format.end());
    steps.insert(steps.end(), {"failed to format", "mounting into vfs...", "filesystem mounted into vfs"});
    EXPECT_EQ(r.out, said(x, steps) + "1\nkept");
    EXPECT_EQ(r.err, ""); // mkfs had nothing to say: it never ran
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(read_file(y + "/f"), "kept");
}
