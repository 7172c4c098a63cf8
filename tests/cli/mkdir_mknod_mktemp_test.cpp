// mkdir, mknod and mktemp: what they create, with which modes, and what they say.
#include "fstree.hpp"
#include "qx_test.hpp"
#include "usage_letters.hpp"

#include <fcntl.h>
#include <regex>
#include <set>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

using namespace qxt;

namespace {

// Compared byte for byte with what mkdir prints, and also read by usage_letters() for the set of
// documented switches. -m is accepted but has no line here, so UsageAndSwitches adds it as an
// extension; a change to this text can therefore affect both checks.
const std::string mkdir_usage = "Usage: mkdir [OPTION]... DIRECTORY...\n"
                                "Create the DIRECTORY(ies), if they are not already exist.\n"
                                "\n"
                                "    -p    no error if existing, make parent directories as needed\n"
                                "    -v    print a message for each created directory\n";

// Expected from --help alone: mknod without operands answers "missing operand" on standard error,
// as the Mknod test expects, where mkdir without operands prints its usage text on standard
// output.
const std::string mknod_usage = "Usage: mknod [OPTION]... NAME TYPE [MAJOR MINOR]\n"
                                "Create the special file NAME of the given TYPE.\n"
                                "\n"
                                "    -m    set file permission bits to MODE\n"
                                "\n"
                                "TYPE may be:\n"
                                "  b      create a block special file (MAJOR MINOR is mandatory)\n"
                                "  c, u   create a character special file (MAJOR MINOR is mandatory)\n"
                                "  p      create a FIFO (MAJOR MINOR is omitted)\n";

// -p and -t have no line in this text although mktemp accepts them; UsageAndSwitches names them
// separately as extensions.
const std::string mktemp_usage =
    "Usage: mktemp [OPTION]... [TEMPLATE]\n"
    "Create a temporary file or directory.\n"
    "\n"
    "    -d    create a directory, not a file\n"
    "    -q    suppress diagnostics about file/dir-creation failure\n"
    "    -u    do not create anything; merely print a name (unsafe)\n"
    "    --suffix    SUFF -- append SUFF to TEMPLATE. SUFF must not contain slash. This option is implied if "
    "TEMPLATE does not end in X.\n"
    "    --tmpdir    PATH -- interpret TEMPLATE relative to DIR\n";

// Fixture for tests that run a command in the temporary directory and then compare its output, its
// status and the listing tree_of() gives of that directory. The tests depend on the umask set in
// SetUp(), since most expected modes are worked out from it.
class Make : public TempDirTest {
protected:
    void SetUp() override
    {
        TempDirTest::SetUp();
        // The umask belongs to the whole test process, so a test that changes it leaves the change
        // behind; MkdirMode ends with 077 and MktempNames with 0. Setting it here gives the next
        // test, and the next case of a table, 022 again.
        umask(022); // inherited by the command
    }
    // One run of a command with all it should leave behind. The tree is compared as it stands, so
    // its lines must be in the order tree_of() gives, by the whole line and not by name: "d 755
    // n2" comes before "f 644 f=f", and links come last.
    struct Case {
        std::vector<std::string> args;
        std::string out, err;
        int status;
        std::string tree; // the whole temporary directory afterwards
    };
    // Each case in a fresh directory prepared by `make`.
    template <class Prepare> void run_cases(const std::vector<Case> &cases, Prepare make)
    {
        // The cases are built before the first run, while the directory is replaced after each
        // one. That is why they use relative names only, and why the preparation calls path()
        // itself at each turn instead of receiving ready paths.
        for (const auto &c : cases) {
            make();
            Result r = qx_in(c.args);
            // A label for failure messages. A case may consist of the command name alone, as
            // {"mknod"} does, and then has no second element to read.
            std::string what = c.args.size() > 1 ? c.args[1] : c.args[0];
            EXPECT_EQ(r.out, c.out) << what;
            EXPECT_EQ(r.err, c.err) << what;
            EXPECT_EQ(r.status, c.status) << what;
            EXPECT_EQ(tree_of(dir), c.tree) << what;
            // Replaces the directory after a case, so nothing made by one can turn up in the tree
            // of the next. The last SetUp() leaves an empty directory in place, which the
            // fixture's own TearDown() needs and in which Mknod goes on to make its FIFO.
            TearDown();
            SetUp();
        }
    }
    // Runs mktemp in the directory with the environment cleared of the three variables.
    Result mktemp(std::vector<std::string> args, std::vector<std::pair<std::string, std::optional<std::string>>> env = {})
    {
        Proc p;
        p.args = {"mktemp"};
        p.args.insert(p.args.end(), args.begin(), args.end());
        // The three variables choose the directory of the name, so values inherited from the
        // caller's environment would change the results. The entries of the test come after these
        // and must stay there, to set again a variable that was just cleared.
        p.env = {{"TMP", std::nullopt}, {"TEMP", std::nullopt}, {"TMPDIR", std::nullopt}};
        p.env.insert(p.env.end(), env.begin(), env.end());
        return run_in(p);
    }
};

} // namespace

TEST_F(Make, UsageAndSwitches)
{
    // An unknown switch gives 100 in all three commands, apart from the 1 of a missing operand and
    // the 2 of a missing argument to mknod's -m. mktemp leaves its own name out of that message
    // and shows an unknown long option as "--" only.
    struct {
        std::vector<std::string> args;
        std::string out, err;
        int status;
    } cases[] = {
        {{"mkdir", "--help"}, mkdir_usage, "", 0},
        {{"mkdir"}, mkdir_usage, "", 1},
        {{"mkdir", "-x", "a"}, "", "mkdir: unknown switch: -x\n", 100},
        {{"mknod", "--help"}, mknod_usage, "", 0},
        {{"mknod", "-x", "a", "p"}, "", "mknod: unknown switch: -x\n", 100},
        {{"mknod", "a", "p", "-m"}, "", "mknod: missing or invalid operand of -m\n", 2},
        {{"mktemp", "--help"}, mktemp_usage, "", 0},
        {{"mktemp", "-x"}, "", "Unknown switch: -x\n", 100},
        {{"mktemp", "--nosuch"}, "", "Unknown switch: --\n", 100},
    };
    for (const auto &c : cases) {
        Result r = qx_in(c.args);
        EXPECT_EQ(r.out, c.out) << c.args[0];
        EXPECT_EQ(r.err, c.err) << c.args[0];
        EXPECT_EQ(r.status, c.status) << c.args[0];
    }
    // Several of the calls above carry usable operands, such as "a p" for mknod; a refused switch
    // must stop the command before it makes anything.
    EXPECT_EQ(tree_of(dir), "");
    struct {
        const char *cmd;
        std::string usage;
        std::string extensions; // letters the usage text does not name
    } commands[] = {{"mkdir", mkdir_usage, "m"}, {"mknod", mknod_usage, ""}, {"mktemp", mktemp_usage, "pt"}};
    for (const auto &c : commands) {
        // Tries letters one by one. Only status 100 means that a letter is unknown, so one that
        // wants an argument, and may take --help for it, still counts as accepted even if the
        // command then fails for another reason.
        std::set<char> accepted = accepted_letters(
            [&](char l) { return qx_in({c.cmd, std::string("-") + l, "--help"}).status == 100; });
        std::set<char> documented = usage_letters(c.usage);
        // The sets must be equal, which works both ways: a new letter that is neither in the usage
        // text nor in extensions fails the test, and so does a listed letter that the command
        // refuses.
        documented.insert(c.extensions.begin(), c.extensions.end());
        EXPECT_EQ(letters_text(documented), letters_text(accepted)) << c.cmd;
    }
}

// -m MODE as chmod reads it, applied to a=rwx and not cut by the umask; with -p only the
// operand's own directory gets it. Next to each case the tree GNU mkdir 9.1 left.
TEST_F(Make, MkdirMode)
{
    // Clauses change 0777 from left to right: g-w takes off 020 and leaves 757, while a=rx,u+w
    // gives 555 and then 755. The -x after -m is its argument, not a switch, and leaves 666.
    // Parents made by -p get 0777 less the umask, 755, whatever the mode asked for.
    struct {
        std::vector<std::string> args;
        std::string err;
        int status;
        std::string tree, gnu;
    } cases[] = {
        {{"-m", "700", "a"}, "", 0, "d 700 a\n", "d 700 a\n"},
        {{"-m", "0777", "a"}, "", 0, "d 777 a\n", "d 777 a\n"},
        {{"-m700", "a"}, "", 0, "d 700 a\n", "d 700 a\n"},
        {{"-m", "u=rwx", "a"}, "", 0, "d 777 a\n", "d 777 a\n"},
        {{"-m", "g-w", "a"}, "", 0, "d 757 a\n", "d 757 a\n"},
        {{"-m", "-x", "a"}, "", 0, "d 666 a\n", "d 666 a\n"},
        {{"-m", "a=rx,u+w", "a", "b"}, "", 0, "d 755 a\nd 755 b\n", "d 755 a\nd 755 b\n"},
        {{"-m", "600", "-p", "p/q/r"}, "", 0, "d 755 p\nd 755 p/q\nd 600 p/q/r\n", "d 755 p\nd 755 p/q\nd 600 p/q/r\n"},
        {{"-pm", "711", "p/q//"}, "", 0, "d 755 p\nd 711 p/q\n", "d 755 p\nd 711 p/q\n"},
        {{"-m", "xyz", "a"}, "mkdir: invalid mode 'xyz'\n", 1, "", ""},
        {{"-m", "888", "a"}, "mkdir: invalid mode '888'\n", 1, "", ""},
        {{"-m", "", "a"}, "mkdir: invalid mode ''\n", 1, "", ""},
        {{"a", "-m"}, "mkdir: option requires an argument -- 'm'\n", 1, "", ""},
        // the set-ID and sticky bits, in octal and as s and t
        {{"-m", "1777", "a"}, "", 0, "d 1777 a\n", "d 1777 a\n"},
        {{"-m", "2755", "a"}, "", 0, "d 2755 a\n", "d 2755 a\n"},
        {{"-m", "4755", "a"}, "", 0, "d 4755 a\n", "d 4755 a\n"},
        {{"-m", "7777", "a"}, "", 0, "d 7777 a\n", "d 7777 a\n"},
        {{"-m", "u+s", "a"}, "", 0, "d 4777 a\n", "d 4777 a\n"},
        {{"-m", "g+s,o+t", "a"}, "", 0, "d 3777 a\n", "d 3777 a\n"},
        {{"-m", "a-x,+X", "a"}, "", 0, "d 777 a\n", "d 777 a\n"},
        {{"-p", "-m", "1777", "p/q"}, "", 0, "d 755 p\nd 1777 p/q\n", "d 755 p\nd 1777 p/q\n"},
        {{"-m", "17777", "a"}, "mkdir: invalid mode '17777'\n", 1, "", ""},
        {{"-m", "u+S", "a"}, "mkdir: invalid mode 'u+S'\n", 1, "", ""},
        // chmod's modes: no umask for a clause without u, g, o or a; GNU lets the umask cut
        // the bits of o+t that it does not name
        {{"-m", "=w", "a"}, "", 0, "d 222 a\n", "d 200 a\n"},
        {{"-m", "+t", "a"}, "", 0, "d 1777 a\n", "d 1755 a\n"},
        {{"-m", "o+t", "a"}, "", 0, "d 1777 a\n", "d 1755 a\n"},
    };
    for (const auto &c : cases) {
        std::vector<std::string> args = c.args;
        // The table leaves out the command name. Once it is put in front, c.args[1] is still the
        // second word of the case, which for "-m MODE" is the mode and serves as the label.
        args.insert(args.begin(), "mkdir");
        Result r = qx_in(args);
        EXPECT_EQ(r.out, "") << c.args[1];
        EXPECT_EQ(r.err, c.err) << c.args[1];
        EXPECT_EQ(r.status, c.status) << c.args[1];
        // The trees of this table are written parents first, but tree_of() orders by the whole
        // line, where "d 711 p/q" comes before "d 755 p"; sorted_lines() brings the expected text
        // into that order.
        EXPECT_EQ(tree_of(dir), sorted_lines(c.tree)) << c.args[1];
        // No GNU mkdir runs here: the recorded tree is held against the expected one, so a new
        // difference has to be named in this condition. The three modes listed are the intended
        // ones, for example =w with 222 against 200.
        if (c.args[1] != "=w" && c.args[1] != "+t" && c.args[1] != "o+t") {
            EXPECT_EQ(c.tree, c.gnu) << c.args[1];
        }
        TearDown();
        SetUp();
    }
    // An existing directory keeps its mode; the umask does not cut the mode asked for.
    make_dir(path("e"));
    // With this umask the parent n gets 0777 less 077, which is 700. Directory u still gets the
    // full 777 it was asked for, and e, which was there before, stays at 755.
    umask(077);
    Result r = qx_in({"mkdir", "-p", "-m", "700", "e", "n/m"});
    EXPECT_EQ(r.status, 0) << r.err;
    r = qx_in({"mkdir", "-v", "-m", "0777", "u"});
    EXPECT_EQ(r.out, "'u': directory created\n");
    EXPECT_EQ(tree_of(dir), sorted_lines("d 755 e\nd 700 n\nd 700 n/m\nd 777 u\n"));
}

// Below a set-group-ID directory a new one gets that bit from the system; -m keeps it as chmod
// keeps a directory's, unless the mode names it. Modes as GNU mkdir gave them.
TEST_F(Make, MkdirModeBelowSetGroupId)
{
    make_dir(path("s"));
    ASSERT_EQ(chmod(path("s").c_str(), 02755), 0);
    // The inherited bit is 02000. 755 has too few digits to name it, so it stays and gives 02755;
    // the five digits of 00755 do name it and clear it. 1700 adds the sticky bit and keeps the
    // inherited one, 03700, and g-s removes it from 02777.
    const struct {
        const char *mode;
        int want;
    } cases[] = {{"755", 02755}, {"00755", 0755}, {"g-s", 0777}, {"u+s", 06777}, {"1700", 03700}, {"a=rx", 02555}};
    for (const auto &c : cases) {
        // Each mode is also the name of its directory, so the cases can share one parent without
        // meeting a directory that already exists.
        std::string made = "s/" + std::string(c.mode);
        Result r = qx_in({"mkdir", "-m", c.mode, made});
        EXPECT_EQ(r.err, "") << c.mode;
        EXPECT_EQ(r.status, 0) << c.mode;
        EXPECT_EQ(mode_of(path(made)), c.want) << c.mode;
    }
}

// With -v a line is printed for each directory really made, spelled as in the operand: a/b/c gives
// two lines because a is there already, and the ".." of a/../n stays in the text. An error under
// -p names the part of the path that stood in the way, so f/x/y is reported as 'f'.
TEST_F(Make, Mkdir)
{
    run_cases(
        {
            {{"mkdir", "-v", "n1", "n2"}, "'n1': directory created\n'n2': directory created\n", "", 0,
             "d 755 a\nd 755 n1\nd 755 n2\nf 644 f=f\nl ln->a\n"},
            // stops at the first failure: c is not attempted
            {{"mkdir", "b", "a", "c"}, "", "mkdir: 'a': cannot create directory: File exists\n", 1,
             "d 755 a\nd 755 b\nf 644 f=f\nl ln->a\n"},
            {{"mkdir", "x/y"}, "", "mkdir: 'x/y': cannot create directory: No such file or directory\n", 1,
             "d 755 a\nf 644 f=f\nl ln->a\n"},
            {{"mkdir", "-pv", "a/b/c"}, "'a/b': directory created\n'a/b/c': directory created\n", "", 0,
             "d 755 a\nd 755 a/b\nd 755 a/b/c\nf 644 f=f\nl ln->a\n"},
            {{"mkdir", "-p", "a", "a//q//r/", "./s"}, "", "", 0,
             "d 755 a\nd 755 a/q\nd 755 a/q/r\nd 755 s\nf 644 f=f\nl ln->a\n"},
            // a '\' is a byte of the name
            {{"mkdir", "-pv", "a\\b", "c\\d/e"}, "'a\\b': directory created\n'c\\d': directory created\n'c\\d/e': directory created\n",
             "", 0, "d 755 a\nd 755 a\\b\nd 755 c\\d\nd 755 c\\d/e\nf 644 f=f\nl ln->a\n"},
            // through a link to a directory, and back up with ".."
            {{"mkdir", "-pv", "ln/x/y", "a/../n/m"},
             "'ln/x': directory created\n'ln/x/y': directory created\n'a/../n': directory created\n"
             "'a/../n/m': directory created\n",
             "", 0, "d 755 a\nd 755 a/x\nd 755 a/x/y\nd 755 n\nd 755 n/m\nf 644 f=f\nl ln->a\n"},
            // what could not be made is reported; the other operands are still made
            {{"mkdir", "-p", "f/x/y", "f", "z"}, "",
             "mkdir: 'f': cannot create directory: File exists\nmkdir: 'f': cannot create directory: File exists\n", 1,
             "d 755 a\nd 755 z\nf 644 f=f\nl ln->a\n"},
        },
        [this] {
            // These three entries are made anew before each case and account for the lines "d 755
            // a", "f 644 f=f" and "l ln->a" in every expected tree.
            make_dir(path("a"));
            write_file(path("f"), "f");
            make_link("a", path("ln"));
        });
}

TEST_F(Make, MkdirParentsOfAbsolutePath)
{
    // The doubled slash must come back in the messages as it was typed, while the trailing one is
    // dropped. Parents that exist already, down to the temporary directory, give no message.
    std::string deep = dir + "//p/q/";
    Result r = qx_in({"mkdir", "-pv", deep});
    EXPECT_EQ(r.out, "'" + dir + "//p': directory created\n'" + dir + "//p/q': directory created\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(tree_of(dir), "d 755 p\nd 755 p/q\n");
}

TEST_F(Make, MkdirParentsRefused)
{
    make_dir(path("ro"), 0555);
    Proc p;
    p.args = {"mkdir", "-p", "ro/a/b"};
    // Permission bits do not hold back root, so the command runs under another user ID, which may
    // enter ro but not write in it. The error names ro/a, the first directory that had to be made,
    // and b is not mentioned.
    p.as_uid = 65534;
    Result r = run_in(p);
    EXPECT_EQ(r.err, "mkdir: 'ro/a': cannot create directory: Permission denied\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(tree_of(dir), "d 555 ro\n");
}

TEST_F(Make, Mknod)
{
    std::string base = "d 755 d\n";
    // Clauses start from 0666 and the umask comes off last: u+x,o-r gives 766, then 762, and less
    // 022 that is 740. The refused numbers begin just above what fits, 4096 for a 12-bit major and
    // 1048576 for a 20-bit minor; 4294967297 is 2^32 + 1 and would become 1 if cut to 32 bits.
    run_cases(
        {
            {{"mknod", "-m", "0600", "p0", "p"}, "", "", 0, base + "o 600 p0\n"},
            {{"mknod", "p0", "p", "1", "2"}, "", "", 0, base + "o 755 p0\n"}, // 0777 less the umask
            // chmod's modes, octal without a leading 0 too; clauses start from 0666.
            {{"mknod", "-m", "600", "p0", "p"}, "", "", 0, base + "o 600 p0\n"},
            {{"mknod", "-m", "a=rw", "p0", "p"}, "", "", 0, base + "o 644 p0\n"}, // less the umask
            {{"mknod", "-m", "u+x,o-r", "p0", "p"}, "", "", 0, base + "o 740 p0\n"},
            {{"mknod", "-m", "go=", "p0", "p"}, "", "", 0, base + "o 600 p0\n"},
            {{"mknod", "-m", "-1", "p0", "p"}, "", "mknod: invalid mode\n", 1, base},
            {{"mknod", "-m", "1777", "p0", "p"}, "", "mknod: invalid mode\n", 1, base},
            {{"mknod", "-m", "u+q", "p0", "p"}, "", "mknod: invalid mode\n", 1, base},
            {{"mknod", "-m", "", "p0", "p"}, "", "mknod: invalid mode\n", 1, base},
            {{"mknod", "-m", "0x1ff", "p0", "p"}, "", "mknod: invalid mode\n", 1, base},
            {{"mknod"}, "", "mknod: missing operand\n", 1, base},
            {{"mknod", "n"}, "", "mknod: missing operand\n", 1, base},
            {{"mknod", "n", "b", "1"}, "", "mknod: missing operand after '1'\n", 1, base},
            {{"mknod", "n", "p", "1", "2", "3"}, "", "mknod: extra operand '3'\n", 1, base},
            {{"mknod", "n", "pp"}, "", "mknod: type specifier too long\n", 1, base},
            {{"mknod", "n", "x"}, "", "mknod: invalid type\n", 1, base},
            {{"mknod", "n", ""}, "", "mknod: invalid type\n", 1, base},
            {{"mknod", "n", "c"}, "", "mknod: missing operand\n", 1, base},
            // Numbers the kernel cannot hold, or not numbers at all, make nothing: no wrapped
            // number may name another device.
            {{"mknod", "n", "c", "4294967297", "1"}, "", "mknod: invalid major device number '4294967297'\n", 1, base},
            {{"mknod", "n", "c", "4096", "0"}, "", "mknod: invalid major device number '4096'\n", 1, base},
            {{"mknod", "n", "c", "abc", "def"}, "", "mknod: invalid major device number 'abc'\n", 1, base},
            {{"mknod", "n", "b", "", "1"}, "", "mknod: invalid major device number ''\n", 1, base},
            {{"mknod", "n", "b", "+1", "1"}, "", "mknod: invalid major device number '+1'\n", 1, base},
            {{"mknod", "n", "b", "0x10", "1"}, "", "mknod: invalid major device number '0x10'\n", 1, base},
            {{"mknod", "n", "c", "1", "1048576"}, "", "mknod: invalid minor device number '1048576'\n", 1, base},
            {{"mknod", "n", "c", "1", " 1"}, "", "mknod: invalid minor device number ' 1'\n", 1, base},
            {{"mknod", "n", "u", "1", "2x"}, "", "mknod: invalid minor device number '2x'\n", 1, base},
            {{"mknod", "n", "c", "1", "99999999999999999999999"}, "",
             "mknod: invalid minor device number '99999999999999999999999'\n", 1, base},
            {{"mknod", "d", "p"}, "", "mknod: d: File exists\n", 1, base},
        },
        [this] { make_dir(path("d")); });
    struct stat st;
    // Runs in the empty directory that run_cases() left, and asks lstat() for the file type
    // instead of relying on the letter in the listing.
    Result r = qx_in({"mknod", "-m", "0640", "fifo", "p"});
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(lstat(path("fifo").c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

TEST_F(Make, MknodDevices)
{
    if (!is_root())
        GTEST_SKIP() << "device nodes need root";
    // 4095 and 1048575 are the largest numbers accepted, one below those that Mknod expects to be
    // refused. 010 must come out as 10, not as octal 8, and 300 shows that a minor number is not
    // cut to eight bits.
    struct {
        std::vector<std::string> args;
        mode_t type;
        unsigned major_no, minor_no;
    } cases[] = {
        {{"mknod", "-m", "0600", "blk", "b", "7", "32"}, S_IFBLK, 7, 32},
        {{"mknod", "chr", "c", "1", "3"}, S_IFCHR, 1, 3},
        {{"mknod", "u", "u", "010", "300"}, S_IFCHR, 10, 300}, // decimal, leading zeros or not
        {{"mknod", "big", "c", "4095", "1048575"}, S_IFCHR, 4095, 1048575},
        {{"mknod", "-m", "u+x", "rw", "c", "1", "3"}, S_IFCHR, 1, 3},
    };
    for (const auto &c : cases) {
        Result r = qx_in(c.args);
        ASSERT_EQ(r.status, 0) << r.err;
        struct stat st;
        // The last four arguments are NAME TYPE MAJOR MINOR, so counting from the end finds the
        // name with or without a leading -m MODE.
        ASSERT_EQ(lstat(path(c.args[c.args.size() - 4]).c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & S_IFMT, c.type) << c.args[1];
        EXPECT_EQ(major(st.st_rdev), c.major_no);
        EXPECT_EQ(minor(st.st_rdev), c.minor_no);
    }
    // blk has the mode it was given. chr was made without -m and so gets 0777 less the umask, 755.
    EXPECT_EQ(mode_of(path("blk")), 0600);
    EXPECT_EQ(mode_of(path("chr")), 0755);
    EXPECT_EQ(mode_of(path("rw")), 0744); // 0766 less the umask
}

// The names against their templates, and what is created with which mode.
TEST_F(Make, MktempNames)
{
    // The last X of a run stays in the name and only those before it are drawn: fooXXXX gives foo,
    // three random characters and an X. The default name likewise has nine random characters and
    // an X after "tmp.".
    const std::string r9 = "[0-9a-zA-Z]{9}";
    // Letters after the X run, as in aXXXXbc, are kept as a suffix. A base directory that ends in
    // a slash gets no second one, and --tmpdir as the last argument, with no value after it, falls
    // back on TMPDIR.
    struct {
        std::vector<std::string> args;
        std::string env_tmp; // TMPDIR when not empty
        std::string pattern; // of the printed name
        char kind;           // 'f' file, 'd' directory, 0 nothing
    } cases[] = {
        {{}, dir, dir + "/tmp\\." + r9 + "X", 'f'},
        {{"-d"}, dir + "/", dir + "/tmp\\." + r9 + "X", 'd'},
        {{"fooXXXX"}, "", "foo[0-9a-zA-Z]{3}X", 'f'},
        {{"-d", "barXXXXXX"}, "", "bar[0-9a-zA-Z]{5}X", 'd'},
        {{"--suffix=.txt", "fooXXXXX"}, "", "foo[0-9a-zA-Z]{4}X\\.txt", 'f'},
        {{"--suffix", ".c", "sXXXX"}, "", "s[0-9a-zA-Z]{3}X\\.c", 'f'},
        {{"aXXXXbc"}, "", "a[0-9a-zA-Z]{3}Xbc", 'f'},
        {{"--tmpdir=" + dir + "/sub", "tXXXX"}, "", dir + "/sub/t[0-9a-zA-Z]{3}X", 'f'},
        {{"--tmpdir", dir + "/sub"}, "", dir + "/sub/tmp\\." + r9 + "X", 'f'},
        {{"tXXXX", "--tmpdir"}, dir + "/sub", dir + "/sub/t[0-9a-zA-Z]{3}X", 'f'},
        {{"-u", "uXXXXX"}, "", "u[0-9a-zA-Z]{4}X", 0},
    };
    make_dir(path("sub"));
    // With nothing cut by the umask, the 0600 and 0700 expected below can only come from the modes
    // mktemp itself asks for. The directory sub is made before this change.
    umask(0);
    for (const auto &c : cases) {
        std::vector<std::pair<std::string, std::optional<std::string>>> env;
        if (!c.env_tmp.empty())
            env.push_back({"TMPDIR", c.env_tmp});
        Result r = mktemp(c.args, env);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        ASSERT_FALSE(r.out.empty());
        ASSERT_EQ(r.out.back(), '\n');
        std::string name = r.out.substr(0, r.out.size() - 1);
        EXPECT_TRUE(std::regex_match(name, std::regex(c.pattern))) << name << " !~ " << c.pattern;
        // A relative name is printed as relative to the directory the command ran in, so it has to
        // be joined to that directory before the test can look it up.
        std::string full = name[0] == '/' ? name : path(name);
        struct stat st;
        // With -u the name is only printed. The checks that follow need something on disk, so the
        // case ends here.
        if (c.kind == 0) {
            EXPECT_FALSE(exists(full));
            continue;
        }
        ASSERT_EQ(lstat(full.c_str(), &st), 0) << full;
        EXPECT_EQ(S_ISDIR(st.st_mode), c.kind == 'd') << name;
        EXPECT_EQ(st.st_mode & 07777, c.kind == 'd' ? 0700u : 0600u) << name;
        if (c.kind == 'f') {
            EXPECT_EQ(st.st_size, 0);
        }
    }
}

// -t: TEMPLATE is one name in the temporary directory (the environment's before -p's, as
// GNU has it); -p DIR: --tmpdir DIR that refuses an absolute TEMPLATE, and an empty DIR
// leaves the default. GNU mktemp 9.1 made the same directories and printed the same messages.
TEST_F(Make, MktempTemporaryDirectoryLetters)
{
    make_dir(path("env"));
    make_dir(path("p"));
    const std::string r3 = "[0-9a-zA-Z]{3}X";
    // An empty pattern marks a case that must print no name. The -q case still expects its
    // message: the switch does not silence complaints about the template itself.
    struct {
        std::vector<std::string> args;
        std::string tmpdir; // TMPDIR when not empty
        std::string pattern, err;
        int status;
    } cases[] = {
        {{"-t", "fooXXXX"}, "", "/tmp/foo" + r3, "", 0},
        {{"-t", "fooXXXX"}, dir + "/env", dir + "/env/foo" + r3, "", 0},
        {{"-t"}, dir + "/env", dir + "/env/tmp\\.[0-9a-zA-Z]{9}X", "", 0},
        {{"-t", "-p", dir + "/p", "fooXXXX"}, "", dir + "/p/foo" + r3, "", 0},
        {{"-t", "-p", dir + "/p", "fooXXXX"}, dir + "/env", dir + "/env/foo" + r3, "", 0},
        {{"-p", dir + "/p", "fooXXXX"}, dir + "/env", dir + "/p/foo" + r3, "", 0},
        {{"-p", dir + "/p"}, "", dir + "/p/tmp\\.[0-9a-zA-Z]{9}X", "", 0},
        {{"-p" + dir + "/p", "aXXXX"}, "", dir + "/p/a" + r3, "", 0},
        {{"-p", "", "fooXXXX"}, dir + "/env", dir + "/env/foo" + r3, "", 0},
        {{"-p", "", "fooXXXX"}, "", "/tmp/foo" + r3, "", 0},
        {{"-t", "a/bXXXX"}, "", "", "mktemp: invalid template, 'a/bXXXX', contains directory separator\n", 1},
        {{"-q", "-t", "/abs/XXXX"}, "", "", "mktemp: invalid template, '/abs/XXXX', contains directory separator\n", 1},
        {{"-p", dir + "/p", "/abs/XXXX"}, "", "",
         "mktemp: invalid template, '/abs/XXXX'; with --tmpdir, it may not be absolute\n", 1},
        {{"-p"}, "", "", "mktemp: option requires an argument -- 'p'\n", 1},
    };
    for (const auto &c : cases) {
        std::vector<std::string> args = c.args;
        // -u keeps the whole table from making anything, which matters because some cases resolve
        // to /tmp, outside the directory the fixture looks after.
        args.insert(args.begin(), "-u");
        std::vector<std::pair<std::string, std::optional<std::string>>> env;
        if (!c.tmpdir.empty())
            env.push_back({"TMPDIR", c.tmpdir});
        Result r = mktemp(args, env);
        // The same arguments occur with and without TMPDIR, so the label needs its value to tell
        // those cases apart.
        std::string what = c.args[0] + " " + (c.args.size() > 1 ? c.args[1] : "") + " " + c.tmpdir;
        EXPECT_EQ(r.err, c.err) << what;
        EXPECT_EQ(r.status, c.status) << what;
        if (c.pattern.empty())
            EXPECT_EQ(r.out, "") << what;
        else
            EXPECT_TRUE(std::regex_match(r.out, std::regex(c.pattern + "\n"))) << r.out << " !~ " << c.pattern;
    }
    // Made for real, where it was named.
    Result r = mktemp({"-d", "-t", "dXXXX"}, {{"TMPDIR", dir + "/env"}});
    ASSERT_EQ(r.status, 0) << r.err;
    struct stat st;
    // The output ends in a newline that is not part of the name and has to go before the lookup.
    ASSERT_EQ(lstat(r.out.substr(0, r.out.size() - 1).c_str(), &st), 0) << r.out;
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(r.out.rfind(dir + "/env/d", 0), 0u) << r.out;
}

TEST_F(Make, MktempBaseFromEnvironment)
{
    // Each variable must work when it is the only one set. The 5 in the comparison is the length
    // of "/tmp.", the fixed text between the directory and the random part.
    for (auto var : {"TMP", "TEMP", "TMPDIR"}) {
        Result r = mktemp({}, {{var, dir}});
        EXPECT_EQ(r.status, 0) << var;
        EXPECT_EQ(r.out.substr(0, dir.size() + 5), dir + "/tmp.") << var;
    }
    // the first that is set wins, even when empty
    Result r = mktemp({"-u"}, {{"TMP", ""}, {"TEMP", "/nowhere"}});
    // An empty TMP gives a name without any directory, and TEMP is not consulted after it.
    EXPECT_TRUE(std::regex_match(r.out, std::regex("tmp\\.[0-9a-zA-Z]{9}X\n"))) << r.out;
    r = mktemp({"-u"}, {{"TEMP", "/nowhere"}, {"TMPDIR", "/else"}});
    // TEMP comes before TMPDIR. The lengths compared here and below, 13 and 9, are those of the
    // expected prefixes, and -u means that /nowhere need not exist.
    EXPECT_EQ(r.out.substr(0, 13), "/nowhere/tmp.");
    r = mktemp({"-u"});
    EXPECT_EQ(r.out.substr(0, 9), "/tmp/tmp.");
}

TEST_F(Make, MktempFailures)
{
    // A file that is there from the start, so that the tree check at the end shows both that the
    // failures made nothing and that they removed nothing.
    write_file(path("sXXXX"), "");
    // Three X are too few and give status 2, while the other failures give 1. The message about a
    // template for --suffix is expected on standard output, and --suffix without its value fails
    // without any text.
    struct {
        std::vector<std::string> args;
        std::string out, err;
        int status;
    } cases[] = {
        {{"fooXXX"}, "", "mktemp: failed to generate temporary name\n", 2},
        {{"-q", "fooXXX"}, "", "", 2},
        {{"foo"}, "", "mktemp: failed to generate temporary name\n", 2},
        {{"a", "b"}, "", "mktemp: extra operand 'b'\n", 1},
        {{""}, "", "mktemp: template too short\n", 1},
        {{"--suffix=.txt", "foo"}, "mktemp: with --suffix, template 'foo' must end in X\n", "", 1},
        {{"fooXXXX", "--suffix"}, "", "", 1},
        {{"nodir/aXXXX"}, "", "", 1}, // message checked below: the name is random
        {{"-q", "nodir/aXXXX"}, "", "", 1},
    };
    for (const auto &c : cases) {
        Result r = mktemp(c.args);
        EXPECT_EQ(r.out, c.out) << c.args[0];
        // Only the run without -q prints the random name, so it alone needs a pattern. The -q run
        // on the same template has "-q" as its first argument and is compared with an empty
        // message.
        if (c.args[0] != "nodir/aXXXX")
            EXPECT_EQ(r.err, c.err) << c.args[0];
        else
            EXPECT_TRUE(std::regex_match(r.err, std::regex("mktemp: nodir/a[0-9a-zA-Z]{3}X: failed to create file\n")))
                << r.err;
        EXPECT_EQ(r.status, c.status) << c.args[0];
    }
    EXPECT_EQ(tree_of(dir), "f 644 sXXXX=\n");
}

TEST_F(Make, MktempLeavesNothingWhenTheNameCannotBeWritten)
{
    // Nobody would learn the name of what was made: it is removed again.
    for (const std::string option : {"", "-d"}) {
        // Two ways for the write to fail: a closed standard output gives "Bad file descriptor",
        // and /dev/full accepts the open but refuses each write with "No space left on device".
        for (bool closed : {false, true}) {
            Proc p;
            p.args = {"mktemp"};
            // The empty option stands for a plain file and must not be passed on, as mktemp would
            // take an empty argument for a template.
            if (!option.empty())
                p.args.push_back(option);
            p.args.push_back("aXXXX");
            if (closed)
                p.close_stdout = true;
            else
                p.stdout_file = "/dev/full";
            Result r = run_in(p);
            EXPECT_EQ(r.err, closed ? "mktemp: write error: Bad file descriptor\n"
                                    : "mktemp: write error: No space left on device\n") << option;
            EXPECT_EQ(r.status, 1) << option;
            EXPECT_EQ(tree_of(dir), "") << option << closed;
        }
    }
}

TEST_F(Make, MktempDrawsAgainWhenANameIsTaken)
{
    // A quarter of the names aXXXX can give is taken: a single draw would hit one in four
    // runs, a hundred draws all but never.
    std::string d = path("d");
    mkdir(d.c_str(), 0755);
    if (is_root()) { // quicker to fill
        // The loop below makes 15 * 62 * 62 = 57660 files, which is why the inode limit is raised
        // to 100k; the 40 names drawn later need room as well.
        ASSERT_EQ(mount("tmpfs", d.c_str(), "tmpfs", 0, "size=64m,nr_inodes=100k"), 0);
    }
    const std::string chars = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
    const std::string taken_first = chars.substr(0, 15);
    // Opened only after the mount: a descriptor taken earlier would refer to the directory
    // underneath, and the files would not be seen by the command.
    int dfd = open(d.c_str(), O_DIRECTORY | O_RDONLY);
    ASSERT_GE(dfd, 0);
    // Shaped like a result of aXXXX: the a and the last X are fixed, and the loops fill in the
    // three characters between them. Every name that starts with one of 0-9 or a-e after the a is
    // thereby taken.
    char name[] = "a000X";
    for (char c1 : taken_first)
        for (char c2 : chars)
            for (char c3 : chars) {
                name[1] = c1, name[2] = c2, name[3] = c3;
                int fd = openat(dfd, name, O_CREAT | O_WRONLY, 0644);
                ASSERT_GE(fd, 0) << name;
                // Closed at once, since tens of thousands of open files would run into the
                // descriptor limit.
                close(fd);
            }
    close(dfd);
    std::set<std::string> made;
    // 15 of 62 first characters are taken, so a single draw succeeds about 76 times in 100, and 40
    // such draws in a row would all succeed only about once in 60000 tries. The option alternates
    // so that files and directories are both covered.
    for (int i = 0; i < 40; ++i) {
        std::string option = i % 2 ? "-d" : "-q";
        Proc p;
        p.args = {"mktemp", option, "aXXXX"};
        p.cwd = d;
        Result r = run(p);
        ASSERT_EQ(r.status, 0) << i << " " << r.err;
        // Five characters of the name and the newline; the checks below index into the name and
        // rely on this length.
        ASSERT_EQ(r.out.size(), 6u) << r.out;
        std::string got = r.out.substr(0, 5);
        EXPECT_EQ(taken_first.find(got[1]), std::string::npos) << got; // a name that was free
        struct stat st;
        ASSERT_EQ(lstat((d + "/" + got).c_str(), &st), 0) << got;
        EXPECT_EQ(S_ISDIR(st.st_mode), option == "-d") << got;
        // What earlier rounds made is still there, so a name that comes up twice would mean that
        // an existing entry was handed out again.
        EXPECT_TRUE(made.insert(got).second) << got;
    }
    // The mount has to go before the fixture removes its directory, because a directory that is a
    // mount point cannot be removed.
    if (is_root())
        umount2(d.c_str(), MNT_DETACH);
}
