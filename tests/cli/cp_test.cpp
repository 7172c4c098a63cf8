// cp: file and tree copies, checked on the file system afterwards.
#include "bytetools.hpp"
#include "deeptree.hpp"
#include "paused_run.hpp"
#include "fstree.hpp"
#include "peer_cases.hpp"
#include "qx_test.hpp"
#include "usage_letters.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

using namespace qxt;

namespace {

// UsageAndOptions and TargetDirectoryOrNone compare this text with the command's output byte for
// byte, and UsageNamesTheAcceptedLetters takes the documented letters from it. It names just -r
// and -v, so the other accepted letters are listed by hand in that last test. A change to cp's
// help text has to be repeated here.
const std::string usage = "Usage: cp [OPTION]... SOURCE DESTINATION\n"
                          "  or:  cp [OPTION]... SOURCE... DIRECTORY\n"
                          "Copy SOURCE to DEST, or multiple SOURCE(s) to DIRECTORY.\n"
                          "\n"
                          "    -r    copy directories recursively\n"
                          "    -v    explain what is being done\n";

// Fixture for the cp tests: each starts in an empty temporary directory, runs the command there
// and then looks at the modes, contents and link counts left on disk. Tests that loop over cases
// may call TearDown and SetUp themselves to get a fresh directory between rounds, so SetUp has to
// stay usable more than once per test.
class Cp : public TempDirTest {
protected:
    void SetUp() override
    {
        TempDirTest::SetUp();
        // The expected modes depend on this value: a 0666 source must give a 0644 copy, which
        // under another umask in the caller's shell would come out differently.
        umask(022); // inherited by the command
    }
    // x/ with a file, a hidden file and a sub-directory holding one more file.
    void make_tree(const std::string &name)
    {
        // The modes differ from entry to entry so that a copy giving every file one default mode
        // is noticed. None has a bit of the umask 022 set (0750 & 022 is 0), so a correct copy
        // shows the same numbers as the source.
        make_dir(path(name), 0700);
        write_file(path(name + "/a"), "alpha", 0640);
        write_file(path(name + "/.hidden"), "dot", 0600);
        make_dir(path(name + "/sub"), 0750);
        write_file(path(name + "/sub/b"), "beta", 0755);
    }
    // The tree of make_tree as a copy shows it: directories no wider than 0755, file modes kept.
    static std::string copied_tree(const std::string &top)
    {
        // The lines are in sorted order, type and mode first, because callers compare this text
        // directly with what tree_of returns. Adding an entry here means putting its line in the
        // right place, or passing the result through sorted_lines as TreeIntoDirectories does.
        return "d 700 " + top + "\n" + "d 750 " + top + "/sub\n" + "f 600 " + top + "/.hidden=dot\n" + "f 640 " +
               top + "/a=alpha\n" + "f 755 " + top + "/sub/b=beta\n";
    }
};

} // namespace

TEST_F(Cp, UsageAndOptions)
{
    // Too few operands show the same text as --help but with status 1. Status 100 is kept for a
    // switch that is not known, and UsageNamesTheAcceptedLetters relies on that number to tell a
    // refused letter from a failed copy.
    struct Case {
        std::vector<std::string> args;
        std::string out;
        int status;
    } cases[] = {
        {{"cp", "--help"}, usage, 0},
        {{"cp"}, usage, 1},
        {{"cp", "a"}, usage, 1},
        {{"cp", "-x", "a", "b"}, "Unknown switch: -x\n", 100},
        {{"cp", "--recursively", "a", "b"}, "Unknown switch: --\n", 100},
    };
    for (const auto &c : cases) {
        Result r = qx_in(c.args);
        EXPECT_EQ(r.out, c.out) << c.args[1];
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.status, c.status);
    }
}

TEST_F(Cp, NewFileTakesSourceModeLessUmask)
{
    // The source has write permission for group and others, the two bits that the umask 022 takes
    // away: 0666 less 022 is 0644. A source of 0644 would pass even if the umask were ignored.
    write_file(path("a"), "one\ntwo\n", 0666);
    Result r = qx_in({"cp", "a", "b"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out + r.err, "");
    EXPECT_EQ(read_file(path("b")), "one\ntwo\n");
    EXPECT_EQ(mode_of(path("b")), 0644);
    EXPECT_EQ(read_file(path("a")), "one\ntwo\n");
}

// The copy belongs to whoever copies: it must not run with the rights of the source's owner.
TEST_F(Cp, SetIdBitsStayOnlyWithTheSameOwner)
{
    // Giving a file to another user needs root, and without a foreign owner there would be nothing
    // to tell apart.
    if (!is_root())
        GTEST_SKIP() << "needs root to give files away";
    write_file(path("theirs"), "#!/bin/sh\n", 06755);
    ASSERT_EQ(chown(path("theirs").c_str(), 65534, 65534), 0);
    ASSERT_EQ(chmod(path("theirs").c_str(), 06755), 0); // chown clears them
    write_file(path("mine"), "#!/bin/sh\n", 06755);
    make_dir(path("sub"));
    // Both sources are 06755 and differ only in their owner. The copier is root, so the copy of
    // "theirs" changes hands and loses the 06000 bits, leaving 0755, while the copy of "mine"
    // keeps its owner and all of 06755.
    Result r = qx_in({"cp", "theirs", "mine", "sub"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(mode_of(path("sub/theirs")), 0755);
    EXPECT_EQ(mode_of(path("sub/mine")), 06755);
    EXPECT_EQ(read_file(path("sub/theirs")), "#!/bin/sh\n");
}

TEST_F(Cp, ExistingFileIsTruncatedAndKeepsItsMode)
{
    write_file(path("a"), "short", 0644);
    // The old content is longer than the new, so a copy that overwrites without truncating would
    // leave a tail behind "short". The mode 0600 differs from the source's 0644, which shows that
    // an existing destination keeps its own.
    write_file(path("b"), "a much longer old content\n", 0600);
    Result r = qx_in({"cp", "-v", "a", "b"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "'a' -> 'b'\n");
    EXPECT_EQ(read_file(path("b")), "short");
    EXPECT_EQ(mode_of(path("b")), 0600);
}

TEST_F(Cp, LargeFilesAreCopiedWhole)
{
    // Sizes around the buffer and the point where the kernel copies: every byte must arrive.
    for (size_t size : {size_t(0), size_t(1), size_t(8191), size_t(8192), size_t(65535), size_t(3 << 20) + 17}) {
        std::string data = pattern(size);
        write_file(path("src"), data);
        Result r = qx_in({"cp", "src", "dst"});
        EXPECT_EQ(r.status, 0) << size << r.err;
        // The strings are compared inside EXPECT_TRUE, not with EXPECT_EQ, so that a mismatch in
        // the largest case does not print megabytes; the size in the message says which round
        // failed.
        EXPECT_TRUE(read_file(path("dst")) == data) << size;
        // Each round must create its destination anew. Otherwise the later sizes would test
        // overwriting a file left by the round before.
        unlink(path("dst").c_str());
    }
}

TEST_F(Cp, HolesAreNotFilledIn)
{
    int fd = open(path("empty").c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    // Extending by ftruncate sets the size without writing data. The cast comes before the shift
    // because shifting a 32-bit int by 32 is undefined.
    ASSERT_EQ(ftruncate(fd, off_t(1) << 32), 0); // 4 GiB, all hole
    // Three bytes at offset 4294967293 end exactly at 4 GiB, so the size stays as it was and the
    // file closes with a little data after a long hole. A copy that skips holes still has to find
    // this data.
    ASSERT_EQ(pwrite(fd, "end", 3, (off_t(1) << 32) - 3), 3);
    close(fd);
    struct stat st;
    ASSERT_EQ(stat(path("empty").c_str(), &st), 0);
    // st_blocks counts units of 512 bytes. If they add up to the whole size, the file system
    // stored the hole as real blocks and the block comparison below would prove nothing.
    if (st.st_blocks * 512 >= st.st_size)
        GTEST_SKIP() << "no holes on this file system";
    Result r = run_in(proc({"cp", "empty", "copy"}, -1, 20));
    EXPECT_EQ(r.status, 0) << r.err;
    struct stat cst;
    ASSERT_EQ(stat(path("copy").c_str(), &cst), 0);
    EXPECT_EQ(cst.st_size, st.st_size);
    // The copy may take up to 64 blocks, or 32 KiB, more than the source, since the two files need
    // not be laid out alike. Filling in the hole would exceed this by about 4 GiB.
    EXPECT_LE(cst.st_blocks, st.st_blocks + 64);
    fd = open(path("copy").c_str(), O_RDONLY);
    // One byte more than is read, and all zero, so that the three bytes form a terminated string
    // for EXPECT_STREQ.
    char tail[4] = {};
    EXPECT_EQ(pread(fd, tail, 3, st.st_size - 3), 3);
    EXPECT_STREQ(tail, "end");
    // The buffer starts with ones, so the zeros expected below can only come from the read and not
    // from the buffer's own initial value.
    char head[3] = {1, 1, 1};
    EXPECT_EQ(pread(fd, head, 3, 0), 3);
    EXPECT_EQ(std::string(head, 3), std::string(3, '\0'));
    close(fd);
}

TEST_F(Cp, IntoDirectoriesAndTargetErrors)
{
    write_file(path("a"), "A");
    write_file(path("b"), "B");
    make_dir(path("d"));
    Result r = qx_in({"cp", "a", "d"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read_file(path("d/a")), "A");

    r = qx_in({"cp", "-v", "a", "b", "d"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "'a' -> 'd/a'\n'b' -> 'd/b'\n");
    EXPECT_EQ(read_file(path("d/b")), "B");

    write_file(path("c"), "C");
    // With more than one source the last operand has to be a directory, and this is decided before
    // anything is copied: c keeps its content. Such a target error gives status 2, while a source
    // that fails gives status 1.
    r = qx_in({"cp", "a", "b", "c"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "cp: c: target is not a directory\n");
    EXPECT_EQ(read_file(path("c")), "C");

    r = qx_in({"cp", "a", "b", "nowhere"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "cp: nowhere: failed to stat\n");
    EXPECT_FALSE(exists(path("nowhere")));

    // One bad source does not stop the others.
    unlink(path("d/a").c_str());
    // The bad source comes first and d/a was just removed, so finding "A" there again proves that
    // the copying went on after the error. The status still remembers the failure.
    r = qx_in({"cp", "nosuch", "a", "d"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "cp: nosuch: No such file or directory\n");
    EXPECT_EQ(read_file(path("d/a")), "A");
}

TEST_F(Cp, OnlyRegularFilesAreCopied)
{
    make_dir(path("d"));
    // Opening a FIFO for reading blocks until a writer comes, and none does here. The command
    // therefore has to look at the file type before a blocking open, or this case would hang
    // instead of failing.
    ASSERT_EQ(mkfifo(path("fifo").c_str(), 0644), 0);
    struct Case {
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {{"cp", "d", "x"}, "cp: d: Not a file\n"},
        {{"cp", "fifo", "x"}, "cp: fifo: Not a file\n"},
        {{"cp", "-v", "nosuch", "x"}, "cp: nosuch: No such file or directory\n"},
    };
    for (const auto &c : cases) {
        Result r = qx_in(c.args);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.status, 1);
        // A refused source must be noticed before the destination is made, so that no empty x is
        // left behind. The next case also counts on x being absent.
        EXPECT_FALSE(exists(path("x")));
    }
}

TEST_F(Cp, LinksAreFollowed)
{
    write_file(path("a"), "target", 0640);
    make_link("a", path("l"));
    make_tree("x");
    // The target is read relative to x/sub, where the link lies: two levels up from there is the
    // temporary directory that holds a.
    make_link("../../a", path("x/sub/la"));
    Result r = qx_in({"cp", "l", "c"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(mode_of(path("c")), 0640);
    EXPECT_EQ(read_file(path("c")), "target");
    r = qx_in({"cp", "-r", "x", "y"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(mode_of(path("y/sub/la")), 0640); // a file now, not a link
    EXPECT_EQ(read_file(path("y/sub/la")), "target");
}

TEST_F(Cp, TreeToNewName)
{
    make_tree("x");
    Result r = qx_in({"cp", "-r", "x", "y"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out + r.err, "");
    EXPECT_EQ(tree_of(path("y")), "d 750 sub\nf 600 .hidden=dot\nf 640 a=alpha\nf 755 sub/b=beta\n");
    // tree_of lists what is below the directory it is given and not the directory itself, so the
    // top's mode needs a check of its own.
    EXPECT_EQ(mode_of(path("y")), 0700);
}

TEST_F(Cp, TreeIntoDirectories)
{
    make_tree("x");
    write_file(path("f1"), "1");
    write_file(path("f2"), "2");
    make_dir(path("y"));
    make_dir(path("dir"));
    // y exists, so the tree goes inside it under its own name, as y/x. The same command run again
    // further down finds y/x in place and is refused.
    Result r = qx_in({"cp", "-r", "x", "y"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(tree_of(path("y")), copied_tree("x"));

    r = qx_in({"cp", "-r", "x", "f1", "f2", "dir"});
    EXPECT_EQ(r.status, 0) << r.err;
    // Appending the two files breaks the order of copied_tree: their "f 644" lines belong between
    // "f 640 x/a" and "f 755 x/sub/b". Sorting again brings the text into the order of tree_of.
    EXPECT_EQ(tree_of(path("dir")), sorted_lines(copied_tree("x") + "f 644 f1=1\nf 644 f2=2\n"));

    // The copy never merges into an existing directory, and says so.
    r = qx_in({"cp", "-r", "x", "y"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "cp: y/x: File exists\n");
    EXPECT_EQ(tree_of(path("y")), copied_tree("x"));
}

// A trailing separator does not change the name a copy gets inside a directory.
TEST_F(Cp, SourceWithTrailingSeparator)
{
    make_tree("x");
    write_file(path("f"), "F");
    // The cases cover one separator, two separators with another on the destination, and a list of
    // several sources. The first list names its type because the element type is deduced from it;
    // the bare braces after it could not supply one.
    for (auto args : {std::vector<std::string>{"cp", "-r", "x/", "t"}, {"cp", "-r", "x//", "t/"},
                      {"cp", "-r", "x/", "f", "t"}}) {
        make_dir(path("t"));
        Result r = qx_in(args);
        EXPECT_EQ(r.status, 0) << args[2] << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(tree_of(path("t/x")), "d 750 sub\nf 600 .hidden=dot\nf 640 a=alpha\nf 755 sub/b=beta\n") << args[2];
        // An existing t/x would make the next round fail with "File exists", since a plain -r does
        // not merge, so the destination is cleared after each round.
        std::string rm = "rm -rf " + path("t");
        ASSERT_EQ(system(rm.c_str()), 0);
    }
}

// A copied directory is made 0755 but never wider than its source: the files of a private
// directory stay private. A read-only directory is still filled, and read-only afterwards.
TEST_F(Cp, DirectoriesAreNeverWiderThanTheirSource)
{
    // The expected mode is the source's with the write bits of group and others masked off: 0777
    // and 0775 become 0755, while 0700, 0750, 0555 and 0500 pass through unchanged. The last two
    // are the read-only directories that must still receive f.
    for (unsigned mode : {0777u, 0775u, 0700u, 0750u, 0555u, 0500u}) {
        make_dir(path("src"), 0700);
        write_file(path("src/f"), "f");
        // The directory is made 0700 first and gets its final mode after f is in it, because an
        // ordinary user could not create a file in a directory that is already 0555 or 0500.
        chmod(path("src").c_str(), mode);
        // Root may write into a read-only directory whatever its mode says, so as root the command
        // is run as user 65534 instead. Otherwise the 0555 and 0500 rounds would pass even if cp
        // set the final mode too early.
        Proc p = proc({"cp", "-r", "src", "copy"}, is_root() ? 65534 : -1);
        if (is_root()) {
            // The other user needs write permission here to create "copy", and has to own the
            // source to read it at modes such as 0700 and 0500. The chown calls come after f is
            // written so that file and directory change hands together.
            chmod(dir.c_str(), 0777);
            ASSERT_EQ(chown(path("src").c_str(), 65534, 65534), 0);
            ASSERT_EQ(chown(path("src/f").c_str(), 65534, 65534), 0);
        }
        Result r = run_in(p);
        EXPECT_EQ(r.status, 0) << std::oct << mode << " " << r.err;
        EXPECT_EQ(mode_of(path("copy")), int(mode & 0755)) << std::oct << mode;
        EXPECT_EQ(read_file(path("copy/f")), "f") << std::oct << mode;
        // A copy of mode 0555 cannot simply be overwritten in the next round, so each mode starts
        // in a new directory. SetUp also sets the umask again.
        TearDown();
        SetUp();
    }
}

TEST_F(Cp, VerboseTreeNamesEveryCopy)
{
    make_dir(path("x"));
    make_dir(path("x/s"));
    write_file(path("x/s/f"), "f");
    Result r = qx_in({"cp", "-rv", "x", "y"});
    EXPECT_EQ(r.status, 0) << r.err;
    // A directory is named before its entries, since it has to exist before they can be made in
    // it.
    EXPECT_EQ(r.out, "'x' -> 'y'\n'x/s' -> 'y/s'\n'x/s/f' -> 'y/s/f'\n");
    make_dir(path("t"));
    // There is no f at the top, only x/s/f. The -v line for it appears all the same, which shows
    // that the line announces an attempt and not a finished copy; the error and status 1 tell the
    // rest. The tree named before it is copied in full.
    r = qx_in({"cp", "-r", "-v", "x", "f", "t"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "'x' -> 't/x'\n'x/s' -> 't/x/s'\n'x/s/f' -> 't/x/s/f'\n'f' -> 't/f'\n");
    EXPECT_EQ(r.err, "cp: f: No such file or directory\n");
    EXPECT_EQ(tree_of(path("t")), "d 755 x\nd 755 x/s\nf 644 x/s/f=f\n");
}

// What each guard leaves on disk.
TEST_F(Cp, RefusesToDestroyOrLoop)
{
    struct Case {
        const char *name;
        std::vector<std::string> args;
        std::string err;
        std::string tree; // the whole temporary directory afterwards
    } cases[] = {
        {"same name", {"cp", "a", "a"}, "cp: 'a' and 'a' are the same file\n", "d 755 d\nf 644 a=data\nf 644 d/h=data\n"},
        {"same via ./", {"cp", "a", "./a"}, "cp: 'a' and './a' are the same file\n",
         "d 755 d\nf 644 a=data\nf 644 d/h=data\n"},
        {"hard link", {"cp", "a", "d/h"}, "cp: 'a' and 'd/h' are the same file\n",
         "d 755 d\nf 644 a=data\nf 644 d/h=data\n"},
        {"into its directory", {"cp", "d/h", "d"}, "cp: 'd/h' and 'd/h' are the same file\n",
         "d 755 d\nf 644 a=data\nf 644 d/h=data\n"},
        {"tree into itself", {"cp", "-r", "d", "d/sub"}, "cp: d: cannot copy a directory into itself\n",
         "d 755 d\nf 644 a=data\nf 644 d/h=data\n"},
        {"tree onto itself", {"cp", "-r", "d", "d"}, "cp: d: cannot copy a directory into itself\n",
         "d 755 d\nf 644 a=data\nf 644 d/h=data\n"},
        {"tree below itself", {"cp", "-r", "a", "d", "d"}, "cp: d: cannot copy a directory into itself\n",
         "d 755 d\nf 644 a=data\nf 644 d/a=data\nf 644 d/h=data\n"},
    };
    // The scene is rebuilt for each case, because "tree below itself" does change the disk: it
    // copies a to d/a before it refuses d. The refusal stops that one source and not the ones
    // before it.
    for (const auto &c : cases) {
        write_file(path("a"), "data");
        make_dir(path("d"));
        // a and d/h are one file under two names, so a comparison of path texts would miss the
        // "hard link" and "into its directory" cases. Truncating the destination in those cases
        // would destroy the source as well.
        ASSERT_EQ(link(path("a").c_str(), path("d/h").c_str()), 0);
        Result r = qx_in(c.args);
        EXPECT_EQ(r.err, c.err) << c.name;
        EXPECT_EQ(r.status, 1) << c.name;
        EXPECT_EQ(tree_of(dir), c.tree) << c.name;
        // The count catches what the tree cannot: if one name were removed and written again with
        // the same data, the listing would look equal but the count would fall to 1. The d/a of
        // the last case is a separate file and does not add to it.
        EXPECT_EQ(links_of(path("a")), 2) << c.name;
        TearDown();
        SetUp();
    }
}

TEST_F(Cp, LinkToDestinationIsTheSameFile)
{
    write_file(path("a"), "data");
    make_link("a", path("l"));
    // The destination leads back to the source. Opening it for writing with truncation would empty
    // a before a byte had been read, so the comparison has to be made on the file the link
    // reaches.
    Result r = qx_in({"cp", "a", "l"});
    EXPECT_EQ(r.err, "cp: 'a' and 'l' are the same file\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(read_file(path("a")), "data");
}

TEST_F(Cp, NoFileIsCreatedThroughADanglingLink)
{
    write_file(path("a"), "data");
    make_dir(path("d"));
    make_link("d/planted", path("l"));
    Result r = qx_in({"cp", "a", "l"});
    EXPECT_EQ(r.err, "cp: l: not writing through a dangling link\n");
    EXPECT_EQ(r.status, 1);
    // Both halves matter: d stays empty, so nothing was created at the place the link points to,
    // and the link itself is neither removed nor replaced by a file.
    EXPECT_EQ(tree_of(dir), "d 755 d\nf 644 a=data\nl l->d/planted\n");
    // A link to an existing file is written through, as to any existing destination.
    write_file(path("d/planted"), "old");
    r = qx_in({"cp", "a", "l"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read_file(path("d/planted")), "data");
}

TEST_F(Cp, LinkToAncestorIsReportedNotFollowedForever)
{
    make_dir(path("d"));
    make_dir(path("d/sub"));
    write_file(path("d/sub/f"), "f");
    // From d/sub, ".." is d itself. Links are followed under -r, so without a check for ancestors
    // the walk would go d, d/sub, d/sub/up, d/sub/up/sub and on. The loop costs that one entry:
    // sub/f is still copied, with status 1 at the end.
    make_link("..", path("d/sub/up"));
    Result r = Cp::run_in(proc({"cp", "-r", "d", "e"}, -1, 20));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "cp: d/sub/up: directory loop, not copied\n");
    EXPECT_EQ(tree_of(path("e")), "d 755 sub\nf 644 sub/f=f\n");
}

// Deeper than a path may be long, under a small descriptor limit: copied whole.
TEST_F(Cp, TreeDeeperThanAPath)
{
    // Both trees pass Linux's path limit of 4096 bytes in different ways: 40 names of 200
    // characters make about 8040 bytes with their separators, and 2100 names of one character
    // about 4200. The first stresses name length, the second the number of levels.
    struct Case {
        int levels;
        std::string name;
    } cases[] = {{40, std::string(200, 'n')}, {2100, "d"}};
    for (const Case &c : cases) {
        sh("rm -rf '" + dir + "'/*");
        ASSERT_TRUE(make_deep(path("t"), c.levels, c.name, 1, "data"));
        // With 20 descriptors a copy that keeps one open for each level fails in both cases, and
        // one that builds full paths fails on their length. The limit is set in the same shell
        // that starts cp, so it applies to this run alone.
        Result r = sh("cd '" + dir + "' && ulimit -n 20 && $QX cp -r t u");
        EXPECT_EQ(r.err, "") << c.levels;
        EXPECT_EQ(r.status, 0) << c.levels;
        EXPECT_EQ(depth_of(path("u"), c.name), c.levels) << c.levels;
        const std::string files = deep_files(path("t"), c.name);
        // This checks the source listing before it is used as the expected value. Should
        // deep_files find nothing, the comparison below would hold between two empty strings.
        EXPECT_EQ(files.substr(0, 14), "data@0\ndata@1\n") << c.levels;
        EXPECT_TRUE(deep_files(path("u"), c.name) == files) << c.levels;
    }
}

// A source directory swapped for a link while cp is busy elsewhere in the tree: nothing from
// outside the tree lands in the copy. cp is held in a write of its -v output meanwhile.
TEST_F(Cp, SwappedDirectoryLeadsNowhereOutside)
{
    // The two cases differ in how far cp has come. When the directory it is already inside is
    // swapped, it goes on with the original and copies "inside" with status 0. When the swapped
    // entry was listed but not entered, it must notice the change, report it and leave that entry
    // out.
    struct Case {
        const char *what;
        bool swap_parent; // the directory cp is inside, or an entry it has listed but not entered
        std::string err;
        int status;
        std::string copied; // Q/S/SECOND/f
    } cases[] = {
        {"directory being copied", true, "", 0, "inside"},
        {"entry not yet entered", false, "cp: P/S/SECOND: changed during the walk, not entered\n", 1, ""},
    };
    for (const Case &c : cases) {
        sh("rm -rf '" + dir + "'/*");
        SwapScene scene{dir, "", ""};
        scene.build(100);
        // The callback does the swap while the command is held in its write, so the change falls
        // between two steps of the walk. This needs -v: without its output there would be no write
        // to wait in.
        PausedResult r = run_paused({"cp", "-rv", "P", "Q"}, dir, [&] { scene.swap(c.swap_parent); });
        if (!r.paused)
            GTEST_SKIP() << "cannot see where the command waits (/proc/PID/syscall)";
        // The table writes SECOND where the scene's real entry name belongs, and named() puts it
        // in. The path of the copied file below uses scene.second for the same reason.
        EXPECT_EQ(r.err, scene.named(c.err)) << c.what;
        EXPECT_EQ(r.status, c.status) << c.what;
        const std::string copied = path("Q/S/" + scene.second + "/f");
        EXPECT_EQ(exists(copied) ? read_file(copied) : "", c.copied) << c.what;
        // This looks through the whole copy and not just at the one file, as data from beyond the
        // link could also turn up under another name.
        EXPECT_EQ(tree_of(path("Q")).find("outside"), std::string::npos) << c.what;
    }
}

TEST_F(Cp, ReadErrorRemovesThePartialCopy)
{
    // Reading a process's memory from offset 0 fails: nothing is mapped there.
    Result r = qx_in({"cp", "/proc/self/mem", "out"});
    EXPECT_EQ(r.err, "cp: /proc/self/mem: Input/output error\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_FALSE(exists(path("out")));
}

// A failed copy removes only a file it made itself; a destination that was there, or that a
// link led to, stays (the link too). The message names the real reason.
TEST_F(Cp, FailedCopyRemovesOnlyWhatItCreated)
{
    if (!is_root())
        GTEST_SKIP() << "needs root for mounts and device nodes";
    // A file system of 64 KiB cannot take the 1 MiB source, so the write fails partway, after the
    // destination has been opened and, for an existing one, truncated.
    ASSERT_TRUE(mount_tmpfs(path("small"), "size=64k"));
    std::string data = pattern(1 << 20);
    write_file(path("big"), data);
    write_file(path("small/old"), "old");
    write_file(path("small/real"), "real");
    make_link("small/real", path("lnk"));
    // Character device 1,7 is Linux's /dev/full, where each write fails with "No space left on
    // device". Removing the destination after a failure would here delete a device node.
    ASSERT_EQ(mknod(path("full").c_str(), S_IFCHR | 0666, makedev(1, 7)), 0);
    struct Case {
        const char *dest;
        bool stays;
    } cases[] = {
        {"small/new", false}, // made by cp: removed
        {"small/old", true},  // existed: left in place
        {"lnk", true},        // reached through a link: link and file stay
        {"full", true},       // a device
    };
    for (const Case &c : cases) {
        Result r = qx_in({"cp", "big", c.dest});
        // The message names the source, though it is the write to the destination that fails; the
        // reason given must be the one from that write.
        EXPECT_EQ(r.err, "cp: big: No space left on device\n") << c.dest;
        EXPECT_EQ(r.status, 1) << c.dest;
        EXPECT_EQ(exists(path(c.dest)), c.stays) << c.dest;
    }
    struct stat st;
    // lstat is needed to see the link itself. A destination link replaced by a regular file would
    // still pass an existence check.
    ASSERT_EQ(lstat(path("lnk").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_TRUE(exists(path("small/real")));
    ASSERT_EQ(lstat(path("full").c_str(), &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
    EXPECT_TRUE(read_file(path("big")) == data);
}

TEST_F(Cp, AcrossFileSystems)
{
    if (!is_root())
        GTEST_SKIP() << "needs root to mount";
    // A second file system forces the data across a mount boundary, where renaming or hard linking
    // is impossible. At 16 MiB it has room for the file of 5 MiB and 3 bytes as well as the small
    // tree.
    ASSERT_TRUE(mount_tmpfs(path("t"), "size=16m"));
    std::string data = pattern((5 << 20) + 3);
    write_file(path("big"), data, 0640);
    make_tree("x");
    Result r = qx_in({"cp", "-r", "big", "x", "t"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(read_file(path("t/big")) == data);
    EXPECT_EQ(mode_of(path("t/big")), 0640);
    // and back again, from the tmpfs to the disk
    r = qx_in({"cp", "t/big", "back"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(read_file(path("back")) == data);
    // With the large file gone, what remains in t is the copied tree alone and can be compared
    // with copied_tree, without megabytes of data in the listing.
    unlink(path("t/big").c_str());
    EXPECT_EQ(tree_of(path("t")), copied_tree("x"));
}

TEST_F(Cp, PermissionFailures)
{
    if (!is_root())
        GTEST_SKIP() << "needs root to switch users";
    // The files belong to root and the command runs as 65534, so the bits for others decide:
    // "secret" and "closed" cannot be read, "open" and "pub" can, and nothing can be created in
    // "ro". In the first case both sides would fail, and the error named is the source's.
    write_file(path("secret"), "s", 0600);
    write_file(path("open"), "o", 0644);
    make_dir(path("ro"), 0555);
    make_dir(path("closed"), 0700);
    make_dir(path("pub"), 0755);
    struct Case {
        std::vector<std::string> args;
        std::string err;
        const char *absent;
    } cases[] = {
        {{"cp", "secret", "ro/x"}, "cp: secret: Permission denied\n", "ro/x"},
        {{"cp", "open", "ro/x"}, "cp: ro/x: Permission denied\n", "ro/x"},
        {{"cp", "open", "ro"}, "cp: ro/open: Permission denied\n", "ro/open"},
        {{"cp", "-r", "closed", "copy"}, "cp: closed: Permission denied\n", "copy"},
        {{"cp", "-r", "pub", "ro"}, "cp: ro/pub: Permission denied\n", "ro/pub"},
    };
    for (const auto &c : cases) {
        Result r = run_in(proc(c.args, 65534));
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.status, 1);
        EXPECT_FALSE(exists(path(c.absent)));
    }
}

TEST_F(Cp, UsageNamesTheAcceptedLetters)
{
    // A letter counts as refused when the status is 100; a failure over the operands has another
    // status and means that the letter was understood. The source does not exist, so trying the
    // letters copies nothing.
    std::set<char> accepted = accepted_letters(
        [this](char l) { return qx_in({"cp", std::string("-") + l, "nosuch", "nowhere"}).status == 100; });
    std::set<char> named = usage_letters(usage);
    // The usage text names r and v alone. A new option letter has to be added either to that text
    // or to this list, or the two sets differ.
    named.insert({'a', 'd', 'f', 'H', 'i', 'l', 'L', 'n', 'p', 'P', 'R', 's', 't', 'T', 'u'}); // the extension letters
    EXPECT_EQ(letters_text(named), letters_text(accepted));
    EXPECT_FALSE(exists(path("nowhere")));
}

// --- The extensions, next to GNU cp 9.1 on the same input ---

TEST_F(Cp, NoClobberAskUpdateAndForce)
{
    // a is newer than b; ro belongs to the user the permission cases run as, who may not write it.
    auto setup = [](const std::string &d) {
        write_file(d + "/a", "new");
        // The times are fixed and far apart, a being 100000000 seconds newer than b. The -u cases
        // therefore do not depend on the clock or on how fast the files are written.
        set_times(d + "/a", 1200000000);
        write_file(d + "/b", "old");
        set_times(d + "/b", 1100000000);
        // The owner may not write a file of mode 0444 either, so opening it fails for user 65534.
        // Replacing it under -f depends on the directory and not on this mode, which is why the
        // new ro comes out as 644.
        write_file(d + "/ro", "ro", 0444);
        ASSERT_EQ(chown((d + "/ro").c_str(), 65534, 65534), 0);
        ASSERT_EQ(chmod((d + "/a").c_str(), 0644), 0);
        make_dir(d + "/d");
    };
    const std::string kept = "d 755 d\nf 644 a=new\nf 644 b=old\nf 444 ro=ro\n";
    const std::string copied = "d 755 d\nf 644 a=new\nf 644 b=new\nf 444 ro=ro\n";
    // A row holds the arguments, standard input, expected output, expected errors, status and the
    // tree afterwards. Optional fields follow: the error text of GNU cp where its wording differs,
    // the user to run as (-1 for no change), and a note on where GNU cp behaves differently.
    std::vector<PeerCase> cases = {
        {{"-n", "a", "b"}, "", "", "", 0, kept},
        {{"-nv", "a", "b", "d"}, "", "'a' -> 'd/a'\n'b' -> 'd/b'\n", "", 0,
         "d 755 d\nf 644 a=new\nf 644 b=old\nf 644 d/a=new\nf 644 d/b=old\nf 444 ro=ro\n"},
        {{"-i", "a", "b"}, "n\n", "", "cp: overwrite 'b'? ", 0, kept},
        {{"-iv", "a", "b"}, "yes\n", "'a' -> 'b'\n", "cp: overwrite 'b'? ", 0, copied},
        {{"-i", "a", "b"}, "Yep\n", "", "cp: overwrite 'b'? ", 0, copied},
        {{"-i", "a", "b"}, "", "", "cp: overwrite 'b'? ", 0, kept}, // no answer is no
        {{"-i", "a", "b", "d"}, "", "", "", 0, // nothing there to ask about
         "d 755 d\nf 644 a=new\nf 644 b=old\nf 644 d/a=new\nf 644 d/b=old\nf 444 ro=ro\n"},
        {{"-i", "-n", "a", "b"}, "y\n", "", "", 0, kept}, // the last of -i and -n counts
        {{"-n", "-i", "a", "b"}, "y\n", "", "cp: overwrite 'b'? ", 0, copied},
        {{"-u", "a", "b"}, "", "", "", 0, copied},
        {{"-uv", "b", "a"}, "", "", "", 0, kept}, // b is older than a
        {{"-uv", "b", "d"}, "", "'b' -> 'd/b'\n", "", 0, "d 755 d\nf 644 a=new\nf 644 b=old\nf 644 d/b=old\nf 444 ro=ro\n"},
        // -f: a file that cannot be opened for writing is removed and made again.
        {{"a", "ro"}, "", "", "cp: ro: Permission denied\n", 1, kept, "cp: cannot create regular file 'ro': Permission denied\n", 65534},
        {{"-fv", "a", "ro"}, "", "'a' -> 'ro'\nremoved 'ro'\n", "", 0, "d 755 d\nf 644 a=new\nf 644 b=old\nf 644 ro=new\n", {}, 65534},
        {{"-i", "a", "ro"}, "n\n", "", "cp: unwritable 'ro' (mode 0444, r--r--r--); try anyway? ", 0, kept, {}, 65534},
        {{"-if", "a", "ro"}, "y\n", "", "cp: replace 'ro', overriding mode 0444 (r--r--r--)? ", 0,
         "d 755 d\nf 644 a=new\nf 644 b=old\nf 644 ro=new\n", {}, 65534},
    };
    if (!is_root())
        GTEST_SKIP() << "needs root to give files away and switch users";
    check_peer_cases(dir, "cp", cases, setup);
}

TEST_F(Cp, PreserveModeOwnerAndTimes)
{
    if (!is_root())
        GTEST_SKIP() << "needs root to give files away";
    auto setup = [](const std::string &d) {
        write_file(d + "/f", "data");
        ASSERT_EQ(chown((d + "/f").c_str(), 65534, 65534), 0);
        // The mode is set after the chown because changing the owner clears the set-user-ID bit,
        // and the time comes last because writing the file would move it.
        ASSERT_EQ(chmod((d + "/f").c_str(), 04750), 0);
        set_times(d + "/f", 1000000000);
        write_file(d + "/mine", "mine", 0640);
        set_times(d + "/mine", 1000000000);
        write_file(d + "/theirs", "x", 0666); // root's: no one else may set its times
        set_times(d + "/theirs", 1100000000);
    };
    // These lines carry more than those of tree_of: type and mode, owner and group, modification
    // time, link count, then name and content. "now" stands for a time that was not carried over.
    const std::string rest = "f 640 0:0 1000000000 1 mine=mine\nf 666 0:0 1100000000 1 theirs=x\n";
    const std::string f = "f 4750 65534:65534 1000000000 1 f=data\n";
    const std::string bad_word = "Valid arguments are:\n  - 'mode'\n  - 'timestamps'\n  - 'ownership'\n  - 'links'\n"
                                 "  - 'all'\nTry 'cp --help' for more information.\n";
    const std::string gnu_words = "Valid arguments are:\n  - 'mode'\n  - 'timestamps'\n  - 'ownership'\n  - 'links'\n"
                                  "  - 'context'\n  - 'xattr'\n  - 'all'\nTry 'cp --help' for more information.\n";
    // Words may be shortened as long as they are unique: "own,ti" means ownership and timestamps.
    // The trailing comma in "mode," leaves an empty word that begins all of them, hence ambiguous,
    // whereas "x" begins none of cp's words and is invalid.
    std::vector<PeerCase> cases = {
        {{"-p", "f", "g"}, "", "", "", 0, f + "f 4750 65534:65534 1000000000 1 g=data\n" + rest},
        {{"--preserve", "f", "g"}, "", "", "", 0, f + "f 4750 65534:65534 1000000000 1 g=data\n" + rest},
        {{"--preserve=all", "f", "g"}, "", "", "", 0, f + "f 4750 65534:65534 1000000000 1 g=data\n" + rest},
        {{"--preserve=timestamps", "f", "g"}, "", "", "", 0, f + "f 750 0:0 1000000000 1 g=data\n" + rest},
        {{"--preserve=own,ti", "f", "g"}, "", "", "", 0, f + "f 4750 65534:65534 1000000000 1 g=data\n" + rest, {}, -1,
         "leaves the set-user-ID bit off unless the mode is kept too (750)"},
        // Root's copy of someone else's set-user-ID file does not run as root.
        {{"--preserve=mode", "f", "g"}, "", "", "", 0, f + "f 750 0:0 now 1 g=data\n" + rest, {},  -1,
         "gives root's copy the set-user-ID bit (4750)"},
        {{"-p", "f", "mine"}, "", "", "", 0, f + "f 4750 65534:65534 1000000000 1 mine=data\nf 666 0:0 1100000000 1 theirs=x\n"},
        // Another user: owner and group cannot be given away, times and mode still come along.
        {{"-p", "mine", "g"}, "", "", "cp: mine: Permission denied\n", 1, f + rest, "cp: cannot open 'mine' for reading: Permission denied\n", 65534},
        {{"-p", "f", "g"}, "", "", "", 0, f + "f 4750 65534:65534 1000000000 1 g=data\n" + rest, {}, 65534},
        {{"-p", "f", "theirs"}, "", "", "cp: preserving times for 'theirs': Operation not permitted\n", 1,
         f + "f 640 0:0 1000000000 1 mine=mine\nf 666 0:0 now 1 theirs=data\n", {}, 65534},
        {{"--preserve=x", "f", "g"}, "", "", "cp: invalid argument 'x' for '--preserve'\n" + bad_word, 1, f + rest, {}, -1,
         "takes 'x' for 'xattr'"},
        {{"--preserve=mode,", "f", "g"}, "", "", "cp: ambiguous argument '' for '--preserve'\n" + bad_word, 1, f + rest,
         "cp: ambiguous argument '' for '--preserve'\n" + gnu_words},
    };
    check_peer_cases(dir, "cp", cases, setup, state_of);
}

TEST_F(Cp, ArchiveCopiesATreeAsItIs)
{
    if (!is_root())
        GTEST_SKIP() << "needs root to give files away and make devices";
    // Hard links, links (to a file, a directory, nowhere), a FIFO, a device, a private
    // directory and a set-user-ID file of another user, each with a time of its own.
    auto setup = [](const std::string &d) {
        const std::string s = d + "/src";
        make_dir(s);
        make_dir(s + "/sub", 0700);
        write_file(s + "/f", "f");
        ASSERT_EQ(chown((s + "/f").c_str(), 65534, 65534), 0);
        ASSERT_EQ(chmod((s + "/f").c_str(), 04755), 0);
        // The second name lies in another directory, so keeping the pair together requires cp to
        // remember files across the whole walk. Its link count of 2 in the expected state is what
        // shows this.
        ASSERT_EQ(link((s + "/f").c_str(), (s + "/sub/hard").c_str()), 0);
        make_link("f", s + "/lnk");
        make_link("/nowhere", s + "/dangle");
        make_link("sub", s + "/dirlink");
        ASSERT_EQ(mkfifo((s + "/fifo").c_str(), 0640), 0);
        ASSERT_EQ(mknod((s + "/null").c_str(), S_IFCHR | 0600, makedev(1, 3)), 0);
        // The directories get their times last, sub before its parent, because creating an entry
        // changes the modification time of the directory that holds it. sub/hard needs no call of
        // its own, being the same file as f.
        set_times(s + "/f", 1000000000);
        set_times(s + "/lnk", 978307200);
        set_times(s + "/dangle", 978307201);
        set_times(s + "/dirlink", 978307202);
        set_times(s + "/fifo", 1000000001);
        set_times(s + "/null", 1000000002);
        set_times(s + "/sub", 1012608000);
        set_times(s, 1012608001);
    };
    const std::string src = "c 600 0:0 1000000002 1 src/null=1,3\n"
                            "d 700 0:0 1012608000 2 src/sub\n"
                            "d 755 0:0 1012608001 3 src\n"
                            "f 4755 65534:65534 1000000000 2 src/f=f\n"
                            "f 4755 65534:65534 1000000000 2 src/sub/hard=f\n"
                            "l 0:0 978307200 1 src/lnk->f\n"
                            "l 0:0 978307201 1 src/dangle->/nowhere\n"
                            "l 0:0 978307202 1 src/dirlink->sub\n"
                            "p 640 0:0 1000000001 1 src/fifo\n";
    // Builds the expected state after a faithful copy: the source lines again under the new name,
    // plus the source itself unchanged. For "dst", the line ending in "2 src/f=f" yields a second
    // one ending in "2 dst/f=f". The loop ends when no " src" is left, so the new name must not
    // itself begin with "src".
    auto as_copy = [&](const std::string &to) {
        std::string text = src, out;
        for (size_t at; (at = text.find(" src")) != std::string::npos;)
            text.replace(at, 4, " " + to);
        return sorted_lines(text + src);
    };
    // Without -p: links as links and nodes made anew, but new times, the copier's owner and
    // no set-user-ID bit on root's copy of another's file.
    const std::string plain = sorted_lines(src + "c 600 0:0 now 1 dst/null=1,3\n"
                                                 "d 700 0:0 now 2 dst/sub\n"
                                                 "d 755 0:0 now 3 dst\n"
                                                 "f 755 0:0 now 1 dst/f=f\n"
                                                 "f 755 0:0 now 1 dst/sub/hard=f\n"
                                                 "l 0:0 now 1 dst/lnk->f\n"
                                                 "l 0:0 now 1 dst/dangle->/nowhere\n"
                                                 "l 0:0 now 1 dst/dirlink->sub\n"
                                                 "p 640 0:0 now 1 dst/fifo\n");
    // The first three rows spell the same request in different ways and must give the same state.
    // Plain -rP keeps links and nodes but not hard links, so f and sub/hard become two files with
    // a count of 1. The rows with single operands show that hard links also survive between
    // sources named separately.
    std::vector<PeerCase> cases = {
        {{"-a", "src", "dst"}, "", "", "", 0, as_copy("dst")},
        {{"-dR", "--preserve=all", "src", "dst"}, "", "", "", 0, as_copy("dst")},
        {{"-rPp", "--preserve=links", "src", "dst"}, "", "", "", 0, as_copy("dst")},
        {{"-rP", "src", "dst"}, "", "", "", 0, plain},
        {{"-a", "src/sub/hard", "src/f", "src/lnk", "."}, "", "", "", 0,
         sorted_lines(src + "f 4755 65534:65534 1000000000 2 f=f\nf 4755 65534:65534 1000000000 2 hard=f\n"
                            "l 0:0 978307200 1 lnk->f\n")},
        {{"-a", "src/fifo", "src/null", "src/dangle", "."}, "", "", "", 0,
         sorted_lines(src + "c 600 0:0 1000000002 1 null=1,3\np 640 0:0 1000000001 1 fifo\n"
                            "l 0:0 978307201 1 dangle->/nowhere\n")},
    };
    check_peer_cases(dir, "cp", cases, setup, state_of);
}


TEST_F(Cp, LinksFollowedOrCopiedAsLinks)
{
    auto setup = [](const std::string &d) {
        write_file(d + "/a", "a");
        make_link("a", d + "/l");
        make_link("/nowhere", d + "/dangle");
        make_dir(d + "/d");
        write_file(d + "/d/x", "x");
        make_link("x", d + "/d/in");
        make_link("d", d + "/dl");
        ASSERT_EQ(mkfifo((d + "/p").c_str(), 0644), 0);
    };
    // tree_of marks a FIFO with "o", where state_of in the previous test writes "p". The text is
    // the scene before the command, so a row adds just what its copy creates.
    const std::string base = "f 644 a=a\nl l->a\nl dangle->/nowhere\nd 755 d\nf 644 d/x=x\nl d/in->x\nl dl->d\no 644 p\n";
    // The -r rows tell the three modes apart by two links: dl, named as an operand, and "in"
    // inside the tree. -H follows dl but copies "in" as a link, -P makes t a link to d, and -L
    // turns "in" into a regular file holding "x".
    std::vector<PeerCase> cases = {
        {{"-P", "l", "m"}, "", "", "", 0, base + "l m->a\n"},
        {{"-Pv", "l", "d"}, "", "'l' -> 'd/l'\n", "", 0, base + "l d/l->a\n"},
        {{"-P", "dangle", "m"}, "", "", "", 0, base + "l m->/nowhere\n"},
        {{"dangle", "m"}, "", "", "cp: dangle: No such file or directory\n", 1, base,
         "cp: cannot stat 'dangle': No such file or directory\n"},
        {{"-L", "l", "m"}, "", "", "", 0, base + "f 644 m=a\n"},
        {{"-H", "l", "m"}, "", "", "", 0, base + "f 644 m=a\n"},
        {{"-P", "-L", "l", "m"}, "", "", "", 0, base + "f 644 m=a\n"}, // the last of -H, -L, -P counts
        {{"-L", "-d", "l", "m"}, "", "", "", 0, base + "l m->a\n"},
        // A link never replaces the file it leads to with a link to itself.
        {{"-d", "l", "a"}, "", "", "cp: 'l' and 'a' are the same file\n", 1, base},
        {{"-P", "a", "l"}, "", "", "cp: 'a' and 'l' are the same file\n", 1, base},
        {{"-rH", "dl", "t"}, "", "", "", 0, base + "d 755 t\nf 644 t/x=x\nl t/in->x\n"},
        {{"-rP", "dl", "t"}, "", "", "", 0, base + "l t->d\n"},
        {{"-rL", "d", "t"}, "", "", "", 0, base + "d 755 t\nf 644 t/x=x\nf 644 t/in=x\n"},
        // -R is -r: links are followed as without -P, -d or -a.
        {{"-R", "d", "t"}, "", "", "", 0, base + "d 755 t\nf 644 t/x=x\nf 644 t/in=x\n", {}, -1,
         "copies links inside a tree as links with -R alone (t/in->x)"},
        {{"-rP", "p", "q"}, "", "", "", 0, base + "o 644 q\n"},
        // Outside a tree copied as it is, a FIFO is no file to copy (GNU reads from it).
        {{"-P", "p", "q"}, "", "", "cp: p: Not a file\n", 1, base, {}, -1, "opens the FIFO and waits for a writer"},
    };
    check_peer_cases(dir, "cp", cases, setup);
}

TEST_F(Cp, HardAndSymbolicLinksInsteadOfCopies)
{
    auto setup = [](const std::string &d) {
        write_file(d + "/a", "a");
        write_file(d + "/b", "b");
        ASSERT_EQ(link((d + "/a").c_str(), (d + "/h").c_str()), 0);
        make_dir(d + "/d");
        make_dir(d + "/t");
        write_file(d + "/t/x", "x");
    };
    const std::string base = "f 644 a=a\nf 644 b=b\nf 644 h=a\nd 755 d\nd 755 t\nf 644 t/x=x\n";
    // A relative symbolic link is read from the directory it lies in, so d/s pointing to "a" would
    // mean d/a; that row is refused and not made wrong. An existing b blocks both kinds of link
    // unless -f is given, but h passes under -l, being a link to a already.
    std::vector<PeerCase> cases = {
        {{"-l", "a", "c"}, "", "", "", 0, base + "f 644 c=a\n"},
        {{"-l", "a", "b"}, "", "", "cp: cannot create hard link 'b' to 'a': File exists\n", 1, base},
        {{"-lf", "a", "b"}, "", "", "", 0, "f 644 a=a\nf 644 b=a\nf 644 h=a\nd 755 d\nd 755 t\nf 644 t/x=x\n"},
        {{"-ln", "a", "b"}, "", "", "", 0, base},
        {{"-l", "a", "h"}, "", "", "", 0, base}, // already a link to it
        {{"-rl", "t", "u"}, "", "", "", 0, base + "d 755 u\nf 644 u/x=x\n"},
        {{"-s", "a", "s"}, "", "", "", 0, base + "l s->a\n"},
        {{"-s", "a", "d/s"}, "", "", "cp: d/s: can make relative symbolic links only in current directory\n", 1, base},
        {{"-s", "a", "b"}, "", "", "cp: cannot create symbolic link 'b' to 'a': File exists\n", 1, base},
        {{"-sf", "a", "b"}, "", "", "", 0, "f 644 a=a\nl b->a\nf 644 h=a\nd 755 d\nd 755 t\nf 644 t/x=x\n"},
        {{"-s", "a", "a"}, "", "", "cp: 'a' and 'a' are the same file\n", 1, base},
        {{"-ls", "a", "c"}, "", "", "cp: cannot make both hard and symbolic links\nTry 'cp --help' for more information.\n", 1, base},
    };
    check_peer_cases(dir, "cp", cases, setup);
    // The listing cannot tell a hard link from a copy with equal content, so the first row is
    // checked again by its count: a, the h from the setup and the new c make 3.
    EXPECT_EQ(links_of(path("case0/a")), 3);
    // An absolute source can be linked to from anywhere.
    ASSERT_EQ(mkdir(path("abs").c_str(), 0755), 0);
    write_file(path("abs/a"), "a");
    Result r = qx_in({"cp", "-s", path("abs/a"), "abs/d"});
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(tree_of(path("abs")), "f 644 a=a\nl d->" + path("abs/a") + "\n");
}

TEST_F(Cp, TargetDirectoryOrNone)
{
    auto setup = [](const std::string &d) {
        write_file(d + "/a", "a");
        write_file(d + "/b", "b");
        make_dir(d + "/d");
        make_dir(d + "/t");
        write_file(d + "/t/x", "x");
    };
    const std::string base = "f 644 a=a\nf 644 b=b\nd 755 d\nd 755 t\nf 644 t/x=x\n";
    // -t takes the next argument as the directory, so -rt d t copies t into d. Its target errors
    // keep status 2, as when the directory is the last operand. With -T the destination is the
    // final name itself: an existing d is then an error and not a place to copy into.
    std::vector<PeerCase> cases = {
        {{"-t", "d", "a", "b"}, "", "", "", 0, base + "f 644 d/a=a\nf 644 d/b=b\n"},
        {{"-v", "--target-directory=d", "a"}, "", "'a' -> 'd/a'\n", "", 0, base + "f 644 d/a=a\n"},
        {{"-rt", "d", "t"}, "", "", "", 0, base + "d 755 d/t\nf 644 d/t/x=x\n"},
        {{"-t", "nod", "a"}, "", "", "cp: nod: failed to stat\n", 2, base, {}, -1,
         "says \"cp: target directory 'nod': No such file or directory\", status 1"},
        {{"-t", "a", "b"}, "", "", "cp: a: target is not a directory\n", 2, base, {}, -1,
         "says \"cp: target directory 'a': Not a directory\", status 1"},
        {{"-T", "a", "c"}, "", "", "", 0, base + "f 644 c=a\n"},
        {{"-T", "a", "d"}, "", "", "cp: d: Is a directory\n", 1, base,
         "cp: cannot overwrite directory 'd' with non-directory\n"},
        {{"-rT", "t", "u"}, "", "", "", 0, base + "d 755 u\nf 644 u/x=x\n"},
        // An existing directory takes no copy's entries (as -r never merges).
        {{"-rT", "t", "d"}, "", "", "cp: d: File exists\n", 1, base, {}, -1, "copies t's entries into d"},
        {{"-t", "d", "-T", "a"}, "", "", "cp: cannot combine --target-directory (-t) and --no-target-directory (-T)\n", 1, base},
    };
    check_peer_cases(dir, "cp", cases, setup);
    // A missing operand shows the usage text, as cp's wrong operand counts do.
    for (const auto &args : std::vector<std::vector<std::string>>{{"cp", "-t", "d"}, {"cp", "-T", "a", "b", "c"}, {"cp", "-t"}}) {
        Result r = qx_in(args);
        EXPECT_EQ(r.out, usage) << args[1];
        EXPECT_EQ(r.status, 1);
    }
}

// The Part's copy never merges into an existing directory; -n, -u and -i, which say what
// becomes of files that are there, let the copy go into it.
TEST_F(Cp, ExistingDirectoryTakesEntriesOnlyWithNoClobberUpdateOrAsk)
{
    auto setup = [](const std::string &d) {
        make_dir(d + "/src");
        write_file(d + "/src/old", "new old");
        write_file(d + "/src/new", "new");
        // The source's old is newer than the one in dst/src, so -u replaces it, while -n leaves it
        // alone. With equal times the -ru row could not show a replacement.
        set_times(d + "/src/old", 1200000000);
        make_dir(d + "/dst");
        make_dir(d + "/dst/src");
        write_file(d + "/dst/src/old", "old");
        set_times(d + "/dst/src/old", 1100000000);
    };
    // The line for dst/src/old is left out because its content differs between the rows, each of
    // which adds its own. dst/src/new appears only where the copy was let into the directory, and
    // -ri asks about old alone, as new has nothing to overwrite.
    const std::string base = "d 755 src\nf 644 src/old=new old\nf 644 src/new=new\nd 755 dst\nd 755 dst/src\n";
    std::vector<PeerCase> cases = {
        {{"-r", "src", "dst"}, "", "", "cp: dst/src: File exists\n", 1, base + "f 644 dst/src/old=old\n", {}, -1,
         "copies into dst/src"},
        {{"-a", "src", "dst"}, "", "", "cp: dst/src: File exists\n", 1, base + "f 644 dst/src/old=old\n", {}, -1,
         "copies into dst/src"},
        {{"-rn", "src", "dst"}, "", "", "", 0, base + "f 644 dst/src/old=old\nf 644 dst/src/new=new\n"},
        {{"-ru", "src", "dst"}, "", "", "", 0, base + "f 644 dst/src/old=new old\nf 644 dst/src/new=new\n"},
        {{"-ri", "src", "dst"}, "n\n", "", "cp: overwrite 'dst/src/old'? ", 0, base + "f 644 dst/src/old=old\nf 644 dst/src/new=new\n"},
    };
    check_peer_cases(dir, "cp", cases, setup);
}
