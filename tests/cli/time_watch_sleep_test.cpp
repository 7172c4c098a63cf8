// time: status passed through, the report line and where it goes. watch: the -n forms, the
// title line, -e, -x and its statuses. sleep: units, sums and limits.
#include "bytetools.hpp"
#include "cases.hpp"
#include "usage_letters.hpp"

#include <chrono>
#include <regex>
#include <sys/stat.h>
#include <unistd.h>

using namespace qxt;

namespace {

class Time : public TempDirTest {};
class Watch : public TempDirTest {};

double seconds_of(const std::function<void()> &f)
{
    auto t0 = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

bool matches(const std::string &text, const std::string &re)
{
    return std::regex_match(text, std::regex(re));
}

std::string host_name()
{
    char buf[256] = {};
    gethostname(buf, sizeof buf - 1);
    return buf;
}

// The first title line of a watch run (after the screen clear).
std::string title_of(const std::string &out)
{
    EXPECT_EQ(out.substr(0, 2), "\033c");
    return out.substr(2, out.find('\n') - 2);
}

// Checks the letters a usage text names (less `not_options`, words that only look like
// options) against those the command accepts.
void usage_agrees(const std::string &cmd, const std::string &unknown_text, const std::string &not_options = "")
{
    Result help = qx({cmd, "--help"});
    EXPECT_EQ(help.status, 0);
    auto accepted = accepted_letters([&](char c) {
        Result r = qx({cmd, std::string("-") + c, "-h"});
        return (r.out + r.err).find(unknown_text + c) != std::string::npos;
    });
    auto named = usage_letters(help.out);
    for (char c : not_options)
        named.erase(c);
    EXPECT_EQ(letters_text(named), letters_text(accepted)) << cmd;
}

} // namespace

TEST_F(Time, StatusAndReportLine)
{
    Result r = qx_in({"time", "sh", "-c", "exit 3"});
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(matches(r.err, "real 0m0\\.[0-9]{3}s\n")) << r.err;

    // A wait of about 0.2 s shows in both formats; -p gives hundredths, not milliseconds.
    std::string qx = qorvex_path();
    r = qx_in({"time", "-p", qx, "sleep", "-t", "2"});
    EXPECT_EQ(r.status, 0);
    std::smatch m;
    ASSERT_TRUE(std::regex_match(r.err, m, std::regex("real 0\\.([0-9]{2})\n"))) << r.err;
    EXPECT_GE(std::stoi(m[1]), 19);
    EXPECT_LT(std::stoi(m[1]), 60);
    r = qx_in({"time", qx, "sleep", "-t", "2"});
    ASSERT_TRUE(std::regex_match(r.err, m, std::regex("real 0m0\\.([0-9]{3})s\n"))) << r.err;
    EXPECT_GE(std::stoi(m[1]), 195);

    // Stopping mode: options after the command are the command's.
    r = qx_in({"time", "sh", "-c", "echo \"$0\"", "-p"});
    EXPECT_EQ(r.out, "-p\n");
    EXPECT_TRUE(matches(r.err, "real 0m0\\.[0-9]{3}s\n")) << r.err;
}

TEST_F(Time, ReportFile)
{
    Result r = qx_in({"time", "-o", "rep", "sh", "-c", "exit 4"});
    EXPECT_EQ(r.status, 4);
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(matches(read_file(path("rep")), "real 0m0\\.[0-9]{3}s\n"));
    r = qx_in({"time", "-a", "-p", "-o", "rep", "true"});
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(matches(read_file(path("rep")), "real 0m0\\.[0-9]{3}s\nreal 0\\.[0-9]{2}\n")) << read_file(path("rep"));
    r = qx_in({"time", "-o", "rep", "true"}); // without -a the file starts again
    EXPECT_TRUE(matches(read_file(path("rep")), "real 0m0\\.[0-9]{3}s\n"));

    // An empty name counts as no file.
    r = qx_in({"time", "-o", "", "true"});
    EXPECT_TRUE(matches(r.err, "real 0m0\\.[0-9]{3}s\n")) << r.err;

    // A file that cannot be opened: the command still runs and its status is kept.
    r = qx_in({"time", "-o", path("no/such/rep"), "sh", "-c", "touch ran; exit 5"});
    EXPECT_EQ(r.status, 5);
    EXPECT_EQ(r.err, "time: " + path("no/such/rep") + ": file open error\n");
    EXPECT_TRUE(exists(path("ran")));

    // A report that cannot be written fails a command that succeeded.
    r = qx_in({"time", "-o", "/dev/full", "true"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "time: /dev/full: No space left on device\n");
}

TEST_F(Time, Failures)
{
    check_cases({
                    {{"time"}, "", "time: missing operand\n", 1},
                    {{"time", "-x", "true"}, "", "time: unknown switch: -x\n", 100},
                    {{"time", "--verbose", "true"}, "", "time: unknown switch: --\n", 100},
                },
                [](const std::vector<std::string> &args) { return qx(args); });
    // -o without its file prints the usage.
    Result help = qx({"time", "--help"});
    Result r = qx({"time", "-o"});
    EXPECT_EQ(r.out, help.out);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(help.out.substr(0, 46), "Usage: time [OPTION]... COMMAND [ARGUMENTS]...");
    // A command that cannot be started: -1 as the status, and still the report.
    r = qx({"time", "no-such-command-qx"});
    EXPECT_EQ(r.status, 255);
    EXPECT_TRUE(matches(r.err, "real 0m0\\.[0-9]{3}s\n")) << r.err;
    usage_agrees("time", "unknown switch: -");
}

TEST_F(Time, RegistryDecidesWhetherAnythingStarts)
{
    mkdir(path("reg").c_str(), 0755);
    Proc p;
    p.args = {"time", "true"};
    p.env = {{"QORVEX_REGISTRY", path("reg")}};
    EXPECT_EQ(run(p).status, 255); // no loader key
    system(("mkdir -p " + path("reg/run/svc") + " && touch " + path("reg/run/svc/loader")).c_str());
    EXPECT_EQ(run(p).status, 0);
    if (!is_root())
        GTEST_SKIP() << "needs root for a set-user-ID copy";
    // A set-id process does not take its registry from its caller.
    unlink(path("reg/run/svc/loader").c_str());
    std::string copy = path("qx-setuid");
    write_file(copy, read_file(qorvex_path()), 04755);
    ASSERT_EQ(chmod(copy.c_str(), 04755), 0);
    p.exe = copy;
    p.as_uid = 65534;
    EXPECT_EQ(run(p).status, 0);
    p.exe = "";
    EXPECT_EQ(run(p).status, 255);
}

TEST_F(Watch, IntervalForms)
{
    struct {
        std::string value, prefix;
    } ok[] = {
        {"0.5", "Every 0.5s: "},    {"1.25", "Every 1.25s: "}, {".5", "Every 0.5s: "},
        {"2.", "Every 2.0s: "},     {"2.050", "Every 2.05s: "}, {"1.2345", "Every 1.234s: "},
        {"0", "Every 0.0s: "},      {"4294967.295", "Every 4294967.295s: "},
    };
    for (auto &k : ok) {
        Result r = qx_in({"watch", "-e", "-n", k.value, "false"});
        EXPECT_EQ(r.status, 8) << k.value;
        EXPECT_EQ(title_of(r.out).substr(0, k.prefix.size()), k.prefix) << k.value;
        EXPECT_EQ(r.err, "") << k.value;
    }
    Result r = qx_in({"watch", "-e", "false"});
    EXPECT_EQ(title_of(r.out).substr(0, 12), "Every 2.0s: ");

    for (std::string bad : {"2.x", "", "abc", ".", "-1", "-0.5", " .4", "4294968", "4294967.296"}) {
        r = qx_in({"watch", "-e", "-n", bad, "false"});
        EXPECT_EQ(r.out, "") << bad;
        EXPECT_EQ(r.err, "watch: missing or invalid operand of -n\n") << bad;
        EXPECT_EQ(r.status, 2) << bad;
    }
    r = qx_in({"watch", "-n"});
    EXPECT_EQ(r.err, "watch: missing or invalid operand of -n\n");
    EXPECT_EQ(r.status, 2);
}

TEST_F(Watch, TitleLine)
{
    // Not a terminal: 80 columns, so the title is 79 wide.
    const std::string host = host_name();
    Result r = qx_in({"watch", "-e", "-n", "1.5", "echo out;", "exit 3"});
    EXPECT_EQ(r.status, 8);
    std::string title = title_of(r.out);
    EXPECT_EQ(title.size(), 79u) << title;
    const std::string prefix = "Every 1.5s: ";
    long w = 80 - static_cast<long>(prefix.size()) - 1 - static_cast<long>(host.size()) - 24;
    ASSERT_GT(w, 20) << "host name too long for this check";
    std::string field = "echo out; exit 3";
    field.resize(static_cast<size_t>(w), ' ');
    ASSERT_GE(title.size(), prefix.size() + field.size() + 2 + host.size() + 2);
    EXPECT_EQ(title.substr(0, prefix.size() + field.size() + 2), prefix + field + "  ");
    EXPECT_EQ(title.substr(prefix.size() + field.size() + 2, host.size() + 2), host + ": ");
    EXPECT_TRUE(matches(title.substr(title.size() - 20), " [0-9]{4}\\.[0-9]{2}\\.[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}"))
        << title;
    EXPECT_EQ(r.out.substr(2 + title.size() + 1), "out\n\ncommand exit with 3\n");

    // A command text longer than the field is cut and ends in "...".
    std::string longword(200, 'w');
    r = qx_in({"watch", "-e", "-n", "1.5", "exit 1 #", longword});
    title = title_of(r.out);
    EXPECT_EQ(title.size(), 79u);
    std::string cut = ("exit 1 # " + longword).substr(0, static_cast<size_t>(w - 3)) + "...";
    EXPECT_EQ(title.substr(prefix.size(), cut.size() + 2), cut + "  ");

    // -t: only the clear before each run.
    r = qx_in({"watch", "-t", "-e", "echo out; exit 1"});
    EXPECT_EQ(r.out, "\033cout\n\ncommand exit with 1\n");
}

TEST_F(Watch, LongHostNameLeavesTheFieldEmpty)
{
    if (!is_root())
        GTEST_SKIP() << "needs root for a host name of its own";
    if (std::string tool = missing_tool({"unshare"}); !tool.empty())
        QX_SKIP_MISSING_TOOL(tool);
    const std::string host(63, 'h'); // the longest that fits the 64-byte buffer
    Result r = sh("unshare --uts sh -c 'hostname " + host + " && exec \"$QX\" watch -e -n 1.5 false'");
    if (r.err.find("unshare") != std::string::npos)
        GTEST_SKIP() << "unshare fails here: " << r.err;
    EXPECT_EQ(r.status, 8);
    std::string title = title_of(r.out);
    EXPECT_EQ(title.substr(0, 12 + 2 + host.size() + 2), "Every 1.5s:   " + host + ": ") << title;
    EXPECT_EQ(title.find("false"), std::string::npos);
}

TEST_F(Watch, RunsAgainAfterThePause)
{
    // The first run succeeds and leaves a mark; the second, 0.3 s later, fails.
    double took = seconds_of([&] {
        Result r = qx_in({"watch", "-t", "-e", "-n", "0.3", "-x", "sh", "-c", "[ -e mark ] && exit 4; touch mark"});
        EXPECT_EQ(r.out, "\033c\033c\ncommand exit with 4\n");
        EXPECT_EQ(r.status, 8);
    });
    EXPECT_GE(took, 0.3);
}

TEST_F(Watch, CommandsAndFailures)
{
    // -x runs the words themselves; without it they go through "sh -c" as one text.
    Result r = qx_in({"watch", "-t", "-e", "-x", "no-such-command-qx"});
    EXPECT_EQ(r.out, "\033c\ncommand exit with -1\n");
    EXPECT_EQ(r.status, 8);
    r = qx_in({"watch", "-t", "-e", "-x", "sh", "-c", "exit 6"});
    EXPECT_EQ(r.out, "\033c\ncommand exit with 6\n");
    r = qx_in({"watch", "-t", "-e", "exit", "7"});
    EXPECT_EQ(r.out, "\033c\ncommand exit with 7\n");

    struct Case {
        std::vector<std::string> args;
        std::string err;
        int status;
    } cases[] = {
        {{"watch"}, "watch: missing operand\n", 3},
        {{"watch", "-e", "-t"}, "watch: missing operand\n", 3},
        {{"watch", "-z", "true"}, "watch: unknown switch: -z\n", 1},
        {{"watch", "--errexits", "true"}, "watch: unknown switch: --\n", 1},
    };
    for (auto &c : cases) {
        r = qx(c.args);
        EXPECT_EQ(r.out, "") << c.args.back();
        EXPECT_EQ(r.err, c.err) << c.args.back();
        EXPECT_EQ(r.status, c.status) << c.args.back();
    }
    // A screen that cannot be written ends the loop.
    Proc p;
    p.args = {"watch", "-n", "0", "true"};
    p.stdout_file = "/dev/full";
    p.timeout_s = 10;
    r = run(p);
    EXPECT_EQ(r.err, "watch: write error: No space left on device\n");
    EXPECT_EQ(r.status, 1);
}

// Fractions and the suffixes s, m, h and d, as GNU sleep reads them; a suffix names the unit
// of its own number, whatever the options say.
TEST(Sleep, FractionsAndSuffixes)
{
    for (std::vector<std::string> args : std::vector<std::vector<std::string>>{
             {"0.3"}, {"0.1", "0.2"}, {".3s"}, {"0.005m"}, {"0.0000834h"}, {"0.00000348d"},
             {"2e-1", "0.1"}, {"-m", "0.3s"}, {"-t", "3"}, {"-t", "2.5", "0.5"}, {"1.3", " -1"}}) {
        args.insert(args.begin(), "sleep");
        double took = seconds_of([&] {
            Result r = qx(args);
            EXPECT_EQ(r.out + r.err, "") << testing::PrintToString(args);
            EXPECT_EQ(r.status, 0) << testing::PrintToString(args);
        });
        EXPECT_GE(took, 0.3) << testing::PrintToString(args);
        EXPECT_LT(took, 2.0) << testing::PrintToString(args);
    }
}

// A word that is not a number of time is reported, each of them, and nothing is waited for.
TEST(Sleep, InvalidIntervals)
{
    struct Case {
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {{"x"}, "sleep: invalid time interval 'x'\n"},
        {{""}, "sleep: invalid time interval ''\n"},
        {{"5ms"}, "sleep: invalid time interval '5ms'\n"},
        {{"1.5.5"}, "sleep: invalid time interval '1.5.5'\n"},
        {{"1 "}, "sleep: invalid time interval '1 '\n"},
        {{"s"}, "sleep: invalid time interval 's'\n"},
        {{"."}, "sleep: invalid time interval '.'\n"},
        {{"nan"}, "sleep: invalid time interval 'nan'\n"},
        {{"1y"}, "sleep: invalid time interval '1y'\n"},
        {{"10", "x", "2x"}, "sleep: invalid time interval 'x'\nsleep: invalid time interval '2x'\n"},
        {{"-v", "x", "-d", "30"}, "sleep: invalid time interval 'x'\n"},
    };
    for (auto &c : cases) {
        std::vector<std::string> args = c.args;
        args.insert(args.begin(), "sleep");
        double took = seconds_of([&] {
            Result r = qx(args);
            EXPECT_EQ(r.out, "") << testing::PrintToString(args);
            EXPECT_EQ(r.err, c.err) << testing::PrintToString(args);
            EXPECT_EQ(r.status, 1) << testing::PrintToString(args);
        });
        EXPECT_LT(took, 2.0) << testing::PrintToString(args);
    }
}

TEST(WatchUsage, LettersAgree)
{
    Result r = qx({"watch", "--help"});
    EXPECT_EQ(r.out.substr(0, 42), "Usage: watch [OPTION]... COMMAND [ARG]...\n");
    usage_agrees("watch", "unknown switch: -", "c"); // the "sh -c" of the -x line
}

TEST(Sleep, UnitsSumsAndLimits)
{
    struct Case {
        std::vector<std::string> args;
        std::string out;
        int status;
    } cases[] = {
        {{"sleep", "0"}, "", 0},
        {{"sleep", "-d", "25"}, "", 1},
        {{"sleep", "-v", "-d", "25"}, "sleep: interval too long\n", 1},
        {{"sleep", "-h", "597"}, "", 1},                        // just over 2147480000 ms
        {{"sleep", "-m", "35791", "1"}, "", 1},                 // the sum counts, then the unit
        {{"sleep", "2147481"}, "", 1},
        {{"sleep", "-t", "21474801"}, "", 1},
        {{"sleep", "-t", "-d", "25"}, "", 1},                   // the last unit wins
        {{"sleep", "10", " -20"}, "", 0},                       // a negative sum: at once
        {{"sleep", "-d", "106751991167301"}, "", 1},            // no wrap to a short wait
        {{"sleep", "99999999999999999999", "99999999999999999999"}, "", 1},
        {{"sleep", "2147480.0005"}, "", 1},                     // a fraction of a millisecond over
        {{"sleep", "-d", "24.856"}, "", 1},
        {{"sleep", "1e400"}, "", 1},
        {{"sleep", "inf"}, "", 1},
        {{"sleep", "0.5", " -1.5"}, "", 0},                     // a negative sum with fractions
        {{"sleep", "-x", "1"}, "Unknown switch: -x\n", 100},
    };
    for (auto &c : cases) {
        double took = seconds_of([&] {
            Result r = qx(c.args);
            EXPECT_EQ(r.out, c.out) << c.args.back();
            EXPECT_EQ(r.err, "") << c.args.back();
            EXPECT_EQ(r.status, c.status) << c.args.back();
        });
        EXPECT_LT(took, 2.0) << c.args.back();
    }
    double took = seconds_of([] { EXPECT_EQ(qx({"sleep", "-d", "-t", "1", "1"}).status, 0); });
    EXPECT_GE(took, 0.2);
    EXPECT_LT(took, 2.0);
    took = seconds_of([] { EXPECT_EQ(qx({"sleep", "-t", "-s", "0.5", "0"}).status, 0); });
    EXPECT_GE(took, 0.5);
    EXPECT_LT(took, 2.0);

    Result help = qx({"sleep", "--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.substr(0, 35), "Usage: sleep [OPTION]... NUMBER...\n");
    Result r = qx({"sleep"});
    EXPECT_EQ(r.out, help.out);
    EXPECT_EQ(r.status, 1);
    r = qx({"sleep", "-v"});
    EXPECT_EQ(r.out, help.out);
    usage_agrees("sleep", "Unknown switch: -");
}
