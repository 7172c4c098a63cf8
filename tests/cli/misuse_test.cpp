// Misuse is a failure: a command that answers a wrong operand count or an option value it
// cannot read with its usage text exits 1, so `cp r $UNSET && rm r` keeps r; --help succeeds.
#include "fstree.hpp"
#include "qx_test.hpp"

#include <sstream>

using namespace qxt;

namespace {

std::vector<std::string> listed_commands()
{
    std::vector<std::string> names;
    std::istringstream in(qx({"--list"}).out);
    for (std::string name; std::getline(in, name);)
        names.push_back(name);
    return names;
}

} // namespace

// Every command of the table: --help prints on standard output and succeeds (false keeps its
// status 1, as it does for everything; su answers only on a terminal).
TEST(Misuse, HelpSucceeds)
{
    std::vector<std::string> names = listed_commands();
    ASSERT_FALSE(names.empty());
    for (const auto &name : names) {
        Proc p;
        p.args = {name, "--help"};
        if (name == "[")
            p.args.push_back("]");
        p.in = "input\n";
        p.tty = name == "su";
        Result r = run(p);
        EXPECT_NE(r.out, "") << name;
        EXPECT_EQ(r.err, "") << name;
        EXPECT_EQ(r.status, name == "false" ? 1 : 0) << name;
    }
}

// Each input prints exactly what the command's --help prints, on the same stream, with
// status 1, and changes nothing in the directory.
class MisuseIn : public TempDirTest {};

TEST_F(MisuseIn, UsageTextFails)
{
    const std::vector<std::vector<std::string>> cases = {
        {"cp"},
        {"cp", "r"},
        {"cp", "-r", "r"},
        {"mv"},
        {"mv", "r"},
        {"ln"},
        {"ln", "r", "a", "b"},
        {"ln", "-s", "r", "a", "b"},
        {"mkdir"},
        {"mkdir", "-p"},
        {"readlink"},
        {"readlink", "-f"},
        {"format"},
        {"format", "-v"},
        {"seq"},
        {"seq", "1", "2", "3", "4"},
        {"seq", "3", "-f"},
        {"seq", "-s"},
        {"sleep"},
        {"sleep", "-m"},
        {"nslookup"},
        {"head", "-n", "", "r"},
        {"head", "-n", "5x", "r"},
        {"head", "-n", "99999999999999999999", "r"},
        {"head", "-c", "1x", "r"},
        {"head", "r", "-n"},
        {"tail", "-n", "5x", "r"},
        {"tail", "-n", "K", "r"},
        {"tail", "-c"},
        {"tail", "-f", "-s"},
        {"sort", "-S", "1x"},
        {"sort", "-S"},
        {"sort", "-S", ""},
        {"sort", "-k"},
        {"sort", "-t"},
        {"sort", "-o"},
        {"cmp", "-n", "1x", "r", "r"},
        {"cmp", "-n", "-1", "r", "r"},
        {"cmp", "r", "r", "-n"},
        {"cmp", "-n", "", "r", "r"},
        {"tree", "-L"},
        {"time", "-o"},
    };
    write_file(path("r"), "keep\n");
    const std::string before = tree_of(dir);
    for (const auto &args : cases) {
        std::string what = testing::PrintToString(args);
        Result help = qx_in({args[0], "--help"});
        ASSERT_EQ(help.status, 0) << what;
        ASSERT_EQ(help.out.compare(0, 6, "Usage:"), 0) << what;
        Result r = qx_in(args, "b\na\n");
        EXPECT_EQ(r.out, help.out) << what;
        EXPECT_EQ(r.err, "") << what;
        EXPECT_EQ(r.status, 1) << what;
        EXPECT_EQ(tree_of(dir), before) << what;
    }
}
