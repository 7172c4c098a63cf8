// The multi-call front end: banner, housekeeping words, dispatch by name, CMD --version.
#include "bytetools.hpp"
#include "cases.hpp"
#include "qx_test.hpp"

#include <map>
#include <sys/stat.h>
#include <sys/utsname.h>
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

std::string version_line(const std::string &cmd)
{
    return cmd + " (qorvex) 0.2.3\n";
}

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

TEST(FrontTest, HelpWordPrintsTheBannerWithSuccess)
{
    Result r = qx({"--help"});
    EXPECT_EQ(r.out, banner);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
}

TEST_F(Front, InstallAndUninstallLinks)
{
    // Links made away from the executable hold its whole path, so they lead to it.
    std::vector<std::string> names = tool_names();
    char *real = realpath(qorvex_path(), nullptr);
    std::string exe = real;
    free(real);
    Proc r;
    r.args = {"--install"};
    Result res = run_in(r);
    EXPECT_EQ(res.out, ""); // only "--verbose" turns on progress lines
    EXPECT_EQ(res.err, "");
    EXPECT_EQ(res.status, 0);
    for (const auto &n : names) {
        char target[4096] = {};
        ASSERT_GT(readlink(path(n).c_str(), target, sizeof target - 1), 0) << n;
        EXPECT_EQ(target, exe) << n;
    }
    EXPECT_EQ(sh("'" + path("echo") + "' linked").out, "linked\n");

    // A user's own file with a command's name survives --uninstall, and so does a link that
    // leads elsewhere.
    ASSERT_GE(names.size(), 2u);
    unlink(path(names[0]).c_str());
    write_file(path(names[0]), "mine");
    unlink(path(names[1]).c_str());
    ASSERT_EQ(symlink("/bin/sh", path(names[1]).c_str()), 0);
    r.args = {"--uninstall", "--verbose"};
    res = run_in(r);
    std::string expect;
    for (const auto &n : names)
        expect += "Remove symlink '" + n + "'\n";
    EXPECT_EQ(res.out, expect);
    EXPECT_EQ(res.status, 0);
    for (size_t i = 0; i < names.size(); ++i)
        EXPECT_EQ(exists(path(names[i])), i < 2) << names[i];
    EXPECT_EQ(read_file(path(names[0])), "mine");
}

TEST_F(Front, InstalledUnderAnotherNameLinksToThatName)
{
    // qorvex-static beside its links: each holds the name alone, and they work.
    std::string bin = path("bin"), exe = bin + "/qorvex-static";
    ASSERT_EQ(mkdir(bin.c_str(), 0755), 0);
    write_file(exe, read_file(qorvex_path()), 0755);
    Proc r;
    r.exe = exe;
    r.argv0 = "./qorvex-static";
    r.cwd = bin;
    r.args = {"--install"};
    Result res = run(r);
    EXPECT_EQ(res.err, "");
    EXPECT_EQ(res.status, 0);
    for (const std::string &n : tool_names()) {
        char target[64] = {};
        ASSERT_GT(readlink((bin + "/" + n).c_str(), target, sizeof target - 1), 0) << n;
        EXPECT_STREQ(target, "qorvex-static") << n;
    }
    EXPECT_EQ(sh("'" + bin + "/echo' linked").out, "linked\n");
    // Named as the place, the executable's own directory is still beside it.
    r.cwd = dir;
    r.args = {"--uninstall", "bin"};
    res = run(r);
    EXPECT_EQ(res.status, 0) << res.err;
    EXPECT_EQ(sh("ls -A '" + bin + "'").out, "qorvex-static\n");
    r.args = {"--install", "bin/"};
    res = run(r);
    EXPECT_EQ(res.status, 0) << res.err;
    char target[64] = {};
    ASSERT_GT(readlink((bin + "/cat").c_str(), target, sizeof target - 1), 0);
    EXPECT_STREQ(target, "qorvex-static");
}

TEST_F(Front, InstallIntoADirectory)
{
    std::vector<std::string> names = tool_names();
    std::string links = path("links");
    ASSERT_EQ(mkdir(links.c_str(), 0755), 0);
    write_file(links + "/cat", "mine"); // another file holds the name
    // -s is taken (links are symbolic anyway), the words in any order.
    Proc r;
    r.args = {"--install", "--verbose", "links", "-s"};
    Result res = run_in(r);
    std::string expect;
    for (const auto &n : names)
        expect += "Create symlink '" + n + "'\n";
    EXPECT_EQ(res.out, expect);
    EXPECT_EQ(res.err, "qorvex: links/cat: File exists\n");
    EXPECT_EQ(res.status, 1);
    EXPECT_EQ(read_file(links + "/cat"), "mine");
    for (const auto &n : names) {
        EXPECT_TRUE(exists(links + "/" + n)) << n;
        EXPECT_FALSE(exists(path(n))) << n; // nothing in the current directory
    }
    EXPECT_EQ(sh("'" + links + "/echo' linked").out, "linked\n");
    // Again: its own links are no trouble, the other file still is.
    r.args = {"--install", "links"};
    res = run_in(r);
    EXPECT_EQ(res.out, "");
    EXPECT_EQ(res.err, "qorvex: links/cat: File exists\n");
    EXPECT_EQ(res.status, 1);

    struct Case {
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {{"--install", "nodir"}, "qorvex: nodir: No such file or directory\n"},
        {{"--install", "links/cat"}, "qorvex: links/cat: Not a directory\n"},
        {{"--install", "a", "b"}, "qorvex: extra operand 'b'\n"},
        {{"--uninstall", "links", "b"}, "qorvex: extra operand 'b'\n"},
    };
    for (const Case &c : cases) {
        r.args = c.args;
        res = run_in(r);
        EXPECT_EQ(res.out, "") << c.args[1];
        EXPECT_EQ(res.err, c.err) << c.args[1];
        EXPECT_EQ(res.status, 1) << c.args[1];
    }
    EXPECT_FALSE(exists(path("a")));
    EXPECT_FALSE(exists(path("ls")));

    r.args = {"--uninstall", "links"};
    res = run_in(r);
    EXPECT_EQ(res.status, 0) << res.err;
    EXPECT_EQ(sh("ls -A '" + links + "'").out, "cat\n");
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
    r.args = {"--uninstall"};
    r.cwd = "/proc"; // no links there; nothing is printed
    r.close_stdout = true;
    Result res = run(r);
    EXPECT_EQ(res.err, "");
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

// The commands whose own rules already give the word a meaning keep it; all others print
// the version line (GNU prints its own version there) with status 0.
TEST(FrontTest, VersionOfEveryCommand)
{
    struct utsname u;
    ASSERT_EQ(uname(&u), 0);
    const std::map<std::string, CmdCase> kept = {
        {"echo", {{}, "--version\n", "", 0}},         // echo's words are text
        {"true", {{}, "", "", 0}},                    // options are ignored
        {"false", {{}, "", "", 1}},
        {"test", {{}, "", "", 0}},                    // one non-empty word is true
        {"stty", {{}, "stty v0.2.3\n", "", 0}},       // stty's own version line
        {"arch", {{}, std::string(u.machine) + "\n", "", 0}}, // arch ignores its arguments
        {"su", {{}, "", "su: stdin must be a TTY\n", 255}}, // checked before the options
    };
    std::vector<std::string> names = tool_names();
    ASSERT_EQ(names.size(), 53u);
    for (const std::string &name : names) {
        Result r = qx({name, "--version"});
        auto k = kept.find(name);
        CmdCase want = k != kept.end() ? k->second : CmdCase{{}, version_line(name), "", 0};
        EXPECT_EQ(r.out, want.out) << name;
        EXPECT_EQ(r.err, want.err) << name;
        EXPECT_EQ(r.status, want.status) << name;
    }
}

// Where the word stands decides, as it does for GNU's commands: among the options (also after
// others, in permuting and stopping mode), yes; after "--", as an option's value, after an
// unknown letter or as an operand of a stopping command, no.
TEST(FrontTest, VersionPositions)
{
    std::vector<CmdCase> cases = {
        {{"cat", "-n", "--version"}, version_line("cat"), "", 0},
        {{"cat", "--version", "-x"}, version_line("cat"), "", 0},
        {{"cat", "-x", "--version"}, "", "cat: Unknown switch: -x\n", 100},
        {{"cat", "--", "--version"}, "", "cat: --version: No such file or directory\n", 1},
        {{"cat", "--version=1"}, "", "cat: Unknown switch: --\n", 100},
        {{"uname", "-a", "--version"}, version_line("uname"), "", 0},
        {{"env", "-i", "--version"}, version_line("env"), "", 0},
        {{"rm", "--version"}, version_line("rm"), "", 0},                    // bare-message command
        {{"hostname", "--version"}, version_line("hostname"), "", 0},        // unknown switch is 1
        {{"hostname", "--bogus"}, "", "hostname: unknown switch: --\n", 1},
        {{"chmod", "-v", "--version"}, version_line("chmod"), "", 0},
        {{"dd", "if=/nonexistent", "--version"}, version_line("dd"), "", 0},
        {{"dd", "--", "--version"}, "", "dd: invalid argument: '--version'\n", 1},
        {{"[", "--version"}, version_line("["), "", 0},
        {{"[", "--version", "]"}, "", "", 0},
        {{"[", "--version", "x"}, "", "[: missing ']'\n", 1},
    };
    check_cases(cases, [](const std::vector<std::string> &a) { return qx(a); });
}

// Through a link the line names the link's command.
TEST(FrontTest, VersionThroughALink)
{
    Proc p;
    p.argv0 = "/usr/bin/ls";
    p.args = {"--version"};
    Result r = run(p);
    EXPECT_EQ(r.out, version_line("ls"));
    EXPECT_EQ(r.status, 0);
}

// su with a terminal reaches its options, and knows the word there.
TEST(FrontTest, VersionOfSuOnATerminal)
{
    Proc p;
    p.args = {"su", "--version"};
    p.tty = true;
    Result r = run(p);
    EXPECT_EQ(r.out, version_line("su"));
    EXPECT_EQ(r.status, 0);
}
