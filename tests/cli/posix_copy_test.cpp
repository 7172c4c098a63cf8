// POSIX mode for mv, ln, cp and rm. Expected output, statuses and resulting trees are what
// GNU coreutils 9.1 gave with POSIXLY_CORRECT=1 and LC_ALL=C in the same fixture.
#include "fstree.hpp"
#include "qx_test.hpp"

#include <sys/stat.h>
#include <sys/sysmacros.h>

using namespace qxt;

namespace {

// One row of the mv, ln and rm tables. posix() turns args and in into a run and expect_case()
// compares the rest exactly, so a stray blank, a lost newline or an extra entry in the fixture
// fails the row. Rows are filled by position, so a field put in the middle shifts the values of
// the existing rows.
struct TreeCase {
    const char *name;
    std::vector<std::string> args;
    // Fed to the command's standard input. Rows that expect no question still pass "n\n": if the
    // command asked after all, the refusal would leave the old tree and the row would fail.
    const char *in;
    const char *out;
    const char *err;
    // A declined question is no failure: the "-i no" rows expect 0 although nothing was moved or
    // removed.
    int status;
    const char *tree; // tree_of the fixture afterwards
};

class PosixCopy : public TempDirTest {
protected:
    // Operands are relative names, looked up in the fixture directory. The mode comes from the
    // environment alone, so args hold just what a user would type.
    Result posix(const std::vector<std::string> &args, const std::string &in = "")
    {
        Proc p;
        p.args = args;
        p.in = in;
        p.env = {{"POSIXLY_CORRECT", "1"}, {"LC_ALL", "C"}};
        return run_in(p);
    }

    // Runs the case in the mode and compares its output, status and the fixture afterwards.
    void expect_case(const TreeCase &c)
    {
        // The run has ended before the tree is read. The checks are EXPECT and not ASSERT, so one
        // bad row shows its output, status and tree together.
        Result r = posix(c.args, c.in);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(tree_of(dir), c.tree);
    }
};

// a=A, b=B, d/ with d/a=D.
void three(const std::string &dir)
{
    // The contents tell the files apart after a move: "f 644 b=A" means that a landed on b. d/a
    // shares its name with a, so "mv a d" has something to replace.
    write_file(dir + "/a", "A");
    write_file(dir + "/b", "B");
    make_dir(dir + "/d");
    write_file(dir + "/d/a", "D");
}

TEST_F(PosixCopy, MvReplacesAndAsksAsPosix)
{
    // Questions go to standard error and end in a blank without a newline. Of -i and -f the later
    // one counts, so "-f -i" asks and keeps b while "-i -f" replaces it without reading the "n".
    const TreeCase cases[] = {
        {"replaces a file", {"mv", "a", "b"}, "", "", "", 0, "d 755 d\nf 644 b=A\nf 644 d/a=D\n"},
        {"replaces inside a directory", {"mv", "a", "d"}, "", "", "", 0, "d 755 d\nf 644 b=B\nf 644 d/a=A\n"},
        {"-i no keeps it", {"mv", "-i", "a", "b"}, "n\n", "", "mv: overwrite 'b'? ", 0,
         "d 755 d\nf 644 a=A\nf 644 b=B\nf 644 d/a=D\n"},
        {"-i yes replaces", {"mv", "-i", "a", "b"}, "y\n", "", "mv: overwrite 'b'? ", 0, "d 755 d\nf 644 b=A\nf 644 d/a=D\n"},
        {"-i after -f asks", {"mv", "-f", "-i", "a", "b"}, "n\n", "", "mv: overwrite 'b'? ", 0,
         "d 755 d\nf 644 a=A\nf 644 b=B\nf 644 d/a=D\n"},
        {"-f after -i does not", {"mv", "-i", "-f", "a", "b"}, "n\n", "", "", 0, "d 755 d\nf 644 b=A\nf 644 d/a=D\n"},
        {"a missing source", {"mv", "x", "b"}, "", "", "mv: cannot stat 'x': No such file or directory\n", 1,
         "d 755 d\nf 644 a=A\nf 644 b=B\nf 644 d/a=D\n"},
        {"a target that is no directory", {"mv", "a", "d", "b"}, "", "", "mv: target 'b': Not a directory\n", 1,
         "d 755 d\nf 644 a=A\nf 644 b=B\nf 644 d/a=D\n"},
        {"a missing target", {"mv", "a", "b", "x"}, "", "", "mv: target 'x': No such file or directory\n", 1,
         "d 755 d\nf 644 a=A\nf 644 b=B\nf 644 d/a=D\n"},
        {"a directory over a file", {"mv", "d", "b"}, "", "", "mv: cannot overwrite non-directory 'b' with directory 'd'\n", 1,
         "d 755 d\nf 644 a=A\nf 644 b=B\nf 644 d/a=D\n"},
    };
    for (const auto &c : cases) {
        // The checks sit in expect_case(), so without the trace a failure would not tell which row
        // it belongs to.
        SCOPED_TRACE(c.name);
        // The star stands outside the quotes so that the shell expands it, and the fixture
        // directory itself stays. Before the first row there is nothing to match, and rm -f
        // accepts the literal name. ASSERT ends the test here, since leftovers would spoil the
        // rows that follow.
        ASSERT_EQ(system(("rm -rf '" + dir + "'/*").c_str()), 0);
        three(dir);
        expect_case(c);
    }
}

// A directory named last takes the operand under its own name: what is there already is the
// destination itself, never one more directory to go into.
TEST_F(PosixCopy, MvIntoADirectoryHoldingTheName)
{
    // e/d holds x, so d cannot be renamed over it. In the second row that failure comes first,
    // then e/d/x moves to e/x; e/d is empty by then, but d is not tried again and the status stays
    // 1.
    const TreeCase cases[] = {
        {"onto a full directory", {"mv", "d", "e"}, "", "", "mv: cannot move 'd' to 'e/d': Directory not empty\n", 1,
         "d 755 d\nd 755 e\nd 755 e/d\nd 755 e/d/x\nd 755 e/f\nf 644 f=F\n"},
        {"the others still move", {"mv", "d", "e/d/x", "e"}, "", "", "mv: cannot move 'd' to 'e/d': Directory not empty\n", 1,
         "d 755 d\nd 755 e\nd 755 e/d\nd 755 e/f\nd 755 e/x\nf 644 f=F\n"},
        {"a file onto a directory", {"mv", "f", "e"}, "", "", "mv: cannot overwrite directory 'e/f' with non-directory\n", 1,
         "d 755 d\nd 755 e\nd 755 e/d\nd 755 e/d/x\nd 755 e/f\nf 644 f=F\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(system(("rm -rf '" + dir + "'/*").c_str()), 0);
        make_dir(path("d"));
        make_dir(path("e"));
        make_dir(path("e/d"));
        make_dir(path("e/d/x"));
        make_dir(path("e/f"));
        write_file(path("f"), "F");
        expect_case(c);
    }
}

TEST_F(PosixCopy, LnIntoAnExistingDirectory)
{
    // ld is a link to d, so "ln -s a ld" creates d/a, while -n makes ld itself the thing to
    // replace. The text of a symbolic link is the operand as typed: d/a->a is not adjusted to the
    // directory it lands in.
    const TreeCase cases[] = {
        {"hard link inside", {"ln", "a", "d"}, "", "", "", 0, "d 755 d\nf 644 a=A\nf 644 b=B\nf 644 d/a=A\nl ld->d\n"},
        {"through a link", {"ln", "-s", "a", "ld"}, "", "", "", 0, "d 755 d\nf 644 a=A\nf 644 b=B\nl d/a->a\nl ld->d\n"},
        {"-n replaces the link itself", {"ln", "-sfn", "a", "ld"}, "", "", "", 0, "d 755 d\nf 644 a=A\nf 644 b=B\nl ld->a\n"},
        {"-T names the link itself", {"ln", "-s", "-T", "a", "d"}, "", "", "ln: failed to create symbolic link 'd': File exists\n", 1,
         "d 755 d\nf 644 a=A\nf 644 b=B\nl ld->d\n"},
        {"-f replaces inside", {"ln", "-sf", "b", "d"}, "", "", "", 0, "d 755 d\nf 644 a=A\nf 644 b=B\nl d/b->b\nl ld->d\n"},
        {"a file in the way", {"ln", "a", "b"}, "", "", "ln: failed to create hard link 'b': File exists\n", 1,
         "d 755 d\nf 644 a=A\nf 644 b=B\nl ld->d\n"},
        {"-f replaces it", {"ln", "-f", "a", "b"}, "", "", "", 0, "d 755 d\nf 644 a=A\nf 644 b=A\nl ld->d\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(system(("rm -rf '" + dir + "'/*").c_str()), 0);
        write_file(path("a"), "A");
        write_file(path("b"), "B");
        make_dir(path("d"));
        make_link("d", path("ld"));
        expect_case(c);
    }
}

// s/ with f, l -> f, a FIFO p and (as root) a device n; ls -> s.
TEST_F(PosixCopy, CpRecursiveKeepsLinksAndNodes)
{
    // Only root can create the device, so its line is added only then. It goes in front because
    // the expected lines start with their kind and "c" sorts before "d".
    const std::string node = is_root() ? "c 644 0:0 now 1 t/n=1,3\n" : "";
    // state is a std::string and not a char pointer because node is joined to it at run time.
    struct Case {
        const char *name;
        std::vector<std::string> args;
        std::string state; // state_of t/
    };
    // With -L the link l turns into a file holding F, yet the FIFO is recreated and not read,
    // which would block without a writer. -H follows ls because it is an operand but keeps l, met
    // during the walk, as a link.
    const Case cases[] = {
        {"-R keeps links", {"cp", "-R", "s", "t"},
         node + "d 755 0:0 now 2 t\nf 644 0:0 now 1 t/f=F\nl 0:0 now 1 t/l->f\np 644 0:0 now 1 t/p\n"},
        {"-r likewise", {"cp", "-r", "s", "t"},
         node + "d 755 0:0 now 2 t\nf 644 0:0 now 1 t/f=F\nl 0:0 now 1 t/l->f\np 644 0:0 now 1 t/p\n"},
        {"-L follows, nodes stay", {"cp", "-RL", "s", "t"},
         node + "d 755 0:0 now 2 t\nf 644 0:0 now 1 t/f=F\nf 644 0:0 now 1 t/l=F\np 644 0:0 now 1 t/p\n"},
        {"-H follows the operand", {"cp", "-RH", "ls", "t"},
         node + "d 755 0:0 now 2 t\nf 644 0:0 now 1 t/f=F\nl 0:0 now 1 t/l->f\np 644 0:0 now 1 t/p\n"},
        {"-R copies an operand link", {"cp", "-R", "ls", "t"}, "l 0:0 now 1 t->s\n"},
        {"-P likewise", {"cp", "-RP", "ls", "t"}, "l 0:0 now 1 t->s\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(system(("rm -rf '" + dir + "'/*").c_str()), 0);
        make_dir(path("s"));
        write_file(path("s/f"), "F");
        make_link("f", path("s/l"));
        ASSERT_EQ(mkfifo(path("s/p").c_str(), 0644), 0);
        if (is_root()) {
            ASSERT_EQ(mknod(path("s/n").c_str(), S_IFCHR | 0644, makedev(1, 3)), 0);
        }
        make_link("s", path("ls"));
        // t does not exist yet, so the copy becomes t itself and not t/s or t/ls.
        Result r = posix(c.args);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.status, 0);
        std::string state = state_of(dir);
        std::string t;
        // Cuts the listing into lines that keep their newline, so the kept ones join up in the
        // form of c.state. It relies on the last line ending in a newline too.
        for (size_t at = 0, end; at < state.size(); at = end + 1) {
            end = state.find('\n', at);
            std::string line = state.substr(at, end - at + 1);
            // The name follows a blank, so " t" finds "t", "t/f" and the others but neither "s/f"
            // nor "ls->s".
            if (line.find(" t") != std::string::npos) // the copy's lines, not s/ or ls
                t += line;
        }
        EXPECT_EQ(t, c.state);
    }
}

TEST_F(PosixCopy, CpOverwritesAndKeepsWithP)
{
    write_file(path("a"), "A");
    write_file(path("b"), "B");
    ASSERT_EQ(chmod(path("a").c_str(), 0600), 0);
    // Set after the write, which would move the time to now. Mode 600 and this old time differ
    // from what b starts with, so both must have come over through -p. The link count of 1 shows
    // that b is still a file of its own.
    set_times(path("a"), 1000000000);
    Result r = posix({"cp", "-p", "a", "b"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(state_of(dir), "f 600 0:0 1000000000 1 a=A\nf 600 0:0 1000000000 1 b=A\n");
}

TEST_F(PosixCopy, RmRefusesDotsAsGnu)
{
    // "." is the fixture directory itself. d holds e and g, so "rm -d d/." reports that it is not
    // empty, while the empty d/e/. gets the refusal. A refused operand does not stop the run: "rm
    // -r d/. d/e" still removes d/e and ends with status 1.
    const TreeCase cases[] = {
        {"dot without -r", {"rm", "."}, "", "", "rm: cannot remove '.': Is a directory\n", 1, "d 755 d\nd 755 d/e\nf 644 d/g=G\n"},
        {"dot with -r", {"rm", "-r", "."}, "", "", "rm: refusing to remove '.' or '..' directory: skipping '.'\n", 1,
         "d 755 d\nd 755 d/e\nf 644 d/g=G\n"},
        {"dot-dot with -rf", {"rm", "-rf", "d/.."}, "", "", "rm: refusing to remove '.' or '..' directory: skipping 'd/..'\n", 1,
         "d 755 d\nd 755 d/e\nf 644 d/g=G\n"},
        {"-d, not empty", {"rm", "-d", "d/."}, "", "", "rm: cannot remove 'd/.': Directory not empty\n", 1,
         "d 755 d\nd 755 d/e\nf 644 d/g=G\n"},
        {"-d, empty", {"rm", "-d", "d/e/."}, "", "", "rm: refusing to remove '.' or '..' directory: skipping 'd/e/.'\n", 1,
         "d 755 d\nd 755 d/e\nf 644 d/g=G\n"},
        {"the others still go", {"rm", "-r", "d/.", "d/e"}, "", "", "rm: refusing to remove '.' or '..' directory: skipping 'd/.'\n", 1,
         "d 755 d\nf 644 d/g=G\n"},
        {"a missing file", {"rm", "nothere"}, "", "", "rm: cannot remove 'nothere': No such file or directory\n", 1,
         "d 755 d\nd 755 d/e\nf 644 d/g=G\n"},
        {"-f after -i", {"rm", "-i", "-f", "d/g"}, "n\n", "", "", 0, "d 755 d\nd 755 d/e\n"},
        {"-i after -f", {"rm", "-f", "-i", "d/g"}, "n\n", "", "rm: remove regular file 'd/g'? ", 0, "d 755 d\nd 755 d/e\nf 644 d/g=G\n"},
        {"-R", {"rm", "-R", "d"}, "", "", "", 0, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(system(("rm -rf '" + dir + "'/*").c_str()), 0);
        make_dir(path("d"));
        make_dir(path("d/e"));
        write_file(path("d/g"), "G");
        expect_case(c);
    }
}

} // namespace
