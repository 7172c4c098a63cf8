// wc: counts, the fifteen column layouts, widths from the totals, failed inputs.
#include "qx_test.hpp"
#include "textfilters.hpp"
#include "usage_letters.hpp"

#include <sys/stat.h>

using namespace qxt;

namespace {

const std::string usage =
    "Usage: wc [OPTION]... [FILE]\n"
    "Print newline, word, and byte counts for each FILE,\n"
    "and a total line if more than one FILE is specified.\n"
    "With no FILE, or when FILE is -, read standard input.\n"
    "\n"
    "    -c    --bytes            print the byte counts\n"
    "    -l    --lines            print the newline counts\n"
    "    -L    --max-line-length  print the length of the longest line\n"
    "    -w    --words            print the word counts\n";

class Wc : public TempDirTest {};

} // namespace

TEST(WcTest, CountsOfStandardInput)
{
    struct {
        std::vector<std::string> args;
        std::string in, out;
    } cases[] = {
        // 1 line, 3 words, 13 bytes, longest 7; standard input's name is empty.
        {{"wc"}, "one two\nthree", "1 3 13 \n"},
        {{"wc", "-L"}, "one two\nthree", "7 \n"},
        {{"wc"}, "", "0 0 0 \n"},
        {{"wc", "-lwcL"}, "", "0 0 0 0 \n"},
        {{"wc", "-w"}, " \t\v\f\r\n lead  trail \n\xff\x80 \x01", "4 \n"},
        {{"wc", "-L"}, "\t\tab\ncd", "4 \n"},
        {{"wc", "-"}, "a b\n", "1 2 4 -\n"},
        {{"wc", "--lines", "--max-line-length"}, "abc\nde\n", "2 3 \n"},
        {{"wc", "--bytes", "-"}, "abc\nde\n", "7 -\n"},
        {{"wc", "--words=x"}, "a", "Unknown switch: -=\n"},
    };
    for (const auto &c : cases) {
        Result r = qx(c.args, c.in);
        EXPECT_EQ(r.out, c.out) << c.args.back();
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.status, c.out.rfind("Unknown", 0) == 0 ? 100 : 0);
    }
}

TEST(WcTest, HelpAndUnknownSwitch)
{
    Result r = qx({"wc", "--help"});
    EXPECT_EQ(r.out, usage);
    EXPECT_EQ(r.status, 0);
    r = qx({"wc", "-x"});
    EXPECT_EQ(r.out, "Unknown switch: -x\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 100);
}

TEST_F(Wc, EveryDisplayModeWithWidthsFromTheTotal)
{
    // a: 3 lines, 5 words, 17 bytes, longest 6; b: 120 lines, 120 words, 720 bytes, longest 9.
    write_file(path("a"), "ab cd\nefghij\nk l\n");
    std::string b;
    for (int i = 0; i < 120; ++i)
        b += (i % 2 ? "x" : "123456789") + std::string("\n");
    write_file(path("b"), b);
    Result full = qx_in({"wc", "-lwcL", "a", "b"});
    ASSERT_EQ(full.out, "  3   5  17 6 a\n"
                        "120 120 720 9 b\n"
                        "123 125 737 9 total\n");
    // Every mode picks its columns from the full rows, in the order lines, words, bytes, longest.
    const char *letters[] = {"-c", "-w", "-l", "-L"}; // bits 1, 2, 4, 8
    const int column_of_bit[] = {2, 1, 0, 3};
    const char *cells[3][4] = {{"  3", "  5", " 17", "6"}, {"120", "120", "720", "9"}, {"123", "125", "737", "9"}};
    const char *names[] = {"a", "b", "total"};
    for (int mode = 1; mode < 16; ++mode) {
        std::vector<std::string> args = {"wc"};
        for (int bit = 0; bit < 4; ++bit)
            if (mode & (1 << bit))
                args.push_back(letters[bit]);
        args.push_back("a");
        args.push_back("b");
        std::string want;
        for (int row = 0; row < 3; ++row) {
            std::string line;
            for (int col = 0; col < 4; ++col)
                for (int bit = 0; bit < 4; ++bit)
                    if ((mode & (1 << bit)) && column_of_bit[bit] == col)
                        line += std::string(line.empty() ? "" : " ") + cells[row][col];
            want += line + " " + names[row] + "\n";
        }
        Result r = qx_in(args);
        EXPECT_EQ(r.out, want) << "mode " << mode;
        EXPECT_EQ(r.status, 0);
    }
    // The later options add to the first one's choice, whatever their order.
    EXPECT_EQ(qx_in({"wc", "-L", "-c", "a"}).out, "17 6 a\n");
}

TEST_F(Wc, FailedInputsAreReportedInPlaceAndFailTheRun)
{
    write_file(path("a"), "x y\n");
    mkdir(path("d").c_str(), 0755);
    Result r = qx_in({"wc", "a", "missing", "d", "a"});
    EXPECT_EQ(r.out, "1 2 4 a\n1 2 4 a\n2 4 8 total\n");
    EXPECT_EQ(r.err, "wc: missing: No such file or directory\nwc: d: Is a directory\n");
    EXPECT_EQ(r.status, 1);
    // The order of rows and messages on a shared stream follows the operands.
    EXPECT_EQ(run_in(shell("QX wc -l a missing a 2>&1")).out, "1 a\nwc: missing: No such file or directory\n1 a\n2 total\n");
}

TEST_F(Wc, UnreadableInputKeepsItsOwnError)
{
    if (!is_root())
        GTEST_SKIP() << "needs root to run as another user";
    write_file(path("secret"), "s\n", 0600);
    Proc p;
    p.args = {"wc", "secret", "missing"};
    p.as_uid = 65534;
    Result r = run_in(p);
    EXPECT_EQ(r.out, "0 0 0 total\n");
    EXPECT_EQ(r.err, "wc: secret: Permission denied\nwc: missing: No such file or directory\n");
    EXPECT_EQ(r.status, 1);
}

TEST(WcTest, UsageNamesTheAcceptedLetters)
{
    std::set<char> accepted = accepted_letters([](char l) {
        return qx({"wc", std::string("-") + l}, "").status == 100;
    });
    EXPECT_EQ(letters_text(usage_letters(qx({"wc", "--help"}).out)), letters_text(accepted));
}
