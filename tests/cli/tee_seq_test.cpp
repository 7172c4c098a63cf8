// tee: fan-out, append, created modes and per-output errors. seq: ranges, formats, widths.
#include "bytetools.hpp"
#include "cases.hpp"
#include "usage_letters.hpp"

#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace qxt;

namespace {

// Runs the tee and seq commands as child processes and compares output, error text and exit status
// with exact expected values. The tee cases work in the fixture's directory, where the command's
// relative names and the test's path() lead to the same files; the seq cases need no files and are
// mostly tables of arguments and results. Long inputs come from noise() and long expected
// sequences from numbers(), so neither is stored. Write failures are provoked by sending an output
// to /dev/full. The tests on usage letters compare the help text with the switches the command
// really accepts.
class Tee : public TempDirTest {};

// Returns the permission, set-id and sticky bits without the file type bits, so the result
// compares directly with a value such as 0640u.
unsigned mode_of(const std::string &p)
{
    // Zeroed because EXPECT_EQ records a failed stat but does not return: the function then yields
    // 0 instead of an indeterminate value.
    struct stat st {};
    EXPECT_EQ(stat(p.c_str(), &st), 0) << p;
    return st.st_mode & 07777;
}

// `from` to `to` counted by `step`, each followed by `sep`.
std::string numbers(unsigned long long from, unsigned long long to, unsigned long long step = 1,
                    const std::string &sep = "\n")
{
    std::string out;
    // The bound is inclusive. numbers(3, 2000000, 1234) ends with 1999083, as the next value,
    // 2000317, is past it. The loop needs a nonzero step and a `to` far enough below the largest
    // unsigned long long for v to pass it without wrapping to 0.
    for (unsigned long long v = from; v <= to; v += step)
        out += std::to_string(v) + sep;
    return out;
}

// The \\n in the -s line stands for a backslash and the letter n in the expected text, not for a
// line break.
const std::string seq_usage = "Usage: seq [OPTION]... [FIRST [INCREMENT]] LAST\n"
                              "Print numbers from FIRST to LAST, in steps of INCREMENT.\n"
                              "\n"
                              "    -f    use printf style unsigned-long-long FORMAT\n"
                              "    -s    use STRING to separate numbers (default: \\n)\n"
                              "    -w    equalize width by padding with leading zeroes\n";

} // namespace

TEST_F(Tee, FanOut)
{
    // Several reads; fed from a file, so the test never waits on a full pipe.
    const std::string data = noise(300000);
    write_file(path("data"), data);
    // Without -a the file has to be replaced; were it appended to, the old text would stay in
    // front and the comparison would fail.
    write_file(path("f"), "old contents that are longer than nothing");
    Result r = sh("\"$QX\" tee f g <data", "", dir);
    EXPECT_EQ(r.out, data);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(read_file(path("f")), data);
    EXPECT_EQ(read_file(path("g")), data);

    r = qx_in({"tee"}, "only stdout\n");
    EXPECT_EQ(r.out, "only stdout\n");
    EXPECT_EQ(r.status, 0);

    // Both opens of the same file append, so it gets the data twice.
    r = qx_in({"tee", "-a", "h", "h"}, "xy");
    // Without append mode each of the two descriptors would write from its own offset 0, and the
    // file would hold a single "xy".
    EXPECT_EQ(read_file(path("h")), "xyxy");
}

TEST_F(Tee, Append)
{
    for (const char *opt : {"-a", "--append"}) {
        // Reset on each pass, or the second spelling would find the line appended by the first.
        write_file(path("f"), "old\n");
        Result r = qx_in({"tee", opt, "f"}, "new\n");
        EXPECT_EQ(r.out, "new\n");
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(read_file(path("f")), "old\nnew\n") << opt;
    }
    // Appending also creates a missing file.
    Result r = qx_in({"tee", "f2", "--append"}, "x");
    EXPECT_EQ(read_file(path("f2")), "x");
}

TEST_F(Tee, CreatedFilesFollowTheUmask)
{
    // The umask is set in the shell, so tee inherits it and the test process keeps its own. A
    // requested mode of 0666 less 027 leaves 0640; with the umask 0 below, 0666 itself shows.
    Result r = sh("umask 027; echo data | \"$QX\" tee made >/dev/null", "", dir);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(mode_of(path("made")), 0640u);
    r = sh("umask 0; echo data | \"$QX\" tee -a made2 >/dev/null", "", dir);
    EXPECT_EQ(mode_of(path("made2")), 0666u);
}

// A failed output is reported once and skipped; the others get everything.
TEST_F(Tee, OutputErrors)
{
    // Large, because an input that fits in one write could not show a message repeated for later
    // blocks.
    const std::string data = noise(400000);
    write_file(path("data"), data);
    // Two kinds of failure in one run: nodir/f cannot be opened, while /dev/full opens and then
    // refuses the data. The good file comes last, so it also shows that earlier failures do not
    // end the copying.
    Result r = sh("\"$QX\" tee nodir/f /dev/full good <data", "", dir);
    EXPECT_EQ(r.out, data);
    EXPECT_EQ(r.err, "tee: nodir/f: No such file or directory\n"
                     "tee: /dev/full: No space left on device\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(read_file(path("good")), data);

    Proc p;
    p.args = {"tee", path("copy")};
    p.in = data;
    // Standard output is treated like any other output: its failure is reported and sets the
    // status, but the file still gets all the data.
    p.stdout_file = "/dev/full";
    r = run(p);
    EXPECT_EQ(r.err, "tee: stdout: No space left on device\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(read_file(path("copy")), data);

    mkdir(path("dir").c_str(), 0755);
    r = qx_in({"tee", "dir"}, "x");
    EXPECT_EQ(r.out, "x");
    EXPECT_EQ(r.err, "tee: dir: Is a directory\n");
    EXPECT_EQ(r.status, 1);
}

// -p, as GNU tee -p: a pipe whose reader went is dropped without a message or a failure and
// the other outputs get everything; other write errors are still reported. The bytes and
// statuses are GNU tee 9.1's on the same scripts (without -p, SIGPIPE ends both: 141).
TEST_F(Tee, QuietPipes)
{
    struct Case {
        std::string script;
        std::string out, err, st;
        bool whole_file;
    } cases[] = {
        {"\"$QX\" seq 100000 | { \"$QX\" tee -p f; echo $? >st; } | head -n 1", "1\n", "", "0\n", true},
        {"\"$QX\" seq 100000 | { \"$QX\" tee -p; echo $? >st; } | head -n 1", "1\n", "", "0\n", false},
        {"\"$QX\" seq 100000 | { \"$QX\" tee f; echo $? >st; } | head -n 1", "1\n", "", "141\n", false},
        {"\"$QX\" seq 3 | \"$QX\" tee -p /dev/full; echo $? >st", "1\n2\n3\n",
         "tee: /dev/full: No space left on device\n", "1\n", false},
    };
    std::string all = qx({"seq", "100000"}).out;
    for (const Case &c : cases) {
        unlink(path("f").c_str());
        Result r = sh(c.script, "", dir);
        EXPECT_EQ(r.out, c.out) << c.script;
        EXPECT_EQ(r.err, c.err) << c.script;
        EXPECT_EQ(read_file(path("st")), c.st) << c.script;
        if (c.whole_file) {
            EXPECT_EQ(read_file(path("f")), all) << c.script;
        }
    }
}

// -i: SIGINT, sent while tee waits for input, is ignored (GNU tee -i); without it, it ends tee.
TEST_F(Tee, IgnoresInterrupts)
{
    for (bool ignore : {true, false}) {
        int in[2];
        ASSERT_EQ(pipe2(in, O_CLOEXEC), 0);
        std::string out = path("f");
        pid_t pid = fork();
        if (pid == 0) {
            dup2(in[0], 0);
            signal(SIGINT, SIG_DFL);
            if (ignore)
                execl(qorvex_path(), "qorvex", "tee", "-i", out.c_str(), static_cast<char *>(nullptr));
            else
                execl(qorvex_path(), "qorvex", "tee", out.c_str(), static_cast<char *>(nullptr));
            _exit(127);
        }
        close(in[0]);
        ASSERT_EQ(write(in[1], "a", 1), 1);
        // Once "a" is in the file tee has set itself up and waits for more.
        for (int i = 0; i < 2000 && !(exists(out) && read_file(out) == "a"); ++i)
            usleep(1000);
        kill(pid, SIGINT);
        usleep(50000);
        auto old = signal(SIGPIPE, SIG_IGN); // tee may be gone
        (void)!write(in[1], "b", 1);
        close(in[1]);
        signal(SIGPIPE, old);
        int ws = 0;
        ASSERT_EQ(waitpid(pid, &ws, 0), pid);
        if (ignore) {
            EXPECT_TRUE(WIFEXITED(ws) && WEXITSTATUS(ws) == 0);
            EXPECT_EQ(read_file(out), "ab");
        } else {
            EXPECT_TRUE(WIFSIGNALED(ws) && WTERMSIG(ws) == SIGINT);
            EXPECT_EQ(read_file(out), "a");
        }
    }
}

TEST(TeeTest, Options)
{
    Result r = qx({"tee", "--help"});
    EXPECT_EQ(r.out, "Usage: tee [OPTION]... [FILE]...\n"
                     "Copy standard input to each FILE, and also to standard output.\n"
                     "\n"
                     "    -a    --append     append to the given FILEs, do not overwrite\n");
    EXPECT_EQ(r.status, 0);
    for (auto [arg, letter] : std::vector<std::pair<std::string, std::string>>{
             {"-x", "-x"}, {"-ax", "-x"}, {"--apx", "--"}}) {
        r = qx({"tee", arg}, "data");
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "tee: unknown switch: " + letter + "\n");
        EXPECT_EQ(r.status, 100);
    }
}

TEST(SeqTest, Sequences)
{
    struct Case {
        std::vector<std::string> args;
        std::string out;
    } cases[] = {
        {{"3"}, "1\n2\n3\n"},
        {{"2", "3", "10"}, "2\n5\n8\n"},
        {{"-s", ",", "3"}, "1,2,3,"},
        {{"-s", "", "3"}, "123"},
        {{"-s", "a long separator!", "2"}, "1a long separator!2a long separator!"},
        {{"-w", "8", "10"}, "08\n09\n10\n"},
        {{"-w", "98", "100"}, "098\n099\n100\n"},
        {{"-f", "%04llx", "9", "12"}, "0009\n000a\n000b\n000c\n"},
        {{"-f", "%#llo|%%", "7", "9"}, "07|%\n010|%\n011|%\n"},
        {{"-f", "[%-6.3llX]", "254", "255"}, "[0FE   ]\n[0FF   ]\n"},
        {{"-f", "%+ 5llu", "-w", "3"}, "    1\n    2\n    3\n"}, // -w ignored with -f
        {{"5", "1"}, ""},
        {{"0x10", "0x2", "024"}, "16\n18\n20\n22\n24\n"},
        {{"0", "0"}, "0\n"},
        {{"7", "10", "7"}, "7\n"},
        {{"8", "12"}, "8\n9\n10\n11\n12\n"},
        {{"99", "101"}, "99\n100\n101\n"},
        {{"995", "7", "1020"}, "995\n1002\n1009\n1016\n"},
        {{"18446744073709551614", "18446744073709551615"},
         "18446744073709551614\n18446744073709551615\n"},
        {{"18446744073709551610", "7", "18446744073709551615"}, "18446744073709551610\n"},
        {{"18446744073709551615", "18446744073709551615", "18446744073709551615"},
         "18446744073709551615\n"},
        {{"-w", "18446744073709551605", "18446744073709551615"},
         "18446744073709551605\n18446744073709551606\n18446744073709551607\n18446744073709551608\n"
         "18446744073709551609\n18446744073709551610\n18446744073709551611\n18446744073709551612\n"
         "18446744073709551613\n18446744073709551614\n18446744073709551615\n"},
    };
    for (const Case &c : cases) {
        std::vector<std::string> args = {"seq"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        Result r = qx(args);
        EXPECT_EQ(r.out, c.out) << testing::PrintToString(c.args);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.status, 0) << testing::PrintToString(c.args);
    }

    std::string padded;
    for (int v = 5; v <= 1000; v += 3) {
        char buf[16];
        snprintf(buf, sizeof buf, "%04d:", v);
        padded += buf;
    }
    EXPECT_EQ(qx({"seq", "-w", "-s", ":", "5", "3", "1000"}).out, padded);

    // Long runs cross the output buffer and every digit carry.
    EXPECT_EQ(qx({"seq", "200000"}).out, numbers(1, 200000));
    EXPECT_EQ(qx({"seq", "-s", " ", "999990", "1000010"}).out, numbers(999990, 1000010, 1, " "));
    EXPECT_EQ(qx({"seq", "3", "1234", "2000000"}).out, numbers(3, 2000000, 1234));
    EXPECT_EQ(qx({"seq", "-s", "0123456789abcdef", "5000"}).out,
              numbers(1, 5000, 1, "0123456789abcdef"));
}

// Only a single conversion taking one unsigned long long reaches printf.
TEST(SeqTest, Formats)
{
    // Each entry breaks the rule in its own way: wrong type or length, a width taken from an
    // argument, two conversions, none at all ("%%" consumes nothing), or a trailing "%". The width
    // and precision 2147483648 are one more than a 32-bit int holds.
    for (const char *bad :
         {"%d", "%s", "%n", "%*llu", "%.*llu", "%llu %llu", "%llu%llx", "", "plain", "%lu", "%u",
          "%llx%", "%lllu", "%Lu", "%ju", "%llc", "%lld", "%2147483648llu", "%.2147483648llx",
          "%1$llu", "%'llu", "%%"}) {
        Result r = qx({"seq", "-f", bad, "3"});
        // The message is expected on standard output, with nothing on standard error.
        EXPECT_EQ(r.out, "seq: invalid format string.\n") << bad;
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.status, 1) << bad;
    }
    // FIRST and LAST are both 2, so each format is used once. In "x%-+ #0llox" the # adds the
    // leading 0 of the octal form, and the other flags change nothing for an unsigned number
    // without a width.
    for (auto [fmt, out] : std::vector<std::pair<std::string, std::string>>{
             {"%%%llu%%", "%2%\n"},
             {"%llX", "2\n"},
             {"x%-+ #0llox", "x02x\n"},
             {"%.0llu", "2\n"},
             {"%8.4llx", "    0002\n"}}) {
        Result r = qx({"seq", "-f", fmt, "2", "2"});
        EXPECT_EQ(r.out, out) << fmt;
        EXPECT_EQ(r.status, 0) << fmt;
    }
}

TEST(SeqTest, UsageAndErrors)
{
    for (std::vector<std::string> args : std::vector<std::vector<std::string>>{
             {}, {"1", "2", "3", "4"}, {"--help"}, {"3", "-f"}, {"3", "-s"}, {"-f", "%d"}}) {
        args.insert(args.begin(), "seq");
        Result r = qx(args);
        EXPECT_EQ(r.out, seq_usage) << testing::PrintToString(args);
        EXPECT_EQ(r.status, args.size() > 1 && args[1] == "--help" ? 0 : 1) << testing::PrintToString(args);
    }
    Result r = qx({"seq", "-q", "3"});
    EXPECT_EQ(r.out, "Unknown switch: -q\n");
    EXPECT_EQ(r.status, 100);

    // An increment of 0 would never reach LAST.
    for (std::vector<std::string> args : {std::vector<std::string>{"seq", "1", "0", "3"},
                                          {"seq", "-f", "%llx", "5", "0x0", "1"}}) {
        r = qx(args);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "seq: invalid increment: '" + args[args.size() - 2] + "'\n");
        EXPECT_EQ(r.status, 1);
    }

    for (const char *fmt : {"", "%llu"}) {
        Proc p;
        p.args = {"seq", "18446744073709551615"}; // practically endless: it must stop when output fails
        if (*fmt)
            p.args = {"seq", "-f", fmt, "18446744073709551615"};
        p.stdout_file = "/dev/full";
        p.timeout_s = 20;
        r = run(p);
        EXPECT_EQ(r.err, "seq: write error: No space left on device\n");
        EXPECT_EQ(r.status, 1);
    }
}

// Numbers as people write them: a leading zero is decimal, 0x is hex, and a word that is not
// wholly an integer is refused by name (the first such operand), nothing printed.
TEST(SeqTest, NumbersAsWritten)
{
    check_cases(
        {
        {{"010"}, numbers(1, 10), "", 0},
        {{"099"}, numbers(1, 99), "", 0},
        {{"08", "010"}, "8\n9\n10\n", "", 0},
        {{"007", "03", "015"}, "7\n10\n13\n", "", 0},
        {{"-w", "010"}, "01\n02\n03\n04\n05\n06\n07\n08\n09\n10\n", "", 0}, // as wide as LAST's value
        {{"0x10"}, numbers(1, 16), "", 0},
        {{"0X0a", "0xC"}, "10\n11\n12\n", "", 0},
        {{"+3"}, "1\n2\n3\n", "", 0},
        {{" 2", "3"}, "2\n3\n", "", 0},
        {{"-010", "-8"}, "-10\n-9\n-8\n", "", 0},
        {{"0.5", "1", "2"}, "", "seq: invalid number: '0.5'\n", 1},
        {{"5x"}, "", "seq: invalid number: '5x'\n", 1},
        {{"abc"}, "", "seq: invalid number: 'abc'\n", 1},
        {{""}, "", "seq: invalid number: ''\n", 1},
        {{"0x"}, "", "seq: invalid number: '0x'\n", 1},
        {{"0x1g"}, "", "seq: invalid number: '0x1g'\n", 1},
        {{"1e3"}, "", "seq: invalid number: '1e3'\n", 1},
        {{"5 "}, "", "seq: invalid number: '5 '\n", 1},
        {{"1", "2.0", "3"}, "", "seq: invalid number: '2.0'\n", 1},
        {{"-1.5", "2"}, "", "seq: invalid number: '-1.5'\n", 1},
        {{"+-1"}, "", "seq: invalid number: '+-1'\n", 1},
        {{"1", "x", "y"}, "", "seq: invalid number: 'x'\n", 1},
        {{"1", "0", "z"}, "", "seq: invalid number: 'z'\n", 1}, // before the increment
        },
        [](const std::vector<std::string> &args) { return qx(args); }, {"seq"});
}

TEST(TeeTest, UsageNamesTheAcceptedLetters)
{
    std::set<char> accepted = accepted_letters([](char l) {
        return qx({"tee", std::string("-") + l}, "").status == 100;
    });
    std::set<char> expected = usage_letters(qx({"tee", "--help"}).out);
    expected.insert({'i', 'p'});
    EXPECT_EQ(letters_text(expected), letters_text(accepted));
}

// Beyond the usage letters: a dash and a digit begin a negative number.
TEST(SeqTest, UsageNamesTheAcceptedLetters)
{
    // The operand "1" keeps the run short for switches without a value, and serves as the value
    // for -s and -f.
    std::set<char> accepted = accepted_letters([](char l) {
        return qx({"seq", std::string("-") + l, "1"}, "").status == 100;
    });
    std::set<char> expected = usage_letters(qx({"seq", "--help"}).out);
    for (char d = '0'; d <= '9'; ++d)
        expected.insert(d);
    EXPECT_EQ(letters_text(expected), letters_text(accepted));
}

// Negative FIRST, INCREMENT or LAST, where a word such as -1 used to be an unknown switch.
// The expected bytes are GNU seq's on the same operands, except that the separator follows
// every number here (GNU ends with a newline instead) and -0 prints as 0.
TEST(SeqTest, NegativeNumbers)
{
    // The sign counts in the -w width: -10 makes it three, so 5 becomes 005 and -1 becomes -01. An
    // operand below the signed 64-bit range is held at its minimum, which is why
    // -9223372036854775809 prints as -9223372036854775808.
    struct Case {
        std::vector<std::string> args;
        std::string out;
        int status;
    } cases[] = {
        {{"5", "-1", "1"}, "5\n4\n3\n2\n1\n", 0},
        {{"-2", "2"}, "-2\n-1\n0\n1\n2\n", 0},
        {{"-3", "-1"}, "-3\n-2\n-1\n", 0},
        {{"-1"}, "", 0},                 // FIRST 1 is past LAST
        {{"1", "-1", "3"}, "", 0},       // counting down never reaches 3
        {{"10", "-4", "-3"}, "10\n6\n2\n-2\n", 0},
        {{"-s", ":", "-1", "1"}, "-1:0:1:", 0},
        {{"-s", "-1", "2"}, "1-12-1", 0}, // still the value of -s
        {{"-w", "-2", "2"}, "-2\n-1\n00\n01\n02\n", 0},
        {{"-w", "5", "-3", "-10"}, "005\n002\n-01\n-04\n-07\n-10\n", 0},
        {{"-w", "-1", "3", "10"}, "-1\n02\n05\n08\n", 0},
        {{"-f", "%03llu", "-3", "2", "1"}, "-03\n-01\n001\n", 0}, // as GNU's %03g
        {{"-f", "%llx", "3", "-1", "1"}, "3\n2\n1\n", 0},           // nothing below zero to show
        {{"-f", "%llx", "-1", "1"}, "seq: invalid format string.\n", 1},
        {{"-0x10", "8", "0"}, "-16\n-8\n0\n", 0},
        {{"18446744073709551615", "-1", "18446744073709551614"}, "18446744073709551615\n18446744073709551614\n", 0},
        {{"-9223372036854775809", "-9223372036854775807"}, "-9223372036854775808\n-9223372036854775807\n", 0},
        {{"-0", "1"}, "0\n1\n", 0},
        {{"-1", "-x"}, "Unknown switch: -x\n", 100},
        {{"-w1", "3"}, "Unknown switch: -1\n", 100}, // only a whole word is a number
    };
    for (const Case &c : cases) {
        std::vector<std::string> args = {"seq"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        Result r = qx(args);
        EXPECT_EQ(r.out, c.out) << testing::PrintToString(c.args);
        EXPECT_EQ(r.err, "") << testing::PrintToString(c.args);
        EXPECT_EQ(r.status, c.status) << testing::PrintToString(c.args);
    }
    Result r = qx({"seq", "-2", "0", "3"});
    EXPECT_EQ(r.err, "seq: invalid increment: '0'\n");
    EXPECT_EQ(r.status, 1);
    Proc p;
    // This range starts below zero and ends at the unsigned maximum, so no single 64-bit integer
    // type holds all of it.
    p.args = {"seq", "-5", "18446744073709551615"};
    p.stdout_file = "/dev/full";
    p.timeout_s = 20;
    r = run(p);
    EXPECT_EQ(r.err, "seq: write error: No space left on device\n");
    EXPECT_EQ(r.status, 1);
}
