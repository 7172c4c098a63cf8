// Every tree walker on a chain of directories 300 deep, each holding a file, with no more than
// 12 descriptors: the whole tree is done, with nothing to report.
#include "deeptree.hpp"
#include "fstree.hpp"
#include "qx_test.hpp"

#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>

using namespace qxt;

namespace {

// Runs the recursive commands on a directory chain far deeper than their descriptor limit, so a
// walker holding one descriptor open per level would run out long before the bottom. Each table
// row gives the arguments, whether root is needed and a check of the result. The loop builds a new
// tree for every row, runs the command under the limit, requires silence on standard error and
// status 0, and then calls the check, which runs in the test process without that limit.
constexpr int levels = 300;

class Walkers : public TempDirTest {
protected:
    // Runs qorvex with only standard input, output and error open and a limit of 12.
    Result limited(const std::vector<std::string> &args)
    {
        Proc p;
        p.args = args;
        p.before_user = [] {
            // Inherited descriptors would use up part of the limit. With 0 to 2 left open and
            // numbers below 12 allowed, nine remain for the walk.
            close_range(3, ~0u, 0);
            struct rlimit lim = {12, 12};
            setrlimit(RLIMIT_NOFILE, &lim);
        };
        return run_in(p);
    }
};

// The deepest path of the chain below `top`, as walkers spell it.
std::string deepest(const std::string &top)
{
    std::string p = top;
    for (int i = 0; i < levels; i++)
        p += "/d";
    return p;
}

// Lines of `text` that end in `tail`.
int lines_ending(const std::string &text, const std::string &tail)
{
    // Counts only lines closed by a newline: "a:\n:\nb" with tail ":" gives 2. The length test
    // keeps a tail longer than the line from matching across the line before.
    int n = 0;
    for (size_t at = 0, nl; (nl = text.find('\n', at)) != std::string::npos; at = nl + 1)
        if (nl - at >= tail.size() && text.compare(nl - tail.size(), tail.size(), tail) == 0)
            n++;
    return n;
}

} // namespace

TEST_F(Walkers, ChainThreeHundredDeepUnderTwelveDescriptors)
{
    // One line per level, "x@0" to "x@299", so a file lost at any depth of a copy changes the
    // comparison.
    const std::string files = [] {
        std::string all;
        for (int i = 0; i < levels; i++)
            all += "x@" + std::to_string(i) + "\n";
        return all;
    }();
    struct Row {
        std::vector<std::string> args;
        bool root;
        std::function<void(const Result &)> check;
    } rows[] = {
        {{"rm", "-r", "t"}, false, [&](const Result &) { EXPECT_FALSE(exists(path("t"))); }},
        {{"cp", "-r", "t", "u"}, false, [&](const Result &) { EXPECT_EQ(deep_files(path("u"), "d"), files); }},
        {{"mv", "t", "m/t"}, true,
         [&](const Result &) {
             EXPECT_FALSE(exists(path("t")));
             EXPECT_EQ(deep_files(path("m/t"), "d"), files);
         }},
        {{"chmod", "-R", "700", "t"}, false,
         [&](const Result &) {
             // Steps down one directory at a time, closing the parent after opening the child. A
             // failed open ends the loop with a negative fd, which the check after it reports.
             int fd = open(path("t").c_str(), O_RDONLY | O_DIRECTORY);
             for (int i = 0; i < levels && fd >= 0; i++) {
                 struct stat st;
                 ASSERT_EQ(fstatat(fd, "f", &st, 0), 0);
                 ASSERT_EQ(st.st_mode & 0777, 0700u) << i;
                 int next = openat(fd, "d", O_RDONLY | O_DIRECTORY);
                 close(fd);
                 fd = next;
             }
             EXPECT_GE(fd, 0);
             close(fd);
         }},
        {{"chown", "-R", "65534:65534", "t"}, true,
         [&](const Result &) {
             struct stat st;
             int fd = open(path("t").c_str(), O_RDONLY | O_DIRECTORY);
             for (int i = 0; i < levels && fd >= 0; i++) {
                 int next = openat(fd, "d", O_RDONLY | O_DIRECTORY);
                 close(fd);
                 fd = next;
             }
             // After 300 steps fd is the innermost directory, the last one a walk down the chain
             // reaches.
             ASSERT_GE(fd, 0);
             EXPECT_EQ(fstat(fd, &st), 0);
             EXPECT_EQ(st.st_uid, 65534u);
             close(fd);
         }},
        {{"ls", "-R", "t"}, false,
         [&](const Result &r) {
             // One heading is expected for each of the 300 levels, and the next check looks for
             // the innermost by its whole path.
             EXPECT_EQ(lines_ending(r.out, ":"), levels);
             EXPECT_NE(r.out.find("\n" + deepest("t") + ":\n"), std::string::npos);
         }},
        {{"tree", "t"}, false, [&](const Result &r) { EXPECT_EQ(lines_ending(r.out, "-- d"), levels); }},
    };
    bool mounted = false;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.args[0]);
        // Passes over just this row; GTEST_SKIP would end the whole test.
        if (row.root && !is_root())
            continue;
        if (row.args[0] == "mv" && !mounted) {
            ASSERT_EQ(mkdir(path("m").c_str(), 0755), 0);
            // A rename cannot cross file systems, so this mount makes mv copy the tree and remove
            // the source.
            ASSERT_EQ(mount("tmpfs", path("m").c_str(), "tmpfs", 0, "size=8m"), 0);
            mounted = true;
        }
        ASSERT_EQ(system(("rm -rf '" + path("t") + "' '" + path("u") + "'").c_str()), 0);
        ASSERT_TRUE(make_deep(path("t"), levels, "d", 1, "x"));
        Result r = limited(row.args);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.status, 0);
        row.check(r);
    }
}
