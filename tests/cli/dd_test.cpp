// dd: block arithmetic, both copy modes, traces, positioning, operands and I/O errors.
#include "bytetools.hpp"
#include "cases.hpp"
#include "fstree.hpp"
#include "late_input.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace qxt;

namespace {

// A run with of=out, where "out" held `old` before it.
struct FileCase {
    std::vector<std::string> args;
    std::string out_file; // contents of "out" afterwards
    std::string err;
    int status;
};

class Dd : public TempDirTest {
protected:
    Result dd(std::vector<std::string> args, const std::string &in = "") const
    {
        args.insert(args.begin(), "dd");
        return qx_in(args, in);
    }
    void check_files(const std::vector<FileCase> &cases, const std::string &old) const
    {
        for (const auto &c : cases) {
            write_file(path("out"), old);
            std::vector<std::string> args = c.args;
            args.push_back("of=out");
            Result r = dd(args);
            std::string what = testing::PrintToString(c.args);
            EXPECT_EQ(r.err, c.err) << what;
            EXPECT_EQ(r.status, c.status) << what;
            EXPECT_TRUE(read_file(path("out")) == c.out_file) << what;
        }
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

namespace {

// The seconds and the rate of a transfer line, which no run repeats, as "T".
std::string without_times(std::string s)
{
    for (size_t at = 0; (at = s.find("copied, ", at)) != std::string::npos;) {
        at += 7;
        size_t end = s.find("/s", at);
        if (end == std::string::npos)
            break;
        s.replace(at, end + 2 - at, " T");
    }
    return s;
}

} // namespace

// conv=: the bytes and messages GNU dd 9.1 gives on the same files (its messages name the
// file and the failed step: "failed to open 'pre': File exists", "error reading '…': …"; here
// they keep this dd's form). dd never truncates here, so every case is GNU's with
// conv=notrunc; sparse seeks only past the output's old end, so a copy onto old data comes
// out as GNU's truncating copy does.
TEST_F(Dd, Conversions)
{
    const std::string in = noise(2500);
    write_file(path("in"), in);
    const std::string zin = std::string(1024, '\0') + "0123456789" + std::string(3000, '\0');
    write_file(path("zin"), zin);
    const std::string old(5000, 'X');
    std::vector<FileCase> cases = {
        {{"if=in", "conv=notrunc"}, in + old.substr(2500), "", 0},
        {{"if=in", "conv=fsync"}, in + old.substr(2500), "", 0},
        {{"if=in", "conv=fdatasync,notrunc", "count=1"}, in.substr(0, 512) + old.substr(512), "", 0},
        {{"if=in", "conv=sync", "bs=1000", "status=noxfer"}, in + std::string(500, '\0') + old.substr(3000),
         "2+1 records in\n3+0 records out\n", 0},
        {{"if=in", "conv=sync", "ibs=1000", "obs=300", "status=noxfer"}, in + std::string(500, '\0') + old.substr(3000),
         "2+1 records in\n10+0 records out\n", 0},
        {{"if=in", "conv=excl"}, old, "dd: out: File exists\n", 1},
        {{"if=in", "conv=nocreat"}, in + old.substr(2500), "", 0},
        {{"if=in", "conv=excl,nocreat"}, old, "dd: cannot combine excl and nocreat\n", 1},
        {{"if=zin", "conv=sparse"}, zin + old.substr(zin.size()), "", 0},
        {{"if=zin", "conv=sparse", "ibs=100", "obs=512"}, zin + old.substr(zin.size()), "", 0},
        {{"if=in", "conv=bogus"}, old, "dd: invalid argument: 'conv=bogus'\n", 1},
        {{"if=in", "conv="}, old, "dd: invalid argument: 'conv='\n", 1},
        {{"if=in", "conv=sync,"}, old, "dd: invalid argument: 'conv=sync,'\n", 1},
    };
    check_files(cases, old);
    // A new file: excl makes it, nocreat does not.
    Result r = dd({"if=in", "of=new", "conv=excl"});
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(read_file(path("new")) == in);
    r = dd({"if=in", "of=none", "conv=nocreat"});
    EXPECT_EQ(r.err, "dd: none: No such file or directory\n");
    EXPECT_FALSE(exists(path("none")));
    // sparse into a new file: the NUL blocks are holes, the end is where the input ends.
    const std::string wide = std::string(65536, '\0') + "0123456789" + std::string(65536, '\0');
    write_file(path("wide"), wide);
    r = dd({"if=wide", "of=holes", "conv=sparse", "bs=4096"});
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(read_file(path("holes")) == wide);
    struct stat st {};
    ASSERT_EQ(stat(path("holes").c_str(), &st), 0);
    EXPECT_LT(st.st_blocks * 512, static_cast<long long>(wide.size()) / 4) << st.st_blocks;
}

// conv=noerror: each failed read is reported and passed over (the input moves on by the
// block); with sync the block is NULs; status=noxfer prints the counts after each failure
// and at the end, as GNU's default does; the status stays 0, as in GNU dd.
TEST_F(Dd, NoError)
{
    Result r = dd({"if=/proc/self/mem", "of=out", "conv=noerror,sync", "count=3", "status=noxfer"});
    EXPECT_EQ(r.err, "dd: Input/output error\n0+0 records in\n0+0 records out\n"
                     "dd: Input/output error\n0+1 records in\n1+0 records out\n"
                     "dd: Input/output error\n0+2 records in\n2+0 records out\n"
                     "0+3 records in\n3+0 records out\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(read_file(path("out")) == std::string(1536, '\0'));
    r = dd({"if=/proc/self/mem", "conv=noerror,sync", "count=2", "ibs=100", "obs=30"});
    EXPECT_EQ(r.out, std::string(200, '\0'));
    EXPECT_EQ(r.err, "dd: Input/output error\ndd: Input/output error\n");
    EXPECT_EQ(r.status, 0);
    // Without noerror the first failure ends the copy, as before.
    r = dd({"if=/proc/self/mem", "conv=sync", "count=2"});
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "dd: Input/output error\n");
    EXPECT_EQ(r.status, 1);
}

// iflag= and oflag=: fullblock (input only; blocks are filled anyway), append (output; input
// takes it and does nothing, as GNU's), nofollow, direct.
TEST_F(Dd, Flags)
{
    const std::string in = noise(2500);
    write_file(path("in"), in);
    make_link("in", path("lin"));
    std::vector<FileCase> cases = {
        {{"if=in", "iflag=fullblock"}, in, "", 0},
        {{"if=in", "iflag=append"}, in, "", 0},
        {{"if=in", "oflag=append", "bs=1000"}, "old" + in, "", 0},
        {{"if=in", "oflag=fullblock"}, "old", "dd: invalid argument: 'oflag=fullblock'\n", 1},
        {{"if=in", "iflag=bogus"}, "old", "dd: invalid argument: 'iflag=bogus'\n", 1},
        {{"if=lin", "iflag=nofollow"}, "old", "dd: lin: Too many levels of symbolic links\n", 1},
        {{"if=lin", "iflag=fullblock,nofollow"}, "old", "dd: lin: Too many levels of symbolic links\n", 1},
    };
    check_files(cases, "old");
    make_link("out", path("lout"));
    Result r = dd({"if=in", "of=lout", "oflag=nofollow"});
    EXPECT_EQ(r.err, "dd: lout: Too many levels of symbolic links\n");
    // A pipe that delivers in pieces still fills each block.
    r = sh("(printf abc; sleep 0.2; printf defghij) | \"$QX\" dd bs=4 iflag=fullblock status=noxfer");
    EXPECT_EQ(r.out, "abcdefghij");
    EXPECT_EQ(r.err, "2+1 records in\n2+1 records out\n");
    // direct where the file system takes it: whole blocks directly, a short last one without.
    int probe = open(path("probe").c_str(), O_WRONLY | O_CREAT | O_DIRECT, 0600);
    if (probe < 0)
        GTEST_SKIP() << "this file system refuses O_DIRECT";
    close(probe);
    r = dd({"if=in", "of=direct", "bs=4096", "iflag=direct", "oflag=direct"});
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(read_file(path("direct")) == in);
    r = dd({"if=in", "of=direct2", "bs=1000", "oflag=direct"});
    EXPECT_EQ(r.err, "dd: Invalid argument\n"); // GNU: "error writing 'direct2': Invalid argument"
    EXPECT_EQ(r.status, 1);
}

// The flags reach the system: fsync and fdatasync at the end, O_EXCL, O_APPEND, O_DIRECT and
// O_NOFOLLOW in the opens (seen by strace where it is installed).
TEST_F(Dd, FlagsReachTheSystem)
{
    if (sh("strace -V >/dev/null 2>&1").status != 0)
        GTEST_SKIP() << "needs strace";
    write_file(path("in"), "data");
    struct {
        std::string args, want;
    } cases[] = {
        {"conv=fsync", "fsync"},
        {"conv=fdatasync", "fdatasync"},
        {"conv=excl", "O_EXCL"},
        {"oflag=append", "O_APPEND"},
        {"iflag=nofollow", "O_NOFOLLOW"},
    };
    for (const auto &c : cases) {
        unlink(path("out").c_str());
        Result r = sh("ASAN_OPTIONS=detect_leaks=0 strace -qq -e trace=openat,fsync,fdatasync -o trace \"$QX\" dd "
                      "if=in of=out " + c.args + " && grep -c " + c.want + " trace",
                      "", dir);
        EXPECT_EQ(r.out, "1\n") << c.args;
    }
}

// status=noxfer: the records read and written, whole+partial, at the end (also after a write
// error); status=progress adds GNU's transfer line, sizes in SI and IEC units rounded as GNU
// rounds them; status=none puts an end to both. The bytes are GNU dd 9.1's, seconds and
// rate aside.
TEST_F(Dd, Statistics)
{
    write_file(path("in"), noise(1000));
    std::vector<CmdCase> cases = {
        {{"if=in", "status=noxfer"}, "", "1+1 records in\n1+1 records out\n", 0},
        {{"if=in", "status=noxfer", "bs=300", "count=2"}, "", "2+0 records in\n2+0 records out\n", 0},
        {{"if=in", "status=noxfer", "ibs=300", "obs=200"}, "", "3+1 records in\n5+0 records out\n", 0},
        {{"if=in", "of=/dev/full", "status=noxfer"}, "",
         "dd: No space left on device\n1+0 records in\n0+0 records out\n", 1},
        {{"if=in", "status=progress"}, "", "1+1 records in\n1+1 records out\n1000 bytes (1.0 kB) copied, T\n", 0},
        {{"if=in", "status=progress", "count=0"}, "", "0+0 records in\n0+0 records out\n0 bytes copied, T\n", 0},
        {{"if=in", "status=progress", "bs=1", "count=1"}, "", "1+0 records in\n1+0 records out\n1 byte copied, T\n", 0},
        {{"if=in", "status=progress", "status=none"}, "", "", 0},
        {{"if=in", "status=dots", "status=noxfer", "bs=600"}, "", "..\n1+1 records in\n1+1 records out\n", 0},
    };
    check_cases(cases, [&](const std::vector<std::string> &a) {
        Result r = qx_in(a);
        r.out = r.out.size() == 1000 || r.out.size() == 600 || r.out.size() == 1 ? "" : r.out;
        r.err = without_times(r.err);
        return r;
    }, {"dd"});
    // The amount in both units; GNU's rounding: to the nearest, ties to even, one decimal
    // below 10, up to the next unit at 1000 (or 1024).
    const std::pair<long, const char *> sizes[] = {
        {999, "999 bytes copied"},
        {1001, "1001 bytes (1.0 kB) copied"},
        {1050, "1050 bytes (1.0 kB, 1.0 KiB) copied"},
        {1051, "1051 bytes (1.1 kB, 1.0 KiB) copied"},
        {1150, "1150 bytes (1.2 kB, 1.1 KiB) copied"},
        {1076, "1076 bytes (1.1 kB, 1.1 KiB) copied"},
        {9950, "9950 bytes (10 kB, 9.7 KiB) copied"},
        {10500, "10500 bytes (10 kB, 10 KiB) copied"},
        {10753, "10753 bytes (11 kB, 11 KiB) copied"},
        {99500, "99500 bytes (100 kB, 97 KiB) copied"},
        {999500, "999500 bytes (1.0 MB, 976 KiB) copied"},
        {1048576, "1048576 bytes (1.0 MB, 1.0 MiB) copied"},
        {3145728, "3145728 bytes (3.1 MB, 3.0 MiB) copied"},
    };
    for (const auto &[n, want] : sizes) {
        Result r = qx({"dd", "if=/dev/zero", "of=/dev/null", "count=1", "status=progress", "bs=" + std::to_string(n)});
        std::string last = r.err.substr(r.err.rfind("records out\n") + 12);
        EXPECT_EQ(last.substr(0, last.find(" copied") + 7), want) << n;
        EXPECT_NE(last.find("B/s\n"), std::string::npos) << last; // kB/s, MB/s ...
    }
}

// status=progress on a slow input: a line on standard error that begins with a carriage
// return and is rewritten no more than once a second (bytes, whole seconds, rate, as GNU's),
// padded with blanks where the line before was longer, ended by a newline before the counts.
TEST_F(Dd, ProgressLines)
{
    Result r = sh("(head -c 15000 /dev/zero; sleep 1.3; head -c 500 /dev/zero; sleep 1.3; head -c 500 /dev/zero) | "
                  "\"$QX\" dd of=/dev/null bs=500 status=progress");
    EXPECT_EQ(r.status, 0);
    size_t end = r.err.find("\n");
    ASSERT_NE(end, std::string::npos) << r.err;
    std::string lines = r.err.substr(0, end);
    EXPECT_EQ(without_times(r.err.substr(end)), "\n32+0 records in\n32+0 records out\n"
                                                  "16000 bytes (16 kB, 16 KiB) copied, T\n");
    std::vector<std::string> shown;
    for (size_t at = 0; (at = lines.find('\r', at)) != std::string::npos; ++at)
        shown.push_back(lines.substr(at + 1, lines.find('\r', at + 1) - at - 1));
    ASSERT_GE(shown.size(), 1u) << lines;
    ASSERT_LE(shown.size(), 3u) << lines;
    const std::string first = "15500 bytes (16 kB, 15 KiB) copied, 1 s, ";
    EXPECT_EQ(shown[0].substr(0, first.size()), first) << shown[0];
    for (size_t i = 1; i < shown.size(); ++i)
        EXPECT_GE(shown[i].size(), shown[i - 1].size()) << "a shorter line leaves the end of the one before";
}
