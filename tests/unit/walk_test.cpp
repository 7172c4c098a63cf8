// Tree walks by descriptor: order, links, loops, entries swapped during the walk, and the
// number of descriptors a deep tree needs.
#include "util/walk.hpp"

#include "fstree.hpp"
#include "qx_test.hpp"

#include <cerrno>
#include <fcntl.h>
#include <functional>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace qxt;

namespace {

struct Recorder {
    std::vector<std::string> seen;     // "path" per visit, "!path: error" per failure
    std::function<qx_walk_step(const qx_walk_node *)> decide;
};

qx_walk_step visit(void *ctx, const qx_walk_node *node)
{
    auto *r = static_cast<Recorder *>(ctx);
    r->seen.push_back(node->path);
    if (r->decide)
        return r->decide(node);
    return S_ISDIR(node->ent->mode) ? QX_WALK_DESCEND : QX_WALK_NEXT;
}

void fail(void *ctx, const char *path, int err)
{
    static_cast<Recorder *>(ctx)->seen.push_back(std::string("!") + path + ": " + strerror(err));
}

constexpr qx_walk_ops ops = {visit, fail};

class Walk : public TempDirTest {
protected:
    int walk(const std::string &top, Recorder &r, unsigned flags = 0)
    {
        int fd = qx_walk_open_path(path(top).c_str(), true, nullptr);
        EXPECT_GE(fd, 0);
        return qx_walk_tree(fd, top.c_str(), flags, &ops, &r);
    }
    static std::string joined(std::vector<std::string> v)
    {
        std::sort(v.begin(), v.end());
        std::string out;
        for (auto &s : v)
            out += s + "\n";
        return out;
    }
};

} // namespace

TEST_F(Walk, DirectoriesBeforeTheirEntriesAndLinksNotEntered)
{
    make_dir(path("out"));
    write_file(path("out/x"), "");
    make_dir(path("t"));
    make_dir(path("t/a"));
    write_file(path("t/a/f"), "");
    make_link(path("out"), path("t/a/l"));
    make_dir(path("t/a/b"));
    Recorder r;
    EXPECT_EQ(walk("t", r), 0);
    EXPECT_EQ(joined(r.seen), "t/a\nt/a/b\nt/a/f\nt/a/l\n");
    EXPECT_EQ(r.seen.front(), "t/a");
    // Asked to, it follows the link and sees what it points to.
    Recorder follow;
    follow.decide = [](const qx_walk_node *n) {
        EXPECT_EQ(n->target != nullptr, S_ISLNK(n->ent->mode));
        return QX_WALK_DESCEND;
    };
    EXPECT_EQ(walk("t/", follow, QX_WALK_STAT_LINKS), 0);
    EXPECT_EQ(joined(follow.seen), "t/a\nt/a/b\nt/a/f\nt/a/l\nt/a/l/x\n");
}

TEST_F(Walk, LoopsAreNotEnteredAgain)
{
    make_dir(path("t"));
    make_dir(path("t/a"));
    make_link("..", path("t/a/up"));
    make_link(".", path("t/self"));
    Recorder r;
    r.decide = [](const qx_walk_node *) { return QX_WALK_DESCEND; };
    EXPECT_EQ(walk("t", r, QX_WALK_STAT_LINKS), 0);
    EXPECT_EQ(joined(r.seen), "t/a\nt/a/up\nt/self\n");
}

// A directory swapped for a link after it was listed is not entered: the walk opens only the
// directory it listed.
TEST_F(Walk, SwappedDirectoryIsNotFollowed)
{
    make_dir(path("out"));
    write_file(path("out/secret"), "");
    make_dir(path("t"));
    make_dir(path("t/d"));
    write_file(path("t/d/inner"), "");
    Recorder r;
    r.decide = [this](const qx_walk_node *n) {
        if (std::string(n->name) == "d") {
            EXPECT_EQ(rename(path("t/d").c_str(), path("moved").c_str()), 0);
            EXPECT_EQ(symlink(path("out").c_str(), path("t/d").c_str()), 0);
        }
        return QX_WALK_DESCEND;
    };
    EXPECT_EQ(walk("t", r), -1);
    ASSERT_EQ(r.seen.size(), 2u);
    EXPECT_EQ(r.seen[0], "t/d");
    EXPECT_EQ(r.seen[1].substr(0, 5), "!t/d:");
    // And a change made relative to the open directory acts on the link, never its target.
    int fd = open(path("t").c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(qx_chmod_entry(fd, "d", 0700), -1);
    EXPECT_EQ(mode_of(path("out")), 0755);
    write_file(path("t/plain"), "", 0644);
    EXPECT_EQ(qx_chmod_entry(fd, "plain", 0600), 0);
    EXPECT_EQ(mode_of(path("t/plain")), 0600);
    close(fd);
}

// Deep trees are walked under a small descriptor limit, ancestors reopened on the way back.
TEST_F(Walk, DeepTreeWithFewDescriptors)
{
    std::string p = path("t");
    std::string expect;
    std::string rel = "t";
    make_dir(p);
    for (int depth = 0; depth < 40; depth++) {
        write_file(p + "/f", "");
        make_dir(p + "/d");
        make_dir(p + "/e");
        make_link("e", p + "/l"); // entered through the link: its ".." is no way back
        write_file(p + "/z", ""); // after the directory in most listings: needs the level reopened
        expect += rel + "/d\n" + rel + "/e\n" + rel + "/f\n" + rel + "/l\n" + rel + "/z\n";
        p += "/d";
        rel += "/d";
    }
    pid_t pid = fork();
    if (pid == 0) {
        struct rlimit lim = {16, 16};
        setrlimit(RLIMIT_NOFILE, &lim);
        Recorder r;
        r.decide = [](const qx_walk_node *) { return QX_WALK_DESCEND; };
        int fd = qx_walk_open_path(path("t").c_str(), true, nullptr);
        int status = qx_walk_tree(fd, "t", QX_WALK_STAT_LINKS, &ops, &r);
        _exit(status == 0 && joined(r.seen) == sorted_lines(expect) ? 0 : 1);
    }
    int status = -1;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// Without looks at each file, a walk still sees every entry with its type, and directories in
// full (so they are opened only as listed).
TEST_F(Walk, TypesOnly)
{
    make_dir(path("t"));
    make_dir(path("t/d"), 0700);
    write_file(path("t/d/f"), "", 0600);
    make_link("d", path("t/l"));
    ASSERT_EQ(mkfifo(path("t/p").c_str(), 0600), 0);
    std::vector<std::string> kinds;
    Recorder r;
    r.decide = [&](const qx_walk_node *n) {
        unsigned m = n->ent->mode;
        kinds.push_back(std::string(n->name) + " " + std::to_string(S_ISDIR(m) ? m : m & S_IFMT));
        return S_ISDIR(n->ent->mode) ? QX_WALK_DESCEND : QX_WALK_NEXT;
    };
    EXPECT_EQ(walk("t", r, QX_WALK_TYPES_ONLY), 0);
    EXPECT_EQ(joined(r.seen), "t/d\nt/d/f\nt/l\nt/p\n");
    EXPECT_EQ(joined(kinds), joined({"d " + std::to_string(S_IFDIR | 0700), "f " + std::to_string(S_IFREG),
                                     "l " + std::to_string(S_IFLNK), "p " + std::to_string(S_IFIFO)}));
}
