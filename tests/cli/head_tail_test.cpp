// head and tail: line and byte selection, headers, operand errors, seekable and piped input.
#include "cases.hpp"
#include "qx_test.hpp"
#include "sanitizer.hpp"
#include "textfilters.hpp"
#include "usage_letters.hpp"

#include <algorithm>
#include <sys/stat.h>
#include <unistd.h>

using namespace qxt;

namespace {

// Both ends are included; a range with from above to gives an empty string.
std::string numbered(int from, int to)
{
    std::string s;
    for (int i = from; i <= to; ++i)
        s += std::to_string(i) + "\n";
    return s;
}

void run_cases(const std::vector<CmdInCase> &cases)
{
    check_cases(cases);
}

const std::string five = "1\n2\n3\n4\n5\n";
// Compared byte for byte, both for --help and for a count that does not parse.
const std::string head_usage =
    "Usage: head [OPTION]... [FILE]...\n"
    "Print the first 10 lines of each FILE to standard output.\n"
    "\n"
    "    -c    print the first K bytes of each file; with the leading '-', print all but the last K bytes of each file\n"
    "    -n    print the first K lines instead of the first 10; with the leading '-', print all but the last K lines of each file\n"
    "    -q    never print headers giving file names\n"
    "    -v    always print headers giving file names\n";
const std::string tail_usage =
    "Usage: tail [OPTION]... [FILE]...\n"
    "Print the last 10 lines of each FILE to standard output.\n"
    "\n"
    "    -c    output the last K bytes; with the leading '-', print from the Kth bytes of each file\n"
    "    -n    output the last K lines instead of the last 10; with the leading '-', print from the Kth lines of each file\n"
    "    -q    never print tailers giving file names\n"
    "    -v    always print tailers giving file names\n";

class HeadTail : public TempDirTest {};

} // namespace

TEST(HeadTailTest, LineCounts)
{
    // A negative count turns the choice round: head -n -2 leaves out the last two of five lines
    // and prints 1 to 3, tail -n -2 leaves out the first two and prints 3 to 5. If nothing
    // remains, the output is empty and the status still 0. A last line without a newline counts as
    // a line, so head -n -1 drops "last".
    run_cases({
        {{"head"}, numbered(1, 12), numbered(1, 10), "", 0},
        {{"tail"}, numbered(1, 12), numbered(3, 12), "", 0},
        {{"head", "-n", "2"}, five, "1\n2\n", "", 0},
        {{"head", "-n", "0"}, five, "", "", 0},
        {{"head", "-n", "-2"}, five, "1\n2\n3\n", "", 0},
        {{"head", "-n", "-2"}, "1\n2\n", "", "", 0},
        {{"head", "-n", "-1"}, "1\n2\nlast", "1\n2\n", "", 0},
        {{"tail", "-n", "2"}, five, "4\n5\n", "", 0},
        {{"tail", "-n", "0"}, five, "", "", 0},
        {{"tail", "-n", "3"}, "1\n2\n", "1\n2\n", "", 0},
        {{"tail", "-n", "-2"}, five, "3\n4\n5\n", "", 0},
        {{"tail", "-n", "-5"}, five, "", "", 0},
        {{"head", "-n", "1k"}, numbered(1, 2000), numbered(1, 1024), "", 0},
        // Counts are 64-bit: 2^32 + 1 is not 1, 2^32 is not 0.
        {{"head", "-n", "4294967297"}, five, five, "", 0},
        {{"head", "-n", "4294967296"}, five, five, "", 0},
        {{"tail", "-n", "4294967297"}, five, five, "", 0},
        {{"tail", "-n", "1000000000"}, five, five, "", 0},
        {{"head", "-n", "-4294967296"}, five, "", "", 0},
        // A last line without a newline keeps it missing.
        {{"head", "-n", "2"}, "a\nb", "a\nb", "", 0},
        {{"tail", "-n", "1"}, "a\nb", "b", "", 0},
        {{"tail", "-n", "2"}, "a\nb", "a\nb", "", 0},
        {{"head"}, "", "", "", 0},
        {{"tail"}, "", "", "", 0},
    });
}

TEST(HeadTailTest, ByteCutsEachLine)
{
    // -c counts inside each line, not over the whole file, and the newline is neither counted nor
    // cut. Thus -c 3 makes "abc" of "abcdef" and leaves "xy" whole. A negative K drops bytes at
    // the other end, but "xy" survives -c -2, since 2 is not below its length. With -n as well,
    // the lines are chosen first: of abc, def, ghi, tail -n 2 -c 2 keeps def and ghi and cuts them
    // to ef and hi.
    const std::string in = "abcdef\nxy\n";
    run_cases({
        {{"head", "-c", "3"}, in, "abc\nxy\n", "", 0},
        {{"tail", "-c", "3"}, in, "def\nxy\n", "", 0},
        {{"head", "-c", "-2"}, in, "abcd\nxy\n", "", 0},
        {{"tail", "-c", "-2"}, in, "cdef\nxy\n", "", 0},
        {{"head", "-c", "-1"}, "abcdef", "abcde", "", 0},
        {{"tail", "-c", "1"}, "abcdef", "f", "", 0},
        // |K| not below the text length prints the line whole.
        {{"head", "-c", "6"}, in, in, "", 0},
        {{"head", "-c", "-6"}, in, in, "", 0},
        {{"tail", "-c", "6"}, in, in, "", 0},
        {{"tail", "-c", "-6"}, in, in, "", 0},
        {{"tail", "-c", "2", "-n", "2"}, "abc\ndef\nghi\n", "ef\nhi\n", "", 0},
        {{"head", "-c", "1", "-n", "-1"}, "abc\ndef\nghi\n", "a\nd\n", "", 0},
        {{"tail", "-c", "-1", "-n", "-1"}, "abc\ndef\nghi\n", "ef\nhi\n", "", 0},
    });
}

TEST(HeadTailTest, LongLinesAndNulBytesStayWhole)
{
    const std::string longline = std::string(5000, 'x') + "\n";
    // The length is given because a string built from the bare literal would end at the first NUL.
    // A NUL counts as a byte like any other: head -c -1 turns "a\0b" into "a\0".
    const std::string nul("a\0b\nc\0\n", 7);
    run_cases({
        {{"head", "-n", "1"}, longline + "y\n", longline, "", 0},
        {{"tail", "-n", "1"}, "y\n" + longline, longline, "", 0},
        {{"tail", "-n", "2"}, longline + longline + longline, longline + longline, "", 0},
        {{"head", "-n", "-1"}, longline + "y\n", longline, "", 0},
        {{"head", "-c", "3000"}, longline, std::string(3000, 'x') + "\n", "", 0},
        {{"tail", "-c", "4999"}, "a" + longline, std::string(4999, 'x') + "\n", "", 0},
        {{"head", "-n", "1"}, nul, std::string("a\0b\n", 4), "", 0},
        {{"tail", "-n", "1"}, nul, std::string("c\0\n", 3), "", 0},
        {{"tail", "-c", "2"}, nul, std::string("\0b\nc\0\n", 6), "", 0},
        {{"head", "-c", "-1"}, nul, std::string("a\0\nc\n", 5), "", 0},
    });
}

TEST(HeadTailTest, OptionErrorsAndHelp)
{
    run_cases({
        {{"head", "--help"}, "", head_usage, "", 0},
        {{"tail", "--help"}, "", tail_usage, "", 0},
        {{"head", "-n", "5x"}, five, head_usage, "", 1},
        // A count needs a digit: "" and "K" are no count (they read as 0 and printed nothing).
        {{"head", "-n", ""}, five, head_usage, "", 1},
        {{"tail", "-n", "K"}, five, tail_usage, "", 1},
        {{"head", "-c", "-"}, five, head_usage, "", 1},
        {{"tail", "-c", "-K"}, five, tail_usage, "", 1},
        {{"head", "-n", "99999999999999999999"}, five, head_usage, "", 1},
        {{"tail", "-c"}, five, tail_usage, "", 1},
        {{"head", "-x"}, five, "", "head: unknown switch: -x\n", 100},
        {{"tail", "-qj"}, five, "", "tail: unknown switch: -j\n", 100},
        {{"tail", "--liness"}, five, "", "tail: unknown switch: --\n", 100},
        {{"head", "-v"}, "a\n", "==> - <==\na\n", "", 0},
        {{"tail", "-v", "-n", "-5"}, "a\n", "==> - <==\n", "", 0},
    });
}

TEST_F(HeadTail, HeadersAndBlankLines)
{
    write_file(path("a"), "a1\na2\n");
    write_file(path("b"), "b1\n");
    write_file(path("-"), "dash\n");
    // The blank line belongs to the gap between operands, not to the header, so -q removes the
    // headers and keeps it. Of -q and -v the later one wins. An operand "-" opens the file of that
    // name.
    struct {
        std::vector<std::string> args;
        std::string out;
    } cases[] = {
        {{"head", "a", "b"}, "==> a <==\na1\na2\n\n==> b <==\nb1\n"},
        {{"tail", "-n", "1", "a", "b"}, "==> a <==\na2\n\n==> b <==\nb1\n"},
        {{"head", "-q", "a", "b"}, "a1\na2\n\nb1\n"},
        {{"tail", "-v", "-q", "a", "b"}, "a1\na2\n\nb1\n"},
        {{"head", "-q", "-v", "a"}, "==> a <==\na1\na2\n"},
        {{"head", "-n", "0", "a", "b"}, "==> a <==\n\n==> b <==\n"},
        {{"head", "-"}, "dash\n"},
        {{"tail", "-v", "-"}, "==> - <==\ndash\n"},
    };
    for (const auto &c : cases) {
        // This input should never show up: it would mean that "-" had been read as standard input.
        Result r = qx_in(c.args, "stdin\n");
        EXPECT_EQ(r.out, c.out) << c.args[1];
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.status, 0);
    }
}

TEST_F(HeadTail, OperandErrorsKeepGoing)
{
    write_file(path("a"), "a1\n");
    mkdir(path("d").c_str(), 0755);
    for (std::string cmd : {"head", "tail"}) {
        // The blank line depends on the operand's position, not on an earlier success.
        Result r = qx_in({cmd, "missing", "a", "d", "a"});
        // "missing" is first and prints nothing, yet the a after it already gets a blank line as
        // the second operand. The directory adds none of its own, so one blank line stands between
        // the two copies of a.
        EXPECT_EQ(r.out, "\n==> a <==\na1\n\n==> a <==\na1\n") << cmd;
        EXPECT_EQ(r.err, cmd + ": missing: No such file or directory\n" + cmd + ": d: Not a file\n") << cmd;
        EXPECT_EQ(r.status, 1);
    }
}

TEST_F(HeadTail, UnreadableOperandIsReported)
{
    // Root is needed to change the user, and the user must change because root could read the 0600
    // file anyway.
    if (!is_root())
        GTEST_SKIP() << "needs root to run as another user";
    write_file(path("a"), "a1\n");
    write_file(path("secret"), "s\n", 0600);
    for (std::string cmd : {"head", "tail"}) {
        Proc p;
        p.args = {cmd, "secret", "a"};
        p.as_uid = 65534;
        Result r = run_in(p);
        EXPECT_EQ(r.out, "\n==> a <==\na1\n") << cmd;
        EXPECT_EQ(r.err, cmd + ": secret: Permission denied\n");
        EXPECT_EQ(r.status, 1);
    }
}

TEST(HeadTailTest, ReadErrorIsReported)
{
    // Reading /proc/self/mem at offset 0 fails with EIO although stat calls it a regular file.
    for (std::string cmd : {"head", "tail"}) {
        Result r = qx({cmd, "/proc/self/mem"});
        EXPECT_EQ(r.out, "") << cmd;
        EXPECT_EQ(r.err, cmd + ": /proc/self/mem: Input/output error\n");
        EXPECT_EQ(r.status, 1);
    }
}

TEST(HeadTailTest, SizelessFilesAreReadFromTheStart)
{
    // /proc/version reports a size of 0, so a tail that trusted the size would find nothing. The
    // file is one line, which makes the last line the whole text.
    std::string version = read_file("/proc/version");
    Result r = qx({"tail", "-n", "1", "/proc/version"});
    EXPECT_EQ(r.out, version);
    EXPECT_EQ(r.status, 0);
}

// sysfs reports 4096 bytes for files that hold a few lines.
TEST(HeadTailTest, FilesShorterThanTheirSizeGiveTheirLastLines)
{
    const std::string name = "/sys/class/net/lo/uevent";
    if (access(name.c_str(), R_OK) != 0)
        GTEST_SKIP() << name << " does not exist here";
    std::string text = read_file(name);
    // With a single line, the last line and the whole file would be the same and the test would
    // prove nothing.
    ASSERT_GE(std::count(text.begin(), text.end(), '\n'), 2) << text;
    ASSERT_EQ(text.back(), '\n');
    // The search starts before the final newline to find the one that ends the line above. For
    // "A\nBC\n" it starts at 3, finds 1 and gives 2, where "BC" begins.
    size_t last = text.rfind('\n', text.size() - 2) + 1;
    Result r = qx({"tail", "-n", "1", name});
    EXPECT_EQ(r.out, text.substr(last));
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    r = qx({"tail", "-n", "1", "-c", "2", name});
    // Two bytes of the last line and its newline, hence 3.
    EXPECT_EQ(r.out, text.substr(text.size() - 3));
    EXPECT_EQ(qx({"tail", "-n", "100", name}).out, text);
}

TEST(HeadTailTest, WriteErrorIsReported)
{
    // Three short lines are enough: the failed write must be reported even for output this small.
    Proc p;
    p.args = {"head", "-n", "3"};
    p.in = five;
    p.stdout_file = "/dev/full";
    Result r = run(p);
    EXPECT_EQ(r.err, "head: write error: No space left on device\n");
    EXPECT_EQ(r.status, 1);
}

// The seekable path reads backwards; it must match what the piped path gives.
TEST_F(HeadTail, FileAndPipeAgree)
{
    std::string text;
    // The lengths run through 0 to 96, because 97 is prime and does not divide 7919. Empty lines
    // are therefore among them, and line starts fall at irregular places for a backward reader.
    for (int i = 0; i < 30000; ++i)
        text += std::string(static_cast<size_t>(i * 7919 % 97), static_cast<char>('a' + i % 26)) + "\n";
    // The end holds the hard cases: a line of 70000 bytes, "eee", two empty lines and one without
    // a newline. -n 4 starts at "eee", and -n 5 has to take in the long line.
    text += std::string(70000, 'L') + "\n" + std::string(3, 'e') + "\n\n\n" + "tail-without-newline";
    write_file(path("f"), text);
    // The same text with its last line ended, since a final newline must not count as one more
    // empty line.
    write_file(path("g"), text + "\n");
    for (std::string name : {"f", "g"}) {
        std::string body = read_file(path(name));
        // Piped from another qorvex: a big input must not wait on the harness's stdin writes.
        auto piped_run = [&](const std::vector<std::string> &args) {
            // head with a count far above the number of lines serves as a plain copy, so tail gets
            // the whole file through a pipe.
            std::string cmd = "QX head -n 1000000000 " + name + " | QX";
            for (const std::string &a : args)
                cmd += " " + a;
            return run_in(shell(cmd));
        };
        for (std::vector<std::string> opts : std::vector<std::vector<std::string>>{
                 {"-n", "1"}, {"-n", "2"}, {"-n", "3"}, {"-n", "5"}, {"-n", "1000"}, {"-n", "29999"},
                 {"-n", "40000"}, {"-n", "-7"}, {"-n", "3", "-c", "5"}, {"-n", "2000", "-c", "-3"}}) {
            std::vector<std::string> args = {"tail"};
            args.insert(args.end(), opts.begin(), opts.end());
            Result piped = piped_run(args);
            // The name is added after the piped run, which has to work without an operand to read
            // its standard input.
            args.push_back(name);
            Result file = qx_in(args);
            EXPECT_EQ(file.out, piped.out) << name << " " << opts[1];
            EXPECT_EQ(file.status, 0);
        }
        // And both give the real last lines.
        std::string last4 = std::string(3, 'e') + "\n\n\ntail-without-newline" + (name == "g" ? "\n" : "");
        // Agreement alone would not reveal a mistake both paths share, so this result is checked
        // against fixed text.
        EXPECT_EQ(qx_in({"tail", "-n", "4", name}).out, last4);
    }
}

// -z: lines end in NUL, as GNU's head and tail take them (newlines are ordinary bytes; the
// headers and the blank line between inputs keep their newlines). -c still cuts each line.
TEST_F(HeadTail, ZeroTerminatedLinesAsGnu)
{
    // '@' stands for NUL.
    auto z = [](std::string t) {
        std::replace(t.begin(), t.end(), '@', '\0');
        return t;
    };
    const std::string a = z("a@b\nB@c@");
    write_file(path("a"), a);
    write_file(path("b"), z("x@y"));
    std::string big;
    for (int i = 1; i <= 30000; ++i)
        big += std::to_string(i) + '\0';
    write_file(path("big"), big);
    const std::string last3 = z("29998@29999@30000@");
    struct {
        std::vector<std::string> args;
        std::string in, out;
    } cases[] = {
        {{"head", "-z", "-n", "2", "a"}, "", z("a@b\nB@")},
        {{"head", "-z", "-n", "1", "a", "b"}, "", z("==> a <==\na@\n==> b <==\nx@")},
        {{"tail", "-z", "-n", "2", "a"}, "", z("b\nB@c@")},
        {{"tail", "-z", "-n", "2"}, a, z("b\nB@c@")},
        {{"tail", "-z", "-n", "1", "a", "b"}, "", z("==> a <==\nc@\n==> b <==\ny")},
        {{"head", "-z", "-n", "-1", "a"}, "", z("a@b\nB@")},
        {{"head", "--zero-terminated", "-n", "1", "-v", "a"}, "", z("==> a <==\na@")},
        {{"tail", "-zn1", "b"}, "", "y"},
        {{"tail", "-z", "-n", "3", "big"}, "", last3},
        {{"tail", "-z", "-n", "3"}, big, last3},
        // Not GNU's (its -c counts the bytes of the whole input): each line is cut.
        {{"head", "-z", "-c", "1", "a"}, "", z("a@b@c@")},
        {{"tail", "-z", "-c", "1", "a"}, "", z("a@B@c@")},
        // -n -K skips K lines in tail, as without -z.
        {{"tail", "-z", "-n", "-1", "a"}, "", z("b\nB@c@")},
    };
    for (const auto &c : cases) {
        Result r = qx_in(c.args, c.in);
        EXPECT_EQ(r.out, c.out) << c.args[1] << " " << c.args[c.args.size() - 1];
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.status, 0);
    }
}

// The names in the headers show each unprintable byte as '?' on a terminal; to a pipe they
// go as stored.
TEST_F(HeadTail, HeaderNamesOnATerminal)
{
    const std::string odd = "a\033[31mb", tab = "c\td";
    write_file(path(odd), "x\n");
    write_file(path(tab), "y\n");
    for (std::string cmd : {"head", "tail"}) {
        Proc p;
        p.args = {cmd, odd, tab};
        p.tty = true;
        EXPECT_EQ(run_in(p).out, "==> a?[31mb <==\nx\n\n==> c?d <==\ny\n") << cmd;
        EXPECT_EQ(qx_in({cmd, odd, tab}).out, "==> " + odd + " <==\nx\n\n==> " + tab + " <==\ny\n") << cmd;
    }
}

TEST_F(HeadTail, SeekableStandardInputStartsAtItsOffset)
{
    // The shell's read takes "skip" and leaves the shared offset at 5. tail is then asked for more
    // lines than remain, so a backward read that ignored the offset would print "skip" as well.
    write_file(path("f"), "skip\n1\n2\n3\n");
    Result r = run_in(shell("{ read x; exec QX tail -n 5; } < f"));
    EXPECT_EQ(r.out, "1\n2\n3\n");
    EXPECT_EQ(r.status, 0);
}

// Beyond the usage letters: the digits of "-NUM", and tail's -f, -F and -s.
TEST(HeadTailTest, UsageNamesTheAcceptedLetters)
{
    for (std::string cmd : {"head", "tail"}) {
        std::set<char> accepted = accepted_letters([&](char l) {
            return qx({cmd, std::string("-") + l}, "").status == 100;
        });
        std::set<char> expected = usage_letters(qx({cmd, "--help"}).out);
        std::string extensions = cmd == "tail" ? "0123456789Ffsz" : "0123456789z";
        expected.insert(extensions.begin(), extensions.end());
        EXPECT_EQ(letters_text(expected), letters_text(accepted)) << cmd;
    }
}

// "-NUM" is "-n NUM" wherever an option may stand (GNU takes it only first, and gives the
// same lines there); a word with anything but digits after the dash is still no option.
TEST(HeadTailTest, CountWords)
{
    const std::string twelve = numbered(1, 12);
    // A word of a dash and digits is a count; anything else is read letter by letter. "-5x"
    // therefore fails at its first letter, 5, and "-v5" passes v and fails at 5, but in "-c5" the
    // 5 is the value of -c. Since a count word acts like -n, whichever stands last decides. A
    // number too long for 64 bits still selects all lines rather than wrapping round.
    run_cases({
        {{"head", "-5"}, twelve, numbered(1, 5), "", 0},
        {{"head", "-010"}, twelve, numbered(1, 10), "", 0}, // decimal, not octal
        {{"head", "-0"}, twelve, "", "", 0},
        {{"tail", "-3"}, twelve, numbered(10, 12), "", 0},
        {{"tail", "-20"}, twelve, twelve, "", 0},
        {{"tail", "-0"}, twelve, "", "", 0},
        {{"tail", "-99999999999999999999999"}, twelve, twelve, "", 0},
        {{"head", "-2", "-v"}, "a\nb\nc\n", "==> - <==\na\nb\n", "", 0},
        {{"head", "-n", "1", "-3"}, twelve, numbered(1, 3), "", 0}, // the last count wins
        {{"tail", "-3", "-n", "1"}, twelve, "12\n", "", 0},
        {{"head", "-n", "-3"}, twelve, numbered(1, 9), "", 0},     // still the value of -n
        {{"tail", "-n", "-3"}, twelve, numbered(4, 12), "", 0},
        {{"head", "-5x"}, twelve, "", "head: unknown switch: -5\n", 100},
        {{"head", "-v5"}, twelve, "", "head: unknown switch: -5\n", 100},
        {{"tail", "-c5"}, "abcdefgh\n", "defgh\n", "", 0},
    });
}


// The per-line -c cut streams: a line of 200 MB costs no more than a block, under a 48 MB
// address-space limit, and an endless line is cut as it arrives.
TEST(HeadTailTest, ByteCutsStayWithinBoundedMemory)
{
#ifdef QXT_ASAN
    GTEST_SKIP() << "the sanitizers reserve more address space than the limit allows";
#else
    // One line of 209715200 NUL bytes, ended by the first echo, then a line "tail". dd's own
    // report is discarded so that it cannot mix with the error output checked below.
    const std::string line = "QX dd if=/dev/zero bs=1M count=200 2>/dev/null; echo; echo tail";
    // The two counted rows reach the same number: the long line loses 5 bytes and keeps its
    // newline, and "tail", shorter than 5, passes whole with its newline. In the last row -n -1
    // first drops the extra line "skipped", so the long line is cut as a later line rather than
    // the first.
    struct {
        std::string args;
        std::string out;
        std::string then = ""; // where the output goes on to
        std::string first = "";
    } cases[] = {
        {"head -c 5", std::string(5, '\0') + "\ntail\n"},
        {"tail -c 3", std::string(3, '\0') + "\nail\n"},
        {"tail -c 4 -n 1", "tail\n"},
        {"head -c 2 -n -1", std::string(2, '\0') + "\n"},
        {"head -c -5", "209715201 \n", " | QX wc -c"}, // 200 MiB - 5 + 1 + 5
        {"tail -c -5 -n -1", "209715201 \n", " | QX wc -c", "echo skipped; "},
    };
    for (const auto &c : cases) {
        // The limit, 49152 KiB, is set in a subshell that the tool replaces, so the dd before it
        // and the wc after it run without it.
        Proc p = shell("{ " + c.first + line + "; } | (ulimit -v 49152; exec QX " + c.args + ")" + c.then);
        Result r = run(p);
        EXPECT_EQ(r.out, c.out) << c.args;
        EXPECT_EQ(r.err, "") << c.args;
        EXPECT_EQ(r.status, 0) << c.args;
    }
    // /dev/zero is one endless line: head keeps its first bytes and drops the rest as it
    // streams, until it is stopped; it is never ended by running out of memory.
    Result r = run(shell("ulimit -v 49152; exec timeout 2 QX head -c 5 /dev/zero"));
    EXPECT_EQ(r.err, "");
    // timeout returns 124 when it had to stop the command itself; head giving up earlier would
    // show another status.
    EXPECT_EQ(r.status, 124);
#endif
}
