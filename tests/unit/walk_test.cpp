// The walk engine: the order of its steps and the most descriptors it holds, for each way of
// walking (visit before the entries, leave after them, a mirrored destination) in shallow and
// deep trees under a limit of 12 descriptors, with a directory swapped during the walk, a link
// loop and a mount inside the tree.
#include "util/walk.hpp"

#include "deeptree.hpp"
#include "fstree.hpp"
#include "qx_test.hpp"

#include <cerrno>
#include <fcntl.h>
#include <functional>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace qxt;

namespace {

enum Mode { visit_before, leave_after, mirrored };
const char *const mode_names[] = {"visit before", "leave after", "mirrored"};

int open_descriptors()
{
    int n = 0;
    for (int fd = 0; fd < 64; fd++)
        if (fcntl(fd, F_GETFD) != -1)
            n++;
    return n;
}

// What one walk did, as lines: "v PATH" per visit, "e PATH[ -> DST][: error]" per enter
// step, "l PATH[ failed]" per leave step, "! PATH: error" per failure.
struct Recorder {
    Mode mode;
    std::string log;
    int base = 0, most = 0; // descriptors open when the walk starts, the most it held itself
    std::function<void(const qx_walk_node *)> on_visit;

    void measure() { most = std::max(most, open_descriptors() - base); }
};

qx_walk_step visit(void *ctx, const qx_walk_node *node)
{
    auto *r = static_cast<Recorder *>(ctx);
    r->measure();
    r->log += std::string("v ") + node->path + "\n";
    if (r->on_visit)
        r->on_visit(node);
    bool dir = S_ISDIR(node->ent->mode) || (node->target && S_ISDIR(node->target->st_mode));
    return dir ? QX_WALK_DESCEND : QX_WALK_NEXT;
}

int enter(void *ctx, const qx_walk_node *node, int err)
{
    auto *r = static_cast<Recorder *>(ctx);
    r->measure();
    r->log += std::string("e ") + node->path;
    if (err) {
        r->log += std::string(": ") + strerror(err) + "\n";
        return err != ELOOP;
    }
    if (r->mode != mirrored) {
        r->log += "\n";
        return 0;
    }
    r->log += std::string(" -> ") + node->dst_path + "\n";
    if (mkdirat(node->dst_dirfd, node->name, 0755) != 0)
        return -1;
    int fd = openat(node->dst_dirfd, node->name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    r->measure();
    return fd;
}

bool leave(void *ctx, const qx_walk_node *node)
{
    auto *r = static_cast<Recorder *>(ctx);
    r->measure();
    r->log += std::string("l ") + node->path + (node->failed ? " failed" : "") + "\n";
    return true;
}

void fail(void *ctx, const char *path, int err)
{
    static_cast<Recorder *>(ctx)->log += std::string("! ") + path + ": " + strerror(err) + "\n";
}

constexpr qx_walk_ops plain_ops = {visit, nullptr, nullptr, fail};
constexpr qx_walk_ops stepped_ops = {visit, enter, leave, fail};

struct Walked {
    int status = -2;
    int most = -1;
    std::string log;
};

class Walk : public TempDirTest {
protected:
    // Walks t (into u when mirrored) in a child limited to 12 descriptors, by name order.
    Walked walk(Mode mode, std::function<void(const qx_walk_node *)> on_visit = nullptr)
    {
        int pipefd[2];
        EXPECT_EQ(pipe(pipefd), 0);
        pid_t pid = fork();
        if (pid == 0) {
            close(pipefd[0]);
            struct rlimit lim = {12, 12};
            setrlimit(RLIMIT_NOFILE, &lim);
            Recorder r{mode, "", 0, 0, on_visit};
            int top = open(path("t").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            int dst = mode == mirrored ? open(path("u").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC) : -1;
            r.base = open_descriptors();
            qx_walk_opts opts{};
            opts.read.order = QX_SORT_NAME;
            opts.flags = QX_WALK_STAT_LINKS | (mode == mirrored ? unsigned{QX_WALK_MIRROR} : 0u);
            opts.path = "t";
            opts.dst_path = "u";
            int status = qx_walk_tree(top, dst, &opts, mode == visit_before ? &plain_ops : &stepped_ops, &r);
            std::string out = std::to_string(status) + " " + std::to_string(r.most) + "\n" + r.log;
            (void)!write(pipefd[1], out.data(), out.size());
            _exit(0);
        }
        close(pipefd[1]);
        std::string all;
        char buf[65536];
        for (ssize_t n; (n = read(pipefd[0], buf, sizeof buf)) > 0;)
            all.append(buf, static_cast<size_t>(n));
        close(pipefd[0]);
        int wstatus = 0;
        EXPECT_EQ(waitpid(pid, &wstatus, 0), pid);
        Walked w;
        size_t nl = all.find('\n');
        if (nl == std::string::npos)
            return w;
        sscanf(all.c_str(), "%d %d", &w.status, &w.most);
        w.log = all.substr(nl + 1);
        return w;
    }

    // The log a walk should give in `mode`, from `lines`: "PATH" an entry visited, "+PATH" a
    // directory entered, "-PATH[ failed]" one left, "*PATH: ERROR" one not entered, "!PATH:
    // ERROR" a failure of the walk itself; "m " before a line: only when mirrored, "p " only
    // when not.
    static std::string expected(Mode mode, const std::vector<std::string> &lines)
    {
        static const std::string loop = std::string(": ") + strerror(ELOOP);
        std::string out;
        for (std::string l : lines) {
            if (l.compare(0, 2, "m ") == 0 || l.compare(0, 2, "p ") == 0) {
                if ((l[0] == 'm') != (mode == mirrored))
                    continue;
                l = l.substr(2);
            }
            std::string p = l.substr(1);
            switch (l[0]) {
            case '+':
                if (mode != visit_before)
                    out += "e " + p + (mode == mirrored ? " -> u" + p.substr(1) : "") + "\n";
                break;
            case '-':
                if (mode != visit_before)
                    out += "l " + p + "\n";
                break;
            case '*':
                if (mode != visit_before)
                    out += "e " + p + "\n";
                else if (p.find(loop) == std::string::npos)
                    out += "! " + p + "\n";
                break;
            case '!': out += "! " + p + "\n"; break;
            default: out += "v " + l + "\n"; break;
            }
        }
        return out;
    }
};

// The lines of a chain of `n` directories "d" below `top`, a file "z" beside each.
std::vector<std::string> chain_lines(const std::string &top, int n)
{
    if (n == 0)
        return {};
    std::vector<std::string> l = {top + "/d", "+" + top + "/d"};
    std::vector<std::string> inner = chain_lines(top + "/d", n - 1);
    l.insert(l.end(), inner.begin(), inner.end());
    l.push_back("-" + top + "/d");
    l.push_back(top + "/z");
    return l;
}

// A chain of `n` directories "d" below the directory `top`, a file "z" beside each, and
// `bottom_file` in the last one.
bool make_chain(const std::string &top, int n, const std::string &bottom_file = "")
{
    std::string p = top;
    for (int i = 0; i < n; i++, p += "/d") {
        write_file(p + "/z", "");
        if (mkdir((p + "/d").c_str(), 0755) != 0)
            return false;
    }
    if (!bottom_file.empty())
        write_file(p + "/" + bottom_file, "");
    return true;
}

// What tree_of shows of a chain of `n` directories "d".
std::string chain_dirs(int n)
{
    std::string out, rel = "d";
    for (int i = 0; i < n; i++, rel += "/d")
        out += "d 755 " + rel + "\n";
    return out;
}

std::string times(const std::string &s, int n)
{
    std::string out;
    for (int i = 0; i < n; i++)
        out += s;
    return out;
}

} // namespace

TEST_F(Walk, StepsAndDescriptors)
{
    const std::string stale = std::string(": ") + strerror(ESTALE);
    const std::string loop = std::string(": ") + strerror(ELOOP);
    // The lost scene: a chain 9 deep, with the file "f" at the bottom. While the walk is down
    // there, level 5 is moved out of the tree and level 4 replaced by another directory: level 4,
    // let go long before, cannot be got back, and the rest of it is out of reach.
    std::vector<std::string> lost;
    for (int k = 0; k < 9; k++)
        for (const char *l : {"", "+"})
            lost.push_back(l + ("t" + times("/d", k)) + "/d");
    lost.push_back("t" + times("/d", 9) + "/f");
    for (int k = 8; k >= 0; k--) {
        std::string here = "t" + times("/d", k);
        if (k == 4) {
            lost.push_back("-" + here + "/d");
            lost.push_back("!" + here + stale);
            continue;
        }
        lost.push_back("-" + here + "/d" + (k < 4 ? " failed" : ""));
        lost.push_back(here + "/z");
    }
    std::vector<std::string> mounted = {"t/a", "+t/a", "t/a/m", "+t/a/m"};
    for (const auto &l : chain_lines("t/a/m", 8))
        mounted.push_back(l);
    for (const char *l : {"-t/a/m", "t/a/z", "-t/a", "t/z"})
        mounted.push_back(l);

    struct Scene {
        const char *name;
        bool root;
        std::function<bool()> build;
        std::function<void(const qx_walk_node *)> on_visit;
        std::vector<std::string> lines;
        int status;
        bool whole_budget; // the walk goes deep enough to hold all its descriptors
        std::string copy;  // what the mirrored walk made
    } scenes[] = {
        {"two levels", false,
         [&] {
             make_dir(path("t/a"));
             write_file(path("t/a/f"), "");
             make_dir(path("t/a/b"));
             write_file(path("t/a/b/g"), "");
             write_file(path("t/z"), "");
             return true;
         },
         nullptr, {"t/a", "+t/a", "t/a/b", "+t/a/b", "t/a/b/g", "-t/a/b", "t/a/f", "-t/a", "t/z"}, 0, false,
         "d 755 a\nd 755 a/b\n"},
        {"100 levels", false, [&] { return make_chain(path("t"), 100); },
         nullptr, chain_lines("t", 100), 0, true, sorted_lines(chain_dirs(100))},
        // b is swapped for a link to outside once a is being walked.
        {"swapped before entered", false,
         [&] {
             make_dir(path("t/a"));
             write_file(path("t/a/f"), "");
             make_dir(path("t/b"));
             write_file(path("t/b/g"), "");
             write_file(path("outside/x"), "");
             return true;
         },
         [&](const qx_walk_node *n) {
             if (std::string(n->path) == "t/a") {
                 rename(path("t/b").c_str(), path("t/moved").c_str());
                 symlink("../outside", path("t/b").c_str());
             }
         },
         {"t/a", "+t/a", "t/a/f", "-t/a", "t/b", "*t/b" + stale}, -1, false, "d 755 a\n"},
        {"lost while below", false,
         [&] { return make_chain(path("t"), 9, "f"); },
         [&](const qx_walk_node *n) {
             if (std::string(n->name) != "f")
                 return;
             std::string four = path("t" + times("/d", 4));
             rename((four + "/d").c_str(), path("outside/five").c_str());
             rename(four.c_str(), path("outside/four").c_str());
             mkdir(four.c_str(), 0755);
         },
         lost, -1, true, ""},
        // A link back up is not entered again; nor, when mirrored, a link into the copy.
        {"link loop", false,
         [&] {
             make_dir(path("t/a"));
             write_file(path("t/a/f"), "");
             make_link("..", path("t/a/up"));
             make_link("../u", path("t/into"));
             return true;
         },
         nullptr,
         {"t/a", "+t/a", "t/a/f", "t/a/up", "*t/a/up" + loop, "-t/a", "t/into", "p +t/into", "p -t/into",
          "m *t/into" + loop},
         0, false, "d 755 a\n"},
        // Below a mount point, deep enough that the way back leads out of the mount by "..".
        {"mount inside", true,
         [&] {
             make_dir(path("t/a"));
             write_file(path("t/a/z"), "");
             write_file(path("t/z"), "");
             return mount_tmpfs(path("t/a/m")) && make_chain(path("t/a/m"), 8);
         },
         nullptr, mounted, 0, true, ""},
    };
    for (const Scene &sc : scenes) {
        if (sc.root && !is_root())
            continue;
        for (Mode m : {visit_before, leave_after, mirrored}) {
            SCOPED_TRACE(std::string(sc.name) + ", " + mode_names[m]);
            if (sc.root)
                umount2(path("t/a/m").c_str(), MNT_DETACH);
            ASSERT_EQ(system(("rm -rf '" + dir + "'/*").c_str()), 0);
            make_dir(path("t"));
            make_dir(path("u"));
            make_dir(path("outside"));
            ASSERT_TRUE(sc.build());
            Walked w = walk(m, sc.on_visit);
            EXPECT_EQ(w.status, sc.status);
            EXPECT_TRUE(w.log == expected(m, sc.lines)) << w.log.substr(0, 3000);
            if (sc.whole_budget) {
                EXPECT_EQ(w.most, QX_WALK_FDS);
            } else {
                EXPECT_LE(w.most, QX_WALK_FDS);
            }
            if (m == mirrored && !sc.copy.empty()) {
                EXPECT_EQ(tree_of(path("u")), sc.copy);
            }
        }
    }
}
