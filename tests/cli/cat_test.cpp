// cat: copying, numbering across files, -N, operand errors, read and write errors.
#include "qx_test.hpp"
#include "cases.hpp"
#include "late_input.hpp"
#include "textfilters.hpp"
#include "usage_letters.hpp"

#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace qxt;

namespace {

// Runs cat on files made in a temporary directory and compares output, error text and exit status
// byte for byte. Tests write inputs under path() and start the command through qx_in, or through
// run_in when they need another user, another output file, a terminal or a shell script. Short
// results are spelled out in tables of cases; for inputs too large for that, numbered() and
// pseudo_random_bytes() work them out. This usage text serves twice: as the exact output of --help
// and as the source of the letters cat must accept.
const std::string usage =
    "Usage: cat [OPTION]... [FILE]...\n"
    "Concatenate FILE(s), or standard input, to standard output.\n"
    "\n"
    "    -n    number all output lines\n"
    "    -N    newline after last character\n";

// Expected when a directory is named as an operand. A directory on standard input gives the
// system's "Is a directory" instead, as ReadErrorIsReported checks.
const std::string not_regular = "Not a regular file nor a character device";

// What -n makes of `data` when numbering starts at `*line` with `*at_start` carried in.
std::string numbered(const std::string &data, unsigned long long *line, bool *at_start)
{
    std::string out;
    // Room for the longest prefix: 20 digits of a 64-bit number, two blanks and the closing null
    // make 23 bytes.
    char prefix[32];
    for (char c : data) {
        if (*at_start) {
            snprintf(prefix, sizeof prefix, "%6llu  ", (*line)++);
            out += prefix;
        }
        *at_start = c == '\n';
        out += c;
    }
    return out;
}

// A xorshift generator with a fixed seed: the bytes are the same on every run, so a failure can be
// repeated.
std::string pseudo_random_bytes(size_t n)
{
    std::string s(n, '\0');
    // The seed must not be 0: the shifts would keep x at 0 and every byte would come out as a
    // newline.
    uint32_t x = 2463534242u;
    for (size_t i = 0; i < n; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        // About one byte in seven is made a newline to give many short lines; the others are the
        // top eight bits of x, so null bytes and bytes above 127 occur too.
        s[i] = static_cast<char>(x % 7 == 0 ? '\n' : x >> 24);
    }
    return s;
}

class CatTest : public TempDirTest {};

TEST_F(CatTest, CopiesFilesAndStandardInput)
{
    // The length is given because the text holds null bytes; without it the string would end after
    // "a".
    std::string binary("a\0b\nc\0\0\xff", 8);
    write_file(path("a"), "one\ntwo");
    write_file(path("b"), "three\n");
    write_file(path("bin"), binary);
    write_file(path("empty"), "");
    struct {
        std::vector<std::string> args;
        std::string in, out;
    } cases[] = {
        {{"cat"}, binary, binary},
        {{"cat", "-"}, "stdin", "stdin"},
        {{"cat", "a", "b"}, "", "one\ntwothree\n"},
        {{"cat", "a", "-", "b"}, "[in]", "one\ntwo[in]three\n"},
        {{"cat", "bin", "empty", "bin"}, "", binary + binary},
        {{"cat", "/dev/null"}, "", ""},
        {{"cat", "-n", "a", "b"}, "", "     1  one\n     2  twothree\n"},
        {{"cat", "a", "-n", "b"}, "", "     1  one\n     2  twothree\n"}, // options anywhere
        {{"cat", "-n"}, "\n\nx\n", "     1  \n     2  \n     3  x\n"},
        {{"cat", "-n", "empty"}, "", ""},
        {{"cat", "-N"}, "", "\n"},
        {{"cat", "-N", "b"}, "", "three\n\n"},
        {{"cat", "-nN", "a"}, "", "     1  one\n     2  two\n"},
        {{"cat", "-n", "-N", "empty"}, "", "\n"},
        {{"cat", "--help"}, "", usage},
        {{"cat", "missing", "--help"}, "", usage},
    };
    for (const auto &c : cases) {
        Result r = qx_in(c.args, c.in);
        EXPECT_EQ(r.out, c.out) << c.args.back();
        EXPECT_EQ(r.err, "") << c.args.back();
        EXPECT_EQ(r.status, 0) << c.args.back();
    }
}

TEST_F(CatTest, NumberingRunsOnAcrossFiles)
{
    write_file(path("x"), "a\nb");
    write_file(path("y"), "c\nd\n");
    write_file(path("z"), "e");
    Result r = qx_in({"cat", "-n", "x", "y", "-", "z"}, "in\n");
    EXPECT_EQ(r.out, "     1  a\n     2  bc\n     3  d\n     4  in\n     5  e");
    EXPECT_EQ(r.status, 0);
}

TEST_F(CatTest, LargeInputsCopyExactly)
{
    // The 17 odd bytes keep the size from being a multiple of a power-of-two block, so the copy
    // has to end on a partial one.
    std::string big = pseudo_random_bytes(3 * 1024 * 1024 + 17);
    write_file(path("big"), big);
    Result r = qx_in({"cat", "big", "-", "big"}, big);
    // The size is compared first because a mismatch then shows as two numbers; the contents go
    // through EXPECT_TRUE, which does not print megabytes of bytes on failure.
    EXPECT_EQ(r.out.size(), 3 * big.size());
    EXPECT_TRUE(r.out == big + big + big);

    unsigned long long line = 1;
    bool at_start = true;
    std::string want = numbered(big, &line, &at_start);
    // Goes on with the line and at_start left by the first call, just as cat must when one input
    // follows another, even in the middle of a line.
    want += numbered(big, &line, &at_start);
    r = qx_in({"cat", "-n", "big", "-"}, big);
    EXPECT_EQ(r.out.size(), want.size());
    EXPECT_TRUE(r.out == want);
}

TEST_F(CatTest, NumbersPastSixDigitsWiden)
{
    write_file(path("lines"), std::string(1000001, '\n'));
    Result r = qx_in({"cat", "-n", "lines"});
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(r.out.substr(0, 9), "     1  \n");
    // Six digits fill the column exactly, and 1000000 must push it wider rather than be cut.
    const std::string tail = "999999  \n1000000  \n1000001  \n";
    EXPECT_EQ(r.out.substr(r.out.size() - tail.size()), tail);
}

TEST_F(CatTest, OperandErrorsAreReportedAndTheRestIsCopied)
{
    write_file(path("a"), "A");
    mkdir(path("d").c_str(), 0755);
    Result r = qx_in({"cat", "missing", "a", "d", "a"});
    EXPECT_EQ(r.out, "AA");
    EXPECT_EQ(r.err, "cat: missing: No such file or directory\n"
                     "cat: d: " + not_regular + "\n");
    EXPECT_EQ(r.status, 1);
}

TEST_F(CatTest, FifosAreCopied)
{
    std::string fifo = path("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    // Opening a FIFO for writing waits until a reader opens it, so the writer needs a process of
    // its own; here it would block before cat is started.
    pid_t writer = fork();
    if (writer == 0) {
        int fd = open(fifo.c_str(), O_WRONLY);
        (void)!write(fd, "through a fifo\n", 15);
        // _exit skips the exit handlers and stdio buffers inherited from the test process, which
        // must run and be flushed only in the parent.
        _exit(0);
    }
    Result r = qx_in({"cat", "fifo"});
    waitpid(writer, nullptr, 0);
    EXPECT_EQ(r.out, "through a fifo\n");
    EXPECT_EQ(r.status, 0);
}

TEST_F(CatTest, UnreadableFile)
{
    // Only root may switch to another user, and root itself would read the 0600 file regardless of
    // its mode.
    if (!is_root())
        GTEST_SKIP() << "needs root to run as another user";
    write_file(path("secret"), "x", 0600);
    write_file(path("open"), "y", 0644);
    Proc p;
    p.args = {"cat", "secret", "open"};
    p.as_uid = 65534;
    Result r = run_in(p);
    EXPECT_EQ(r.out, "y");
    EXPECT_EQ(r.err, "cat: secret: Permission denied\n");
    EXPECT_EQ(r.status, 1);
}

TEST_F(CatTest, ReadErrorIsReported)
{
    // Reading this process's memory at offset 0 fails with EIO.
    write_file(path("a"), "after");
    Result r = qx_in({"cat", "/proc/self/mem", "a"});
    EXPECT_EQ(r.out, "after");
    EXPECT_EQ(r.err, "cat: /proc/self/mem: Input/output error\n");
    EXPECT_EQ(r.status, 1);

    // A directory on standard input: EISDIR, named "-".
    std::string cmd = std::string("'") + qorvex_path() + "' cat - 2>&1 < '" + dir + "'; echo \"status=$?\"";
    // popen hands over standard output alone, so the command sends its errors there and the shell
    // prints the exit status as text.
    FILE *sh = popen(cmd.c_str(), "r");
    char buf[256] = {};
    size_t n = fread(buf, 1, sizeof buf - 1, sh);
    pclose(sh);
    EXPECT_EQ(std::string(buf, n), "cat: -: Is a directory\nstatus=1\n");
}

TEST_F(CatTest, WriteErrorsAreReported)
{
    write_file(path("a"), "some text\n");
    for (std::vector<std::string> args : {std::vector<std::string>{"cat", "a", "a"},
                                          {"cat", "-n", "a"},
                                          {"cat", "-N"},
                                          {"cat", "-nN", "a"}}) {
        Proc p;
        p.args = args;
        // Every write to /dev/full fails with ENOSPC. The message is expected once, also for the
        // case with two operands.
        p.stdout_file = "/dev/full";
        Result r = run_in(p);
        EXPECT_EQ(r.err, "cat: write error: No space left on device\n") << args[1];
        EXPECT_EQ(r.status, 1) << args[1];
    }
}

// A copy that would read back what it writes is refused; other files are still copied.
TEST_F(CatTest, InputThatIsTheOutputIsRefused)
{
    const std::string f = "1\n2\n3\n", g = "g\n";
    const std::string refused = "cat: f: input file is output file\n";
    // `content` is what `file` must hold afterwards. In "cat g f > f" the shell empties f first,
    // g's two bytes land in it, and f is then no longer empty when its turn comes: it is refused
    // and keeps "g\n".
    struct {
        std::string script, file, content, err;
        int status;
    } cases[] = {
        {"QX cat f >> f", "f", f, refused, 1},
        {"QX cat -n f >> f", "f", f, refused, 1},
        {"QX cat g f g >> f", "f", f + g + g, refused, 1},
        {"QX cat < f >> f", "f", f, "cat: -: input file is output file\n", 1},
        {"QX cat f 1<> f", "f", f, refused, 1},
        // After g, the output's offset lies past where f is read from.
        {"QX cat g f > f", "f", g, refused, 1},
        {"QX cat -n g f > f", "f", "     1  g\n", refused, 1},
        {": > f; QX cat f >> f", "f", "", "", 0}, // nothing to read, nothing comes back
        {"QX cat f > g", "g", f, "", 0},
        {"QX cat f >> g", "g", g + f, "", 0},
        {"QX cat f f > g", "g", f + f, "", 0},
    };
    for (const auto &c : cases) {
        // The scripts change these files, so each case starts from fresh ones.
        write_file(path("f"), f);
        write_file(path("g"), g);
        // A file size limit stops a copy that does feed on itself.
        Result r = run_in(shell("ulimit -f 2048; " + c.script));
        EXPECT_EQ(read_file(path(c.file)), c.content) << c.script;
        EXPECT_EQ(r.out, "") << c.script;
        EXPECT_EQ(r.err, c.err) << c.script;
        EXPECT_EQ(r.status, c.status) << c.script;
    }
}

TEST_F(CatTest, UnknownSwitches)
{
    struct {
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {{"cat", "-x"}, "cat: Unknown switch: -x\n"},
        {{"cat", "-nx", "a"}, "cat: Unknown switch: -x\n"},
        {{"cat", "a", "---"}, "cat: Unknown switch: --\n"},
        {{"cat", "--numbers"}, "cat: Unknown switch: --\n"},
    };
    for (const auto &c : cases) {
        Result r = qx_in(c.args);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.status, 100);
    }
}

// Beyond the usage letters: -A -b -E -s -T -v.
TEST_F(CatTest, UsageNamesTheAcceptedLetters)
{
    std::set<char> accepted = accepted_letters([](char l) {
        return qx({"cat", std::string("-") + l, "/dev/null"}).status == 100;
    });
    std::set<char> expected = usage_letters(usage);
    for (char l : std::string("AbEsTuv"))
        expected.insert(l);
    EXPECT_EQ(letters_text(expected), letters_text(accepted));
}

// The expected bytes are GNU cat's on the same input, except that line numbers look as -n
// prints them here ("%6llu" and two blanks, where GNU puts a tab).
TEST_F(CatTest, ShowingAndSqueezing)
{
    const std::string in = "a\tb\n\n\n\nc\x01\x7f\n\x80\x9f\xa0\xfe\xff";
    struct {
        std::vector<std::string> args;
        std::string out;
    } cases[] = {
        {{"-A"}, "a^Ib$\n$\n$\n$\nc^A^?$\nM-^@M-^_M- M-~M-^?"},
        {{"-v"}, "a\tb\n\n\n\nc^A^?\nM-^@M-^_M- M-~M-^?"},
        {{"-E"}, "a\tb$\n$\n$\n$\nc\x01\x7f$\n\x80\x9f\xa0\xfe\xff"},
        {{"-T"}, "a^Ib\n\n\n\nc\x01\x7f\n\x80\x9f\xa0\xfe\xff"},
        {{"-b"}, "     1  a\tb\n\n\n\n     2  c\x01\x7f\n     3  \x80\x9f\xa0\xfe\xff"},
        {{"-s"}, "a\tb\n\nc\x01\x7f\n\x80\x9f\xa0\xfe\xff"},
        {{"-bs"}, "     1  a\tb\n\n     2  c\x01\x7f\n     3  \x80\x9f\xa0\xfe\xff"},
        {{"-ns"}, "     1  a\tb\n     2  \n     3  c\x01\x7f\n     4  \x80\x9f\xa0\xfe\xff"},
        {{"-sE"}, "a\tb$\n$\nc\x01\x7f$\n\x80\x9f\xa0\xfe\xff"},
        {{"-vT"}, "a^Ib\n\n\n\nc^A^?\nM-^@M-^_M- M-~M-^?"},
        {{"-nA"}, "     1  a^Ib$\n     2  $\n     3  $\n     4  $\n     5  c^A^?$\n     6  M-^@M-^_M- M-~M-^?"},
        {{"-bA"}, "     1  a^Ib$\n$\n$\n$\n     2  c^A^?$\n     3  M-^@M-^_M- M-~M-^?"},
        {{"-bn"}, "     1  a\tb\n\n\n\n     2  c\x01\x7f\n     3  \x80\x9f\xa0\xfe\xff"}, // -b wins
        {{"-vET"}, "a^Ib$\n$\n$\n$\nc^A^?$\nM-^@M-^_M- M-~M-^?"},
        {{"-EN"}, "a\tb$\n$\n$\n$\nc\x01\x7f$\n\x80\x9f\xa0\xfe\xff\n"}, // -N's newline is not shown
        {{"-u"}, in},                                                            // ignored, as by GNU
        {{"-us"}, "a\tb\n\nc\x01\x7f\n\x80\x9f\xa0\xfe\xff"},
    };
    for (const auto &c : cases) {
        std::vector<std::string> args = {"cat"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        Result r = qx(args, in);
        EXPECT_EQ(r.out, c.out) << c.args[0];
        EXPECT_EQ(r.err, "") << c.args[0];
        EXPECT_EQ(r.status, 0) << c.args[0];
    }
    // Every byte value, shown: the whole table against GNU's (-v of 0..255, then a newline).
    std::string all;
    for (int b = 0; b < 256; ++b)
        if (b != '\n')
            all += static_cast<char>(b);
    EXPECT_EQ(qx({"cat", "-v"}, all).out,
              "^@^A^B^C^D^E^F^G^H\t^K^L^M^N^O^P^Q^R^S^T^U^V^W^X^Y^Z^[^\\^]^^^_ !\"#$%&'()*+,-./0123456789:;<=>?@"
              "ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_`abcdefghijklmnopqrstuvwxyz{|}~^?M-^@M-^AM-^BM-^CM-^DM-^EM-^FM-^GM-^HM-^I"
              "M-^JM-^KM-^LM-^MM-^NM-^OM-^PM-^QM-^RM-^SM-^TM-^UM-^VM-^WM-^XM-^YM-^ZM-^[M-^\\M-^]M-^^M-^_M- M-!M-\"M-#M-$"
              "M-%M-&M-'M-(M-)M-*M-+M-,M--M-.M-/M-0M-1M-2M-3M-4M-5M-6M-7M-8M-9M-:M-;M-<M-=M->M-?M-@M-AM-BM-CM-DM-EM-FM-G"
              "M-HM-IM-JM-KM-LM-MM-NM-OM-PM-QM-RM-SM-TM-UM-VM-WM-XM-YM-ZM-[M-\\M-]M-^M-_M-`M-aM-bM-cM-dM-eM-fM-gM-hM-iM-j"
              "M-kM-lM-mM-nM-oM-pM-qM-rM-sM-tM-uM-vM-wM-xM-yM-zM-{M-|M-}M-~M-^?");
}

// -s on its own goes through the input in spans between empty lines: runs of empty lines
// that fall on every kind of edge (64-byte scan steps, 128 KiB reads, files) squeeze as
// lines do, against a line-by-line model.
TEST_F(CatTest, SqueezingAtBlockEdges)
{
    std::string a, b;
    unsigned seed = 12345;
    auto next = [&seed] { return (seed = seed * 1103515245u + 12345u) >> 16; };
    for (std::string *s : {&a, &b})
        while (s->size() < 300000) {
            unsigned kind = next() % 4;
            *s += kind == 0 ? std::string(next() % 5, '\n') : std::string(next() % 70, 'x') + "\n";
        }
    b += "tail without newline";
    std::string want;
    bool blank_before = false;
    for (const std::string *s : {&a, &b}) // the model: whole lines, state carried over
        for (size_t at = 0; at < s->size();) {
            size_t nl = s->find('\n', at);
            size_t end = nl == std::string::npos ? s->size() : nl + 1;
            bool empty = end - at == 1 && (*s)[at] == '\n';
            if (!(empty && blank_before))
                want.append(*s, at, end - at);
            blank_before = empty;
            at = end;
        }
    write_file(path("a"), a);
    write_file(path("b"), b);
    Result r = qx_in({"cat", "-s", "a", "b"});
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(r.out == want) << "outputs differ; sizes " << r.out.size() << " and " << want.size();
    EXPECT_TRUE(qx({"cat", "-s"}, a + b).out == want);
}

// Squeezing and numbering carry over from one file to the next, as in GNU cat.
TEST_F(CatTest, ShowingCarriesAcrossFiles)
{
    // Two empty lines end this file and two begin the next: a run of four that -s must reduce to
    // one across the boundary.
    write_file(path("a"), "a\n\n\n");
    write_file(path("b"), "\n\nb\n");
    EXPECT_EQ(qx_in({"cat", "-s", "a", "b"}).out, "a\n\nb\n");
    EXPECT_EQ(qx_in({"cat", "-sn", "a", "b"}).out, "     1  a\n     2  \n     3  b\n");
    EXPECT_EQ(qx_in({"cat", "-b", "a", "b"}).out, "     1  a\n\n\n\n\n     2  b\n");
    // A large input goes through in blocks without losing a byte at their edges.
    std::string big;
    // Groups of three and two bytes, 266666 in all, so that block edges do not keep falling at the
    // same place in a group.
    for (int i = 0; i < 100000; ++i)
        big += (i % 3 ? "x\t\x01" : "\n\n");
    std::string shown;
    for (int i = 0; i < 100000; ++i)
        shown += (i % 3 ? "x^I^A" : "$\n$\n");
    write_file(path("big"), big);
    EXPECT_EQ(qx_in({"cat", "-A", "big"}).out, shown);
    // Lines longer than the output buffer, and many short ones, with -E and -b.
    std::string lines = std::string(300000, 'y') + "\n", ends = std::string(300000, 'y') + "$\n";
    for (int i = 1; i <= 60000; ++i) {
        lines += i % 4 ? "ab\n" : "\n";
        ends += i % 4 ? "ab$\n" : "$\n";
    }
    write_file(path("lines"), lines);
    EXPECT_EQ(qx_in({"cat", "-E", "lines"}).out, ends);
    unsigned long long n = 1;
    bool at_start = true;
    std::string want_b;
    // Relies on `lines` ending in a newline: find then succeeds for each line, whereas npos + 1
    // would set `from` back to 0 and loop forever.
    for (size_t from = 0; from < lines.size();) {
        size_t nl = lines.find('\n', from);
        std::string line = lines.substr(from, nl + 1 - from);
        // With -b an empty line passes unnumbered and leaves n alone, so the "ab" lines on either
        // side of one get consecutive numbers.
        want_b += line == "\n" ? line : numbered(line, &n, &at_start);
        at_start = true;
        from = nl + 1;
    }
    EXPECT_EQ(qx_in({"cat", "-b", "lines"}).out, want_b);
}

// -E shows the carriage return of a CRLF line end as "^M", as GNU cat 9.1 does (the bytes are
// GNU's but for the line numbers); a carriage return elsewhere stays as it is without -v. One
// that ends a read block, or a file, waits for the next byte to know which it is.
TEST_F(CatTest, CarriageReturnsBeforeNewlines)
{
    struct {
        std::vector<std::string> args;
        std::string in, out;
    } cases[] = {
        {{"-E"}, "a\r\n", "a^M$\n"},
        {{"-E"}, "a\r\nb\rc\n\r\n\r", "a^M$\nb\rc$\n^M$\n\r"},
        {{"-E"}, "\r\r\n\n\r\n", "\r^M$\n$\n^M$\n"},
        {{"-E"}, "x\ry\r", "x\ry\r"},
        {{"-ET"}, "\t\r\n", "^I^M$\n"},
        {{"-sE"}, "a\r\n\n\n\r\n", "a^M$\n$\n^M$\n"},
        {{"-nE"}, "a\r\n\r\n", "     1  a^M$\n     2  ^M$\n"},
        {{"-bE"}, "\r\n\n", "     1  ^M$\n$\n"},
        {{"-vE"}, "a\r\n", "a^M$\n"},
        {{"-A"}, "a\r\n\r", "a^M$\n^M"},
        {{"-v"}, "a\r\n", "a^M\n"},
        {{"-T"}, "a\r\n", "a\r\n"},
        {{"-EN"}, "a\r", "a\r\n"},
    };
    for (const auto &c : cases) {
        std::vector<std::string> args = {"cat"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        Result r = qx(args, c.in);
        EXPECT_EQ(r.out, c.out) << c.args[0] << " " << testing::PrintToString(c.in);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.status, 0);
    }
    write_file(path("cr"), "a\r");
    write_file(path("lf"), "\nb\n");
    EXPECT_EQ(qx_in({"cat", "-E", "cr", "lf"}).out, "a^M$\nb$\n");
    EXPECT_EQ(qx_in({"cat", "-E", "cr", "cr"}).out, "a\ra\r");
    // The carriage return as the last byte of the first 128 KiB block, the newline the first
    // of the next.
    std::string line(128 * 1024 - 1, 'y');
    write_file(path("edge"), line + "\r\n" + line + "\r\r\n");
    EXPECT_EQ(qx_in({"cat", "-E", "edge"}).out, line + "^M$\n" + line + "\r^M$\n");
}

} // namespace

// A name with control bytes cannot steer the terminal through an error message: on a
// terminal each unprintable byte shows as '?', through a pipe the name goes as stored.
TEST_F(CatTest, NamesInMessagesAreSafeOnATerminal)
{
    // The literal is split because "\x9bc" would be read as one longer hexadecimal escape.
    const std::string name = "a\033[2Jb\007\x9b" "c";
    const std::string script = "exec QX cat \"$(printf 'a\\033[2Jb\\007\\233c')\" 2>&1";
    for (std::string cmd : {"cat", "head", "wc"}) {
        std::string s = script;
        // The first "cat" in the script is the command word, so the replacement leaves the file
        // name untouched.
        s.replace(s.find("cat"), 3, cmd);
        Proc p = shell(s);
        p.tty = true;
        Result tty = run_in(p);
        // ESC, BEL and 0x9b each become one '?', while the printable "[2J" after ESC stays.
        EXPECT_EQ(tty.out, cmd + ": a?[2Jb??c: No such file or directory\n") << cmd;
        Result piped = run_in(shell(s));
        EXPECT_EQ(piped.out, cmd + ": " + name + ": No such file or directory\n") << cmd;
    }
}

// A non-blocking input with no data yet is waited for, not read again at full speed (nor
// taken for a read error): the output is whole and the wait costs no CPU. The other stream
// readers share the same reads.
TEST_F(CatTest, ANonBlockingInputIsWaitedFor)
{
    const std::vector<CmdCase> cases = {
        {{"cat"}, "b\na\n", "", 0},
        {{"cat", "-n"}, "     1  b\n     2  a\n", "", 0},
        {{"tee", "copy"}, "b\na\n", "", 0},
        {{"hd"}, "00000000  62 0a 61 0a                                       |b.a.|\n00000004\n", "", 0},
        {{"head", "-n", "1"}, "b\n", "", 0},
        {{"tail", "-c", "1"}, "b\na\n", "", 0},
        {{"sort"}, "a\nb\n", "", 0},
        {{"sort", "-m"}, "b\na\n", "", 0},
        {{"wc", "-l"}, "2 \n", "", 0},
    };
    check_cases(cases, [&](const std::vector<std::string> &args) {
        LateResult l = run_late(args, "b\na\n", 400, dir);
        EXPECT_GE(l.cpu_s, 0) << args[0];
        EXPECT_LT(l.cpu_s, 0.15) << args[0];
        return l.r;
    });
    EXPECT_EQ(read_file(path("copy")), "b\na\n");
    // A full non-blocking output is waited for in the same way.
    std::string big;
    for (int i = 0; big.size() < (1u << 20); ++i)
        big += std::to_string(i) + "\n";
    write_file(path("big"), big);
    unsigned long long line = 1;
    bool at_start = true;
    const std::string numbered_big = numbered(big, &line, &at_start);
    for (bool number : {false, true}) {
        std::vector<std::string> args = {"cat", "big"};
        if (number)
            args.insert(args.begin() + 1, "-n");
        LateResult l = run_late(args, "", 400, dir, Late::output);
        EXPECT_TRUE(l.r.out == (number ? numbered_big : big)) << number << " " << l.r.out.size();
        EXPECT_EQ(l.r.err, "") << number;
        EXPECT_EQ(l.r.status, 0) << number;
        EXPECT_LT(l.cpu_s, 0.15) << number;
    }
}
