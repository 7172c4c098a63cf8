// ls: short and long formats, sort orders, recursion, colours, quoting, link targets, statuses.
#include "cases.hpp"
#include "deeptree.hpp"
#include "qx_test.hpp"
#include "usage_letters.hpp"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <ctime>

using namespace qxt;

namespace {

// 2024-02-03 04:05:06 and 2023-12-31 23:59:59 UTC.
constexpr time_t T1 = 1706933106;
// T2 lies before T1, so sorting by date puts a file stamped T2 ahead of one stamped T1. As the
// last second of a year, it would show even a one-hour shift to the east as a different year.
constexpr time_t T2 = 1704067199;

// Ids that no user or group database here names.
constexpr uid_t NOUSER = 54321;
// Differs from NOUSER so that an owner column mistaken for the group column changes the expected
// text.
constexpr gid_t NOGROUP = 54322;

// Start sequences per file type, and the reset that follows a coloured name. Plain files have no
// start sequence here, yet the expected listings still put END after them.
const std::string DIRC = "\033[01;34m", LNKC = "\033[01;36m", EXEC = "\033[01;32m", FIFOC = "\033[33m",
                  SOCKC = "\033[01;35m", END = "\033[0m";

// Fixture whose helpers build a small tree inside the test's temporary directory and then run ls
// there. An ASSERT that fails inside a helper leaves that helper alone, not the calling test, so
// later steps still run and may fail in turn.
class Ls : public TempDirTest {
protected:
    // Runs the program with "ls" as its first argument and the given ones after it. TZ is set
    // explicitly, to UTC unless a test says otherwise, so the dates in long listings do not depend
    // on the machine's zone.
    Result ls(const std::vector<std::string> &args, bool tty = false, const std::string &tz = "UTC") const
    {
        Proc p;
        p.args = {"ls"};
        p.args.insert(p.args.end(), args.begin(), args.end());
        p.env = {{"TZ", tz}};
        p.tty = tty;
        return run_in(p);
    }

    // Fills the file with size bytes so that size columns and size sorting have known values.
    void file(const std::string &name, size_t size, unsigned mode, time_t mtime = T1) const
    {
        write_file(path(name), std::string(size, 'x'), mode);
        // The mode given at creation may be cut down by the umask; chmod sets the exact bits that
        // the mode column and the '*' indicator depend on.
        chmod(path(name).c_str(), mode);
        // Has to come after the write, which would otherwise set the modification time to now.
        stamp(name, mtime);
    }
    // Makes a file of a given length without writing data: truncate extends an empty file with a
    // hole, so even the 256 GiB case takes next to no space where the file system supports holes.
    void sparse(const std::string &name, off_t size) const
    {
        write_file(path(name), "", 0644);
        ASSERT_EQ(truncate(path(name).c_str(), size), 0);
    }
    // mkdir applies the umask, so chmod follows to get the exact mode. Creating entries in the
    // directory later changes its modification time, so stamp it after filling it if its date is
    // to be shown.
    void mkd(const std::string &name, unsigned mode = 0755) const
    {
        ASSERT_EQ(mkdir(path(name).c_str(), mode), 0) << name;
        chmod(path(name).c_str(), mode);
    }
    // The name comes first and the target second, the reverse of symlink(). The target is stored
    // as plain text and need not exist, which the dangling links rely on.
    void link(const std::string &name, const std::string &target) const
    {
        ASSERT_EQ(symlink(target.c_str(), path(name).c_str()), 0) << name;
    }
    void fifo(const std::string &name, unsigned mode) const
    {
        ASSERT_EQ(mkfifo(path(name).c_str(), mode), 0);
        chmod(path(name).c_str(), mode);
    }
    // Leaves a socket entry in the file system: bind creates it, and it stays there after the
    // descriptor is closed.
    void socket_file(const std::string &name) const
    {
        int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un sa{};
        sa.sun_family = AF_UNIX;
        std::string p = path(name);
        // Strictly less, so that at least one zero byte of the cleared sun_path remains after the
        // copied name and ends the string.
        ASSERT_LT(p.size(), sizeof sa.sun_path);
        memcpy(sa.sun_path, p.c_str(), p.size());
        ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa), 0);
        close(fd);
    }
    // Sets access and modification time alike, with zero nanoseconds. A link is stamped itself
    // rather than its target, which also makes this work for dangling links.
    void stamp(const std::string &name, time_t t) const
    {
        timespec ts[2] = {{t, 0}, {t, 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, path(name).c_str(), ts, AT_SYMLINK_NOFOLLOW), 0);
    }
    // lchown changes a link's own owner, which is what a long listing of the link shows. Giving
    // files to other ids needs root, so tests that call this check for it first.
    void own(const std::string &name, uid_t uid, gid_t gid) const
    {
        ASSERT_EQ(lchown(path(name).c_str(), uid, gid), 0);
    }
    static void need_root_and_free_ids()
    {
        if (!is_root())
            GTEST_SKIP() << "needs root";
        // The expected listings show these ids as bare numbers, which holds only while neither has
        // a name.
        if (getpwuid(NOUSER) || getgrgid(NOGROUP))
            GTEST_SKIP() << "the test ids have names here";
    }
    // Examines the entry itself, so a link yields its own inode and size. A failure is recorded
    // but does not stop the test, and the caller then gets a zeroed struct.
    struct stat lst(const std::string &name) const
    {
        struct stat sb {};
        EXPECT_EQ(lstat(path(name).c_str(), &sb), 0);
        return sb;
    }
};

// Runs a table of CmdCase rows through the fixture's ls.
#define RUN_CASES(cases)                                                                                         \
    check_cases({std::begin(cases), std::end(cases)}, [&](const std::vector<std::string> &args) { return ls(args); })

// Serves two tests: one compares it byte for byte with what --help prints, the other extracts the
// option letters from it. A change to the program's usage text has to be repeated here.
const std::string u_help = "Usage: ls [OPTIONS]... [FILES]...\n"
                           "List information about the FILEs (the current directory by default).\n"
                           "\n"
                           "    -1    list one file per line\n"
                           "    -a    do not ignore entries starting with .\n"
                           "    -A    almost all (do not list implied . and ..)\n"
                           "    -c    colorize the output\n"
                           "    -C    remove previous -c option\n"
                           "    -d    sort by date (and name)\n"
                           "    -e    print filesystem entry IDs (inode numbers)\n"
                           "    -F    append indicator (one of */=>@|) to entries\n"
                           "    -h    print sizes in human readable format\n"
                           "    -i    inverse sort order\n"
                           "    -l    use a long listing format\n"
                           "    -L    show symlink target\n"
                           "    -m    show mode bits\n"
                           "    -M    hide mode bits\n"
                           "    -n    sort by name (this is the default sort order)\n"
                           "    -Q    enclose entry names in double quotes\n"
                           "    -R    list subdirectories recursively\n"
                           "    -s    sort by size (and name)\n"
                           "    -t    show date\n"
                           "    -T    hide date\n"
                           "    -u    display UTC time instead of local time\n"
                           "    -U    list entries unsorted\n";

} // namespace

// Four entries of different type, owner and size, chosen so that the columns need padding: "root"
// is widened to the five characters of 54321, and 5 to the four of 1234.
TEST_F(Ls, LongFormat)
{
    need_root_and_free_ids();
    file("f", 5, 0644);
    own("f", 0, 0);
    file("big", 1234, 0755, T2);
    own("big", NOUSER, NOGROUP);
    fifo("p", 0600);
    stamp("p", T1);
    own("p", NOUSER, 0);
    link("l", "f");
    stamp("l", T1);
    own("l", 0, 0);
    // Inode numbers differ from run to run, so the expected column is built from lstat. A first
    // pass finds the widest number and a second pads the others on the left: with a width of 4,
    // inode 87 becomes "  87".
    std::string ino[4];
    const char *names[] = {"big", "f", "l", "p"};
    size_t width = 0;
    for (int i = 0; i < 4; i++)
        width = std::max(width, std::to_string(lst(names[i]).st_ino).size());
    for (int i = 0; i < 4; i++) {
        ino[i] = std::to_string(lst(names[i]).st_ino);
        ino[i] = std::string(width - ino[i].size(), ' ') + ino[i];
    }
    // Switches act from left to right, and -l turns the mode and date columns back on: -lM hides
    // the mode while -Ml shows it, and likewise for T. The last two rows agree by design. By size
    // the order is p 0, l 1 (the length of its target "f"), f 5, big 1234; by date it is big, then
    // f, l, p tied and ordered by name, and -i reverses that whole order, ties included.
    const CmdCase cases[] = {
        {{"-l"},
         "-rwxr-xr-x 1 54321 54322 1234 2023-12-31 23:59:59 big\n"
         "-rw-r--r-- 1  root  root    5 2024-02-03  4:05:06 f\n"
         "lrwxrwxrwx 1  root  root    1 2024-02-03  4:05:06 l -> f\n"
         "frw------- 1 54321  root    0 2024-02-03  4:05:06 p\n"},
        {{"-lM"},
         "1 54321 54322 1234 2023-12-31 23:59:59 big\n"
         "1  root  root    5 2024-02-03  4:05:06 f\n"
         "1  root  root    1 2024-02-03  4:05:06 l -> f\n"
         "1 54321  root    0 2024-02-03  4:05:06 p\n"},
        {{"-Ml", "f"}, "-rw-r--r-- 1 root root 5 2024-02-03  4:05:06 f\n"},
        {{"-lT", "f", "l"}, "-rw-r--r-- 1 root root 5 f\nlrwxrwxrwx 1 root root 1 l -> f\n"},
        {{"-Tl", "f"}, "-rw-r--r-- 1 root root 5 2024-02-03  4:05:06 f\n"},
        {{"-lMTe"},
         ino[0] + " 1 54321 54322 1234 big\n" + ino[1] + " 1  root  root    5 f\n" + ino[2] +
             " 1  root  root    1 l -> f\n" + ino[3] + " 1 54321  root    0 p\n"},
        {{"-e"}, "big\nf\nl\np\n"}, // the inode column belongs to the long format
        {{"-m", "-t", "f"}, "f\n"},
        {{"-lMT", "-s"}, "1 54321  root    0 p\n1  root  root    1 l -> f\n1  root  root    5 f\n1 54321 54322 1234 big\n"},
        {{"-lMT", "-d", "-i"},
         "1 54321  root    0 p\n1  root  root    1 l -> f\n1  root  root    5 f\n1 54321 54322 1234 big\n"},
    };
    RUN_CASES(cases);

    // Local time follows TZ; -u keeps UTC.
    EXPECT_EQ(ls({"-lM", "f"}, false, "XST-2").out, "1 root root 5 2024-02-03  6:05:06 f\n");
    // In POSIX TZ notation a negative offset lies east of UTC, so XST-2 turned 4:05:06 into
    // 6:05:06 above; -u brings it back to 4:05:06.
    EXPECT_EQ(ls({"-lMu", "f"}, false, "XST-2").out, "1 root root 5 2024-02-03  4:05:06 f\n");
}

TEST_F(Ls, LongFormatOfDirectoriesAndOperands)
{
    if (!is_root())
        GTEST_SKIP() << "needs root";
    mkd("d", 0755);
    own("d", 0, 0);
    stamp("d", T1);
    mkd("d/sub", 0750);
    own("d/sub", 0, 0);
    stamp("d/sub", T2);
    file("d/f", 3, 0640);
    own("d/f", 0, 0);
    // The link count and size of a directory depend on the file system, so they are read back and
    // the expected columns are built around them.
    struct stat sb = lst("d/sub");
    std::string n = std::to_string(sb.st_nlink), size = std::to_string(sb.st_size);
    size_t w = std::max<size_t>(size.size(), 1);
    // The width must be at least the length of the text, since the subtraction is unsigned and
    // would wrap. That holds below: a count has one digit or more, and w is no smaller than either
    // size.
    auto pad = [](const std::string &s, size_t width) { return std::string(width - s.size(), ' ') + s; };
    // The last row keeps the operand's trailing slash in the heading, and an empty directory gets
    // its heading with nothing after it.
    const CmdCase cases[] = {
        {{"-lT", "d"}, "-rw-r----- " + pad("1", n.size()) + " root root " + pad("3", w) + " f\ndrwxr-x--- " + n +
                           " root root " + pad(size, w) + " sub\n"},
        // One operand shows its last part; several show the paths as given.
        {{"-lT", "d/f"}, "-rw-r----- 1 root root 3 f\n"},
        {{"-lMT", "d/f", "d/sub/"}, "1 root root 3 d/f\n\nd/sub/:\n"},
    };
    RUN_CASES(cases);
}

TEST_F(Ls, HumanSizes)
{
    if (!is_root())
        GTEST_SKIP() << "needs root";
    // Sizes at the edges between units: 262144 (2^18) is still printed in bytes, and one more byte
    // gives 256k with the remainder dropped. 1048576 stays at 1024k, while one byte past 2^28
    // gives 256M and one past 2^38 gives 256G. The cast to off_t keeps the 38-bit shift from
    // overflowing an int.
    const std::pair<const char *, off_t> sizes[] = {
        {"a", 262144}, {"b", 262145}, {"c", 1048576}, {"d", 268435457}, {"e", (off_t(1) << 38) + 1}, {"f", 999},
    };
    for (const auto &s : sizes) {
        sparse(s.first, s.second);
        own(s.first, 0, 0);
    }
    Result r = ls({"-lMTh"});
    EXPECT_EQ(r.out, "1 root root 262144 a\n"
                     "1 root root   256k b\n"
                     "1 root root  1024k c\n"
                     "1 root root   256M d\n"
                     "1 root root   256G e\n"
                     "1 root root    999 f\n");
    // Without -h the same file shows its exact byte count.
    EXPECT_EQ(ls({"-lMT", "b"}).out, "1 root root 262145 b\n");
}

TEST_F(Ls, ShortFormatAndSortOrders)
{
    // Sizes and dates are picked so that the orders differ: by name C, a, b (capitals first, as
    // bytes compare); by size b 1, C 2, a 3; by date b, a, C. The hidden file is the oldest, so it
    // leads the -Ad listing.
    file("b", 1, 0644, T2);
    file("a", 3, 0644, T1);
    file("C", 2, 0644, T1 + 1);
    file(".h", 0, 0644, T2 - 1);
    const CmdCase cases[] = {
        {{}, "C\na\nb\n"},
        {{"-1"}, "C\na\nb\n"},
        {{"-a"}, ".\n..\n.h\nC\na\nb\n"},
        {{"-A"}, ".h\nC\na\nb\n"},
        {{"-i"}, "b\na\nC\n"},
        {{"-s"}, "b\nC\na\n"},
        {{"-s", "-i"}, "a\nC\nb\n"},
        {{"-d"}, "b\na\nC\n"},
        {{"-Ad"}, ".h\nb\na\nC\n"},
        {{"-s", "-n"}, "C\na\nb\n"}, // the last order given wins
        {{"-Q"}, "\"C\"\n\"a\"\n\"b\"\n"},
    };
    RUN_CASES(cases);

    // Directory order: the same names, in whatever order the directory keeps them.
    Result r = ls({"-U"});
    std::vector<std::string> lines;
    std::string line;
    // Splits the output at newlines, so that the names can be sorted and compared without relying
    // on the directory's own order. Text after the last newline is not stored, so a name lacking
    // its newline makes the comparison fail.
    for (char c : r.out) {
        if (c == '\n') {
            lines.push_back(line);
            line.clear();
        } else {
            line += c;
        }
    }
    std::sort(lines.begin(), lines.end());
    EXPECT_EQ(lines, (std::vector<std::string>{"C", "a", "b"}));
}

TEST_F(Ls, Operands)
{
    mkd("d1");
    file("d1/f1", 1, 0644);
    mkd("d2");
    file("d2/f2", 1, 0644);
    mkd("e");
    file("file", 1, 0644);
    // Files are listed before directories whatever the order given, and a blank line sets off each
    // directory. Headings and full paths appear only with several operands: d1/f1 alone prints
    // "f1", but beside another file it prints "d1/f1". An operand that fails does not stop the
    // others, yet the status is 1.
    const CmdCase cases[] = {
        {{"d1"}, "f1\n"},
        {{"d1", "d2"}, "d1:\nf1\n\nd2:\nf2\n"},
        {{"file", "d1"}, "file\n\nd1:\nf1\n"},
        {{"d1", "file"}, "file\n\nd1:\nf1\n"},
        {{"d1/f1"}, "f1\n"},
        {{"d1/f1", "file"}, "d1/f1\nfile\n"},
        {{"e"}, ""},
        {{"e", "d1"}, "e:\n\nd1:\nf1\n"},
        {{"nope", "file"}, "file\n", "ls: cannot access nope: No such file or directory\n", 1},
        {{"nope"}, "", "ls: cannot access nope: No such file or directory\n", 1},
        {{"file/x"}, "", "ls: cannot access file/x: Not a directory\n", 1},
    };
    RUN_CASES(cases);
}

TEST_F(Ls, RecursiveOrder)
{
    mkd("a");
    file("a/f", 1, 0644);
    mkd("a/x");
    mkd("a/x/deep");
    file("a/x/deep/g", 1, 0644);
    mkd("a/y");
    file("a/y/h", 1, 0644);
    mkd("a/.hd");
    file("a/.hd/i", 1, 0644);
    mkd("b");
    file("b/k", 1, 0644);
    link("a/ln", "x"); // a link to a directory is not followed
    // In the first row, a holds x and y. Both are put at the front in turn, so y comes out before
    // x, and x then puts deep ahead of whatever still waits. In the second row that is why b is
    // listed after the whole of a. The hidden directory .hd is neither shown nor entered without
    // -a or -A, and with -a the entries "." and ".." are shown but not entered.
    const CmdCase cases[] = {
        // Subdirectories go to the front of the queue: siblings come out last one first.
        {{"-R", "a"}, "f\nln\nx\ny\n\na/y:\nh\n\na/x:\ndeep\n\na/x/deep:\ng\n"},
        {{"-R", "a", "b"}, "a:\nf\nln\nx\ny\n\na/y:\nh\n\na/x:\ndeep\n\na/x/deep:\ng\n\nb:\nk\n"},
        {{"-RA", "a/x"}, "deep\n\na/x/deep:\ng\n"},
        {{"-Ra", "a/x"}, ".\n..\ndeep\n\na/x/deep:\n.\n..\ng\n"},
        {{"-RA", "a/y", "a/.hd"}, "a/y:\nh\n\na/.hd:\ni\n"},
        {{"-R", "b/k", "a/x/deep"}, "b/k\n\na/x/deep:\ng\n"},
    };
    RUN_CASES(cases);
    // With no operand the first listing has no heading, and the paths of subdirectories start with
    // "./".
    Proc p;
    p.args = {"ls", "-R"};
    p.cwd = path("a/x");
    EXPECT_EQ(run_in(p).out, "deep\n\n./deep:\ng\n");
}

// Deeper than a path may be long, under a small descriptor limit: every level listed, with
// names and types alone and with each entry examined (-F needs the mode).
TEST_F(Ls, RecursiveDeeperThanAPath)
{
    // Each level adds two bytes, "/d", so the deepest path is 1 + 2 * 2100 = 4201 bytes, past the
    // 4096 that Linux allows in one path.
    constexpr int levels = 2100;
    ASSERT_TRUE(make_deep(path("t"), levels, "d", 1));
    struct Case {
        std::string opts, dir_entry;
    } cases[] = {{"-R", "d\n"}, {"-RF", "d/\n"}};
    // Builds the expected text level by level. The single operand t has no heading; after that
    // come "t/d:", "t/d/d:" and so on, each listing d and f except the deepest, which is empty.
    for (const Case &c : cases) {
        std::string want = c.dir_entry + "f\n", header = "t";
        for (int i = 1; i <= levels; i++) {
            header += "/d";
            want += "\n" + header + ":\n" + (i < levels ? c.dir_entry + "f\n" : "");
        }
        Proc p;
        p.exe = "/bin/sh";
        // The shell lowers the limit and then exec replaces it with the program, so the limit
        // carries over and the status is that of ls. The program's path arrives as $0. With 20
        // descriptors ls cannot keep one open for each of the 2100 levels.
        p.args = {"-c", "ulimit -n 20 && exec \"$0\" ls " + c.opts + " t", qorvex_path()};
        Result r = run_in(p);
        EXPECT_EQ(r.err, "") << c.opts;
        EXPECT_EQ(r.status, 0) << c.opts;
        // Compared as a bool because the text runs to over four million bytes; a failure then
        // reports the two sizes instead of dumping both strings.
        EXPECT_TRUE(r.out == want) << c.opts << ": " << r.out.size() << " bytes, want " << want.size();
    }
}

// A directory that can be read but not searched: its names and types come from the directory
// itself, but a listing that needs its entries examined fails rather than come out short.
TEST_F(Ls, ReadableButNotSearchable)
{
    if (!is_root())
        GTEST_SKIP() << "needs root";
    // Mode 0744 gives other users read permission without search permission: they can read the
    // names in r but cannot stat what lies inside.
    mkd("r", 0744);
    file("r/a", 1, 0755);
    mkd("r/sub");
    // Plain and quoted listings need names alone and succeed. -l, -F and -s need the mode or size
    // of the entries, so they fail with the error naming the directory and with no partial output.
    check_cases({
        {{"ls", "r"}, "a\nsub\n", "", 0},
        {{"ls", "-Q", "r"}, "\"a\"\n\"sub\"\n", "", 0},
        {{"ls", "-l", "r"}, "", "ls: cannot access r: Permission denied\n", 1},
        {{"ls", "-F", "r"}, "", "ls: cannot access r: Permission denied\n", 1},
        {{"ls", "-s", "r"}, "", "ls: cannot access r: Permission denied\n", 1},
    }, [&](const std::vector<std::string> &args) {
        Proc p;
        p.args = args;
        // Root would pass the permission checks, so the command runs as an ordinary user;
        // switching to that user is why the test itself needs root.
        p.as_uid = 65534;
        return run_in(p);
    });
}

TEST_F(Ls, ColoursIndicatorsAndLinkTargets)
{
    mkd("d");
    file("f", 1, 0644);
    file("x", 1, 0755);
    fifo("p", 0644);
    socket_file("s");
    // Links of three kinds: l leads to a directory, z to nothing, and ll to another link, which
    // tells a target that is examined itself from one followed to its end.
    link("l", "d");
    link("z", "nowhere");
    link("ll", "l");
    mkd("q");
    file("q/f", 1, 0644);
    link("q/l", "f");
    // The indicator comes after the reset, so it is not coloured, whereas the quotes of -Q lie
    // inside the colour. The colour switches take effect in the order given: -c followed by
    // --color never prints plain text, and -C followed by --color, --color=auto or --color=always
    // prints colours even though the output is not a terminal.
    const CmdCase cases[] = {
        {{"-c"}, DIRC + "d" + END + "\nf" + END + "\n" + LNKC + "l" + END + "\n" + LNKC + "ll" + END + "\n" + FIFOC +
                     "p" + END + "\n" + DIRC + "q" + END + "\n" + SOCKC + "s" + END + "\n" + EXEC + "x" + END + "\n" +
                     LNKC + "z" + END + "\n"},
        {{"-F"}, "d/\nf\nl@\nll@\np|\nq/\ns=\nx*\nz@\n"},
        // A target is examined itself (a link to a link shows as a link); one that cannot be
        // examined counts as a plain file.
        {{"-FL"}, "d/\nf\nl@ -> d/\nll@ -> l@\np|\nq/\ns=\nx*\nz@ -> nowhere\n"},
        {{"-cFL"}, DIRC + "d" + END + "/\nf" + END + "\n" + LNKC + "l" + END + "@ -> " + DIRC + "d" + END + "/\n" +
                       LNKC + "ll" + END + "@ -> " + LNKC + "l" + END + "@\n" + FIFOC + "p" + END + "|\n" + DIRC + "q" +
                       END + "/\n" + SOCKC + "s" + END + "=\n" + EXEC + "x" + END + "*\n" + LNKC + "z" + END +
                       "@ -> nowhere" + END + "\n"},
        {{"-QL", "q"}, "\"f\"\n\"l\" -> \"f\"\n"},
        {{"-cQ", "f", "x"}, "\"f\"" + END + "\n" + EXEC + "\"x\"" + END + "\n"},
        {{"-c", "-C", "d", "f"}, "f\n\nd:\n"},
        // Without -l operands are followed: a link to a directory lists the directory.
        {{"-F", "l"}, ""},
        {{"-F", "l", "f"}, "f\n\nl:\n"},
        {{"-c", "--color", "never", "x"}, "x\n"}, // the value may be the next argument
        {{"--color=never", "-F", "x"}, "x*\n"},
        {{"-C", "x", "--color"}, EXEC + "x" + END + "\n"},
        {{"-C", "--color=auto", "x"}, EXEC + "x" + END + "\n"},
        {{"-C", "--color=always", "x"}, EXEC + "x" + END + "\n"},
        {{"-c", "--color=", "x"}, "x\n"},
        // A dangling link cannot be followed without -l.
        {{"z"}, "", "ls: cannot access z: No such file or directory\n", 1},
    };
    RUN_CASES(cases);
    // With -l the link itself is examined.
    Result r = ls({"-lMT", "-F", "z"});
    EXPECT_EQ(r.status, 0);
    // 17 is the length of the tail compared below. The check comes first because with shorter
    // output the unsigned subtraction would wrap and substr would throw. Only the tail is
    // compared, as owner and date vary; the 7 is the link's size, the length of "nowhere".
    ASSERT_GE(r.out.size(), 17u);
    EXPECT_EQ(r.out.substr(r.out.size() - 17), " 7 z@ -> nowhere\n");
}

TEST_F(Ls, Terminal)
{
    mkd("d");
    file("f", 1, 0644);
    // Names holding an escape sequence, a tab and a two-byte UTF-8 letter, then a link target and
    // a directory name with control bytes, so that names, targets and headings are all covered.
    file(std::string("a\033[31mb"), 1, 0644);
    file("c\td", 1, 0644);
    file("\xc3\xa9", 1, 0644);
    link("l", "\033]0;x\a");
    mkd("e\033x");
    file("e\033x/in", 1, 0644);
    // Colour is on by default on a terminal, off to a pipe.
    Proc p;
    p.args = {"ls", "d", "f"};
    p.tty = true;
    EXPECT_EQ(run_in(p).out, "f" + END + "\n\n" + "d:\n");
    EXPECT_EQ(ls({"d", "f"}).out, "f\n\nd:\n");
    // On a terminal, bytes that are not printable are shown as '?'; elsewhere exactly.
    const std::string names_raw = "a\033[31mb\nc\td\nd\ne\033x\nf\nl -> \033]0;x\a\n\xc3\xa9\n";
    const std::string names_safe = "a?[31mb\nc?d\nd\ne?x\nf\nl -> ?]0;x?\n??\n";
    EXPECT_EQ(ls({"-C", "-L"}, true).out, names_safe);
    EXPECT_EQ(ls({"-C", "-L"}).out, names_raw);
    EXPECT_EQ(ls({"-CR", "e\033x", "f"}, true).out, "f\n\ne?x:\nin\n");
    EXPECT_EQ(ls({"-CR", "e\033x", "f"}).out, "f\n\ne\033x:\nin\n");
    // Only the name is altered: the reset sequence that ls itself adds after it still reaches the
    // terminal intact.
    EXPECT_EQ(ls({"-c", "a\033[31mb"}, true).out, "a?[31mb" + END + "\n");
}

// Paths near the system's limit are made and removed relative to directory descriptors.
TEST_F(Ls, LongPathsAndTargetsAreWhole)
{
    // fds[0] is the test directory and fds[i + 1] is the directory named parts[i]. Each level is
    // made and opened through its parent's descriptor, so no system call here is handed the long
    // path.
    std::vector<int> fds{open(dir.c_str(), O_RDONLY | O_DIRECTORY)};
    std::vector<std::string> parts;
    std::string rel;
    // Twenty names of 200 letters with 19 slashes make rel 4019 bytes long.
    for (int i = 0; i < 20; i++) {
        parts.push_back(std::string(200, char('a' + i)));
        rel += (i ? "/" : "") + parts.back();
        ASSERT_EQ(mkdirat(fds.back(), parts.back().c_str(), 0755), 0);
        fds.push_back(openat(fds.back(), parts.back().c_str(), O_RDONLY | O_DIRECTORY));
        ASSERT_GE(fds.back(), 0);
    }
    const std::string lname(70, 'l');
    std::string target;
    // Repeating "./" lengthens the text without changing where it leads: 2044 pairs and the final
    // "x" give 4089 bytes that still name the x beside the link.
    for (int i = 0; i < 2044; i++)
        target += "./";
    target += "x";
    int fd = openat(fds.back(), "x", O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    close(fd);
    ASSERT_EQ(symlinkat(target.c_str(), fds.back(), lname.c_str()), 0);
    const std::string lk = rel + "/" + lname;
    // 4019 for rel, one slash and the 70 letters of the link name. This stays just under Linux's
    // 4096, so ls can still be given the path as an operand, relative to the test directory.
    ASSERT_EQ(lk.size(), 4090u);

    // The operand's path and its link text together are longer than any fixed line.
    Result r = ls({"-lcQFL", lk, rel});
    const std::string entry = LNKC + "\"" + lname + "\"" + END + "@ -> \"" + target + "\"" + END + "\n";
    const std::string op = LNKC + "\"" + lk + "\"" + END + "@ -> \"" + target + "\"" + END + "\n";
    ASSERT_GT(r.out.size(), op.size());
    // The columns before the name vary with owner, date and inode size, so the first line is
    // matched by its end: op must finish exactly at the first newline. Next come a blank line and
    // the heading of rel, whose length counts one newline before it and ":\n" after it.
    size_t first_line = r.out.find('\n') + 1;
    EXPECT_EQ(r.out.substr(first_line - op.size(), op.size()), op);
    EXPECT_EQ(r.out.substr(first_line, 1 + rel.size() + 2), "\n" + rel + ":\n");
    // The leading space ties the match to the entry inside rel, whose name stands alone, unlike
    // the operand's line, where the whole path stands inside the quotes.
    EXPECT_NE(r.out.find(" " + entry), std::string::npos);
    const std::string last = " \"x\"" + END + "\n";
    EXPECT_EQ(r.out.substr(r.out.size() - last.size()), last);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(ls({"-QL", rel}).out, "\"" + lname + "\" -> \"" + target + "\"\n\"x\"\n");

    // The link and x go first because a directory must be empty to be removed. The loop then
    // climbs from the deepest level, closing each directory and removing it through its parent's
    // descriptor.
    unlinkat(fds.back(), lname.c_str(), 0);
    unlinkat(fds.back(), "x", 0);
    for (int i = 19; i >= 0; i--) {
        close(fds[i + 1]);
        EXPECT_EQ(unlinkat(fds[i], parts[i].c_str(), AT_REMOVEDIR), 0);
    }
    close(fds[0]);
}

// Links whose own size says 0 (as in /proc) still show their whole target.
TEST_F(Ls, TargetsOfLinksWithoutASize)
{
    // The kernel reports size 0 for this link, so a buffer sized from that value would hold none
    // of the target. The link leads to the working directory of ls, here the test directory, and
    // the kernel gives that path resolved; the comparison thus needs dir to contain no symbolic
    // links.
    Result r = ls({"-lMT", "/proc/self/cwd"});
    const std::string tail = " 0 cwd -> " + dir + "\n";
    ASSERT_GE(r.out.size(), tail.size());
    EXPECT_EQ(r.out.substr(r.out.size() - tail.size()), tail);
    EXPECT_EQ(r.status, 0);
}

TEST_F(Ls, UnreadableDirectories)
{
    if (!is_root())
        GTEST_SKIP() << "needs root";
    mkd("t");
    mkd("t/ok");
    // Belongs to root with mode 0700, so the user that the cases run as can neither read nor
    // search it.
    mkd("t/locked", 0700);
    struct Perm {
        std::vector<std::string> args;
        std::string out, err;
    } cases[] = {
        {{"ls", "t/locked"}, "", "ls: cannot access t/locked: Permission denied\n"},
        {{"ls", "-R", "t"}, "locked\nok\n\nt/ok:\n\nt/locked:\n", "ls: cannot access t/locked: Permission denied\n"},
        {{"ls", "t/locked/x", "t/ok"}, "t/ok:\n", "ls: cannot access t/locked/x: Permission denied\n"},
    };
    // In the recursive case the failure comes after the heading of t/locked is printed, while a
    // lone operand has no heading and leaves the output empty. In each case what can be listed
    // still is, and the status is 1.
    for (const Perm &k : cases) {
        Proc p;
        p.args = k.args;
        p.as_uid = 65534;
        Result r = run_in(p);
        EXPECT_EQ(r.out, k.out);
        EXPECT_EQ(r.err, k.err);
        EXPECT_EQ(r.status, 1);
    }
}

// -r, -S, -p, -I, --group-directories-first and -k next to GNU ls 9.1: each short-format
// row is what GNU printed for the same tree (-i, which GNU reads as --inode, beside GNU's -r).
// Where a file operand and a directory are both named, the operands keep the order given (GNU
// sorts them).
TEST_F(Ls, ExtensionsAsGnu)
{
    file("a", 3, 0644);
    file("b", 1, 0644);
    file("c", 3, 0755);
    file(".h", 0, 0644);
    mkd("dir");
    file("dir/x", 0, 0644);
    mkd("zdir");
    link("ldir", "dir");
    link("lb", "b");
    link("dang", "nowhere");
    fifo("fifo", 0644);
    // In s, the link ln is 3 bytes long, the length of "big", so it ties with mid1 and mid2. That
    // tie shows that equal sizes are ordered by name, and that -r reverses the ties too.
    mkd("s");
    file("s/big", 5, 0644);
    file("s/mid1", 3, 0644);
    file("s/mid2", 3, 0644);
    file("s/small", 1, 0644);
    file("s/e", 0, 0644);
    link("s/ln", "big");
    // Grouping counts ldir, a link to a directory, among the directories, but -p gives it no
    // slash. -r reverses the order within the two groups and leaves the directories in front. A
    // pattern for -I may be attached or be the next argument, and several add up: "l*" and "?"
    // together remove lb, ldir, a, b, c and s.
    const CmdCase cases[] = {
        {{"-r"}, "zdir\ns\nldir\nlb\nfifo\ndir\ndang\nc\nb\na\n"},
        {{"-S", "s"}, "big\nln\nmid1\nmid2\nsmall\ne\n"}, // the largest first, ties by name
        {{"-Sr", "s"}, "e\nsmall\nmid2\nmid1\nln\nbig\n"},
        {{"-S", "-i", "s"}, "e\nsmall\nmid2\nmid1\nln\nbig\n"},
        {{"-S", "-n", "s"}, "big\ne\nln\nmid1\nmid2\nsmall\n"}, // the last order given wins (GNU: --sort=name)
        {{"-s", "-S", "s"}, "big\nln\nmid1\nmid2\nsmall\ne\n"},
        {{"-p"}, "a\nb\nc\ndang\ndir/\nfifo\nlb\nldir\ns/\nzdir/\n"},
        {{"-F", "-p"}, "a\nb\nc\ndang\ndir/\nfifo\nlb\nldir\ns/\nzdir/\n"}, // the last of -F and -p counts
        {{"-p", "-F"}, "a\nb\nc*\ndang@\ndir/\nfifo|\nlb@\nldir@\ns/\nzdir/\n"},
        {{"--group-directories-first"}, "dir\nldir\ns\nzdir\na\nb\nc\ndang\nfifo\nlb\n"},
        {{"--group-directories-first", "-r"}, "zdir\ns\nldir\ndir\nlb\nfifo\ndang\nc\nb\na\n"},
        {{"--group-directories-first", "-p", "-A"}, "dir/\nldir\ns/\nzdir/\n.h\na\nb\nc\ndang\nfifo\nlb\n"},
        {{"--group-directories-first", "-S", "s"}, "big\nln\nmid1\nmid2\nsmall\ne\n"},
        {{"-I", "l*", "-I", "?"}, "dang\ndir\nfifo\nzdir\n"},
        {{"-I[ab]", "-I", "*ir"}, "c\ndang\nfifo\nlb\ns\n"},
        {{"-a", "-I", ".*"}, "a\nb\nc\ndang\ndir\nfifo\nlb\nldir\ns\nzdir\n"}, // "." and ".." too
        {{"-a", "-I", "*"}, ".\n..\n.h\n"},                                  // '*' does not match a leading '.'
        {{"-I", "d*", "dir"}, "x\n"},                                        // an operand is never left out
        {{"-I", "*", "a", "b"}, "a\nb\n"},
        {{"-k"}, "a\nb\nc\ndang\ndir\nfifo\nlb\nldir\ns\nzdir\n"},
        // GNU adds "Try 'ls --help' for more information."
        {{"-I"}, "", "ls: option requires an argument -- 'I'\n", 2},
    };
    RUN_CASES(cases);

    // -R leaves out what -I leaves out. GNU heads the first listing ".:" and enters the
    // subdirectories in listing order; here they come in the reverse order, as always with -R.
    const CmdCase recursive[] = {
        {{"-R", "-I", "s", "-I", "[abcelf]*"}, "dang\ndir\nzdir\n\n./zdir:\n\n./dir:\nx\n"},
        {{"-R", "--group-directories-first", "-p", "-I", "s"},
         "dir/\nldir\nzdir/\na\nb\nc\ndang\nfifo\nlb\n\n./zdir:\n\n./dir:\nx\n"},
    };
    // Since s is left out, its contents are not listed either. ldir is grouped with the
    // directories but, being a link, it is not entered.
    RUN_CASES(recursive);
}

// -o and -g: the long format without the group or the owner column (both: without either),
// as GNU ls drops them; the columns and dates are those of -l. A later -l keeps them dropped.
TEST_F(Ls, LongFormatWithoutOwnerOrGroup)
{
    need_root_and_free_ids();
    file("f", 5, 0644);
    own("f", NOUSER, NOGROUP);
    mkd("d");
    own("d", 0, 0);
    stamp("d", T1);
    link("l", "d");
    own("l", 0, 0);
    stamp("l", T1);
    std::string n = std::to_string(lst("d").st_nlink), size = std::to_string(lst("d").st_size);
    // The min guards the unsigned subtraction: text longer than the width is returned without
    // padding instead of wrapping to a huge count.
    auto pad = [](const std::string &s, size_t width) { return std::string(width - std::min(width, s.size()), ' ') + s; };
    size_t w = std::max<size_t>(size.size(), 1);
    // f has different numbers as owner and group, so a row shows which column went: -o leaves
    // 54321 and -g leaves 54322. In the last row "root" is padded to the width of 54322, and the
    // count and size columns follow the values read from d.
    const CmdCase cases[] = {
        {{"-o", "f"}, "-rw-r--r-- 1 54321 5 2024-02-03  4:05:06 f\n"},
        {{"-g", "f"}, "-rw-r--r-- 1 54322 5 2024-02-03  4:05:06 f\n"},
        {{"-og", "f"}, "-rw-r--r-- 1 5 2024-02-03  4:05:06 f\n"},
        {{"-g", "-l", "f"}, "-rw-r--r-- 1 54322 5 2024-02-03  4:05:06 f\n"},
        {{"-oT", "-M", "f"}, "1 54321 5 f\n"},
        {{"-gT", "-p"},
         "drwxr-xr-x " + n + "  root " + pad(size, w) + " d/\n-rw-r--r-- " + pad("1", n.size()) + " 54322 " +
             pad("5", w) + " f\nlrwxrwxrwx " + pad("1", n.size()) + "  root " + pad("1", w) + " l -> d\n"},
    };
    RUN_CASES(cases);
}

TEST_F(Ls, OptionsAndHelp)
{
    const std::string &help = u_help;
    file("f", 1, 0644);
    // Arguments are handled from left to right: --help works after an operand, but an unknown
    // switch before it ends the run with status 100. In a group such as -lx the message names the
    // letter at fault, and an unknown long option is reported as "--". A lone "-" is an ordinary
    // operand, a file name.
    const CmdCase cases[] = {
        {{"--help"}, help},
        {{"f", "--help"}, help},
        {{"-Z"}, "", "ls: unknown switch: -Z\n", 100},
        {{"-lx", "f"}, "", "ls: unknown switch: -x\n", 100},
        {{"--colour"}, "", "ls: unknown switch: --\n", 100},
        {{"---"}, "", "ls: unknown switch: --\n", 100},
        {{"-Z", "--help"}, "", "ls: unknown switch: -Z\n", 100},
        {{"-"}, "", "ls: cannot access -: No such file or directory\n", 1},
    };
    RUN_CASES(cases);
}

TEST_F(Ls, UsageNamesTheAcceptedLetters)
{
    // Tries letters against the real program: status 100 is what ls returns for an unknown switch,
    // so another status means the letter was recognised. /dev/null gives it an existing operand,
    // and for -I it serves as the pattern.
    std::set<char> accepted = accepted_letters([this](char l) {
        return ls({std::string("-") + l, "/dev/null"}).status == 100;
    });
    // The extension letters besides those the usage text names.
    std::set<char> named = usage_letters(u_help);
    // A new option letter must be added here or to the usage text, or the two sets will differ.
    named.insert({'I', 'S', 'g', 'k', 'o', 'p', 'r'});
    EXPECT_EQ(letters_text(named), letters_text(accepted));
}

TEST_F(Ls, ThroughItsLinkName)
{
    file("f", 1, 0644);
    Proc p;
    // Here the name comes from argv[0], and the arguments hold no leading "ls" as in the other
    // tests. -F must then be read as an option of ls; f is a plain file, so it gets no indicator.
    p.argv0 = "ls";
    p.args = {"-F", "f"};
    Result r = run_in(p);
    EXPECT_EQ(r.out, "f\n");
    EXPECT_EQ(r.status, 0);
}
