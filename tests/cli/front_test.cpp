// The multi-call front end: banner, housekeeping words, dispatch by name.
#include "bytetools.hpp"
#include "qx_test.hpp"

#include <sys/stat.h>
#include <unistd.h>

using namespace qxt;

namespace {

// Runs the multi-call binary as a child process and compares its output, error text and exit
// status with exact strings. The tool list is not written down here: tool_names asks the binary
// for it, and the help and link tests build their expected text from that answer, so adding a tool
// needs no edit. Tests that make links or files run in the fixture's temporary directory; the
// others need no files of their own.
const std::string banner =
    "Utility toolbox.\n"
    "Use \"help\" to list all commands.\n"
    "Use \"--install\" to create symlinks in current directory.\n"
    "Use \"--uninstall\" to remove symlinks in current directory.\n"
    "  Additional \"--verbose\" will display the progress.\n"
    "Use \"--list\" to list all tools.\n"
    "Use \"--version\" to print version number.\n";

// Splits the --list output at newlines and keeps its order, which the expected texts for help,
// install and uninstall rely on. Text after the last newline is dropped.
std::vector<std::string> tool_names()
{
    std::vector<std::string> names;
    std::string out = qx({"--list"}).out, line;
    for (char c : out) {
        if (c == '\n') {
            names.push_back(line);
            line.clear();
        } else {
            line += c;
        }
    }
    return names;
}

class Front : public TempDirTest {};

} // namespace

TEST(FrontTest, NoArgumentsPrintsBanner)
{
    Result r = qx({});
    EXPECT_EQ(r.out, banner);
    EXPECT_EQ(r.err, "");
    // The banner goes to standard output, yet the status is that of a failure.
    EXPECT_EQ(r.status, 1);
}

TEST(FrontTest, UnknownCommands)
{
    // The rows show where the command name comes from. A base name containing "qorvex" hands over
    // to the first argument, so /x/myqorvex-static with "nope" looks up "nope"; otherwise the base
    // name itself is looked up and "a" stays an argument.
    struct Case {
        std::string argv0;
        std::vector<std::string> args;
        std::string name;
    } cases[] = {
        {"qorvex", {"qorvex"}, "qorvex"},
        {"qorvex", {"nosuch", "-x"}, "nosuch"},
        {"/usr/bin/nosuch", {"a"}, "nosuch"},
        {"C:\\bin\\LS", {}, "LS"},           // lookup is case-sensitive
        {"a\\b/nosuch", {}, "nosuch"},        // with a '/', a '\\' is not looked at
        {"/x/myqorvex-static", {"nope"}, "nope"},
    };
    for (const auto &c : cases) {
        Proc r;
        r.argv0 = c.argv0;
        r.args = c.args;
        Result res = run(r);
        EXPECT_EQ(res.err, "Unknown command: \"" + c.name + "\".\n") << c.argv0;
        EXPECT_EQ(res.out, banner) << c.argv0;
        EXPECT_EQ(res.status, 1) << c.argv0;
    }
}

TEST(FrontTest, VersionListAndHelp)
{
    Result v = qx({"--version"});
    EXPECT_EQ(v.out, "qorvex v0.2.3\n");
    EXPECT_EQ(v.status, 0);

    std::vector<std::string> names = tool_names();
    std::string help = "Utility toolbox commands:\n";
    for (const auto &n : names)
        help += "    " + n + "\n";
    // With two tools a and b the text would end in "    a\n    b\n2 commands.\n".
    help += std::to_string(names.size()) + " commands.\n";
    Result h = qx({"help"});
    EXPECT_EQ(h.out, help);
    EXPECT_EQ(h.status, 0);
}

TEST_F(Front, InstallAndUninstallLinks)
{
    std::vector<std::string> names = tool_names();
    Proc r;
    r.args = {"--install", "--quiet"};
    Result res = run_in(r);
    EXPECT_EQ(res.out, ""); // only "--verbose" turns on progress lines
    EXPECT_EQ(res.status, 0);
    for (const auto &n : names) {
        // readlink adds no terminator, so the buffer starts zeroed and its last byte is held back.
        char target[64] = {};
        ASSERT_GT(readlink(path(n).c_str(), target, sizeof target - 1), 0) << n;
        EXPECT_STREQ(target, "qorvex");
    }

    // A user's own file with a command's name survives --uninstall.
    if (!names.empty()) {
        // The link has to go first: opening it for writing would follow it and create a file
        // called qorvex instead.
        unlink(path(names[0]).c_str());
        write_file(path(names[0]), "mine");
    }
    r.args = {"--uninstall", "--verbose"};
    res = run_in(r);
    // names[0] is expected here too, although its file stays: the progress line is printed per
    // name, not per link removed.
    std::string expect;
    for (const auto &n : names)
        expect += "Remove symlink '" + n + "'\n";
    EXPECT_EQ(res.out, expect);
    EXPECT_EQ(res.status, 0);
    for (size_t i = 0; i < names.size(); ++i)
        EXPECT_EQ(exists(path(names[i])), i == 0) << names[i];
    if (!names.empty()) {
        EXPECT_EQ(read_file(path(names[0])), "mine");
    }
}

TEST_F(Front, InstallVerboseReportsEveryLink)
{
    std::vector<std::string> names = tool_names();
    Proc r;
    r.args = {"--install", "--verbose"};
    write_file(path("taken"), "");
    Result res = run_in(r);
    std::string expect;
    for (const auto &n : names)
        expect += "Create symlink '" + n + "'\n";
    EXPECT_EQ(res.out, expect);
    EXPECT_EQ(res.status, 0);
    // Existing links are passed over silently on a second run.
    res = run_in(r);
    // The progress lines come again although no link is new; what stays silent is the error
    // output.
    EXPECT_EQ(res.out, expect);
    EXPECT_EQ(res.err, "");
    EXPECT_EQ(res.status, 0);
}

TEST(FrontTest, WriteErrorOnStandardOutputIsReported)
{
    Proc r;
    r.args = {"--version"};
    // Writes to /dev/full fail with ENOSPC, which turns the usual status 0 of --version into 1.
    r.stdout_file = "/dev/full";
    Result res = run(r);
    EXPECT_EQ(res.err, "qorvex: write error: No space left on device\n");
    EXPECT_EQ(res.status, 1);
}

TEST(FrontTest, ClosedStandardOutputWithNothingWrittenIsFine)
{
    Proc r;
    r.args = {"--install", "--quiet"};
    r.cwd = "/proc"; // links cannot be made there; nothing is printed
    r.close_stdout = true;
    Result res = run(r);
    EXPECT_EQ(res.err, "");
    // Links that could not be made do not count as a failure either.
    EXPECT_EQ(res.status, 0);
}

// A standard descriptor closed at start is never taken by a file a command opens: output meant
// for it fails (and is reported) instead of landing in that file.
TEST_F(Front, ClosedStandardDescriptorsAreNotReused)
{
    // A new file gets the lowest free descriptor. Without protection, tee's "out" would become
    // descriptor 1 in the first row and receive "hello" twice; in the second it would become
    // descriptor 2 and collect the message about nodir/x.
    struct Case {
        const char *what;
        std::string script;
        std::string file;   // contents of "out" afterwards
        std::string err;
        int status;
    } cases[] = {
        {"stdout closed", "echo hello | $QX tee out >&-", "hello\n", "tee: stdout: Bad file descriptor\n", 1},
        {"stderr closed", "$QX tee out nodir/x </dev/null 2>&-", "", "", 1},
        {"stdin closed", "$QX cat <&- >out", "", "", 0},
        {"stdout closed, nothing else open", "$QX echo hi >&-", "", "echo: write error: Bad file descriptor\n", 1},
    };
    for (const Case &c : cases) {
        // A file left by the previous row would otherwise be compared with this row's contents.
        unlink(path("out").c_str());
        Result r = sh("cd '" + dir + "' && " + c.script);
        EXPECT_EQ(r.err, c.err) << c.what;
        EXPECT_EQ(r.status, c.status) << c.what;
        if (exists(path("out")))
            EXPECT_EQ(read_file(path("out")), c.file) << c.what;
        else
            EXPECT_EQ(c.file, "") << c.what;
    }
}
