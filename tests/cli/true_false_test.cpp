// true and false: fixed statuses, ignored arguments, usage on --help.
#include "qx_test.hpp"

using namespace qxt;

namespace {

const std::string true_usage =
    "Usage: true [--help] [ignored command line argument]...\n"
    "Exit with a status code indicating success.\n"
    "NOTE: your shell may have its own version of true, which\n"
    "usually supersedes the version described here.\n";

const std::string false_usage =
    "Usage: false [--help] [ignored command line argument]...\n"
    "Exit with a status code indicating failure.\n"
    "NOTE: your shell may have its own version of false, which\n"
    "usually supersedes the version described here.\n";

TEST(TrueFalseTest, StatusesAndUsage)
{
    // The rows show that --help is found behind other arguments as well, and that it prints the
    // usage without changing the status, so false --help still ends with 1. Unknown options and a
    // bare "--" print nothing.
    struct {
        std::vector<std::string> args;
        std::string out;
        int status;
    } cases[] = {
        {{"true"}, "", 0},
        {{"true", "-x", "--", "--long", "a"}, "", 0},
        {{"true", "--help"}, true_usage, 0},
        {{"true", "a", "-q", "--help"}, true_usage, 0},
        {{"false"}, "", 1},
        {{"false", "-x", "--", "a"}, "", 1},
        {{"false", "--help"}, false_usage, 1},
        {{"false", "b", "--help"}, false_usage, 1},
    };
    for (const auto &c : cases) {
        // The first element of args picks the command, so both commands share this loop.
        Result r = qx(c.args);
        EXPECT_EQ(r.out, c.out) << c.args.size();
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.status, c.status);
    }
}

TEST(TrueFalseTest, WorkThroughLinkNames)
{
    // Here args holds no command name, only an argument to ignore, so argv0 alone must select the
    // command. The status tells which one ran: 0 for "true", 1 for "false".
    for (const char *name : {"true", "false"}) {
        Proc p;
        p.argv0 = name;
        p.args = {"-v"};
        EXPECT_EQ(run(p).status, name[0] == 't' ? 0 : 1) << name;
    }
}

} // namespace
