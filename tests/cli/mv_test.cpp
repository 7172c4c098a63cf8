// mv: renames and copying moves, checked on the file system afterwards.
#include "deeptree.hpp"
#include "fstree.hpp"
#include "paused_run.hpp"
#include "peer_cases.hpp"
#include "qx_test.hpp"
#include "usage_letters.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace qxt;

namespace {

// Counts the names in a directory other than "." and "..". A directory that cannot be opened gives
// 0, the same as an empty one, so callers should compare with a count they expect to be above
// zero.
size_t entries_in(const std::string &d)
{
    size_t n = 0;
    if (DIR *dp = opendir(d.c_str())) {
        while (struct dirent *e = readdir(dp))
            n += strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0;
        closedir(dp);
    }
    return n;
}

// The state letter of a child once a stop or its end has shown: 'T' stopped, 'Z' ended.
char process_state(pid_t pid)
{
    // Polls about once a millisecond, so a child that neither stops nor ends is given up on after
    // some 20 seconds with '?'. A child that has ended shows 'Z' only until it is waited for, so
    // call this before waitpid.
    for (int i = 0; i < 20000; ++i) {
        std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
        // The command name stands in parentheses and may itself hold spaces or a ')', so the last
        // ')' is the one to search for. The state letter is two places on: in "42 (qorvex) T 1"
        // the ')' is at 10 and the 'T' at 12. A missing or short file gives '?' and another try.
        size_t close_paren = stat.rfind(')');
        char st = close_paren != std::string::npos && close_paren + 2 < stat.size() ? stat[close_paren + 2] : '?';
        // 't' is a stop under a tracer and is reported as 'T'. Running and sleeping states fall
        // through to the next poll, since a signal just sent may not have taken effect yet.
        if (st == 'T' || st == 't' || st == 'Z')
            return st == 't' ? 'T' : st;
        usleep(1000);
    }
    return '?';
}

// Compared byte for byte with what mv prints, and also read by usage_letters to find the letters
// it names. A change to the command's help text has to be repeated here.
const std::string usage = "Usage: mv [OPTION]... SOURCE DEST\n"
                          "  or:  mv [OPTION]... SOURCE... DIRECTORY\n"
                          "Rename SOURCE to DEST, or move SOURCE(s) to DIRECTORY.\n"
                          "\n"
                          "    -f    do not prompt before overwriting\n"
                          "    -v    explain what is being done\n";

class Mv : public TempDirTest {
protected:
    void SetUp() override
    {
        TempDirTest::SetUp();
        // The commands started by the tests inherit this mask, so the "755" and "644" in the
        // expected trees do not depend on the mask the test runner was started with.
        umask(022);
    }
    // Uses lstat, so a link gives its own inode and not its target's. A missing name gives 0,
    // which means two missing names compare equal: check that they exist by other means. Inode
    // numbers only identify a file within one file system.
    ino_t inode(const std::string &name)
    {
        struct stat st;
        return lstat(path(name).c_str(), &st) == 0 ? st.st_ino : 0;
    }
    // x/ holding a file, a hidden file, a link and a sub-directory with one more file.
    void make_tree(const std::string &name)
    {
        // Nearly every entry gets a mode of its own, so a move that drops or mixes up modes shows
        // in the listing. The mode of the top directory is not part of tree_inside and has to be
        // checked separately.
        make_dir(path(name), 0750);
        write_file(path(name + "/a"), "alpha", 0640);
        write_file(path(name + "/.hidden"), "dot", 0600);
        make_link("a", path(name + "/la"));
        make_dir(path(name + "/sub"), 0700);
        write_file(path(name + "/sub/b"), "beta", 0755);
    }
    // What tree_of gives for make_tree's directory: one line per entry with type, mode and path,
    // then a file's content or a link's text. Lines are in sorted order as whole strings, so a
    // test that appends entries must sort the result again.
    static constexpr const char *tree_inside = "d 700 sub\nf 600 .hidden=dot\nf 640 a=alpha\nf 755 sub/b=beta\nl la->a\n";
};

} // namespace

TEST_F(Mv, UsageAndOptions)
{
    // The statuses differ on purpose: asking for help is a success, too few operands give 1 and an
    // unknown switch gives 100. All of these texts go to standard output, and standard error stays
    // empty. UsageNamesTheAcceptedLetters relies on the 100 to tell a refused letter from an
    // accepted one.
    struct Case {
        std::vector<std::string> args;
        std::string out;
        int status;
    } cases[] = {
        {{"mv", "--help"}, usage, 0},
        {{"mv"}, usage, 1},
        {{"mv", "a"}, usage, 1},
        {{"mv", "-x", "a", "b"}, "Unknown switch: -x\n", 100},
    };
    for (const auto &c : cases) {
        Result r = qx_in(c.args);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.status, c.status);
    }
}

TEST_F(Mv, RenamesInPlace)
{
    write_file(path("a"), "A", 0640);
    // Taken before the move, since the name is gone afterwards. Finding the same number under "b"
    // shows that the file itself was renamed and not rebuilt as a copy.
    ino_t ino = inode("a");
    Result r = qx_in({"mv", "-v", "a", "b"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "'a' -> 'b'\n");
    EXPECT_FALSE(exists(path("a")));
    EXPECT_EQ(inode("b"), ino);
    EXPECT_EQ(mode_of(path("b")), 0640);
}

TEST_F(Mv, ExistingDestinationNeedsForce)
{
    write_file(path("a"), "new");
    write_file(path("b"), "old");
    Result r = qx_in({"mv", "a", "b"});
    // A failure gives two lines: the reason, then a closing summary. With one source the summary
    // names it; with several it gives a count, as in "mv: 2 failed." further down.
    EXPECT_EQ(r.err, "mv: a: destination exists.\nmv: a: failed.\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(read_file(path("a")), "new");
    EXPECT_EQ(read_file(path("b")), "old");

    ino_t ino = inode("a");
    r = qx_in({"mv", "-f", "-v", "a", "b"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "'a' -> 'b'\n");
    EXPECT_FALSE(exists(path("a")));
    EXPECT_EQ(read_file(path("b")), "new");
    EXPECT_EQ(inode("b"), ino); // renamed over, not copied
}

TEST_F(Mv, IntoDirectories)
{
    write_file(path("a"), "A");
    write_file(path("b"), "B");
    make_dir(path("d"));
    make_dir(path("e"));
    make_dir(path("e/a"));
    // "e" is a directory, so the target becomes e/a; that is a directory as well, so the name is
    // added once more and the file ends as e/a/a.
    Result r = qx_in({"mv", "a", "e"}); // e/a is a directory: the move goes on into it
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(tree_of(path("e")), "d 755 a\nf 644 a/a=A\n");

    write_file(path("c"), "C");
    r = qx_in({"mv", "-v", "b", "c", "d"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "'b' -> 'd/b'\n'c' -> 'd/c'\n");
    EXPECT_EQ(tree_of(path("d")), "f 644 b=B\nf 644 c=C\n");
}

// What is already in the target directory decides, with -f too: an empty directory there is
// moved into, never replaced, and a file there is replaced only with -f.
TEST_F(Mv, NamesTakenInTheTarget)
{
    make_dir(path("x"));
    write_file(path("x/in"), "I");
    write_file(path("y"), "Y");
    make_dir(path("t"));
    make_dir(path("t/x"));
    write_file(path("t/y"), "old");
    Result r = qx_in({"mv", "-f", "-v", "x", "y", "t"});
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, "'x' -> 't/x/x'\n'y' -> 't/y'\n");
    EXPECT_EQ(tree_of(path("t")), "d 755 x\nd 755 x/x\nf 644 x/x/in=I\nf 644 y=Y\n");
    EXPECT_FALSE(exists(path("x")));
}

TEST_F(Mv, SeveralSourcesReportFailuresAndTargetErrors)
{
    write_file(path("a"), "A");
    write_file(path("f"), "F");
    make_dir(path("d"));
    write_file(path("d/f"), "old");
    // One source is missing, one can move and one finds its name taken. The failures on either
    // side of "a" do not stop it from moving, and the summary counts the two that failed.
    Result r = qx_in({"mv", "nosuch", "a", "f", "d"});
    EXPECT_EQ(r.err, "mv: nosuch: No such file or directory\nmv: f: destination exists.\nmv: 2 failed.\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(tree_of(dir), "d 755 d\nf 644 d/a=A\nf 644 d/f=old\nf 644 f=F\n");

    // A target that is a file and one that does not exist are refused alike, before any source is
    // touched: there is no line per source, and the status is 2 instead of 1. The tree is the one
    // the first command left, with "a" already in d.
    for (const char *target : {"f", "nowhere"}) {
        r = qx_in({"mv", "d/a", "f", target});
        EXPECT_EQ(r.err, "mv: target is not a directory\n");
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(tree_of(dir), "d 755 d\nf 644 d/a=A\nf 644 d/f=old\nf 644 f=F\n");
    }
}

TEST_F(Mv, SpecialDestinationIsNotAFile)
{
    write_file(path("a"), "A");
    ASSERT_EQ(mkfifo(path("p").c_str(), 0644), 0);
    // -f allows replacing a file, but a FIFO is not one: the move is refused and the source keeps
    // its content.
    Result r = qx_in({"mv", "-f", "a", "p"});
    EXPECT_EQ(r.err, "mv: a: Not a file\nmv: a: failed.\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(read_file(path("a")), "A");
}

TEST_F(Mv, FileAcrossFileSystems)
{
    if (!is_root())
        GTEST_SKIP() << "needs root to mount";
    // A tmpfs mounted inside the test directory makes a second file system, where rename cannot
    // work and mv has to copy and then remove the source.
    ASSERT_TRUE(mount_tmpfs(path("t"), "size=16m"));
    // 3 MiB and 5 bytes, 3145733 in all: large enough to need many reads, with an odd tail that a
    // copy working only in whole blocks would lose.
    std::string data = pattern((3 << 20) + 5);
    write_file(path("big"), data, 0604);
    write_file(path("small"), "s", 0640);
    Result r = qx_in({"mv", "-v", "big", "small", "t"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "'big' -> 't/big'\n'small' -> 't/small'\n");
    EXPECT_FALSE(exists(path("big")));
    EXPECT_FALSE(exists(path("small")));
    // Compared with == inside EXPECT_TRUE so that a failure does not print megabytes of data.
    EXPECT_TRUE(read_file(path("t/big")) == data);
    EXPECT_EQ(mode_of(path("t/big")), 0604);
    EXPECT_EQ(mode_of(path("t/small")), 0640);
}

// A move across file systems leaves the file as it was: owner, exact mode, times. Where the
// owner cannot be kept, the set-ID bits go, so the copy does not run as its mover.
TEST_F(Mv, AcrossFileSystemsKeepsOwnerModeAndTimes)
{
    if (!is_root())
        GTEST_SKIP() << "needs root to mount and give files away";
    // Mode 0777 here and on the test directory below lets user 65534 create entries in t and
    // remove rootprog from its old place, which the last part of the test needs.
    ASSERT_TRUE(mount_tmpfs(path("t"), "size=1m,mode=0777"));
    chmod(dir.c_str(), 0777);
    // The first entry is the access time, the second the modification time, and only the second is
    // checked later. Its 500 nanoseconds catch a copy that keeps whole seconds only.
    const struct timespec old[2] = {{978307200, 0}, {978307200, 500}}; // 2001-01-01
    write_file(path("theirs"), "x", 06666);
    make_dir(path("tree"), 02750);
    write_file(path("tree/f"), "f", 0604);
    make_link("f", path("tree/l"));
    for (const char *p : {"theirs", "tree", "tree/f", "tree/l"}) {
        ASSERT_EQ(lchown(path(p).c_str(), 65534, 65534), 0);
    }
    // Changing the owner can clear set-ID bits, so the modes are set again after lchown. Without
    // this the test would start from files that had already lost the bits it looks for.
    ASSERT_EQ(chmod(path("theirs").c_str(), 06666), 0);
    ASSERT_EQ(chmod(path("tree").c_str(), 02750), 0);
    // Times come last, because creating an entry in "tree" would set that directory's modification
    // time to now. AT_SYMLINK_NOFOLLOW gives the link its own time instead of setting that of
    // "tree/f" again.
    for (const char *p : {"theirs", "tree/f", "tree/l", "tree"}) {
        ASSERT_EQ(utimensat(AT_FDCWD, path(p).c_str(), old, AT_SYMLINK_NOFOLLOW), 0);
    }
    write_file(path("rootprog"), "y", 04755);

    Result r = qx_in({"mv", "theirs", "tree", "t"});
    EXPECT_EQ(r.status, 0) << r.err;
    for (const char *p : {"t/theirs", "t/tree", "t/tree/f", "t/tree/l"}) {
        struct stat st;
        ASSERT_EQ(lstat(path(p).c_str(), &st), 0) << p;
        EXPECT_EQ(st.st_uid, 65534u) << p;
        EXPECT_EQ(st.st_gid, 65534u) << p;
        // For t/tree this holds only if its time is set after its entries are in place, as each
        // entry made there changes it.
        EXPECT_EQ(st.st_mtim.tv_sec, old[1].tv_sec) << p;
        EXPECT_EQ(st.st_mtim.tv_nsec, old[1].tv_nsec) << p;
    }
    EXPECT_EQ(mode_of(path("t/theirs")), 06666); // still its owner's: the bits stay
    EXPECT_EQ(mode_of(path("t/tree")), 02750);
    EXPECT_EQ(mode_of(path("t/tree/f")), 0604);
    EXPECT_FALSE(exists(path("theirs")));
    EXPECT_FALSE(exists(path("tree")));

    // nobody moving root's set-user-ID program gets a copy of its own, without the bit.
    r = run_in(proc({"mv", "rootprog", "t"}, 65534));
    EXPECT_EQ(r.status, 0) << r.err;
    struct stat st;
    ASSERT_EQ(stat(path("t/rootprog").c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 65534u);
    // The mask drops the file type but keeps the set-ID and sticky bits, so 04755 would show as
    // 04755 here. The expected 0755 means that only the set-user-ID bit went and the ordinary
    // permissions stayed.
    EXPECT_EQ(st.st_mode & 07777, 0755u);
}

TEST_F(Mv, TreeAcrossFileSystems)
{
    if (!is_root())
        GTEST_SKIP() << "needs root to mount";
    ASSERT_TRUE(mount_tmpfs(path("t")));
    make_tree("x");
    make_link("/nonexistent/target", path("x/dangling"));
    make_dir(path("elsewhere"));
    write_file(path("elsewhere/kept"), "k");
    make_link("../elsewhere", path("x/ld")); // a link to a directory moves as the link
    Result r = qx_in({"mv", "x", "t/y"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out + r.err, "");
    EXPECT_FALSE(exists(path("x")));
    EXPECT_EQ(mode_of(path("t/y")), 0750);
    // The extra links have to be sorted in: "l dangling" belongs before the "l la" line that ends
    // tree_inside, and "l ld" after it.
    EXPECT_EQ(tree_of(path("t/y")), sorted_lines(std::string(tree_inside) +
                                                 "l dangling->/nonexistent/target\nl ld->../elsewhere\n"));
    // Had mv followed x/ld, the file behind it would have been moved or removed.
    EXPECT_EQ(tree_of(path("elsewhere")), "f 644 kept=k\n");
}

// Hard links inside a tree moved across file systems stay links of one file; a link to a
// file outside the tree is a file of its own in the copy. Link texts of the full legal
// length move too.
TEST_F(Mv, TreeAcrossFileSystemsKeepsHardLinks)
{
    if (!is_root())
        GTEST_SKIP() << "needs root to mount";
    ASSERT_TRUE(mount_tmpfs(path("t"), "size=4m"));
    make_dir(path("x"));
    make_dir(path("x/s"));
    write_file(path("x/one"), "1");
    ASSERT_EQ(link(path("x/one").c_str(), path("x/s/one2").c_str()), 0);
    ASSERT_EQ(link(path("x/one").c_str(), path("x/one3").c_str()), 0);
    write_file(path("x/shared"), "2");
    ASSERT_EQ(link(path("x/shared").c_str(), path("outside").c_str()), 0);
    // The longest text a link can have on Linux, where the limit of 4096 counts the ending null
    // byte.
    const std::string long_target = "/" + std::string(4094, 'l'); // 4095 bytes
    make_link(long_target, path("x/long"));
    Result r = qx_in({"mv", "x", "t/x"});
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    EXPECT_FALSE(exists(path("x")));
    // Link counts and identity after the move. The three names of x/one must share one inode in
    // the copy, hence 3 links each. x/shared had 2 links, but its other name lies outside the
    // tree: the copy stands alone with 1, and "outside" drops to 1 once x/shared is removed.
    struct Case {
        const char *name;
        long links;
        const char *same_as;
    } cases[] = {
        {"t/x/one", 3, nullptr},
        {"t/x/s/one2", 3, "t/x/one"},
        {"t/x/one3", 3, "t/x/one"},
        {"t/x/shared", 1, nullptr},
        {"outside", 1, nullptr},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(links_of(path(c.name)), c.links) << c.name;
        if (c.same_as) {
            EXPECT_EQ(inode(c.name), inode(c.same_as)) << c.name;
        }
    }
    EXPECT_EQ(read_file(path("t/x/s/one2")), "1");
    // Larger than the 4095 bytes expected, so a text that came out too long would show too.
    // readlink adds no null byte, so the string is built from the returned length; a failure gives
    // an empty string, which cannot match.
    char target[4200];
    ssize_t n = readlink(path("t/x/long").c_str(), target, sizeof target);
    EXPECT_EQ(std::string(target, n > 0 ? static_cast<size_t>(n) : 0), long_target);
    // A single link of that length moves too.
    make_link(long_target, path("l2"));
    r = qx_in({"mv", "l2", "t/l2"});
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    EXPECT_FALSE(exists(path("l2")));
}

// Deeper than a path may be long, under a small descriptor limit, across file systems.
TEST_F(Mv, DeepTreeAcrossFileSystems)
{
    if (!is_root())
        GTEST_SKIP() << "needs root to mount";
    ASSERT_TRUE(mount_tmpfs(path("t"), "size=64m"));
    const std::string name(200, 'n');
    // Forty levels with names of 200 bytes make a path of over 8000 bytes, about twice what a
    // single system call accepts, so neither mv nor the helpers can reach the bottom by one full
    // path.
    ASSERT_TRUE(make_deep(path("x"), 40, name, 3, "data"));
    // Listed before the move, since the source no longer exists when the copy is compared with it.
    const std::string files = deep_files(path("x"), name);
    struct rlimit old;
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &old), 0);
    // Only the soft limit is lowered, so the old value can be put back. Twenty descriptors are
    // fewer than the forty levels, so mv cannot keep one open for every directory on the way down.
    struct rlimit low = old;
    low.rlim_cur = 20; // inherited by the command
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
    Result r = qx_in({"mv", "x", "t/x"});
    // Restored before the checks, which run in this process and open directories and files
    // themselves.
    setrlimit(RLIMIT_NOFILE, &old);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    EXPECT_FALSE(exists(path("x")));
    EXPECT_EQ(depth_of(path("t/x"), name), 40);
    EXPECT_TRUE(deep_files(path("t/x"), name) == files);
    qx_in({"rm", "-rf", "t/x", "x"}); // deeper than the fixture's clean-up reaches
}

// A directory swapped for a link during a move across file systems: nothing from outside the
// tree is moved. mv is held in a write of its -v output meanwhile.
TEST_F(Mv, SwappedDirectoryLeadsNowhereOutside)
{
    if (!is_root())
        GTEST_SKIP() << "needs root to mount";
    ASSERT_TRUE(mount_tmpfs(path("t"), "size=8m"));
    // SECOND in these texts stands for the entry whose real name is in scene.second, known only
    // once the scene is built; scene.named puts the names in.
    struct Case {
        const char *what;
        bool swap_parent; // the directory mv is inside, or an entry it has listed but not entered
        std::string err;
        std::string left; // what stays of P
        std::string moved_second; // t/P/S/SECOND/f
    } cases[] = {
        {"directory being moved", true, "mv: P/S: Not a directory\nmv: P: failed.\n",
         "d 755 S.real\nl S->../outside\n", "inside"},
        {"entry not yet entered", false, "mv: P/S/SECOND: changed during the walk, not entered\nmv: P: failed.\n",
         "d 755 S\nd 755 S/moved\nf 644 S/moved/f=inside\nl S/SECOND->../../outside/SECOND\n", ""},
    };
    for (const Case &c : cases) {
        // Clears what the previous case left, both in the source and on the tmpfs, so each scene
        // is built from nothing.
        qx_in({"rm", "-rf", "P", "outside", "t/P"});
        SwapScene scene{dir, "", ""};
        scene.build(100);
        PausedResult r = run_paused({"mv", "-v", "P", "t/P"}, dir, [&] { scene.swap(c.swap_parent); });
        // If the pause was not seen, the swap cannot be known to have come at the right moment and
        // the results would prove nothing, so the test is skipped instead of judged.
        if (!r.paused)
            GTEST_SKIP() << "cannot see where the command waits (/proc/PID/syscall)";
        EXPECT_EQ(r.err, scene.named(c.err)) << c.what;
        EXPECT_EQ(r.status, 1) << c.what;
        EXPECT_EQ(tree_of(path("outside")), scene.named("d 755 SECOND\nf 644 SECOND/f=outside\n")) << c.what;
        EXPECT_EQ(tree_of(path("P")), scene.named(c.left)) << c.what;
        const std::string moved = path("t/P/S/" + scene.second + "/f");
        // In the first case mv was already inside S when it was swapped, so the file that arrives
        // is the one from the real directory, "inside". In the second the swapped entry is never
        // entered and nothing arrives, which the empty string stands for. "outside" in either case
        // would mean that mv had followed the link.
        EXPECT_EQ(exists(moved) ? read_file(moved) : "", c.moved_second) << c.what;
    }
}

// Ended by any signal whose default ends the process, mv -f across file systems leaves no
// temporary beside the file it was replacing, and both files as they were.
TEST_F(Mv, SignalLeavesNoTemporary)
{
    if (!is_root())
        GTEST_SKIP() << "needs root to mount";
    ASSERT_TRUE(mount_tmpfs(path("t"), "size=96m"));
    // 32 MiB makes the copy last long enough to be stopped midway in most runs. The 96 MiB tmpfs
    // has room for it beside the old destination.
    const std::string data = pattern(32 << 20);
    write_file(path("big"), data);
    const int signals[] = {SIGHUP,  SIGINT,  SIGQUIT, SIGTERM, SIGPIPE, SIGALRM,   SIGUSR1,
                           SIGUSR2, SIGXCPU, SIGXFSZ, SIGPROF, SIGVTALRM, SIGRTMIN + 1};
    for (int sig : signals) {
        // mv may finish its copy before it is stopped on a loaded machine: that attempt
        // proves nothing and is made again.
        bool stopped_in_copy = false;
        for (int attempt = 0; attempt < 10 && !stopped_in_copy; ++attempt) {
            write_file(path("t/big"), "old");
            // The order matters: t/big is written before the watch is set and mv starts after it,
            // so the first creation reported in t is the temporary made by mv. A watch set after
            // the fork could miss it.
            int in = inotify_init1(IN_CLOEXEC);
            ASSERT_GE(in, 0);
            ASSERT_GE(inotify_add_watch(in, path("t").c_str(), IN_CREATE), 0);
            pid_t pid = fork();
            // The child leaves only through exec or _exit, so it never returns into the test
            // framework or runs the parent's clean-up.
            if (pid == 0) {
                signal(sig, SIG_DFL); // as a shell would start it, whatever the test ignores
                if (chdir(dir.c_str()) != 0)
                    _exit(127);
                execl(qorvex_path(), "qorvex", "mv", "-f", "big", "t/big", static_cast<char *>(nullptr));
                _exit(127);
            }
            struct pollfd pfd = {in, POLLIN, 0};
            char ev[4096];
            // Waits up to 20 seconds for the creation event. The event itself is not looked at: in
            // this directory any creation is the temporary.
            bool made = poll(&pfd, 1, 20000) == 1 && read(in, ev, sizeof ev) > 0;
            EXPECT_TRUE(made) << sig; // the temporary was made: stop mv in its copy
            kill(pid, SIGSTOP);
            // SIGSTOP takes effect some time after kill returns, so the directory is counted only
            // when the child is known to stand still or to have ended.
            char state = process_state(pid);
            close(in);
            // Stopped with its temporary still beside big, or the attempt proves nothing.
            bool copying = state == 'T' && entries_in(path("t")) == 2;
            if (!copying) { // it had already finished: put the files back and try again
                // The child may be stopped just after finishing its copy and would never end
                // without SIGCONT; waitpid would then hang. If it has already ended, the signal
                // does nothing.
                kill(pid, SIGCONT);
                int ws = 0;
                waitpid(pid, &ws, 0);
                // The finished move took "big" away and replaced t/big, so both are reset. The
                // next attempt writes its old t/big before it sets a new watch.
                write_file(path("big"), data);
                unlink(path("t/big").c_str());
                continue;
            }
            stopped_in_copy = true;
            // Sent while mv is stopped, the signal stays pending and is delivered as soon as
            // SIGCONT lets it run. The other way round, mv could go on and finish the copy before
            // the signal arrived.
            kill(pid, sig);
            kill(pid, SIGCONT);
            int ws = 0;
            waitpid(pid, &ws, 0);
            // mv has to end by the signal itself, not by an ordinary exit after cleaning up, so
            // that its parent can tell that it was interrupted.
            EXPECT_TRUE(WIFSIGNALED(ws) && WTERMSIG(ws) == sig) << sig;
            EXPECT_EQ(tree_of(path("t")), "f 644 big=old\n") << sig;
            EXPECT_TRUE(read_file(path("big")) == data) << sig;
        }
        // Ten attempts without a stop during the copy fail the test, so a signal never passes
        // without having been tried.
        EXPECT_TRUE(stopped_in_copy) << sig;
    }
}

TEST_F(Mv, VerboseCopyingMoveNamesEveryEntry)
{
    if (!is_root())
        GTEST_SKIP() << "needs root to mount";
    ASSERT_TRUE(mount_tmpfs(path("t")));
    make_dir(path("x"));
    make_dir(path("x/s"));
    write_file(path("x/s/f"), "f");
    Result r = qx_in({"mv", "-v", "x", "t"});
    EXPECT_EQ(r.status, 0) << r.err;
    // A copying move names each directory before what it holds. A plain rename of a directory
    // prints a single line, as NamesTakenInTheTarget shows for x, because its entries are never
    // visited.
    EXPECT_EQ(r.out, "'x' -> 't/x'\n'x/s' -> 't/x/s'\n'x/s/f' -> 't/x/s/f'\n");
    EXPECT_EQ(tree_of(path("t")), "d 755 x\nd 755 x/s\nf 644 x/s/f=f\n");
}

TEST_F(Mv, ForceReplacesAcrossFileSystems)
{
    if (!is_root())
        GTEST_SKIP() << "needs root to mount";
    ASSERT_TRUE(mount_tmpfs(path("t")));
    write_file(path("a"), "new content", 0600);
    // The two modes differ, so "f 600" in the result shows that the new file brings its own mode
    // and does not take over the 644 of the one it replaces.
    write_file(path("t/a"), "old", 0644);
    Result r = qx_in({"mv", "-f", "a", "t"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_FALSE(exists(path("a")));
    EXPECT_EQ(tree_of(path("t")), "f 600 a=new content\n"); // no temporary left behind
}

// What each guard leaves on disk.
TEST_F(Mv, RefusesToDestroyOrLoop)
{
    // "tree" is what must be on disk afterwards. It is the starting tree in every case but "below
    // itself", where a and e do move into d and only d is refused, hence "1 failed".
    struct Case {
        const char *name;
        std::vector<std::string> args;
        std::string err;
        std::string tree;
    } cases[] = {
        {"same name", {"mv", "a", "a"}, "mv: 'a' and 'a' are the same file.\nmv: a: failed.\n",
         "d 755 d\nd 755 e\nf 644 a=data\nf 644 d/h=data\n"},
        {"forced same name", {"mv", "-f", "a", "./a"}, "mv: 'a' and './a' are the same file.\nmv: a: failed.\n",
         "d 755 d\nd 755 e\nf 644 a=data\nf 644 d/h=data\n"},
        {"hard link", {"mv", "-f", "a", "d/h"}, "mv: 'a' and 'd/h' are the same file.\nmv: a: failed.\n",
         "d 755 d\nd 755 e\nf 644 a=data\nf 644 d/h=data\n"},
        {"into its directory", {"mv", "-f", "d/h", "d"}, "mv: 'd/h' and 'd/h' are the same file.\nmv: d/h: failed.\n",
         "d 755 d\nd 755 e\nf 644 a=data\nf 644 d/h=data\n"},
        {"directory onto itself", {"mv", "d", "d/"}, "mv: 'd' and 'd/' are the same file.\nmv: d: failed.\n",
         "d 755 d\nd 755 e\nf 644 a=data\nf 644 d/h=data\n"},
        {"into itself", {"mv", "d", "d/sub"}, "mv: d: cannot move a directory into itself.\nmv: d: failed.\n",
         "d 755 d\nd 755 e\nf 644 a=data\nf 644 d/h=data\n"},
        {"below itself", {"mv", "-f", "a", "d", "e", "d"},
         "mv: d: cannot move a directory into itself.\nmv: 1 failed.\n",
         "d 755 d\nd 755 d/e\nf 644 d/a=data\nf 644 d/h=data\n"},
        {"trailing separator", {"mv", "d/", "e"}, "mv: d/: source name ends in a separator.\nmv: d/: failed.\n",
         "d 755 d\nd 755 e\nf 644 a=data\nf 644 d/h=data\n"},
        {"directory over a file", {"mv", "-f", "e", "a"},
         "mv: e: cannot replace a file with a directory.\nmv: e: failed.\n",
         "d 755 d\nd 755 e\nf 644 a=data\nf 644 d/h=data\n"},
    };
    for (const auto &c : cases) {
        write_file(path("a"), "data");
        make_dir(path("d"));
        make_dir(path("e"));
        // d/h is a second name of a. The "hard link" case is therefore one file under two
        // unrelated names, which a comparison of paths would miss and a forced move would treat as
        // two files.
        ASSERT_EQ(link(path("a").c_str(), path("d/h").c_str()), 0);
        Result r = run_in(proc(c.args, -1, 20));
        EXPECT_EQ(r.err, c.err) << c.name;
        EXPECT_EQ(r.status, 1) << c.name;
        EXPECT_EQ(tree_of(dir), c.tree) << c.name;
        // The fixture is taken down and set up by hand so that each case starts in an empty
        // directory. Ending on SetUp leaves a valid fixture for the framework's own TearDown.
        TearDown();
        SetUp();
    }
}

// "." and ".." cannot be renamed; rebuilding them elsewhere would empty the directory the user
// stands in. Nothing moves, the other operands still do.
TEST_F(Mv, RefusesDotDotAndRoot)
{
    make_dir(path("w"));
    write_file(path("w/a"), "a");
    make_dir(path("w/c"));
    make_dir(path("x"));
    // With a separator at its end, "rootlink/" names the root directory itself, so the guard has
    // to look at what the name leads to and not only at its spelling.
    make_link("/", path("w/rootlink"));
    struct Case {
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {{"mv", ".", "../y"}, "mv: refusing to move '.'\nmv: .: failed.\n"},
        {{"mv", "-f", "./", "../x"}, "mv: refusing to move './'\nmv: ./: failed.\n"},
        {{"mv", "..", "../y"}, "mv: refusing to move '..'\nmv: ..: failed.\n"},
        {{"mv", "c/..", "../y"}, "mv: refusing to move 'c/..'\nmv: c/..: failed.\n"},
        {{"mv", "rootlink/", "../y"}, "mv: refusing to move 'rootlink/'\nmv: rootlink/: failed.\n"},
        {{"mv", ".", "c/../", "../x"}, "mv: refusing to move '.'\nmv: refusing to move 'c/../'\nmv: 2 failed.\n"},
    };
    for (const auto &c : cases) {
        Proc p = proc(c.args, -1, 20);
        // Run from inside w, so "." is w, ".." is the test directory and "c/.." is w again. The
        // destinations start with "../" to lie outside w.
        p.cwd = path("w");
        Result r = run(p);
        EXPECT_EQ(r.err, c.err) << c.args[1];
        EXPECT_EQ(r.status, 1) << c.args[1];
        // As no case may change anything, all of them share the one tree built above, and a case
        // that did move something would make the later ones fail too.
        EXPECT_EQ(tree_of(dir), "d 755 w\nd 755 w/c\nd 755 x\nf 644 w/a=a\nl w/rootlink->/\n") << c.args[1];
    }
}

TEST_F(Mv, MountPointIsNotEmptiedIntoTheDestination)
{
    if (!is_root())
        GTEST_SKIP() << "needs root to mount";
    ASSERT_TRUE(mount_tmpfs(path("m")));
    write_file(path("m/f"), "f");
    // m and n have the same parent, yet rename refuses a mount point. Going on to a copy would
    // move the mounted contents out and leave the mount empty.
    Result r = qx_in({"mv", "m", "n"});
    EXPECT_EQ(r.err, "mv: m: Device or resource busy\nmv: m: failed.\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(tree_of(path("m")), "f 644 f=f\n");
    EXPECT_FALSE(exists(path("n")));

    // Across file systems too, also when the mount point lies inside the tree that moves.
    ASSERT_TRUE(mount_tmpfs(path("other")));
    make_dir(path("t"));
    write_file(path("t/g"), "g");
    make_dir(path("t/inner"));
    ASSERT_TRUE(mount_tmpfs(path("t/inner")));
    write_file(path("t/inner/h"), "h");
    r = qx_in({"mv", "m", "t", "other"});
    EXPECT_EQ(r.err, "mv: m: Device or resource busy\nmv: t/inner: Device or resource busy\nmv: 2 failed.\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(tree_of(path("m")), "f 644 f=f\n");
    EXPECT_EQ(tree_of(path("t/inner")), "f 644 h=h\n");
    // The ordinary file beside the mount point has moved, but no "inner" was made in the copy: the
    // mount point is refused before anything is created for it.
    EXPECT_EQ(tree_of(path("other")), "d 755 t\nf 644 t/g=g\n");
}

TEST_F(Mv, LinkAndItsTargetAreTheSameFile)
{
    write_file(path("a"), "data");
    make_link("a", path("l"));
    // Both directions are refused, even with -f. Renaming l over a would destroy the data and
    // leave a link pointing to itself. The operands are at 2 and 3, after the switch.
    for (auto args : {std::vector<std::string>{"mv", "-f", "l", "a"}, {"mv", "-f", "a", "l"}}) {
        Result r = qx_in(args);
        EXPECT_EQ(r.err, "mv: '" + args[2] + "' and '" + args[3] + "' are the same file.\nmv: " + args[2] +
                             ": failed.\n");
        EXPECT_EQ(r.status, 1) << args[2];
        EXPECT_EQ(tree_of(dir), "f 644 a=data\nl l->a\n") << args[2];
    }
}

// "lnk/" names the directory behind the link; moving it entry by entry would empty that
// directory, so it is refused as rename refuses it.
TEST_F(Mv, LinkWithTrailingSeparatorIsNotADirectory)
{
    make_dir(path("tgt"));
    write_file(path("tgt/f"), "f");
    make_link("tgt", path("lnk"));
    // The second destination needs another file system, where mv copies instead of renaming.
    // Without root the test still checks the first one and is not skipped as a whole.
    const bool root = is_root() && mount_tmpfs(path("t"));
    for (const char *to : {"x", "t/x"}) {
        if (std::string(to) == "t/x" && !root)
            continue;
        Result r = qx_in({"mv", "lnk/", to});
        EXPECT_EQ(r.err, "mv: lnk/: Not a directory\nmv: lnk/: failed.\n");
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(tree_of(path("tgt")), "f 644 f=f\n");
        EXPECT_FALSE(exists(path(to)));
    }
}

TEST_F(Mv, ReadErrorKeepsTheSource)
{
    // Reading this file from offset 0 fails with an I/O error, as nothing is mapped at address 0.
    // It opens without trouble, so the failure comes in the middle of the copy, and the
    // destination must not stay behind.
    Result r = qx_in({"mv", "/proc/self/mem", "out"});
    EXPECT_EQ(r.err, "mv: /proc/self/mem: Input/output error\nmv: /proc/self/mem: failed.\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_FALSE(exists(path("out")));
}

TEST_F(Mv, FailedCopyLeavesOldDestinationAndSource)
{
    if (!is_root())
        GTEST_SKIP() << "needs root to mount";
    // The file is four times the size of this file system, so the copy starts and then runs out of
    // space. The first run must keep the old destination and leave no temporary; the second has no
    // old file to keep and must leave no partial one.
    ASSERT_TRUE(mount_tmpfs(path("small"), "size=256k"));
    std::string data = pattern(1 << 20);
    write_file(path("big"), data);
    write_file(path("small/big"), "the old destination");
    Result r = qx_in({"mv", "-f", "big", "small"});
    EXPECT_EQ(r.err, "mv: big: No space left on device\nmv: big: failed.\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(read_file(path("big")) == data);
    EXPECT_EQ(tree_of(path("small")), "f 644 big=the old destination\n");

    r = qx_in({"mv", "big", "small/new"});
    EXPECT_EQ(r.err, "mv: big: No space left on device\nmv: big: failed.\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(read_file(path("big")) == data);
    EXPECT_EQ(tree_of(path("small")), "f 644 big=the old destination\n");
}

TEST_F(Mv, UnremovableSourceFailsButKeepsTheCopy)
{
    if (!is_root())
        GTEST_SKIP() << "needs root to mount and switch users";
    ASSERT_TRUE(mount_tmpfs(path("t"), "size=1m,mode=0777"));
    make_dir(path("locked"), 0755); // owned by root: nobody cannot remove entries
    write_file(path("locked/f"), "kept twice", 0644);
    make_dir(path("locked/d"), 0755);
    make_dir(path("locked/d/e"), 0777);
    // User 65534 may read the file and write to t, but removing a name needs write permission on
    // its directory, which is root's. The copy succeeds and the removal fails, so the content
    // exists twice and the move counts as failed.
    Result r = run_in(proc({"mv", "locked/f", "t/f"}, 65534));
    EXPECT_EQ(r.err, "mv: locked/f: Permission denied\nmv: locked/f: failed.\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(read_file(path("locked/f")), "kept twice");
    EXPECT_EQ(read_file(path("t/f")), "kept twice");

    r = run_in(proc({"mv", "locked/d", "t"}, 65534));
    // The empty directory e is open to all, but its name is in d, which only root may change. The
    // first removal is the one that fails, so the message names e while the summary names the
    // operand.
    EXPECT_EQ(r.err, "mv: locked/d/e: Permission denied\nmv: locked/d: failed.\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(tree_of(path("locked")), "d 755 d\nd 777 d/e\nf 644 f=kept twice\n");
    EXPECT_EQ(tree_of(path("t")), "d 755 d\nd 777 d/e\nf 644 f=kept twice\n");
}

TEST_F(Mv, DirectoryThatCannotBeReadOrRebuilt)
{
    if (!is_root())
        GTEST_SKIP() << "needs root to mount and switch users";
    ASSERT_TRUE(mount_tmpfs(path("t"), "size=1m,mode=0755")); // root's: nobody cannot make x there
    chmod(dir.c_str(), 0777);
    // Write and search without read: the owner can reach into the directory but not list it. The
    // commands run as user 65534 because root would not be held back by this mode.
    make_dir(path("closed"), 0300);
    make_dir(path("x"), 0755);
    write_file(path("x/f"), "f");
    ASSERT_EQ(chown(path("closed").c_str(), 65534, 65534), 0);
    ASSERT_EQ(chown(path("x").c_str(), 65534, 65534), 0);
    ASSERT_EQ(chown(path("x/f").c_str(), 65534, 65534), 0);
    struct Case {
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {{"mv", "closed", "t/c"}, "mv: closed: failed to read directory\nmv: closed: failed.\n"},
        {{"mv", "x", "t/x"}, "mv: t/x: failed to make directory: Permission denied\nmv: x: failed.\n"},
        // -f merges into a directory that is there; one that cannot be made still fails.
        {{"mv", "-f", "x", "t/x"}, "mv: t/x: failed to make directory: Permission denied\nmv: x: failed.\n"},
    };
    for (const auto &c : cases) {
        Result r = run_in(proc(c.args, 65534));
        EXPECT_EQ(r.err, c.err) << c.args[1];
        EXPECT_EQ(r.status, 1);
        // For "closed" this also means that no empty t/c was made before the directory turned out
        // to be unreadable.
        EXPECT_EQ(tree_of(path("t")), "");
        EXPECT_EQ(tree_of(path("x")), "f 644 f=f\n");
        EXPECT_EQ(mode_of(path("closed")), 0300);
    }
}

TEST_F(Mv, PermissionFailures)
{
    if (!is_root())
        GTEST_SKIP() << "needs root to switch users";
    make_dir(path("ro"), 0755);
    write_file(path("ro/f"), "f");
    Result r = run_in(proc({"mv", "ro/f", "ro/g"}, 65534));
    EXPECT_EQ(r.err, "mv: ro/f: failed to open destination file.\nmv: ro/f: failed.\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(tree_of(path("ro")), "f 644 f=f\n");

    // The old file may be writable, but its directory does not take the new one.
    write_file(path("ro/old"), "old", 0666);
    write_file(path("new"), "new", 0644);
    // The old file could be opened for writing by this user, but overwriting it in place would
    // lose its content if the copy failed. mv reports failure instead, and both files keep what
    // they had.
    r = run_in(proc({"mv", "-f", "new", "ro/old"}, 65534));
    EXPECT_EQ(r.err, "mv: new: cannot write destination.\nmv: new: failed.\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(tree_of(path("ro")), "f 644 f=f\nf 666 old=old\n");
    EXPECT_EQ(read_file(path("new")), "new");
}

TEST_F(Mv, UsageNamesTheAcceptedLetters)
{
    // Tries letters one at a time; status 100 marks one as unknown. The operands do not exist, so
    // an accepted letter finds nothing to move.
    std::set<char> accepted = accepted_letters(
        [this](char l) { return qx_in({"mv", std::string("-") + l, "nosuch", "nowhere"}).status == 100; });
    std::set<char> named = usage_letters(usage);
    // These letters are accepted but not in the help text. A new option has to be added either to
    // the usage text or to this list, or the two sets differ.
    named.insert({'i', 'n', 't', 'T', 'u'}); // the extension letters
    EXPECT_EQ(letters_text(named), letters_text(accepted));
}

// --- The extensions, next to GNU mv 9.1 on the same input ---

TEST_F(Mv, NoClobberAskAndUpdate)
{
    // a is newer than b.
    auto setup = [](const std::string &d) {
        write_file(d + "/a", "new");
        set_times(d + "/a", 1200000000);
        write_file(d + "/b", "old");
        set_times(d + "/b", 1100000000);
        make_dir(d + "/d");
    };
    const std::string kept = "f 644 a=new\nf 644 b=old\nd 755 d\n";
    const std::string moved = "f 644 b=new\nd 755 d\n";
    // Each case gives the arguments, the standard input, the expected output, error text and
    // status, and the tree afterwards; a closing remark tells where GNU mv differs. An -i question
    // that meets the end of its input counts as no. A move skipped by -n, -i or -u is not a
    // failure and gives status 0.
    std::vector<PeerCase> cases = {
        {{"-n", "a", "b"}, "", "", "", 0, kept},
        {{"-nv", "a", "c"}, "", "'a' -> 'c'\n", "", 0, "f 644 c=new\nf 644 b=old\nd 755 d\n", "", -1,
         "says \"renamed 'a' -> 'c'\""},
        {{"-i", "a", "b"}, "n\n", "", "mv: overwrite 'b'? ", 0, kept},
        {{"-i", "a", "b"}, "", "", "mv: overwrite 'b'? ", 0, kept},
        {{"-i", "a", "b"}, "y\n", "", "mv: overwrite 'b'? ", 0, moved},
        {{"-i", "a", "c"}, "", "", "", 0, "f 644 c=new\nf 644 b=old\nd 755 d\n"},
        // The last of -f, -i and -n counts.
        {{"-f", "-i", "a", "b"}, "n\n", "", "mv: overwrite 'b'? ", 0, kept},
        {{"-i", "-f", "a", "b"}, "", "", "", 0, moved},
        {{"-f", "-n", "a", "b"}, "", "", "", 0, kept},
        {{"-n", "-f", "a", "b"}, "", "", "", 0, moved},
        {{"-uf", "a", "b"}, "", "", "", 0, moved},
        {{"-uf", "b", "a"}, "", "", "", 0, kept}, // b is older than a
        {{"-u", "b", "c"}, "", "", "", 0, "f 644 a=new\nf 644 c=old\nd 755 d\n"},
        // Without -f an existing file still stops the move.
        {{"-u", "a", "b"}, "", "", "mv: a: destination exists.\nmv: a: failed.\n", 1, kept, "", -1, "replaces b"},
    };
    check_peer_cases(dir, "mv", cases, setup);
}

TEST_F(Mv, TargetDirectoryOrNone)
{
    // d and e are empty and f is not, which is what the -T cases need: d may take the place of e,
    // but e may not replace f.
    auto setup = [](const std::string &d) {
        write_file(d + "/a", "a");
        write_file(d + "/b", "b");
        make_dir(d + "/d");
        make_dir(d + "/e");
        make_dir(d + "/f");
        write_file(d + "/f/x", "x");
    };
    const std::string dirs = "d 755 d\nd 755 e\nd 755 f\nf 644 f/x=x\n";
    const std::string base = "f 644 a=a\nf 644 b=b\n" + dirs;
    // With -T the destination is the final name even if it is a directory, so "d e" leaves only e,
    // where a plain move would make e/d. With -t every operand is a source.
    std::vector<PeerCase> cases = {
        {{"-t", "d", "a", "b"}, "", "", "", 0, dirs + "f 644 d/a=a\nf 644 d/b=b\n"},
        {{"--target-directory=d", "a"}, "", "", "", 0, "f 644 b=b\n" + dirs + "f 644 d/a=a\n"},
        {{"-t", "nod", "a"}, "", "", "mv: target is not a directory\n", 2, base,
         "", -1, "says \"mv: target directory 'nod': No such file or directory\", status 1"},
        {{"-T", "d", "e"}, "", "", "", 0, "f 644 a=a\nf 644 b=b\nd 755 e\nd 755 f\nf 644 f/x=x\n"},
        {{"-T", "e", "f"}, "", "", "mv: cannot move 'e' to 'f': Directory not empty\nmv: e: failed.\n", 1, base,
         "mv: cannot move 'e' to 'f': Directory not empty\n"},
        {{"-T", "a", "d"}, "", "", "mv: cannot overwrite directory 'd' with non-directory\nmv: a: failed.\n", 1, base,
         "mv: cannot overwrite directory 'd' with non-directory\n"},
        {{"-T", "a", "c"}, "", "", "", 0, "f 644 c=a\nf 644 b=b\n" + dirs},
        {{"-t", "d", "-T", "a"}, "", "", "mv: cannot combine --target-directory (-t) and --no-target-directory (-T)\n", 1, base},
    };
    check_peer_cases(dir, "mv", cases, setup);
    // -t without a source and -T with more than two operands are usage errors: the help text with
    // status 1, as for missing operands.
    for (const auto &args : std::vector<std::vector<std::string>>{{"mv", "-t", "d"}, {"mv", "-T", "a", "b", "c"}}) {
        Result r = qx_in(args);
        EXPECT_EQ(r.out, usage) << args[1];
        EXPECT_EQ(r.status, 1);
    }
}

// Across file systems with -f and -u onto a directory (-T), the files that are not older stay
// where they are, and so do their directories; the others move.
TEST_F(Mv, UpdateAcrossFileSystemsLeavesWhatIsNotOlder)
{
    if (!mount_tmpfs(path("m")))
        GTEST_SKIP() << "needs root to mount";
    make_dir(path("t"));
    // The files in m/t carry the time 1100000000. "newer" at 1200000000 replaces its counterpart,
    // "older" at 1000000000 stays behind, and "only" has no counterpart and moves whatever its
    // time.
    write_file(path("t/newer"), "src newer");
    set_times(path("t/newer"), 1200000000);
    write_file(path("t/older"), "src older");
    set_times(path("t/older"), 1000000000);
    write_file(path("t/only"), "only");
    make_dir(path("m/t"));
    write_file(path("m/t/newer"), "dst");
    set_times(path("m/t/newer"), 1100000000);
    write_file(path("m/t/older"), "dst");
    set_times(path("m/t/older"), 1100000000);
    // -T makes m/t itself the destination, so the two directories are merged; without it the tree
    // would go to m/t/t. Leaving a file behind under -u is not an error, hence no message and
    // status 0.
    Result r = qx_in({"mv", "-fuT", "t", "m/t"});
    EXPECT_EQ(r.out + r.err, "");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(tree_of(path("m/t")), "f 644 newer=src newer\nf 644 older=dst\nf 644 only=only\n");
    EXPECT_EQ(tree_of(path("t")), "f 644 older=src older\n");
}
