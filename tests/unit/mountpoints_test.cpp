// The sorted mount list, and which mount points lie inside another.
#include "util/mountpoints.hpp"

#include "qx_test.hpp"

#include <cerrno>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <vector>

using namespace qxt;
using Names = std::vector<std::string>;

// Checks that qx_mount_contains compares whole path components: /mnt/a holds /mnt/a/b but not
// /mnt/a2. A path does not contain itself, and "/" works although it already ends in the slash.
TEST(MountContains, OnlyPathsGoingOnWithASlash)
{
    struct Case {
        const char *mount, *entry;
        bool inside;
    } cases[] = {
        {"/mnt/a", "/mnt/a/b", true},   {"/mnt/a", "/mnt/a/b/c", true}, {"/mnt/a", "/mnt/a2", false},
        {"/mnt/a", "/mnt/a", false},    {"/mnt/a", "/mnt", false},      {"/mnt/a", "/mnt/b", false},
        {"/", "/proc", true},           {"/", "/", false},              {"/mnt/a", "/mnt/a-b/c", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(qx_mount_contains(c.mount, c.entry), c.inside) << c.mount << " " << c.entry;
}

TEST(MountList, SortedTextsStartingAtTheRoot)
{
    deque *l = qx_mntlist();
    ASSERT_NE(l, nullptr);
    ASSERT_GT(l->count, 0u);
    EXPECT_EQ(l->elem_size, 8u);
    EXPECT_STREQ(*deque_at_as<char *>(l, 0), "/");
    for (size_t i = 1; i < l->count; i++)
        EXPECT_LE(strcmp(*deque_at_as<char *>(l, i - 1), *deque_at_as<char *>(l, i)), 0) << i;
    qx_free_mntlist(l);
}

TEST(MountList, CompareTexts)
{
    struct Case {
        const char *a, *b;
        int sign;
    } cases[] = {{"/", "/mnt", -1}, {"/mnt/usb", "/mnt", 1}, {"/mnt", "/mnt", 0}, {"/B", "/a", -1},
                 {"/mnt/usb", "/mnt2", -1}};
    for (const Case &c : cases) {
        int r = cmp_SZ(&c.a, &c.b);
        EXPECT_EQ((r > 0) - (r < 0), c.sign) << c.a << " " << c.b;
    }
}

class MountListTest : public TempDirTest {};

TEST_F(MountListTest, MountsComeBackInByteOrder)
{
    if (!is_root())
        GTEST_SKIP() << "mounting needs root";
    // Mounted in an order that is not the sorted one; each step makes its directories first.
    struct Step {
        std::vector<const char *> mkdirs;
        const char *point;
    } steps[] = {
        {{"mnt", "mnt/usb"}, "mnt/usb"},
        {{}, "mnt"},
        {{"mnt/usb", "mnt/Usb"}, "mnt/usb"},
        {{"mnt/usb/x y"}, "mnt/usb/x y"},
        {{}, "mnt/Usb"},
    };
    for (const Step &st : steps) {
        for (const char *d : st.mkdirs)
            ASSERT_EQ(mkdir(path(d).c_str(), 0755), 0) << d;
        ASSERT_EQ(mount("qxtest", path(st.point).c_str(), "tmpfs", 0, nullptr), 0) << st.point << ": "
                                                                                   << strerror(errno);
    }
    // The first "mnt/usb" is hidden under the later "mnt" mount; it still is a mount point.
    deque *l = qx_mntlist();
    ASSERT_NE(l, nullptr);
    Names mine;
    for (size_t i = 0; i < l->count; i++) {
        std::string p = *deque_at_as<char *>(l, i);
        if (p.rfind(dir + "/", 0) == 0)
            mine.push_back(p.substr(dir.size()));
    }
    qx_free_mntlist(l);
    EXPECT_EQ(mine, (Names{"/mnt", "/mnt/Usb", "/mnt/usb", "/mnt/usb", "/mnt/usb/x y"}));
}
