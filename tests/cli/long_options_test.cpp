// GNU's long options: each command's table of names, taken whole or by an unambiguous
// prefix, with '=VALUE' or the next argument as a value. Expected bytes are GNU coreutils
// 9.1's on the same input unless a comment says how GNU's differ (the command's own
// messages and statuses for what it refuses, kept as they were).
#include "cases.hpp"

#include <sys/stat.h>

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

} // namespace
