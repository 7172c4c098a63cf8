// hd: line layout, offsets, -s/-n, read boundaries, several inputs and the failures.
#include "bytetools.hpp"
#include "usage_letters.hpp"

#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace qxt;

namespace {

// Runs the hd command and compares its standard output, error text and exit status with expected
// values. Expected dumps come from small helpers: dump() cuts the data into 16-byte pieces, line()
// formats each piece and end_line() closes with the final offset. The layout test uses literal
// text instead, which checks the format independently of those helpers. Tests on the Hd fixture
// write their inputs under path() and name them relatively through qx_in, while the others feed
// standard input or use device files.
class Hd : public TempDirTest {};

// One dump line built with printf, the way the line format is defined.
std::string line(unsigned long long offset, const std::string &bytes)
{
    std::string hex, chars = "|";
    for (size_t i = 0; i < bytes.size(); ++i) {
        char pair[4];
        // The cast keeps a byte such as 0x80 from being sign-extended, which would print ffffff80
        // and be cut to fit pair. Four bytes hold two digits, the space and the terminator.
        snprintf(pair, sizeof pair, "%02x ", static_cast<unsigned char>(bytes[i]));
        hex += pair;
        if (i == 7)
            hex += ' ';
        unsigned char c = bytes[i];
        chars += c >= 0x20 && c < 0x7f ? static_cast<char>(c) : '.';
    }
    chars += "|";
    char buf[160];
    // A full row needs 16 * 3 + 1 = 49 hex characters, the extra one being the gap after the
    // eighth byte. Padding shorter rows to 49 keeps the text column aligned. The offset width of 8
    // is only a minimum, so larger offsets widen the row.
    snprintf(buf, sizeof buf, "%0*llx  %-*s %s\n", 8, offset, 49, hex.c_str(), chars.c_str());
    return buf;
}

std::string end_line(unsigned long long offset)
{
    char buf[32];
    snprintf(buf, sizeof buf, "%08llx\n", offset);
    return buf;
}

// The dump of `data` read in one piece starting at `offset`.
std::string dump(const std::string &data, unsigned long long offset = 0)
{
    std::string out;
    // Empty data skips the loop and leaves just the end line. For 20 bytes the pieces are 16 and
    // 4, since substr stops at the end of the data.
    for (size_t i = 0; i < data.size(); i += 16)
        out += line(offset + i, data.substr(i, 16));
    return out + end_line(offset + data.size());
}

const std::string letters = "abcdefghijklmnopqrst";

} // namespace

TEST(HdTest, LineLayout)
{
    struct Case {
        std::string in;
        std::string out;
    } cases[] = {
        {letters,
         "00000000  61 62 63 64 65 66 67 68  69 6a 6b 6c 6d 6e 6f 70  |abcdefghijklmnop|\n"
         "00000010  71 72 73 74                                       |qrst|\n"
         "00000014\n"},
        {"", "00000000\n"},
        {"abcdefgh",
         "00000000  61 62 63 64 65 66 67 68                           |abcdefgh|\n"
         "00000008\n"},
        {std::string("\t\n\x7f\x80\xff \x1f~", 8),
         "00000000  09 0a 7f 80 ff 20 1f 7e                           |..... .~|\n"
         "00000008\n"},
    };
    for (const Case &c : cases) {
        Result r = qx({"hd"}, c.in);
        EXPECT_EQ(r.out, c.out) << c.in;
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.status, 0);
    }
}

TEST_F(Hd, StartAndLength)
{
    write_file(path("f"), letters);
    // The last line gives the offset reached, not the file size: -s 0x10 -n 4 ends at 16 + 4 =
    // 0x14, and -s 32 on this 20-byte file still ends at 0x20.
    struct Case {
        std::vector<std::string> args;
        std::string out;
    } cases[] = {
        {{"-s", "0x10", "-n", "4", "f"},
         "00000010  71 72 73 74                                       |qrst|\n00000014\n"},
        {{"-s", "32", "-n", "0", "f"}, "00000020\n"},
        {{"-n", "17", "f"}, dump(letters.substr(0, 17))},
        {{"f", "-s", "4"}, dump(letters.substr(4), 4)}, // options after operands count too
        {{"-s", "40", "f"}, "00000028\n"},              // past the end
        {{"-n", "1k", "f"}, dump(letters)},
    };
    for (const Case &c : cases) {
        std::vector<std::string> args = {"hd"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        Result r = qx_in(args);
        EXPECT_EQ(r.out, c.out) << testing::PrintToString(c.args);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.status, 0);
    }
}

// Each read is at most 8192 bytes and starts a new line, so a short read shows as a short
// line in the middle of the dump.
TEST_F(Hd, LinesFollowReads)
{
    std::string data = noise(8192 * 2 + 40);
    write_file(path("big"), data);
    Result r = qx_in({"hd", "big"});
    // dump() knows nothing of reads, yet it matches here because 8192 is a multiple of 16, so a
    // read boundary is also a row boundary.
    EXPECT_EQ(r.out, dump(data));
    std::string across =
        line(0x1ff0, data.substr(0x1ff0, 16)) + line(0x2000, data.substr(0x2000, 16));
    EXPECT_NE(r.out.find(across), std::string::npos);

    // Starting at 5, every read of 8192 is 512 full lines and the dump ends with 8 + 40 - 5.
    r = qx_in({"hd", "-s", "5", "big"});
    EXPECT_EQ(r.out, dump(data.substr(5), 5));

    // The pause makes the first read return only abc. The next 18 bytes then start a new row at
    // offset 3, filling 16 columns and leaving tu at 19.
    r = sh("(printf abc; sleep 0.3; printf defghijklmnopqrstu) | \"$QX\" hd");
    EXPECT_EQ(r.out, line(0, "abc") + line(3, "defghijklmnopqrs") + line(19, "tu") + end_line(21));
    EXPECT_EQ(r.status, 0);
}

TEST_F(Hd, WideOffsets)
{
    int fd = open(path("sparse").c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    // Extending the file without writing gives zero bytes to read. Seven remain after the skip,
    // and their offset needs nine hex digits, more than 32 bits can hold.
    ASSERT_EQ(ftruncate(fd, 0x123456790LL), 0);
    close(fd);
    Result r = qx_in({"hd", "-s", "0x123456789", "sparse"});
    EXPECT_EQ(r.out, "123456789  00 00 00 00 00 00 00                              |.......|\n"
                     "123456790\n");
    EXPECT_EQ(r.status, 0);
}

TEST_F(Hd, SeveralInputs)
{
    write_file(path("a"), "0123456789abcdefXY");
    write_file(path("-"), "dash");
    // The operand - names the file here, not standard input. The skip applies to each input
    // afresh, and each dump ends with its own offset line.
    Result r = qx_in({"hd", "-s", "2", "a", "-", "a"}, "stdin is not read");
    std::string one = dump("23456789abcdefXY", 2);
    EXPECT_EQ(r.out, one + dump("sh", 2) + one);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
}

TEST_F(Hd, FailedInputs)
{
    write_file(path("a"), "xyz");
    mkdir(path("dir").c_str(), 0755);
    // A failed operand does not stop the later ones, so a is dumped twice, but the exit status
    // still records the failure.
    Result r = qx_in({"hd", "missing", "a", "dir", "a"});
    EXPECT_EQ(r.out, dump("xyz") + dump("xyz"));
    EXPECT_EQ(r.err, "hd: missing: No such file or directory\nhd: dir: Is a directory\n");
    EXPECT_EQ(r.status, 3);

    // Standard input from a pipe cannot be positioned.
    r = sh("printf abc | \"$QX\" hd -s 1");
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "hd: stdin: Illegal seek\n");
    EXPECT_EQ(r.status, 3);
}

TEST(HdTest, Options)
{
    struct Case {
        std::vector<std::string> args;
        std::string err;
        int status;
    } cases[] = {
        {{"-s", "-1"}, "hd: -s: missing or invalid operand\n", 1},
        {{"-n", "-3"}, "hd: -n: missing or invalid operand\n", 1},
        {{"-s", "1x"}, "hd: -s: missing or invalid operand\n", 1},
        {{"-n"}, "hd: -n: missing or invalid operand\n", 1},
        {{"-n", ""}, "hd: -n: missing or invalid operand\n", 1},
        {{"-s", "K"}, "hd: -s: missing or invalid operand\n", 1},
        {{"-s", "9223372036854775808"}, "hd: -s: missing or invalid operand\n", 1},
        {{"-x"}, "hd: unknown switch: -x\n", 100},
        {{"--lenx"}, "hd: unknown switch: --\n", 100},
    };
    for (const Case &c : cases) {
        std::vector<std::string> args = {"hd"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        // The input abc would show up as a dump if a bad option were accepted, so empty output
        // proves that hd stopped before reading. The value 9223372036854775808 is 2^63, one above
        // the largest signed 64-bit number.
        Result r = qx(args, "abc");
        EXPECT_EQ(r.out, "") << c.err;
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.status, c.status);
    }

    Result r = qx({"hd", "--help"});
    EXPECT_EQ(r.out, "Usage: hd [OPTION]... FILE...\n"
                     "ASCII and hexadecimal dump.\n"
                     "\n"
                     "    -n    Interpret only length bytes of input.\n"
                     "    -s    Skip offset bytes from the beginning of the input (dec or hex).\n");
    EXPECT_EQ(r.status, 0);
}

TEST(HdTest, FullOutput)
{
    Proc p;
    p.args = {"hd"};
    p.in = noise(100000);
    // Every write to /dev/full fails for lack of space.
    p.stdout_file = "/dev/full";
    Result r = run(p);
    // The dump stops at the first failed write; the front end names the failure.
    EXPECT_EQ(r.err.rfind("hd: write error: ", 0), 0u) << r.err;
    EXPECT_EQ(r.status, 1);
}

TEST(HdTest, UsageNamesTheAcceptedLetters)
{
    // Status 100 means an unknown switch, so the probe is true for a rejected letter. A letter
    // that wants a number fails on /dev/null with status 1 and still counts as accepted.
    std::set<char> accepted = accepted_letters([](char l) {
        return qx({"hd", std::string("-") + l, "/dev/null"}, "").status == 100;
    });
    EXPECT_EQ(letters_text(usage_letters(qx({"hd", "--help"}).out)), letters_text(accepted));
}
