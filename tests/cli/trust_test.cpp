// Trust boundaries of the walkers: links planted inside a walked tree, pointing at a file and
// a directory outside it, never carry a removal, a mode or owner change, a move or a copy's
// write to what lies outside. A set-id copy of the executable lends its owner's rights to no
// command.
#include "qx_test.hpp"
#include "setid.hpp"

#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>

using namespace qxt;

namespace {

class PlantedLinks : public TempDirTest {
protected:
    void plant()
    {
        std::system(("rm -rf '" + dir + "/t' '" + dir + "/u' '" + dir + "/outside'").c_str());
        ASSERT_EQ(mkdir(path("outside").c_str(), 0755), 0);
        write_file(path("outside/f"), "outside", 0644);
        ASSERT_EQ(mkdir(path("t").c_str(), 0755), 0);
        ASSERT_EQ(mkdir(path("t/sub").c_str(), 0755), 0);
        write_file(path("t/sub/own"), "own", 0644);
        ASSERT_EQ(symlink("../outside", path("t/dirlink").c_str()), 0);
        ASSERT_EQ(symlink("../../outside/f", path("t/sub/filelink").c_str()), 0);
        ASSERT_EQ(symlink(path("outside").c_str(), path("t/sub/absolute").c_str()), 0);
    }

    // What lies outside is as it was planted.
    void outside_untouched(const std::string &what)
    {
        struct stat st;
        ASSERT_EQ(lstat(path("outside/f").c_str(), &st), 0) << what;
        EXPECT_EQ(read_file(path("outside/f")), "outside") << what;
        EXPECT_EQ(st.st_mode & 07777, 0644u) << what;
        EXPECT_EQ(st.st_uid, getuid()) << what;
        EXPECT_EQ(st.st_gid, getgid()) << what;
        ASSERT_EQ(lstat(path("outside").c_str(), &st), 0) << what;
        EXPECT_TRUE(S_ISDIR(st.st_mode)) << what;
        EXPECT_EQ(st.st_mode & 07777, 0755u) << what;
        EXPECT_EQ(st.st_uid, getuid()) << what;
        EXPECT_EQ(sh_listing(path("outside")), "f\n") << what;
    }

    static std::string sh_listing(const std::string &d)
    {
        Result r = qx({"ls", "-a", d});
        return r.out == ".\n..\nf\n" ? "f\n" : r.out;
    }
};

} // namespace

TEST_F(PlantedLinks, WalkersNeverActOutsideTheTree)
{
    struct Row {
        std::vector<std::string> args;
        bool root;                       // needs root (owners, a second file system)
        std::function<bool()> done; // what the command did inside
    } rows[] = {
        {{"rm", "-r", "t"}, false, [this] { return !exists(path("t")); }},
        {{"chmod", "-R", "700", "t"}, false,
         [this] {
             struct stat st;
             return stat(path("t/sub/own").c_str(), &st) == 0 && (st.st_mode & 0777) == 0700;
         }},
        {{"chmod", "-R", "g+w,o=rwx", "t"}, false, [] { return true; }},
        {{"chown", "-R", "65534:65534", "t"}, true,
         [this] {
             struct stat st;
             return lstat(path("t/sub/own").c_str(), &st) == 0 && st.st_uid == 65534;
         }},
        {{"chgrp", "-R", "65534", "t"}, true,
         [this] {
             struct stat st;
             return lstat(path("t/sub/own").c_str(), &st) == 0 && st.st_gid == 65534;
         }},
        {{"cp", "-r", "t", "u"}, false, [this] { return read_file(path("u/sub/own")) == "own"; }},
        {{"mv", "t", "m/t"}, true,
         [this] { return !exists(path("t")) && read_file(path("m/t/sub/own")) == "own"; }},
        {{"tree", "t"}, false, [] { return true; }},
        {{"ls", "-lR", "t"}, false, [] { return true; }},
    };
    bool mounted = false;
    for (const Row &r : rows) {
        std::string line;
        for (const std::string &a : r.args)
            line += a + " ";
        if (r.root && !is_root())
            continue;
        if (r.args[0] == "mv" && !mounted) {
            ASSERT_EQ(mkdir(path("m").c_str(), 0755), 0);
            ASSERT_EQ(mount("tmpfs", path("m").c_str(), "tmpfs", 0, "size=1m"), 0);
            mounted = true;
        }
        plant();
        Result got = qx_in(r.args);
        EXPECT_EQ(got.status, 0) << line << got.err;
        EXPECT_TRUE(r.done()) << line << got.err;
        outside_untouched(line);
        // Only the links' own copies, never the outside file, may be removed by a copy's
        // clean-up; and a link that was moved or copied is still a link (or, for cp, its data).
        if (r.args[0] == "mv") {
            struct stat st;
            EXPECT_EQ(lstat(path("m/t/dirlink").c_str(), &st), 0);
            EXPECT_TRUE(S_ISLNK(st.st_mode)) << line;
            std::system(("rm -rf '" + path("m/t") + "'").c_str());
        }
        if (r.args[0] == "cp") {
            // The copy follows links (it copies what they show); removing the copy leaves
            // the outside alone.
            Result rm = qx_in({"rm", "-r", "u"});
            EXPECT_EQ(rm.status, 0) << rm.err;
            outside_untouched("rm -r of the copy");
        }
    }
    if (mounted)
        umount2(path("m").c_str(), MNT_DETACH);
}

namespace {

class SetIdCopy : public TempDirTest {
protected:
    void SetUp() override
    {
        TempDirTest::SetUp();
        write_file(path("secret"), "secret\n", 0600);
    }

    Result as_caller(const std::string &copy, const std::vector<std::string> &args) const
    {
        Proc p;
        p.exe = copy;
        p.args = args;
        p.as_uid = 65534;
        p.cwd = dir;
        return run(p);
    }
};

const std::vector<std::string> shell_ids = {"/bin/sh", "-p", "-c", "id -u; id -ru; id -g; id -rg"};

std::vector<std::string> then(std::vector<std::string> head, const std::vector<std::string> &tail)
{
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
}

} // namespace

TEST_F(SetIdCopy, CommandsRunWithTheCallersIdsOnly)
{
    for (unsigned mode : {04755u, 02755u, 06755u}) {
        std::string copy = path("qorvex-" + std::to_string(mode));
        std::string why = setid_copy(copy, mode);
        if (!why.empty())
            GTEST_SKIP() << why;
        const std::string ids = "65534\n65534\n65534\n65534\n";
        struct Case {
            std::vector<std::string> args;
            std::string out, err_start;
            int status;
        } cases[] = {
            {{"cat", "secret"}, "", "cat: secret: Permission denied\n", 1},
            {then({"env"}, shell_ids), ids, "", 0},
            {then({"time"}, shell_ids), ids, "real ", 0},
            // No right to change the root is left, so no shell starts there.
            {then({"chroot", "/"}, shell_ids), "", "chroot: /: Operation not permitted\n", 1},
            // The housekeeping words too: no link in a directory only root may write.
            {{"--install"}, "", "qorvex: cat: Permission denied\n", 1},
        };
        for (const Case &c : cases) {
            Result r = as_caller(copy, c.args);
            EXPECT_EQ(r.out, c.out) << mode << " " << c.args[0];
            EXPECT_EQ(r.err.substr(0, c.err_start.size()), c.err_start) << mode << " " << c.args[0] << ": " << r.err;
            EXPECT_EQ(r.status, c.status) << mode << " " << c.args[0];
        }
        EXPECT_FALSE(exists(path("cat"))) << mode;
        // watch runs its command (itself, not through sh -c) until it fails; its output
        // follows the title line.
        std::vector<std::string> failing = shell_ids;
        failing.back() += "; exit 1";
        Result r = as_caller(copy, then({"watch", "-e", "-x", "-n", "0.1"}, failing));
        EXPECT_NE(r.out.find("\n" + ids), std::string::npos) << mode << " " << r.out;
        EXPECT_EQ(r.status, 8) << mode;
    }
}

namespace {

// The calls that change ids fail with EPERM from here on, as a kernel policy might make them.
void refuse_id_changes()
{
    struct sock_filter code[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, 0), // seccomp_data.nr
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_setresuid, 2, 0),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_setresgid, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EPERM),
    };
    struct sock_fprog prog = {sizeof code / sizeof code[0], code};
    if (prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &prog) != 0)
        _exit(126);
}

} // namespace

TEST_F(SetIdCopy, NoCommandRunsWhenTheIdsCannotBeGivenUp)
{
    std::string copy = path("qorvex-setuid");
    std::string why = setid_copy(copy, 04755);
    if (!why.empty())
        GTEST_SKIP() << why;
    Proc p;
    p.exe = copy;
    p.args = {"cat", "secret"};
    p.as_uid = 65534;
    p.cwd = dir;
    p.before_user = refuse_id_changes;
    Result r = run(p);
    if (r.status == 126)
        GTEST_SKIP() << "no seccomp filters here";
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "qorvex: cannot give up the rights of a set-id start: Operation not permitted\n");
    EXPECT_EQ(r.status, 1);
}

// Ids that differ when qorvex starts are given up also without a set-id bit: a caller that
// took only the real user 65534 and kept the effective root gets 65534 throughout.
TEST_F(SetIdCopy, IdsThatDifferWithoutASetIdBitAreGivenUp)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to start with differing ids";
    struct Case {
        std::vector<std::string> args;
        std::string out, err;
        int status;
    } cases[] = {
        {then({"env"}, shell_ids), "65534\n65534\n0\n0\n", "", 0},
        {{"cat", "secret"}, "", "cat: secret: Permission denied\n", 1},
    };
    for (const Case &c : cases) {
        Proc p;
        p.args = c.args;
        p.cwd = dir;
        p.before_user = [] {
            if (setresuid(65534, 0, 0) != 0)
                _exit(126);
        };
        Result r = run(p);
        EXPECT_EQ(r.out, c.out) << c.args[0];
        EXPECT_EQ(r.err, c.err) << c.args[0];
        EXPECT_EQ(r.status, c.status) << c.args[0];
    }
}
