// POSIX mode for the file commands. The expected bytes and statuses are what GNU coreutils
// 9.1 gave with POSIXLY_CORRECT=1 and LC_ALL=C in the same fixture ('@' stands for the
// fixture directory's canonical name); standard error is qorvex's own wording.
#include "fstree.hpp"
#include "qx_test.hpp"

#include <sys/stat.h>

#include <climits>
#include <cstdlib>

using namespace qxt;

namespace {

class PosixFiles : public TempDirTest {
protected:
    Result posix(const std::vector<std::string> &args, std::vector<std::pair<std::string, std::optional<std::string>>> env = {},
                 const std::string &cwd = "")
    {
        Proc p;
        p.args = args;
        p.cwd = cwd;
        p.env = {{"POSIXLY_CORRECT", "1"}, {"LC_ALL", "C"}};
        p.env.insert(p.env.end(), env.begin(), env.end());
        return run_in(p);
    }

    // The fixture directory's name with every link resolved.
    std::string canonical()
    {
        char buf[PATH_MAX];
        return realpath(dir.c_str(), buf) ? buf : dir;
    }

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
        std::string what = c.args[0] + " " + c.args[1] + (c.args.size() > 2 ? " " + c.args[2] : "");
        EXPECT_EQ(r.out, c.out.empty() ? "" : at(c.out) + "\n") << what;
        EXPECT_EQ(r.status, c.status) << what;
    }
}

// pwd: -L by default, PWD when it is absolute, free of "." and "..", and names the working
// directory; -P or an unfit PWD gives the physical name; the last of -L and -P counts.
TEST_F(PosixFiles, PwdLogical)
{
    links();
    std::string logical = dir + "/lnk";
    struct PwdCase {
        std::optional<std::string> pwd;
        std::vector<std::string> opts;
        std::string out;
    };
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
        Result r = posix(args, {{"PWD", c.pwd}}, logical);
        EXPECT_EQ(r.out, at(c.out) + "\n") << c.pwd.value_or("(unset)");
        EXPECT_EQ(r.status, 0);
    }
    // Without the mode the kernel's name is printed.
    Proc p;
    p.args = {"pwd"};
    p.cwd = logical;
    p.env = {{"PWD", logical}, {"POSIXLY_CORRECT", std::nullopt}};
    EXPECT_EQ(run_in(p).out, canonical() + "/real\n");
}

// touch -t [[CC]YY]MMDDhhmm[.SS] in local time, seconds 0 when not given, fields checked.
TEST_F(PosixFiles, TouchStamp)
{
    struct StampCase {
        const char *tz, *stamp;
        int status;
        long long mtime;
    };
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
        unlink(name.c_str());
        Result r = posix({"touch", "-t", c.stamp, "f"}, {{"TZ", c.tz}});
        struct stat st;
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
    if (!is_root())
        GTEST_SKIP() << "needs root";
    struct OwnCase {
        std::vector<std::string> args;
        int status;
        std::string changed; // the files that got id 1
    };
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
    const char *names[] = {"t", "t/d", "t/d/g", "t/d/lf", "t/d/lo", "t/f", "t/ld", "t/lf", "t/other", "t/other/o"};
    for (const char *cmd : {"chown", "chgrp"}) {
        for (const OwnCase &c : cases) {
            std::string t = path("t");
            std::string rm = "rm -rf '" + t + "'";
            ASSERT_EQ(system(rm.c_str()), 0);
            make_dir(t);
            make_dir(path("t/d"));
            make_dir(path("t/other"));
            write_file(path("t/f"), "");
            write_file(path("t/d/g"), "");
            write_file(path("t/other/o"), "");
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
                ASSERT_EQ(lstat(path(n).c_str(), &st), 0);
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
    struct ModeCase {
        mode_t mask;
        const char *mode;
        mode_t from;
        char kind;
        int status;
        mode_t result;
    };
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
    mode_t saved = umask(0);
    for (const ModeCase &c : cases) {
        std::string name = path("a");
        rmdir(name.c_str());
        unlink(name.c_str());
        if (c.kind == 'd')
            make_dir(name, 0700);
        else
            write_file(name, "");
        ASSERT_EQ(chmod(name.c_str(), c.from), 0);
        umask(c.mask);
        Result r = posix({"chmod", c.mode, "a"});
        umask(0);
        std::string what = std::to_string(c.mask) + " " + c.mode + " " + std::to_string(c.from) + c.kind;
        EXPECT_EQ(r.status, c.status) << what;
        EXPECT_EQ(mode_of(name), static_cast<int>(c.result)) << what;
        EXPECT_EQ(r.out, "") << what;
    }
    struct DirCase {
        mode_t mask;
        const char *mode;
        int status;
        mode_t result;
    };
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
    ASSERT_TRUE(mount_tmpfs(m, "size=1m,nr_inodes=100"));
    write_file(m + "/f", std::string(102400, 'x'));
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
        std::vector<std::string> args;
        for (const std::string &a : c.args)
            args.push_back(at(a));
        Result r = posix(args);
        EXPECT_EQ(r.out, c.out.empty() ? "" : at(c.out) + "\n") << c.args[1];
        EXPECT_EQ(r.status, c.status) << c.args[1];
    }
}
