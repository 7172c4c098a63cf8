// rm and rmdir: what they remove, what they keep and what they say.
#include "bytetools.hpp"
#include "deeptree.hpp"
#include "fstree.hpp"
#include "paused_run.hpp"
#include "peer_cases.hpp"
#include "qx_test.hpp"
#include "usage_letters.hpp"

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace qxt;

namespace {

const std::string rm_usage = "Usage: rm [OPTION]... FILE...\n"
                             "Remove files or directories.\n"
                             "\n"
                             "    -f    ignore nonexistent files\n"
                             "    -r    remove directories and their contents recursively\n"
                             "    -v    explain what is being done\n";

// Held to the same two checks as rm_usage, but with no letters added by hand: an option that rmdir
// accepts has to be listed here, and one listed here has to be accepted.
const std::string rmdir_usage = "Usage: rmdir [OPTION]... DIRECTORY...\n"
                                "Remove the DIRECTORY(ies), if they are empty.\n"
                                "\n"
                                "    -i    ignore each failure that is solely because a directory is non-empty\n"
                                "    -p    remove DIRECTORY and its ancestors\n"
                                "    -v    output a diagnostic for every directory processed\n";

// Fixture for both commands. The tests work inside the temporary directory of TempDirTest, and
// operands are mostly relative names, so the expected messages do not depend on where that
// directory lies.
class Rm : public TempDirTest {
protected:
    // One row for run_cases. args[0] is the command and args[1] labels a failure, so args needs at
    // least two elements; a call without operands, such as plain "rm", belongs in UsageAndOptions,
    // whose own Case has no tree.
    struct Case {
        std::vector<std::string> args;
        std::string out, err;
        int status;
        // Written in the form tree_of returns: "d 755 d" for a directory with its mode, "f 644
        // f=f" for a file with its mode and content, "l ld->d" for a link with its target.
        // Comparing the whole tree catches a file wrongly removed as well as one wrongly kept.
        std::string tree; // the whole temporary directory afterwards
    };
    // Runs one case of a table on the tree `make` builds, in a fresh directory each time.
    template <class Make> void run_cases(const std::vector<Case> &cases, Make make)
    {
        // The checks are EXPECT and not ASSERT, so a failing row still reaches the reset at the
        // end of the loop and the rows after it start from a proper tree.
        for (const auto &c : cases) {
            make();
            Result r = qx_in(c.args);
            EXPECT_EQ(r.out, c.out) << c.args[1];
            EXPECT_EQ(r.err, c.err) << c.args[1];
            EXPECT_EQ(r.status, c.status) << c.args[1];
            EXPECT_EQ(tree_of(dir), c.tree) << c.args[1];
            // Calling the fixture's hooks by hand swaps the used directory for a new one. The
            // pairs stay balanced: the framework's SetUp serves the first row, and the SetUp after
            // the last row is undone by the framework's own TearDown.
            TearDown();
            SetUp();
        }
    }
};

} // namespace

// Pins the exit statuses: 100 for an unknown switch, 1 for a missing operand, 0 for help. The two
// commands differ on the stream: rm reports an unknown switch on standard output, rmdir on
// standard error. With -f, rm accepts having no operands at all.
TEST_F(Rm, UsageAndOptions)
{
    struct Case {
        std::vector<std::string> args;
        std::string out, err;
        int status;
    } cases[] = {
        {{"rm", "--help"}, rm_usage, "", 0},
        {{"rm", "-x", "a"}, "Unknown switch: -x\n", "", 100},
        {{"rm"}, "", "rm: missing operand\n", 1},
        {{"rm", "-f"}, "", "", 0},
        {{"rmdir", "--help"}, rmdir_usage, "", 0},
        {{"rmdir", "-x", "a"}, "", "rmdir: unknown switch: -x\n", 100},
        {{"rmdir"}, "", "rmdir: missing operand\n", 1},
    };
    for (const auto &c : cases) {
        Result r = qx_in(c.args);
        // The label uses the argument count because a row may hold the command name alone, where
        // args[1] would not exist.
        EXPECT_EQ(r.out, c.out) << c.args[0] << " " << c.args.size();
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.status, c.status);
    }
}

// An operand that fails sets the status to 1 but does not stop the ones after it: in "rm nosuch f"
// and "rm d f", f is gone afterwards. With -f a missing name is neither reported nor counted. The
// -rv row fixes the order, contents before the directory holding them: d/s/x, then d/s, then d.
TEST_F(Rm, Operands)
{
    run_cases({
        {{"rm", "-v", "f", "g"}, "'f' removed\n'g' removed\n", "", 0, "d 755 d\nd 755 d/s\nf 644 d/s/x=x\nl ld->d\n"},
        {{"rm", "nosuch", "f"}, "", "rm: cannot stat 'nosuch': No such file or directory\n", 1,
         "d 755 d\nd 755 d/s\nf 644 d/s/x=x\nf 644 g=g\nl ld->d\n"},
        {{"rm", "-f", "nosuch", "f"}, "", "", 0, "d 755 d\nd 755 d/s\nf 644 d/s/x=x\nf 644 g=g\nl ld->d\n"},
        {{"rm", "d", "f"}, "", "rm: cannot remove 'd': Is a directory\n", 1,
         "d 755 d\nd 755 d/s\nf 644 d/s/x=x\nf 644 g=g\nl ld->d\n"},
        {{"rm", "ld"}, "", "", 0, "d 755 d\nd 755 d/s\nf 644 d/s/x=x\nf 644 f=f\nf 644 g=g\n"},
        {{"rm", "-r", "ld"}, "", "", 0, "d 755 d\nd 755 d/s\nf 644 d/s/x=x\nf 644 f=f\nf 644 g=g\n"},
        {{"rm", "-rv", "d"}, "'d/s/x' removed\n'd/s' directory removed\n'd' directory removed\n", "", 0,
         "f 644 f=f\nf 644 g=g\nl ld->d\n"},
        {{"rm", "-r", "d/", "f"}, "", "", 0, "f 644 g=g\nl ld->d\n"},
              },
              [this] {
                  // Each file holds its own name, so the expected trees show which file survived.
                  write_file(path("f"), "f");
                  write_file(path("g"), "g");
                  make_dir(path("d"));
                  make_dir(path("d/s"));
                  write_file(path("d/s/x"), "x");
                  // The link points at a directory with contents, so the "ld" rows would show
                  // d/s/x missing if rm -r went through the link instead of removing it.
                  make_link("d", path("ld"));
              });
}

// With a trailing separator the system would follow a link: rm removes the link itself and
// never touches what it points to.
TEST_F(Rm, LinkWithTrailingSeparatorIsNotFollowed)
{
    // The target has a file at two levels, so following the link even one step would change the
    // expected tree.
    make_dir(path("tgt"));
    make_dir(path("tgt/sub"));
    write_file(path("tgt/f"), "f");
    write_file(path("tgt/sub/g"), "g");
    for (auto args : {std::vector<std::string>{"rm", "-rv", "lnk/"}, {"rm", "-v", "lnk//"}}) {
        // Made again on each pass because the pass before removed it; the target is built only
        // once and has to survive both.
        make_link("tgt", path("lnk"));
        Result r = qx_in(args);
        // The operand is echoed as it was typed, trailing separators included: "lnk//" gives
        // "'lnk//' removed".
        EXPECT_EQ(r.out, "'" + args[2] + "' removed\n");
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.status, 0);
        // The link is absent from this tree, so the one comparison proves both that the link went
        // and that its target stayed.
        EXPECT_EQ(tree_of(dir), "d 755 tgt\nd 755 tgt/sub\nf 644 tgt/f=f\nf 644 tgt/sub/g=g\n") << args[1];
    }
}

TEST_F(Rm, TreeRemovesHiddenAndManyEntries)
{
    make_dir(path("t"));
    for (int i = 0; i < 300; i++)
        write_file(path("t/" + std::to_string(i)), "");
    // Names that merely begin with a dot must not be skipped along with "." and "..": either of
    // these two left behind would keep t from being removed.
    write_file(path("t/.hidden"), "");
    make_dir(path("t/.d"));
    write_file(path("t/.d/.e"), "");
    Result r = qx_in({"rm", "-r", "t"});
    EXPECT_EQ(r.status, 0) << r.err;
    // Without -v a successful removal prints nothing on either stream.
    EXPECT_EQ(r.out + r.err, "");
    EXPECT_FALSE(exists(path("t")));
}

// A deep tree with files at every level needs no more descriptors than a shallow one.
TEST_F(Rm, DeepTreeWithFewDescriptors)
{
    std::string p = path("t");
    // Builds t, t/t, t/t/t and so on, 100 directories with a file in each. The path stays around
    // 200 bytes below the temporary directory, so depth is what is tested here and not path
    // length.
    for (int depth = 0; depth < 100; depth++) {
        make_dir(p);
        write_file(p + "/f", "f");
        p += "/t";
    }
    struct rlimit old;
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &old), 0);
    struct rlimit low = old;
    // Far below the 100 levels, so holding one descriptor open per level would run out. Only the
    // soft limit is lowered; the hard one stays, which is what lets the process raise it again
    // afterwards.
    low.rlim_cur = 32; // inherited by the command
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
    Result r = qx_in({"rm", "-r", "t"});
    // Restored before the checks, because the limit belongs to the test process itself and would
    // otherwise carry over into later tests.
    setrlimit(RLIMIT_NOFILE, &old);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    EXPECT_FALSE(exists(path("t")));
}

// Deeper than a path can be long: removed whole under a small descriptor limit, and the
// -v lines spell out the full paths.
TEST_F(Rm, TreeDeeperThanAPath)
{
    // 200 characters fit in a single file name, so only the joined path becomes too long.
    const std::string name(200, 'n');
    struct Case {
        int levels;
        // Two ways past the 4096 bytes Linux allows for a path: few long names, 40 × 201 = 8040
        // bytes, and many short ones, 2100 × 2 = 4200 bytes. The second also makes depth itself a
        // strain, for example on recursion.
        std::string name;
    } cases[] = {{40, name}, {2100, "d"}};
    for (const Case &c : cases) {
        ASSERT_TRUE(make_deep(path("t"), c.levels, c.name, 7));
        // Run through a shell so that ulimit binds only that shell and the command, leaving the
        // test process with its own limit.
        Result r = sh("cd '" + dir + "' && ulimit -n 20 && $QX rm -rv t");
        EXPECT_EQ(r.err, "") << c.levels;
        EXPECT_EQ(r.status, 0) << c.levels;
        EXPECT_FALSE(exists(path("t"))) << c.levels;
        std::string deepest = "'t";
        for (int i = 0; i < c.levels; i++)
            deepest += "/" + c.name;
        // The newline put before the output lets the search match a whole line even when it is the
        // first one, so a longer path that merely ends the same way does not count.
        EXPECT_NE(("\n" + r.out).find("\n" + deepest + "' directory removed\n"), std::string::npos) << c.levels;
        // 22 is the length of "'t' directory removed" with its newline; the top directory has to
        // be reported last, after everything in it.
        EXPECT_EQ(r.out.substr(r.out.size() - 22), "'t' directory removed\n");
    }
}

// A directory swapped for a link while rm is busy elsewhere in the tree: nothing outside the
// tree is removed. rm is held in a write of its -v output while the test swaps.
TEST_F(Rm, SwappedDirectoryLeadsNowhereOutside)
{
    struct Case {
        const char *what;
        bool swap_parent; // the directory rm is inside, or an entry it has listed but not entered
        std::string err;  // with FIRST and SECOND for the two sub-directories
    } cases[] = {
        {"directory being emptied", true,
         "rm: cannot remove directory 'P/S': Not a directory\n"
         "rm: cannot remove directory 'P': Directory not empty\n"},
        {"entry not yet entered", false,
         "rm: 'P/S/SECOND': changed during the walk, not entered\n"
         "rm: cannot remove directory 'P/S': Directory not empty\n"
         "rm: cannot remove directory 'P': Directory not empty\n"},
    };
    for (const Case &c : cases) {
        // Clears what the previous case left, since both cases share one temporary directory and
        // the second scene needs the names P and outside again.
        sh("rm -rf '" + dir + "'/*");
        SwapScene scene{dir, "", ""};
        scene.build(300);
        // The swap runs while the command is held, so it falls after rm has begun its walk and
        // before it has finished. The lambda refers to scene and c by reference; both outlive the
        // call.
        PausedResult r = run_paused({"rm", "-rv", "P"}, dir, [&] { scene.swap(c.swap_parent); });
        // Without a confirmed pause, the moment of the swap is unknown and the results would prove
        // nothing. The skip leaves the whole test, not just this case.
        if (!r.paused)
            GTEST_SKIP() << "cannot see where the command waits (/proc/PID/syscall)";
        EXPECT_EQ(r.err, scene.named(c.err)) << c.what;
        EXPECT_EQ(r.status, 1) << c.what;
        // The main check: the file outside keeps its content in both cases, though a link inside
        // the tree leads to it.
        EXPECT_EQ(tree_of(path("outside")), scene.named("d 755 SECOND\nf 644 SECOND/f=outside\n")) << c.what;
        // With the parent swapped, rm goes on emptying the directory it was in, now called S.real,
        // and then fails on the name S, which is a link. With the entry swapped, rm does not enter
        // the link, so both the link and the moved directory remain with their file, while the
        // other contents of S are gone.
        if (c.swap_parent)
            EXPECT_EQ(tree_of(path("P")), "d 755 S.real\nl S->../outside\n") << c.what;
        else
            EXPECT_EQ(tree_of(path("P")),
                      scene.named("d 755 S\nd 755 S/moved\nf 644 S/moved/f=inside\nl S/SECOND->../../outside/SECOND\n"))
                << c.what;
    }
}

TEST_F(Rm, UnremovableFileKeepsItsDirectories)
{
    // Root is needed to hand files to another user and to run the command as that user; as root,
    // rm would not be stopped by the permissions set up below.
    if (!is_root())
        GTEST_SKIP() << "needs root to switch users";
    chmod(dir.c_str(), 0777); // so that t's own removal fails only for what it still holds
    make_dir(path("t"), 0777);
    write_file(path("t/a"), "a");
    make_dir(path("t/locked"), 0755); // root's: nobody cannot remove what is inside
    write_file(path("t/locked/f"), "f");
    make_dir(path("t/z"), 0777);
    write_file(path("t/z/b"), "b");
    ASSERT_EQ(chown(path("t/a").c_str(), 65534, 65534), 0);
    ASSERT_EQ(chown(path("t/z").c_str(), 65534, 65534), 0);
    // 65534 is the user the command runs as. Removing an entry needs write permission on the
    // directory holding it, which this user has in t and t/z but not in t/locked.
    Result r = run_in(proc({"rm", "-r", "t"}, 65534));
    EXPECT_EQ(r.status, 1);
    // One failure climbs the tree: the file, then each directory that cannot be emptied because of
    // it. The siblings a and z give no message, so the text does not depend on the order in which
    // t is listed.
    EXPECT_EQ(r.err, "rm: cannot remove 't/locked/f': Permission denied\n"
                     "rm: cannot remove directory 't/locked': Directory not empty\n"
                     "rm: cannot remove directory 't': Directory not empty\n");
    // Both a and z are gone, so the walk carries on past the locked directory.
    EXPECT_EQ(tree_of(path("t")), "d 755 locked\nf 644 locked/f=f\n");
}

TEST_F(Rm, UnlistableDirectory)
{
    if (!is_root())
        GTEST_SKIP() << "needs root to switch users";
    make_dir(path("t"), 0777);
    // Mode 0300 lets the owner enter and change the directory but not read it, so its contents
    // cannot be listed. Root would ignore the mode, hence the other user.
    make_dir(path("t/closed"), 0300);
    ASSERT_EQ(chown(path("t/closed").c_str(), 65534, 65534), 0);
    Result r = run_in(proc({"rm", "-r", "t/closed"}, 65534));
    EXPECT_EQ(r.status, 1);
    // A single message: after failing to open the directory, rm reports no second error about
    // removing it.
    EXPECT_EQ(r.err, "rm: 't/closed': failed to open directory\n");
    EXPECT_TRUE(exists(path("t/closed")));
}

// "." and ".." under any spelling, and the root, are refused; the other operands still go.
TEST_F(Rm, RefusesDotDotAndRoot)
{
    make_dir(path("a"));
    write_file(path("a/keep"), "k");
    // Makes "root/" another spelling of "/", which has to be recognised by what it leads to and
    // not by its text.
    make_link("/", path("root"));
    struct Case {
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {{"rm", "-r", ".", "f"}, "rm: refusing to remove '.'\n"},
        {{"rm", "-rf", "..", "f"}, "rm: refusing to remove '..'\n"},
        {{"rm", "-r", "a/..", "f"}, "rm: refusing to remove 'a/..'\n"},
        {{"rm", "-r", "a/./", "f"}, "rm: refusing to remove 'a/./'\n"},
        {{"rm", "-r", "a/../", "f"}, "rm: refusing to remove 'a/../'\n"},
        // Without -r, so that a regression could not do harm.
        {{"rm", "/", "f"}, "rm: refusing to remove '/'\n"},
        {{"rm", "-f", "//", "f"}, "rm: refusing to remove '//'\n"},
        {{"rm", "root/", "f"}, "rm: refusing to remove 'root/'\n"},
    };
    for (const auto &c : cases) {
        // Needed anew for every case, since each one is expected to remove f after refusing the
        // operand before it.
        write_file(path("f"), "f");
        Result r = qx_in(c.args);
        EXPECT_EQ(r.err, c.err) << c.args[2];
        // A refusal counts as a failure even with -f, which hides only missing files.
        EXPECT_EQ(r.status, 1) << c.args[2];
        EXPECT_FALSE(exists(path("f"))) << c.args[2];
        EXPECT_EQ(tree_of(dir), "d 755 a\nf 644 a/keep=k\nl root->/\n") << c.args[2];
    }
    // The link itself is an ordinary operand.
    Result r = qx_in({"rm", "root"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_FALSE(exists(path("root")));
}

// Unlike rm, rmdir stops at the first failure: in "rmdir full e", e is still there afterwards.
// With -i the message is still printed, but the status is 0 and e is removed. With -p the parents
// come from cutting the text of the operand, so "full/../e" is followed by "full/..", which is the
// working directory and not empty.
TEST_F(Rm, Rmdir)
{
    run_cases({
        {{"rmdir", "-v", "e", "a/b/c"}, "'e': directory removed\n'a/b/c': directory removed\n", "", 0,
         "d 755 a\nd 755 a/b\nd 755 full\nf 644 full/f=f\n"},
        {{"rmdir", "full", "e"}, "", "rmdir: failed to remove 'full': Directory not empty\n", 1,
         "d 755 a\nd 755 a/b\nd 755 a/b/c\nd 755 e\nd 755 full\nf 644 full/f=f\n"},
        {{"rmdir", "-i", "full", "e"}, "", "rmdir: failed to remove 'full': Directory not empty\n", 0,
         "d 755 a\nd 755 a/b\nd 755 a/b/c\nd 755 full\nf 644 full/f=f\n"},
        {{"rmdir", "-p", "-v", "a/b/c"},
         "'a/b/c': directory removed\n'a/b': directory removed\n'a': directory removed\n", "", 0,
         "d 755 e\nd 755 full\nf 644 full/f=f\n"},
        {{"rmdir", "-p", "a//b/c//"}, "", "", 0, "d 755 e\nd 755 full\nf 644 full/f=f\n"},
        {{"rmdir", "-pv", "full/../e"}, "'full/../e': directory removed\n",
         "rmdir: failed to remove 'full/..': Directory not empty\n", 1,
         "d 755 a\nd 755 a/b\nd 755 a/b/c\nd 755 full\nf 644 full/f=f\n"},
        {{"rmdir", "nosuch", "e"}, "", "rmdir: failed to remove 'nosuch': No such file or directory\n", 1,
         "d 755 a\nd 755 a/b\nd 755 a/b/c\nd 755 e\nd 755 full\nf 644 full/f=f\n"},
              },
              [this] {
                  make_dir(path("a"));
                  make_dir(path("a/b"));
                  make_dir(path("a/b/c"));
                  make_dir(path("e"));
                  make_dir(path("full"));
                  write_file(path("full/f"), "f");
              });
}

TEST_F(Rm, RmdirParentsStopsAtNonEmptyAndAtTheRoot)
{
    make_dir(path("a"));
    make_dir(path("a/b"));
    // The file keeps a/b from being empty once c is gone.
    write_file(path("a/b/x"), "x");
    make_dir(path("a/b/c"));
    Result r = qx_in({"rmdir", "-p", "a/b/c"});
    // Only one message: the climb ends at a/b, and a is not tried. The tree below shows that c
    // itself was removed before the failure.
    EXPECT_EQ(r.err, "rmdir: failed to remove 'a/b': Directory not empty\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(tree_of(dir), "d 755 a\nd 755 a/b\nf 644 a/b/x=x\n");

    // An absolute operand is cut down to its first component, never to the empty path.
    r = qx_in({"rmdir", "-p", "-i", "/nonexistent-qx/d"});
    EXPECT_EQ(r.err, "rmdir: failed to remove '/nonexistent-qx/d': No such file or directory\n"
                     "rmdir: failed to remove '/nonexistent-qx': No such file or directory\n");
    EXPECT_EQ(r.status, 0);
}

TEST_F(Rm, UsageNamesTheAcceptedLetters)
{
    for (const auto &[cmd, usage] : {std::pair{"rm", rm_usage}, std::pair{"rmdir", rmdir_usage}}) {
        // Tries letters one at a time and tells a refused one by status 100, the status for an
        // unknown switch. The operand does not exist, so an accepted letter has nothing to remove.
        std::set<char> accepted = accepted_letters(
            [&](char l) { return qx_in({cmd, std::string("-") + l, "nosuch"}).status == 100; });
        std::set<char> named = usage_letters(usage);
        // The cast compares the text; cmd is a plain character pointer, and == on it would compare
        // addresses.
        if (std::string(cmd) == "rm")
            named.insert({'d', 'i', 'I', 'R'}); // the extension letters
        EXPECT_EQ(letters_text(named), letters_text(accepted)) << cmd;
    }
}

// --- The extensions, next to GNU rm 9.1 on the same input ---

TEST_F(Rm, AskEveryTime)
{
    // f, an empty file, a link, a FIFO, an empty directory, a directory holding a file and a
    // chain two deep (one entry each, so that the questions come in one order).
    auto setup = [](const std::string &d) {
        // The directory comes in as a parameter and not from the fixture, so the same tree can be
        // built wherever check_peer_cases asks for it. The content matters too: f is not empty, so
        // its question differs from the one for "empty".
        write_file(d + "/f", "z");
        write_file(d + "/empty", "");
        make_link("f", d + "/l");
        // A failed ASSERT leaves only this lambda, not the test around it.
        ASSERT_EQ(mkfifo((d + "/p").c_str(), 0644), 0);
        make_dir(d + "/e");
        make_dir(d + "/full");
        write_file(d + "/full/x", "x");
        make_dir(d + "/t");
        make_dir(d + "/t/u");
        write_file(d + "/t/u/x", "x");
    };
    // The expected tree is kept in pieces, so that a row can name what survives by leaving a piece
    // out.
    const std::string full = "d 755 full\nf 644 full/x=x\n";
    const std::string t = "d 755 t\nd 755 t/u\nf 644 t/u/x=x\n";
    const std::string files = "f 644 f=z\nf 644 empty=\nl l->f\no 644 p\n";
    const std::string all = files + "d 755 e\n" + full + t;
    // Questions go to standard error with no newline after them, so with the answers piped in they
    // run together on one line.
    const std::string asked = "rm: remove regular file 'f'? rm: remove regular empty file 'empty'? "
                              "rm: remove symbolic link 'l'? rm: remove fifo 'p'? ";
    // A row gives the arguments, the answers on standard input, then output, errors, status and
    // tree; further fields note where GNU rm differs. Refusing to descend and refusing to remove
    // are not alike. For "-ri t", the answers y, n decline t/u at the door: t is kept unasked and
    // the status is 0. The answers y, y, y, n, y remove t/u/x, keep t/u at its last question, then
    // ask about t, whose removal fails with status 1.
    std::vector<PeerCase> cases = {
        {{"-i", "f", "empty", "l", "p"}, "n\nn\nn\nn\n", "", asked, 0, all},
        {{"-i", "f", "empty", "l", "p"}, "y\nyes\nY\nno\n", "", asked, 0, "o 644 p\nd 755 e\n" + full + t},
        {{"-i", "f", "empty", "l", "p"}, "", "", asked, 0, all}, // no answer is no
        {{"-i", "e"}, "y\n", "", "rm: cannot remove 'e': Is a directory\n", 1, all},
        {{"-di", "e", "full"}, "y\n", "", "rm: remove directory 'e'? rm: cannot remove 'full': Directory not empty\n", 1,
         files + full + t},
        {{"-ri", "e", "full"}, "y\ny\ny\ny\n", "",
         "rm: remove directory 'e'? rm: descend into directory 'full'? rm: remove regular file 'full/x'? "
         "rm: remove directory 'full'? ", 0, files + t},
        {{"-ri", "full"}, "n\n", "", "rm: descend into directory 'full'? ", 0, all},
        // A file kept: its directory is still asked about, and cannot go.
        {{"-ri", "full"}, "y\nn\ny\n", "",
         "rm: descend into directory 'full'? rm: remove regular file 'full/x'? rm: remove directory 'full'? "
         "rm: cannot remove directory 'full': Directory not empty\n", 1, all,
         "rm: descend into directory 'full'? rm: remove regular file 'full/x'? rm: remove directory 'full'? "
         "rm: cannot remove 'full': Directory not empty\n"},
        // A directory kept keeps the ones above it, unasked.
        {{"-ri", "t"}, "y\nn\ny\n", "", "rm: descend into directory 't'? rm: descend into directory 't/u'? ", 0, all},
        // One kept at the last question leaves the one above it to be asked about, and to fail.
        {{"-ri", "t"}, "y\ny\ny\nn\ny\n", "", "rm: descend into directory 't'? rm: descend into directory 't/u'? "
         "rm: remove regular file 't/u/x'? rm: remove directory 't/u'? rm: remove directory 't'? "
         "rm: cannot remove directory 't': Directory not empty\n", 1, files + "d 755 e\n" + full + "d 755 t\nd 755 t/u\n",
         "rm: descend into directory 't'? rm: descend into directory 't/u'? rm: remove regular file 't/u/x'? "
         "rm: remove directory 't/u'? rm: remove directory 't'? rm: cannot remove 't': Directory not empty\n"},
        {{"-ri", "t"}, "y\ny\nn\ny\n", "", "rm: descend into directory 't'? rm: descend into directory 't/u'? "
         "rm: remove regular file 't/u/x'? rm: remove directory 't/u'? rm: cannot remove directory 't/u': Directory not empty\n"
         "rm: cannot remove directory 't': Directory not empty\n", 1, all,
         "rm: descend into directory 't'? rm: descend into directory 't/u'? rm: remove regular file 't/u/x'? "
         "rm: remove directory 't/u'? rm: cannot remove 't/u': Directory not empty\n"},
        {{"-Rvi", "t"}, "y\ny\ny\ny\ny\n", "'t/u/x' removed\n't/u' directory removed\n't' directory removed\n",
         "rm: descend into directory 't'? rm: descend into directory 't/u'? rm: remove regular file 't/u/x'? "
         "rm: remove directory 't/u'? rm: remove directory 't'? ", 0,
         files + "d 755 e\n" + full, "", -1, "says \"removed 't/u/x'\" and \"removed directory 't/u'\""},
        // The last of -f and -i counts; -i also undoes -f's silence about missing files.
        {{"-fi", "f", "nosuch"}, "n\n", "", "rm: remove regular file 'f'? rm: cannot stat 'nosuch': No such file or directory\n", 1, all,
         "rm: remove regular file 'f'? rm: cannot remove 'nosuch': No such file or directory\n"},
        {{"-if", "f", "nosuch"}, "n\n", "", "", 0, "f 644 empty=\nl l->f\no 644 p\nd 755 e\n" + full + t},
        {{"--interactive", "f"}, "n\n", "", "rm: remove regular file 'f'? ", 0, all},
        {{"--interactive=always", "f"}, "y\n", "", "rm: remove regular file 'f'? ", 0,
         "f 644 empty=\nl l->f\no 644 p\nd 755 e\n" + full + t},
        {{"-i", "--interactive=n", "f"}, "", "", "", 0, "f 644 empty=\nl l->f\no 644 p\nd 755 e\n" + full + t},
        {{"--interactive=x", "f"}, "", "", "rm: invalid argument 'x' for '--interactive'\nValid arguments are:\n"
         "  - 'never', 'no', 'none'\n  - 'once'\n  - 'always', 'yes'\nTry 'rm --help' for more information.\n", 1, all},
    };
    check_peer_cases(dir, "rm", cases, setup);
}

TEST_F(Rm, AskOnceAndEmptyDirectories)
{
    auto setup = [](const std::string &d) {
        // Four files are one more than -I lets pass without a question, so the rows can stand on
        // both sides of that limit.
        for (const char *n : {"a", "b", "c", "e"})
            write_file(d + "/" + n, n);
        make_dir(d + "/d");
        // An empty directory inside d is enough to make "-d d" fail, while "-d d/e" succeeds.
        make_dir(d + "/d/e");
        make_dir(d + "/empty");
    };
    const std::string all = "f 644 a=a\nf 644 b=b\nf 644 c=c\nf 644 e=e\nd 755 d\nd 755 d/e\nd 755 empty\n";
    // -I asks a single question, before anything is removed, when there are more than three
    // operands or when the removal is recursive. Four files are asked about; with three, the
    // waiting "n" is not used and they go; "-rI d" asks for just one operand. A "no", or no answer
    // at all, keeps everything with status 0.
    std::vector<PeerCase> cases = {
        {{"-I", "a", "b", "c", "e"}, "n\n", "", "rm: remove 4 arguments? ", 0, all},
        {{"-I", "a", "b", "c", "e"}, "y\n", "", "rm: remove 4 arguments? ", 0, "d 755 d\nd 755 d/e\nd 755 empty\n"},
        {{"-I", "a", "b", "c"}, "n\n", "", "", 0, "f 644 e=e\nd 755 d\nd 755 d/e\nd 755 empty\n"},
        {{"-rI", "d"}, "n\n", "", "rm: remove 1 argument recursively? ", 0, all},
        {{"-RI", "d", "a", "b"}, "yes\n", "", "rm: remove 3 arguments recursively? ", 0,
         "f 644 c=c\nf 644 e=e\nd 755 empty\n"},
        {{"--interactive=once", "-r", "d"}, "", "", "rm: remove 1 argument recursively? ", 0, all},
        {{"-I", "-f", "a", "b", "c", "e"}, "", "", "", 0, "d 755 d\nd 755 d/e\nd 755 empty\n"},
        {{"-d", "empty", "d"}, "", "", "rm: cannot remove 'd': Directory not empty\n", 1,
         "f 644 a=a\nf 644 b=b\nf 644 c=c\nf 644 e=e\nd 755 d\nd 755 d/e\n"},
        {{"-dv", "empty", "a"}, "", "'empty' directory removed\n'a' removed\n", "", 0,
         "f 644 b=b\nf 644 c=c\nf 644 e=e\nd 755 d\nd 755 d/e\n", "", -1,
         "says \"removed directory 'empty'\" and \"removed 'a'\""},
        {{"--dir", "d/e"}, "", "", "", 0, "f 644 a=a\nf 644 b=b\nf 644 c=c\nf 644 e=e\nd 755 d\nd 755 empty\n"},
        {{"-R", "d"}, "", "", "", 0, "f 644 a=a\nf 644 b=b\nf 644 c=c\nf 644 e=e\nd 755 empty\n"},
    };
    check_peer_cases(dir, "rm", cases, setup);
}
