// POSIX mode (POSIXLY_CORRECT in the environment). In every table the standard output and
// the status are what GNU coreutils 9.1 gave for the same words and input, run with
// POSIXLY_CORRECT=1 and LC_ALL=C in the same fixture; standard error is qorvex's wording.
#include "bytetools.hpp"
#include "fstree.hpp"
#include "qx_test.hpp"

#include <functional>

using namespace qxt;
using namespace std::string_literals;

namespace {

// One table row: what to run and what must come back. check() feeds the first two members to
// posix() and compares the last three with the Result. Rows are brace-initialised by position, so
// the member order is part of every table; inserting or swapping a member changes the meaning of
// all rows in the file.
struct PxCase {
    // Handed to the process as separate words with no shell between, so an empty string stays an
    // empty operand and backslashes, parentheses or '<' reach the command as written.
    std::vector<std::string> args; // the command and its words
    // The bytes given as standard input. Commands without a file operand, or with "-", read this;
    // rows that name files often pass it anyway, so reading the wrong source would show in the
    // output.
    std::string in;
    // Compared whole and byte for byte, the final newline included. An expected NUL needs the s
    // suffix on the literal: a plain literal becomes a std::string that ends at its first NUL, so
    // "\x00 x\n" without it would mean an empty output.
    std::string out;
    int status;
    // Compared whole too, so a row with an empty string here also asserts that the command kept
    // quiet on standard error.
    std::string err;
};

// Fixture for the whole file. posix() runs one command directly, posix_sh() runs a shell line, and
// check() drives a table through posix(). Only check() lays the shared files by calling fixture();
// a test that calls posix() itself starts from what TempDirTest's set-up leaves and writes the
// files it needs.
class PosixMode : public TempDirTest {
protected:
    // The same files for every case, laid anew before each.
    void fixture()
    {
        // Four lines out of order from the second on: "b" after "d" is what sort -c reports as
        // f4:2.
        write_file(path("f4"), "d\nb\nc\na\n");
        // 2 lines, 3 words, 14 bytes (8 + 6); the counts differ from one another, so swapped wc
        // columns would show.
        write_file(path("two"), "one two\nthree\n");
        // Twelve lines, so the default of ten in head and tail leaves two lines out and can be
        // told from the whole file. It holds 63 bytes, a number that the wc and head -c rows
        // depend on.
        write_file(path("t12"), "one\ntwo\nthree\nfour\nfive\nsix\nseven\neight\nnine\nten\neleven\ntwelve\n");
        // 10 bytes, which makes a count of ten exactly the whole file and byte 10 its last
        // newline.
        write_file(path("ab"), "abcdef\nxy\n");
        // The first three bytes of both ab and abcd, so comparing it with ab ends in an
        // end-of-file report and not in a difference.
        write_file(path("abc"), "abc");
        // Differs from abc in byte 3, the last one; a limit of 2 therefore makes the two equal.
        write_file(path("abd"), "abd");
        write_file(path("empty"), "");
        // No newline after the last line: shows whether a command adds one (sort does) or passes
        // the bytes on unchanged (cat and tail do).
        write_file(path("nonl"), "x\ny");
        // 37 bytes for wc in the C locale. Tab stops set the longest line: "12345678" fills 8
        // columns, the tab moves to 16 and "x" makes 17. The words are 10: two, two, four and two
        // by line. In the third line the \x01\x02 and \xff\xfe groups count for nothing, as they
        // hold no printable character, while carriage return, form feed and vertical tab separate
        // z, a, b and c.
        write_file(path("ctl"), "a\tb\n12345678\tx\n\x01\x02 \xff\xfe z\ra\fb\vc\nx\x7fy a\bb\n");
        write_file(path("abcd"), "abcd");
        // Against abcd it differs in bytes 1 and 4 and agrees between, so cmp -l has to carry on
        // after the first difference.
        write_file(path("xbcy"), "xbcy");
        write_file(path("l1"), "a\nb\nc");
        write_file(path("l2"), "a\nb\nd");
        // Pairs with c2 byte by byte: the two differ at 2, 4, 5, 6 and 7, covering a control
        // character, bytes above 0x7f, 0xff, DEL and a plain space, each of which cmp -b shows in
        // its own way.
        write_file(path("c1"), "a\nb\x80\x01\xff ");
        write_file(path("c2"), "a\tb\x81\x02\x7f!");
        // An operand that exists but cannot be read as a file; it separates a failure on reading
        // from a failure to find the name.
        make_dir(path("dir"));
    }

    // Runs one command and returns its output, error text and status. The variable is on unless
    // the third argument is false, which lets a test run the same words in the ordinary mode for
    // contrast. Leaves Proc's exe at its default, unlike posix_sh().
    Result posix(const std::vector<std::string> &args, const std::string &in = "", bool on = true)
    {
        Proc p;
        p.args = args;
        p.in = in;
        // The typed optional in the first arm is needed: a bare "1" and std::nullopt have no
        // common type for the conditional. LC_ALL=C makes order and character counts go by bytes;
        // the sort tables and the wc -m rows rest on that.
        p.env = {{"POSIXLY_CORRECT", on ? std::optional<std::string>("1") : std::nullopt}, {"LC_ALL", "C"}};
        return run_in(p);
    }

    // A shell line in the directory, "$QX" the built qorvex, in POSIX mode.
    Result posix_sh(const std::string &script, const std::string &in = "")
    {
        Proc p;
        // A real shell, for what a list of words cannot express: a pipeline with a pause in it, or
        // a umask set before the command starts.
        p.exe = "/bin/sh";
        p.args = {"-c", script};
        p.in = in;
        // Scripts call the binary as "$QX", quoted so that a path with spaces stays one word. The
        // variables are inherited by everything the script starts, so the shell and any system
        // tool in it see POSIXLY_CORRECT as well. LC_ALL is not set here, so output that depends
        // on the locale belongs in posix().
        p.env = {{"QX", std::string(qorvex_path())}, {"POSIXLY_CORRECT", "1"}};
        return run_in(p);
    }

    // Each case in a fresh directory holding the fixture, and what `more` adds to it.
    void check(const std::vector<PxCase> &cases, const std::function<void()> &more = {})
    {
        // The first case uses the directory that the framework's own SetUp made; each later one
        // uses the directory renewed at the end of the previous round. Files a command creates or
        // changes therefore cannot reach the next row.
        for (const PxCase &c : cases) {
            // Runs before `more`, so the extra files may replace one of the shared ones for a
            // table.
            fixture();
            if (more)
                more();
            Result r = posix(c.args, c.in);
            // Labels the failure with the words of the case. The brackets keep empty words and
            // blanks visible: test with an empty operand shows as [test][].
            std::string what;
            for (const std::string &a : c.args)
                what += "[" + a + "]";
            // Non-fatal checks on purpose of the loop: a failing row still lets the other two
            // comparisons, the directory renewal and the remaining rows run, so one run lists all
            // the differing rows.
            EXPECT_EQ(r.out, c.out) << what;
            EXPECT_EQ(r.status, c.status) << what;
            EXPECT_EQ(r.err, c.err) << what;
            // Order matters: the old directory goes before the new one is made. SetUp also runs
            // after the last case, which leaves a live directory for the TearDown that the
            // framework calls when the test ends.
            TearDown();
            SetUp();
        }
    }
};

} // namespace

// Options end at the first operand; "--" ends them; an unknown option goes to standard error
// with the command's name and the status GNU's command gives.
TEST_F(PosixMode, OptionSyntax)
{
    // The first row shows the rule at work: after f4, "-n" and "1" are two more file names, so
    // head has three operands, prints a header for the one it can open, reports the other two and
    // ends with 1. The status for an unknown option goes by command: 2 for sort, cmp, tty and ls,
    // 125 for env and chroot, 1 for the rest here. A long option that is not known is reported as
    // "--", without its name.
    check({
        {{"head", "f4", "-n", "1"}, "", "==> f4 <==\nd\nb\nc\na\n", 1, "head: -n: No such file or directory\nhead: 1: No such file or directory\n"},
        {{"cat", "two", "-n"}, "", "one two\nthree\n", 1, "cat: -n: No such file or directory\n"},
        {{"tail", "-n", "1", "--", "f4"}, "", "a\n", 0, ""},
        {{"head", "--", "-n"}, "", "", 1, "head: -n: No such file or directory\n"},
        {{"sort", "-r", "--", "f4"}, "", "d\nc\nb\na\n", 0, ""},
        {{"cat", "-Y"}, "", "", 1, "cat: unknown switch: -Y\n"},
        {{"cp", "-Y"}, "", "", 1, "cp: unknown switch: -Y\n"},
        {{"mv", "-Y"}, "", "", 1, "mv: unknown switch: -Y\n"},
        {{"rm", "-Y"}, "", "", 1, "rm: unknown switch: -Y\n"},
        {{"wc", "-Y"}, "", "", 1, "wc: unknown switch: -Y\n"},
        {{"seq", "-Y"}, "", "", 1, "seq: unknown switch: -Y\n"},
        {{"pwd", "-Y"}, "", "", 1, "pwd: unknown switch: -Y\n"},
        {{"realpath", "-Y"}, "", "", 1, "realpath: unknown switch: -Y\n"},
        {{"sleep", "-Y"}, "", "", 1, "sleep: unknown switch: -Y\n"},
        {{"mktemp", "-Y"}, "", "", 1, "mktemp: unknown switch: -Y\n"},
        {{"sort", "-Y"}, "", "", 2, "sort: unknown switch: -Y\n"},
        {{"cmp", "-Y"}, "", "", 2, "cmp: unknown switch: -Y\n"},
        {{"tty", "-Y"}, "", "", 2, "tty: unknown switch: -Y\n"},
        {{"env", "-Y"}, "", "", 125, "env: unknown switch: -Y\n"},
        {{"chroot", "-Y"}, "", "", 125, "chroot: unknown switch: -Y\n"},
        {{"ls", "-Y"}, "", "", 2, "ls: unknown switch: -Y\n"},
        {{"uname", "-Y"}, "", "", 1, "uname: unknown switch: -Y\n"},
        {{"arch", "-Y"}, "", "", 1, "arch: unknown switch: -Y\n"},
        {{"arch", "x"}, "", "", 1, "arch: extra operand 'x'\n"},
        {{"tee", "-Y"}, "", "", 1, "tee: unknown switch: -Y\n"},
        {{"head", "-Y"}, "", "", 1, "head: unknown switch: -Y\n"},
        {{"yes", "-Y"}, "", "", 1, "yes: unknown switch: -Y\n"},
        {{"mkdir", "-Y"}, "", "", 1, "mkdir: unknown switch: -Y\n"},
        {{"stat", "-Y"}, "", "", 1, "stat: unknown switch: -Y\n"},
        {{"sort", "--bogus"}, "", "", 2, "sort: unknown switch: --\n"},
        {{"wc", "--bogus"}, "", "", 1, "wc: unknown switch: --\n"},
    });
}

// Misuse (a missing or unreadable option value, a wrong operand count): nothing on standard
// output, GNU's hint on standard error, GNU's status for the command.
TEST_F(PosixMode, MisuseGoesToStandardError)
{
    // Two wordings are expected. head and tail name the option that lacks its value; the other
    // commands print just the hint line. The status again goes by command, 2 for sort and cmp and
    // 1 for the others. The operand counts cover too few (cp and mv with one name) and, for ln,
    // three names of which the last is a file and not a directory.
    check({
        {{"sort", "-o"}, "", "", 2, "Try 'sort --help' for more information.\n"},
        {{"sort", "-S", "x"}, "", "", 2, "Try 'sort --help' for more information.\n"},
        {{"seq"}, "", "", 1, "Try 'seq --help' for more information.\n"},
        {{"sleep"}, "", "", 1, "Try 'sleep --help' for more information.\n"},
        {{"mkdir"}, "", "", 1, "Try 'mkdir --help' for more information.\n"},
        {{"cp", "ab"}, "", "", 1, "Try 'cp --help' for more information.\n"},
        {{"mv", "ab"}, "", "", 1, "Try 'mv --help' for more information.\n"},
        {{"readlink"}, "", "", 1, "Try 'readlink --help' for more information.\n"},
        {{"cmp", "-n", "x", "abc", "abd"}, "", "", 2, "Try 'cmp --help' for more information.\n"},
        {{"head", "-n"}, "", "", 1, "head: option requires an argument -- 'n'\n"},
        {{"tail", "-c"}, "", "", 1, "tail: option requires an argument -- 'c'\n"},
        {{"seq", "-f"}, "", "", 1, "Try 'seq --help' for more information.\n"},
        {{"ln", "ab", "abc", "abd"}, "", "", 1, "Try 'ln --help' for more information.\n"},
        {{"cmp", "-i"}, "", "", 2, "Try 'cmp --help' for more information.\n"},
    });
}

// A word after the first operand is an operand even when it begins with '-', so it names a
// file: rm removes "-f", mkdir makes "-p" (as GNU's do under POSIXLY_CORRECT).
TEST_F(PosixMode, LaterDashWordsAreFiles)
{
    write_file(path("f"), "");
    // Has to exist beforehand: otherwise its absence after the rm would prove nothing.
    write_file(path("-f"), "");
    // Were "-f" taken as an option, f would go and the file "-f" would stay, with the same status
    // 0; the check on that file is what tells the two readings apart.
    Result r = posix({"rm", "f", "-f"});
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.status, 0);
    EXPECT_FALSE(exists(path("f")));
    EXPECT_FALSE(exists(path("-f")));

    // Status 0 and a directory x would come out either way; only the directory named "-p" shows
    // that the word was an operand.
    r = posix({"mkdir", "x", "-p"});
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(exists(path("x")));
    EXPECT_TRUE(exists(path("-p")));

    // Without the variable the same words are still options.
    write_file(path("g"), "");
    // By now no file "-f" is left, as the first rm removed it. Read as an operand the word would
    // make rm fail, so status 0 here means it was an option.
    r = posix({"rm", "g", "-f"}, "", false);
    EXPECT_EQ(r.status, 0);
    EXPECT_FALSE(exists(path("g")));
    r = posix({"wc", "-Y"}, "", false);
    // The ordinary mode differs in all three respects: the message is on standard output, it has
    // no command name in front, and the status is 100, against standard error, "wc:" and 1 in the
    // OptionSyntax table.
    EXPECT_EQ(r.out, "Unknown switch: -Y\n");
    EXPECT_EQ(r.status, 100);
}

// echo: options only after a first word "-n"; escapes always, octal and \c included.
TEST_F(PosixMode, Echo)
{
    // "-ne" is not the word "-n", so it opens no options and is printed; after a true "-n", "-e"
    // and "-E" are taken, but "-nX" and "--" are text. Octal takes up to three digits, with an
    // optional 0 in front: \0101 and \101 are both 'A', \1411 is 'a' followed by '1', and \400 is
    // 256, which leaves the byte 0. Hex takes two: \x414 is 'A' then '4'. An unknown escape keeps
    // its backslash (\q, \xg), and \c drops the rest, later words and the newline included.
    check({
        {{"echo", "-n", "a", "b"}, "", "a b", 0, ""},
        {{"echo", "-n", "-e", "-E", "a\\tb"}, "", "a\tb", 0, ""},
        {{"echo", "-n", "-nX", "y"}, "", "-nX y", 0, ""},
        {{"echo", "-n", "--", "a"}, "", "-- a", 0, ""},
        {{"echo", "-e", "a\\tb"}, "", "-e a\tb\n", 0, ""},
        {{"echo", "-E", "a\\tb"}, "", "-E a\tb\n", 0, ""},
        {{"echo", "-ne", "x"}, "", "-ne x\n", 0, ""},
        {{"echo", "a", "-n"}, "", "a -n\n", 0, ""},
        {{"echo", "--help"}, "", "--help\n", 0, ""},
        {{"echo", "--version"}, "", "--version\n", 0, ""},
        {{"echo", "\\0101\\101\\1411\\400"}, "", "AAa1\x00\n"s, 0, ""},
        {{"echo", "\\x41\\x4\\xg\\x414"}, "", "A\x04\\xgA4\n", 0, ""},
        {{"echo", "\\a\\b\\e\\f\\n\\r\\t\\v\\\\\\q"}, "", "\x07\x08\x1b\x0c\n\x0d\t\x0b\\\\q\n", 0, ""},
        {{"echo", "a\\cb", "c"}, "", "a", 0, ""},
        {{"echo", "a\\"}, "", "a\\\n", 0, ""},
        {{"echo", "\\0", "x"}, "", "\x00 x\n"s, 0, ""},
        {{"echo"}, "", "\n", 0, ""},
        {{"echo", "-n"}, "", "", 0, ""},
        {{"echo", "-n", ""}, "", "", 0, ""},
    });
}

// head and tail: -c counts the input's bytes, tail's '+' counts from the start, the old
// "-NUM"/"+NUM" spellings, "-" is standard input, GNU's header and blank-line rule, and a
// directory fails on reading. Standard input is t12's text.
TEST_F(PosixMode, HeadTail)
{
    // The same text as the file t12 in fixture(), and the two have to stay equal: rows that read
    // standard input, such as "tail +10", expect lines of this string. Rows whose output is the
    // whole file use it as the expected value as well.
    const std::string t12 = "one\ntwo\nthree\nfour\nfive\nsix\nseven\neight\nnine\nten\neleven\ntwelve\n";
    // Counts are decimal: 010 on the ten bytes of ab gives all of them, where octal 8 would stop
    // after "x". 18446744073709551615 is accepted and one more is refused. A bare "+" keeps the
    // default ten, so "+c" on ab starts at byte 10, the last newline. tail's old spellings need to
    // come first with at most one file: with two, "+3" is a file name and "-3" an unknown switch.
    // In "-n +2 -c 3" the later option gives unit and number but the '+' stays, so output starts
    // at byte 3. A name that cannot be opened gets no header; a directory gets one.
    check({
        {{"head", "-c", "5", "t12"}, t12, "one\nt", 0, ""},
        {{"head", "-c5", "t12"}, t12, "one\nt", 0, ""},
        {{"head", "-c", "-3", "t12"}, t12, "one\ntwo\nthree\nfour\nfive\nsix\nseven\neight\nnine\nten\neleven\ntwel", 0, ""},
        {{"head", "-c", "0", "t12"}, t12, "", 0, ""},
        {{"head", "-c", "-0", "ab"}, t12, "abcdef\nxy\n", 0, ""},
        {{"head", "-n", "-0", "ab"}, t12, "abcdef\nxy\n", 0, ""},
        {{"head", "-c", "-100", "ab"}, t12, "", 0, ""},
        {{"head", "-n", "-3", "t12"}, t12, "one\ntwo\nthree\nfour\nfive\nsix\nseven\neight\nnine\n", 0, ""},
        {{"head", "-n", "2", "t12", "ab"}, t12, "==> t12 <==\none\ntwo\n\n==> ab <==\nabcdef\nxy\n", 0, ""},
        {{"head", "-q", "t12", "ab"}, t12, "one\ntwo\nthree\nfour\nfive\nsix\nseven\neight\nnine\nten\nabcdef\nxy\n", 0, ""},
        {{"head", "-v", "ab"}, t12, "==> ab <==\nabcdef\nxy\n", 0, ""},
        {{"head", "nonexist", "ab"}, t12, "==> ab <==\nabcdef\nxy\n", 1, "head: nonexist: No such file or directory\n"},
        {{"head", "ab", "dir", "f4"}, t12, "==> ab <==\nabcdef\nxy\n\n==> dir <==\n\n==> f4 <==\nd\nb\nc\na\n", 1, "head: dir: Is a directory\n"},
        {{"head", "-q", "ab", "dir"}, t12, "abcdef\nxy\n", 1, "head: dir: Is a directory\n"},
        {{"head", "-c", "3", "ab", "dir", "t12"}, t12, "==> ab <==\nabc\n==> dir <==\n\n==> t12 <==\none", 1, "head: dir: Is a directory\n"},
        {{"head", "-5c", "ab"}, t12, "abcde", 0, ""},
        {{"head", "-2l", "t12"}, t12, "one\ntwo\n", 0, ""},
        {{"head", "-3q", "t12", "ab"}, t12, "one\ntwo\nthree\nabcdef\nxy\n", 0, ""},
        {{"head", "-5x", "ab"}, t12, "", 1, "head: invalid trailing option -- x\n"},
        {{"head", "-n", "2", "-5", "t12"}, t12, "", 1, "head: unknown switch: -5\n"},
        {{"head", "-c", "1kB", "t12"}, t12, t12, 0, ""},
        {{"head", "-c", "1b", "t12"}, t12, t12, 0, ""},
        {{"head", "-c", "1bB", "ab"}, t12, "", 1, "head: invalid number of bytes: '1bB'\n"},
        {{"head", "-c", "0x10", "ab"}, t12, "", 1, "head: invalid number of bytes: '0x10'\n"},
        {{"head", "-c", "010", "ab"}, t12, "abcdef\nxy\n", 0, ""},
        {{"head", "-c", "+5", "ab"}, t12, "abcde", 0, ""},
        {{"head", "-c", "18446744073709551615", "ab"}, t12, "abcdef\nxy\n", 0, ""},
        {{"head", "-c", "18446744073709551616", "ab"}, t12, "", 1, "head: invalid number of bytes: '18446744073709551616'\n"},
        {{"head", "-n"}, t12, "", 1, "head: option requires an argument -- 'n'\n"},
        {{"head", "-n", "1", "-", "ab"}, t12, "==> standard input <==\none\n\n==> ab <==\nabcdef\n", 0, ""},
        {{"head", "-v"}, t12, "==> standard input <==\none\ntwo\nthree\nfour\nfive\nsix\nseven\neight\nnine\nten\n", 0, ""},
        {{"head", "-c", "16", "two"}, t12, "one two\nthree\n", 0, ""},
        {{"tail", "-c", "5", "t12"}, t12, "elve\n", 0, ""},
        {{"tail", "-n", "+3", "t12"}, t12, "three\nfour\nfive\nsix\nseven\neight\nnine\nten\neleven\ntwelve\n", 0, ""},
        {{"tail", "+3", "t12"}, t12, "three\nfour\nfive\nsix\nseven\neight\nnine\nten\neleven\ntwelve\n", 0, ""},
        {{"tail", "-c", "+3", "ab"}, t12, "cdef\nxy\n", 0, ""},
        {{"tail", "+10"}, t12, "ten\neleven\ntwelve\n", 0, ""},
        {{"tail", "-3", "t12"}, t12, "ten\neleven\ntwelve\n", 0, ""},
        {{"tail", "-n", "-2", "t12"}, t12, "eleven\ntwelve\n", 0, ""},
        {{"tail", "-"}, t12, "three\nfour\nfive\nsix\nseven\neight\nnine\nten\neleven\ntwelve\n", 0, ""},
        {{"tail", "-c", "3", "nonl"}, t12, "x\ny", 0, ""},
        {{"tail", "+3c", "ab"}, t12, "cdef\nxy\n", 0, ""},
        {{"tail", "-3c", "ab"}, t12, "xy\n", 0, ""},
        {{"tail", "-2l", "t12"}, t12, "eleven\ntwelve\n", 0, ""},
        {{"tail", "+3", "t12", "ab"}, t12, "==> t12 <==\nthree\nfour\nfive\nsix\nseven\neight\nnine\nten\neleven\ntwelve\n\n==> ab <==\nabcdef\nxy\n", 1, "tail: +3: No such file or directory\n"},
        {{"tail", "-3", "t12", "ab"}, t12, "", 1, "tail: unknown switch: -3\n"},
        {{"tail", "-n", "2", "+3"}, t12, "", 1, "tail: +3: No such file or directory\n"},
        {{"tail", "+"}, t12, "ten\neleven\ntwelve\n", 0, ""},
        {{"tail", "-c"}, t12, "", 1, "tail: option requires an argument -- 'c'\n"},
        {{"tail", "+c", "ab"}, t12, "\n", 0, ""},
        {{"tail", "-c", "ab"}, t12, "", 1, "tail: invalid number of bytes: 'ab'\n"},
        {{"tail", "+0", "ab"}, t12, "abcdef\nxy\n", 0, ""},
        {{"tail", "-n", "+0", "ab"}, t12, "abcdef\nxy\n", 0, ""},
        {{"tail", "-n", "-0", "ab"}, t12, "", 0, ""},
        {{"tail", "+5x", "ab"}, t12, "==> ab <==\nabcdef\nxy\n", 1, "tail: +5x: No such file or directory\n"},
        {{"tail", "-5x", "ab"}, t12, "", 1, "tail: unknown switch: -5\n"},
        {{"tail", "-3", "--", "t12"}, t12, "ten\neleven\ntwelve\n", 0, ""},
        {{"tail", "+11", "--", "t12"}, t12, "eleven\ntwelve\n", 0, ""},
        {{"tail", "-3", "--", "t12", "ab"}, t12, "", 1, "tail: unknown switch: -3\n"},
        {{"tail", "-v", "-3", "ab"}, t12, "", 1, "tail: unknown switch: -3\n"},
        {{"tail", "-l", "t12"}, t12, "three\nfour\nfive\nsix\nseven\neight\nnine\nten\neleven\ntwelve\n", 0, ""},
        {{"tail", "-b", "ab"}, t12, "abcdef\nxy\n", 0, ""},
        {{"tail", "-n", "+2", "-c", "3", "ab"}, t12, "cdef\nxy\n", 0, ""},
        {{"tail", "-c", "3", "-n", "1", "ab"}, t12, "xy\n", 0, ""},
        {{"tail", "-n", "1x", "ab"}, t12, "", 1, "tail: invalid number of lines: '1x'\n"},
        {{"tail", "dir"}, t12, "", 1, "tail: dir: Is a directory\n"},
        {{"tail", "ab", "dir", "nonl"}, t12, "==> ab <==\nabcdef\nxy\n\n==> dir <==\n\n==> nonl <==\nx\ny", 1, "tail: dir: Is a directory\n"},
        {{"tail", "-n", "+99", "ab"}, t12, "", 0, ""},
        {{"tail", "-c", "99", "ab"}, t12, "abcdef\nxy\n", 0, ""},
        {{"tail", "-n", "2", "-", "ab"}, t12, "==> standard input <==\neleven\ntwelve\n\n==> ab <==\nabcdef\nxy\n", 0, ""},
        {{"tail", "-c", "4", "-"}, t12, "lve\n", 0, ""},
        {{"tail", "-c", "+4", "-"}, t12, "\ntwo\nthree\nfour\nfive\nsix\nseven\neight\nnine\nten\neleven\ntwelve\n", 0, ""},
        {{"tail", "-q", "-"}, t12, "three\nfour\nfive\nsix\nseven\neight\nnine\nten\neleven\ntwelve\n", 0, ""},
        {{"tail", "-c", "1K", "t12"}, t12, t12, 0, ""},
    });
}

// The long options of -c and -n take the same counts: --bytes, and --lines with a sign.
TEST_F(PosixMode, HeadTailLongOptions)
{
    // head --lines=-10 leaves off ten of twelve lines and so prints two, while tail reads -2 just
    // like 2. "--byte" shows that a shortened long option is accepted. Standard input is empty
    // here, so the expected text can only come from the files.
    check({
        {{"head", "--bytes=5", "t12"}, "", "one\nt", 0, ""},
        {{"head", "--bytes", "5", "t12"}, "", "one\nt", 0, ""},
        {{"head", "--lines=-10", "t12"}, "", "one\ntwo\n", 0, ""},
        {{"tail", "--bytes=5", "t12"}, "", "elve\n", 0, ""},
        {{"tail", "--lines=+11", "t12"}, "", "eleven\ntwelve\n", 0, ""},
        {{"tail", "--lines=-2", "t12"}, "", "eleven\ntwelve\n", 0, ""},
        {{"tail", "--bytes=+3", "ab"}, "", "cdef\nxy\n", 0, ""},
        {{"head", "--byte=3", "ab"}, "", "abc", 0, ""},
    });
}

// The byte counts from a pipe longer than one read: held in a window, never cut short.
TEST_F(PosixMode, ByteCountsOfALongPipe)
{
    // Asks for 1,048,576 bytes, far more than the counts below, so that head and tail have to join
    // many reads. Standard input is the only source in this test and no files are laid.
    const std::string data = noise(1 << 20);
    // The expected output is cut out of the same data: "tail -c +5" counts from 1, hence
    // substr(4), and "head -c -300000" is all but the last 300000 bytes.
    struct {
        std::vector<std::string> args;
        std::string out;
    } cases[] = {
        {{"tail", "-c", "300000"}, data.substr(data.size() - 300000)},
        {{"tail", "-c", "+5"}, data.substr(4)},
        {{"head", "-c", "-300000"}, data.substr(0, data.size() - 300000)},
        {{"head", "-c", "700001"}, data.substr(0, 700001)},
    };
    // posix() is called directly here, as the rows share one large input and neither need nor
    // change a file.
    for (const auto &c : cases) {
        Result r = posix(c.args, data);
        // EXPECT_TRUE on the comparison, not EXPECT_EQ, so that a failure prints the command, its
        // count and the size received in place of up to a megabyte of raw bytes.
        EXPECT_TRUE(r.out == c.out) << c.args[0] << " " << c.args[2] << ": " << r.out.size() << " bytes";
        EXPECT_EQ(r.status, 0);
    }
}

// wc: GNU's one column width (from the regular files' sizes, 7 with a pipe or a directory, 1
// for one count of one input), no name after standard input's counts, a row after a read
// error, and GNU's words and widths in the C locale. Standard input is a pipe of t12's text.
TEST_F(PosixMode, Wc)
{
    // Given as standard input to all rows, so "wc -" and "wc t12" must show the same three numbers
    // and can differ only in width and name.
    const std::string t12 = "one\ntwo\nthree\nfour\nfive\nsix\nseven\neight\nnine\nten\neleven\ntwelve\n";
    // Width by example: t12 has 63 bytes, so its columns are 2 wide; any pipe or directory among
    // several counts makes them 7, while "wc -l" alone prints a bare "12". Columns keep a set
    // order whatever the options' order: "-c -l" still prints lines first. In the total row -L is
    // the greatest value and not a sum: 6 and 6 give 6. A directory gets a row of zeros, a name
    // that does not exist gets none, but two operands bring a total row even when one of them
    // failed.
    check({
        {{"wc", "t12"}, t12, "12 12 63 t12\n", 0, ""},
        {{"wc", "-l", "t12"}, t12, "12 t12\n", 0, ""},
        {{"wc", "t12", "ab"}, t12, "12 12 63 t12\n 2  2 10 ab\n14 14 73 total\n", 0, ""},
        {{"wc", "-c", "t12", "ab"}, t12, "63 t12\n10 ab\n73 total\n", 0, ""},
        {{"wc", "-"}, t12, "     12      12      63 -\n", 0, ""},
        {{"wc", "-l", "-"}, t12, "12 -\n", 0, ""},
        {{"wc"}, t12, "     12      12      63\n", 0, ""},
        {{"wc", "-l"}, t12, "12\n", 0, ""},
        {{"wc", "-w"}, t12, "12\n", 0, ""},
        {{"wc", "-c", "-l"}, t12, "     12      63\n", 0, ""},
        {{"wc", "-L", "t12"}, t12, "6 t12\n", 0, ""},
        {{"wc", "-L"}, t12, "6\n", 0, ""},
        {{"wc", "t12", "-"}, t12, "     12      12      63 t12\n     12      12      63 -\n     24      24     126 total\n", 0, ""},
        {{"wc", "-", "t12"}, t12, "     12      12      63 -\n     12      12      63 t12\n     24      24     126 total\n", 0, ""},
        {{"wc", "nonexist"}, t12, "", 1, "wc: nonexist: No such file or directory\n"},
        {{"wc", "t12", "nonexist"}, t12, "12 12 63 t12\n12 12 63 total\n", 1, "wc: nonexist: No such file or directory\n"},
        {{"wc", "dir"}, t12, "      0       0       0 dir\n", 1, "wc: dir: Is a directory\n"},
        {{"wc", "dir", "t12"}, t12, "      0       0       0 dir\n     12      12      63 t12\n     12      12      63 total\n", 1, "wc: dir: Is a directory\n"},
        {{"wc", "-l", "dir", "t12"}, t12, "      0 dir\n     12 t12\n     12 total\n", 1, "wc: dir: Is a directory\n"},
        {{"wc", "empty"}, t12, "0 0 0 empty\n", 0, ""},
        {{"wc", "-lwcL", "t12", "ab"}, t12, "12 12 63  6 t12\n 2  2 10  6 ab\n14 14 73  6 total\n", 0, ""},
        {{"wc", "ctl"}, t12, " 4 10 37 ctl\n", 0, ""},
        {{"wc", "-L", "ctl"}, t12, "17 ctl\n", 0, ""},
        {{"wc", "-w", "ctl"}, t12, "10 ctl\n", 0, ""},
        {{"wc", "-m", "t12"}, t12, "63 t12\n", 0, ""},
        {{"wc", "-mc", "t12", "ab"}, t12, "63 63 t12\n10 10 ab\n73 73 total\n", 0, ""},
        {{"wc", "two", "-l"}, t12, " 2  3 14 two\n 2  3 14 total\n", 1, "wc: -l: No such file or directory\n"},
    });
}

// cmp: "differ: char N" (byte with -b, values in octal shown as GNU shows them), -l in octal
// with byte numbers as wide as the inputs allow, the end of one input on standard error, and
// "-" as either operand. Standard input is "a\nb\nc".
TEST_F(PosixMode, Cmp)
{
    // Values are octal: 'c' is 143 and 'd' is 144. Positions count from after the skip: with skips
    // 1 and 1, abc and abd become "bc" and "bd" and differ at char 2; with 2 and 1, "c" meets "bd"
    // and they differ at char 1. A skip of 3 uses up abc, which is then reported as empty. A
    // single operand is compared with standard input. "-s" after two files is the third operand,
    // the first skip, and fails to parse with status 2. With "-" twice the result is equality.
    check({
        {{"cmp", "abc", "abd"}, "a\nb\nc", "abc abd differ: char 3, line 1\n", 1, ""},
        {{"cmp", "abc", "abc"}, "a\nb\nc", "", 0, ""},
        {{"cmp", "abc", "ab"}, "a\nb\nc", "", 1, "cmp: EOF on abc after byte 3, in line 1\n"},
        {{"cmp", "ab", "abc"}, "a\nb\nc", "", 1, "cmp: EOF on abc after byte 3, in line 1\n"},
        {{"cmp", "-l", "abcd", "xbcy"}, "a\nb\nc", "1 141 170\n4 144 171\n", 1, ""},
        {{"cmp", "-s", "abc", "abd"}, "a\nb\nc", "", 1, ""},
        {{"cmp", "-s", "abc", "ab"}, "a\nb\nc", "", 1, ""},
        {{"cmp", "-b", "abc", "abd"}, "a\nb\nc", "abc abd differ: byte 3, line 1 is 143 c 144 d\n", 1, ""},
        {{"cmp", "l1", "l2"}, "a\nb\nc", "l1 l2 differ: char 5, line 3\n", 1, ""},
        {{"cmp", "abc", "-"}, "a\nb\nc", "abc - differ: char 2, line 1\n", 1, ""},
        {{"cmp", "-", "abd"}, "a\nb\nc", "- abd differ: char 2, line 1\n", 1, ""},
        {{"cmp", "abc"}, "a\nb\nc", "abc - differ: char 2, line 1\n", 1, ""},
        {{"cmp", "-l", "abc", "ab"}, "a\nb\nc", "", 1, "cmp: EOF on abc after byte 3\n"},
        {{"cmp", "-l", "ab", "abc"}, "a\nb\nc", "", 1, "cmp: EOF on abc after byte 3\n"},
        {{"cmp", "empty", "abc"}, "a\nb\nc", "", 1, "cmp: EOF on empty which is empty\n"},
        {{"cmp", "abc", "empty"}, "a\nb\nc", "", 1, "cmp: EOF on empty which is empty\n"},
        {{"cmp", "abc", "abd", "1", "1"}, "a\nb\nc", "abc abd differ: char 2, line 1\n", 1, ""},
        {{"cmp", "abc", "abd", "2", "1"}, "a\nb\nc", "abc abd differ: char 1, line 1\n", 1, ""},
        {{"cmp", "-n", "2", "abc", "abd"}, "a\nb\nc", "", 0, ""},
        {{"cmp", "-i", "1", "abc", "abd"}, "a\nb\nc", "abc abd differ: char 2, line 1\n", 1, ""},
        {{"cmp", "-bl", "abcd", "xbcy"}, "a\nb\nc", "1 141 a    170 x\n4 144 d    171 y\n", 1, ""},
        {{"cmp", "-l", "c1", "c2"}, "a\nb\nc", "2  12  11\n4 200 201\n5   1   2\n6 377 177\n7  40  41\n", 1, ""},
        {{"cmp", "-lb", "c1", "c2"}, "a\nb\nc", "2  12 ^J    11 ^I\n4 200 M-^@ 201 M-^A\n5   1 ^A     2 ^B\n6 377 M-^? 177 ^?\n7  40       41 !\n", 1, ""},
        {{"cmp", "-b", "c1", "c2"}, "a\nb\nc", "c1 c2 differ: byte 2, line 1 is  12 ^J  11 ^I\n", 1, ""},
        {{"cmp", "abc", "abcd", "3", "3"}, "a\nb\nc", "", 1, "cmp: EOF on abc which is empty\n"},
        {{"cmp", "-l", "abc", "abcd", "3", "3"}, "a\nb\nc", "", 1, "cmp: EOF on abc which is empty\n"},
        {{"cmp", "-", "l2"}, "a\nb\nc", "- l2 differ: char 5, line 3\n", 1, ""},
        {{"cmp", "-", "-"}, "a\nb\nc", "", 0, ""},
        {{"cmp", "-l", "-", "abcd"}, "a\nb\nc", "2  12 142\n3 142 143\n4  12 144\n", 1, "cmp: EOF on abcd after byte 4\n"},
        {{"cmp", "-n", "0", "abc", "abd"}, "a\nb\nc", "", 0, ""},
        {{"cmp", "abc", "abd", "-s"}, "a\nb\nc", "", 2, "cmp: failed to parse SKIP1\n"},
        {{"cmp", "nonexist", "abc"}, "a\nb\nc", "", 2, "cmp: Could not open 'nonexist' for read: No such file or directory\n"},
    });
}

// cmp -l: byte numbers as wide as the smaller regular file past its skip, or the limit.
TEST_F(PosixMode, CmpListWidth)
{
    // b starts as a copy of a, so the byte changed next is the sole difference between the two
    // files.
    std::string a(1200, 'a'), b = a;
    // Index 2 is byte number 3 in cmp's count, which starts at 1; 'a' is octal 141 and 'b' is 142.
    b[2] = 'b';
    // 1200 bytes need four digits, so 3 is printed in a field of four; with the limit 99 two
    // digits are enough. Skipping 100 bytes in both files passes over the difference, so the third
    // row expects no output and status 0.
    check({
              {{"cmp", "-l", "w1", "w2"}, "", "   3 141 142\n", 1, ""},
              {{"cmp", "-l", "-n", "99", "w1", "w2"}, "", " 3 141 142\n", 1, ""},
              {{"cmp", "-l", "w1", "w2", "100", "100"}, "", "", 0, ""},
          },
          [&] {
              // Written through `more` because check() renews the directory after each case: files
              // written ahead of the call would be there for the first row only. The lambda refers
              // to a and b by reference, which is sound as check() uses it before they go out of
              // scope.
              write_file(path("w1"), a);
              write_file(path("w2"), b);
          });
}

// cat -n as GNU numbers (a tab after the number), "-" as standard input in cat and sort; sort
// reads every operand whatever its kind and stops with status 2, writing nothing, at one it
// cannot read; tee -a and -i. Standard input is "q\nb\nz\n".
TEST_F(PosixMode, CatSortTee)
{
    check({
        {{"cat", "-n", "ab", "nonl", "ab"}, "q\nb\nz\n", "     1\tabcdef\n     2\txy\n     3\tx\n     4\tyabcdef\n     5\txy\n", 0, ""},
        {{"cat", "-un", "-"}, "q\nb\nz\n", "     1\tq\n     2\tb\n     3\tz\n", 0, ""},
        {{"cat", "-b", "ab", "empty", "ab"}, "q\nb\nz\n", "     1\tabcdef\n     2\txy\n     3\tabcdef\n     4\txy\n", 0, ""},
        {{"cat", "-u", "ab"}, "q\nb\nz\n", "abcdef\nxy\n", 0, ""},
        {{"cat", "-", "ab"}, "q\nb\nz\n", "q\nb\nz\nabcdef\nxy\n", 0, ""},
        {{"cat", "ab", "-", "nonl"}, "q\nb\nz\n", "abcdef\nxy\nq\nb\nz\nx\ny", 0, ""},
        {{"cat", "dir", "ab"}, "q\nb\nz\n", "abcdef\nxy\n", 1, "cat: dir: Not a regular file nor a character device\n"},
        {{"cat", "nonexist", "ab"}, "q\nb\nz\n", "abcdef\nxy\n", 1, "cat: nonexist: No such file or directory\n"},
        {{"sort", "-"}, "q\nb\nz\n", "b\nq\nz\n", 0, ""},
        {{"sort", "-", "ab"}, "q\nb\nz\n", "abcdef\nb\nq\nxy\nz\n", 0, ""},
        {{"sort", "ab", "-"}, "q\nb\nz\n", "abcdef\nb\nq\nxy\nz\n", 0, ""},
        {{"sort", "empty"}, "q\nb\nz\n", "", 0, ""},
        {{"sort", "empty", "-"}, "q\nb\nz\n", "b\nq\nz\n", 0, ""},
        {{"sort", "nonexist", "ab"}, "q\nb\nz\n", "", 2, "sort: nonexist: No such file or directory\n"},
        {{"sort", "ab", "nonexist"}, "q\nb\nz\n", "", 2, "sort: nonexist: No such file or directory\n"},
        {{"sort", "dir"}, "q\nb\nz\n", "", 2, "sort: dir: Is a directory\n"},
        {{"sort", "-c", "ab"}, "q\nb\nz\n", "", 0, ""},
        {{"sort", "-c", "f4"}, "q\nb\nz\n", "", 1, "sort: f4:2: disorder: b\n"},
        {{"sort", "-c", "-"}, "q\nb\nz\n", "", 1, "sort: -:2: disorder: b\n"},
        {{"sort", "-m", "ab", "f4"}, "q\nb\nz\n", "abcdef\nd\nb\nc\na\nxy\n", 0, ""},
        {{"sort", "-m", "-", "ab"}, "q\nb\nz\n", "abcdef\nq\nb\nxy\nz\n", 0, ""},
        {{"sort", "-m", "empty", "ab"}, "q\nb\nz\n", "abcdef\nxy\n", 0, ""},
        {{"sort", "-m", "nonexist", "ab"}, "q\nb\nz\n", "", 2, "sort: nonexist: no such file or directory\n"},
        {{"sort", "-u", "t12"}, "q\nb\nz\n", "eight\neleven\nfive\nfour\nnine\none\nseven\nsix\nten\nthree\ntwelve\ntwo\n", 0, ""},
        {{"sort", "-C", "f4"}, "q\nb\nz\n", "", 1, ""},
        {{"sort", "nonl"}, "q\nb\nz\n", "x\ny\n", 0, ""},
        {{"sort", "f4", "dir"}, "q\nb\nz\n", "", 2, "sort: dir: Is a directory\n"},
        {{"tee", "-a"}, "q\nb\nz\n", "q\nb\nz\n", 0, ""},
        {{"tee", "-i"}, "q\nb\nz\n", "q\nb\nz\n", 0, ""},
        {{"tee", "-ai"}, "q\nb\nz\n", "q\nb\nz\n", 0, ""},
    });
}

// sort compares as GNU's does without keys too (-f, -b: equal keys ordered by the whole
// line) and keeps carriage returns.
TEST_F(PosixMode, SortComparesAsGnu)
{
    // With -f, "A" and "a" are equal keys, so the whole line decides and 'A' (0x41) comes first;
    // -r turns that last comparison round too, giving "a" before "A". With -u equal lines shrink
    // to the first one read, here "A", "B" and "Z", and "a\x0d" survives since the carriage return
    // makes it a different key. With -bf, " a", "A" and "a" are all equal and fall in the order of
    // their first bytes.
    check({
        {{"sort"}, "b\x0d\na\x0d\nA\nB\n a\n\tb\nb\na\nZ\nz\n\n", "\n\tb\n a\nA\nB\nZ\na\na\x0d\nb\nb\x0d\nz\n", 0, ""},
        {{"sort", "-f"}, "b\x0d\na\x0d\nA\nB\n a\n\tb\nb\na\nZ\nz\n\n", "\n\tb\n a\nA\na\na\x0d\nB\nb\nb\x0d\nZ\nz\n", 0, ""},
        {{"sort", "-b"}, "b\x0d\na\x0d\nA\nB\n a\n\tb\nb\na\nZ\nz\n\n", "\nA\nB\nZ\n a\na\na\x0d\n\tb\nb\nb\x0d\nz\n", 0, ""},
        {{"sort", "-fu"}, "b\x0d\na\x0d\nA\nB\n a\n\tb\nb\na\nZ\nz\n\n", "\n\tb\n a\nA\na\x0d\nB\nb\x0d\nZ\n", 0, ""},
        {{"sort", "-bf"}, "b\x0d\na\x0d\nA\nB\n a\n\tb\nb\na\nZ\nz\n\n", "\n a\nA\na\na\x0d\n\tb\nB\nb\nb\x0d\nZ\nz\n", 0, ""},
        {{"sort", "-fr"}, "b\x0d\na\x0d\nA\nB\n a\n\tb\nb\na\nZ\nz\n\n", "z\nZ\nb\x0d\nb\nB\na\x0d\na\nA\n a\n\tb\n\n", 0, ""},
        {{"sort", "-c"}, "b\x0d\na\x0d\nA\nB\n a\n\tb\nb\na\nZ\nz\n\n", "", 1, "sort: -:2: disorder: a\x0d\n"},
        {{"sort", "-cf"}, "b\x0d\na\x0d\nA\nB\n a\n\tb\nb\na\nZ\nz\n\n", "", 1, "sort: -:2: disorder: a\x0d\n"},
    });
}

// sort -d and -i, and the key letters d and i: only blanks and alphanumerics, or only
// printable bytes, count; with -V they count for the version too; not with n, g, h or M.
TEST_F(PosixMode, SortDictionaryAndPrintable)
{
    // The literals are split after \x7f because a hex escape takes in all hex digits that follow,
    // and the "a" would become part of it. With -d, "a,b", "a-b" and "ab" all compare as "ab" and
    // are then ordered by the whole line. A tab counts as a blank for -d but is not printable for
    // -i, so "b\tc" sorts before "b c" in one and as "bc" in the other. With -t, -k2d only "a,b"
    // has a second field; the empty keys go first and it comes last.
    check({
        {{"sort", "-d"}, "b-c\na,b\n_a\n\x01z\na b\nab\na-b\nA-c\nb\tc\nb c\nbc\nx\x01y\nxz\nx\x7f" "a\nZZ\n\n-\n", "\n-\nA-c\nZZ\n_a\na b\na,b\na-b\nab\nb\tc\nb c\nb-c\nbc\nx\x7f" "a\nx\x01y\nxz\n\x01z\n", 0, ""},
        {{"sort", "-i"}, "b-c\na,b\n_a\n\x01z\na b\nab\na-b\nA-c\nb\tc\nb c\nbc\nx\x01y\nxz\nx\x7f" "a\nZZ\n\n-\n", "\n-\nA-c\nZZ\n_a\na b\na,b\na-b\nab\nb c\nb-c\nb\tc\nbc\nx\x7f" "a\nx\x01y\nxz\n\x01z\n", 0, ""},
        {{"sort", "-df"}, "b-c\na,b\n_a\n\x01z\na b\nab\na-b\nA-c\nb\tc\nb c\nbc\nx\x01y\nxz\nx\x7f" "a\nZZ\n\n-\n", "\n-\n_a\na b\na,b\na-b\nab\nA-c\nb\tc\nb c\nb-c\nbc\nx\x7f" "a\nx\x01y\nxz\n\x01z\nZZ\n", 0, ""},
        {{"sort", "-dr"}, "b-c\na,b\n_a\n\x01z\na b\nab\na-b\nA-c\nb\tc\nb c\nbc\nx\x01y\nxz\nx\x7f" "a\nZZ\n\n-\n", "\x01z\nxz\nx\x01y\nx\x7f" "a\nbc\nb-c\nb c\nb\tc\nab\na-b\na,b\na b\n_a\nZZ\nA-c\n-\n\n", 0, ""},
        {{"sort", "-k1,1d"}, "b-c\na,b\n_a\n\x01z\na b\nab\na-b\nA-c\nb\tc\nb c\nbc\nx\x01y\nxz\nx\x7f" "a\nZZ\n\n-\n", "\n-\nA-c\nZZ\n_a\na b\na,b\na-b\nab\nb\tc\nb c\nb-c\nbc\nx\x7f" "a\nx\x01y\nxz\n\x01z\n", 0, ""},
        {{"sort", "-t,", "-k2d"}, "b-c\na,b\n_a\n\x01z\na b\nab\na-b\nA-c\nb\tc\nb c\nbc\nx\x01y\nxz\nx\x7f" "a\nZZ\n\n-\n", "\n\x01z\n-\nA-c\nZZ\n_a\na b\na-b\nab\nb\tc\nb c\nb-c\nbc\nx\x01y\nxz\nx\x7f" "a\na,b\n", 0, ""},
        {{"sort", "-du"}, "b-c\na,b\n_a\n\x01z\na b\nab\na-b\nA-c\nb\tc\nb c\nbc\nx\x01y\nxz\nx\x7f" "a\nZZ\n\n-\n", "\nA-c\nZZ\n_a\na b\na,b\nb\tc\nb c\nb-c\nx\x7f" "a\nx\x01y\nxz\n\x01z\n", 0, ""},
        {{"sort", "-iV"}, "b-c\na,b\n_a\n\x01z\na b\nab\na-b\nA-c\nb\tc\nb c\nbc\nx\x01y\nxz\nx\x7f" "a\nZZ\n\n-\n", "\nA-c\nZZ\nab\na b\na,b\na-b\nb\tc\nbc\nb c\nb-c\nx\x7f" "a\nx\x01y\nxz\n\x01z\n-\n_a\n", 0, ""},
        {{"sort", "-dn"}, "b-c\na,b\n_a\n\x01z\na b\nab\na-b\nA-c\nb\tc\nb c\nbc\nx\x01y\nxz\nx\x7f" "a\nZZ\n\n-\n", "", 2, "sort: options '-dn' are incompatible\n"},
        {{"sort", "-in"}, "b-c\na,b\n_a\n\x01z\na b\nab\na-b\nA-c\nb\tc\nb c\nbc\nx\x01y\nxz\nx\x7f" "a\nZZ\n\n-\n", "", 2, "sort: options '-in' are incompatible\n"},
        {{"sort", "-dc"}, "b-c\na,b\n_a\n\x01z\na b\nab\na-b\nA-c\nb\tc\nb c\nbc\nx\x01y\nxz\nx\x7f" "a\nZZ\n\n-\n", "", 1, "sort: -:2: disorder: a,b\n"},
    });
}

// tee -a adds to the end of the file; "-" is a file named so, as POSIX says.
TEST_F(PosixMode, TeeAppendsAndDashIsAFile)
{
    // Existing content, so that appending can be told from overwriting.
    write_file(path("f"), "one\n");
    Result r = posix({"tee", "-a", "f", "-"}, "two\n");
    // One copy only: had "-" meant standard output, "two" would appear twice here.
    EXPECT_EQ(r.out, "two\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(read_file(path("f")), "one\ntwo\n");
    // The file did not exist before; -a creates it and the input is its whole content.
    EXPECT_EQ(read_file(path("-")), "two\n");
}

// test and [: POSIX's rules by word count up to four words, GNU's precedence past them (!,
// then -a, then -o), decimal integers of any length, and status 2 for a syntax error.
TEST_F(PosixMode, TestAndBracket)
{
    // One word is true if not empty, so "!", "(" and even "--help" give 0. With three words a
    // binary operator in the middle comes first: "! = =" compares "!" with "=" and is false, not a
    // negation. Past four words -a binds tighter than -o: x -o "" -a "" is x or (nothing), thus 0.
    // Integers are not limited to 64 bits, as 123456789012345678901 is greater than ...900. For
    // "[" the last word must be "]" and is taken off first; in "[ x ] ]" the words left are "x"
    // and "]", which is an error.
    check({
        {{"test"}, "", "", 1, ""},
        {{"test", ""}, "", "", 1, ""},
        {{"test", "-n"}, "", "", 0, ""},
        {{"test", "!"}, "", "", 0, ""},
        {{"test", "("}, "", "", 0, ""},
        {{"test", "-q", "x"}, "", "", 2, "test: '-q': unary operator expected\n"},
        {{"test", "-a", "ab"}, "", "", 2, "test: '-a': unary operator expected\n"},
        {{"test", "-e", "ab"}, "", "", 0, ""},
        {{"test", "!", "-e", "ab"}, "", "", 1, ""},
        {{"test", "x", "y"}, "", "", 2, "test: missing argument after 'y'\n"},
        {{"test", "x", "=", "x"}, "", "", 0, ""},
        {{"test", "!", "x", "=", "x"}, "", "", 1, ""},
        {{"test", "(", "x", ")"}, "", "", 0, ""},
        {{"test", "(", "", ")"}, "", "", 1, ""},
        {{"test", "x", "-a", ""}, "", "", 1, ""},
        {{"test", "x", "-o", ""}, "", "", 0, ""},
        {{"test", "x", "y", "z"}, "", "", 2, "test: 'y': binary operator expected\n"},
        {{"test", "!", "!", "x"}, "", "", 0, ""},
        {{"test", "(", "-n", "x", ")"}, "", "", 0, ""},
        {{"test", "", "-a", "x", "-o", "y"}, "", "", 0, ""},
        {{"test", "x", "-o", "", "-a", ""}, "", "", 0, ""},
        {{"test", "abc", "-eq", "0"}, "", "", 2, "test: invalid integer 'abc'\n"},
        {{"test", " 12 ", "-eq", "12"}, "", "", 0, ""},
        {{"test", "+3", "-eq", "3"}, "", "", 0, ""},
        {{"test", "99999999999999999999", "-gt", "1"}, "", "", 0, ""},
        {{"test", "123456789012345678901", "-gt", "123456789012345678900"}, "", "", 0, ""},
        {{"test", "-5", "-lt", "-40"}, "", "", 1, ""},
        {{"test", "-0", "-eq", "0"}, "", "", 0, ""},
        {{"test", "0x10", "-eq", "16"}, "", "", 2, "test: invalid integer '0x10'\n"},
        {{"test", "-l", "abc", "-eq", "3"}, "", "", 0, ""},
        {{"test", "3", "-eq", "-l", "abc"}, "", "", 0, ""},
        {{"test", "-l", "abc", "=", "3"}, "", "", 1, ""},
        {{"test", "a", "<", "b"}, "", "", 2, "test: '<': binary operator expected\n"},
        {{"test", "(", "x", "=", "x", ")", "-a", "(", "y", "=", "z", ")"}, "", "", 1, ""},
        {{"test", "(", "x", "=", "x"}, "", "", 2, "test: ')' expected\n"},
        {{"test", ")"}, "", "", 0, ""},
        {{"test", "!", "(", "x", "=", "y", ")"}, "", "", 0, ""},
        {{"test", "-G", "ab"}, "", "", 0, ""},
        {{"test", "-k", "ab"}, "", "", 1, ""},
        {{"test", "1", "-eq", "1", "-a"}, "", "", 2, "test: missing argument after '-a'\n"},
        {{"test", "-t"}, "", "", 0, ""},
        {{"test", "-t", "x"}, "", "", 2, "test: invalid integer 'x'\n"},
        {{"test", "x", "=", "x", "x"}, "", "", 2, "test: extra argument 'x'\n"},
        {{"test", "=", "=", "="}, "", "", 0, ""},
        {{"test", "!", "=", "="}, "", "", 1, ""},
        {{"test", "(", ")"}, "", "", 2, "test: missing argument after ')'\n"},
        {{"test", "ab", "-ef", "ab"}, "", "", 0, ""},
        {{"test", "-l", "abc", "-ef", "ab"}, "", "", 2, "test: -ef does not accept -l\n"},
        {{"test", "ab", "-nt", "nonexist"}, "", "", 0, ""},
        {{"test", "nonexist", "-ot", "ab"}, "", "", 0, ""},
        {{"test", "!", "!", "!", "x", "=", "y", "-o", "x"}, "", "", 0, ""},
        {{"test", "-n", "x", "-a", "-z", "", "-o", "-d", "dir", "-a", "!", "-f", "dir"}, "", "", 0, ""},
        {{"test", "--help"}, "", "", 0, ""},
        {{"test", "x", "-a", "(", "y", "-o", "", ")", "-a", "z"}, "", "", 0, ""},
        {{"[", "]"}, "", "", 1, ""},
        {{"[", "", "]"}, "", "", 1, ""},
        {{"[", "-n", "]"}, "", "", 0, ""},
        {{"[", "!", "]"}, "", "", 0, ""},
        {{"[", "(", "]"}, "", "", 0, ""},
        {{"[", "-q", "x", "]"}, "", "", 2, "[: '-q': unary operator expected\n"},
        {{"[", "-a", "ab", "]"}, "", "", 2, "[: '-a': unary operator expected\n"},
        {{"[", "-e", "ab", "]"}, "", "", 0, ""},
        {{"[", "!", "-e", "ab", "]"}, "", "", 1, ""},
        {{"[", "x", "y", "]"}, "", "", 2, "[: missing argument after 'y'\n"},
        {{"[", "x", "=", "x", "]"}, "", "", 0, ""},
        {{"[", "!", "x", "=", "x", "]"}, "", "", 1, ""},
        {{"[", "x"}, "", "", 2, "[: missing ']'\n"},
        {{"[", "x", "]", "]"}, "", "", 2, "[: missing argument after ']'\n"},
    });
}

// dd: GNU's statistics on standard error at the end (the time and rate after "copied" left
// out here), status= choosing less; the output file cut at seek= unless conv=notrunc, made
// with mode 0666 less the umask. Input: 2500 bytes of "q" in the file q.
TEST_F(PosixMode, Dd)
{
    // 2500 is no multiple of the default block of 512: 4 x 512 = 2048 leaves 452, hence "4+1
    // records", four full and one partial.
    const std::string q(2500, 'q');
    // Each row adds words to "dd if=q". Input and output records are counted apart: with obs=300,
    // 2500 bytes make 8 full records (2400) and one of 100. With ibs=4096 the one short read is
    // "0+1" in, but "2+1" out at obs=1024.
    struct {
        std::vector<std::string> args;
        // Differs from `padded` in one row: conv=sync with bs=1000 fills the last 500 bytes up to
        // a full block with NULs, so 2500 becomes 3000 and the output counts 3+0.
        size_t out; // bytes of "q" on standard output, then NULs up to `padded`
        size_t padded;
        // Expected standard error up to and including "copied", or all of it where the status=
        // word leaves out the transfer line.
        std::string err;
    } cases[] = {
        {{}, 2500, 2500, "4+1 records in\n4+1 records out\n2500 bytes (2.5 kB, 2.4 KiB) copied"},
        {{"bs=1k", "count=2"}, 2048, 2048, "2+0 records in\n2+0 records out\n2048 bytes (2.0 kB, 2.0 KiB) copied"},
        {{"ibs=1000", "obs=300"}, 2500, 2500, "2+1 records in\n8+1 records out\n2500 bytes (2.5 kB, 2.4 KiB) copied"},
        {{"ibs=4096", "obs=1024"}, 2500, 2500, "0+1 records in\n2+1 records out\n2500 bytes (2.5 kB, 2.4 KiB) copied"},
        {{"count=0"}, 0, 0, "0+0 records in\n0+0 records out\n0 bytes copied"},
        {{"conv=sync", "bs=1000"}, 2500, 3000, "2+1 records in\n3+0 records out\n3000 bytes (3.0 kB, 2.9 KiB) copied"},
        {{"skip=1", "bs=100"}, 2400, 2400, "24+0 records in\n24+0 records out\n2400 bytes (2.4 kB, 2.3 KiB) copied"},
        {{"bs=1w"}, 2500, 2500, "1250+0 records in\n1250+0 records out\n2500 bytes (2.5 kB, 2.4 KiB) copied"},
        {{"status=noxfer"}, 2500, 2500, "4+1 records in\n4+1 records out\n"},
        {{"status=none"}, 2500, 2500, ""},
    };
    // Written once, before the loop: the rows only read q, so they can share one directory.
    write_file(path("q"), q);
    for (const auto &c : cases) {
        std::vector<std::string> args{"dd", "if=q"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        Result r = posix(args);
        // The last word names the case; for the first row, which adds none, that is "if=q".
        std::string what = args.back();
        EXPECT_TRUE(r.out == std::string(c.out, 'q') + std::string(c.padded - c.out, '\0')) << what;
        EXPECT_EQ(r.status, 0) << what;
        // Cuts off the elapsed time and rate, which change from run to run. " copied" is 7
        // characters, so adding 7 keeps the word and drops the comma. The npos test has to come
        // first: status=noxfer and status=none print no such line, and their text is compared
        // whole.
        EXPECT_EQ(r.err.substr(0, r.err.find(" copied,") == std::string::npos ? r.err.size() : r.err.find(" copied,") + 7),
                  c.err)
            << what;
    }

    // The output file: cut to nothing, kept with conv=notrunc, cut after the blocks sought.
    for (const char *name : {"o1", "o2", "o3"})
        write_file(path(name), "XXXXXXXXXXXXXXXXXXXX");
    EXPECT_EQ(posix({"dd", "of=o1"}, "abc").status, 0);
    EXPECT_EQ(posix({"dd", "of=o2", "conv=notrunc"}, "abc").status, 0);
    // Blocks of 4 and seek=2 put the start at byte 8. The first 8 bytes stay, "abc" follows, and
    // the 9 old bytes behind it are cut, which leaves 11 of the 20.
    EXPECT_EQ(posix({"dd", "of=o3", "bs=4", "seek=2"}, "abc").status, 0);
    EXPECT_EQ(read_file(path("o1")), "abc");
    // Without the cut the length stays at 20: 3 new bytes and 17 old ones.
    EXPECT_EQ(read_file(path("o2")), "abcXXXXXXXXXXXXXXXXX");
    EXPECT_EQ(read_file(path("o3")), "XXXXXXXXabc");
    // 0666 less 022 is 0644. The file o4 must not exist yet, since the mode is applied when the
    // file is made; stat here is the system's, found by the shell.
    EXPECT_EQ(posix_sh("umask 022 && \"$QX\" dd of=o4 status=none && stat -c %a o4", "abc").out, "644\n");
}

// dd's numbers, conversions and blocks as GNU's: decimal factors (010 is ten, 0x10 is 0
// times 10) and one 'x' for a product; conv=lcase, ucase and swab (pairs across blocks, the
// output gathered into obs-sized records); conv=block and unblock with cbs=; a block is what
// one read gives.
TEST_F(PosixMode, DdNumbersAndConversions)
{
    // In the swab rows a pair may span two reads: "abc" gives "ba" and holds 'c' until 'd'
    // arrives, so bs=3 yields "badcfeg" and not "bacedfg". With sync the last read "g" is first
    // filled to three bytes, so 'g' trades places with a NUL. count=0x5 is 0 times 5 and copies
    // nothing.
    struct {
        std::vector<std::string> args;
        // Rows with NULs use the s suffix, for the reason given at PxCase; "badcfe\0g\0" has to be
        // 9 bytes long.
        std::string out;
        int status;
        // An error row holds the full message, as it has no " copied," to cut at.
        std::string err; // up to " copied"
    } cases[] = {
        {{"if=s7", "conv=swab", "bs=3"}, "badcfeg", 0, "2+1 records in\n2+1 records out\n7 bytes copied"},
        {{"if=s7", "conv=swab", "ibs=3", "obs=1"}, "badcfeg", 0, "2+1 records in\n7+0 records out\n7 bytes copied"},
        {{"if=s7", "conv=swab,sync", "bs=3"}, "badcfe\0g\0"s, 0, "2+1 records in\n3+0 records out\n9 bytes copied"},
        {{"if=mix", "conv=ucase"}, "ABC\nDEF", 0, "0+1 records in\n0+1 records out\n7 bytes copied"},
        {{"if=mix", "conv=lcase,swab"}, "ba\ncedf", 0, "0+1 records in\n0+1 records out\n7 bytes copied"},
        {{"if=mix", "conv=ucase,lcase"}, "", 1, "dd: cannot combine lcase and ucase\n"},
        {{"if=s7", "bs=2x3"}, "abcdefg", 0, "1+1 records in\n1+1 records out\n7 bytes copied"},
        {{"if=s7", "bs=010"}, "abcdefg", 0, "0+1 records in\n0+1 records out\n7 bytes copied"},
        {{"if=s7", "count=0x5"}, "", 0, "0+0 records in\n0+0 records out\n0 bytes copied"},
        {{"if=s7", "bs=2x1x1"}, "", 1, "dd: invalid argument: 'bs=2x1x1'\n"},
        {{"if=s7", "cbs=10"}, "abcdefg", 0, "0+1 records in\n0+1 records out\n7 bytes copied"},
        {{"if=bl", "conv=block", "cbs=5"}, "ab   longe     xyz  ", 0,
         "0+1 records in\n0+1 records out\n1 truncated record\n20 bytes copied"},
        {{"if=bl", "conv=block", "cbs=4", "obs=3"}, "ab  long    xyz ", 0,
         "0+1 records in\n5+1 records out\n1 truncated record\n16 bytes copied"},
        {{"if=bl", "conv=block"}, "ab\nlonger line\n\nxyz", 0, "0+1 records in\n0+1 records out\n19 bytes copied"},
        {{"if=ub", "conv=unblock", "cbs=5"}, "ab\ncdefg\n  x\n", 0, "0+1 records in\n0+1 records out\n13 bytes copied"},
        {{"if=ub", "conv=unblock,ucase", "cbs=4"}, "AB\n CDE\nFG\nX\n", 0,
         "0+1 records in\n0+1 records out\n13 bytes copied"},
        {{"if=bl", "conv=block,unblock", "cbs=4"}, "", 1, "dd: cannot combine block and unblock\n"},
    };
    write_file(path("s7"), "abcdefg");
    write_file(path("mix"), "aBc\nDeF");
    // Four records for conv=block: "ab" is filled with blanks to cbs, "longer line" is cut and
    // counted as truncated, the empty line becomes all blanks, and "xyz" counts though no newline
    // ends it. At cbs=5 that is 4 x 5 = 20 bytes, at cbs=4 it is 16.
    write_file(path("bl"), "ab\nlonger line\n\nxyz");
    // 15 bytes: three full records at cbs=5, but at cbs=4 three and a rest of "x  ". Unblocking
    // strips the blanks at the end of each record and keeps those in front, as in "  x" and "
    // CDE"; both rows happen to give 13 bytes.
    write_file(path("ub"), "ab   cdefg  x  ");
    for (const auto &c : cases) {
        std::vector<std::string> args{"dd"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        Result r = posix(args);
        // Index 2 is the word after "dd" and the if= word, so each row needs at least two words of
        // its own.
        std::string what = args[2];
        EXPECT_TRUE(r.out == c.out) << what;
        EXPECT_EQ(r.status, c.status) << what;
        // The same cut as in the Dd test: keep through "copied", and take the text whole when the
        // line is absent.
        size_t cut = r.err.find(" copied,");
        EXPECT_EQ(cut == std::string::npos ? r.err : r.err.substr(0, cut + 7), c.err) << what;
    }
    // Two short reads from a pipe are two partial records: count=1 takes the first only.
    Result r = posix_sh("(printf ab; sleep 0.3; printf cd) | \"$QX\" dd bs=4 count=1 status=noxfer");
    // The pause makes the two writes arrive apart, so the first read returns 2 bytes of the 4
    // asked for. That short read counts as the one block allowed, and "cd" is not fetched to fill
    // it. Without the sleep both writes could be waiting in the pipe and come as one full block,
    // "1+0".
    EXPECT_EQ(r.out, "ab");
    EXPECT_EQ(r.err, "0+1 records in\n0+1 records out\n");
}
