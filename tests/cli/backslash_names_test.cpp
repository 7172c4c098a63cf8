// A '\' is an ordinary byte of a Linux file name: tree walks must never take an entry
// named "\x" for a path of its own (here a decoy of that name waits in the working directory).
#include "qx_test.hpp"

#include <sys/stat.h>

using namespace qxt;

namespace {

class BackslashNames : public TempDirTest {
protected:
    void SetUp() override
    {
        TempDirTest::SetUp();
        ASSERT_EQ(mkdir(path("d").c_str(), 0755), 0);
        write_file(path("d/\\x"), "inner\n");
        write_file(path("\\x"), "decoy file\n");
    }
};

} // namespace

TEST_F(BackslashNames, RecursiveListingEntersTheEntryItself)
{
    ASSERT_EQ(mkdir(path("d/\\s").c_str(), 0755), 0);
    write_file(path("d/\\s/inner"), "");
    ASSERT_EQ(mkdir(path("\\s").c_str(), 0755), 0);
    write_file(path("\\s/decoy"), "");
    Result r = qx_in({"ls", "-R", "d"});
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "\\s\n\\x\n\nd/\\s:\ninner\n");
}

TEST_F(BackslashNames, CopyMoveAndRemoveTouchOnlyTheTree)
{
    Result cp = qx_in({"cp", "-r", "d", "e"});
    EXPECT_EQ(cp.err, "");
    EXPECT_EQ(cp.status, 0);
    EXPECT_EQ(read_file(path("e/\\x")), "inner\n");

    Result mv = qx_in({"mv", "e", "f"});
    EXPECT_EQ(mv.status, 0) << mv.err;
    EXPECT_EQ(read_file(path("f/\\x")), "inner\n");

    Result rm = qx_in({"rm", "-r", "d", "f"});
    EXPECT_EQ(rm.err, "");
    EXPECT_EQ(rm.status, 0);
    EXPECT_FALSE(exists(path("d")));
    EXPECT_FALSE(exists(path("f")));
    EXPECT_EQ(read_file(path("\\x")), "decoy file\n");
}

TEST_F(BackslashNames, RmdirParentsStopsAtSlashesOnly)
{
    ASSERT_EQ(mkdir(path("a\\b").c_str(), 0755), 0);
    ASSERT_EQ(mkdir(path("a").c_str(), 0755), 0);
    Result r = qx_in({"rmdir", "-p", "a\\b"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_FALSE(exists(path("a\\b")));
    EXPECT_TRUE(exists(path("a"))); // not a parent of "a\b"
}
