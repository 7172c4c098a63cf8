// cmp: the reports, skips, -n, standard input, block boundaries and operand errors.
#include "bytetools.hpp"
#include "cases.hpp"
#include "usage_letters.hpp"

#include <sys/stat.h>

using namespace qxt;

namespace {

class Cmp : public TempDirTest {
protected:
    void SetUp() override
    {
        TempDirTest::SetUp();
        write_file(path("abc"), "abc");
        write_file(path("abc2"), "abc");
        write_file(path("abd"), "abd");
        write_file(path("ab"), "ab");
        write_file(path("empty"), "");
        write_file(path("empty2"), "");
        write_file(path("abcd"), "abcd");
        write_file(path("xbcy"), "xbcy");
        write_file(path("lines1"), "one\ntwo\nthree");
        write_file(path("lines2"), "one\ntwo\nThree");
        write_file(path("x"), "x");
    }

    void check(const std::vector<CmdInCase> &cases) const
    {
        check_cases(
            cases, [this](const std::vector<std::string> &args, const std::string &in) { return qx_in(args, in); },
            {"cmp"});
    }
};

} // namespace

TEST_F(Cmp, Reports)
{
    // When one file is the start of the other, the shorter one is named, whichever side it is on.
    // -l lists the differences found before that end, with byte values in decimal. A single
    // operand is compared with standard input, shown as "-".
    check({
              {{"abc", "abc2"}, "", "", "", 0},
              {{"empty", "empty2"}, "", "", "", 0},
              {{"abc", "abd"}, "", "abc abd differ: byte 3, line 1\n", "", 1},
              {{"-b", "abc", "abd"}, "", "abc abd differ: byte 3, line 1 is 99 c 100 d\n", "", 1},
              {{"abc", "ab"}, "", "cmp: EOF on ab\n", "", 1},
              {{"ab", "abc"}, "", "cmp: EOF on ab\n", "", 1},
              {{"empty", "abc"}, "", "cmp: EOF on empty\n", "", 1},
              {{"-s", "abc", "ab"}, "", "", "", 1},
              {{"-s", "abc", "abd"}, "", "", "", 1},
              {{"-s", "abc", "abc2"}, "", "", "", 0},
              {{"lines1", "lines2"}, "", "lines1 lines2 differ: byte 9, line 3\n", "", 1},
              {{"-l", "abcd", "xbcy"}, "", "1 97 120\n4 100 121\n", "", 1},
              {{"-l", "abcd", "abc"}, "", "cmp: EOF on abc\n", "", 1},
              {{"-l", "xbcy", "abc"}, "", "1 120 97\ncmp: EOF on abc\n", "", 1},
              {{"-l", "abc", "abc2"}, "", "", "", 0},
              {{"abc"}, "abd", "abc - differ: byte 3, line 1\n", "", 1},
              {{"abc", "-"}, "abc", "", "", 0},
              {{"abc"}, "abcdef", "cmp: EOF on abc\n", "", 1},
    });
}

// Skips apply before end of input is decided; numbers in reports count from the skip.
TEST_F(Cmp, Skips)
{
    write_file(path("a"), "ab");
    write_file(path("b"), "x");
    write_file(path("long1"), "XXhello\nworld");
    write_file(path("long2"), "Yhello\nwurld");
    check({
              {{"a", "b", "2", "1"}, "", "", "", 0},
              {{"a", "b", "1", "1"}, "", "cmp: EOF on b\n", "", 1},
              {{"a", "b", "5", "0"}, "", "cmp: EOF on a\n", "", 1},
              {{"long1", "long2", "2", "1"}, "", "long1 long2 differ: byte 8, line 2\n", "", 1},
              {{"long1", "long2", "0x2", "1"}, "", "long1 long2 differ: byte 8, line 2\n", "", 1},
              {{"-l", "long1", "long2", "2", "1"}, "", "8 111 117\n", "", 1},
              {{"long1", "-", "2", "3"}, "Y\nYhello\nworld", "", "", 0}, // a pipe is read over
              {{"long1", "-", "2", "1k"}, "abc", "cmp: EOF on -\n", "", 1},
    });
}

// -i SKIP[:SKIP2], as GNU cmp -i (the bytes are GNU cmp's on the same files; GNU adds
// "cmp: Try 'cmp --help' for more information." after its message): one count skips in both
// inputs, a pair in each; the later -i wins, and beside SKIP operands the larger count of
// the two counts for each input. A missing value shows the usage text, as -n's does. The
// reports themselves stay this cmp's: -l in decimal (GNU: octal), the EOF line on standard
// output (GNU: "cmp: EOF on c1 which is empty" on standard error).
TEST_F(Cmp, IgnoreInitial)
{
    write_file(path("c1"), "abc\nxyz");
    write_file(path("c2"), "abd\nxyZ");
    const std::string bad = "cmp: invalid --ignore-initial value ";
    check({
              {{"-i", "1", "c1", "c2"}, "", "c1 c2 differ: byte 2, line 1\n", "", 1},
              {{"-i", "1:2", "c1", "c2"}, "", "c1 c2 differ: byte 1, line 1\n", "", 1},
              {{"-i", "4:4", "c1", "c2"}, "", "c1 c2 differ: byte 3, line 1\n", "", 1},
              {{"-i", "2", "-i", "3", "c1", "c2"}, "", "c1 c2 differ: byte 4, line 2\n", "", 1},
              {{"-i", "0x2", "c1", "c2"}, "", "c1 c2 differ: byte 1, line 1\n", "", 1},
              {{"-i", "1k", "c1", "c2"}, "", "", "", 0},
              {{"-i", "1KB", "c1", "c2"}, "", "", "", 0},
              {{"-i", "5", "c1", "c2", "0", "1"}, "", "c1 c2 differ: byte 2, line 1\n", "", 1},
              {{"-i", "0", "c1", "c2", "2", "2"}, "", "c1 c2 differ: byte 1, line 1\n", "", 1},
              {{"-i", "2:0", "c1", "c2", "0", "2"}, "", "c1 c2 differ: byte 1, line 1\n", "", 1},
              {{"-i", "3", "c1"}, "abd\nxyZ", "c1 - differ: byte 4, line 2\n", "", 1},
              {{"-l", "-i", "1", "c1", "c2"}, "", "2 99 100\n6 122 90\n", "", 1},
              {{"-i", "7:6", "c1", "c2"}, "", "cmp: EOF on c1\n", "", 1},
              {{"-i", "x", "c1", "c2"}, "", "", bad + "'x'\n", 2},
              {{"-i", "1:x", "c1", "c2"}, "", "", bad + "'x'\n", 2},
              {{"-i", "x:1", "c1", "c2"}, "", "", bad + "'x:1'\n", 2},
              {{"-i", "1:", "c1", "c2"}, "", "", bad + "''\n", 2},
              {{"-i", ":1", "c1", "c2"}, "", "", bad + "':1'\n", 2},
              {{"-i", "1:1:1", "c1", "c2"}, "", "", bad + "'1:1'\n", 2},
              {{"-i", "-1", "c1", "c2"}, "", "", bad + "'-1'\n", 2},
              {{"-i", "1b", "c1", "c2"}, "", "", bad + "'1b'\n", 2},
              {{"-i", "18446744073709551616", "c1", "c2"}, "", "", bad + "'18446744073709551616'\n", 2},
    });
    Result r = qx_in({"cmp", "c1", "c2", "-i"});
    EXPECT_EQ(r.out.substr(0, 11), "Usage: cmp ");
    EXPECT_EQ(r.status, 1);
}

// -n limits the comparison to that many bytes after the skips.
TEST_F(Cmp, Limit)
{
    // A limit reached before the shorter file ends means equal: 2 bytes of "abc" and "ab" match,
    // while a limit of 3 finds the end. After skips of 1, "bcd" and "bcy" differ at byte 3, so a
    // limit of 2 does not see it.
    check({
              {{"-n", "2", "abc", "abd"}, "", "", "", 0},
              {{"-n", "3", "abc", "abd"}, "", "abc abd differ: byte 3, line 1\n", "", 1},
              {{"-n", "0", "abc", "xbcy"}, "", "", "", 0},
              {{"-n", "2", "abc", "ab"}, "", "", "", 0},
              {{"-n", "3", "abc", "ab"}, "", "cmp: EOF on ab\n", "", 1},
              {{"-n", "2", "abcd", "xbcy", "1", "1"}, "", "", "", 0},
              {{"-n", "3", "abcd", "xbcy", "1", "1"}, "", "abcd xbcy differ: byte 3, line 1\n", "",
               1},
              {{"-l", "-n", "1k", "abcd", "xbcy"}, "", "1 97 120\n4 100 121\n", "", 1},
              {{"-n2", "abc", "abd"}, "", "", "", 0},
              {{"-ln3", "abcd", "xbcy"}, "", "1 97 120\n", "", 1},
    });
}

// An input that cannot be read is trouble, never equality: "cmp -s a b && rm b" must not
// remove anything then.
TEST_F(Cmp, ReadErrorsAreTrouble)
{
    // A directory can be opened for reading but read from only with an error, so these exercise
    // failed reads, not failed opens.
    mkdir(path("d1").c_str(), 0755);
    mkdir(path("d2").c_str(), 0755);
    const std::string d1 = "cmp: Could not read 'd1': Is a directory\n";
    // With two unreadable inputs only the first is reported. -s does not hide the message, and an
    // empty first file does not settle the result before the second has been read.
    check({
              {{"d1", "d2"}, "", "", d1, 2},
              {{"-s", "d1", "d2"}, "", "", d1, 2},
              {{"-l", "abc", "d2"}, "", "", "cmp: Could not read 'd2': Is a directory\n", 2},
              {{"d1", "abc", "1"}, "", "", d1, 2},
              {{"empty", "d2"}, "", "", "cmp: Could not read 'd2': Is a directory\n", 2},
    });
    // Status 2 keeps && from reaching rm. The ls after the semicolon runs either way and shows
    // whether the file is still there.
    Result r = sh("cd '" + dir + "' && $QX cmp -s d1 d2 && rm abc; ls abc");
    EXPECT_EQ(r.out, "abc\n");
}

// -l stops once its output fails instead of going through the rest of the inputs.
TEST_F(Cmp, ListStopsAtAFailedWrite)
{
    // Every one of the 1048576 bytes differs, so a full listing would have over a million lines.
    write_file(path("zeros"), std::string(1 << 20, '\0'));
    write_file(path("ones"), std::string(1 << 20, '\1'));
    Proc p;
    p.args = {"cmp", "-l", path("zeros"), path("ones")};
    p.stdout_file = "/dev/full";
    Result r = run(p);
    EXPECT_EQ(r.err, "cmp: write error: No space left on device\n");
    EXPECT_EQ(r.status, 2);
    // With SIGPIPE ignored, a reader that went away must end it too, and soon.
    Result q = sh("trap '' PIPE; $QX cmp -l '" + path("zeros") + "' '" + path("ones") + "' | head -c 1");
    EXPECT_EQ(q.out, "1");
}

TEST_F(Cmp, OperandErrors)
{
    const std::string usage = "Usage: cmp [OPTION]... FILE1 [FILE2 [SKIP1 [SKIP2]]]\n"
                              "Compare two files byte by byte. FILE2 can be -.\n"
                              "\n"
                              "    -b    print differing bytes\n"
                              "    -l    output byte numbers and values of all differing bytes\n"
                              "    -n    LIMIT -- compare at most LIMIT bytes\n"
                              "    -s    output nothing; yield exit status only\n";
    check({
              {{"--help"}, "", usage, "", 0},
              {{"abc", "abd", "-n"}, "", usage, "", 1},
              {{"-n", "1x", "abc", "abd"}, "", usage, "", 1},
              {{"-n", "-1", "abc", "abd"}, "", usage, "", 1},
              {{"-n", "", "abc", "abd"}, "", usage, "", 1},
              {{"-n", "K", "abc", "abd"}, "", usage, "", 1},
              {{"abc", "abd", ""}, "", "", "cmp: failed to parse SKIP1\n", 2},
              {{"abc", "abd", "0", "K"}, "", "", "cmp: failed to parse SKIP2\n", 2},
              {{"-z", "abc"}, "", "", "Unknown switch: -z\n", 100},
              {{"-l", "-s", "abc", "abd"}, "", "", "cmp: options -l and -s are incompatible\n", 2},
              {{}, "", "", "cmp: missing operand\n", 2},
              {{"abc", "abd", "1q"}, "", "", "cmp: failed to parse SKIP1\n", 2},
              {{"abc", "abd", "1", "2b"}, "", "", "cmp: failed to parse SKIP2\n", 2},
              {{"abc", "abd", "1", "2", "3"}, "", "", "cmp: extra operand found\n", 2},
              {{"missing", "abc"}, "", "",
               "cmp: Could not open 'missing' for read: No such file or directory\n", 2},
              {{"abc", "missing"}, "", "",
               "cmp: Could not open 'missing' for read: No such file or directory\n", 2},
              {{"-"}, "abc", "",
               "cmp: Could not open '-' for read: No such file or directory\n", 2},
    });
}

// Large inputs are compared in blocks; the byte and line found must be the exact ones,
// also when one side arrives through a pipe in uneven pieces.
TEST_F(Cmp, LargeInputs)
{
    std::string a = noise(600000);
    size_t newlines = 0;
    // Counted from 0, so it is reported as byte 262144, which is 2 * 131072. The next changed byte
    // then opens the third block.
    const size_t at = 262143; // the last byte of the second 128 KiB block
    // Counts only the newlines before the difference; the line number is one more.
    for (size_t i = 0; i < at; ++i)
        newlines += a[i] == '\n';
    std::string b = a;
    // Flipping a bit with XOR makes the byte differ whatever its value was. The last change hits
    // the final byte of the file, in a block that is not full.
    b[at] = static_cast<char>(b[at] ^ 1);
    b[at + 1] = static_cast<char>(b[at + 1] ^ 2);
    b[599999] = static_cast<char>(b[599999] ^ 4);
    write_file(path("a"), a);
    write_file(path("b"), b);
    write_file(path("a2"), a);

    std::string first = "a b differ: byte " + std::to_string(at + 1) + ", line " +
                        std::to_string(newlines + 1) + "\n";
    Result r = qx_in({"cmp", "a", "b"});
    EXPECT_EQ(r.out, first);
    EXPECT_EQ(r.status, 1);

    r = qx_in({"cmp", "a", "a2"});
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.status, 0);

    auto list_line = [&](size_t i) {
        // Without the cast a byte such as 0xff would come out as -1 where char is signed, instead
        // of 255.
        auto byte = [](char c) { return std::to_string(static_cast<unsigned char>(c)); };
        return std::to_string(i + 1) + " " + byte(a[i]) + " " + byte(b[i]) + "\n";
    };
    std::string all = list_line(at) + list_line(at + 1) + list_line(599999);
    r = qx_in({"cmp", "-l", "a", "b"});
    EXPECT_EQ(r.out, all);
    EXPECT_EQ(r.status, 1);

    // The pause makes the first read from the pipe likely to return just 1000 bytes, so the two
    // sides arrive in unequal pieces. tail starts at byte 1001, so nothing is lost or doubled.
    r = sh("(head -c 1000 b; sleep 0.2; tail -c +1001 b) | \"$QX\" cmp a -", "", dir);
    EXPECT_EQ(r.out, "a - differ: byte " + std::to_string(at + 1) + ", line " +
                         std::to_string(newlines + 1) + "\n");
    // The same with -l and an odd split that lies inside the first block; all three differences
    // must keep their positions.
    r = sh("(head -c 70001 b; sleep 0.2; tail -c +70002 b) | \"$QX\" cmp -l a -", "", dir);
    EXPECT_EQ(r.out, all);
}

TEST(CmpTest, UsageNamesTheAcceptedLetters)
{
    std::set<char> accepted = accepted_letters([](char l) {
        return qx({"cmp", std::string("-") + l, "/dev/null", "/dev/null"}, "").status == 100;
    });
    std::set<char> expected = usage_letters(qx({"cmp", "--help"}).out);
    expected.insert('i'); // the extension letter
    EXPECT_EQ(letters_text(expected), letters_text(accepted));
}

// The names of a report show each unprintable byte as '?' on a terminal; to a pipe they go
// as stored.
TEST_F(Cmp, NamesOnATerminal)
{
    const std::string odd = "a\033[31mb", tab = "c\td";
    write_file(path(odd), "x\n");
    write_file(path(tab), "y\n");
    struct {
        std::vector<std::string> args;
        std::string shown;
    } cases[] = {
        {{"cmp", odd, tab}, "a?[31mb c?d differ: byte 1, line 1\n"},
        {{"cmp", "-b", odd, tab}, "a?[31mb c?d differ: byte 1, line 1 is 120 x 121 y\n"},
    };
    for (const auto &c : cases) {
        Proc p;
        p.args = c.args;
        p.tty = true;
        Result r = run_in(p);
        EXPECT_EQ(r.out, c.shown) << c.args[1];
        EXPECT_EQ(r.status, 1);
        std::string raw = c.shown;
        raw.replace(0, 11, odd + " " + tab);
        EXPECT_EQ(qx_in(c.args).out, raw) << c.args[1];
    }
}
