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

// Beyond the usage letters: -m.
TEST(WcTest, UsageNamesTheAcceptedLetters)
{
    std::set<char> accepted = accepted_letters([](char l) {
        return qx({"wc", std::string("-") + l}, "").status == 100;
    });
    std::set<char> expected = usage_letters(qx({"wc", "--help"}).out);
    expected.insert('m');
    EXPECT_EQ(letters_text(expected), letters_text(accepted));
}

// -m under a UTF-8 locale and under C; the counts are GNU wc -m's (coreutils 9.1, glibc
// 2.36) on the same bytes.
TEST(WcTest, CharacterCounts)
{
    struct {
        std::string in;
        const char *utf8, *c;
    } cases[] = {
        {"", "0 \n", "0 \n"},
        {"h\xc3\xa9llo w\xc3\xb6rld\n", "12 \n", "14 \n"},
        {std::string("a\0b\xe2\x82" "a\xed\xa0\x80\xf0\x9f\x98\x80z\n\xc3", 16), "7 \n", "16 \n"},
        {"\xe0\x80\x80", "0 \n", "3 \n"},         // overlong
        {"\xe0\x9f\xbf\xe0\xa0\x80", "1 \n", "6 \n"},
        {"\xf0\x8f\xbf\xbf\xc1\xbf\xc2\x80", "1 \n", "8 \n"},
        {"\xed\xa0\x80\xed\xbf\xbf", "0 \n", "6 \n"},  // surrogates
        {"\xef\xbf\xbf\xf4\x8f\xbf\xbf", "2 \n", "7 \n"},
        {"\xf4\x90\x80\x80", "1 \n", "4 \n"},         // past U+10FFFF, as glibc takes it
        {"\xf8\x88\x80\x80\x80\xfc\x84\x80\x80\x80\x80", "2 \n", "11 \n"},
        {"\xc0\xaf\xf5\x80\xff\xfe", "0 \n", "6 \n"},
        {"\xe2\x82\xac\xe2\x82", "1 \n", "5 \n"},    // an unfinished sequence at the end
        {"\xf0\x9f\x98\xc3\xa9", "1 \n", "5 \n"},    // broken off: the next byte starts afresh
    };
    for (const auto &c : cases) {
        for (const char *loc : {"C.UTF-8", "C"}) {
            Proc p;
            p.args = {"wc", "-m"};
            p.in = c.in;
            p.env = {{"LC_ALL", loc}};
            EXPECT_EQ(run(p).out, std::string(loc[1] ? c.utf8 : c.c)) << loc << " " << testing::PrintToString(c.in);
        }
    }
    // LC_ALL before LC_CTYPE before LANG, as the C library looks them up.
    struct {
        std::vector<std::pair<std::string, std::optional<std::string>>> env;
        std::string out;
    } locales[] = {
        {{{"LC_ALL", std::nullopt}, {"LC_CTYPE", std::nullopt}, {"LANG", "C.UTF-8"}}, "1 \n"},
        {{{"LC_ALL", std::nullopt}, {"LC_CTYPE", "C.UTF-8"}, {"LANG", "C"}}, "1 \n"},
        {{{"LC_ALL", "C"}, {"LC_CTYPE", "C.UTF-8"}, {"LANG", "C.UTF-8"}}, "2 \n"},
        {{{"LC_ALL", "xx_YY.UTF-8"}}, "2 \n"}, // a locale the machine lacks is C
    };
    for (const auto &l : locales) {
        Proc p;
        p.args = {"wc", "--chars"};
        p.in = "\xc3\xa9";
        p.env = l.env;
        EXPECT_EQ(run(p).out, l.out) << testing::PrintToString(l.env);
    }
}

// The column goes between words and bytes, as in GNU wc; a character split across reads
// counts once; the total adds the characters up.
TEST_F(Wc, CharacterColumn)
{
    write_file(path("a"), std::string(128 * 1024 - 1, 'x') + "\xe2\x82\xac\n");
    write_file(path("b"), "\xc3\xa9 \xc3\xa9\n");
    Proc p;
    p.args = {"wc", "-mclwL", "a", "b"};
    p.env = {{"LC_ALL", "C.UTF-8"}};
    p.cwd = dir;
    EXPECT_EQ(run(p).out, "1 1 131073 131075 131074 a\n"
                          "1 2      4      6      5 b\n"
                          "2 3 131077 131081 131074 total\n");
    p.args = {"wc", "-m", "-c", "b"};
    EXPECT_EQ(run(p).out, "4 6 b\n");
    p.args = {"wc", "-l", "--chars", "b"};
    EXPECT_EQ(run(p).out, "1 4 b\n");
}

// A byte count of a regular file comes from its size: a sparse terabyte is counted at once.
// Where the size is short or rounded (files in /proc and /sys), and past the offset of
// standard input, the count is still what a reading would find; -m in the C locale counts
// bytes alike.
TEST_F(Wc, ByteCountsOfRegularFilesComeFromTheSize)
{
    write_file(path("hole"), "");
    ASSERT_EQ(truncate(path("hole").c_str(), off_t(1) << 40), 0);
    std::string mixed;
    for (int i = 0; mixed.size() < 300007; ++i)
        mixed += std::to_string(i) + (i % 5 ? " " : "\n");
    mixed.resize(300007);
    write_file(path("mixed"), "first line\n" + mixed);
    Proc p = shell("timeout 10 QX wc -c hole mixed && timeout 10 QX wc -m hole && QX wc -cm mixed && "
                   "{ read -r line; QX wc -c; } <mixed && QX wc -c - <mixed && "
                   "QX wc -c /proc/version && cat /proc/version | QX wc -c");
    // /sys states a page for a file of a few bytes.
    Proc sys = shell("QX wc -c /sys/devices/system/cpu/online");
    if (exists("/sys/devices/system/cpu/online")) {
        EXPECT_EQ(run(sys).out, std::to_string(read_file("/sys/devices/system/cpu/online").size()) +
                                    " /sys/devices/system/cpu/online\n");
    }
    p.cwd = dir;
    p.env = {{"LC_ALL", "C"}};
    Result r = run(p);
    // The last row, from a pipe, is read: "N \n".
    const std::string proc_bytes = r.out.substr(r.out.rfind('\n', r.out.size() - 2) + 1);
    EXPECT_EQ(r.out, "1099511627776 hole\n"
                     "       300018 mixed\n"
                     "1099511927794 total\n"
                     "1099511627776 hole\n"
                     "300018 300018 mixed\n"
                     "300007 \n"
                     "300018 -\n" +
                         proc_bytes.substr(0, proc_bytes.size() - 2) + " /proc/version\n" + proc_bytes);
    EXPECT_NE(proc_bytes, "0 \n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
}

// A name after the counts shows each unprintable byte as '?' on a terminal; to a pipe it goes
// as stored.
TEST_F(Wc, NamesOnATerminal)
{
    const std::string odd = "a\033[31mb";
    write_file(path(odd), "x\n");
    Proc p;
    p.args = {"wc", "-l", odd};
    p.tty = true;
    EXPECT_EQ(run_in(p).out, "1 a?[31mb\n");
    EXPECT_EQ(qx_in({"wc", "-l", odd}).out, "1 " + odd + "\n");
}
