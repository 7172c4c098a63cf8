// chmod: modes after the change, its own argument scan, report lines and tree walks.
#include "bytetools.hpp"
#include "fstree.hpp"
#include "paused_run.hpp"
#include "qx_test.hpp"

#include <sys/stat.h>
#include <unistd.h>

using namespace qxt;

namespace {

// Compared whole with standard output, so a change in spacing, wording or line order of the help
// text has to be made here as well.
const std::string usage = "Usage: chmod [OPTION]... MODE[,MODE]... FILE...\n"
                          "Change permissions of a file. MODE can be an octal number (e.g 777)\n"
                          "or a modification command '[ugoa]*[+-=][rwx]+'.\n"
                          "\n"
                          "  -c, --changes    like verbose but report only when a change is made\n"
                          "  -f, --silent     suppress most error messages\n"
                          "  -M, --showmode   display the resultant mode and mask to work with\n"
                          "  -R, --recursive  change files and directories recursively\n"
                          "  -v, --verbose    output a diagnostic for every file processed\n";

// Fixture for the chmod tests: a temporary directory for each test plus a fixed umask, so the
// modes that files and directories start from do not depend on the caller's environment.
class Chmod : public TempDirTest {
protected:
    void SetUp() override
    {
        // The umask belongs to the whole process and child processes inherit it, so the commands
        // run by a test see 022 too. A directory asked for as 0777 comes out as 0755, the starting
        // mode the recursive reports expect.
        TempDirTest::SetUp();
        umask(022);
    }
};

} // namespace

// Argument errors end the command before any file is touched.
TEST_F(Chmod, ArgumentErrors)
{
    write_file(path("f"), "", 0644);
    struct {
        std::vector<std::string> args;
        std::string out, err;
        int status;
    } cases[] = {
        {{"chmod"}, "", "chmod: missing operand\n", 1},
        {{"chmod", "--help", "nosuch"}, usage, "", 0},
        {{"chmod", "-v", "--help"}, usage, "", 0},
        {{"chmod", "700"}, "", "chmod: missing operand\n", 1},
        {{"chmod", "-R", "f"}, "", "chmod: invalid mode: f\n", 2},
        {{"chmod", "--nosuch", "700", "f"}, "", "chmod: unknown argument: '--nosuch'\n", 1},
        {{"chmod", "--", "f", "g"}, "", "chmod: MODE sytax error\n", 2}, // after "--" comes the mode
        {{"chmod", "f", "--"}, "", "chmod: invalid mode: f\n", 2},
        {{"chmod", "-Rq", "700", "f"}, "", "chmod: unknown argument: '-Rq'\n", 1},
        {{"chmod", "--verbx", "700", "f"}, "", "chmod: unknown argument: '--verbx'\n", 1},
        {{"chmod", "17777", "f"}, "", "chmod: invalid mode: 17777\n", 2},
        {{"chmod", "68", "f"}, "", "chmod: non-octal digit found in MODE\n", 2},
        {{"chmod", "u+rw-x", "f"}, "", "chmod: MODE sytax error\n", 2},
        {{"chmod", "u+S", "f"}, "", "chmod: MODE sytax error\n", 2},
        {{"chmod", "g=u", "f"}, "", "chmod: MODE sytax error\n", 2}, // no copying from a class
        {{"chmod", "f", "--reference"}, "", "chmod: option '--reference' requires an argument\n", 1},
        {{"chmod", "--reference=f"}, "", "chmod: missing operand\n", 1},
        {{"chmod", "--reference=nosuch", "f"}, "",
         "chmod: failed to get attributes of 'nosuch': No such file or directory\n", 1},
        {{"chmod", "f", "-vw", "g"}, "", "chmod: MODE sytax error\n", 2}, // v is read, then w makes it a mode
    };
    for (const auto &c : cases) {
        Result r = qx_in(c.args);
        EXPECT_EQ(r.out, c.out) << c.args.back();
        EXPECT_EQ(r.err, c.err) << c.args.back();
        EXPECT_EQ(r.status, c.status) << c.args.back();
        EXPECT_EQ(mode_of(path("f")), 0644);
    }
}

TEST_F(Chmod, Modes)
{
    struct {
        std::vector<std::string> args; // "f" is the file
        unsigned from, to;
        std::string out, err;
    } cases[] = {
        {{"644", "f"}, 0600, 0644, "", ""},
        {{"u+x,go-w", "f"}, 0666, 0744, "", ""},
        {{"=r", "f"}, 0777, 0444, "", ""},
        {{"g=", "f"}, 0775, 0705, "", ""},
        {{"-w", "f"}, 0666, 0444, "", ""},          // a mode, not an option
        {{"-", "f"}, 0640, 0640, "", ""},           // changes nothing
        {{"f", "600"}, 0644, 0600, "", ""},         // the file may come first
        {{"-R", "f", "-v", "o+r"}, 0600, 0604, "mode of 'f' changed from 0600 (rw-------) to 0604 (rw----r--)\n", ""},
        {{"u+x", "f"}, 04644, 04744, "", ""},       // keeps its set-user-ID bit
        {{"g+w", "f"}, 04755, 04775, "", ""},
        {{"u=rw", "f"}, 04755, 0655, "", ""},       // '=' names u's set-user-ID bit
        {{"755", "f"}, 06755, 0755, "", ""},        // an octal mode on a file sets what it says
        {{"-v", "644", "f"}, 0644, 0644, "mode of 'f' retained as 0644 (rw-r--r--)\n", ""},
        {{"-v", "644", "f"}, 02644, 0644, "mode of 'f' changed from 02644 (rw-r--r--) to 0644 (rw-r--r--)\n", ""},
        {{"-c", "644", "f"}, 0644, 0644, "", ""},
        {{"--changes", "a-x", "f"}, 0755, 0644, "mode of 'f' changed from 0755 (rwxr-xr-x) to 0644 (rw-r--r--)\n", ""},
        {{"-M", "640", "f"}, 0600, 0640, "", "chmod: attr=0640\nchmod: mask=0777\n"},
        {{"--showmode", "--quiet", "go+rx,u-w", "f"}, 0600, 0455, "", "chmod: attr=055\nchmod: mask=0255\n"},
        {{"-M", "u+s,+X", "f"}, 0600, 04600, "", "chmod: attr=04000\nchmod: mask=04111\n"},
        {{"-M", "2755", "f"}, 0600, 02755, "", "chmod: attr=02755\nchmod: mask=02777\n"},
    };
    for (const auto &c : cases) {
        write_file(path("f"), "data", c.from);
        ASSERT_EQ(chmod(path("f").c_str(), c.from), 0);
        std::vector<std::string> args{"chmod"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        Result r = qx_in(args);
        EXPECT_EQ(r.status, 0) << c.args[0] << " " << r.err;
        EXPECT_EQ(r.out, c.out) << c.args[0];
        EXPECT_EQ(r.err, c.err) << c.args[0];
        EXPECT_EQ(mode_of(path("f")), static_cast<int>(c.to)) << c.args[0];
        EXPECT_EQ(read_file(path("f")), "data");
    }
}

// Special bits through a tree walk: a directory keeps its set-ID bits unless an octal mode
// of five digits says them; a clause keeps every bit it does not name. Each row is what GNU
// chmod 9.1 (under umask 0) left on the same tree.
TEST_F(Chmod, SpecialBitsAsGnu)
{
    const char *names[] = {"t", "t/a", "t/a/b", "t/a/b/h", "t/a/g", "t/f"};
    const unsigned before[] = {01777, 02775, 02775, 02644, 06755, 04755};
    struct {
        std::string mode;
        unsigned after[6];
    } cases[] = {
        {"o-r", {01773, 02771, 02771, 02640, 06751, 04751}},
        {"g-w", {01757, 02755, 02755, 02644, 06755, 04755}},
        {"u=rw", {01677, 02675, 02675, 02644, 02655, 0655}},
        {"=rwx", {0777, 02777, 02777, 0777, 0777, 0777}},
        {"a=rx", {0555, 02555, 02555, 0555, 0555, 0555}},
        {"755", {0755, 02755, 02755, 0755, 0755, 0755}},
        {"0644", {0644, 02644, 02644, 0644, 0644, 0644}},
        {"00755", {0755, 0755, 0755, 0755, 0755, 0755}},
        {"+X", {01777, 02775, 02775, 02644, 06755, 04755}},
        {"=X", {0111, 02111, 02111, 0, 0111, 0111}}, // each file's own execute bits count
        {"a-x,u+X", {01766, 02764, 02764, 02644, 06644, 04644}},
        {"=rw,+X", {0777, 02777, 02777, 0666, 0666, 0666}},
        {"u+s,o+t", {05777, 07775, 07775, 07644, 07755, 05755}},
        {"-s", {01777, 0775, 0775, 0644, 0755, 0755}},
        {"g-s,-t", {0777, 0775, 0775, 0644, 04755, 04755}},
        {"2700", {02700, 02700, 02700, 02700, 02700, 02700}},
    };
    make_dir(path("t"));
    make_dir(path("t/a"));
    make_dir(path("t/a/b"));
    write_file(path("t/a/b/h"), "");
    write_file(path("t/a/g"), "");
    write_file(path("t/f"), "");
    for (const auto &c : cases) {
        for (int i = 0; i < 6; i++)
            ASSERT_EQ(chmod(path(names[i]).c_str(), before[i]), 0);
        Result r = qx_in({"chmod", "-R", c.mode, "t"});
        EXPECT_EQ(r.err, "") << c.mode;
        EXPECT_EQ(r.status, 0) << c.mode;
        for (int i = 0; i < 6; i++)
            EXPECT_EQ(mode_of(path(names[i])), static_cast<int>(c.after[i])) << c.mode << " " << names[i];
    }
}

// s, t and X in clauses, four-digit octal modes and --reference, next to GNU chmod 9.1 on the
// same file or directory under the same umask (022).
TEST_F(Chmod, ExtensionsAsGnu)
{
    struct {
        std::vector<std::string> args; // "f" is the file or directory, "r" a file of mode 02750
        bool dir;
        unsigned from, to;
        std::string out;
    } cases[] = {
        {{"u+s", "f"}, false, 0755, 04755, ""},
        {{"g+s", "f"}, false, 0755, 02755, ""},
        {{"o+t", "f"}, false, 0755, 01755, ""},
        {{"+t", "f"}, false, 0755, 01755, ""},
        {{"-s", "f"}, false, 06755, 0755, ""}, // a mode, as -w is
        {{"-t", "f"}, false, 01755, 0755, ""},
        {{"+X", "f"}, false, 0644, 0644, ""},
        {{"+X", "f"}, false, 0744, 0755, ""},
        {{"-X", "f"}, false, 0755, 0644, ""},
        {{"+X", "f"}, true, 0644, 0755, ""},
        {{"4755", "f"}, false, 0644, 04755, ""},
        {{"1777", "f"}, false, 0644, 01777, ""},
        {{"7777", "f"}, false, 0644, 07777, ""},
        {{"0644", "f"}, false, 06755, 0644, ""},
        {{"6755", "f"}, true, 02775, 06755, ""},
        {{"0755", "f"}, true, 02775, 02755, ""},  // a directory keeps set-ID bits not named
        {{"00755", "f"}, true, 02775, 0755, ""}, // unless the mode has five digits
        {{"g-s", "f"}, true, 02775, 0775, ""},
        {{"u=rwx,g=rx", "f"}, true, 06755, 06755, ""},
        {{"--reference=r", "f"}, false, 0644, 02750, ""},
        {{"--reference", "r", "f"}, false, 0644, 02750, ""},
        {{"f", "--reference=r"}, false, 0644, 02750, ""},
        {{"--reference=r", "f"}, true, 06775, 02750, ""}, // every bit, a directory's too
        // GNU: "... to 4755 (rwsr-xr-x)": the report keeps its own form, rwx letters only
        {{"-v", "4755", "f"}, false, 0644, 04755, "mode of 'f' changed from 0644 (rw-r--r--) to 04755 (rwxr-xr-x)\n"},
    };
    for (const auto &c : cases) {
        if (c.dir)
            make_dir(path("f"));
        else
            write_file(path("f"), "data");
        ASSERT_EQ(chmod(path("f").c_str(), c.from), 0);
        write_file(path("r"), "");
        ASSERT_EQ(chmod(path("r").c_str(), 02750), 0);
        std::vector<std::string> args{"chmod"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        Result r = qx_in(args);
        std::string what = c.args[0] + (c.dir ? " on a directory" : " on a file");
        EXPECT_EQ(r.status, 0) << what << " " << r.err;
        EXPECT_EQ(r.err, "") << what;
        EXPECT_EQ(r.out, c.out) << what;
        EXPECT_EQ(mode_of(path("f")), static_cast<int>(c.to)) << what;
        TearDown();
        SetUp();
    }
}

TEST_F(Chmod, OperandFailures)
{
    write_file(path("f"), "", 0600);
    // Following this link fails with "No such file or directory", and the message has to name the
    // link as typed, not the target it lacks.
    make_link("nosuch", path("dangling"));
    make_link("f", path("lf"));
    struct {
        std::vector<std::string> args;
        std::string out, err;
        // With -f the message goes away but the status stays 1, so scripts can still see the
        // failure.
        int status;
    } cases[] = {
        {{"chmod", "644", "missing", "f"}, "", "chmod: cannot access 'missing': No such file or directory\n", 1},
        {{"chmod", "-f", "644", "missing"}, "", "", 1},
        {{"chmod", "600", "dangling"}, "", "chmod: cannot access 'dangling': No such file or directory\n", 1},
        {{"chmod", "640", "lf"}, "", "", 0}, // a link named as an operand is followed
    };
    for (const auto &c : cases) {
        Result r = qx_in(c.args);
        EXPECT_EQ(r.out, c.out) << c.args[2];
        EXPECT_EQ(r.err, c.err) << c.args[2];
        EXPECT_EQ(r.status, c.status) << c.args[2];
    }
    // 0640 is asked for only by the last row, which names the link lf, so this value shows that
    // the change went through the link to f.
    EXPECT_EQ(mode_of(path("f")), 0640);
}

TEST_F(Chmod, RefusedChange)
{
    // Only root can start the command under another user id.
    if (!is_root())
        GTEST_SKIP() << "runs the command as another user";
    write_file(path("f"), "", 0644);
    Proc p;
    p.args = {"chmod", "-v", "600", "f"};
    // The file belongs to root, and only the owner or a privileged process may change a mode, so
    // the system refuses with EPERM.
    p.as_uid = 65534;
    Result r = run_in(p);
    EXPECT_EQ(r.err, "chmod: changing permissions of 'f': Operation not permitted\n");
    // With -v a failed change is reported on standard output as well, with the mode that was asked
    // for, in addition to the error on standard error.
    EXPECT_EQ(r.out, "failed to change mode of 'f' changes from 0644 (rw-r--r--) to 0600 (rw-------)\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(mode_of(path("f")), 0644);
}

// The directory before its entries; links inside the tree are neither changed nor entered,
// so nothing outside the tree changes.
TEST_F(Chmod, RecursiveStaysInsideTheTree)
{
    // These lie beside the tree t and are reached from it only through links, so any change to
    // them shows that the walk left the tree.
    make_dir(path("out"));
    write_file(path("out/secret"), "s", 0644);
    write_file(path("outfile"), "o", 0644);
    make_dir(path("t"));
    make_dir(path("t/sub"));
    write_file(path("t/sub/g"), "g", 0644);
    make_link(path("out"), path("t/sub/ldir"));
    make_link(path("outfile"), path("t/lfile"));
    Result r = qx_in({"chmod", "-Rv", "700", "t"});
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    // Sorted on both sides because the order in which a directory lists its entries is not fixed.
    // The two links get no line at all.
    EXPECT_EQ(sorted_lines(r.out), sorted_lines("mode of 't' changed from 0755 (rwxr-xr-x) to 0700 (rwx------)\n"
                                                "mode of 't/sub' changed from 0755 (rwxr-xr-x) to 0700 (rwx------)\n"
                                                "mode of 't/sub/g' changed from 0644 (rw-r--r--) to 0700 (rwx------)\n"));
    // The part of the order that is fixed gets checked separately: the top directory comes first,
    // and t/sub comes before the file inside it.
    EXPECT_EQ(r.out.substr(0, r.out.find('\n')), "mode of 't' changed from 0755 (rwxr-xr-x) to 0700 (rwx------)");
    EXPECT_LT(r.out.find("'t/sub' changed"), r.out.find("'t/sub/g'"));
    // One line per entry with type, mode, path and contents or link target, in text order rather
    // than tree order. The link targets were created as full paths, so they are put together with
    // path() here.
    EXPECT_EQ(tree_of(dir), "d 700 t\n"
                            "d 700 t/sub\n"
                            "d 755 out\n"
                            "f 644 out/secret=s\n"
                            "f 644 outfile=o\n"
                            "f 700 t/sub/g=g\n"
                            "l t/lfile->" + path("outfile") + "\n"
                            "l t/sub/ldir->" + path("out") + "\n");
    // A link named on the command line is followed, and its tree walked.
    r = qx_in({"chmod", "-R", "go-rwx", "t/sub/ldir"});
    EXPECT_EQ(r.status, 0) << r.err;
    // The walk through the link reaches the real directory: "go-rwx" takes out from 0755 to 0700
    // and the file in it from 0644 to 0600.
    EXPECT_EQ(mode_of(path("out")), 0700);
    EXPECT_EQ(mode_of(path("out/secret")), 0600);
}

TEST_F(Chmod, RecursiveReportsWhatItCannotRead)
{
    if (!is_root())
        GTEST_SKIP() << "the tree is handed to another user";
    make_dir(path("t"));
    // Stays with root while t and t/f are handed over below, so the other user can neither change
    // its mode nor list it.
    make_dir(path("t/closed"), 0700);
    write_file(path("t/closed/x"), "", 0644);
    write_file(path("t/f"), "", 0644);
    ASSERT_EQ(chown(path("t").c_str(), 65534, 65534), 0);
    ASSERT_EQ(chown(path("t/f").c_str(), 65534, 65534), 0);
    Proc p;
    p.args = {"chmod", "-R", "a+r", "t"};
    p.as_uid = 65534;
    Result r = run_in(p);
    // Exactly one message: once the change of t/closed is refused, no second error follows about
    // reading it.
    EXPECT_EQ(r.err, "chmod: changing permissions of 't/closed': Operation not permitted\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(mode_of(path("t/f")), 0644);
    EXPECT_EQ(mode_of(path("t/closed/x")), 0644);
    ASSERT_EQ(chown(path("t/closed").c_str(), 65534, 65534), 0);
    // "go-r" leaves 0300 as it is, so the change itself succeeds now that the directory has a new
    // owner. Listing needs the read bit, so this time the error comes from reading the directory.
    ASSERT_EQ(chmod(path("t/closed").c_str(), 0300), 0); // searchable, not readable
    p.args = {"chmod", "-R", "go-r", "t"};
    r = run_in(p);
    EXPECT_EQ(r.err, "chmod: cannot access 't/closed': Permission denied\n");
    EXPECT_EQ(r.status, 1);
    // 0644 without the group and other read bits is 0600, which shows that the failure in t/closed
    // did not stop the walk of the rest.
    EXPECT_EQ(mode_of(path("t/f")), 0600);
    p.args = {"chmod", "-Rf", "go-r", "t"};
    r = run_in(p);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 1);
}

// Another directory takes the place of one listed but not yet entered: it is changed by name,
// but not entered, and reported as every walker reports a directory changed during the walk.
// chmod is held in a write of its -v output while the test swaps.
TEST_F(Chmod, SwappedDirectoryIsNotEntered)
{
    SwapScene scene{dir, "", ""};
    scene.build(300);
    const std::string second = path("P/S/" + scene.second);
    PausedResult r = run_paused({"chmod", "-Rv", "700", "P"}, dir, [&] {
        ASSERT_EQ(rename(second.c_str(), path("P/S/moved").c_str()), 0);
        ASSERT_EQ(rename(path("outside/" + scene.second).c_str(), second.c_str()), 0);
    });
    if (!r.paused)
        GTEST_SKIP() << "cannot see where the command waits (/proc/PID/syscall)";
    EXPECT_EQ(r.err, scene.named("chmod: 'P/S/SECOND': changed during the walk, not entered\n"));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(mode_of(second), 0700);
    EXPECT_EQ(mode_of(second + "/f"), 0644);
    EXPECT_EQ(mode_of(path("P/S/moved/f")), 0644);
}

// A deep tree needs no more descriptors than a shallow one.
TEST_F(Chmod, DeepTreeUnderSmallDescriptorLimit)
{
    std::string p = path("t");
    // Builds t, t/d, t/d/d and so on, 60 directories deep, with a file in each. After the last
    // round p names a directory that was not made.
    for (int depth = 0; depth < 60; depth++) {
        make_dir(p);
        write_file(p + "/f", "", 0644);
        p += "/d";
    }
    // The limit is set in a shell so that it binds the command and not the test process. With 20
    // descriptors, a walk that kept one open for each of the 60 levels would run out.
    Result r = sh("ulimit -n 20 && \"$QX\" chmod -R 700 t", "", dir);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    p = path("t");
    for (int depth = 0; depth < 60; depth++) {
        ASSERT_EQ(mode_of(p), 0700) << depth;
        ASSERT_EQ(mode_of(p + "/f"), 0700) << depth;
        p += "/d";
    }
}

// A report that cannot be written fails the command, but every file is still changed.
TEST_F(Chmod, FailedReportsStillChangeEverything)
{
    make_dir(path("t"));
    // Each report line is a little under 90 bytes, so 300 of them make about 26 KB. An output
    // buffer smaller than that fills and fails while files are still waiting to be changed.
    for (int i = 0; i < 300; i++)
        write_file(path("t/file-with-a-long-name-" + std::to_string(i)), "", 0644);
    Proc p;
    p.args = {"chmod", "-Rv", "600", "t"};
    // Every write to this device fails with ENOSPC.
    p.stdout_file = "/dev/full";
    Result r = run_in(p);
    // The failure is reported once, not once for each lost line.
    EXPECT_EQ(r.err, "chmod: write error: No space left on device\n");
    EXPECT_EQ(r.status, 1);
    for (int i = 0; i < 300; i++)
        ASSERT_EQ(mode_of(path("t/file-with-a-long-name-" + std::to_string(i))), 0600) << i;
}
