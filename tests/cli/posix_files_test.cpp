// POSIX mode for the file commands. The expected bytes and statuses are what GNU coreutils
// 9.1 gave with POSIXLY_CORRECT=1 and LC_ALL=C in the same fixture ('@' stands for the
// fixture directory's canonical name); standard error is qorvex's own wording.
#include "fstree.hpp"
#include "run_costs.hpp"
#include "qx_test.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <cstdlib>

using namespace qxt;

namespace {

// Fixture for the file commands. posix() runs a command off a terminal and ls_on_tty() runs ls on
// one, both in the mode. links() builds the tree for the name tests, and at() turns the '@' of a
// stored text into the real directory just before the comparison.
class PosixFiles : public TempDirTest {
protected:
    // An env entry without a value removes the variable from the command's environment, which is
    // not the same as setting it to an empty string. cwd is needed when the directory the command
    // starts in matters, as for pwd and for ls on a mounted tmpfs.
    Result posix(const std::vector<std::string> &args, std::vector<std::pair<std::string, std::optional<std::string>>> env = {},
                 const std::string &cwd = "")
    {
        Proc p;
        p.args = args;
        p.cwd = cwd;
        p.env = {{"POSIXLY_CORRECT", "1"}, {"LC_ALL", "C"}};
        // The extra variables come after the two that set the mode, so a test adds TZ, PWD or
        // COLUMNS without repeating those.
        p.env.insert(p.env.end(), env.begin(), env.end());
        return run_in(p);
    }

    // `ls` and the blank-separated words, on a terminal that tells no width, with COLUMNS
    // set unless empty.
    Result ls_on_tty(const char *words, const char *columns, const std::string &cwd = "")
    {
        Proc p;
        p.args = ls_words(words);
        p.cwd = cwd;
        p.tty = true;
        p.env = {{"POSIXLY_CORRECT", "1"}, {"LC_ALL", "C"}, {"TZ", "UTC"},
                 {"COLUMNS", *columns ? std::optional<std::string>(columns) : std::nullopt}};
        return run_in(p);
    }

    // Splits at single blanks: "-C -w 30" gives ls, -C, -w and 30, and "" gives ls alone. Two
    // blanks in a row would yield an empty argument, and a name holding a blank cannot be written
    // this way.
    static std::vector<std::string> ls_words(const char *words)
    {
        std::vector<std::string> args = {"ls"};
        for (const char *p = words; *p;) {
            const char *end = strchr(p, ' ');
            size_t n = end ? size_t(end - p) : strlen(p);
            args.emplace_back(p, n);
            // Steps over the blank only if one was found. After the last word p must stop on the
            // terminating NUL, which ends the loop.
            p += n + (end != nullptr);
        }
        return args;
    }

    // The fixture directory's name with every link resolved.
    std::string canonical()
    {
        char buf[PATH_MAX];
        // Both arms become a std::string, so the result does not point into buf. If the name
        // cannot be resolved, dir is used as it is.
        return realpath(dir.c_str(), buf) ? buf : dir;
    }

    // Replaces each '@' and copies the other characters: "@/real" becomes the canonical directory
    // followed by "/real". Needed because the temporary directory may itself be reached through a
    // link, while the commands print resolved names.
    std::string at(const std::string &text)
    {
        std::string out;
        for (char c : text)
            out += c == '@' ? canonical() : std::string(1, c);
        return out;
    }

    // real/ with f and sub/, real/s2 -> sub, lnk -> real, a dangling link and a loop.
    void links()
    {
        // The order matters only for the directories, which must exist before their entries. A
        // link may be made before its target, so the loop can be closed link by link. Link texts
        // count from the link's own directory: real/s2 holds "sub", not "real/sub".
        make_dir(path("real"));
        make_dir(path("real/sub"));
        write_file(path("real/f"), "");
        make_link("sub", path("real/s2"));
        make_link("real", path("lnk"));
        make_link("nowhere", path("dang"));
        make_link("loop1", path("loop2"));
        make_link("loop2", path("loop1"));
    }
};

// Used by the name tests and by df. Both fields may hold '@' for df; the name tests expand it in
// out alone. An empty out means that nothing at all is printed, not even a newline.
struct NameCase {
    std::vector<std::string> args;
    std::string out; // without the newline
    int status;
};

} // namespace

// readlink -f and realpath resolve every link, "." and ".." (the default joins -f's name to
// the working directory as written, and realpath keeps the last component as written).
TEST_F(PosixFiles, CanonicalNames)
{
    links();
    // "lnk/s2/../f" goes from real to real/sub, back up to real and on to real/f. A missing last
    // component is accepted unless -e is given, so dang yields the absent "@/nowhere", whereas
    // nope/x fails at its first part. A loop, or a file used as a directory, fails as well.
    const std::vector<NameCase> cases = {
        {{"readlink", "-f", "lnk"}, "@/real", 0},
        {{"realpath", "lnk"}, "@/real", 0},
        {{"realpath", "-e", "lnk"}, "@/real", 0},
        {{"readlink", "-f", "lnk/s2/../f"}, "@/real/f", 0},
        {{"realpath", "lnk/s2/../f"}, "@/real/f", 0},
        {{"realpath", "-e", "lnk/s2/../f"}, "@/real/f", 0},
        {{"readlink", "-f", "lnk/."}, "@/real", 0},
        {{"realpath", "lnk/."}, "@/real", 0},
        {{"readlink", "-f", "dang"}, "@/nowhere", 0},
        {{"realpath", "dang"}, "@/nowhere", 0},
        {{"realpath", "-e", "dang"}, "", 1},
        {{"readlink", "-f", "nope/x"}, "", 1},
        {{"realpath", "nope/x"}, "", 1},
        {{"readlink", "-f", "lnk/missing"}, "@/real/missing", 0},
        {{"realpath", "lnk/missing"}, "@/real/missing", 0},
        {{"realpath", "-e", "lnk/missing"}, "", 1},
        {{"readlink", "-f", "loop1"}, "", 1},
        {{"realpath", "loop1"}, "", 1},
        {{"readlink", "-f", "real/f/x"}, "", 1},
        {{"realpath", "real/f/x"}, "", 1},
        {{"readlink", "-f", "lnk/s2/.."}, "@/real", 0},
        {{"realpath", "lnk/s2/.."}, "@/real", 0},
        {{"readlink", "-f", "/"}, "/", 0},
        {{"realpath", "/"}, "/", 0},
    };
    for (const NameCase &c : cases) {
        Result r = posix(c.args);
        // The label reads args[1] without a check, so a row needs at least one word after the
        // command.
        std::string what = c.args[0] + " " + c.args[1] + (c.args.size() > 2 ? " " + c.args[2] : "");
        // The newline is added only when a name is expected, since a failing command must leave
        // standard output empty.
        EXPECT_EQ(r.out, c.out.empty() ? "" : at(c.out) + "\n") << what;
        EXPECT_EQ(r.status, c.status) << what;
    }
}

// pwd: -L by default, PWD when it is absolute, free of "." and "..", and names the working
// directory; -P or an unfit PWD gives the physical name; the last of -L and -P counts.
TEST_F(PosixFiles, PwdLogical)
{
    links();
    // Names the directory real through the link lnk, so the logical and the physical answer differ
    // and a row can tell which one was given.
    std::string logical = dir + "/lnk";
    struct PwdCase {
        std::optional<std::string> pwd;
        std::vector<std::string> opts;
        std::string out;
    };
    // The unfit values fail for one reason each: a ".." or a "." in the name, a relative name, or
    // a clean absolute name of another directory. Each falls back to "@/real". The rows with both
    // options show that the order decides.
    const std::vector<PwdCase> cases = {
        {logical, {}, logical},
        {logical, {"-L"}, logical},
        {logical, {"-P"}, "@/real"},
        {logical, {"-L", "-P"}, "@/real"},
        {logical, {"-P", "-L"}, logical},
        {dir + "/lnk/../real", {}, "@/real"},
        {dir + "/lnk/./", {}, "@/real"},
        {"lnk", {}, "@/real"},
        {dir + "/real/sub", {}, "@/real"},
        {std::nullopt, {}, "@/real"},
    };
    for (const PwdCase &c : cases) {
        std::vector<std::string> args = {"pwd"};
        args.insert(args.end(), c.opts.begin(), c.opts.end());
        // The command starts in lnk, while PWD is set separately and may disagree. That is what
        // lets a row hand it a wrong or missing PWD.
        Result r = posix(args, {{"PWD", c.pwd}}, logical);
        EXPECT_EQ(r.out, at(c.out) + "\n") << c.pwd.value_or("(unset)");
        EXPECT_EQ(r.status, 0);
    }
    // Without the mode the kernel's name is printed.
    Proc p;
    // Built by hand because posix() would switch the mode on. The variable is removed explicitly,
    // as the tests themselves may run with it set. PWD is a fitting logical name here, yet the
    // physical one is expected.
    p.args = {"pwd"};
    p.cwd = logical;
    p.env = {{"PWD", logical}, {"POSIXLY_CORRECT", std::nullopt}};
    EXPECT_EQ(run_in(p).out, canonical() + "/real\n");
}

// touch -t [[CC]YY]MMDDhhmm[.SS] in local time, seconds 0 when not given, fields checked.
TEST_F(PosixFiles, TouchStamp)
{
    // mtime is the file's expected time in seconds since 1970, or -1 where the stamp is refused
    // and no file may appear.
    struct StampCase {
        const char *tz, *stamp;
        int status;
        long long mtime;
    };
    // 15:30 in Berlin in January is 14:30 UTC, 3600 less than the UTC row; New York adds 18000. In
    // July the offsets shrink or grow by the summer hour. Year 69 means 1969 and so a negative
    // time, 68 means 2068. Second 60 runs into the next minute: 1704209400 + 60. "2024010215.30"
    // has ten digits before the dot, so it reads as year 20, month 24, and is refused.
    const std::vector<StampCase> cases = {
        {"UTC", "202401021530", 0, 1704209400},
        {"Europe/Berlin", "202401021530", 0, 1704205800},
        {"America/New_York", "202401021530", 0, 1704227400},
        {"America/New_York", "202401021530.45", 0, 1704227445},
        {"Europe/Berlin", "202407011200", 0, 1719828000},
        {"America/New_York", "202407011200", 0, 1719849600},
        {"Europe/Berlin", "2401021530", 0, 1704205800},
        {"UTC", "6901021530", 0, -31393800},
        {"UTC", "6801021530", 0, 3092743800},
        {"UTC", "202401021530.60", 0, 1704209460},
        {"UTC", "202402300000", 1, -1},
        {"UTC", "202413010000", 1, -1},
        {"UTC", "202401021560", 1, -1},
        {"UTC", "20240102153", 1, -1},
        {"UTC", "2024010215.30", 1, -1},
    };
    for (const StampCase &c : cases) {
        std::string name = path("f");
        // A file left by the row before would let stat succeed after a refused stamp. The result
        // is ignored, as there may be none to remove.
        unlink(name.c_str());
        Result r = posix({"touch", "-t", c.stamp, "f"}, {{"TZ", c.tz}});
        struct stat st;
        // -1 could also be a real time, one second before 1970, but no row stamps a file with it,
        // so here it means only that f was not created.
        long long got = stat(name.c_str(), &st) == 0 ? static_cast<long long>(st.st_mtime) : -1;
        EXPECT_EQ(r.status, c.status) << c.tz << " " << c.stamp;
        EXPECT_EQ(got, c.mtime) << c.tz << " " << c.stamp;
        EXPECT_EQ(r.out, "");
    }
}

// chown and chgrp: a link operand changes its target unless -h; -R walks with -P unless -H
// or -L, and under -P a link is changed itself.
TEST_F(PosixFiles, ChownLinks)
{
    // Giving a file to another owner takes root.
    if (!is_root())
        GTEST_SKIP() << "needs root";
    // args leaves out the command, because each row runs once for chown and once for chgrp.
    // changed lists names in the order of the names array below, joined by single blanks.
    struct OwnCase {
        std::vector<std::string> args;
        int status;
        std::string changed; // the files that got id 1
    };
    // From t/d the plain -R changes g and the links lf and lo themselves. With -H the links'
    // targets t/f and t/other change instead, but the walk does not enter t/other; with -L it
    // does, so t/other/o changes too. Without -R, -L has no effect on t/ld, whose target changes
    // as usual. -R with --dereference but neither -H nor -L is refused before anything changes.
    const std::vector<OwnCase> cases = {
        {{"1", "t/lf"}, 0, "t/f"},
        {{"-h", "1", "t/lf"}, 0, "t/lf"},
        {{"-R", "1", "t/ld"}, 0, "t/ld"},
        {{"-R", "-H", "1", "t/ld"}, 0, "t/d t/d/g t/f t/other"},
        {{"-R", "-L", "1", "t/ld"}, 0, "t/d t/d/g t/f t/other t/other/o"},
        {{"-RH", "1", "t/d"}, 0, "t/d t/d/g t/f t/other"},
        {{"-RL", "1", "t/d"}, 0, "t/d t/d/g t/f t/other t/other/o"},
        {{"-R", "1", "t/d"}, 0, "t/d t/d/g t/d/lf t/d/lo"},
        {{"-L", "1", "t/ld"}, 0, "t/d"},
        {{"-R", "-H", "--dereference", "1", "t/d"}, 0, "t/d t/d/g t/f t/other"},
        {{"-R", "--dereference", "1", "t/d"}, 1, ""},
    };
    // Lists the whole tree, including t, which no row expects to change, so an owner changed
    // outside the walk shows up as well.
    const char *names[] = {"t", "t/d", "t/d/g", "t/d/lf", "t/d/lo", "t/f", "t/ld", "t/lf", "t/other", "t/other/o"};
    for (const char *cmd : {"chown", "chgrp"}) {
        for (const OwnCase &c : cases) {
            std::string t = path("t");
            // The tree is built afresh for each row, since an id left at 1 would count as a change
            // in the next one.
            std::string rm = "rm -rf '" + t + "'";
            ASSERT_EQ(system(rm.c_str()), 0);
            make_dir(t);
            make_dir(path("t/d"));
            make_dir(path("t/other"));
            write_file(path("t/f"), "");
            write_file(path("t/d/g"), "");
            write_file(path("t/other/o"), "");
            // The link texts count from t/d, so "../f" is t/f and "../other" is t/other. Both lead
            // out of t/d, which is how the walk modes can be told apart.
            make_link("../f", path("t/d/lf"));
            make_link("../other", path("t/d/lo"));
            make_link("d", path("t/ld"));
            make_link("f", path("t/lf"));
            std::vector<std::string> args = {cmd};
            args.insert(args.end(), c.args.begin(), c.args.end());
            Result r = posix(args);
            std::string changed;
            for (const char *n : names) {
                struct stat st;
                // lstat, so that a link reports its own owner and not its target's. It also ends
                // the test if an entry has vanished.
                ASSERT_EQ(lstat(path(n).c_str(), &st), 0);
                // The third letter tells the commands apart: 'o' in chown looks at the user id,
                // 'g' in chgrp at the group id.
                if ((cmd[2] == 'o' ? st.st_uid : st.st_gid) == 1)
                    changed += (changed.empty() ? "" : " ") + std::string(n);
            }
            std::string what = std::string(cmd) + " " + c.args[0] + " " + c.args.back();
            EXPECT_EQ(changed, c.changed) << what;
            EXPECT_EQ(r.status, c.status) << what;
            EXPECT_EQ(r.out, "") << what;
        }
    }
}

// chmod and mkdir -m: a clause without who letters leaves the umask's bits alone, and chmod
// reports a bit so kept that the clause would clear (status 1); a clause may copy a class
// (g=u) and hold several actions (u+r-w). The default ignores the umask and refuses both.
TEST_F(PosixFiles, ModesAndUmask)
{
    // from is set before the run and result is the mode expected after it. kind is 'f' or 'd': the
    // same clause can end differently on a directory, which keeps its set-group-ID bit where a
    // file loses it.
    struct ModeCase {
        mode_t mask;
        const char *mode;
        mode_t from;
        char kind;
        int status;
        mode_t result;
    };
    // Under 0022 "=w" grants 0222 without 0022, so 0200; a directory at 02750 keeps 02000 and ends
    // at 02200. Under 0027 "-r" may clear only 0440, so 0644 becomes 0204 and the read bit left
    // for others gives status 1; 02750 has no such bit and gives 0. "a+rwx-w" names its class, so
    // the umask plays no part: 0555. "+X" adds execute to a directory or to a file that has some
    // already: 0644 under 0027 becomes 0754 for a directory and stays 0644 for a file.
    const std::vector<ModeCase> cases = {
        {0022, "=w", 0644, 'f', 0, 0200},
        {0022, "=w", 0644, 'd', 0, 0200},
        {0022, "=w", 02750, 'f', 0, 0200},
        {0022, "=w", 02750, 'd', 0, 02200},
        {0022, "+w", 0644, 'f', 0, 0644},
        {0022, "+w", 0644, 'd', 0, 0644},
        {0022, "+w", 02750, 'f', 0, 02750},
        {0022, "+w", 02750, 'd', 0, 02750},
        {0022, "-r", 0644, 'f', 0, 0200},
        {0022, "-r", 0644, 'd', 0, 0200},
        {0022, "-r", 02750, 'f', 0, 02310},
        {0022, "-r", 02750, 'd', 0, 02310},
        {0022, "-x", 0644, 'f', 0, 0644},
        {0022, "-x", 0644, 'd', 0, 0644},
        {0022, "-x", 02750, 'f', 0, 02640},
        {0022, "-x", 02750, 'd', 0, 02640},
        {0022, "u+r-w,g=o", 0644, 'f', 0, 0444},
        {0022, "u+r-w,g=o", 0644, 'd', 0, 0444},
        {0022, "u+r-w,g=o", 02750, 'f', 0, 0500},
        {0022, "u+r-w,g=o", 02750, 'd', 0, 02500},
        {0022, "g=u", 0644, 'f', 0, 0664},
        {0022, "g=u", 0644, 'd', 0, 0664},
        {0022, "g=u", 02750, 'f', 0, 0770},
        {0022, "g=u", 02750, 'd', 0, 02770},
        {0022, "o=u,+x", 0644, 'f', 0, 0757},
        {0022, "o=u,+x", 0644, 'd', 0, 0757},
        {0022, "o=u,+x", 02750, 'f', 0, 02757},
        {0022, "o=u,+x", 02750, 'd', 0, 02757},
        {0022, "a+rwx-w", 0644, 'f', 0, 0555},
        {0022, "a+rwx-w", 0644, 'd', 0, 0555},
        {0022, "a+rwx-w", 02750, 'f', 0, 02555},
        {0022, "a+rwx-w", 02750, 'd', 0, 02555},
        {0022, "=rwxs", 0644, 'f', 0, 06755},
        {0022, "=rwxs", 0644, 'd', 0, 06755},
        {0022, "=rwxs", 02750, 'f', 0, 06755},
        {0022, "=rwxs", 02750, 'd', 0, 06755},
        {0022, "+X", 0644, 'f', 0, 0644},
        {0022, "+X", 0644, 'd', 0, 0755},
        {0022, "+X", 02750, 'f', 0, 02751},
        {0022, "+X", 02750, 'd', 0, 02751},
        {0027, "=w", 0644, 'f', 0, 0200},
        {0027, "=w", 0644, 'd', 0, 0200},
        {0027, "=w", 02750, 'f', 0, 0200},
        {0027, "=w", 02750, 'd', 0, 02200},
        {0027, "+w", 0644, 'f', 0, 0644},
        {0027, "+w", 0644, 'd', 0, 0644},
        {0027, "+w", 02750, 'f', 0, 02750},
        {0027, "+w", 02750, 'd', 0, 02750},
        {0027, "-r", 0644, 'f', 1, 0204},
        {0027, "-r", 0644, 'd', 1, 0204},
        {0027, "-r", 02750, 'f', 0, 02310},
        {0027, "-r", 02750, 'd', 0, 02310},
        {0027, "-x", 0644, 'f', 0, 0644},
        {0027, "-x", 0644, 'd', 0, 0644},
        {0027, "-x", 02750, 'f', 0, 02640},
        {0027, "-x", 02750, 'd', 0, 02640},
        {0027, "u+r-w,g=o", 0644, 'f', 0, 0444},
        {0027, "u+r-w,g=o", 0644, 'd', 0, 0444},
        {0027, "u+r-w,g=o", 02750, 'f', 0, 0500},
        {0027, "u+r-w,g=o", 02750, 'd', 0, 02500},
        {0027, "g=u", 0644, 'f', 0, 0664},
        {0027, "g=u", 0644, 'd', 0, 0664},
        {0027, "g=u", 02750, 'f', 0, 0770},
        {0027, "g=u", 02750, 'd', 0, 02770},
        {0027, "o=u,+x", 0644, 'f', 0, 0756},
        {0027, "o=u,+x", 0644, 'd', 0, 0756},
        {0027, "o=u,+x", 02750, 'f', 0, 02757},
        {0027, "o=u,+x", 02750, 'd', 0, 02757},
        {0027, "a+rwx-w", 0644, 'f', 0, 0555},
        {0027, "a+rwx-w", 0644, 'd', 0, 0555},
        {0027, "a+rwx-w", 02750, 'f', 0, 02555},
        {0027, "a+rwx-w", 02750, 'd', 0, 02555},
        {0027, "=rwxs", 0644, 'f', 0, 06750},
        {0027, "=rwxs", 0644, 'd', 0, 06750},
        {0027, "=rwxs", 02750, 'f', 0, 06750},
        {0027, "=rwxs", 02750, 'd', 0, 06750},
        {0027, "+X", 0644, 'f', 0, 0644},
        {0027, "+X", 0644, 'd', 0, 0754},
        {0027, "+X", 02750, 'f', 0, 02750},
        {0027, "+X", 02750, 'd', 0, 02750},
    };
    // The umask belongs to the whole test process and is inherited by the commands it starts. It
    // is 0 while the fixture is built, takes the row's value only around the run, and is put back
    // at the end so that later tests see the old one.
    mode_t saved = umask(0);
    for (const ModeCase &c : cases) {
        std::string name = path("a");
        // The row before may have left a directory or a file. The call of the wrong kind fails and
        // is ignored, the other frees the name.
        rmdir(name.c_str());
        unlink(name.c_str());
        if (c.kind == 'd')
            make_dir(name, 0700);
        else
            write_file(name, "");
        // chmod takes the bits as given, whatever the umask, so special bits such as 02000 are in
        // place before the run.
        ASSERT_EQ(chmod(name.c_str(), c.from), 0);
        umask(c.mask);
        Result r = posix({"chmod", c.mode, "a"});
        umask(0);
        // The modes appear in decimal in this label: mask 0022 shows as 18 and 0644 as 420.
        std::string what = std::to_string(c.mask) + " " + c.mode + " " + std::to_string(c.from) + c.kind;
        EXPECT_EQ(r.status, c.status) << what;
        EXPECT_EQ(mode_of(name), static_cast<int>(c.result)) << what;
        EXPECT_EQ(r.out, "") << what;
    }
    // Has no starting mode, as mkdir makes the directory: the clauses work on 0777, as the results
    // below show.
    struct DirCase {
        mode_t mask;
        const char *mode;
        int status;
        mode_t result;
    };
    // "-w" clears 0222 without the umask's bits, so 0777 becomes 0577 under either mask. Unlike
    // chmod's "-r" above, the write bits so kept do not change the status. "+w" leaves the full
    // 0777: the umask does not trim the starting mode. "=rwxs" ends at 06755 or 06750, depending
    // on the mask.
    const std::vector<DirCase> dirs = {
        {0022, "=w", 0, 0200},
        {0022, "-w", 0, 0577},
        {0022, "g=u", 0, 0777},
        {0022, "+w", 0, 0777},
        {0022, "u+s,g-x", 0, 04767},
        {0022, "=rwxs", 0, 06755},
        {0022, "u=rwx,g+r-x", 0, 0767},
        {0027, "=w", 0, 0200},
        {0027, "-w", 0, 0577},
        {0027, "g=u", 0, 0777},
        {0027, "+w", 0, 0777},
        {0027, "u+s,g-x", 0, 04767},
        {0027, "=rwxs", 0, 06750},
        {0027, "u=rwx,g+r-x", 0, 0767},
    };
    for (const DirCase &c : dirs) {
        std::string name = path("m");
        // mkdir needs the name free. Removing an empty directory depends on the rights of its
        // parent, so a result such as 0200 does not get in the way.
        rmdir(name.c_str());
        umask(c.mask);
        Result r = posix({"mkdir", "-m", c.mode, "m"});
        umask(0);
        EXPECT_EQ(r.status, c.status) << c.mode;
        EXPECT_EQ(mode_of(name), static_cast<int>(c.result)) << c.mask << " " << c.mode;
    }
    umask(saved);
}

// df: 512-byte blocks unless -k, POSIX's header with -P, sizes and use rounded up, GNU's
// column widths; a tmpfs of 1 MiB and 100 nodes holding one file of 100 KiB.
TEST_F(PosixFiles, DfBlocks)
{
    if (!is_root())
        GTEST_SKIP() << "needs root to mount";
    std::string m = path("m");
    // Ends the test if the mount fails, for df would then report on whichever file system holds
    // the fixture.
    ASSERT_TRUE(mount_tmpfs(m, "size=1m,nr_inodes=100"));
    write_file(m + "/f", std::string(102400, 'x'));
    // 1 MiB is 2048 blocks of 512 bytes and the file takes 200, leaving 1848. 200 of 2048 is 9.8
    // percent, shown as 10 since use is rounded up. The 2 nodes in use are the root directory and
    // f. Leaving out the only file system asked for with -x prints nothing and gives status 1.
    const std::vector<NameCase> cases = {
        {{"df", "@/m"}, "Filesystem     512B-blocks  Used Available Use% Mounted on\n"
                        "tmpfs                 2048   200      1848  10% @/m", 0},
        {{"df", "-k", "@/m"}, "Filesystem     1K-blocks  Used Available Use% Mounted on\n"
                              "tmpfs               1024   100       924  10% @/m", 0},
        {{"df", "-P", "@/m"}, "Filesystem     512-blocks  Used Available Capacity Mounted on\n"
                              "tmpfs                2048   200      1848      10% @/m", 0},
        {{"df", "-Pk", "@/m"}, "Filesystem     1024-blocks  Used Available Capacity Mounted on\n"
                               "tmpfs                 1024   100       924      10% @/m", 0},
        {{"df", "-Ph", "@/m"}, "Filesystem      Size  Used Avail Use% Mounted on\n"
                               "tmpfs           1.0M  100K  924K  10% @/m", 0},
        {{"df", "-i", "@/m"}, "Filesystem     Inodes IUsed IFree IUse% Mounted on\n"
                              "tmpfs             100     2    98    2% @/m", 0},
        {{"df", "-PT", "@/m"}, "Filesystem     Type  512-blocks  Used Available Capacity Mounted on\n"
                               "tmpfs          tmpfs       2048   200      1848      10% @/m", 0},
        {{"df", "-x", "tmpfs", "@/m"}, "", 1},
        {{"df", "@/missing"}, "", 1},
    };
    for (const NameCase &c : cases) {
        // The operands hold '@' as well, unlike in the name tests, so they are expanded before the
        // run.
        std::vector<std::string> args;
        for (const std::string &a : c.args)
            args.push_back(at(a));
        Result r = posix(args);
        EXPECT_EQ(r.out, c.out.empty() ? "" : at(c.out) + "\n") << c.args[1];
        EXPECT_EQ(r.status, c.status) << c.args[1];
    }
}

// ls: GNU's layouts and letters under POSIXLY_CORRECT, on a tmpfs (sizes, blocks and directory
// sizes as any tmpfs has them) holding files of fixed times, in UTC. The command runs on a
// pipe, so the default is one name a line and the column layouts are 80 wide (-w changes it).
TEST_F(PosixFiles, LsListings)
{
    if (!is_root())
        GTEST_SKIP() << "needs root to mount";
    std::string m = path("m");
    ASSERT_TRUE(mount_tmpfs(m));
    // struct tm counts years from 1900 and months from 0. timegm reads the fields as UTC, so the
    // stamps do not depend on the zone the tests run in.
    auto at_time = [](int y, int mo, int d, int h, int mi, int s) {
        struct tm tm {};
        tm.tm_year = y - 1900;
        tm.tm_mon = mo - 1;
        tm.tm_mday = d;
        tm.tm_hour = h;
        tm.tm_min = mi;
        tm.tm_sec = s;
        return timegm(&tm);
    };
    // Without an atime, or with 0, both times become mtime. Links are stamped themselves:
    // following dang would fail, and following link would restamp a. The ASSERT inside leaves only
    // this lambda, not the test.
    auto stamp = [&](const std::string &name, time_t mtime, time_t atime = 0) {
        struct timespec ts[2] = {{atime ? atime : mtime, 0}, {mtime, 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, (m + "/" + name).c_str(), ts, AT_SYMLINK_NOFOLLOW), 0) << name;
    };
    // The order of creation is part of the expected output: the "-f" row lists entries unsorted,
    // and on this tmpfs they come newest first, from d back to a. A new file or another order
    // changes that row.
    write_file(m + "/a", "12345");
    write_file(m + "/B", std::string(1000, '\0'), 04755);
    write_file(m + "/c.x", "", 0755);
    ASSERT_EQ(mkfifo((m + "/fifo").c_str(), 0644), 0);
    // The mode given to mkfifo is cut by the umask, the one given to chmod is not.
    ASSERT_EQ(chmod((m + "/fifo").c_str(), 0644), 0);
    write_file(m + "/.hidden", "x");
    write_file(m + "/sp ace", "12");
    make_link("a", m + "/link");
    make_link("nowhere", m + "/dang");
    make_dir(m + "/d");
    make_dir(m + "/d/s", 01777);
    write_file(m + "/d/e", "12");
    write_file(m + "/d/s/t", "");
    // Makes sure of the set-user-ID bit whatever the umask, as the listings show it as the "s" in
    // -rwsr-xr-x.
    ASSERT_EQ(chmod((m + "/B").c_str(), 04755), 0);
    // The stamps follow the last creation, because a new entry moves its directory's time. The
    // access times of a and B run against their modification times: -t puts B before a, while -tu
    // gives a, c.x, B.
    stamp("a", at_time(2020, 1, 2, 3, 4, 5), at_time(2022, 2, 2, 2, 2, 2));
    stamp("B", at_time(2021, 6, 7, 8, 9, 10), at_time(2000, 1, 1, 0, 0, 0));
    stamp("c.x", at_time(2019, 3, 4, 5, 6, 7));
    stamp("fifo", at_time(2018, 1, 1, 0, 0, 0));
    stamp(".hidden", at_time(2017, 5, 5, 5, 5, 5));
    stamp("sp ace", at_time(2016, 2, 2, 2, 2, 2));
    stamp("link", at_time(2015, 1, 1, 1, 1, 1));
    stamp("dang", at_time(2014, 1, 1, 1, 1, 1));
    stamp("d/e", at_time(2013, 1, 1, 0, 0, 0));
    stamp("d/s/t", at_time(2013, 1, 1, 0, 0, 0));
    stamp("d/s", at_time(2012, 1, 1, 0, 0, 0));
    stamp("d", at_time(2011, 1, 1, 0, 0, 0));
    stamp(".", at_time(2010, 10, 10, 10, 10, 10));
    struct LsCase {
        const char *words;
        const char *out;
        int status;
    };
    // B, a and "sp ace" take one 4 KiB page each, 8 blocks of 512, hence total 24, or 12 with -k.
    // With -L link counts as a second a, making 32, and dang cannot be followed, so its fields are
    // question marks and the status is 1. A directory's size is 40 plus 20 for each entry: 80 for
    // d and 220 for the nine names in the root. Equal sizes under -S fall back to name order, c.x
    // before fifo. -g and -o look alike as owner and group are both root.
    const std::vector<LsCase> cases = {
        {"", "B\na\nc.x\nd\ndang\nfifo\nlink\nsp ace\n", 0},
        {"-a", ".\n..\n.hidden\nB\na\nc.x\nd\ndang\nfifo\nlink\nsp ace\n", 0},
        {"-A", ".hidden\nB\na\nc.x\nd\ndang\nfifo\nlink\nsp ace\n", 0},
        {"-l", "total 24\n-rwsr-xr-x 1 root root 1000 Jun  7  2021 B\n-rw-r--r-- 1 root root    5 Jan  2  2020 a\n-rwxr-xr-x 1 root root    0 Mar  4  2019 c.x\ndrwxr-xr-x 3 root root   80 Jan  1  2011 d\nlrwxrwxrwx 1 root root    7 Jan  1  2014 dang -> nowhere\nprw-r--r-- 1 root root    0 Jan  1  2018 fifo\nlrwxrwxrwx 1 root root    1 Jan  1  2015 link -> a\n-rw-r--r-- 1 root root    2 Feb  2  2016 sp ace\n", 0},
        {"-ln", "total 24\n-rwsr-xr-x 1 0 0 1000 Jun  7  2021 B\n-rw-r--r-- 1 0 0    5 Jan  2  2020 a\n-rwxr-xr-x 1 0 0    0 Mar  4  2019 c.x\ndrwxr-xr-x 3 0 0   80 Jan  1  2011 d\nlrwxrwxrwx 1 0 0    7 Jan  1  2014 dang -> nowhere\nprw-r--r-- 1 0 0    0 Jan  1  2018 fifo\nlrwxrwxrwx 1 0 0    1 Jan  1  2015 link -> a\n-rw-r--r-- 1 0 0    2 Feb  2  2016 sp ace\n", 0},
        {"-g", "total 24\n-rwsr-xr-x 1 root 1000 Jun  7  2021 B\n-rw-r--r-- 1 root    5 Jan  2  2020 a\n-rwxr-xr-x 1 root    0 Mar  4  2019 c.x\ndrwxr-xr-x 3 root   80 Jan  1  2011 d\nlrwxrwxrwx 1 root    7 Jan  1  2014 dang -> nowhere\nprw-r--r-- 1 root    0 Jan  1  2018 fifo\nlrwxrwxrwx 1 root    1 Jan  1  2015 link -> a\n-rw-r--r-- 1 root    2 Feb  2  2016 sp ace\n", 0},
        {"-o", "total 24\n-rwsr-xr-x 1 root 1000 Jun  7  2021 B\n-rw-r--r-- 1 root    5 Jan  2  2020 a\n-rwxr-xr-x 1 root    0 Mar  4  2019 c.x\ndrwxr-xr-x 3 root   80 Jan  1  2011 d\nlrwxrwxrwx 1 root    7 Jan  1  2014 dang -> nowhere\nprw-r--r-- 1 root    0 Jan  1  2018 fifo\nlrwxrwxrwx 1 root    1 Jan  1  2015 link -> a\n-rw-r--r-- 1 root    2 Feb  2  2016 sp ace\n", 0},
        {"-n", "total 24\n-rwsr-xr-x 1 0 0 1000 Jun  7  2021 B\n-rw-r--r-- 1 0 0    5 Jan  2  2020 a\n-rwxr-xr-x 1 0 0    0 Mar  4  2019 c.x\ndrwxr-xr-x 3 0 0   80 Jan  1  2011 d\nlrwxrwxrwx 1 0 0    7 Jan  1  2014 dang -> nowhere\nprw-r--r-- 1 0 0    0 Jan  1  2018 fifo\nlrwxrwxrwx 1 0 0    1 Jan  1  2015 link -> a\n-rw-r--r-- 1 0 0    2 Feb  2  2016 sp ace\n", 0},
        {"-ls", "total 24\n8 -rwsr-xr-x 1 root root 1000 Jun  7  2021 B\n8 -rw-r--r-- 1 root root    5 Jan  2  2020 a\n0 -rwxr-xr-x 1 root root    0 Mar  4  2019 c.x\n0 drwxr-xr-x 3 root root   80 Jan  1  2011 d\n0 lrwxrwxrwx 1 root root    7 Jan  1  2014 dang -> nowhere\n0 prw-r--r-- 1 root root    0 Jan  1  2018 fifo\n0 lrwxrwxrwx 1 root root    1 Jan  1  2015 link -> a\n8 -rw-r--r-- 1 root root    2 Feb  2  2016 sp ace\n", 0},
        {"-lsk", "total 12\n4 -rwsr-xr-x 1 root root 1000 Jun  7  2021 B\n4 -rw-r--r-- 1 root root    5 Jan  2  2020 a\n0 -rwxr-xr-x 1 root root    0 Mar  4  2019 c.x\n0 drwxr-xr-x 3 root root   80 Jan  1  2011 d\n0 lrwxrwxrwx 1 root root    7 Jan  1  2014 dang -> nowhere\n0 prw-r--r-- 1 root root    0 Jan  1  2018 fifo\n0 lrwxrwxrwx 1 root root    1 Jan  1  2015 link -> a\n4 -rw-r--r-- 1 root root    2 Feb  2  2016 sp ace\n", 0},
        {"-s", "total 24\n8 B\n8 a\n0 c.x\n0 d\n0 dang\n0 fifo\n0 link\n8 sp ace\n", 0},
        {"-sk", "total 12\n4 B\n4 a\n0 c.x\n0 d\n0 dang\n0 fifo\n0 link\n4 sp ace\n", 0},
        {"-t", "B\na\nc.x\nfifo\nsp ace\nlink\ndang\nd\n", 0},
        {"-lt", "total 24\n-rwsr-xr-x 1 root root 1000 Jun  7  2021 B\n-rw-r--r-- 1 root root    5 Jan  2  2020 a\n-rwxr-xr-x 1 root root    0 Mar  4  2019 c.x\nprw-r--r-- 1 root root    0 Jan  1  2018 fifo\n-rw-r--r-- 1 root root    2 Feb  2  2016 sp ace\nlrwxrwxrwx 1 root root    1 Jan  1  2015 link -> a\nlrwxrwxrwx 1 root root    7 Jan  1  2014 dang -> nowhere\ndrwxr-xr-x 3 root root   80 Jan  1  2011 d\n", 0},
        {"-ltr", "total 24\ndrwxr-xr-x 3 root root   80 Jan  1  2011 d\nlrwxrwxrwx 1 root root    7 Jan  1  2014 dang -> nowhere\nlrwxrwxrwx 1 root root    1 Jan  1  2015 link -> a\n-rw-r--r-- 1 root root    2 Feb  2  2016 sp ace\nprw-r--r-- 1 root root    0 Jan  1  2018 fifo\n-rwxr-xr-x 1 root root    0 Mar  4  2019 c.x\n-rw-r--r-- 1 root root    5 Jan  2  2020 a\n-rwsr-xr-x 1 root root 1000 Jun  7  2021 B\n", 0},
        {"-S", "B\nd\ndang\na\nsp ace\nlink\nc.x\nfifo\n", 0},
        {"-lS", "total 24\n-rwsr-xr-x 1 root root 1000 Jun  7  2021 B\ndrwxr-xr-x 3 root root   80 Jan  1  2011 d\nlrwxrwxrwx 1 root root    7 Jan  1  2014 dang -> nowhere\n-rw-r--r-- 1 root root    5 Jan  2  2020 a\n-rw-r--r-- 1 root root    2 Feb  2  2016 sp ace\nlrwxrwxrwx 1 root root    1 Jan  1  2015 link -> a\n-rwxr-xr-x 1 root root    0 Mar  4  2019 c.x\nprw-r--r-- 1 root root    0 Jan  1  2018 fifo\n", 0},
        {"-r", "sp ace\nlink\nfifo\ndang\nd\nc.x\na\nB\n", 0},
        {"-p", "B\na\nc.x\nd/\ndang\nfifo\nlink\nsp ace\n", 0},
        {"-F", "B*\na\nc.x*\nd/\ndang@\nfifo|\nlink@\nsp ace\n", 0},
        {"-lF", "total 24\n-rwsr-xr-x 1 root root 1000 Jun  7  2021 B*\n-rw-r--r-- 1 root root    5 Jan  2  2020 a\n-rwxr-xr-x 1 root root    0 Mar  4  2019 c.x*\ndrwxr-xr-x 3 root root   80 Jan  1  2011 d/\nlrwxrwxrwx 1 root root    7 Jan  1  2014 dang -> nowhere\nprw-r--r-- 1 root root    0 Jan  1  2018 fifo|\nlrwxrwxrwx 1 root root    1 Jan  1  2015 link -> a\n-rw-r--r-- 1 root root    2 Feb  2  2016 sp ace\n", 0},
        {"-lp", "total 24\n-rwsr-xr-x 1 root root 1000 Jun  7  2021 B\n-rw-r--r-- 1 root root    5 Jan  2  2020 a\n-rwxr-xr-x 1 root root    0 Mar  4  2019 c.x\ndrwxr-xr-x 3 root root   80 Jan  1  2011 d/\nlrwxrwxrwx 1 root root    7 Jan  1  2014 dang -> nowhere\nprw-r--r-- 1 root root    0 Jan  1  2018 fifo\nlrwxrwxrwx 1 root root    1 Jan  1  2015 link -> a\n-rw-r--r-- 1 root root    2 Feb  2  2016 sp ace\n", 0},
        {"-R", ".:\nB\na\nc.x\nd\ndang\nfifo\nlink\nsp ace\n\n./d:\ne\ns\n\n./d/s:\nt\n", 0},
        {"-lR", ".:\ntotal 24\n-rwsr-xr-x 1 root root 1000 Jun  7  2021 B\n-rw-r--r-- 1 root root    5 Jan  2  2020 a\n-rwxr-xr-x 1 root root    0 Mar  4  2019 c.x\ndrwxr-xr-x 3 root root   80 Jan  1  2011 d\nlrwxrwxrwx 1 root root    7 Jan  1  2014 dang -> nowhere\nprw-r--r-- 1 root root    0 Jan  1  2018 fifo\nlrwxrwxrwx 1 root root    1 Jan  1  2015 link -> a\n-rw-r--r-- 1 root root    2 Feb  2  2016 sp ace\n\n./d:\ntotal 8\n-rw-r--r-- 1 root root  2 Jan  1  2013 e\ndrwxrwxrwt 2 root root 60 Jan  1  2012 s\n\n./d/s:\ntotal 0\n-rw-r--r-- 1 root root 0 Jan  1  2013 t\n", 0},
        {"-d", ".\n", 0},
        {"-d d", "d\n", 0},
        {"-ld d", "drwxr-xr-x 3 root root 80 Jan  1  2011 d\n", 0},
        {"-l link", "lrwxrwxrwx 1 root root 1 Jan  1  2015 link -> a\n", 0},
        {"link", "link\n", 0},
        {"-L link", "link\n", 0},
        {"-H link", "link\n", 0},
        {"-lL", "total 32\n-rwsr-xr-x 1 root root 1000 Jun  7  2021 B\n-rw-r--r-- 1 root root    5 Jan  2  2020 a\n-rwxr-xr-x 1 root root    0 Mar  4  2019 c.x\ndrwxr-xr-x 3 root root   80 Jan  1  2011 d\nl????????? ? ?    ?       ?            ? dang\nprw-r--r-- 1 root root    0 Jan  1  2018 fifo\n-rw-r--r-- 1 root root    5 Jan  2  2020 link\n-rw-r--r-- 1 root root    2 Feb  2  2016 sp ace\n", 1},
        {"-x -w 30", "B     a     c.x     d  dang\nfifo  link  sp ace\n", 0},
        {"-C -w 30", "B  c.x\tdang  link\na  d\tfifo  sp ace\n", 0},
        {"-m -w 30", "B, a, c.x, d, dang, fifo,\nlink, sp ace\n", 0},
        {"-C", "B  a  c.x  d  dang  fifo  link\tsp ace\n", 0},
        {"-x", "B  a  c.x  d  dang  fifo  link\tsp ace\n", 0},
        {"-m", "B, a, c.x, d, dang, fifo, link, sp ace\n", 0},
        {"-1 -C", "B  a  c.x  d  dang  fifo  link\tsp ace\n", 0},
        {"-C -1", "B\na\nc.x\nd\ndang\nfifo\nlink\nsp ace\n", 0},
        {"-f", ".\n..\nd\ndang\nlink\nsp ace\n.hidden\nfifo\nc.x\nB\na\n", 0},
        {"-sC -w 40", "total 24\n8 B  0 c.x  0 dang  0 link\n8 a  0 d    0 fifo  8 sp ace\n", 0},
        {"-l a B nope", "-rwsr-xr-x 1 root root 1000 Jun  7  2021 B\n-rw-r--r-- 1 root root    5 Jan  2  2020 a\n", 2},
        {"d a", "a\n\nd:\ne\ns\n", 0},
        {"-lR d", "d:\ntotal 8\n-rw-r--r-- 1 root root  2 Jan  1  2013 e\ndrwxrwxrwt 2 root root 60 Jan  1  2012 s\n\nd/s:\ntotal 0\n-rw-r--r-- 1 root root 0 Jan  1  2013 t\n", 0},
        {"-RF d", "d:\ne\ns/\n\nd/s:\nt\n", 0},
        {"-q", "B\na\nc.x\nd\ndang\nfifo\nlink\nsp ace\n", 0},
        {"-lu a B c.x", "-rwsr-xr-x 1 root root 1000 Jan  1  2000 B\n-rw-r--r-- 1 root root    5 Feb  2  2022 a\n-rwxr-xr-x 1 root root    0 Mar  4  2019 c.x\n", 0},
        {"--almost-all --reverse", "sp ace\nlink\nfifo\ndang\nd\nc.x\na\nB\n.hidden\n", 0},
        {"--format=commas --classify", "B*, a, c.x*, d/, dang@, fifo|, link@, sp ace\n", 0},
        {"--sort=size --size", "total 24\n8 B\n0 d\n0 dang\n8 a\n8 sp ace\n0 link\n0 c.x\n0 fifo\n", 0},
        {"--format=long --numeric-uid-gid --indicator-style=slash d", "total 8\n-rw-r--r-- 1 0 0  2 Jan  1  2013 e\ndrwxrwxrwt 2 0 0 60 Jan  1  2012 s/\n", 0},
        {"--bogus", "", 2},
        {"-tu a B c.x", "a\nc.x\nB\n", 0},
        {"-u a B c.x", "a\nc.x\nB\n", 0},
        {"-ltu a B c.x", "-rw-r--r-- 1 root root    5 Feb  2  2022 a\n-rwxr-xr-x 1 root root    0 Mar  4  2019 c.x\n-rwsr-xr-x 1 root root 1000 Jan  1  2000 B\n", 0},
        {"-1", "B\na\nc.x\nd\ndang\nfifo\nlink\nsp ace\n", 0},
        {"-ld . d", "drwxrwxrwt 3 root root 220 Oct 10  2010 .\ndrwxr-xr-x 3 root root  80 Jan  1  2011 d\n", 0},
    };
    for (const LsCase &c : cases) {
        Result r = posix(ls_words(c.words), {{"TZ", "UTC"}}, m);
        // The brackets keep the row without words recognisable in a failure message.
        EXPECT_EQ(r.out, c.out) << "[" << c.words << "]";
        EXPECT_EQ(r.status, c.status) << "[" << c.words << "]";
    }
}

// ls on a terminal: columns by default, as wide as COLUMNS (the terminal here tells no width)
// or -w, with GNU's tabs; -m, -x, -F and -s there too. Stored from GNU ls on a terminal.
TEST_F(PosixFiles, LsColumnsOnATerminal)
{
    if (!is_root())
        GTEST_SKIP() << "needs root to mount";
    std::string m = path("m");
    ASSERT_TRUE(mount_tmpfs(m));
    // 24 files of one byte take 8 blocks each, which gives the total of 192 under -s and 96 with
    // -k. pi is made executable and sub and link are added so that -F has '*', '/' and '@' to
    // show.
    for (const char *n : {"alpha", "beta", "gamma", "delta", "epsilon", "zeta", "eta", "theta", "iota", "kappa", "lambda",
                          "mu", "nu", "xi", "omicron", "pi", "rho", "sigma", "tau", "upsilon", "phi", "chi", "psi", "omega"})
        write_file(m + "/" + n, "x");
    ASSERT_EQ(chmod((m + "/pi").c_str(), 0755), 0);
    make_dir(m + "/sub");
    make_link("alpha", m + "/link");
    struct TtyCase {
        const char *words, *columns, *out;
    };
    // At 40 columns the first column is 9 wide: epsilon's 7 and a gap of 2. After alpha a tab
    // reaches 8 and one blank reaches 9; after epsilon two blanks do, as no tab stop would save
    // anything. Without COLUMNS the width is 80, and -w 60 overrides a COLUMNS of 20. A width of 1
    // still prints whole names, one a line.
    const std::vector<TtyCase> cases = {
        {"", "", "alpha  delta\tgamma  lambda  nu\tphi  rho    tau      xi\nbeta   epsilon\tiota   link    omega\tpi   sigma  theta    zeta\nchi    eta\tkappa  mu      omicron\tpsi  sub    upsilon\n"},
        {"", "40", "alpha\t gamma\t nu\t  rho\t   xi\nbeta\t iota\t omega\t  sigma    zeta\nchi\t kappa\t omicron  sub\ndelta\t lambda  phi\t  tau\nepsilon  link\t pi\t  theta\neta\t mu\t psi\t  upsilon\n"},
        {"-x", "25", "alpha\tbeta\t chi\ndelta\tepsilon  eta\ngamma\tiota\t kappa\nlambda\tlink\t mu\nnu\tomega\t omicron\nphi\tpi\t psi\nrho\tsigma\t sub\ntau\ttheta\t upsilon\nxi\tzeta\n"},
        {"-m", "30", "alpha, beta, chi, delta,\nepsilon, eta, gamma, iota,\nkappa, lambda, link, mu, nu,\nomega, omicron, phi, pi, psi,\nrho, sigma, sub, tau, theta,\nupsilon, xi, zeta\n"},
        {"-1", "40", "alpha\nbeta\nchi\ndelta\nepsilon\neta\ngamma\niota\nkappa\nlambda\nlink\nmu\nnu\nomega\nomicron\nphi\npi\npsi\nrho\nsigma\nsub\ntau\ntheta\nupsilon\nxi\nzeta\n"},
        {"-F", "50", "alpha\t eta\t link@\t  phi\t sub/\t  zeta\nbeta\t gamma\t mu\t  pi*\t tau\nchi\t iota\t nu\t  psi\t theta\ndelta\t kappa\t omega\t  rho\t upsilon\nepsilon  lambda  omicron  sigma  xi\n"},
        {"-C -w 60", "20", "alpha  epsilon\tkappa\tnu\t pi\tsub\t xi\nbeta   eta\tlambda\tomega\t psi\ttau\t zeta\nchi    gamma\tlink\tomicron  rho\ttheta\ndelta  iota\tmu\tphi\t sigma\tupsilon\n"},
        {"-s", "60", "total 192\n8 alpha    8 eta     0 link\t8 phi\t 0 sub\t    8 zeta\n8 beta\t   8 gamma   8 mu\t8 pi\t 8 tau\n8 chi\t   8 iota    8 nu\t8 psi\t 8 theta\n8 delta    8 kappa   8 omega\t8 rho\t 8 upsilon\n8 epsilon  8 lambda  8 omicron\t8 sigma  8 xi\n"},
        {"-sk -x", "70", "total 96\n4 alpha    4 beta   4 chi      4 delta\t4 epsilon  4 eta    4 gamma\n4 iota\t   4 kappa  4 lambda   0 link\t4 mu\t   4 nu     4 omega\n4 omicron  4 phi    4 pi       4 psi\t4 rho\t   4 sigma  0 sub\n4 tau\t   4 theta  4 upsilon  4 xi\t4 zeta\n"},
        {"-xp", "1", "alpha\nbeta\nchi\ndelta\nepsilon\neta\ngamma\niota\nkappa\nlambda\nlink\nmu\nnu\nomega\nomicron\nphi\npi\npsi\nrho\nsigma\nsub/\ntau\ntheta\nupsilon\nxi\nzeta\n"},
    };
    for (const TtyCase &c : cases) {
        Result r = ls_on_tty(c.words, c.columns, m);
        EXPECT_EQ(r.out, c.out) << "[" << c.words << "] COLUMNS=" << c.columns;
        EXPECT_EQ(r.status, 0);
    }
    // Not a terminal: one a line unless asked, and -C at COLUMNS.
    Result one = posix({"ls"}, {{"COLUMNS", "20"}}, m);
    // Only the start is compared: 6 bytes for alpha and 5 for beta, newlines included, are enough
    // to show one name a line although COLUMNS is set.
    EXPECT_EQ(one.out.substr(0, 11), "alpha\nbeta\n");
    // The same layout as on the terminal at 40 columns, so the width is taken from COLUMNS on a
    // pipe too once -C asks for columns.
    Result cols = posix({"ls", "-C"}, {{"COLUMNS", "40"}}, m);
    EXPECT_EQ(cols.out, "alpha\t gamma\t nu\t  rho\t   xi\nbeta\t iota\t omega\t  sigma    zeta\nchi\t kappa\t omicron  sub\n"
                        "delta\t lambda  phi\t  tau\nepsilon  link\t pi\t  theta\neta\t mu\t psi\t  upsilon\n");
}

// -w 0 is one line of any length: it is laid out as one, not by trying every number of
// columns (which needs memory of the square of the names).
TEST_F(PosixFiles, LsUnlimitedWidthIsOneLine)
{
    std::string d = path("many");
    make_dir(d);
    // Counting from 10000 gives all names the same length of 6, from f10000 to f15999, which makes
    // the size of the output easy to work out.
    for (int i = 0; i < 6000; i++)
        write_file(d + "/f" + std::to_string(10000 + i), "");
    // Set in the test's own environment, since peak_kib() is handed no variables for the command,
    // and removed right after the run so that later tests do not inherit it.
    setenv("POSIXLY_CORRECT", "1", 1);
    int status = -1;
    // The output goes to a file beside the listed directory, not into it, so it does not turn up
    // as one more name. status starts at -1, so a run that never sets it fails the check below.
    long kib = peak_kib({"ls", "-w", "0", "-C", d}, path("out"), &status);
    unsetenv("POSIXLY_CORRECT");
    EXPECT_EQ(status, 0);
    // The limit is 40 MiB. A table over the square of the names would have 36 million cells, which
    // at four bytes each is already about 137 MiB.
    EXPECT_LT(kib, 40 * 1024);
    std::string out = read_file(path("out"));
    // Each name takes 6 characters and a gap of 2; the last has no gap but is followed by the
    // newline: 48000 - 2 + 1 = 47999.
    EXPECT_EQ(out.size(), 6000u * 8 - 2 + 1);
    EXPECT_EQ(out.substr(0, 16), "f10000  f10001  ");
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1);
}

// On a terminal names are shown as a shell reads them, as GNU ls shows them there: quoted where
// a byte is special to the shell (with -F a '@' too), the others behind a blank in columns and
// -l so that they line up; not in -1 and -m. Stored from GNU ls on a terminal.
TEST_F(PosixFiles, LsQuotesNamesOnATerminal)
{
    // Each name tests a rule of its own: a blank, a control byte, a single quote alone, a '#' in
    // front, an '@' that matters only with -F, a brace that needs no quoting, a quote together
    // with '$', and a tab. In "c\001d" the octal escape ends after three digits, so d is a letter
    // of the name.
    for (const char *n : {"a b", "c\001d", "it's", "#h", "@at", "x{y", "plain", "o'$x", "tab\tx"}) {
        write_file(path(n), "");
        struct timespec ts[2] = {{1577836800, 0}, {1577836800, 0}}; // 2020-01-01 UTC
        ASSERT_EQ(utimensat(AT_FDCWD, path(n).c_str(), ts, 0), 0);
    }
    struct TtyCase {
        const char *words, *columns, *out;
    };
    // A single quote alone switches to double quotes, "it's", but with a '$' beside it the name
    // stays in single quotes and the quote is written as '\''. Control bytes leave the quotes for
    // a $'...' piece. The -go row shows neither owner nor group, so it holds for any user, and the
    // empty files give total 0.
    const std::vector<TtyCase> cases = {
        {"", "40", "'#h'   'c'$'\\001''d'   plain\n @at   \"it's\"\t      'tab'$'\\t''x'\n'a b'  'o'\\''$x'       x{y\n"},
        {"-F", "40", "'#h'   'c'$'\\001''d'   plain\n'@at'  \"it's\"\t      'tab'$'\\t''x'\n'a b'  'o'\\''$x'       x{y\n"},
        {"-1", "", "'#h'\n@at\n'a b'\n'c'$'\\001''d'\n\"it's\"\n'o'\\''$x'\nplain\n'tab'$'\\t''x'\nx{y\n"},
        {"-m", "30", "'#h', @at, 'a b',\n'c'$'\\001''d', \"it's\",\n'o'\\''$x', plain,\n'tab'$'\\t''x', x{y\n"},
        {"-go", "", "total 0\n-rw-r--r-- 1 0 Jan  1  2020 '#h'\n-rw-r--r-- 1 0 Jan  1  2020  @at\n-rw-r--r-- 1 0 Jan  1  2020 'a b'\n-rw-r--r-- 1 0 Jan  1  2020 'c'$'\\001''d'\n-rw-r--r-- 1 0 Jan  1  2020 \"it's\"\n-rw-r--r-- 1 0 Jan  1  2020 'o'\\''$x'\n-rw-r--r-- 1 0 Jan  1  2020  plain\n-rw-r--r-- 1 0 Jan  1  2020 'tab'$'\\t''x'\n-rw-r--r-- 1 0 Jan  1  2020  x{y\n"},
        {"-x", "50", "'#h'\t @at\t   'a b'   'c'$'\\001''d'\n\"it's\"\t'o'\\''$x'   plain  'tab'$'\\t''x'\n x{y\n"},
    };
    for (const TtyCase &c : cases) {
        Result r = ls_on_tty(c.words, c.columns);
        EXPECT_EQ(r.out, c.out) << "[" << c.words << "]";
    }
    // Off a terminal the bytes go as they are, or with -q as '?'.
    EXPECT_EQ(posix({"ls", "-q"}).out, "#h\n@at\na b\nc?d\nit's\no'$x\nplain\ntab?x\nx{y\n");
    // The byte \001 is written but takes no column: c\001d counts as 2 and starts at 14, so "it's"
    // starts at 18 and ends at 22, and a single tab reaches 24 for the next name.
    EXPECT_EQ(posix({"ls", "-C"}).out, "#h  @at  a b  c\001d  it's\to'$x  plain  tab\tx  x{y\n");
}
