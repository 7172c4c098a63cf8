// su: the terminal check, options and messages, the task, the shell's environment and status.
#include "cases.hpp"
#include "qx_test.hpp"
#include "setid.hpp"
#include "usage_letters.hpp"

#include <algorithm>
#include <sstream>
#include <pwd.h>
#include <sys/stat.h>

using namespace qxt;

namespace {

// Compared byte for byte with the output of --help, and also the source of the option letters in
// UsageNamesTheAcceptedLetters, so a new option has to appear here as well as in su.
const std::string su_usage = "Usage: su [OPTION]... [USER [ARGUMENT]...]\n"
                             "Change the effective user ID and group ID to that of USER.\n"
                             "If USER is not given, \"root\" is assumed.\n"
                             "\n"
                             "    -c    COMMAND    pass a single command to the shell with -c\n"
                             "    -p    do not reset environment variables (preserve existing)\n"
                             "    -s    SHELL    use SHELL if /etc/shells allows it\n";

// su in a pseudo-terminal; as the unprivileged user when asked and possible.
Proc su_proc(const std::vector<std::string> &args, bool unprivileged = false)
{
    Proc p;
    p.args = {"su"};
    // Callers pass only what follows the command name; a test that assigns args directly has to
    // put "su" first itself.
    p.args.insert(p.args.end(), args.begin(), args.end());
    // Without a terminal on standard input su ends before it reads its options, so everything but
    // that one check needs this.
    p.tty = true;
    p.timeout_s = 20;
    // Only root can switch to another uid. Without root the process already lacks the rights, so
    // the flag changes nothing and the same results are expected.
    if (unprivileged && is_root())
        p.as_uid = 65534;
    return p;
}

// Lines of `text`, sorted, without the PWD the shell exports of its own accord.
std::vector<std::string> env_lines(const std::string &text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    // rfind with position 0 matches only at the start of the line, so a variable such as OLDPWD,
    // or a value containing "PWD=", is kept.
    for (std::string line; std::getline(in, line);)
        if (line.rfind("PWD=", 0) != 0)
            lines.push_back(line);
    // The order in which env prints is no part of the contract; sorting lets the tests compare
    // whole lists.
    std::sort(lines.begin(), lines.end());
    return lines;
}

// A registry directory: env/ with two values and a key of values, and the spawn's keys.
class SuRegistry : public TempDirTest {
protected:
    void SetUp() override
    {
        TempDirTest::SetUp();
        // mkdir makes one level at a time, so each parent stands before its children in this list.
        for (const char *d : {"reg", "reg/env", "reg/env/LIST", "reg/env/LIST/skipped", "reg/run", "reg/run/svc",
                              "reg/run/dev", "noloader", "noloader/env"})
            ASSERT_EQ(mkdir(path(d).c_str(), 0755), 0) << d;
        write_file(path("reg/env/FOO"), "bar");
        // The explicit length keeps the bytes after the NUL: 13 for the two directories, 1 for the
        // NUL and 4 for "tail" make 18. The environment test expects PATH to end at the NUL.
        write_file(path("reg/env/PATH"), std::string("/usr/bin:/bin\0tail", 18));
        // A key under env becomes one variable with its values joined by colons, here LIST=x:y.
        // The subkey "skipped" adds nothing to it.
        write_file(path("reg/env/LIST/a"), "x");
        write_file(path("reg/env/LIST/b"), "y");
        write_file(path("reg/run/svc/loader"), "1");
        write_file(path("reg/run/dev/vfs"), "1");
        // This tree has an environment but no run/svc/loader, the one difference that
        // StatusIsTheShells needs to see a start fail.
        write_file(path("noloader/env/FOO"), "bar");
    }

    Result su_with(const std::string &registry, const std::vector<std::string> &args)
    {
        Proc p = su_proc(args);
        // CALLER is a marker: whether it shows up in the shell tells if the caller's environment
        // was kept or replaced.
        p.env = {{"QORVEX_REGISTRY", path(registry)}, {"CALLER", "here"}};
        return run(p);
    }
};

void skip_unless_root()
{
    if (!is_root())
        GTEST_SKIP() << "su needs root";
}

} // namespace

TEST(Su, StandardInputMustBeATerminal)
{
    // Even --help is refused, which shows that the terminal check comes before option parsing.
    for (const std::vector<std::string> &args : {std::vector<std::string>{"su"}, {"su", "--help"}, {"su", "-c", "true"}}) {
        Result r = qx(args);
        EXPECT_EQ(r.status, 255) << args.back();
        EXPECT_EQ(r.err, "su: stdin must be a TTY\n");
        EXPECT_EQ(r.out, "");
    }
}

TEST(Su, OptionsUsersAndShells)
{
    // Each case ends before a task is made, so none depends on the caller's rights. A repeated -p
    // is accepted while a repeated -c or -s is not, and the first operand is the user: in "alice
    // root" it is alice who is refused. Leaving the user out gives the same -s message as naming
    // root.
    const std::vector<CmdCase> cases = {
        {{"--help"}, su_usage, "", 0},
        {{"-c", "a", "-c", "b"}, "", "su: -c: cannot be set multiple times\n", 1},
        {{"-s", "/bin/sh", "-s", "/bin/sh"}, "", "su: -s: cannot be set multiple times\n", 1},
        {{"-c"}, "", "su: -c: missing operand\n", 1},
        {{"-p", "-s"}, "", "su: -s: missing operand\n", 1},
        {{"alice"}, "", "TODO: accept all users not just root\n", 1},
        {{"-p", "-p", "alice", "root"}, "", "TODO: accept all users not just root\n", 1},
        {{"-s", "/bin/sh", "root"}, "", "TODO: parse /etc/shells and select proper shell\n", 1},
        {{"-s", "/bin/sh"}, "", "TODO: parse /etc/shells and select proper shell\n", 1},
        {{"-x"}, "", "su: unknown switch: -x\n", 100},
    };
    check_cases(cases, [&](const std::vector<std::string> &args) { return run(su_proc(args, true)); });
}

TEST(Su, UsageNamesTheAcceptedLetters)
{
    // The predicate answers whether a letter is unknown, which su reports with status 100. A
    // letter that fails in another way, such as -c without its operand and its status 1, still
    // counts as accepted.
    std::set<char> accepted = accepted_letters(
        [](char l) { return run(su_proc({std::string("-") + l}, true)).status == 100; });
    // -l (a login) is known beside the letters the usage text names.
    std::set<char> named = usage_letters(su_usage);
    named.insert('l');
    EXPECT_EQ(letters_text(named), letters_text(accepted));
}

TEST(Su, CallerWithoutSuperRightsGetsNoTask)
{
    // All three pass the option and user checks, so the failure comes from creating the task
    // itself.
    for (const std::vector<std::string> &args : {std::vector<std::string>{}, {"-c", "true"}, {"-p", "root"}}) {
        Result r = run(su_proc(args, true));
        EXPECT_EQ(r.err, "su: failed to create task\n");
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.status, 1);
    }
}

TEST_F(SuRegistry, ShellReadsCommandsFromTheTerminal)
{
    skip_unless_root();
    // The shell reads the terminal only while its group is the foreground one.
    Proc p = su_proc({});
    p.env = {{"QORVEX_REGISTRY", path("reg")}};
    // The typed text ends with its own exit, so the shell finishes without needing an end of
    // input, and 3 can only come from that line.
    p.in = "echo typed; exit 3\n";
    Result r = run(p);
    EXPECT_EQ(r.out, "typed\n");
    EXPECT_EQ(r.status, 3);
}

TEST_F(SuRegistry, CommandGoesToTheShellBeforeTheOperands)
{
    skip_unless_root();
    // sh -c takes the first operand after the command as $0, so "one" is $0, "two" is $1 and $# is
    // 1. The user name is consumed by su and does not reach the shell.
    Result r = su_with("reg", {"-c", "echo \"$0|$1|$#|$(id -u)\"", "root", "one", "two"});
    EXPECT_EQ(r.out, "one|two|1|0\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    r = su_with("reg", {"root", "-c", "echo operands reach the shell"});
    EXPECT_EQ(r.out, "operands reach the shell\n");
    EXPECT_EQ(r.status, 0);
}

TEST_F(SuRegistry, StatusIsTheShells)
{
    skip_unless_root();
    struct {
        const char *command;
        // A shell killed by a signal is reported as 128 plus its number, so kill -9 gives 137; a
        // plain exit 130 passes through unchanged.
        int status;
    } cases[] = {{"true", 0}, {"exit 3", 3}, {"exit 130", 130}, {"kill -9 $$", 137}};
    for (const auto &c : cases) {
        Result r = su_with("reg", {"-c", c.command});
        EXPECT_EQ(r.status, c.status) << c.command;
        EXPECT_EQ(r.err, "") << c.command;
    }
    // Without the loader key nothing can be started.
    Result r = su_with("noloader", {"-c", "echo started"});
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 127);
}

TEST_F(SuRegistry, EnvironmentComesFromTheRegistryUnlessPreserved)
{
    skip_unless_root();
    Result r = su_with("reg", {"-c", "/usr/bin/env"});
    // The comparison is exact, so it also proves that CALLER was dropped.
    EXPECT_EQ(env_lines(r.out), (std::vector<std::string>{"FOO=bar", "LIST=x:y", "PATH=/usr/bin:/bin"}));
    EXPECT_EQ(r.status, 0);

    r = su_with("reg", {"-p", "-c", "/usr/bin/env"});
    std::vector<std::string> lines = env_lines(r.out);
    // With -p the rest of the environment depends on whoever runs the tests, so only the two
    // telling variables are looked up: the caller's is there and the registry's is not.
    EXPECT_NE(std::find(lines.begin(), lines.end(), "CALLER=here"), lines.end()) << r.out;
    EXPECT_EQ(std::find(lines.begin(), lines.end(), "FOO=bar"), lines.end()) << r.out;
    EXPECT_EQ(r.status, 0);
}

TEST(Su, BuiltInRegistryEnvironment)
{
    skip_unless_root();
    Proc p = su_proc({"-c", "/usr/bin/env"});
    // No registry directory is named here, so the variables expected below are su's own defaults;
    // CALLER must still vanish.
    p.env = {{"QORVEX_REGISTRY", std::nullopt}, {"CALLER", "here"}};
    Result r = run(p);
    EXPECT_EQ(env_lines(r.out),
              (std::vector<std::string>{"HOME=/root", "LOGNAME=root",
                                        "PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin",
                                        "SHELL=/bin/sh", "USER=root"}));
    EXPECT_EQ(r.status, 0);
}

TEST(Su, GivesTheTerminalBackWithoutStoppingItself)
{
    skip_unless_root();
    // Under a job-control shell su runs in a group of its own beside the shell's, and takes
    // the terminal back from the background.
    Proc p;
    p.exe = "/bin/sh";
    p.argv0 = "sh";
    // -m turns on job control in a non-interactive shell. Had su been stopped by a terminal
    // signal, $? would not be 4.
    p.args = {"-m", "-c", std::string(qorvex_path()) + " su -c 'exit 4'; echo \"su=$?\""};
    p.tty = true;
    p.timeout_s = 20;
    Result r = run(p);
    EXPECT_EQ(r.out, "su=4\n");
    EXPECT_EQ(r.status, 0);
}

// Logins and other users, next to what util-linux su (2.38) does as root with -s /bin/sh.
TEST_F(SuRegistry, LoginResetsTheEnvironmentAndStartsAtHome)
{
    skip_unless_root();
    struct passwd *root = getpwnam("root");
    ASSERT_NE(root, nullptr);
    // getpwnam returns static storage that a later call may overwrite, so the value is copied at
    // once.
    const std::string home = root->pw_dir;
    // ${CALLER-unset} prints "unset" only if the variable does not exist, which keeps it apart
    // from an empty one.
    const std::string show = "pwd; echo \"$0|$HOME|$USER|$LOGNAME|$SHELL|$TERM|$FOO|${CALLER-unset}|$(id -u)\"";
    // The third form shows that -p does not preserve the environment of a login: CALLER is
    // expected to be unset there too.
    for (const std::vector<std::string> &args :
         {std::vector<std::string>{"-", "-c", show}, {"-l", "-c", show}, {"-", "-p", "-c", show}, {"-l", "root", "-c", show}}) {
        Proc p = su_proc(args);
        p.env = {{"QORVEX_REGISTRY", path("reg")}, {"CALLER", "here"}, {"TERM", "xt"}};
        // Starting away from home makes the pwd line prove that the login changed directory.
        p.cwd = dir;
        Result r = run(p);
        EXPECT_EQ(r.out, home + "\n-sh|" + home + "|root|root|/bin/sh|xt|bar|unset|0\n") << args[0] << args[1];
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.status, 0);
    }
}

TEST_F(SuRegistry, RootBecomesAnotherUser)
{
    skip_unless_root();
    struct passwd *pw = getpwnam("nobody");
    if (!pw)
        GTEST_SKIP() << "no user nobody";
    const std::string name = pw->pw_name, home = pw->pw_dir;
    // The last number is the whole output of id -G: the shell is to keep no supplementary groups
    // beyond the user's primary one.
    const std::string ids = std::to_string(pw->pw_uid) + " " + std::to_string(pw->pw_gid) + " " + std::to_string(pw->pw_gid);
    // The shell stays in this directory as another user, who needs search permission on it.
    ASSERT_EQ(chmod(dir.c_str(), 0755), 0);
    const std::string show = "echo \"$(id -u) $(id -g) $(id -G)\"; pwd; echo \"$0|$HOME|$USER|$LOGNAME|$SHELL|$FOO|${CALLER-unset}\"";

    Proc p = su_proc({"nobody", "-c", show});
    p.env = {{"QORVEX_REGISTRY", path("reg")}, {"CALLER", "here"}};
    p.cwd = dir;
    Result r = run(p);
    // Without a login the directory is kept and $0 is /bin/sh, not -sh, yet HOME, USER and LOGNAME
    // already name the new user.
    EXPECT_EQ(r.out, ids + "\n" + dir + "\n/bin/sh|" + home + "|" + name + "|" + name + "|/bin/sh|bar|unset\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);

    // -p keeps the caller's variables, and the user is still the one the shell runs as.
    p.args = {"su", "-p", "nobody", "-c", "echo \"$CALLER $(id -u)\""};
    r = run(p);
    EXPECT_EQ(r.out, "here " + std::to_string(pw->pw_uid) + "\n");

    // A login goes to the user's home; where that cannot be entered, su says so and stays.
    p.args = {"su", "-", "nobody", "-c", "pwd; echo $0"};
    r = run(p);
    struct stat st;
    // Root may enter any directory, so trying it from here would prove nothing; the search bit for
    // others is looked at instead.
    bool enterable = stat(home.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && (st.st_mode & 0001);
    if (enterable) {
        EXPECT_EQ(r.out, home + "\n-sh\n");
        EXPECT_EQ(r.err, "");
    } else {
        // A home that cannot be entered is only a warning: the shell still starts as a login shell
        // and the status stays 0.
        EXPECT_EQ(r.out, dir + "\n-sh\n");
        EXPECT_EQ(r.err, "su: warning: cannot change directory to " + home + ": No such file or directory\n");
    }
    EXPECT_EQ(r.status, 0);
}

TEST(Su, OtherUsersStayRefusedWithoutRoot)
{
    // A login without a name means root, so it passes the user check and fails later, at the task.
    // An unknown name and -s are refused whatever rights the caller has.
    struct {
        std::vector<std::string> args;
        bool unprivileged;
        std::string err;
    } cases[] = {
        {{"nobody"}, true, "TODO: accept all users not just root\n"},
        {{"-", "nobody"}, true, "TODO: accept all users not just root\n"},
        {{"-"}, true, "su: failed to create task\n"},
        {{"-l", "-c", "true"}, true, "su: failed to create task\n"},
        {{"nosuchuser"}, false, "TODO: accept all users not just root\n"},
        {{"-", "-s", "/bin/sh"}, false, "TODO: parse /etc/shells and select proper shell\n"},
    };
    for (const auto &c : cases) {
        if (c.unprivileged && !is_root())
            continue; // the caller is unprivileged already
        Result r = run(su_proc(c.args, c.unprivileged));
        EXPECT_EQ(r.out, "") << c.args[0];
        EXPECT_EQ(r.err, c.err) << c.args[0];
        EXPECT_EQ(r.status, 1) << c.args[0];
    }
}

namespace {
class SuSetId : public TempDirTest {};
} // namespace

TEST_F(SuSetId, CopyIsRefusedAsBefore)
{
    // The front end gives up the copy's rights before su runs; su still sees the set-id start
    // and refuses it as it always did, whoever is named.
    std::string copy = path("qorvex-setuid");
    // An empty string means that the copy was made; otherwise it holds the reason, which becomes
    // the skip message.
    std::string why = setid_copy(copy, 04755);
    if (!why.empty())
        GTEST_SKIP() << why;
    // "nobody" gets as far as the task here, unlike in the plain unprivileged run above, while a
    // name that does not exist is still turned away at the user check.
    struct {
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {{}, "su: failed to create task\n"},
        {{"-c", "id -u"}, "su: failed to create task\n"},
        {{"root"}, "su: failed to create task\n"},
        {{"nobody"}, "su: failed to create task\n"},
        {{"nosuchuser"}, "TODO: accept all users not just root\n"},
        {{"-s", "/bin/sh"}, "TODO: parse /etc/shells and select proper shell\n"},
    };
    for (const auto &c : cases) {
        Proc p = su_proc(c.args, true);
        // Only the executable changes; the first argument is still "su", which selects the
        // command.
        p.exe = copy;
        Result r = run(p);
        // The first case has no arguments, so indexing it directly would read past the end of the
        // vector.
        std::string what = c.args.empty() ? "(none)" : c.args[0];
        EXPECT_EQ(r.out, "") << what;
        EXPECT_EQ(r.err, c.err) << what;
        EXPECT_EQ(r.status, 1) << what;
    }
}
