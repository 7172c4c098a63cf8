// GNU's long options: each command's table of names, taken whole or by an unambiguous
// prefix, with '=VALUE' or the next argument as a value. Expected bytes are GNU coreutils
// 9.1's on the same input unless a comment says how GNU's differ (the command's own
// messages and statuses for what it refuses, kept as they were).
#include "bytetools.hpp"
#include "cases.hpp"

#include <algorithm>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

using namespace qxt;

namespace {

class LongOptions : public TempDirTest {
protected:
    void check(const std::vector<CmdCase> &cases)
    {
        check_cases(cases, [this](const std::vector<std::string> &args) { return qx_in(args); });
    }
    unsigned mode_of(const std::string &name)
    {
        struct stat st {};
        EXPECT_EQ(lstat(path(name).c_str(), &st), 0) << name;
        return st.st_mode;
    }
};

// GNU's report of an ambiguous prefix: its getopt line and its usage hint.
std::string ambiguous(const std::string &cmd, const std::string &word, const std::string &candidates)
{
    return cmd + ": option '" + word + "' is ambiguous; possibilities: " + candidates + "\nTry '" + cmd +
           " --help' for more information.\n";
}

TEST_F(LongOptions, CopyFamily)
{
    mkdir(path("d").c_str(), 0755);
    mkdir(path("d/e").c_str(), 0755);
    write_file(path("d/e/f"), "x");
    write_file(path("a"), "data");
    check({
        {{"cp", "--recursive", "d", "d2"}, "", "", 0},
        {{"cp", "--verb", "a", "b"}, "'a' -> 'b'\n", "", 0}, // GNU: "'a' -> 'b'" too
        {{"cp", "--r", "d", "d3"}, "", "", 0}, // GNU: ambiguous with --remove-destination and --reflink
        {{"cp", "--v", "a", "c"}, "", ambiguous("cp", "--v", "'--verbose' '--version'"), 100}, // GNU: 1
        {{"mv", "--force", "--verbose", "b", "b2"}, "'b' -> 'b2'\n", "", 0}, // GNU: "renamed 'b' -> 'b2'"
        {{"mv", "--f", "b2", "b3"}, "", "", 0},
        {{"rm", "--recursive", "--force", "d2", "missing"}, "", "", 0},
        {{"rm", "--rec", "--verb", "d3/e/f"}, "'d3/e/f' removed\n", "", 0}, // GNU: "removed 'd3/e/f'"
        {{"rm", "--force"}, "", "", 0},
        {{"rm", "--v", "b3"}, "", ambiguous("rm", "--v", "'--verbose' '--version'"), 100}, // GNU: 1
        // A value the option does not take is refused as before; GNU: "rm: option '--verbose'
        // doesn't allow an argument".
        {{"rm", "--verbose=yes", "b3"}, "Unknown switch: -=\n", "", 100},
        {{"rmdir", "--parents", "d3/e"}, "", "", 0},
        {{"mkdir", "--parents", "--verbose", "p/q"}, "'p': directory created\n'p/q': directory created\n", "", 0},
        {{"ln", "--symbolic", "a", "l"}, "", "", 0},
        {{"ln", "--sym", "--force", "b3", "l"}, "", "", 0},
    });
    EXPECT_FALSE(exists(path("d2")));
    EXPECT_FALSE(exists(path("d3")));
    EXPECT_TRUE(exists(path("b3")));
    EXPECT_TRUE(S_ISLNK(mode_of("l")));
    EXPECT_EQ(read_file(path("l")), "data");
    EXPECT_TRUE(exists(path("p/q")));
}

TEST_F(LongOptions, MakeFamily)
{
    check({
        {{"mkdir", "--mode=700", "m1"}, "", "", 0},
        {{"mkdir", "--mode", "711", "m2"}, "", "", 0},
        {{"mkdir", "--m=750", "--p", "m3/n"}, "", "", 0},
        // The letter's own message for a missing value; GNU: "mkdir: option '--mode' requires
        // an argument" and its usage hint.
        {{"mkdir", "--mode"}, "", "mkdir: option requires an argument -- 'm'\n", 1},
        {{"mknod", "--mode=600", "fifo", "p"}, "", "", 0},
        {{"mknod", "--mo", "640", "fifo2", "p"}, "", "", 0},
        {{"mktemp", "--d", "x"}, "", ambiguous("mktemp", "--d", "'--directory' '--dry-run'"), 100}, // GNU: 1
        {{"mktemp", "--quiet", "--tmpdir=" + dir + "/missing", "xXXXXXX"}, "", "", 1},
    });
    EXPECT_EQ(mode_of("m1") & 07777, 0700u);
    EXPECT_EQ(mode_of("m2") & 07777, 0711u);
    EXPECT_EQ(mode_of("m3/n") & 07777, 0750u);
    EXPECT_EQ(mode_of("fifo"), S_IFIFO | 0600);
    EXPECT_EQ(mode_of("fifo2"), S_IFIFO | 0640);
    Result r = qx_in({"mktemp", "--dry-run", "--tmpdir", dir, "uXXXXXX"});
    EXPECT_EQ(r.out.substr(0, dir.size() + 2), dir + "/u");
    EXPECT_EQ(r.status, 0);
    EXPECT_FALSE(exists(r.out.substr(0, r.out.size() - 1)));
    r = qx_in({"mktemp", "--dir", "--tmpdir=" + dir, "dXXXXXX"});
    ASSERT_EQ(r.out.substr(0, dir.size() + 2), dir + "/d");
    EXPECT_TRUE(S_ISDIR(mode_of(r.out.substr(dir.size() + 1, 7))));
}

TEST_F(LongOptions, TextFamily)
{
    write_file(path("t"), "a\tb\n\n\n\x01" "c\n");
    write_file(path("five"), "1\n2\n3\n4\n5\n");
    write_file(path("x"), "abc");
    write_file(path("y"), "abd");
    write_file(path("k"), "b:2\na:1\nb:2\n");
    write_file(path("n"), "3\n1\n10\n2\n");
    const std::string hd_usage = qx({"head", "--help"}).out, tail_usage = qx({"tail", "--help"}).out;
    check({
        {{"cat", "--show-all", "t"}, "a^Ib$\n$\n$\n^Ac$\n", "", 0},
        {{"cat", "--squeeze-blank", "--show-ends", "t"}, "a\tb$\n$\n\x01" "c$\n", "", 0},
        {{"cat", "--show-t", "--show-n", "t"}, "a^Ib\n\n\n^Ac\n", "", 0},
        // Numbers as -n and -b print them here; GNU puts a tab after the number.
        {{"cat", "--number-nonblank", "t"}, "     1  a\tb\n\n\n     2  \x01" "c\n", "", 0},
        {{"cat", "--n", "t"}, "", ambiguous("cat", "--n", "'--number-nonblank' '--number'"), 100}, // GNU: 1
        {{"cat", "--s", "t"}, "",
         ambiguous("cat", "--s", "'--squeeze-blank' '--show-nonprinting' '--show-ends' '--show-tabs' '--show-all'"),
         100},
        {{"head", "--lines=2", "five"}, "1\n2\n", "", 0},
        {{"head", "--lines", "2", "five"}, "1\n2\n", "", 0},
        {{"head", "--li=-3", "five"}, "1\n2\n", "", 0},
        {{"head", "--verbose", "--lines=1", "five"}, "==> five <==\n1\n", "", 0},
        {{"head", "--silent", "--lines", "1", "five", "x"}, "1\n\nabc", "", 0}, // GNU: no empty line
        {{"head", "--v", "five"}, "", ambiguous("head", "--v", "'--verbose' '--version'"), 100}, // GNU: 1
        // -c cuts each line: GNU's --bytes (bytes of the whole input) is refused.
        {{"head", "--bytes=3", "five"}, "", "head: unknown switch: --\n", 100},
        // The letter's own answer to a missing value; GNU: "head: option '--lines' requires an
        // argument" and its usage hint.
        {{"head", "--lines"}, hd_usage, "", 1},
        {{"tail", "--lines=2", "five"}, "4\n5\n", "", 0},
        {{"tail", "--lines", "1", "--quiet", "five", "five"}, "5\n\n5\n", "", 0}, // GNU: no empty line
        // -n's signed values mean other things than GNU's (+K: from line K; -K: the last K).
        {{"tail", "--lines=+4", "five"}, "", "tail: unknown switch: --\n", 100},
        {{"tail", "--lines=-4", "five"}, "", "tail: unknown switch: --\n", 100},
        {{"tail", "--lines"}, tail_usage, "", 1},
        {{"tail", "--bytes=2", "five"}, "", "tail: unknown switch: --\n", 100},
        // Following a name without retrying is not built (-F retries).
        {{"tail", "--follow=name", "five"}, "", "tail: unknown switch: --\n", 100},
        {{"tail", "--s", "five"}, "", ambiguous("tail", "--s", "'--silent' '--sleep-interval'"), 100}, // GNU: 1
        {{"wc", "--lines", "five"}, "5 five\n", "", 0},
        {{"wc", "--w", "five"}, "5 five\n", "", 0},
        {{"wc", "--byt", "five"}, "10 five\n", "", 0},
        {{"wc", "--c", "five"}, "10 five\n", "", 0}, // --chars
        {{"wc", "--max", "five"}, "1 five\n", "", 0},
        {{"cmp", "--silent", "x", "y"}, "", "", 1},
        {{"cmp", "--quiet", "x", "y"}, "", "", 1},
        {{"cmp", "--bytes=2", "x", "y"}, "", "", 0},
        {{"cmp", "--bytes", "2", "x", "y"}, "", "", 0},
        {{"cmp", "--print-bytes", "x", "y"}, "x y differ: byte 3, line 1 is 99 c 100 d\n", "", 1}, // GNU: octal
        {{"cmp", "--verbose", "--ignore-initial=2", "x", "y"}, "1 99 100\n", "", 1},             // GNU: octal
        // GNU's usage hint begins "cmp: " there; its status is 2.
        {{"cmp", "--v", "x", "y"}, "", ambiguous("cmp", "--v", "'--verbose' '--version'"), 100},
        {{"seq", "--equal-width", "8", "10"}, "08\n09\n10\n", "", 0},
        {{"seq", "--e", "9", "10"}, "09\n10\n", "", 0},
        {{"seq", "--separator=,", "3"}, "1,2,3,", "", 0}, // GNU: "1,2,3\n"
        {{"seq", "--format", "%03llu", "2"}, "001\n002\n", "", 0}, // GNU: a floating format, "%03g"
        {{"hd", "--length=4", "five"},
         "00000000  31 0a 32 0a                                       |1.2.|\n00000004\n", "", 0},
        {{"hd", "--skip", "2", "--len", "3", "five"},
         "00000002  32 0a 33                                          |2.3|\n00000005\n", "", 0},
        {{"sort", "--key=2,2", "--field-separator=:", "--unique", "k"}, "a:1\nb:2\n", "", 0},
        {{"sort", "--numeric-sort", "--reverse", "n"}, "10\n3\n2\n1\n", "", 0},
        {{"sort", "--sort=numeric", "n"}, "1\n2\n3\n10\n", "", 0},
        {{"sort", "--sort", "num", "n"}, "1\n2\n3\n10\n", "", 0},
        {{"sort", "--check=quiet", "n"}, "", "", 1},
        {{"sort", "--check", "n"}, "", "sort: n:2: disorder: 1\n", 1},
        {{"sort", "--check=diag", "n"}, "", "sort: n:2: disorder: 1\n", 1},
        {{"sort", "--output=o", "--buffer-size", "1K", "--stable", "n"}, "", "", 0},
        {{"sort", "--s", "n"}, "", ambiguous("sort", "--s", "'--sort' '--stable'"), 100}, // GNU: 2
        {{"sort", "--sort=general-numeric", "n"}, "1\n2\n3\n10\n", "", 0},
        {{"sort", "--sort=human", "--reverse", "n"}, "10\n3\n2\n1\n", "", 0},
        // Refused as an unknown switch (GNU: "invalid argument 'x' for '--check'", status 2).
        {{"sort", "--check=x", "n"}, "", "sort: unknown switch: --\n", 100},
    });
    EXPECT_EQ(read_file(path("o")), "1\n10\n2\n3\n");
}

TEST_F(LongOptions, Tee)
{
    write_file(path("a"), "old\n");
    Proc p;
    p.args = {"tee", "--append", "a"};
    p.in = "new\n";
    Result r = run_in(p);
    EXPECT_EQ(r.out, "new\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(read_file(path("a")), "old\nnew\n");
    // --output-error is -p: a reader that has gone ends no other output, without a word
    // (the status and bytes of GNU tee on the same script).
    std::string all = qx({"seq", "100000"}).out;
    for (std::string word : {"--output-error", "--output-e=warn-nopipe"}) {
        r = sh("\"$QX\" seq 100000 | { \"$QX\" tee " + word + " b; echo $? >st; } | head -n 1", "", dir);
        EXPECT_EQ(r.out, "1\n") << word;
        EXPECT_EQ(r.err, "") << word;
        EXPECT_EQ(read_file(path("st")), "0\n") << word;
        EXPECT_EQ(read_file(path("b")), all) << word;
    }
    r = qx_in({"tee", "--output-error=exit"});
    EXPECT_EQ(r.err, "tee: unknown switch: --\n"); // only GNU's default mode is built
    EXPECT_EQ(r.status, 100);
    r = qx_in({"tee", "--i", "--a", "c"});
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(exists(path("c")));
}

TEST_F(LongOptions, FileFamily)
{
    mkdir(path("d").c_str(), 0755);
    write_file(path("d/big"), "xxxx");
    write_file(path("d/small"), "x");
    write_file(path("d/.h"), "");
    write_file(path("f"), "x", 0644);
    symlink("f", path("l").c_str());
    check({
        {{"ls", "--all", "d"}, ".\n..\n.h\nbig\nsmall\n", "", 0},
        {{"ls", "--almost-all", "--reverse", "d"}, "small\nbig\n.h\n", "", 0},
        {{"ls", "--sort=size", "d"}, "big\nsmall\n", "", 0},
        {{"ls", "--sort", "none", "--ignore=*", "d"}, "", "", 0},
        {{"ls", "--ignore", "b*", "--quote-name", "d"}, "\"small\"\n", "", 0},
        {{"ls", "--classify", "--indicator-style=slash", "."}, "d/\nf\nl\n", "", 0},
        {{"ls", "--classify", "."}, "d/\nf\nl@\n", "", 0},
        {{"ls", "--format=single-column", "--recursive", "d"}, "big\nsmall\n", "", 0},
        {{"ls", "--r", "d"}, "", ambiguous("ls", "--r", "'--reverse' '--recursive'"), 100}, // GNU: 2
        // GNU also lists --hide-control-chars, --hide and --hyperlink, not built here.
        {{"ls", "--h", "d"}, "", ambiguous("ls", "--h", "'--human-readable' '--help'"), 100},
        // The letters mean other things here (-d sorts oldest first, -s smallest first).
        {{"ls", "--sort=time", "d"}, "", "ls: unknown switch: --\n", 100},
        {{"ls", "--directory", "d"}, "", "ls: unknown switch: --\n", 100},
        {{"ls", "--size", "d"}, "", "ls: unknown switch: --\n", 100},
        {{"stat", "--format=%s:%F", "l"}, "1:symbolic link\n", "", 0},
        {{"stat", "--dereference", "--format", "%s:%F", "l"}, "1:regular file\n", "", 0},
        {{"stat", "--printf=%n\\n", "f"}, "f\n", "", 0},
        {{"stat", "--f", "f"}, "", ambiguous("stat", "--f", "'--file-system' '--format'"), 100}, // GNU: 1
        {{"readlink", "--no-newline", "l"}, "f", "", 0},
        {{"readlink", "--canonicalize-e", "l"}, dir + "/f\n", "", 0},
        {{"readlink", "--c", "l"}, "",
         ambiguous("readlink", "--c", "'--canonicalize' '--canonicalize-existing' '--canonicalize-missing'"), 100},
        {{"realpath", "--relative-to=d", "f"}, "../f\n", "", 0},
        {{"realpath", "--no-symlinks", "--relative-to", dir, "l"}, "l\n", "", 0},
        {{"chmod", "--recursive", "700", "d"}, "", "", 0},
        {{"chmod", "--verbose", "600", "f"}, "mode of 'f' changed from 0644 (rw-r--r--) to 0600 (rw-------)\n", "", 0},
        {{"chmod", "--sil", "600", "missing"}, "", "", 1},
        {{"chmod", "--ref=d", "f"}, "", "", 0},
        {{"chmod", "--r", "600", "f"}, "", ambiguous("chmod", "--r", "'--recursive' '--reference'"), 1},
        // A value the option does not take, as before; GNU: "option '--recursive' doesn't
        // allow an argument".
        {{"chmod", "--recursive=1", "600", "f"}, "", "chmod: unknown argument: '--recursive=1'\n", 1},
        {{"touch", "--date=2020-01-02 03:04:05Z", "--no-create", "f", "nofile"}, "", "", 0},
        {{"touch", "--time=atime", "--d", "2021-01-01T00:00:00Z", "f"}, "", "", 0},
        {{"touch", "--time=x", "f"}, "", "touch: unknown switch: --\n", 100}, // GNU: invalid argument, 1
        {{"touch", "--n", "f"}, "", ambiguous("touch", "--n", "'--no-create' '--no-dereference'"), 100},
        {{"truncate", "--size=4", "--no-create", "d/big", "nofile"}, "", "", 0},
        {{"truncate", "--reference", "d/small", "d/.h"}, "", "", 0},
        {{"pwd", "--physical"}, dir + "\n", "", 0},
    });
    EXPECT_EQ(mode_of("d/big") & 07777, 0700u);
    EXPECT_EQ(mode_of("f") & 07777, 0700u);
    EXPECT_FALSE(exists(path("nofile")));
    struct stat st {};
    ASSERT_EQ(stat(path("f").c_str(), &st), 0);
    EXPECT_EQ(st.st_atime, 1609459200);
    EXPECT_EQ(st.st_mtime, 1577934245);
    EXPECT_EQ(read_file(path("d/big")), "xxxx");
    EXPECT_EQ(read_file(path("d/.h")), std::string(1, '\0'));
}

TEST_F(LongOptions, SystemFamily)
{
    write_file(path("f"), "x");
    const std::string kernel = qx({"uname", "-s"}).out, release = qx({"uname", "-r"}).out;
    check({
        {{"env", "--ignore-environment", "A=1"}, "A=1\n", "", 0},
        {{"env", "--null", "--ignore-env", "A=1"}, std::string("A=1\0", 4), "", 0},
        {{"env", "--ignore-environment", "--chdir=/", "B=2", "env"}, "B=2\n", "", 0},
        {{"env", "--ignore-environment", "A=1", "--unset=A"}, "A=1\n--unset=A\n", "", 0}, // options end at A=1
        {{"uname", "--kernel-name"}, kernel, "", 0},
        {{"uname", "--r"}, release, "", 0}, // --release
        {{"uname", "--k"}, "",
         ambiguous("uname", "--k", "'--kernel-name' '--kernel-release' '--kernel-version'"), 100}, // GNU: 1
        {{"sync", "--data", "f"}, "", "", 0},
        {{"sync", "--file-system", "f"}, "", "", 0},
        {{"time", "--portability", "--output-file=t", "true"}, "", "", 0},
        {{"time", "--append", "--output", "t", "true"}, "", "", 0},
        {{"which", "--all", "--", "no-such-program"}, "", "which: no no-such-program in (" +
         std::string(getenv("PATH")) + ")\n", 1},
        {{"tty", "--silent"}, "", "", 1},
        {{"dd", "--vers"}, "dd (qorvex) 0.2.3\n", "", 0},
        {{"sleep", "--vers"}, "sleep (qorvex) 0.2.3\n", "", 0},
        {{"yes", "--v"}, "yes (qorvex) 0.2.3\n", "", 0},
        {{"stty", "--fi=" + path("f")}, "", "stty: failed to get attributes of '" + path("f") +
         "': Inappropriate ioctl for device\n", 1},
        // true and false read no options: a prefix of --help is a word like any other.
        {{"true", "--he"}, "", "", 0},
        {{"false", "--he"}, "", "", 1},
    });
    const std::string report = read_file(path("t")); // -p's line, then one appended
    EXPECT_EQ(report.substr(0, 5), "real ");
    EXPECT_EQ(std::count(report.begin(), report.end(), '\n'), 2);
    for (const char *cmd : {"dd", "sleep", "tree", "cpio2", "nslookup", "chroot", "stty"}) {
        Result r = qx({cmd, "--he"});
        EXPECT_EQ(r.out.substr(0, 7), "Usage: ") << cmd;
        EXPECT_EQ(r.status, 0) << cmd;
    }
}

} // namespace
