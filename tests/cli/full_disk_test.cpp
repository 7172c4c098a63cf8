// A real file system running out of room (a small tmpfs mounted in the test's directory):
// every command that writes files says so with the system's text and a failed status, never
// removes or changes its source, and leaves no half-written file where it promises none.
#include "cpio_builder.hpp"
#include "qx_test.hpp"

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>

using namespace qxt;

namespace {

class FullDisk : public TempDirTest {
protected:
    std::string big;

    void SetUp() override
    {
        TempDirTest::SetUp();
        if (!is_root())
            GTEST_SKIP() << "needs root to mount";
        for (int i = 0; i < 40000; ++i)
            big += "line " + std::to_string(i * 7919 % 40000) + "\n"; // about 440 KiB
        write_file(path("big"), big);
        ASSERT_EQ(mkdir(path("src").c_str(), 0755), 0);
        write_file(path("src/big"), big);
        cpiob::Entry e;
        e.name = "entry";
        e.data = big;
        write_file(path("a.cpio"), cpiob::archive(cpiob::Format::newc, {e}));
        ASSERT_EQ(mkdir(path("m").c_str(), 0755), 0);
    }

    // A fresh 256 KiB file system on m; with `few_nodes` it also has no node left to spare.
    void fresh(bool few_nodes)
    {
        umount2(path("m").c_str(), MNT_DETACH);
        std::string options = few_nodes ? "size=256k,nr_inodes=4" : "size=256k";
        ASSERT_EQ(mount("tmpfs", path("m").c_str(), "tmpfs", 0, options.c_str()), 0);
        write_file(path("m/keep"), "kept");
        if (few_nodes) {
            for (int i = 0; i < 8; ++i) {
                int fd = open(path("m/fill" + std::to_string(i)).c_str(), O_WRONLY | O_CREAT, 0644);
                if (fd < 0)
                    break;
                close(fd);
            }
        }
    }
};

} // namespace

TEST_F(FullDisk, WritersReportItAndKeepTheirSources)
{
    struct Row {
        std::vector<std::string> args;
        std::string in;
        bool few_nodes;                  // out of nodes rather than of bytes
        std::vector<std::string> absent; // what must not be left behind
    } rows[] = {
        {{"cp", "big", "m/x"}, "", false, {"m/x"}},
        {{"cp", "-r", "src", "m/"}, "", false, {"m/src/big"}},
        {{"mv", "big", "m/x"}, "", false, {"m/x"}},
        {{"mv", "src", "m/"}, "", false, {"m/src/big"}},
        {{"cpio2", "export", "a.cpio", "entry", "m/x"}, "", false, {"m/x"}},
        {{"dd", "if=big", "of=m/x"}, "", false, {}},
        {{"tee", "m/x"}, big, false, {}},
        {{"sort", "-o", "m/x", "big"}, "", false, {}},
        {{"truncate", "-s", "1M", "m/x"}, "", true, {"m/x"}},
        {{"touch", "m/x"}, "", true, {"m/x"}},
        {{"mkdir", "-p", "m/a/b/c"}, "", true, {"m/a/b"}},
        {{"mkdir", "m/a"}, "", true, {"m/a"}},
        {{"cp", "big", "m/x"}, "", true, {"m/x"}},
    };
    for (const Row &r : rows) {
        std::string line;
        for (const std::string &a : r.args)
            line += a + " ";
        SCOPED_TRACE(line);
        fresh(r.few_nodes);
        Result got = qx_in(r.args, r.in);
        EXPECT_NE(got.status, 0);
        if (r.args[0] != "sort") {
            EXPECT_NE(got.err.find("No space left on device"), std::string::npos) << got.err;
        } else {
            EXPECT_NE(got.err.find("m/x"), std::string::npos) << got.err;
        }
        for (const std::string &p : r.absent)
            EXPECT_FALSE(exists(path(p))) << p << " was left behind";
        EXPECT_EQ(read_file(path("big")), big);
        EXPECT_EQ(read_file(path("src/big")), big);
        EXPECT_EQ(read_file(path("m/keep")), "kept");
    }
    umount2(path("m").c_str(), MNT_DETACH);
}
