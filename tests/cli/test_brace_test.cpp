// test and [: every operator, the statuses of malformed expressions, the file tests on
// files made here, and the reading of one to four words against GNU test's answers.
#include "commands/test/test.hpp"
#include "fstree.hpp"
#include "qx_test.hpp"

#include <fcntl.h>
#include <sstream>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using namespace qxt;

namespace {

// Runs the test command and its [ form on many expressions and checks the exit status, and that
// nothing is printed. Most tests pass a table of Case rows to check_cases, which runs each row
// under both names; the file tests first create their files and then pass the fixture's directory,
// so that rows can use short relative names. Cases that print something, need a terminal or depend
// on the program name build their own Proc instead. This first string is the complete help text,
// compared as a whole.
const std::string test_usage =
    "Usage: test EXPRESSION\n"
    "  or   [ EXPRESSION ]\n"
    "Exit with the status determined by EXPRESSION.\n"
    "\n"
    "( EXPRESSION )\n"
    "    EXPRESSION is true\n"
    "! EXPRESSION\n"
    "    EXPRESSION is false\n"
    "EXPRESSION1 -a EXPRESSION2\n"
    "    both EXPRESSION1 and EXPRESSION2 are true\n"
    "EXPRESSION1 -o EXPRESSION2\n"
    "    either EXPRESSION1 or EXPRESSION2 is true\n"
    "INTEGER1 -eq INTEGER2\n"
    "    INTEGER1 is equal to INTEGER2\n"
    "INTEGER1 -ge INTEGER2\n"
    "    INTEGER1 is greater than or equal to INTEGER2\n"
    "INTEGER1 -gt INTEGER2\n"
    "    INTEGER1 is greater than INTEGER2\n"
    "INTEGER1 -le INTEGER2\n"
    "    INTEGER1 is less than or equal to INTEGER2\n"
    "INTEGER1 -lt INTEGER2\n"
    "    INTEGER1 is less than INTEGER2\n"
    "INTEGER1 -ne INTEGER2\n"
    "    INTEGER1 is not equal to INTEGER2\n"
    "-n STRING\n"
    "    the length of STRING is nonzero\n"
    "-z STRING\n"
    "    the length of STRING is zero\n"
    "STRING1 = STRING2\n"
    "    the strings are equal\n"
    "STRING1 != STRING2\n"
    "    the strings are not equal\n"
    "FILE1 -ef FILE2\n"
    "    FILE1 and FILE2 have the same device and inode numbers\n"
    "FILE1 -nt FILE2\n"
    "    FILE1 is newer (modification date) than FILE2\n"
    "FILE1 -ot FILE2\n"
    "    FILE1 is older than FILE2\n"
    "-b FILE\n"
    "    FILE exists and is block special\n"
    "-c FILE\n"
    "    FILE exists and is character special\n"
    "-d FILE\n"
    "    FILE exists and is a directory\n"
    "-e FILE\n"
    "    FILE exists\n"
    "-f FILE\n"
    "    FILE exists and is a regular file\n"
    "-h FILE\n"
    "    FILE exists and is a symbolic link (same as -L)\n"
    "-L FILE\n"
    "    FILE exists and is a symbolic link (same as -h)\n"
    "-p FILE\n"
    "    FILE exists and is a named pipe\n"
    "-r FILE\n"
    "    FILE exists and read permission is granted\n"
    "-s FILE\n"
    "    FILE exists and has a size greater than zero\n"
    "-S FILE\n"
    "    FILE exists and is a socket\n"
    "-w FILE\n"
    "    FILE exists and write permission is granted\n"
    "-x FILE\n"
    "    FILE exists and execute (or search) permission is granted\n"
    "\n"
    "INTEGER may also be -l STRING, which evaluates to the length of STRING.\n";

// The words are the bare expression: check_cases adds the command name or the closing bracket
// itself.
struct Case {
    std::vector<std::string> words;
    int status; // as the command returns it; a negative one reaches the shell as 256 + status
};

// Quotes each word, so that an empty one shows as '' and one with blanks stays in one piece. The
// trailing space separates the last word from the "]" that check_cases prints after it.
std::string shown(const std::vector<std::string> &words)
{
    std::string s;
    for (const auto &w : words)
        s += "'" + w + "' ";
    return s;
}

// Runs every case as `test WORDS` and as `[ WORDS ]` (through a link named "[").
void check_cases(const std::vector<Case> &cases, const std::string &cwd = "", int as_uid = -1)
{
    for (const auto &c : cases) {
        Proc p;
        p.args = c.words;
        p.args.insert(p.args.begin(), "test");
        p.cwd = cwd;
        p.as_uid = as_uid;
        Result r = run(p);
        // An exit status carries just the low eight bits, so a -1 in the table is seen as 255 and
        // a -5 as 251, while 0 and 1 are unchanged.
        EXPECT_EQ(r.status, c.status & 0xff) << "test " << shown(c.words);
        EXPECT_EQ(r.out, "") << shown(c.words);
        EXPECT_EQ(r.err, "") << shown(c.words);

        // The copy keeps the directory and user of the first run. Here the name comes from argv0,
        // with its directory part ignored, so the arguments start with the expression itself and
        // have to end in "]".
        Proc b = p;
        b.args = c.words;
        b.args.push_back("]");
        b.argv0 = "/bin/[";
        Result rb = run(b);
        EXPECT_EQ(rb.status, c.status & 0xff) << "[ " << shown(c.words) << "]";
        EXPECT_EQ(rb.out + rb.err, "") << shown(c.words);
    }
}

class TestFiles : public TempDirTest {
protected:
    // Sets the access and modification times to the same value, to the nanosecond. ASSERT_EQ
    // returns from this helper alone, so after a failure the calling test goes on with the file's
    // old time.
    void set_mtime(const std::string &name, time_t sec, long nsec)
    {
        timespec ts[2] = {{sec, nsec}, {sec, nsec}};
        ASSERT_EQ(utimensat(AT_FDCWD, path(name).c_str(), ts, 0), 0) << name;
    }
};

} // namespace

TEST(TestTest, IntegersStringsAndLengths)
{
    // Covers each integer and string operator, with equal operands where the strict and the
    // inclusive forms differ. The row with both 64-bit limits would go wrong if numbers were
    // compared by subtracting, since their difference overflows. With -l on both sides, "ab" and
    // "abc" compare as 2 and 3.
    check_cases({
        {{"3", "-gt", "2"}, 0},
        {{"2", "-gt", "3"}, 1},
        {{"3", "-gt", "3"}, 1},
        {{"3", "-ge", "3"}, 0},
        {{"2", "-ge", "3"}, 1},
        {{"2", "-lt", "3"}, 0},
        {{"3", "-lt", "3"}, 1},
        {{"3", "-le", "3"}, 0},
        {{"4", "-le", "3"}, 1},
        {{"5", "-eq", "5"}, 0},
        {{"5", "-eq", "6"}, 1},
        {{"5", "-ne", "6"}, 0},
        {{"5", "-ne", "5"}, 1},
        {{"abc", "-eq", "0"}, 0},  // no number counts as 0
        {{"12abc", "-eq", "12"}, 0}, // the leading number counts
        {{"0x10", "-eq", "16"}, 1},  // decimal only
        {{"-5", "-lt", "0"}, 0},
        {{"9223372036854775807", "-gt", "-9223372036854775808"}, 0},
        {{"-l", "abc", "-eq", "3"}, 0},
        {{"3", "-eq", "-l", "abc"}, 0},
        {{"-l", "", "-eq", "0"}, 0},
        {{"-l", "ab", "-lt", "-l", "abc"}, 0},
        {{"-l", "abc", "=", "3"}, 0}, // the length stands for a string too
        {{"x", "=", "x"}, 0},
        {{"x", "=", "y"}, 1},
        {{"x", "==", "x"}, 0},
        {{"x", "!=", "y"}, 0},
        {{"x", "!=", "x"}, 1},
        {{"", "=", ""}, 0},
        {{"B", "=", "b"}, 1},
        {{"-n", "=", "-n"}, 0}, // a binary operator wins over the unary reading
        {{"-n", "abc"}, 0},
        {{"-n", ""}, 1},
        {{"-z", ""}, 0},
        {{"-z", "a"}, 1},
    });
}

TEST(TestTest, LogicAndGroups)
{
    // Operators group to the right. In the row with a = b first, the left side is false and the
    // rest true, which gives status 1; with -a binding tighter than -o it would be 0. In the same
    // way "! x = x -o x = x" negates the whole -o expression and gives 1, where negating the first
    // comparison alone would give 0.
    check_cases({
        {{"x", "=", "x", "-a", "y", "=", "y"}, 0},
        {{"x", "=", "x", "-a", "y", "=", "z"}, 1},
        {{"x", "=", "y", "-a", "y", "=", "y"}, 1},
        {{"x", "=", "y", "-o", "y", "=", "y"}, 0},
        {{"x", "=", "x", "-o", "y", "=", "z"}, 0},
        {{"x", "=", "y", "-o", "y", "=", "z"}, 1},
        // no precedence: a -a (b -o c)
        {{"a", "=", "b", "-a", "a", "=", "a", "-o", "a", "=", "a"}, 1},
        {{"!", "x", "=", "y"}, 0},
        {{"!", "x", "=", "x", "-o", "x", "=", "x"}, 1}, // "!" takes the whole rest
        {{"!", "!", "x", "=", "x"}, 0},
        {{"!", "!", "!", "x", "=", "x"}, 1},
        {{"(", "x", "=", "x", ")"}, 0},
        {{"(", "(", "x", "=", "y", ")", ")"}, 1},
        {{"!", "(", "x", "=", "x", ")"}, 1},
        {{"(", "x", "=", "y", ")", "-o", "x", "=", "x"}, 0},
        {{"(", "x", "=", "x", "-o", "a", "=", "b", ")", "-a", "a", "=", "b"}, 1},
        {{"-n", "a", "-a", "(", "-z", "", "-o", "-z", "b", ")"}, 0},
    });
}

TEST(TestTest, MalformedExpressions)
{
    check_cases({
        {{"(", "x", "=", "x"}, -1},
        {{"(", "abc", "def", ")"}, -1}, // the group failed
        {{"x", "-eq"}, -1},
        {{"3", "-eq", "-l"}, 1}, // three words: "-l" is the right operand, counting as 0
        {{"x", "=", "x", "-a", "3", "-eq", "-l"}, -1},
        {{"x", "="}, -1},
        {{"x", "-nt"}, -1},
        {{"-nn", "x"}, -2},
        {{"x", "=", "x", "y"}, -2},
        {{"(", "x", "=", "x", "y", ")"}, -1},
        {{"x", "=", "y", "-a", "x", "=", "x", "y"}, -1}, // -2 | 1: the halves are or-ed bitwise
        {{"x", "=", "x", "-a", "!"}, -3},
        {{"x", "=", "x", "-a"}, -3},
        {{"x", "=", "x", "-o"}, -3},
        {{"-q", "x"}, -4},
        {{"-", "x"}, -4},
        {{"abc", "def"}, -5},
        {{"x", "=", "x", "-o", "y", "z"}, -5},
        {{"x", "=", "x", ")"}, -8},
        {{"(", "x", "=", "x", ")", ")"}, -8},
    });
}

// Words standing alone, the empty expression and -t, each next to what GNU test answers on
// the same words (2 there is its error status; here an error is a negative status).
TEST(TestTest, LoneWordsEmptyAndTerminal)
{
    // The gnu column is plain data; GNU test is not run here. For -t, a number with blanks or a
    // sign is still a number, and one too large for a descriptor, such as 99999999999999999999999,
    // is simply not a terminal (1). An operand that is no number, such as "1x", "+" or the empty
    // word, is an error (-4).
    struct GnuCase {
        std::vector<std::string> words;
        int status, gnu;
    } cases[] = {
        {{}, 1, 1},
        {{""}, 1, 1},
        {{"x"}, 0, 0},
        {{"-n"}, 0, 0}, // one word is a string whatever it spells
        {{"-z"}, 0, 0},
        {{"-t"}, 0, 0},
        {{"-l"}, 0, 0},
        {{"-"}, 0, 0},
        {{"!"}, 0, 0},
        {{"("}, 0, 0},
        {{")"}, 0, 0},
        {{"]"}, 0, 0},
        {{"!", ""}, 0, 0},
        {{"!", "x"}, 1, 1},
        {{"!", "-n"}, 1, 1},
        {{"!", "!"}, 1, 1},
        {{"x", "-a", ""}, 1, 1},
        {{"x", "-a", "y"}, 0, 0},
        {{"x", "-o", ""}, 0, 0},
        {{"", "-o", "x"}, 0, 0},
        {{"", "-o", ""}, 1, 1},
        {{"x", "-a", "y", "-a", "z"}, 0, 0},
        {{"a", "-a", "b", "-o", "c", "-a", ""}, 0, 0},
        {{"(", "x", ")"}, 0, 0},
        {{"(", "", ")"}, 1, 1},
        {{"(", ")", ")"}, 0, 0},
        {{")", "-a", "x"}, 0, 0},
        {{"-foo", "-a", "x"}, 0, 0},
        {{"x", "-a", "-"}, 0, 0},
        {{"x", "=", "x", "-o", "y"}, 0, 0},
        {{"-n", "-a"}, 0, 0}, // -n of the word "-a"
        {{"-t", "0"}, 1, 1},  // standard input is a pipe here
        {{"-t", "99"}, 1, 1},
        {{"-t", " 1"}, 1, 1},
        {{"-t", "\t1\t"}, 1, 1},
        {{"-t", "-1"}, 1, 1},
        {{"-t", "-0"}, 1, 1},
        {{"-t", "4294967296"}, 1, 1},
        {{"-t", "99999999999999999999999"}, 1, 1},
        {{"-t", "0", "-a", "x"}, 1, 1},
        {{"x", "-a", "-t", "0"}, 1, 1},
        {{"-t", "abc"}, -4, 2},
        {{"-t", "1x"}, -4, 2},
        {{"-t", ""}, -4, 2},
        {{"-t", "+"}, -4, 2},
        {{"-t", "\n1"}, -4, 2},
        {{"a", "b"}, -5, 2},
        {{"x", "-a", "-n"}, -1, 2},
        {{"x", "-a", "-q"}, -1, 2},
        {{"-q", "-a", "x"}, -4, 2},
        {{"x", "-a"}, -3, 2},
    };
    std::vector<Case> ours;
    for (const auto &c : cases) {
        // GNU's two statuses, or its error where ours is a negative one.
        if (c.gnu == 2)
            EXPECT_LT(c.status, 0) << shown(c.words);
        else
            EXPECT_EQ(c.status, c.gnu) << shown(c.words);
        // Added even when the comparison with the gnu column failed, so every row is still run
        // against the command.
        ours.push_back({c.words, c.status});
    }
    // These runs have pipes for standard input and output, which is why "-t 0" and "-t 1" in any
    // spelling are false above.
    check_cases(ours);

    // On a terminal: standard input and output are one, standard error is a pipe.
    struct {
        std::vector<std::string> words;
        int status;
    } tty_cases[] = {
        {{"-t", "0"}, 0}, {{"-t", "1"}, 0}, {{"-t", " +1 "}, 0}, {{"-t", "2"}, 1}, {{"!", "-t", "1"}, 1},
    };
    // Not passed to check_cases, which has no way to ask for a terminal. The operand " +1 " must
    // be read as descriptor 1 to give 0.
    for (const auto &c : tty_cases) {
        Proc p;
        p.args = c.words;
        p.args.insert(p.args.begin(), "test");
        p.tty = true;
        Result r = run(p);
        EXPECT_EQ(r.status, c.status) << shown(c.words);
        EXPECT_EQ(r.out + r.err, "") << shown(c.words);
    }
}

TEST(TestTest, UsageAndMissingBracket)
{
    // With argv0 "qorvex" the first argument names the command; with "[" or a path ending in test,
    // the arguments are the expression at once. --help counts only as the first word, so "test x
    // --help" is two stray words, status -5 or 251. The bracket form needs its "]" even for
    // --help, and in "[ ] ]" the last one closes while the first is a non-empty string, hence
    // true.
    struct {
        std::string argv0;
        std::vector<std::string> args;
        std::string out, err;
        int status;
    } cases[] = {
        {"qorvex", {"test"}, "", "", 1},
        {"qorvex", {"test", "--help"}, test_usage, "", 0},
        {"qorvex", {"test", "--help", "x", "y"}, test_usage, "", 0},
        {"qorvex", {"test", "x", "--help"}, "", "", 256 - 5},
        {"qorvex", {"["}, "", "[: missing ']'\n", 1},
        {"qorvex", {"[", "x", "=", "x"}, "", "[: missing ']'\n", 1},
        {"qorvex", {"[", "]"}, "", "", 1},
        {"qorvex", {"[", "x", "=", "x", "]"}, "", "", 0},
        {"[", {}, "", "[: missing ']'\n", 1},
        {"[", {"--help", "]"}, test_usage, "", 0},
        {"[", {"--help"}, "", "[: missing ']'\n", 1},
        {"[", {"]", "]"}, "", "", 0},
        {"[", {"x", "!=", "y", "]"}, "", "", 0},
        {"/usr/bin/test", {"1", "-eq", "2"}, "", "", 1},
    };
    for (const auto &c : cases) {
        Proc p;
        p.argv0 = c.argv0;
        p.args = c.args;
        Result r = run(p);
        EXPECT_EQ(r.out, c.out) << c.argv0 << " " << shown(c.args);
        EXPECT_EQ(r.err, c.err) << c.argv0 << " " << shown(c.args);
        EXPECT_EQ(r.status, c.status) << c.argv0 << " " << shown(c.args);
    }
    // Asking for help normally ends with 0, so the status 1 here shows that the failed write was
    // noticed.
    Proc full;
    full.args = {"test", "--help"};
    full.stdout_file = "/dev/full";
    Result r = run(full);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "test: write error: No space left on device\n");
}

TEST_F(TestFiles, TypesSizesAndPermissions)
{
    // One file of each kind: f has data, e is empty, x is executable, d is a directory, l links to
    // f, dl links to a name that does not exist, p is a named pipe and s a socket.
    write_file(path("f"), "data");
    write_file(path("e"), "");
    write_file(path("x"), "#!/bin/sh\n", 0755);
    make_dir(path("d"));
    make_link("f", path("l"));
    make_link("nowhere", path("dl"));
    ASSERT_EQ(mkfifo(path("p").c_str(), 0644), 0);
    int s = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::string sock = path("s");
    // sun_path is a fixed array. The strict comparison leaves room for the terminating null byte,
    // which the copy of size() + 1 bytes includes.
    ASSERT_LT(sock.size(), sizeof addr.sun_path);
    memcpy(addr.sun_path, sock.c_str(), sock.size() + 1);
    // bind creates the socket's file. It would also fail on a descriptor of -1, so this check
    // covers a failed socket() call too.
    ASSERT_EQ(bind(s, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0);
    // The file stays after the descriptor is closed, so -S can still find it.
    close(s);

    // Links are followed except by -h and -L: for the dangling link dl, -e is false and -h is
    // true. -s is expected to be true for a directory, and -b false for /dev/null, which is a
    // character device.
    check_cases({
        {{"-f", "f"}, 0},   {{"-f", "d"}, 1},        {{"-f", "missing"}, 1}, {{"-f", "l"}, 0},
        {{"-f", "dl"}, 1},  {{"-d", "d"}, 0},        {{"-d", "f"}, 1},       {{"-e", "f"}, 0},
        {{"-e", "d"}, 0},   {{"-e", "missing"}, 1},  {{"-e", "dl"}, 1},      {{"-h", "l"}, 0},
        {{"-L", "l"}, 0},   {{"-h", "dl"}, 0},       {{"-L", "f"}, 1},       {{"-h", "missing"}, 1},
        {{"-p", "p"}, 0},   {{"-p", "f"}, 1},        {{"-S", "s"}, 0},       {{"-S", "f"}, 1},
        {{"-c", "/dev/null"}, 0}, {{"-c", "f"}, 1},  {{"-b", "/dev/null"}, 1}, {{"-b", "d"}, 1},
        {{"-s", "f"}, 0},   {{"-s", "e"}, 1},        {{"-s", "missing"}, 1}, {{"-s", "d"}, 0},
        {{"-r", "f"}, 0},   {{"-w", "f"}, 0},        {{"-x", "f"}, 1},       {{"-x", "x"}, 0},
        {{"-x", "d"}, 0},   {{"-r", "missing"}, 1},
        {{"-f", "f", "-a", "-d", "d"}, 0},
        {{"!", "-e", "missing"}, 0},
        {{"-l", "f", "-eq", "1"}, 0}, // -l measures the name, not the file
    }, dir);
}

TEST_F(TestFiles, PermissionsOfAnotherUser)
{
    // Root is needed to switch to another user, and the switch is needed because root itself
    // passes read and write checks whatever the mode says.
    if (!is_root())
        GTEST_SKIP() << "needs root to run as another user";
    // Root owns these files, so for the other user the last digit of the mode decides: 0600 and
    // 0700 give nothing, 0444 reading, 0666 reading and writing. -e still succeeds on secret,
    // because it needs access to the directory and not to the file.
    write_file(path("secret"), "x", 0600);
    write_file(path("ro"), "x", 0444);
    write_file(path("open"), "x", 0666);
    write_file(path("ux"), "x", 0700);
    check_cases({
        {{"-r", "secret"}, 1},
        {{"-e", "secret"}, 0},
        {{"-w", "ro"}, 1},
        {{"-r", "ro"}, 0},
        {{"-w", "open"}, 0},
        {{"-x", "ux"}, 1},
    }, dir, 65534);
}

TEST_F(TestFiles, NewerOlderAndSameFile)
{
    for (const char *name : {"old", "new", "same1", "same2", "nsa", "nsb", "epoch"})
        write_file(path(name), name);
    // The times are set explicitly, since files written one after another could differ by any
    // small amount or not at all.
    set_mtime("old", 1000, 0);
    set_mtime("new", 2000, 0);
    set_mtime("same1", 1500, 500);
    set_mtime("same2", 1500, 500);
    // Same second, different nanoseconds: a comparison of whole seconds would call these two files
    // equal.
    set_mtime("nsa", 1000, 100);
    set_mtime("nsb", 1000, 200);
    // A modification time of 0 is what a missing file would seem to have if its time were just
    // taken as zero. The row "epoch -nt missing" expects 0, so existence has to be looked at
    // separately.
    set_mtime("epoch", 0, 0);
    // The hard link is a second name for the same inode. The symbolic link has an inode of its own
    // and matches "old" only when it is followed.
    ASSERT_EQ(link(path("old").c_str(), path("hard").c_str()), 0);
    make_link("old", path("sym"));

    // Each time comparison is also run with its operands swapped or with the opposite operator, so
    // a reversed result cannot pass. For -ef, a missing file on either side has to give 1:
    // comparing zeroed device and inode numbers would make two missing files look the same.
    check_cases({
        {{"new", "-nt", "old"}, 0},
        {{"old", "-nt", "new"}, 1},
        {{"same1", "-nt", "same2"}, 1}, // equal times: neither is newer
        {{"same1", "-ot", "same2"}, 1},
        {{"old", "-ot", "new"}, 0},
        {{"new", "-ot", "old"}, 1},
        {{"nsb", "-nt", "nsa"}, 0}, // nanoseconds decide
        {{"nsa", "-ot", "nsb"}, 0},
        {{"nsa", "-nt", "nsb"}, 1},
        {{"new", "-nt", "missing"}, 0}, // an existing file is newer than a missing one
        {{"epoch", "-nt", "missing"}, 0},
        {{"missing", "-nt", "new"}, 1},
        {{"missing", "-nt", "missing"}, 1},
        {{"missing", "-ot", "new"}, 0},
        {{"new", "-ot", "missing"}, 1},
        {{"old", "-ef", "old"}, 0},
        {{"old", "-ef", "hard"}, 0},
        {{"old", "-ef", "sym"}, 0}, // links are followed
        {{"old", "-ef", "new"}, 1},
        {{"missing", "-ef", "missing"}, 1}, // two missing files are not the same file
        {{"old", "-ef", "missing"}, 1},
        {{"missing", "-ef", "old"}, 1},
    }, dir);
}

// Operands that spell operators, and groups around one word, as POSIX reads one to four
// words (each as GNU test answers).
TEST(TestTest, OperandWordsAsOperands)
{
    check_cases({
        {{"-n", "="}, 0},
        {{"-z", "=="}, 1},
        {{"-n", "-ef"}, 0},
        {{"-n", "!"}, 0},
        {{"-n", "("}, 0},
        {{"-e", "-eq"}, 1},
        {{"-f", "!="}, 1},
        {{"-d", "-nt"}, 1},
        {{"!", "!=", "x"}, 0},  // "!" != "x"
        {{"!", "=", "!"}, 0},   // "!" = "!"
        {{"x", "!=", "!"}, 0},
        {{"(", "=", ")"}, 1},   // the operator decides, not the group
        {{"(", "!=", ")"}, 0},
        {{"(", "==", ")"}, 1},
        {{"(", "-nt", ")"}, 1},
        {{"!", "(", "=", ")"}, 0},
        {{"!", "-n", "="}, 1},  // "!" and two words
        {{"!", "!", "=", "x"}, 0},
        {{"(", "-a", ")"}, 0},  // "(" word ")"
        {{"(", "!", ")"}, 0},
        {{"(", "(", ")"}, 0},
        {{"(", "-n", "=", ")"}, 0}, // "(" two words ")"
        {{"(", "!", "", ")"}, 0},
        {{"!", "(", ")"}, -1},  // "!" before two words that say nothing
        {{"=", "-eq", "1"}, 1}, // an integer operand without a number counts as 0
        {{"(", "-lt", ")"}, 1},
        {{"-n", "=", "-o", "x"}, -2}, // "-n" = "-o", then a stray word, as before
        {{"x", "-a", "!"}, -3},
    });
}

// 50,000 pairs of "! (" nest the evaluation that deep: it stops at its limit with the status
// of a group not closed, as well when the groups are closed.
TEST(TestTest, DeepNestingEndsWithAStatus)
{
    auto nested = [](int depth, bool closed) {
        std::vector<std::string> w;
        for (int i = 0; i < depth; ++i) {
            w.push_back("!");
            w.push_back("(");
        }
        if (closed) {
            w.push_back("x");
            w.insert(w.end(), static_cast<size_t>(depth), ")");
        }
        return w;
    };
    std::vector<std::string> chain = {"x"};
    for (int i = 0; i < 5000; ++i) {
        chain.push_back("-a");
        chain.push_back("x");
    }
    check_cases({
        {nested(50000, false), -1},
        {nested(50000, true), -1},
        {nested(QX_TEST_MAX_DEPTH / 2 - 1, true), 1}, // an odd number of "!": false
        {nested(QX_TEST_MAX_DEPTH / 2, true), -1},
        {chain, -1},
    });
}

// Every expression of one to four words drawn from a set of values that spell operators,
// groups, the empty word and plain words, against GNU test's answers in test_words.cases
// (made by test_words.py): GNU's true and false exactly, an error where GNU refuses, and
// where GNU refuses an integer operand that is not a number, its leading number (0 without
// one) compared in its place.
TEST_F(TestFiles, WordsAgainstGnuTest)
{
    std::istringstream in(read_file(source_dir() + "/tests/fixtures/test_words.cases"));
    auto word = [](const std::string &w) { return w == "''" ? std::string() : w; };
    std::vector<std::string> values;
    struct Row {
        std::string letters;
        std::vector<std::string> prefix;
    };
    std::vector<Row> rows;
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream fields(line);
        std::string first;
        fields >> first;
        std::vector<std::string> rest;
        for (std::string w; fields >> w;)
            rest.push_back(word(w));
        if (first == "values")
            values = rest;
        else
            rows.push_back({first, rest});
    }
    ASSERT_EQ(values.size(), 18u);
    ASSERT_EQ(rows.size(), 1u + 18 + 18 * 18 + 18 * 18 * 18);

    // In process for every expression, in an empty directory, so that no file test finds a file.
    int back = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(back, 0);
    ASSERT_EQ(chdir(dir.c_str()), 0);
    std::vector<Case> sample;
    int failures = 0, seen = 0;
    for (const auto &row : rows) {
        ASSERT_EQ(row.letters.size(), values.size()) << shown(row.prefix);
        for (size_t i = 0; i < values.size(); ++i) {
            std::vector<std::string> words = row.prefix;
            words.push_back(values[i]);
            std::vector<char *> argv;
            for (auto &w : words)
                argv.push_back(w.data());
            argv.push_back(nullptr);
            int got = qx_test_run(static_cast<int>(words.size()), argv.data());
            char want = row.letters[i];
            bool ok = want == 'E' ? got < 0 : got == (want == '0' || want == 't' ? 0 : 1);
            if (!ok && ++failures <= 20)
                ADD_FAILURE() << "test " << shown(words) << "gives " << got << ", GNU says " << want;
            // Every 331st through the binary too, as test and as [.
            if (seen++ % 331 == 0)
                sample.push_back({words, got});
        }
    }
    EXPECT_EQ(failures, 0);
    ASSERT_EQ(fchdir(back), 0);
    close(back);
    check_cases(sample, dir);
}

// The letters and the two string orders GNU users type, as GNU test (the letters) and the
// shells' test (the orders, which GNU's test refuses) answer them in the C locale; a word
// that had a meaning beside them keeps it.
TEST_F(TestFiles, ModeOwnerAndOrderExtensions)
{
    write_file(path("suid"), "", 04755);
    write_file(path("sgid"), "", 02644);
    write_file(path("plain"), "", 0644);
    make_dir(path("sticky"));
    ASSERT_EQ(chmod(path("sticky").c_str(), 01777), 0);
    ASSERT_EQ(chmod(path("suid").c_str(), 04755), 0); // past the umask
    ASSERT_EQ(chmod(path("sgid").c_str(), 02644), 0);
    write_file(path("read"), "x");
    set_mtime("read", 1000000000, 0); // read after its last change
    timespec later[2] = {{2000000000, 0}, {UTIME_OMIT, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path("read").c_str(), later, 0), 0);
    write_file(path("changed"), "x");
    timespec earlier[2] = {{1000000000, 0}, {2000000000, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path("changed").c_str(), earlier, 0), 0);

    check_cases({
        {{"-u", "suid"}, 0},    {{"-u", "plain"}, 1},   {{"-u", "missing"}, 1},
        {{"-g", "sgid"}, 0},    {{"-g", "plain"}, 1},   {{"-k", "sticky"}, 0},
        {{"-k", "plain"}, 1},   {{"-O", "plain"}, 0},   {{"-O", "missing"}, 1},
        {{"-G", "plain"}, 0},   {{"-N", "changed"}, 0}, {{"-N", "read"}, 1},
        {{"!", "-u", "plain"}, 0},
        {{"-u", "suid", "-a", "-k", "sticky"}, 0},
        {{"a", "<", "b"}, 0},   {{"b", "<", "a"}, 1},   {{"a", ">", "b"}, 1},
        {{"ab", ">", "a"}, 0},  {{"B", "<", "a"}, 0},   {{"<", "<", "<"}, 1},
        {{"-n", "<", "b"}, 0},  {{"-foo", "<", "b"}, 0},
        {{"!", "a", "<", "b"}, 1},
        {{"(", "a", "<", "b", ")"}, 0},
        {{"a", "<", "b", "-a", "x"}, 0},
        {{"b", "<", "a", "-o", "b", ">", "a"}, 0},
        // Words that had a meaning keep it: "<" as an operand.
        {{"-n", "<"}, 0},       {{"-z", "<"}, 1},       {{"x", "=", "<"}, 1},
        {{"-n", "<", "-a", "x"}, 0},
    }, dir);
    // As another user: -O and -G read the effective ids.
    check_cases({{{"-O", "plain"}, 1}, {{"-G", "plain"}, 1}}, dir, 65534);
}
