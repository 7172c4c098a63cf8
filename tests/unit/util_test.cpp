// Shared helpers: paths, sizes, colours, time stamps, whole-buffer I/O, diagnostics.
#include "util/util.hpp"
#include "util/winsize.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/ioctl.h>
#include <termios.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Takes over a heap string and frees it once copied. A null pointer is recorded as a failure and
// read as an empty text, so the test goes on.
std::string take(char *p)
{
    EXPECT_NE(p, nullptr);
    std::string s = p ? p : "";
    free(p);
    return s;
}

// Runs `f` with descriptor `fd` sent to a temporary file and returns what was written.
template <typename F>
std::string capture_fd(int fd, F f)
{
    // Text still buffered from before would otherwise be written into the temporary file.
    fflush(stdout);
    fflush(stderr);
    char name[] = "/tmp/qx_util_XXXXXX";
    int tmp = mkstemp(name);
    EXPECT_GE(tmp, 0);
    // The file has no name from here on and disappears when its last descriptor is closed, even if
    // the test fails.
    unlink(name);
    int saved = dup(fd);
    dup2(tmp, fd);
    f();
    // Flushed before the descriptor is put back, or buffered output of f would go to the old
    // target and be missing from the result.
    fflush(stdout);
    fflush(stderr);
    dup2(saved, fd);
    close(saved);
    std::string out;
    char buf[4096];
    // After dup2 both descriptors share one offset, which now stands behind the written bytes.
    lseek(tmp, 0, SEEK_SET);
    for (ssize_t n; (n = read(tmp, buf, sizeof buf)) > 0;)
        out.append(buf, static_cast<size_t>(n));
    close(tmp);
    return out;
}

TEST(UtilTest, JoinPath)
{
    // A slash is added only where dir lacks one. An empty dir adds nothing, and an absolute name
    // replaces dir altogether.
    struct {
        const char *dir, *name, *want;
    } cases[] = {
        {"", "a", "a"},
        {"d/", "a", "d/a"},
        {"d", "a", "d/a"},
        {"d", "/a", "/a"},
        {"d", "\\a", "d/\\a"}, // '\\' is part of a Linux name, not a root
        {"d\\", "a", "d\\/a"},
        {"/", "etc", "/etc"},
        {"x/y", "", "x/y/"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(take(qx_joinpath(c.dir, c.name)), c.want) << c.dir << " + " << c.name;
}

TEST(UtilTest, SubstLink)
{
    // The target takes the place of the last part of the link's path: "x/y/l" keeps "x/y/" and
    // gets "../t" appended, with the dots left unresolved. An absolute target replaces everything.
    struct {
        const char *link, *target, *want;
    } cases[] = {
        {"x/y/l", "../t", "x/y/../t"},
        {"l", "../t", "../t"},
        {"x\\l", "t", "t"}, // a link named x\\l sits in the current directory
        {"a\\b/l", "t", "a\\b/t"},
        {"a/b\\l", "t", "a/t"},
        {"x/l", "/abs", "/abs"},
        {"x/l", "\\abs", "x/\\abs"},
        {"/l", "t", "/t"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(take(qx_substlink(c.link, c.target)), c.want) << c.link << " -> " << c.target;
}

TEST(UtilTest, Texts)
{
    EXPECT_EQ(take(qx_strcata("ab", "cd")), "abcd");
    EXPECT_EQ(take(qx_strcata("", "")), "");
    EXPECT_EQ(take(qorvex_strndup("abcdef", 3)), "abc");
    // The limit is an upper bound: a shorter text is copied whole and not padded.
    EXPECT_EQ(take(qorvex_strndup("ab", 10)), "ab");
    EXPECT_EQ(take(qorvex_strndup("ab", 0)), "");
    EXPECT_EQ(qorvex_strnlen("abc", 10), 3u);
    EXPECT_EQ(qorvex_strnlen("abcdef", 4), 4u);
}

TEST(UtilTest, ParseSize)
{
    // The blocks flag admits the suffixes b, w and c, so 2b is 2 * 512 = 1024. A bare unit letter
    // or one with iB counts in powers of 1024, one with B in powers of 1000. 15E still fits in 64
    // bits but 16E is 2^64, and 36028797018963968b is 2^55 * 2^9, the same value.
    struct {
        const char *text;
        int blocks;
        int result;
        uint64_t value;
    } cases[] = {
        {"123", 0, 1, 123},
        {"0x10", 0, 1, 16},
        {"010", 0, 1, 8},
        {"2b", 1, 1, 1024},
        {"2w", 1, 1, 4},
        {"7c", 1, 1, 7},
        {"2b", 0, 0, 0},
        {"2c", 0, 0, 0},
        {"1kB", 0, 1, 1000},
        {"1kB", 1, 1, 1000},
        {"1KiB", 0, 1, 1024},
        {"3k", 1, 1, 3072},
        {"1M", 0, 1, 1048576},
        {"1GB", 0, 1, 1000000000},
        {"3x", 0, 0, 0},
        {"1m", 0, 0, 0},
        {"1bb", 1, 0, 0},
        // Beyond 64 bits, negative, or without digits: refused, never wrapped.
        {"15E", 0, 1, 15ull << 60},
        {"16E", 0, 0, 0},
        {"1Z", 1, 0, 0},
        {"1ZB", 0, 0, 0},
        {"0Y", 0, 0, 0},
        {"18446744073709551615", 0, 1, 18446744073709551615ull},
        {"18446744073709551616", 0, 0, 0},
        {"36028797018963968b", 1, 0, 0},
        {"-1", 1, 0, 0},
        {"", 0, 0, 0},
        {"K", 0, 0, 0},
        {" +4K", 0, 1, 4096},
    };
    for (const auto &c : cases) {
        uint64_t v = 0;
        EXPECT_EQ(qx_parse_size(c.text, &v, c.blocks), c.result) << c.text << " blocks=" << c.blocks;
        EXPECT_EQ(v, c.value) << c.text;
    }
    // The rows above start from 0 and could not show a 0 being stored, so a marker proves that a
    // refused text leaves the value alone.
    uint64_t untouched = 99;
    EXPECT_EQ(qx_parse_size("5Q", &untouched, 1), 0);
    EXPECT_EQ(untouched, 99u);
}

TEST(UtilTest, PrintSize)
{
    // The width covers the digits and the unit letter comes on top. The smallest unit whose digits
    // fit is used, rounding down: 10000k has five digits, so at width 4 it becomes 9M. A width
    // below 1 gives two question marks.
    struct {
        int width;
        uint64_t value;
        const char *want;
    } cases[] = {
        {3, 1023, "  0k"},
        {3, 5u << 20, "  5M"},
        {0, 5, "??"},
        {-1, 5, "??"},
        {4, 5000u << 10, "5000k"},
        {4, 10000u << 10, "   9M"},
        {1, UINT64_C(1) << 62, "4096P"}, // too wide for any unit: P whatever its width
        {6, 0, "     0k"},
        {25, 2048, "                        2k"},
    };
    for (const auto &c : cases) {
        int ret = 0;
        std::string out = capture_fd(1, [&] { ret = qx_printsize(c.width, c.value); });
        EXPECT_EQ(out, c.want) << c.width << " " << c.value;
        // The return value is the number of characters printed, padding included.
        EXPECT_EQ(ret, static_cast<int>(strlen(c.want)));
    }
}

TEST(UtilTest, HexCharAndStatClamps)
{
    const char *digits = "0123456789abcdef";
    for (unsigned i = 0; i < 16; ++i)
        EXPECT_EQ(qx_hexchar(i), digits[i]);
    // Values above 15 are not reduced to their low digit: 255 gives 0, not f.
    EXPECT_EQ(qx_hexchar(16), '0');
    EXPECT_EQ(qx_hexchar(255), '0');

    struct stat st {};
    // The block size is held between 512 and 262144, and zero or negative values become 512. The
    // block count below is passed on unchanged.
    struct {
        blksize_t in;
        unsigned want;
    } sizes[] = {{0, 512}, {-4096, 512}, {511, 512}, {512, 512}, {4096, 4096}, {262144, 262144}, {1 << 20, 262144}};
    for (const auto &c : sizes) {
        st.st_blksize = c.in;
        EXPECT_EQ(qx_safe_st_blksize(&st), c.want) << c.in;
    }
    st.st_blocks = 12345;
    EXPECT_EQ(qx_safe_st_blocks(&st), 12345);
}

TEST(UtilTest, ColoursAndTypeMarks)
{
    // The modes are octal, with the file type in front and the permissions in the last three
    // digits. A regular file counts as executable only by its owner bit, 0100. A mode without type
    // bits gives the reset sequence, while an unknown type gives nothing.
    struct {
        unsigned mode;
        const char *colour;
        const char *mark;
    } cases[] = {
        {0040755, "\033[01;34m", "/"},
        {0100644, "", ""},
        {0100100, "\033[01;32m", "*"},
        {0100010, "", ""}, // group execute alone does not count
        {0120777, "\033[01;36m", "@"},
        {0010644, "\033[33m", "|"},
        {0140755, "\033[01;35m", "="},
        {0020666, "\033[01;33m", ""},
        {0060660, "\033[01;33m", ""},
        {0000755, "\033[0m", ""},
        {0170000, "", ""},
    };
    for (const auto &c : cases) {
        EXPECT_STREQ(qx_begin_color(c.mode), c.colour) << std::oct << c.mode;
        EXPECT_STREQ(qx_getprintfiletype(c.mode), c.mark) << std::oct << c.mode;
    }
    EXPECT_STREQ(qx_end_color(), "\033[0m");
    // The stored lengths must follow any change to the sequences; a row without a sequence has
    // length 0.
    for (const qx_color_indicator &row : qx_color_indicators)
        EXPECT_EQ(row.len, row.seq ? strlen(row.seq) : 0u);
}

TEST(UtilTest, PrintTimespec)
{
    // Zero seconds print as a dash even when nanoseconds are set. Nanoseconds are padded to nine
    // digits, so 5 becomes 000000005, and times before 1970 work as well.
    struct {
        struct timespec ts;
        const char *want;
    } cases[] = {
        {{0, 0}, "-"},
        {{0, 999}, "-"},
        {{1, 5}, "1970-01-01 00:00:01.000000005"},
        {{1700000000, 123456789}, "2023-11-14 22:13:20.123456789"},
        {{-86400, 0}, "1969-12-31 00:00:00.000000000"},
    };
    for (const auto &c : cases) {
        char *buf = nullptr;
        size_t len = 0;
        FILE *f = open_memstream(&buf, &len);
        ASSERT_NE(f, nullptr);
        int ret = qx_print_timespec(f, c.ts, 1);
        // Closing the stream brings buf and len up to date; the buffer is then ours to free.
        fclose(f);
        EXPECT_EQ(std::string(buf, len), c.want);
        EXPECT_EQ(ret, static_cast<int>(strlen(c.want)));
        free(buf);
    }
}

TEST(UtilTest, PrintTimespecLocalTime)
{
    const char *old = getenv("TZ");
    // Copied because setenv may invalidate the text that getenv returned.
    std::string saved = old ? old : "";
    // In this notation the sign is reversed: UTC-2 lies two hours east, so second 1 prints as
    // 02:00:01.
    setenv("TZ", "UTC-2", 1);
    tzset();
    char *buf = nullptr;
    size_t len = 0;
    FILE *f = open_memstream(&buf, &len);
    qx_print_timespec(f, {1, 0}, 0);
    fclose(f);
    EXPECT_EQ(std::string(buf, len), "1970-01-01 02:00:01.000000000");
    free(buf);
    if (old)
        setenv("TZ", saved.c_str(), 1);
    else
        unsetenv("TZ");
    // Makes the C library take up the restored zone, so that later tests do not run in this one.
    tzset();
}

TEST(UtilTest, FullReadFromAShortPipe)
{
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    ASSERT_EQ(write(p[1], "0123456789", 10), 10);
    // With the write end open, the read for the rest of the 4096 bytes would block instead of
    // meeting the end.
    close(p[1]);
    char buf[4096];
    int eof = -1;
    EXPECT_EQ(qx_full_read(p[0], buf, sizeof buf, &eof), 10u);
    EXPECT_EQ(eof, 1);
    EXPECT_EQ(std::string(buf, 10), "0123456789");
    close(p[0]);
}

TEST(UtilTest, FullReadGathersPiecesAndReportsErrors)
{
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    pid_t child = fork();
    // The child sends 15 bytes in five pieces with pauses, so the 9 bytes asked for cannot be
    // expected from a single read.
    if (child == 0) {
        for (int i = 0; i < 5; ++i) {
            (void)!write(p[1], "abc", 3);
            usleep(2000);
        }
        // Leaves without running the exit handlers or flushing the stdio buffers inherited from
        // the parent.
        _exit(0);
    }
    close(p[1]);
    char buf[9];
    int eof = -1;
    EXPECT_EQ(qx_full_read(p[0], buf, sizeof buf, &eof), 9u);
    EXPECT_EQ(eof, 0); // complete: the flag is only cleared
    EXPECT_EQ(std::string(buf, 9), "abcabcabc");
    close(p[0]);
    // Only collects the child. Its status is ignored because a write after the read end has closed
    // can end it with SIGPIPE.
    waitpid(child, nullptr, 0);

    // The end flag is optional, so a null pointer must be accepted.
    EXPECT_EQ(qx_full_read(p[0], buf, sizeof buf, nullptr), 0u); // closed descriptor
    eof = -1;
    errno = 0;
    EXPECT_EQ(qx_full_read(-1, buf, sizeof buf, &eof), 0u);
    // A failed read and an immediate end both return 0; the cleared flag together with errno tells
    // them apart.
    EXPECT_EQ(eof, 0);
    EXPECT_EQ(errno, EBADF);
    eof = -1;
    // Asking for nothing succeeds even on a bad descriptor and still clears the flag.
    EXPECT_EQ(qx_full_read(-1, buf, 0, &eof), 0u);
    EXPECT_EQ(eof, 0);
}

TEST(UtilTest, FullWrite)
{
    std::string big(1 << 20, 'x');
    // Letters placed every 4093 bytes make a lost, repeated or misplaced block visible, which a
    // run of equal bytes would hide.
    for (size_t i = 0; i < big.size(); i += 4093)
        big[i] = static_cast<char>('a' + i % 26);
    std::string out = capture_fd(1, [&] { EXPECT_EQ(qx_full_write(1, big.data(), big.size()), big.size()); });
    EXPECT_EQ(out, big);

    // Writing to this device fails with ENOSPC, so the count of bytes written stays 0.
    int full = open("/dev/full", O_WRONLY);
    ASSERT_GE(full, 0);
    errno = 0;
    EXPECT_EQ(qx_full_write(full, "abc", 3), 0u);
    EXPECT_EQ(errno, ENOSPC);
    close(full);
}

TEST(UtilTest, WindowSize)
{
    int cols = -1, rows = -1;
    int null_fd = open("/dev/null", O_WRONLY);
    int saved = dup(1);
    // Points standard output at something that is not a terminal, so the fallback of 80 by 24 and
    // the return value 1 apply.
    dup2(null_fd, 1);
    int ret = qorvex_getwinsize(&cols, &rows);
    int ret_null = qorvex_getwinsize(nullptr, nullptr);

    int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    // The other side of the pair can be opened only after it has been granted and unlocked.
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    int slave = open(ptsname(master), O_RDWR | O_NOCTTY);
    ASSERT_GE(slave, 0);
    struct winsize ws {};
    ws.ws_col = 132;
    ws.ws_row = 0;
    ioctl(slave, TIOCSWINSZ, &ws);
    dup2(slave, 1);
    int tcols = -1, trows = -1;
    int tret = qorvex_getwinsize(&tcols, &trows);
    // Standard output is restored before the results are checked, so that failure messages go
    // where they belong.
    dup2(saved, 1);
    close(saved);
    close(null_fd);
    close(slave);
    close(master);

    EXPECT_EQ(ret, 1);
    EXPECT_EQ(cols, 80);
    EXPECT_EQ(rows, 24);
    EXPECT_EQ(ret_null, 1);
    EXPECT_EQ(tret, 0);
    EXPECT_EQ(tcols, 132);
    EXPECT_EQ(trows, 24); // a zero row count falls back
}

TEST(UtilTest, ErrorTextsAndReports)
{
    EXPECT_STREQ(qx_strerror_ENOTFILE(), "Not a file");
    EXPECT_STREQ(qx_strerror_EIO(), strerror(EIO));
    std::string err = capture_fd(2, [] {
        qx_report("cat", "f", "Not a regular file nor a character device");
        // Without a name, the middle part and its colon are left out.
        qx_report("yes", nullptr, "out of memory");
        // Set directly before the report, which takes its text from errno; a call in between could
        // change it.
        errno = ENOENT;
        qx_report_errno("rm", "x y");
    });
    EXPECT_EQ(err, "cat: f: Not a regular file nor a character device\n"
                   "yes: out of memory\n"
                   "rm: x y: " + std::string(strerror(ENOENT)) + "\n");
}

TEST(UtilTest, ReleaseVectorOfTexts)
{
    vector *v = vector_new(sizeof(char *), 2);
    ASSERT_NE(v, nullptr);
    for (const char *t : {"one", "two", "three"}) {
        char *copy = strdup(t);
        // The element is the pointer itself, so its address is passed. The copies are not freed
        // here and belong to the vector from now on.
        ASSERT_EQ(vector_pushback(v, &copy), 0);
    }
    EXPECT_EQ(qx_vector_release_charptr(v), 0); // the sanitizer build checks nothing leaks
    EXPECT_EQ(qx_vector_release_charptr(nullptr), -1);
}

TEST(UtilTest, Wrappers)
{
    char dir[] = "/tmp/qx_wrap_XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    std::string d = dir, file = d + "/f", hard = d + "/h", soft = d + "/s";
    int fd = open(file.c_str(), O_CREAT | O_WRONLY, 0644);
    close(fd);
    EXPECT_EQ(link_wrap(file.c_str(), hard.c_str()), 0);
    // The target is relative, so it is resolved from the directory of the link and not from the
    // current one.
    EXPECT_EQ(symlink_wrap("f", soft.c_str()), 0);
    EXPECT_EQ(link_wrap(file.c_str(), hard.c_str()), -1);
    EXPECT_EQ(errno, EEXIST);
    // The expected path is built from the resolved directory, because /tmp may itself be a link.
    char *real_dir = realpath(dir, nullptr);
    char *resolved = realpath_wrap(soft.c_str(), nullptr);
    ASSERT_NE(resolved, nullptr);
    EXPECT_EQ(std::string(resolved), std::string(real_dir) + "/f");
    free(resolved);
    free(real_dir);
    EXPECT_EQ(realpath_wrap((d + "/none").c_str(), nullptr), nullptr);
    // rmdir removes only an empty directory, so the links and the file go first.
    unlink(soft.c_str());
    unlink(hard.c_str());
    unlink(file.c_str());
    rmdir(dir);

    // 365 days after the epoch is the start of 1971, and tm_year counts from 1900.
    time_t t = 86400 * 365;
    struct tm tm {};
    EXPECT_EQ(gmtime_wrap(&t, &tm), 0);
    EXPECT_EQ(tm.tm_year, 71);
    EXPECT_EQ(localtime_wrap(&t, &tm), 0);
    // The year of this time does not fit in the int of tm_year, so both conversions must report
    // failure.
    time_t huge = INT64_MAX;
    EXPECT_EQ(gmtime_wrap(&huge, &tm), -1);
    EXPECT_EQ(localtime_wrap(&huge, &tm), -1);
}

} // namespace

TEST(IoBuffer, AlignedToSixtyFourBytesWhateverTheSize)
{
    // A size of 0 must still give a pointer that can be freed, and 1, 100 and 131073 are not
    // multiples of the alignment.
    for (size_t size : {size_t{0}, size_t{1}, size_t{100}, size_t{131072}, size_t{131073}}) {
        char *b = qx_io_buffer(size);
        ASSERT_NE(b, nullptr) << size;
        EXPECT_EQ(reinterpret_cast<uintptr_t>(b) % 64, 0u) << size;
        memset(b, 0x5a, size); // every byte asked for is usable
        free(b);
    }
}

namespace {

// What the door writes to `fd` when given as a stream: the bytes read back.
std::string door_output(int write_fd, int read_fd, void (*speak)(FILE *))
{
    // The stream gets a duplicate, so fclose flushes and closes that one while the caller's
    // descriptor stays open.
    FILE *f = fdopen(dup(write_fd), "w");
    speak(f);
    fclose(f);
    std::string got(4096, '\0');
    // One read is enough for messages under 4096 bytes. It would block if nothing had been
    // written, since the write side is still open.
    ssize_t n = read(read_fd, got.data(), got.size());
    got.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return got;
}

// The name holds an escape sequence, a delete character and the byte 0xff, which is never valid in
// UTF-8.
void speak_name(FILE *f)
{
    qx_say(f, "rm", ENOENT, "cannot remove '%s'", "a\x1b[2Jb\x7f\xff");
}

} // namespace

// Names reach a pipe as stored; on a terminal, escape and other unprintable bytes are '?'.
TEST(Door, NamesAreStoredBytesToAPipeAndSafeOnATerminal)
{
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    EXPECT_EQ(door_output(p[1], p[0], speak_name),
              "rm: cannot remove 'a\x1b[2Jb\x7f\xff': No such file or directory\n");
    close(p[0]);
    close(p[1]);

    int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    int slave = open(ptsname(master), O_RDWR | O_NOCTTY);
    ASSERT_GE(slave, 0);
    struct termios raw;
    tcgetattr(slave, &raw);
    // Raw mode stops the terminal from adding a carriage return before the newline, so any
    // difference comes from the message itself.
    cfmakeraw(&raw);
    tcsetattr(slave, TCSANOW, &raw);
    // The two question marks are in separate literals because, followed by the quote, they would
    // form a trigraph for compilers that honour those.
    EXPECT_EQ(door_output(slave, master, speak_name), "rm: cannot remove 'a?[2Jb?" "?': No such file or directory\n");
    close(slave);
    close(master);
}

TEST(Door, LongMessagesArePrintedWhole)
{
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    // With no program name and an error of 0, only the text and a newline are printed; 600
    // characters show that long texts are not cut.
    EXPECT_EQ(door_output(p[1], p[0], [](FILE *f) { qx_say(f, nullptr, 0, "%s", std::string(600, 'x').c_str()); }),
              std::string(600, 'x') + "\n");
    close(p[0]);
    close(p[1]);
}
