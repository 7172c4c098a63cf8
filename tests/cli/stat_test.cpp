// stat: the eight-line block for every kind of file, links followed or not, times and owners.
#include "fstree.hpp"
#include "qx_test.hpp"
#include "usage_letters.hpp"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>

using namespace qxt;

namespace {

// Two checks in UsageAndErrors rest on this text: it must equal the output of --help byte for
// byte, and the switch letters found in it must be among those the program takes. A switch added
// to the program needs a line here as well.
const std::string usage = "Usage: stat [OPTION]... FILE...\n"
                          "Display file status.\n"
                          "\n"
                          "    -L    follow links\n"
                          "    -U    display time in UTC instead of local time\n";

// Declared apart from its definition because GCC takes an attribute in this position on a
// declaration but not on a function definition. With it the compiler checks the arguments against
// the format, as it does for printf.
std::string fmt(const char *f, ...) __attribute__((format(printf, 1, 2)));
std::string fmt(const char *f, ...)
{
    // vsnprintf cuts the text at 511 characters and still ends it with a zero, so a longer line
    // would come back short and without an error. File names reach the expected blocks as strings
    // and do not pass through here.
    char buf[512];
    va_list ap;
    va_start(ap, f);
    vsnprintf(buf, sizeof buf, f, ap);
    va_end(ap);
    return buf;
}

// A stamp as stat prints it in UTC ("-" for 0).
std::string stamp(int64_t sec, uint32_t nsec, int64_t offset = 0)
{
    // Tested before the offset is added, so a zero stamp is a dash in whatever zone is asked for,
    // and its nanoseconds are not looked at.
    if (sec == 0)
        return "-";
    // Shifting the seconds and then splitting them up as UTC gives local wall time without
    // touching TZ in the test process: 1700000000 + 32400 reads 2023-11-15 07:13:20.
    time_t t = sec + offset;
    struct tm tm;
    gmtime_r(&t, &tm);
    // tm_year counts from 1900 and tm_mon from 0, hence the two additions. The nanoseconds need
    // their leading zeros, since 5 must read .000000005 and not .5.
    return fmt("%04d-%02d-%02d %02d:%02d:%02d.%09u", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour,
               tm.tm_min, tm.tm_sec, nsec);
}

// What the file system says of `path` (not following a last link), for the lines the test
// cannot fix: device, inode, change and birth times. `first` is line 1, `kind` the type name,
// `access` the mode text; `owners` the rest of line 4.
std::string block(const std::string &path, const std::string &first, const std::string &kind,
                  const std::string &access, const std::string &owners = "Uid: (    0/    root) Gid: (    0/    root)",
                  int64_t offset = 0)
{
    // Cleared first, so that a failed statx yields a block of zeros and not stray memory. The
    // failure is an EXPECT because an ASSERT can only be used in a function that returns void.
    struct statx sx {};
    // A link is described as itself here. Tests of -L therefore pass the path of the target and
    // put the link's name in `first`.
    EXPECT_EQ(statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS | STATX_BTIME, &sx), 0) << path;
    // The device number is cut to 32 bits and widened again with its sign, so one with the top bit
    // set prints with ffffffff in front. For major 8, minor 1 the number is 0x801 and the text
    // 801h/2049d.
    long long dev = static_cast<int32_t>(makedev(sx.stx_dev_major, sx.stx_dev_minor));
    std::string device = fmt("%llxh/%llud", dev, dev);
    std::string out = first;
    // The block shows the I/O size held between 512 and 262144: 4096 stays as it is, 1048576
    // becomes 262144. The %o directive is expected without these limits, see
    // FieldsTheTestCannotFix.
    unsigned blksize = sx.stx_blksize < 512 ? 512 : sx.stx_blksize > 262144 ? 262144 : sx.stx_blksize;
    out += fmt("  Size: %-10llu Blocks: %-8llu IO Block: %-8u %s\n", static_cast<unsigned long long>(sx.stx_size),
               static_cast<unsigned long long>(sx.stx_blocks), blksize, kind.c_str());
    out += fmt("Device: %-10s Inode: %-10llu Links: %-5u", device.c_str(), static_cast<unsigned long long>(sx.stx_ino),
               sx.stx_nlink);
    // Sockets get the device type too, although they stand for no device. For /dev/null the text
    // is "Device type: 1,3".
    if (S_ISCHR(sx.stx_mode) || S_ISBLK(sx.stx_mode) || S_ISSOCK(sx.stx_mode))
        out += fmt(" Device type: %u,%u", sx.stx_rdev_major, sx.stx_rdev_minor);
    out += "\nAccess: (" + access + ")  " + owners + "\n";
    out += "Access: " + stamp(sx.stx_atime.tv_sec, sx.stx_atime.tv_nsec, offset) + "\n";
    out += "Change: " + stamp(sx.stx_ctime.tv_sec, sx.stx_ctime.tv_nsec, offset) + "\n";
    out += "Modify: " + stamp(sx.stx_mtime.tv_sec, sx.stx_mtime.tv_nsec, offset) + "\n";
    // statx sets this bit in the mask only when the file system could tell the birth time. Without
    // it the field holds nothing of use and a dash is expected.
    bool birth = sx.stx_mask & STATX_BTIME;
    out += " Birth: " + (birth ? stamp(sx.stx_btime.tv_sec, sx.stx_btime.tv_nsec, offset) : "-") + "\n";
    return out;
}

// Gives the file, or the link itself, two different known times. This moves the change time to
// now, so block() has to be called afterwards. A failed ASSERT leaves only this function, and the
// calling test goes on.
void set_times(const std::string &path, int64_t sec, long nsec)
{
    // The first entry is the access time, the second the modification time. They differ by a
    // minute and a nanosecond so that a mix-up of the two shows in the output. `nsec` may be
    // 999999998 at most, as utimensat refuses a full second of nanoseconds.
    struct timespec ts[2] = {{sec, nsec}, {sec + 60, nsec + 1}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), ts, AT_SYMLINK_NOFOLLOW), 0) << path;
}

class Stat : public TempDirTest {
protected:
    // Runs stat with the given words after the program name. TZ is set to UTC unless a test asks
    // for another zone, which makes the output agree with stamp() at offset 0 wherever the tests
    // run.
    Result stat_in(std::vector<std::string> args, const std::string &tz = "UTC")
    {
        Proc p;
        args.insert(args.begin(), "stat");
        p.args = args;
        p.env = {{"TZ", tz}};
        return run_in(p);
    }
};

} // namespace

// Operand failures end with status 1 and an unknown switch with 100. The search for letters below
// depends on that difference.
TEST_F(Stat, UsageAndErrors)
{
    // The file must exist, so that "-x f" can fail on the switch alone and "f/x" fails because f
    // is not a directory, which is another error than for a missing name.
    write_file(path("f"), "");
    struct {
        std::vector<std::string> args;
        std::string out, err;
        int status;
    } cases[] = {
        {{"--help"}, usage, "", 0},
        {{}, "", "stat: missing operand\n", 1},
        {{"-x", "f"}, "", "stat: unknown switch: -x\n", 100},
        {{"nosuch"}, "", "stat: nosuch: No such file or directory\n", 1},
        {{"f/x"}, "", "stat: f/x: Not a directory\n", 1},
    };
    for (const auto &c : cases) {
        Result r = stat_in(c.args);
        EXPECT_EQ(r.out, c.out) << c.args.size();
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.status, c.status);
    }
    // A letter counts as refused on status 100 alone. With -c the word f is taken as the format
    // and no file is left, but that failure has another status, so c still counts as known.
    std::set<char> accepted = accepted_letters([&](char l) { return stat_in({std::string("-") + l, "f"}).status == 100; });
    // -c FORMAT, -f and -t are known beside the letters the usage text names.
    std::set<char> named = usage_letters(usage);
    named.insert({'c', 'f', 't'});
    EXPECT_EQ(letters_text(named), letters_text(accepted));
}

// One run names seven files, and its output must be their blocks joined by one empty line, with
// none after the last.
TEST_F(Stat, EveryKindOfFile)
{
    if (!is_root())
        GTEST_SKIP() << "the owner names assume root's files";
    write_file(path("reg"), "twelve bytes", 0640);
    make_dir(path("dir"), 0755);
    make_dir(path("sticky"), 0777);
    // The mask leaves 01777, the part chmod takes, and setting it here makes the mode independent
    // of the umask. The block is still expected to read 0777/drwxrwxrwx, without the sticky bit,
    // while %a of such a directory gives 1777.
    ASSERT_EQ(chmod(path("sticky").c_str(), 041777 & 07777), 0);
    make_link("reg", path("lnk"));
    ASSERT_EQ(mkfifo(path("fifo").c_str(), 0600), 0);
    int s = socket(AF_UNIX, SOCK_STREAM, 0);
    struct sockaddr_un addr {};
    addr.sun_family = AF_UNIX;
    std::string sock = path("sock");
    // sun_path is a small fixed array, so a long temporary directory would not fit. Strictly less
    // leaves room for the closing zero, which memcpy does not copy and which comes from clearing
    // `addr`.
    ASSERT_LT(sock.size(), sizeof addr.sun_path);
    memcpy(addr.sun_path, sock.c_str(), sock.size());
    // bind creates the socket's file, and the file stays after the descriptor is closed. Its mode
    // depends on the umask, which is why chmod follows.
    ASSERT_EQ(bind(s, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0);
    close(s);
    ASSERT_EQ(chmod(sock.c_str(), 0755), 0);
    for (const char *n : {"reg", "dir", "sticky", "lnk", "fifo", "sock"})
        set_times(path(n), 1700000000, 123456789);

    // Taken after the last chmod and set_times, since both move the change time, and before the
    // run, since reading a link's text may move its access time.
    std::string want = block(path("reg"), "  File: 'reg'\n", "regular file", "0640/-rw-r-----") + "\n" +
                       block(path("dir"), "  File: 'dir'\n", "directory", "0755/drwxr-xr-x") + "\n" +
                       block(path("sticky"), "  File: 'sticky'\n", "directory", "0777/drwxrwxrwx") + "\n" +
                       block(path("lnk"), "  File: 'lnk' -> 'reg'\n", "symbolic link", "0777/lrwxrwxrwx") + "\n" +
                       block(path("fifo"), "  File: 'fifo'\n", "fifo", "0600/frw-------") + "\n" +
                       block(path("sock"), "  File: 'sock'\n", "socket", "0755/srwxr-xr-x") + "\n" +
                       block("/dev/null", "  File: '/dev/null'\n", "character device", "0666/crw-rw-rw-");
    Result r = stat_in({"reg", "dir", "sticky", "lnk", "fifo", "sock", "/dev/null"});
    EXPECT_EQ(r.out, want);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    // The fixed stamps, as written above.
    EXPECT_NE(r.out.find("Access: 2023-11-14 22:13:20.123456789\n"), std::string::npos);
    // `want` is built with stamp(), so a mistake shared by helper and program would go unseen.
    // These literal texts check against that: 22:13:20 plus a minute, and ...789 plus one
    // nanosecond.
    EXPECT_NE(r.out.find("Modify: 2023-11-14 22:14:20.123456790\n"), std::string::npos);
    EXPECT_NE(r.out.find("Device type: 1,3\n"), std::string::npos);
}

// The same file is shown twice under one TZ. Only -U makes the difference between the local and
// the UTC block.
TEST_F(Stat, TimesInLocalTimeOrUtc)
{
    write_file(path("f"), "");
    // Five nanoseconds, so that the zeros in front of them are put to the test.
    set_times(path("f"), 1700000000, 5);
    // A zone written out in full, nine hours east, so no zone database is needed.
    std::string local = block(path("f"), "  File: 'f'\n", "regular file", "0644/-rw-r--r--",
                              "Uid: (    0/    root) Gid: (    0/    root)", 9 * 3600);
    std::string universal = block(path("f"), "  File: 'f'\n", "regular file", "0644/-rw-r--r--");
    if (!is_root())
        GTEST_SKIP() << "the owner names assume root's files";
    // POSIX zone texts count west of Greenwich as positive, so "XXX-9" lies nine hours ahead of
    // UTC and matches the offset of 9 * 3600 used for `local`.
    EXPECT_EQ(stat_in({"f"}, "XXX-9").out, local);
    EXPECT_EQ(stat_in({"-U", "f"}, "XXX-9").out, universal);
    // Checks the expected block itself against a literal: 22:13:20 plus nine hours is 07:13:20 on
    // the next day.
    EXPECT_NE(local.find("Access: 2023-11-15 07:13:20.000000005\n"), std::string::npos);
}

TEST_F(Stat, FollowsLinks)
{
    if (!is_root())
        GTEST_SKIP() << "the owner names assume root's files";
    write_file(path("f"), "abc");
    make_dir(path("d"));
    make_link("../f", path("d/up"));  // relative to the link's own directory
    // Two steps lead from l1 to f. The second, ../f, must be resolved from d; taken from the
    // working directory it would point outside the temporary directory.
    make_link("d/up", path("l1"));
    make_link(path("f"), path("abs"));
    make_link("nosuch", path("dangling"));
    make_link("loop", path("loop"));
    // A chain of 15 links ends at f; one more is too many.
    std::string prev = "f";
    // c1 points to f, c2 to c1 and so on, so c15 stands for 15 links and c16 for 16. Linux itself
    // follows up to 40, so the refusal of c16 tests a limit of stat's own.
    for (int i = 1; i <= 16; ++i) {
        std::string n = "c" + std::to_string(i);
        make_link(prev, path(n));
        prev = n;
    }
    // The lambda is called on the spot, so f_as is the finished block for "l1" and not a function.
    std::string f_as = [&](const std::string &n) { return block(path("f"), "  File: '" + n + "'\n", "regular file", "0644/-rw-r--r--"); }("l1");
    Result r = stat_in({"-L", "l1", "abs", "c15"});
    // The three blocks hold the numbers of f under the name that was given. The first line has no
    // arrow, as a followed link is shown like the file it leads to.
    EXPECT_EQ(r.out, f_as + "\n" +
                         block(path("f"), "  File: 'abs'\n", "regular file", "0644/-rw-r--r--") + "\n" +
                         block(path("f"), "  File: 'c15'\n", "regular file", "0644/-rw-r--r--"));
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);

    // Failures in between: one empty line between two blocks, none for a failed operand.
    r = stat_in({"-L", "c16", "dangling", "f", "loop", "d"});
    EXPECT_EQ(r.out, block(path("f"), "  File: 'f'\n", "regular file", "0644/-rw-r--r--") + "\n" +
                         block(path("d"), "  File: 'd'\n", "directory", "0755/drwxr-xr-x"));
    // Messages come in the order of the operands and name the word that was given: "dangling" is
    // reported, not its missing target "nosuch".
    EXPECT_EQ(r.err, "stat: c16: too many levels of symbolic links\n"
                     "stat: dangling: No such file or directory\n"
                     "stat: loop: too many levels of symbolic links\n");
    // One failed operand is enough for status 1, even though the blocks of f and d were printed.
    EXPECT_EQ(r.status, 1);

    // Without -L the link itself, its text whole.
    r = stat_in({"dangling", "d/up"});
    // A link to nothing is no failure without -L, because only the link is looked at.
    EXPECT_EQ(r.out, block(path("dangling"), "  File: 'dangling' -> 'nosuch'\n", "symbolic link", "0777/lrwxrwxrwx") +
                         "\n" + block(path("d/up"), "  File: 'd/up' -> '../f'\n", "symbolic link", "0777/lrwxrwxrwx"));
    EXPECT_EQ(r.status, 0);

    // Links of /proc say their size is 0; their text is still read whole.
    r = stat_in({"/proc/self/cwd"});
    // Only the first line is compared, since /proc/self is a different directory for the child
    // than for the test. With no newline in the output, npos + 1 wraps to 0 and the empty text
    // fails the comparison.
    EXPECT_EQ(r.out.substr(0, r.out.find('\n') + 1), "  File: '/proc/self/cwd' -> '" + dir + "'\n");
    r = stat_in({"-L", "/proc/self/cwd"});
    // Followed, the link leads to the directory the child runs in, so the whole block can be
    // compared. This expects that directory to have mode 0755.
    EXPECT_EQ(r.out, block(dir, "  File: '/proc/self/cwd'\n", "directory", "0755/drwxr-xr-x"));
}

TEST_F(Stat, OwnersWithoutADatabaseEntry)
{
    if (!is_root())
        GTEST_SKIP() << "needs root to give files away";
    write_file(path("a"), "");
    write_file(path("b"), "");
    // These ids are taken to have no entry in the user and group databases. Then the number stands
    // alone in the brackets, without slash or name.
    ASSERT_EQ(chown(path("a").c_str(), 54321, 54322), 0);
    ASSERT_EQ(chown(path("b").c_str(), 65534, 0), 0);
    // File a comes again after b, so a name found for b and wrongly kept for the next file would
    // show up in the third block.
    Result r = stat_in({"a", "b", "a"});
    std::string a = block(path("a"), "  File: 'a'\n", "regular file", "0644/-rw-r--r--", "Uid: (54321) Gid: (54322)");
    // The number is padded to five places and the name to eight, so nobody gets two blanks and
    // root four. Id 65534 must be called nobody on the machine that runs the test.
    std::string b =
        block(path("b"), "  File: 'b'\n", "regular file", "0644/-rw-r--r--", "Uid: (65534/  nobody) Gid: (    0/    root)");
    EXPECT_EQ(r.out, a + "\n" + b + "\n" + a);
    EXPECT_EQ(r.status, 0);
}

TEST_F(Stat, ZeroTimeStampsPrintADash)
{
    if (!is_root())
        GTEST_SKIP() << "the owner names assume root's files";
    write_file(path("f"), "");
    // Second 0 is a valid time, 1 January 1970, but stat is expected to show it as unset.
    struct timespec ts[2] = {{0, 0}, {0, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path("f").c_str(), ts, 0), 0);
    Result r = stat_in({"f"});
    // The newline in front ties the match to the start of a line. The change time cannot be set by
    // utimensat, so that line keeps a real stamp.
    EXPECT_NE(r.out.find("\nAccess: -\n"), std::string::npos);
    EXPECT_NE(r.out.find("\nModify: -\n"), std::string::npos);
    EXPECT_EQ(r.out, block(path("f"), "  File: 'f'\n", "regular file", "0644/-rw-r--r--"));
}

TEST_F(Stat, WriteErrorIsReported)
{
    write_file(path("f"), "");
    Proc p;
    p.args = {"stat"};
    // Writes to /dev/full fail with "no space". Two hundred blocks come to tens of kilobytes, more
    // than a usual output buffer, so a write can fail while operands are still left. The message
    // is expected once, not per file.
    for (int i = 0; i < 200; ++i)
        p.args.push_back("f");
    p.stdout_file = "/dev/full";
    Result r = run_in(p);
    EXPECT_EQ(r.err, "stat: write error: No space left on device\n");
    EXPECT_EQ(r.status, 1);
}

namespace {

// -c and --printf: the expected bytes are GNU stat's on the same files (TZ=UTC, LC_ALL=C).
class StatFormat : public Stat {
protected:
    // The base class goes first because path() needs the temporary directory. The times are set
    // last, after the writes that would move them.
    void SetUp() override
    {
        Stat::SetUp();
        write_file(path("f"), "hello", 04755);
        // The umask can take bits away when a file is created, and a write can clear the
        // set-user-ID bit, so the mode is set once more when the content is there.
        ASSERT_EQ(chmod(path("f").c_str(), 04755), 0);
        write_file(path("e"), "", 0640);
        make_dir(path("d"), 0755);
        ASSERT_EQ(chmod(path("d").c_str(), 01777), 0);
        make_link("f", path("l"));
        write_file(path("it's"), "");
        write_file(path("nl\nx"), "");
        struct timespec f_ts[2] = {{1704164645, 123456789}, {1700000000, 500000000}};
        // Nanoseconds count forward even before 1970, so {-2, 500000000} is the moment -1.5. %X is
        // expected to print the whole second -2, but %.3X prints -1.500.
        struct timespec e_ts[2] = {{-2, 500000000}, {86400, 0}};
        struct timespec l_ts[2] = {{1, 0}, {1, 7}};
        ASSERT_EQ(utimensat(AT_FDCWD, path("f").c_str(), f_ts, 0), 0);
        ASSERT_EQ(utimensat(AT_FDCWD, path("e").c_str(), e_ts, 0), 0);
        // Without the no-follow flag this would change the times of f, to which l points, and
        // spoil the values set two lines above.
        ASSERT_EQ(utimensat(AT_FDCWD, path("l").c_str(), l_ts, AT_SYMLINK_NOFOLLOW), 0);
    }
};

} // namespace

// Covers the modes, numbers, names and quoting. %f is the whole mode in hex: octal 104755, a
// regular file with set-user-ID, is 89ed.
TEST_F(StatFormat, DirectivesAsGnuPrintsThem)
{
    // Precision means different things by directive. For times it is the count of decimals, nine
    // if no number follows the point: %.3Y gives 1700000000.500. For %s it is the least number of
    // digits, so 5 becomes 005. With %N, a minus or a precision drops the quotes.
    struct {
        std::vector<std::string> args;
        std::string out;
    } cases[] = {
        {{"-c", "%n|%N|%s|%a|%A|%f|%F|%h", "f", "e", "l", "it's"},
         "f|'f'|5|4755|-rwsr-xr-x|89ed|regular file|1\n"
         "e|'e'|0|640|-rw-r-----|81a0|regular empty file|1\n"
         "l|'l' -> 'f'|1|777|lrwxrwxrwx|a1ff|symbolic link|1\n"
         "it's|\"it's\"|0|644|-rw-r--r--|81a4|regular empty file|1\n"},
        {{"-c", "%n|%N|%a|%A|%F", "d"}, "d|'d'|1777|drwxrwxrwt|directory\n"},
        {{"-L", "-c", "%n|%N|%s|%a|%A|%F", "l"}, "l|'l'|5|4755|-rwsr-xr-x|regular file\n"},
        {{"-c", "%x|%X|%y|%Y|%.3Y|%-20.3Y|%020.3Y|%.Y|%.12X|%+.3X|%8.1X", "f", "e"},
         "2024-01-02 03:04:05.123456789 +0000|1704164645|2023-11-14 22:13:20.500000000 +0000|1700000000|"
         "1700000000.500|1700000000.500      |0000001700000000.500|1700000000.500000000|1704164645.123456789000|"
         "+1704164645.123|1704164645.1\n"
         "1969-12-31 23:59:58.500000000 +0000|-2|1970-01-02 00:00:00.000000000 +0000|86400|86400.000|86400.000"
         "           |0000000000086400.000|86400.000000000|-1.500000000000|-1.500|    -1.5\n"},
        {{"-c", "%Y|%.9Y", "l"}, "1|1.000000007\n"},
        {{"-c", "%5s|%-5s|%05a|%#a|%#f|%+s|% s|%.3s|%.2n|%-8n|%B", "f"},
         "    5|5    |04755|04755|0x89ed|+5| 5|005|f|f       |512\n"},
        {{"-c", "[%-N][%.3N][%N]", "l"}, "[l -> f][l -> f]['l' -> 'f']\n"},
        {{"-c", "%Q|%%|%", "f"}, "?|%|%\n"},
        {{"-c", "%N", "it's", "nl\nx"}, "\"it's\"\n'nl'$'\\n''x'\n"},
        {{"-c", "%t|%T|%F|%A", "/dev/null"}, "1|3|character special file|crw-rw-rw-\n"},
        {{"-c", "%w|%W", "/proc/self/stat"}, "-|0\n"},
        // The last of -c and --printf counts; --printf adds no newline.
        {{"--printf", "<%n>", "-c", "%n", "f"}, "f\n"},
        {{"-c", "%n", "--printf", "<%n>", "f", "e"}, "<f><e>"},
        {{"--printf=<%s>", "f", "e"}, "<5><0>"},
        {{"-c", "", "f", "e"}, "\n\n"},
    };
    // The second argument labels a failure and is read without a check, so a new case needs at
    // least two arguments.
    for (const auto &c : cases) {
        Result r = stat_in(c.args);
        EXPECT_EQ(r.out, c.out) << c.args[1];
        EXPECT_EQ(r.err, "") << c.args[1];
        EXPECT_EQ(r.status, 0) << c.args[1];
    }
}

// An octal escape takes three digits at most, so \0101 is a backspace followed by "1", while \101
// is "A". The warning for \q comes twice because two files are printed with that format.
TEST_F(StatFormat, EscapesErrorsAndTimeZones)
{
    struct {
        std::vector<std::string> args;
        std::string out, err;
        int status;
    } cases[] = {
        // Backslash escapes only with --printf; an unknown one is its letter, with a warning.
        {{"--printf", "%n\\n\\x41\\101\\0101\\e\\a\\\"\\\\|%s|\\q", "f", "e"},
         std::string("f\nAA\b1\x1b\a\"\\|5|qe\nAA\b1\x1b\a\"\\|0|q"),
         "stat: warning: unrecognized escape '\\q'\nstat: warning: unrecognized escape '\\q'\n", 0},
        {{"-c", "a\\nb", "f"}, "a\\nb\n", "", 0},
        {{"--printf", "x\\", "f"}, "x\\", "stat: warning: backslash at end of format\n", 0},
        // GNU prints what came before the bad directive, then stops.
        {{"-c", "x%5%y", "f", "e"}, "x", "stat: '%5%': invalid directive\n", 1},
        {{"-c", "%n", "nosuch", "f"}, "f\n", "stat: nosuch: No such file or directory\n", 1},
        {{"-L", "-c", "%n", "l", "nosuch"}, "l\n", "stat: nosuch: No such file or directory\n", 1},
        {{"f", "-c"}, "", "stat: missing -c operand\n", 1},
        {{"f", "--printf"}, "", "stat: missing --printf operand\n", 1},
        {{"--printer", "x", "f"}, "", "stat: unknown switch: --\n", 100},
    };
    // A bad directive ends the run at once: "x%5%y" prints one x for f, no newline, and nothing
    // for e. A missing file does not, and f is still printed after "nosuch".
    for (const auto &c : cases) {
        Result r = stat_in(c.args);
        EXPECT_EQ(r.out, c.out) << c.args[1];
        EXPECT_EQ(r.err, c.err) << c.args[1];
        EXPECT_EQ(r.status, c.status) << c.args[1];
    }
    // Local time with its offset, as GNU shows it; -U gives UTC.
    EXPECT_EQ(stat_in({"-c", "%y|%x", "f"}, "XXX-9").out,
              "2023-11-15 07:13:20.500000000 +0900|2024-01-02 12:04:05.123456789 +0900\n");
    // -U overrides TZ, and the offset printed after the time changes with it to +0000.
    EXPECT_EQ(stat_in({"-U", "-c", "%y", "f"}, "XXX-9").out, "2023-11-14 22:13:20.500000000 +0000\n");
}

TEST_F(StatFormat, FieldsTheTestCannotFix)
{
    // Inode, device, blocks, I/O size, change and birth times: as the file system says.
    struct statx sx {};
    ASSERT_EQ(statx(AT_FDCWD, path("f").c_str(), AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS | STATX_BTIME, &sx), 0);
    // Nothing may change f between the statx above and the run. The device is unsigned here and
    // the I/O size is taken as it is, unlike in block(). The milliseconds are cut, not rounded,
    // and keep their zeros: 7999999 ns gives 007.
    std::string want = fmt("%llu|%llu|%llu|%u|%lld|%lld.%03u|", static_cast<unsigned long long>(sx.stx_ino),
                           static_cast<unsigned long long>(makedev(sx.stx_dev_major, sx.stx_dev_minor)),
                           static_cast<unsigned long long>(sx.stx_blocks), sx.stx_blksize,
                           static_cast<long long>(sx.stx_ctime.tv_sec), static_cast<long long>(sx.stx_ctime.tv_sec),
                           sx.stx_ctime.tv_nsec / 1000000);
    // With no birth time known, %W is expected to print 0, where %w prints a dash.
    if (sx.stx_mask & STATX_BTIME)
        want += fmt("%lld", static_cast<long long>(sx.stx_btime.tv_sec));
    else
        want += "0";
    // stamp() leaves the zone out, so the offset that %z prints is added here.
    want += "|" + stamp(sx.stx_ctime.tv_sec, sx.stx_ctime.tv_nsec) + " +0000\n";
    Result r = stat_in({"-c", "%i|%d|%b|%o|%Z|%.3Z|%W|%z", "f"});
    EXPECT_EQ(r.out, want);
    EXPECT_EQ(r.status, 0);
}

// -t: GNU stat's terse line, "%n %s %b %f %u %g %D %i %h %t %T %X %Y %Z %W %o" (%D: the
// device number in hex); -c or --printf wins over it.
TEST_F(StatFormat, TerseLine)
{
    struct statx sx {};
    ASSERT_EQ(statx(AT_FDCWD, path("f").c_str(), AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS | STATX_BTIME, &sx), 0);
    // The literal numbers come from SetUp: size 5, mode 89ed, one link and the two times. The
    // fields left open belong to the file system.
    std::string want = fmt("f 5 %llu 89ed 0 0 %llx %llu 1 0 0 1704164645 1700000000 %lld %lld %u\n",
                           static_cast<unsigned long long>(sx.stx_blocks),
                           static_cast<unsigned long long>(makedev(sx.stx_dev_major, sx.stx_dev_minor)),
                           static_cast<unsigned long long>(sx.stx_ino), static_cast<long long>(sx.stx_ctime.tv_sec),
                           (sx.stx_mask & STATX_BTIME) ? static_cast<long long>(sx.stx_btime.tv_sec) : 0LL,
                           sx.stx_blksize);
    if (!is_root())
        GTEST_SKIP() << "the ids assume root's files";
    Result r = stat_in({"-t", "f"});
    EXPECT_EQ(r.out, want);
    EXPECT_EQ(r.status, 0);
    // Cut after 23 characters, just before the device number and inode of /dev, which differ
    // between machines. 21b6 is octal 20666, a character device with mode 0666.
    EXPECT_EQ(stat_in({"--terse", "/dev/null"}).out.substr(0, 23), "/dev/null 0 0 21b6 0 0 ");
    EXPECT_EQ(stat_in({"-c", "%D", "f"}).out, fmt("%llx\n", static_cast<unsigned long long>(
                                                                 makedev(sx.stx_dev_major, sx.stx_dev_minor))));
    // The format wins whichever comes first on the command line. The newline after it belongs to
    // -c, and --printf prints none.
    EXPECT_EQ(stat_in({"-t", "-c", "%n", "f"}).out, "f\n");
    EXPECT_EQ(stat_in({"--printf", "%n", "-t", "f"}).out, "f");
}

// -f, as GNU stat -f, on a file system of a known size (a tmpfs of 1 MiB and 100 nodes,
// mounted in a mount namespace of its own): the block, -t, the directives with their flags,
// --printf, and the failure for a name whose file system cannot be reached. The bytes are
// GNU stat 9.1's on the same script, with "@" for the identity, which each mount draws anew.
TEST_F(Stat, FileSystems)
{
    // The script finds the program under test through $QX, which spares it from quoting the path.
    // Its working directory is the temporary one, so "m" can be named without a path.
    auto shell = [this](const std::string &script) {
        Proc p;
        p.exe = "/bin/sh";
        p.args = {"-c", script};
        p.cwd = dir;
        p.env = {{"QX", std::string(qorvex_path())}};
        return run(p);
    };
    // Being root is not enough, as a container may forbid new mount namespaces. Trying it with a
    // harmless command tells beforehand.
    if (!is_root() || shell("unshare -m true").status != 0)
        GTEST_SKIP() << "needs root and unshare";
    make_dir(path("m"));
    // The script may hold no single quote, since it is wrapped in a pair of them below. That pair
    // also leaves $id, $QX and $? to the inner shell. The statuses are echoed because the pipeline
    // itself ends with that of sed.
    std::string script = "mount -t tmpfs -o size=1m,nr_inodes=100 none m && mkdir m/sub && ln -s nonexist m/dl && "
                         "cd m && id=$(\"$QX\" stat -f -c %i .) && { "
                         "\"$QX\" stat -f . sub; echo $?; \"$QX\" stat -f -t .; "
                         "\"$QX\" stat -f -c \"%n|%T|%t|%s|%S|%b|%f|%a|%c|%d|%l|%-6b|%06c|%+a|%x|%%\" sub; "
                         "\"$QX\" stat -f --printf \"%n\\t%T\\\\n\" .; \"$QX\" stat -f dl sub; echo $?; "
                         "\"$QX\" stat --file-system --terse -c %T .; } 2>&1 | sed \"s/$id/@/\"";
    // The mount exists in the new namespace only and goes when its last process ends, so nothing
    // has to be unmounted.
    Result r = shell("unshare -m sh -c '" + script + "'");
    // Within this test the string hides the helper block(). 1 MiB makes 256 blocks of 4096 bytes,
    // and of the 100 nodes the root, sub and dl use three, which leaves 97.
    const std::string block = "    ID: @ Namelen: 255     Type: tmpfs\n"
                              "Block size: 4096       Fundamental block size: 4096\n"
                              "Blocks: Total: 256        Free: 256        Available: 256\n"
                              "Inodes: Total: 100        Free: 97\n";
    // dl points to a missing name, so its file system cannot be found. The failure does not keep
    // sub from being printed, but it turns the echoed status from 0 to 1.
    EXPECT_EQ(r.out, "  File: \".\"\n" + block + "  File: \"sub\"\n" + block + "0\n" +
                         ". @ 255 1021994 4096 4096 256 256 256 100 97\n"
                         "sub|tmpfs|1021994|4096|4096|256|256|256|100|97|255|256   |000100|+256|?|%\n"
                         ".\ttmpfs\n"
                         "stat: cannot read file system information for 'dl': No such file or directory\n"
                         "  File: \"sub\"\n" + block + "1\n"
                         "tmpfs\n");
}

// %i: the two words of the file system's identity, the first one high, in hex, as GNU's.
TEST_F(Stat, FileSystemIdentity)
{
    struct statfs fs {};
    ASSERT_EQ(statfs(dir.c_str(), &fs), 0);
    int words[2];
    // The fields of f_fsid have no portable names, so its bytes are copied out.
    memcpy(words, &fs.f_fsid, sizeof words);
    // The casts to unsigned come before the widening. A negative word would otherwise fill the
    // upper half with ones: the words 1 and 0x80000000 must give 180000000.
    unsigned long long id = static_cast<unsigned long long>(static_cast<unsigned>(words[0])) << 32 |
                            static_cast<unsigned>(words[1]);
    Result r = stat_in({"-f", "-c", "%i %t", dir});
    EXPECT_EQ(r.out, fmt("%llx %lx\n", id, static_cast<unsigned long>(fs.f_type)));
    EXPECT_EQ(stat_in({"-f", "-c", "%T", "/proc"}).out, "proc\n");
}

TEST_F(StatFormat, OwnerNames)
{
    if (!is_root())
        GTEST_SKIP() << "needs root to give files away";
    ASSERT_EQ(chown(path("e").c_str(), 54321, 54322), 0);
    Result r = stat_in({"-c", "%u:%U %g:%G", "f", "e"});
    // %U and %G print UNKNOWN for an id without an entry, where the default block leaves the name
    // out.
    EXPECT_EQ(r.out, "0:root 0:root\n54321:UNKNOWN 54322:UNKNOWN\n");
    EXPECT_EQ(r.status, 0);
}
