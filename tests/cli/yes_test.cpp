// yes: repeated lines until the output goes away.
#include "qx_test.hpp"
#include "usage_letters.hpp"

#include <cstdio>

using namespace qxt;

namespace {

// Output of `qorvex yes ARGS | head HEAD_ARGS` through the shell.
std::string yes_head(const std::string &args, const std::string &head_args)
{
    std::string cmd = std::string("'") + qorvex_path() + "' yes " + args + " | head " + head_args;
    FILE *p = popen(cmd.c_str(), "r");
    EXPECT_NE(p, nullptr);
    std::string out;
    char buf[65536];
    for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;)
        out.append(buf, n);
    // The shell returns the status of the last command in the pipeline, so the zero checked here
    // is head's; how yes itself ends goes unchecked.
    EXPECT_EQ(pclose(p), 0);
    return out;
}

TEST(YesTest, RepeatsUntilThePipeCloses)
{
    EXPECT_EQ(yes_head("", "-n 3"), "y\ny\ny\n");
    EXPECT_EQ(yes_head("a b c", "-n 2"), "a b c\na b c\n");
    // Empty arguments still count when the line is joined with single spaces, so x gets a space on
    // both sides.
    EXPECT_EQ(yes_head("'' x ''", "-n 2"), " x \n x \n");
    std::string many;
    for (int i = 0; i < 100000; ++i)
        many += "qorvex yes\n";
    EXPECT_EQ(yes_head("qorvex yes", "-n 100000"), many);
}

TEST(YesTest, LinesLongerThanAnOutputBlock)
{
    // With the space, the a and the newline, each line is 70003 bytes, more than the helper's
    // 65536-byte buffer.
    std::string word(70000, 'z');
    std::string out = yes_head(word + " a", "-n 3");
    EXPECT_EQ(out, word + " a\n" + word + " a\n" + word + " a\n");
}

TEST(YesTest, OptionsAndErrors)
{
    const std::string usage =
        "Usage: yes [STRING]...\n"
        "  or:  yes OPTION\n"
        "Repeatedly output a line with all specified STRING(s), or \"y\"\n";
    // An operand does not end option parsing: --help and -x are still recognised after a.
    struct {
        std::vector<std::string> args;
        std::string out, err;
        int status;
    } cases[] = {
        {{"yes", "--help"}, usage, "", 0},
        {{"yes", "a", "--help"}, usage, "", 0},
        {{"yes", "a", "-x"}, "", "yes: unknown switch: -x\n", 100},
        {{"yes", "---"}, "", "yes: unknown switch: --\n", 100},
        {{"yes", "-y"}, "", "yes: unknown switch: -y\n", 100},
    };
    for (const auto &c : cases) {
        Result r = qx(c.args);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.status, c.status);
    }
}

TEST(YesTest, AcceptsNoLetters)
{
    // The callback is true on status 100, which OptionsAndErrors expects for an unknown switch, so
    // a refused letter must stay out of the set.
    std::set<char> accepted = accepted_letters([](char l) {
        return qx({"yes", std::string("-") + l}).status == 100;
    });
    EXPECT_EQ(letters_text(accepted), "");
}

TEST(YesTest, FullDiskEndsWithAnError)
{
    Proc p;
    p.args = {"yes", "a"};
    p.stdout_file = "/dev/full";
    // Writes to /dev/full fail with ENOSPC; the limit stops a yes that ignored this from looping
    // on.
    p.timeout_s = 20;
    Result r = run(p);
    EXPECT_EQ(r.err, "yes: write error: No space left on device\n");
    EXPECT_EQ(r.status, 1);
}

} // namespace
