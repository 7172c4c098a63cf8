// The copying helpers shared by cp and mv: path pieces, the inside-a-tree test, the data copy.
#include "util/copy.hpp"
#include "util/paths.hpp"
#include "util/util.hpp"

#include "fstree.hpp"
#include "qx_test.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

using namespace qxt;

namespace {

// Takes ownership of a C string returned by the helper under test: the text is copied and the
// original released with free, so call it once per result. A null result becomes "(null)", because
// constructing a std::string from a null pointer is undefined; the comparison then fails readably.
std::string take(char *text)
{
    std::string s = text ? text : "(null)";
    free(text);
    return s;
}

class CopyTest : public TempDirTest {
protected:
    // Follows links, so the record describes the target. A failed stat is reported but does not
    // stop the test, and the caller then gets the zeroed record.
    struct stat stat_of(const std::string &name)
    {
        struct stat st {};
        EXPECT_EQ(stat(path(name).c_str(), &st), 0) << name;
        return st;
    }
};

} // namespace

TEST(CopyPaths, BaseNames)
{
    // Only the forward slash separates. A backslash is an ordinary name character, so "d/a\b"
    // yields "a\b", and a path ending in a slash has an empty base name.
    struct Case {
        const char *path, *base;
    } cases[] = {
        {"a", "a"}, {"d/a", "a"}, {"/a", "a"}, {"d/", ""}, {"d\\a", "d\\a"}, {"d/a\\b", "a\\b"}, {"", ""},
    };
    for (const auto &c : cases)
        EXPECT_STREQ(qx_basename(c.path), c.base) << c.path;
    // The name of a copy inside a directory does not depend on trailing separators.
    Case names[] = {{"d/", "d"}, {"a/b//", "b"}, {"x", "x"}, {"/", ""}, {"/a/", "a"}};
    // Unlike the base name, this result drops trailing slashes first: "a/b//" gives "b", while "/"
    // has nothing left and gives an empty name.
    for (const auto &c : names)
        EXPECT_EQ(take(qx_copy_name(c.path)), c.base) << c.path;
}

TEST(CopyPaths, Parents)
{
    struct Case {
        const char *path, *parent;
    } cases[] = {
        {"a", "."}, {"a/", "."}, {"d/a", "d"}, {"d//a//", "d"}, {"/a", "/"}, {"//a", "/"},
        {"/", "/"}, {"x/y/z", "x/y"}, {"../a", ".."},
    };
    // Separators around the last piece are dropped along with it, so "d//a//" gives "d". The root
    // is its own parent, and a bare name has the parent ".".
    for (const auto &c : cases)
        EXPECT_EQ(take(qx_parent_path(c.path)), c.parent) << c.path;
}

TEST(CopyPaths, TempNamesLieBesideTheirFile)
{
    std::string name = take(qx_sibling_tempname("dir/sub/file"));
    // The prefix is 14 characters, and a suffix of six brings the name to 20.
    ASSERT_EQ(name.size(), std::string("dir/sub/.file.").size() + 6);
    EXPECT_EQ(name.rfind("dir/sub/.file.", 0), 0u);
    EXPECT_EQ(take(qx_sibling_tempname("f")).rfind(".f.", 0), 0u);
    // A long name is shortened so that the temporary still fits in one component.
    std::string longname = take(qx_sibling_tempname(("d/" + std::string(255, 'n')).c_str()));
    // Subtracting 2 removes "d/". Unshortened, the component would be 255 + 2 dots + 6 = 263
    // characters, over the limit of 255.
    EXPECT_LE(longname.size() - 2, 255u);
}

TEST_F(CopyTest, InsideATree)
{
    make_dir(path("d"));
    make_dir(path("d/sub"));
    make_dir(path("d/sub/deep"));
    make_dir(path("other"));
    make_link("d/sub", path("l"));
    // The tree is given to the helper only as a stat record, so the answer cannot depend on how
    // the tree's path is spelled.
    struct stat d = stat_of("d"), sub = stat_of("d/sub");
    EXPECT_EQ(qx_path_inside(&d, path("d").c_str()), 1);
    EXPECT_EQ(qx_path_inside(&d, path("d/sub/deep").c_str()), 1);
    EXPECT_EQ(qx_path_inside(&d, path("l").c_str()), 1); // through a link
    EXPECT_EQ(qx_path_inside(&d, path("d/sub/..").c_str()), 1);
    // The relation runs one way: a parent is not inside its own subdirectory. A path that does not
    // exist also answers 0.
    EXPECT_EQ(qx_path_inside(&sub, path("d").c_str()), 0);
    EXPECT_EQ(qx_path_inside(&d, path("other").c_str()), 0);
    EXPECT_EQ(qx_path_inside(&d, "/"), 0);
    EXPECT_EQ(qx_path_inside(&d, path("nosuch").c_str()), 0);
}

TEST_F(CopyTest, LinksBehindASlash)
{
    make_dir(path("d"));
    make_link("d", path("l"));
    // The result is the link's path without its trailing slashes. Null means there is nothing to
    // report: no trailing slash, a real directory, or the root.
    EXPECT_EQ(take(qx_link_behind_slash(path("l/").c_str())), path("l"));
    EXPECT_EQ(take(qx_link_behind_slash(path("l//").c_str())), path("l"));
    EXPECT_EQ(qx_link_behind_slash(path("l").c_str()), nullptr);
    EXPECT_EQ(qx_link_behind_slash(path("d/").c_str()), nullptr);
    EXPECT_EQ(qx_link_behind_slash("/"), nullptr);
}

TEST_F(CopyTest, DataArrivesWholeOrTheFailureSaysWhere)
{
    char buf[1024];
    // With a 1024-byte buffer the sizes cover an empty file, a partial buffer, exactly one buffer,
    // and longer files with a remainder, the last being 1024 full buffers plus 3 bytes.
    for (size_t size : {size_t(0), size_t(1000), size_t(1024), size_t(70000), size_t(1 << 20) + 3}) {
        std::string data = pattern(size);
        write_file(path("in"), data);
        int in = open(path("in").c_str(), O_RDONLY);
        int out = open(path("out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        struct stat st = stat_of("in");
        EXPECT_EQ(qx_copy_data(in, out, &st, buf, sizeof buf), QX_COPY_DONE) << size;
        close(in);
        close(out);
        // Comparing inside EXPECT_TRUE keeps up to a megabyte of data out of a failure message.
        EXPECT_TRUE(read_file(path("out")) == data) << size;
    }

    // Opening this file succeeds, but reading at offset 0 hits an unmapped address and gives EIO,
    // which exercises the read failure alone.
    int in = open("/proc/self/mem", O_RDONLY);
    int out = open(path("out").c_str(), O_WRONLY | O_TRUNC);
    struct stat st {};
    fstat(in, &st);
    errno = 0;
    EXPECT_EQ(qx_copy_data(in, out, &st, buf, sizeof buf), QX_COPY_READ_FAILED);
    EXPECT_EQ(errno, EIO);
    close(in);
    close(out);

    in = open(path("in").c_str(), O_RDONLY);
    // Writes to this device fail with ENOSPC. The input still holds the last, non-empty pattern
    // from the loop, so a write is really attempted.
    out = open("/dev/full", O_WRONLY);
    st = stat_of("in");
    EXPECT_EQ(qx_copy_data(in, out, &st, buf, sizeof buf), QX_COPY_WRITE_FAILED);
    EXPECT_EQ(errno, ENOSPC);
    close(in);
    close(out);
}

TEST_F(CopyTest, ListedEntriesAsStatRecords)
{
    write_file(path("f"), "12345", 0640);
    struct stat st;
    ASSERT_EQ(lstat(path("f").c_str(), &st), 0);
    qx_dirent rec;
    qx_stat_to_qx_dirent(&st, "f", &rec);
    struct stat back;
    EXPECT_EQ(qx_copy_stat_of(&rec, &back), &back);
    EXPECT_TRUE(qx_same_file(&st, &back));
    EXPECT_EQ(back.st_mode, st.st_mode);
    EXPECT_EQ(back.st_size, 5);
    EXPECT_EQ(back.st_blksize, st.st_blksize);
    // The buffer is sized at twice the block size, and the converted record must lead to the same
    // figure as the original one.
    EXPECT_EQ(qx_copy_bufsize(&back), 2u * qx_safe_st_blksize(&st));
}

// Holes stay holes: only the data is copied, and the length comes out right with or without a
// hole at the end.
TEST_F(CopyTest, HolesStayHoles)
{
    const off_t mib = 1 << 20;
    // The first length ends in a hole. The second leaves a remainder of 5000, so the last block of
    // data starts at exactly 64 MiB and reaches the end.
    for (off_t length : {64 * mib, 64 * mib + 5000}) {
        int fd = open(path("sparse").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        std::string a = pattern(5000), b = pattern(70000);
        ASSERT_EQ(pwrite(fd, a.data(), a.size(), 0), ssize_t(a.size()));
        ASSERT_EQ(pwrite(fd, b.data(), b.size(), 10 * mib + 123), ssize_t(b.size()));
        // Extends the file without writing, which leaves the tail as a hole.
        ASSERT_EQ(ftruncate(fd, length), 0);
        if (length % mib) { // data right up to the end
            ASSERT_EQ(pwrite(fd, a.data(), a.size(), length - off_t(a.size())), ssize_t(a.size()));
        }
        close(fd);
        struct stat st = stat_of("sparse");
        // st_blocks counts units of 512 bytes. If they cover the whole length, nothing was left
        // unallocated and the test would prove nothing.
        if (st.st_blocks * 512 >= st.st_size)
            GTEST_SKIP() << "no holes on this file system";
        char buf[8192];
        int in = open(path("sparse").c_str(), O_RDONLY);
        int out = open(path("copy").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        EXPECT_EQ(qx_copy_data(in, out, &st, buf, sizeof buf), QX_COPY_DONE);
        close(in);
        close(out);
        struct stat cst = stat_of("copy");
        EXPECT_EQ(cst.st_size, length);
        // The slack of 64 blocks is 32 KiB, room for different allocation but far less than the
        // holes.
        EXPECT_LE(cst.st_blocks, st.st_blocks + 64);
        EXPECT_TRUE(read_file(path("copy")) == read_file(path("sparse"))) << length;
    }
}
