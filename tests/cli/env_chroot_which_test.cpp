// env: the working list and its edits, the command started with it and PATH lookup.
// chroot: into a small root built here. which: PATH variants, -a and the status.
#include "bytetools.hpp"
#include "cases.hpp"
#include "usage_letters.hpp"

#include <sys/stat.h>
#include <unistd.h>

using namespace qxt;

namespace {

// Env, Chroot and Which add nothing to TempDirTest except the helpers in Which. They exist so that
// each command gets its own suite name while sharing `dir` and `path()`.
class Env : public TempDirTest {};
class Chroot : public TempDirTest {};
class Which : public TempDirTest {
protected:
    // The shell creates the missing parent directories first, then the file is written with the
    // given mode. Pass 0644 for a file that a lookup must not accept. The path stands between
    // single quotes in the shell command, so `rel` must not contain one. A bare "#!/bin/sh" is
    // enough content because these tests look the files up and do not run them.
    void program(const std::string &rel, unsigned mode = 0755)
    {
        sh("mkdir -p \"$(dirname '" + path(rel) + "')\"");
        write_file(path(rel), "#!/bin/sh\n", mode);
    }
    // The optional PATH lets a row tell a missing variable (std::nullopt) from an empty one ("").
    // The working directory is the temporary one, so operands such as "d1/prog" or "./d2/prog"
    // resolve against the files made by program().
    Result which(const std::vector<std::string> &args, const std::optional<std::string> &path_value)
    {
        Proc p;
        p.args = {"which"};
        p.args.insert(p.args.end(), args.begin(), args.end());
        p.env = {{"PATH", path_value}};
        p.cwd = dir;
        return run(p);
    }
};

// `qorvex env ARGS` started by an outer env with exactly `vars`, so the list is known.
Result env_with(const std::vector<std::string> &vars, const std::vector<std::string> &args, const std::string &cwd = "")
{
    Proc p;
    // The order of the words matters. -i empties the outer list, `vars` fill it, and the first
    // word after them is the command, so qorvex_path() has to follow the variables. With vars
    // {"A=1"} and args {"-u", "A"} the words are: env -i A=1 QORVEX env -u A.
    p.args = {"env", "-i"};
    p.args.insert(p.args.end(), vars.begin(), vars.end());
    p.args.push_back(qorvex_path());
    p.args.push_back("env");
    p.args.insert(p.args.end(), args.begin(), args.end());
    p.cwd = cwd;
    return run(p);
}

} // namespace

TEST_F(Env, WorkingList)
{
    // Setting a name removes its old entry and appends the new one. With A=1, B=2, C=3, the edit
    // A=9 moves C=3 into the first slot and adds A=9 at the end, giving C=3, B=2, A=9. -i leaves
    // the list empty whether it comes before or after -u. Rows with -0 pass an explicit length,
    // because a std::string built from a plain literal would stop at the first NUL. An empty name
    // is accepted, and V=a=b is split at its first '='.
    struct Case {
        std::vector<std::string> vars, args;
        std::string out;
    } cases[] = {
        {{"A=1", "B=2", "C=3"}, {}, "A=1\nB=2\nC=3\n"},
        // Removal moves the last entry into the freed slot.
        {{"A=1", "B=2", "C=3"}, {"-u", "A"}, "C=3\nB=2\n"},
        {{"A=1", "B=2", "C=3"}, {"A=9"}, "C=3\nB=2\nA=9\n"},
        {{"A=1", "B=2"}, {"X=1", "X=2"}, "A=1\nB=2\nX=2\n"},
        {{"A=1", "B=2"}, {"-u", "NONE"}, "A=1\nB=2\n"},
        {{"A=1", "AB=2"}, {"-u", "A"}, "AB=2\n"}, // only the name itself, not a longer one
        {{"A=1", "B=2"}, {"-i"}, ""},
        {{"A=1", "B=2"}, {"-u", "A", "-i"}, ""},
        {{"A=1", "B=2"}, {"-i", "-u", "A"}, ""},
        {{"A=1"}, {"-i", "-0", "N=v"}, std::string("N=v\0", 4)},
        {{"A=1", "B=2"}, {"-0"}, std::string("A=1\0B=2\0", 8)},
        {{"A=1"}, {"-i", "=x", "V=a=b"}, "=x\nV=a=b\n"},
    };
    // Every row must succeed silently, so the error text and status are fixed here instead of
    // being table columns. The printed arguments identify the row that failed.
    for (auto &c : cases) {
        Result r = env_with(c.vars, c.args);
        EXPECT_EQ(r.out, c.out) << testing::PrintToString(c.args);
        EXPECT_EQ(r.err, "") << testing::PrintToString(c.args);
        EXPECT_EQ(r.status, 0) << testing::PrintToString(c.args);
    }
}

TEST_F(Env, Failures)
{
    struct Case {
        std::vector<std::string> args;
        std::string err;
        int status;
    } cases[] = {
        {{"-u"}, "env: missing or invalid operand of -u\n", 2},
        {{"-u", "A=1"}, "env: missing or invalid operand of -u\n", 2},
        {{"-x"}, "Unknown switch: -x\n", 100},
        {{"---"}, "Unknown switch: --\n", 100},
        {{"-i", "/no/such/cmd"}, "env: /no/such/cmd: No such file or directory\n", 1},
        {{"-i", "/etc/passwd"}, "env: /etc/passwd: Permission denied\n", 1},
        {{"-i", "PATH=/nowhere", "sh", "-c", "exit 0"}, "env: sh: No such file or directory\n", 1},
    };
    for (auto &c : cases) {
        Result r = env_with({"A=1"}, c.args);
        EXPECT_EQ(r.out, "") << testing::PrintToString(c.args);
        EXPECT_EQ(r.err, c.err) << testing::PrintToString(c.args);
        EXPECT_EQ(r.status, c.status) << testing::PrintToString(c.args);
    }
    Result r = qx({"env", "--help"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.substr(0, 57), "Usage: env [OPTION]... [NAME=VALUE]... [COMMAND [ARG]...]");
    auto accepted = accepted_letters([](char c) {
        Result x = env_with({}, {std::string("-") + c, "X", "-i"});
        return x.err.find(std::string("Unknown switch: -") + c) != std::string::npos;
    });
    std::set<char> expected = usage_letters(r.out);
    expected.insert('C');
    EXPECT_EQ(letters_text(expected), letters_text(accepted));
}

// -C DIR, as GNU env -C: the command runs in DIR (a relative command name is taken there);
// a DIR that cannot be entered and -C without a command are env's own failures, 125. The
// messages are GNU's first lines (GNU adds "Try 'env --help' for more information." after
// the second); a missing DIR is reported as -u reports a missing name.
TEST_F(Env, ChangeDirectory)
{
    mkdir(path("sub").c_str(), 0755);
    write_file(path("sub/show"), "#!/bin/sh\necho \"in $(pwd) [$V]\"\n", 0755);
    std::vector<CmdCase> cases = {
        {{"-C", path("sub"), "/bin/pwd"}, path("sub") + "\n", "", 0},
        {{"-C", "sub", "V=1", "./show"}, "in " + path("sub") + " [1]\n", "", 0},
        {{"-i", "-C", "sub", "/bin/sh", "-c", "pwd"}, path("sub") + "\n", "", 0},
        {{"-C", "/nonexistent", "true"}, "",
         "env: cannot change directory to '/nonexistent': No such file or directory\n", 125},
        {{"-C", "", "true"}, "", "env: cannot change directory to '': No such file or directory\n", 125},
        {{"-C", "sub/show", "true"}, "", "env: cannot change directory to 'sub/show': Not a directory\n", 125},
        {{"-C", "sub"}, "", "env: must specify command with --chdir (-C)\n", 125},
        {{"-C"}, "", "env: missing or invalid operand of -C\n", 2},
    };
    check_cases(cases, [&](const std::vector<std::string> &a) { return env_with({}, a, dir); });
}

TEST_F(Env, CommandsAndPathLookup)
{
    sh("mkdir -p " + path("bin") + " " + path("other"));
    // Each `show` script prints a different word, so the output tells which one ran. This one also
    // prints its own path, its first argument and V, with brackets that make an empty V visible.
    write_file(path("bin/show"), "#!/bin/sh\necho \"bin $0 $1 [$V]\"\n", 0755);
    write_file(path("other/show"), "#!/bin/sh\necho other\n", 0755);
    // This copy lies in the directory the commands are started from. "planted" in the output of a
    // bare-name lookup would mean that the current directory had been searched.
    write_file(path("show"), "#!/bin/sh\necho planted\n", 0755);

    // The command gets the edited list; everything after it is its own.
    Result r = env_with({"V=old"}, {"V=new", path("bin/show"), "-u"}, dir);
    EXPECT_EQ(r.out, "bin " + path("bin/show") + " -u [new]\n");
    EXPECT_EQ(r.status, 0);

    // A bare name is looked for in the new list's PATH, never in the current directory.
    r = env_with({"PATH=" + path("other")}, {"PATH=" + path("bin") + ":" + path("other"), "show", "x"}, dir);
    // $0 is the full path even though the command was given as a bare name, because the kernel
    // hands the interpreter the path of the script it found. The brackets are empty because V is
    // not in this list.
    EXPECT_EQ(r.out, "bin " + path("bin/show") + " x []\n");
    r = env_with({}, {"PATH=/nowhere:" + path("other"), "show"}, dir);
    EXPECT_EQ(r.out, "other\n");
    r = env_with({}, {"PATH=/nowhere", "show"}, dir);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "env: show: No such file or directory\n");
    // A name with a '/' runs as named.
    r = env_with({}, {"./show"}, dir);
    EXPECT_EQ(r.out, "planted\n");
    // An element of any length is tried whole.
    std::string deep = path(std::string(200, 'd'));
    sh("mkdir -p " + deep + " && cp " + path("other/show") + " " + deep + "/show");
    // The 300-character element is longer than a Linux file name may be, so trying it fails with
    // an error other than "no such file". The search still has to go on to the next element, whose
    // own name has 200 characters.
    r = env_with({}, {"PATH=" + std::string(300, 'x') + ":" + deep, "show"}, dir);
    EXPECT_EQ(r.out, "other\n");
    // Without PATH in the list, /usr/bin:/bin.
    r = env_with({}, {"sh", "-c", "exit 7"}, dir);
    // 7 is none of the statuses env itself returns in these tests, so it must have come from the
    // started shell.
    EXPECT_EQ(r.status, 7);
    // A found file that is not permitted says so, even when a later element has none.
    write_file(path("bin/noexec"), "#!/bin/sh\n", 0644);
    r = env_with({}, {"PATH=" + path("bin") + ":" + path("other"), "noexec"}, dir);
    EXPECT_EQ(r.err, "env: noexec: Permission denied\n");
    EXPECT_EQ(r.status, 1);
}

TEST_F(Chroot, IntoASmallRoot)
{
    if (!is_root())
        GTEST_SKIP() << "chroot needs root";
    // qorvex with its loader and C library, plus a few command links.
    Result made = sh("set -e; mkdir -p root/bin; cp \"$QX\" root/bin/qorvex;"
                     "for f in $(ldd \"$QX\" | grep -o '/[^ ]*'); do mkdir -p root$(dirname $f); cp $f root$f; done;"
                     "cd root/bin; ln -s qorvex echo; ln -s qorvex sh; ln -s qorvex true;"
                     // A sanitizer build reads /proc; the fixture unmounts it again.
                     "if ldd \"$QX\" | grep -q libasan; then mkdir ../proc; mount -t proc proc ../proc; fi",
                     "", dir);
    // A fatal assertion, because with an incomplete root every row below would fail for reasons
    // unrelated to chroot.
    ASSERT_EQ(made.status, 0) << made.err;
    // The variables are name and value pairs, with std::nullopt for one that must be absent.
    // Command names are looked up after the root has changed, so "/nowhere:/bin" finds the links
    // in root/bin. There is no real shell inside, since sh is a link to qorvex. That is why the
    // rows falling back to /bin/sh expect "Unknown command", while SHELL=/bin/echo prints the "-i"
    // it was given.
    struct Case {
        std::vector<std::string> args;
        std::vector<std::pair<std::string, std::optional<std::string>>> env;
        std::string out, err;
        int status;
    } cases[] = {
        {{"root", "/bin/qorvex", "echo", "hi"}, {}, "hi\n", "", 0},
        {{"root", "echo", "in"}, {{"PATH", "/nowhere:/bin"}}, "in\n", "", 0}, // the caller's PATH, inside
        {{"root", "qorvex", "echo", "x"}, {{"PATH", std::nullopt}}, "x\n", "", 0}, // none: /usr/bin:/bin
        {{"root/", "/bin/true"}, {}, "", "", 0},
        {{"root", "qorvex", "echo", "x"}, {{"PATH", "/nowhere"}}, "", "chroot: failed to run command 'qorvex': No such file or directory\n", 1},
        {{"root", "/bin/none"}, {}, "", "chroot: failed to run command '/bin/none': No such file or directory\n", 1},
        // Without a command: SHELL, or /bin/sh when it is empty, with -i.
        {{"root"}, {{"SHELL", "/bin/echo"}}, "-i\n", "", 0},
        {{"root"}, {{"SHELL", ""}}, "", "Unknown command: \"sh\".\n", 1},
        {{"root"}, {{"SHELL", std::nullopt}}, "", "Unknown command: \"sh\".\n", 1},
        {{"root"}, {{"SHELL", "/bin/nosh"}}, "", "chroot: failed to run command '/bin/nosh': No such file or directory\n", 1},
        {{"nodir"}, {}, "", "chroot: nodir: No such file or directory\n", 1},
    };
    for (auto &c : cases) {
        Proc p;
        p.args = {"chroot"};
        p.args.insert(p.args.end(), c.args.begin(), c.args.end());
        p.env = c.env;
        p.cwd = dir;
        Result r = run(p);
        // /bin/sh in the small root is qorvex under a name it does not know: its banner follows.
        bool banner = c.err.rfind("Unknown command", 0) == 0;
        // The first 17 characters are exactly "Utility toolbox." and its newline; the rest of the
        // banner is not compared. The `out` column of those rows is therefore unused, and all
        // other rows compare their whole output.
        EXPECT_EQ(banner ? r.out.substr(0, 17) : r.out, banner ? "Utility toolbox.\n" : c.out)
            << testing::PrintToString(c.args);
        EXPECT_EQ(r.err, c.err) << testing::PrintToString(c.args);
        EXPECT_EQ(r.status, c.status) << testing::PrintToString(c.args);
    }
    // An unprivileged caller is refused.
    Proc p;
    // The same command has just succeeded as root in the table, so a failure here comes from the
    // changed user and not from the contents of the root.
    p.args = {"chroot", "root", "/bin/true"};
    p.cwd = dir;
    p.as_uid = 65534;
    Result r = run(p);
    EXPECT_EQ(r.err, "chroot: root: Operation not permitted\n");
    EXPECT_EQ(r.status, 1);
}

TEST(ChrootOptions, Messages)
{
    const std::vector<CmdCase> cases = {
        {{"chroot"}, "", "chroot: missing operand\n", 1},
        {{"chroot", "-x", "/"}, "", "chroot: unknown switch: -x\n", 100},
        {{"chroot", "--help"}, "Usage: chroot NEWROOT [COMMAND [ARG...]\nRun command or interactive shell with special root directory.\n", "", 0},
    };
    check_cases(cases, [&](const std::vector<std::string> &args) { return qx(args); });
}

TEST_F(Which, PathVariants)
{
    program("d1/prog");
    program("d2/prog");
    program("d2/other");
    program("d1/plain", 0644);   // not executable
    // Directories normally carry execute bits too, so a check of permissions alone would accept
    // `adir`. Its row expects it to be reported as not found.
    sh("mkdir -p " + path("d1/adir") + " " + path("d2/adir"));
    const std::string d1 = path("d1"), d2 = path("d2");
    // The status is the number of names not found: `plain` and `adir` give 2, and a, b and c give
    // 3. An unknown switch gives 100 instead. Switches are recognised after names as well and
    // apply to all of them, so "prog -a other" also lists both copies of prog.
    struct Case {
        std::vector<std::string> args;
        std::optional<std::string> path;
        std::string out, err;
        int status;
    } cases[] = {
        {{"prog"}, d1 + ":" + d2, d1 + "/prog\n", "", 0},
        {{"-a", "prog"}, d1 + ":" + d2, d1 + "/prog\n" + d2 + "/prog\n", "", 0},
        {{"prog", "-a", "other"}, d1 + ":" + d2, d1 + "/prog\n" + d2 + "/prog\n" + d2 + "/other\n", "", 0},
        {{"prog"}, "::" + d2 + "/::" + d1, d2 + "/prog\n", "", 0}, // empty elements skipped, no doubled '/'
        {{"plain", "adir"}, d1 + ":" + d2, "",
         "which: no plain in (" + d1 + ":" + d2 + ")\nwhich: no adir in (" + d1 + ":" + d2 + ")\n", 2},
        {{"prog", "nope"}, d1, d1 + "/prog\n", "which: no nope in (" + d1 + ")\n", 1},
        {{"a", "b", "c"}, std::nullopt, "", "which: no a in ()\nwhich: no b in ()\nwhich: no c in ()\n", 3},
        {{"prog"}, "", "", "which: no prog in ()\n", 1},
        {{}, d1, "", "", 0},
        // A name with a '/' is checked as given, not joined to the directories.
        {{"/bin/sh"}, d1, "/bin/sh\n", "", 0},
        {{"d1/prog"}, "/nowhere", "d1/prog\n", "", 0},
        {{"-a", "./d2/prog"}, d1 + ":" + d2, "./d2/prog\n", "", 0},
        {{"d1/plain"}, d1, "", "which: no d1/plain in (" + d1 + ")\n", 1},
        {{"-x", "prog"}, d1, "", "which: unknown switch: -x\n", 100},
    };
    for (auto &c : cases) {
        Result r = which(c.args, c.path);
        EXPECT_EQ(r.out, c.out) << testing::PrintToString(c.args);
        EXPECT_EQ(r.err, c.err) << testing::PrintToString(c.args);
        EXPECT_EQ(r.status, c.status) << testing::PrintToString(c.args);
    }
}

TEST_F(Which, TwoProgramsInTwoDirectories)
{
    program("d1/p");
    program("d1/q");
    program("d2/p");
    program("d2/q");
    const std::string d1 = path("d1"), d2 = path("d2");
    Result r = which({"-a", "p", "q"}, d1 + ":" + d2);
    // Results are grouped by name in operand order, and within a name by PATH order. Both copies
    // of p come before the first q.
    EXPECT_EQ(r.out, d1 + "/p\n" + d2 + "/p\n" + d1 + "/q\n" + d2 + "/q\n");
    EXPECT_EQ(r.status, 0);
    Result help = qx({"which", "--help"});
    EXPECT_EQ(help.out, "Usage: which [OPTION]... PROGRAM...\nShows the full path of commands.\n\n"
                        "    -a    print all matching executables in PATH, not just the first\n");
    // No program name is passed, so an accepted letter has nothing to look up and cannot add a "no
    // ... in" message. Only the switch message counts as a refusal.
    auto accepted = accepted_letters([](char c) {
        Result x = qx({"which", std::string("-") + c});
        return x.err.find(std::string("unknown switch: -") + c) != std::string::npos;
    });
    EXPECT_EQ(letters_text(usage_letters(help.out)), letters_text(accepted));
}
