// POSIX mode (POSIXLY_CORRECT in the environment). In every table the standard output and
// the status are what GNU coreutils 9.1 gave for the same words and input, run with
// POSIXLY_CORRECT=1 and LC_ALL=C in the same fixture; standard error is qorvex's wording.
#include "fstree.hpp"
#include "qx_test.hpp"

using namespace qxt;
using namespace std::string_literals;

namespace {

struct PxCase {
    std::vector<std::string> args; // the command and its words
    std::string in;
    std::string out;
    int status;
    std::string err;
};

class PosixMode : public TempDirTest {
protected:
    // The same files for every case, laid anew before each.
    void fixture()
    {
        write_file(path("f4"), "d\nb\nc\na\n");
        write_file(path("two"), "one two\nthree\n");
        write_file(path("t12"), "one\ntwo\nthree\nfour\nfive\nsix\nseven\neight\nnine\nten\neleven\ntwelve\n");
        write_file(path("ab"), "abcdef\nxy\n");
        write_file(path("abc"), "abc");
        write_file(path("abd"), "abd");
        write_file(path("empty"), "");
        write_file(path("nonl"), "x\ny");
        make_dir(path("dir"));
    }

    Result posix(const std::vector<std::string> &args, const std::string &in = "", bool on = true)
    {
        Proc p;
        p.args = args;
        p.in = in;
        p.env = {{"POSIXLY_CORRECT", on ? std::optional<std::string>("1") : std::nullopt}, {"LC_ALL", "C"}};
        return run_in(p);
    }

    void check(const std::vector<PxCase> &cases)
    {
        for (const PxCase &c : cases) {
            fixture();
            Result r = posix(c.args, c.in);
            std::string what;
            for (const std::string &a : c.args)
                what += "[" + a + "]";
            EXPECT_EQ(r.out, c.out) << what;
            EXPECT_EQ(r.status, c.status) << what;
            EXPECT_EQ(r.err, c.err) << what;
            TearDown();
            SetUp();
        }
    }
};

} // namespace

// Options end at the first operand; "--" ends them; an unknown option goes to standard error
// with the command's name and the status GNU's command gives.
TEST_F(PosixMode, OptionSyntax)
{
    check({
        {{"head", "f4", "-n", "1"}, "", "==> f4 <==\nd\nb\nc\na\n", 1, "head: -n: No such file or directory\nhead: 1: No such file or directory\n"},
        {{"cat", "two", "-n"}, "", "one two\nthree\n", 1, "cat: -n: No such file or directory\n"},
        {{"tail", "-n", "1", "--", "f4"}, "", "a\n", 0, ""},
        {{"head", "--", "-n"}, "", "", 1, "head: -n: No such file or directory\n"},
        {{"sort", "-r", "--", "f4"}, "", "d\nc\nb\na\n", 0, ""},
        {{"cat", "-Y"}, "", "", 1, "cat: unknown switch: -Y\n"},
        {{"cp", "-Y"}, "", "", 1, "cp: unknown switch: -Y\n"},
        {{"mv", "-Y"}, "", "", 1, "mv: unknown switch: -Y\n"},
        {{"rm", "-Y"}, "", "", 1, "rm: unknown switch: -Y\n"},
        {{"wc", "-Y"}, "", "", 1, "wc: unknown switch: -Y\n"},
        {{"seq", "-Y"}, "", "", 1, "seq: unknown switch: -Y\n"},
        {{"pwd", "-Y"}, "", "", 1, "pwd: unknown switch: -Y\n"},
        {{"realpath", "-Y"}, "", "", 1, "realpath: unknown switch: -Y\n"},
        {{"sleep", "-Y"}, "", "", 1, "sleep: unknown switch: -Y\n"},
        {{"mktemp", "-Y"}, "", "", 1, "mktemp: unknown switch: -Y\n"},
        {{"sort", "-Y"}, "", "", 2, "sort: unknown switch: -Y\n"},
        {{"cmp", "-Y"}, "", "", 2, "cmp: unknown switch: -Y\n"},
        {{"tty", "-Y"}, "", "", 2, "tty: unknown switch: -Y\n"},
        {{"env", "-Y"}, "", "", 125, "env: unknown switch: -Y\n"},
        {{"chroot", "-Y"}, "", "", 125, "chroot: unknown switch: -Y\n"},
        {{"ls", "-Y"}, "", "", 2, "ls: unknown switch: -Y\n"},
        {{"uname", "-Y"}, "", "", 1, "uname: unknown switch: -Y\n"},
        {{"arch", "-Y"}, "", "", 1, "arch: unknown switch: -Y\n"},
        {{"arch", "x"}, "", "", 1, "arch: extra operand 'x'\n"},
        {{"tee", "-Y"}, "", "", 1, "tee: unknown switch: -Y\n"},
        {{"head", "-Y"}, "", "", 1, "head: unknown switch: -Y\n"},
        {{"yes", "-Y"}, "", "", 1, "yes: unknown switch: -Y\n"},
        {{"mkdir", "-Y"}, "", "", 1, "mkdir: unknown switch: -Y\n"},
        {{"stat", "-Y"}, "", "", 1, "stat: unknown switch: -Y\n"},
        {{"sort", "--bogus"}, "", "", 2, "sort: unknown switch: --\n"},
        {{"wc", "--bogus"}, "", "", 1, "wc: unknown switch: --\n"},
    });
}

// A word after the first operand is an operand even when it begins with '-', so it names a
// file: rm removes "-f", mkdir makes "-p" (as GNU's do under POSIXLY_CORRECT).
TEST_F(PosixMode, LaterDashWordsAreFiles)
{
    write_file(path("f"), "");
    write_file(path("-f"), "");
    Result r = posix({"rm", "f", "-f"});
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.status, 0);
    EXPECT_FALSE(exists(path("f")));
    EXPECT_FALSE(exists(path("-f")));

    r = posix({"mkdir", "x", "-p"});
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(exists(path("x")));
    EXPECT_TRUE(exists(path("-p")));

    // Without the variable the same words are still options.
    write_file(path("g"), "");
    r = posix({"rm", "g", "-f"}, "", false);
    EXPECT_EQ(r.status, 0);
    EXPECT_FALSE(exists(path("g")));
    r = posix({"wc", "-Y"}, "", false);
    EXPECT_EQ(r.out, "Unknown switch: -Y\n");
    EXPECT_EQ(r.status, 100);
}

// echo: options only after a first word "-n"; escapes always, octal and \c included.
TEST_F(PosixMode, Echo)
{
    check({
        {{"echo", "-n", "a", "b"}, "", "a b", 0, ""},
        {{"echo", "-n", "-e", "-E", "a\\tb"}, "", "a\tb", 0, ""},
        {{"echo", "-n", "-nX", "y"}, "", "-nX y", 0, ""},
        {{"echo", "-n", "--", "a"}, "", "-- a", 0, ""},
        {{"echo", "-e", "a\\tb"}, "", "-e a\tb\n", 0, ""},
        {{"echo", "-E", "a\\tb"}, "", "-E a\tb\n", 0, ""},
        {{"echo", "-ne", "x"}, "", "-ne x\n", 0, ""},
        {{"echo", "a", "-n"}, "", "a -n\n", 0, ""},
        {{"echo", "--help"}, "", "--help\n", 0, ""},
        {{"echo", "--version"}, "", "--version\n", 0, ""},
        {{"echo", "\\0101\\101\\1411\\400"}, "", "AAa1\x00\n"s, 0, ""},
        {{"echo", "\\x41\\x4\\xg\\x414"}, "", "A\x04\\xgA4\n", 0, ""},
        {{"echo", "\\a\\b\\e\\f\\n\\r\\t\\v\\\\\\q"}, "", "\x07\x08\x1b\x0c\n\x0d\t\x0b\\\\q\n", 0, ""},
        {{"echo", "a\\cb", "c"}, "", "a", 0, ""},
        {{"echo", "a\\"}, "", "a\\\n", 0, ""},
        {{"echo", "\\0", "x"}, "", "\x00 x\n"s, 0, ""},
        {{"echo"}, "", "\n", 0, ""},
        {{"echo", "-n"}, "", "", 0, ""},
        {{"echo", "-n", ""}, "", "", 0, ""},
    });
}
