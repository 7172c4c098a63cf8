// touch and truncate: time stamps and sizes set, files created or left alone, messages.
#include "bytetools.hpp"
#include "cases.hpp"
#include "fstree.hpp"
#include "mounts.hpp"
#include "qx_test.hpp"
#include "usage_letters.hpp"

#include <fcntl.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <cstddef>
#include <ctime>
#include <unistd.h>

using namespace qxt;

namespace {

// Runs the qorvex binary as touch and truncate in a temporary directory, then checks the exit
// status, the messages and what is left on disk. Many tests are tables of argument lists: `check`
// passes rows straight to check_cases, while longer loops put the files back to a known state, run
// the command and compare stamps, sizes or contents. Small helpers turn calendar dates into UTC
// seconds and stamps into text, so that expected values can stand in the tables as literals. Parts
// that need another user or a loop device are skipped without root, and one helper forks a child
// under a seccomp filter to make ftruncate fail.
const std::string touch_usage = "Usage: touch [OPTION]... FILE...\n"
                                "Change file timestamp.\n"
                                "\n"
                                "    -c    do not create any files\n"
                                "    -t    use [YYYY]MMDDhhmm[.ss] instead of current time\n"
                                "    -Y    use this YEAR (can be more/less than 4 digits, affected only with -t)\n";
// Both usage texts serve twice: the --help output must equal them byte for byte, and usage_letters
// reads the option letters out of them. A changed help text in the command therefore has to be
// changed here as well.
const std::string truncate_usage = "Usage: truncate [OPTION]... FILE...\n"
                                   "Shrink the size of each FILE to the specified size.\n"
                                   "\n"
                                   "    -c    do not create any files\n"
                                   "    -r    use this FILE's size (can not be used with -s)\n"
                                   "    -s    use this SIZE (can not be used with -r)\n";

// Seconds since the epoch for a UTC date. timegm ignores TZ, unlike mktime, so the expected values
// do not move with the zone of the machine running the tests.
time_t utc(int year, int mon, int day, int hour, int min, int sec)
{
    struct tm tm {};
    // struct tm counts years from 1900 and months from 0, so 2024-01-02 is stored as tm_year 124,
    // tm_mon 0 and tm_mday 2.
    tm.tm_year = year - 1900;
    tm.tm_mon = mon - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = min;
    tm.tm_sec = sec;
    return timegm(&tm);
}

// The year a -t stamp without YYYY is expected to land in. It is taken in UTC to match utc().
int this_year()
{
    time_t now = time(nullptr);
    struct tm tm;
    gmtime_r(&now, &tm);
    return tm.tm_year + 1900;
}

// Follows symbolic links. A failed stat is recorded with EXPECT, because ASSERT cannot be used in
// a function that returns a value; the caller then goes on with whatever `st` holds, which starts
// zeroed.
struct stat stat_of(const std::string &path)
{
    struct stat st {};
    EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
    return st;
}

class TouchTruncate : public TempDirTest {
protected:
    // Runs the rows through qx_in, so relative names such as "f" in the arguments are the files
    // that path("f") names in the test's own directory.
    void check(const std::vector<CmdCase> &cases)
    {
        check_cases(cases, [this](const std::vector<std::string> &args) { return qx_in(args); });
    }
};

} // namespace

TEST_F(TouchTruncate, UsageAndOptionErrors)
{
    // A canary for the refused sizes below: its five bytes must still be there once the whole
    // table has run.
    write_file(path("f"), "12345");
    // Options may follow operands, so in {"touch", "n", "-t"} the file n is seen before the error
    // and still must not be made. "/0" and "%0" would divide by zero. 9223372036854775808 is 2^63,
    // one more than an off_t holds, and "+8E" is the same number, 8 * 2^60, so a relative size is
    // held to the limit while it is parsed.
    check({
        {{"touch", "--help"}, touch_usage, "", 0},
        {{"touch", "-x", "n"}, "", "touch: unknown switch: -x\n", 100},
        {{"touch"}, "", "touch: missing file operand\n", 1},
        {{"touch", "-c"}, "", "touch: missing file operand\n", 1},
        {{"touch", "n", "-t"}, "", "touch: missing -t operand\n", 1},
        {{"truncate", "--help"}, truncate_usage, "", 0},
        {{"truncate", "-x", "n"}, "", "truncate: Unknown switch: -x\n", 100},
        {{"truncate", "f"}, "", "truncate: only 1 relative must be specified\n", 1},
        {{"truncate", "-s", "1", "-r", "f", "f"}, "", "truncate: only 1 relative must be specified\n", 1},
        {{"truncate", "-s", "1", "-s", "2", "f"}, "", "truncate: only 1 relative must be specified\n", 1},
        {{"truncate", "-s", "1"}, "", "truncate: missing file operand\n", 1},
        {{"truncate", "f", "-s"}, "", "truncate: missing -s operand\n", 1},
        {{"truncate", "-s", "3X", "f"}, "", "truncate: invalid -s operand\n", 1},
        // No digits is no size ("" and "K" used to empty the file).
        {{"truncate", "-s", "", "f"}, "", "truncate: invalid -s operand\n", 1},
        {{"truncate", "-s", "K", "f"}, "", "truncate: invalid -s operand\n", 1},
        {{"truncate", "-s", "+", "f"}, "", "truncate: invalid -s operand\n", 1},
        {{"truncate", "-s", "<K", "f"}, "", "truncate: invalid -s operand\n", 1},
        {{"truncate", "-s", "+ 3", "f"}, "", "truncate: invalid -s operand\n", 1},
        {{"truncate", "-s", "--3", "f"}, "", "truncate: invalid -s operand\n", 1},
        {{"truncate", "-s", "/0", "f"}, "", "truncate: invalid -s operand\n", 1},
        {{"truncate", "-s", "%0", "f"}, "", "truncate: invalid -s operand\n", 1},
        // Sizes beyond 64 bits are refused, not taken modulo 2^64 (16E would empty the file),
        // and so are sizes a file cannot have.
        {{"truncate", "-s", "16E", "f"}, "", "truncate: invalid -s operand\n", 1},
        {{"truncate", "-s", "1Z", "f"}, "", "truncate: invalid -s operand\n", 1},
        {{"truncate", "-s", "18446744073709551616", "f"}, "", "truncate: invalid -s operand\n", 1},
        {{"truncate", "-s", "9223372036854775808", "f"}, "", "truncate: invalid -s operand\n", 1},
        {{"truncate", "-s", "+8E", "f"}, "", "truncate: invalid -s operand\n", 1},
        {{"truncate", "f", "-r"}, "", "truncate: missing -r operand\n", 1},
        {{"truncate", "-r", "nosuch", "f"}, "", "truncate: 'nosuch': No such file or directory\n", 1},
        {{"truncate", "-r", "f/x", "f"}, "", "truncate: 'f/x': Not a directory\n", 1},
    });
    EXPECT_FALSE(exists(path("n")));
    EXPECT_EQ(read_file(path("f")), "12345");
}

TEST_F(TouchTruncate, UsageNamesTheAcceptedLetters)
{
    // The pairs hold the command as a const char * and the usage as a std::string. That is why the
    // name is wrapped in std::string before each comparison below: a bare == would compare
    // pointers.
    for (const auto &[cmd, usage] : {std::pair{"touch", touch_usage}, std::pair{"truncate", truncate_usage}}) {
        // The callback answers whether a letter is refused, and status 100 is how both commands
        // report an unknown switch. A known letter may still fail for another reason, such as -s
        // with "nosuch" as its size, but that gives a different status and counts as accepted.
        std::set<char> accepted = accepted_letters(
            [&](char l) { return qx_in({cmd, std::string("-") + l, "nosuch"}).status == 100; });
        // touch also knows -a, -d, -h, -m and -r beside the letters its usage text names.
        std::set<char> named = usage_letters(usage);
        if (std::string(cmd) == "touch")
            named.insert({'a', 'd', 'h', 'm', 'r'});
        // -o is missing from truncate's usage text although the command takes it, so it is added
        // by hand to make the two sets equal.
        if (std::string(cmd) == "truncate")
            named.insert('o'); // the extension letter
        EXPECT_EQ(letters_text(named), letters_text(accepted)) << cmd;
    }
}

TEST_F(TouchTruncate, TouchBadTimeStamps)
{
    // The digits before the dot must number 8 or 12, so 7, 10 and 13 are refused, as are one or
    // three digits of seconds. A bad -Y is refused even without a -t that would use it.
    for (std::vector<std::string> args : {
             // The first entry spells out its type because the element type of the braced list is
             // deduced from it; the plain brace lists after it are then converted to that type.
             std::vector<std::string>{"-t", "0102153"},
             {"-t", "01021530.4"},
             {"-t", "01021530.456"},
             {"-t", "0102153a"},
             {"-t", "1234567890"},
             {"-t", "2024010215301"},
             {"-t", ".45"},
             {"-Y", "-5", "-t", "01021530"},
             {"-Y", "19x9"},
             {"-Y", ""},
             {"-Y", "99999999999999"},
             {"-t", "01021530", "-Y"},
         }) {
        // In the last row, which ends in -Y, this "n" becomes the operand of -Y and is refused as
        // a year. In the other rows it is the file that must not appear.
        args.push_back("n");
        args.insert(args.begin(), "touch");
        Result r = qx_in(args);
        // With "touch" put in front, args[2] is the value of the first option, which tells the
        // rows apart in a failure message.
        EXPECT_EQ(r.err, "touch: bad time stamp format\n") << args[2];
        EXPECT_EQ(r.status, 1) << args[2];
        EXPECT_FALSE(exists(path("n")));
    }
}

TEST_F(TouchTruncate, TouchSetsStamps)
{
    const int year = this_year();
    // One set of options and the time it must give. A year in the stamp beats -Y, and -Y beats the
    // current year, whichever option comes first. "02100" is the decimal year 2100; read as octal
    // it would be 1088.
    struct Stamp {
        std::vector<std::string> opts;
        time_t at; // whole minute expected; seconds from the stamp or from the current time
        bool own_seconds;
    } stamps[] = {
        {{"-t", "202401021530.45"}, utc(2024, 1, 2, 15, 30, 45), true},
        {{"-t", "197001010000.01"}, 1, true},
        {{"-t", "01021530"}, utc(year, 1, 2, 15, 30, 0), false},
        {{"-Y", "1999", "-t", "01021530"}, utc(1999, 1, 2, 15, 30, 0), false},
        {{"-t", "01021530.07", "-Y", "1999"}, utc(1999, 1, 2, 15, 30, 7), true},
        {{"-Y", "1999", "-t", "202401021530.45"}, utc(2024, 1, 2, 15, 30, 45), true},
        // Ranges are normalised: month 13 is January of the next year, day 32 of January is 1 February.
        {{"-t", "13011200.00"}, utc(year + 1, 1, 1, 12, 0, 0), true},
        {{"-t", "202401321200.00"}, utc(2024, 2, 1, 12, 0, 0), true},
        {{"-Y", "02100", "-t", "06151200.00"}, utc(2100, 6, 15, 12, 0, 0), true},
    };
    write_file(path("old"), "keep");
    for (const auto &s : stamps) {
        // Each row runs on a file that exists and on one the command has to create, since both
        // must end up with the same stamp.
        for (const std::string name : {"old", "new"}) {
            std::vector<std::string> args{"touch"};
            args.insert(args.end(), s.opts.begin(), s.opts.end());
            args.push_back(name);
            Result r = qx_in(args);
            EXPECT_EQ(r.out + r.err, "") << s.opts[1];
            EXPECT_EQ(r.status, 0) << s.opts[1];
            struct stat st = stat_of(path(name));
            // A stamp without .ss takes its seconds from the clock, so the result can lie anywhere
            // in the named minute: for 15:30 that is from 15:30:00 up to, but not including,
            // 15:31:00.
            if (s.own_seconds) {
                EXPECT_EQ(st.st_mtime, s.at) << s.opts[1];
            } else {
                EXPECT_GE(st.st_mtime, s.at) << s.opts[1];
                EXPECT_LT(st.st_mtime, s.at + 60) << s.opts[1];
            }
            // Without -a or -m both times are set, and to the same value.
            EXPECT_EQ(st.st_atime, st.st_mtime) << s.opts[1];
            // The fraction is zero even where the seconds came from the current time, so
            // nanoseconds of the clock must not leak in.
            EXPECT_EQ(st.st_mtim.tv_nsec, 0);
            // Makes the next "new" pass create its file again. After an "old" pass there is
            // nothing to remove and the failed unlink does no harm.
            unlink(path("new").c_str());
        }
    }
    // Eighteen runs have gone by, nine of them on this file, and setting times must not have
    // touched its contents.
    EXPECT_EQ(read_file(path("old")), "keep");
}

TEST_F(TouchTruncate, TouchCreatesOrSkips)
{
    write_file(path("old"), "keep");
    // A stamp of 1000 seconds after the epoch, far enough back that a change to the current time
    // cannot be missed.
    struct timespec times[2] = {{1000, 0}, {1000, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path("old").c_str(), times, 0), 0);
    make_link("target", path("dangling"));
    // Taken before the command runs and in whole seconds, so a file stamped "now" can be equal to
    // it but not older.
    time_t before = time(nullptr);
    // The umask and both commands share one shell so that the mask reaches touch. `$?` is the
    // status of the second command, touch -c on a missing file, which must succeed silently; the
    // first is judged by the files it leaves and the empty standard error.
    Result r = sh("umask 027; \"$QX\" touch new old dangling; \"$QX\" touch -c missing; echo $?", "", dir);
    EXPECT_EQ(r.out, "0\n");
    EXPECT_EQ(r.err, "");
    // A new file asks for 0666, and umask 027 takes that down to 0640.
    EXPECT_EQ(mode_of(path("new")), 0640);
    EXPECT_EQ(read_file(path("new")), "");
    EXPECT_EQ(read_file(path("old")), "keep");
    EXPECT_GE(stat_of(path("old")).st_mtime, before);
    EXPECT_EQ(mode_of(path("target")), 0640); // created through the link
    EXPECT_FALSE(exists(path("missing")));
    // -Y alone gives no time: "now".
    ASSERT_EQ(utimensat(AT_FDCWD, path("old").c_str(), times, 0), 0);
    // The old stamp was put back just above, so this run has to move it by itself; reading -Y 1999
    // as a date would leave it in 1999 and fail the check below.
    check({{{"touch", "-Y", "1999", "old"}, "", "", 0}});
    EXPECT_GE(stat_of(path("old")).st_mtime, before);
}

TEST_F(TouchTruncate, TouchFailuresAreReportedAndTheRestIsDone)
{
    // Mode 0555 takes write permission from the directory, so the unprivileged run further down
    // cannot create ro/x in it. Root is not held back by the mode, hence the switch of user.
    make_dir(path("ro"), 0555);
    write_file(path("f"), "");
    // The good name comes after the bad one: the loop must go on past a failure, and the later
    // success must not turn the status back to 0.
    check({{{"touch", "nosuch/x", "ok"}, "", "touch: 'nosuch/x': failed to create: No such file or directory\n", 1}});
    EXPECT_TRUE(exists(path("ok")));
    if (!is_root())
        GTEST_SKIP() << "needs root to run as another user";
    Proc p;
    p.as_uid = 65534;
    // The -t stands after the first operand yet applies to all the files. "f" belongs to root, and
    // setting a chosen time needs ownership, so it fails at another step than "ro/x", which cannot
    // even be created.
    p.args = {"touch", "ro/x", "-t", "202401021530", "f", "ok2"};
    p.cwd = dir;
    // The test directory belongs to root; without write permission for others, user 65534 could
    // not create ok2.
    chmod(dir.c_str(), 0777);
    Result r = run(p);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "touch: 'ro/x': failed to create: Permission denied\n"
                     "touch: 'f': failed to change timestamp: Operation not permitted\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(exists(path("ok2")));
    // The stamp has no seconds, so the command filled them in from the clock. Taking the file's
    // own seconds for the expected value compares everything down to the minute exactly.
    EXPECT_EQ(stat_of(path("ok2")).st_mtime, utc(2024, 1, 2, 15, 30, stat_of(path("ok2")).st_mtime % 60));
}

TEST_F(TouchTruncate, TruncateSetsSizes)
{
    write_file(path("f"), "0123456789");
    write_file(path("ref"), "abc");
    // The steps run in order on one file, each starting from the size the last one left: 10 bytes,
    // 4, 8, 3, 0, 1024, 1000. Growing back from 4 to 8 must give zeros, not the old "4567". Sizes
    // may be hexadecimal, and K is 1024 while kB is 1000.
    struct Step {
        std::vector<std::string> args;
        std::string content; // of f afterwards
    } steps[] = {
        {{"-s", "4"}, "0123"},
        {{"-s", "0x8"}, std::string("0123") + std::string(4, '\0')},
        {{"-r", "ref"}, "012"},
        {{"-c", "-s", "0"}, ""},
        {{"-s", "1K"}, std::string(1024, '\0')},
        {{"-s", "1kB"}, std::string(1000, '\0')},
    };
    for (const auto &s : steps) {
        std::vector<std::string> args{"truncate"};
        args.insert(args.end(), s.args.begin(), s.args.end());
        args.push_back("f");
        Result r = qx_in(args);
        EXPECT_EQ(r.out + r.err, "") << s.args[1];
        EXPECT_EQ(r.status, 0);
        // Compared with == inside EXPECT_TRUE, so a failure names the step instead of printing a
        // thousand zero bytes.
        EXPECT_TRUE(read_file(path("f")) == s.content) << s.args[1];
    }
    // With -c neither a missing file nor a missing directory counts as an error, so the second
    // command gives status 0 and no message.
    Result r = sh("umask 022; \"$QX\" truncate -s 10 new; \"$QX\" truncate -c -s 10 missing nosuchdir/x; echo $?", "",
                  dir);
    EXPECT_EQ(r.out, "0\n");
    EXPECT_EQ(r.err, "");
    // truncate creates files for the owner alone: umask 022 would have turned a request for 0666
    // into 0644.
    EXPECT_EQ(mode_of(path("new")), 0600);
    EXPECT_TRUE(read_file(path("new")) == std::string(10, '\0'));
    EXPECT_FALSE(exists(path("missing")));
    // Without -c a file that cannot be made is reported, and the others are still done.
    check({{{"truncate", "-s", "1", "nosuchdir/x", "new"},
            "",
            "truncate: 'nosuchdir/x': No such file or directory\n",
            1}});
    // "new" had 10 bytes and stands after the failing name, so a size of 1 shows that the loop
    // went on.
    EXPECT_TRUE(read_file(path("new")) == std::string(1, '\0'));
}

// The relative forms work from each file's own size, as GNU truncate reads them.
TEST_F(TouchTruncate, TruncateRelativeSizes)
{
    // "+" and "-" add and subtract, with 0 as the floor: 5 - 9 gives 0. "<" is an upper limit and
    // ">" a lower one. "/" rounds down to a multiple and "%" rounds up, so from 5 bytes "/2" gives
    // 4 and "%4" gives 8, while a size that is already a multiple stays. Zero is a multiple of 3,
    // so "%3" leaves an empty file empty.
    struct {
        const char *size;
        size_t from, to; // size of f before and after
    } cases[] = {
        {"+3", 5, 8},  {"+0K", 5, 5}, {" +1K", 5, 1029}, {"-3", 5, 2},  {"-9", 5, 0},  {"-0", 5, 5},
        {"<3", 5, 3},  {"<9", 5, 5},  {">10", 5, 10},    {">2", 5, 5},  {"/2", 5, 4},  {"/8", 5, 0},
        {"/5", 5, 5},  {"%4", 5, 8},  {"%5", 5, 5},      {"%0x10", 5, 16}, {"%3", 0, 0},
    };
    const std::string text = "abcdefghij";
    for (const auto &c : cases) {
        // Written anew for each row, as the result depends on the size before. The sample text is
        // 10 letters long, so `from` may not go beyond 10.
        write_file(path("f"), text.substr(0, c.from));
        check({{{"truncate", "-s", c.size, "f"}, "", "", 0}});
        // What survives is the shorter of the two sizes, and growth is filled with zeros. For "%4"
        // that is "abcde" and three zero bytes; for "/2" it is "abcd" and nothing more.
        std::string want = text.substr(0, std::min(c.from, c.to)) + std::string(c.to > c.from ? c.to - c.from : 0, '\0');
        EXPECT_TRUE(read_file(path("f")) == want) << c.size;
    }
    // Each file from its own size; a file the command makes starts at 0, and -c makes none.
    write_file(path("a"), "abcdef");
    write_file(path("b"), "ab");
    check({{{"truncate", "-s", "%4", "a", "b", "new"}, "", "", 0}, {{"truncate", "-c", "-s", "+3", "none"}, "", "", 0}});
    // The length is given because the constructor would otherwise stop at the first zero byte and
    // expect 6 bytes instead of 8.
    EXPECT_TRUE(read_file(path("a")) == std::string("abcdef\0\0", 8));
    EXPECT_TRUE(read_file(path("b")) == std::string("ab\0\0", 4));
    EXPECT_EQ(read_file(path("new")), "");
    EXPECT_FALSE(exists(path("none")));
    // A size past what an off_t holds is refused, not wrapped round to a negative one (which
    // ftruncate would call an invalid argument).
    write_file(path("f"), "12345");
    // The number itself fits in 63 bits and passes the parser; only together with the file's 5
    // bytes does it reach 9223372036854775808, one too many. So the message names the file and not
    // the -s operand.
    check({{{"truncate", "-s", "+9223372036854775803", "f"}, "", "truncate: 'f': File too large\n", 1}});
    EXPECT_EQ(read_file(path("f")), "12345");
}

// -o, as GNU truncate -o: SIZE counts blocks of each file's own I/O size, for every form of
// SIZE; without -s it is refused (GNU's first line; it adds "Try 'truncate --help' …").
// A size past 64 bits is "File too large" as other sizes are here; GNU says "overflow in N *
// B byte blocks for file 'f'".
TEST_F(TouchTruncate, TruncateIoBlocks)
{
    // Created next to f just to learn the I/O block size of this file system, which the expected
    // sizes are built from. It also serves as the -r file in the row that is refused.
    write_file(path("probe"), "");
    struct stat st {};
    ASSERT_EQ(stat(path("probe").c_str(), &st), 0);
    const off_t b = st.st_blksize;
    // With blocks of b bytes, "-1" takes b + 7 down to 7, "%1" lifts 2 to b, and "/2" cuts 3b to
    // 2b, the nearest multiple of 2b below. The count in the last row is 2^52: with 4096-byte
    // blocks that is 2^64 bytes, which would wrap to 0 and empty the file if the product were not
    // checked.
    struct {
        CmdCase run;
        std::string before; // f's contents first ("-" for no file)
        off_t after;        // f's size afterwards, -1 for no file
    } cases[] = {
        {{{"-o", "-s", "2", "f"}, "", "", 0}, "-", 2 * b},
        {{{"-s", "3", "-o", "f"}, "", "", 0}, "-", 3 * b},
        {{{"-o", "-s", "+1", "f"}, "", "", 0}, std::string(5, 'x'), 5 + b},
        {{{"-o", "-s", "-1", "f"}, "", "", 0}, std::string(b + 7, 'x'), 7},
        {{{"-o", "-s", "%1", "f"}, "", "", 0}, "hi", b},
        {{{"-o", "-s", "/2", "f"}, "", "", 0}, std::string(3 * b, 'x'), 2 * b},
        {{{"-o", "-s", "<1", "f"}, "", "", 0}, std::string(b + 1, 'x'), b},
        {{{"-o", "-c", "-s", "1", "f"}, "", "", 0}, "-", -1},
        {{{"-o", "-r", "probe", "f"}, "", "truncate: '--io-blocks' was specified but '--size' was not\n", 1}, "ab", 2},
        {{{"-o", "-s", "4503599627370496", "f"}, "", "truncate: 'f': File too large\n", 1}, "ab", 2},
    };
    for (const auto &c : cases) {
        // Each row starts without f, so "-" rows see no file and the others get exactly the
        // contents they name.
        unlink(path("f").c_str());
        if (c.before != "-")
            write_file(path("f"), c.before);
        // The rows leave out the command name, so it is put in front here.
        std::vector<std::string> args = {"truncate"};
        args.insert(args.end(), c.run.args.begin(), c.run.args.end());
        Result r = qx_in(args);
        std::string what = testing::PrintToString(c.run.args);
        EXPECT_EQ(r.out, c.run.out) << what;
        EXPECT_EQ(r.err, c.run.err) << what;
        EXPECT_EQ(r.status, c.run.status) << what;
        struct stat f {};
        // -1 cannot be a real size, so it can stand for "no file" in the table and in this
        // expression alike.
        EXPECT_EQ(stat(path("f").c_str(), &f) == 0 ? f.st_size : -1, c.after) << what;
    }
}

TEST_F(TouchTruncate, TruncateBeyondFourGibibytesStaysSparse)
{
    // Four known bytes at the start, to see at the end that neither growing nor shrinking has
    // damaged them.
    write_file(path("big"), "head");
    check({{{"truncate", "-s", "5G", "big"}, "", "", 0}});
    struct stat st = stat_of(path("big"));
    EXPECT_EQ(st.st_size, 5LL << 30);
    // st_blocks counts units of 512 bytes, so the limit is 512 KiB of real storage for a file of 5
    // GiB.
    EXPECT_LT(st.st_blocks, 1024); // no gigabytes of zeros written
    // 4294967298 is 2^32 + 2. Had the size passed through 32 bits, the file would be 2 bytes long.
    check({{{"truncate", "-s", "4294967298", "big"}, "", "", 0}});
    EXPECT_EQ(stat_of(path("big")).st_size, (4LL << 30) + 2);
    // The final 6 is larger than the original 4 bytes, so the two bytes after "head" must read as
    // zeros.
    check({{{"truncate", "-s", "6", "big"}, "", "", 0}});
    EXPECT_TRUE(read_file(path("big")) == std::string("head\0\0", 6));
}

TEST_F(TouchTruncate, TruncateFailuresAreReportedAndTheRestIsDone)
{
    make_dir(path("d"));
    write_file(path("f"), "abcdef");
    // The directory comes first, so the cut of f shows that the loop carried on after the error.
    check({{{"truncate", "-s", "2", "d", "f"}, "", "truncate: 'd': Is a directory\n", 1}});
    EXPECT_EQ(read_file(path("f")), "ab");
    // Only regular files are resized: a device is refused as ftruncate refuses it.
    check({{{"truncate", "-s", "100000", "/dev/null"}, "", "truncate: '/dev/null': Invalid argument\n", 1}});
    if (!is_root())
        GTEST_SKIP() << "needs root to run as another user";
    // Mode 0700 keeps user 65534 from looking inside, so the stat of the reference file fails
    // although the file exists.
    make_dir(path("closed"), 0700);
    write_file(path("closed/ref"), "xyz");
    // Readable but not writable: the failure has to come from opening the file for writing, and
    // the contents are checked afterwards.
    write_file(path("ro"), "abc", 0444);
    Proc p;
    p.as_uid = 65534;
    p.cwd = dir;
    p.args = {"truncate", "-r", "closed/ref", "f"};
    Result r = run(p);
    EXPECT_EQ(r.err, "truncate: 'closed/ref': Permission denied\n");
    EXPECT_EQ(r.status, 1);
    p.args = {"truncate", "-s", "1", "ro"};
    r = run(p);
    EXPECT_EQ(r.err, "truncate: 'ro': Permission denied\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(read_file(path("ro")), "abc");
}

TEST_F(TouchTruncate, TruncateLeavesFifosAlone)
{
    ASSERT_EQ(mkfifo(path("p").c_str(), 0644), 0);
    // Without a reader the open fails at once instead of blocking; -c does not hide that.
    Proc p;
    p.cwd = dir;
    // Opening a FIFO for writing waits for a reader by default. With the limit, a command that
    // blocks there fails the test instead of hanging it.
    p.timeout_s = 10;
    for (const char *c : {"-s", "-c"}) {
        // For "-s" this gives truncate -s -s 10 p, and the doubled word is erased below to leave
        // the plain form. For "-c" it gives truncate -c -s 10 p and nothing is erased.
        p.args = {"truncate", c, "-s", "10", "p"};
        if (p.args[1] == p.args[2])
            p.args.erase(p.args.begin() + 1);
        Result r = run(p);
        EXPECT_EQ(r.err, "truncate: 'p': No such device or address\n") << c;
        EXPECT_EQ(r.status, 1) << c;
    }
    // With a reader nothing is poured into the pipe.
    int rd = open(path("p").c_str(), O_RDONLY | O_NONBLOCK);
    // With O_NONBLOCK a FIFO opens for reading at once, even without a writer. It has to stay open
    // while truncate runs, or the command would get the "no reader" error again.
    ASSERT_GE(rd, 0);
    check({{{"truncate", "-s", "10", "p"}, "", "truncate: 'p': Invalid argument\n", 1}});
    char buf[16];
    // Zero means end of file: the writer is gone and left nothing behind. Bytes written into the
    // pipe would give a positive count here.
    EXPECT_EQ(read(rd, buf, sizeof buf), 0);
    close(rd);
}

// A block device keeps its data (zeros used to land at its start, its size reading as 0).
TEST_F(TouchTruncate, TruncateLeavesBlockDevicesAlone)
{
    if (!is_root())
        GTEST_SKIP() << "needs root for a loop device";
    // 1 MiB of repeating letters without a single zero byte, so zeros written anywhere on the
    // device would show in the comparison at the end.
    std::string data;
    for (int i = 0; i < (1 << 20); ++i)
        data += static_cast<char>('a' + i % 26);
    write_file(path("img"), data);
    LoopImage loop(path("img"), 1, "");
    if (loop.dev.empty())
        GTEST_SKIP() << loop.skip_reason();
    std::string refused = "truncate: '" + loop.dev + "': Invalid argument\n";
    // A size below the device's 1 MiB, one above it and a relative one, since cutting and
    // extending could go wrong in different ways. -c in the first row must not hide the error.
    check({
        {{"truncate", "-c", "-s", "64K", loop.dev}, "", refused, 1},
        {{"truncate", "-s", "8M", loop.dev}, "", refused, 1},
        {{"truncate", "-s", "+1", loop.dev}, "", refused, 1},
    });
    EXPECT_TRUE(read_file(loop.dev) == data);
}

namespace {

// Runs qorvex ARGS in `cwd` with every ftruncate failing with EPERM, as on a file system that
// cannot resize in place; standard error and the status are kept.
Result run_without_ftruncate(const std::string &cwd, std::vector<std::string> args)
{
    std::string err_file = cwd + "/.stderr";
    // Put in before argv is built: argv points into the strings of `args`, and an insertion
    // afterwards would move them and leave the pointers dangling.
    args.insert(args.begin(), "qorvex");
    std::vector<char *> argv;
    for (std::string &a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    // Loads the system call number and compares it with ftruncate. On a match the jump skips
    // nothing and the next instruction returns the error, with EPERM in the low bits of the return
    // value; otherwise it skips one instruction and the call is allowed.
    struct sock_filter code[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_ftruncate, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EPERM),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    struct sock_fprog prog = {sizeof code / sizeof code[0], code};
    pid_t pid = fork();
    // The child leaves through _exit so that it does not run the exit handlers or flush the stdio
    // buffers it inherited from the test program. 125 means the setup failed and 126 that exec
    // failed, both apart from the 0 and 1 the tests expect of truncate.
    if (pid == 0) {
        int fd = open(err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // No-new-privileges must be set before the filter, as the kernel otherwise refuses filters
        // from a process without the needed capability. Both settings survive execv, which is how
        // they reach the command.
        if (fd < 0 || dup2(fd, 2) < 0 || chdir(cwd.c_str()) != 0 || prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
            prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &prog) != 0)
            _exit(125);
        execv(qorvex_path(), argv.data());
        _exit(126);
    }
    Result r;
    int ws = 0;
    EXPECT_EQ(waitpid(pid, &ws, 0), pid);
    // Death by a signal is reported as a shell does it, 128 plus the signal number, so SIGKILL
    // gives 137.
    r.status = WIFEXITED(ws) ? WEXITSTATUS(ws) : 128 + WTERMSIG(ws);
    // Read after waitpid, when the child has finished writing. Standard output is not captured, so
    // r.out stays empty.
    r.err = read_file(err_file);
    unlink(err_file.c_str());
    return r;
}

} // namespace

// Where ftruncate cannot extend a file, zeros are written at its end; what it cannot cut is
// reported.
TEST_F(TouchTruncate, TruncateWritesZerosWhereItCannotExtend)
{
    write_file(path("f"), "abcdef");
    Result r = run_without_ftruncate(dir, {"truncate", "-s", "70000", "f"}); // more than one block of zeros
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(read_file(path("f")) == "abcdef" + std::string(70000 - 6, '\0'));
    // The fallback must write after the existing data: 70000 + 2 gives 70002.
    r = run_without_ftruncate(dir, {"truncate", "-s", "+2", "f"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(stat_of(path("f")).st_size, 70002);
    // Writing zeros can make a file longer but not shorter, so the EPERM comes through and the
    // size stays at 70002.
    r = run_without_ftruncate(dir, {"truncate", "-s", "2", "f"});
    EXPECT_EQ(r.err, "truncate: 'f': Operation not permitted\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(stat_of(path("f")).st_size, 70002);
}

// The stamp as stat shows it afterwards.
TEST_F(TouchTruncate, StampSeenByStat)
{
    // Month 13 of 2001 carries over into January 2002, so -Y names the year before the carry.
    check({{{"touch", "-Y", "2001", "-t", "13011200.59", "f"}, "", "", 0}});
    Result r = qx_in({"stat", "-U", "f"});
    // The leading newline ties the match to the start of a line, and the nine zeros show that no
    // fraction was left.
    EXPECT_NE(r.out.find("\nModify: 2002-01-01 12:00:59.000000000\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\nAccess: 2002-01-01 12:00:59.000000000\n"), std::string::npos) << r.out;
}

namespace {

struct timespec atime_of(const std::string &path)
{
    return stat_of(path).st_atim;
}

struct timespec mtime_of(const std::string &path)
{
    return stat_of(path).st_mtim;
}

// Seconds and nanoseconds as two plain numbers with a dot between, not a decimal fraction: {7, 1}
// gives "7.1" and means 7 s and 1 ns. The tables below write their stamps the same way.
std::string text(struct timespec ts)
{
    return std::to_string(ts.tv_sec) + "." + std::to_string(ts.tv_nsec);
}

// Flags of 0 follow a symbolic link to its target. The function returns void because ASSERT needs
// that, and a failure there ends only this helper, not the test that called it.
void set_file_times(const std::string &path, struct timespec a, struct timespec m)
{
    struct timespec ts[2] = {a, m};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), ts, 0), 0) << path;
}

} // namespace

// -d: the stamps GNU touch sets for the same dates, in UTC and nine hours east.
TEST_F(TouchTruncate, TouchDateAsGnuReadsIt)
{
    // In a POSIX zone string the sign counts westward, so XXX-9 is nine hours east and its stamps
    // are 32400 lower for the same local time. "@-1.25" is -2 s plus 750000000 ns, as the
    // nanosecond part cannot be negative; digits past the ninth are cut, not rounded. An offset of
    // -5 adds 18000 s. In New York 03:30 on 2024-03-10 comes just 1801 s after 01:59:59, because
    // the hour from 02:00 was skipped.
    struct {
        const char *tz, *date;
        time_t sec;
        long nsec;
    } cases[] = {
        {"UTC", "2024-01-02 03:04:05", 1704164645, 0},
        {"UTC", "2024-01-02T03:04:05Z", 1704164645, 0},
        {"UTC", "2024-01-02", 1704153600, 0},
        {"UTC", "20240102", 1704153600, 0},
        {"UTC", "2024-1-2 3:4:5", 1704164645, 0},
        {"UTC", "@1700000000", 1700000000, 0},
        {"UTC", "@-1.25", -2, 750000000},
        {"UTC", "@12.3456789999", 12, 345678999},
        {"UTC", "2024-01-02 03:04:05.123456789", 1704164645, 123456789},
        {"UTC", "2024-01-02T03:04:05+02:00", 1704157445, 0},
        {"UTC", "2024-01-02 03:04:05 +0130", 1704159245, 0},
        {"UTC", "2024-01-02T03:04:05-5", 1704182645, 0},
        {"UTC", "2024-01-02 03:04", 1704164640, 0},
        {"UTC", "2024-01-02 03:04:05 UTC", 1704164645, 0},
        {"UTC", "1969-12-31 23:59:59", -1, 0},
        {"UTC", "2024-02-29", 1709164800, 0},
        {"XXX-9", "2024-01-02 03:04:05", 1704132245, 0},
        {"XXX-9", "2024-01-02T03:04:05Z", 1704164645, 0},
        {"XXX-9", "2024-01-02", 1704121200, 0},
        {"XXX-9", "@1700000000", 1700000000, 0},
        {"XXX-9", "2024-01-02 03:04:05.123456789", 1704132245, 123456789},
        {"XXX-9", "2024-01-02T03:04:05+02:00", 1704157445, 0},
        {"XXX-9", "1969-12-31 23:59:59", -32401, 0},
        {"America/New_York", "2024-03-10 01:59:59", 1710053999, 0}, // the last second of winter time
        {"America/New_York", "2024-03-10 03:30", 1710055800, 0},
        {"America/New_York", "2024-11-03 01:30", 1730611800, 0},    // twice on the clock: the first
        {"America/New_York", "2024-03-10 02:30Z", 1710037800, 0},
        {"America/New_York", "2024-03-10", 1710046800, 0},
    };
    for (const auto &c : cases) {
        for (const std::string name : {"old", "new"}) {
            // Both files are reset on each pass, so "old" starts with a fresh stamp that the
            // command has to change and "new" is really created.
            write_file(path("old"), "keep");
            unlink(path("new").c_str());
            Proc p;
            p.args = {"touch", "-d", c.date, name};
            // The zone goes into the command's environment alone, and the test process keeps its
            // own.
            p.env = {{"TZ", c.tz}};
            Result r = run_in(p);
            EXPECT_EQ(r.out + r.err, "") << c.date;
            EXPECT_EQ(r.status, 0) << c.date;
            std::string want = text({c.sec, c.nsec});
            EXPECT_EQ(text(atime_of(path(name))), want) << c.tz << " " << c.date;
            EXPECT_EQ(text(mtime_of(path(name))), want) << c.tz << " " << c.date;
        }
    }
    EXPECT_EQ(read_file(path("old")), "keep");
    // Dates GNU refuses too.
    for (const char *bad : {"2024-13-02", "2024-02-30", "2023-02-29", "2024-01-02 24:00:00", "2024-01-02 23:59:60",
                            "2024-01-02T03", "@", "@x", "garbage", "2024-01-02T03:04:05+12345"})
        check({{{"touch", "-d", bad, "n"}, "", std::string("touch: invalid date format '") + bad + "'\n", 1}});
    // Local times that never happen: the hour New York's clocks skip in spring.
    for (const char *skipped : {"2024-03-10 02:30", "2024-03-10 02:00:00", "2024-03-10T02:59:59.5"}) {
        Proc p;
        p.args = {"touch", "-d", skipped, "n"};
        // The zone is what makes these dates invalid: the clocks jump from 02:00 to 03:00, so the
        // half-open hour from 02:00:00 has no matching instant. With a Z the same 02:30 is
        // accepted in the table above.
        p.env = {{"TZ", "America/New_York"}};
        Result r = run_in(p);
        EXPECT_EQ(r.err, std::string("touch: invalid date format '") + skipped + "'\n");
        EXPECT_EQ(r.status, 1) << skipped;
    }
    // Covers both loops of refused dates: a bad date must be found before the file is created.
    EXPECT_FALSE(exists(path("n")));
}

// -r, -a and -m as GNU touch applies them (stamps of GNU runs on the same files).
TEST_F(TouchTruncate, TouchReferenceAccessAndModification)
{
    // All four stamps differ in seconds and nanoseconds, so swapped times, a lost fraction or a
    // time wrongly left alone each give a different text.
    const struct timespec ref_a = {1000000000, 1}, ref_m = {2000000000, 2};
    const struct timespec old_a = {500000000, 5}, old_m = {600000000, 6};
    // -a or -m alone leaves the other time as it was, and both together act like neither. A date
    // given with -d wins over -r, and of two -d the last one counts. The -t row is 2020-01-01
    // 01:01:01, 3661 s after 1577836800.
    struct {
        std::vector<std::string> opts;
        std::string atime, mtime; // "now" for the current time
    } cases[] = {
        {{"-r", "ref"}, "1000000000.1", "2000000000.2"},
        {{"-a", "-r", "ref"}, "1000000000.1", "600000000.6"},
        {{"-m", "-r", "ref"}, "500000000.5", "2000000000.2"},
        {{"-a", "-m", "-r", "ref"}, "1000000000.1", "2000000000.2"},
        {{"-a", "-d", "@1262304000"}, "1262304000.0", "600000000.6"},
        {{"-m", "-d", "@1293840000"}, "500000000.5", "1293840000.0"},
        {{"-m", "-t", "202001010101.01"}, "500000000.5", "1577840461.0"},
        {{"-r", "ref", "-d", "@1704153600"}, "1704153600.0", "1704153600.0"},
        {{"-d", "@1", "-d", "@2"}, "2.0", "2.0"},
        {{"-a"}, "now", "600000000.6"},
        {{"-m"}, "500000000.5", "now"},
        {{"-c", "-m", "-d", "@7"}, "500000000.5", "7.0"},
    };
    write_file(path("ref"), "");
    set_file_times(path("ref"), ref_a, ref_m);
    for (const auto &c : cases) {
        write_file(path("f"), "keep");
        // Has to follow write_file, as writing changes the modification time.
        set_file_times(path("f"), old_a, old_m);
        time_t before = time(nullptr);
        std::vector<std::string> args{"touch"};
        args.insert(args.end(), c.opts.begin(), c.opts.end());
        args.push_back("f");
        Result r = qx_in(args);
        EXPECT_EQ(r.out + r.err, "") << c.opts[0] << c.opts.back();
        EXPECT_EQ(r.status, 0);
        // Both stamps are read before the contents are, further down, because reading the file may
        // move its access time.
        for (const auto &[want, got] : {std::pair{c.atime, atime_of(path("f"))}, std::pair{c.mtime, mtime_of(path("f"))}}) {
            if (want == "now")
                EXPECT_GE(got.tv_sec, before) << c.opts[0];
            else
                EXPECT_EQ(text(got), want) << c.opts[0] << " " << c.opts.back();
        }
        EXPECT_EQ(read_file(path("f")), "keep");
    }
    // A new file gets both times, the one not chosen from its creation.
    time_t before = time(nullptr);
    // f always existed above; here the file is made by the command, so the modification time that
    // -a leaves alone is the moment of creation.
    check({{{"touch", "-a", "-r", "ref", "new"}, "", "", 0}});
    EXPECT_EQ(text(atime_of(path("new"))), "1000000000.1");
    EXPECT_GE(mtime_of(path("new")).tv_sec, before);
    check({{{"touch", "-c", "-a", "-r", "ref", "missing"}, "", "", 0}});
    EXPECT_FALSE(exists(path("missing")));
}

TEST_F(TouchTruncate, TouchSourcesThatCannotBeUsed)
{
    write_file(path("ref"), "");
    // -t goes with neither -d nor -r, while the test above shows -r and -d together being
    // accepted. With two -r the last one counts and the first is not looked at, so a missing
    // "nosuch" does no harm there and n is created.
    check({
        {{"touch", "-t", "202401010000", "-d", "2024-01-02", "n"}, "",
         "touch: cannot specify times from more than one source\n", 1},
        {{"touch", "-r", "ref", "-t", "202401010000", "n"}, "", "touch: cannot specify times from more than one source\n", 1},
        {{"touch", "-r", "nosuch", "n"}, "", "touch: failed to get attributes of 'nosuch': No such file or directory\n", 1},
        {{"touch", "-r", "nosuch", "-r", "ref", "n"}, "", "", 0},
        {{"touch", "n", "-d"}, "", "touch: missing -d operand\n", 1},
        {{"touch", "n", "-r"}, "", "touch: missing -r operand\n", 1},
        {{"touch", "-d", "@5"}, "", "touch: missing file operand\n", 1},
    });
    EXPECT_TRUE(exists(path("n"))); // only by the case that had a usable reference
}

// -h: a link's own times, its target left alone; nothing is created. Each row's stamps are what
// GNU touch 9.1 left on the same files (its message for a missing file reads "touch: setting
// times of 'missing': No such file or directory").
TEST_F(TouchTruncate, TouchLinkItselfAsGnu)
{
    // l points to t, lref to f and dang to a name that does not exist. Before each run the files
    // stand at 100.0, l and dang at 7.1/8.2 and lref at 9.3/10.4, so a stamp that landed on the
    // wrong side of a link is seen at once. With -r lref the result is 9.3/10.4 and not the 100.0
    // of f.
    struct {
        std::vector<std::string> args;
        std::string stamps; // atime/mtime of t l f dang afterwards
        std::string err;
        int status;
    } cases[] = {
        {{"-h", "-d", "@1000", "l"}, "100.0/100.0 1000.0/1000.0 100.0/100.0 7.1/8.2", "", 0},
        {{"-h", "-m", "-d", "@2000", "l"}, "100.0/100.0 7.1/2000.0 100.0/100.0 7.1/8.2", "", 0},
        {{"-h", "-a", "-d", "@3000", "l"}, "100.0/100.0 3000.0/8.2 100.0/100.0 7.1/8.2", "", 0},
        {{"-h", "-r", "lref", "l"}, "100.0/100.0 9.3/10.4 100.0/100.0 7.1/8.2", "", 0}, // the link REF's own
        {{"-h", "-d", "@4000", "f"}, "100.0/100.0 7.1/8.2 4000.0/4000.0 7.1/8.2", "", 0},
        {{"-h", "-d", "@5000", "dang"}, "100.0/100.0 7.1/8.2 100.0/100.0 5000.0/5000.0", "", 0},
        {{"-h", "-d", "@6000", "l", "f"}, "100.0/100.0 6000.0/6000.0 6000.0/6000.0 7.1/8.2", "", 0},
        {{"-h", "missing"}, "100.0/100.0 7.1/8.2 100.0/100.0 7.1/8.2",
         "touch: 'missing': failed to change timestamp: No such file or directory\n", 1},
        {{"-hc", "missing"}, "100.0/100.0 7.1/8.2 100.0/100.0 7.1/8.2", "", 0},
    };
    // lstat, unlike stat_of, reads the link itself; for t and f, which are regular files, it makes
    // no difference.
    auto link_times = [](const std::string &p) {
        struct stat st {};
        EXPECT_EQ(lstat(p.c_str(), &st), 0) << p;
        return text(st.st_atim) + "/" + text(st.st_mtim);
    };
    // Without AT_SYMLINK_NOFOLLOW the call would set the target's times, and on dang it would fail
    // because there is no target.
    auto set_link_times = [](const std::string &p, struct timespec a, struct timespec m) {
        struct timespec ts[2] = {a, m};
        ASSERT_EQ(utimensat(AT_FDCWD, p.c_str(), ts, AT_SYMLINK_NOFOLLOW), 0) << p;
    };
    for (const auto &c : cases) {
        write_file(path("t"), "");
        write_file(path("f"), "");
        set_file_times(path("t"), {100, 0}, {100, 0});
        set_file_times(path("f"), {100, 0}, {100, 0});
        make_link("t", path("l"));
        make_link("f", path("lref"));
        make_link("nowhere", path("dang"));
        for (const char *n : {"l", "dang"})
            set_link_times(path(n), {7, 1}, {8, 2});
        // Given stamps of its own so that the -r row can tell the link from the file behind it.
        set_link_times(path("lref"), {9, 3}, {10, 4});
        std::vector<std::string> args{"touch"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        Result r = qx_in(args);
        std::string what = c.args[1] + " " + c.args.back();
        EXPECT_EQ(r.out, "") << what;
        EXPECT_EQ(r.err, c.err) << what;
        EXPECT_EQ(r.status, c.status) << what;
        // Joins the four pairs in the fixed order t, l, f, dang, the order the table's strings are
        // written in.
        std::string stamps;
        for (const char *n : {"t", "l", "f", "dang"})
            stamps += (stamps.empty() ? "" : " ") + link_times(path(n));
        EXPECT_EQ(stamps, c.stamps) << what;
        EXPECT_FALSE(exists(path("missing"))) << what;
        // Touching the dangling link must not create what it points to, as touch without -h does.
        EXPECT_FALSE(exists(path("nowhere"))) << what;
        // Starts the next row in a fresh directory, where the links can be made again. SetUp comes
        // last, so the TearDown that the framework runs at the end of the test still finds a
        // directory to remove.
        TearDown();
        SetUp();
    }
}
