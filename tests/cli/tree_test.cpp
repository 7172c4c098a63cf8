// tree: drawings of nested directories, links followed or not, depth limits, orders and errors.
#include "bytetools.hpp"
#include "cases.hpp"
#include "fstree.hpp"
#include "qx_test.hpp"
#include "usage_letters.hpp"

#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <unistd.h>

using namespace qxt;

namespace {

// Compared whole with the output of --help and also searched for option letters, so an option
// added to tree needs its line here.
const std::string usage =
    "Usage: tree [OPTION]... [-L level] [DIRECTORY]...\n"
    "List contents of directories in a tree-like format.\n"
    "\n"
    "    -C    colorize the output\n"
    "    -d    sort by date (and name)\n"
    "    -F    append indicator (one of */=>@|) to entries\n"
    "    -i    inverse sort order\n"
    "    -l    follows symbolic links if they point to directories, as if they were directories\n"
    "    -L    max display depth of the directory tree\n"
    "    -n    sort by name (this is the default sort order)\n"
    "    -s    sort by size (and name)\n";

// Fixture for the tree tests, run in a temporary directory. The expected drawings are compared as
// whole strings, so branch signs, order and the place of each error message are all fixed by them.
class Tree : public TempDirTest {
protected:
    void check(const std::vector<CmdCase> &cases)
    {
        // The last argument puts "tree" in front of each row, so the tables leave the command name
        // out. Direct calls of qx_in have to give it themselves.
        check_cases(cases, [this](const std::vector<std::string> &args) { return qx_in(args); }, {"tree"});
    }
    // a/ holding b/ (holding c) and d; x/ holding y; e/ empty.
    void small_tree()
    {
        make_dir(path("a"));
        make_dir(path("a/b"));
        write_file(path("a/b/c"), "");
        write_file(path("a/d"), "");
        make_dir(path("x"));
        write_file(path("x/y"), "yy");
        make_dir(path("e"));
    }
};

} // namespace

TEST_F(Tree, UsageAndOptionErrors)
{
    make_dir(path("e"));
    check({
        {{"--help"}, usage, "", 0},
        {{"e", "-L"}, usage, "", 1},
        {{"-x", "e"}, "", "tree: unknown switch: -x\n", 100},
    });
    std::set<char> accepted =
        accepted_letters([&](char l) { return qx_in({"tree", std::string("-") + l, "e"}).status == 100; });
    std::set<char> expected = usage_letters(usage);
    for (char l : std::string("afIPhpuD")) // the tree program's, beside the usage text's
        expected.insert(l);
    EXPECT_EQ(letters_text(expected), letters_text(accepted));
}

TEST_F(Tree, Drawings)
{
    small_tree();
    // An entry with later siblings passes "|   " down to its children, the last entry passes four
    // blanks; with -i, b comes last and c moves under blanks. Depth 0 still lists the entries of
    // the operand, each further step adds one level, and a negative depth sets no limit.
    check({
        {{"a"}, "a\n|-- b\n|   `-- c\n`-- d\n", "", 0},
        {{"e"}, "e\n", "", 0},
        {{"a", "e", "x"}, "a\n|-- b\n|   `-- c\n`-- d\ne\nx\n`-- y\n", "", 0},
        {{"-i", "a"}, "a\n|-- d\n`-- b\n    `-- c\n", "", 0},
        {{"-L", "0", "a"}, "a\n|-- b\n`-- d\n", "", 0},
        {{"-L", "1", "."}, ".\n|-- a\n|   |-- b\n|   `-- d\n|-- e\n`-- x\n    `-- y\n", "", 0},
        {{"-L", "-3", "a"}, "a\n|-- b\n|   `-- c\n`-- d\n", "", 0},
        {{"-F", "a"}, "a/\n|-- b/\n|   `-- c\n`-- d\n", "", 0},
        // The colour end follows every name, coloured or not.
        {{"-C", "x"}, "\033[01;34mx\033[0m\n`-- y\033[0m\n", "", 0},
        {{"-C", "-F", "a/b"}, "\033[01;34ma/b\033[0m/\n`-- c\033[0m\n", "", 0},
    });
    // Without operands the working directory.
    Result r = qx_in({"tree", "-L", "0"});
    EXPECT_EQ(r.out, ".\n|-- a\n|-- e\n`-- x\n");
}

TEST_F(Tree, Orders)
{
    make_dir(path("o"));
    write_file(path("o/big"), "12345");
    write_file(path("o/small"), "1");
    write_file(path("o/mid"), "123");
    write_file(path("o/Mid"), "123");
    // "mid" and "Mid" share size and time, so the name has to decide between them. Names compare
    // by byte value, which puts capitals before small letters.
    const struct {
        const char *name;
        int64_t when;
    } times[] = {{"big", 3000}, {"small", 1000}, {"mid", 2000}, {"Mid", 2000}};
    for (const auto &t : times) {
        struct timespec ts[2] = {{t.when, 0}, {t.when, 0}};
        // The times are set once all files are written, since a write would replace them.
        ASSERT_EQ(utimensat(AT_FDCWD, path(std::string("o/") + t.name).c_str(), ts, 0), 0);
    }
    // Sizes run from small to large and dates from old to new. -i turns the tie round as well,
    // giving mid before Mid, and a later -n cancels -d.
    check({
        {{"o"}, "o\n|-- Mid\n|-- big\n|-- mid\n`-- small\n", "", 0},
        {{"-s", "o"}, "o\n|-- small\n|-- Mid\n|-- mid\n`-- big\n", "", 0},
        {{"-s", "-i", "o"}, "o\n|-- big\n|-- mid\n|-- Mid\n`-- small\n", "", 0},
        {{"-d", "o"}, "o\n|-- small\n|-- Mid\n|-- mid\n`-- big\n", "", 0},
        {{"-d", "-n", "o"}, "o\n|-- Mid\n|-- big\n|-- mid\n`-- small\n", "", 0},
        {{"-s", "-F", "-C", "o"}, "\033[01;34mo\033[0m/\n|-- small\033[0m\n|-- Mid\033[0m\n|-- mid\033[0m\n`-- big\033[0m\n", "",
         0},
    });
}

TEST_F(Tree, Links)
{
    small_tree();
    make_dir(path("t"));
    // The target is read from the directory of the link, so from t it leads to the x of
    // small_tree.
    make_link("../x", path("t/lx"));
    write_file(path("t/f"), "");
    make_link("nosuch", path("t/dangling"));
    make_link("f", path("t/lf"));
    // A dangling link puts its error on its own line of the drawing, leaves the error output empty
    // and makes the status 1. Without -l a link to a directory is shown but not entered; with -F
    // or -C the target after the arrow gets a mark or colour of its own.
    check({
        {{"t"}, "t\n|-- dangling   tree: t/nosuch: No such file or directory\n|-- f\n|-- lf -> f\n`-- lx -> ../x\n", "", 1},
        {{"-l", "t"},
         "t\n|-- dangling   tree: t/nosuch: No such file or directory\n|-- f\n|-- lf -> f\n`-- lx -> ../x\n    `-- y\n", "",
         1},
        {{"-l", "-L", "0", "t"},
         "t\n|-- dangling   tree: t/nosuch: No such file or directory\n|-- f\n|-- lf -> f\n`-- lx -> ../x\n", "", 1},
        // The operand is described with its link followed.
        {{"-l", "-F", "-C", "t/lx"}, "\033[01;34mt/lx\033[0m/\n`-- y\033[0m\n", "", 0},
        {{"-F", "t"},
         "t/\n|-- dangling@   tree: t/nosuch: No such file or directory\n|-- f\n|-- lf@ -> f\n`-- lx@ -> ../x/\n", "", 1},
        {{"-C", "t"},
         "\033[01;34mt\033[0m\n|-- \033[01;36mdangling\033[0m   tree: t/nosuch: No such file or directory\n|-- f\033[0m\n"
         "|-- \033[01;36mlf\033[0m -> f\033[0m\n`-- \033[01;36mlx\033[0m -> \033[01;34m../x\033[0m\n",
         "", 1},
    });
}

// A link back up the tree is shown with the error on its line and not followed again.
TEST_F(Tree, LinkLoopIsNotFollowed)
{
    make_dir(path("r"));
    make_dir(path("r/s"));
    make_link("..", path("r/s/up"));
    make_link(".", path("r/self"));
    make_dir(path("other"));
    write_file(path("other/o"), "");
    // Seen from r/s this leads to "other", which is not above the link, so it is entered while the
    // other two links lead back to r.
    make_link("../../other", path("r/s/side"));
    Result r = qx_in({"tree", "-l", "r"});
    // The path in the message is the directory of the link joined with its target, as in r/s/..
    // for "up".
    EXPECT_EQ(r.out, "r\n"
                     "|-- s\n"
                     "|   |-- side -> ../../other\n"
                     "|   |   `-- o\n"
                     "|   `-- up -> ..   tree: r/s/..: Too many levels of symbolic links\n"
                     "`-- self -> .   tree: r/.: Too many levels of symbolic links\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 1);
}

TEST_F(Tree, OperandErrors)
{
    small_tree();
    // Errors about operands go to the error output, not into the drawing. A missing name prints no
    // line at all, a plain file prints its name first, and in both cases x is still drawn.
    check({
        {{"nosuch", "x"}, "x\n`-- y\n", "tree: nosuch: No such file or directory\n", 1},
        {{"x/y", "x"}, "x/y\nx\n`-- y\n", "tree: x/y: failed to read directory\n", 1},
    });
}

TEST_F(Tree, UnreadableDirectoryIsReported)
{
    if (!is_root())
        GTEST_SKIP() << "needs root to run as another user";
    small_tree();
    // Root owns the directory, so the other user can see b in the listing of a but cannot read it.
    ASSERT_EQ(chmod(path("a/b").c_str(), 0700), 0);
    Proc p;
    p.as_uid = 65534;
    p.args = {"tree", "a", "x"};
    Result r = run_in(p);
    // b keeps its line without children, and the walk goes on to d and x.
    EXPECT_EQ(r.out, "a\n|-- b\n`-- d\nx\n`-- y\n");
    EXPECT_EQ(r.err, "tree: a/b: failed to read directory\n");
    EXPECT_EQ(r.status, 1);
}

TEST_F(Tree, NamesOnATerminalAreShownSafely)
{
    make_dir(path("n"));
    write_file(path("n/bell\a"), "");
    make_link("esc\033[2J", path("n/link"));
    Proc p;
    p.args = {"tree", "n"};
    // On a terminal each control byte becomes "?". Of the escape sequence just the first byte is
    // replaced, so "[2J" stays readable. The second run, not on a terminal, prints the bytes
    // unchanged.
    p.tty = true;
    Result r = run_in(p);
    EXPECT_EQ(r.out, "n\n|-- bell?\n`-- link   tree: n/esc?[2J: No such file or directory\n");
    r = qx_in({"tree", "n"});
    EXPECT_EQ(r.out, "n\n|-- bell\a\n`-- link   tree: n/esc\033[2J: No such file or directory\n");
}

// Deeper than the descriptors a process may hold: each level is found again by descriptor.
TEST_F(Tree, DeepTreeWithFewDescriptors)
{
    // deep/d/d/.../d, 40 levels, each d holding the next d and a file f.
    const int levels = 40;
    std::string p = path("deep");
    make_dir(p);
    // p grows by one level per round, and each new directory gets its file, so the deepest one
    // holds f alone.
    for (int i = 0; i < levels; ++i) {
        p += "/d";
        make_dir(p);
        write_file(p + "/f", "");
    }
    auto bars = [](int n) {
        std::string s;
        for (int i = 0; i < n; ++i)
            s += "|   ";
        return s;
    };
    // The expected text is built in two passes, since the walk prints the directories going down
    // and the files coming back up. With two levels it would be deep, "`-- d", "    |-- d", "    |
    // `-- f", "    `-- f".
    std::string want = "deep\n`-- d\n";
    for (int i = 1; i < levels; ++i)
        want += "    " + bars(i - 1) + "|-- d\n";
    for (int i = levels; i >= 1; --i)
        want += "    " + bars(i - 1) + "`-- f\n";
    // The limit is set in the shell and inherited by tree; 40 levels would not fit if each kept a
    // descriptor open.
    Result r = sh("ulimit -n 20; \"$QX\" tree deep", "", dir);
    EXPECT_TRUE(r.out == want) << r.out.substr(0, 2000);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);

    // With -l a link back up is reported deep down; a link to a sibling is entered, and the
    // walk finds its way back up past it to the last line, the first level's file.
    make_link("../../../d", path("deep/d/d/d/d/d/d/d/d/d/d/d/d/back"));
    make_link("d", path("deep/d/d/d/d/d/d/d/d/d/d/d/side"));
    r = sh("ulimit -n 20; \"$QX\" tree -l deep", "", dir);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 1);
    std::string loop = "back -> ../../../d   tree: deep/d/d/d/d/d/d/d/d/d/d/d/d/../../../d: Too many levels of "
                       "symbolic links\n";
    size_t first = r.out.find(loop);
    ASSERT_NE(first, std::string::npos);
    EXPECT_NE(r.out.find("side -> d\n"), std::string::npos);
    // The same link met again through side, this time with side in the reported path.
    EXPECT_NE(r.out.find("back -> ../../../d   tree: deep/d/d/d/d/d/d/d/d/d/d/d/side/../../../d:"), std::string::npos);
    // 2 * 40 + 1 lines, one more for each link, and below side the 28 directories, 29 files
    // and the link back of the levels from 12 down.
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 2 * levels + 1 + 2 + 28 + 29 + 1);
    // The last ten characters are four blanks, the branch, the name and the newline. A file from a
    // deeper level would have a bar in place of the first blank.
    EXPECT_EQ(r.out.substr(r.out.size() - 10), "    `-- f\n");
}

TEST_F(Tree, WriteErrorIsReported)
{
    small_tree();
    Proc p;
    p.args = {"tree", "a"};
    // Every write to this device fails for lack of space, so the command has to notice the failed
    // output and return 1 although the walk itself succeeds.
    p.stdout_file = "/dev/full";
    Result r = run_in(p);
    EXPECT_EQ(r.err, "tree: write error: No space left on device\n");
    EXPECT_EQ(r.status, 1);
}

namespace {

// Sets the modification time of `path` itself (a link too).
void set_mtime(const std::string &path, time_t when)
{
    struct timespec times[2] = {{when, 0}, {when, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

} // namespace

// The tree program's -a, -f, -I, -P and --noreport, drawn with this tree's marks (every entry,
// dot files too, is listed already; there is no report). Outputs are the tree program's.
TEST_F(Tree, TreeProgramSelectionsAndNames)
{
    make_dir(path("t"));
    make_dir(path("t/.hid"));
    make_dir(path("t/a"));
    make_dir(path("t/a/b"));
    write_file(path("t/a/b/c.txt"), "hi\n");
    write_file(path("t/d.c"), "x\n");
    ASSERT_EQ(mkfifo(path("t/ff").c_str(), 0644), 0);
    make_link("a", path("t/lnk"));
    const std::string all = "t\n|-- .hid\n|-- a\n|   `-- b\n|       `-- c.txt\n|-- d.c\n|-- ff\n`-- lnk -> a\n";
    check({
        {{"t"}, all, "", 0},
        {{"-a", "--noreport", "t"}, all, "", 0},
        {{"-f", "t"}, "t\n|-- t/.hid\n|-- t/a\n|   `-- t/a/b\n|       `-- t/a/b/c.txt\n|-- t/d.c\n|-- t/ff\n`-- t/lnk -> a\n", "", 0},
        {{"-f", "t/a"}, "t/a\n`-- t/a/b\n    `-- t/a/b/c.txt\n", "", 0},
        {{"-I", "b|*.c", "t"}, "t\n|-- .hid\n|-- a\n|-- ff\n`-- lnk -> a\n", "", 0},
        {{"-I", "a", "-I", "d*", "t"}, "t\n|-- .hid\n|-- ff\n`-- lnk -> a\n", "", 0},
        {{"-I", "l*/", "-I", "a/", "t"}, "t\n|-- .hid\n|-- d.c\n|-- ff\n`-- lnk -> a\n", "", 0},
        // -P keeps the files that match and every directory; the last one shown ends its level.
        {{"-P", "*.c", "t"}, "t\n|-- .hid\n|-- a\n|   `-- b\n`-- d.c\n", "", 0},
        {{"-P", "*.txt", "t"}, "t\n|-- .hid\n`-- a\n    `-- b\n        `-- c.txt\n", "", 0},
        {{"-P", "[fl]*", "-P", "x", "t"}, "t\n|-- .hid\n|-- a\n|   `-- b\n|-- ff\n`-- lnk -> a\n", "", 0},
        {{"-P", "*.c", "-I", "d*", "t"}, "t\n|-- .hid\n`-- a\n    `-- b\n", "", 0},
        {{"-I"}, usage, "", 1},
    });
}

// -p, -u, -h and -D: "[MODE USER SIZE DATE]  " before each name, as the tree program shows
// them (dates in the local time, a year for those older than half a year).
TEST_F(Tree, TreeProgramDetails)
{
    make_dir(path("t"));
    write_file(path("t/a"), "");
    write_file(path("t/b"), std::string(1023, 'x'));
    write_file(path("t/c"), std::string(1024, 'x'));
    write_file(path("t/d"), std::string(1536, 'x'));
    write_file(path("t/e"), std::string(10239, 'x'));
    ASSERT_EQ(truncate(path("t/e").c_str(), 10239), 0);
    write_file(path("t/f"), "");
    ASSERT_EQ(truncate(path("t/f").c_str(), 5000000), 0);
    write_file(path("t/g"), "");
    ASSERT_EQ(truncate(path("t/g").c_str(), 1023L * 1024), 0);
    make_dir(path("t/s"), 0755);
    ASSERT_EQ(chmod(path("t/s").c_str(), 01777), 0);
    ASSERT_EQ(chmod(path("t/a").c_str(), 04755), 0);
    ASSERT_EQ(mkfifo(path("t/p").c_str(), 0640), 0);
    make_link("a", path("t/l"));
    if (geteuid() == 0) {
        ASSERT_EQ(lchown(path("t/b").c_str(), 65534, 65534), 0);
        ASSERT_EQ(lchown(path("t/c").c_str(), 54321, 54321), 0);
    }
    const time_t old = 1577934240; // 2020-01-02 03:04 UTC
    for (const char *n : {"a", "b", "c", "d", "e", "f", "g", "s", "p", "l"})
        set_mtime(path("t/") + n, old);
    Proc p;
    p.env = {{"TZ", "UTC"}};
    auto tree = [&](std::vector<std::string> args) {
        p.args = {"tree"};
        p.args.insert(p.args.end(), args.begin(), args.end());
        return run_in(p);
    };
    // The operand's own line depends on the file system's directory size: its details only.
    auto below_top = [](const std::string &out) { return out.substr(out.find('\n') + 1); };
    Result r = tree({"-h", "-I", "s", "t"});
    EXPECT_EQ(below_top(r.out), "|-- [   0]  a\n|-- [1023]  b\n|-- [1.0K]  c\n|-- [1.5K]  d\n|-- [ 10K]  e\n"
                                "|-- [4.8M]  f\n|-- [1023K]  g\n|-- [   1]  l -> a\n`-- [   0]  p\n");
    EXPECT_EQ(r.out.substr(r.out.find(']')), "]  t\n" + below_top(r.out));
    r = tree({"-p", "-D", "-P", "[alps]", "t"});
    EXPECT_EQ(below_top(r.out), "|-- [-rwsr-xr-x Jan  2  2020]  a\n|-- [lrwxrwxrwx Jan  2  2020]  l -> a\n"
                                "|-- [prw-r----- Jan  2  2020]  p\n`-- [drwxrwxrwt Jan  2  2020]  s\n");
    if (geteuid() == 0) {
        r = tree({"-u", "-P", "[abc]", "t"});
        EXPECT_EQ(below_top(r.out), "|-- [root    ]  a\n|-- [nobody  ]  b\n|-- [54321   ]  c\n`-- [root    ]  s\n");
        EXPECT_EQ(r.out.rfind("[root    ]  t\n", 0), 0u);
    }
    // A date within the last half year shows the time instead of the year.
    const time_t recent = time(nullptr) - 3600;
    set_mtime(path("t/a"), recent);
    char when[32];
    struct tm tm;
    gmtime_r(&recent, &tm);
    strftime(when, sizeof when, "%b %e %H:%M", &tm);
    r = tree({"-D", "-P", "a", "t"});
    EXPECT_EQ(below_top(r.out), "|-- [" + std::string(when) + "]  a\n`-- [Jan  2  2020]  s\n");
    EXPECT_EQ(r.status, 0);
}
