// Mount-table walk: every mount in the kernel's order, escaped characters decoded, short buffers.
#include "host/host.hpp"

#include "qx_test.hpp"

#include <cerrno>
#include <cstring>
#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <vector>

using namespace qxt;

namespace {

// Walks the mount table through e_openmnt, e_readmnt and e_closemnt, and compares it with
// /proc/self/mountinfo and with mounts made here. walk_all reads one handle to its end and copies
// each entry out, because the next read reuses the buffer. A null from e_readmnt means either the
// end or an error, so errno is cleared before reading and looked at afterwards.
std::vector<std::string> walk_all(size_t len = 1024)
{
    std::vector<std::string> out;
    int h = e_openmnt();
    EXPECT_NE(h, 0);
    std::vector<char> buf(len);
    errno = 0;
    while (e_readmnt(h, buf.data(), buf.size()))
        out.push_back(buf.data());
    EXPECT_EQ(errno, 0) << "the walk ended with an error";
    EXPECT_EQ(e_closemnt(h), 0);
    return out;
}

std::string mountinfo()
{
    // The full text is kept, not just a line count, so that one mount replaced by another also
    // shows as a change.
    std::ifstream f("/proc/self/mountinfo");
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// mountinfo has one line per mount, so this is the number of entries a walk should return.
size_t lines_in(const std::string &text)
{
    return static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
}

} // namespace

TEST(MountWalk, EveryMountOnce)
{
    // Other tests mount and unmount meanwhile: compare only a walk during which the table
    // stayed the same.
    std::vector<std::string> points;
    std::string before, after;
    // On a break, before, points and after all come from the same round; after fifty unsteady
    // rounds they still differ and the assertion below stops the test.
    for (int attempt = 0; attempt < 50; ++attempt) {
        before = mountinfo();
        points = walk_all();
        after = mountinfo();
        if (before == after)
            break;
    }
    ASSERT_EQ(before, after) << "the mount table never held still";
    EXPECT_EQ(points.size(), lines_in(before));
    ASSERT_FALSE(points.empty());
    size_t roots = 0;
    for (const std::string &p : points) {
        EXPECT_EQ(p[0], '/') << p;
        roots += p == "/";
    }
    // More than one is fine, since mounts can be stacked on the same point.
    EXPECT_GE(roots, 1u);
}

TEST(MountWalk, HandlesAreIndependentAndChecked)
{
    std::string first = walk_all().at(0);
    int a = e_openmnt(), b = e_openmnt();
    ASSERT_NE(a, 0);
    ASSERT_NE(b, 0);
    EXPECT_NE(a, b);
    char x[1024], y[1024];
    ASSERT_NE(e_readmnt(a, x, sizeof x), nullptr);
    ASSERT_NE(e_readmnt(a, x, sizeof x), nullptr);
    ASSERT_NE(e_readmnt(b, y, sizeof y), nullptr);
    EXPECT_EQ(y, first); // b starts at the beginning whatever a has read
    EXPECT_EQ(e_closemnt(a), 0);
    // Closing a must make its number invalid while b, still open, can be closed normally below.
    // Zero is what a failed open gives, so closing it is refused too.
    EXPECT_EQ(e_readmnt(a, x, sizeof x), nullptr);
    EXPECT_EQ(errno, EBADF);
    EXPECT_EQ(e_closemnt(a), -1);
    EXPECT_EQ(e_closemnt(0), -1);
    EXPECT_EQ(e_closemnt(b), 0);
}

class MountWalkTest : public TempDirTest {};

TEST_F(MountWalkTest, EscapedNamesAreDecodedAndMustFit)
{
    if (!is_root())
        GTEST_SKIP() << "mounting needs root";
    // The kernel writes these four characters as octal escapes in mountinfo, a space as \040 for
    // instance.
    const std::string name = "sp ace\ttab\nnl\\back";
    const std::string point = path(name);
    ASSERT_EQ(mkdir(point.c_str(), 0755), 0);
    ASSERT_EQ(mount("qxtest", point.c_str(), "tmpfs", 0, nullptr), 0) << strerror(errno);
    // A longer one, so that some entry does not fit even when this one does.
    const std::string deeper = point + "/deeper";
    ASSERT_EQ(mkdir(deeper.c_str(), 0755), 0);
    ASSERT_EQ(mount("qxtest", deeper.c_str(), "tmpfs", 0, nullptr), 0) << strerror(errno);
    std::vector<std::string> points = walk_all();
    bool found = false;
    for (const std::string &p : points)
        found |= p == point;
    EXPECT_TRUE(found) << "decoded mount point not listed";

    // The text and its NUL must fit; the walk goes on after an entry that did not.
    for (size_t len : {point.size(), point.size() + 1}) {
        // With size() bytes the NUL of point has no room, so it is refused. With one byte more
        // point fits, but deeper is seven characters longer and is still refused, so refused must
        // be true both times.
        int h = e_openmnt();
        std::vector<char> buf(len);
        bool fits = false, refused = false;
        errno = 0;
        for (;;) {
            char *r = e_readmnt(h, buf.data(), buf.size());
            if (r) {
                EXPECT_EQ(r, buf.data());
                fits |= point == r;
                continue;
            }
            if (errno == 0)
                break;
            EXPECT_EQ(errno, ERANGE);
            refused = true;
            // Without this the null at the real end would still show ERANGE and the loop would not
            // stop.
            errno = 0;
        }
        e_closemnt(h);
        EXPECT_EQ(fits, len > point.size()) << len;
        EXPECT_TRUE(refused) << len;
    }
    // The inner mount goes first, as it sits on a directory of the outer one.
    EXPECT_EQ(umount2(deeper.c_str(), MNT_DETACH), 0);
    EXPECT_EQ(umount2(point.c_str(), MNT_DETACH), 0);
}
