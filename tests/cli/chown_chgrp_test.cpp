// chown and chgrp: owners and groups afterwards, the OWNER[:GROUP] forms, report lines and tree walks.
#include "fstree.hpp"
#include "paused_run.hpp"
#include "qx_test.hpp"
#include "usage_letters.hpp"

#include <sys/stat.h>
#include <unistd.h>

using namespace qxt;

namespace {

// Runs chown and chgrp as commands and compares their output, error text and exit status, and in
// the Chown tests also the ids left on disk, with fixed expectations. The table-driven tests put
// the ids back before each row, run one command line, then read the result through owner_of, so no
// row depends on the one before it. Other tests run several commands on the same files, and there
// the order of the calls matters. Both own and owner_of act on a link itself, which lets a test
// tell a changed link from a changed target. The tests on real files need root; the argument
// checks do not.
const std::string usage_tail =
    "\n"
    "  -c, --changes         like verbose but report only when a change is made\n"
    "  -f, --silent          suppress most error messages\n"
    "  --dereference         affect the referent of each symlink (default)\n"
    "  -h, --no-dereference  affect symlinks instead of any referenced file\n"
    "  -R, --recursive       change files and directories recursively\n"
    "  -H                    (-R only) if a command line argument is a symlink to a directory, traverse it\n"
    "  -L                    (-R only) traverse every symlink to a directory encountered\n"
    "  -P                    (-R only) do not traverse any symlinks (default)\n"
    "  -v, --verbose         output a diagnostic for every file processed\n";
// Built from usage_tail at start-up, so it has to stay below it: namespace-scope objects in one
// source file are initialised in the order they are defined.
const std::string chown_usage =
    "Usage: chown [OPTION]... [OWNER][:[GROUP]] FILE...\nChange file owner and group\n" + usage_tail;
const std::string chgrp_usage = "Usage: chgrp [OPTION]... GROUP FILE...\nChange group ownership\n" + usage_tail;

// Ids no user or group database entry has.
constexpr unsigned orphan = 54321;

// Gives the ids as "uid:gid" in plain numbers, so a comparison does not depend on the user and
// group databases. An entry that cannot be examined gives "missing", which then shows up as a
// mismatch in the caller's check instead of ending the test.
std::string owner_of(const std::string &path)
{
    struct stat st;
    // lstat reads a link's own ids. With stat, a link and its target would look the same, and a
    // dangling link would come back as "missing".
    if (lstat(path.c_str(), &st) != 0)
        return "missing";
    return std::to_string(st.st_uid) + ":" + std::to_string(st.st_gid);
}

// Fixture for tests that give files to other users. Without root, SetUp skips the test, so its
// body never runs.
class Chown : public TempDirTest {
protected:
    void SetUp() override
    {
        TempDirTest::SetUp();
        // The base SetUp comes first because googletest calls TearDown even after a skip, and the
        // base class then has its set-up state to work on.
        if (!is_root())
            GTEST_SKIP() << "changing owners needs root";
    }
    // Sets the starting ids of one entry in the temporary directory. It uses lchown, so a link
    // named here gets the ids itself and its target keeps its own. A failed assertion returns from
    // this helper only; the calling test carries on with the failure recorded.
    void own(const std::string &name, unsigned uid, unsigned gid)
    {
        ASSERT_EQ(lchown(path(name).c_str(), uid, gid), 0) << name;
    }
};

} // namespace

// Needs no root and no temporary directory: the rows that give a valid owner or group name a file
// that does not exist, so nothing changes hands. A bad owner or group is reported alone, without a
// word about the missing file, which shows that the ids are resolved before a file is looked at.
TEST(ChownArgs, UsageAndErrors)
{
    // An unknown switch ends with status 100, the other errors with 1. 4294967295 is refused
    // although it is all digits: it is the 32-bit form of -1, which the chown system call reads as
    // "leave this id alone". Digits must make up the whole number, so 54321x and 0x1 are treated
    // as unknown names. With -f the missing file gives no message, but the status is still 1.
    struct {
        std::vector<std::string> args;
        std::string out, err;
        int status;
    } cases[] = {
        {{"chown", "--help"}, chown_usage, "", 0},
        {{"chgrp", "--help"}, chgrp_usage, "", 0},
        {{"chown", "-x", "0", "f"}, "", "chown: Unknown switch: -x\n", 100},
        {{"chgrp", "-x", "0", "f"}, "", "chgrp: Unknown switch: -x\n", 100},
        {{"chown", "0"}, "", "chown: missing operand\n", 1},
        {{"chgrp", "-R"}, "", "chgrp: missing operand\n", 1},
        {{"chown", "alice", "/nonexistent"}, "", "chown: invalid owner: 'alice'\n", 1},
        {{"chown", "54321", "/nonexistent"}, "", "chown: cannot access '/nonexistent': No such file or directory\n", 1},
        {{"chown", "54321x", "/nonexistent"}, "", "chown: invalid owner: '54321x'\n", 1},
        {{"chown", "4294967295", "/nonexistent"}, "", "chown: invalid owner: '4294967295'\n", 1},
        {{"chown", "", "/nonexistent"}, "", "chown: invalid owner: ''\n", 1},
        {{"chown", "0x1", "/nonexistent"}, "", "chown: invalid owner: '0x1'\n", 1},
        {{"chown", "root:nosuchgroup", "/nonexistent"}, "", "chown: invalid group: 'nosuchgroup'\n", 1},
        {{"chgrp", "nogroup-nosuch", "/nonexistent"}, "", "chgrp: invalid group: 'nogroup-nosuch'\n", 1},
        {{"chgrp", "54321", "/nonexistent"}, "", "chgrp: cannot access '/nonexistent': No such file or directory\n", 1},
        {{"chown", ":-1", "/nonexistent"}, "", "chown: invalid group: '-1'\n", 1},
        {{"chgrp", "0", "/nonexistent"}, "", "chgrp: cannot access '/nonexistent': No such file or directory\n", 1},
        {{"chown", "0:0", "/nonexistent"}, "", "chown: cannot access '/nonexistent': No such file or directory\n", 1},
        {{"chown", "-f", "0:0", "/nonexistent"}, "", "", 1},
        // options end at the first operand
        {{"chown", "0", "-v"}, "", "chown: cannot access '-v': No such file or directory\n", 1},
    };
    for (const auto &c : cases) {
        Result r = qx(c.args);
        EXPECT_EQ(r.out, c.out) << c.args[0] << " " << c.args[1];
        EXPECT_EQ(r.err, c.err) << c.args[0] << " " << c.args[1];
        EXPECT_EQ(r.status, c.status) << c.args[0] << " " << c.args[1];
    }
    // Checks that the usage text and the option parser agree on the one-letter options, for both
    // commands. A new letter has to be added to the parser and to usage_tail together, or this
    // comparison fails.
    for (auto [cmd, usage] : {std::pair{"chown", chown_usage}, {"chgrp", chgrp_usage}}) {
        std::set<char> accepted =
            accepted_letters([&](char l) { return qx({cmd, std::string("-") + l, "--help"}).status == 100; });
        EXPECT_EQ(letters_text(usage_letters(usage)), letters_text(accepted)) << cmd;
    }
}

TEST_F(Chown, OwnerGroupForms)
{
    // A missing part of OWNER:GROUP leaves that id alone: "root" turns 65534:65534 into 0:65534,
    // ":root" into 65534:0, and ":" changes nothing. The chown report shows owner and group even
    // if just one changes, while chgrp names the group alone. The expected lines need a system
    // where id 65534 is called nobody as a user and nogroup as a group.
    struct {
        std::vector<std::string> args; // on the file f, owned 65534:65534 before
        std::string owner;
        std::string out;
    } cases[] = {
        {{"chown", "root", "f"}, "0:65534", ""},
        {{"chown", "root:", "f"}, "0:65534", ""},
        {{"chown", ":root", "f"}, "65534:0", ""},
        {{"chown", "root:root", "f"}, "0:0", ""},
        {{"chown", "0:0", "f"}, "0:0", ""},
        {{"chown", "-v", ":", "f"}, "65534:65534", "ownership of 'f' retained as nobody:nogroup\n"},
        {{"chgrp", "0", "f"}, "65534:0", ""},
        {{"chgrp", "-v", "root", "f"}, "65534:0", "changed group of 'f' from nogroup to root\n"},
        {{"chgrp", "-v", "nogroup", "f"}, "65534:65534", "group of 'f' retained as nogroup\n"},
        {{"chown", "-c", "nobody", "f"}, "65534:65534", ""},
        {{"chown", "-c", "root", "f"}, "0:65534", "changed ownership of 'f' from nobody:nogroup to root:nogroup\n"},
        {{"chown", "--changes", "--verbose", "0:0", "f"}, "0:0",
         "changed ownership of 'f' from nobody:nogroup to root:root\n"},
    };
    write_file(path("f"), "");
    for (const auto &c : cases) {
        // Each row expects to start from 65534:65534. Without this, the first row would leave
        // 0:65534 behind and the later "from nobody:nogroup" lines would not match.
        own("f", 65534, 65534);
        Result r = qx_in(c.args);
        EXPECT_EQ(r.status, 0) << c.args[1] << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.out, c.out) << c.args[1];
        EXPECT_EQ(owner_of(path("f")), c.owner) << c.args[1];
    }
}

// --from=CURRENT_OWNER:CURRENT_GROUP changes only files that have those ids (others are
// passed over, walked into all the same, and reported as retained); --reference=RFILE takes
// RFILE's owner and group (chgrp: its group), RFILE followed when it is a link, and every
// operand is then a file. The ids left are what GNU chown and chgrp 9.1 left on the same files
// (GNU chgrp has no --from: it takes chown's form here). Report lines keep their own form
// (GNU: "changed ownership of 'a' from 54321 to 54329").
TEST_F(Chown, FromAndReferenceAsGnu)
{
    // Both halves of --from must match when both are given: 54321:54322 passes over a
    // (54321:54321) for its group and b (54322:54322) for its owner. An empty half matches any id,
    // so "--from=" and "--from=:" change every operand. In the -R row with 54323, t itself is
    // passed over but still walked, and t/y inside goes from 54323:54321 to 54329:54321. For
    // chgrp, --from=54321 still compares the owner, while the change is made to the group.
    struct {
        std::vector<std::string> args;
        std::string owners; // of a b lr t t/x t/y afterwards
        std::string out, err;
        int status;
    } cases[] = {
        {{"chown", "--from=54321", "54329", "a", "b"}, "54329:54321 54322:54322 54323:54323 54321:54321 54321:54322 54323:54321", "", "", 0},
        {{"chown", "--from", "54321", "54329", "a", "b"}, "54329:54321 54322:54322 54323:54323 54321:54321 54321:54322 54323:54321", "", "", 0},
        {{"chown", "--from=:54322", ":54329", "a", "b"}, "54321:54321 54322:54329 54323:54323 54321:54321 54321:54322 54323:54321", "", "", 0},
        {{"chown", "--from=54321:54321", "54329:54329", "a", "b"}, "54329:54329 54322:54322 54323:54323 54321:54321 54321:54322 54323:54321", "", "", 0},
        {{"chown", "--from=54321:54322", "54329", "a", "b"}, "54321:54321 54322:54322 54323:54323 54321:54321 54321:54322 54323:54321", "", "", 0},
        {{"chown", "--from=", "54329", "a"}, "54329:54321 54322:54322 54323:54323 54321:54321 54321:54322 54323:54321", "", "", 0},
        {{"chown", "--from=:", "54329", "a"}, "54329:54321 54322:54322 54323:54323 54321:54321 54321:54322 54323:54321", "", "", 0},
        {{"chown", "-R", "--from=54321", "54329", "t"}, "54321:54321 54322:54322 54323:54323 54329:54321 54329:54322 54323:54321", "", "", 0},
        {{"chown", "-R", "--from=54323", "54329", "t"}, "54321:54321 54322:54322 54323:54323 54321:54321 54321:54322 54329:54321", "", "", 0},
        {{"chown", "-R", "--from=:54321", ":54329", "t"}, "54321:54321 54322:54322 54323:54323 54321:54329 54321:54322 54323:54329", "", "", 0},
        {{"chown", "-h", "--from=54323", "54329", "lr"}, "54321:54321 54322:54322 54329:54323 54321:54321 54321:54322 54323:54321", "", "", 0},
        {{"chown", "-v", "--from=54321", "54329", "a", "b"}, "54329:54321 54322:54322 54323:54323 54321:54321 54321:54322 54323:54321",
         "changed ownership of 'a' from 54321:54321 to 54329:54321\nownership of 'b' retained as 54322:54322\n", "", 0},
        {{"chown", "-c", "--from=54322", "54329", "a", "b"}, "54321:54321 54329:54322 54323:54323 54321:54321 54321:54322 54323:54321",
         "changed ownership of 'b' from 54322:54322 to 54329:54322\n", "", 0},
        {{"chgrp", "--from=54321", "54329", "a", "b"}, "54321:54329 54322:54322 54323:54323 54321:54321 54321:54322 54323:54321", "", "", 0},
        {{"chown", "--from=nosuchuser", "54329", "a"}, "54321:54321 54322:54322 54323:54323 54321:54321 54321:54322 54323:54321", "",
         "chown: invalid owner: 'nosuchuser'\n", 1},
        {{"chown", "--from=:nosuchgroup", "54329", "a"}, "54321:54321 54322:54322 54323:54323 54321:54321 54321:54322 54323:54321", "",
         "chown: invalid group: 'nosuchgroup'\n", 1},
        {{"chown", "--from"}, "54321:54321 54322:54322 54323:54323 54321:54321 54321:54322 54323:54321", "",
         "chown: option '--from' requires an argument\n", 1},
        {{"chown", "--reference=r", "a", "b"}, "65534:65534 65534:65534 54323:54323 54321:54321 54321:54322 54323:54321", "", "", 0},
        {{"chown", "--reference", "r", "a"}, "65534:65534 54322:54322 54323:54323 54321:54321 54321:54322 54323:54321", "", "", 0},
        {{"chown", "--reference=lr", "a"}, "65534:65534 54322:54322 54323:54323 54321:54321 54321:54322 54323:54321", "", "", 0},
        {{"chown", "-h", "--reference=lr", "lr"}, "54321:54321 54322:54322 65534:65534 54321:54321 54321:54322 54323:54321", "", "", 0},
        {{"chgrp", "--reference=r", "a", "b"}, "54321:65534 54322:65534 54323:54323 54321:54321 54321:54322 54323:54321", "", "", 0},
        {{"chown", "--from=54321", "--reference=r", "a", "b"}, "65534:65534 54322:54322 54323:54323 54321:54321 54321:54322 54323:54321", "", "", 0},
        {{"chown", "-v", "--reference=r", "a"}, "65534:65534 54322:54322 54323:54323 54321:54321 54321:54322 54323:54321",
         "changed ownership of 'a' from 54321:54321 to nobody:nogroup\n", "", 0},
        {{"chown", "--reference=nosuch", "a"}, "54321:54321 54322:54322 54323:54323 54321:54321 54321:54322 54323:54321", "",
         "chown: failed to get attributes of 'nosuch': No such file or directory\n", 1},
        {{"chgrp", "--reference=r"}, "54321:54321 54322:54322 54323:54323 54321:54321 54321:54322 54323:54321", "",
         "chgrp: missing operand\n", 1},
        // options end at the first operand: a later --from is a file
        {{"chown", "54329", "a", "--from=54321"}, "54329:54321 54322:54322 54323:54323 54321:54321 54321:54322 54323:54321", "",
         "chown: cannot access '--from=54321': No such file or directory\n", 1},
    };
    write_file(path("a"), "");
    write_file(path("b"), "");
    write_file(path("r"), "");
    make_link("r", path("lr"));
    make_dir(path("t"));
    write_file(path("t/x"), "");
    write_file(path("t/y"), "");
    // The order here must match the order of the ids in the owners column, because the ids are
    // joined into one string and compared as a whole.
    const char *names[] = {"a", "b", "lr", "t", "t/x", "t/y"};
    for (const auto &c : cases) {
        // The starting ids differ so that a --from value picks out particular files: owner 54321
        // matches a, t and t/x, owner 54323 matches lr and t/y, and group 54321 matches a, t and
        // t/y.
        own("a", 54321, 54321);
        own("b", 54322, 54322);
        own("r", 65534, 65534);
        // The link gets ids unlike those of r, its target. That is how the --reference=lr rows
        // show that the link is followed: they expect 65534:65534 from r, not 54323:54323.
        own("lr", 54323, 54323);
        own("t", 54321, 54321);
        own("t/x", 54321, 54322);
        own("t/y", 54323, 54321);
        Result r = qx_in(c.args);
        std::string what;
        // Many rows share their first arguments, so a failure message carries the whole command
        // line.
        for (const auto &a : c.args)
            what += a + " ";
        EXPECT_EQ(r.out, c.out) << what;
        EXPECT_EQ(r.err, c.err) << what;
        EXPECT_EQ(r.status, c.status) << what;
        std::string owners;
        // Files the command did not name are read as well, so an unwanted change to one of them
        // fails the row too.
        for (const char *n : names)
            owners += (owners.empty() ? "" : " ") + owner_of(path(n));
        EXPECT_EQ(owners, c.owners) << what;
    }
}

// An all-digit owner or group no entry has is that id, as GNU chown takes it; a name the
// databases do not know is still refused. `gnu` is what GNU chown 9.1 left on the same file.
TEST_F(Chown, NumbersWithoutEntries)
{
    // The gnu column is recorded data; no other chown is run here. 4294967294 is the highest id
    // accepted, one below the reserved value that the next rows refuse. Leading zeros are allowed,
    // so 007 is id 7. The -v rows expect 54321 and 54322 as numbers, which holds as long as the
    // system has no entries for them.
    struct {
        std::vector<std::string> args; // on the file f, owned 65534:65534 before
        std::string owner, gnu;
        std::string out, err;
        int status;
    } cases[] = {
        {{"chown", "54321", "f"}, "54321:65534", "54321:65534", "", "", 0},
        {{"chown", "54321:54322", "f"}, "54321:54322", "54321:54322", "", "", 0},
        {{"chown", ":54322", "f"}, "65534:54322", "65534:54322", "", "", 0},
        {{"chown", "007", "f"}, "7:65534", "7:65534", "", "", 0},
        {{"chown", "4294967294", "f"}, "4294967294:65534", "4294967294:65534", "", "", 0},
        {{"chgrp", "54322", "f"}, "65534:54322", "65534:54322", "", "", 0},
        {{"chgrp", "-v", "54322", "f"}, "65534:54322", "65534:54322",
         "changed group of 'f' from nogroup to 54322\n", "", 0},
        {{"chown", "-v", "54321:54322", "f"}, "54321:54322", "54321:54322",
         "changed ownership of 'f' from nobody:nogroup to 54321:54322\n", "", 0},
        {{"chown", "54321x", "f"}, "65534:65534", "65534:65534", "", "chown: invalid owner: '54321x'\n", 1},
        {{"chown", "4294967295", "f"}, "65534:65534", "65534:65534", "", "chown: invalid owner: '4294967295'\n", 1},
        // OWNER: keeps the group: GNU gives root's login group here (0:0), and refuses
        // 54321: as an invalid spec
        {{"chown", "root:", "f"}, "0:65534", "0:0", "", "", 0},
        {{"chown", "54321:", "f"}, "54321:65534", "65534:65534", "", "", 0},
    };
    write_file(path("f"), "");
    for (const auto &c : cases) {
        own("f", 65534, 65534);
        Result r = qx_in(c.args);
        EXPECT_EQ(r.status, c.status) << c.args[1];
        EXPECT_EQ(r.out, c.out) << c.args[1];
        EXPECT_EQ(r.err, c.err) << c.args[1];
        EXPECT_EQ(owner_of(path("f")), c.owner) << c.args[1];
        // Looks at the last character of the first argument, so "root:" and "54321:" are left out
        // while rows that begin with -v are still compared. A row with an empty first argument
        // would break this, since back() needs at least one character.
        if (c.args[1].back() != ':') { // the two rows above where the forms differ on purpose
            EXPECT_EQ(c.owner, c.gnu) << c.args[1];
        }
    }
}

// Ids without a database entry are shown as numbers and kept where the command does not change them.
TEST_F(Chown, IdsWithoutEntries)
{
    // The three commands build on one another: f goes from 54321:54321 to 54321:0, stays there
    // when chgrp asks for the group it already has, and ends as 0:0. A report can mix both forms,
    // as in "54321:root", since owner and group are looked up separately.
    write_file(path("f"), "");
    own("f", orphan, orphan);
    Result r = qx_in({"chown", "-v", ":0", "f"});
    EXPECT_EQ(r.out, "changed ownership of 'f' from 54321:54321 to 54321:root\n");
    EXPECT_EQ(owner_of(path("f")), "54321:0");
    r = qx_in({"chgrp", "-v", "0", "f"});
    EXPECT_EQ(r.out, "group of 'f' retained as root\n");
    r = qx_in({"chown", "-v", "0", "f"});
    EXPECT_EQ(r.out, "changed ownership of 'f' from 54321:root to root:root\n");
    EXPECT_EQ(owner_of(path("f")), "0:0");
}

TEST_F(Chown, LinksThemselvesUnlessDereferenced)
{
    // Made by root, so the target starts as 0:0 and any change that reaches it through the link is
    // visible.
    write_file(path("target"), "");
    make_link("target", path("l"));
    make_link("nosuch", path("dangling"));
    // Without an option the link itself is changed. That also works for a dangling link, as no
    // target has to be found.
    Result r = qx_in({"chown", "65534:65534", "l", "dangling"});
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(owner_of(path("l")), "65534:65534");
    EXPECT_EQ(owner_of(path("dangling")), "65534:65534");
    EXPECT_EQ(owner_of(path("target")), "0:0");
    // Now the target's group changes. The link already has group 65534 from the first command, so
    // the target is the one that shows the effect.
    r = qx_in({"chgrp", "--dereference", "65534", "l"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(owner_of(path("target")), "0:65534");
    // With -h last, the link's group goes back to 0 and the target keeps the 65534 it got from the
    // command before. The two differ afterwards, so the checks show which one was changed.
    r = qx_in({"chgrp", "--dereference", "-h", "0", "l"}); // the last one wins
    EXPECT_EQ(owner_of(path("l")), "65534:0");
    EXPECT_EQ(owner_of(path("target")), "0:65534");
    // Following the link needs a target, so the dangling link that was accepted above is an error
    // here.
    r = qx_in({"chown", "--dereference", "0", "dangling"});
    EXPECT_EQ(r.err, "chown: cannot access 'dangling': No such file or directory\n");
    EXPECT_EQ(r.status, 1);
}

// A user other than root tries to change a file owned by root. The error goes to standard error,
// and -v still prints its own line on standard output saying what was attempted.
TEST_F(Chown, RefusedChange)
{
    write_file(path("f"), "");
    Proc p;
    p.args = {"chown", "-v", "root", "f"};
    p.as_uid = 65534;
    Result r = run_in(p);
    EXPECT_EQ(r.err, "chown: changing ownership of 'f': Operation not permitted\n");
    // The requested owner is the one the file already has, yet the refusal is reported: having
    // nothing to change does not turn the attempt into "retained".
    EXPECT_EQ(r.out, "failed to change ownership of 'f' from root:root to root:root\n");
    EXPECT_EQ(r.status, 1);
    // The same Proc is used again, so the second command also runs as user 65534. For chgrp the
    // error text still says "ownership", while the report line speaks of the group.
    p.args = {"chgrp", "-v", "nogroup", "f"};
    r = run_in(p);
    EXPECT_EQ(r.err, "chgrp: changing ownership of 'f': Operation not permitted\n");
    EXPECT_EQ(r.out, "failed to change group of 'f' from root to nogroup\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(owner_of(path("f")), "0:0");
}

// -R changes the tree and not what links in it point to; -L follows them (never around a loop);
// -H follows only a link named on the command line.
TEST_F(Chown, RecursiveTraversal)
{
    // The tree has a link out of it (t/a/lout to out), a link back to its own top (t/a/up to t),
    // and a link from outside to its top (lt). Together they show whether a walk leaves the tree,
    // goes round the loop, or enters through the operand.
    make_dir(path("out"));
    write_file(path("out/x"), "");
    make_dir(path("t"));
    make_dir(path("t/a"));
    write_file(path("t/a/f"), "");
    make_link(path("out"), path("t/a/lout"));
    make_link("..", path("t/a/up"));
    make_link(path("t"), path("lt"));
    // The columns are ids after the run; t is checked against t/a, one level down, so it shows
    // whether the walk went in at all. -H and -L walk without -R, but -P alone does not: "-P 65534
    // lt" changes just the link. The last of these options decides: "-L" on t reaches out/x
    // through lout, and with "-R" after it out/x stays 0:0.
    struct {
        std::vector<std::string> args;
        std::string t, f, lout, out, out_x, lt;
    } cases[] = {
        {{"chown", "-R", "65534", "t"}, "65534:0", "65534:0", "65534:0", "0:0", "0:0", "0:0"},
        {{"chown", "-P", "65534", "lt"}, "0:0", "0:0", "0:0", "0:0", "0:0", "65534:0"},
        {{"chown", "-RH", "65534", "lt"}, "65534:0", "65534:0", "65534:0", "0:0", "0:0", "65534:0"},
        // links inside are not entered, but what they point to is changed
        {{"chown", "-H", "--dereference", "65534", "lt"}, "65534:0", "65534:0", "0:0", "65534:0", "0:0", "0:0"},
        // the link is changed itself, then walked into
        {{"chown", "-L", "65534", "t"}, "65534:0", "65534:0", "65534:0", "0:0", "65534:0", "0:0"},
        {{"chown", "-L", "-R", "65534", "t"}, "65534:0", "65534:0", "65534:0", "0:0", "0:0", "0:0"},
        {{"chgrp", "-L", "65534", "lt"}, "0:65534", "0:65534", "0:65534", "0:0", "0:65534", "0:65534"},
    };
    for (const auto &c : cases) {
        // These resets do not follow links either, so each of the eight entries gets its own ids
        // back, including both links inside the tree.
        for (auto n : {"t", "t/a", "t/a/f", "t/a/lout", "t/a/up", "out", "out/x", "lt"})
            own(n, 0, 0);
        Result r = qx_in(c.args);
        std::string what = c.args[1] + " " + c.args[c.args.size() - 1];
        // The loop through t/a/up must also pass without a message, in the rows that follow links
        // as well as in the others.
        EXPECT_EQ(r.err, "") << what;
        EXPECT_EQ(r.status, 0) << what;
        EXPECT_EQ(owner_of(path("t/a")), c.t) << what;
        EXPECT_EQ(owner_of(path("t/a/f")), c.f) << what;
        EXPECT_EQ(owner_of(path("t/a/lout")), c.lout) << what;
        EXPECT_EQ(owner_of(path("out")), c.out) << what;
        EXPECT_EQ(owner_of(path("out/x")), c.out_x) << what;
        EXPECT_EQ(owner_of(path("lt")), c.lt) << what;
        // Both links in t/a are treated alike in each row, so up is compared with lout's column.
        // In the --dereference row both stay 0:0, because the change goes to what they point to.
        EXPECT_EQ(owner_of(path("t/a/up")), c.lout) << what; // the loop's link is changed, never entered twice
    }
}

// A directory swapped for a link to outside after it was listed: the link itself is changed,
// nothing behind it, and the directory is reported as changed during the walk. chown is held
// in a write of its -v output while the test swaps.
TEST_F(Chown, SwappedDirectoryIsNotEntered)
{
    SwapScene scene{dir, "", ""};
    scene.build(300);
    const std::string outside = path("outside/" + scene.second + "/f");
    // The command asks for 0:0, which a file made by root has already. Giving this one other ids
    // first is what lets the last check notice a walk that went outside.
    own("outside/" + scene.second + "/f", 65534, 65534);
    PausedResult r = run_paused({"chown", "-Rv", "0:0", "P"}, dir, [&] { scene.swap(false); });
    // If the command was never held, the swap did not happen at the intended moment and the
    // expectations below would mean nothing, so the test is skipped.
    if (!r.paused)
        GTEST_SKIP() << "cannot see where the command waits (/proc/PID/syscall)";
    EXPECT_EQ(r.err, scene.named("chown: 'P/S/SECOND': changed during the walk, not entered\n"));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(owner_of(outside), "65534:65534");
}

// The commands share one tree. The first leaves everything as 0:65534, so the later two find
// nothing to change: -c prints nothing and -v prints "retained" lines.
TEST_F(Chown, RecursiveReportsLines)
{
    make_dir(path("t"));
    write_file(path("t/f"), "");
    Result r = qx_in({"chgrp", "-Rv", "65534", "t"});
    // The whole text is compared, order included: the directory is reported before its entry. One
    // file inside is enough for that, and avoids depending on the order in which a directory lists
    // several.
    EXPECT_EQ(r.out, "changed group of 't' from root to nogroup\nchanged group of 't/f' from root to nogroup\n");
    r = qx_in({"chown", "-Rc", "0:65534", "t/"});
    EXPECT_EQ(r.out, "");
    r = qx_in({"chown", "-Rv", "0:65534", "t/"});
    // A trailing slash on the operand is kept in its own line, but is not doubled when an entry
    // name is added: 't/' and then 't/f'.
    EXPECT_EQ(r.out, "ownership of 't/' retained as root:nogroup\nownership of 't/f' retained as root:nogroup\n");
}

// Following links inside a tree must be asked for with -H or -L: -R (or -P) with --dereference
// is refused before anything is changed, so a link planted in the tree cannot hand its target
// over. Message and status as GNU chown gives them.
TEST_F(Chown, DereferenceInsideTreeNeedsHOrL)
{
    // One link leads to a file and one to a directory, both outside t, so a change that leaked
    // through either kind would show on outfile, out or out/x.
    write_file(path("outfile"), "");
    make_dir(path("out"));
    write_file(path("out/x"), "");
    make_dir(path("t"));
    write_file(path("t/f"), "");
    make_link(path("outfile"), path("t/lfile"));
    make_link(path("out"), path("t/ldir"));
    const char *names[] = {"outfile", "out", "out/x", "t", "t/f", "t/lfile", "t/ldir"};
    // The order of the options matters for the row "-L --dereference -R": the later -R takes back
    // the -L, as in the traversal test, so the refusal applies. --dereference may stand before or
    // after -R with the same result.
    struct {
        std::vector<std::string> args;
        std::string err;
    } refused[] = {
        {{"chown", "-R", "--dereference", "65534", "t"}, "chown: -R --dereference requires either -H or -L\n"},
        {{"chown", "--dereference", "-R", "65534", "t"}, "chown: -R --dereference requires either -H or -L\n"},
        {{"chown", "-RP", "--dereference", "65534", "t"}, "chown: -R --dereference requires either -H or -L\n"},
        {{"chown", "-P", "--dereference", "65534", "t"}, "chown: -R --dereference requires either -H or -L\n"},
        {{"chown", "-L", "--dereference", "-R", "65534", "t"}, "chown: -R --dereference requires either -H or -L\n"},
        {{"chgrp", "-R", "--dereference", "65534", "t"}, "chgrp: -R --dereference requires either -H or -L\n"},
        {{"chgrp", "-RP", "--dereference", "65534", "t"}, "chgrp: -R --dereference requires either -H or -L\n"},
        {{"chown", "-R", "--dereference"}, "chown: -R --dereference requires either -H or -L\n"}, // before the operands
    };
    for (const auto &c : refused) {
        for (auto n : names)
            own(n, 0, 0);
        Result r = qx_in(c.args);
        EXPECT_EQ(r.err, c.err) << c.args[1];
        EXPECT_EQ(r.out, "") << c.args[1];
        EXPECT_EQ(r.status, 1) << c.args[1];
        // Checks all seven entries, inside and outside the tree, since the refusal has to come
        // before the first change and not part of the way through.
        for (auto n : names)
            EXPECT_EQ(owner_of(path(n)), "0:0") << c.args[1] << " " << n;
    }
    // -h after --dereference takes it back: the tree changes, links themselves, never their targets.
    Result r = qx_in({"chown", "-R", "--dereference", "-h", "65534", "t"});
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    // Just an owner was given, so the group stays 0. The refused commands left every entry at 0:0,
    // which is the state this last command started from.
    for (auto n : {"t", "t/f", "t/lfile", "t/ldir"})
        EXPECT_EQ(owner_of(path(n)), "65534:0") << n;
    for (auto n : {"outfile", "out", "out/x"})
        EXPECT_EQ(owner_of(path(n)), "0:0") << n;
}
