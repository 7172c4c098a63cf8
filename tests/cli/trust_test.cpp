// Trust boundaries of the walkers: links planted inside a walked tree, pointing at a file and
// a directory outside it, never carry a removal, a mode or owner change, a move or a copy's
// write to what lies outside.
#include "qx_test.hpp"

#include <sys/mount.h>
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
