// dd: block arithmetic, both copy modes, traces, positioning, operands and I/O errors.
#include "bytetools.hpp"
#include "cases.hpp"
#include "late_input.hpp"

#include <sys/stat.h>

using namespace qxt;

namespace {

class Dd : public TempDirTest {
protected:
    Result dd(std::vector<std::string> args, const std::string &in = "") const
    {
        args.insert(args.begin(), "dd");
        return qx_in(args, in);
    }
};

const std::string usage =
    "Usage: dd [OPERAND]...\n"
    "  or:  dd --help\n"
    "Copy a file and formatting according to the operands.\n"
    "\n"
    "  bs=BYTES      read and write up to BYTES bytes at a time\n"
    "  count=N       copy only N input blocks\n"
    "  ibs=BYTES     read up to BYTES bytes at a time (default: 512)\n"
    "  if=FILE       read from FILE instead of stdin\n"
    "  obs=BYTES     write up to BYTES bytes at a time (default: 512)\n"
    "  of=FILE       write to FILE instead of stdout\n"
    "  seek=N        skip N obs-sized blocks at start of output\n"
    "  skip=N        skip N ibs-sized blocks at start of input\n"
    "  status=LEVEL  the LEVEL of information to print to stderr\n"
    "                'none': suppress all status message (default)\n"
    "                'dots': print a dot after every output blocks\n"
    "                'dashes': print a dash after every input blocks\n"
    "                'dnd': 'dots' and 'dashes'\n"
    "\n"
    "N and BYTES may be followed by the following multiplicative suffixes:\n"
    "c =1, w =2, b =512, kB =1000, K =1024, MB =1000*1000, M =1024*1024, MiB =M\n"
    "GB =1000*1000*1000, G =1024*1024*1024, and so on for T, P, E, Z, Y.\n";

} // namespace

// What is copied, and the trace of dashes (reads) and dots (writes) that shows the blocks.
TEST_F(Dd, Blocks)
{
    const std::string data = noise(2500);
    struct Case {
        std::vector<std::string> args;
        std::string out;
        std::string err;
    } cases[] = {
        {{}, data, ""},
        {{"bs=1k", "count=2"}, data.substr(0, 2048), ""},
        {{"bs=2b", "count=1", "status=dnd"}, data.substr(0, 1024), "-."}, // limit: no newline
        {{"ibs=512", "status=dashes"}, data, "-----\n"},
        {{"ibs=4096", "obs=1024", "status=dots"}, data, "....\n"},   // k dots, short block too
        {{"ibs=1000", "obs=1000", "status=dnd"}, data, "-.-.-.\n"},
        {{"ibs=1000", "obs=300", "status=dnd"}, data, "-...-...-...\n"}, // 8 full, 1 partial
        {{"ibs=1000", "obs=300", "count=1", "status=dnd"}, data.substr(0, 1000), "-....\n"},
        {{"ibs=1000", "obs=500", "status=dots"}, data, "......\n"}, // 2 a block, short one too
        {{"ibs=300", "obs=1000", "status=dots"}, data, "...\n"},     // 2 full, 1 partial
        {{"ibs=1250", "obs=2500", "status=dots"}, data, ".\n"},      // 1 full, no partial
        {{"bs=700", "skip=3"}, data.substr(2100), ""},
        {{"ibs=100", "obs=7", "skip=24", "count=2"}, data.substr(2400, 100), ""},
        {{"count=0", "status=dnd"}, "", "\n"},
        {{"status=dots", "status=none"}, data, ".....\n"}, // none leaves the flags as they were
        {{"bs=100", "ibs=300", "obs=1000", "status=dots"}, data, "...\n"}, // later ones override
    };
    for (const Case &c : cases) {
        Result r = dd(c.args, data);
        EXPECT_EQ(r.out, c.out) << testing::PrintToString(c.args);
        EXPECT_EQ(r.err, c.err) << testing::PrintToString(c.args);
        EXPECT_EQ(r.status, 0) << testing::PrintToString(c.args);
    }
}

// Input from a pipe arrives in pieces; every block is still filled before it is written,
// and skipped blocks of an input that cannot seek are read and dropped.
TEST_F(Dd, PipeInput)
{
    Result r = sh("(printf abc; sleep 0.2; printf defghij) | \"$QX\" dd bs=4 status=dashes");
    EXPECT_EQ(r.out, "abcdefghij");
    EXPECT_EQ(r.err, "---\n");
    EXPECT_EQ(r.status, 0);

    r = sh("(printf abc; sleep 0.2; printf defghij) | \"$QX\" dd bs=4 skip=1");
    EXPECT_EQ(r.out, "efghij");
    r = sh("printf abcdefghij | \"$QX\" dd ibs=3 obs=2 skip=5");
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "dd: stdin: cannot skip to specified offset\n");
    EXPECT_EQ(r.status, 1);
}

// A non-blocking input with no data yet is waited for: no CPU spent retrying, nothing lost.
// Skipping, plain copying and reblocking read alike.
TEST_F(Dd, NonBlockingInputIsWaitedFor)
{
    const std::vector<CmdCase> cases = {
        {{"bs=4"}, "abcdefghij", "", 0},
        {{"bs=3", "skip=1"}, "defghij", "", 0},
        {{"ibs=3", "obs=4", "status=dashes"}, "abcdefghij", "----\n", 0},
    };
    check_cases(cases, [&](const std::vector<std::string> &args) {
        LateResult l = run_late(args, "abcdefghij", 400, dir);
        EXPECT_GE(l.cpu_s, 0) << args[1];
        EXPECT_LT(l.cpu_s, 0.15) << args[1];
        return l.r;
    }, {"dd"});
    // A full non-blocking output is waited for in the same way.
    std::string big = noise(1 << 20);
    write_file(path("big"), big);
    LateResult l = run_late({"dd", "if=big", "bs=64k"}, "", 400, dir, Late::output);
    EXPECT_TRUE(l.r.out == big) << l.r.out.size();
    EXPECT_EQ(l.r.err + std::to_string(l.r.status), "0");
    EXPECT_LT(l.cpu_s, 0.15);
}

TEST_F(Dd, OutputFile)
{
    write_file(path("in"), "abc");
    write_file(path("big"), "XXXXXXXXXX");
    Result r = dd({"if=in", "of=big"});
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(read_file(path("big")), "abcXXXXXXX"); // not truncated

    r = dd({"if=in", "of=new", "count=0"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(read_file(path("new")), "");
    struct stat st {};
    ASSERT_EQ(stat(path("new").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);

    r = dd({"if=in", "of=sought", "seek=2", "bs=512"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(read_file(path("sought")), std::string(1024, '\0') + "abc");

    r = dd({"if=in", "of=big", "seek=3", "obs=2", "ibs=1"});
    EXPECT_EQ(read_file(path("big")), "abcXXXabcX");

    // A position past what the output can reach is refused rather than written at its
    // start; an output that cannot seek at all ignores seek=.
    write_file(path("kept"), "precious");
    r = dd({"if=in", "of=kept", "seek=36028797018963968", "bs=1k", "status=dnd"});
    EXPECT_EQ(r.err, "dd: kept: Invalid argument\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(read_file(path("kept")), "precious");
    r = sh("\"$QX\" dd seek=36028797018963968 bs=1k >>kept", "zz", dir);
    EXPECT_EQ(r.err, "dd: stdout: Invalid argument\n");
    EXPECT_EQ(read_file(path("kept")), "precious");
    r = sh("\"$QX\" dd seek=36028797018963968 bs=1k | cat", "zz");
    EXPECT_EQ(r.out, "zz");
    EXPECT_EQ(r.err, "");

    // Skipping past what lseek can reach copies nothing, not the whole input, and says so.
    r = dd({"if=in", "skip=18446744073709551615"});
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "dd: in: cannot skip to specified offset\n");
    EXPECT_EQ(r.status, 1);
}

// Failures: the message, what was written before, and status 1 after any I/O error.
TEST_F(Dd, Errors)
{
    write_file(path("in"), noise(3000));
    mkdir(path("dir").c_str(), 0755);
    struct Case {
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {{"if=missing"}, "dd: missing: No such file or directory\n"},
        {{"if=in", "of=nodir/out"}, "dd: nodir/out: No such file or directory\n"},
        {{"if=dir"}, "dd: Is a directory\n"},
        {{"if=dir", "ibs=1000", "obs=300"}, "dd: Is a directory\n"},
        {{"if=dir", "status=dots"}, "\ndd: Is a directory\n"},
        {{"if=in", "of=/dev/full"}, "dd: No space left on device\n"},
        {{"if=in", "of=/dev/full", "status=dnd"}, "-\ndd: No space left on device\n"},
        {{"if=in", "of=/dev/full", "ibs=1000", "obs=300", "status=dnd"},
         "-\ndd: No space left on device\n"},
        {{"if=in", "of=/dev/full", "ibs=100", "obs=5000", "status=dnd"},
         "------------------------------\ndd: No space left on device\n"},
        // Nothing is copied from the wrong place: a skip past the end, or one that fails.
        {{"if=in", "skip=3", "bs=1000"}, ""},
        {{"if=in", "skip=4", "bs=1000", "of=out"}, "dd: in: cannot skip to specified offset\n"},
        {{"if=in", "skip=3001", "bs=1"}, "dd: in: cannot skip to specified offset\n"},
        {{"if=/proc/self/mem", "skip=9223372036854775807", "bs=2"},
         "dd: /proc/self/mem: Input/output error\n"},
    };
    for (const Case &c : cases) {
        Result r = dd(c.args);
        EXPECT_EQ(r.out, "") << testing::PrintToString(c.args);
        EXPECT_EQ(r.err, c.err) << testing::PrintToString(c.args);
        EXPECT_EQ(r.status, c.err.empty() ? 0 : 1) << testing::PrintToString(c.args);
    }
    EXPECT_EQ(read_file(path("out")), ""); // made, never written
    // From a pipe the skipped blocks are read; an input that ends first is reported too.
    Result piped = dd({"skip=2", "bs=1000"}, noise(1999));
    EXPECT_EQ(piped.out, "");
    EXPECT_EQ(piped.err, "dd: stdin: cannot skip to specified offset\n");
    EXPECT_EQ(piped.status, 1);
    piped = dd({"skip=2", "bs=1000"}, noise(2500));
    EXPECT_EQ(piped.out, noise(2500).substr(2000));
    EXPECT_EQ(piped.status, 0);

    Proc p;
    p.args = {"dd", "bs=1000", "status=dots"};
    p.in = noise(3000);
    p.stdout_file = "/dev/full";
    Result r = run(p);
    EXPECT_EQ(r.err, "\ndd: No space left on device\n");
    EXPECT_EQ(r.status, 1);
}

TEST_F(Dd, Operands)
{
    // Negative counts and sizes would read as huge unsigned numbers, and sizes beyond 64 bits
    // as what is left of them modulo 2^64 (count=1Z as 0, bs=16E as 0).
    for (const char *bad : {"bs=-1", "ibs=-1", "obs=-512", "count=-1", "skip=-1", "seek=-1",
                            "count= -2", "foo=1", "bs=1x", "word", "obs=0x8000000000000000", "bs=0",
                            "ibs=0", "obs=0", "bs=", "status=loud", "status=", "count=1q",
                            "seek=b2", "BS=1", "bs =1", "=1", "count=1Z", "count=16E", "skip=1Y",
                            "seek=18446744073709551616", "count=", "count=K"}) {
        Result r = dd({"if=/dev/null", bad});
        EXPECT_EQ(r.out, "") << bad;
        EXPECT_EQ(r.err, std::string("dd: invalid argument: '") + bad + "'\n");
        EXPECT_EQ(r.status, 1) << bad;
    }
    // The first bad operand is reported, nothing is opened.
    Result r = dd({"of=made", "bs=1", "ibs=z"});
    EXPECT_EQ(r.err, "dd: invalid argument: 'ibs=z'\n");
    EXPECT_FALSE(exists(path("made")));

    // Suffixes with block units: c, w, b, and the size letters.
    const std::string data = noise(5000);
    for (auto [arg, n] : std::vector<std::pair<std::string, size_t>>{
             {"bs=3c", 3}, {"bs=2w", 4}, {"bs=1b", 512}, {"bs=1kB", 1000}, {"bs=1K", 1024},
             {"bs=1KiB", 1024}, {"bs=0x10", 16}, {"bs=010", 8}}) {
        r = dd({arg, "count=1"}, data);
        EXPECT_EQ(r.out, data.substr(0, n)) << arg;
        EXPECT_EQ(r.status, 0);
    }

    r = dd({"--help", "bs=0"});
    EXPECT_EQ(r.out, usage);
    EXPECT_EQ(r.status, 0);
    r = dd({"bs=1", "--help"});
    EXPECT_EQ(r.err, "dd: invalid argument: '--help'\n");
    EXPECT_EQ(r.status, 1);
}
